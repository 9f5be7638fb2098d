// Strict Intel HEX reading for the tools: line by line, with the line number in every refusal.
#include "package/hex_check.h"

#include "base/error.h"
#include "base/format.h"
#include "package/hex.h"
#include "package/package_error.h"

#include <algorithm>
#include <map>

namespace {

struct TLine {
    std::size_t Number;
    std::string Text;
};

// Lines split at CR, LF or CR LF, as the package's reader splits them, each with its 1-based number; blanks (spaces
// and tabs) at both ends removed. Other control characters stay, for the record check to refuse with their column.
std::vector<TLine> NumberedLines(const std::string& text)
{
    std::vector<TLine> lines;
    std::size_t at = 0, number = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        std::size_t b = at, e = end;
        while (b < e && (text[b] == ' ' || text[b] == '\t'))
            ++b;
        while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
            --e;
        lines.push_back({++number, text.substr(b, e - b)});
        at = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++at;
    }
    return lines;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The refusals of one file: each names the file and the line.
class TRefuser {
public:
    explicit TRefuser(std::string name) : FName(std::move(name)) {}
    [[noreturn]] void operator()(std::uint16_t code, std::size_t line, const std::string& words) const
    {
        throw EPackageError(code, Format("%s line %zu ", FName.c_str(), line) + words);
    }
    const std::string& Name() const { return FName; }

private:
    std::string FName;
};

// One line to a record, refusing everything the package's reader would skip without a word.
THexRec ParseLine(const TLine& l, const TRefuser& refuse)
{
    const std::string& s = l.Text;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        if (c < 0x20 || c == 0x7F)
            refuse(0x0401, l.Number,
                   Format("has the control character 0x%.2X at column %zu (the file is damaged)", c, k + 1));
    }
    if (s[0] != ':')
        refuse(0x0401, l.Number, "does not start with ':' (is this an Intel HEX file?)");
    // A second record mark after nothing but digits: a line end was lost between two records.
    if (const std::size_t mark = s.find(':', 1);
        mark != std::string::npos &&
        std::all_of(s.begin() + 1, s.begin() + static_cast<std::ptrdiff_t>(mark), IsHexDigit))
        refuse(0x0320, l.Number,
               Format("holds a second record from column %zu (two lines run together? the file is damaged)", mark + 1));
    for (std::size_t k = 1; k < s.size(); ++k)
        if (!IsHexDigit(s[k]))
            refuse(
                0x0401, l.Number,
                Format("has a character that is not a hexadecimal digit at column %zu (the file is damaged)", k + 1));
    if (s.size() < 11)
        refuse(0x030A, l.Number,
               Format("is too short for a record (%zu characters, a record has at least 11; the file is damaged)",
                      s.size()));
    const std::size_t need = 11 + 2 * static_cast<std::size_t>(HexToBytes(s.substr(1, 2))[0]);
    if (s.size() < need)
        refuse(
            0x0309, l.Number,
            Format("is cut short: %zu of its %zu characters (a download cut off? get the file again)", s.size(), need));
    if (s.size() > need)
        refuse(0x0320, l.Number,
               Format("has %zu character%s after its checksum (two lines run together? the file is damaged)",
                      s.size() - need, s.size() - need == 1 ? "" : "s"));
    try {
        return THexRec::FromText(s);
    } catch (const Exception&) {
        const ABytes b = HexToBytes(s.substr(1));
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i + 1 < b.size(); ++i)
            sum = static_cast<std::uint8_t>(sum + b[i]);
        refuse(0x0308, l.Number,
               Format("has the checksum 0x%.2X, its bytes need 0x%.2X (a changed or damaged byte; get the file "
                      "again)",
                      b.back(), static_cast<std::uint8_t>(0x100 - sum)));
    }
}

// A data record as kept, with the line it came from.
struct TPlaced {
    THexRec Rec;
    std::size_t Line;
};

// The records under one extended address, in file order until sorted.
struct TGroup {
    std::uint8_t Type = 4; // 2 or 4: how the base was given
    std::uint32_t Base = 0;
    std::vector<TPlaced> Records;
    std::uint32_t Lowest() const
    {
        std::uint32_t m = 0xFFFFFFFF;
        for (const TPlaced& p : Records)
            m = std::min(m, Base + p.Rec.A);
        return m;
    }
};

