// printf-style formatting into a std::string.
#include "base/format.h"

#include <cstdio>
#include <vector>

// Two passes: the length is measured on a va_copy, because a va_list can be walked only once, and
// then the text is formatted into n + 1 bytes to leave room for the terminator.
std::string FormatV(const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A negative count (a formatting error) and an empty result both return an empty string.
    if (n <= 0)
        return {};
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = FormatV(fmt, args);
    va_end(args);
    return s;
}

// Only exactly 1 takes the singular: Plural(2, "reset", "resets") gives "2 resets", and 0 takes
// the plural too.
std::string Plural(long long n, const char* one, const char* many) { return Format("%lld %s", n, n == 1 ? one : many); }

std::string Thousands(std::size_t n)
{
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit whenever the digits from it to the end are a multiple of
        // three; for "9988", at i = 1 three remain, giving "9,988".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// The high byte is printed in hex and the low byte as two hex digits: 0x0104 gives "1.04" and
// 0x1A05 gives "1a.05".
std::string VersionText(std::uint16_t v) { return Format("%x.%.2x", v >> 8, v & 0xFF); }
