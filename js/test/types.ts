// How a TypeScript caller uses the package; the declarations must accept
// every line as it stands, and the lines marked @ts-expect-error not.
import { convert, cursorBody, ConversionError, memoryBytes, pattern, ready, version } from '../query2aql.js';
import type { BindValue, Conversion, Pattern, Warning } from '../query2aql.js';

const plain: Conversion = convert({ return: { entities: [0] }, entities: [{ type: 'airports' }] });
const text: string = plain.query;
const warnings: Warning[] = plain.warnings;
const kinds: string[] = warnings.map((w) => `${w.kind} ${w.path} ${w.message}`);
const places: (number | undefined)[] = warnings.map((w) => w.line ?? w.column ?? w.offset);
const oneLine: string = convert({ return: { entities: [0] }, entities: [{ type: 'airports' }] }, { compact: true }).query;
// @ts-expect-error: a warning's place may be absent
const column: number = warnings[0].column;

const bound = convert('{"return":{"entities":[0]},"entities":[{"type":"airports"}]}', { bind: true, strict: false });
const value: BindValue = bound.bindVars['@collection0'];
const body: { query: string; bindVars: Record<string, BindValue>; count: boolean } = cursorBody(bound, { count: true });

try {
    convert('{', { strict: true });
} catch (error) {
    if (error instanceof ConversionError) {
        const place: [string, string | undefined, number | undefined, number | undefined] = [error.kind, error.path, error.line, error.index];
        console.log(place, error.message, error.warnings?.length);
    }
}

const graph: Pattern = pattern({ return: { entities: [0] }, entities: [{ type: 'airports' }] });
const boxes: string[] = graph.nodes.map((n) => `${n.collection} ${n.constraints.join(' ')} ${n.returned} ${n.block} ${n.leftOut}`);
const arrows: number[] = graph.edges.map((e) => e.from + e.to + e.depth.min + e.depth.max);
const way: 'outbound' | 'inbound' | null = graph.edges[0]?.direction ?? null;
const reads: string | null = graph.aggregate && `${graph.aggregate.element} ${graph.aggregate.index} ${graph.aggregate.part ?? ''}`;
console.log(boxes, arrows, way, reads);
// @ts-expect-error: an aggregate's element is an entity or a relation
const element: 'paths' | undefined = graph.aggregate?.element;

// @ts-expect-error: bindVars is there only with bind
const missing: Record<string, BindValue> = plain.bindVars;
// @ts-expect-error: a number is no document
convert(42);

const size: number = memoryBytes();
const pending: Promise<void> = ready();
const release: string = version;
console.log(text, kinds, value, body, missing, size, pending, release, element);
