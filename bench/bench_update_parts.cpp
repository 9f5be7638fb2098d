// nerid-bench's parts that measure the updater itself: one update and many at once against the line's floor, the
// line-rate exchange, a silent search, the window, the web page's weight and pace, and the shipped files' sizes.
#include "bench/bench.h"
#include "bench/bench_floors.h"
#include "bench/bench_harness.h"
#include "bench/bench_parts.h"
#include "dev/child/virtual_display.h"
#include "timing/timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bench {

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
            Run({OnPath("osslsigncode"), "sign", "-certs", cert.string(), "-key", key.string(), "-n",
                 "Firmware updater", "-in", exe.string(), "-out", signedExe.string()})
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
    std::vector<std::string> a = {
        node,      script.string(), "--page", page.string(), "--count", std::to_string(count),
        "--tools", gTools.string(), "--web",  web,           "--work",  (gOut / "work" / "page").string()};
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

} // namespace bench
