// nerid-bench: measures the updater against the limits the line and the exchange engine set, each figure a ratio of
// two things measured (or computed) in the same run, and writes them as JSON and a chart. Never fails on a number:
// the exit code is non-zero only when a measurement could not be made at all.
//   nerid-bench --out DIR        the whole benchmark (DIR/bench.json, DIR/bench.png, window screenshots)
//   nerid-bench --window ...     the window harness (run by the benchmark itself)
#include "bench/bench.h"
#include "cli/firmware.h"
#include "bootloader/devid.h"
#include "cli/memory_map.h"
#include "dev/child/child_process.h"
#include "dev/child/virtual_display.h"
#include "package/validate.h"
#include "serial/exchange_numbers.h"
#include "timing/timing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr double kBaud = kLineBaud;

fs::path gTools, gOut;

struct TProc {
    int Rc = -1;
    double WallMs = 0;
    double CpuMs = 0;  // user + system of the child
    long MaxRssKb = 0; // its peak resident set
    std::string Out;
};

std::string ReadText(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int gRuns = 0;

TProc Ended(const TChildEnd& e)
{
    TProc r;
    r.Rc = e.Rc;
    r.WallMs = e.WallMs;
    r.CpuMs = e.CpuMs;
    r.MaxRssKb = e.MaxRssKb;
    return r;
}

TProc Run(const std::vector<std::string>& argv)
{
    const fs::path out = gOut / "work" / ("out-" + std::to_string(++gRuns));
    TChild c(argv, out.string(), out.string() + ".err");
    TProc r = Ended(c.Wait(true));
    r.Out = ReadText(out);
    return r;
}

std::string Tool(const char* name) { return (gTools / name).string(); }

// A system program by its name, as the shell finds it on PATH (the children are started without a search).
std::string OnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((fs::path(folder) / name).c_str(), X_OK) == 0)
            return (fs::path(folder) / name).string();
    throw std::runtime_error(std::string("no ") + name + " on PATH");
}

// A running `nerid sim`.
struct TSim {
    std::unique_ptr<TChild> Proc;
    std::vector<std::string> Ports;
    fs::path Dump;
    TProc Stop()
    {
        Proc->Signal(SIGTERM);
        return Ended(Proc->Wait(true));
    }
};

// dump: whether the simulator writes its dump (every board's memories, rewritten after each reset).
TSim StartSim(int count, const std::vector<std::string>& extra, bool dump = true)
{
    TSim s;
    s.Dump = gOut / "work" / ("dump-" + std::to_string(++gRuns) + ".json");
    std::vector<std::string> a = {Tool("nerid"), "sim", "--count", std::to_string(count)};
    if (dump)
        a.insert(a.end(), {"--dump", s.Dump.string()});
    a.insert(a.end(), extra.begin(), extra.end());
    s.Proc = std::make_unique<TChild>(a, "", (gOut / "work" / ("sim-" + std::to_string(gRuns) + ".err")).string());
    s.Ports = s.Proc->ReadLines(static_cast<std::size_t>(count), 10000);
    if (s.Ports.size() != static_cast<std::size_t>(count))
        throw std::runtime_error("nerid sim did not start");
    return s;
}

std::vector<std::string> PortArgs(const std::vector<std::string>& ports)
{
    std::vector<std::string> a;
    for (const std::string& p : ports) {
        a.push_back("--port");
        a.push_back(p);
    }
    return a;
}

// ---- the floors, from the exchange engine's own rules ------------------------------------------------------------

// Bytes on the line at 10 bits a byte.
double LineMs(std::size_t bytes) { return static_cast<double>(bytes) * 10000.0 / kBaud; }

// The engine's byte time and its poll period (the byte time as its sleep rounds it, at least 1 ms).
constexpr double kByteTimeMs = ByteTimeMs(kBaud);
double PollMs() { return static_cast<double>(SleepRoundMs(kByteTimeMs)); }

// The engine's wait after sending a request, rounded as it sleeps.
double SendWaitMs(std::size_t request) { return static_cast<double>(SleepRoundMs(::SendWaitMs(request, kByteTimeMs))); }

// One exchange on a line-paced device: the send wait, then polls until the reply has crossed the line.
double ExchangeFloorMs(std::size_t request, std::size_t reply)
{
    const double poll = PollMs();
    double t = SendWaitMs(request) + poll;
    const double line = LineMs(request + reply);
    while (t < line)
        t += poll;
    return t;
}

// The frames' sizes, as the link builds them and a device answers: the identity's reply carries its data, every other
// reply is the bare frame.
constexpr std::size_t kIdentityReply = kFrameOverhead + kIdentityReplyData, kAck = kFrameOverhead;
const std::size_t kIdentityRequest = IdentityRequest().size(), kResetRequest = ResetRequest().size();
const std::size_t kFlashRequest = FlashRequest(0, ABytes(kFlashLineSize, 0xFF)).size();

struct TFloor {
    double EngineMs = 0; // what the engine's waits add up to
    double LineMs = 0;   // the bytes alone at line rate
};

// A programming worker's pass: identity, every flash line, every EEPROM line, the pause before the reset, the reset.
TFloor UpdateFloor(const TPackageContents& pkg)
{
    TFloor f;
    auto add = [&](std::size_t req, std::size_t rep) {
        f.EngineMs += ExchangeFloorMs(req, rep);
        f.LineMs += LineMs(req + rep);
    };
    add(kIdentityRequest, kIdentityReply);
    for (const auto& l : pkg.FL)
        add(FlashRequest(l.A, l.D).size(), kAck);
    for (const auto& l : pkg.EE)
        add(EepromRequest(static_cast<std::uint8_t>(l.A), l.D).size(), kAck);
    f.EngineMs += kResetPauseMs;
    f.LineMs += kResetPauseMs;
    add(kResetRequest, kAck);
    return f;
}

TPackageContents Contents(const fs::path& hex)
{
    TZorelBootLoaderHexDataFile fh;
    return CheckPackage(fh, FirmwareContainer(hex.string()));
}

