// Every kind of failure comes back as a ConversionError with the library's
// message, its stable kind and its place; every kind of warning with its
// path; strict turns the first warning into the failure.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { convert, ConversionError } from '../query2aql.js';
import { asCommandLine, commandLines, comparable, skipNative } from './native.js';

const doc = (object) => JSON.stringify(object);
const entity = (type, constraints = []) => ({ type, constraints });
const relation = (type, entityFrom, entityTo, more = {}) => ({ type, entityFrom, entityTo, ...more });

// Each failure: the document, and what the error holds (unlisted places are
// undefined); `at` is the text where the key of an error's path begins, on
// the document's one line, which gives its line, column and offset.
const failures = [
    ['a syntax error names its line, column, byte offset and what was expected',
        '{"return": {"entities": [0, 3]},\n "entities": [{"type": "a"},, {"type": "b"}]}',
        { kind: 'syntax', line: 2, column: 29, offset: 61, expected: 'a value' }],
    ['a document cut short',
        '{"entities": [',
        { kind: 'syntax', line: 1, column: 15, offset: 14, expected: "a value or ']'" }],
    ['an empty document has no place',
        ' \n ',
        { kind: 'syntax', message: 'empty document' }],
    ['a byte order mark',
        '\uFEFF{}',
        { kind: 'syntax', line: 1, column: 1, offset: 0, expected: 'a value', message: 'document begins with a byte order mark' }],
    ['a value of the wrong kind',
        doc({ limit: '5000' }),
        { kind: 'wrong_type', path: 'limit', at: '"limit"', message: 'limit: want integer, got string' }],
    ['an integer beyond 64 bits',
        '{"relations":[{"depth":{"max":18446744073709551615}}]}',
        { kind: 'out_of_range', path: 'relations[0].depth.max', at: '"max"', message: 'relations[0].depth.max: integer outside the 64-bit signed range' }],
    ['a key given twice, in another case',
        '{"return":{"entities":[],"Entities":[]}}',
        { kind: 'repeated_key', path: 'return.entities', at: '"entities"', message: 'return.entities: key given twice' }],
    ['nesting past the reader\'s depth',
        `{"x":${'['.repeat(1025)}${']'.repeat(1025)}}`,
        { kind: 'depth', line: 1, column: 1029, offset: 1028, message: 'document nests deeper than 1024 levels' }],
    ['a returned entity past the list',
        doc({ return: { entities: [0, 3] }, entities: [entity('a'), entity('b')] }),
        { kind: 'entity_in_return', path: 'return.entities[1]', at: '3]', index: 3, count: 2, message: 'non-existing entity referenced in return' }],
    ['a negative returned entity',
        doc({ return: { entities: [-1] }, entities: [entity('a')] }),
        { kind: 'entity_in_return', path: 'return.entities[0]', at: '-1', index: -1, count: 1 }],
    ['a relation\'s end past the entities',
        doc({ return: { entities: [0] }, entities: [entity('a')], relations: [relation('f', 0, 4)] }),
        { kind: 'entity_in_relation', path: 'relations[0].entityTo', at: '"entityTo":4', index: 4, count: 1 }],
    ['a returned relation past the list',
        doc({ return: { entities: [0], relations: [0, 0, 2] }, entities: [entity('a')], relations: [relation('f', 0, -1)] }),
        { kind: 'relation_in_return', path: 'return.relations[2]', at: '2]', index: 2, count: 1, message: 'non-existing relation referenced in return' }],
    ['a modifier\'s attribute past the constraints',
        doc({ return: { entities: [0] }, entities: [entity('a', [{ attribute: 'x' }, { attribute: 'y' }])],
            modifiers: [{ type: 'SUM', selectedType: 'entity', selectedTypeId: 0, attributeIndex: 2 }] }),
        { kind: 'attribute_in_modifier', path: 'modifiers[0].attributeIndex', at: '"attributeIndex"', index: 2, count: 2, message: 'non-existing attribute referenced in modifier' }],
    ['a modifier over a relation without a traversal',
        doc({ return: { entities: [0], relations: [1] }, entities: [entity('a')], relations: [relation('f', -1, -1), relation('f', 0, -1)],
            modifiers: [{ type: 'COUNT', selectedType: 'relation', selectedTypeId: 1, attributeIndex: -1 }] }),
        { kind: 'relation_in_modifier', path: 'relations[0]', at: '{"type":"f","entityFrom":-1', message: 'non-existing relation referenced in modifier' }],
    ['a modifier\'s entity without a block',
        doc({ return: { entities: [0] }, entities: [entity('a'), entity('a')],
            modifiers: [{ type: 'COUNT', selectedType: 'entity', selectedTypeId: 1, attributeIndex: -1 }] }),
        { kind: 'entity_in_modifier', path: 'modifiers[0].selectedTypeId', at: '"selectedTypeId"', index: 1, count: 2, message: 'non-existing entity referenced in modifier' }],
    ['a path modifier\'s entity on neither end of relation 0',
        doc({ return: { entities: [0, 2], relations: [0] }, entities: [entity('a'), entity('b'), entity('c')], relations: [relation('f', 0, 1)],
            modifiers: [{ type: 'COUNT', selectedType: 'entity', selectedTypeId: 2, attributeIndex: -1 }] }),
        { kind: 'entity_off_paths', path: 'modifiers[0].selectedTypeId', at: '"selectedTypeId"', index: 2,
            message: "entity referenced in modifier is on neither end of relation 0's paths" }],
    ['a collection named like a query variable',
        doc({ return: { entities: [0, 1] }, entities: [entity('airports'), entity('n0')] }),
        { kind: 'collection_clash', path: 'entities[1].type', at: '"type":"n0"', message: 'collection name clashes with a query variable' }],
];

