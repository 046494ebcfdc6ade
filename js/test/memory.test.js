// The module's memory stays flat over a long stream of conversions, and a
// document larger than the module can take is a ConversionError after which
// the module converts on.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { convert, ConversionError, memoryBytes } from '../query2aql.js';

const small = JSON.stringify({
    return: { entities: [0, 1], relations: [0] },
    entities: [{ type: 'airports', constraints: [{ attribute: 'state', value: 'HI', dataType: 'string' }] }, { type: 'airports' }],
    relations: [{ type: 'flights', entityFrom: 0, entityTo: 1, depth: { min: 1, max: 3 } }],
    limit: 10,
    entites: [],
});

test('a million conversions leave the memory as it was after the first thousand', () => {
    // Failures and warnings too: every path that keeps a result.
    const documents = [small, '{"limit": "x"}', '{', JSON.stringify({ return: { entities: [3] } })];
    const run = (count) => {
        for (let i = 0; i < count; i++) {
            const document = documents[i % documents.length];
            try {
                convert(document, { bind: (i & 4) !== 0 });
            } catch (error) {
                if (!(error instanceof ConversionError)) throw error;
            }
        }
    };
    run(1000);
    const warm = memoryBytes();
    run(1_000_000);
    assert.equal(memoryBytes(), warm);
});

test('large documents and results between small ones convert alike, and their room is found again', () => {
    // Past the megabyte up to which the module keeps a document's room and result.
    const constraints = Array.from({ length: 20_000 }, (_, i) => ({ attribute: `a${i}`, value: `value ${'x'.repeat(i % 100)}`, dataType: 'string' }));
    const large = JSON.stringify({ return: { entities: [0] }, entities: [{ type: 'airports', constraints }] });
    assert.ok(large.length > 2 << 20);
    const first = convert(large, { bind: true });
    const smallResult = convert(small);
    assert.deepEqual(convert(new TextEncoder().encode(large), { bind: true }), first);
    assert.deepEqual(convert(small), smallResult);
    // The converter keeps its reader's and its record's room from one call to
    // the next, within bounds, so the first rounds of a new mix of sizes may
    // lay out the heap anew; every round after them must find its room again.
    const round = () => {
        assert.equal(convert(large).query, convert(large, { bind: false }).query);
        convert(small);
    };
    round();
    round();
    const grown = memoryBytes();
    for (let i = 0; i < 10; i++) round();
    assert.equal(memoryBytes(), grown);
    assert.equal(Object.keys(first.bindVars).length, 20_001);
});

test('a document larger than the module\'s memory is a ConversionError, and the next converts', () => {
    // 600 MB of UTF-8 in one text: its copies and the parser's index need more than 4 GiB.
    const huge = `{"entities":[{"type":"${'€'.repeat(200_000_000)}"}]}`;
    assert.throws(() => convert(huge), (error) => error instanceof ConversionError && error.kind === 'too_large');
    assert.match(convert(small).query, /FOR x IN airports/);
});
