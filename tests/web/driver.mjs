// One way to drive the three browser engines the page is tested in:
//   chromium  Debian's Chromium, headless, through puppeteer-core (CDP)
//   firefox   Debian's Firefox ESR, headless, through puppeteer-core over
//             WebDriver BiDi
//   webkit    WebKitGTK's MiniBrowser under an Xvfb of its own, through
//             Debian's WebKitWebDriver (classic WebDriver) and webdriverio
// A page has the names of puppeteer's Page where it has the thing at all, so
// a check written against puppeteer runs on any engine with little change:
//   page.engine                    'chromium' | 'firefox' | 'webkit'
//   page.goto(url)                 resolves once the document is parsed
//   page.evaluate(fn, ...args)     fn runs in the page; JSON-able results
//   page.evaluateOnNewDocument(fn) fn runs in every new document before its
//                                  scripts. WebKit's driver has no such hook:
//                                  there the page's server puts the script
//                                  into the HTML it serves (page.documentPrelude();
//                                  openPage in browser.mjs does that)
//   page.title()
//   page.setViewport({width, height})  the page's own area, not the window's
//   page.screenshot({path, clip})  PNG bytes of the viewport, or of the box
//                                  `clip` in it (CSS pixels; one device pixel each)
//   page.mouse.move(x, y) / down() / up() / click(x, y)   viewport pixels
//   page.keyboard.press(key)       a key name as puppeteer has it ('Escape')
//   page.touchscreen.tap(x, y)     a touch where the engine has one; WebKitGTK's
//                                  driver turns it into mouse events
//   page.consoleLines()            what the page wrote to its console, and
//                                  its uncaught errors ('pageerror: ...'), so far
//   page.close()
// A browser: browser.engine, browser.newPage(), browser.close(). One page at
// a time in WebKit (MiniBrowser's one window).
//
// `env` in the launch options goes to the browser's processes: the test's
// sound server (sound.mjs) is named there.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { Key, remote } from 'webdriverio';

import { cropPng } from './png.mjs';

