// The browser's media controls beyond the title: the Media Session's
// position state, its seek actions and its artwork, in Debian's Chromium,
// headless (the page served from build-web/site/ on 127.0.0.1, as
// browser_test.mjs does; the helpers come from browser.mjs and png.mjs).
//
// What it covers: the page's calls of navigator.mediaSession.setPositionState
// recorded by a wrapper put in before the page's scripts, and its action
// handlers kept as the page registers them; on the player screen, the
// handlers called as the browser would call them: seekto moves the place
// the position state says (and the song: the log's line of the next title
// is not needed, the program takes the place from the sound layer), a
// seekforward without an offset moves it by the disk's 10-second step, a
// seekbackward by its seekOffset; pause and play keep it where the song
// stands; nexttrack resets it to the new song's start with its own length;
// the metadata's artwork entries fetched from their blob URLs decode as
// PNGs of their stated sizes (96 to 512).
//
// usage: node --test tests/web/media_session_test.mjs
//   NIMBRA_WEB_DIR    the built site (default: build-web/site/ of this tree)
//   NIMBRA_CHROMIUM   the browser (default: /usr/bin/chromium)
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { canvasPixels, launchBrowser, litBox, openPage, sleep, waitFor, waitForState } from './browser.mjs';
import { decodePng } from './png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(process.env.NIMBRA_WEB_DIR ?? path.join(here, '../../build-web/site'));
// The disk's step for seekforward and seekbackward without an offset
// (app::kSeekStepUs).
const kStepSeconds = 10;
const kArtworkSides = [96, 128, 192, 256, 512];

// Runs in the page before its scripts: every setPositionState call is
// recorded (null for a clearing one) with the playback state at that time,
// and every action handler is kept by name so the test can call it as the
// browser would.
function recordMediaSession() {
  window.positionStates = [];
  window.mediaHandlers = {};
  const session = navigator.mediaSession;
  const setPositionState = session.setPositionState.bind(session);
  session.setPositionState = (state) => {
    window.positionStates.push(state === undefined ? null
      : { duration: state.duration, position: state.position, playbackRate: state.playbackRate,
          playback: session.playbackState, at: performance.now() });
    return setPositionState(state);
  };
  const setActionHandler = session.setActionHandler.bind(session);
  session.setActionHandler = (action, handler) => {
    window.mediaHandlers[action] = handler;
    return setActionHandler(action, handler);
  };
}

let browser;
let run;
before(async () => {
  for (const file of ['index.html', 'nimbra.js', 'nimbra.wasm', 'nb.dat'])
    assert.ok(existsSync(path.join(webDir, file)), `${file} is missing in ${webDir}: build it with bash scripts/web.sh`);
  browser = await launchBrowser();
  run = await openPage(browser, { root: webDir, before: recordMediaSession });
});
after(async () => {
  await run?.close();
  await browser?.close();
});

async function states() {
  return run.page.evaluate(() => window.positionStates.slice());
}
// Calls the page's handler of `action` with `details`, as the browser does.
async function act(action, details = {}) {
  const known = await run.page.evaluate((a, d) => {
    const handler = window.mediaHandlers[a];
    if (!handler) return false;
    handler({ action: a, ...d });
    return true;
  }, action, details);
  assert.ok(known, `the page registered no handler for ${action}`);
}
// Waits for a position state set after the `count` seen so far that
// `accept` takes; returns it.
async function nextState(what, count, accept = () => true) {
  return waitFor(what, 10, async () => (await states()).slice(count).find((s) => s && accept(s)));
}
// Where the song stands now by the last state: its place plus the time
// since, when playing.
function placeNow(state, nowMs) {
  return state.position + (state.playback === 'playing' ? (nowMs - state.at) / 1000 : 0);
}
async function pageNow() {
  return run.page.evaluate(() => performance.now());
}

