// The page: the editor, the AQL in its chosen form, the diagnostics and the
// picture, all updated shortly after each change to the document.
import './style.css';
import { encodeDocument, decodeDocument } from './address.js';
import { bindVarsText, convertText, requestBodyText, version } from './conversion.js';
import { createEditor } from './editor.js';
import { examples } from './examples.js';
import { drawPattern } from './picture.js';

// Typing runs the conversion once the keys pause this long; a conversion and
// its picture take a few milliseconds, so the pause is kept short.
const typingPause = 25;
// The most entities and relations drawn: the layout's time grows faster
// than their number, and a larger picture would not be read anyway.
const largestPicture = 200;
// The address is written less often: it is compressed, and a history entry
// replaced each time.
const addressPause = 400;

const $ = (id) => document.getElementById(id);
const ui = {
    example: $('example'),
    share: $('share'),
    version: $('version'),
    editor: $('editor'),
    cursor: $('cursor'),
    diagnostics: $('diagnostics'),
    diagnosticCount: $('diagnostic-count'),
    bind: $('mode-bind'),
    inline: $('mode-inline'),
    compact: $('compact'),
    copy: $('copy'),
    aql: $('aql'),
    aqlNote: $('aql-note'),
    bindVarsSection: $('bindvars-section'),
    bindVars: $('bindvars'),
    picture: $('picture'),
    pictureNote: $('picture-note'),
    status: $('status'),
};

// The time of the last key pressed, for the time from a keystroke to the
// page showing its result.
let keyTime = null;
let lastResult = null;

function announce(message) {
    ui.status.textContent = message;
}

function severityWord(severity) {
    return severity === 'error' ? 'Error' : 'Warning';
}

function showDiagnostics(text, diagnostics) {
    const items = diagnostics.map((d) => {
        const before = text.slice(0, d.from);
        const line = before.split('\n').length;
        const column = d.from - before.lastIndexOf('\n');
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.className = `diagnostic ${d.severity}`;
        button.innerHTML = '<span class="icon" aria-hidden="true"></span><span class="severity"></span><span class="place"></span><span class="message"></span>';
        button.querySelector('.severity').textContent = severityWord(d.severity);
        button.querySelector('.place').textContent = `${line}:${column}`;
        button.querySelector('.message').textContent = d.message;
        button.setAttribute('aria-label', `${severityWord(d.severity)} at line ${line}, column ${column}: ${d.message}`);
        button.addEventListener('click', () => editor.moveTo(d.from));
        item.append(button);
        return item;
    });
    if (items.length === 0) {
        const none = document.createElement('li');
        none.className = 'none';
        none.textContent = 'No errors or warnings.';
        items.push(none);
    }
    ui.diagnostics.replaceChildren(...items);
    const errors = diagnostics.filter((d) => d.severity === 'error').length;
    const warnings = diagnostics.length - errors;
    ui.diagnosticCount.textContent = diagnostics.length === 0 ? '' : [
        errors ? `${errors} error${errors > 1 ? 's' : ''}` : '',
        warnings ? `${warnings} warning${warnings > 1 ? 's' : ''}` : '',
    ].filter(Boolean).join(', ');
}

// Moves the cursor to an entity or relation of the document, chosen in the picture.
function showInDocument(list, index) {
    const place = editor.itemPlace(list, index);
    if (place !== null) editor.moveTo(place);
}

function showPattern(pattern) {
    const parts = pattern.nodes.length + pattern.edges.length;
    ui.picture.classList.remove('stale');
    if (parts > largestPicture) {
        ui.picture.replaceChildren();
        ui.pictureNote.textContent = `The pattern has ${pattern.nodes.length} entities and ${pattern.edges.length} relations; `
            + `the picture is drawn for at most ${largestPicture} of them together.`;
        ui.pictureNote.hidden = false;
        return;
    }
    drawPattern(ui.picture, pattern, showInDocument);
    ui.pictureNote.hidden = true;
}

