// nerid-bench's parts that measure the production line: a station's boards an hour, a long shift's records, the
// station under chaos, and the line's database beside it.
#include "bench/bench_harness.h"
#include "bench/bench_parts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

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
    gDetails["chaos"] = {{"line", line},
                         {"boards", boards},
                         {"records", records},
                         {"programmed", programmed},
                         {"mismatches", mismatches},
                         {"rc", r.Rc}};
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
    const std::string pace =
        DbTestLine("DbStationTest.ALineShippingToTheDatabaseProgramsAsALineWithout",
                   {{"NERID_DB_PACE_FIXTURES", "8"}, {"NERID_DB_PACE_BOARDS", "40"}, {"NERID_DB_PACE_REPLUG", "2"}},
                   "db pace: ", rc);
    int boards = 0, fixtures = 0;
    double with = 0, without = 0, share = 0;
    std::sscanf(pace.c_str(),
                "db pace: %d boards through %d fixtures, %lf boards an hour with the database, %lf without; share %lf",
                &boards, &fixtures, &with, &without, &share);
    gDetails["db_pace"] = {{"boards", boards},         {"fixtures", fixtures},
                           {"with_db_per_hour", with}, {"without_per_hour", without},
                           {"share", share},           {"rc", rc}};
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

} // namespace bench
