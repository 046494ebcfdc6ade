// The place of a key path ("relations[1].depth.min") in a document's text,
// for the errors and warnings that come with a path but no line and column.
// It stands in for the library's own key positions until the package gives
// them, and has one entry point, keyPlace, so that it can be swapped.
//
// The text is scanned once into the places of its values and keys; the path
// is then followed as far as the text goes, so that a path into something
// the document lacks lands on the deepest part that is there. Keys match
// without regard to ASCII case, as the reader matches them; the path of a key
// given twice lands on its second member, the one the reader refused.

// A value: its place, and its members (objects) or items (arrays).
//   { from, to, members: [{ key, from, to, value }] } or { from, to, items: [value] }

class Scanner {
    constructor(text) {
        this.text = text;
        this.at = 0;
    }

    fail() {
        throw new SyntaxError('not a JSON text');
    }

    skipSpace() {
        const text = this.text;
        while (this.at < text.length && ' \t\n\r'.includes(text[this.at])) this.at++;
    }

    string() {
        const text = this.text;
        const from = this.at;
        let i = from + 1;
        while (i < text.length && text[i] !== '"') i += text[i] === '\\' ? 2 : 1;
        if (i >= text.length) this.fail();
        this.at = i + 1;
        return { from, to: this.at, text: JSON.parse(text.slice(from, this.at)) };
    }

    value(depth) {
        if (depth > 1100) this.fail();
        this.skipSpace();
        const c = this.text[this.at];
        if (c === '{') return this.object(depth);
        if (c === '[') return this.array(depth);
        if (c === '"') {
            const { from, to } = this.string();
            return { from, to };
        }
        const from = this.at;
        while (this.at < this.text.length && !',]} \t\n\r'.includes(this.text[this.at])) this.at++;
        if (this.at === from) this.fail();
        return { from, to: this.at };
    }

    // The items of a list that closes with `close`, each read by `item`.
    list(close, item) {
        const from = this.at++;
        this.skipSpace();
        if (this.text[this.at] === close) return { from, to: ++this.at, entries: [] };
        const entries = [];
        for (;;) {
            entries.push(item());
            this.skipSpace();
            const c = this.text[this.at++];
            if (c === close) return { from, to: this.at, entries };
            if (c !== ',') this.fail();
        }
    }

    object(depth) {
        const { from, to, entries } = this.list('}', () => {
            this.skipSpace();
            if (this.text[this.at] !== '"') this.fail();
            const key = this.string();
            this.skipSpace();
            if (this.text[this.at++] !== ':') this.fail();
            return { key: key.text, from: key.from, to: key.to, value: this.value(depth + 1) };
        });
        return { from, to, members: entries };
    }

    array(depth) {
        const { from, to, entries } = this.list(']', () => this.value(depth + 1));
        return { from, to, items: entries };
    }
}

function scan(text) {
    try {
        const scanner = new Scanner(text);
        return scanner.value(0);
    } catch {
        return null;
    }
}

// The last text scanned: a document's diagnostics ask for many paths in it.
let last = { text: null, root: null };
function scanned(text) {
    if (last.text !== text) last = { text, root: scan(text) };
    return last.root;
}

// "relations[1].depth" as ["relations", 1, "depth"].
function steps(path) {
    const out = [];
    for (const [, key, index] of path.matchAll(/([^.[\]]+)|\[(\d+)\]/g)) out.push(key ?? Number(index));
    return out;
}

const lower = (s) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

// The member a key names, in any case: a key given twice, in one spelling or
// two, is refused at its second member.
function member(members, key) {
    const matches = members.filter((m) => lower(m.key) === lower(key));
    return matches[matches.length > 1 ? 1 : 0];
}

/**
 * The place of path in text as { from, to } (UTF-16 offsets): the key of a
 * member, or the item of an array; the whole document for an empty path.
 * Null when the text is no JSON text.
 */
export function keyPlace(text, path) {
    const root = scanned(text);
    if (root === null) return null;
    let place = { from: root.from, to: root.to };
    let value = root;
    for (const step of steps(path ?? '')) {
        if (typeof step === 'number') {
            const item = value.items?.[step];
            if (item === undefined) break;
            place = { from: item.from, to: item.to };
            value = item;
        } else {
            const found = value.members ? member(value.members, step) : undefined;
            if (found === undefined) break;
            place = { from: found.from, to: found.to };
            value = found.value;
        }
    }
    return place;
}
