// The figure behind the worklet's queue depth (app/web/worklet_feed.h,
// kWorkletQueueMs): for each depth, the page is started in headless
// Chromium with that depth asked for (window.nimbraAudioQueueMs), Run is
// clicked, and for SECONDS a 150 ms busy loop runs on the page's thread
// every 2 s while the show plays (SECONDS_PER_DEPTH); the table gives the underruns the
// worklet counted (quanta of 128 frames it found nothing for) and the
// seconds it played, depth by depth, all in one run so that a busy machine
// weighs on every row alike. Not a test: it prints, it does not judge.
//
// usage: node tests/web/audio_depth.mjs [DEPTHS_MS...]
//   (default 100 150 200 250 300 400 500)
//   NIMBRA_WEB_DIR     the built site (default: build-web/site/ of this tree)
//   SECONDS_PER_DEPTH  the busy stretch per depth (default 45)
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { canvasPixels, clickCanvas, launchBrowser, litBox, openPage, sleep, waitFor, waitForState } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(process.env.NIMBRA_WEB_DIR ?? path.join(here, '../../build-web/site'));
const seconds = Number(process.env.SECONDS_PER_DEPTH ?? 45);
const depths = process.argv.slice(2).map(Number).filter((n) => n > 0);
if (depths.length === 0) depths.push(100, 150, 200, 250, 300, 400, 500);

// The launcher strip's Run button, as browser_test.mjs finds it.
async function runButton(page) {
  const box = await waitFor('the launcher strip', 60, async () => {
    const found = litBox(await canvasPixels(page));
    return found && found.width >= 200 && found.width / found.height >= 6 && found;
  }, 250);
  await sleep(500);
  return [Math.round(box.x + box.width * 130 / 282), Math.round(box.y + box.height * 10.5 / 21)];
}

const browser = await launchBrowser();
const rows = [];
try {
  for (const depth of depths) {
    const run = await openPage(browser, {
      root: webDir,
      before: new Function(`window.nimbraAudioQueueMs = ${depth};`),
    });
    try {
      await waitForState(run.page, 'running', 60);
      await clickCanvas(run.page, ...(await runButton(run.page)));
      await waitFor('the worklet playing', 30, () => run.page.evaluate(() => window.nimbraAudio?.playing && window.nimbraAudio.framesPlayed > 0));
      const read = () => run.page.evaluate(() => ({ ...window.nimbraAudio, context: undefined }));
      const before = await read();
      await run.page.evaluate(() => {
        window.busyTimer = setInterval(() => {
          const until = performance.now() + 150;
          while (performance.now() < until) { /* busy */ }
        }, 2000);
      });
      await sleep(seconds * 1000);
      const after = await read();
      // What the page holds: whole blocks, as its log line says.
      const line = (await run.page.evaluate(() => window.nimbraLog)).find((l) => l.startsWith('Output::Worklet('));
      const m = /^Output::Worklet\((\d+) Hz, (\d+) blocks of (\d+) frames/.exec(line ?? '');
      rows.push({
        depth, queueMs: m ? Math.round(1000 * Number(m[2]) * Number(m[3]) / Number(m[1])) : NaN,
        underruns: after.underruns - before.underruns,
        played: (after.framesPlayed - before.framesPlayed) / after.rate,
      });
      console.log(`queue ${depth} ms: ${rows.at(-1).underruns} underruns, ${rows.at(-1).played.toFixed(1)} s played`);
    } finally {
      await run.close();
    }
  }
} finally {
  await browser.close();
}
console.log(`\n| queue asked (ms) | queue held (ms) | underruns in ${seconds} s, 150 ms busy every 2 s | seconds played |`);
console.log('|---|---|---|---|');
for (const r of rows) console.log(`| ${r.depth} | ${r.queueMs} | ${r.underruns} | ${r.played.toFixed(1)} |`);
