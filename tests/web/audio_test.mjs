// The web build's sound in headless Chromium: the AudioWorklet that plays
// what the mixer renders on the page's thread, its queue against a busy
// page, the notice and the resume when the browser stops the sound, the
// songs keeping time meanwhile, and SDL's audio node where the browser has
// no AudioWorklet.
//
// What it covers, in one page from the click on Run (a real click, the
// gesture browsers ask for before sound):
// - the worklet plays (the log's Output::Worklet line, the context running,
//   the frames it played), and finds its queue empty 0 times over 60 s of
//   the player screen, and 0 times over 30 s with a 150 ms busy loop on the
//   page's thread every 2 s;
// - the context suspended from the page: "Sound is off: click or tap to turn
//   it on" shows, the mixer goes on by the clock (its frames grow at the mix
//   rate), a click on the page turns the sound on again and the notice goes;
//   the first song still ends on time: its next title comes when the song's
//   length (read from nb.dat by the host's nbtool) says, not later by the
//   time sound was off;
// - the context closed from the page: the next click makes a new one;
// - a browser without AudioWorklet: one log line, SDL's audio node plays,
//   and its context suspended brings the same notice and the same resume.
//
// The helpers come from browser.mjs (exported there); the launcher strip's
// search is copied from browser_test.mjs, which does not export it.
//
// usage: node --test tests/web/audio_test.mjs
//   NIMBRA_WEB_DIR     the built site (default: build-web/site/ of this tree)
//   NIMBRA_HOST_BUILD  the desktop build whose tools/nbtool reads the songs'
//                      lengths (default: build/ of this tree)
//   NIMBRA_CHROMIUM    the browser (default: /usr/bin/chromium)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  clickCanvas, launchBrowser, openPage, sleep, waitFor, waitForLauncher, waitForState,
} from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(process.env.NIMBRA_WEB_DIR ?? path.join(here, '../../build-web/site'));
const hostBuild = path.resolve(process.env.NIMBRA_HOST_BUILD ?? path.join(here, '../../build'));

// The targets: a minute of the player screen, and half a minute of a page
// busy for 150 ms every 2 s, without one quantum the worklet found empty.
const kQuietSeconds = 60;
const kBusySeconds = 30;
const kBusyMs = 150;
const kBusyEveryMs = 2000;
const kSuspendSeconds = 15;
// How far the mixer's frames and the worklet's may stray from the clock
// over a stretch: the page looks at the queue every 20 ms, and the machine
// is shared.
const kClockTolerance = 0.08;

