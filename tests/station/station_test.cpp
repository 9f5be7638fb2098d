// The production station (`nerid flash --watch`) end to end: `nerid sim --replug` plays fixtures fed board after
// board, the station is a process of the build folder, its records are read as JSON lines. Every test has its own
// virtual-port folder, so discovery sees only the test's own fixtures.
#include "base/format.h"
#include "cli/firmware.h"
#include "cli/memory_map.h"
#include "dev/child/child_process.h"
#include "package/validate.h"
#include "serial/comport.h"
#include "serial/virtual_ports.h"
#include "sim/sim_runner.h"
#include "tests/env_number.h"
#include "tests/e2e/sim_tool_fixture.h"
#include "tests/named_holder.h"
#include "tests/package/test_files.h"
#include "timing/timing.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <random>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Every line of a records file or of the station's output, each parsed as one JSON object; a line that is not one
// fails the test.
std::vector<json> JsonLines(const std::string& text)
{
    std::vector<json> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        try {
            out.push_back(json::parse(line));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a JSON line: \"" << line << "\": " << e.what();
        }
    }
    return out;
}

#define SKIP_IF_THE_MACHINE_HAS_PORTS()                                                                                \
    if (const std::string own = ForeignPort(); !own.empty())                                                           \
    GTEST_SKIP() << "discovery lists " << own << ", a port of this machine: a test writes only to its own ports"

class StationTest : public SimToolTest {
protected:
    void SetUp() override
    {
        SimToolTest::SetUp();
        if (HasFatalFailure())
            return;
        Out = PathOf("station.out");
        Err = PathOf("station.err");
        Pkg = PathOf("pkg.hex");
        TChild gen(Argv("nerid-sample-firmware", {"-o", Pkg, "--flash-bytes", "256", "--eeprom-bytes", "128"}), "",
                   PathOf("gen.err"));
        ASSERT_EQ(gen.Wait().Rc, 0);
        TZorelBootLoaderHexDataFile FH;
        Lines = CheckPackage(FH, FirmwareContainer(Pkg));
    }
    // The station as a process, its stdout into Out and its stderr into Err.
    std::unique_ptr<TChild> Station(const std::vector<std::string>& args)
    {
        std::vector<std::string> a = {"flash", Pkg, "--watch"};
        a.insert(a.end(), args.begin(), args.end());
        return std::make_unique<TChild>(Argv("nerid", a), Out, Err);
    }
    // Waits for the station's end; a station still running after limitMs is killed and the test fails.
    int WaitStation(TChild& c, double limitMs)
    {
        std::atomic<bool> ended{false};
        std::thread watchdog([&] {
            const double end = NowMs() + limitMs;
            while (!ended && NowMs() < end)
                ::usleep(20 * 1000);
            if (!ended) {
                ADD_FAILURE() << "the station is still running after " << limitMs << " ms";
                c.Signal(SIGKILL);
            }
        });
        const int rc = c.Wait().Rc;
        ended = true;
        watchdog.join();
        return rc;
    }
    // Waits until the records file holds at least n lines for which pick is true (at most limitMs).
    bool WaitForRecords(const std::string& path, std::size_t n, const std::function<bool(const json&)>& pick,
                        double limitMs)
    {
        const double end = NowMs() + limitMs;
        while (NowMs() < end) {
            std::size_t got = 0;
            const std::string text = ReadText(path);
            std::istringstream in(text);
            std::string line;
            while (std::getline(in, line))
                got += json::accept(line) && pick(json::parse(line));
            if (got >= n)
                return true;
            ::usleep(50 * 1000);
        }
        return false;
    }

    // The boards of a dump that were programmed: each holds the package and was reset once.
    void ExpectProgrammed(const TSimDumpBoard& board)
    {
        EXPECT_EQ(board.Flash, LinesMemory(Lines.FL)) << board.Identity.Id;
        EXPECT_EQ(board.Eeprom, LinesMemory(Lines.EE)) << board.Identity.Id;
        EXPECT_EQ(board.Resets, 1) << board.Identity.Id;
    }
    // A board that got nothing of a pass: no line, no reset.
    static void ExpectUntouched(const TSimDumpBoard& board)
    {
        EXPECT_EQ(board.LinesWritten, 0) << board.Identity.Id;
        EXPECT_EQ(board.Resets, 0) << board.Identity.Id;
    }

    std::string Pkg;
    TPackageContents Lines;
    std::string Out, Err; // the station's stdout and stderr, in the test's folder
};

// Three fixtures fed board after board: with --count 9 every board answering is programmed exactly once, each record
// is written to the output and to the records file, names the package and the station, and each board that got a
// record holds the package.
TEST_F(StationTest, ProgramsEveryBoardExactlyOnceAcrossFixtures)
{
    TSim& sim = StartSim(3, {"--replug", "0.5"});
    const std::string log = PathOf("records.jsonl");
    auto args = PortArgs(sim.Ports);
    args.insert(args.end(), {"--json", "--count", "9", "--log", log, "--station", "Line 2 / Стенд 7"});
    auto station = Station(args);
    ASSERT_EQ(WaitStation(*station, 60000), 0) << ReadText(Err);

    const std::string out = ReadText(Out);
    EXPECT_EQ(ReadText(log), out); // the same lines, in the same order
    const std::vector<json> records = JsonLines(out);
    ASSERT_EQ(records.size(), 9u) << out;
    std::set<std::int64_t> ids;
    const std::regex iso("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z");
    for (const json& r : records) {
        EXPECT_EQ(r["result"], "programmed") << r;
        EXPECT_EQ(r["state"], "needed");
        EXPECT_EQ(r["words"], "programmed");
        EXPECT_EQ(r["version_before"], "1.00");
        EXPECT_GT(r["duration_ms"].get<int>(), 0);
        EXPECT_TRUE(std::regex_match(r["finished"].get<std::string>(), iso)) << r["finished"];
        EXPECT_EQ(r["station"], "Line 2 / Стенд 7");
        // Intel HEX carries no digest.
        EXPECT_EQ(r["package"], (json{{"name", "SAMPLE"},
                                      {"version", "1.05"},
                                      {"checksum", Format("0x%.4X", Lines.B.CS)},
                                      {"digest", nullptr}}));
        const std::int64_t id = r["id"];
        EXPECT_TRUE(ids.insert(id).second) << "board " << id << " has two records";
        // Line k plugs in boards k+1, k+1+3, k+1+6, ...
        EXPECT_EQ(r["port"], sim.Ports[static_cast<std::size_t>((id - 1) % 3)]) << r;
    }
    // The fixtures worked side by side: boards of two fixtures were being programmed at the same time (each record's
    // programming ran from finished - duration_ms to finished).
    const auto endMs = [](const json& r) {
        std::tm t{};
        int ms = 0;
        std::sscanf(r["finished"].get<std::string>().c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon,
                    &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &ms);
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        return static_cast<double>(timegm(&t)) * 1000.0 + ms;
    };
    bool overlap = false;
    for (const json& a : records)
        for (const json& b : records)
            overlap = overlap || (a["port"] != b["port"] && endMs(a) - a["duration_ms"].get<double>() < endMs(b) &&
                                  endMs(b) - b["duration_ms"].get<double>() < endMs(a));
    EXPECT_TRUE(overlap) << out;
    EXPECT_NE(ReadText(Err).find("programmed 9, failed 0, skipped 0"), std::string::npos) << ReadText(Err);

    const std::vector<TSimDumpBoard> boards = StopSim(sim);
    std::set<std::int64_t> reset;
    for (const TSimDumpBoard& b : boards) {
        if (b.Resets == 0) {
            EXPECT_EQ(b.LinesWritten, 0) << b.Identity.Id; // the next boards, never touched
            continue;
        }
        ExpectProgrammed(b);
        reset.insert(b.Identity.Id);
        // Each line written once: a board is programmed once per placement.
        EXPECT_EQ(b.LinesWritten, static_cast<int>(Lines.FL.size() + Lines.EE.size()));
    }
    EXPECT_EQ(reset, ids);
}

