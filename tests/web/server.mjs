// A static file server for the page on 127.0.0.1, on a port the system
// picks, as a plain web host would serve it: `.wasm` as application/wasm,
// with Content-Length. For the tests it can also slow its answers down (so
// the loading bar is there long enough to be seen), answer a file with an
// HTTP error, break the connection in the middle of a file, or put a script
// first into the HTML it serves (where the browser's driver cannot run one
// before the page's own).
import { createServer } from 'node:http';
import { open, realpath } from 'node:fs/promises';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.ttf': 'font/ttf',
  '.dat': 'application/octet-stream',
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page with `prelude` as its first script, inside <head> (where the
// HTML parser would put a script before <html> anyway).
function withPrelude(html, prelude) {
  const script = `<script>${prelude.replaceAll('</script', '<\\/script')}</script>`;
  const head = /<head[^>]*>/i.exec(html);
  if (!head) throw new Error('the page has no <head>');
  return Buffer.from(html.slice(0, head.index + head[0].length) + script + html.slice(head.index + head[0].length));
}

// options: { root, faults: { '/nb.dat': 404 | 'drop' }, throttle: { bytes, everyMs },
//            hold: { file: '/nimbra.wasm', at: 0.5, until: Promise } (the file
//            stops at that share of its bytes until the promise settles),
//            prelude: 'script text' (run before anything else in each .html) }
export async function serve(options) {
  const root = await realpath(options.root);
  const faults = options.faults ?? {};
  const requests = [];
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const name = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
    requests.push(name);
    const fault = faults[name];
    if (typeof fault === 'number') {
      response.writeHead(fault, { 'Content-Type': 'text/plain' });
      response.end(`${fault}\n`);
      return;
    }
    let file;
    try {
      const full = await realpath(path.join(root, name));
      if (full !== root && !full.startsWith(root + path.sep)) throw new Error('outside the root');
      file = await open(full, 'r');
      let { size } = await file.stat();
      let read = (chunk, at) => file.read(chunk, 0, chunk.length, at);
      if (options.prelude && path.extname(full) === '.html') {
        const html = withPrelude(await file.readFile('utf8'), options.prelude);
        size = html.length;
        read = async (chunk, at) => ({ bytesRead: html.copy(chunk, 0, at, Math.min(size, at + chunk.length)) });
      }
      response.writeHead(200, {
        'Content-Type': kTypes[path.extname(full)] ?? 'application/octet-stream',
        'Content-Length': String(size),
        'Cache-Control': 'no-store',
      });
      const chunk = Buffer.alloc(options.throttle?.bytes ?? 1 << 20);
      let sent = 0;
      while (sent < size) {
        const { bytesRead } = await read(chunk, sent);
        if (bytesRead === 0) break;
        // A break half way through: the browser has the headers and some of
        // the body, then sees the connection reset.
        const part = fault === 'drop' ? Math.min(bytesRead, Math.floor(size / 2) - sent) : bytesRead;
        if (part > 0 && !response.write(chunk.subarray(0, part))) await new Promise((resolve) => response.once('drain', resolve));
        sent += part;
        if (part < bytesRead) {
          await sleep(200);
          request.socket.destroy();
          return;
        }
        if (options.throttle) await sleep(options.throttle.everyMs);
        if (options.hold?.file === name && sent >= size * options.hold.at) await options.hold.until;
      }
      response.end();
    } catch {
      if (!response.headersSent) {
        response.writeHead(404, { 'Content-Type': 'text/plain' });
        response.end('404\n');
      } else {
        request.socket.destroy();
      }
    } finally {
      await file?.close();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
