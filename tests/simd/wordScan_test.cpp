// The word scan against the rule itself, at every length up to forty bytes.
#include "query2aql/simd/wordScan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

using namespace query2aql;

namespace {

bool isWordByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Texts of word characters with one byte of every value at every place: the
// scan stops at that byte unless it is a word character. Each text is held
// in a heap block of its own length, so that a read past it is caught by
// the sanitizers.
TEST(WordScan, StopsAtTheFirstByteThatIsNoWordCharacter) {
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::unique_ptr<char[]> text(new char[length == 0 ? 1 : length]);
        for (std::size_t place = 0; place < length; ++place) {
            for (unsigned value = 0; value < 256; ++value) {
                for (std::size_t i = 0; i < length; ++i) text[i] = "aZ9_"[i % 4];
                text[place] = static_cast<char>(value);
                const std::string_view view(text.get(), length);
                const std::size_t expected = isWordByte(static_cast<unsigned char>(value)) ? length : place;
                ASSERT_EQ(simd::portable::WordLength(view), expected) << "length " << length << " place " << place
                                                                      << " byte " << value;
            }
        }
        EXPECT_EQ(simd::WordLength({text.get(), 0}), 0u);
    }
}

// The letters' neighbours in the character set, which a range test that is
// off by one takes for letters, and two bytes that are no word characters.
TEST(WordScan, EdgesOfTheRanges) {
    const struct {
        std::string_view text;
        std::size_t length;
    } rows[] = {
        {"abcdefgh@ijklmnop", 8}, {"abcdefgh[ijklmnop", 8}, {"abcdefgh`ijklmnop", 8}, {"abcdefgh{ijklmnop", 8},
        {"abcdefgh/ijklmnop", 8}, {"abcdefgh:ijklmnop", 8}, {"abcdefgh.ijklmnop", 8}, {"abcdefghAZaz09_xyz", 18},
        {"ab\xC3\xA9", 2},        {"word word", 4},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(simd::WordLength(row.text), row.length) << row.text;
        EXPECT_EQ(simd::portable::WordLength(row.text), row.length) << row.text;
    }
}

}  // namespace
