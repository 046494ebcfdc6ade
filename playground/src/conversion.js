// One conversion of the editor's text as the page shows it: the AQL in the
// chosen form, the bound values, the diagnostics with their places, and the
// pattern of the picture.
import * as q from 'query2aql';

const encoder = new TextEncoder();


// The UTF-16 offset of a 1-based line and column, the column counted in
// UTF-8 bytes as the converter counts it.
export function offsetOf(text, line, column) {
    let start = 0;
    for (let l = 1; l < line; l++) {
        const next = text.indexOf('\n', start);
        if (next === -1) return text.length;
        start = next + 1;
    }
    let bytes = column - 1;
    let at = start;
    while (bytes > 0 && at < text.length && text[at] !== '\n') {
        const point = text.codePointAt(at);
        bytes -= encoder.encode(String.fromCodePoint(point)).length;
        at += point > 0xffff ? 2 : 1;
    }
    return at;
}

// What a reference error's index points into, in the plural and the singular.
const listNouns = {
    entity_in_return: ['entities', 'entity'],
    entity_in_relation: ['entities', 'entity'],
    entity_in_modifier: ['entities', 'entity'],
    relation_in_return: ['relations', 'relation'],
    relation_in_modifier: ['relations', 'relation'],
    attribute_in_modifier: ['constraints', 'constraint'],
};

// An error's message as the command words it: what was expected where the
// text breaks, or which index points nowhere and how long its list is.
export function errorMessage(error) {
    if (error.line !== undefined && error.expected !== undefined) return `expected ${error.expected}: ${error.message}`;
    const nouns = listNouns[error.kind];
    if (nouns === undefined || error.path === undefined || error.index === undefined) return error.message;
    const [plural, singular] = nouns;
    let message = `${error.message}: ${error.path} is ${error.index}`;
    if (error.count === 0) message += `, and there are no ${plural}`;
    else if (error.count === 1) message += `, and there is 1 ${singular}`;
    else if (error.count !== undefined) message += `, and there are ${error.count} ${plural}`;
    return message;
}

// A key, a text or a number, which a mark at its start covers.
const token = /^(?:"(?:[^"\\\n]|\\.)*"?|[^\s,:{}[\]"]+)/;
const longestToken = 200;

// Where an object or list that opens at text[from] closes, or its first
// line ends: a mark on a whole one would underline many lines.
function firstLineEnd(text, from) {
    let lineEnd = text.indexOf('\n', from);
    if (lineEnd === -1) lineEnd = text.length;
    let depth = 0;
    for (let at = from; at < lineEnd; at++) {
        const c = text[at];
        if (c === '"') {
            while (++at < lineEnd && text[at] !== '"') if (text[at] === '\\') at++;
        } else if (c === '{' || c === '[') {
            depth++;
        } else if ((c === '}' || c === ']') && --depth === 0) {
            return at + 1;
        }
    }
    return from + text.slice(from, lineEnd).trimEnd().length;
}

// The place of an error or warning: from its line and column, or the start
// of the document for one the converter could not place. A mark at a key
// path covers its key, or its item's first line; a mark where the text
// breaks, the token there, or one character.
function placeOf(text, { path, line, column }) {
    const from = line === undefined ? 0 : offsetOf(text, line, column);
    const opens = path !== undefined && (text[from] === '{' || text[from] === '[');
    const to = opens ? firstLineEnd(text, from) : from + (token.exec(text.slice(from, from + longestToken))?.[0].length ?? 0);
    return { from, to: Math.min(text.length, Math.max(to, from + 1)) };
}

function diagnostic(text, severity, place, message) {
    return { severity, kind: place.kind, path: place.path ?? '', message, ...placeOf(text, place) };
}

/**
 * Converts text; returns { query, bindVars, diagnostics, pattern } or, for a
 * refused document, { error, diagnostics }. Diagnostics carry a severity
 * ("error", "warning"), the message, and from/to offsets into text.
 */
export function convertText(text, { bind = false, compact = false } = {}) {
    let conversion;
    try {
        conversion = q.convert(text, { bind, compact });
    } catch (error) {
        if (!(error instanceof q.ConversionError)) throw error;
        return { error, diagnostics: [diagnostic(text, 'error', error, errorMessage(error))] };
    }
    const diagnostics = conversion.warnings.map((w) =>
        diagnostic(text, 'warning', w, w.path === '' ? w.message : `${w.path}: ${w.message}`));
    return {
        query: conversion.query,
        bindVars: conversion.bindVars,
        diagnostics,
        pattern: q.pattern(text),
    };
}

/** Bound values as JSON text, integers beyond a number's precision as written. */
export function bindVarsText(bindVars, indent = 2) {
    return JSON.stringify(bindVars, (key, value) => (typeof value === 'bigint' ? `\u0000${value}` : value), indent)
        .replace(/"\\u0000(-?\d+)"/g, '$1');
}

/** The body of the database's cursor request, as the command's --bind writes it. */
export function requestBodyText({ query, bindVars }) {
    return `{"query":${JSON.stringify(query)},"bindVars":${bindVarsText(bindVars, 0)}}`;
}

export const version = q.version;