// Discovery as a production line meets it, all at once: a clean fixture; a fixture whose boards all stop answering at
// line 2 (each reported "not answering" once, in the batch's words, then the next board is taken); a fixture unplugged
// mid-board (its simulator stopped), recorded "port gone" while the others go on; and an adapter plugged in after the
// station started.
TEST_F(StationTest, FailuresAreReportedOncePerBoardAndTheOthersGoOn)
{
    SKIP_IF_THE_MACHINE_HAS_PORTS();
    TSim& clean = StartSim(1, {"--replug", "0.3"});
    TSim& failing = StartSim(1, {"--replug", "0.3", "--fault", "stop=2", "--id", "100"});
    TSim& unplugged = StartSim(1, {"--write-ms", "500", "--id", "200"});
    const std::string log = PathOf("records.jsonl");
    auto station = Station({"--json", "--log", log});

    // The slow fixture is programming its board (six lines of 0.5 s): unplug it half-way.
    ::usleep(1500 * 1000);
    StopSim(unplugged);
    TSim& late = StartSim(1, {"--replug", "0.3", "--id", "300"});

    const auto failed = [](const json& r) { return r["result"] == "not answering" && r["id"] >= 100 && r["id"] < 200; };
    EXPECT_TRUE(WaitForRecords(log, 2, failed, 60000)) << ReadText(log);
    station->Signal(SIGINT);
    EXPECT_EQ(WaitStation(*station, 30000), 1) << ReadText(Err); // boards failed
    const std::string out = ReadText(Out);
    EXPECT_EQ(ReadText(log), out);

    std::map<std::int64_t, std::vector<json>> byId;
    for (const json& r : JsonLines(out))
        byId[r["id"].get<std::int64_t>()].push_back(r);
    int programmed = 0, failedBoards = 0, lateBoards = 0, failedRecords = 0, interrupted = 0;
    for (const auto& [id, rs] : byId) {
        ASSERT_EQ(rs.size(), 1u) << "board " << id << " has " << rs.size() << " records";
        const json& r = rs[0];
        // A board under way at the Ctrl-C finishes: none is interrupted.
        if (r["result"] == "interrupted") {
            ++interrupted;
            continue;
        }
        if (id < 100) {
            EXPECT_EQ(r["port"], clean.Ports[0]);
            EXPECT_EQ(r["result"], "programmed");
            ++programmed;
        } else if (id < 200) {
            EXPECT_EQ(r["port"], failing.Ports[0]);
            // As a batch says it: the station looked at the port after the failure.
            EXPECT_EQ(r["result"], "not answering");
            EXPECT_EQ(r["words"], "the device stopped answering: flash line 2 (address 0x0480)");
            EXPECT_EQ(r["code"], "0xF002");
            ++failedBoards;
        } else if (id < 300) {
            EXPECT_EQ(id, 200);
            EXPECT_EQ(r["port"], unplugged.Ports[0]);
            EXPECT_EQ(r["result"], "port gone");
            EXPECT_EQ(r["words"].get<std::string>().rfind("the port went away (unplugged?): flash line ", 0), 0u) << r;
        } else {
            EXPECT_EQ(r["port"], late.Ports[0]);
            EXPECT_EQ(r["result"], "programmed");
            ++lateBoards;
        }
        failedRecords += r["result"] != "programmed";
    }
    EXPECT_EQ(interrupted, 0) << out;
    EXPECT_TRUE(byId.count(200)) << out;
    EXPECT_GE(failedBoards, 2);
    EXPECT_GE(programmed, 3);
    EXPECT_GE(lateBoards, 1);
    EXPECT_NE(ReadText(Err).find(Format("programmed %d, failed %d, skipped 0", programmed + lateBoards, failedRecords)),
              std::string::npos)
        << ReadText(Err);

    // The failing fixture: the boards that failed were each tried once (line 2 three times), and never reset.
    for (const TSimDumpBoard& b : StopSim(failing)) {
        const std::int64_t id = b.Identity.Id;
        if (!byId.count(id) || byId[id][0]["result"] != "not answering")
            continue;
        EXPECT_EQ(b.Resets, 0);
        EXPECT_EQ(b.LinesWritten, 2);
        int line2 = 0;
        for (const TSimDumpFrame& f : b.Frames)
            line2 += f.Cmd == 2 && f.Address == Lines.FL[2].A;
        EXPECT_EQ(line2, 6) << id; // three attempts of a frame and its re-send
    }
    for (const TSimDumpBoard& b : StopSim(clean))
        if (const auto r = byId.find(b.Identity.Id); r != byId.end() && r->second[0]["result"] == "programmed")
            ExpectProgrammed(b);
}

// The station words a failed board as a batch words the same fault on the same device: both look at the port after
// the failed line.
TEST_F(StationTest, AFaultGetsTheBatchsResultAndWords)
{
    // Every fault's batch and station run at once, each on a simulator of its own: a case waits on its device's
    // patience, not on the cases before it.
    struct Case {
        std::string fault, batchOut, stationOut, stationErr;
        std::unique_ptr<TChild> batch, station;
    };
    std::vector<Case> cases;
    for (const std::string fault : {"drop=1x100", "stop=2", "hangup=2", "short-id"}) {
        Case c{fault, PathOf("batch-" + fault + ".out"), PathOf("station-" + fault + ".out"),
               PathOf("station-" + fault + ".err"), nullptr, nullptr};
        TSim& forBatch = StartSim(1, {"--fault", fault});
        c.batch = std::make_unique<TChild>(Argv("nerid", {"flash", Pkg, "--json", "--port", forBatch.Ports[0]}),
                                           c.batchOut, PathOf("batch-" + fault + ".err"));
        TSim& forStation = StartSim(1, {"--fault", fault});
        std::vector<std::string> args = {"flash", Pkg, "--watch", "--json"};
        for (const std::string& a : PortArgs(forStation.Ports))
            args.push_back(a);
        c.station = std::make_unique<TChild>(Argv("nerid", args), c.stationOut, c.stationErr);
        cases.push_back(std::move(c));
    }
    // Each station ends after its first record.
    const double end = NowMs() + 30000;
    for (Case& c : cases) {
        while (JsonLines(ReadText(c.stationOut)).empty() && NowMs() < end)
            ::usleep(50 * 1000);
        c.station->Signal(SIGINT);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(c.batch->Wait().Rc, 1);
        EXPECT_EQ(WaitStation(*c.station, 30000), 1);
        const json b = json::parse(ReadText(c.batchOut))[0];
        const std::vector<json> records = JsonLines(ReadText(c.stationOut));
        ASSERT_FALSE(records.empty()) << ReadText(c.stationErr);
        const json& s = records[0];
        EXPECT_NE(b["result"], "failed"); // a look at the port tells more than the line
        EXPECT_EQ(s["result"], b["result"]);
        EXPECT_EQ(s["words"], b["words"]);
        EXPECT_EQ(s["code"], b["code"]);
    }
}

// An adapter pulled out mid-board and plugged back in with the next board on it: the board it left with is recorded
// where it stopped, as port gone, and is not reset; the lines after that go to no other board, and the next board is
// programmed whole as a placement of its own.
TEST_F(StationTest, ABoardPulledOutWithItsAdapterIsNotTakenForTheNextOne)
{
    SKIP_IF_THE_MACHINE_HAS_PORTS();
    TSim& sim = StartSim(1, {"--replug", "0.5", "--fault", "1.2:hangup=2"});
    auto args = PortArgs(sim.Ports);
    args.insert(args.end(), {"--json", "--count", "3"});
    auto station = Station(args);
    EXPECT_EQ(WaitStation(*station, 60000), 1) << ReadText(Err); // a board failed
    std::map<std::int64_t, json> byId;
    for (const json& r : JsonLines(ReadText(Out))) {
        EXPECT_EQ(byId.count(r["id"]), 0u) << "two records of board " << r["id"];
        byId[r["id"].get<std::int64_t>()] = r;
    }
    ASSERT_EQ(byId.size(), 4u) << ReadText(Out);
    EXPECT_EQ(byId[2]["result"], "port gone");
    EXPECT_EQ(byId[2]["words"], "the port went away (unplugged?): flash line 2 (address " +
                                    Format("0x%.4X", static_cast<unsigned>(Lines.FL[2].A)) +
                                    "), and came back with another device; the device is not reset: program it again");
    EXPECT_EQ(byId[2]["code"], "0xF002");
    for (const std::int64_t id : {1, 3, 4})
        EXPECT_EQ(byId[id]["result"], "programmed") << id;
    const std::vector<TSimDumpBoard> boards = StopSim(sim);
    ASSERT_GE(boards.size(), 4u);
    EXPECT_TRUE(boards[1].HungUp);
    EXPECT_EQ(boards[1].Resets, 0);
    EXPECT_EQ(boards[1].LinesWritten, 2);
    for (const std::size_t b : {0u, 2u, 3u})
        ExpectProgrammed(boards[b]);
    // Nothing of the pass that lost its port reached the next board: the first thing it was sent is an identity
    // request, not a re-send of the line under way.
    ASSERT_FALSE(boards[2].Frames.empty());
    EXPECT_EQ(boards[2].Frames[0].Cmd, 0);
}

