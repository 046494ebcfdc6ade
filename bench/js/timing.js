// The benchmarks' one way to time a conversion.

// Nanoseconds a document, converting the documents over and over for at
// least minimumNanoseconds, so that the clock's resolution and the loop's
// cost are lost in the figure.
export function nanosecondsPerDocument(documents, convertOne, minimumNanoseconds) {
    let converted = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    do {
        for (const document of documents) convertOne(document);
        converted += documents.length;
        elapsed = Number(process.hrtime.bigint() - start);
    } while (elapsed < minimumNanoseconds);
    return elapsed / converted;
}
