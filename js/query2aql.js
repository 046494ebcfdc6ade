// query2aql: turns a JSON graph-query document into the text of an AQL query,
// with the C++ converter compiled to WebAssembly.
//
//   import { convert, cursorBody, pattern, ConversionError } from 'query2aql';
//
//   const { query, warnings } = convert({ return: { entities: [0] }, entities: [{ type: 'airports' }] });
//   const bound = convert(document, { bind: true });   // bound.bindVars: { '@collection0': 'airports' }
//   const line = convert(document, { compact: true });  // the query on one line
//   for (const w of warnings) console.log(`${w.line}:${w.column}: ${w.message}`);
//   await db.query(cursorBody(bound));                  // the database's JavaScript driver
//   const { nodes, edges, aggregate } = pattern(document); // the graph the document describes
//
// The module loads its .wasm (next to this file) when it is imported, with a
// top-level await: in Node from the file, in a browser with fetch. Nothing else
// is read, and the .wasm needs no host but what this file gives it.
//
// Calls are synchronous and run one at a time (JavaScript has one thread per
// realm); a worker that imports the module gets an instance of its own.

const wasmUrl = new URL('./query2aql.wasm', import.meta.url);

// The largest document taken, in UTF-8 bytes: the reader's own limit. A
// document below it may still need more memory than the module can have, and
// is refused then too.
const maxDocumentBytes = 0xFFFF_FFFF;

// Strings up to this many UTF-16 units are encoded straight into the
// module's memory, which needs room for three bytes a unit; longer ones are
// encoded first and copied at their exact size.
const directEncodeUnits = 1 << 20;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/**
 * A failed conversion: the converter's message, what failed and where. It
 * describes the document, not the code that passed it: it carries no stack
 * trace, whose capture would cost more than the conversion itself.
 */
export class ConversionError extends Error {
    constructor(message, details) {
        super(message);
        this.name = 'ConversionError';
        this.kind = details.kind;
        this.path = details.path;
        this.line = details.line;
        this.column = details.column;
        this.offset = details.offset;
        this.expected = details.expected;
        this.index = details.index;
        this.count = details.count;
        this.warnings = details.warnings;
    }
}

// Engines that capture stack traces up to Error.stackTraceLimit frames are
// told to capture none for the while; where the limit is not there, or may
// not be changed (frozen intrinsics), the error is made as it is.
function conversionError(message, details) {
    const limit = Error.stackTraceLimit;
    if (typeof limit !== 'number' || !Reflect.set(Error, 'stackTraceLimit', 0)) return new ConversionError(message, details);
    try {
        return new ConversionError(message, details);
    } finally {
        Error.stackTraceLimit = limit;
    }
}

// ---------------------------------------------------------------------------
// The module and its instance

async function loadModule() {
    if (wasmUrl.protocol === 'file:') {
        const { readFile } = await import('node:fs/promises');
        return WebAssembly.compile(await readFile(wasmUrl));
    }
    const response = await fetch(wasmUrl);
    if (!response.ok) throw new Error(`query2aql: cannot load ${wasmUrl}: ${response.status} ${response.statusText}`);
    // Streaming compilation needs the server to say application/wasm.
    if (response.headers.get('Content-Type')?.startsWith('application/wasm'))
        return WebAssembly.compileStreaming(response);
    return WebAssembly.compile(await response.arrayBuffer());
}

// The few system calls the C library links in: standard output and error
// lead nowhere (the converter writes to neither), and no file is opened.
const badDescriptor = 8;
function systemCalls() {
    let memory;
    const calls = {
        fd_write(fd, iovs, count, written) {
            const view = new DataView(memory.buffer);
            let total = 0;
            for (let i = 0; i < count; i++) total += view.getUint32(iovs + 8 * i + 4, true);
            view.setUint32(written, total, true);
            return 0;
        },
        fd_close: () => badDescriptor,
        fd_seek: () => badDescriptor,
        fd_fdstat_get: () => badDescriptor,
    };
    return { imports: { wasi_snapshot_preview1: calls }, attach: (m) => { memory = m; } };
}

function started(instance, calls) {
    calls.attach(instance.exports.memory);
    instance.exports._initialize();
    return instance.exports;
}

const wasmModule = await loadModule();
let wasm = await (async () => {
    const calls = systemCalls();
    return started(await WebAssembly.instantiate(wasmModule, calls.imports), calls);
})();

// A trap (the module ran out of memory mid-conversion) leaves the instance's
// heap in no known state: a fresh instance replaces it. Browsers may refuse
// to instantiate a large module synchronously on their main thread; there the
// fresh instance comes asynchronously, and calls until then are refused.
let restarting = null;
function restart() {
    wasm = null;
    room = 0;
    roomSize = 0;
    view = null;
    bytes = null;
    const calls = systemCalls();
    try {
        wasm = started(new WebAssembly.Instance(wasmModule, calls.imports), calls);
    } catch {
        restarting = WebAssembly.instantiate(wasmModule, calls.imports).then((instance) => {
            wasm = started(instance, calls);
            restarting = null;
        });
    }
}