let browser;
before(async () => {
  for (const file of ['index.html', 'nimbra.js', 'nimbra.wasm', 'nb.dat'])
    assert.ok(existsSync(path.join(webDir, file)), `${file} is missing in ${webDir}: build it with bash scripts/web.sh`);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The first song's length in seconds and the second one's title, as the
// disk's own player reads them (nbtool info, on the page's nb.dat).
function firstSongs() {
  const nbtool = path.join(hostBuild, 'tools/nbtool');
  assert.ok(existsSync(nbtool), `${nbtool} is missing: build the desktop tree (or set NIMBRA_HOST_BUILD)`);
  const info = (member) => execFileSync(nbtool, ['info', member, '--archive', path.join(webDir, 'nb.dat'), '--archive-password'],
    { encoding: 'utf8' });
  const first = /^length: .*\(([\d.]+) s\)$/m.exec(info('lantern.mo3'));
  const second = /^title: +(.+)$/m.exec(info('ticktock.mo3'));
  assert.ok(first && second, 'nbtool info gave no length or title');
  return { length: Number(first[1]), nextTitle: second[1].trim() };
}


// Every context the page makes, and the log lines with the time each was
// first seen (the page's log has no times of its own).
function watchPage() {
  window.audioContexts = [];
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Base = window[name];
    if (typeof Base !== 'function') continue;
    window[name] = class extends Base {
      constructor(...args) {
        super(...args);
        window.audioContexts.push(this);
      }
    };
  }
}

async function startShow(run) {
  await waitForState(run.page, 'running', 60);
  const { run: runButton } = await waitForLauncher(run.page);
  await clickCanvas(run.page, ...runButton);
  return Date.now();
}

const audio = (page) => page.evaluate(() => {
  const a = window.nimbraAudio;
  return a ? {
    transport: a.transport, state: a.state, playing: a.playing, underruns: a.underruns, rate: a.rate,
    queueMs: a.queueMs, framesPlayed: a.framesPlayed, framesMixed: a.framesMixed, framesLetGo: a.framesLetGo,
    contextsMade: a.contextsMade,
  } : null;
});
const log = (page) => page.evaluate(() => window.nimbraLog.slice());
const soundOffShown = (page) => page.evaluate(() => {
  const notice = document.getElementById('sound-off');
  return !!notice && !notice.hidden && notice.innerText;
});
// A click on the page's upper black bar: a gesture that is no button of the show.
const clickPage = async (page) => {
  await page.mouse.click(320, 12);
};

describe('the sound through the AudioWorklet, from Run to a suspended context and back', () => {
  let run;
  let songs;
  let clicked = 0;
  let playerAt = 0;
  let failedStep = null;
  // Title lines with the time they were seen, watched all along.
  const titles = [];
  let watcher = null;
  async function step(name, body) {
    if (failedStep) throw new Error(`not run: the step "${failedStep}" failed`);
    try {
      await body();
    } catch (error) {
      failedStep = name;
      throw error;
    }
  }

  before(async () => {
    songs = firstSongs();
    run = await openPage(browser, { root: webDir, before: watchPage });
    let seen = 0;
    watcher = setInterval(async () => {
      try {
        const lines = await log(run.page);
        for (; seen < lines.length; ++seen)
          if (lines[seen].startsWith('Player::Title(')) titles.push({ line: lines[seen], at: Date.now() });
      } catch { /* the page is closing */ }
    }, 200);
  });
  after(async () => {
    clearInterval(watcher);
    await run?.close();
  });

  test('Run starts the worklet, and nothing sounds before it', () => step('start', async () => {
    const { page } = run;
    await waitForState(page, 'running', 60);
    assert.equal(await audio(page), null, 'a sound output before Run');
    clicked = await startShow(run);
    const playing = await waitFor('the worklet playing', 20, async () => {
      const a = await audio(page);
      return a?.playing && a.framesPlayed > 0 && a;
    });
    assert.equal(playing.transport, 'worklet');
    assert.equal(playing.state, 'running');
    const lines = await log(page);
    assert.ok(lines.some((l) => /^Output::Worklet\(\d+ Hz, \d+ blocks of 1024 frames queued\)$/.test(l)),
      'no Output::Worklet line');
    assert.ok(!lines.some((l) => l.startsWith('Output::Worklet:unavailable')), 'the worklet was said to be missing');
    assert.equal(await soundOffShown(page), false, 'the sound-off notice shows while sound plays');
    assert.equal(await page.evaluate(() => window.audioContexts.filter((c) => c.state === 'running').length), 1);
  }));

  test('a context suspended from the page: the notice, the songs going on by the clock, a click to resume', () =>
    step('suspend', async () => {
      const { page } = run;
      await waitFor('the player screen', 60, () => titles.length > 0, 200);
      playerAt = titles[0].at;
      assert.match(titles[0].line, /Lantern Rain/);
      await sleep(2000);
      const before = await audio(page);
      await page.evaluate(() => window.nimbraAudio.context.suspend());
      const suspended = Date.now();
      const text = await waitFor('the sound-off notice', 5, () => soundOffShown(page));
      assert.equal(text.trim(), 'Sound is off: click or tap to turn it on');
      await sleep(kSuspendSeconds * 1000);
      const during = await audio(page);
      const seconds = (Date.now() - suspended) / 1000;
      assert.equal(during.playing, false);
      assert.equal(during.state, 'suspended');
      // Nothing played, and yet the mixer went on at the mix rate.
      assert.ok(during.framesPlayed - before.framesPlayed <= before.rate * 0.5,
        `the worklet played ${during.framesPlayed - before.framesPlayed} frames while suspended`);
      const mixed = (during.framesMixed - before.framesMixed) / during.rate;
      assert.ok(Math.abs(mixed - seconds) <= seconds * kClockTolerance,
        `the mixer went ${mixed.toFixed(2)} s in ${seconds.toFixed(2)} s of suspended sound`);
      assert.ok(during.framesLetGo > before.framesLetGo, 'nothing was mixed by the clock');
      assert.equal(await soundOffShown(page), 'Sound is off: click or tap to turn it on');

      await clickPage(page);
      const back = await waitFor('the sound back on', 5, async () => {
        const a = await audio(page);
        return a.playing && a.framesPlayed > during.framesPlayed && a;
      });
      assert.equal(back.contextsMade, 1, 'a suspended context is resumed, not replaced');
      await waitFor('the notice gone', 2, async () => (await soundOffShown(page)) === false);
    }));

  test(`0 underruns over ${kQuietSeconds} s of the player screen`, () => step('quiet', async () => {
    const { page } = run;
    const before = await audio(page);
    const from = Date.now();
    await sleep(kQuietSeconds * 1000);
    const after = await audio(page);
    const seconds = (Date.now() - from) / 1000;
    const played = (after.framesPlayed - before.framesPlayed) / after.rate;
    console.log(`# ${seconds.toFixed(1)} s of the player screen: ${played.toFixed(1)} s played, ` +
      `${after.underruns - before.underruns} underruns, queue ${after.queueMs} ms`);
    assert.ok(Math.abs(played - seconds) <= seconds * kClockTolerance, `the worklet played ${played} s in ${seconds} s`);
    assert.equal(after.underruns - before.underruns, 0);
  }));

  test('the first song ended on time, sound off or not', () => step('schedule', async () => {
    // The player screen comes 30 s into the first song; the next title
    // when the song has played its whole length.
    const due = playerAt + (songs.length - 30) * 1000;
    const next = await waitFor(`the title "${songs.nextTitle}"`, Math.max(5, (due - Date.now()) / 1000 + 10),
      () => titles.find((t) => t.line.includes(songs.nextTitle)), 200);
    const late = (next.at - due) / 1000;
    console.log(`# the second title ${late.toFixed(1)} s from when the first song's ${songs.length} s said`);
    assert.ok(Math.abs(late) <= 3, `the second title came ${late.toFixed(1)} s from its time`);
  }));

  test(`0 underruns over ${kBusySeconds} s with a ${kBusyMs} ms busy loop every ${kBusyEveryMs / 1000} s`, () =>
    step('busy', async () => {
      const { page } = run;
      const before = await audio(page);
      await page.evaluate((busyMs, everyMs) => {
        window.busyLoops = 0;
        window.busyTimer = setInterval(() => {
          const until = performance.now() + busyMs;
          while (performance.now() < until) { /* the page's thread is busy */ }
          ++window.busyLoops;
        }, everyMs);
      }, kBusyMs, kBusyEveryMs);
      const from = Date.now();
      await sleep(kBusySeconds * 1000);
      const loops = await page.evaluate(() => { clearInterval(window.busyTimer); return window.busyLoops; });
      const after = await audio(page);
      const seconds = (Date.now() - from) / 1000;
      const played = (after.framesPlayed - before.framesPlayed) / after.rate;
      console.log(`# ${seconds.toFixed(1)} s with ${loops} busy loops of ${kBusyMs} ms: ${played.toFixed(1)} s played, ` +
        `${after.underruns - before.underruns} underruns`);
      assert.ok(loops >= kBusySeconds * 1000 / kBusyEveryMs - 2, `only ${loops} busy loops ran`);
      assert.ok(Math.abs(played - seconds) <= seconds * kClockTolerance, `the worklet played ${played} s in ${seconds} s`);
      assert.equal(after.underruns - before.underruns, 0);
    }));

  test('a context closed under the page: the notice, and a click makes a new one', () => step('closed', async () => {
    const { page } = run;
    await page.evaluate(() => window.nimbraAudio.context.close());
    await waitFor('the sound-off notice', 5, () => soundOffShown(page));
    await clickPage(page);
    const back = await waitFor('a new context playing', 10, async () => {
      const a = await audio(page);
      return a.playing && a.contextsMade === 2 && a;
    });
    const played = back.framesPlayed;
    await sleep(2000);
    assert.ok((await audio(page)).framesPlayed > played + back.rate, 'the new context does not play');
    await waitFor('the notice gone', 2, async () => (await soundOffShown(page)) === false);
  }));
});

describe('a browser without AudioWorklet', () => {
  test("SDL's audio node plays, the log says so once, and a suspended context is said and resumed", async () => {
    const run = await openPage(browser, {
      root: webDir,
      before: () => {
        delete window.AudioWorkletNode;
        window.audioContexts = [];
        const Base = window.AudioContext;
        window.AudioContext = class extends Base {
          constructor(...args) {
            super(...args);
            window.audioContexts.push(this);
          }
        };
      },
    });
    try {
      await startShow(run);
      await waitFor('a context running', 20, () =>
        run.page.evaluate(() => window.audioContexts.some((c) => c.state === 'running')));
      await waitFor('the songs loading', 30, async () =>
        (await log(run.page)).some((l) => l.startsWith('InitSound::Music(')));
      const lines = await log(run.page);
      assert.equal(lines.filter((l) => l.startsWith('Output::Worklet:unavailable(')).length, 1, lines.join('\n'));
      assert.ok(!lines.some((l) => /^Output::Worklet\(/.test(l)), 'the worklet was said to play');
      assert.equal(await run.page.evaluate(() => window.nimbraAudio?.transport ?? null), null);
      // SDL's context stopped by the browser is said too, and a click resumes it.
      assert.equal(await soundOffShown(run.page), false, 'the sound-off notice shows while sound plays');
      await run.page.evaluate(() => window.audioContexts.find((c) => c.state === 'running').suspend());
      await waitFor('the sound-off notice', 5, () => soundOffShown(run.page));
      await clickPage(run.page);
      await waitFor('the context running again', 5, () =>
        run.page.evaluate(() => window.audioContexts.some((c) => c.state === 'running')));
      await waitFor('the notice gone', 2, async () => (await soundOffShown(run.page)) === false);
    } finally {
      await run.close();
    }
  });
});
