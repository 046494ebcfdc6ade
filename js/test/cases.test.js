// The built-in case documents and generated ones convert exactly as the
// native command converts them, in both modes: the query text byte for byte,
// the bound values, the warnings, and each failure's message and place.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { generatedDocuments } from '../../bench/js/documents.js';
import { asCommandLine, caseDocuments, commandLines, comparable, skipNative } from './native.js';

function assertSameAsCommand(texts, documents, label) {
    for (const bind of [false, true]) {
        const expected = commandLines(texts, { bind });
        assert.equal(expected.length, texts.length);
        documents.forEach((document, i) => {
            const got = asCommandLine(document, { bind }, i + 1);
            assert.deepEqual(comparable(got), comparable(expected[i]), `${label} ${i + 1}${bind ? ' (bind)' : ''}: ${texts[i]}`);
        });
    }
}

test('the built-in case documents give the command\'s output', { skip: skipNative }, () => {
    const texts = caseDocuments();
    assert.equal(texts.length, 18);
    assertSameAsCommand(texts, texts, 'case');
});

test('the built-in case documents as objects give the same output as their text', { skip: skipNative }, () => {
    const texts = caseDocuments();
    for (const bind of [false, true]) {
        for (const text of texts) {
            assert.deepEqual(asCommandLine(JSON.parse(text), { bind }, 1), asCommandLine(text, { bind }, 1), text);
        }
    }
});

test('generated documents give the command\'s --lines output', { skip: skipNative }, () => {
    const objects = generatedDocuments(3000, 20270103);
    const texts = objects.map((document) => JSON.stringify(document));
    assertSameAsCommand(texts, objects, 'generated document');
});
