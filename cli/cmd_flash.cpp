// nerid flash: checks a package, finds the devices, classifies them as the window does and programs those chosen,
// all at once with the window's programming workers; one overall progress bar on a terminal, a result per device.
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "cli/files.h"
#include "cli/firmware.h"
#include "core/batch.h"
#include "core/flash_result.h"
#include "core/interrupt.h"
#include "package/validate.h"
#include "station/flash_output.h"
#include "station/station.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <unistd.h>

namespace {

struct TFlashOptions {
    std::string package;
    std::vector<std::string> ports;
    bool all = false, force = false, json = false;
    bool fast = false; // the line-rate exchange
    bool watch = false;
    TStationOptions station; // with --watch
};

void DrawBar(std::uint32_t pos)
{
    constexpr int kWidth = 40;
    const int full = static_cast<int>(pos * kWidth / 1000);
    std::printf("\r[%s%s] %5.1f%%", std::string(static_cast<std::size_t>(full), '#').c_str(),
                std::string(static_cast<std::size_t>(kWidth - full), '-').c_str(), pos / 10.0);
    std::fflush(stdout);
}

void PrintResults(std::ostream& out, const std::vector<TFlashResult>& rows, const TPackageContents& pkg,
                  const nlohmann::ordered_json& package, bool json)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TFlashResult& r : rows) {
        const TFlashRecord record = ResultOf(r, pkg.FL, pkg.EE);
        if (json)
            list.push_back(FlashRecordJson(record, package));
        else
            out << FlashRecordText(record) << "\n";
    }
    if (json)
        out << list.dump(2) << "\n";
}

// A slow adapter is named once per run of the tool, on the error stream, whatever the results go to.
void AdviseLatencyOnce(const std::string& port, std::uint32_t latencyMs, bool bar)
{
    static std::set<std::string> advised;
    if (!advised.insert(port).second)
        return;
    std::cerr << (bar ? "\n" : "") << LatencyAdvice(port, latencyMs) << "\n";
}

// The station's records file, refused before any board is touched as an output is (not a regular file, one of the
// inputs under any name), and when it holds something that is not records: a package, an updater, any other file.
std::filesystem::path CheckRecordsFile(const std::filesystem::path& path, const std::vector<std::filesystem::path>& in)
{
    const std::filesystem::path target = CheckOutput(path, in);
    std::ifstream f(target, std::ios::binary);
    char first = 0;
    if (f.get(first) && first != '{')
        throw Exception("cannot write the records file " + PathUtf8(path) +
                        ": it holds something else (records are JSON lines); choose another name");
    return target;
}

void RunFlash(const TFlashOptions& o)
{
    // The package first: refused exactly as the updater would refuse it, before any port is touched.
    TZorelBootLoaderHexDataFile FH;
    const TFirmware fw = ReadFirmware(Utf8Path(o.package));
    const TPackageContents pkg = CheckFirmware(fw, FH, false);
    const nlohmann::ordered_json package = PackageJson(pkg.B, fw.Container, fw.Seal == TPackageSeal::Good);
    const TRunLines lines{std::make_shared<const AZorelBootLoaderDataLines>(pkg.FL),
                          std::make_shared<const AZorelBootLoaderDataLines>(pkg.EE)};
    const TChoice choice{o.all, o.force};

    if (o.watch) {
        TStationOptions so = o.station;
        if (!so.db.empty() && so.log.empty())
            throw Exception("--db needs --log: the records file is what the station ships to the database from "
                            "(and keeps what it cannot ship yet); add --log FILE");
        if (!so.log.empty())
            so.log = PathUtf8(CheckRecordsFile(Utf8Path(so.log), {Utf8Path(o.package)}));
        so.ports = o.ports;
        so.choice = choice;
        so.json = o.json;
        so.fast = o.fast;
        so.package = package;
        if (so.station.empty())
            so.station = HostName();
        InstallInterruptHandler();
        throw TExitCode{RunStation(so, pkg.B, lines, ConsoleSeams())};
    }

    InstallInterruptHandler();
    TBatchSearch found = FindDevices(PortsToUse(o.ports), !o.ports.empty(), pkg.B, choice);
    std::vector<TFlashResult>& rows = found.Rows;
    if (rows.empty()) {
        // A port this user may not open is a row of its own: the one thing here that the user can mend.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        std::string why; // the ports that gave no device, in words; the access text names its port itself
        for (const TPortSearch& s : found.NoDevice) {
            if (s.Refused())
                list.push_back({{"port", s.Port}, {"result", "no access"}, {"words", SearchWords(s)}, {"code", ""}});
            why += (why.empty() ? "" : "; ") + (s.Refused() ? SearchWords(s) : s.Port + ": " + SearchWords(s));
        }
        if (o.json)
            std::cout << list.dump(2) << "\n" << std::flush;
        std::cerr << "no device found" << (why.empty() ? std::string(" (no port to search)") : " (" + why + ")")
                  << "\n";
        throw TExitCode{1};
    }
    if (Interrupts() > 0) {
        for (TFlashResult& r : rows)
            r.Interrupted = true;
        PrintResults(std::cout, rows, pkg, package, o.json);
        throw TExitCode{InterruptExitCode()};
    }

    const bool bar = !o.json && isatty(STDOUT_FILENO);
    TBatchCallbacks callbacks;
    if (bar)
        callbacks.OnProgress = DrawBar;
    callbacks.OnFinished = [&](const TFlashResult& r) {
        if (o.fast && r.LatencyMs && *r.LatencyMs > 2)
            AdviseLatencyOnce(r.Port, *r.LatencyMs, bar);
    };
    ProgramAll(rows, lines, o.fast, kStopWaitMs, callbacks);
    if (bar)
        std::printf("\n");
    PrintResults(std::cout, rows, pkg, package, o.json);
    std::cout.flush();
    if (!std::cout) {
        // Nobody received the results (a closed pipe, a full disk behind a redirection): they go to stderr, and the
        // run does not count as done.
        std::cerr << "standard output cannot be written (its reader is gone?); the results:\n";
        PrintResults(std::cerr, rows, pkg, package, o.json);
        throw TExitCode{1};
    }
    // After the first Ctrl-C the devices under way finished and their results tell; a run that a second one stopped
    // ends with the signal's code.
    if (std::any_of(rows.begin(), rows.end(), [](const TFlashResult& r) { return r.Interrupted; }))
        throw TExitCode{InterruptExitCode()};
    for (const TFlashResult& r : rows)
        if (r.Absent || (r.Chosen && !r.Programmed()))
            throw TExitCode{1};
}

} // namespace