// Every device of a dump holds the package and was reset once.
bool DumpHoldsPackage(const fs::path& dump, const TPackageContents& pkg, int devices)
{
    const TMemory flash = LinesMemory(pkg.FL), eeprom = LinesMemory(pkg.EE);
    try {
        const std::vector<TSimDumpBoard> boards = ReadSimDump(dump.string());
        if (static_cast<int>(boards.size()) != devices)
            return false;
        for (const TSimDumpBoard& b : boards)
            if (b.Resets != 1 || b.Flash != flash || b.Eeprom != eeprom)
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

json gFigures = json::array();
json gDetails = json::object();

void Figure(const std::string& name, double value, double goal, const std::string& label)
{
    const bool met = value <= goal;
    gFigures.push_back({{"name", name}, {"value", value}, {"goal", goal}, {"met", met}, {"label", label}});
    std::printf("%-52s %10.4f  goal <= %-8g %s\n", name.c_str(), value, goal, met ? "met" : "MISSED");
    std::fflush(stdout);
}

std::string Fmt(const char* f, double a, double b = 0)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// The machine's own share of an exchange's overhead: a thread of the benchmark that sleeps what an exchange of a
// flash line sleeps (its send wait, then one poll) for as long as it lives, beside the program measured. What its
// sleeps run over their whole milliseconds is wake-up latency that no code of the updater can take back.
class TSleepProbe {
public:
    TSleepProbe()
        : FThread([this] {
              const double send = SendWaitMs(kFlashRequest), poll = PollMs();
              while (!FStop) {
                  const double t0 = NowMs();
                  SleepMs(send);
                  const double t1 = NowMs();
                  SleepMs(poll);
                  const double t2 = NowMs();
                  FOver += (t1 - t0 - send) + (t2 - t1 - poll);
                  ++FCount;
              }
          })
    {
    }
    ~TSleepProbe() { Stop(); }
    // Ends the probe; the mean overshoot of one exchange's sleeps, in milliseconds.
    double Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        return FCount ? FOver / static_cast<double>(FCount) : 0;
    }

private:
    std::atomic<bool> FStop{false};
    double FOver = 0;
    long FCount = 0;
    std::thread FThread; // last: it starts once the counters exist
};

// `nerid flash` of one package onto `count` line-paced devices.
struct TFlashRun {
    TProc Proc;
    TProc Sim;              // the simulator, for its share of the machine
    double UpdateMs = 0;    // the slowest device, from its worker's start to its end
    double SleepOverMs = 0; // TSleepProbe beside the run
    int Programmed = 0;
    bool Holds = false;
    long Resends = 0; // over every device of the run
};

TFlashRun FlashRun(const fs::path& hex, const TPackageContents& pkg, int count,
                   const std::vector<std::string>& simExtra = {}, const std::vector<std::string>& flashExtra = {})
{
    std::vector<std::string> simArgs = {"--baud", "19200"};
    simArgs.insert(simArgs.end(), simExtra.begin(), simExtra.end());
    TSim sim = StartSim(count, simArgs);
    std::vector<std::string> a = {Tool("nerid"), "flash", hex.string(), "--json"};
    a.insert(a.end(), flashExtra.begin(), flashExtra.end());
    const auto p = PortArgs(sim.Ports);
    a.insert(a.end(), p.begin(), p.end());
    TFlashRun r;
    TSleepProbe probe;
    r.Proc = Run(a);
    r.SleepOverMs = probe.Stop();
    r.Sim = sim.Stop();
    try {
        for (const auto& d : nlohmann::json::parse(r.Proc.Out)) {
            r.UpdateMs = std::max(r.UpdateMs, d["duration_ms"].get<double>());
            r.Programmed += d["result"] == "programmed";
            r.Resends += d.value("resends", 0L);
        }
    } catch (const std::exception&) {
    }
    r.Holds = DumpHoldsPackage(sim.Dump, pkg, count);
    return r;
}

// Exchanges of one programming pass: identity, the lines, the reset.
double Exchanges(const TPackageContents& pkg) { return static_cast<double>(pkg.FL.size() + pkg.EE.size() + 2); }

double OverPerExchange(const TFlashRun& r, const TFloor& floor, const TPackageContents& pkg)
{
    return (r.UpdateMs - floor.EngineMs) / Exchanges(pkg);
}

// The run's time less what the machine's own sleeps overshot beside it, one exchange's worth per exchange: an
// estimate of what the updater would take where a sleep ends on time, shown next to the measured figure.
double NetMs(const TFlashRun& r, const TPackageContents& pkg) { return r.UpdateMs - r.SleepOverMs * Exchanges(pkg); }

// against: the net time the figure divides by (the floor, or the net time of one device).
void PrintOverhead(const TFlashRun& r, const TFloor& floor, const TPackageContents& pkg, double against)
{
    std::printf("    (over the floor: %.3f ms an exchange; the machine's own sleeps beside it overshot %.3f ms;\n"
                "     net of that overshoot the figure would be %.4f)\n",
                OverPerExchange(r, floor, pkg), r.SleepOverMs, NetMs(r, pkg) / against);
}

void WholeUpdate(const fs::path& fullHex)
{
    const TPackageContents pkg = Contents(fullHex);
    const TFloor floor = UpdateFloor(pkg);
    const TFlashRun r = FlashRun(fullHex, pkg, 1);
    gDetails["whole_update"] = {{"package", "sample firmware, full size"},
                                {"flash_lines", pkg.FL.size()},
                                {"eeprom_lines", pkg.EE.size()},
                                {"update_ms", r.UpdateMs},
                                {"engine_floor_ms", floor.EngineMs},
                                {"line_limit_ms", floor.LineMs},
                                {"process_wall_ms", r.Proc.WallMs},
                                {"process_cpu_ms", r.Proc.CpuMs},
                                {"over_floor_per_exchange_ms", OverPerExchange(r, floor, pkg)},
                                {"sleep_overshoot_per_exchange_ms", r.SleepOverMs},
                                {"net_of_overshoot_ms", NetMs(r, pkg)},
                                {"programmed", r.Programmed},
                                {"memory_equals_package", r.Holds}};
    Figure("whole update at 19200 baud / engine floor", r.UpdateMs / floor.EngineMs, 1.02,
           Fmt("%.2f s / %.2f s", r.UpdateMs / 1000, floor.EngineMs / 1000));
    std::printf("    (the line's own limit: %.2f s, %.3f of the floor)\n", floor.LineMs / 1000,
                floor.LineMs / floor.EngineMs);
    PrintOverhead(r, floor, pkg, floor.EngineMs);
}

void ParallelRuns(const fs::path& smallHex)
{
    const TPackageContents pkg = Contents(smallHex);
    const TFloor floor = UpdateFloor(pkg);
    // The same program with nothing to program: the package checked, one silent port searched and reported absent.
    TSim silent = StartSim(1, {"--fault", "silent"});
    const TProc idle = Run({Tool("nerid"), "flash", smallHex.string(), "--port", silent.Ports[0]});
    silent.Stop();
    json runs = json::array();
    // Three rounds of 1, 8 and 64 devices, interleaved so that a burst of load elsewhere on the machine hits every
    // count alike; each figure takes the round with the median time of its count.
    constexpr int kRounds = 3;
    std::map<int, std::vector<TFlashRun>> all;
    for (int round = 0; round < kRounds; ++round) {
        for (int n : {1, 8, 64}) {
            all[n].push_back(FlashRun(smallHex, pkg, n));
            const TFlashRun& r = all[n].back();
            runs.push_back({{"devices", n},
                            {"round", round},
                            {"update_ms", r.UpdateMs},
                            {"engine_floor_ms", floor.EngineMs},
                            {"process_wall_ms", r.Proc.WallMs},
                            {"process_cpu_ms", r.Proc.CpuMs},
                            {"cpu_per_device_percent", 100.0 * r.Proc.CpuMs / r.Proc.WallMs / n},
                            {"over_floor_per_exchange_ms", OverPerExchange(r, floor, pkg)},
                            {"sleep_overshoot_per_exchange_ms", r.SleepOverMs},
                            {"net_of_overshoot_ms", NetMs(r, pkg)},
                            {"peak_rss_kb", r.Proc.MaxRssKb},
                            {"simulator_cpu_ms", r.Sim.CpuMs},
                            {"programmed", r.Programmed},
                            {"memory_equals_package", r.Holds}});
        }
    }
    std::map<int, TFlashRun> by;
    for (auto& [n, list] : all) {
        std::sort(list.begin(), list.end(),
                  [](const TFlashRun& a, const TFlashRun& b) { return a.UpdateMs < b.UpdateMs; });
        by[n] = list[list.size() / 2];
    }
    gDetails["parallel"] = {{"package", "sample firmware cut to 4096 flash bytes and 256 EEPROM bytes"},
                            {"flash_lines", pkg.FL.size()},
                            {"eeprom_lines", pkg.EE.size()},
                            {"idle_peak_rss_kb", idle.MaxRssKb},
                            {"runs", runs}};
    for (int n : {8, 64}) {
        Figure(Fmt("%g devices at once / 1 device", n), by[n].UpdateMs / by[1].UpdateMs, 1.03,
               Fmt("%.2f s / %.2f s", by[n].UpdateMs / 1000, by[1].UpdateMs / 1000));
        PrintOverhead(by[n], floor, pkg, NetMs(by[1], pkg));
    }
    const TFlashRun& r64 = by[64];
    Figure("updater CPU per device, 64 devices (% of a core)", 100.0 * r64.Proc.CpuMs / r64.Proc.WallMs / 64, 2.0,
           Fmt("%.3f %% (%.0f ms CPU)", 100.0 * r64.Proc.CpuMs / r64.Proc.WallMs / 64, r64.Proc.CpuMs));
    Figure("nerid flash peak RSS, 64 devices - idle (MB)", (r64.Proc.MaxRssKb - idle.MaxRssKb) / 1024.0, 16.0,
           Fmt("%.1f MB vs %.1f MB", r64.Proc.MaxRssKb / 1024.0, idle.MaxRssKb / 1024.0));
}

// The line-rate exchange (`nerid flash --fast`) beside the engine's own, in the same run, against devices that take
// 5 ms to write a line as a real flash does, and then behind an adapter with a 16 ms latency timer.
void LineRate(const fs::path& fullHex, const fs::path& smallHex)
{
    constexpr double kWriteMs = 5;
    const std::vector<std::string> writes = {"--write-ms", "5"};
    const TPackageContents pkg = Contents(fullHex);
    const TFloor floor = UpdateFloor(pkg);
    // The line's own limit: every frame's bytes at 10 bits each, the device's write of each line, the pause before
    // the reset.
    const double limit = floor.LineMs + kWriteMs * static_cast<double>(pkg.FL.size() + pkg.EE.size());
    json modes = json::object();
    std::map<std::string, TFlashRun> whole;
    for (const bool fast : {false, true}) {
        const std::string mode = fast ? "fast" : "default";
        const std::vector<std::string> flag = fast ? std::vector<std::string>{"--fast"} : std::vector<std::string>{};
        whole[mode] = FlashRun(fullHex, pkg, 1, writes, flag);
        const TFlashRun latency = FlashRun(fullHex, pkg, 1, {"--write-ms", "5", "--latency", "16"}, flag);
        const TFlashRun& r = whole[mode];
        modes[mode] = {{"update_ms", r.UpdateMs},
                       {"line_limit_ms", limit},
                       {"over_limit_per_exchange_ms", (r.UpdateMs - limit) / Exchanges(pkg)},
                       {"sleep_overshoot_per_exchange_ms", r.SleepOverMs},
                       {"resends", r.Resends},
                       {"programmed", r.Programmed},
                       {"memory_equals_package", r.Holds},
                       {"latency_16ms_update_ms", latency.UpdateMs},
                       {"latency_16ms_resends", latency.Resends},
                       {"latency_16ms_memory_equals_package", latency.Holds}};
        std::printf("    %-7s whole update, --write-ms 5: %.2f s (%.3f of the line's limit %.2f s), %ld resends, "
                    "memory %s; behind a 16 ms latency timer: %.2f s\n",
                    mode.c_str(), r.UpdateMs / 1000, r.UpdateMs / limit, limit / 1000, r.Resends,
                    r.Holds ? "equals the package" : "DIFFERS", latency.UpdateMs / 1000);
    }
    Figure("--fast whole update, --write-ms 5 / line's limit", whole["fast"].UpdateMs / limit, 1.10,
           Fmt("%.2f s / %.2f s", whole["fast"].UpdateMs / 1000, limit / 1000));
    std::printf("    (--fast over the line's limit: %.3f ms an exchange)\n",
                (whole["fast"].UpdateMs - limit) / Exchanges(pkg));

    // 8 devices against one, three interleaved rounds, the median of each count.
    const TPackageContents small = Contents(smallHex);
    std::map<int, std::vector<TFlashRun>> all;
    for (int round = 0; round < 3; ++round)
        for (int n : {1, 8})
            all[n].push_back(FlashRun(smallHex, small, n, writes, {"--fast"}));
    std::map<int, TFlashRun> by;
    for (auto& [n, list] : all) {
        std::sort(list.begin(), list.end(),
                  [](const TFlashRun& a, const TFlashRun& b) { return a.UpdateMs < b.UpdateMs; });
        by[n] = list[list.size() / 2];
    }
    modes["parallel_fast"] = {{"one_device_ms", by[1].UpdateMs},
                              {"eight_devices_ms", by[8].UpdateMs},
                              {"eight_resends", by[8].Resends},
                              {"eight_memory_equals_package", by[8].Holds}};
    gDetails["line_rate"] = modes;
    Figure("--fast 8 devices at once / 1 device", by[8].UpdateMs / by[1].UpdateMs, 1.03,
           Fmt("%.2f s / %.2f s", by[8].UpdateMs / 1000, by[1].UpdateMs / 1000));
}

void SilentSearch()
{
    TSim sim = StartSim(64, {"--fault", "silent"});
    std::vector<std::string> a = {Tool("nerid"), "search"};
    const auto p = PortArgs(sim.Ports);
    a.insert(a.end(), p.begin(), p.end());
    const TProc r = Run(a);
    sim.Stop();
    // Every try of the search's session: the send wait of a 3-byte request, its time-out and the pause after it.
    const double floor = (kSearchSession.Dublicate + 1) *
                         (SendWaitMs(kIdentityRequest) + kSearchSession.TimeOut + kSearchSession.DublWait);
    gDetails["search"] = {
        {"ports", 64}, {"wall_ms", r.WallMs}, {"floor_ms", floor}, {"cpu_ms", r.CpuMs}, {"exit_code", r.Rc}};
    Figure("search pass over 64 silent ports / floor", r.WallMs / floor, 1.07,
           Fmt("%.0f ms / %.0f ms", r.WallMs, floor));
}

// A record's finished time (ISO 8601 UTC with milliseconds) in milliseconds of the system clock.
double FinishedMs(const std::string& iso)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &y, &mo, &d, &h, &mi, &sec, &ms) != 7)
        throw std::runtime_error("not a finished time: " + iso);
    using namespace std::chrono;
    const sys_days day{year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d)};
    return static_cast<double>(duration_cast<milliseconds>(day.time_since_epoch()).count()) +
           ((h * 60.0 + mi) * 60.0 + sec) * 1000.0 + ms;
}

