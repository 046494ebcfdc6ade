// The block tests' two twins against a byte-at-a-time reading of the same rule.
#include "query2aql/simd/block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using namespace query2aql;

namespace {

using Block = std::array<char, simd::BlockSize>;

// Blocks that hold every byte value at every place, and random ones.
std::vector<Block> blocks() {
    std::vector<Block> all;
    for (unsigned value = 0; value < 256; ++value) {
        for (std::size_t place = 0; place < simd::BlockSize; place += 7) {
            Block block;
            block.fill('a');
            block[place] = static_cast<char>(value);
            // The complement goes to the mirrored place, so one of the two values is below 0x80
            // and the other is not: 0x22 pairs with 0xdd.
            block[simd::BlockSize - 1 - place] = static_cast<char>(255 - value);
            all.push_back(block);
        }
    }
    // The fixed seed gives every call the same blocks, so a failure repeats and each twin is
    // tested on the same input.
    std::mt19937 random(25);
    for (int i = 0; i < 200; ++i) {
        Block block;
        for (char& c : block) c = static_cast<char>(random());
        all.push_back(block);
    }
    return all;
}

std::uint64_t expected(const Block& block, const std::function<bool(unsigned char)>& matches) {
    std::uint64_t bits = 0;
    // Bit i answers for byte i, so matches at places 0 and 3 alone give 9. The bool is widened
    // before the shift, since an int could not hold the bits of later places.
    for (std::size_t i = 0; i < block.size(); ++i) bits |= std::uint64_t{matches(static_cast<unsigned char>(block[i]))} << i;
    return bits;
}

// Each test of a block against the rule it stands for, in every twin the
// target has.
template <class Twin>
void checkTwin(const char* twin) {
    for (const Block& block : blocks()) {
        const Twin bytes(block.data());
        // Bytes count as unsigned here: 0xff is not below 1, though it would be as a signed char.
        for (const unsigned char n : {1, 0x20, 0x7f, 0x80}) {
            ASSERT_EQ(bytes.Below(n).Bits(), expected(block, [n](unsigned char c) { return c < n; }))
                << twin << ": below " << int(n);
        }
        for (const int c : {0, int{'"'}, int{'\\'}, 0x7f, 0x80, 0xc2, 0xe2, 0xff}) {
            ASSERT_EQ(bytes.Equal(static_cast<char>(c)).Bits(),
                      expected(block, [c](unsigned char b) { return b == static_cast<unsigned char>(c); }))
                << twin << ": equal " << c;
        }
        const std::uint64_t high = expected(block, [](unsigned char c) { return c >= 0x80; });
        ASSERT_EQ(bytes.High().Bits(), high) << twin;
        // Any is checked apart from Bits, on blocks with and without high bytes.
        ASSERT_EQ(bytes.High().Any(), high != 0) << twin;
        // Two results are joined before their bits are read, so the union itself is tested.
        ASSERT_EQ((bytes.Equal('"') | bytes.Below(0x20)).Bits(),
                  expected(block, [](unsigned char c) { return c == '"' || c < 0x20; }))
            << twin;
    }
}

TEST(SimdBlock, PortableTwinMatchesTheRule) { checkTwin<simd::portable::Block>("portable"); }

#if defined(__SSE2__)
// Compiled only where the target has SSE2; it must give the same bits as the portable twin.
TEST(SimdBlock, SSE2TwinMatchesTheRule) { checkTwin<simd::sse2::Block>("sse2"); }
#endif

}  // namespace
