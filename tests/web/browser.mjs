// What the browser test and the budget figures share: a browser engine
// through driver.mjs (Chromium unless told), the page served from a folder,
// and the canvas read back as pixels.
import { binaryOf, launchBrowser as launchEngine } from './driver.mjs';
import { decodePng } from './png.mjs';
import { serve } from './server.mjs';

// The viewport is taller than 4:3, so the canvas sits between two black bars
// of 40 pixels and is drawn at its own size: one screenshot pixel is one
// picture pixel.
export const kViewport = { width: 640, height: 560 };

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function chromiumPath() {
  return binaryOf('chromium');
}

// engine: 'chromium' (the default), 'firefox' or 'webkit'; env: for the
// browser's processes (the sound server's address).
export async function launchBrowser(engine = 'chromium', options = {}) {
  return launchEngine(engine, options);
}

// Opens the page of `root` on a server of its own. `before` runs on every
// new document before the page's scripts (to take things away from the
// browser); the loader's texts are recorded as they change.
export async function openPage(browser, { root, faults, throttle, hold, before } = {}) {
  const page = await browser.newPage();
  let server;
  try {
    await page.setViewport(kViewport);
    await page.evaluateOnNewDocument(() => {
      window.seenLoaderTexts = [];
      document.addEventListener('DOMContentLoaded', () => {
        const text = document.getElementById('loader-text');
        if (!text) return;
        new MutationObserver(() => window.seenLoaderTexts.push(text.textContent))
          .observe(text, { childList: true, characterData: true, subtree: true });
      });
    });
    if (before) await page.evaluateOnNewDocument(before);
    server = await serve({ root, faults, throttle, hold, prelude: page.documentPrelude() });
    await page.goto(server.url);
  } catch (error) {
    await page.close().catch(() => {});
    await server?.close();
    throw error;
  }
  return {
    page,
    server,
    consoleLines: () => page.consoleLines(),
    async close() {
      await page.close().catch(() => {});
      await server.close();
    },
  };
}

export async function state(page) {
  return page.evaluate(() => window.nimbraState);
}

// Waits until `check` (run in Node) gives a truthy value; returns it, or
// throws with `what` and the last value after `seconds`.
export async function waitFor(what, seconds, check, everyMs = 100) {
  const until = Date.now() + seconds * 1000;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > until) throw new Error(`${what}: not within ${seconds} s (last seen: ${JSON.stringify(last)})`);
    await sleep(everyMs);
  }
}

export async function waitForState(page, wanted, seconds) {
  return waitFor(`state ${wanted}`, seconds, async () => {
    const now = await state(page);
    if (now === 'failed' && wanted !== 'failed') throw new Error(`the page failed: ${await pageText(page)}`);
    return now === wanted;
  });
}

export async function pageText(page) {
  return page.evaluate(() => document.body.innerText);
}

export async function canvasRect(page) {
  return page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
}

// The canvas as the user sees it, from a screenshot of the page clipped to
// it. A screenshot works whichever way SDL draws (a 2D canvas, or WebGL
// without a preserved drawing buffer, which reads back empty in the page).
export async function canvasPixels(page, saveAs) {
  const rect = await canvasRect(page);
  return decodePng(await page.screenshot({ clip: rect, path: saveAs }));
}

// Moves the pointer to pixel (x, y) of the canvas as shown (as its
// screenshot has it; in the show's viewport a picture pixel) and clicks.
export async function clickCanvas(page, x, y) {
  const rect = await canvasRect(page);
  const px = rect.x + x + 0.5;
  const py = rect.y + y + 0.5;
  await page.mouse.move(px, py);
  await sleep(100);
  // Pressed and let go in one command, 80 ms apart: a button of the player
  // held down clicks again after 0.2 s, and with separate commands the
  // hold lasts as long as the driver's round trips (past 0.2 s in WebKit's).
  await page.mouse.click(px, py);
}

export function near(colour, want, tolerance) {
  return colour.every((c, i) => Math.abs(c - want[i]) <= tolerance);
}

export function hex(colour) {
  return colour.map((c) => c.toString(16).padStart(2, '0')).join('').toUpperCase();
}

export function mean(pixels, x, y, w, h) {
  const sum = [0, 0, 0];
  for (let j = y; j < y + h; ++j)
    for (let i = x; i < x + w; ++i) {
      const c = pixels.at(i, j);
      for (let k = 0; k < 3; ++k) sum[k] += c[k];
    }
  return sum.map((s) => Math.round(s / (w * h)));
}

// The box of what is not black: the launcher strip on the otherwise black
// canvas.
export function litBox(pixels) {
  let left = pixels.width, right = -1, top = pixels.height, bottom = -1;
  for (let y = 0; y < pixels.height; ++y)
    for (let x = 0; x < pixels.width; ++x) {
      const [r, g, b] = pixels.at(x, y);
      if (r + g + b > 24) {
        left = Math.min(left, x); right = Math.max(right, x);
        top = Math.min(top, y); bottom = Math.max(bottom, y);
      }
    }
  return right < 0 ? null : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

// The launcher strip, in dialog units: Run's centre in the 282x21 strip.
const kStripUnits = { width: 282, height: 21, runX: 130, runY: 10.5 };

// Waits for the launcher strip and returns where its Run button is, in
// picture pixels of the canvas as shown. The strip is a wide, low bar (282
// by 21 dialog units) drawn on the black canvas, or, where the canvas takes
// the strip's own size, the whole canvas.
export async function waitForLauncher(page, saveAs) {
  const stripLike = (width, height) => width >= 200 && width / height >= 6 && width / height <= 20;
  const box = await waitFor('the launcher strip on the canvas', 60, async () => {
    const pixels = await canvasPixels(page);
    const found = litBox(pixels);
    if (!found) return null;
    const backing = await page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
    if (stripLike(found.width, found.height)) return found;
    if (stripLike(...backing) && found.width > pixels.width * 0.9 && found.height > pixels.height * 0.9) return found;
    return null;
  }, 250);
  await sleep(500);   // a frame more, so the screenshot shows it whole
  await canvasPixels(page, saveAs);
  return {
    box,
    run: [Math.round(box.x + box.width * kStripUnits.runX / kStripUnits.width),
      Math.round(box.y + box.height * kStripUnits.runY / kStripUnits.height)],
  };
}
