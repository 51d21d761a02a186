// The disk's web build in real browsers, one engine after another: Debian's
// Chromium and Firefox ESR (headless, through puppeteer-core) and WebKitGTK's
// MiniBrowser (under an Xvfb of its own, through WebKitWebDriver), all
// through driver.mjs; the page served from build-web/site/ on 127.0.0.1 by
// the test's own server, the sound going to a PulseAudio null sink the test
// starts (sound.mjs). What is drawn is checked on screenshots of the canvas,
// as a person would see it; the page's own hooks (window.nimbraState,
// window.nimbraLog) only say when to look.
//
// What it covers, in each engine: the loading bar half full with bytes and
// percent, every file's percentage rising to 100, then the launcher strip
// found on the canvas, the canvas letterboxed, no sound running; Run clicked
// at its place in the strip, sound running and the first intro logo at full
// strength (five points of the demo picture) 3 to 15 s later; the player
// screen with the green title 28 to 50 s after Run, the audio context's
// clock advancing, the engine playing into the test's sound server and the
// band lit by the bass; a click on Next changing the drawn title, the Media
// Session's title going from "Lantern Rain" to "Tick...tock..." and the log's
// Player::Title line; Escape, the credits, and the page's end 17 to 30 s
// later with its title and text and the teardown in the log. Then a copy of
// the page whose nb.dat has one member's bytes flipped still running the show
// with that member's Panel::SetTextureMem(pic4.kvx) line and the page's
// notice; a missing nb.dat (404) with its notice and the program's line
// naming the archive while the disk runs; and a table of browsers and
// downloads the page must refuse without starting the program: no
// WebAssembly, no Web Audio, nimbra.js or nimbra.wasm answered 404,
// nimbra.wasm broken off half way, the font answered 500. Before any engine:
// the site folder holds exactly the page's files.
// A check an engine cannot make on this machine is skipped with the engine
// and the reason in the test's name and in a line of the output; an engine
// whose program is missing fails (scripts/install-deps.sh installs all three).
//
// usage: node --test tests/web/browser_test.mjs
//   NIMBRA_WEB_DIR      the built site (default: build-web/site/ of this tree)
//   NIMBRA_WEB_SHOTS    where the screenshots go, a folder per engine
//                       (default: build-web/test-shots/ of this tree, beside
//                       the site and never in it: loading, launcher, intro,
//                       player, player-next, outro, end)
//   NIMBRA_WEB_ENGINES  the engines to run, comma separated (default
//                       chromium,firefox,webkit); the others are reported
//                       as skipped
//   NIMBRA_CHROMIUM, NIMBRA_FIREFOX, NIMBRA_MINIBROWSER   another browser binary
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  canvasPixels, canvasRect, clickCanvas, hex, launchBrowser, mean, near, openPage, pageText,
  sleep, waitFor, waitForLauncher, waitForState,
} from './browser.mjs';
import { damageMember } from './damage.mjs';
import { kEngines, selectedEngines } from './driver.mjs';
import { startSoundServer } from './sound.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(process.env.NIMBRA_WEB_DIR ?? path.join(here, '../../build-web/site'));
const shotsRoot = path.resolve(process.env.NIMBRA_WEB_SHOTS ?? path.join(here, '../../build-web/test-shots'));
const kFontFile = '/fonts/LiberationSans-Regular.ttf';
// What the site is: these files, and nothing else (scripts/web.sh).
export const kSiteFiles = ['index.html', 'nimbra.js', 'nimbra.wasm', 'nb.dat', kFontFile.slice(1)];

// The checks an engine cannot make here, with the reason: each is skipped
// by name, with the reason, in that engine only.
const kCannot = {
  chromium: {},
  firefox: {},
  webkit: {
    // Measured here (2 shared cores, no GPU, other builds running): after
    // Run WebKitGTK spent 10 s in one callback loading the show (about 1 s
    // in Chromium), and its frames ran at 2 to 27 a second against about
    // 28, so the show, whose clock counts frames, comes late (the intro's
    // logo 10.5 to 50 s after Run, depending on the machine's load); what
    // the run measured is added to the reason.
    showTimes: 'WebKitGTK draws the show too slowly on this machine for its times to hold',
  },
};
// How much longer the walk-through waits for each sight in an engine that
// draws slowly (above), so that it is still walked through to the end.
const kPatience = { chromium: 1, firefox: 1, webkit: 5 };

