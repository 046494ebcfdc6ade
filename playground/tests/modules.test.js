// The page's own modules, in Node: the compact form and the request body
// against the command's, the marks of errors and warnings, and the offsets
// of lines and columns.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { commandOutput, repository } from './browser.js';
import { convertText, offsetOf, requestBodyText } from '../src/conversion.js';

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
            assert.equal(convertText(text, { compact: true }).query, commandOutput(file, '--compact'));
            assert.equal(requestBodyText(convertText(text, { bind: true, compact: true })), commandOutput(file, '--bind', '--compact'));
            assert.equal(requestBodyText(convertText(text, { bind: true })), commandOutput(file, '--bind'));
        });
    }
});

describe('a mark', () => {
    // Each document's diagnostics, as the text each mark covers.
    const cases = [
        ['covers a warning\'s key, after letters of two and four bytes',
            '{"return": {"entities": [0]},\n "entities": [{"type": "é😀", "colour": 1}], "limit": 1}',
            ['"colour"']],
        ['covers an item\'s first line, and no further than the item',
            '{"return": {"entities": [0]}, "limit": 1,\n "entities": [{"type": "a"}, {"type": "b"}, {"type": "c",\n "x": 1}]}',
            ['"x"', '{"type": "b"}', '{"type": "c",']],
        ['of a warning the converter could not place is at the start',
            '{"return": {"entities": [0]},\n "entities": [{"type": "a"}, {"type": "b"}],\n "relations": [{"type": "f", "entityFrom": 0, "entityTo": 1}]}',
            ['{"return": {"entities": [0]},']],
        ['of a refused document covers its key',
            '{\n  "return": {"entities": [0]},\n  "entities": [{"type": 7}]\n}',
            ['"type"']],
        ['where the text breaks covers one character',
            '{"return": {"entities": [0]}\n {"x": 1}}',
            ['{']],
    ];
    for (const [what, text, expected] of cases) {
        test(what, () => {
            const { diagnostics } = convertText(text);
            assert.deepEqual(diagnostics.map((d) => text.slice(d.from, d.to)), expected);
        });
    }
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