// An adapter pulled out with its board during a line, its line back under the same name with the next board: the
// board it left with is port gone whether the station finds its fixtures itself or is given them, and nothing of
// the old pass reaches the next board, which is programmed whole.
TEST_F(StationTest, APulledAdapterIsPortGoneWithAndWithoutPort)
{
    SKIP_IF_THE_MACHINE_HAS_PORTS();
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "--port" : "by discovery");
        Sims.clear();
        TSim& sim = StartSim(1, {"--replug", "2", "--fault", "1.1:hangup=2"});
        std::vector<std::string> args = {"--json", "--count", "1"};
        if (named) {
            const auto p = PortArgs(sim.Ports);
            args.insert(args.end(), p.begin(), p.end());
        }
        auto station = Station(args);
        EXPECT_EQ(WaitStation(*station, 60000), 1) << ReadText(Err); // a board failed
        const std::vector<json> records = JsonLines(ReadText(Out));
        ASSERT_EQ(records.size(), 2u) << ReadText(Out);
        EXPECT_EQ(records[0]["id"], 1);
        EXPECT_EQ(records[0]["result"], "port gone") << records[0];
        EXPECT_EQ(records[0]["code"], "0xF002");
        EXPECT_EQ(records[1]["id"], 2);
        EXPECT_EQ(records[1]["result"], "programmed");
        const std::vector<TSimDumpBoard> boards = StopSim(sim);
        ASSERT_GE(boards.size(), 2u);
        EXPECT_TRUE(boards[0].HungUp);
        EXPECT_EQ(boards[0].Resets, 0);
        ExpectProgrammed(boards[1]);
        ASSERT_FALSE(boards[1].Frames.empty());
        EXPECT_EQ(boards[1].Frames[0].Cmd, 0); // an identity request first
    }
}

// A batch that finds its ports itself lists a port where something answers, but not as a bootloader, in the words
// the station records it with (silent ports it leaves out).
TEST_F(StationTest, ABatchByDiscoveryListsWhatAnswersButNotAsABootloader)
{
    SKIP_IF_THE_MACHINE_HAS_PORTS();
    TSim& stranger = StartSim(1, {"--fault", "short-id"});
    StartSim(1, {"--fault", "silent", "--id", "100"});
    TChild batch(Argv("nerid", {"flash", Pkg, "--json"}), Out, Err);
    EXPECT_EQ(batch.Wait().Rc, 1);
    const json list = json::parse(ReadText(Out));
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["port"], stranger.Ports[0]);
    EXPECT_EQ(list[0]["result"], "not a bootloader");
    EXPECT_EQ(list[0]["words"], "answers, but not as a bootloader (0x0104: the identity reply is too short)");
}

// The records file after the station is killed outright: whole JSON lines only, and a later station appends to it.
TEST_F(StationTest, RecordsFileHoldsWholeLinesAfterAKill)
{
    TSim& sim = StartSim(4, {"--replug", "0.1"});
    const std::string log = PathOf("records.jsonl");
    auto args = PortArgs(sim.Ports);
    args.insert(args.end(), {"--json", "--log", log});
    auto station = Station(args);
    EXPECT_TRUE(WaitForRecords(
        log, 6, [](const json&) { return true; }, 30000));
    station->Signal(SIGKILL);
    station->Wait();
    const std::string killed = ReadText(log);
    ASSERT_FALSE(killed.empty());
    EXPECT_EQ(killed.back(), '\n');
    const std::size_t before = JsonLines(killed).size();
    EXPECT_GE(before, 6u);

    args = PortArgs(sim.Ports);
    args.insert(args.end(), {"--json", "--log", log, "--count", "2"});
    auto again = Station(args);
    EXPECT_EQ(WaitStation(*again, 30000), 0) << ReadText(Err);
    const std::string after = ReadText(log);
    EXPECT_EQ(after.substr(0, killed.size()), killed);
    EXPECT_EQ(JsonLines(after).size(), before + 2);
    // Without --station, the station is this computer.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(JsonLines(after).back()["station"], host);
}

// A station killed while it programs a board, and started again at once: the board the crash left half-way gets one
// record, programmed, and no failure it did not have (the first request after the crash may land in the rest of a
// frame the crash cut off; the answer to it is searched again, not taken for a stranger).
TEST_F(StationTest, ARestartAfterAKillRecordsTheHalfWayBoardOnce)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Sims.clear();
        TSim& sim = StartSim(1, {"--write-ms", "150"});
        const std::string log = PathOf("restart-" + std::to_string(round) + ".jsonl");
        auto args = PortArgs(sim.Ports);
        args.insert(args.end(), {"--json", "--log", log});
        auto killed = Station(args);
        ::usleep((700 + 37 * round) * 1000); // the search, then somewhere in the board's lines
        killed->Signal(SIGKILL);
        killed->Wait();
        args.insert(args.end(), {"--count", "1"});
        auto again = Station(args);
        EXPECT_EQ(WaitStation(*again, 30000), 0) << ReadText(Err);
        const std::vector<json> records = JsonLines(ReadText(log));
        ASSERT_EQ(records.size(), 1u) << ReadText(log);
        EXPECT_EQ(records[0]["result"], "programmed") << records[0];
        ExpectProgrammed(StopSim(sim)[0]);
    }
}

// A station or a batch stopped (Ctrl-Z, SIGSTOP: as a computer that sleeps) while it programs a board, and let go on
// later. Stopped past the board's patience, the board gives up and the next one is put in: the first is recorded as
// changed during the pause where it stopped, unreset; nothing of the old pass reaches the new board (asked who it is
// first, never reset with a part image), which a station programs whole as a placement of its own. Stopped briefly,
// the same board answers and is programmed once. The simulator runs in the test, so the stop comes mid-board.
TEST_F(StationTest, APauseAcrossABoardSwapRecordsNoFalsePass)
{
    struct TCase {
        const char* what;
        bool watch;   // a station (else a batch)
        double stopMs; // how long the tool stays stopped
        bool swapped; // the board gave up and another was put in meanwhile
    };
    const double patience = kStallMs + 500 /* replug */ + 1000;
    for (const TCase& c : {TCase{"station, board swapped", true, patience, true},
                           TCase{"station, same board", true, 1800, false},
                           TCase{"batch, board swapped", false, patience, true},
                           TCase{"batch, same board", false, 1800, false}}) {
        SCOPED_TRACE(c.what);
        SimConfig config;
        config.identity.type = Lines.B.TD; // boards that need the package
        config.identity.variant = Lines.B.IP;
        config.identity.revision = Lines.B.IZ;
        config.writeMs = 150;
        config.replugMs = 500;
        config.dumpPath = PathOf(std::string("pause-") + std::to_string(c.watch) + std::to_string(c.swapped) + ".json");
        SimRunner sim(config);
        const std::vector<std::string> ports = sim.Open();
        sim.Start();
        std::vector<std::string> args = {"flash", Pkg, "--port", ports[0], "--json"};
        if (c.watch)
            args.insert(args.end(), {"--watch", "--count", "1"});
        TChild tool(Argv("nerid", args), Out, Err);
        const double end = NowMs() + 15000;
        while (sim.Device(0).LineCommands() < 2 && NowMs() < end)
            ::usleep(5 * 1000);
        ASSERT_GE(sim.Device(0).LineCommands(), 2) << "the board was never being programmed: " << ReadText(Err);
        tool.Signal(SIGSTOP);
        ::usleep(static_cast<useconds_t>(c.stopMs * 1000));
        tool.Signal(SIGCONT);
        const int rc = WaitStation(tool, 60000);
        sim.Stop();
        const std::vector<TSimDumpBoard> boards = ReadSimDump(config.dumpPath);
        ASSERT_FALSE(boards.empty());
        std::vector<json> records;
        if (c.watch) {
            records = JsonLines(ReadText(Out));
        } else {
            const json list = json::parse(ReadText(Out));
            records.assign(list.begin(), list.end());
        }
        if (!c.swapped) {
            EXPECT_EQ(rc, 0) << ReadText(Err);
            ASSERT_EQ(records.size(), 1u) << ReadText(Out);
            EXPECT_EQ(records[0]["result"], "programmed") << records[0];
            // The simulator puts the next board in once the programmed one is reset; the tool has ended by
            // then (or, a station, reached its count), so any later board got nothing.
            ASSERT_GE(boards.size(), 1u);
            ExpectProgrammed(boards[0]);
            for (std::size_t i = 1; i < boards.size(); ++i)
                ExpectUntouched(boards[i]);
            continue;
        }
        EXPECT_EQ(rc, 1) << ReadText(Err); // a board was not programmed
        ASSERT_GE(records.size(), 1u) << ReadText(Out);
        EXPECT_EQ(records[0]["id"], 1);
        EXPECT_EQ(records[0]["result"], "board changed") << records[0];
        const std::string words = records[0]["words"];
        EXPECT_EQ(words.rfind("the board was changed while the program was paused: ", 0), 0u) << words;
        EXPECT_NE(words.find("the device is not reset: program it again"), std::string::npos) << words;
        ASSERT_GE(boards.size(), 2u);
        EXPECT_EQ(boards[0].Resets, 0);
        EXPECT_LT(boards[0].LinesWritten, static_cast<int>(Lines.FL.size() + Lines.EE.size()));
        // The new board: asked who it is before anything else, never reset with part of an image.
        ASSERT_FALSE(boards[1].Frames.empty());
        EXPECT_EQ(boards[1].Frames[0].Cmd, 0);
        if (c.watch) {
            ASSERT_EQ(records.size(), 2u) << ReadText(Out);
            EXPECT_EQ(records[1]["id"], 2);
            EXPECT_EQ(records[1]["result"], "programmed");
            ExpectProgrammed(boards[1]);
        } else {
            EXPECT_EQ(records.size(), 1u) << ReadText(Out);
            ExpectUntouched(boards[1]);
        }
    }
}

