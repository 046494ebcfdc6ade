// The native command, for the tests that compare the package with it: the
// main build's build/query2aql and build/query2aql.docs (another build
// folder with QUERY2AQL_BUILD). Without that build those tests are skipped,
// saying why.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

import { convert } from '../query2aql.js';

const root = fileURLToPath(new URL('../..', import.meta.url));
const build = path.resolve(root, process.env.QUERY2AQL_BUILD ?? 'build');
const command = path.join(build, 'query2aql');
const documents = path.join(build, 'query2aql.docs');

/** Why the native comparisons cannot run, or false when they can. */
export const skipNative = existsSync(command) && existsSync(documents)
    ? false
    : `no native build at ${build} (cmake --preset default && cmake --build --preset default)`;

/** The command's --dot on one document: its exit status and standard output. */
export function commandDot(document) {
    const run = spawnSync(command, ['--dot'], { input: document, encoding: 'utf8', maxBuffer: 1 << 30 });
    return { status: run.status, graph: run.stdout };
}

/** The built-in case documents in their order, one JSON text each. */
export function caseDocuments() {
    return execFileSync(documents, ['lines', '18'], { encoding: 'utf8' }).trimEnd().split('\n');
}

/**
 * The command's --lines output for the documents (one a line), parsed: one
 * record a document. portableParser runs its parser on the portable kernel,
 * the one the WebAssembly build has: the reader places some syntax errors by
 * the parser's error code, which the kernels give differently for a few
 * documents (a stray quote is an unclosed string to one, a broken structure
 * to another).
 */
export function commandLines(lines, { bind = false, compact = false, portableParser = false } = {}) {
    const args = ['--lines', ...(bind ? ['--bind'] : []), ...(compact ? ['--compact'] : [])];
    const env = portableParser ? { ...process.env, SIMDJSON_FORCE_IMPLEMENTATION: 'fallback' } : process.env;
    let output;
    try {
        output = execFileSync(command, args, { input: lines.join('\n') + '\n', encoding: 'utf8', maxBuffer: 1 << 30, stdio: ['pipe', 'pipe', 'ignore'], env });
    } catch (failed) {
        if (failed.status !== 1) throw failed;  // 1: some line failed
        output = failed.stdout;
    }
    return output.trimEnd().split('\n').map(parseExactly);
}

// The warnings of the command's --diagnostics=json output, as { kind, path,
// line, column }, for each input line with --lines.
function warningPlaces(stderr, count) {
    const places = Array.from({ length: count }, () => []);
    for (const text of stderr.split('\n')) {
        if (text === '') continue;
        const { input_line: inputLine = 1, kind, path, line, column, severity } = JSON.parse(text);
        // With --lines the command counts lines through the whole input, and
        // gives an unplaced warning its input line with no column.
        if (severity === 'warning') places[inputLine - 1].push({ kind, path, line: column === null ? null : line - inputLine + 1, column });
    }
    return places;
}

/**
 * Where the command's --diagnostics=json places the warnings of each
 * document: for each, its warnings as { kind, path, line, column }, null
 * where the command could not place one. Documents of one line go through
 * --lines together, others one at a time.
 */
export function commandWarningPlaces(documents) {
    const run = (input, args) => spawnSync(command, ['--diagnostics=json', ...args], { input, encoding: 'utf8', maxBuffer: 1 << 30 }).stderr;
    if (documents.some((document) => document.includes('\n')))
        return documents.map((document) => warningPlaces(run(document, []), 1)[0]);
    return warningPlaces(run(documents.join('\n') + '\n', ['--lines']), documents.length);
}

// JSON.parse, but an integer that a number cannot hold exactly becomes a
// BigInt, as the package gives such a bound value.
function parseExactly(text) {
    const marked = text.replace(/"(?:[^"\\]|\\.)*"|(?<![\d.])-?\d{16,}(?![.eE\d])/g, (token) =>
        token[0] === '"' || BigInt(Number(token)) === BigInt(token) ? token : `{"exactInteger":"${token}"}`);
    return JSON.parse(marked, (key, value) =>
        value !== null && typeof value === 'object' && 'exactInteger' in value ? BigInt(value.exactInteger) : value);
}

// What the command writes for an error, from the package's ConversionError:
// the reader's "expected ...: " before a syntax error's message, for a
// reference the index found and the size of its list, and for a collection
// named like a query variable the name and a hint (the name is read from the
// document).
const nouns = {
    entity_in_return: ['entities', 'entity'],
    entity_in_relation: ['entities', 'entity'],
    entity_in_modifier: ['entities', 'entity'],
    relation_in_return: ['relations', 'relation'],
    relation_in_modifier: ['relations', 'relation'],
    attribute_in_modifier: ['constraints', 'constraint'],
};
export function commandError(error, document) {
    if (error.line !== undefined && error.expected !== undefined) return `expected ${error.expected}: ${error.message}`;
    if (error.kind === 'collection_clash') {
        const object = typeof document === 'string' ? JSON.parse(document) : document;
        const type = object.entities[Number(/\d+/.exec(error.path)[0])].type;
        return `${error.message}: ${error.path} is ${JSON.stringify(type)}, which the query reads as its variable; --bind converts it`;
    }
    const noun = nouns[error.kind];
    if (!noun || error.path === undefined || error.index === undefined) return error.message;
    const [plural, singular] = noun;
    const tail = error.count === undefined ? '' : error.count === 0 ? `, and there are no ${plural}`
        : error.count === 1 ? `, and there is 1 ${singular}` : `, and there are ${error.count} ${plural}`;
    return `${error.message}: ${error.path} is ${error.index}${tail}`;
}

/** A warning as the command writes it, "path: message". */
export function warningText(warning) {
    return warning.path === '' ? warning.message : `${warning.path}: ${warning.message}`;
}

/**
 * The package's result for a document (a text or an object) in the shape of the command's --lines
 * record, so that the two compare whole. A syntax error's message is the
 * parser's own, worded differently by the simdjson of the WebAssembly build,
 * so syntax errors compare by their place: what was expected and the column.
 */
export function asCommandLine(document, options, lineNumber) {
    try {
        const conversion = convert(document, options);
        const line = { query: conversion.query };
        if (conversion.bindVars !== undefined) line.bindVars = conversion.bindVars;
        if (conversion.warnings.length > 0) line.warnings = conversion.warnings.map(warningText);
        return line;
    } catch (error) {
        if (error.name !== 'ConversionError') throw error;
        const line = { error: commandError(error, document), line: lineNumber };
        // The command's line gives a column where the text breaks; the place
        // of an error at a key path is the package's alone.
        if (error.column !== undefined && error.path === undefined) line.column = error.column;
        return line;
    }
}

/**
 * A record made comparable across the two: a syntax error's text cut after
 * its place, and no warnings beside an error (the command lints a document
 * that then fails; the library gives the failure alone).
 */
export function comparable(line) {
    if (typeof line.error !== 'string') return line;
    const { warnings, ...failure } = line;
    if (failure.column !== undefined) failure.error = failure.error.replace(/^(expected .*?: ).*$/s, '$1');
    return failure;
}
