// nerid info: the header, checksums, blocks and line counts of an updater, a block container or Intel HEX.
#include "base/cp1251.h"
#include "base/error.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "cli/firmware.h"
#include "package/validate.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace {

// Gathers everything both printers show. It is filled from CheckFirmware's contents, or straight
// from FH when the only refusal is code 0x0304, so the two printers never see different data.
struct TInfo {
    TZorelBootLoaderInfo B;
    // The checksum FH computes, set after the try on both paths and compared with B.CS when
    // printing.
    std::uint16_t Computed = 0;
    ADataBlocks Blocks;
    std::size_t FlashLines = 0;
    std::size_t EepromLines = 0;
    TFirmwareKind Kind = TFirmwareKind::Container;
    TPackageSeal Seal = TPackageSeal::None;
    std::vector<std::string> Warnings; // "0xCODE: words", as stderr shows them after "warning "
};

// The header's date word (low byte year, high byte month, BCD) as an ISO 8601 year and month, "2024-06"; empty when
// the word holds no BCD date.
std::string HeaderDate(std::uint16_t dt)
{
    // Example: the word 0x0624 gives y = 0x24 and m = 0x06.
    const unsigned y = dt & 0xFF, m = dt >> 8;
    auto bcd = [](unsigned b) { return (b >> 4) < 10 && (b & 0x0F) < 10; };
    // Each nibble must be 0 to 9, and the month must be 0x01 to 0x12. For example, 0x1A fails the
    // nibble test and 0x13 fails the range, and either gives an empty string.
    if (!bcd(y) || !bcd(m) || m == 0 || m > 0x12)
        return {};
    // Printing the BCD bytes in hex writes their digits as they are, so 0x24 and 0x06 become
    // "2024-06". The century is always 20.
    return Format("20%.2X-%.2X", y, m);
}

std::string DigestText(const TInfo& s)
{
    if (s.Seal == TPackageSeal::Good)
        return "SHA-256, matches";
    // Without a good seal, the wording depends on whether the input kind can carry a digest at
    // all.
    return s.Kind == TFirmwareKind::Hex ? "none (Intel HEX carries none; nerid pack and container add one)"
                                        : "none (made without one: only the checksum guards the program)";
}

void PrintJson(const TInfo& s)
{
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const TDataBlock& b : s.Blocks)
        blocks.push_back({{"address", b.A}, {"offset", b.I}, {"length", b.L}});
    // A date word that is not BCD becomes JSON null while date_word keeps the raw value. The
    // digest is null unless the seal is good.
    const nlohmann::ordered_json j = {
        {"name", Cp1251ToUtf8(s.B.TX)},
        {"version", VersionText(s.B.VP)},
        {"type", s.B.TD},
        {"variant", s.B.IP},
        {"revision", s.B.IZ},
        {"date", HeaderDate(s.B.DT).empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(HeaderDate(s.B.DT))},
        {"date_word", s.B.DT},
        {"end", s.B.EP},
        {"checksum", s.B.CS},
        {"checksum_computed", s.Computed},
        {"checksum_ok", s.Computed == s.B.CS},
        {"digest", s.Seal == TPackageSeal::Good ? nlohmann::ordered_json("sha256") : nlohmann::ordered_json()},
        {"flash_lines", s.FlashLines},
        {"eeprom_lines", s.EepromLines},
        {"blocks", blocks},
        {"warnings", s.Warnings}};
    std::cout << j.dump(2) << "\n";
}

void PrintText(const TInfo& s)
{
    std::cout << "name:          " << Cp1251ToUtf8(s.B.TX) << "\n"
              << "version:       " << VersionText(s.B.VP) << "\n"
              << Format("type:          %u\n", s.B.TD) << Format("variant:       %u\n", s.B.IP)
              << Format("revision:      %u\n", s.B.IZ)
              << Format("date:          %s (word 0x%.4X)\n",
                        HeaderDate(s.B.DT).empty() ? "not a BCD date" : HeaderDate(s.B.DT).c_str(), s.B.DT)
              << Format("end:           0x%.4X (word address)\n", s.B.EP)
              << Format("checksum:      0x%.4X stored, 0x%.4X computed (%s)\n", s.B.CS, s.Computed,
                        s.Computed == s.B.CS ? "ok" : "differs")
              << "digest:        " << DigestText(s) << "\n"
              << Format("blocks:        %zu\n", s.Blocks.size());
    // Each block's length is printed twice, in hex and in decimal.
    for (std::size_t k = 0; k < s.Blocks.size(); ++k)
        std::cout << Format("  %zu: address 0x%.8X, offset 0x%.8X, length 0x%.8X (%u bytes)\n", k, s.Blocks[k].A,
                            s.Blocks[k].I, s.Blocks[k].L, s.Blocks[k].L);
    std::cout << "flash lines:   " << s.FlashLines << "\n"
              << "eeprom lines:  " << s.EepromLines << "\n";
}

} // namespace

void AddInfoCommand(CLI::App& app)
{
    auto* cmd = AddCommand(app, "info", "Shows what an updater, container or HEX carries",
                           "Shows the firmware header, the stored and computed checksum, the blocks "
                           "and the number of flash and EEPROM lines of an updater, a block "
                           "container or Intel HEX; a package the updater would refuse prints its "
                           "code text and exits with 1.");
    auto file = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    auto strict = std::make_shared<bool>(false);
    cmd->add_option("FILE", *file, "updater executable, block container or Intel HEX file")->required();
    cmd->add_flag("--json", *json, "print one JSON object");
    cmd->add_flag("--strict", *strict, "refuse firmware that reading only warns about");
    auto above = std::make_shared<bool>(false);
    AddLeaveOutAboveFlag(cmd, *above);
    cmd->callback([file, json, strict, above] {
        const TFirmware fw = ReadFirmware(Utf8Path(*file), *above);
        TZorelBootLoaderHexDataFile FH;
        TInfo s;
        s.Kind = fw.Kind;
        s.Seal = fw.Seal;
        std::string failure;
        // Any refusal other than the one caught below leaves the callback before anything is
        // printed.
        try {
            const TPackageContents c = CheckFirmware(fw, FH, *strict);
            s.Warnings = FirmwareWarnings(fw, FH);
            s.B = c.B;
            s.FlashLines = c.FL.size();
            s.EepromLines = c.EE.size();
        } catch (const EPackageError& e) {
            // A checksum that differs still leaves a readable package: show it, then fail with the refusal.
            if (e.Code() != 0x0304)
                throw;
            failure = e.what();
            // The header comes from FH, which CheckFirmware was given. It cannot come from the
            // contents, since those were never returned.
            s.B = FH.BootLoaderInfo();
            try {
                s.FlashLines = FH.GetFlash().size();
                s.EepromLines = FH.GetEEPROM().size();
            } catch (const Exception&) {
                throw Exception(failure); // the first failure is the one the updater reports
            }
        }
        // Both paths take the computed checksum and the blocks from FH.
        s.Computed = FH.CheckSumm();
        s.Blocks = FH.Blocks();
        if (*json)
            PrintJson(s);
        else
            PrintText(s);
        // The refusal is held back until stdout holds the whole report, and only then goes to
        // stderr with exit code 1.
        if (!failure.empty()) {
            std::cout.flush(); // stdout already has its one document
            std::cerr << failure << "\n";
            throw TExitCode{1};
        }
    });
}
