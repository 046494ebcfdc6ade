// The document in the page's address, so that a link shares it: the URL's
// fragment holds "doc=" and the document's UTF-8 text compressed with
// deflate and written in base64url. The fragment never reaches a server.

const key = 'doc=';

async function piped(bytes, stream) {
    const out = new Blob([bytes]).stream().pipeThrough(stream);
    return new Uint8Array(await new Response(out).arrayBuffer());
}

function toBase64Url(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

/** The fragment, without its "#", that holds text. */
export async function encodeDocument(text) {
    const bytes = await piped(new TextEncoder().encode(text), new CompressionStream('deflate-raw'));
    return key + toBase64Url(bytes);
}

/** The document a fragment holds, or null when it holds none or cannot be read. */
export async function decodeDocument(fragment) {
    const value = fragment.replace(/^#/, '');
    if (!value.startsWith(key)) return null;
    try {
        const bytes = await piped(fromBase64Url(value.slice(key.length)), new DecompressionStream('deflate-raw'));
        return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
        return null;
    }
}
