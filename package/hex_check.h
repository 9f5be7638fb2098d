// The tools' strict reading of Intel HEX: every line must parse and the file must end with its end-of-file record,
// so that no damaged file becomes a shipped package. The package's own reader skips what it cannot read; the tools
// check the text here first and hand the reader the records in address order.
#pragma once

#include "package/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One data record as it lands in the device's address space.
struct THexSpan {
    std::uint32_t Address = 0; // absolute byte address (extended base + record address)
    std::uint32_t Length = 0;  // bytes
    std::size_t Line = 0;      // 1-based line number in the file
};

struct THexCheck {
    // The same records as the file, grouped under their extended-address records, the groups in the order of their
    // lowest address and the records of a group in address order, ending with the end-of-file record: the package's
    // reader makes the same blocks of it whatever order the file had. Records it would drop (above EepromLimit) are
    // left out.
    std::string Text;
    // Every data record that is kept, in address order.
    std::vector<THexSpan> Data;
    // What the reader would take in silently but looks wrong, each "0xCODE: words".
    std::vector<std::string> Warnings;
};

// Checks Text, the file Name's contents as UTF-8 (a byte-order mark at its start is skipped; Ctrl-Z and NUL padding
// at its end are left out with the warning "0x0334"). Raises EPackageError("0xCODE: Name line N words") for: a line
// that does not start with ':', holds a non-hexadecimal digit or a control character ("0x0401", with its column), a
// line shorter than a record ("0x030A"), a record cut short ("0x0309"), a checksum mismatch ("0x0308"), characters
// after the checksum ("0x0320"), no end-of-file record ("0x0321"), an extended-address record without exactly two
// data bytes ("0x0322"), a record that places other values on bytes placed before ("0x0323"), a record that runs past
// the end of its 64 KiB segment and would wrap back to its start ("0x0324"), an unknown record type ("0x0325"), and
// data the updater would misplace: flash data past 0xFFFF ("0x0311"), EEPROM data beyond the 512 bytes of the
// block's lines, apart from it or at FlashLimit itself, which the updater takes as neither ("0x0312"), a flash
// block at an odd address ("0x0314"), data above EepromLimit, which the updater would leave out ("0x0332"; "0x0337"
// with the avr-objcopy command that moves it, where avr-gcc puts the EEPROM) unless LeaveOutAbove, which leaves them
// out with the warning "0x0332". Zero-length data records place nothing; a record that repeats placed bytes with the
// same values is left out with the warning "0x0335". An end-of-file record with records after it (two files joined)
// is read past, with the warning "0x0333": the records after it are the rest of the file, from base address 0; text
// after it that is no record (a comment) is left out with the warning "0x0333".
THexCheck CheckHexText(const std::string& Text, const std::string& Name, std::uint32_t FlashLimit,
                       std::uint32_t EepromLimit, bool LeaveOutAbove = false);

// Warnings about flash data (below FlashLimit) against the header's end of program (ProgramEnd: the first byte past
// the last program word): data past it ("0x0330"), and zero-filled gaps of more than one flash line of LineSize
// bytes between records ("0x0331"). Both are the common sign of a record that was shifted.
std::vector<std::string> FlashWarnings(const std::vector<THexSpan>& Data, const std::string& Name,
                                       std::uint32_t FlashLimit, std::uint32_t ProgramEnd, std::uint32_t LineSize);

// The warning about an EEPROM block (Block, at Address) whose bytes at odd offsets hold values other than the erased
// 0xFF or 0x00 ("0x0336"): the updater programs each EEPROM byte from the low byte of a 16-bit word, so those bytes
// never reach the device (a packed .eeprom section put in the block). Names how many and the first, with its line
// where Data tells (Intel HEX); none when every odd byte is 0xFF or 0x00.
std::vector<std::string> EepromWarnings(const ABytes& Block, std::uint32_t Address, const std::vector<THexSpan>& Data,
                                        const std::string& Name);