// A station started again over a records file takes up what still needs doing: a board on its fixture whose last
// record is interrupted, failed or of another package is programmed when found; only one done with this package
// (programmed, or skipped in a state this station skips) is left alone.
TEST_F(StationTest, ARestartProgramsEveryBoardThatIsNotDoneWithThisPackage)
{
    SKIP_IF_THE_MACHINE_HAS_PORTS();
    // This package as the records name it, from a batch's record.
    json package;
    {
        TSim& sim = StartSim(1);
        TChild batch(Argv("nerid", {"flash", Pkg, "--port", sim.Ports[0], "--json"}), Out, Err);
        ASSERT_EQ(WaitStation(batch, 30000), 0) << ReadText(Err);
        package = json::parse(ReadText(Out)).at(0).at("package");
    }
    json older = package;
    older["version"] = "0.01";
    struct TCase {
        const char* result;
        json package;
        bool programs;
    };
    for (const TCase& c : {TCase{"interrupted", package, true}, TCase{"not answering", package, true},
                           TCase{"programmed", older, true}, TCase{"skipped", older, true},
                           TCase{"programmed", package, false}}) {
        SCOPED_TRACE(std::string(c.result) + (c.programs ? ", programs" : ", leaves it"));
        Sims.clear();
        TSim& sim = StartSim(1);
        const std::string log = PathOf("resume-" + std::to_string(Runs) + ".jsonl");
        {
            const json r = {{"port", sim.Ports[0]}, {"state", "needed"}, {"result", c.result},
                                        {"words", "from before"}, {"code", ""},  {"id", 1},
                                        {"package", c.package}};
            std::ofstream(log) << r.dump() << "\n";
        }
        auto args = PortArgs(sim.Ports);
        args.insert(args.end(), {"--json", "--log", log});
        if (c.programs)
            args.insert(args.end(), {"--count", "1"});
        auto station = Station(args);
        if (!c.programs) {
            ::usleep(2500 * 1000); // several searches of the fixture
            station->Signal(SIGINT);
        }
        EXPECT_EQ(WaitStation(*station, 30000), 0) << ReadText(Err);
        const std::vector<json> records = JsonLines(ReadText(log));
        const std::vector<TSimDumpBoard> boards = StopSim(sim);
        ASSERT_EQ(boards.size(), 1u);
        if (c.programs) {
            ASSERT_EQ(records.size(), 2u) << ReadText(log);
            EXPECT_EQ(records[1]["id"], 1);
            EXPECT_EQ(records[1]["result"], "programmed") << records[1];
            ExpectProgrammed(boards[0]);
        } else {
            EXPECT_EQ(records.size(), 1u) << ReadText(log);
            ExpectUntouched(boards[0]);
        }
    }
}

