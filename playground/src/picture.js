// The picture of a pattern as SVG: entities as boxes, relations as arrows
// from their start to their end, the aggregate as a tag beside what it reads.
// What is returned is drawn with a heavy outline, what the query leaves out
// dashed and faint, so that the picture reads the same without its colours.
import { Graph, layout as dagreLayout } from '@dagrejs/dagre';

const svgNS = 'http://www.w3.org/2000/svg';

// Text sizes and the fonts they are measured in; style.css draws with the same.
const fonts = {
    title: '600 14px system-ui, sans-serif',
    constraint: '12px ui-monospace, monospace',
    caption: '11px system-ui, sans-serif',
};
const lineHeight = { title: 18, constraint: 16, caption: 15 };
const padding = { x: 12, y: 8 };
// The aggregate's tag: the space between it and what it reads, and how far
// its pointed ends reach past its text.
const aggregateGap = 14;
const tagInset = 10;
// The smallest scale a picture is drawn at to fit its room.
const smallestScale = 0.7;

let measureContext = null;
function textWidth(text, font) {
    measureContext ??= document.createElement('canvas').getContext('2d');
    measureContext.font = font;
    return measureContext.measureText(text).width;
}

// A block of text lines, each { text, role }, with the size it takes.
function textBlock(lines) {
    const width = Math.max(...lines.map(({ text, role }) => textWidth(text, fonts[role])));
    const height = lines.reduce((sum, { role }) => sum + lineHeight[role], 0);
    return { lines, width: Math.ceil(width) + 2 * padding.x, height: height + 2 * padding.y };
}

// ---------------------------------------------------------------------------
// What each part says

const entityName = (index) => `n${index}`;
const relationName = (index) => `r${index}`;

function entityCaption(node, edges) {
    const parts = [`entity ${node.index}`];
    if (node.block) {
        parts.push(`LET ${entityName(node.index)}`);
    } else if (node.leftOut) {
        parts.push('left out');
    } else {
        const reaching = edges.find((e) => e.to === node.index && e.from >= 0);
        if (reaching) parts.push(`reached by ${relationName(reaching.index)}`);
    }
    if (node.returned) parts.push('returned');
    return parts.join(' · ');
}

function relationCaption(edge) {
    const parts = [relationName(edge.index)];
    if (edge.noEnds) {
        parts.push('left out: no ends');
    } else {
        parts.push(edge.direction === 'inbound' ? `inbound from ${entityName(edge.to)}` : `outbound from ${entityName(edge.from)}`);
    }
    if (edge.returned) parts.push('returned');
    return parts.join(' · ');
}

function aggregateLines(aggregate) {
    const title = aggregate.attribute === null ? aggregate.function : `${aggregate.function} of .${aggregate.attribute}`;
    return [
        { text: title, role: 'title' },
        { text: `aggregate of ${aggregate.element} ${aggregate.index}`, role: 'caption' },
    ];
}

// ---------------------------------------------------------------------------
// Layout

// The graph's node ids: entities by index, and a vertex of any collection for
// each missing end of a relation.
const entityId = (index) => `e${index}`;
const anyId = (edge, side) => `any${edge.index}${side}`;

/**
 * Lays a pattern out, its arrows running left to right ('LR') or top to
 * bottom ('TB'): boxes { id, kind, x, y, width, height, block, data }
 * (x, y their centres), arrows { edge, points, label }, the aggregate tag,
 * and the size of the whole.
 */
