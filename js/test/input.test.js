// What convert takes besides a well-formed document: objects, values that are
// no document, texts that UTF-8 cannot encode, non-ASCII text, and the
// results' shapes (bound values, the cursor request's body, the version).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { convert, cursorBody, ConversionError, version } from '../query2aql.js';

const airports = { return: { entities: [0] }, entities: [{ type: 'airports' }] };

test('values that are no document are a TypeError', () => {
    const cyclic = { ...airports };
    cyclic.self = cyclic;
    const cases = [
        ['undefined', undefined],
        ['null', null],
        ['a number', 42],
        ['a boolean', true],
        ['a symbol', Symbol('document')],
        ['a function', () => airports],
        ['a cyclic object', cyclic],
        ['an object holding a BigInt', { ...airports, limit: 10n }],
        ['an object whose toJSON gives nothing', { toJSON: () => undefined }],
        ['an ArrayBuffer', new TextEncoder().encode(JSON.stringify(airports)).buffer],
        ['a typed array other than bytes', new Uint16Array(4)],
    ];
    for (const [label, value] of cases) assert.throws(() => convert(value), TypeError, label);
    assert.throws(() => convert(), TypeError);
});

test('UTF-8 bytes convert as their text, and invalid UTF-8 is a syntax error', () => {
    const text = JSON.stringify({ ...airports, entities: [{ type: 'Städte' }] });
    const encoded = new TextEncoder().encode(text);
    assert.deepEqual(convert(encoded, { bind: true }), convert(text, { bind: true }));
    assert.deepEqual(convert(Buffer.from(text)), convert(text));
    // The ä without its second byte: the text breaks at its first.
    const lead = encoded.indexOf(0xC3);
    const broken = encoded.filter((_, i) => i !== lead + 1);
    assert.throws(() => convert(broken), (error) => error instanceof ConversionError &&
        [error.kind, error.line, error.offset, error.expected].join() === `syntax,1,${lead},valid UTF-8`);
});

test('JSON that is no query object fails as the reader says', () => {
    for (const [document, message] of [['42', /want object, got integer/], [[1, 2], /want object, got array/], ['"text"', /want object, got string/]]) {
        assert.throws(() => convert(document), (error) => error instanceof ConversionError && error.kind === 'wrong_type' && message.test(error.message), String(document));
    }
});

test('a lone surrogate in a text is refused with its place, and a pair converts', () => {
    const lone = [
        ['a high surrogate alone', '{"entities":[{"type":"a\uD800"}]}', 1, 24, 23],
        ['a low surrogate alone, after non-ASCII text', '{\n"entities":[{"type":"é\uDC00"}]}', 2, 24, 25],
        ['a low surrogate before its high one', '{"entities":[{"type":"\uDC00\uD800"}]}', 1, 23, 22],
    ];
    for (const [label, text, line, column, offset] of lone) {
        assert.throws(() => convert(text), (error) => {
            assert.ok(error instanceof ConversionError, label);
            assert.deepEqual([error.kind, error.line, error.column, error.offset], ['syntax', line, column, offset], label);
            assert.match(error.message, /lone surrogate/, label);
            return true;
        }, label);
    }
    // JSON.stringify writes a lone surrogate of an object as an escape, which the reader refuses.
    assert.throws(() => convert({ ...airports, entities: [{ type: 'a\uD800' }] }),
        (error) => error instanceof ConversionError && error.kind === 'syntax' && error.path === undefined);
    const paired = convert({ ...airports, entities: [{ type: 'Städte😀' }] });
    assert.match(paired.query, /FOR x IN `Städte😀`/);
});

test('non-ASCII texts come back unchanged, and places count UTF-8 bytes', () => {
    const { query } = convert({ ...airports, entities: [{ type: 'a', constraints: [{ attribute: 'naam', value: 'Zoë “ü” 日本', dataType: 'string' }] }] });
    assert.match(query, /FILTER x\.naam == "Zoë “ü” 日本"/);
    assert.throws(() => convert('{"entities":[{"type":"日本"},,]}'), (error) => error.column === 32 && error.offset === 31);
});

test('bind mode gives bindVars, and only bind mode', () => {
    assert.equal('bindVars' in convert(airports), false);
    assert.equal('bindVars' in convert(airports, { bind: false }), false);
    assert.deepEqual(convert(airports, { bind: true }).bindVars, { '@collection0': 'airports' });
});

test('bound integers that a number cannot hold exactly are BigInts', () => {
    const values = ['9007199254740993', '-12345678901234567890', '9007199254740992', '1000000000000000000', '0.12345678901234567890', '15'];
    const constraints = values.map((value, i) => ({ attribute: `a${i}`, value, dataType: 'int', matchType: 'EQ' }));
    // A text that holds what a long integer looks like after a colon stays a text.
    constraints.push({ attribute: 'b', value: 'x":12345678901234567}', dataType: 'string', matchType: 'EQ' });
    const { bindVars } = convert({ ...airports, entities: [{ type: 'airports', constraints }] }, { bind: true });
    assert.deepEqual(bindVars, {
        '@collection0': 'airports', value0: 9007199254740993n, value1: -12345678901234567890n, value2: 9007199254740992,
        value3: 1e18, value4: 0.12345678901234568, value5: 15, value6: 'x":12345678901234567}',
    });
});

test('cursorBody is the cursor request of a conversion', () => {
    const bound = convert(airports, { bind: true });
    assert.deepEqual(cursorBody(bound), { query: bound.query, bindVars: { '@collection0': 'airports' } });
    assert.deepEqual(cursorBody(bound, { count: true, batchSize: 100 }),
        { count: true, batchSize: 100, query: bound.query, bindVars: { '@collection0': 'airports' } });
    const plain = convert(airports);
    assert.deepEqual(cursorBody(plain), { query: plain.query, bindVars: {} });
    // The request's own fields win over options of the same name.
    assert.equal(cursorBody(bound, { query: 'RETURN 1' }).query, bound.query);
    for (const bad of [undefined, null, 'LET x = 1', {}]) assert.throws(() => cursorBody(bad), TypeError);
});

test('the version is the package\'s', () => {
    const manifest = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8'));
    assert.equal(version, manifest.version);
});
