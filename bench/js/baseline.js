// The converter written in plain JavaScript, as a Node developer would write
// it from the format's rules (JSON.parse, template strings): the baseline the
// benchmark measures the WebAssembly package against. It gives what convert
// gives, { query, warnings }, for the documents the benchmark compares: keys
// matched without regard to case, each value's type checked, unknown keys
// and the lint's warnings; an error has the package's kind and message. It
// leaves out what JSON.parse hides and a Node developer would not write a
// reader of their own for: keys given twice, integers beyond 2^53, and
// where in the text an error stands (a refused reference has no path
// either).
//
//   import { convertBaseline } from './baseline.js';
//   convertBaseline('{"return":{"entities":[0]},"entities":[{"type":"airports"}]}').query;  // 'LET n0 = (...'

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
const standsBare = (value) => numberLiteral.test(value) || value === 'true' || value === 'false';
const bare = (value) => (standsBare(value) ? value : quoted(value));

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

class RefusedDocument extends Error {
    constructor(kind, message, path) {
        super(message);
        this.kind = kind;
        this.path = path;
    }
}

// ---------------------------------------------------------------------------
// Reading: each record's fields, with the kind of value each takes.

const string = { kind: 'string' };
const integer = { kind: 'integer' };
const list = (item) => ({ kind: 'array', item });
const record = (fields) => ({
    kind: 'object', fields, names: Object.keys(fields),
    folded: new Map(Object.keys(fields).map((name) => [name.toLowerCase(), name])),
});
const constraintRecord = record({ attribute: string, value: string, dataType: string, matchType: string });
const documentRecord = record({
    databaseName: string,
    return: record({ entities: list(integer), relations: list(integer) }),
    entities: list(record({ type: string, constraints: list(constraintRecord) })),
    relations: list(record({
        type: string, entityFrom: integer, entityTo: integer, depth: record({ min: integer, max: integer }),
        constraints: list(constraintRecord),
    })),
    limit: integer,
    modifiers: list(record({ type: string, selectedType: string, selectedTypeId: integer, attributeIndex: integer })),
});

const kindOf = (value) => (value === null ? 'null' : Array.isArray(value) ? 'array'
    : typeof value === 'number' ? (Number.isInteger(value) ? 'integer' : 'number') : typeof value);

// The path to the value being read, as its steps (field names, keys and
// indices), written out only for an error or an unknown key.
const steps = [];
const plainKey = /^[A-Za-z0-9_]+$/;
const pathText = () => steps.reduce((path, step) => (typeof step === 'number' ? `${path}[${step}]`
    : plainKey.test(step) ? (path === '' ? step : `${path}.${step}`) : `${path}[${JSON.stringify(step)}]`), '');

function wrongKind(want, value) {
    const path = pathText();
    const got = kindOf(value);
    if (want === 'integer' && got === 'number')
        return new RefusedDocument('wrong_type', `${path}: want integer, got number with fraction or exponent`, path);
    return new RefusedDocument('wrong_type', `${path || 'top level'}: want ${want}, got ${got}`, path);
}

// Levenshtein distance without regard to ASCII case, up to most + 1.
function editDistance(a, b, most) {
    if (Math.abs(a.length - b.length) > most) return most + 1;
    let row = Array.from({ length: b.length + 1 }, (_, j) => j);
    for (let i = 1; i <= a.length; i++) {
        const next = [i];
        for (let j = 1; j <= b.length; j++)
            next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1].toLowerCase() ? 0 : 1));
        row = next;
    }
    return Math.min(row[b.length], most + 1);
}

