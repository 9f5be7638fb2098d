// A package that passes every start check but the cut into lines: the sample's EEPROM block one byte short (odd), as
// a container made by another tool could be; it carries no digest. Its checksum is good (it covers the program only).
#pragma once

#include "cli/sample.h"
#include "package/bytes.h"

inline ABytes UncuttablePackage()
{
    ABytes p = BuildSampleImage(TSampleFirmware{}).BytesTo();
    // The block table follows the 16-bit count; the EEPROM block is the second entry (address, offset, length, each
    // 32 bits), and its data ends the container.
    constexpr std::size_t length = 2 + 12 + 8;
    p[length] = static_cast<std::uint8_t>(p[length] - 1); // 0x200 → 0x1FF: no borrow into the next byte
    p.pop_back();
    return p;
}
