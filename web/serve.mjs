// A small static server for the built page on localhost (scripts/serve-web, the browser tests).
// Usage: node serve.mjs DIR [PORT]; port 0 picks a free one. Prints "serving http://...".
// Sends each file with its type, compressed (gzip) where the browser takes it and that makes
// it smaller, with validators (ETag, Last-Modified) so that a reload fetches only what changed.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { gzipSync } from 'node:zlib';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.dat': 'application/octet-stream', '.json': 'application/json',
  '.png': 'image/png',
};
const compressible = new Set(['.html', '.js', '.mjs', '.wasm', '.dat', '.json']);

// Serves `dir` on 127.0.0.1:`port`; resolves to the server once it listens. `replace` maps
// paths ('/starfold.dat') to other contents, or to null for a file that is not there, and
// `retype` file endings ('.js') to other content types (tests).
export function serve(dir, port = 0, replace = new Map(), retype = new Map()) {
  const root = normalize(dir + sep);
  const cache = new Map();  // file -> { mtimeMs, size, etag, body, gzip }
  async function load(file) {
    const s = await stat(file);
    const had = cache.get(file);
    if (had && had.mtimeMs === s.mtimeMs && had.size === s.size) return had;
    const body = await readFile(file);
    const etag = `"${createHash('sha1').update(body).digest('base64url').slice(0, 20)}"`;
    const packed = compressible.has(extname(file)) ? gzipSync(body, { level: 9 }) : null;
    const entry = { mtimeMs: s.mtimeMs, size: s.size, etag, body,
                    modified: new Date(s.mtimeMs).toUTCString(),
                    gzip: packed && packed.length < body.length ? packed : null };
    cache.set(file, entry);
    return entry;
  }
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
    const type = retype.get(extname(file)) ?? types[extname(file)] ?? 'application/octet-stream';
    if (replace.has(path)) {
      const body = replace.get(path);
      res.writeHead(200, { 'content-type': type, 'content-length': body.length,
                           'cache-control': 'no-store' }).end(body);
      return;
    }
    let entry;
    try {
      entry = await load(file);
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    const headers = { 'content-type': type, 'cache-control': 'no-cache', etag: entry.etag,
                      'last-modified': entry.modified, vary: 'accept-encoding' };
    const fresh = req.headers['if-none-match']
      ? req.headers['if-none-match'].split(',').some((t) => t.trim() === entry.etag)
      : req.headers['if-modified-since'] === entry.modified;
    if (fresh) {
      res.writeHead(304, headers).end();
      return;
    }
    const gzip = entry.gzip && /\bgzip\b/.test(req.headers['accept-encoding'] ?? '');
    const body = gzip ? entry.gzip : entry.body;
    if (gzip) headers['content-encoding'] = 'gzip';
    headers['content-length'] = body.length;
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const server = await serve(process.argv[2] ?? '.', Number(process.argv[3] ?? 8080));
  console.log(`serving http://127.0.0.1:${server.address().port}/`);
}