// The field an unknown key was most likely meant for, within two edits.
function closestField(shape, key) {
    const folded = [...key.toLowerCase()];
    let best = '';
    let bestDistance = 3;
    for (const name of shape.names) {
        const distance = editDistance(folded, name, 2);
        if (distance < bestDistance && distance < folded.length) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

// The value read as shape says, or a RefusedDocument; the keys that name no
// field go to unknown, each with the field it was likely meant for.
function read(value, shape, unknown) {
    switch (shape.kind) {
        case 'string':
            if (typeof value !== 'string') throw wrongKind('string', value);
            return value;
        case 'integer':
            if (!Number.isInteger(value)) throw wrongKind('integer', value);
            return value;
        case 'array': {
            if (!Array.isArray(value)) throw wrongKind('array', value);
            const items = new Array(value.length);
            for (let i = 0; i < value.length; i++) {
                steps.push(i);
                items[i] = read(value[i], shape.item, unknown);
                steps.pop();
            }
            return items;
        }
        default: {
            if (value === null || typeof value !== 'object' || Array.isArray(value)) throw wrongKind('object', value);
            const out = {};
            for (const key of Object.keys(value)) {
                const name = Object.hasOwn(shape.fields, key) ? key : shape.folded.get(key.toLowerCase());
                steps.push(name ?? key);
                if (name === undefined) unknown.push([pathText(), closestField(shape, key)]);
                else out[name] = read(value[key], shape.fields[name], unknown);
                steps.pop();
            }
            return out;
        }
    }
}

// ---------------------------------------------------------------------------
// The lint: warnings on documents that convert but cannot mean what they say.

const maxWarnings = 100;
const controlEscapes = { '\n': '\\n', '\t': '\\t', '\r': '\\r', '"': '\\"', '\\': '\\\\' };
const needsEscape = /["\\\u0000-\u001f]/g;
const controls = /[\u0000-\u001f]/g;
const escapeOne = (c) => controlEscapes[c] ?? `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`;
const escaped = (text) => text.replace(needsEscape, escapeOne);
const inQuotes = (text) => `"${escaped(text)}"`;
const dataTypes = { string: 'string', text: 'string', int: 'integer', number: 'integer' };
const knownMatchTypes = new Set(['NEQ', 'contains', 'excludes', 'GT', 'LT', 'GET', 'LET']);
const equalityWords = new Set(['', 'EQ', 'exact']);
const integerText = /^-?[0-9]+$/;

function constraintWarnings(add, constraints, at) {
    constraints.forEach((constraint, i) => {
        const { dataType = '', matchType = '', value = '' } = constraint;
        const path = () => `${at}.constraints[${i}]`;
        const type = dataTypes[dataType] ?? 'other';
        if (type === 'other') {
            add('data_type', `${path()}.dataType`, `unknown data type ${inQuotes(dataType)} (known: string or text, int or number); compared with == or != only, the value unquoted when it is a number, true or false`);
        }
        if (!equalityWords.has(matchType) && comparison(constraint)[0] === ' == ') {
            add('match_type', `${path()}.matchType`, knownMatchTypes.has(matchType)
                ? `${inQuotes(matchType)} is no match type of data type ${inQuotes(dataType)}; compared with == instead`
                : `unknown match type ${inQuotes(matchType)}; compared with == instead`);
        }
        if (type === 'integer' && !integerText.test(value)) {
            add('int_value', `${path()}.value`, standsBare(value)
                ? `${inQuotes(value)} is no integer, though the data type is int; written unquoted as it is`
                : `${inQuotes(value)} is no integer, though the data type is int; compared as the text ${inQuotes(value)}`);
        } else if (type === 'integer' && !standsBare(value)) {
            add('int_value', `${path()}.value`, `${inQuotes(value)} has leading zeros, though the data type is int; compared as the text ${inQuotes(value)}`);
        }
    });
}

function lint(unknown, entities, relations, returned, modifiers, limit) {
    const warnings = [];
    let count = 0;
    const add = (kind, path, message) => {
        if (++count <= maxWarnings) warnings.push({ kind, path, message });
    };
    for (const [path, meant] of unknown)
        add('unknown_key', path.replace(controls, escapeOne), meant === '' ? 'unknown key, skipped' : `unknown key, skipped (did you mean ${meant}?)`);
    const relationOnly = (r) => r.from < 0 && r.to < 0;
    if (modifiers.length === 0 && relations.some((r) => !relationOnly(r))) {
        const advice = '; give the greatest number of paths, or -1 for no limit';
        if (limit === 0) add('no_limit', 'limit', `0 (also when absent) lets every traversal return no paths (LIMIT 0)${advice}`);
        else if (limit < -1) add('negative_limit', 'limit', `${limit} is negative (LIMIT ${limit})${advice}`);
    }
    const named = new Set([...returned.entities, ...relations.flatMap((r) => [r.from, r.to])]);
    entities.forEach((entity, i) => {
        if (!named.has(i)) add('entity_left_out', `entities[${i}]`, 'neither returned nor named by a relation, so the entity is left out of the query');
        else constraintWarnings(add, entity.constraints, `entities[${i}]`);
    });
    relations.forEach((r, i) => {
        const at = `relations[${i}]`;
        if (relationOnly(r)) {
            add('relation_only', at, 'relation-only queries are not supported: neither entityFrom nor entityTo names an entity, so the relation is left out of the query');
            return;
        }
        const { min, max } = r;
        if (max < 0 && min < 0) add('depth', `${at}.depth`, `min ${min} and max ${max} are negative, so no path matches; a path has 0 steps or more`);
        else if (max < 0) add('depth', `${at}.depth.max`, `${max} is negative, so no path matches; a path has 0 steps or more`);
        else if (min < 0) add('depth', `${at}.depth.min`, `${min} is negative; a path has 0 steps or more`);
        else if (min > max) add('depth', `${at}.depth`, `min ${min} is above max ${max}, so no path matches`);
        constraintWarnings(add, r.constraints, at);
    });
    if (modifiers.length > 0 && (modifiers[0].selectedType ?? '') === 'relation') {
        const id = modifiers[0].selectedTypeId ?? 0;
        const overPaths = returned.relations.length > 0 && returned.entities.length > 0;
        if (overPaths && id !== 0) {
            add('aggregate_target', 'modifiers[0].selectedTypeId', `the aggregate reads the paths of relation 0, not those of relation ${id}: a query that returns entities and relations aggregates over relation 0's paths`);
        } else if (!overPaths) {
            add('aggregate_target', 'modifiers[0].selectedType', `the aggregate reads n${id}, the node variable of entity ${id}, not relation ${id}: only a query that returns entities and relations aggregates over relation paths`);
        }
    }
    if (modifiers.length > 1) {
        const ignored = modifiers.length - 1;
        add('ignored_modifier', 'modifiers', `only the first modifier is used; the ${ignored} after it ${ignored === 1 ? 'is' : 'are'} ignored`);
    }
    if (count > maxWarnings) warnings[maxWarnings - 1] = { kind: 'omitted', path: '', message: `${count - (maxWarnings - 1)} more warnings left out` };
    return warnings;
}

// ---------------------------------------------------------------------------
// The conversion

const inRange = (index, size) => index >= 0 && index < size;

export function convertBaseline(documentText) {
    const unknown = [];
    steps.length = 0;
    let parsed;
    try {
        parsed = JSON.parse(documentText);
    } catch (error) {
        throw new RefusedDocument('syntax', error.message);
    }
    const document = read(parsed, documentRecord, unknown);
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
    const warnings = lint(unknown, entities, relations, returned, modifiers, limit);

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
        if (!inRange(index, entities.length)) throw new RefusedDocument('entity_in_return', 'non-existing entity referenced in return');
    });
    for (const r of relations) {
        if (r.from >= entities.length || r.to >= entities.length)
            throw new RefusedDocument('entity_in_relation', 'non-exisiting entity referenced in relation');
    }
    returned.relations.forEach((index) => {
        if (!inRange(index, relations.length)) throw new RefusedDocument('relation_in_return', 'non-existing relation referenced in return');
    });
    if (modifier) {
        if (modifier.attributeIndex !== -1 && modifierAttribute() === null) {
            const selectsEntity = modifier.selectedType === 'entity';
            if (!inRange(modifier.id, (selectsEntity ? entities : relations).length))
                throw new RefusedDocument(`${selectsEntity ? 'entity' : 'relation'}_in_modifier`, `non-existing ${selectsEntity ? 'entity' : 'relation'} referenced in modifier`);
            throw new RefusedDocument('attribute_in_modifier', 'non-existing attribute referenced in modifier');
        }
        if (pathForm) {
            if (relations[0].from < 0 && relations[0].to < 0) throw new RefusedDocument('relation_in_modifier', 'non-existing relation referenced in modifier');
            if (modifier.selectedType === 'entity' && pathVertex(modifier.id) === 'none') {
                if (!inRange(modifier.id, entities.length)) throw new RefusedDocument('entity_in_modifier', 'non-existing entity referenced in modifier');
                throw new RefusedDocument('entity_off_paths', "entity referenced in modifier is on neither end of relation 0's paths");
            }
        } else {
            const id = modifier.id;
            const touched = relations.some((r) => r.to === id);
            const hasBlock = inRange(id, entities.length) && (relations.some((r) => r.from === id || (r.from < 0 && r.to === id)) ||
                (!touched && returned.entities.includes(id)));
            if (!hasBlock) throw new RefusedDocument('entity_in_modifier', 'non-existing entity referenced in modifier');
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
    if (clash !== null) throw new RefusedDocument('collection_clash', 'collection name clashes with a query variable');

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
    if (!relations.some(needsLookup)) return { query: body, warnings };
    const starts = new Set([...startCollection].sort((a, b) => a - b).map((i) => entities[i].type));
    const reached = [];
    for (const r of relations) {
        const type = entities[r.to]?.type;
        if (needsLookup(r) && !starts.has(type) && !reached.includes(type)) reached.push(type);
    }
    return { query: reached.length === 0 ? body : `WITH ${reached.map(name).join(', ')}\n${body}`, warnings };
}