// ---------------------------------------------------------------------------
// Reading the result out of the module's memory

// Views of the module's memory, made again when it grows, which detaches
// the old buffer and leaves its views empty: that is told from their length,
// without asking the memory for its buffer at every call. In Node a Buffer
// over it, whose own UTF-8 copies in and out (utf8Write, utf8Slice, the
// workers of its write and toString) take less time than TextEncoder and
// TextDecoder.
const NodeBuffer = typeof process === 'object' && process.versions?.node ? globalThis.Buffer : undefined;
const nodeCopies = typeof NodeBuffer?.prototype.utf8Write === 'function' && typeof NodeBuffer.prototype.utf8Slice === 'function';
let view = null;
let bytes = null;
function memoryView() {
    if (bytes === null || bytes.length === 0) {
        const buffer = wasm.memory.buffer;
        view = new DataView(buffer);
        bytes = nodeCopies ? NodeBuffer.from(buffer) : new Uint8Array(buffer);
    }
    return view;
}

// The text of size bytes at start.
function decodeAt(start, size) {
    if (size === 0) return '';
    return nodeCopies ? bytes.utf8Slice(start, start + size) : decoder.decode(bytes.subarray(start, start + size));
}

// Writes text at `at`, where there is room for size bytes; returns the bytes written.
function encodeAt(text, at, size) {
    return nodeCopies ? bytes.utf8Write(text, at, size) : encoder.encodeInto(text, bytes.subarray(at, at + size)).written;
}

// A text at offset `at` of the result: its start and its size in bytes.
function textAt(memory, at) {
    return decodeAt(memory.getUint32(at, true), memory.getUint32(at + 4, true));
}

// Offsets in the result record, as js/src/exports.cpp pins them.
const result = {
    failed: 0, query: 4, bindVars: 12, texts: 20, lengths: 28, warningCount: 32, hasPosition: 36, offset: 40,
    line: 44, column: 48, hasIndex: 52, index: 56, hasCount: 64, count: 68, boundCount: 72, bound: 76, places: 80,
};
// A warning's place, as js/src/exports.cpp lays it out.
const warningPlace = { size: 16, placed: 0, offset: 4, line: 8, column: 12 };
// A bound value's entry, and how its text is taken, as js/src/exports.cpp
// lays them out and numbers them.
const boundEntry = { size: 8, number: 0, form: 4, collection: 5 };
const boundForm = { text: 0, escapedText: 1, bare: 2 };

// The result's short texts, decoded at once and taken one after another.
class Texts {
    constructor(memory, at) {
        this.memory = memory;
        this.all = textAt(memory, at + result.texts);
        this.lengths = memory.getUint32(at + result.lengths, true);
        this.next = 0;
        this.position = 0;
    }
    take() {
        const length = this.memory.getUint32(this.lengths + 4 * this.next++, true);
        const text = this.all.substring(this.position, this.position + length);
        this.position += length;
        return text;
    }
}

// Each warning with its place where the library placed it; a warning it
// could not place has no line, column or offset at all.
function readWarnings(memory, at, texts, count) {
    if (count === 0) return [];
    const warnings = new Array(count);
    const places = memory.getUint32(at + result.places, true);
    for (let i = 0; i < count; i++) {
        const kind = texts.take();
        const path = texts.take();
        const message = texts.take();
        const place = places + warningPlace.size * i;
        warnings[i] = memory.getUint32(place + warningPlace.placed, true) === 0 ? { kind, path, message } : {
            kind, path, message,
            line: memory.getUint32(place + warningPlace.line, true),
            column: memory.getUint32(place + warningPlace.column, true),
            offset: memory.getUint32(place + warningPlace.offset, true),
        };
    }
    return warnings;
}

function readConversion(memory, at, bind) {
    const count = memory.getUint32(at + result.warningCount, true);
    const boundCount = bind ? memory.getUint32(at + result.boundCount, true) : 0;
    const texts = count + boundCount === 0 ? null : new Texts(memory, at);
    const conversion = { query: textAt(memory, at + result.query), warnings: readWarnings(memory, at, texts, count) };
    if (bind) conversion.bindVars = readBound(memory, at, texts, boundCount);
    return conversion;
}

