// Each warning's place, its line, column and offset, is where the command's
// --diagnostics=json puts it: on documents of several lines with several
// warnings and letters of two, three and four UTF-8 bytes before their keys,
// and on generated documents; a warning the library could not place has no
// place at all, and strict gives the first warning's place to its error.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { generatedDocuments } from '../../bench/js/documents.js';
import { convert, ConversionError } from '../query2aql.js';
import { commandWarningPlaces, skipNative } from './native.js';

// The package's warnings as the command's places name them.
const placesOf = (warnings) => warnings.map(({ kind, path, line, column }) => ({ kind, path, line: line ?? null, column: column ?? null }));

// A warning's offset counts the bytes before its line and column.
function assertOffsetAgrees(text, { line, column, offset }, label) {
    if (line === undefined) return;
    const before = Buffer.from(text).subarray(0, offset).toString();
    const lineStart = before.lastIndexOf('\n') + 1;
    assert.equal(before.split('\n').length, line, label);
    assert.equal(Buffer.byteLength(before.slice(lineStart)) + 1, column, label);
}

const documents = [
    ['unknown keys after letters of two, three and four bytes',
        '{\n  "return": {"entities": [0]},\n  "entities": [{"type": "Städte", "constraint": [], "x": 1},\n' +
        '    {"type": "東京😀", "colour": "ü"}],\n  "limit": 5, "modifers": []\n}'],
    ['a depth, a match type and an int value in one relation, with carriage returns',
        '{"return": {"entities": [0, 1], "relations": [0]},\r\n"entities": [{"type": "é"}, {"type": "b"}],\r\n' +
        '"relations": [{"type": "f", "entityFrom": 0, "entityTo": 1, "depth": {"min": 3, "max": 1},\r\n' +
        '  "constraints": [{"attribute": "ä", "value": "007", "dataType": "int", "matchType": "contains"}]}],\r\n"limit": 10}'],
    ['keys in another case, a modifier ignored, an entity left out',
        '{"Return": {"entities": [0]}, "ENTITIES": [{"type": "a"}, {"type": "ß"}],\n "LIMIT": 3,\n' +
        ' "modifiers": [{"type": "COUNT", "selectedType": "entity", "selectedTypeId": 0, "attributeIndex": -1},\n  {"type": "SUM"}]}'],
    ['a limit that is absent, and so nowhere',
        '{"return": {"entities": [0]},\n "entities": [{"type": "a"}, {"type": "b"}],\n "relations": [{"type": "f", "entityFrom": 0, "entityTo": 1}]}'],
];

test('warnings stand where the command places them, their offsets counting the same bytes', { skip: skipNative }, () => {
    const expected = commandWarningPlaces(documents.map(([, text]) => text));
    documents.forEach(([name, text], i) => {
        const { warnings } = convert(text);
        assert.ok(warnings.length >= 2 || name.includes('absent'), `${name}: ${warnings.length} warnings`);
        assert.deepEqual(placesOf(warnings), expected[i], name);
        for (const warning of warnings) assertOffsetAgrees(text, warning, `${name}: ${warning.path}`);
    });
    // The absent limit has no key to stand at: no place, and no field for one.
    const [unplaced] = convert(documents.at(-1)[1]).warnings;
    assert.equal(unplaced.kind, 'no_limit');
    assert.deepEqual(Object.keys(unplaced), ['kind', 'path', 'message']);
});

test('generated documents\' warnings stand where the command places them', { skip: skipNative }, () => {
    const texts = generatedDocuments(3000, 20270104).map((document) => JSON.stringify(document));
    const expected = commandWarningPlaces(texts);
    let placed = 0;
    texts.forEach((text, i) => {
        let warnings;
        try {
            ({ warnings } = convert(text));
        } catch (error) {
            if (!(error instanceof ConversionError)) throw error;
            return;  // the command lints a document that then fails; the package gives the failure alone
        }
        assert.deepEqual(placesOf(warnings), expected[i], `generated document ${i + 1}: ${text}`);
        for (const warning of warnings) assertOffsetAgrees(text, warning, `generated document ${i + 1}: ${warning.path}`);
        placed += warnings.filter((w) => w.line !== undefined).length;
    });
    assert.ok(placed > 1000, `only ${placed} warnings placed`);
});

test('strict fails at the first warning\'s place', () => {
    const [, text] = documents[0];
    const [first] = convert(text).warnings;
    assert.throws(() => convert(text, { strict: true }), (error) => {
        assert.deepEqual([error.kind, error.path, error.line, error.column, error.offset], [first.kind, first.path, first.line, first.column, first.offset]);
        return true;
    });
});
