// Reading the firmware a tool is given, whatever its form, and saying in words why it is refused.
#include "cli/firmware.h"

#include "base/error.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "cli/files.h"
#include "cli/web_page.h"
#include "package/datafile.h"
#include "package/embedded.h"
#include "package/package_error.h"

#include <iostream>
#include <sstream>

namespace {

// True only when File is at least as long as magic and starts with its bytes.
bool StartsWith(const ABytes& f, std::initializer_list<std::uint8_t> magic)
{
    return f.size() >= magic.size() && std::equal(magic.begin(), magic.end(), f.begin());
}

// What a refusal of the file named `name` speaks of: the file itself, or the package an updater carries.
std::string Subject(TFirmwareKind kind, const std::string& name)
{
    // For an updater or a web updater, the message speaks of the package inside it; any other kind
    // is named by its file name.
    switch (kind) {
    case TFirmwareKind::Updater:
        return "the package of the updater " + name;
    case TFirmwareKind::WebPage:
        return "the package of the web updater " + name;
    default:
        return name;
    }
}

// The digest checked and taken off, the refusal in words.
TPackageSeal OpenSealed(ABytes& container, TFirmwareKind kind, const std::string& name)
{
    // Every EPackageError from OpenPackage is reworded as a digest mismatch, keeping its code.
    try {
        return OpenPackage(container);
    } catch (const EPackageError& e) {
        throw EPackageError(e.Code(), Subject(kind, name) + " does not match its digest: some of its bytes changed "
                                                            "after it was made (a damaged download or copy); get the "
                                                            "file again");
    }
}

// Printable UTF-8 with line ends and tabs: what a person wrote, not a binary file.
bool IsPrintableText(const std::string& text)
{
    // k advances by one whole UTF-8 character each time. ASCII control characters other than CR,
    // LF and tab, and DEL, mark the text as binary.
    for (std::size_t k = 0; k < text.size();) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F)
                return false;
            ++k;
            continue;
        }
        // n is the number of continuation bytes the lead byte asks for: C2–DF take one, E0–EF two
        // and F0–F4 three. C0, C1, F5–FF and a stray continuation byte (80–BF) give 0 and are
        // refused.
        const std::size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        // A sequence that would run past the end is refused too. For "é" as C3 A9 at position k, k
        // + 1 must be below the size.
        if (n == 0 || k + n >= text.size())
            return false;
        for (std::size_t j = 1; j <= n; ++j)
            if ((static_cast<unsigned char>(text[k + j]) & 0xC0) != 0x80)
                return false;
        k += n + 1;
    }
    return true;
}

} // namespace

TExecutableKind ExecutableKind(const ABytes& File)
{
    // ELF is known by its four-byte magic alone. A PE file needs an MZ header of at least 0x40
    // bytes, because the offset of its PE signature is read at 0x3C.
    if (StartsWith(File, {0x7F, 'E', 'L', 'F'}))
        return TExecutableKind::Elf;
    if (!StartsWith(File, {'M', 'Z'}) || File.size() < 0x40)
        return TExecutableKind::None;
    const std::uint32_t pe = BytesToU32(File, 0x3C);
    // Widened to 64 bits so that an offset near 0xFFFFFFFF cannot wrap when 4 is added; the whole
    // signature must lie inside the file.
    const bool isPe = static_cast<std::uint64_t>(pe) + 4 <= File.size() && File[pe] == 'P' && File[pe + 1] == 'E' &&
                      File[pe + 2] == 0 && File[pe + 3] == 0;
    return isPe ? TExecutableKind::Pe : TExecutableKind::None;
}