function readError(memory, at) {
    const texts = new Texts(memory, at);
    const kind = texts.take();
    const message = texts.take();
    const path = texts.take();
    const expected = texts.take();
    const hasPosition = memory.getUint32(at + result.hasPosition, true) !== 0;
    return conversionError(message, {
        kind,
        path: path === '' ? undefined : path,
        line: hasPosition ? memory.getUint32(at + result.line, true) : undefined,
        column: hasPosition ? memory.getUint32(at + result.column, true) : undefined,
        offset: hasPosition ? memory.getUint32(at + result.offset, true) : undefined,
        expected: expected === '' ? undefined : expected,
        index: memory.getUint32(at + result.hasIndex, true) ? memory.getFloat64(at + result.index, true) : undefined,
        count: memory.getUint32(at + result.hasCount, true) ? memory.getUint32(at + result.count, true) : undefined,
    });
}

// The bound values as an object, made from their entries and texts as the
// module cut them out of their JSON. The values are texts, numbers and
// booleans; an integer that a number cannot hold exactly becomes a BigInt, so
// that no value reaches the database other than the document gave it.
const longInteger = /^-?\d{16,}$/;
function boundValue(form, text) {
    if (form === boundForm.text) return text;
    if (form === boundForm.escapedText) return JSON.parse(`"${text}"`);
    if (text === 'true' || text === 'false') return text === 'true';
    const number = Number(text);
    if (text.length < 16 || !longInteger.test(text) || BigInt(number) === BigInt(text)) return number;
    return BigInt(text);
}

// The bound values' keys, made once each: a key that a conversion reads
// out of the module is a new text, which V8 must look up in its table of
// names before it can set the property; a key made before is that name.
const valueKeys = [];
const collectionKeys = [];
const boundKey = (collection, n) => (collection ? (collectionKeys[n] ??= `@collection${n}`) : (valueKeys[n] ??= `value${n}`));

function readBound(memory, at, texts, count) {
    const values = {};
    const entries = memory.getUint32(at + result.bound, true);
    for (let i = 0; i < count; i++) {
        const entry = entries + boundEntry.size * i;
        const key = boundKey(bytes[entry + boundEntry.collection] !== 0, memory.getUint32(entry + boundEntry.number, true));
        values[key] = boundValue(bytes[entry + boundEntry.form], texts.take());
    }
    return values;
}

// ---------------------------------------------------------------------------
// Writing the document into the module's memory

// The document's JSON text. Bytes are taken as they are, as UTF-8; other
// binary data would serialise to nothing like the document it holds.
function documentText(document) {
    if (typeof document === 'string') return document;
    if (document === null || typeof document !== 'object')
        throw new TypeError(`query2aql: the document must be a string, bytes or an object, not ${document === null ? 'null' : typeof document}`);
    if (ArrayBuffer.isView(document) || document instanceof ArrayBuffer)
        throw new TypeError('query2aql: binary documents must be a Uint8Array of UTF-8');
    // JSON.stringify's own TypeError for a cycle or a BigInt goes to the caller.
    const text = JSON.stringify(document);
    if (typeof text !== 'string') throw new TypeError('query2aql: the document serialises to nothing');
    return text;
}

// The place of the first lone surrogate, in the terms of a syntax error:
// bytes of UTF-8 before it, and its line and column (in bytes).
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
// Engines before 2023 lack String.prototype.isWellFormed.
const isWellFormed = String.prototype.isWellFormed
    ? (text) => text.isWellFormed()
    : (text) => !loneSurrogate.test(text);

function loneSurrogateError(text) {
    const at = text.search(loneSurrogate);
    const before = text.slice(0, at);
    const lineStart = before.lastIndexOf('\n') + 1;
    const offset = encoder.encode(before).length;
    const column = encoder.encode(before.slice(lineStart)).length + 1;
    let line = 1;
    for (let i = before.indexOf('\n'); i !== -1; i = before.indexOf('\n', i + 1)) line++;
    return conversionError('the document holds a lone surrogate, which UTF-8 cannot encode', {
        kind: 'syntax', line, column, offset,
    });
}

function tooLarge(bytes) {
    return conversionError(`the document of ${bytes} bytes is larger than the converter's memory can take`, {
        kind: 'too_large',
    });
}

// The module's room for documents: kept from one call to the next, asked for
// again only for a larger document, and let go after a large one.
const keptRoom = 1 << 20;
let room = 0;
let roomSize = 0;
function roomFor(size) {
    if (room === 0 || size > roomSize) {
        room = wasm.query2aql_input(size);
        roomSize = room === 0 ? 0 : size;
        if (room === 0) throw tooLarge(size);
        // The memory may have grown for it; otherwise it is as the last
        // conversion left it, when the views were last brought up to date.
        memoryView();
    }
    return room;
}

