// Firmware input of the tools: an updater (read through its trailer), a block container or Intel HEX text, read
// strictly (package/hex_check.h) and checked as the updater checks its package, every refusal in words:
// "0xCODE: what is wrong, where, what to do".
#pragma once

#include "package/bytes.h"
#include "package/digest.h"
#include "package/hex_check.h"
#include "package/package_error.h"
#include "package/validate.h"

#include <filesystem>
#include <string>
#include <vector>

enum class TFirmwareKind { Hex, Updater, WebPage, Container, Executable, Text };

// The file's contents as UTF-8 text: UTF-16 with its byte-order mark (little- or big-endian) converted, a UTF-8
// byte-order mark skipped, anything else as it is.
std::string FileText(const ABytes& File);

// Intel HEX when the file's text (FileText) starts with a record mark after blanks, whatever else it holds; the web
// updater's page (or its template) when it holds the package element (cli/web_page.h); other text (printable
// characters and line ends only); otherwise, by content: an updater when its last 8 bytes start with
// the package magic (or a signed Windows updater's trailer lies in front of its certificate table), an executable
// without a package when it starts like an ELF or PE file, a block container otherwise.
TFirmwareKind DetectFirmwareKind(const ABytes& File);

// ELF (Linux) or PE (MZ with a PE header: Windows), the kinds of executable an updater is.
enum class TExecutableKind { None, Elf, Pe };
TExecutableKind ExecutableKind(const ABytes& File);
inline bool IsExecutable(const ABytes& File) { return ExecutableKind(File) != TExecutableKind::None; }

struct TFirmware {
    std::string Name; // the file as it was named (UTF-8), for the words
    TFirmwareKind Kind = TFirmwareKind::Container;
    ABytes Container;                       // the block container, without its digest record
    TPackageSeal Seal = TPackageSeal::None; // whether the package carried a digest (which then matched)
    std::vector<std::string> Warnings;      // "0xCODE: words" of the HEX reading, before the header is known
    std::vector<THexSpan> Data;             // the HEX data records in address order (empty for other kinds)
};

// Reads the firmware a file stands for. Refuses (Exception "0xCODE: words", the words naming the file) a file that
// cannot be read ("0x0310"), an empty one or an executable without a package ("0x0301", as the updater's window),
// text of blank lines only ("0x0303"), a HEX file that is not read strictly, other text that is not Intel HEX
// ("0x0326"), a package or container whose digest does not match ("0x0305", before anything else is read from it).
// LeaveOutAbove: data above the updater's address range are left out with a warning instead of refused
// (--leave-out-above).
TFirmware ReadFirmware(const std::filesystem::path& Path, bool LeaveOutAbove = false);

// The block container a firmware file stands for (ReadFirmware, warnings dropped).
ABytes FirmwareContainer(const std::filesystem::path& Path, TFirmwareKind* Kind = nullptr);

// The updater's checks on F (CheckPackage) with the refusal in words; then the warnings of the reading and of the
// flash data against the header, each printed to stderr as "warning 0xCODE: words", or, with Strict, the first of them
// raised as the refusal.
TPackageContents CheckFirmware(const TFirmware& F, TZorelBootLoaderHexDataFile& FH, bool Strict);

// The refusal, with its words, for a package CheckPackage refused with Code, given FH as it was left; the words name
// the file (Name), or the updater whose package it is.
EPackageError PackageRefusal(std::uint16_t Code, const TZorelBootLoaderHexDataFile& FH, TFirmwareKind Kind,
                             const std::string& Name);

// Every warning of F against its header (the reading's, the flash data's and the EEPROM block's), in order.
std::vector<std::string> FirmwareWarnings(const TFirmware& F, const TZorelBootLoaderHexDataFile& FH);