// Records nobody receives are not delivered: a station whose --json reader goes away after 10 bytes says so, gives
// the records from then on to stderr, starts no new board and ends with 1; a batch whose reader is gone before the
// results does the same with the results. With --log the file is the record: the lost output is said once and the
// station goes on.
TEST_F(StationTest, RecordsThatNobodyReadsAreSaidAndNotCountedAsDelivered)
{
    SKIP_IF_THE_MACHINE_HAS_PORTS();
    struct TCase {
        const char* what;
        std::vector<std::string> args; // after flash PKG --port P --json
        const char* reader;            // what reads the tool's stdout
        int rc;
    };
    const std::string log = PathOf("delivered.jsonl");
    for (const TCase& c : {TCase{"station", {"--watch", "--count", "3"}, "head -c 10", 1},
                           TCase{"batch", {}, "true", 1},
                           TCase{"station with --log", {"--watch", "--count", "2", "--log", log}, "head -c 10", 0}}) {
        SCOPED_TRACE(c.what);
        Sims.clear();
        TSim& sim = StartSim(1, {"--replug", "0.3"});
        std::vector<std::string> argv = {"/bin/bash", "-c",
                                         "\"$@\" | " + std::string(c.reader) + " >/dev/null; echo ${PIPESTATUS[0]}",
                                         "bash", (Tools / "nerid").string(), "flash", Pkg, "--port", sim.Ports[0],
                                         "--json"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        TChild run(argv, Out, Err);
        EXPECT_EQ(WaitStation(run, 60000), 0);
        EXPECT_EQ(ReadText(Out), std::to_string(c.rc) + "\n") << ReadText(Err);
        const std::string err = ReadText(Err);
        const std::size_t said = err.find("standard output cannot be written");
        EXPECT_NE(said, std::string::npos) << err;
        EXPECT_EQ(err.find("standard output cannot be written", said + 1), std::string::npos) << err;
        const std::vector<TSimDumpBoard> boards = StopSim(sim);
        if (c.rc == 0) {
            EXPECT_EQ(JsonLines(ReadText(log)).size(), 2u);
            continue;
        }
        // What could not go to stdout is on stderr, whole.
        EXPECT_TRUE(std::regex_search(err, std::regex("\"result\": ?\"programmed\""))) << err;
        if (std::string(c.what) == "station") {
            // The second board's record found the reader gone: no third board was started.
            ASSERT_GE(boards.size(), 2u);
            for (std::size_t b = 2; b < boards.size(); ++b)
                EXPECT_EQ(boards[b].LinesWritten, 0) << b;
        }
    }
}

// A port another program holds open without taking the lock (a terminal, a modem manager's probe) is busy, named by
// that program, and nothing is written to it: the search, a batch and a station each leave it alone.
TEST_F(StationTest, APortHeldWithoutALockIsBusyByNameAndNeverProgrammed)
{
    SKIP_IF_THE_MACHINE_HAS_PORTS();
    TSim& sim = StartSim(1);
    const TNamedHolder term(sim.Ports[0], "nerid-term", false);
    ASSERT_TRUE(term.Holding());
    const std::string words = "busy (held by nerid-term, process " + std::to_string(term.Pid()) + ")";

    TChild search(Argv("nerid", {"search", "--json", "--port", sim.Ports[0]}), Out, Err);
    EXPECT_EQ(WaitStation(search, 30000), 1);
    EXPECT_EQ(json::parse(ReadText(Out))[0]["error"], words) << ReadText(Out);

    TChild batch(Argv("nerid", {"flash", Pkg, "--port", sim.Ports[0], "--json"}), Out, Err);
    EXPECT_EQ(WaitStation(batch, 30000), 1);
    const json list = json::parse(ReadText(Out));
    ASSERT_EQ(list.size(), 1u) << list;
    EXPECT_EQ(list[0]["result"], "busy");
    EXPECT_EQ(list[0]["words"], words);

    auto station = Station({"--port", sim.Ports[0], "--json"});
    ::usleep(2500 * 1000); // several searches of the fixture
    station->Signal(SIGINT);
    EXPECT_EQ(WaitStation(*station, 30000), 0) << ReadText(Err);
    EXPECT_EQ(ReadText(Out), ""); // no record: a busy fixture is waited for, not failed
    const std::vector<TSimDumpBoard> boards = StopSim(sim);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_TRUE(boards[0].Frames.empty()); // not even an identity request reached it
}

// A second station started on the ports of a first says so at once, naming the first, and never takes a fixture of
// it, across its boards' replugs; once the first has ended, its fixtures are the second's.
TEST_F(StationTest, ASecondStationLeavesTheFirstOnesFixturesAlone)
{
    SKIP_IF_THE_MACHINE_HAS_PORTS();
    TSim& sim = StartSim(2, {"--replug", "0.3"});
    auto args = PortArgs(sim.Ports);
    args.insert(args.end(), {"--json"});
    auto firstArgs = args;
    firstArgs.insert(firstArgs.end(), {"--station", "first", "--log", PathOf("first.jsonl")});
    auto first = Station(firstArgs);
    ASSERT_TRUE(WaitForRecords(PathOf("first.jsonl"), 1, [](const json&) { return true; }, 20000));
    std::vector<std::string> a = {"flash", Pkg, "--watch"};
    a.insert(a.end(), args.begin(), args.end());
    a.insert(a.end(), {"--station", "second", "--log", PathOf("second.jsonl")});
    TChild second(Argv("nerid", a), PathOf("second.out"), PathOf("second.err"));
    ::usleep(3000 * 1000); // boards programmed and replugged on both fixtures meanwhile
    const std::string said = ReadText(PathOf("second.err"));
    for (const std::string& p : sim.Ports)
        EXPECT_NE(said.find(p + " is a fixture of another station (process " + std::to_string(first->Pid()) +
                            ", station first): this station leaves it alone"),
                  std::string::npos)
            << said;
    EXPECT_EQ(ReadText(PathOf("second.jsonl")), "");
    first->Signal(SIGINT);
    EXPECT_EQ(WaitStation(*first, 30000), 0) << ReadText(Err);
    // The first has ended: the second takes the fixtures and programs the next boards.
    EXPECT_TRUE(WaitForRecords(PathOf("second.jsonl"), 1,
                               [](const json& r) { return r["result"] == "programmed"; }, 20000));
    second.Signal(SIGINT);
    EXPECT_EQ(WaitStation(second, 30000), 0) << ReadText(PathOf("second.err"));
    // No board has two records: the stations never worked one fixture at once.
    std::set<std::int64_t> ids;
    for (const std::string& log : {PathOf("first.jsonl"), PathOf("second.jsonl")})
        for (const json& r : JsonLines(ReadText(log)))
            EXPECT_TRUE(ids.insert(r["id"].get<std::int64_t>()).second) << "board " << r["id"] << " twice";
    StopSim(sim);
}

// What a port or a board that gets nothing is said to be: a missing port is "absent (no such port)" whether named by
// path or by a bare name, and says its kind once; a file named as a port is no serial port; a board of another type
// is skipped with why and what would program it; a mistyped port of a station without a terminal is said at once.
TEST_F(StationTest, APortOrBoardThatGetsNothingIsSaidInWordsThatTellWhy)
{
    SKIP_IF_THE_MACHINE_HAS_PORTS();
    TSim& other = StartSim(1, {"--type", "9"});
    const std::string missing = PathOf("ttyNONE");
    TChild batch(Argv("nerid", {"flash", Pkg, "--port", missing, "--port", "ttyNONE9", "--port", Pkg, "--port",
                                other.Ports[0]}),
                 Out, Err);
    EXPECT_EQ(WaitStation(batch, 30000), 1) << ReadText(Err);
    std::istringstream lines(ReadText(Out));
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);)
        got.push_back(l);
    ASSERT_EQ(got.size(), 4u) << ReadText(Out);
    EXPECT_EQ(got[0], missing + ": absent (no such port)");
    EXPECT_EQ(got[1], "ttyNONE9: absent (no such port)");
    EXPECT_EQ(got[2], Pkg + ": absent: cannot be opened: it is not a serial port (a file or another kind of device?)");
    EXPECT_EQ(got[3].rfind(other.Ports[0] + ": skipped: not supported (the device's firmware is of type 9, variant 2, "
                                            "revision 0, not the package's; --force programs it) (not supported, ID ",
                           0),
              0u)
        << got[3];

    auto station = Station({"--port", "ttyMISTYPED", "--json"});
    EXPECT_TRUE([&] {
        for (const double end = NowMs() + 10000; NowMs() < end; ::usleep(50 * 1000))
            if (ReadText(Err).find("ttyMISTYPED: no such port (mistyped?); the station keeps looking for it\n") !=
                std::string::npos)
                return true;
        return false;
    }()) << ReadText(Err);
    station->Signal(SIGINT);
    EXPECT_EQ(WaitStation(*station, 30000), 0);
}

// A records file that a crash (or a full disk) left ending in a cut line: the next record starts on a line of its own,
// so only the cut line is lost.
TEST_F(StationTest, ACutLineIsClosedBeforeTheNextRecord)
{
    TSim& sim = StartSim(1);
    const std::string log = PathOf("records.jsonl");
    const std::string whole = R"({"port":"/nonexistent/ttyNRU9","state":"needed","result":"programmed"})";
    std::ofstream(log, std::ios::binary) << whole << "\n"
                                         << R"({"port":"/nonexistent/ttyNRU9","state":"ne)";
    auto args = PortArgs(sim.Ports);
    args.insert(args.end(), {"--json", "--log", log, "--count", "1"});
    auto station = Station(args);
    EXPECT_EQ(WaitStation(*station, 30000), 0) << ReadText(Err);
    const std::string text = ReadText(log);
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], whole);
    EXPECT_EQ(lines[1], R"({"port":"/nonexistent/ttyNRU9","state":"ne)");
    EXPECT_EQ(json::parse(lines[2])["result"], "programmed");
}

// --log must name a records file: never the package, an updater, a link to either, a FIFO or a folder. Refused at
// start in words; nothing is programmed and nothing written.
TEST_F(StationTest, ARecordsFileThatIsAnotherFileIsRefused)
{
    TSim& sim = StartSim(1);
    // An executable and a block container: what an updater and a package hold.
    const std::string updater = PathOf("upd");
    fs::copy_file(Tools / "nerid", updater);
    const std::string container = PathOf("pkg.bin");
    TChild made(Argv("nerid", {"container", Pkg, "-o", container}), "", PathOf("container.err"));
    ASSERT_EQ(made.Wait().Rc, 0);
    fs::create_symlink(Pkg, PathOf("link-to-package"));
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    fs::create_directory(PathOf("folder"));
    const std::string updaterBytes = ReadText(updater);
    struct TCase {
        std::string Log, Err;
    };
    const std::vector<TCase> cases = {
        {Pkg, "cannot write " + Pkg + ": it is the input " + Pkg + "; choose another output name"},
        {PathOf("link-to-package"),
         "cannot write " + PathOf("link-to-package") + ": it is the input " + Pkg + "; choose another output name"},
        {updater, "cannot write the records file " + updater +
                      ": it holds something else (records are JSON lines); choose another name"},
        {container, "cannot write the records file " + container +
                        ": it holds something else (records are JSON lines); choose another name"},
        {PathOf("fifo"),
         "cannot write " + PathOf("fifo") + ": it is a FIFO (named pipe); nerid writes only regular files"},
        {PathOf("folder"), "cannot write " + PathOf("folder") + ": it is a folder; nerid writes only regular files"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Log);
        auto args = PortArgs(sim.Ports);
        args.insert(args.end(), {"--log", c.Log, "--count", "1"});
        auto station = Station(args);
        EXPECT_EQ(WaitStation(*station, 10000), 1);
        EXPECT_EQ(ReadText(Err), c.Err + "\n");
    }
    EXPECT_EQ(ReadText(updater), updaterBytes);
    EXPECT_TRUE(StopSim(sim)[0].Frames.empty()); // the board was never asked
}