let sound;
before(async () => {
  for (const file of kSiteFiles)
    assert.ok(existsSync(path.join(webDir, file)), `${file} is missing in ${webDir}: build it with bash scripts/web.sh`);
  sound = await startSoundServer();
});
after(async () => {
  await sound?.close();
});

// Every file under `folder`, as paths relative to it, sorted.
function filesUnder(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => !entry.isDirectory() || readdirSync(path.join(entry.parentPath ?? entry.path, entry.name)).length === 0)
    .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name)))
    .sort();
}

test('the site folder holds exactly the page\'s files', () => {
  assert.deepEqual(filesUnder(webDir), [...kSiteFiles].sort());
  assert.ok(!shotsRoot.startsWith(webDir + path.sep), `the screenshots would go into the site (${shotsRoot})`);
});

async function programLog(page) {
  return page.evaluate(() => window.nimbraLog.slice());
}

// --- The show, from the loading bar to the end page -----------------------

// Points of the demo archive's pictures (nbtool demo) where the picture is
// flat, with their colours: a frame shows the picture at full strength when
// every point is within the tolerance.
const kLooks = {
  introLogo: [[408, 160, 'F4F7FA'], [512, 160, 'F4F7FA'], [130, 190, 'D4DFEC'], [528, 112, '050A14'], [72, 464, '010305']],
  panel: [[384, 56, 'B8C4DC'], [200, 112, '465065'], [376, 168, '0A1025'], [560, 464, '020309']],
};
const kLookTolerance = 24;
// The credits are text on a dark sky: the mean over the heading's box.
const kCreditsHeading = { x: 110, y: 35, w: 420, h: 40, colour: '7B5655', tolerance: 20 };
// The title box of the player screen, and the title's colour (the show draws
// it in 0x80FF40).
const kTitleBox = { x: 360, y: 112, w: 270, h: 24 };
const kTitleGreen = [0x80, 0xff, 0x40];
const kNextButton = [195, 130];

const rgb = (text) => [0, 2, 4].map((i) => parseInt(text.slice(i, i + 2), 16));

function misses(pixels, look) {
  if (pixels.width !== 640 || pixels.height !== 480) return [`the canvas shows ${pixels.width}x${pixels.height}`];
  return look.filter(([x, y, want]) => !near(pixels.at(x, y), rgb(want), kLookTolerance))
    .map(([x, y, want]) => `(${x},${y}) ${hex(pixels.at(x, y))} not ${want}`);
}

function greenTitlePixels(pixels) {
  let count = 0;
  for (let y = kTitleBox.y; y < kTitleBox.y + kTitleBox.h; ++y)
    for (let x = kTitleBox.x; x < kTitleBox.x + kTitleBox.w; ++x)
      if (near(pixels.at(x, y), kTitleGreen, 48)) ++count;
  return count;
}

function titleDigest(pixels) {
  const values = [];
  for (let y = kTitleBox.y; y < kTitleBox.y + kTitleBox.h; ++y)
    for (let x = kTitleBox.x; x < kTitleBox.x + kTitleBox.w; ++x)
      values.push(near(pixels.at(x, y), kTitleGreen, 48) ? 1 : 0);
  return values.join('');
}


// Until the frame matches; returns the seconds since `from`.
async function waitForLook(page, what, seconds, look, from) {
  let last = [];
  try {
    await waitFor(what, seconds, async () => {
      last = misses(await canvasPixels(page), look);
      return last.length === 0;
    }, 150);
  } catch (error) {
    throw new Error(`${error.message}; points off: ${last.join(', ')}`);
  }
  return (Date.now() - from) / 1000;
}