export const kEngines = ['chromium', 'firefox', 'webkit'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Where each engine's program is, and the variable that names another one.
// scripts/install-deps.sh installs all three; a missing one is a broken
// machine, not an engine to leave out.
export const kBinaries = {
  chromium: { variable: 'NIMBRA_CHROMIUM', path: '/usr/bin/chromium', package: 'chromium' },
  firefox: { variable: 'NIMBRA_FIREFOX', path: '/usr/bin/firefox-esr', package: 'firefox-esr' },
  webkit: {
    variable: 'NIMBRA_MINIBROWSER', path: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
    package: 'webkit2gtk-driver (with libwebkit2gtk-4.1-0)',
  },
};
const kWebDriver = '/usr/bin/WebKitWebDriver';

export function binaryOf(engine) {
  const { variable, path: where } = kBinaries[engine];
  return process.env[variable] ?? where;
}

// The engines a run covers: NIMBRA_WEB_ENGINES (comma separated) or all.
export function selectedEngines() {
  const named = (process.env.NIMBRA_WEB_ENGINES ?? '').split(',').map((e) => e.trim()).filter(Boolean);
  for (const e of named) if (!kEngines.includes(e)) throw new Error(`NIMBRA_WEB_ENGINES: no engine "${e}" (${kEngines.join(', ')})`);
  return named.length ? named : kEngines;
}

export async function launchBrowser(engine = 'chromium', { env = {} } = {}) {
  if (!kEngines.includes(engine)) throw new Error(`no engine "${engine}"`);
  const binary = binaryOf(engine);
  if (!existsSync(binary))
    throw new Error(`${engine}: ${binary} is missing (package ${kBinaries[engine].package}: bash scripts/install-deps.sh)`);
  if (engine === 'webkit') return launchWebKit(binary, env);
  return launchPuppeteer(engine, binary, env);
}

// --- Chromium and Firefox: puppeteer-core -----------------------------------

const kChromiumArgs = [
  '--no-sandbox',
  // WebGL drawn on the processor: the machines this runs on have no GPU.
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--ignore-gpu-blocklist',
  // A page in the background is still a page being watched.
  '--disable-background-timer-throttling',
  '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
];

// Firefox's own checks for updates, its first-run pages and its telemetry
// would reach for the network; and a background tab keeps its timers.
const kFirefoxPrefs = {
  'app.update.auto': false,
  'app.update.enabled': false,
  'browser.shell.checkDefaultBrowser': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.reportingpolicy.firstRun': false,
  'dom.min_background_timeout_value': 4,
};

async function launchPuppeteer(engine, binary, env) {
  const browser = await puppeteer.launch(engine === 'firefox'
    ? { browser: 'firefox', executablePath: binary, headless: true, extraPrefsFirefox: kFirefoxPrefs,
      env: { ...process.env, ...env, MOZ_CRASHREPORTER_DISABLE: '1' } }
    : { executablePath: binary, headless: true, args: kChromiumArgs, env: { ...process.env, ...env } });
  return {
    engine,
    puppeteer: browser,
    async newPage() {
      return puppeteerPage(engine, await browser.newPage());
    },
    close: () => browser.close(),
  };
}

function puppeteerPage(engine, page) {
  const lines = [];
  page.on('console', (message) => lines.push(message.text()));
  page.on('pageerror', (error) => lines.push(`pageerror: ${error.message}`));
  return {
    engine,
    puppeteer: page,
    goto: (url) => page.goto(url, { waitUntil: 'domcontentloaded' }),
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    evaluateOnNewDocument: (fn, ...args) => page.evaluateOnNewDocument(fn, ...args),
    documentPrelude: () => '',
    title: () => page.title(),
    setViewport: (size) => page.setViewport(size),
    async screenshot({ path: saveAs, clip } = {}) {
      const png = Buffer.from(await page.screenshot({ type: 'png', clip, captureBeyondViewport: false }));
      save(saveAs, png);
      return png;
    },
    mouse: {
      move: (x, y) => page.mouse.move(x, y),
      down: () => page.mouse.down(),
      up: () => page.mouse.up(),
      click: (x, y) => page.mouse.click(x, y, { delay: 80 }),
    },
    keyboard: { press: (key) => page.keyboard.press(key) },
    touchscreen: { tap: (x, y) => page.touchscreen.tap(x, y) },
    consoleLines: async () => lines.slice(),
    on: (event, handler) => page.on(event, handler),
    close: () => page.close(),
  };
}

function save(saveAs, png) {
  if (!saveAs) return;
  mkdirSync(path.dirname(saveAs), { recursive: true });
  writeFileSync(saveAs, png);
}

// --- WebKitGTK: MiniBrowser under Xvfb, through WebKitWebDriver -------------

// The display and the driver go with this process even when it ends without
// closing the browser (a check that threw past its cleanup, an interrupt).
const children = new Set();
process.on('exit', () => { for (const child of children) child.kill('SIGKILL'); });
function owned(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return child;
}

// A display of its own, numbered by the server (-displayfd), so that two
// runs side by side never meet.
async function startXvfb() {
  const xvfb = owned(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] }));
  let errors = '';
  xvfb.stderr.on('data', (data) => { errors += data; });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb gave no display within 10 s: ${errors}`)), 10000);
    xvfb.stdio[3].on('data', (data) => {
      text += data;
      if (text.includes('\n')) { clearTimeout(timer); resolve(`:${text.trim()}`); }
    });
    xvfb.once('error', (error) => { clearTimeout(timer); reject(error); });
    xvfb.once('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code}): ${errors}`)); });
  });
  return { display, stop: () => stopChild(xvfb) };
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await Promise.race([exited, sleep(3000)]);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The keys puppeteer names, as WebDriver's code points.
const kKeys = {
  Escape: Key.Escape, Enter: Key.Enter, Tab: Key.Tab, Space: Key.Space, Backspace: Key.Backspace,
  ArrowLeft: Key.ArrowLeft, ArrowRight: Key.ArrowRight, ArrowUp: Key.ArrowUp, ArrowDown: Key.ArrowDown,
  F11: Key.F11, Alt: Key.Alt, Shift: Key.Shift, Control: Key.Control,
};

// What the page wrote to its console, gathered in the page: the classic
// driver does not hand console messages over.
function gatherConsole() {
  const lines = [];
  Object.defineProperty(window, '__nimbraConsole', { value: lines });
  for (const name of ['log', 'info', 'warn', 'error', 'debug']) {
    const real = console[name].bind(console);
    console[name] = (...args) => { lines.push(args.map(String).join(' ')); real(...args); };
  }
  window.addEventListener('error', (event) => lines.push(`pageerror: ${event.message}`));
  window.addEventListener('unhandledrejection', (event) => lines.push(`pageerror: ${event.reason}`));
}