// A station's pace from its records: each fixture's cycle from its first programmed board's finish to its last one's,
// over the boards between, and the ideal of fixtures x 3600 s / (one board's update + replug).
struct TStationRate {
    int Programmed = 0;
    double UpdateMs = 0, CycleMs = 0, PerHour = 0, Ideal = 0;
};

TStationRate StationRate(const std::vector<nlohmann::json>& records, int fixtures, double replugMs)
{
    TStationRate o;
    std::map<std::string, std::vector<double>> finished;
    for (const nlohmann::json& j : records) {
        if (j["result"] != "programmed")
            continue;
        ++o.Programmed;
        o.UpdateMs += j["duration_ms"].get<double>();
        finished[j["port"].get<std::string>()].push_back(FinishedMs(j["finished"]));
    }
    if (o.Programmed == 0)
        return o;
    o.UpdateMs /= o.Programmed;
    for (auto& [port, times] : finished) {
        std::sort(times.begin(), times.end());
        if (times.size() < 2)
            continue;
        const double cycleMs = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
        o.PerHour += 3600000.0 / cycleMs;
        o.CycleMs += cycleMs / static_cast<double>(finished.size());
    }
    o.Ideal = fixtures * 3600000.0 / (o.UpdateMs + replugMs);
    return o;
}