// The records file on a disk that fills up: the board whose record cannot be written is kept in memory, no further
// board is started, the station says so; once there is room again every record is written, whole, and the station
// goes on. A records file that never gets room ends the station with 1 and its records on stderr.
TEST_F(StationTest, RecordsOnAFullDiskAreKeptAndNoBoardIsStartedUntilTheyAreWritten)
{
    const std::string disk = PathOf("disk");
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): needs root";
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string log = disk + "/records.jsonl";
    const std::string filler = disk + "/filler";
    auto fill = [&] {
        std::ofstream f(filler, std::ios::binary);
        const std::string block(4096, 'x');
        while (f.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    };
    std::ofstream(log).close();
    fill();

    TSim& sim = StartSim(1, {"--replug", "0.3"});
    auto args = PortArgs(sim.Ports);
    args.insert(args.end(), {"--json", "--log", log, "--count", "2"});
    auto station = Station(args);
    // The first board is programmed; its record cannot be written.
    const double end = NowMs() + 30000;
    while (ReadText(Err).find("cannot write the records file") == std::string::npos && NowMs() < end)
        ::usleep(50 * 1000);
    ASSERT_NE(ReadText(Err).find("cannot write the records file " + log + ": No space left on device"),
              std::string::npos)
        << ReadText(Err);
    // Boards come and go on the fixture meanwhile, and none of them is started.
    ::usleep(1500 * 1000);
    EXPECT_EQ(JsonLines(ReadText(Out)).size(), 1u) << ReadText(Out);
    EXPECT_EQ(ReadText(log), "");
    // Room again: the record held back is written, the next board is programmed, and --count 2 ends the run.
    fs::remove(filler);
    EXPECT_EQ(WaitStation(*station, 30000), 0) << ReadText(Err);
    EXPECT_NE(ReadText(Err).find("is written again; no record was lost"), std::string::npos) << ReadText(Err);
    const std::vector<json> records = JsonLines(ReadText(log));
    ASSERT_EQ(records.size(), 2u) << ReadText(log);
    EXPECT_EQ(records[0]["result"], "programmed");
    EXPECT_EQ(records[1]["result"], "programmed");
    EXPECT_NE(records[0]["id"], records[1]["id"]);

    // A disk that stays full: the run ends (Ctrl-C) with 1 and the record on stderr. A fresh records file, since the
    // first one's last page still has room.
    const std::string full = disk + "/full.jsonl";
    std::ofstream(full).close();
    fill();
    args = PortArgs(sim.Ports);
    args.insert(args.end(), {"--json", "--log", full, "--count", "1"});
    station = Station(args);
    const double end2 = NowMs() + 30000;
    while (ReadText(Err).find("cannot write the records file") == std::string::npos && NowMs() < end2)
        ::usleep(50 * 1000);
    station->Signal(SIGINT);
    EXPECT_EQ(WaitStation(*station, 30000), 1);
    const std::string err = ReadText(Err);
    EXPECT_NE(err.find("1 record could not be written to " + full + "; here it is:\n{"), std::string::npos) << err;
    EXPECT_EQ(ReadText(full), "");
}

// Ctrl-C: the summary, and the exit code by what happened. The first Ctrl-C starts no new board and lets the one under
// way finish, programmed and reset; a board on a dead line keeps its worker busy for seconds: a second Ctrl-C abandons
// it, records it as interrupted where it stopped and exits 130.
TEST_F(StationTest, CtrlCFinishesTheBoardsUnderWayASecondAbandonsThem)
{
    struct TCase {
        const char* name;
        std::vector<std::string> sim; // empty: the named fixture's adapter is not plugged in
        int interrupts;
        int rc;
        const char* summary;
        const char* result; // the result of the one record expected; null: none
        const char* words;  // its words
        const char* said;   // what the first Ctrl-C says at once
    };
    const std::vector<TCase> cases = {
        {"nothing plugged in", {}, 1, 0, "programmed 0, failed 0, skipped 0", nullptr, nullptr,
         "stopping: no board is under way\n"},
        // Eight lines of 0.4 s: the Ctrl-C lands mid-board, and the board is finished all the same.
        {"one Ctrl-C during a board", {"--write-ms", "400"}, 1, 0, "programmed 1, failed 0, skipped 0", "programmed",
         "programmed", "finishing 1 board under way; Ctrl-C again to abandon them (they are left unreset)\n"},
        // The record says where the board stopped: at its first line, which never got an answer.
        {"a second Ctrl-C during a dead line", {"--fault", "stop=0"}, 2, 130, "programmed 0, failed 1, skipped 0",
         "interrupted", "interrupted at flash line 0 (address 0x0400); the device is not reset: program it again",
         "finishing 1 board under way; Ctrl-C again to abandon them (they are left unreset)\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--json"};
        TSim* sim = c.sim.empty() ? nullptr : &StartSim(1, c.sim);
        const auto p = PortArgs(sim ? sim->Ports : std::vector<std::string>{PathOf("unplugged")});
        args.insert(args.end(), p.begin(), p.end());
        auto station = Station(args);
        // Long enough for the search to find the board and its programming to begin.
        ::usleep(800 * 1000);
        for (int k = 0; k < c.interrupts; ++k) {
            station->Signal(SIGINT);
            ::usleep(300 * 1000);
        }
        EXPECT_EQ(WaitStation(*station, 15000), c.rc) << ReadText(Err);
        EXPECT_NE(ReadText(Err).find(c.summary), std::string::npos) << ReadText(Err);
        EXPECT_NE(ReadText(Err).find(c.said), std::string::npos) << ReadText(Err);
        const std::vector<json> records = JsonLines(ReadText(Out));
        if (!c.result) {
            EXPECT_TRUE(records.empty()) << ReadText(Out);
            continue;
        }
        ASSERT_EQ(records.size(), 1u) << ReadText(Out);
        EXPECT_EQ(records[0]["result"], c.result);
        EXPECT_EQ(records[0]["words"], c.words);
        EXPECT_GT(records[0]["duration_ms"].get<int>(), 0); // timed until it ended, or the station gave up on it
        const TSimDumpBoard board = StopSim(*sim)[0];
        if (std::string(c.result) == "programmed") {
            EXPECT_EQ(records[0]["code"], "");
            ExpectProgrammed(board);
        } else {
            EXPECT_EQ(records[0]["code"], "0xF000");
            EXPECT_EQ(board.Resets, 0);
        }
    }
}

// What a terminal shows of a program's output: a screen of lines and a cursor, taking the sequences the station's
// view writes (cursor up, erase to the end of the line, erase below). Every erase below ends a frame of the view: the
// screen is kept as it stood then.
struct TScreen {
    std::vector<std::string> Lines{""};
    std::size_t Row = 0, Col = 0;
    std::vector<std::vector<std::string>> Frames;

    void Take(const std::string& text)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\x1b') {
                std::size_t j = i + 2, n = 0;
                bool digits = false;
                while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
                    n = n * 10 + static_cast<std::size_t>(text[j++] - '0');
                    digits = true;
                }
                ASSERT_LT(j, text.size()) << "a cut sequence";
                ASSERT_EQ(text[i + 1], '[');
                const char k = text[j];
                if (k == 'A') {
                    const std::size_t up = digits ? n : 1;
                    ASSERT_LE(up, Row) << "the cursor is sent above the screen";
                    Row -= up;
                } else if (k == 'K') {
                    Lines[Row].resize(std::min(Lines[Row].size(), Col));
                } else if (k == 'J') {
                    Lines[Row].resize(std::min(Lines[Row].size(), Col));
                    Lines.resize(Row + 1);
                    Frames.push_back(Lines);
                } else {
                    ADD_FAILURE() << "a sequence the view does not write: " << k;
                }
                i = j;
            } else if (c == '\r') {
                Col = 0;
            } else if (c == '\n') {
                if (++Row == Lines.size())
                    Lines.emplace_back();
            } else {
                std::string& l = Lines[Row];
                if (l.size() < Col)
                    l.resize(Col, ' ');
                if (Col < l.size())
                    l[Col] = c;
                else
                    l += c;
                ++Col;
            }
        }
    }
    // The terminal became width columns wide: as a terminal that reflows does, each line takes as many rows as it now
    // needs, and the cursor stays where its character went.
    void Resize(std::size_t width)
    {
        std::vector<std::string> rows;
        std::size_t row = 0, col = 0;
        for (std::size_t k = 0; k < Lines.size(); ++k) {
            const std::string& l = Lines[k];
            if (k == Row) {
                row = rows.size() + Col / width;
                col = Col % width;
            }
            for (std::size_t at = 0; at == 0 || at < l.size(); at += width)
                rows.push_back(l.substr(at, width));
        }
        Lines = rows;
        Row = row;
        Col = col;
    }
    // The most columns a line of the view took in frames [from, to): a line that starts with one of the names (the
    // view's texts are ASCII: a byte a column).
    std::size_t Widest(const std::vector<std::string>& names, std::size_t from, std::size_t to) const
    {
        std::size_t widest = 0;
        for (std::size_t k = from; k < to && k < Frames.size(); ++k)
            for (const std::string& l : Frames[k])
                for (const std::string& n : names)
                    if (l.rfind(n, 0) == 0)
                        widest = std::max(widest, l.size());
        return widest;
    }
    // The most columns a line of the view took in any frame: a line that starts with one of the names (the view's
    // texts are ASCII: a byte a column).
    std::size_t Widest(const std::vector<std::string>& names) const
    {
        std::size_t widest = 0;
        for (const auto& frame : Frames)
            for (const std::string& l : frame)
                for (const std::string& n : names)
                    if (l.rfind(n, 0) == 0)
                        widest = std::max(widest, l.size());
        return widest;
    }
    // Whether a frame had a line that starts with the port's name and holds text.
    bool Showed(const std::string& port, const std::string& text) const
    {
        for (const auto& frame : Frames)
            for (const std::string& l : frame)
                if (l.rfind(port, 0) == 0 && l.find(text) != std::string::npos)
                    return true;
        return false;
    }
};

