// How a fuzz target reports a broken property: the fault, the input that
// broke it in a readable form, then an abort that the fuzzer records as a
// crash with its reproducer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzkit {

[[noreturn]] inline void Fail(std::string_view fault, std::string_view input) {
    std::fprintf(stderr, "\nfault: %.*s\ninput (%zu bytes): ", static_cast<int>(fault.size()), fault.data(),
                 input.size());
    for (const char ch : input.substr(0, 4000)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            std::fputs("\\\\", stderr);
        } else if (c >= 0x20 && c < 0x7F) {
            std::fputc(c, stderr);
        } else if (c == '\n') {
            std::fputs("\\n", stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", c);
        }
    }
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace fuzzkit
