// Code page 1251 <-> UTF-8 through a fixed table of the upper half (0x80..0xFF, base/cp1251.json); the lower half is
// ASCII. And which bytes are letters of which script, for the language choice.
#include "base/cp1251.h"

#include <cstdint>
#include <iterator>

namespace {

// Both ends belong to the range; the Latin and Cyrillic letter tables are lists of these.
struct TByteRange {
    unsigned char from, to; // inclusive
};

// Linear scan over the half-open array [first, last): true at the first range holding b, false for
// an empty list.
bool InRanges(unsigned char b, const TByteRange* first, const TByteRange* last)
{
    for (const TByteRange* r = first; r != last; ++r)
        if (b >= r->from && b <= r->to)
            return true;
    return false;
}

#include "base/cp1251_table.inc"

// Encodes cp in one, two or three UTF-8 bytes; for example 0x0410 gives 0xD0 (0xC0 | 0x10) then
// 0x90 (0x80 | 0x10).
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string Cp1251ToUtf8(const std::string& raw)
{
    std::string out;
    // A size guess only: ASCII bytes take one output byte and upper-half bytes two or three, and
    // the string grows past the guess when needed.
    out.reserve(raw.size() * 2);
    for (unsigned char b : raw)
        AppendUtf8(out, b < 0x80 ? b : kUpper[b - 0x80]);
    return out;
}

std::string Utf8ToCp1251(const std::string& utf8)
{
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = 0;
        std::size_t len = 1;
        // The lead byte decides the sequence length and keeps its payload bits; a stray
        // continuation byte or an invalid lead becomes one '?' and advances one byte.
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // A sequence cut off by the end of the input gives a single '?' and ends the conversion.
        if (i + len > utf8.size()) {
            out += '?';
            break;
        }
        // Each following byte adds its low six bits; its top bits are not checked.
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        // Reverse lookup by linear search, where the first matching table entry wins; U+FFFD is
        // excluded so that the table's placeholder never turns back into a byte and stays '?'.
        for (int k = 0; k < 128; ++k)
            if (kUpper[k] == cp && cp != 0xFFFD) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        out += mapped;
    }
    return out;
}

bool IsLatinLetter(unsigned char b) { return InRanges(b, std::begin(kLatin), std::end(kLatin)); }

bool IsCyrillicLetter(unsigned char b) { return InRanges(b, std::begin(kCyrillic), std::end(kCyrillic)); }
