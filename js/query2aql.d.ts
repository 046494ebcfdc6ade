// Types of query2aql.js: the query-document converter as WebAssembly.
//
// Places in a document, of errors and warnings alike, count in UTF-8 bytes
// of its JSON text (for an object, of the text JSON.stringify gives): line
// is 1-based, column is 1-based and counts bytes from the line's start, and
// offset is the number of bytes before the place.

/** How convert reads and converts. */
export interface ConvertOptions {
    /** Bind parameters in place of every constraint value and collection name, their values in bindVars. */
    bind?: boolean;
    /** Fail a document that has warnings, with the first of them. */
    strict?: boolean;
    /** The query on one line: the same tokens in the same order, as the command's --compact writes it. */
    compact?: boolean;
}

/** A document that converts into a query that runs but cannot mean what it says. */
export interface Warning {
    /** A stable name: "unknown_key", "no_limit", "depth", ... */
    kind: string;
    /** The key path it is about, "relations[1].depth"; "" for the whole document. */
    path: string;
    message: string;
    /** Where the key (or list item) of path stands: its 1-based line, its column and the bytes before it, in UTF-8 bytes; absent where it was not placed. */
    line?: number;
    column?: number;
    offset?: number;
}

/** A bound value: a text or a number; a BigInt for an integer a number cannot hold exactly. */
export type BindValue = string | number | bigint | boolean | null;

export interface Conversion {
    /** The AQL text, without a final line feed. */
    query: string;
    warnings: Warning[];
    /** Only with bind: the values of the query's bind parameters ("@collection0", "value0", ...). */
    bindVars?: Record<string, BindValue>;
}

export interface BoundConversion extends Conversion {
    bindVars: Record<string, BindValue>;
}

/** A document the converter refuses, or that has warnings under strict. */
export class ConversionError extends Error {
    name: 'ConversionError';
    /** A stable name: "syntax", "wrong_type", "entity_in_return", ...; under strict, the first warning's kind. */
    readonly kind: string;
    /** The key path of the fault, "relations[2].entityTo". */
    readonly path: string | undefined;
    /**
     * Where the text breaks, or where the key of path stands (under strict,
     * the first warning's): the 1-based line and column (in UTF-8 bytes) and
     * the bytes before the place.
     */
    readonly line: number | undefined;
    readonly column: number | undefined;
    readonly offset: number | undefined;
    /** For a syntax error: what should have stood there, "',' or '}'". */
    readonly expected: string | undefined;
    /** For a reference that points nowhere: the index found at path, and the size of the list it indexes. */
    readonly index: number | undefined;
    readonly count: number | undefined;
    /** Under strict: every warning of the document. */
    readonly warnings: Warning[] | undefined;
}

/** A query document: its JSON text (a string, or a Uint8Array of its UTF-8), or an object serialised with JSON.stringify. */
export type QueryDocument = string | Uint8Array | object;

/**
 * Converts a query document into AQL. Throws ConversionError for a document
 * the converter refuses, and TypeError for a value that is no document
 * (undefined, a number, binary data other than a Uint8Array, an object
 * JSON.stringify cannot serialise).
 */
export function convert(document: QueryDocument, options: ConvertOptions & { bind: true }): BoundConversion;
export function convert(document: QueryDocument, options?: ConvertOptions): Conversion;

/** An entity of a pattern. */
export interface PatternNode {
    index: number;
    collection: string;
    /** Each constraint as the query compares it: 'state == "HI"', 'name LIKE "%a%"'. */
    constraints: string[];
    /** The document's return list names it. */
    returned: boolean;
    /** The query has a block of its own for its documents. */
    block: boolean;
    /** The query reads it nowhere: no block, and no traversal ends at it. */
    leftOut: boolean;
}

/** A relation of a pattern. */
export interface PatternEdge {
    index: number;
    collection: string;
    /** entityFrom and entityTo; -1 for an end that is not set. */
    from: number;
    to: number;
    /** The way its traversal runs; null for a relation left out. */
    direction: 'outbound' | 'inbound' | null;
    depth: { min: number; max: number };
    /** Each constraint on every edge of a path, as the nodes' are written. */
    constraints: string[];
    returned: boolean;
    /** Neither end is set, so the query leaves it out. */
    noEnds: boolean;
}

/** The aggregate a pattern's query returns. */
export interface PatternAggregate {
    /** "COUNT", "AVG", "SUM", ... */
    function: string;
    /** The documents of an entity, or the paths of relation 0. */
    element: 'entity' | 'relation';
    index: number;
    /** Over the paths of relation 0: where on each path. */
    part?: 'firstVertex' | 'lastVertex' | 'edges';
    /** The attribute read; null: the whole element, counted. */
    attribute: string | null;
}

/** The graph a query document describes, as the converter reads it. */
export interface Pattern {
    nodes: PatternNode[];
    edges: PatternEdge[];
    aggregate: PatternAggregate | null;
}

/**
 * The pattern of a query document, taken as convert takes it. Throws
 * ConversionError and TypeError as convert does.
 */
export function pattern(document: QueryDocument): Pattern;

/** The body of the database's cursor request: query and bindVars, with the request's other fields. */
export function cursorBody<Extra extends object = {}>(
    conversion: Conversion,
    options?: Extra,
): Extra & { query: string; bindVars: Record<string, BindValue> };

/** The bytes the module's memory holds now: it grows as documents need, and never shrinks. */
export function memoryBytes(): number;

/** Resolves once the module can convert again after it ran out of memory (browsers may restart it asynchronously). */
export function ready(): Promise<void>;

/** The version of the converter inside, "MAJOR.MINOR.PATCH". */
export const version: string;
