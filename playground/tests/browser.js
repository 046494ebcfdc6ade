// What the browser test needs around the page: the built page served on
// localhost, Debian's Chromium driven headless, and the command's output to
// compare with.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const playground = fileURLToPath(new URL('..', import.meta.url));
export const repository = resolve(playground, '..');
export const screenshots = join(playground, 'test-results');

const contentTypes = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.svg': 'image/svg+xml',
};

/** Serves dist/ on a free port of 127.0.0.1; resolves to { url, close }. */
export async function serveBuiltPage() {
    const root = join(playground, 'dist');
    if (!existsSync(join(root, 'index.html'))) throw new Error('playground/dist holds no built page: run npm run build first');
    const server = createServer((request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
        if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' });
        response.end(readFileSync(file));
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
    };
}

function onPath(name) {
    for (const folder of (process.env.PATH ?? '').split(delimiter)) {
        const candidate = join(folder, name);
        if (folder && existsSync(candidate)) return candidate;
    }
    throw new Error(`no ${name} on PATH: scripts/setup installs it from Debian's packages`);
}

/** Debian's Chromium, headless, never a downloaded browser. */
export function launchBrowser() {
    const args = [
        '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
    ];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    return chromium.launch({ executablePath: onPath('chromium'), headless: true, args });
}

export function screenshotPath(name) {
    mkdirSync(screenshots, { recursive: true });
    return join(screenshots, `${name}.png`);
}

const command = process.env.QUERY2AQL_COMMAND ?? join(repository, 'build', 'query2aql');

/** The command's standard output for a file, without its final line feed. */
export function commandOutput(file, ...options) {
    if (!existsSync(command)) throw new Error(`${command} is missing: build the command (cmake --build --preset default) first`);
    return execFileSync(command, ['--quiet', ...options, file], { encoding: 'utf8' }).replace(/\n$/, '');
}
