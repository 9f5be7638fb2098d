// The station's loop in this process: simulated boards on the test's own pseudo-terminals, the port listing, the
// records' time, standard output and error given through the station's seams, Ctrl-C as a real signal to this
// process. What each case asserts is what the operator and the line rely on: which boards are programmed, which are
// never touched, what each record says and where it goes, and how the station ends.
#include "cli/sample.h"
#include "core/interrupt.h"
#include "package/validate.h"
#include "sim/sim_runner.h"
#include "station/flash_output.h"
#include "station/station.h"
#include "tests/package/test_files.h"
#include "timing/timing.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using json = nlohmann::json;

namespace {

constexpr const char* kFinished = "2026-12-14T08:00:00.000Z"; // every record's time, from the seam

// A stream whose every write fails, as standard output does once its reader has gone.
class TFailingBuf : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

class StationLoopTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The fixtures' claims against a second station go into the test's own folder.
        const std::string runtime = PathOf("run");
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        InstallInterruptHandler();
        // A Ctrl-C counts for the whole process: a case after one that pressed it would start out stopping.
        if (Interrupts() > 0)
            GTEST_SKIP() << "a Ctrl-C of an earlier case counts here: run each case in a process of its own (as ctest "
                            "does)";
        TSampleFirmware fw;
        fw.FlashLength = 0x400;
        fw.EepromLength = 0x40;
        const ABytes package = BuildSampleImage(fw).BytesTo();
        TZorelBootLoaderHexDataFile FH;
        Pkg = CheckPackage(FH, package);
        Lines = {std::make_shared<const AZorelBootLoaderDataLines>(Pkg.FL),
                 std::make_shared<const AZorelBootLoaderDataLines>(Pkg.EE)};
        O.package = PackageJson(Pkg.B, package, false);
        O.station = "loop test";
        O.json = true;
        Seams.NowMs = [] { return NowMs(); };
        Seams.RecordTime = [] { return std::string(kFinished); };
        Seams.Ports = [this](const std::vector<std::string>&) {
            const std::lock_guard<std::mutex> lock(ListingLock);
            return Listing;
        };
        Seams.Out = &Out;
        Seams.Err = &Err;
    }

    // Simulated boards that need the package, count of them, each writing a line in writeMs.
    SimConfig Boards(int count, double writeMs = 0)
    {
        SimConfig c;
        c.count = count;
        c.identity.type = Pkg.B.TD;
        c.identity.variant = Pkg.B.IP;
        c.identity.revision = Pkg.B.IZ;
        c.identity.id = 100;
        c.writeMs = writeMs;
        return c;
    }
    void List(const std::vector<std::string>& ports)
    {
        const std::lock_guard<std::mutex> lock(ListingLock);
        Listing = ports;
    }
    // Runs the station here while watch runs on a thread of its own (it plugs ports in, presses Ctrl-C); a station
    // still running after 60 s is stopped with two Ctrl-Cs and the case fails.
    int Run(const std::function<void(const std::atomic<bool>& ended)>& watch)
    {
        std::atomic<bool> ended{false};
        std::thread watcher([&] {
            watch(ended);
            const double limit = NowMs() + 60000;
            while (!ended && NowMs() < limit)
                ::usleep(20 * 1000);
            if (!ended) {
                ADD_FAILURE() << "the station is still running after 60 s";
                ::kill(::getpid(), SIGINT);
                ::kill(::getpid(), SIGINT);
            }
        });
        const int rc = RunStation(O, Pkg.B, Lines, Seams);
        ended = true;
        watcher.join();
        return rc;
    }
    static void Until(const std::function<bool()>& done, const std::atomic<bool>& ended)
    {
        const double limit = NowMs() + 30000;
        while (!done() && !ended && NowMs() < limit)
            ::usleep(5 * 1000);
    }
    static void CtrlC() { ::kill(::getpid(), SIGINT); }
    std::vector<json> Records(const std::string& text) const
    {
        std::vector<json> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] == '{')
                out.push_back(json::parse(line));
        return out;
    }
    void ExpectProgrammed(const SimDevice& d) const
    {
        EXPECT_EQ(d.LinesWritten(), static_cast<int>(Pkg.FL.size() + Pkg.EE.size())) << d.Identity().id;
        EXPECT_EQ(d.Resets(), 1) << d.Identity().id;
    }

    TPackageContents Pkg;
    TRunLines Lines;
    TStationOptions O;
    TStationSeams Seams;
    std::ostringstream Out, Err;
    std::mutex ListingLock;
    std::vector<std::string> Listing;
};