// Trailing padding some tools and old editors leave behind the last line: DOS end-of-file marks (Ctrl-Z) and NULs,
// with any line ends and blanks among them. Returns how many padding bytes the text ended with, and cuts them off.
std::size_t CutPadding(std::string& text)
{
    std::size_t end = text.size(), pads = 0;
    while (end > 0) {
        const char c = text[end - 1];
        if (c == '\x1A' || c == '\0')
            ++pads;
        else if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            break;
        --end;
    }
    if (pads > 0)
        text.resize(end);
    return pads;
}

// Where avr-gcc's linker puts the .eeprom section, and where the next section (the fuses) starts.
constexpr std::uint32_t kAvrEepromBase = 0x810000, kAvrEepromEnd = 0x820000;

// The layout the updater reads: the lowest block below FlashLimit is the flash image (its bytes within 16-bit
// addresses, starting at an even address), the lowest block above it the EEPROM image (two bytes per EEPROM byte,
// 256 EEPROM bytes at most); data in any other block above FlashLimit would be left out. Each refusal names its line.
void CheckLayout(const std::vector<TGroup*>& order, std::uint32_t FlashLimit, const TRefuser& refuse)
{
    constexpr std::uint32_t kFlashEnd = 0x10000, kEepromBytes = 512;
    const TGroup* eeprom = nullptr;
    bool flashSeen = false;
    for (const TGroup* g : order) {
        if (g->Records.empty())
            continue;
        const std::uint32_t low = g->Lowest();
        const TPlaced* first = &g->Records.front();
        for (const TPlaced& p : g->Records)
            if (g->Base + p.Rec.A == low)
                first = &p;
        if (low < FlashLimit && !flashSeen) {
            flashSeen = true;
            if (low % 2 != 0)
                refuse(
                    0x0314, first->Line,
                    Format("starts the flash block at the odd address 0x%.4X; the device takes word addresses", low));
            for (const TPlaced& p : g->Records)
                if (g->Base + p.Rec.A + p.Rec.L > kFlashEnd)
                    refuse(0x0311, p.Line,
                           Format("puts flash data at 0x%.8X, past 0xFFFF, the highest address a flash line can "
                                  "reach (a record with a wrong address?)",
                                  g->Base + p.Rec.A));
        } else if (low == FlashLimit) {
            refuse(0x0312, first->Line,
                   Format("puts data at 0x%.8X, which the updater takes as neither flash nor EEPROM: the EEPROM "
                          "block must start above it (0x0001E000 in the sample firmware)",
                          low));
        } else if (low > FlashLimit) {
            if (eeprom) {
                refuse(0x0312, first->Line,
                       Format("puts data at 0x%.8X, apart from the EEPROM block at 0x%.8X: the updater would leave "
                              "them out (a record with a wrong address?)",
                              low, eeprom->Lowest()));
            }
            eeprom = g;
            for (const TPlaced& p : g->Records)
                if (g->Base + p.Rec.A + p.Rec.L - low > kEepromBytes)
                    refuse(0x0312, p.Line,
                           Format("puts EEPROM data at 0x%.8X, %u bytes past the EEPROM block's start at 0x%.8X "
                                  "(line %zu); the device's EEPROM lines reach 256 EEPROM bytes, 512 of the block "
                                  "(a record with a wrong address?)",
                                  g->Base + p.Rec.A, g->Base + p.Rec.A - low, low, first->Line));
        }
    }
}

} // namespace

