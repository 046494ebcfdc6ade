// The JavaScript package against another build of it, in one run: the time
// per document of this tree's convert over that of the package in another
// folder (a worktree of a base commit, its module built), over the case
// documents, generated documents and documents that all draw warnings, in
// both modes.
//
//   node bench/js/against.js BASE_JS_FOLDER CASES.jsonl [--rounds N]
//
// BASE_JS_FOLDER is the js/ folder of the other tree, after its npm run
// build; CASES.jsonl the built-in documents one a line (build/query2aql.docs
// lines 18). Each round times the two packages one after the other, in an
// order that alternates, and each row is the median of the rounds' ratios,
// this tree's time over the base's, with their spread: below 1 is faster.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import * as current from '../../js/query2aql.js';
import { generatedDocuments } from './documents.js';
import { nanosecondsPerDocument } from './timing.js';

const args = process.argv.slice(2);
const roundsAt = args.indexOf('--rounds');
const rounds = roundsAt === -1 ? 11 : Number(args.splice(roundsAt, 2)[1]);
const [baseFolder, casesFile] = args;
if (!baseFolder || !casesFile || !(rounds >= 1)) {
    console.error('usage: node bench/js/against.js BASE_JS_FOLDER CASES.jsonl [--rounds N]');
    process.exit(2);
}
const base = await import(pathToFileURL(path.resolve(baseFolder, 'query2aql.js')).href);

// Every conversion's result is used, so that nothing is optimised away.
let sink = 0;
const converter = (pkg, options) => (document) => {
    try {
        const { query, warnings } = pkg.convert(document, options);
        sink += query.length + warnings.length;
    } catch (error) {
        if (!(error instanceof pkg.ConversionError)) throw error;
        sink += error.message.length;
    }
};

// Nanoseconds a document over at least 100 ms.
function timePerDocument(documents, convertOne) {
    return nanosecondsPerDocument(documents, convertOne, 1e8);
}

// Documents whose every conversion gives warnings, several of them placed.
function warningDocuments(count) {
    return Array.from({ length: count }, (_, i) => JSON.stringify({
        return: { entities: [0] },
        entities: [
            { type: `Städte${i % 5}`, constraints: [{ attribute: 'n', value: '007', dataType: 'int', matchType: 'contains' }] },
            { type: 'left_out' },
        ],
        relations: [{ type: 'f', entityFrom: -1, entityTo: -1, depth: { min: 3, max: 1 } }],
        [`unknown${i % 7}`]: i,
    }));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sets = [
    ['case documents', readFileSync(casesFile, 'utf8').trimEnd().split('\n')],
    ['generated documents', generatedDocuments(2000, 20270103).map((d) => JSON.stringify(d))],
    ['documents with warnings', warningDocuments(500)],
];
console.log(`this tree over ${baseFolder}: median of ${rounds} rounds, current time / base time (min..max)`);
for (const [label, documents] of sets) {
    for (const bind of [false, true]) {
        const mine = converter(current, { bind });
        const theirs = converter(base, { bind });
        mine(documents[0]);
        theirs(documents[0]);
        const ratios = [];
        for (let round = 0; round < rounds; round++) {
            const first = round % 2 === 0;
            const a = timePerDocument(documents, first ? mine : theirs);
            const b = timePerDocument(documents, first ? theirs : mine);
            ratios.push(first ? a / b : b / a);
        }
        const spread = `${Math.min(...ratios).toFixed(3)}..${Math.max(...ratios).toFixed(3)}`;
        console.log(`${`${label}${bind ? ', bind mode' : ''}`.padEnd(40)} ${median(ratios).toFixed(3)}  (${spread})`);
    }
}
if (sink === 0) process.exit(1);