// The first Ctrl-C lets the board under way finish and starts no other: a port listed after it is never asked, the
// finished board has its record, and the station ends with 0 once nothing is under way.
TEST_F(StationLoopTest, CtrlCFinishesTheBoardUnderWayAndAsksNoPortListedAfterIt)
{
    SimRunner sim(Boards(2, 60));
    const std::vector<std::string> ports = sim.Open();
    sim.Start();
    List({ports[0]});
    const int rc = Run([&](const std::atomic<bool>& ended) {
        Until([&] { return sim.Device(0).LineCommands() >= 2; }, ended);
        CtrlC();
        List(ports); // plugged in after the Ctrl-C
    });
    EXPECT_EQ(rc, 0) << Err.str();
    const std::vector<json> records = Records(Out.str());
    ASSERT_EQ(records.size(), 1u) << Out.str();
    EXPECT_EQ(records[0]["result"], "programmed");
    EXPECT_EQ(records[0]["port"], ports[0]);
    EXPECT_EQ(records[0]["id"], 100);
    EXPECT_EQ(records[0]["finished"], kFinished);
    EXPECT_EQ(records[0]["station"], "loop test");
    ExpectProgrammed(sim.Device(0));
    EXPECT_TRUE(sim.Device(1).Frames().empty()) << "the port listed after Ctrl-C was asked";
    EXPECT_NE(Err.str().find("finishing 1 board under way; Ctrl-C again to abandon them (they are left unreset)\n"),
              std::string::npos)
        << Err.str();
    EXPECT_NE(Err.str().find("programmed 1, failed 0, skipped 0"), std::string::npos) << Err.str();
}

// A restart over the records file: a port whose last record says its board is done with this package is left alone
// (its board never programmed again, nothing recorded), a port whose board was interrupted is programmed; --count 1
// ends the station there.
TEST_F(StationLoopTest, ARestartLeavesTheDoneBoardAloneAndProgramsTheInterruptedOne)
{
    SimRunner sim(Boards(2));
    const std::vector<std::string> ports = sim.Open();
    O.log = PathOf("records.jsonl");
    O.count = 1;
    {
        std::ofstream log(O.log);
        json done = {
            {"port", ports[0]}, {"result", "programmed"}, {"state", "needed"}, {"id", 100}, {"package", O.package}};
        json interrupted = {
            {"port", ports[1]}, {"result", "interrupted"}, {"state", "needed"}, {"id", 101}, {"package", O.package}};
        log << done.dump() << "\n" << interrupted.dump() << "\n";
    }
    sim.Start();
    List(ports);
    const int rc = Run([](const std::atomic<bool>&) {});
    EXPECT_EQ(rc, 0) << Err.str();
    const std::vector<json> records = Records(Out.str());
    ASSERT_EQ(records.size(), 1u) << Out.str();
    EXPECT_EQ(records[0]["port"], ports[1]);
    EXPECT_EQ(records[0]["result"], "programmed");
    EXPECT_EQ(sim.Device(0).LinesWritten(), 0);
    EXPECT_EQ(sim.Device(0).Resets(), 0);
    ExpectProgrammed(sim.Device(1));
    // The file keeps the two records it had and gains the new one.
    std::ifstream log(O.log);
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(Records(text.str()).size(), 3u) << text.str();
}

// Nobody reads the records any more and there is no records file: said once, the records go to stderr, no new board
// is started (the station ends once nothing is under way, though a port with a board is listed), and it ends with 1.
TEST_F(StationLoopTest, RecordsThatNobodyReadsGoToStderrAndNoNewBoardStarts)
{
    TFailingBuf failing;
    std::ostream gone(&failing);
    Seams.Out = &gone;
    SimRunner sim(Boards(2));
    const std::vector<std::string> ports = sim.Open();
    sim.Start();
    List({ports[0]});
    const int rc = Run([&](const std::atomic<bool>& ended) {
        Until([&] { return sim.Device(0).Resets() >= 1; }, ended);
        List(ports);
    });
    EXPECT_EQ(rc, 1);
    const std::string err = Err.str();
    EXPECT_NE(err.find("standard output cannot be written (its reader is gone?): the records follow here, no new "
                       "board is started\n"),
              std::string::npos)
        << err;
    const std::vector<json> records = Records(err);
    ASSERT_EQ(records.size(), 1u) << err;
    EXPECT_EQ(records[0]["result"], "programmed");
    EXPECT_EQ(records[0]["port"], ports[0]);
}

} // namespace