THexCheck CheckHexText(const std::string& Text, const std::string& Name, std::uint32_t FlashLimit,
                       std::uint32_t EepromLimit, bool LeaveOutAbove)
{
    const TRefuser refuse(Name);
    const bool bom = Text.size() >= 3 && Text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::string text = bom ? Text.substr(3) : Text;
    THexCheck r;
    if (const std::size_t pads = CutPadding(text))
        r.Warnings.push_back(Format("0x0334: %s ends with %zu padding byte%s (Ctrl-Z, NUL) after its last line, left "
                                    "out",
                                    Name.c_str(), pads, pads == 1 ? "" : "s"));
    const std::vector<TLine> lines = NumberedLines(text);

    // Groups by base: records a merge tool wrote under the same extended address twice belong to one block.
    std::map<std::uint32_t, TGroup> groups;
    // Every byte placed so far, with the line that placed it: a byte placed twice must have one value.
    std::map<std::uint32_t, std::pair<std::uint8_t, std::size_t>> placed;
    std::uint32_t base = 0;
    std::uint8_t baseType = 4;
    std::size_t endLine = 0;
    bool dropped = false;
    for (const TLine& l : lines) {
        if (l.Text.empty())
            continue;
        if (endLine && l.Text[0] != ':') {
            // Text that is no record after the end (a comment, a signature): not data of the firmware.
            r.Warnings.push_back(Format("0x0333: %s line %zu and the lines after it follow the end-of-file record of "
                                        "line %zu and are left out",
                                        Name.c_str(), l.Number, endLine));
            break;
        }
        if (endLine) {
            // Records after the end: two HEX files joined (cat flash.hex eeprom.hex), the second goes on as the rest
            // of the file, from the base address a file starts with, so that none of its data is lost.
            r.Warnings.push_back(Format("0x0333: %s line %zu is an end-of-file record with more records after it "
                                        "(two files joined?); line %zu and the lines after it are read as the rest "
                                        "of the file",
                                        Name.c_str(), endLine, l.Number));
            endLine = 0;
            base = 0;
            baseType = 4;
        }
        const THexRec rec = ParseLine(l, refuse);
        switch (rec.T) {
        case 0: {
            if (rec.L == 0)
                break; // a data record without data places nothing
            if (static_cast<std::uint32_t>(rec.A) + rec.L > 0x10000)
                refuse(0x0324, l.Number,
                       Format("runs past the end of its 64 KiB segment (0x%.4X + %u bytes) and would wrap back to "
                              "its start (the file is damaged)",
                              rec.A, rec.L));
            const std::uint32_t address = base + rec.A;
            if (address > EepromLimit) {
                if (address >= kAvrEepromBase && address < kAvrEepromEnd && !LeaveOutAbove)
                    refuse(0x0337, l.Number,
                           Format("puts data at 0x%.8X, where avr-gcc puts the EEPROM (the .eeprom section), which "
                                  "the updater would leave out: move it to the EEPROM block above 0x10000 with "
                                  "avr-objcopy -O ihex -j .eeprom --change-section-lma .eeprom=0x1E000 "
                                  "firmware.elf eeprom.hex, each EEPROM byte a 16-bit word (see \"Where the EEPROM "
                                  "goes\" in the vendor's guide)",
                                  address));
                if (!LeaveOutAbove)
                    refuse(0x0332, l.Number,
                           Format("puts data at 0x%.8X, above the updater's address range (0x%.8X), which the "
                                  "updater would leave out: remove them, or pass --leave-out-above to leave them out",
                                  address, EepromLimit));
                if (!dropped)
                    r.Warnings.push_back(Format("0x0332: %s line %zu: data at 0x%.8X lie above the updater's address "
                                                "range (0x%.8X) and are left out, as the updater leaves them out",
                                                Name.c_str(), l.Number, address, EepromLimit));
                dropped = true;
                break;
            }
            // The bytes not placed before, in runs; a byte placed before must come again with the same value.
            std::size_t repeats = 0;
            std::vector<std::pair<std::uint32_t, ABytes>> runs;
            for (std::uint32_t i = 0; i < rec.L; ++i) {
                const std::uint32_t a = address + i;
                const auto [it, fresh] = placed.try_emplace(a, rec.D[i], l.Number);
                if (!fresh) {
                    if (it->second.first != rec.D[i])
                        refuse(0x0323, l.Number,
                               Format("overlaps line %zu at 0x%.8X with other bytes (two images merged? the file is "
                                      "damaged)",
                                      it->second.second, a));
                    if (!repeats)
                        repeats = it->second.second;
                    continue;
                }
                if (runs.empty() || runs.back().first + runs.back().second.size() != a)
                    runs.push_back({a, {}});
                runs.back().second.push_back(rec.D[i]);
            }
            if (repeats)
                r.Warnings.push_back(Format("0x0335: %s line %zu repeats bytes of line %zu with the same values; the "
                                            "repeat is left out",
                                            Name.c_str(), l.Number, repeats));
            TGroup& g = groups[base];
            g.Type = baseType;
            g.Base = base;
            for (auto& [a, bytes] : runs) {
                const auto n = static_cast<std::uint8_t>(bytes.size());
                r.Data.push_back({a, n, l.Number});
                g.Records.push_back(
                    {THexRec{n, 0, 0, static_cast<std::uint16_t>(a - base), std::move(bytes)}, l.Number});
            }
            break;
        }
        case 1:
            endLine = l.Number;
            break;
        case 2:
        case 4:
            if (rec.D.size() != 2)
                refuse(0x0322, l.Number,
                       Format("is an extended-address record with %zu data byte%s instead of two (the file is "
                              "damaged)",
                              rec.D.size(), rec.D.size() == 1 ? "" : "s"));
            baseType = rec.T;
            base = static_cast<std::uint32_t>(rec.D[0] << 8 | rec.D[1]) << (rec.T == 2 ? 4 : 16);
            break;
        case 3:
        case 5:
            break; // start addresses: nothing the device is sent
        default:
            refuse(0x0325, l.Number, Format("has the unknown record type %u (the file is damaged)", rec.T));
        }
    }
    if (!endLine)
        throw EPackageError(0x0321, Format("%s has no end-of-file record after its last line (%zu): it was cut off; "
                                           "get the whole file again",
                                           Name.c_str(), lines.size()));

    std::sort(r.Data.begin(), r.Data.end(), [](const THexSpan& a, const THexSpan& b) { return a.Address < b.Address; });
    std::vector<TGroup*> order;
    for (auto& [b, g] : groups)
        order.push_back(&g);
    std::stable_sort(order.begin(), order.end(),
                     [](const TGroup* a, const TGroup* b) { return a->Lowest() < b->Lowest(); });
    CheckLayout(order, FlashLimit, refuse);
    for (TGroup* g : order) {
        const std::uint32_t value = g->Type == 2 ? g->Base >> 4 : g->Base >> 16;
        const THexRec ext{2, g->Type, 0, 0, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}};
        r.Text += ext.ToText() + "\n";
        std::stable_sort(g->Records.begin(), g->Records.end(),
                         [](const TPlaced& a, const TPlaced& b) { return a.Rec.A < b.Rec.A; });
        for (const TPlaced& p : g->Records)
            r.Text += p.Rec.ToText() + "\n";
    }
    r.Text += THexRec{0, 1, 0, 0, {}}.ToText() + "\n";
    return r;
}