// On a terminal: a head line and one line per fixture, rewritten in place under the records, each within 80
// columns: a board programming with its percent, PASS with its ID, FAIL with the words for something that answers but
// not as a bootloader, "busy" for a port another program holds and "no such port" for a mistyped one. At the end
// the screen holds the records and the summary only: the view never scrolled.
TEST_F(StationTest, OnATerminalALineForEachFixtureRewrittenInPlace)
{
    TSim& good = StartSim(1, {"--replug", "0.3"});
    TSim& stranger = StartSim(1, {"--fault", "short-id", "--id", "100"});
    TSim& held = StartSim(1, {"--id", "200"});
    const int fd = ::open(held.Ports[0].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0); // another program holds the port
    const std::string missing = PathOf("ttyMISTYPED");
    std::vector<std::string> a = {"flash", Pkg, "--watch", "--count", "3"};
    for (const std::string& p : {good.Ports[0], stranger.Ports[0], held.Ports[0], missing}) {
        a.push_back("--port");
        a.push_back(p);
    }
    int rc = -1;
    const std::string text = RunOnTerminal(Argv("nerid", a), 40000, rc);
    ::close(fd);
    EXPECT_EQ(rc, 1) << text; // the stranger is a failure of its fixture

    TScreen screen;
    screen.Take(text);
    const auto name = [](const std::string& port) { return fs::path(port).filename().string(); };
    EXPECT_GT(screen.Frames.size(), 3u) << text;
    EXPECT_LE(
        screen.Widest({"done ", name(good.Ports[0]), name(stranger.Ports[0]), name(held.Ports[0]), "ttyMISTYPED"}), 79u)
        << text;
    EXPECT_TRUE(screen.Showed(name(good.Ports[0]), "  programming ")) << text;
    EXPECT_TRUE(screen.Showed(name(good.Ports[0]), "%, ID 0000000")) << text;
    EXPECT_TRUE(screen.Showed(name(good.Ports[0]), "PASS, ID 0000000")) << text;
    EXPECT_TRUE(screen.Showed(name(stranger.Ports[0]), "FAIL, remove the board: answers, but not as a bootloader"))
        << text;
    EXPECT_TRUE(screen.Showed(name(held.Ports[0]), "busy (held by test_station, process ")) << text;
    EXPECT_TRUE(screen.Showed("ttyMISTYPED", "no such port")) << text;
    EXPECT_TRUE(screen.Showed("done ", "| failed 1 | skipped 0")) << text;

    // The end: the four records (three boards, the stranger once), the summary, and the cursor's empty line.
    std::vector<std::string> lines = screen.Lines;
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    ASSERT_EQ(lines.size(), 5u) << text;
    int programmed = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        programmed += lines[k].find(good.Ports[0] + ": programmed (needed, ID 0000000") != std::string::npos;
        if (lines[k].find(stranger.Ports[0]) != std::string::npos) {
            EXPECT_NE(lines[k].find(": not a bootloader: answers, but not as a bootloader (0x0104: the identity reply "
                                    "is too short)"),
                      std::string::npos)
                << lines[k];
        }
    }
    EXPECT_EQ(programmed, 3) << text;
    EXPECT_EQ(lines[4], "programmed 3, failed 1, skipped 0") << text;
}

// The view at 60 columns, then at 40 after the terminal was narrowed under it: every line within the width it was
// drawn at, the two long port names told apart, the head line with every count, and at the end only the records and
// the summary on the screen: the old block was climbed whole after the resize, nothing of it piled up.
TEST_F(StationTest, TheViewFitsTheTerminalAcrossAResize)
{
    TSim& good = StartSim(1, {"--replug", "0.3", "--write-ms", "150"});
    TSim& other = StartSim(1, {"--type", "9", "--id", "500"}); // a board of another type: skipped
    const std::string a = PathOf("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
    const std::string b = PathOf("usb-FTDI_FT232R_USB_UART_A10K9876-if00-port0");
    std::vector<std::string> argv = {"flash", Pkg, "--watch", "--count", "3", "--port", good.Ports[0], "--port", a,
                                     "--port", b, "--port", other.Ports[0]};
    int rc = -1;
    std::size_t resizedAt = 0;
    const std::string text = RunOnTerminal(Argv("nerid", argv), 40000, rc, 60, 40, 2500, &resizedAt);
    EXPECT_EQ(rc, 0) << text;
    ASSERT_GT(resizedAt, 0u) << text;

    TScreen screen;
    screen.Take(text.substr(0, resizedAt));
    const std::size_t framesAt60 = screen.Frames.size();
    screen.Resize(40);
    screen.Take(text.substr(resizedAt));
    ASSERT_GT(framesAt60, 1u) << text;
    ASSERT_GT(screen.Frames.size(), framesAt60 + 1) << text;
    const std::string skipped = fs::path(other.Ports[0]).filename().string();
    const std::vector<std::string> starts = {"done ", "...", fs::path(good.Ports[0]).filename().string(), skipped};
    EXPECT_LE(screen.Widest(starts, 0, framesAt60), 59u) << text;
    // The first frame after the resize may still be the old width's, drawn before the station saw the new one.
    EXPECT_LE(screen.Widest(starts, framesAt60 + 1, screen.Frames.size()), 39u) << text;
    EXPECT_TRUE(screen.Showed("...1234-if", "no such port")) << text;
    EXPECT_TRUE(screen.Showed("...9876-if", "no such port")) << text;
    EXPECT_TRUE(screen.Showed("done ", "| SAMPLE 1.05")) << text; // what it programs, while it fits
    EXPECT_TRUE(screen.Showed("done ", "failed 0")) << text;
    // The skipped board keeps its ID in sight at 40 columns, its words shortened around it.
    EXPECT_TRUE(screen.Showed(skipped, "SKIP, ID 000001F4")) << text;

    // The end: three records and the summary; no line of the view is left.
    std::vector<std::string> lines = screen.Lines;
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    for (const std::string& l : lines)
        EXPECT_EQ(l.rfind("done ", 0), std::string::npos) << "a head line left on the screen:\n" << text;
    // Counted in what the station wrote, not on the screen: at 40 columns a record wraps where its port's path
    // (the test's folder) puts it.
    std::size_t records = 0;
    for (std::size_t at = 0; (at = text.find(": programmed (needed, ID ", at)) != std::string::npos; ++at)
        ++records;
    EXPECT_EQ(records, 3u) << text;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "programmed 3, failed 0, skipped 1") << text;
}

