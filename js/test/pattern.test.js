// The pattern of a document, checked against what the native command's --dot
// draws for it: the same boxes with the same collections and constraints,
// the same arrows between the same ends, the same emphasis and the same
// aggregate, for the built-in case documents, the examples and documents
// with awkward names; and failures as convert's.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { convert, pattern, ConversionError } from '../query2aql.js';
import { caseDocuments, commandDot, skipNative } from './native.js';

const examples = ['airports', 'flight', 'count'].map((name) =>
    readFileSync(new URL(`../../examples/${name}.json`, import.meta.url), 'utf8'));

const doc = (object) => JSON.stringify(object);
const constraint = (attribute, value, dataType = 'string', matchType = 'exact') => ({ attribute, value, dataType, matchType });

// Names that the graph must escape, and a left-out entity and relation.
const awkward = [
    doc({
        return: { entities: [0], relations: [1] },
        entities: [{ type: 'say "hi" \\ é', constraints: [constraint('my key', 'a"b', 'string', 'contains')] }, { type: 'unread' }],
        relations: [{ type: 'e', entityFrom: 0, entityTo: -1, depth: { min: 2, max: 4 } }, { type: 'gone', entityFrom: -1, entityTo: -3 }],
        modifiers: [{ type: 'AVG', selectedType: 'entity', selectedTypeId: 0, attributeIndex: 0 }],
    }),
    doc({
        return: { entities: [0, 1], relations: [0] },
        entities: [{ type: 'a' }, { type: 'b', constraints: [constraint('w', '3', 'int', 'GT')] }],
        relations: [{ type: 'e', entityFrom: 0, entityTo: 1, depth: { min: 1, max: 1 } }],
        modifiers: [{ type: 'SUM', selectedType: 'entity', selectedTypeId: 1, attributeIndex: 0 }],
    }),
];

// The graph's label texts, its escapes undone: one string a line.
function labelLines(quoted) {
    const lines = [''];
    for (let i = 0; i < quoted.length; i++) {
        if (quoted[i] !== '\\') {
            lines[lines.length - 1] += quoted[i];
        } else if (quoted[++i] === 'n') {
            lines.push('');
        } else {
            lines[lines.length - 1] += quoted[i];
        }
    }
    return lines;
}

const label = /label="((?:[^"\\]|\\.)*)"/;
const styleOf = (line) => /style="([^"]*)"/.exec(line)?.[1] ?? '';

// What the command's graph says of the pattern, in the pattern's terms.
function drawn(graph) {
    const lines = graph.split('\n');
    const nodes = [];
    const edges = [];
    let aggregate = null;
    for (const line of lines) {
        const node = /^ {4}n(\d+) \[label=/.exec(line);
        const edge = /^ {4}(\w+) -> (\w+) \[label=/.exec(line);
        if (node) {
            const [title, ...constraints] = labelLines(label.exec(line)[1]);
            const style = styleOf(line);
            nodes.push({ index: Number(node[1]), title, constraints, returned: style.includes('bold'), leftOut: style.includes('dashed') });
        } else if (edge) {
            const [title, depth, ...constraints] = labelLines(label.exec(line)[1]);
            const end = (name) => (/^n\d+$/.test(name) ? Number(name.slice(1)) : -1);
            const style = styleOf(line);
            edges.push({ title, from: end(edge[1]), to: end(edge[2]), depth, constraints, returned: style.includes('bold'), noEnds: style.includes('dashed') });
        } else if (line.startsWith('    label=')) {
            [aggregate] = labelLines(label.exec(line)[1]);
        }
    }
    return { nodes, edges, aggregate };
}

const partWords = { firstVertex: 'the vertex each starts from', lastVertex: 'the vertex each ends in', edges: 'their edges' };

// The same, told from the package's pattern.
function told(p) {
    const aggregate = p.aggregate && [
        `aggregate: ${p.aggregate.function}`,
        p.aggregate.part ? ` over the paths of r${p.aggregate.index}, ${partWords[p.aggregate.part]}` : ` of n${p.aggregate.index}`,
        p.aggregate.attribute === null ? '' : `, attribute ${p.aggregate.attribute}`,
    ].join('');
    return {
        nodes: p.nodes.map((n) => ({ index: n.index, title: `n${n.index}: ${n.collection}`, constraints: n.constraints, returned: n.returned, leftOut: n.leftOut })),
        edges: p.edges.map((e) => ({
            title: `r${e.index}: ${e.collection}`, from: e.from, to: e.to, depth: `${e.depth.min}..${e.depth.max}`,
            constraints: e.constraints, returned: e.returned, noEnds: e.noEnds,
        })),
        aggregate,
    };
}

test('each document\'s pattern is what the command draws', { skip: skipNative }, () => {
    const documents = [...caseDocuments(), ...examples, ...awkward];
    let drawnCount = 0;
    for (const document of documents) {
        const { status, graph } = commandDot(document);
        let got;
        try {
            got = pattern(document);
        } catch (error) {
            assert.ok(error instanceof ConversionError, document);
            assert.equal(status, 1, `${document}: the command draws what the package refuses`);
            continue;
        }
        assert.equal(status, 0, document);
        assert.deepEqual(told(got), drawn(graph), document);
        drawnCount++;
    }
    assert.ok(drawnCount >= 18, `only ${drawnCount} documents drawn`);
});

test('the pattern knows blocks, ways and the aggregate\'s reading', () => {
    const [withGone, overPaths] = awkward.map((document) => pattern(document));
    assert.deepEqual(withGone.nodes.map(({ block, leftOut }) => ({ block, leftOut })), [
        { block: true, leftOut: false },
        { block: false, leftOut: true },
    ]);
    assert.deepEqual(withGone.edges.map(({ from, to, direction, noEnds }) => ({ from, to, direction, noEnds })), [
        { from: 0, to: -1, direction: 'outbound', noEnds: false },
        { from: -1, to: -1, direction: null, noEnds: true },
    ]);
    assert.deepEqual(withGone.nodes[0].constraints, ['`my key` LIKE "%a\\"b%"']);
    assert.deepEqual(withGone.aggregate, { function: 'AVG', element: 'relation', index: 0, part: 'firstVertex', attribute: 'my key' });
    assert.deepEqual(overPaths.aggregate, { function: 'SUM', element: 'relation', index: 0, part: 'lastVertex', attribute: 'w' });
});

test('a document is taken as convert takes it, and fails as convert fails', () => {
    const [airports] = examples;
    assert.deepEqual(pattern(JSON.parse(airports)), pattern(airports));
    assert.deepEqual(pattern(new TextEncoder().encode(airports)), pattern(airports));
    for (const document of ['{"return": {"entities": [0]},\n "entities": [,]}', doc({ return: { entities: [2] } }), doc({ limit: 'x' })]) {
        const expected = (() => {
            try {
                convert(document);
            } catch (error) {
                return error;
            }
            assert.fail(`${document} converts`);
        })();
        assert.throws(() => pattern(document), (error) => {
            assert.ok(error instanceof ConversionError);
            assert.deepEqual({ ...error, message: error.message }, { ...expected, message: expected.message });
            return true;
        }, document);
    }
    assert.throws(() => pattern(undefined), TypeError);
});
