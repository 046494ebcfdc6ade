// The converter written in plain JavaScript, as a Node developer would write
// it from the format's rules (JSON.parse, template strings): the baseline the
// benchmark measures the WebAssembly package against. It gives the same query
// text and the same reference errors for documents whose keys are spelled
// exactly and whose values have their fields' types; it reads no keys in
// another case, checks no types and gives no warnings, which makes it
// somewhat less work than the package does.
//
//   import { convertBaseline } from './baseline.js';
//   convertBaseline('{"return":{"entities":[0]},"entities":[{"type":"airports"}]}');  // 'LET n0 = (...'

const keywords = new Set([
    'AGGREGATE', 'ALL', 'ALL_SHORTEST_PATHS', 'AND', 'ANY', 'ASC', 'COLLECT', 'DESC', 'DISTINCT', 'FALSE', 'FILTER',
    'FOR', 'GRAPH', 'IN', 'INBOUND', 'INSERT', 'INTO', 'K_PATHS', 'K_SHORTEST_PATHS', 'LET', 'LIKE', 'LIMIT', 'NONE',
    'NOT', 'NULL', 'OR', 'OUTBOUND', 'REMOVE', 'REPLACE', 'RETURN', 'SHORTEST_PATH', 'SORT', 'TRUE', 'UPDATE', 'UPSERT',
    'WINDOW', 'WITH',
]);
const identifier = /^_*[A-Za-z][A-Za-z0-9_]*$/;
const word = /^[A-Za-z_][A-Za-z0-9_]*$/;
const numberLiteral = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?$/;

const isPlain = (text) => identifier.test(text) && !keywords.has(text.toUpperCase());
const backticked = (text) => `\`${text.replace(/[`\\]/g, '\\$&')}\``;
const name = (text) => (isPlain(text) ? text : backticked(text));

function attribute(text) {
    const words = text.split('.');
    if (!words.every((w) => word.test(w))) return backticked(text);
    return words.map((w) => (isPlain(w) ? w : `\`${w}\``)).join('.');
}

const quoted = (value) => `"${value.replace(/["\\]/g, '\\$&')}"`;
const pattern = (value) => `"%${value.replace(/\\/g, '\\\\\\\\').replace(/"/g, '\\"')}%"`;
const bare = (value) => (numberLiteral.test(value) || value === 'true' || value === 'false' ? value : quoted(value));

function comparison({ dataType = '', matchType = '' }) {
    if (dataType === 'string' || dataType === 'text') {
        if (matchType === 'NEQ') return [' != ', quoted];
        if (matchType === 'contains') return [' LIKE ', pattern];
        if (matchType === 'excludes') return [' NOT LIKE ', pattern];
        return [' == ', quoted];
    }
    if (dataType === 'int' || dataType === 'number') {
        const operators = { NEQ: ' != ', GT: ' > ', LT: ' < ', GET: ' >= ', LET: ' <= ' };
        return [operators[matchType] ?? ' == ', bare];
    }
    return [matchType === 'NEQ' ? ' != ' : ' == ', bare];
}

function constraintLines(constraints, variable, onPath) {
    let text = '';
    constraints.forEach((constraint, i) => {
        const [operator, form] = comparison(constraint);
        const name = attribute(constraint.attribute ?? '');
        const value = form(constraint.value ?? '');
        let test;
        if (!onPath) test = `${variable}.${name}${operator}${value}`;
        else if (form === pattern) test = `${variable}.edges[* RETURN LIKE(CURRENT.${name}, ${value})] ALL == ${operator === ' LIKE ' ? 'true' : 'false'}`;
        else test = `${variable}.edges[*].${name} ALL${operator}${value}`;
        text += i === 0 ? `\tFILTER ${test} \n` : `\tAND ${test} \n`;
    });
    return text;
}

class RefusedDocument extends Error {}

const inRange = (index, size) => index >= 0 && index < size;

