// The end of an executable's image, from its ELF or PE headers.
#include "cli/executable_image.h"

#include <algorithm>
#include <cstdint>

namespace {

// Little-endian fields; nothing when the file is too short.
std::optional<std::uint64_t> Field(const ABytes& f, std::uint64_t at, unsigned bytes)
{
    if (at > f.size() || bytes > f.size() - at) // at + bytes could pass the 64-bit range
        return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(f[static_cast<std::size_t>(at + i)]) << (8 * i);
    return v;
}

// a + b; nothing when the sum would pass the 64-bit range (a header that points there points outside any file).
std::optional<std::uint64_t> Add(std::uint64_t a, std::uint64_t b)
{
    if (b > UINT64_MAX - a)
        return std::nullopt;
    return a + b;
}

std::optional<std::uint64_t> ElfEnd(const ABytes& f)
{
    const auto cls = Field(f, 4, 1), data = Field(f, 5, 1);
    if (!cls || !data || *data != 1 || (*cls != 1 && *cls != 2))
        return std::nullopt;
    const bool wide = *cls == 2;
    const unsigned word = wide ? 8 : 4;
    const auto phoff = Field(f, wide ? 0x20 : 0x1C, word), shoff = Field(f, wide ? 0x28 : 0x20, word);
    const auto ehsize = Field(f, wide ? 0x34 : 0x28, 2), phentsize = Field(f, wide ? 0x36 : 0x2A, 2),
               phnum = Field(f, wide ? 0x38 : 0x2C, 2), shentsize = Field(f, wide ? 0x3A : 0x2E, 2),
               shnum = Field(f, wide ? 0x3C : 0x30, 2);
    if (!phoff || !shoff || !ehsize || !phentsize || !phnum || !shentsize || !shnum)
        return std::nullopt;
    // The tables' ends (16-bit counts times 16-bit sizes cannot overflow; the 64-bit offsets in front of them can).
    const auto phEnd = Add(*phoff, *phnum * *phentsize), shEnd = Add(*shoff, *shnum * *shentsize);
    if (!phEnd || !shEnd)
        return std::nullopt;
    std::uint64_t end = std::max({*ehsize, *phEnd, *shEnd});
    for (std::uint64_t k = 0; k < *phnum; ++k) {
        const std::uint64_t h = *phoff + k * *phentsize;
        const auto off = Field(f, h + (wide ? 8 : 4), word), size = Field(f, h + (wide ? 0x20 : 0x10), word);
        const auto segmentEnd = off && size ? Add(*off, *size) : std::nullopt;
        if (!segmentEnd)
            return std::nullopt;
        end = std::max(end, *segmentEnd);
    }
    for (std::uint64_t k = 0; k < *shnum; ++k) {
        const std::uint64_t h = *shoff + k * *shentsize;
        const auto type = Field(f, h + 4, 4), off = Field(f, h + (wide ? 0x18 : 0x10), word),
                   size = Field(f, h + (wide ? 0x20 : 0x14), word);
        const auto sectionEnd = off && size ? Add(*off, *size) : std::nullopt;
        if (!type || !sectionEnd)
            return std::nullopt;
        if (*type != 8) // SHT_NOBITS takes no room in the file
            end = std::max(end, *sectionEnd);
    }
    return end <= f.size() ? std::optional(end) : std::nullopt;
}

std::optional<std::uint64_t> PeEnd(const ABytes& f)
{
    const auto lfanew = Field(f, 0x3C, 4);
    if (!lfanew || Field(f, *lfanew, 4) != std::optional<std::uint64_t>(0x00004550)) // "PE\0\0"
        return std::nullopt;
    const std::uint64_t coff = *lfanew + 4;
    const auto sections = Field(f, coff + 2, 2), symbols = Field(f, coff + 8, 4), nsymbols = Field(f, coff + 12, 4),
               optSize = Field(f, coff + 16, 2), headers = Field(f, coff + 20 + 60, 4);
    if (!sections || !symbols || !nsymbols || !optSize || !headers)
        return std::nullopt;
    std::uint64_t end = *headers;
    const std::uint64_t table = coff + 20 + *optSize;
    for (std::uint64_t k = 0; k < *sections; ++k) {
        const auto size = Field(f, table + 40 * k + 16, 4), ptr = Field(f, table + 40 * k + 20, 4);
        if (!size || !ptr)
            return std::nullopt;
        if (*size > 0)
            end = std::max(end, *ptr + *size);
    }
    // The COFF symbol table (an executable with its symbols) and the string table behind it, which starts with its
    // own length.
    if (*symbols != 0) {
        const std::uint64_t strings = *symbols + 18 * *nsymbols;
        const auto length = Field(f, strings, 4);
        if (!length)
            return std::nullopt;
        end = std::max(end, strings + std::max<std::uint64_t>(*length, 4));
    }
    return end <= f.size() ? std::optional(end) : std::nullopt;
}

} // namespace

std::optional<std::uint64_t> ExecutableImageEnd(const ABytes& File)
{
    if (File.size() >= 4 && File[0] == 0x7F && File[1] == 'E' && File[2] == 'L' && File[3] == 'F')
        return ElfEnd(File);
    if (File.size() >= 2 && File[0] == 'M' && File[1] == 'Z')
        return PeEnd(File);
    return std::nullopt;
}
