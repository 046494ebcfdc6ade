// Converts the query document in the file named on the command line, or on
// standard input without one, and prints its AQL text. Each error and
// warning is printed once on standard error, with the line and column
// where the document has them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <query2aql/query2aql.h>

// Appends the whole of in to out; false, with errno set, when it cannot be read.
bool readAll(std::FILE* in, std::string& out) {
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, got);
    return std::ferror(in) == 0;
}

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [FILE]\n", argv[0]);
        return 2;
    }
    const char* name = argc == 2 ? argv[1] : "<stdin>";
    std::FILE* in = argc == 2 ? std::fopen(argv[1], "rb") : stdin;
    std::string document;
    if (in == nullptr || !readAll(in, document)) {
        std::fprintf(stderr, "%s: %s\n", name, std::strerror(errno));
        return 1;
    }
    if (in != stdin) std::fclose(in);

    const auto result = query2aql::Convert(document);
    if (!result) {
        const query2aql::errors::Error& error = result.error();
        const std::string& message = error.Message();
        const query2aql::errors::Place& place = error.Place();
        // What the message is about, where it does not say so itself: the
        // place where a syntax error's text breaks, or the key path of a
        // converter's error (the reader's messages begin with theirs).
        std::string about;
        if (place.Position) {
            about = "line " + std::to_string(place.Position->Line) + ", column " +
                    std::to_string(place.Position->Column) + ": ";
            if (!place.Expected.empty()) about += "expected " + place.Expected + ": ";
        } else if (!place.Path.empty() && !message.starts_with(place.Path)) {
            about = place.Path + ": ";
        }
        std::fprintf(stderr, "%s: %s%s\n", name, about.c_str(), message.c_str());
        return 1;
    }
    // A warning that names a key is printed at the key's line and column,
    // as compilers print theirs, so that editors can jump to it.
    for (const query2aql::lint::Warning& warning : result->Warnings) {
        if (warning.Position)
            std::fprintf(stderr, "%s:%zu:%zu: warning: %s\n", name, warning.Position->Line,
                         warning.Position->Column, warning.Text().c_str());
        else
            std::fprintf(stderr, "%s: warning: %s\n", name, warning.Text().c_str());
    }
    std::printf("%s\n", result->Query.c_str());
    return 0;
}
