// Runs decoder_bench's browser build (bench/web/decoder.html) in Chromium on
// the archives in DIR, served from there on localhost, and prints the
// program's lines as they are. Run by bench/web/decoder.sh.
// usage: node bench/web/decoder.mjs DIR ROUNDS [disk:]ARCHIVE...
import path from 'node:path';

import { launchBrowser, sleep } from '../../tests/web/browser.mjs';
import { serve } from '../../tests/web/server.mjs';

const [dir, rounds, ...archives] = process.argv.slice(2);
// Each round decodes 64 MiB and more on a shared two-core machine.
const kTimeoutMs = 30 * 60 * 1000;

const server = await serve({ root: path.resolve(dir) });
const browser = await launchBrowser();
let status = 1;
try {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.error(`pageerror: ${error.message}`));
  const query = new URLSearchParams([['rounds', rounds], ...archives.map((a) => ['archive', a])]);
  await page.goto(`${server.url}index.html?${query}`, { waitUntil: 'domcontentloaded' });
  const until = Date.now() + kTimeoutMs;
  for (;;) {
    status = await page.evaluate(() => window.benchStatus);
    if (status !== null || Date.now() > until) break;
    await sleep(500);
  }
  for (const line of await page.evaluate(() => window.benchLines)) console.log(line);
  if (status === null) console.error('decoder.mjs: the page did not finish in time');
} finally {
  await browser.close();
  await server.close();
}
process.exit(status === 0 ? 0 : 1);
