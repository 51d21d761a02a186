import { launchBrowser, openPage, canvasPixels, litBox, clickCanvas, sleep, waitFor, waitForState } from './browser.mjs';
import { startSoundServer } from './sound.mjs';
const engine = process.argv[2] ?? 'webkit';
const sound = await startSoundServer();
const browser = await launchBrowser(engine, { env: sound.env });
const run = await openPage(browser, { root: process.env.NIMBRA_WEB_DIR, before: () => {
  window.rafCount = 0; const r = window.requestAnimationFrame.bind(window);
  (function tick() { window.rafCount++; r(tick); })();
  window.timeouts = 0; window.busy = 0; const st = window.setTimeout.bind(window);
  window.costs = [];
  const timed = (f) => function (...a) { const s = performance.now(); try { return f.apply(this, a); } finally { const d = performance.now() - s; window.busy += d; window.costs.push(d); } };
  window.setTimeout = (f, ms, ...a) => { window.timeouts++; return st(typeof f === 'function' ? timed(f) : f, ms, ...a); };
  const rr = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (f) => rr(timed(f));
}});
const { page } = run;
await waitForState(page, 'running', 60);
for (let i = 0; i < 2; ++i) { const a = await page.evaluate(() => [performance.now(), window.rafCount, window.busy]); await sleep(2000); const b = await page.evaluate(() => [performance.now(), window.rafCount, window.busy]); console.log('launcher raf/s', ((b[1]-a[1])/(b[0]-a[0])*1000).toFixed(1), 'busy', ((b[2]-a[2])/(b[0]-a[0])).toFixed(2)); }
const box = await waitFor('strip', 60, async () => litBox(await canvasPixels(page)), 250);
await sleep(500);
await clickCanvas(page, Math.round(box.x + box.width * 130 / 282), Math.round(box.y + box.height / 2));
let last = await page.evaluate(() => [performance.now(), window.rafCount, window.timeouts, window.busy]);
for (let i = 0; i < 8; ++i) {
  await sleep(2000);
  const now = await page.evaluate(() => [performance.now(), window.rafCount, window.timeouts, window.busy]);
  console.log(`raf/s ${((now[1]-last[1])/(now[0]-last[0])*1000).toFixed(1)} timeouts/s ${((now[2]-last[2])/(now[0]-last[0])*1000).toFixed(1)} busy ${((now[3]-last[3])/(now[0]-last[0])).toFixed(2)}`);
  last = now;
  console.log(await page.evaluate(() => { const c = window.costs.splice(0).sort((a, b) => a - b); return [c.length, c[Math.floor(c.length / 2)], c[Math.floor(c.length * 0.9)], c.at(-1)].map((x) => +(+x).toFixed(1)); }));
}

await run.close(); await browser.close(); await sound.close();