describe('the Media Session: position state, seeks and artwork', () => {
  test('to the player screen', async () => {
    const { page } = run;
    await waitForState(page, 'running', 60);
    // The launcher strip lit on the black canvas: Enter is its Run.
    await waitFor('the launcher strip', 60, async () => litBox(await canvasPixels(page)), 250);
    await sleep(500);
    await page.keyboard.press('Enter');
    // The show's requests count from the player screen on, after the 30-second intro.
    await waitFor('the player screen', 60, async () =>
      (await page.evaluate(() => window.nimbraLog.slice())).some((l) => l.startsWith('Player::Title(')), 250);
    const handlers = await page.evaluate(() => Object.keys(window.mediaHandlers));
    for (const action of ['seekto', 'seekforward', 'seekbackward', 'play', 'pause', 'nexttrack'])
      assert.ok(handlers.includes(action), `no ${action} handler: ${handlers}`);
  });

  test('the position state is the song\'s length and place, and follows seeks', async () => {
    const first = (await states()).filter(Boolean).at(-1);
    assert.ok(first, 'no position state set');
    assert.ok(first.duration >= 30 && first.duration <= 600, `duration ${first.duration}`);
    assert.ok(first.position >= 0 && first.position <= first.duration);
    assert.equal(first.playbackRate, 1);

    let count = (await states()).length;
    await act('seekto', { seekTime: 20 });
    const moved = await nextState('a state after seekto 20', count);
    assert.ok(Math.abs(moved.position - 20) < 0.5, `after seekto 20 the place is ${moved.position}`);
    assert.equal(moved.duration, first.duration);

    count = (await states()).length;
    const before = placeNow(moved, await pageNow());
    await act('seekforward');
    const forward = await nextState('a state after seekforward', count);
    const stepped = forward.position - before;
    assert.ok(Math.abs(stepped - kStepSeconds) < 0.6, `seekforward moved ${stepped} s, not ${kStepSeconds}`);

    count = (await states()).length;
    const beforeBack = placeNow(forward, await pageNow());
    await act('seekbackward', { seekOffset: 5 });
    const back = await nextState('a state after seekbackward 5', count);
    assert.ok(Math.abs(beforeBack - back.position - 5) < 0.6, `seekbackward 5 moved from ${beforeBack} to ${back.position}`);

    // A place outside the song moves nothing, as MPRIS's SetPosition.
    count = (await states()).length;
    await act('seekto', { seekTime: first.duration + 5 });
    await sleep(1000);
    assert.deepEqual((await states()).slice(count), [], 'a seek past the end set a state');
  });

  test('pause and play keep the place where the song stands', async () => {
    let count = (await states()).length;
    const last = (await states()).filter(Boolean).at(-1);
    await act('pause');
    const paused = await nextState('a state once paused', count, (s) => s.playback === 'paused');
    const expected = placeNow(last, paused.at);
    assert.ok(Math.abs(paused.position - expected) < 0.6, `paused at ${paused.position}, the song stood at ${expected}`);
    await sleep(1500);
    count = (await states()).length;
    await act('play');
    const playing = await nextState('a state once playing', count, (s) => s.playback === 'playing');
    assert.ok(Math.abs(playing.position - paused.position) < 0.3, `paused at ${paused.position}, plays on from ${playing.position}`);
  });

  test('a track change resets the place to the new song\'s start', async () => {
    const title = await run.page.evaluate(() => navigator.mediaSession.metadata?.title);
    const count = (await states()).length;
    const last = (await states()).filter(Boolean).at(-1);
    await act('nexttrack');
    const next = await nextState('a state for the next track', count);
    assert.ok(next.position < 1, `the next song starts at ${next.position}`);
    assert.notEqual(next.duration, last.duration, 'the same length as the song before');
    const now = await waitFor('the next title', 5, async () => {
      const t = await run.page.evaluate(() => navigator.mediaSession.metadata?.title);
      return t !== title && t;
    });
    assert.ok(now.length > 0);
  });

  test('the artwork entries are PNGs of their stated sizes', async () => {
    const entries = await run.page.evaluate(async () => {
      const artwork = navigator.mediaSession.metadata?.artwork ?? [];
      return Promise.all(artwork.map(async (a) => ({
        src: a.src, sizes: a.sizes, type: a.type,
        bytes: Array.from(new Uint8Array(await (await fetch(a.src)).arrayBuffer())),
      })));
    });
    assert.deepEqual(entries.map((e) => e.sizes), kArtworkSides.map((s) => `${s}x${s}`));
    for (const entry of entries) {
      assert.equal(entry.type, 'image/png');
      assert.match(entry.src, /^blob:/);
      const png = decodePng(Buffer.from(entry.bytes));
      assert.equal(`${png.width}x${png.height}`, entry.sizes);
    }
    const largest = decodePng(Buffer.from(entries.at(-1).bytes));
    // Not one colour: the logo is on it.
    const corner = largest.at(0, 0), centre = largest.at(256, 256);
    assert.notDeepEqual(corner, centre, 'the artwork is a flat square');
  });
});