std::vector<std::string> FlashWarnings(const std::vector<THexSpan>& Data, const std::string& Name,
                                       std::uint32_t FlashLimit, std::uint32_t ProgramEnd, std::uint32_t LineSize)
{
    std::vector<std::string> w;
    std::uint32_t end = 0;
    std::size_t endLine = 0, beyond = 0;
    std::uint32_t lastEnd = 0;
    for (const THexSpan& s : Data) {
        if (s.Address >= FlashLimit)
            break;
        if (endLine && s.Address - end > LineSize)
            w.push_back(Format("0x0331: a gap of %u bytes in %s between 0x%.4X (line %zu) and 0x%.4X (line %zu) is "
                               "filled with zeros (a shifted record?)",
                               s.Address - end, Name.c_str(), end, endLine, s.Address, s.Line));
        if (s.Address + s.Length > ProgramEnd && !beyond)
            beyond = s.Line;
        end = s.Address + s.Length;
        endLine = s.Line;
        lastEnd = std::max(lastEnd, end);
    }
    if (beyond)
        w.push_back(Format("0x0330: flash data of %s from line %zu run to 0x%.4X, past the end of program 0x%.4X the "
                           "header states (a shifted record, or a header not updated?)",
                           Name.c_str(), beyond, lastEnd, ProgramEnd));
    return w;
}

std::vector<std::string> EepromWarnings(const ABytes& Block, std::uint32_t Address, const std::vector<THexSpan>& Data,
                                        const std::string& Name)
{
    std::size_t count = 0;
    std::uint32_t first = 0;
    for (std::size_t k = 1; k < Block.size(); k += 2)
        if (Block[k] != 0xFF && Block[k] != 0x00) {
            if (count++ == 0)
                first = Address + static_cast<std::uint32_t>(k);
        }
    if (count == 0)
        return {};
    std::string where = Format("0x%.8X", first);
    for (const THexSpan& s : Data)
        if (first >= s.Address && first - s.Address < s.Length) {
            where += Format(", line %zu", s.Line);
            break;
        }
    return {Format("0x0336: %zu byte%s of the EEPROM block of %s (the first at %s) would not be programmed: the "
                   "device takes each EEPROM byte from the low byte of a 16-bit word, and these sit at odd offsets (a "
                   "packed .eeprom section? give each EEPROM byte as a word: the byte, then 0xFF)",
                   count, count == 1 ? "" : "s", Name.c_str(), where.c_str())};
}
