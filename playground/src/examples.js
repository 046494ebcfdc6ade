// The example documents of the repository's examples/ folder, read in when
// the page is built: { name, text }, by name.
const files = import.meta.glob('../../examples/*.json', { query: '?raw', import: 'default', eager: true });

export const examples = Object.entries(files)
    .map(([path, text]) => ({ name: path.replace(/^.*\/|\.json$/g, ''), text }))
    .sort((a, b) => a.name.localeCompare(b.name));
