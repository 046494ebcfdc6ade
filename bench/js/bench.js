// The JavaScript package's benchmark: the time per document of convert (the
// WebAssembly module) beside the native query2aql::Convert and beside the
// plain JavaScript converter of baseline.js, over the built-in case documents
// and over generated ones, and the module's and the package's sizes.
//
//   node bench/js/bench.js NATIVE_DRIVER CASES.jsonl [--smoke]
//
// NATIVE_DRIVER is build-bench-js/query2aql-native-convert, CASES.jsonl the
// built-in documents one a line (build/query2aql.docs lines 18); scripts/bench
// makes both. --smoke runs every step once, for CI, and judges nothing.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

import { convert, ConversionError } from '../../js/query2aql.js';
import { convertBaseline } from './baseline.js';
import { generatedDocuments } from './documents.js';
import { nanosecondsPerDocument } from './timing.js';

const [driver, casesFile, flag] = process.argv.slice(2);
if (!driver || !casesFile || (flag !== undefined && flag !== '--smoke')) {
    console.error('usage: node bench/js/bench.js NATIVE_DRIVER CASES.jsonl [--smoke]');
    process.exit(2);
}
const smoke = flag === '--smoke';
const packageFolder = fileURLToPath(new URL('../../js/', import.meta.url));

// Every conversion's result is used, so that nothing is optimised away.
let sink = 0;
const viaPackage = (options) => (document) => {
    try {
        sink += convert(document, options).query.length;
    } catch (error) {
        if (!(error instanceof ConversionError)) throw error;
        sink += error.message.length;
    }
};
const viaBaseline = (document) => {
    try {
        sink += convertBaseline(document).query.length;
    } catch (error) {
        sink += error.message.length;
    }
};

// Nanoseconds a document: the best of five rounds of at least 200 ms each,
// the same as the native driver takes.
function timePerDocument(documents, convertOne) {
    if (smoke) {
        documents.forEach(convertOne);
        return NaN;
    }
    let best = Infinity;
    for (let round = 0; round < 5; round++) best = Math.min(best, nanosecondsPerDocument(documents, convertOne, 2e8));
    return best;
}

function nativePerDocument(file, bind) {
    const args = [file, ...(bind ? ['--bind'] : []), ...(smoke ? ['--once'] : [])];
    return Number(execFileSync(driver, args, { encoding: 'utf8' }).trim());
}

// The baseline is a fair one only while it converts as the package does:
// the same query and warnings (but for their places, which the package
// finds and the baseline does not), or the same error (a syntax error of the
// same kind, its message being JSON.parse's).
function checkBaseline(label, documents) {
    const outcome = (convertOne) => {
        try {
            // The baseline gives no places: the package's warnings are compared
            // without theirs.
            const { query, warnings } = convertOne();
            return JSON.stringify({ query, warnings: warnings.map(({ kind, path, message }) => ({ kind, path, message })) });
        } catch (error) {
            return error.kind === 'syntax' ? 'syntax error' : `error ${error.kind}: ${error.message}`;
        }
    };
    for (const document of documents) {
        const expected = outcome(() => convert(document));
        const got = outcome(() => convertBaseline(document));
        if (got !== expected) {
            console.error(`bench: the baseline converts a ${label} document otherwise than the package:\n${document}`);
            process.exit(1);
        }
    }
}

const work = mkdtempSync(path.join(tmpdir(), 'query2aql-js-bench-'));
try {
    const sets = [
        ['case documents', readFileSync(casesFile, 'utf8').trimEnd().split('\n')],
        ['generated documents', generatedDocuments(smoke ? 100 : 2000, 20270103).map((d) => JSON.stringify(d))],
    ];
    const row = (label, value, limit) => console.log(`${label.padEnd(58)} ${value}${limit ? `  ${limit}` : ''}`);
    const verdict = (ok) => (ok ? 'ok' : 'MISSED');
    for (const [label, documents] of sets) {
        checkBaseline(label, documents);
        const file = path.join(work, `${label.replace(/ /g, '-')}.jsonl`);
        writeFileSync(file, documents.join('\n') + '\n');
        // The machine is shared and its speed changes from one second to
        // the next: each measure is taken in turn with the others, three
        // times over, and each keeps its best, so that the ratios compare
        // measures of the same stretch of time.
        const measures = {
            native: () => nativePerDocument(file, false),
            nativeBound: () => nativePerDocument(file, true),
            wasm: () => timePerDocument(documents, viaPackage({})),
            wasmBound: () => timePerDocument(documents, viaPackage({ bind: true })),
            baseline: () => timePerDocument(documents, viaBaseline),
        };
        const best = Object.fromEntries(Object.keys(measures).map((name) => [name, Infinity]));
        for (let turn = 0; turn < (smoke ? 1 : 3); turn++)
            for (const [name, measure] of Object.entries(measures)) best[name] = Math.min(best[name], measure());
        const { native, nativeBound, wasm, wasmBound, baseline } = best;
        if (smoke) {
            console.log(`${label}: each converter ran once on ${documents.length}`);
            continue;
        }
        console.log(`== ${label} (${documents.length}), ns a document`);
        row('native Convert', native.toFixed(0));
        row('package convert', wasm.toFixed(0));
        row('native Convert, bind mode', nativeBound.toFixed(0));
        row('package convert, bind mode', wasmBound.toFixed(0));
        row('plain JavaScript baseline', baseline.toFixed(0));
        row('package to native', `${(wasm / native).toFixed(2)}x`, `(limit 3x) ${verdict(wasm <= 3 * native)}`);
        row('package to native, bind mode', `${(wasmBound / nativeBound).toFixed(2)}x`, `(limit 3x) ${verdict(wasmBound <= 3 * nativeBound)}`);
        row('baseline to package', `${(baseline / wasm).toFixed(2)}x`, `(at least 3x) ${verdict(baseline >= 3 * wasm)}`);
    }

    console.log('== sizes');
    const wasmBytes = readFileSync(path.join(packageFolder, 'query2aql.wasm'));
    const gzipped = gzipSync(wasmBytes, { level: 9 }).length;
    row('query2aql.wasm', `${(wasmBytes.length / 1024).toFixed(0)} KB, ${(gzipped / 1024).toFixed(0)} KB gzipped`,
        `(limit 400 KB gzipped) ${gzipped <= 400 * 1024 ? 'ok' : 'MISSED'}`);
    const [packed] = JSON.parse(execFileSync('npm', ['pack', '--dry-run', '--json'], { cwd: packageFolder, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
    row(`npm pack ${packed.filename}`, `${(packed.size / 1024).toFixed(0)} KB, ${(packed.unpackedSize / 1024).toFixed(0)} KB unpacked, ${packed.entryCount} files`);
} finally {
    rmSync(work, { recursive: true, force: true });
}
if (sink === 0) process.exit(1);