// A station run's pace and cost, as the details of bench.json give them.
json RateDetails(const TStationRate& rate, const TProc& r, double replugMs)
{
    return {{"replug_ms", replugMs},
            {"update_ms", rate.UpdateMs},
            {"cycle_ms", rate.CycleMs},
            {"boards_per_hour", rate.PerHour},
            {"ideal_boards_per_hour", rate.Ideal},
            {"share_of_ideal", rate.PerHour / rate.Ideal},
            {"process_wall_ms", r.WallMs},
            {"process_cpu_ms", r.CpuMs},
            {"process_max_rss_kb", r.MaxRssKb}};
}

// Every line of text parsed as JSON; lines that are not whole JSON objects are counted in cut.
std::vector<nlohmann::json> JsonLines(const std::string& text, int& cut)
{
    std::vector<nlohmann::json> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (nlohmann::json::accept(line))
            out.push_back(nlohmann::json::parse(line));
        else
            ++cut;
    }
    if (!text.empty() && text.back() != '\n')
        ++cut; // the last line has no end
    return out;
}

// A production station of 8 fixtures fed board after board (small firmware at 19200 baud, 2 s from a board's reset
// to the next board answering): boards per hour in its steady state against 8 x 3600 / (one board's update + replug).
void Station(const fs::path& smallHex)
{
    constexpr int kFixtures = 8, kBoardsEach = 4;
    constexpr double kReplugMs = 2000;
    TSim sim = StartSim(kFixtures, {"--baud", "19200", "--replug", Fmt("%g", kReplugMs / 1000)});
    std::vector<std::string> a = {Tool("nerid"),
                                  "flash",
                                  smallHex.string(),
                                  "--watch",
                                  "--json",
                                  "--count",
                                  std::to_string(kFixtures * kBoardsEach)};
    const auto p = PortArgs(sim.Ports);
    a.insert(a.end(), p.begin(), p.end());
    const TProc r = Run(a);
    sim.Stop();
    int cut = 0;
    const TStationRate rate = StationRate(JsonLines(r.Out, cut), kFixtures, kReplugMs);
    if (r.Rc != 0 || rate.Programmed != kFixtures * kBoardsEach)
        throw std::runtime_error(
            Fmt("the station programmed %g of %g boards", rate.Programmed, kFixtures * kBoardsEach));
    gDetails["station"] = {{"fixtures", kFixtures}, {"boards", rate.Programmed}};
    gDetails["station"].update(RateDetails(rate, r, kReplugMs));
    // Drawn like the other figures (lower is better): the ideal over the station's rate; goal 1/0.99.
    Figure("station of 8: ideal boards per hour / measured", rate.Ideal / rate.PerHour, 1 / 0.99,
           Fmt("%.0f / %.0f boards an hour", rate.Ideal, rate.PerHour));
    std::printf("    (share of the ideal: %.4f, goal >= 0.99; one board's update %.2f s + replug 2 s, cycle %.2f s)\n",
                rate.PerHour / rate.Ideal, rate.UpdateMs / 1000, rate.CycleMs / 1000);
}

