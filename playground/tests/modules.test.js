// The page's own modules, in Node: the compact form and the request body
// against the command's, the places of key paths and of lines and columns,
// and the pattern derived from a document.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { convert } from 'query2aql';
import { commandOutput, repository } from './browser.js';
import { compact } from '../src/compact.js';
import { convertText, offsetOf, requestBodyText } from '../src/conversion.js';
import { keyPlace } from '../src/keyPlace.js';
import { patternOf } from '../src/patternFallback.js';

const constraint = (attribute, value, dataType = 'string', matchType = 'exact') => ({ attribute, value, dataType, matchType });

describe('the compact form and the request body', () => {
    const scratch = mkdtempSync(join(tmpdir(), 'playground-'));
    const documents = [
        ...readdirSync(join(repository, 'examples')).filter((n) => n.endsWith('.json'))
            .map((n) => ({ name: n, text: readFileSync(join(repository, 'examples', n), 'utf8') })),
        {
            // Control characters in quoted values, one after a backslash, and
            // a run of blanks inside a value, which stays.
            name: 'control characters',
            text: JSON.stringify({
                return: { entities: [0] },
                entities: [{ type: 'a', constraints: [constraint('x', 'line\nbreak\ttab'), constraint('y', 'back\\\nslash  \u0001\u007f')] }],
            }),
        },
        {
            name: 'an integer past a number\'s precision',
            text: JSON.stringify({ return: { entities: [0] }, entities: [{ type: 'a', constraints: [constraint('n', '-12345678901234567890', 'int')] }] }),
        },
        {
            name: 'a backticked attribute with a line feed',
            text: JSON.stringify({ return: { entities: [0] }, entities: [{ type: 'a', constraints: [constraint('we\nird', '1', 'int')] }] }),
        },
    ];
    for (const { name, text } of documents) {
        test(`of ${name} is the command's, in both modes, and so is the request body`, () => {
            const file = join(scratch, 'document.json');
            writeFileSync(file, text);
            assert.equal(compact(convert(text).query), commandOutput(file, '--compact'));
            const bound = convert(text, { bind: true });
            assert.equal(requestBodyText({ ...bound, query: compact(bound.query) }), commandOutput(file, '--bind', '--compact'));
            assert.equal(requestBodyText(bound), commandOutput(file, '--bind'));
        });
    }

    test('keeps an unterminated literal and drops white space at the ends', () => {
        assert.equal(compact('\n\tRETURN  "a\nb'), 'RETURN  "a\\nb');
        assert.equal(compact('x "a\\'), 'x "a\\');
    });
});

describe('the place of a key path', () => {
    const text = '{\n  "Return": {"entities": [0, 1]},\n  "entities": [{"type": "a"}, {"type": "b", "depth": {"min": 1}}],\n  "limit": 1, "LIMIT": 2\n}';
    const cases = [
        ['return.entities[1]', '1', 'an item, through a key spelled in another case'],
        ['entities[1].depth.min', '"min"', 'a nested key'],
        ['entities[1].depth.max', '"depth"', 'a key the document lacks: its deepest part there'],
        ['entities[5]', '"entities"', 'an item past the end'],
        ['limit', '"LIMIT"', 'a key given twice: its second spelling'],
        ['', text, 'the whole document'],
    ];
    for (const [path, expected, what] of cases) {
        test(`${what}: ${path || '(none)'}`, () => {
            const { from, to } = keyPlace(text, path);
            assert.equal(text.slice(from, to), expected);
        });
    }

    test('is nothing in a text that is no JSON', () => {
        assert.equal(keyPlace('{"a": [1, }', 'a'), null);
    });

    test('of a refused document lands on its key', () => {
        const refused = '{\n  "return": {"entities": [0]},\n  "entities": [{"type": 7}]\n}';
        const [diagnostic] = convertText(refused).diagnostics;
        assert.equal(diagnostic.severity, 'error');
        assert.equal(refused.slice(diagnostic.from, diagnostic.to), '"type"');
    });
});

describe('a line and column in UTF-8 bytes', () => {
    const cases = [
        ['ab\ncd', 2, 2, 4],
        ['é x', 1, 4, 2],
        ['😀x', 1, 5, 2],
        ['short', 3, 1, 5],
    ];
    for (const [text, line, column, offset] of cases) {
        test(`${JSON.stringify(text)} ${line}:${column} is offset ${offset}`, () => assert.equal(offsetOf(text, line, column), offset));
    }
});

describe('the pattern derived from a document', () => {
    test('knows blocks, ends, directions and what is left out', () => {
        const document = {
            Return: { entities: [0, 3], relations: [1] },
            entities: [{ type: 'a' }, { type: 'b', constraints: [constraint('n', '5', 'int', 'GET')] }, { type: 'c' }, { type: 'd' }, { type: 'e' }],
            relations: [
                { type: 'out', entityFrom: 0, entityTo: 1, depth: { min: 1, max: 2 } },
                { type: 'in', entityFrom: -1, entityTo: 2, depth: { min: 2, max: 2 }, constraints: [constraint('w', 'x"y', 'text', 'contains')] },
                { type: 'none', entityFrom: -3, entityTo: -1 },
            ],
            limit: -1,
        };
        const pattern = patternOf(document);
        // The blocks are the converter's: each one the text declares.
        const { query } = convert(document);
        assert.deepEqual(pattern.nodes.map((n) => n.block), pattern.nodes.map((n) => query.includes(`LET n${n.index} =`)));
        assert.deepEqual(pattern.nodes.map(({ index, block, leftOut, returned, constraints }) => ({ index, block, leftOut, returned, constraints })), [
            { index: 0, block: true, leftOut: false, returned: true, constraints: [] },
            { index: 1, block: false, leftOut: false, returned: false, constraints: ['n >= 5'] },
            { index: 2, block: true, leftOut: false, returned: false, constraints: [] },
            { index: 3, block: true, leftOut: false, returned: true, constraints: [] },
            { index: 4, block: false, leftOut: true, returned: false, constraints: [] },
        ]);
        assert.deepEqual(pattern.edges.map(({ from, to, direction, noEnds, returned, constraints }) => ({ from, to, direction, noEnds, returned, constraints })), [
            { from: 0, to: 1, direction: 'outbound', noEnds: false, returned: false, constraints: [] },
            { from: -1, to: 2, direction: 'inbound', noEnds: false, returned: true, constraints: ['w LIKE "%x\\"y%"'] },
            { from: -1, to: -1, direction: 'outbound', noEnds: true, returned: false, constraints: [] },
        ]);
        assert.equal(pattern.aggregate, null);
    });

    test('names the aggregate and the attribute it reads', () => {
        const document = {
            return: { entities: [0] },
            entities: [{ type: 'a', constraints: [constraint('p', '1', 'int'), constraint('weight', '2', 'int')] }],
            modifiers: [{ type: 'SUM', selectedType: 'entity', selectedTypeId: 0, attributeIndex: 1 }, { type: 'COUNT' }],
        };
        assert.deepEqual(patternOf(document).aggregate, { function: 'SUM', element: 'entity', index: 0, attribute: 'weight' });
        document.modifiers[0].attributeIndex = -1;
        assert.equal(patternOf(document).aggregate.attribute, null);
    });
});
