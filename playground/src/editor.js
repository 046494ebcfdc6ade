// The document's editor: JSON with line numbers, the diagnostics marked in
// the text and the gutter with their message on hover, the cursor's place
// told in words, and the place of an entity or relation found in the
// editor's syntax tree.
import { basicSetup } from 'codemirror';
import { EditorView } from '@codemirror/view';
import { EditorSelection } from '@codemirror/state';
import { json } from '@codemirror/lang-json';
import { ensureSyntaxTree } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';

// The parser is given this long to reach the end of a large document.
const parseTimeout = 200;

// Nodes of the JSON syntax tree that are no value: punctuation, and what
// the parser skipped.
const notValues = new Set(['[', ']', ',', '⚠']);

// The node of a value in list `list` of the document's top object, found as
// the reader finds its keys (ASCII letters in any case); null where the
// document has no such value, or is not far enough from broken to tell.
function itemNode(state, list, index) {
    const tree = ensureSyntaxTree(state, state.doc.length, parseTimeout);
    const top = tree?.topNode.getChild('Object');
    if (!top) return null;
    for (const property of top.getChildren('Property')) {
        const name = property.getChild('PropertyName');
        const key = name && state.doc.sliceString(name.from + 1, name.to - 1);
        if (key?.toLowerCase() !== list) continue;
        const items = [];
        for (let child = property.getChild('Array')?.firstChild; child; child = child.nextSibling)
            if (!notValues.has(child.name)) items.push(child);
        return items[index] ?? null;
    }
    return null;
}

/**
 * An editor in parent holding text; onChange(text) after every change,
 * onCursor(line, column) after every move of the cursor.
 */
export function createEditor(parent, { text, label, onChange, onCursor }) {
    const view = new EditorView({
        parent,
        doc: text,
        extensions: [
            basicSetup,
            json(),
            lintGutter(),
            // Long lines wrap, so that a mark is never out of sight to the side.
            EditorView.lineWrapping,
            EditorView.contentAttributes.of({ 'aria-label': label }),
            EditorView.updateListener.of((update) => {
                if (update.docChanged) onChange(update.state.doc.toString());
                if (update.docChanged || update.selectionSet) {
                    const head = update.state.selection.main.head;
                    const line = update.state.doc.lineAt(head);
                    onCursor(line.number, head - line.from + 1);
                }
            }),
        ],
    });

    return {
        view,
        text: () => view.state.doc.toString(),
        setText(next) {
            view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: next }, selection: { anchor: 0 } });
        },
        // Diagnostics as { severity, message, from, to }.
        mark(diagnostics) {
            const length = view.state.doc.length;
            view.dispatch(setDiagnostics(view.state, diagnostics.map((d) => ({
                from: Math.min(d.from, length), to: Math.min(d.to, length), severity: d.severity, message: d.message,
            }))));
        },
        // The offset where list[index] ("entities", 1) begins; null when the
        // document holds none.
        itemPlace: (list, index) => itemNode(view.state, list, index)?.from ?? null,
        moveTo(offset) {
            view.dispatch({ selection: EditorSelection.cursor(Math.min(offset, view.state.doc.length)), scrollIntoView: true });
            view.focus();
        },
    };
}