test('every kind of failure is a ConversionError with its kind and place', () => {
    const places = ['path', 'line', 'column', 'offset', 'expected', 'index', 'count'];
    for (const [label, document, listed] of failures) {
        const offset = document.indexOf(listed.at);
        const expected = listed.at === undefined ? listed : { ...listed, line: 1, column: offset + 1, offset };
        assert.throws(() => convert(document), (error) => {
            assert.ok(error instanceof ConversionError && error instanceof Error, label);
            assert.equal(error.name, 'ConversionError', label);
            assert.equal(error.kind, expected.kind, label);
            for (const place of places) assert.equal(error[place], expected[place], `${label}: ${place}`);
            if (expected.message !== undefined) assert.equal(error.message, expected.message, label);
            assert.equal(error.warnings, undefined, label);
            return true;
        }, label);
    }
});

test('the failures read as the command reports them', { skip: skipNative }, () => {
    const texts = failures.map(([, document]) => document.replaceAll('\n', ' '));
    const expected = commandLines(texts);
    texts.forEach((text, i) =>
        assert.deepEqual(comparable(asCommandLine(text, {}, i + 1)), comparable(expected[i]), failures[i][0]));
});

test('bind mode converts a collection named like a query variable', () => {
    const { query, bindVars } = convert(failures.at(-1)[1], { bind: true });
    assert.match(query, /FOR x IN @@collection1/);
    assert.equal(bindVars['@collection1'], 'n0');
});

// Each warning kind: a document that draws it, and the path it names.
const limited = (more) => ({ return: { entities: [0] }, entities: [entity('a')], limit: 10, ...more });
const warnings = [
    ['unknown_key', { ...limited(), entites: [] }, 'entites'],
    ['no_limit', { return: { entities: [0] }, entities: [entity('a'), entity('b')], relations: [relation('f', 0, 1)] }, 'limit'],
    ['negative_limit', limited({ limit: -5, entities: [entity('a'), entity('b')], relations: [relation('f', 0, 1)] }), 'limit'],
    ['depth', limited({ entities: [entity('a'), entity('b')], relations: [relation('f', 0, 1, { depth: { min: 3, max: 1 } })] }), 'relations[0].depth'],
    ['data_type', limited({ entities: [entity('a', [{ attribute: 'x', value: '1', dataType: 'date' }])] }), 'entities[0].constraints[0].dataType'],
    ['match_type', limited({ entities: [entity('a', [{ attribute: 'x', value: '1', dataType: 'int', matchType: 'contains' }])] }), 'entities[0].constraints[0].matchType'],
    ['int_value', limited({ entities: [entity('a', [{ attribute: 'x', value: '1.5', dataType: 'int' }])] }), 'entities[0].constraints[0].value'],
    ['ignored_modifier', limited({ modifiers: [{ type: 'COUNT', selectedType: 'entity', attributeIndex: -1 }, { type: 'COUNT' }] }), 'modifiers'],
    ['relation_only', limited({ relations: [relation('f', -1, -1)] }), 'relations[0]'],
    ['entity_left_out', limited({ entities: [entity('a'), entity('b')] }), 'entities[1]'],
    ['aggregate_target', limited({ modifiers: [{ type: 'COUNT', selectedType: 'relation', selectedTypeId: 0, attributeIndex: -1 }] }), 'modifiers[0].selectedType'],
];

test('every kind of warning comes with its path and message, and strict fails on the first', () => {
    for (const [kind, document] of warnings) {
        const { warnings: got } = convert(document);
        assert.ok(got.length >= 1, kind);
        const placed = got[0].line === undefined ? [] : ['line', 'column', 'offset'];
        assert.deepEqual(Object.keys(got[0]), ['kind', 'path', 'message', ...placed], kind);
        assert.equal(got[0].kind, kind, kind);
        assert.notEqual(got[0].message, '', kind);
        assert.throws(() => convert(document, { strict: true }), (error) => {
            assert.ok(error instanceof ConversionError, kind);
            assert.equal(error.kind, kind);
            assert.equal(error.message, got[0].message);
            assert.equal(error.column, got[0].column);
            assert.deepEqual(error.warnings, got);
            return true;
        }, kind);
    }
    for (const [kind, document, path] of warnings) assert.equal(convert(document).warnings[0].path, path, kind);
    // A document without warnings converts under strict as without it.
    const clean = limited();
    assert.deepEqual(convert(clean, { strict: true, bind: true }), convert(clean, { bind: true }));
});

test('past a hundred warnings the last one counts those left out', () => {
    const document = limited();
    for (let i = 0; i < 150; i++) document[`unknown${i}`] = i;
    const { warnings: got } = convert(document);
    assert.equal(got.length, 100);
    assert.deepEqual(got.slice(0, 99).map((w) => w.path), Array.from({ length: 99 }, (_, i) => `unknown${i}`));
    assert.equal(got[99].kind, 'omitted');
    assert.match(got[99].message, /51/);
});

test('the warnings read as the command reports them', { skip: skipNative }, () => {
    const texts = warnings.map(([, document]) => JSON.stringify(document));
    for (const bind of [false, true]) {
        const expected = commandLines(texts, { bind });
        texts.forEach((text, i) => assert.deepEqual(asCommandLine(text, { bind }, i + 1), expected[i], warnings[i][0]));
    }
});
