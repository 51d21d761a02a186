// A sound server of the test's own for the browsers: PulseAudio with one
// null sink, in a runtime folder of its own under a temporary folder, so
// that every engine's audio context has a device to run on (a headless
// machine has none, and an engine without one may never start its clock)
// and nothing reaches the loudspeakers of the machine the test runs on.
// The browsers find it through PULSE_SERVER in the environment `env` gives.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Long enough for a loaded machine to start the daemon; it takes about
// 100 ms here.
const kStartSeconds = 10;
export const kSinkName = 'nimbra_test_null';

export async function startSoundServer() {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'nimbra-pulse-'));
  const socket = path.join(folder, 'native');
  // PulseAudio keeps its state, cookie and runtime files under these; none
  // of them may be the user's own.
  const env = {
    ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder, XDG_CONFIG_HOME: folder,
    PULSE_RUNTIME_PATH: folder, PULSE_STATE_PATH: folder,
  };
  const daemon = spawn('pulseaudio', [
    '--daemonize=no', '-n', '--use-pid-file=no', '--exit-idle-time=-1', '--disallow-exit',
    '--log-target=stderr', '--log-level=error',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    `--load=module-null-sink sink_name=${kSinkName} rate=48000`,
  ], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  // The daemon goes with this process even when it ends without close().
  const killOnExit = () => daemon.kill('SIGKILL');
  process.on('exit', killOnExit);
  daemon.once('exit', () => process.off('exit', killOnExit));
  let errors = '';
  daemon.stderr.on('data', (data) => { errors += data; });
  const exited = new Promise((resolve) => daemon.once('exit', resolve));
  const spawnFailed = new Promise((resolve) => daemon.once('error', resolve));

  const server = `unix:${socket}`;
  const clientEnv = { PULSE_SERVER: server, PULSE_SINK: kSinkName };
  const pactl = (...args) => run('pactl', ['-s', server, ...args], { env: { ...env, ...clientEnv } });
  const close = async () => {
    if (daemon.exitCode === null && daemon.signalCode === null) {
      daemon.kill('SIGTERM');
      await Promise.race([exited, sleep(3000)]);
      if (daemon.exitCode === null && daemon.signalCode === null) daemon.kill('SIGKILL');
    }
    rmSync(folder, { recursive: true, force: true });
  };

  const until = Date.now() + kStartSeconds * 1000;
  for (;;) {
    const failure = await Promise.race([spawnFailed, exited.then((code) => `exit ${code}`), sleep(100).then(() => null)]);
    if (failure) {
      await close();
      throw new Error(`pulseaudio did not start (${failure?.message ?? failure}): ${errors.trim()}`);
    }
    try {
      await pactl('info');
      break;
    } catch {
      if (Date.now() > until) {
        await close();
        throw new Error(`pulseaudio answered nothing on ${socket} within ${kStartSeconds} s: ${errors.trim()}`);
      }
    }
  }

  return {
    env: clientEnv,
    // The clients playing into the sink now: one line per stream, with the
    // name of the program that opened it.
    async playing() {
      const { stdout } = await pactl('list', 'sink-inputs');
      return stdout.split(/\n(?=Sink Input #)/).filter((block) => block.startsWith('Sink Input #'))
        .map((block) => /application\.name = "([^"]*)"/.exec(block)?.[1] ?? '?');
    },
    close,
  };
}