export function layoutPattern(pattern, direction = 'LR') {
    const graph = new Graph({ multigraph: true });
    graph.setGraph({ rankdir: direction, nodesep: 28, ranksep: 70, edgesep: 20, marginx: 16, marginy: 16 });
    graph.setDefaultEdgeLabel(() => ({}));

    // The aggregate's tag sits beside the box or the arrow's label it reads,
    // across the arrows' flow (above it left to right, to its left top to
    // bottom), in room the layout keeps for it there. As much room is kept
    // on the other side, so that the part's centre stays its own.
    const aggregate = pattern.aggregate;
    const tag = aggregate ? textBlock(aggregateLines(aggregate)) : null;
    const across = direction === 'LR' ? 'height' : 'width';
    const along = direction === 'LR' ? 'width' : 'height';
    const tagRoom = tag ? tag[across] + (across === 'width' ? 2 * tagInset : 0) + aggregateGap : 0;
    const reads = (element, index) => aggregate?.element === element && aggregate.index === index;
    const withRoom = (block, element, index) => {
        if (!reads(element, index)) return { width: block.width, height: block.height, tagged: false };
        const tagAlong = along === 'width' ? tag.width + 2 * tagInset : tag.height;
        return { [across]: block[across] + 2 * tagRoom, [along]: Math.max(block[along], tagAlong), tagged: true };
    };

    for (const node of pattern.nodes) {
        const block = textBlock([
            { text: node.collection || '(no collection)', role: 'title' },
            ...node.constraints.map((text) => ({ text, role: 'constraint' })),
            { text: entityCaption(node, pattern.edges), role: 'caption' },
        ]);
        graph.setNode(entityId(node.index), { kind: 'entity', data: node, block, ...withRoom(block, 'entity', node.index) });
    }
    const anyBlock = textBlock([{ text: 'any vertex', role: 'caption' }]);
    const endId = (edge, side) => {
        const index = side === 'from' ? edge.from : edge.to;
        if (index >= 0) return entityId(index);
        const id = anyId(edge, side);
        graph.setNode(id, { kind: 'any', data: edge, block: anyBlock, width: anyBlock.width, height: anyBlock.height });
        return id;
    };
    for (const edge of pattern.edges) {
        const depth = `${edge.depth.min}..${edge.depth.max}`;
        const block = textBlock([
            { text: `${edge.collection || '(no collection)'}  ${depth}`, role: 'title' },
            ...edge.constraints.map((text) => ({ text, role: 'constraint' })),
            { text: relationCaption(edge), role: 'caption' },
        ]);
        graph.setEdge(endId(edge, 'from'), endId(edge, 'to'),
            { data: edge, block, ...withRoom(block, 'relation', edge.index), labelpos: 'c' }, `r${edge.index}`);
    }
    dagreLayout(graph);

    // Each part's own rectangle { x, y, width, height } (x, y its centre).
    const ownPlace = (label) => ({ x: label.x, y: label.y, width: label.block.width, height: label.block.height });
    const boxes = graph.nodes().map((id) => {
        const node = graph.node(id);
        return { id, kind: node.kind, data: node.data, block: node.block, tagged: node.tagged, ...ownPlace(node) };
    });
    const boxOf = new Map(boxes.map((box) => [box.id, box]));
    const arrows = graph.edges().map((key) => {
        const label = graph.edge(key);
        // The layout ends an arrow on the room kept for a tag; it is made to
        // end on the box itself.
        const points = [...label.points];
        const from = boxOf.get(key.v);
        const to = boxOf.get(key.w);
        if (from.tagged) points[0] = border(from, points[1]);
        if (to.tagged) points[points.length - 1] = border(to, points[points.length - 2]);
        return { edge: label.data, points, label: { block: label.block, tagged: label.tagged, ...ownPlace(label) } };
    });

    const part = [...boxes, ...arrows.map((a) => a.label)].find((p) => p.tagged);
    let tagPlace = null;
    if (part) {
        const offset = part[across] / 2 + aggregateGap + (tagRoom - aggregateGap) / 2;
        const x = direction === 'LR' ? part.x : part.x - offset;
        const y = direction === 'LR' ? part.y - offset : part.y;
        // The dotted line from the tag's edge to the part's.
        const reads = direction === 'LR'
            ? { x1: x, y1: y + tag.height / 2, x2: x, y2: part.y - part.height / 2 }
            : { x1: x + tag.width / 2 + tagInset, y1: y, x2: part.x - part.width / 2, y2: y };
        tagPlace = { data: aggregate, block: tag, x, y, reads };
    }
    const { width, height } = graph.graph();
    return { boxes, arrows, aggregate: tagPlace, width, height };
}