async function launchWebKit(binary, env) {
  const xvfb = await startXvfb();
  const port = await freePort();
  const childEnv = {
    ...process.env, ...env, DISPLAY: xvfb.display,
    // No accessibility bus and no session bus to look for on a build machine.
    NO_AT_BRIDGE: '1', GTK_A11Y: 'none',
    // WebKit's bubblewrap sandbox cannot start as root inside a container;
    // the pages it opens are the test's own, from 127.0.0.1.
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1',
    // Without a GPU, accelerated compositing runs on Mesa's software GL
    // and gets a frame on screen every few seconds, and animation frames
    // (which the show's frames wait for) with it: measured here, 0.3 a
    // second against 50 without compositing, where WebKit paints the page
    // on the processor straight into the window.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
  };
  const driver = owned(spawn(kWebDriver, [`--port=${port}`], { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'] }));
  let driverErrors = '';
  driver.stderr.on('data', (data) => { driverErrors += data; });
  const stop = async () => { await stopChild(driver); await xvfb.stop(); };
  let session;
  try {
    const until = Date.now() + 20000;
    for (;;) {
      try {
        session = await remote({
          hostname: '127.0.0.1', port, logLevel: 'silent', connectionRetryCount: 0,
          capabilities: {
            browserName: 'MiniBrowser',
            'wdio:enforceWebDriverClassic': true,
            'webkitgtk:browserOptions': { binary, args: ['--automation'] },
          },
        });
        break;
      } catch (error) {
        if (Date.now() > until || driver.exitCode !== null)
          throw new Error(`WebKitWebDriver gave no session: ${error.message} ${driverErrors}`);
        await sleep(250);
      }
    }
  } catch (error) {
    await stop();
    throw error;
  }

  let open = null;
  return {
    engine: 'webkit',
    webdriver: session,
    async newPage() {
      if (open) throw new Error('webkit: one page at a time (MiniBrowser has one window)');
      open = webkitPage(session, () => { open = null; });
      return open;
    },
    async close() {
      await session.deleteSession().catch(() => {});
      await stop();
    },
  };
}

function webkitPage(session, closed) {
  const preludes = [gatherConsole.toString()].map((source) => `(${source})();`);
  let pointer = { x: 0, y: 0 };
  const pointerActions = (steps) => session.performActions([{
    type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps,
  }]);
  return {
    engine: 'webkit',
    webdriver: session,
    async goto(url) {
      await session.url(url);
    },
    evaluate: (fn, ...args) => session.execute(fn, ...args),
    async evaluateOnNewDocument(fn, ...args) {
      preludes.push(`(${fn.toString()})(...${JSON.stringify(args)});`);
    },
    // The scripts for the server to put first into the page's HTML.
    documentPrelude: () => preludes.join('\n'),
    title: () => session.getTitle(),
    async setViewport({ width, height }) {
      // The window's rectangle includes its frame: measure the frame, then
      // ask for the page's size plus it.
      await session.setWindowRect(null, null, width, height);
      const [innerWidth, innerHeight] = await session.execute(() => [window.innerWidth, window.innerHeight]);
      if (innerWidth !== width || innerHeight !== height)
        await session.setWindowRect(null, null, 2 * width - innerWidth, 2 * height - innerHeight);
    },
    async screenshot({ path: saveAs, clip } = {}) {
      // Without compositing the driver's screenshot waits for a paint after
      // it was asked for, which a page at rest never has: while it waits,
      // a pixel in the page's top left corner, over the black bar, changes
      // between black and the next darker blue at every animation frame.
      await session.execute(() => {
        const dot = document.createElement('div');
        dot.id = '__nimbra-repaint';
        dot.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; z-index: 2147483647; ' +
          'pointer-events: none; background: rgb(0, 0, 0)';
        document.documentElement.appendChild(dot);
        (function tick() {
          if (!dot.isConnected) return;
          dot.style.background = dot.style.background === 'rgb(0, 0, 0)' ? 'rgb(0, 0, 1)' : 'rgb(0, 0, 0)';
          requestAnimationFrame(tick);
        })();
      });
      let png;
      try {
        png = Buffer.from(await session.takeScreenshot(), 'base64');
      } finally {
        await session.execute(() => document.getElementById('__nimbra-repaint')?.remove());
      }
      if (clip) png = cropPng(png, clip);
      save(saveAs, png);
      return png;
    },
    mouse: {
      async move(x, y) {
        pointer = { x: Math.floor(x), y: Math.floor(y) };
        await pointerActions([{ type: 'pointerMove', duration: 0, origin: 'viewport', ...pointer }]);
      },
      down: () => pointerActions([
        { type: 'pointerMove', duration: 0, origin: 'viewport', ...pointer }, { type: 'pointerDown', button: 0 }]),
      up: () => pointerActions([
        { type: 'pointerMove', duration: 0, origin: 'viewport', ...pointer }, { type: 'pointerUp', button: 0 }]),
      async click(x, y) {
        pointer = { x: Math.floor(x), y: Math.floor(y) };
        await pointerActions([{ type: 'pointerMove', duration: 0, origin: 'viewport', ...pointer },
          { type: 'pointerDown', button: 0 }, { type: 'pause', duration: 80 }, { type: 'pointerUp', button: 0 }]);
      },
    },
    keyboard: {
      async press(key) {
        const value = kKeys[key] ?? (key.length === 1 ? key : null);
        if (!value) throw new Error(`webkit: no WebDriver key for "${key}"`);
        await session.performActions([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }]);
      },
    },
    touchscreen: {
      async tap(x, y) {
        await session.performActions([{
          type: 'pointer', id: 'finger', parameters: { pointerType: 'touch' }, actions: [
            { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.floor(x), y: Math.floor(y) },
            { type: 'pointerDown', button: 0 }, { type: 'pause', duration: 80 }, { type: 'pointerUp', button: 0 }],
        }]);
      },
    },
    consoleLines: () => session.execute(() => (window.__nimbraConsole ?? []).slice()),
    on() {
      throw new Error('webkit: no page events through the classic driver; read page.consoleLines()');
    },
    async close() {
      await session.releaseActions().catch(() => {});
      await session.url('about:blank').catch(() => {});
      closed();
    },
  };
}
