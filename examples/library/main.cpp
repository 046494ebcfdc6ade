// Converts the query document named on the command line, or read from
// standard input, and prints its AQL text.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <query2aql/query2aql.h>

int main() {
    const std::string document(std::istreambuf_iterator<char>(std::cin), {});

    const auto result = query2aql::Convert(document);
    if (!result) {
        const query2aql::errors::Error& error = result.error();
        if (!error.Place().Path.empty()) std::fprintf(stderr, "at %s: ", error.Place().Path.c_str());
        std::fprintf(stderr, "%s\n", error.Message().c_str());
        return 1;
    }
    for (const query2aql::lint::Warning& warning : result->Warnings)
        std::fprintf(stderr, "warning: %s\n", warning.Text().c_str());
    std::printf("%s\n", result->Query.c_str());
    return 0;
}
