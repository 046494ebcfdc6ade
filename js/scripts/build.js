// npm run build: builds the WebAssembly module with the project's wasm
// preset (clang 19 for wasm32-wasi, simdjson from node_modules) and copies it
// next to query2aql.js.
import { execFileSync } from 'node:child_process';
import { copyFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));
const jobs = String(Math.min(availableParallelism(), 8));
const run = (...args) => execFileSync('cmake', args, { cwd: root, stdio: ['ignore', 'inherit', 'inherit'] });

run('--preset', 'wasm');
run('--build', 'build-wasm', '-j', process.env.QUERY2AQL_JOBS ?? jobs, '--target', 'query2aql_wasm');
copyFileSync(new URL('../../build-wasm/query2aql.wasm', import.meta.url), new URL('../query2aql.wasm', import.meta.url));
