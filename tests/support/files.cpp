/*
 * The first write creates one uniquely named folder that later writes share until normal process
 * exit removes it; reading takes any path.
 */
#include "tests/support/files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace support {

namespace {

const std::filesystem::path& tempFolder() {
    static const std::filesystem::path folder = [] {
        // mkdtemp replaces the X's in place, so pattern must be writable and then holds the real
        // name.
        std::string pattern = (std::filesystem::temp_directory_path() / "query2aql-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return std::filesystem::path(pattern);
    }();
    // Statics die in reverse order, so remover, built after folder, can still read it.
    static const struct Remover {
        ~Remover() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remover;
    return folder;
}

}  // namespace

std::string TempFile(std::string_view name, std::string_view contents) {
    const std::filesystem::path path = tempFolder() / name;
    // The unnamed stream closes as this statement ends, flushing its buffer before the path is
    // returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return path.string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace support