// A shift of a station: 1,000 boards through 8 fixtures with a records file. Every board's record must be in the file
// whole and once: a fixture's boards have IDs a fixture count apart, so a gap in a fixture's IDs is a lost record.
// The records on stdout must be the file's lines. And the pace of the whole shift against the ideal.
void Soak(const fs::path& smallHex)
{
    constexpr int kFixtures = 8, kBoards = 1000;
    constexpr double kReplugMs = 2000;
    // No dump: 1,000 boards' memories rewritten after every reset would cost the machine more than the station.
    TSim sim = StartSim(kFixtures, {"--baud", "19200", "--replug", Fmt("%g", kReplugMs / 1000)}, false);
    const fs::path log = gOut / "work" / "soak-records.jsonl";
    fs::remove(log);
    std::vector<std::string> a = {Tool("nerid"),           "flash", smallHex.string(), "--watch", "--json", "--count",
                                  std::to_string(kBoards), "--log", log.string()};
    const auto p = PortArgs(sim.Ports);
    a.insert(a.end(), p.begin(), p.end());
    std::printf("    soak: %d boards through %d fixtures, about %.0f minutes\n", kBoards, kFixtures,
                kBoards / kFixtures * (4100 + kReplugMs) / 60000);
    std::fflush(stdout);
    const TProc r = Run(a);
    sim.Stop();
    const std::string file = ReadText(log);
    int cut = 0;
    const std::vector<nlohmann::json> records = JsonLines(file, cut);
    std::map<std::string, std::vector<std::int64_t>> ids;
    for (const nlohmann::json& j : records)
        ids[j["port"].get<std::string>()].push_back(j["id"].get<std::int64_t>());
    int lost = 0, duplicated = 0;
    for (auto& [port, list] : ids) {
        std::sort(list.begin(), list.end());
        for (std::size_t k = 1; k < list.size(); ++k) {
            if (list[k] == list[k - 1])
                ++duplicated;
            else
                lost += static_cast<int>((list[k] - list[k - 1]) / kFixtures - 1);
        }
    }
    const TStationRate rate = StationRate(records, kFixtures, kReplugMs);
    const bool same = file == r.Out;
    gDetails["soak"] = {
        {"fixtures", kFixtures}, {"boards", kBoards}, {"records", records.size()}, {"programmed", rate.Programmed},
        {"lost", lost},          {"cut", cut},        {"duplicated", duplicated},  {"stdout_equals_file", same},
        {"exit_code", r.Rc}};
    gDetails["soak"].update(RateDetails(rate, r, kReplugMs));
    Figure("soak, 1000 boards through 8: ideal per hour / measured", rate.Ideal / rate.PerHour, 1 / 0.97,
           Fmt("%.0f / %.0f boards an hour", rate.Ideal, rate.PerHour));
    std::printf("    records: %zu in the file, %d programmed, %d lost, %d cut, %d duplicated, stdout %s; exit code %d; "
                "share of the ideal %.4f\n",
                records.size(), rate.Programmed, lost, cut, duplicated, same ? "the same" : "DIFFERS", r.Rc,
                rate.PerHour / rate.Ideal);
}

// The station under chaos, held against the simulator's dump (the station test's soak, run long): boards, records and
// mismatches, with the seed that repeats the run.
void Chaos()
{
    const fs::path test = gTools.parent_path() / "tests" / "station" / "test_station";
    ::setenv("NERID_CHAOS_BOARDS", "400", 1);
    ::setenv("NERID_BUILD_DIR", gTools.parent_path().c_str(), 1);
    const TProc r = Run({test.string(), "--gtest_filter=StationTest.UnderChaosEveryRecordMatchesTheBoards"});
    ::unsetenv("NERID_CHAOS_BOARDS");
    const std::size_t at = r.Out.find("chaos: ");
    if (at == std::string::npos)
        throw std::runtime_error("the chaos soak said nothing (" + test.string() + " rc " + std::to_string(r.Rc) + ")");
    const std::string line = r.Out.substr(at, r.Out.find('\n', at) - at);
    std::printf("%s\n", line.c_str());
    std::size_t boards = 0, records = 0, programmed = 0, mismatches = 0;
    std::sscanf(line.c_str(), "chaos: %zu boards on the lines, %zu records (%zu programmed), %zu mismatches", &boards,
                &records, &programmed, &mismatches);
    gDetails["chaos"] = {{"line", line}, {"boards", boards}, {"records", records}, {"programmed", programmed},
                         {"mismatches", mismatches}, {"rc", r.Rc}};
    Figure("chaos soak: records against the boards, mismatches", static_cast<double>(mismatches), 0,
           Fmt("%.0f records of %.0f boards", static_cast<double>(records), static_cast<double>(boards)));
}

// What a test of the line's database says in its line beginning with prefix, run with the environment given (the
// tests start and stop their own PostgreSQL server).
std::string DbTestLine(const std::string& filter, const std::vector<std::pair<const char*, std::string>>& env,
                       const std::string& prefix, int& rc)
{
    const fs::path test = gTools.parent_path() / "tests" / "db" / "test_db";
    ::setenv("NERID_BUILD_DIR", gTools.parent_path().c_str(), 1);
    for (const auto& [name, value] : env)
        ::setenv(name, value.c_str(), 1);
    const TProc r = Run({test.string(), "--gtest_filter=" + filter});
    for (const auto& [name, value] : env)
        ::unsetenv(name);
    rc = r.Rc;
    const std::size_t at = r.Out.find(prefix);
    if (at == std::string::npos)
        throw std::runtime_error(test.string() + " --gtest_filter=" + filter + " said nothing (rc " +
                                 std::to_string(r.Rc) + ")");
    const std::string line = r.Out.substr(at, r.Out.find('\n', at) - at);
    std::printf("%s\n", line.c_str());
    return line;
}

