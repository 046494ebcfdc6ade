// The TypeScript declarations describe the module as a caller uses it:
// types.ts compiles under strict checking.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

test('the declarations type a caller\'s code', () => {
    const tsc = fileURLToPath(new URL('../node_modules/typescript/bin/tsc', import.meta.url));
    const source = fileURLToPath(new URL('types.ts', import.meta.url));
    const options = ['--noEmit', '--strict', '--target', 'es2022', '--module', 'nodenext', '--moduleResolution', 'nodenext', '--lib', 'es2022,dom'];
    let output = '';
    try {
        output = execFileSync(process.execPath, [tsc, ...options, source], { encoding: 'utf8' });
    } catch (failed) {
        output = failed.stdout + failed.stderr;
    }
    assert.equal(output, '');
});
