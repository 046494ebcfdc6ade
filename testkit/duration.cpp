#include "testkit/duration.h"

#include <array>
#include <charconv>
#include <utility>

#include "testkit/quote.h"

namespace testkit::detail {

namespace {

constexpr uint64_t limit = uint64_t{1} << 63;  // one more than the largest duration

struct Unit {
    std::string_view Name;
    uint64_t Nanoseconds;
};

constexpr std::array<Unit, 8> units{{
    {"ns", 1},
    {"us", 1'000},
    {"\u00b5s", 1'000},  // micro sign
    {"\u03bcs", 1'000},  // Greek small letter mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string invalid(std::string_view original) { return "time: invalid duration " + Quote(original); }

// The leading decimal digits of s as a number; false when it overflows.
bool leadingInt(std::string_view& s, uint64_t& x) {
    x = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        if (x > limit / 10) return false;
        x = x * 10 + static_cast<uint64_t>(s[i] - '0');
        if (x > limit) return false;
    }
    s.remove_prefix(i);
    return true;
}

// The leading digits of a fraction: x / scale is its value. Digits past the
// precision of x are read and dropped, since they cannot change a duration.
void leadingFraction(std::string_view& s, uint64_t& x, double& scale) {
    x = 0;
    scale = 1;
    bool overflow = false;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        if (overflow) continue;
        if (x > (limit - 1) / 10) {
            overflow = true;
            continue;
        }
        const uint64_t y = x * 10 + static_cast<uint64_t>(s[i] - '0');
        if (y > limit) {
            overflow = true;
            continue;
        }
        x = y;
        scale *= 10;
    }
    s.remove_prefix(i);
}

// Writes the fraction v / 10^prec in front of `end` without trailing zeros
// (and without the point when the fraction is zero); v becomes the whole part.
char* fmtFrac(char* end, uint64_t& v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
        const auto digit = static_cast<char>(v % 10);
        print = print || digit != 0;
        if (print) *--end = static_cast<char>('0' + digit);
        v /= 10;
    }
    if (print) *--end = '.';
    return end;
}

char* fmtInt(char* end, uint64_t v) {
    if (v == 0) {
        *--end = '0';
        return end;
    }
    for (; v > 0; v /= 10) *--end = static_cast<char>('0' + v % 10);
    return end;
}

}  // namespace

std::expected<int64_t, std::string> ParseDuration(std::string_view text) {
    const std::string_view original = text;
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s == "0") return 0;
    if (s.empty()) return std::unexpected(invalid(original));

    uint64_t total = 0;
    while (!s.empty()) {
        if (!(s.front() == '.' || isDigit(s.front()))) return std::unexpected(invalid(original));

        uint64_t whole = 0;
        const std::size_t before = s.size();
        if (!leadingInt(s, whole)) return std::unexpected(invalid(original));
        const bool pre = before != s.size();

        uint64_t fraction = 0;
        double scale = 1;
        bool post = false;
        if (!s.empty() && s.front() == '.') {
            s.remove_prefix(1);
            const std::size_t at = s.size();
            leadingFraction(s, fraction, scale);
            post = at != s.size();
        }
        if (!pre && !post) return std::unexpected(invalid(original));  // ".s" has no digits

        std::size_t i = 0;
        while (i < s.size() && s[i] != '.' && !isDigit(s[i])) ++i;
        if (i == 0) return std::unexpected("time: missing unit in duration " + Quote(original));
        const std::string_view name = s.substr(0, i);
        s.remove_prefix(i);
        uint64_t unit = 0;
        for (const Unit& u : units) {
            if (u.Name == name) unit = u.Nanoseconds;
        }
        if (unit == 0) {
            return std::unexpected("time: unknown unit " + Quote(name) + " in duration " + Quote(original));
        }

        if (whole > limit / unit) return std::unexpected(invalid(original));
        whole *= unit;
        if (fraction > 0) {
            // A double carries the fraction of an hour to the nanosecond.
            whole += static_cast<uint64_t>(static_cast<double>(fraction) * (static_cast<double>(unit) / scale));
            if (whole > limit) return std::unexpected(invalid(original));
        }
        total += whole;
        if (total > limit) return std::unexpected(invalid(original));
    }
    if (negative) return static_cast<int64_t>(0 - total);
    if (total > limit - 1) return std::unexpected(invalid(original));
    return static_cast<int64_t>(total);
}

std::string FormatDuration(int64_t nanoseconds) {
    std::array<char, 32> buf{};
    char* const end = buf.data() + buf.size();
    char* w = end;
    const bool negative = nanoseconds < 0;
    uint64_t u = negative ? 0 - static_cast<uint64_t>(nanoseconds) : static_cast<uint64_t>(nanoseconds);

    if (u < 1'000'000'000) {
        // Below a second the unit shrinks with the value: 1.2ms, 3µs, 7ns.
        if (u == 0) return "0s";
        int prec = 0;
        *--w = 's';
        if (u < 1'000) {
            *--w = 'n';
        } else if (u < 1'000'000) {
            prec = 3;
            *--w = '\xb5';  // the micro sign in UTF-8: C2 B5
            *--w = '\xc2';
        } else {
            prec = 6;
            *--w = 'm';
        }
        w = fmtFrac(w, u, prec);
        w = fmtInt(w, u);
    } else {
        *--w = 's';
        w = fmtFrac(w, u, 9);
        w = fmtInt(w, u % 60);  // whole seconds
        u /= 60;
        if (u > 0) {
            *--w = 'm';
            w = fmtInt(w, u % 60);
            u /= 60;
            if (u > 0) {  // hours are the largest unit: days vary in length
                *--w = 'h';
                w = fmtInt(w, u);
            }
        }
    }
    if (negative) *--w = '-';
    return std::string(w, end);
}

std::expected<DurationOrCount, std::string> ParseDurationOrCount(std::string_view text, bool allowZero) {
    if (text.ends_with('x')) {
        const std::string_view digits = text.substr(0, text.size() - 1);
        int64_t n = 0;
        const char* first = digits.data();
        const char* last = digits.data() + digits.size();
        if (first != last && *first == '+') ++first;  // a sign is allowed, as in any decimal integer
        const auto [ptr, ec] = std::from_chars(first, last, n);
        if (digits.empty() || first == last || ec != std::errc{} || ptr != last || n < 0 || (!allowZero && n == 0)) {
            return std::unexpected(std::string("invalid count"));
        }
        return DurationOrCount{.Duration = 0, .Count = n};
    }
    const auto d = ParseDuration(text);
    if (!d || *d < 0 || (!allowZero && *d == 0)) return std::unexpected(std::string("invalid duration"));
    return DurationOrCount{.Duration = *d, .Count = 0};
}

std::string FormatDurationOrCount(const DurationOrCount& value) {
    if (value.Count > 0) return std::to_string(value.Count) + "x";
    return FormatDuration(value.Duration);
}

}  // namespace testkit::detail
