// The built-in case documents and generated ones convert exactly as the
// native command converts them, in both modes and in both layouts: the
// query text byte for byte,
// the bound values, the warnings, and each failure's message and place; and
// documents broken in every way fail where the command says they do.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { generatedDocuments } from '../../bench/js/documents.js';
import { asCommandLine, caseDocuments, commandLines, comparable, skipNative } from './native.js';

const modes = [{ bind: false, compact: false }, { bind: true, compact: false }, { bind: false, compact: true }, { bind: true, compact: true }];
const modeName = ({ bind, compact }) => `${bind ? ' (bind)' : ''}${compact ? ' (compact)' : ''}`;

function assertSameAsCommand(texts, documents, label) {
    for (const mode of modes) {
        const expected = commandLines(texts, mode);
        assert.equal(expected.length, texts.length);
        documents.forEach((document, i) => {
            const got = asCommandLine(document, mode, i + 1);
            assert.deepEqual(comparable(got), comparable(expected[i]), `${label} ${i + 1}${modeName(mode)}: ${texts[i]}`);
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

test('texts of every range of characters give the command\'s output', { skip: skipNative }, () => {
    // ASCII, Latin-1 beyond it (its controls and its last letter included),
    // the first character past it, and characters of three and four bytes, in
    // the query, the bound values, the warnings and an error's message.
    const samples = ['plain', 'Städte', '\u0085 and \u00a0', 'ÿ', 'ÿĀ', 'Ā', '€5', 'a😀b', 'é😀', '😀'];
    const objects = samples.flatMap((text) => [
        {
            return: { entities: [0] },
            entities: [{ type: text, constraints: [{ attribute: text, value: text, dataType: text, matchType: text }] }],
            [text]: 1,
        },
        { return: { entities: [0, 1] }, entities: [{ type: text }], [`${text}x`]: 1 },
    ]);
    assertSameAsCommand(objects.map((document) => JSON.stringify(document)), objects, 'document');
});

// The case documents, each broken once: a character taken out or one put in
// where it does not belong, at a place drawn from a seed.
function brokenDocuments(texts, count) {
    let state = 20270103;
    const below = (n) => {
        state = (Math.imul(state, 1103515245) + 12345) >>> 0;
        return state % n;
    };
    const strays = [',', '}', ']', '{', ':', '"', 'x', '1e', '-', '\\', 'tru', 'é', '\u0001'];
    return Array.from({ length: count }, (_, i) => {
        const text = texts[i % texts.length];
        const at = below(text.length);
        return below(2) === 0 ? text.slice(0, at) + strays[below(strays.length)] + text.slice(at) : text.slice(0, at) + text.slice(at + 1);
    });
}

test('broken documents fail where the command says, with what it expected', { skip: skipNative }, () => {
    const texts = brokenDocuments(caseDocuments(), 2000);
    const expected = commandLines(texts, { portableParser: true });
    let syntaxErrors = 0;
    texts.forEach((text, i) => {
        const got = asCommandLine(text, {}, i + 1);
        if (got.column !== undefined) syntaxErrors++;
        assert.deepEqual(comparable(got), comparable(expected[i]), `broken document ${i + 1}: ${text}`);
    });
    assert.ok(syntaxErrors > texts.length / 4, `only ${syntaxErrors} of the documents are broken JSON`);
});