// The line's database: 100,000 records of a backlog sent (records a second), and a station of 8 fixtures (the
// test's small package, replug 2 s, 40 boards) shipping as it programs against the same line without the database;
// goal: the database costs the line nothing (>= 0.99 of the boards an hour).
void Database()
{
    int rc = 0;
    const std::string catchUp =
        DbTestLine("DbTest.ABacklogIsSentEachRecordOnce", {{"NERID_DB_BACKLOG", "100000"}}, "db catch-up: ", rc);
    std::size_t records = 0;
    double seconds = 0, perSecond = 0, again = 0;
    std::sscanf(catchUp.c_str(),
                "db catch-up: %zu records in %lf s, %lf records a second; the same file again in %lf s", &records,
                &seconds, &perSecond, &again);
    gDetails["db_catch_up"] = {{"records", records},
                               {"seconds", seconds},
                               {"records_per_second", perSecond},
                               {"again_seconds", again},
                               {"rc", rc}};
    // Drawn lower-is-better: the time for 100,000 against a minute.
    Figure("db: 100,000 records caught up, s", seconds, 60, Fmt("%.0f records a second", perSecond));
    const std::string pace = DbTestLine("DbStationTest.ALineShippingToTheDatabaseProgramsAsALineWithout",
                                        {{"NERID_DB_PACE_FIXTURES", "8"},
                                         {"NERID_DB_PACE_BOARDS", "40"},
                                         {"NERID_DB_PACE_REPLUG", "2"}},
                                        "db pace: ", rc);
    int boards = 0, fixtures = 0;
    double with = 0, without = 0, share = 0;
    std::sscanf(pace.c_str(),
                "db pace: %d boards through %d fixtures, %lf boards an hour with the database, %lf without; share %lf",
                &boards, &fixtures, &with, &without, &share);
    gDetails["db_pace"] = {{"boards", boards},   {"fixtures", fixtures}, {"with_db_per_hour", with},
                           {"without_per_hour", without}, {"share", share},    {"rc", rc}};
    Figure("db: boards an hour without / with the database", share > 0 ? 1 / share : 99, 1 / 0.99,
           Fmt("%.0f / %.0f boards an hour", without, with));
}

// The chaos pass with the database, run long: the database against the records files and the boards.
void DatabaseChaos()
{
    int rc = 0;
    const std::string line = DbTestLine("DbStationTest.UnderChaosTheDatabaseHoldsEachRecordOnceAndAgreesWithTheBoards",
                                        {{"NERID_DB_CHAOS_RECORDS", "300"}}, "db chaos: ", rc);
    std::size_t boards = 0, records = 0, held = 0, mismatches = 0;
    std::sscanf(line.c_str(), "db chaos: %zu boards, %zu records, %zu in the database, %zu mismatches", &boards,
                &records, &held, &mismatches);
    gDetails["db_chaos"] = {{"line", line},        {"boards", boards},         {"records", records},
                            {"in_database", held}, {"mismatches", mismatches}, {"rc", rc}};
    Figure("db chaos: the database against the files and boards, mismatches", static_cast<double>(mismatches), 0,
           Fmt("%.0f records of %.0f boards", static_cast<double>(records), static_cast<double>(boards)));
}

// The web updater's own weight: the page made from the full sample, less its package in base64 (4 characters for
// every 3 bytes of the sealed container), against 150 KB.
void WebPage(const fs::path& fullHex)
{
    const fs::path page = gOut / "work" / "updater.html", container = gOut / "work" / "full.bin";
    const TProc packed = Run({Tool("nerid"), "pack", fullHex.string(), "--target", "web", "-o", page.string()});
    const TProc contained = Run({Tool("nerid"), "container", fullHex.string(), "-o", container.string()});
    if (packed.Rc != 0 || contained.Rc != 0)
        throw std::runtime_error("nerid pack --target web failed (is bin/nerid-web.html built? ./run builds it)");
    const double pageBytes = static_cast<double>(fs::file_size(page));
    const double packageText = std::ceil(static_cast<double>(fs::file_size(container)) / 3) * 4;
    const double beyond = pageBytes - packageText;
    gDetails["web_page"] = {{"page_bytes", pageBytes}, {"package_base64_bytes", packageText}, {"beyond_bytes", beyond}};
    Figure("web page beyond its package / 150 KB", beyond / 150000, 1.0,
           Fmt("%.0f bytes beyond a package of %.0f", beyond, packageText));
}

// What a customer downloads, made from the full sample: the Linux updater, the Windows updater signed as a vendor
// signs it (osslsigncode, a throwaway certificate; when ./run bench built the Windows base: NERID_WINDOWS_BASE), and
// the web page template, each against the size it was made to fit, so that growth is seen when it happens.
void Sizes(const fs::path& fullHex)
{
    const fs::path work = gOut / "work" / "sizes";
    fs::remove_all(work);
    fs::create_directories(work);
    const auto sizeOf = [](const fs::path& p) { return static_cast<double>(fs::file_size(p)); };
    const fs::path linuxUpdater = work / "updater";
    if (Run({Tool("nerid"), "pack", fullHex.string(), "-o", linuxUpdater.string()}).Rc != 0)
        throw std::runtime_error("nerid pack failed for the Linux updater");
    const double linuxBytes = sizeOf(linuxUpdater);
    Figure("Linux updater, full sample / 1 MB", linuxBytes / 1e6, 1.0, Fmt("%.0f bytes", linuxBytes));
    gDetails["sizes"]["linux_updater_bytes"] = linuxBytes;

    const char* base = std::getenv("NERID_WINDOWS_BASE");
    if (base && fs::exists(base)) {
        const fs::path exe = work / "updater.exe", signedExe = work / "signed.exe";
        const fs::path key = work / "vendor.key", cert = work / "vendor.pem";
        if (Run({Tool("nerid"), "pack", fullHex.string(), "--target", "windows", "--base", base, "-o", exe.string()})
                .Rc != 0)
            throw std::runtime_error("nerid pack --target windows failed");
        if (Run({OnPath("openssl"), "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                 cert.string(), "-days", "2", "-subj", "/CN=nerid bench vendor", "-addext",
                 "extendedKeyUsage=codeSigning"})
                    .Rc != 0 ||
            Run({OnPath("osslsigncode"), "sign", "-certs", cert.string(), "-key", key.string(), "-n", "Firmware updater", "-in",
                 exe.string(), "-out", signedExe.string()})
                    .Rc != 0)
            throw std::runtime_error("signing the Windows updater failed (openssl, osslsigncode)");
        const double signedBytes = sizeOf(signedExe);
        Figure("signed Windows updater, full sample / 1.5 MB", signedBytes / 1.5e6, 1.0,
               Fmt("%.0f bytes (unsigned %.0f)", signedBytes, sizeOf(exe)));
        gDetails["sizes"]["windows_updater_bytes"] = sizeOf(exe);
        gDetails["sizes"]["windows_signed_updater_bytes"] = signedBytes;
    } else {
        std::printf("%-52s (no Windows base: NERID_WINDOWS_BASE unset)\n", "signed Windows updater");
    }

    const double templateBytes = sizeOf(gTools / "nerid-web.html");
    Figure("web page template / 150 KB", templateBytes / 150000, 1.0, Fmt("%.0f bytes", templateBytes));
    gDetails["sizes"]["web_template_bytes"] = templateBytes;
}