void AddFlashCommand(CLI::App& app)
{
    auto* cmd =
        AddCommand(app, "flash", "Programs every device that needs the firmware",
                   "Checks PACKAGE as the updater does, searches the ports, classifies each device against the package "
                   "as the updater's window does and programs, all at once, every device that needs the update. Exit "
                   "code 0 only when every device it set out to program was programmed; 1 otherwise (also when no "
                   "device was found, a port named with --port had no device, or the package is refused, saying "
                   "why). Ctrl-C, SIGTERM or SIGHUP (a closed terminal or SSH session) starts no device and lets every "
                   "device under way finish; a second one abandons them (left unreset, recorded interrupted at their "
                   "line) with the exit code 130 (Ctrl-C), 143 (SIGTERM) or 129 (SIGHUP), as does a signal before "
                   "programming began.\n\n"
                   "With --json: a JSON list, one object per device found and per --port where none answered, with "
                   "port, state (needed, not required, not supported, absent), result (" +
                       ResultKindNames() +
                       "), words, code (the failed line's, else empty), id, version_before, duration_ms, resends "
                       "(requests sent again because the one before got no answer), latency_ms (the port driver's "
                       "latency timer as read at open, null where there is none); [] when no device answered, "
                       "{\"error\": {\"code\", \"message\"}} when the package is refused.");
    auto o = std::make_shared<TFlashOptions>();
    cmd->add_option("PACKAGE", o->package, "updater executable, block container or Intel HEX file")->required();
    cmd->add_option("--port", o->ports, "port to use (repeatable); default: every port discovery lists");
    cmd->add_flag("--all", o->all, "also program devices whose firmware is not older than the package's");
    cmd->add_flag("--force", o->force, "also program devices whose type, variant or revision differ");
    cmd->add_flag("--json", o->json, "print the results as JSON (below)");
    cmd->add_flag("--fast", o->fast,
                  "line-rate exchange: look for each answer from the moment the request is written instead of "
                  "waiting the request's own time first, and ask the port's driver for low latency while it is "
                  "open; the time-outs and re-sends are the updater's. A device whose line needed a re-send is "
                  "finished at the updater's pace (one that loses a request sent right after its answer)");
    auto* watch = cmd->add_flag("--watch", o->watch,
                                "production station: search the ports again and again and program each board as it "
                                "is plugged in, once per placement, one result line (with --json one JSON object, "
                                "with finished as ISO 8601 UTC) per board as it happens; runs until Ctrl-C, then "
                                "prints a summary. Exit code 0 when no board failed, 1 otherwise, 130 on a second "
                                "Ctrl-C");
    cmd->add_option("--count", o->station.count, "with --watch: stop once N boards are programmed")
        ->check(CLI::Range(1, 1000000))
        ->needs(watch);
    cmd->add_option("--station", o->station.station,
                    "with --watch: the station's name in every record (default: this computer's host name)")
        ->needs(watch);
    cmd->add_option("--log", o->station.log,
                    "with --watch: also append each result as a JSON line to FILE, synced to the disk at once")
        ->needs(watch);
    cmd->add_option("--db", o->station.db,
                    "with --watch and --log: also ship each record to the line's PostgreSQL database, as "
                    "PostgreSQL's connection string (\"host=10.0.0.5 dbname=line user=station\"; the password from "
                    "PGPASSWORD or the password file); programming never waits for it")
        ->needs(watch);
    cmd->callback([o] { RunFlash(*o); });
}
