// Matching a document's keys to record fields, and comparing keys.
//
//   constexpr json::detail::KeyTable<2> depthKeys{
//       std::array<json::detail::FieldKey, 2>{{{"Min", "min"}, {"Max", "max"}}}};
//   depthKeys.Match("MIN");   // 0
//   depthKeys.Match("mean");  // -1: names no field
//
// Case folding is ASCII only, tested by hand rather than with <cctype>, whose
// answers depend on the locale: "ENTITIES" fills Entities, but a key with the
// Kelvin sign (U+212A) in place of a K matches nothing.
//
// A word, here, is eight bytes of a key loaded as one 64-bit integer.
#pragma once

#include <array>
#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace query2aql::json::detail {

// A record field as keys name it: its name, which keys match without regard
// to ASCII case, and the spelling that documents usually give its key.
struct FieldKey {
    std::string_view name;
    std::string_view spelling;
};

[[nodiscard]] constexpr unsigned char FoldASCII(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Whether a and b are equal once ASCII capitals are made small.
[[nodiscard]] constexpr bool EqualFoldASCII(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldASCII(static_cast<unsigned char>(a[i])) != FoldASCII(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Compares keys by their ASCII-folded bytes: negative, zero or positive as a
// sorts before, with or after b. Keys equal under folding sort together.
[[nodiscard]] constexpr int CompareFoldASCII(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = FoldASCII(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldASCII(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

static_assert(std::endian::native == std::endian::little, "keys are loaded as little-endian words");

// A key of up to 16 bytes as two words, so that a key is compared with a
// field name in two steps, and folded eight bytes at a time.
struct KeyWords {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend constexpr bool operator==(const KeyWords&, const KeyWords&) = default;
};

inline constexpr std::size_t maxFieldName = 16;

// Bytes p[0..n) as a little-endian word, n at most 8.
[[nodiscard]] constexpr std::uint64_t loadWord(const char* p, std::size_t n) noexcept {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return word;
}

// The same for n of 1 to 8 at run time: two fixed-size loads that overlap
// where n is not a power of two, instead of a loop over the bytes.
[[nodiscard]] inline std::uint64_t loadShortWord(const char* p, std::size_t n) noexcept {
    if (n >= 4) {
        std::uint32_t first = 0, last = 0;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return std::uint64_t{first} | (std::uint64_t{last} << (8 * (n - 4)));
    }
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

// The words of a key no longer than maxFieldName: bytes 0..7 and 8..15,
// missing bytes zero.
[[nodiscard]] constexpr KeyWords LoadKey(std::string_view key) noexcept {
    const std::size_t n = key.size();
    if consteval {
        if (n <= 8) return {loadWord(key.data(), n), 0};
        return {loadWord(key.data(), 8), loadWord(key.data() + 8, n - 8)};
    } else {
        if (n == 0) return {};
        if (n < 8) return {loadShortWord(key.data(), n), 0};
        std::uint64_t low = 0, last = 0;
        std::memcpy(&low, key.data(), 8);
        if (n == 8) return {low, 0};
        // Bytes n-8 .. n-1, shifted so that byte 8 lands first.
        std::memcpy(&last, key.data() + n - 8, 8);
        return {low, last >> (8 * (16 - n))};
    }
}

// For each key length, the masks that keep its bytes of the two words.
struct KeyMasks {
    std::array<KeyWords, maxFieldName + 1> bySize{};
    constexpr KeyMasks() {
        for (std::size_t n = 0; n <= maxFieldName; ++n) {
            for (std::size_t i = 0; i < n; ++i) {
                std::uint64_t& word = i < 8 ? bySize[n].low : bySize[n].high;
                word |= std::uint64_t{0xFF} << (8 * (i % 8));
            }
        }
    }
};
inline constexpr KeyMasks keyMasks;

// The same for a key with at least maxFieldName readable bytes from its
// start, whatever their values, as a key in the parser's string buffer has:
// two whole-word loads with the bytes after the key masked off, instead of
// loads sized to the key. n is at most maxFieldName.
[[nodiscard]] inline KeyWords LoadPaddedKey(const char* p, std::size_t n) noexcept {
    std::uint64_t low, high;
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + 8, 8);
    const KeyWords& mask = keyMasks.bySize[n];
    return {low & mask.low, high & mask.high};
}

// Makes every ASCII capital in the word small, leaving all other bytes,
// those of 0x80 and above included, as they are.
[[nodiscard]] constexpr std::uint64_t FoldWord(std::uint64_t word) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101;
    const std::uint64_t low7 = word & (0x7F * ones);
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * ones;      // high bit set where the byte >= 'A'
    const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * ones;    // high bit set where the byte > 'Z'
    const std::uint64_t capital = (atLeastA ^ aboveZ) & ~word & (0x80 * ones);
    return word | (capital >> 2);  // 0x80 >> 2 is the case bit 0x20
}

[[nodiscard]] constexpr KeyWords FoldKey(KeyWords key) noexcept { return {FoldWord(key.low), FoldWord(key.high)}; }

// The fields of one record type, each with its name as words in the spelling
// that documents usually give and folded, found from a key through a hash of
// its first eight bytes and its length. The hash is perfect for the table's
// names: the constructor picks the factor that gives each name a slot of its
// own, so that a key needs one look at one slot and at most two comparisons.
template <std::size_t N>
class KeyTable {
public:
    constexpr explicit KeyTable(const std::array<FieldKey, N>& fields) : fields_(fields) {
        static_assert(N <= slotCount / 2, "the slots are kept at most half full, so that a factor is soon found");
        for (std::size_t i = 0; i < N; ++i) {
            const std::size_t size = fields[i].name.size();
            if (size == 0 || size > maxFieldName) throw "field name empty or too long";
            sizes_[i] = static_cast<unsigned char>(size);
            folded_[i] = FoldKey(LoadKey(fields[i].name));
            const bool spellsName = EqualFoldASCII(fields[i].spelling, fields[i].name);
            usual_[i] = spellsName ? LoadKey(fields[i].spelling) : folded_[i];
            setStoredUsual(i, spellsName ? fields[i].spelling : fields[i].name, !spellsName);
            for (std::size_t j = 0; j < i; ++j) {
                if (EqualFoldASCII(fields[i].name, fields[j].name)) throw "field names equal under folding";
            }
        }
        storedUsual_[N] = neverStored;
        // Odd factors from a fixed sequence, until one spreads the names.
        std::uint64_t factor = 0x9E3779B97F4A7C15;
        for (int tries = 0;; ++tries, factor = factor * 6364136223846793005 + 1442695040888963407) {
            if (tries == 1000) throw "field names that no factor tells apart: the same length and first eight bytes";
            factor_ = factor | 1;
            slots_.fill(noField);
            std::size_t placed = 0;
            while (placed < N && slots_[slotOf(folded_[placed].low, sizes_[placed])] == noField) {
                slots_[slotOf(folded_[placed].low, sizes_[placed])] = static_cast<signed char>(placed);
                ++placed;
            }
            if (placed == N) break;
        }
    }

    [[nodiscard]] constexpr const FieldKey& operator[](std::size_t i) const noexcept { return fields_[i]; }

    // The index of the field that key fills, or -1 when it fills none. An
    // exact match is preferred to one that differs only in ASCII case; since
    // no two names of a table are equal under folding (the constructor
    // refuses them), the one folded match is also the exact match whenever
    // there is one, so a single folded comparison serves both. The key is
    // first compared as it stands with the usual spelling of the name, which
    // spares the folding for most keys.
    [[nodiscard]] constexpr int Match(std::string_view key) const noexcept {
        if (key.size() - 1 >= maxFieldName) return -1;
        return matchWords(LoadKey(key), key.size());
    }

    // The same for a key with at least maxFieldName readable bytes from its
    // start, as every key in the parser's string buffer has.
    [[nodiscard]] int MatchPadded(std::string_view key) const noexcept {
        if (key.size() - 1 >= maxFieldName) return -1;
        return matchWords(LoadPaddedKey(key.data(), key.size()), key.size());
    }

    // Whether a key kept as the parser keeps its strings, its length as a
    // 32-bit little-endian integer and then its bytes, is the name of field (0
    // to N; N names none) in its usual spelling. Length and bytes are taken
    // together as two words, which needs storedBytes readable bytes from the
    // key's start; a name too long to share them with the length is never
    // matched here, and is left to MatchPadded. Documents mostly give their
    // fields in order and spelt so, so the caller first asks this for the
    // field after the previous key's.
    [[nodiscard]] bool IsStoredUsual(const std::uint8_t* stored, std::size_t field) const noexcept {
        std::uint64_t low, high;
        std::memcpy(&low, stored, 8);
        std::memcpy(&high, stored + 8, 8);
        const KeyWords& mask = storedMasks_[field];
        return KeyWords{low & mask.low, high & mask.high} == storedUsual_[field];
    }
    static constexpr std::size_t storedBytes = 2 * sizeof(std::uint64_t);

private:
    static constexpr signed char noField = -1;
    static constexpr std::size_t slotBits = 4;
    static constexpr std::size_t slotCount = std::size_t{1} << slotBits;

    // The slot of a key from its first word and its length; names that share
    // both are refused, as no factor tells them apart. Setting the case bit
    // of every byte makes keys that differ only in ASCII case share a slot.
    [[nodiscard]] constexpr std::size_t slotOf(std::uint64_t low, std::size_t size) const noexcept {
        constexpr std::uint64_t caseBits = 0x2020202020202020;
        return ((low | caseBits) ^ size) * factor_ >> (64 - slotBits);
    }

    // The stored form of field i's usual spelling: spelling, folded if fold.
    // A name too long for the two words keeps a zero mask, under which every
    // key is two zero words, and a pattern that is not, so it never matches.
    constexpr void setStoredUsual(std::size_t i, std::string_view spelling, bool fold) {
        constexpr std::size_t lengthBytes = sizeof(std::uint32_t);
        storedUsual_[i] = neverStored;
        if (lengthBytes + spelling.size() > storedBytes) return;
        std::array<unsigned char, storedBytes> bytes{}, kept{};
        for (std::size_t b = 0; b < lengthBytes; ++b) bytes[b] = static_cast<unsigned char>(spelling.size() >> (8 * b));
        for (std::size_t b = 0; b < spelling.size(); ++b) {
            const auto c = static_cast<unsigned char>(spelling[b]);
            bytes[lengthBytes + b] = fold ? FoldASCII(c) : c;
        }
        for (std::size_t b = 0; b < lengthBytes + spelling.size(); ++b) kept[b] = 0xFF;
        const auto word = [](const std::array<unsigned char, storedBytes>& from, std::size_t first) {
            std::uint64_t w = 0;
            for (std::size_t b = 0; b < 8; ++b) w |= std::uint64_t{from[first + b]} << (8 * b);
            return w;
        };
        storedUsual_[i] = {word(bytes, 0), word(bytes, 8)};
        storedMasks_[i] = {word(kept, 0), word(kept, 8)};
    }
    static constexpr KeyWords neverStored{1, 0};

    [[nodiscard]] constexpr int matchWords(KeyWords words, std::size_t size) const noexcept {
        const signed char field = slots_[slotOf(words.low, size)];
        if (field == noField) return -1;
        const auto i = static_cast<std::size_t>(field);
        if (sizes_[i] != size) return -1;
        if (usual_[i] == words || folded_[i] == FoldKey(words)) return field;
        return -1;
    }

    std::array<FieldKey, N> fields_;
    std::array<KeyWords, N> usual_{};
    std::array<KeyWords, N> folded_{};
    std::array<unsigned char, N> sizes_{};
    // The usual spellings in their stored form, and the masks that keep a
    // stored key's length and as many of its bytes as each spelling has; one
    // entry more than there are fields, which no key matches.
    std::array<KeyWords, N + 1> storedUsual_{};
    std::array<KeyWords, N + 1> storedMasks_{};
    std::uint64_t factor_ = 0;
    std::array<signed char, slotCount> slots_{};
};

}  // namespace query2aql::json::detail