// Chaos against the truth: eight fixtures fed board after board, a share of them with a fault of every kind the
// simulator has (a lost line, a line refused for good, a board that stops answering, one pulled out with its adapter,
// one that loses requests right after its answers; the last board of some lines answers, but not as a bootloader, or
// never), while the station is killed and started again, stopped with one Ctrl-C and with two, and started again
// over the same records file. Then every record is held against what the boards hold (the simulator's dump): no
// record after one that says the board is done (a failed board a restart finds again is programmed again), no cut
// line, every programmed board holds the package and was reset, every failed one was not, and
// every board that left its fixture has its record, but for those reset in the moment before a kill could write
// theirs. NERID_CHAOS_SEED repeats a run; NERID_CHAOS_BOARDS sets its length (./run bench chaos runs hundreds).
TEST_F(StationTest, UnderChaosEveryRecordMatchesTheBoards)
{
    const auto seed = static_cast<unsigned>(EnvNumber("NERID_CHAOS_SEED", std::random_device{}()));
    const std::size_t target = EnvNumber("NERID_CHAOS_BOARDS", 40);
    std::printf("chaos seed %u (NERID_CHAOS_SEED=%u repeats it), %zu boards\n", seed, seed, target);
    SCOPED_TRACE(testing::Message() << "chaos seed " << seed);
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    constexpr int kLines = 8;
    const int perLine = static_cast<int>(target / kLines) + 3;
    const int lines = static_cast<int>(Lines.FL.size());
    std::vector<std::string> simArgs = {"--replug", "0.3", "--write-ms", "30"};
    std::map<std::int64_t, std::string> faultOf; // by board: its fault, for the messages
    for (int dev = 1; dev <= kLines; ++dev)
        for (int board = 1; board <= perLine; ++board) {
            std::string kind;
            if (board == perLine) {
                // The line's last board stays to the end: something that is no bootloader, or nothing.
                const char* last[] = {"", "", "short-id", "garbage", "wrong-first", "silent"};
                kind = last[pick(6)];
            } else if (pick(100) < 40) {
                switch (pick(5)) {
                case 0: kind = Format("drop=%dx1", pick(lines)); break; // taken at the next try
                case 1: kind = Format("drop=%dx9", pick(lines)); break; // refused for good
                case 2: kind = Format("stop=%d", pick(lines)); break;
                case 3: kind = Format("hangup=%d", pick(lines)); break;
                default: kind = "deaf=20"; break;
                }
            }
            if (kind.empty())
                continue;
            simArgs.push_back("--fault");
            simArgs.push_back(Format("%d.%d:", dev, board) + kind);
            faultOf[dev + static_cast<std::int64_t>(kLines) * (board - 1)] = kind;
        }
    TSim& sim = StartSim(kLines, simArgs);
    const std::string log = PathOf("chaos.jsonl");
    auto args = PortArgs(sim.Ports);
    args.insert(args.end(), {"--json", "--log", log});

    int kills = 0, onceStopped = 0, twiceStopped = 0;
    // About a second a board, with the stops and restarts: time enough for the target, and a bound if it is not met.
    const double end = NowMs() + 60000.0 + 1000.0 * static_cast<double>(target);
    std::unique_ptr<TChild> station = Station(args);
    while (JsonLines(ReadText(log)).size() < target && NowMs() < end) {
        ::usleep(static_cast<useconds_t>(1000 * (800 + pick(3200))));
        switch (pick(10)) {
        case 0: case 1: case 2: case 3:
            station->Signal(SIGKILL);
            station->Wait();
            ++kills;
            break;
        case 4: case 5: case 6:
            station->Signal(SIGINT);
            EXPECT_NE(WaitStation(*station, 60000), 130) << ReadText(Err);
            ++onceStopped;
            break;
        default:
            station->Signal(SIGINT);
            ::usleep(static_cast<useconds_t>(1000 * pick(400)));
            station->Signal(SIGINT);
            WaitStation(*station, 60000);
            ++twiceStopped;
            break;
        }
        ::usleep(static_cast<useconds_t>(1000 * pick(300)));
        station = Station(args);
    }
    // The end of the shift: what is under way finishes.
    ::usleep(2000 * 1000);
    station->Signal(SIGINT);
    WaitStation(*station, 60000);
    const std::vector<TSimDumpBoard> boards = StopSim(sim);

    // The records, whole lines only.
    const std::string text = ReadText(log);
    std::vector<json> records;
    std::size_t cut = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        const json r = json::parse(text.substr(at, nl - at), nullptr, false);
        r.is_object() ? records.push_back(r) : (void)++cut;
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    std::map<std::int64_t, std::vector<json>> byId;
    std::map<std::string, int> strangers; // by port: records of something that is no bootloader
    for (const json& r : records) {
        if (r["result"] == "not a bootloader")
            ++strangers[r["port"].get<std::string>()];
        else
            byId[r["id"].get<std::int64_t>()].push_back(r);
    }
    std::size_t mismatches = 0, lostInAKill = 0, cutByAKill = 0, programmed = 0;
    const auto mismatch = [&](const std::string& what) {
        ++mismatches;
        ADD_FAILURE() << what << " (chaos seed " << seed << ")";
    };
    mismatches += cut;
    if (cut)
        ADD_FAILURE() << cut << " cut lines in the records file";
    for (const TSimDumpBoard& b : boards) {
        const std::int64_t id = b.Identity.Id;
        const std::string fault = faultOf.count(static_cast<std::int64_t>(b.Index) + 1 + kLines * (static_cast<std::int64_t>(b.Board) - 1))
                                      ? faultOf[static_cast<std::int64_t>(b.Index) + 1 + kLines * (static_cast<std::int64_t>(b.Board) - 1)]
                                      : "none";
        const std::string who = Format("board %lld (line %zu, board %zu, fault ", static_cast<long long>(id),
                                       b.Index + 1, b.Board) + fault + ")";
        const bool holds = b.Flash == LinesMemory(Lines.FL) && b.Eeprom == LinesMemory(Lines.EE);
        const auto it = byId.find(id);
        const std::size_t n = it == byId.end() ? 0 : it->second.size();
        // A board recorded as not done (failed, interrupted) and still on its fixture when a station starts again
        // is programmed again: a second record then, never after one that says it is done.
        for (std::size_t k = 0; k + 1 < n; ++k)
            if (it->second[k]["result"] == "programmed" || it->second[k]["result"] == "skipped")
                mismatch(who + " has " + std::to_string(n) + " records, the first " +
                         it->second[k]["result"].get<std::string>());
        const bool last = static_cast<int>(b.Board) == perLine || &b == &boards.back() ||
                          (&b + 1)->Index != b.Index; // still on its line at the end
        if (n == 0) {
            const bool begun = std::any_of(b.Frames.begin(), b.Frames.end(),
                                           [](const TSimDumpFrame& f) { return f.Cmd == 1 || f.Cmd == 2; });
            if (b.Resets > 0 && holds)
                ++lostInAKill; // reset, and the station killed before its record was written
            else if (begun && b.Resets == 0 && !last)
                ++cutByAKill; // its pass cut off by a kill, then silent or gone before a station could see it again
            else if (!last && fault != "silent")
                mismatch(who + " left its fixture without a record");
            continue;
        }
        const json& r = it->second.back();
        const std::string result = r["result"];
        if (result == "programmed") {
            ++programmed;
            if (!holds || b.Resets < 1)
                mismatch(who + " is recorded programmed, but holds " + (holds ? "the package" : "other bytes") +
                         " with " + std::to_string(b.Resets) + " resets");
        } else if (result != "skipped" && b.Resets != 0) {
            mismatch(who + " is recorded " + result + ", but was reset");
        }
    }
    for (const auto& [port, n] : strangers)
        if (n > 1)
            mismatch(port + ": " + std::to_string(n) + " records of the same stranger");
    // A kill can leave each fixture's board without its record: reset a moment before, or cut off half-way and then
    // silent (a stopped board) or gone (pulled out) before a station looked again. Nothing else may.
    if (lostInAKill + cutByAKill > static_cast<std::size_t>(kLines * kills))
        mismatch(Format("%zu boards without a record, more than the %d kills can explain", lostInAKill + cutByAKill,
                        kills));
    std::printf("chaos: %zu boards on the lines, %zu records (%zu programmed), %zu mismatches; %d kills, %d single "
                "and %d double Ctrl-C; %zu boards reset in a kill's moment before their record, %zu cut off by a kill; "
                "seed %u\n",
                boards.size(), records.size(), programmed, mismatches, kills, onceStopped, twiceStopped, lostInAKill,
                cutByAKill, seed);
    // Slow builds (the sanitizers') program fewer boards in the time: a board a fixture is enough to judge.
    EXPECT_GE(programmed, static_cast<std::size_t>(kLines)) << "the chaos left too few boards programmed to judge";
}

} // namespace
