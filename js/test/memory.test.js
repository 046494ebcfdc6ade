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

test('a document larger than the module\'s memory is a ConversionError, and the next converts', () => {
    // 600 MB of UTF-8 in one text: its copies and the parser's index need more than 4 GiB.
    const huge = `{"entities":[{"type":"${'€'.repeat(200_000_000)}"}]}`;
    assert.throws(() => convert(huge), (error) => error instanceof ConversionError && error.kind === 'too_large');
    assert.match(convert(small).query, /FOR x IN airports/);
});
