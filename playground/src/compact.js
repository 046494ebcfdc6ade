// The compact form of a query, for display: the same tokens in the same
// order, on one line. The converter has no compact option of its own; this
// writes what the command's --compact writes.
//
// Outside quoted literals every run of white space that holds a tab, a line
// feed or a carriage return becomes one blank, a run of blanks alone stays as
// written, and runs at the very start and end are dropped. Literals ("...",
// '...' and `...`, a backslash escaping the character after it) keep their
// value; their control characters are written as escapes so that the line
// never breaks.

const space = /[ \t\n\r]+/y;
const word = /[^ \t\n\r"'`]+/y;
// A control character, and the backslashes just before it.
const control = /(\\*)([\x00-\x1f\x7f])/g;

const shortEscapes = { '\n': 'n', '\r': 'r', '\t': 't' };

function escapeControl(c) {
    return shortEscapes[c] ?? `u${c.charCodeAt(0).toString(16).padStart(4, '0')}`;
}

// A control character right after an escaping backslash takes the letters of
// its escape alone, the backslash being there already.
function escapedLiteral(text) {
    return text.replace(control, (match, backslashes, c) =>
        backslashes.length % 2 === 1 ? backslashes + escapeControl(c) : `${backslashes}\\${escapeControl(c)}`);
}

// The position just past the literal that opens at text[open]; an
// unterminated one runs to the end.
function literalEnd(text, open) {
    const quote = text[open];
    for (let i = open + 1; i < text.length; i++) {
        if (text[i] === '\\') i++;
        else if (text[i] === quote) return i + 1;
    }
    return text.length;
}

function matchAt(pattern, text, at) {
    pattern.lastIndex = at;
    return pattern.exec(text)[0];
}

export function compact(text) {
    let out = '';
    let at = 0;
    while (at < text.length) {
        const c = text[at];
        if (c === '"' || c === "'" || c === '`') {
            const end = literalEnd(text, at);
            out += escapedLiteral(text.slice(at, end));
            at = end;
        } else if (c === ' ' || c === '\t' || c === '\n' || c === '\r') {
            const run = matchAt(space, text, at);
            const inside = at > 0 && at + run.length < text.length;
            if (inside) out += /^ +$/.test(run) ? run : ' ';
            at += run.length;
        } else {
            const token = matchAt(word, text, at);
            out += token;
            at += token.length;
        }
    }
    return out;
}