function update() {
    const started = performance.now();
    const text = editor.text();
    const bind = ui.bind.checked;
    const result = convertText(text, { bind, compact: ui.compact.checked });
    editor.mark(result.diagnostics);
    showDiagnostics(text, result.diagnostics);
    ui.bindVarsSection.hidden = !bind || result.error !== undefined;
    ui.copy.textContent = bind ? 'Copy request body' : 'Copy AQL';
    if (result.error) {
        ui.aql.textContent = '';
        ui.aql.hidden = true;
        ui.aqlNote.textContent = 'The document converts to no query: see the error under Diagnostics.';
        ui.aqlNote.hidden = false;
        ui.bindVars.textContent = '';
        ui.picture.classList.add('stale');
        ui.pictureNote.textContent = 'The picture shows the last document that converted.';
        ui.pictureNote.hidden = lastResult === null;
        ui.copy.disabled = true;
    } else {
        ui.aql.textContent = result.query;
        ui.aql.hidden = false;
        ui.aqlNote.hidden = true;
        ui.bindVars.textContent = bind ? bindVarsText(result.bindVars) : '';
        showPattern(result.pattern);
        ui.copy.disabled = false;
        lastResult = result;
    }
    const finished = performance.now();
    // Read by the browser test; shown to nobody.
    ui.aql.dataset.convertMs = (finished - started).toFixed(2);
    if (keyTime !== null) {
        ui.aql.dataset.keystrokeMs = (finished - keyTime).toFixed(2);
        keyTime = null;
    }
    ui.aql.dataset.updates = String(Number(ui.aql.dataset.updates ?? 0) + 1);
}

// ---------------------------------------------------------------------------
// Scheduling

let updateTimer = 0;
let addressTimer = 0;

function scheduleUpdate() {
    clearTimeout(updateTimer);
    updateTimer = setTimeout(update, typingPause);
}

// The address's fragment replaced, which adds no history entry and fires no
// hashchange.
async function writeAddress() {
    history.replaceState(null, '', `#${await encodeDocument(editor.text())}`);
}

function scheduleAddress() {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(writeAddress, addressPause);
}

function documentChanged() {
    scheduleUpdate();
    scheduleAddress();
    const example = examples.find((e) => e.text === editor.text());
    ui.example.value = example ? example.name : '';
}

// ---------------------------------------------------------------------------
// Controls

async function copyText(text, what) {
    try {
        await navigator.clipboard.writeText(text);
        announce(`${what} copied.`);
    } catch {
        announce(`${what} could not be copied: the browser refused the clipboard.`);
    }
}

function setUpControls() {
    for (const { name } of examples) {
        const option = document.createElement('option');
        option.value = name;
        option.textContent = `${name}.json`;
        ui.example.append(option);
    }
    ui.example.addEventListener('change', () => {
        const example = examples.find((e) => e.name === ui.example.value);
        if (example) editor.setText(example.text);
    });
    for (const control of [ui.bind, ui.inline, ui.compact]) control.addEventListener('change', update);
    ui.copy.addEventListener('click', () => {
        if (!lastResult || ui.copy.disabled) return;
        if (ui.bind.checked) {
            copyText(requestBodyText(lastResult), 'The query and its bindVars');
        } else {
            copyText(lastResult.query, 'The AQL');
        }
    });
    ui.share.addEventListener('click', async () => {
        await writeAddress();
        copyText(location.href, 'The link to this document');
    });
    // A link to another document typed or pasted into the address.
    window.addEventListener('hashchange', async () => {
        const text = await decodeDocument(location.hash);
        if (text !== null) editor.setText(text);
    });
    // The picture is laid out for its room: again when the window's width changes.
    let width = window.innerWidth;
    window.addEventListener('resize', () => {
        if (window.innerWidth === width || lastResult === null || ui.picture.classList.contains('stale')) return;
        width = window.innerWidth;
        showPattern(lastResult.pattern);
    });
    // Any key pressed in the editor starts the clock of its update.
    ui.editor.addEventListener('keydown', (event) => {
        keyTime = event.timeStamp;
    }, true);
    ui.version.textContent = `converter ${version}`;
}

// ---------------------------------------------------------------------------
// Start

const fromAddress = await decodeDocument(location.hash);
const initial = fromAddress ?? examples.find((e) => e.name === 'airports')?.text ?? examples[0]?.text ?? '{}';
const editor = createEditor(ui.editor, {
    text: initial,
    label: 'Query document (JSON)',
    onChange: documentChanged,
    onCursor: (line, column) => {
        ui.cursor.textContent = `Line ${line}, column ${column}`;
    },
});
setUpControls();
ui.example.value = examples.find((e) => e.text === initial)?.name ?? '';
if (fromAddress === null && location.hash !== '') announce('The address holds no document this page can read; the airports example is shown.');
update();
document.body.dataset.ready = 'true';