// Writes text into the module's room; returns its size in bytes.
function writeDocument(text) {
    if (text.length <= directEncodeUnits) {
        const size = text.length * 3;
        const at = roomFor(size);
        return encodeAt(text, at, size);
    }
    const encoded = encoder.encode(text);
    if (encoded.length > maxDocumentBytes) throw tooLarge(encoded.length);
    const at = roomFor(encoded.length);
    bytes.set(encoded, at);
    return encoded.length;
}

// Copies a document's UTF-8 bytes into the module's room; returns their size.
function writeBytes(document) {
    if (document.length > maxDocumentBytes) throw tooLarge(document.length);
    const at = roomFor(document.length);
    bytes.set(document, at);
    return document.length;
}

// Lets the module go of a large document's room and result.
function release(memory, at) {
    const resultSize = memory.getUint32(at + result.query + 4, true) + memory.getUint32(at + result.bindVars + 4, true) +
        memory.getUint32(at + result.texts + 4, true);
    if (roomSize <= keptRoom && resultSize <= keptRoom) return;
    wasm.query2aql_release();
    room = 0;
    roomSize = 0;
}

// ---------------------------------------------------------------------------
// The API

/**
 * Converts a query document, a JSON text (a string, or a Uint8Array of its
 * UTF-8) or an object, into AQL.
 * Returns { query, warnings } and, with bind, bindVars; with compact the
 * query is on one line. Throws ConversionError.
 */
// Writes the document into the module and gives its size in bytes to
// `call`, one of the module's entries; the offset of the result. A trap
// (the module ran out of memory) restarts the module, and the document is
// refused as too large.
function callWith(document, call, bind, compact) {
    const binary = document instanceof Uint8Array ? document : null;
    const text = binary === null ? documentText(document) : '';
    if (binary === null && !isWellFormed(text)) throw loneSurrogateError(text);
    if (wasm === null)
        throw conversionError('the converter is starting again after running out of memory; try again shortly', {
            kind: 'other',
        });
    try {
        return call(binary === null ? writeDocument(text) : writeBytes(binary), bind, compact);
    } catch (error) {
        if (!(error instanceof WebAssembly.RuntimeError)) throw error;
        restart();
        throw tooLarge(binary === null ? encoder.encode(text).length : binary.length);
    }
}

// The module's entries, read at each call: a restart replaces the instance.
const convertEntry = (size, bind, compact) => wasm.query2aql_convert(size, bind, compact);
const patternEntry = (size) => wasm.query2aql_pattern(size);

export function convert(document, options = {}) {
    const bind = Boolean(options?.bind);
    const strict = Boolean(options?.strict);
    const at = callWith(document, convertEntry, bind ? 1 : 0, options?.compact ? 1 : 0);
    // The result is read whole before anything is thrown: a throw out of a
    // try block with a finally costs V8 about as much as a small conversion.
    const memory = memoryView();
    const failed = memory.getUint32(at + result.failed, true) !== 0;
    const outcome = failed ? readError(memory, at) : readConversion(memory, at, bind);
    release(memory, at);
    if (failed) throw outcome;
    if (strict && outcome.warnings.length > 0) {
        const [first] = outcome.warnings;
        throw conversionError(first.message, {
            kind: first.kind, path: first.path === '' ? undefined : first.path,
            line: first.line, column: first.column, offset: first.offset, warnings: outcome.warnings,
        });
    }
    return outcome;
}

/**
 * The pattern of a query document, taken as convert takes it: its entities
 * (nodes), relations (edges) and aggregate as the converter reads them.
 * Returns { nodes, edges, aggregate }; throws ConversionError as convert does.
 */
export function pattern(document) {
    const at = callWith(document, patternEntry, 0, 0);
    const memory = memoryView();
    const failed = memory.getUint32(at + result.failed, true) !== 0;
    const outcome = failed ? readError(memory, at) : JSON.parse(textAt(memory, at + result.query));
    release(memory, at);
    if (failed) throw outcome;
    return outcome;
}

/**
 * The body of the database's cursor request for a conversion: its query and
 * bound values, with the request's other fields (count, batchSize, ...) from
 * options.
 */
export function cursorBody(conversion, options = {}) {
    if (conversion === null || typeof conversion !== 'object' || typeof conversion.query !== 'string')
        throw new TypeError('query2aql: cursorBody takes the result of convert');
    return { ...options, query: conversion.query, bindVars: conversion.bindVars ?? {} };
}

/** The bytes the module's memory holds now: it grows as documents need, and never shrinks. */
export function memoryBytes() {
    return wasm === null ? 0 : wasm.memory.buffer.byteLength;
}

/** The version of the converter inside, "MAJOR.MINOR.PATCH". */
export const version = textAt(memoryView(), wasm.query2aql_version());

/** Resolves once the module can convert again after running out of memory. */
export async function ready() {
    if (restarting !== null) await restarting;
}