// The band (the demo's pic22, 640x97 at y 263) is added with the bass
// level as its strength: black but for glowing waves and a white core line
// along its middle (y 311, two pixels thick). Lit, that line stands out from
// the rows four pixels above and below it (about 0.6 of the level there, on
// a panel that is smooth at that scale); dark, it does not. The rows are
// three of the panel's, none on its scan lines (every fourth row).
const kBand = { x: 100, width: 440, core: 311, sides: [307, 315] };
const kBandLit = 12;

function bandGlow(pixels) {
  const row = (y) => {
    let sum = 0;
    for (let x = kBand.x; x < kBand.x + kBand.width; ++x) sum += pixels.at(x, y).reduce((a, b) => a + b, 0) / 3;
    return sum / kBand.width;
  };
  return row(kBand.core) - kBand.sides.reduce((a, y) => a + row(y), 0) / kBand.sides.length;
}

async function mediaTitle(page) {
  return page.evaluate(() => navigator.mediaSession.metadata?.title ?? null);
}

// Sound contexts made by the page, and whether any runs: the page may make
// one early, but none may run before the click on Run.
//
// Frames drawn: SDL's software renderer puts each frame on the 2D canvas
// with putImageData.
function watchAudio() {
  window.framesDrawn = 0;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.framesDrawn += 1;
    return put.apply(this, args);
  };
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
async function audioRunning(page) {
  return page.evaluate(() => window.audioContexts.some((c) => c.state === 'running'));
}

// --- In each engine ---------------------------------------------------------

