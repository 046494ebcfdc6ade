// The pattern of a document, derived here from the document itself while the
// package does not export pattern(document): the same shape, made from the
// same decisions the converter takes. Used only for a document that
// converted, so its keys and kinds are known to be right.
//
// { nodes: [{ index, collection, constraints, returned, block, leftOut }],
//   edges: [{ index, collection, from, to, direction, depth: { min, max }, constraints, returned, noEnds }],
//   aggregate: { function, element, index, attribute } or null }

const lower = (s) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

// A field of a record: its key spelled exactly wins over one in another case.
function field(record, name, absent) {
    if (record === null || typeof record !== 'object') return absent;
    if (Object.hasOwn(record, name)) return record[name];
    const key = Object.keys(record).find((k) => lower(k) === lower(name));
    return key === undefined ? absent : record[key];
}

// ---------------------------------------------------------------------------
// Constraints in short form: "state == \"HI\"", "Day == 15".

const integerOperators = { NEQ: '!=', GT: '>', LT: '<', GET: '>=', LET: '<=' };

// The operator of a constraint and how its value is written: quoted, between
// % wildcards, or bare.
function comparison(dataType, matchType) {
    if (dataType === 'string' || dataType === 'text') {
        if (matchType === 'NEQ') return { op: '!=', form: 'quoted' };
        if (matchType === 'contains') return { op: 'LIKE', form: 'pattern' };
        if (matchType === 'excludes') return { op: 'NOT LIKE', form: 'pattern' };
        return { op: '==', form: 'quoted' };
    }
    if (dataType === 'int' || dataType === 'number') return { op: integerOperators[matchType] ?? '==', form: 'bare' };
    return { op: matchType === 'NEQ' ? '!=' : '==', form: 'bare' };
}

const quoted = (text) => `"${text.replace(/["\\]/g, '\\$&')}"`;
const bareValue = /^(?:-?\d+(?:\.\d+)?|true|false)$/;
const plainAttribute = /^[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*$/;

function valueText(value, form) {
    if (form === 'pattern') return quoted(`%${value}%`);
    if (form === 'bare' && bareValue.test(value)) return value;
    return quoted(value);
}

function attributeText(attribute) {
    return plainAttribute.test(attribute) ? attribute : `\`${attribute.replace(/[`\\]/g, '\\$&')}\``;
}

function constraintText(constraint) {
    const attribute = String(field(constraint, 'attribute', ''));
    const { op, form } = comparison(field(constraint, 'dataType', ''), field(constraint, 'matchType', ''));
    return `${attributeText(attribute)} ${op} ${valueText(String(field(constraint, 'value', '')), form)}`;
}

// ---------------------------------------------------------------------------
// The pattern

const end = (index) => (index >= 0 ? index : -1);

export function patternOf(document) {
    const entities = field(document, 'entities', []);
    const relations = field(document, 'relations', []);
    const returned = field(document, 'return', {});
    const returnedEntities = new Set(field(returned, 'entities', []));
    const returnedRelations = new Set(field(returned, 'relations', []));
    const modifier = field(document, 'modifiers', [])[0];

    const ends = relations.map((relation) => ({
        from: end(field(relation, 'entityFrom', 0)),
        to: end(field(relation, 'entityTo', 0)),
    }));
    // A traversal starts at its relation's start, or at its end when it has no start.
    const starts = new Set(ends.map(({ from, to }) => (from >= 0 ? from : to)).filter((i) => i >= 0));
    const touched = new Set(ends.flatMap(({ from, to }) => [from, to]).filter((i) => i >= 0));

    const nodes = entities.map((entity, index) => {
        // Starts, and returned entities that no relation touches, get a block;
        // the end of an outbound traversal is in the query as its vertex filter.
        const block = starts.has(index) || (!touched.has(index) && returnedEntities.has(index));
        return {
            index,
            collection: String(field(entity, 'type', '')),
            constraints: field(entity, 'constraints', []).map(constraintText),
            returned: returnedEntities.has(index),
            block,
            leftOut: !block && !touched.has(index),
        };
    });

    const edges = relations.map((relation, index) => {
        const { from, to } = ends[index];
        const depth = field(relation, 'depth', {});
        return {
            index,
            collection: String(field(relation, 'type', '')),
            from,
            to,
            direction: from < 0 && to >= 0 ? 'inbound' : 'outbound',
            depth: { min: Number(field(depth, 'min', 0)), max: Number(field(depth, 'max', 0)) },
            constraints: field(relation, 'constraints', []).map(constraintText),
            returned: returnedRelations.has(index),
            noEnds: from < 0 && to < 0,
        };
    });

    let aggregate = null;
    if (modifier !== undefined) {
        const attributeIndex = Number(field(modifier, 'attributeIndex', 0));
        const element = field(modifier, 'selectedType', '') === 'entity' ? 'entity' : 'relation';
        const index = Number(field(modifier, 'selectedTypeId', 0));
        const list = element === 'entity' ? entities : relations;
        const constraint = attributeIndex >= 0 ? field(list[index], 'constraints', [])[attributeIndex] : undefined;
        aggregate = {
            function: String(field(modifier, 'type', '')),
            element,
            index,
            attribute: constraint === undefined ? null : String(field(constraint, 'attribute', '')),
        };
    }
    return { nodes, edges, aggregate };
}