// Where the line from a box's centre towards point leaves the box.
function border(box, point) {
    const dx = point.x - box.x;
    const dy = point.y - box.y;
    if (dx === 0 && dy === 0) return { x: box.x, y: box.y };
    const scale = Math.min(dx === 0 ? Infinity : box.width / 2 / Math.abs(dx), dy === 0 ? Infinity : box.height / 2 / Math.abs(dy));
    return { x: box.x + dx * scale, y: box.y + dy * scale };
}

// ---------------------------------------------------------------------------
// Drawing

function element(name, attributes = {}, parent = null) {
    const node = document.createElementNS(svgNS, name);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
    parent?.append(node);
    return node;
}

// Draws a text block centred on (x, y).
function drawText(parent, block, x, y) {
    let top = y - block.height / 2 + padding.y;
    for (const { text, role } of block.lines) {
        const line = element('text', { x, y: top + lineHeight[role] * 0.75, class: `text-${role}`, 'text-anchor': 'middle' }, parent);
        line.textContent = text;
        top += lineHeight[role];
    }
}

// A smooth path through the layout's points.
function pathOf(points) {
    let d = `M ${points[0].x} ${points[0].y}`;
    for (let i = 1; i < points.length - 1; i++) {
        const mid = { x: (points[i].x + points[i + 1].x) / 2, y: (points[i].y + points[i + 1].y) / 2 };
        d += ` Q ${points[i].x} ${points[i].y} ${i === points.length - 2 ? `${points[i + 1].x} ${points[i + 1].y}` : `${mid.x} ${mid.y}`}`;
    }
    if (points.length === 2) d += ` L ${points[1].x} ${points[1].y}`;
    return d;
}

function styleOf({ returned, leftOut }) {
    return leftOut ? 'left-out' : returned ? 'returned' : 'plain';
}

function arrowMarkers(defs) {
    for (const style of ['returned', 'plain', 'left-out']) {
        const marker = element('marker', {
            id: `arrow-${style}`, viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 7, markerHeight: 7, orient: 'auto-start-reverse',
            class: `marker-${style}`,
        }, defs);
        element('path', { d: 'M 0 0 L 10 5 L 0 10 z' }, marker);
    }
}

function describe(pattern) {
    const entities = pattern.nodes.length === 1 ? '1 entity' : `${pattern.nodes.length} entities`;
    const relations = pattern.edges.length === 1 ? '1 relation' : `${pattern.edges.length} relations`;
    const parts = [`The pattern: ${entities}, ${relations}`];
    for (const node of pattern.nodes)
        parts.push(`${node.collection} (${entityCaption(node, pattern.edges)}${node.constraints.length ? `; ${node.constraints.join(', ')}` : ''})`);
    for (const edge of pattern.edges) {
        const end = (i) => (i >= 0 ? `entity ${i}` : 'any vertex');
        parts.push(`${edge.collection} ${edge.depth.min}..${edge.depth.max} from ${end(edge.from)} to ${end(edge.to)} (${relationCaption(edge)})`);
    }
    if (pattern.aggregate) parts.push(aggregateLines(pattern.aggregate).map((l) => l.text).join(', '));
    return parts.join('. ') + '.';
}

// Makes a part of the picture a control: a click, Enter or Space calls choose.
function chooser(group, label, choose) {
    group.setAttribute('tabindex', '0');
    group.setAttribute('role', 'button');
    group.setAttribute('aria-label', label);
    group.addEventListener('click', choose);
    group.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        choose();
    });
}

/**
 * Draws pattern into container, replacing what it held; a chosen entity or
 * relation calls onChoose('entities' or 'relations', index).
 */
