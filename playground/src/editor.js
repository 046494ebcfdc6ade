// The document's editor: JSON with line numbers, the diagnostics marked in
// the text and the gutter with their message on hover, and the cursor's
// place told in words.
import { basicSetup } from 'codemirror';
import { EditorView } from '@codemirror/view';
import { EditorSelection } from '@codemirror/state';
import { json } from '@codemirror/lang-json';
import { lintGutter, setDiagnostics } from '@codemirror/lint';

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
        moveTo(offset) {
            view.dispatch({ selection: EditorSelection.cursor(Math.min(offset, view.state.doc.length)), scrollIntoView: true });
            view.focus();
        },
    };
}
