// nerid-bench's harness: the tools of the build run as children and timed, `nerid sim` started and stopped, and the
// figures with their goals kept for the JSON and the chart. Main thread only.
#pragma once

#include "dev/child/child_process.h"
#include "serial/exchange_numbers.h"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The line's rate every part measures at.
inline constexpr double kBaud = kLineBaud;

// The folder of the build's programs, and the benchmark's output folder (its work/ holds every child's output).
extern fs::path gTools, gOut;
// How many children have been run: each one's output files under work/ are numbered by it.
extern int gRuns;

// A child's end, with what it took of the machine.
struct TProc {
    int Rc = -1;
    double WallMs = 0;
    double CpuMs = 0;  // user + system of the child
    long MaxRssKb = 0; // its peak resident set
    std::string Out;
};

std::string ReadText(const fs::path& p);
TProc Ended(const TChildEnd& e);
// Runs argv to its end, its output kept under work/.
TProc Run(const std::vector<std::string>& argv);
// A program of the build.
std::string Tool(const char* name);
// A system program by its name, as the shell finds it on PATH (the children are started without a search).
std::string OnPath(const char* name);

// A running `nerid sim`.
struct TSim {
    std::unique_ptr<TChild> Proc;
    std::vector<std::string> Ports;
    fs::path Dump;
    TProc Stop();
};

// dump: whether the simulator writes its dump (every board's memories, rewritten after each reset).
TSim StartSim(int count, const std::vector<std::string>& extra, bool dump = true);
// "--port P" for each port.
std::vector<std::string> PortArgs(const std::vector<std::string>& ports);

// The figures so far (each a ratio with its goal) and the details beside them, for bench.json.
extern json gFigures;
extern json gDetails;
// Keeps a figure and prints its line.
void Figure(const std::string& name, double value, double goal, const std::string& label);
// printf of one or two numbers.
std::string Fmt(const char* f, double a, double b = 0);

} // namespace bench
