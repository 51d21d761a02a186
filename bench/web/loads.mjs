// The time from Run to the first intro frame in Chromium, measured inside
// the page, and where it goes: run by scripts/web-budgets.sh and
// bench/web/loads.sh on the page built with NIMBRA_WEB_BENCH.
//
// Each run opens the page afresh (a new tab, the files served anew), waits
// for the launcher strip, clicks Run and watches the canvas from the page
// itself: every browser callback (animation frame or timer) that drew is
// followed, in the same task, by a read of three points of the first intro
// logo, so the frame is seen as it is drawn and not at the next screenshot.
// Run is the page's own mouseup on the canvas. The program's stage marks
// (window.nimbraStageMarks, log/stage.h: the page built with
// NIMBRA_WEB_BENCH alone has them) give each stage's own time in between,
// and the log's lines, stamped as they are printed, the phases: from Run to
// "<hr>InitSound:", the module bank, the pictures and fonts, and what is
// left up to the frame.
// On a shared machine the wall time stretches with the load, so each run
// also gives the processor time Chromium's processes (the page's, and the
// GPU process that draws WebGL) spent from just before the click until the
// frame was seen from outside (up to 0.1 s after it is drawn), and the
// load average when it ran.
// Given several pages (a build before and after a change), the runs take
// turns, one of each page in every round, so a busy machine slows all alike;
// each page's figures are printed under its own heading.
// usage: node bench/web/loads.mjs RUNS WEB_DIR...   (prints key=value lines:
//   run_to_intro_ms=... for each run, then each stage's and phase's median)
import { readdirSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { canvasPixels, clickCanvas, launchBrowser, litBox, openPage, sleep, waitFor, waitForState } from '../../tests/web/browser.mjs';

const [runsArg, ...webDirs] = process.argv.slice(2);
const runs = Number(runsArg);
if (!(runs >= 1) || webDirs.length === 0) {
  console.error('usage: node bench/web/loads.mjs RUNS WEB_DIR...');
  process.exit(2);
}

// The first intro logo fades in from black: its brightest points pass 6 (of
// 255) within about 0.12 s of the intro's first frame. The same three points
// as bench/web/budgets.mjs, in the canvas's own pixels (640x480).
const kIntroPoints = [[408, 160], [512, 160], [130, 190]];
const kIntroLevel = 6;

// Runs in the page before its scripts.
function watchPage(points, level) {
  const watch = { runAt: null, seenAt: null, lines: [] };
  window.loadWatch = watch;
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
  // One pixel of the canvas at a time into a small 2D canvas: this works on
  // WebGL's drawing buffer too, as long as it runs in the task that drew.
  let probe = null;
  const introShown = () => {
    const canvas = document.getElementById('canvas');
    if (!canvas || canvas.width !== 640) return false;
    probe ??= document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    return points.every(([x, y]) => {
      probe.clearRect(0, 0, 1, 1);
      probe.drawImage(canvas, x, y, 1, 1, 0, 0, 1, 1);
      const [r, g, b] = probe.getImageData(0, 0, 1, 1).data;
      return Math.min(r, g, b) >= level;
    });
  };
  const timed = (callback) => function (...args) {
    drew = false;
    try {
      return callback.apply(this, args);
    } finally {
      if (drew && watch.runAt !== null && watch.seenAt === null && introShown()) watch.seenAt = performance.now();
      drew = false;
    }
  };
  const realRaf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => realRaf(timed(callback));
  const realTimeout = window.setTimeout.bind(window);
  window.setTimeout = (callback, ...rest) => realTimeout(typeof callback === 'function' ? timed(callback) : callback, ...rest);
  // Run: the release of the button on the canvas (the strip acts on it).
  window.addEventListener('mouseup', (event) => {
    if (watch.runAt === null && watch.armed) watch.runAt = event.timeStamp;
  }, true);
  // The program's lines, stamped as printed (the page prints through these).
  for (const name of ['log', 'warn']) {
    const real = console[name].bind(console);
    console[name] = (...args) => { watch.lines.push([performance.now(), String(args[0])]); real(...args); };
  }
}

// The strip's Run button: the lit box on the black canvas, 282x21 dialog
// units, Run's centre at (130, 10.5).
function runButton(pixels) {
  const box = litBox(pixels);
  if (!box || box.width < 200) return null;
  return [Math.round(box.x + box.width * 130 / 282), Math.round(box.y + box.height * 10.5 / 21)];
}

// Each stage's own time (without the stages inside it) within [from, to].
function stageTimes(marks, from, to) {
  const own = {}, count = {};
  const stack = [];
  let last = from;
  const charge = (until) => {
    if (stack.length) own[stack.at(-1)] = (own[stack.at(-1)] ?? 0) + Math.max(0, Math.min(until, to) - Math.max(last, from));
    last = until;
  };
  for (const [name, begins, at] of marks) {
    charge(at);
    if (begins) {
      stack.push(name);
      if (at >= from && at <= to) count[name] = (count[name] ?? 0) + 1;
    } else {
      stack.pop();
    }
  }
  charge(to);
  return { own, count };
}

// Processor seconds (user + system) of `pid` and every process under it.
function treeCpuSeconds(pid) {
  const parent = new Map(), ticks = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  const under = (p) => { for (let q = p; q; q = parent.get(q)) if (q === pid) return true; return false; };
  let total = 0;
  for (const [p, t] of ticks) if (under(p)) total += t;
  return total / 100;   // USER_HZ, 100 on Linux
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : NaN;
};

const browser = await launchBrowser();
const resultsOf = webDirs.map(() => []);
try {
  for (let round = 0; round < runs; ++round) for (const [which, webDir] of webDirs.entries()) {
    const results = resultsOf[which];
    const opened = await openPage(browser, {
      root: path.resolve(webDir),
      before: `(${watchPage.toString()})(${JSON.stringify(kIntroPoints)}, ${kIntroLevel})`,
    });
    const { page } = opened;
    try {
      await waitForState(page, 'running', 120);
      const runAt = await waitFor('the launcher strip', 60, async () => runButton(await canvasPixels(page)), 250);
      await sleep(500);
      await page.evaluate(() => { window.loadWatch.armed = true; });
      const cpuBefore = treeCpuSeconds(browser.process().pid);
      const load = os.loadavg()[0];
      await clickCanvas(page, ...runAt);
      const watch = await waitFor('the first intro frame', 60, async () => {
        const w = await page.evaluate(() => (window.loadWatch.seenAt === null ? null : {
          runAt: window.loadWatch.runAt, seenAt: window.loadWatch.seenAt, lines: window.loadWatch.lines,
          marks: window.nimbraStageMarks ?? [],
        }));
        return w;
      }, 100);
      const cpu = treeCpuSeconds(browser.process().pid) - cpuBefore;
      const { own, count } = stageTimes(watch.marks, watch.runAt, watch.seenAt);
      const lineAt = (text) => watch.lines.find(([t, line]) => t >= watch.runAt && line === text)?.[0];
      const sound = lineAt('<hr>InitSound:'), pictures = lineAt('<hr>InitDuzAdar:');
      const lastLine = watch.lines.filter(([t]) => t <= watch.seenAt).at(-1)?.[0];
      const phases = {};
      if (sound !== undefined && pictures !== undefined && lastLine !== undefined) {
        phases.run_to_sound = sound - watch.runAt;
        phases.module_bank = pictures - sound;
        phases.pictures_and_fonts = lastLine - pictures;
        phases.last_line_to_frame = watch.seenAt - lastLine;
      }
      const total = watch.seenAt - watch.runAt;
      const staged = Object.values(own).reduce((a, b) => a + b, 0);
      results.push({ total, own, count, phases, other: total - staged, cpu, load });
      console.log(`${webDirs.length > 1 ? `[${webDir}] ` : ''}run_to_intro_ms=${total.toFixed(0)} chromium_cpu_ms=${(cpu * 1000).toFixed(0)} load=${load.toFixed(1)}`);
    } finally {
      await opened.close();
    }
  }
} finally {
  await browser.close();
}

for (const [which, webDir] of webDirs.entries()) {
  const results = resultsOf[which];
  if (webDirs.length > 1) console.log(`== ${webDir}`);
  const totals = results.map((r) => r.total);
  console.log(`run_to_intro_runs=${totals.map((t) => (t / 1000).toFixed(3)).join(',')}`);
  console.log(`run_to_intro_median_s=${(median(totals) / 1000).toFixed(3)}`);
  console.log(`run_to_intro_max_s=${(Math.max(...totals) / 1000).toFixed(3)}`);
  console.log(`run_to_intro_within_0.5s=${totals.filter((t) => t <= 500).length}/${totals.length}`);
  console.log(`chromium_cpu_median_s=${median(results.map((r) => r.cpu)).toFixed(3)}`);
  console.log(`load_average_median=${median(results.map((r) => r.load)).toFixed(1)}`);
  const names = [...new Set(results.flatMap((r) => Object.keys(r.own)))];
  for (const name of names) {
    console.log(`stage_${name}_ms=${median(results.map((r) => r.own[name] ?? 0)).toFixed(1)}` +
                ` (${median(results.map((r) => r.count[name] ?? 0))} marks)`);
  }
  console.log(`stage_other_ms=${median(results.map((r) => r.other)).toFixed(1)}`);
  for (const name of ['run_to_sound', 'module_bank', 'pictures_and_fonts', 'last_line_to_frame']) {
    const values = results.map((r) => r.phases[name]).filter((v) => v !== undefined);
    if (values.length) console.log(`phase_${name}_ms=${median(values).toFixed(1)}`);
  }
}