std::string FileText(const ABytes& File)
{
    // A UTF-16 byte-order mark selects the decoding below, and a UTF-8 mark is dropped. Any other
    // file is taken byte for byte, whatever its encoding.
    const bool le = StartsWith(File, {0xFF, 0xFE}), be = StartsWith(File, {0xFE, 0xFF});
    if (!le && !be)
        return StartsWith(File, {0xEF, 0xBB, 0xBF}) ? std::string(File.begin() + 3, File.end())
                                                    : std::string(File.begin(), File.end());
    // UTF-16 to UTF-8; a lone surrogate or a last odd byte becomes U+FFFD, which the HEX reading then refuses.
    std::string out;
    // Encodes one code point as UTF-8 in 1 to 4 bytes according to its range; for example, U+00E9
    // gives C3 A9.
    auto put = [&out](std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    auto unit = [&](std::size_t k) {
        // Reads the 16-bit unit at byte k in the byte order that the mark named.
        return static_cast<std::uint32_t>(le ? File[k] | File[k + 1] << 8 : File[k] << 8 | File[k + 1]);
    };
    // Starts after the 2-byte mark.
    std::size_t k = 2;
    for (; k + 1 < File.size(); k += 2) {
        const std::uint32_t u = unit(k);
        // A high surrogate followed by a low one combines into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate that is last in the file or
        // not followed by a low one falls to the else branch.
        if (u >= 0xD800 && u < 0xDC00 && k + 3 < File.size() && unit(k + 2) >= 0xDC00 && unit(k + 2) < 0xE000) {
            put(0x10000 + ((u - 0xD800) << 10) + (unit(k + 2) - 0xDC00));
            k += 2;
        } else {
            put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
        }
    }
    // An odd byte count leaves one byte after the last whole unit.
    if (k < File.size())
        put(0xFFFD);
    return out;
}

TFirmwareKind DetectFirmwareKind(const ABytes& File)
{
    // HEX first: text whose first non-blank character is the record mark is Intel HEX, whatever else it holds (a
    // DOS end-of-file mark, padding, a stray byte); the HEX reading then says what is wrong with it, and where.
    const std::string text = FileText(File);
    // Blanks are skipped, so leading blank lines or indentation do not hide the record mark.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == ':')
        return TFirmwareKind::Hex;
    // The check order matters. A web page is printable text and is taken before the text test. An
    // empty text, as in a file holding only a UTF-8 mark, is never Text.
    if (IsWebPage(File))
        return TFirmwareKind::WebPage;
    // Text, blank lines only included: not a package's container, whose block count and table are binary.
    if (!text.empty() && IsPrintableText(text))
        return TFirmwareKind::Text;
    // A trailer at the very end counts even when its length does not fit: such a file is a broken updater. A
    // Windows updater signed after packing carries its trailer in front of the certificate table.
    const bool trailerAtEnd = File.size() >= kTrailerSize &&
                              BytesToU32(File, static_cast<std::int64_t>(File.size() - kTrailerSize)) == kPackageMagic;
    // An updater is an executable too, so its trailer is sought before IsExecutable can take it as
    // a bare executable.
    if (trailerAtEnd || FindPackageTail(BytesReader(File), File.size()))
        return TFirmwareKind::Updater;
    if (IsExecutable(File))
        return TFirmwareKind::Executable;
    // Whatever is left is taken as a binary container, and ReadFirmware refuses it when
    // OpenPackage raises.
    return TFirmwareKind::Container;
}

TFirmware ReadFirmware(const std::filesystem::path& Path, bool LeaveOutAbove)
{
    std::error_code ec;
    // The existence check comes first so that a missing file gets its own message. It and any
    // failure of ReadFileBytes both leave with code 0x0310.
    if (!std::filesystem::exists(Path, ec))
        throw EPackageError(0x0310, PathUtf8(Path) + " does not exist");
    ABytes file;
    try {
        file = ReadFileBytes(Path);
    } catch (const Exception& e) {
        throw EPackageError(0x0310, e.what());
    }
    TFirmware f;
    f.Name = PathUtf8(Path);
    // An empty file is refused before detection runs.
    if (file.empty())
        throw EPackageError(0x0301, f.Name + " is empty (0 bytes): give the Intel HEX file, the package or the updater "
                                             "the firmware is in");
    f.Kind = DetectFirmwareKind(file);
    switch (f.Kind) {
    case TFirmwareKind::Hex: {
        // The HEX text is checked against the flash and EEPROM limits first. Its warnings and data
        // are kept for FirmwareWarnings, and c.Text is what is read into the HEX data file that
        // builds the container.
        THexCheck c = CheckHexText(FileText(file), PathUtf8(Path), kFlashLimit, kEepromLimit, LeaveOutAbove);
        THexDataFile h;
        h.SetInfo(kFlashLimit, kEepromLimit);
        std::istringstream s(c.Text);
        ABytes data;
        h.ReadStream(s, data);
        h.SetData(data);
        // A HEX file gets no seal; only the other accepted forms go through OpenSealed.
        f.Container = h.BytesTo();
        f.Warnings = std::move(c.Warnings);
        f.Data = std::move(c.Data);
        break;
    }
    case TFirmwareKind::Updater:
        // The package is read again from the file on disk by its path, not from the bytes already
        // read, and then its digest is checked.
        ReadEmbeddedPackage(Path, f.Container);
        f.Seal = OpenSealed(f.Container, f.Kind, f.Name);
        break;
    case TFirmwareKind::WebPage: {
        try {
            f.Container = WebPagePackage(file);
        } catch (const EPackageError& e) {
            // Prefixed with the path, keeping the code of the first refusal.
            throw EPackageError(e.Code(), PathUtf8(Path) + ": " + e.Words());
        }
        // A page cut short or edited shows a customer nothing, whatever package it holds: judged as pack --base
        // judges it.
        bool carries = false;
        const TWebPageFault fault = CheckWebPageBase(file, carries);
        // Only a changed script or style is refused here; any other result of CheckWebPageBase
        // lets the page be read.
        if (fault == TWebPageFault::ScriptChanged || fault == TWebPageFault::StyleChanged)
            throw EPackageError(0x0302, PathUtf8(Path) + " is a damaged or edited copy of a web updater (its " +
                                            (fault == TWebPageFault::ScriptChanged ? "script" : "style") +
                                            " is not the one its policy allows, so a browser would show a blank "
                                            "page): make it again with nerid pack --target web");
        f.Seal = OpenSealed(f.Container, f.Kind, f.Name);
        break;
    }
    case TFirmwareKind::Executable:
        // What the updater's window says of its own file without a package.
        throw EPackageError(0x0301, PathUtf8(Path) +
                                        " is an executable without a firmware package (a cut-off copy of an "
                                        "updater, or a base executable: make an updater with nerid pack)");
    case TFirmwareKind::Text:
        // Text with nothing but blanks gets 0x0303, as a package without data does; any other text
        // gets 0x0326.
        if (FileText(file).find_first_not_of(" \t\r\n") == std::string::npos)
            throw EPackageError(0x0303, f.Name + " holds no Intel HEX record, only blank lines (a file without "
                                                 "firmware?)");
        throw EPackageError(0x0326, f.Name + " is text but not Intel HEX (its first line does not start with ':')");
    case TFirmwareKind::Container:
        // The bytes read become the container by a move, so no second copy is kept.
        f.Container = std::move(file);
        f.Seal = OpenSealed(f.Container, f.Kind, f.Name);
        break;
    }
    return f;
}

ABytes FirmwareContainer(const std::filesystem::path& Path, TFirmwareKind* Kind)
{
    // Reads with ReadFirmware's default for LeaveOutAbove. Kind may be null when the caller does
    // not need it.
    TFirmware f = ReadFirmware(Path);
    if (Kind)
        *Kind = f.Kind;
    return std::move(f.Container);
}

EPackageError PackageRefusal(std::uint16_t Code, const TZorelBootLoaderHexDataFile& FH, TFirmwareKind Kind,
                             const std::string& Name)
{
    // Each code listed gets its own words. A code not listed, or 0x0314 with no block passing the
    // kFlashLimit test, gets the general sentence at the end. The code itself is passed on
    // unchanged.
    const std::string where = Subject(Kind, Name);
    const ADataBlocks& b = FH.Blocks();
    std::string words;
    if (Code == 0x0301) {
        words = Kind == TFirmwareKind::Updater
                    ? where + " is empty or its trailer is damaged (a cut-off copy?)"
                    : where + " is not a firmware package: it is shorter than a package's 2-byte block count (a "
                              "cut-off file?)";
    } else if (Code == 0x0302) {
        words = where + " is not a firmware package: it is shorter than the block table its first bytes announce (a "
                        "cut-off file?)";
    } else if (Code == 0x0303) {
        words = where + " holds no data (a file without firmware?)";
    } else if (Code == 0x0304) {
        std::uint16_t stored = 0, computed = 0;
        // Both checksums are read under try because either accessor may raise on a damaged file. A
        // value that is not read prints as 0x0000.
        try {
            stored = FH.BootLoaderInfo().CS;
            computed = FH.CheckSumm();
        } catch (const Exception&) {
        }
        words = Format("%s: the program's checksum is 0x%.4X, its header says 0x%.4X (damaged firmware, or a "
                       "header not updated after a change)",
                       where.c_str(), computed, stored);
    } else if (Code == 0x0306) {
        words = where + " has no flash block with a 32-byte firmware header (a file without flash data?)";
    } else if (Code == 0x0307) {
        words = where + " has an EEPROM block of odd length (each EEPROM byte takes two bytes)";
    } else if (Code == 0x0311) {
        words = where + "'s flash block runs past address 0xFFFF, the highest a flash line can reach";
    } else if (Code == 0x0312) {
        words = where + "'s EEPROM block holds more than the 256 bytes the device's EEPROM lines can reach";
    } else if (Code == 0x0314) {
        // Only the first block passing the kFlashLimit test is named. If none passes, words stay
        // empty and the general sentence is used.
        for (const TDataBlock& k : b)
            if (k.A < kFlashLimit) {
                words = Format("%s's flash block starts at the odd address 0x%.4X; the device takes word addresses",
                               where.c_str(), k.A);
                break;
            }
    }
    if (words.empty())
        words = where + " is refused by the updater's package checks";
    return EPackageError(Code, words);
}

std::vector<std::string> FirmwareWarnings(const TFirmware& F, const TZorelBootLoaderHexDataFile& FH)
{
    std::vector<std::string> w = F.Warnings;
    // Flash warnings need the HEX data, so they are given only for a HEX file. The EEPROM warnings
    // below apply to any kind whose FH has an EEPROM block.
    if (F.Kind == TFirmwareKind::Hex) {
        // The header's end of program is the word address of the last program word.
        const std::uint32_t end = (static_cast<std::uint32_t>(FH.BootLoaderInfo().EP) + 1) * 2;
        for (const std::string& s : FlashWarnings(F.Data, F.Name, kFlashLimit, end, kFlashLineSize))
            w.push_back(s);
    }
    // EepromBlock gives a negative index when there is no EEPROM block.
    if (const std::ptrdiff_t k = FH.EepromBlock(); k >= 0) {
        const TDataBlock& b = FH.Blocks()[static_cast<std::size_t>(k)];
        for (const std::string& s : EepromWarnings(BytesCopy(FH.Data(), b.I, b.L), b.A, F.Data, F.Name))
            w.push_back(s);
    }
    return w;
}

TPackageContents CheckFirmware(const TFirmware& F, TZorelBootLoaderHexDataFile& FH, bool Strict)
{
    TPackageContents c;
    try {
        // CheckPackage fills FH as it checks the container, so FH then serves the warnings below
        // and the caller. A refusal is reworded for the firmware's kind and name, and its code is
        // kept.
        c = CheckPackage(FH, F.Container);
    } catch (const EPackageError& e) {
        throw PackageRefusal(e.Code(), FH, F.Kind, F.Name);
    }
    for (const std::string& w : FirmwareWarnings(F, FH)) {
        // With Strict, the first warning becomes a refusal. Otherwise every warning is printed to
        // standard error and the check succeeds.
        if (Strict)
            throw Exception(w + " (refused: --strict)");
        std::cerr << "warning " << w << "\n";
    }
    return c;
}
