// nerid-bench: measures the updater against the limits the line and the exchange engine set, each figure a ratio of
// two things measured (or computed) in the same run, and writes them as JSON and a chart. Never fails on a number:
// the exit code is non-zero only when a measurement could not be made at all.
//   nerid-bench --out DIR        the whole benchmark (DIR/bench.json, DIR/bench.png, window screenshots)
//   nerid-bench --window ...     the window harness (run by the benchmark itself)
#include "bench/bench.h"
#include "bench/bench_harness.h"
#include "bench/bench_parts.h"
#include "timing/timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

namespace bench {
namespace {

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
} // namespace bench

int main(int argc, char** argv)
{
    std::map<std::string, std::string> opt;
    for (int k = 1; k + 1 < argc; k += 2)
        opt[argv[k]] = argv[k + 1];
    try {
        if (opt.count("--window"))
            return WindowHarness(argc, argv, opt["--window"], opt["--ports"], opt["--report"], opt["--shots"]);
        if (opt.count("--out"))
            return bench::Bench(opt["--out"], opt["--part"]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nerid-bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: nerid-bench --out DIR [--part NAME]\n");
    return 2;
}