// One conversion of the editor's text as the page shows it: the AQL in the
// chosen form, the bound values, the diagnostics with their places, and the
// pattern of the picture.
import * as q from 'query2aql';
import { compact } from './compact.js';
import { keyPlace } from './keyPlace.js';
import { patternOf } from './patternFallback.js';

const encoder = new TextEncoder();

// The package's pattern when it has one, else the page's own derivation.
const pattern = q.pattern ?? ((text) => patternOf(JSON.parse(text)));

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

// The place of an error or warning: its line and column when it has them,
// else the key its path names, else the start of the document.
function placeOf(text, { line, column, path }) {
    if (line !== undefined) {
        const from = offsetOf(text, line, column);
        // The mark covers the token that starts there, or one character.
        const token = /^(?:"(?:[^"\\\n]|\\.)*"?|[^\s,:{}[\]"]+)/.exec(text.slice(from, from + 200));
        return { from, to: Math.min(text.length, from + Math.max(1, token?.[0].length ?? 1)) };
    }
    const { from, to } = keyPlace(text, path) ?? { from: 0, to: 0 };
    // A whole object or list would underline many lines: its first is enough.
    const lineEnd = text.indexOf('\n', from);
    return { from, to: Math.max(Math.min(to, lineEnd === -1 ? text.length : lineEnd), Math.min(from + 1, text.length)) };
}

function diagnostic(text, severity, kind, path, message, position = {}) {
    const { from, to } = placeOf(text, { path, ...position });
    return { severity, kind, path: path ?? '', message, from, to };
}

/**
 * Converts text; returns { query, bindVars, diagnostics, pattern } or, for a
 * refused document, { error, diagnostics }. Diagnostics carry a severity
 * ("error", "warning"), the message, and from/to offsets into text.
 */
export function convertText(text, { bind = false, compact: oneLine = false } = {}) {
    let conversion;
    try {
        conversion = q.convert(text, { bind });
    } catch (error) {
        if (!(error instanceof q.ConversionError)) throw error;
        const position = error.line === undefined ? {} : { line: error.line, column: error.column };
        return { error, diagnostics: [diagnostic(text, 'error', error.kind, error.path, errorMessage(error), position)] };
    }
    const diagnostics = conversion.warnings.map((w) =>
        diagnostic(text, 'warning', w.kind, w.path, w.path === '' ? w.message : `${w.path}: ${w.message}`));
    return {
        query: oneLine ? compact(conversion.query) : conversion.query,
        bindVars: conversion.bindVars,
        diagnostics,
        pattern: pattern(text),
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