export function convertBaseline(documentText) {
    const document = JSON.parse(documentText);
    const entities = (document.entities ?? []).map((e) => ({ type: e.type ?? '', constraints: e.constraints ?? [] }));
    const relations = (document.relations ?? []).map((r) => ({
        type: r.type ?? '', from: r.entityFrom ?? 0, to: r.entityTo ?? 0,
        min: r.depth?.min ?? 0, max: r.depth?.max ?? 0, constraints: r.constraints ?? [],
    }));
    const returned = { entities: document.return?.entities ?? [], relations: document.return?.relations ?? [] };
    const modifiers = document.modifiers ?? [];
    const modifier = modifiers.length > 0 ? {
        type: modifiers[0].type ?? '', selectedType: modifiers[0].selectedType ?? '',
        id: modifiers[0].selectedTypeId ?? 0, attributeIndex: modifiers[0].attributeIndex ?? 0,
    } : null;
    const limit = document.limit ?? 0;

    const start = (r) => (r.from >= 0 ? r.from : r.to >= 0 ? r.to : -1);
    const pathForm = returned.relations.length > 0 && returned.entities.length > 0;
    const pathVertex = (entity) => {
        const first = relations[0];
        if (entity === (first.from >= 0 ? first.from : first.to)) return 'first';
        if (first.from >= 0 && first.to >= 0 && entity === first.to) return 'last';
        return 'none';
    };
    const modifierAttribute = () => {
        if (modifier.attributeIndex < 0) return null;
        const list = modifier.selectedType === 'entity' ? entities : relations;
        if (!inRange(modifier.id, list.length)) return null;
        return list[modifier.id].constraints[modifier.attributeIndex]?.attribute ?? null;
    };

    // The references.
    returned.entities.forEach((index) => {
        if (!inRange(index, entities.length)) throw new RefusedDocument('non-existing entity referenced in return');
    });
    for (const r of relations) {
        if (r.from >= entities.length || r.to >= entities.length)
            throw new RefusedDocument('non-exisiting entity referenced in relation');
    }
    returned.relations.forEach((index) => {
        if (!inRange(index, relations.length)) throw new RefusedDocument('non-existing relation referenced in return');
    });
    if (modifier) {
        if (modifier.attributeIndex !== -1 && modifierAttribute() === null) {
            const selectsEntity = modifier.selectedType === 'entity';
            if (!inRange(modifier.id, (selectsEntity ? entities : relations).length))
                throw new RefusedDocument(`non-existing ${selectsEntity ? 'entity' : 'relation'} referenced in modifier`);
            throw new RefusedDocument('non-existing attribute referenced in modifier');
        }
        if (pathForm) {
            if (relations[0].from < 0 && relations[0].to < 0) throw new RefusedDocument('non-existing relation referenced in modifier');
            if (modifier.selectedType === 'entity' && pathVertex(modifier.id) === 'none') {
                if (!inRange(modifier.id, entities.length)) throw new RefusedDocument('non-existing entity referenced in modifier');
                throw new RefusedDocument("entity referenced in modifier is on neither end of relation 0's paths");
            }
        } else {
            const id = modifier.id;
            const touched = relations.some((r) => r.to === id);
            const hasBlock = inRange(id, entities.length) && (relations.some((r) => r.from === id || (r.from < 0 && r.to === id)) ||
                (!touched && returned.entities.includes(id)));
            if (!hasBlock) throw new RefusedDocument('non-existing entity referenced in modifier');
        }
    }

    // The blocks.
    const inNodeSet = new Set();
    const startCollection = new Set();
    const blockWritten = new Set();
    let everyRelationHasBlock = true;
    let clash = null;
    const checkClash = (entity, relationsBefore) => {
        const match = /^([nr])(0|[1-9][0-9]*)$/.exec(entities[entity].type);
        if (!match || clash !== null) return;
        const k = Number(match[2]);
        const declared = match[1] === 'n' ? blockWritten.has(k) : k < relationsBefore && start(relations[k]) >= 0;
        if (declared) clash = entity;
    };
    const nodeBlock = (i) =>
        `LET n${i} = (\n\tFOR x IN ${name(entities[i].type)} \n${constraintLines(entities[i].constraints, 'x', false)}\tRETURN x\n)\n`;
    const footer = relations.length === 0 || modifier || limit === -1
        ? 'RETURN DISTINCT p )\n' : `\tLIMIT ${limit} \nRETURN DISTINCT p )\n`;

    let body = '';
    relations.forEach((r, i) => {
        if (r.from >= 0) { inNodeSet.add(r.from); startCollection.add(r.from); }
        if (r.to >= 0) { inNodeSet.add(r.to); if (r.from === -1) startCollection.add(r.to); }
        const s = start(r);
        if (s < 0) {
            everyRelationHasBlock = false;
            return;
        }
        if (!blockWritten.has(s)) {
            checkClash(s, i);
            blockWritten.add(s);
            body += nodeBlock(s);
        }
        const direction = r.from >= 0 ? 'OUTBOUND' : 'INBOUND';
        body += `LET r${i} = (\n\tFOR x IN n${s} \n\tFOR v, e, p IN ${r.min}..${r.max} ${direction} x ${name(r.type)} \n\tOPTIONS { uniqueEdges: "path" }\n`;
        if (r.from >= 0 && r.to >= 0) body += constraintLines(entities[r.to].constraints, 'v', false);
        body += constraintLines(r.constraints, 'p', true) + footer;
    });
    const lone = [];
    for (const index of returned.entities) {
        if (inNodeSet.has(index) || blockWritten.has(index)) continue;
        checkClash(index, relations.length);
        blockWritten.add(index);
        lone.push(index);
        body += nodeBlock(index);
    }
    if (clash !== null) throw new RefusedDocument('collection name clashes with a query variable');

    if (modifier) {
        const found = modifierAttribute();
        const step = found === null ? '' : `.${attribute(found)}`;
        if (pathForm) {
            const path = (modifier.selectedType !== 'entity' ? '.edges[**]'
                : pathVertex(modifier.id) === 'first' ? '.vertices[0]' : '.vertices[-1]') + step;
            body += modifier.type === 'COUNT' ? `RETURN LENGTH (unique(r0[*]${path}))` : `RETURN ${name(modifier.type)} (r0[*]${path})`;
        } else if (found === null) {
            body += `RETURN LENGTH (n${modifier.id})`;
        } else {
            body += modifier.type === 'COUNT' ? `RETURN LENGTH (unique(n${modifier.id}[*]${step}))`
                : `RETURN ${name(modifier.type)} (n${modifier.id}[*]${step})`;
        }
    } else {
        const withBlock = relations.map((r, i) => (everyRelationHasBlock || start(r) >= 0 ? i : -1)).filter((i) => i >= 0);
        const loneInUnion = [...new Set(lone)];
        body += `\nLET nodes = first(RETURN UNION_DISTINCT(${withBlock.map((i) => `flatten(r${i}[**].vertices), `).join('')}`
            + `${loneInUnion.map((i) => `n${i},`).join('')}[],[]))\n`
            + `LET edges = first(RETURN UNION_DISTINCT(${withBlock.map((i) => `flatten(r${i}[**].edges), `).join('')}[],[]))\n`
            + 'RETURN {"vertices":nodes, "edges":edges }';
    }

    // The WITH line: collections that traversals reach but start from nowhere.
    const needsLookup = (r) => r.from >= 0 && r.to >= 0 && !startCollection.has(r.to) && entities[r.to].type !== entities[r.from].type;
    if (!relations.some(needsLookup)) return body;
    const starts = new Set([...startCollection].sort((a, b) => a - b).map((i) => entities[i].type));
    const reached = [];
    for (const r of relations) {
        const type = entities[r.to]?.type;
        if (needsLookup(r) && !starts.has(type) && !reached.includes(type)) reached.push(type);
    }
    return reached.length === 0 ? body : `WITH ${reached.map(name).join(', ')}\n${body}`;
}