// One run of the web updater in Chromium through the browser's serial stack (web/bench/page_bench.ts, bundled by
// ./run bench): the page's own measure of the run, and whether every device holds the package.
struct TPageRun {
    double Ms = 0;
    bool Holds = false;
    std::string Status;
};

TPageRun PageRun(const fs::path& page, const TPackageContents& pkg, int count, const std::string& fault = "")
{
    const fs::path script = gOut.parent_path() / "web" / "bench" / "page_bench.mjs";
    const char* web = std::getenv("NERID_WEB_DIR");
    const char* node = std::getenv("NERID_NODE");
    if (!fs::exists(script) || !web || !node)
        throw std::runtime_error(
            "the page benchmark is not built (./run bench builds it and sets NERID_WEB_DIR and NERID_NODE)");
    std::vector<std::string> a = {node, script.string(), "--page", page.string(), "--count", std::to_string(count),
                                  "--tools", gTools.string(), "--web", web, "--work", (gOut / "work" / "page").string()};
    if (!fault.empty())
        a.insert(a.end(), {"--fault", fault});
    const TProc r = Run(a);
    if (r.Rc != 0)
        throw std::runtime_error("the page benchmark failed: " +
                                 ReadText(gOut / "work" / ("out-" + std::to_string(gRuns) + ".err")));
    const json j = json::parse(r.Out);
    TPageRun o;
    o.Ms = j["ms"].get<double>();
    o.Status = j["status"].get<std::string>();
    o.Holds = j["updated"].get<int>() == count && DumpHoldsPackage(j["dump"].get<std::string>(), pkg, count);
    if (!o.Holds)
        std::printf("    web page, %d devices: \"%s\", and the devices do not all hold the package (%s)\n", count,
                    o.Status.c_str(), j["dump"].get<std::string>().c_str());
    return o;
}

// The web updater against the line's own limit, as --fast is measured (19200 baud, --write-ms 5, the full sample),
// and 8 devices at once against one (the small sample, three interleaved rounds, the median of each).
void WebLineRate(const fs::path& fullHex, const fs::path& smallHex)
{
    const fs::path fullPage = gOut / "work" / "full.html", smallPage = gOut / "work" / "small.html";
    for (const auto& [hex, page] : {std::pair{fullHex, fullPage}, std::pair{smallHex, smallPage}})
        if (Run({Tool("nerid"), "pack", hex.string(), "--target", "web", "-o", page.string()}).Rc != 0)
            throw std::runtime_error("nerid pack --target web failed (is bin/nerid-web.html built?)");
    const TPackageContents full = Contents(fullHex), small = Contents(smallHex);
    const double limit = UpdateFloor(full).LineMs + 5 * static_cast<double>(full.FL.size() + full.EE.size());
    const TPageRun whole = PageRun(fullPage, full, 1);
    std::map<int, std::vector<double>> all;
    bool holds = whole.Holds;
    for (int round = 0; round < 3; ++round)
        for (int n : {1, 8}) {
            const TPageRun r = PageRun(smallPage, small, n);
            all[n].push_back(r.Ms);
            holds = holds && r.Holds;
        }
    for (auto& [n, list] : all)
        std::sort(list.begin(), list.end());
    const double one = all[1][1], eight = all[8][1];
    gDetails["web_line_rate"] = {{"update_ms", whole.Ms},     {"line_limit_ms", limit},
                                 {"status", whole.Status},    {"one_device_ms", one},
                                 {"eight_devices_ms", eight}, {"memory_equals_package", holds}};
    Figure("web page whole update, --write-ms 5 / line's limit", whole.Ms / limit, 1.05,
           Fmt("%.2f s / %.2f s", whole.Ms / 1000, limit / 1000));
    Figure("web page 8 devices at once / 1 device", eight / one, 1.03,
           Fmt("%.2f s / %.2f s", eight / 1000, one / 1000));
    // Against the native tools on the same line: nerid flash --fast on one device, and on a device that loses a
    // request sent right after its answer (deaf=5) the window's exchange (nerid flash without --fast), which the
    // page falls back to after its first re-send.
    const std::vector<std::string> writes = {"--write-ms", "5"};
    const TFlashRun fast = FlashRun(fullHex, full, 1, writes, {"--fast"});
    const TFlashRun deafWindow = FlashRun(fullHex, full, 1, {"--write-ms", "5", "--fault", "deaf=5"});
    const TPageRun deafPage = PageRun(fullPage, full, 1, "deaf=5");
    holds = holds && fast.Holds && deafWindow.Holds && deafPage.Holds;
    gDetails["web_line_rate"]["flash_fast_ms"] = fast.UpdateMs;
    gDetails["web_line_rate"]["deaf_page_ms"] = deafPage.Ms;
    gDetails["web_line_rate"]["deaf_window_exchange_ms"] = deafWindow.UpdateMs;
    gDetails["web_line_rate"]["memory_equals_package"] = holds;
    Figure("web page whole update / nerid flash --fast", whole.Ms / fast.UpdateMs, 1.02,
           Fmt("%.2f s / %.2f s", whole.Ms / 1000, fast.UpdateMs / 1000));
    Figure("web page on a deaf device / window's exchange", deafPage.Ms / deafWindow.UpdateMs, 1.05,
           Fmt("%.2f s / %.2f s", deafPage.Ms / 1000, deafWindow.UpdateMs / 1000));
    std::printf("    web page: memory %s\n", holds ? "equals the package on every device" : "DIFFERS");
}

json Harness(const fs::path& exe, const std::string& mode, const std::vector<std::string>& ports)
{
    const fs::path portsFile = gOut / "work" / ("ports-" + mode);
    {
        std::ofstream f(portsFile);
        for (const std::string& p : ports)
            f << p << "\n";
    }
    const fs::path report = gOut / "work" / ("window-" + mode + ".json");
    ::setenv("NERID_BENCH_T0", Fmt("%.3f", NowMs()).c_str(), 1);
    const TProc r = Run({exe.string(), "--window", mode, "--ports", portsFile.string(), "--report", report.string(),
                         "--shots", gOut.string()});
    json j = json::parse(ReadText(report));
    j["process_max_rss_kb"] = r.MaxRssKb;
    j["process_wall_ms"] = r.WallMs;
    return j;
}