export function drawPattern(container, pattern, onChoose = () => {}) {
    // Left to right reads best; where that is too wide for the container,
    // top to bottom when it is narrower.
    let laid = layoutPattern(pattern, 'LR');
    const room = container.clientWidth;
    if (room > 0 && laid.width > room) {
        const downwards = layoutPattern(pattern, 'TB');
        if (downwards.width < laid.width) laid = downwards;
    }
    // A group rather than an image: its entities and relations are controls.
    // Shrunk to its room, but not below a size its text can be read at:
    // past that the room scrolls.
    const roomHeight = container.clientHeight;
    const fit = Math.min(1, room > 0 ? room / laid.width : 1, roomHeight > 0 ? roomHeight / laid.height : 1);
    const scale = Math.max(fit, smallestScale);
    const svg = element('svg', {
        viewBox: `0 0 ${laid.width} ${laid.height}`, width: laid.width * scale, height: laid.height * scale, role: 'group',
        class: 'pattern',
    });
    element('title', {}, svg).textContent = 'The pattern of the query';
    element('desc', {}, svg).textContent = describe(pattern);
    arrowMarkers(element('defs', {}, svg));

    for (const { edge, points, label } of laid.arrows) {
        const style = styleOf({ returned: edge.returned, leftOut: edge.noEnds });
        const group = element('g', {
            class: `relation ${style}`, 'data-relation': edge.index, 'data-from': edge.from, 'data-to': edge.to,
            'data-returned': edge.returned, 'data-no-ends': edge.noEnds,
        }, svg);
        chooser(group, `Relation ${edge.index}, ${edge.collection}: show it in the document`, () => onChoose('relations', edge.index));
        element('path', { d: pathOf(points), class: 'arrow', 'marker-end': `url(#arrow-${style})` }, group);
        const { block } = label;
        element('rect', { x: label.x - block.width / 2, y: label.y - block.height / 2, width: block.width, height: block.height, rx: 4, class: 'label' }, group);
        drawText(group, block, label.x, label.y);
    }

    for (const box of laid.boxes) {
        const { x, y, width, height } = box;
        if (box.kind === 'any') {
            const group = element('g', { class: 'any', 'data-any': box.id }, svg);
            element('ellipse', { cx: x, cy: y, rx: width / 2, ry: height / 2 }, group);
            drawText(group, box.block, x, y);
            continue;
        }
        const node = box.data;
        const style = styleOf(node);
        const group = element('g', {
            class: `entity ${style}`, 'data-entity': node.index, 'data-returned': node.returned, 'data-left-out': node.leftOut,
            'data-block': node.block,
        }, svg);
        chooser(group, `Entity ${node.index}, ${node.collection}: show it in the document`, () => onChoose('entities', node.index));
        element('rect', { x: x - width / 2, y: y - height / 2, width, height, rx: 6, class: 'box' }, group);
        // A returned entity's box has a second, inner outline.
        if (node.returned) element('rect', { x: x - width / 2 + 3, y: y - height / 2 + 3, width: width - 6, height: height - 6, rx: 4, class: 'inner' }, group);
        drawText(group, box.block, x, y);
    }

    if (laid.aggregate) {
        const { x, y, block, reads, data } = laid.aggregate;
        const group = element('g', { class: 'aggregate', 'data-aggregate': `${data.element} ${data.index}` }, svg);
        element('line', { ...reads, class: 'reads' }, group);
        const w = block.width / 2;
        const h = block.height / 2;
        // A hexagon: a shape no other part of the picture has.
        const corners = [[x - w - tagInset, y], [x - w, y - h], [x + w, y - h], [x + w + tagInset, y], [x + w, y + h], [x - w, y + h]];
        element('polygon', { points: corners.join(' ') }, group);
        drawText(group, block, x, y);
    }
    container.replaceChildren(svg);
    return laid;
}
