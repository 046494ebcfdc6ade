// The module in a browser page, imported from where it is served, without a
// bundler: headless Chromium loads a page from a server on the loopback
// address and the test reads what the page wrote. Skipped where no chromium
// is on PATH.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { convert } from '../query2aql.js';

function findChromium() {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
        try {
            return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
        } catch {
            // not this one
        }
    }
    return null;
}
const chromium = findChromium();

const document = { return: { entities: [0] }, entities: [{ type: 'Städte', constraints: [{ attribute: 'state', value: 'HI', dataType: 'string' }] }] };
const page = `<!doctype html>
<meta charset="utf-8">
<pre id="out">loading</pre>
<script type="module">
    import { convert, ConversionError } from './query2aql.js';
    const plain = convert(${JSON.stringify(document)});
    const bound = convert(${JSON.stringify(document)}, { bind: true });
    let failure;
    try { convert('{"entities": [,]}'); } catch (error) { failure = [error instanceof ConversionError, error.kind, error.line, error.column]; }
    window.out.textContent = JSON.stringify({ query: plain.query, bindVars: bound.bindVars, failure });
</script>`;

const files = {
    '/index.html': ['text/html', () => page],
    '/query2aql.js': ['text/javascript', () => readFileSync(new URL('../query2aql.js', import.meta.url))],
    '/query2aql.wasm': ['application/wasm', () => readFileSync(new URL('../query2aql.wasm', import.meta.url))],
};

test('the module converts in a browser page that imports it', { skip: chromium ? false : 'no chromium on PATH' }, async () => {
    const server = createServer((request, response) => {
        const file = files[request.url];
        response.writeHead(file ? 200 : 404, { 'Content-Type': file ? file[0] : 'text/plain' });
        response.end(file ? file[1]() : '');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const profile = mkdtempSync(path.join(tmpdir(), 'query2aql-chromium-'));
    try {
        const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--virtual-time-budget=10000'];
        if (process.getuid?.() === 0) flags.push('--no-sandbox');
        const url = `http://127.0.0.1:${server.address().port}/index.html`;
        const { stdout } = await promisify(execFile)(chromium, [...flags, '--dump-dom', url], { timeout: 60_000 });
        const written = /<pre id="out">(.*?)<\/pre>/s.exec(stdout)?.[1];
        assert.ok(written && written !== 'loading', `the page wrote nothing:\n${stdout}`);
        const unescaped = written.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
        assert.deepEqual(JSON.parse(unescaped), {
            query: convert(document).query,
            bindVars: convert(document, { bind: true }).bindVars,
            failure: [true, 'syntax', 1, 15],
        });
    } finally {
        server.close();
        rmSync(profile, { recursive: true, force: true });
    }
});