// The same figures of the Qt 6 window this one replaced, from this benchmark on the project's 2-core virtual machine
// (the chart in README.md): the GTK window is measured against them.
constexpr double kQtShownMs = 356;
constexpr double kQtIdleRssMb = 26.9, kQtRunRssMb = 30.0;

void Window(const fs::path& smallHex)
{
    // The harness with the package at its tail, so that it reads it exactly as the updater does.
    const fs::path exe = gOut / "work" / "nerid-bench-window";
    const TProc pack = Run({Tool("nerid"), "pack", smallHex.string(), "-o", exe.string(), "--base",
                            fs::read_symlink("/proc/self/exe").string()});
    if (pack.Rc != 0)
        throw std::runtime_error("nerid pack failed");
    // The window on a display of its own, the same on every machine the bench runs on.
    const TVirtualDisplay display((gOut / "work" / "xvfb.log").string());
    const json idle = Harness(exe, "idle", {});
    TSim sim = StartSim(64, {"--baud", "19200"});
    const json run = Harness(exe, "run", sim.Ports);
    sim.Stop();
    const bool holds = DumpHoldsPackage(sim.Dump, Contents(smallHex), 64);
    gDetails["window"] = {
        {"idle", idle},
        {"run", run},
        {"memory_equals_package", holds},
        {"screenshots", {(gOut / "window_64_listed.png").string(), (gOut / "window_64_programmed.png").string()}}};
    const double shown = idle.value("shown_after_ms", -1.0);
    gDetails["window"]["qt6_before"] = {
        {"shown_after_ms", kQtShownMs}, {"idle_rss_mb", kQtIdleRssMb}, {"run_rss_mb", kQtRunRssMb}};
    Figure("start to window shown / 300 ms design wait", shown / 300.0, 1.2,
           Fmt("%.0f ms / 300 ms (Qt 6: %.0f ms)", shown, kQtShownMs));
    const double runMb = run.value("rss_peak_kb", 0L) / 1024.0, idleMb = idle.value("rss_peak_kb", 0L) / 1024.0;
    Figure("window peak RSS, 64 devices - idle (MB)", runMb - idleMb, 16.0,
           Fmt("%.1f MB vs %.1f MB", runMb, idleMb) + Fmt(" (Qt 6: %.1f vs %.1f)", kQtRunRssMb, kQtIdleRssMb));
    Figure("window peak RSS, 64 devices / the Qt 6 window's", runMb / kQtRunRssMb, 1.0,
           Fmt("%.1f MB / %.1f MB", runMb, kQtRunRssMb));
    const double cpu = run.value("cpu_ms_run", 0.0), ms = run.value("run_ms", 1.0);
    Figure("window CPU per device, 64 devices (% of a core)", 100.0 * cpu / ms / 64, 2.0,
           Fmt("%.3f %%", 100.0 * cpu / ms / 64));
    std::printf("    window: %d of 64 programmed, scroll bar %s, bar reached %d, memory %s\n",
                run.value("programmed", 0), run.value("scroll_bar", false) ? "shown" : "NOT shown",
                run.value("bar_max", 0), holds ? "equals the package" : "DIFFERS");
}

int Bench(const fs::path& out, const std::string& part)
{
    gOut = fs::absolute(out);
    gTools = fs::read_symlink("/proc/self/exe").parent_path();
    fs::create_directories(gOut / "work");
    // Private virtual ports: the simulators register there, and nothing else is ever searched.
    const fs::path runtime = gOut / "work" / "run";
    fs::remove_all(runtime);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    const fs::path full = gOut / "work" / "full.hex", small = gOut / "work" / "small.hex";
    if (Run({Tool("nerid-sample-firmware"), "-o", full.string()}).Rc != 0 ||
        Run({Tool("nerid-sample-firmware"), "-o", small.string(), "--flash-bytes", "4096", "--eeprom-bytes", "256"})
                .Rc != 0)
        throw std::runtime_error("nerid-sample-firmware failed");

    // In the order of a whole run; --part runs one of them (a figure under work, without the rest's half hour).
    const std::vector<std::pair<std::string, std::function<void()>>> parts = {
        {"whole-update", [&] { WholeUpdate(full); }},
        {"parallel", [&] { ParallelRuns(small); }},
        {"line-rate", [&] { LineRate(full, small); }},
        {"silent-search", [] { SilentSearch(); }},
        {"station", [&] { Station(small); }},
        {"window", [&] { Window(small); }},
        {"web-page", [&] { WebPage(full); }},
        {"sizes", [&] { Sizes(full); }},
        {"web-line-rate", [&] { WebLineRate(full, small); }},
        {"soak", [&] { Soak(small); }},
        {"chaos", [] { Chaos(); }},
        {"db", [] { Database(); }},
        {"db-chaos", [] { DatabaseChaos(); }},
    };
    std::string names;
    for (const auto& p : parts)
        names += " " + p.first;
    if (!part.empty() && std::none_of(parts.begin(), parts.end(), [&](const auto& p) { return p.first == part; }))
        throw std::runtime_error("no part \"" + part + "\"; the parts are:" + names);
    const double t0 = NowMs();
    for (const auto& [name, run] : parts)
        if (part.empty() || part == name)
            run();

    json all = {
        {"baud", kBaud}, {"figures", gFigures}, {"details", gDetails}, {"bench_seconds", (NowMs() - t0) / 1000}};
    std::ofstream(gOut / "bench.json") << all.dump(2) << "\n";
    const bool chart = DrawChart(gFigures, (gOut / "bench.png").string());
    std::printf("figures: %s\nchart:   %s%s\n", (gOut / "bench.json").c_str(), (gOut / "bench.png").c_str(),
                chart ? "" : " (could not be written)");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> opt;
    for (int k = 1; k + 1 < argc; k += 2)
        opt[argv[k]] = argv[k + 1];
    try {
        if (opt.count("--window"))
            return WindowHarness(argc, argv, opt["--window"], opt["--ports"], opt["--report"], opt["--shots"]);
        if (opt.count("--out"))
            return Bench(opt["--out"], opt["--part"]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nerid-bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: nerid-bench --out DIR [--part NAME]\n");
    return 2;
}
