// The web build's figures in Chromium (run by scripts/web-budgets.sh, which
// prints them beside the desktop build's): the time from the click on Run to
// the first frame of the intro, and the frames drawn per second with the
// mean cost of a frame over 20 s of the player screen.
//
// A frame's cost is the time spent in the browser callback (animation frame
// or timer) that ran the program's frame and drew on the canvas; the
// callbacks are wrapped before the page's scripts run, so the program is
// measured as it is. The sound's own callbacks are not part of it. Where
// the program publishes its own figure (window.nimbraFrameStats: frames and
// the mean cost of a frame's work, from the frame limiter), that one is
// printed too, over the same window.
// usage: node bench/web/budgets.mjs WEB_DIR FROM_SECONDS SECONDS   (prints key=value lines)
import path from 'node:path';

import {
  canvasPixels, clickCanvas, launchBrowser, litBox, openPage, sleep, waitFor, waitForState,
} from '../../tests/web/browser.mjs';

const [webDir, fromArg, secondsArg] = process.argv.slice(2);
const from = Number(fromArg ?? 36), seconds = Number(secondsArg ?? 20);

function wrapFrames() {
  const stats = { frames: [] };   // [start ms, cost ms] of each callback that drew
  window.frameStats = stats;
  let drew = false;
  const mark = (proto, names) => {
    if (!proto) return;
    for (const name of names) {
      const real = proto[name];
      if (typeof real !== 'function') continue;
      proto[name] = function (...args) { drew = true; return real.apply(this, args); };
    }
  };
  mark(window.WebGLRenderingContext?.prototype, ['drawArrays', 'drawElements']);
  mark(window.WebGL2RenderingContext?.prototype, ['drawArrays', 'drawElements']);
  mark(window.CanvasRenderingContext2D?.prototype, ['putImageData', 'drawImage']);
  const timed = (callback) => function (...args) {
    drew = false;
    const start = performance.now();
    try {
      return callback.apply(this, args);
    } finally {
      if (drew) stats.frames.push([start, performance.now() - start]);
      drew = false;
    }
  };
  const realRaf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => realRaf(timed(callback));
  const realTimeout = window.setTimeout.bind(window);
  window.setTimeout = (callback, ...rest) => realTimeout(typeof callback === 'function' ? timed(callback) : callback, ...rest);
}

// The strip's Run button: the lit box on the black canvas, 282x21 dialog
// units, Run's centre at (130, 10.5).
function runButton(pixels) {
  const box = litBox(pixels);
  if (!box || box.width < 200) return null;
  return [Math.round(box.x + box.width * 130 / 282), Math.round(box.y + box.height * 10.5 / 21)];
}

const browser = await launchBrowser();
try {
  const run = await openPage(browser, { root: path.resolve(webDir), before: wrapFrames });
  const { page } = run;
  await waitForState(page, 'running', 120);
  const runAt = await waitFor('the launcher strip', 60, async () => runButton(await canvasPixels(page)), 250);
  await sleep(500);
  // The program's lines as they arrive: the last one before the intro shows
  // ends the loading, after which the intro's first frame is drawn.
  const lines = [];
  page.on('console', (message) => lines.push(Date.now()));
  await clickCanvas(page, ...runAt);
  const clicked = Date.now();
  // The first intro logo fades in from black over 5 s: its brightest points
  // pass 6 (of 255) within about 0.12 s of the intro's first frame.
  await waitFor('the first intro frame', 30, async () => {
    const p = await canvasPixels(page);
    return [[408, 160], [512, 160], [130, 190]].every(([x, y]) => Math.min(...p.at(x, y)) >= 6);
  }, 0);
  const seen = Date.now();
  console.log(`run_to_intro_s=${((seen - clicked) / 1000).toFixed(2)}`);
  const loaded = lines.filter((t) => t <= seen).at(-1);
  if (loaded) console.log(`run_to_loaded_s=${((loaded - clicked) / 1000).toFixed(2)}`);
  const startAt = await page.evaluate(() => performance.now());
  const clickedInPage = startAt - (Date.now() - clicked);
  // The program's own figure, where it publishes one: frames so far and
  // their mean cost, read at both ends of the window.
  const ownStats = () => page.evaluate(() => window.nimbraFrameStats ?? null);
  await sleep(Math.max(0, clicked + from * 1000 - Date.now()));
  const own0 = await ownStats();
  await sleep(Math.max(0, clicked + (from + seconds) * 1000 - Date.now()));
  const own1 = await ownStats();
  await sleep(500);
  const frames = await page.evaluate(() => window.frameStats.frames);
  const window_ = frames.filter(([t]) => t >= clickedInPage + from * 1000 && t < clickedInPage + (from + seconds) * 1000);
  const costs = window_.map(([, c]) => c).sort((a, b) => a - b);
  const meanCost = costs.reduce((a, b) => a + b, 0) / Math.max(1, costs.length);
  console.log(`web_fps=${(window_.length / seconds).toFixed(2)}`);
  console.log(`web_frame_ms=${meanCost.toFixed(2)}`);
  console.log(`web_frame_p95_ms=${(costs[Math.floor(costs.length * 0.95)] ?? 0).toFixed(2)}`);
  if (own0 && own1 && own1.frames > own0.frames) {
    const mean = (own1.meanMs * own1.frames - own0.meanMs * own0.frames) / (own1.frames - own0.frames);
    console.log(`web_own_frames=${own1.frames - own0.frames}`);
    console.log(`web_own_frame_ms=${mean.toFixed(2)}`);
  }
  console.log(`web_state=${await page.evaluate(() => window.nimbraState)}`);
  await run.close();
} finally {
  await browser.close();
}
