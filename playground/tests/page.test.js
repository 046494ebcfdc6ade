// The built page in Debian's Chromium: each example's AQL against the
// command's, the marks of broken documents at their places, bind mode's
// bindVars, the picture against each example's pattern, the address that
// shares a document, keyboard use; and, printed, the time from a keystroke
// to the updated page and the built page's size.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { commandOutput, launchBrowser, playground, repository, screenshotPath, serveBuiltPage } from './browser.js';

const examples = readdirSync(join(repository, 'examples'))
    .filter((name) => name.endsWith('.json'))
    .map((name) => ({ name: name.replace(/\.json$/, ''), file: join(repository, 'examples', name) }));

let server;
let browser;
let page;
const pageErrors = [];

before(async () => {
    server = await serveBuiltPage();
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await open(server.url);
});

after(async () => {
    assert.deepEqual(pageErrors, [], 'the page threw');
    await browser?.close();
    await server?.close();
});

async function open(url) {
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]');
}

// The number of updates the page has made; the next one is awaited with settled.
const updates = () => page.$eval('#aql', (aql) => Number(aql.dataset.updates));

async function settled(before) {
    await page.waitForFunction((n) => Number(document.getElementById('aql').dataset.updates) > n, before);
}

// Replaces the editor's text with a paste. The editor draws only the lines
// in sight, so a long text is not read back.
async function replaceDocument(text) {
    const count = await updates();
    await page.click('.cm-content');
    await page.keyboard.press('Control+A');
    await page.$eval('.cm-content', (content, pasted) => {
        const data = new DataTransfer();
        data.setData('text/plain', pasted);
        content.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
    await settled(count);
    if (text.length < 10_000) assert.equal(await editorText(), text);
}

// The editor's text, line by line as it shows it.
const shownText = (on) => on.$$eval('.cm-content > .cm-line', (lines) => lines.map((line) => line.textContent).join('\n'));
const editorText = () => shownText(page);

async function chooseExample(name) {
    if ((await page.$eval('#example', (select) => select.value)) === name) return;
    const count = await updates();
    await page.selectOption('#example', name);
    await settled(count);
}

async function setMode({ bind, compact }) {
    for (const [control, on] of [[bind ? '#mode-bind' : '#mode-inline', true], ['#compact', compact]]) {
        if ((await page.isChecked(control)) === on) continue;
        const count = await updates();
        await page.setChecked(control, on);
        await settled(count);
    }
}

const aqlText = () => page.$eval('#aql', (aql) => aql.textContent);

// The picture as the test reads it: each entity box, each arrow with where
// its path starts and ends, and whether those lie on the boxes they join.
function readPicture() {
    return page.$eval('#picture svg', (svg) => {
        const box = (g) => {
            const r = g.querySelector('rect, ellipse').getBBox();
            return { left: r.x, right: r.x + r.width, top: r.y, bottom: r.y + r.height };
        };
        const near = (point, b) => point.x >= b.left - 6 && point.x <= b.right + 6 && point.y >= b.top - 6 && point.y <= b.bottom + 6;
        const entities = [...svg.querySelectorAll('g.entity')].map((g) => ({
            index: Number(g.dataset.entity),
            returned: g.dataset.returned === 'true',
            leftOut: g.dataset.leftOut === 'true',
            text: [...g.querySelectorAll('text')].map((t) => t.textContent),
        }));
        const boxes = new Map([...svg.querySelectorAll('g.entity')].map((g) => [Number(g.dataset.entity), box(g)]));
        const anyBoxes = [...svg.querySelectorAll('g.any')].map(box);
        const arrows = [...svg.querySelectorAll('g.relation')].map((g) => {
            const path = g.querySelector('path.arrow');
            const start = path.getPointAtLength(0);
            const end = path.getPointAtLength(path.getTotalLength());
            const from = Number(g.dataset.from);
            const to = Number(g.dataset.to);
            const joins = (point, index) => (index >= 0 ? near(point, boxes.get(index)) : anyBoxes.some((b) => near(point, b)));
            return {
                index: Number(g.dataset.relation), from, to, returned: g.dataset.returned === 'true',
                text: [...g.querySelectorAll('text')].map((t) => t.textContent),
                joinsEnds: joins(start, from) && joins(end, to),
            };
        });
        const aggregate = svg.querySelector('g.aggregate');
        const aggregateText = aggregate ? [...aggregate.querySelectorAll('text')].map((t) => t.textContent) : null;
        return { entities, arrows, anyVertices: anyBoxes.length, aggregate: aggregateText };
    });
}

// What each example's picture must show.
const pictures = {
    airports: {
        entities: [{ index: 0, returned: true, leftOut: false, text: ['airports', 'state == "HI"', 'entity 0 · LET n0 · returned'] }],
        arrows: [],
        anyVertices: 0,
        aggregate: null,
    },
    flight: {
        entities: [
            { index: 0, returned: true, leftOut: false, text: ['airports', 'city == "San Francisco"', 'entity 0 · reached by r0 · returned'] },
            { index: 1, returned: true, leftOut: false, text: ['airports', 'state == "HI"', 'entity 1 · LET n1 · returned'] },
        ],
        arrows: [{ index: 0, from: 1, to: 0, returned: true, text: ['flights  1..3', 'Day == 15', 'r0 · outbound from n1 · returned'], joinsEnds: true }],
        anyVertices: 0,
        aggregate: null,
    },
    count: {
        entities: [{
            index: 0, returned: true, leftOut: false,
            text: ['airports', 'country == "USA"', 'name LIKE "%International%"', 'entity 0 · LET n0 · returned'],
        }],
        arrows: [{ index: 0, from: 0, to: -1, returned: true, text: ['flights  1..1', 'Distance > 1000', 'r0 · outbound from n0 · returned'], joinsEnds: true }],
        anyVertices: 1,
        aggregate: ['COUNT', 'aggregate of relation 0'],
    },
};

describe('each example', () => {
    test('has a picture to check', () => {
        assert.deepEqual(examples.map((e) => e.name).sort(), Object.keys(pictures).sort());
    });

    for (const { name, file } of examples) {
        test(`${name}: the AQL in every form is the command's, and the picture its pattern`, async () => {
            await chooseExample(name);
            assert.equal(await editorText(), readFileSync(file, 'utf8'));
            assert.equal(await page.$$eval('.diagnostic', (d) => d.length), 0);

            await setMode({ bind: false, compact: false });
            assert.equal(await aqlText(), commandOutput(file));
            assert.deepEqual(await readPicture(), pictures[name]);
            await page.screenshot({ path: screenshotPath(`example-${name}`) });

            await setMode({ bind: false, compact: true });
            assert.equal(await aqlText(), commandOutput(file, '--compact'));

            await setMode({ bind: true, compact: false });
            const bound = JSON.parse(commandOutput(file, '--bind'));
            assert.equal(await aqlText(), bound.query);
            assert.ok(await page.isVisible('#bindvars'));
            assert.deepEqual(JSON.parse(await page.$eval('#bindvars', (p) => p.textContent)), bound.bindVars);
            await page.screenshot({ path: screenshotPath(`example-${name}-bind`) });

            await setMode({ bind: true, compact: true });
            assert.equal(await aqlText(), JSON.parse(commandOutput(file, '--bind', '--compact')).query);

            await setMode({ bind: false, compact: false });
            assert.ok(!(await page.isVisible('#bindvars')));
        });
    }

    test('in a narrow window, with its arrows downwards, still joins its boxes', async () => {
        await page.setViewportSize({ width: 420, height: 900 });
        try {
            for (const { name } of examples) {
                await chooseExample(name);
                assert.deepEqual(await readPicture(), pictures[name]);
                const downwards = await page.$$eval('#picture path.arrow', (paths) =>
                    paths.every((path) => path.getPointAtLength(path.getTotalLength()).y > path.getPointAtLength(0).y));
                assert.ok(downwards, `${name}: every arrow runs downwards`);
            }
            await page.screenshot({ path: screenshotPath('narrow-count'), fullPage: true });
        } finally {
            await page.setViewportSize({ width: 1400, height: 900 });
        }
    });

    test('keystroke to updated AQL and picture', async () => {
        const times = [];
        for (const { name } of examples) {
            await chooseExample(name);
            const samples = [];
            for (let i = 0; i < 5; i++) {
                await page.click('.cm-content');
                await page.keyboard.press('Control+End');
                const count = await updates();
                await page.keyboard.press('Space');
                await settled(count);
                samples.push(await page.$eval('#aql', (aql) => ({ keystroke: Number(aql.dataset.keystrokeMs), convert: Number(aql.dataset.convertMs) })));
            }
            samples.sort((a, b) => a.keystroke - b.keystroke);
            const median = samples[2];
            times.push(`${name}: ${median.keystroke.toFixed(1)} ms from the key (the page's own work ${median.convert.toFixed(1)} ms)`);
        }
        // A target to report, not a check: the machine's load decides it.
        console.log(`keystroke to updated page, median of 5:\n  ${times.join('\n  ')}`);
    });
});

describe('a broken document', () => {
    // Each document's first diagnostic: where it is marked (line and column
    // counted in characters), its severity, and a part of its message.
    const cases = [
        {
            name: 'missing comma',
            text: '{\n  "entities": [\n    {"type": "a"}\n    {"type": "b"}\n  ]\n}',
            line: 4, column: 5, severity: 'error', message: "expected ',' or ']'",
        },
        {
            name: 'a column after a character of two UTF-8 bytes',
            text: '{"entities": [{"type": "é" "b"}]}',
            line: 1, column: 28, severity: 'error', message: "expected ',' or '}'",
        },
        {
            name: 'a reference to no entity, placed at its key path',
            text: '{\n  "return": {"entities": [0, 2]},\n  "entities": [{"type": "a"}]\n}',
            line: 2, column: 30, severity: 'error', message: 'return.entities[1] is 2, and there is 1 entity',
        },
        {
            name: 'a value of the wrong kind, placed at its key',
            text: '{\n  "return": {"entities": [0]},\n  "entities": [{"type": "a"}],\n  "limit": "10"\n}',
            line: 4, column: 3, severity: 'error', message: 'limit: want integer, got string',
        },
        {
            name: 'an unknown key, a warning at the key',
            text: '{\n  "return": {"entities": [0]},\n  "entities": [\n    {"type": "a", "constraint": []}\n  ]\n}',
            line: 4, column: 19, severity: 'warning', message: 'entities[0].constraint: unknown key, skipped (did you mean constraints?)',
        },
    ];

    // The first mark in the text: its line and column, from the DOM.
    const firstMark = () => page.evaluate(() => {
        const mark = document.querySelector('.cm-lintRange');
        const line = mark.closest('.cm-line');
        const range = document.createRange();
        range.setStart(line, 0);
        range.setEnd(mark, 0);
        return {
            line: [...line.parentElement.querySelectorAll(':scope > .cm-line')].indexOf(line) + 1,
            column: range.toString().length + 1,
            severity: mark.classList.contains('cm-lintRange-error') ? 'error' : 'warning',
        };
    });

    test('typed in, is marked where it breaks and converts to no query', async () => {
        await chooseExample('airports');
        await page.click('.cm-content');
        await page.keyboard.press('Control+A');
        await page.keyboard.press('Delete');
        const typed = '{"return": {"entities": [0]} "entities": []}';
        const count = await updates();
        await page.keyboard.type(typed);
        await settled(count);
        assert.equal(await editorText(), typed);
        assert.deepEqual(await firstMark(), { line: 1, column: 30, severity: 'error' });
        assert.equal(await aqlText(), '');
        assert.ok(await page.isVisible('#picture-note'));
        await page.hover('.cm-lintRange-error');
        await page.waitForSelector('.cm-tooltip-lint');
        assert.match(await page.textContent('.cm-tooltip-lint'), /expected ',' or '}'/);
        await page.screenshot({ path: screenshotPath('broken-typed') });
    });

    for (const c of cases) {
        test(`${c.name}: marked at ${c.line}:${c.column}, listed, and found from the list`, async () => {
            await replaceDocument(c.text);
            assert.deepEqual(await firstMark(), { line: c.line, column: c.column, severity: c.severity });
            const gutterMarks = await page.$$(`.cm-gutter-lint .cm-lint-marker-${c.severity}`);
            assert.equal(gutterMarks.length, 1);

            const item = page.locator('.diagnostic').first();
            assert.match(await item.textContent(), new RegExp(`${c.line}:${c.column}`));
            assert.ok((await item.textContent()).includes(c.message), await item.textContent());
            // Keyboard only: the item is a button that Enter presses.
            await item.focus();
            await page.keyboard.press('Enter');
            assert.equal(await page.textContent('#cursor'), `Line ${c.line}, column ${c.column}`);
            assert.ok(await page.$eval('.cm-content', (content) => content.contains(document.activeElement) || content === document.activeElement));
            await page.screenshot({ path: screenshotPath(`broken-${c.name.replace(/[^a-z0-9]+/gi, '-')}`) });
        });
    }

    test('with its mark and list, as a screenshot', async () => {
        await replaceDocument(cases[0].text);
        await page.hover('.cm-lintRange-error');
        await page.waitForSelector('.cm-tooltip-lint');
        await page.screenshot({ path: screenshotPath('broken-marked') });
    });
});

describe('the page', () => {
    test('is small to load', () => {
        // A target to report, not a check: every file of the built page, gzipped.
        const dist = join(playground, 'dist');
        const files = readdirSync(dist, { recursive: true }).filter((name) => statSync(join(dist, name)).isFile());
        const sizes = files.map((name) => ({ name, bytes: gzipSync(readFileSync(join(dist, name)), { level: 9 }).length }));
        const total = sizes.reduce((sum, { bytes }) => sum + bytes, 0);
        console.log(`the built page, gzipped: ${(total / 1024).toFixed(1)} KiB\n  ${sizes.map(({ name, bytes }) => `${name}: ${(bytes / 1024).toFixed(1)} KiB`).join('\n  ')}`);
        assert.ok(sizes.some(({ name }) => name.endsWith('.wasm')), 'the .wasm is part of the build');
    });

    test('keeps the document in its address, so that a link opens it', async () => {
        const text = readFileSync(join(repository, 'examples', 'flight.json'), 'utf8').replace('"HI"', '"CA"');
        const before = await page.evaluate(() => location.hash);
        await replaceDocument(text);
        await page.waitForFunction((old) => location.hash !== old, before);
        const link = await page.evaluate(() => location.href);
        const second = await browser.newPage();
        await second.goto(link);
        await second.waitForSelector('body[data-ready="true"]');
        assert.equal(await shownText(second), text);
        assert.match(await second.textContent('#aql'), /x\.state == "CA"/);
        await second.close();
    });

    test('converts a large document, and says its picture is not drawn', async () => {
        const entities = 500;
        const document = {
            return: { entities: [0], relations: [0] },
            entities: Array.from({ length: entities }, (_, i) => ({ type: `c${i % 7}`, constraints: [{ attribute: 'k', value: String(i), dataType: 'int', matchType: 'EQ' }] })),
            relations: Array.from({ length: entities - 1 }, (_, i) => ({ type: 'e', entityFrom: i, entityTo: i + 1, depth: { min: 1, max: 2 } })),
            limit: 10,
        };
        const text = JSON.stringify(document, null, 1);
        const file = join(mkdtempSync(join(tmpdir(), 'playground-')), 'large.json');
        writeFileSync(file, text);
        const started = Date.now();
        await replaceDocument(text);
        console.log(`a document of ${text.length} bytes shown ${Date.now() - started} ms after its paste`);
        assert.equal(await aqlText(), commandOutput(file));
        assert.match(await page.textContent('#picture-note'), /500 entities and 499 relations/);
        assert.equal(await page.$$eval('#picture svg', (svgs) => svgs.length), 0);
    });

    test('copies the AQL, and in bind mode the cursor request body', async () => {
        await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(server.url).origin });
        const file = join(repository, 'examples', 'flight.json');
        await replaceDocument(readFileSync(file, 'utf8'));
        const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
        await setMode({ bind: false, compact: false });
        await page.click('#copy');
        await page.waitForFunction(() => /copied/.test(document.getElementById('status').textContent));
        assert.equal(await clipboard(), commandOutput(file));
        await setMode({ bind: true, compact: true });
        await page.click('#copy');
        assert.deepEqual(JSON.parse(await clipboard()), JSON.parse(commandOutput(file, '--bind', '--compact')));
        await setMode({ bind: false, compact: false });
    });

    test('is used with the keyboard alone: a mode, an example and a part of the picture chosen with keys', async () => {
        await open(server.url);
        await page.focus('#mode-inline');
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction(() => !document.getElementById('bindvars-section').hidden);
        assert.ok(await page.isChecked('#mode-bind'));
        // The editor lets Tab go on to the next control rather than keep it.
        await page.click('.cm-content');
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement.closest('.cm-editor')), null);
        await page.focus('#example');
        const count = await updates();
        await page.keyboard.press('ArrowDown');
        await settled(count);
        assert.notEqual(await page.$eval('#example', (s) => s.value), 'airports');
        await page.focus('#mode-bind');
        await page.keyboard.press('ArrowLeft');

        // A part of the picture, chosen with Enter, shows its place in the document.
        await chooseExample('flight');
        await page.focus('g.entity[data-entity="1"]');
        await page.keyboard.press('Enter');
        assert.equal(await page.textContent('#cursor'), 'Line 4, column 3');
        await page.focus('g.relation[data-relation="0"]');
        await page.keyboard.press('Enter');
        assert.equal(await page.textContent('#cursor'), 'Line 5, column 16');
    });

    test('names every control', async () => {
        const unnamed = await page.$$eval('button, input, select, [role="textbox"]', (controls) =>
            controls.filter((c) => {
                const labelled = c.labels?.length > 0 || c.getAttribute('aria-label') || c.getAttribute('aria-labelledby');
                return !labelled && c.textContent.trim() === '';
            }).map((c) => c.outerHTML.slice(0, 80)));
        assert.deepEqual(unnamed, []);
    });
});
