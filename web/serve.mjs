// A small static server for the built page on localhost (scripts/serve-web, the browser tests).
// Usage: node serve.mjs DIR [PORT]; port 0 picks a free one. Prints "serving http://...".
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.dat': 'application/octet-stream', '.json': 'application/json',
  '.png': 'image/png',
};

// Serves `dir` on 127.0.0.1:`port`; resolves to the server once it listens. `replace` maps
// paths ('/starfold.dat') to other contents, or to null for a file that is not there (tests).
export function serve(dir, port = 0, replace = new Map()) {
  const root = normalize(dir + sep);
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    if (replace.has(path) && replace.get(path) === null) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    try {
      const body = replace.get(path) ?? await readFile(file);
      res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream',
                           'cache-control': 'no-cache' });
      res.end(body);
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
    }
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const server = await serve(process.argv[2] ?? '.', Number(process.argv[3] ?? 8080));
  console.log(`serving http://127.0.0.1:${server.address().port}/`);
}
