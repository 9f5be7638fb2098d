// nerid-bench's harness: the tools run as children and timed, the simulators started, the figures kept.
#include "bench/bench_harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <unistd.h>

namespace bench {
fs::path gTools, gOut;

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
    // The counter is bumped before the name is made, so the latest child's stdout is out-N and its
    // stderr out-N.err, with N the current gRuns. PageRun relies on this to read a failed run's
    // .err.
    const fs::path out = gOut / "work" / ("out-" + std::to_string(++gRuns));
    TChild c(argv, out.string(), out.string() + ".err");
    TProc r = Ended(c.Wait(true));
    r.Out = ReadText(out);
    return r;
}

std::string Tool(const char* name) { return (gTools / name).string(); }

std::string OnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    // Without PATH, only /usr/bin and /bin are searched.
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    // Empty entries are skipped, and the first folder holding an executable of that name wins. If
    // none holds it, the search throws.
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((fs::path(folder) / name).c_str(), X_OK) == 0)
            return (fs::path(folder) / name).string();
    throw std::runtime_error(std::string("no ") + name + " on PATH");
}

TProc TSim::Stop()
{
    Proc->Signal(SIGTERM);
    return Ended(Proc->Wait(true));
}

TSim StartSim(int count, const std::vector<std::string>& extra, bool dump)
{
    TSim s;
    // The dump and the simulator's stderr share Run's counter, so no two children's files collide
    // under work/.
    s.Dump = gOut / "work" / ("dump-" + std::to_string(++gRuns) + ".json");
    std::vector<std::string> a = {Tool("nerid"), "sim", "--count", std::to_string(count)};
    if (dump)
        a.insert(a.end(), {"--dump", s.Dump.string()});
    a.insert(a.end(), extra.begin(), extra.end());
    s.Proc = std::make_unique<TChild>(a, "", (gOut / "work" / ("sim-" + std::to_string(gRuns) + ".err")).string());
    // The simulator prints one port a line. Fewer than count lines before the read gives up means
    // it did not start, and the child is left to TSim's owner.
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

json gFigures = json::array();
json gDetails = json::object();

void Figure(const std::string& name, double value, double goal, const std::string& label)
{
    // Every figure is lower-is-better: met when value <= goal, for example 1.01 against 1.02.
    const bool met = value <= goal;
    gFigures.push_back({{"name", name}, {"value", value}, {"goal", goal}, {"met", met}, {"label", label}});
    std::printf("%-52s %10.4f  goal <= %-8g %s\n", name.c_str(), value, goal, met ? "met" : "MISSED");
    std::fflush(stdout);
}

std::string Fmt(const char* f, double a, double b)
{
    char buf[128];
    // The format must take doubles only. When it has one conversion, b is ignored. Output longer
    // than 127 characters is cut.
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

} // namespace bench
