// nerid verify: compares what simulated devices hold (a `nerid sim --dump` file) with a package's flash and EEPROM
// lines, so a demo or a vendor's test line can tell that an update really landed.
#include "base/error.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "cli/files.h"
#include "cli/firmware.h"
#include "cli/memory_map.h"
#include "package/validate.h"

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

namespace {

// Reads and checks the package first, so a refused package raises its Exception before the dump is
// opened. Then it compares each board of the dump with the package and reports every board before
// choosing the exit code.
void Verify(const std::string& dumpPath, const std::string& packagePath, bool json)
{
    TZorelBootLoaderHexDataFile fh;
    // CheckFirmware is not strict here, so firmware warnings go to standard error and the
    // comparison still runs.
    const TPackageContents pkg = CheckFirmware(ReadFirmware(Utf8Path(packagePath)), fh, false);
    // flash and eeprom are built by LinesMemory from the package contents, and each board's memory
    // must equal them as a whole.
    const TMemory flash = LinesMemory(pkg.FL);
    const TMemory eeprom = LinesMemory(pkg.EE);

    const ABytes text = ReadFileBytes(Utf8Path(dumpPath));
    const std::vector<TSimDumpBoard> boards = ParseSimDump(std::string(text.begin(), text.end()), dumpPath);
    if (boards.empty())
        throw Exception(dumpPath + " holds no device: was the simulator started with --count 0, or the dump taken "
                                   "from another run?");
    // A port that held more than one board (a replugging simulator) names each board by its number.
    std::map<std::string, int> perPort;
    // Counted before the report loop, so the first board of a shared port already knows that its
    // port is shared.
    for (const TSimDumpBoard& d : boards)
        ++perPort[d.Path];
    bool all = true;
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const TSimDumpBoard& d : boards) {
        // Both memories must match: a board with the right flash but other EEPROM counts as not
        // holding the firmware.
        const bool holds = d.Flash == flash && d.Eeprom == eeprom;
        all = all && holds;
        // Example: two boards dumped under the same port each print as "PORT board N", while a
        // port seen once prints just its name. The JSON output carries the board number in every
        // case.
        const std::string where = perPort[d.Path] > 1 ? Format("%s board %zu", d.Path.c_str(), d.Board) : d.Path;
        if (json)
            out.push_back({{"port", d.Path},
                           {"board", d.Board},
                           {"holds_firmware", holds},
                           {"resets", d.Resets},
                           {"lines_written", d.LinesWritten}});
        else
            std::cout << Format(
                "%s: %s (%s written, %s)\n", where.c_str(), holds ? "holds the firmware" : "does not hold the firmware",
                Plural(d.LinesWritten, "line", "lines").c_str(), Plural(d.Resets, "reset", "resets").c_str());
    }
    if (json)
        std::cout << out.dump(2) << "\n";
    // Raised only after every board is printed and the JSON list is written, so a failing run
    // still reports each board. TExitCode gives exit code 1 without another message.
    if (!all)
        throw TExitCode{1};
}

} // namespace

void AddVerifyCommand(CLI::App& app)
{
    auto* cmd =
        AddCommand(app, "verify", "Compares simulated devices with a package",
                   "Compares the memory of simulated devices (a `nerid sim --dump` file) with a package's flash and "
                   "EEPROM lines. Exit code 0 only when every device holds the whole package.");
    // The values live in shared_ptrs because CLI11 writes the parsed arguments into them after
    // this function has returned, and the callback's copies keep them alive.
    auto dump = std::make_shared<std::string>();
    auto package = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("DUMP", *dump, "the simulator's --dump file")->required();
    cmd->add_option("PACKAGE", *package, "updater executable, block container or Intel HEX file")->required();
    cmd->add_flag("--json", *json,
                  "print a JSON list, one object per board: port, board (its number on that port), holds_firmware, "
                  "resets, lines_written");
    cmd->callback([=] { Verify(*dump, *package, *json); });
}
