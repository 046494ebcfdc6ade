// Query documents made from a seed, for the tests and the benchmark: every
// key of the format with values near its edges (indices past their lists,
// negative depths, unknown match and data types, names that need quoting,
// texts with quotes, escapes and non-ASCII letters), so that a stream of
// them converts, warns and fails in every way the converter knows.
//
//   import { generatedDocuments } from '../../bench/js/documents.js';
//   for (const document of generatedDocuments(1000, 42)) ...   // objects, the same for the same seed

// A small fast generator of 32-bit numbers (mulberry32).
function numbers(seed) {
    let state = seed >>> 0;
    return () => {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

const collections = ['airports', 'flights', 'kamerleden', 'partijen', 'lid_van', 'my-collection', 'n0', 'r1', 'Städte'];
const attributes = ['state', 'city', 'Day', 'a.b', 'x y', '_key', 'naam', 'éte', 'LIMIT'];
const values = ['HI', 'San Francisco', '15', '-3', '1.5', 'true', 'say "hi"', 'back\\slash', 'tab\there', '%_', 'ünï', '', '9007199254740993', '-12345678901234567890', '0.12345678901234567890'];
const dataTypes = ['string', 'int', 'number', 'text', 'bool', 'date', ''];
const matchTypes = ['exact', 'EQ', 'NEQ', 'GT', 'LT', 'GET', 'LET', 'contains', 'excludes', 'startsWith', ''];
const aggregates = ['COUNT', 'SUM', 'AVG', 'MAX'];

export function generatedDocuments(count, seed) {
    const random = numbers(seed);
    const below = (n) => Math.floor(random() * n);
    const pick = (list) => list[below(list.length)];
    const chance = (p) => random() < p;

    const constraint = () => ({
        attribute: pick(attributes),
        value: pick(values),
        dataType: pick(dataTypes),
        matchType: pick(matchTypes),
    });
    const constraints = () => Array.from({ length: below(4) }, constraint);

    const documents = [];
    for (let d = 0; d < count; d++) {
        const entityCount = below(5) + (chance(0.9) ? 1 : 0);
        const entities = Array.from({ length: entityCount }, () => ({ type: pick(collections), constraints: constraints() }));
        const end = () => (chance(0.1) ? -1 : chance(0.05) ? entityCount + below(2) : below(Math.max(entityCount, 1)));
        const relations = Array.from({ length: below(4) }, () => {
            const relation = { type: pick(collections), entityFrom: end(), entityTo: end() };
            if (chance(0.8)) relation.depth = { min: below(3) - (chance(0.05) ? 3 : 0), max: below(4) };
            if (chance(0.6)) relation.constraints = constraints();
            return relation;
        });
        const indices = (n) => Array.from({ length: below(n + 2) }, () => below(n + (chance(0.05) ? 2 : 0)));
        const document = { return: { entities: indices(entityCount), relations: indices(relations.length) }, entities, relations };
        if (chance(0.7)) document.limit = pick([5000, 100, 0, -1, -5]);
        if (chance(0.15)) {
            document.modifiers = Array.from({ length: 1 + below(2) }, () => ({
                type: pick(aggregates),
                selectedType: pick(['entity', 'relation']),
                selectedTypeId: below(Math.max(entityCount, 1)),
                attributeIndex: below(3) - 1,
            }));
        }
        if (chance(0.05)) document.entites = [];
        documents.push(document);
    }
    return documents;
}