for (const engine of kEngines) {
  describe(`in ${engine}`, () => {
    const selected = selectedEngines().includes(engine);
    const shots = path.join(shotsRoot, engine);
    let browser;
    before(async () => {
      if (!selected) return;
      mkdirSync(shots, { recursive: true });
      browser = await launchBrowser(engine, { env: sound.env });
    });
    after(async () => {
      await browser?.close();
    });

    // A test of this engine, or its skip with the reason, said in the
    // output as well; `what` names the check in kCannot, and `detail` adds
    // what the run measured to the reason.
    function check(name, what, body, detail = () => '') {
      test(`${name} [${engine}]`, (t) => {
        const reason = !selected
          ? `not selected (NIMBRA_WEB_ENGINES=${process.env.NIMBRA_WEB_ENGINES})`
          : kCannot[engine][what] && `${kCannot[engine][what]}${detail()}`;
        if (reason) {
          console.log(`# skipped in ${engine}: ${name}: ${reason}`);
          t.skip(`${engine}: ${reason}`);
          return undefined;
        }
        return body(t);
      });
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
        check(`a browser without ${lacking}`, 'refusals', async () => {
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
        check(`${file} answered with ${fault}`, 'refusals', async () => {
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
      check('nb.dat missing: a notice, and the program runs without its assets', 'missing', async () => {
        const run = await openPage(browser, { root: webDir, faults: { '/nb.dat': 404 } });
        try {
          await waitForState(run.page, 'running', 60);
          assert.match(await pageText(run.page), /nb\.dat was not found beside the page/);
          // The program looks at its archive once the show is started.
          const launcher = await waitForLauncher(run.page);
          await clickCanvas(run.page, ...launcher.run);
          const log = await waitFor('the program naming the missing archive', 30, async () => {
            const lines = await programLog(run.page);
            return lines.includes("nimbra: the archive '/nb.dat' was not found") && lines;
          });
          assert.ok(log.length > 0);
          await waitFor('the show going on to its loads', 30, async () =>
            (await programLog(run.page)).some((l) => l.startsWith('Panel::SetTextureMem(')));
          // One notice for the lost archive, not one more for each member.
          assert.doesNotMatch(await pageText(run.page), /member/);
          await sleep(1000);
          assert.equal(await run.page.evaluate(() => window.nimbraState), 'running');
        } finally {
          await run.close();
        }
      });
    });

    describe('the show in the browser, from the loading bar to the end page', () => {
      let run;
      let runClicked = 0;
      const patience = kPatience[engine];
      // When each sight came, in seconds: the intro's logo and the player
      // screen after Run, the end page after Escape; the frames a second.
      const times = {};
      let failedStep = null;
      // The steps follow one another in one page: after a failed step the
      // rest cannot be judged and say so at once.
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
        if (!selected || kCannot[engine].show) return;
        // Served slowly enough for the bar to be seen (about 4 MB a second), and
        // nimbra.wasm held half way until the bar has been looked at.
        let release;
        const until = new Promise((resolve) => { release = resolve; });
        run = await openPage(browser, {
          root: webDir, throttle: { bytes: 128 * 1024, everyMs: 30 }, hold: { file: '/nimbra.wasm', at: 0.5, until },
          before: watchAudio,
        });
        run.release = release;
      });
      after(async () => {
        run?.release();
        await run?.close();
      });

      check('the loading bar counts bytes and percent for each file, then the launcher strip shows', 'show', () =>
        step('loading', async () => {
          const { page } = run;
          await waitFor('the bar half way through nimbra.wasm', 30, async () => {
            const text = await page.evaluate(() => document.getElementById('loader-text').textContent);
            const m = /^Loading nimbra\.wasm: .+ of .+ \((\d+) %\)$/.exec(text);
            return m && Number(m[1]) >= 40 && Number(m[1]) <= 60;
          }, 20);
          await sleep(300);   // the bar drawn as the text says
          const shot = await page.screenshot({ type: 'png', path: path.join(shots, 'loading.png') });
          run.release();
          const bar = await page.evaluate(() => {
            const r = document.getElementById('bar').getBoundingClientRect();
            return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
          });
          const { decodePng } = await import('./png.mjs');
          const pixels = decodePng(shot);
          let green = 0;
          for (let x = bar.x + 2; x < bar.x + bar.width - 2; ++x)
            if (near(pixels.at(x, bar.y + Math.floor(bar.height / 2)), [0x80, 0xff, 0x40], 40)) ++green;
          assert.ok(green > bar.width * 0.35 && green < bar.width * 0.65, `the bar is ${green} of ${bar.width} pixels full`);

          await waitForState(page, 'running', 60);
          const texts = await page.evaluate(() => window.seenLoaderTexts);
          for (const file of ['nimbra.wasm', 'nb.dat', 'fonts/LiberationSans-Regular.ttf']) {
            const percents = texts.map((t) => new RegExp(`^Loading ${file.replace('.', '\\.')}: .+ \\((\\d+) %\\)$`).exec(t))
              .filter(Boolean).map((m) => Number(m[1]));
            assert.ok(percents.length > 0, `no progress shown for ${file}`);
            assert.equal(percents.at(-1), 100, `${file} did not reach 100 %`);
            assert.deepEqual(percents, [...percents].sort((a, b) => a - b), `${file}: the percent went back`);
          }
          assert.equal(await page.evaluate(() => document.getElementById('loader').hidden), true);

          const launcher = await waitForLauncher(page, path.join(shots, 'launcher.png'));
          run.runButton = launcher.run;
          assert.equal(await audioRunning(page), false, 'sound runs before Run was clicked');
        }));

      check('Run starts the show: sound, and the first intro logo at full strength about 7 s later', 'show', () =>
        step('intro', async () => {
          const { page } = run;
          await clickCanvas(page, ...run.runButton);
          runClicked = Date.now();
          const seen = await waitForLook(page, 'the first intro logo at full strength', 25 * patience, kLooks.introLogo,
            runClicked);
          await canvasPixels(page, path.join(shots, 'intro.png'));
          // Letterboxed: the 4:3 picture fills the width, with black bars above and below.
          assert.deepEqual(await canvasRect(page), { x: 0, y: 40, width: 640, height: 480 });
          console.log(`# ${engine}: intro logo at full strength ${seen.toFixed(1)} s after the click on Run`);
          times.intro = seen;
          assert.equal(await audioRunning(page), true, 'no sound after Run');
        }));

      check('the player screen with the green title about 35 s after Run, the sound really playing', 'show', () =>
        step('player', async () => {
          const { page } = run;
          const seen = await waitForLook(page, 'the player screen', 60 * patience, kLooks.panel, runClicked);
          const pixels = await waitFor('the green title', 10 * patience, async () => {
            const p = await canvasPixels(page);
            return greenTitlePixels(p) >= 40 && p;
          }, 200);
          await canvasPixels(page, path.join(shots, 'player.png'));
          console.log(`# ${engine}: player screen ${seen.toFixed(1)} s after Run, title ${greenTitlePixels(pixels)} green pixels`);
          times.player = seen;
          const [frames, over] = await page.evaluate(async () => {
            const from = window.framesDrawn, start = performance.now();
            await new Promise((resolve) => setTimeout(resolve, 2000));
            return [window.framesDrawn - from, (performance.now() - start) / 1000];
          });
          times.fps = frames / over;
          console.log(`# ${engine}: ${times.fps.toFixed(1)} frames a second drawn on the player screen`);

          // The sound really plays: the audio context's clock runs with the
          // wall clock, the engine has a stream open on the test's sound
          // server, and the band, drawn with the bass level the program
          // takes from its own mixed sound, lights.
          const [clockFrom, clockTo, wall] = await page.evaluate(async () => {
            const context = window.audioContexts.find((c) => c.state === 'running');
            if (!context) return [null, null, 0];
            const from = context.currentTime, start = performance.now();
            await new Promise((resolve) => setTimeout(resolve, 1000));
            return [from, context.currentTime, (performance.now() - start) / 1000];
          });
          assert.notEqual(clockFrom, null, 'no running audio context on the player screen');
          console.log(`# ${engine}: audio clock ${clockFrom.toFixed(2)} s -> ${clockTo.toFixed(2)} s over ${wall.toFixed(2)} s`);
          // Loose bounds: the clock moves in blocks, and a loaded machine
          // reads it late (0.8 to 1.0 s a second seen here); a held or
          // stopped context does not move at all.
          assert.ok(clockTo - clockFrom >= wall * 0.5 && clockTo - clockFrom <= wall * 1.5 + 0.1,
            `the audio clock moved ${(clockTo - clockFrom).toFixed(3)} s in ${wall.toFixed(3)} s`);
          const streams = await sound.playing();
          console.log(`# ${engine}: streams on the test's sound server: ${streams.join(', ') || 'none'}`);
          assert.ok(streams.length > 0, 'the engine plays nothing into the sound server');
          let brightest = -Infinity;
          await waitFor('the band lit by the bass', 8 * patience, async () => {
            const glow = bandGlow(await canvasPixels(page));
            if (glow > brightest) {
              brightest = glow;
              await canvasPixels(page, path.join(shots, 'player-band.png'));
            }
            return glow >= kBandLit;
          }, 100).catch((error) => {
            throw new Error(`${error.message}; the band's core line stood at most ${brightest.toFixed(1)} above its sides`);
          });
          console.log(`# ${engine}: the band's core line ${brightest.toFixed(1)} above its sides`);
        }));

      check('a click on Next changes the drawn title, and the media session follows', 'show', () =>
        step('next', async () => {
          const { page } = run;
          const before = await waitFor('a media title', 10, () => mediaTitle(page));
          assert.match(before, /Lantern Rain/);
          const drawn = titleDigest(await canvasPixels(page));
          await sleep(1000);
          assert.equal(titleDigest(await canvasPixels(page)), drawn, 'the title changes by itself');
          await clickCanvas(page, ...kNextButton);
          await waitFor('a new title drawn', 10 * patience, async () => titleDigest(await canvasPixels(page)) !== drawn, 150);
          await canvasPixels(page, path.join(shots, 'player-next.png'));
          const after = await waitFor('the media title following', 5 * patience, async () => {
            const now = await mediaTitle(page);
            return now !== before && now;
          });
          assert.match(after, /Tick\.\.\.tock\.\.\./);
          assert.ok((await page.title()).includes(after), `the tab's title "${await page.title()}" does not name the track`);
          const log = await programLog(page);
          assert.ok(log.some((l) => l.startsWith('Player::Title(') && l.includes('Tick...tock...')), 'no title line in the log');
          // The frame-cost figures belong to the page built for scripts/web-budgets.sh only.
          assert.equal(await page.evaluate(() => window.nimbraFrameStats === undefined), true,
            'the shipped page publishes the benchmark figures');
        }));

      check('Escape starts the outro, and the page ends about 20 s later', 'show', () =>
        step('outro', async () => {
          const { page } = run;
          await page.keyboard.press('Escape');
          const escaped = Date.now();
          const c = kCreditsHeading;
          await waitFor('the credits', 20 * patience, async () =>
            near(mean(await canvasPixels(page), c.x, c.y, c.w, c.h), rgb(c.colour), c.tolerance), 200);
          await canvasPixels(page, path.join(shots, 'outro.png'));
          await waitForState(page, 'ended', 40 * patience);
          const ended = (Date.now() - escaped) / 1000;
          console.log(`# ${engine}: the end page ${ended.toFixed(1)} s after Escape`);
          times.end = ended;
          assert.equal(await page.title(), 'The disk has ended');
          assert.match(await pageText(page), /The disk has ended/);
          assert.equal(await page.evaluate(() => document.getElementById('canvas')), null, 'the canvas is still there');
          await page.screenshot({ type: 'png', path: path.join(shots, 'end.png') });
          assert.ok((await programLog(page)).includes('<hr>DestructorInit:'), 'no teardown in the log');
        }));

      check('the show keeps its times: the intro 3 to 15 s after Run, the player 28 to 50 s, the end 17 to 30 s after Escape',
        'showTimes', () => step('times', async () => {
          assert.ok(times.intro >= 3 && times.intro <= 15, `the logo showed ${times.intro} s after Run`);
          assert.ok(times.player >= 28 && times.player <= 50, `the player screen showed ${times.player} s after Run`);
          assert.ok(times.end >= 17 && times.end <= 30, `the page ended ${times.end} s after Escape`);
        }), () => (times.player === undefined ? '' : ` (${times.fps.toFixed(1)} frames a second on the player screen, ` +
          `the intro's logo ${times.intro.toFixed(1)} s after Run, the player ${times.player.toFixed(1)} s)`));
    });

    describe('a damaged nb.dat', () => {
      let folder;
      before(() => {
        folder = mkdtempSync(path.join(os.tmpdir(), 'nimbra-web-damaged-'));
        for (const file of ['index.html', 'nimbra.js', 'nimbra.wasm', kFontFile.slice(1)])
          cpSync(path.join(webDir, file), path.join(folder, file));
        writeFileSync(path.join(folder, 'nb.dat'), damageMember(readFileSync(path.join(webDir, 'nb.dat')), 'pic4.kvx'));
      });
      after(() => rmSync(folder, { recursive: true, force: true }));

      check('the show still runs, the log names the member, and the page says so', 'damaged', async () => {
        const run = await openPage(browser, { root: folder });
        try {
          await waitForState(run.page, 'running', 60);
          const launcher = await waitForLauncher(run.page);
          await clickCanvas(run.page, ...launcher.run);
          const clicked = Date.now();
          await waitForLook(run.page, 'the first intro logo', 25, kLooks.introLogo, clicked);
          const log = await programLog(run.page);
          assert.ok(log.includes('Panel::SetTextureMem(pic4.kvx)'), `no line for the damaged member in ${log.length} lines`);
          assert.ok(!log.some((l) => /^Panel::SetTextureMem\((?!pic4\.kvx)/.test(l)), 'another picture failed too');
          assert.match(await pageText(run.page), /pic4\.kvx could not be read/);
          assert.equal(await run.page.evaluate(() => window.nimbraState), 'running');
        } finally {
          await run.close();
        }
      });
    });
  });
}
