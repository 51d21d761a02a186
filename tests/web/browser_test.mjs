// The disk's web build in a real browser: Debian's Chromium, headless,
// driven by puppeteer-core, the page served from build-web/ on 127.0.0.1.
// What is drawn is checked on screenshots of the canvas, as a person would
// see it; the page's own hooks (window.nimbraState, window.nimbraLog) only
// say when to look.
//
// usage: node --test tests/web/browser_test.mjs
//   NIMBRA_WEB_DIR    the built page (default: build-web/ of this tree)
//   NIMBRA_WEB_SHOTS  where the screenshots go (default: <page>/test-shots)
//   NIMBRA_CHROMIUM   the browser (default: /usr/bin/chromium)
import assert from 'node:assert/strict';
import { copyFileSync, cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  canvasPixels, canvasRect, clickPicture, hex, kPicture, launchBrowser, mean, near, openPage, pageText, sleep,
  waitFor, waitForState,
} from './browser.mjs';
import { damageMember } from './damage.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(process.env.NIMBRA_WEB_DIR ?? path.join(here, '../../build-web'));
const shots = path.resolve(process.env.NIMBRA_WEB_SHOTS ?? path.join(webDir, 'test-shots'));
const kFontFile = '/fonts/LiberationSans-Regular.ttf';

let browser;
before(async () => {
  for (const file of ['index.html', 'nimbra.js', 'nimbra.wasm', 'nb.dat', kFontFile.slice(1)])
    assert.ok(existsSync(path.join(webDir, file)), `${file} is missing in ${webDir}: build it with bash scripts/web.sh`);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function programLog(page) {
  return page.evaluate(() => window.nimbraLog.slice());
}

describe('the page refuses what cannot work, and never starts the program then', () => {
  const browsers = [
    { lacking: 'WebAssembly', take: () => { delete window.WebAssembly; }, says: /no WebAssembly/ },
    {
      lacking: 'Web Audio',
      take: () => { delete window.AudioContext; delete window.webkitAudioContext; },
      says: /no Web Audio/,
    },
  ];
  for (const { lacking, take, says } of browsers) {
    test(`a browser without ${lacking}`, async () => {
      const run = await openPage(browser, { root: webDir, before: take });
      try {
        await waitForState(run.page, 'failed', 10);
        assert.match(await pageText(run.page), says);
        await sleep(500);
        assert.ok(!run.server.requests.some((r) => r.startsWith('/nimbra')), `fetched: ${run.server.requests}`);
        assert.deepEqual(await programLog(run.page), []);
      } finally {
        await run.close();
      }
    });
  }

  const downloads = [
    { file: '/nimbra.js', fault: 404, says: /nimbra\.js/ },
    { file: '/nimbra.wasm', fault: 404, says: /nimbra\.wasm failed: the server answered HTTP 404/ },
    { file: '/nimbra.wasm', fault: 'drop', says: /nimbra\.wasm failed: the download broke off/ },
    { file: kFontFile, fault: 500, says: /LiberationSans-Regular\.ttf failed: the server answered HTTP 500/ },
  ];
  for (const { file, fault, says } of downloads) {
    test(`${file} answered with ${fault}`, async () => {
      const run = await openPage(browser, { root: webDir, faults: { [file]: fault } });
      try {
        await waitForState(run.page, 'failed', 30);
        const text = await pageText(run.page);
        assert.match(text, /could not be loaded/);
        assert.match(text, says);
        await sleep(500);
        assert.equal(await run.page.evaluate(() => window.nimbraState), 'failed');
        assert.deepEqual(await programLog(run.page), [], 'the program printed, so its main ran');
      } finally {
        await run.close();
      }
    });
  }
});

describe('a page without its archive', () => {
  test('nb.dat missing: a notice, and the program runs without its assets', async () => {
    const run = await openPage(browser, { root: webDir, faults: { '/nb.dat': 404 } });
    try {
      await waitForState(run.page, 'running', 60);
      const log = await waitFor('the program naming the missing archive', 30, async () => {
        const lines = await programLog(run.page);
        return lines.includes("nimbra: the archive '/nb.dat' was not found") && lines;
      });
      assert.ok(log.length > 0);
      assert.match(await pageText(run.page), /nb\.dat was not found beside the page/);
      await sleep(1000);
      assert.equal(await run.page.evaluate(() => window.nimbraState), 'running');
    } finally {
      await run.close();
    }
  });
});
