// The bootloader link and both workers against simulated devices on real pseudo-terminals, reports recorded on a
// pumped main loop as the window would receive them.
#include "bootloader/link.h"

#include "base/error.h"
#include "base/texts.h"
#include "bootloader/workers.h"
#include "sim/sim_runner.h"
#include "timing/timing.h"
#include "workers/pumped_dispatcher.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// A running simulator with its ports.
struct TSim {
    explicit TSim(SimConfig c) : runner(std::move(c))
    {
        // Open makes the pseudo-terminals and gives their paths; Start then sets the simulated
        // devices answering on them.
        paths = runner.Open();
        runner.Start();
    }
    SimRunner runner;
    std::vector<std::string> paths;
};

SimConfig Config(int count = 1, std::map<int, SimFaults> faults = {})
{
    // faults are keyed by device index; the identity set here is what the tests read back through
    // DeviceID.
    SimConfig c;
    c.count = count;
    c.faults = std::move(faults);
    c.identity.name = "LINKTEST";
    c.identity.version = 0x0203;
    c.identity.id = 0x12345678;
    return c;
}

// The link as the workers set it up, with the search worker's short timing.
class LinkTest : public ::testing::Test {
protected:
    void Connect(const std::string& path)
    {
        // The session parameters are set before the port is opened and the line setup after it, in
        // the order the workers use.
        link.SessionParam().Init(300, 64, 100, 0, 0);
        link.Open(path, GENERIC_READ_WRITE, false);
        TCPCSetup setup;
        setup.Default(19200, 1);
        link.SetSetup(setup);
    }
    // BadAnswersFailWithTheirCodes reuses one link across ports and closes it after each port, so
    // this Close may run on a link that is already closed.
    void TearDown() override { link.Close(); }
    std::string Failure(const std::function<void()>& fn)
    {
        // Gives the what() of any std::exception fn throws, or "" when fn returns normally; the
        // link's failures are compared as code strings such as "0x0100".
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    TZorelBootLoader link;
};

TEST_F(LinkTest, CommandsReachTheDeviceAsFramesWithRightCheckBytes)
{
    TSim sim(Config());
    Connect(sim.paths[0]);
    const TZorelBootLoaderDevID d = link.DeviceID();
    EXPECT_EQ(d.dID, 0x12345678);
    EXPECT_EQ(d.dVerProg, 0x0203);
    EXPECT_EQ(d.dName, std::string("LINKTEST\0\0", 10));
    EXPECT_EQ(d.dDateProg, (TDateTime{2024, 1, 1, 0, 0, 0}));

    link.Flash(0x7FC0, ABytes(64, 0x5A));
    link.EEPROM(224, ABytes(32, 0x11));
    link.Reset();
    const SimDevice dev = sim.runner.Device(0);
    // The ASSERT ends the test before the loop indexes Frames() when fewer than four frames
    // arrived.
    ASSERT_EQ(dev.Frames().size(), 4u);
    // The expected frames are the identity request (0), the flash line (2), whose 66 bytes are 2
    // address bytes plus 64 data bytes, the EEPROM line (1), whose 33 bytes are 1 address byte
    // plus 32 data bytes, and the reset (3).
    const std::vector<std::tuple<int, int, std::uint32_t>> expected = {
        {0, 0, 0}, {2, 66, 0x7FC0}, {1, 33, 224}, {3, 0, 0}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const SimFrame& f = dev.Frames()[k];
        EXPECT_EQ(f.cmd, std::get<0>(expected[k])) << k;
        EXPECT_EQ(f.length, std::get<1>(expected[k])) << k;
        EXPECT_EQ(f.address, std::get<2>(expected[k])) << k;
        EXPECT_TRUE(f.crcOk) << k;
    }
    // 64 bytes from 0x7FC0 end at 0x7FFF, and 32 bytes from 224 end at 255, so the first and last
    // byte of each line are checked.
    EXPECT_EQ(dev.Flash().at(0x7FC0), 0x5A);
    EXPECT_EQ(dev.Flash().at(0x7FFF), 0x5A);
    EXPECT_EQ(dev.Eeprom().at(224), 0x11);
    EXPECT_EQ(dev.Eeprom().at(255), 0x11);
    EXPECT_EQ(dev.Resets(), 1);
}

TEST_F(LinkTest, BadAnswersFailWithTheirCodes)
{
    struct TCase {
        const char* name;
        SimFaults fault;
        const char* text;
    };
    SimFaults silent, shortId, garbage, wrongFirst;
    silent.silent = true;
    shortId.shortIdentity = true;
    garbage.garbage = true;
    wrongFirst.wrongFirst = true;
    // A short identity fails with 0x0104, the same code DecodeDeviceID gives a short reply;
    // garbage and a wrong first byte share 0x0102.
    const std::vector<TCase> cases = {{"silent", silent, "0x0100"},
                                      {"short identity", shortId, "0x0104"},
                                      {"garbage first", garbage, "0x0102"},
                                      {"wrong first byte", wrongFirst, "0x0102"}};
    TSim sim(Config(4, {{0, silent}, {1, shortId}, {2, garbage}, {3, wrongFirst}}));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        Connect(sim.paths[k]);
        EXPECT_EQ(Failure([&] { link.DeviceID(); }), cases[k].text);
        link.Close();
    }
}

TEST_F(LinkTest, ALineTheDeviceIgnoresFailsAndTheNextCommandWorks)
{
    // The device ignores the first flash line once: the link fails at once with 0x0100, without
    // re-sending, and the next identical call succeeds, leaving exactly one 64-byte line in the
    // flash.
    SimFaults drop;
    drop.dropLine = 0;
    drop.dropTimes = 1;
    TSim sim(Config(1, {{0, drop}}));
    Connect(sim.paths[0]);
    EXPECT_EQ(Failure([&] { link.Flash(0x400, ABytes(64, 1)); }), "0x0100");
    EXPECT_EQ(Failure([&] { link.Flash(0x400, ABytes(64, 1)); }), "");
    EXPECT_EQ(sim.runner.Device(0).Flash().size(), 64u);
}

// ---- workers ----

struct TReport {
    // w and l are the two words each report carries: a search worker sends its index in w and its
    // code in l, while a programming worker packs its index into the high 16 bits of w and its
    // code into the low 16, with progress in l.
    std::uint32_t w, l;
    bool operator==(const TReport&) const = default;
};

// The window's side: a pumped main loop and a handler that records every report and what it may read then.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lang 1 makes LangText give the English texts the failures are compared with; the
        // dispatcher makes worker reports arrive only while PumpUntil runs.
        Lang = 1;
        dispatcher = std::make_shared<TPumpedDispatcher>();
        SetMainThreadDispatcher(dispatcher);
    }
    void TearDown() override { SetMainThreadDispatcher(nullptr); }

    TOnThreadCtrlEvent Handler()
    {
        // A final report copies what the worker exposes at that moment into finals under its
        // index; a progress report at or past stopAfterProgress calls ThreadEnd from inside the
        // handler, as a window would.
        return [this](TCustomThreadCtrl* s, std::uint32_t w, std::uint32_t l, std::uint32_t& res) {
            res = 0;
            reports.push_back({w, l});
            if (auto* sw = dynamic_cast<TZorelSearchBootLoaderThreadCtrl*>(s)) {
                if (l == kSearchFound || l == kSearchFailed)
                    finals[static_cast<std::uint16_t>(w)] = {sw->Error(),          sw->Port(),        sw->DevID(),
                                                             TProgEnd::Programmed, sw->OpenFailure(), std::nullopt};
            } else if (auto* pw = dynamic_cast<TZorelProgBootLoaderThreadCtrl*>(s)) {
                const std::uint16_t code = w & 0xFFFF;
                if (code == kProgDone || code == kProgFailed)
                    finals[pw->Index()] = {pw->Error(), pw->Port(),        pw->DevID(),
                                           pw->End(),   pw->OpenFailure(), pw->FailedLine()};
                if (code == kProgProgress && stopAfterProgress >= 0 && static_cast<int>(l) >= stopAfterProgress)
                    pw->ThreadEnd();
            }
        };
    }

    // Search waits for its own final report, while Prog does not, so two programming workers can
    // run at once.
    void Search(const std::string& path, std::uint16_t index)
    {
        auto w = std::make_unique<TZorelSearchBootLoaderThreadCtrl>();
        w->SetSEvent(Handler());
        w->SetParams(index, path);
        w->ThreadBegin();
        // The unique_ptr lets go of the worker after ThreadBegin, and the test never deletes it.
        w.release();
        Wait(1);
    }

    // Starts a programming worker (expecting the device id, where one is given); Wait for its end.
    void Prog(const std::string& path, std::uint16_t index, AZorelBootLoaderDataLines fl, AZorelBootLoaderDataLines ee,
              std::optional<std::int64_t> id = std::nullopt)
    {
        auto w = std::make_unique<TZorelProgBootLoaderThreadCtrl>();
        w->SetSEvent(Handler());
        w->SetParams(index, path);
        w->SetExpectedDevice(id);
        w->SetData(std::make_shared<const AZorelBootLoaderDataLines>(std::move(fl)),
                   std::make_shared<const AZorelBootLoaderDataLines>(std::move(ee)));
        w->ThreadBegin();
        w.release();
    }

    // Runs the main loop until n workers have sent their last report.
    void Wait(std::size_t n)
    {
        // Counts distinct indexes in finals, so tests that reuse an index clear finals before each
        // run; the limit is 60 seconds.
        ASSERT_TRUE(dispatcher->PumpUntil([&] { return finals.size() == n; }, 60000));
    }

    // The progress values reported, in order.
    std::vector<std::uint32_t> Progress(std::uint16_t index) const
    {
        std::vector<std::uint32_t> p;
        for (const TReport& r : reports)
            if (r.w == ((static_cast<std::uint32_t>(index) << 16) | kProgProgress))
                p.push_back(r.l);
        return p;
    }
    // Builds the w of a programming report: Code(2, kProgDone) is index 2 in the high 16 bits and
    // kProgDone in the low 16.
    std::uint32_t Code(std::uint16_t index, std::uint16_t code) const { return (std::uint32_t{index} << 16) | code; }

    static AZorelBootLoaderDataLines FlashLines(int n)
    {
        // Line k sits at 0x400 + 64k and is filled with k + 1, so FlashLines(4) covers 0x400,
        // 0x440, 0x480 and 0x4C0.
        AZorelBootLoaderDataLines lines;
        for (int k = 0; k < n; ++k)
            lines.push_back({static_cast<std::uint16_t>(0x400 + 64 * k), ABytes(64, static_cast<std::uint8_t>(k + 1))});
        return lines;
    }
    static AZorelBootLoaderDataLines EepromLines(std::vector<std::uint16_t> offsets)
    {
        // Each line is filled with 0x80 + offset / 32, so offset 224 holds 0x87.
        AZorelBootLoaderDataLines lines;
        for (std::uint16_t a : offsets)
            lines.push_back({a, ABytes(32, static_cast<std::uint8_t>(0x80 + a / 32))});
        return lines;
    }
    // How often the device received a flash frame for this byte address.
    static int Sends(const SimDevice& d, std::uint32_t address)
    {
        // Counts every flash frame at that address, re-sends included.
        return static_cast<int>(std::count_if(d.Frames().begin(), d.Frames().end(),
                                              [&](const SimFrame& f) { return f.cmd == 2 && f.address == address; }));
    }

    std::shared_ptr<TPumpedDispatcher> dispatcher;
    struct TFinal {
        std::string error, port; // what the handler could read during the last report
        TZorelBootLoaderDevID devID;
        TProgEnd end = TProgEnd::Programmed; // a programming worker's: how its pass ended
        std::optional<TOpenFailure> open;
        std::optional<TLineRef> line;
    };
    std::vector<TReport> reports;
    std::map<std::uint16_t, TFinal> finals; // by worker index
    // A negative value never stops a worker.
    int stopAfterProgress = -1;
};

TEST_F(WorkerTest, SearchFindsTheDeviceAndReportsItsIdentity)
{
    TSim sim(Config());
    Search(sim.paths[0], 7);
    // A search report carries the index 7 in w and the code in l, so only two reports arrive, with
    // no progress.
    EXPECT_EQ(reports, (std::vector<TReport>{{7, kSearchStarted}, {7, kSearchFound}}));
    EXPECT_EQ(finals[7].devID.dID, 0x12345678);
    EXPECT_EQ(finals[7].port, sim.paths[0]);
    EXPECT_EQ(finals[7].error, "");
}

TEST_F(WorkerTest, SearchOfAPortThatCannotBeOpenedFailsWithText12)
{
    Search("/dev/nerid-no-such-port", 3);
    EXPECT_EQ(reports, (std::vector<TReport>{{3, kSearchStarted}, {3, kSearchFailed}}));
    EXPECT_EQ(finals[3].error, LangText(12));
    ASSERT_TRUE(finals[3].open.has_value());
    EXPECT_EQ(finals[3].open->Kind, TPortFault::NoSuchPort);
}

TEST_F(WorkerTest, SearchOfASilentDeviceAsksThreeTimesAndFailsWithoutText)
{
    SimFaults silent;
    silent.silent = true;
    TSim sim(Config(1, {{0, silent}}));
    // Three waits of 300 ms with two gaps of 400 ms between them bound the run from below at 1700
    // ms; the failure has no text because the port itself opened.
    const double t0 = NowMs();
    Search(sim.paths[0], 0);
    EXPECT_EQ(reports, (std::vector<TReport>{{0, kSearchStarted}, {0, kSearchFailed}}));
    EXPECT_EQ(finals[0].error, "");
    EXPECT_FALSE(finals[0].open.has_value());            // the port opened: a silent line
    EXPECT_EQ(sim.runner.Device(0).Frames().size(), 3u); // the request and two re-sends
    EXPECT_GE(NowMs() - t0, 3 * 300.0 + 2 * 400.0);
}

TEST_F(WorkerTest, ProgrammingWritesEveryLineInOrderReportsProgressAndResets)
{
    TSim sim(Config());
    // 4 flash and 2 EEPROM lines: D = 5, so the progress goes in steps of 20.
    const auto fl = FlashLines(4);
    const auto ee = EepromLines({0, 224});
    // Six lines give six progress values, 100k/5 for k from 0 to 5.
    Prog(sim.paths[0], 2, fl, ee);
    Wait(1);
    EXPECT_EQ(reports.front(), (TReport{Code(2, kProgStarted), 0}));
    EXPECT_EQ(Progress(2), (std::vector<std::uint32_t>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(reports.back(), (TReport{Code(2, kProgDone), 0}));
    EXPECT_EQ(finals[2].error, "");
    EXPECT_EQ(finals[2].end, TProgEnd::Programmed);
    EXPECT_FALSE(finals[2].line.has_value());
    EXPECT_EQ(finals[2].devID.dID, 0x12345678);

    const SimDevice d = sim.runner.Device(0);
    std::vector<std::pair<int, std::uint32_t>> frames;
    for (const SimFrame& f : d.Frames()) {
        EXPECT_TRUE(f.crcOk);
        frames.push_back({f.cmd, f.address});
    }
    // The frames come as identity, flash lines by address, EEPROM lines, then one reset.
    EXPECT_EQ(frames, (std::vector<std::pair<int, std::uint32_t>>{
                          {0, 0}, {2, 0x400}, {2, 0x440}, {2, 0x480}, {2, 0x4C0}, {1, 0}, {1, 224}, {3, 0}}));
    for (const auto& line : fl)
        for (std::size_t k = 0; k < line.D.size(); ++k)
            EXPECT_EQ(d.Flash().at(line.A + k), line.D[k]);
    for (const auto& line : ee)
        for (std::size_t k = 0; k < line.D.size(); ++k)
            EXPECT_EQ(d.Eeprom().at(line.A + k), line.D[k]);
    EXPECT_EQ(d.Resets(), 1);
}

TEST_F(WorkerTest, ProgressOfEdgeSizes)
{
    struct TCase {
        const char* name;
        int flash;
        std::vector<std::uint16_t> eeprom;
        std::vector<std::uint32_t> progress;
    };
    // 8 lines: D = 7, 100/7 = 14.29 per line; 3 lines: D = 2, 50 each.
    const std::vector<TCase> cases = {
        {"one line in all", 1, {}, {100}},
        {"no EEPROM lines", 3, {}, {0, 50, 100}},
        {"only EEPROM lines", 0, {0, 32, 64}, {0, 50, 100}},
        {"nothing to write", 0, {}, {}},
        {"thirds round to the nearest", 8, {}, {0, 14, 29, 43, 57, 71, 86, 100}},
    };
    TSim sim(Config(static_cast<int>(cases.size())));
    // Each case runs on its own simulated device, with reports and finals cleared first, so that
    // Wait(1) and the index match this run alone.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        reports.clear();
        finals.clear();
        Prog(sim.paths[k], static_cast<std::uint16_t>(k), FlashLines(cases[k].flash), EepromLines(cases[k].eeprom));
        Wait(1);
        EXPECT_EQ(Progress(static_cast<std::uint16_t>(k)), cases[k].progress);
        EXPECT_EQ(reports.back().w, Code(static_cast<std::uint16_t>(k), kProgDone));
        EXPECT_EQ(sim.runner.Device(static_cast<int>(k)).Resets(), 1);
    }
}

TEST(ProgPercent, HalvesGoToEven)
{
    // D = 8: line 1 is 12.5 -> 12, line 3 is 37.5 -> 38, line 5 is 62.5 -> 62.
    EXPECT_EQ(ProgPercent(1, 8), 12u);
    EXPECT_EQ(ProgPercent(3, 8), 38u);
    EXPECT_EQ(ProgPercent(5, 8), 62u);
    EXPECT_EQ(ProgPercent(503, 503), 100u);
    EXPECT_EQ(ProgPercent(0, 0), 100u);
}

// Two devices programmed at once, as the window runs them: one ignores line 1 four times (two attempts of a frame
// and its re-send) and takes it at the third attempt; the other stops answering at line 2 and is given up after six
// sends without a reset.
TEST_F(WorkerTest, ThreeAttemptsPerLine)
{
    // Device 0 has three lines, so D is 2 and progress runs 0, 50, 100; device 1 has four flash
    // lines and one EEPROM line, so D is 4 and it stops after 25.
    SimFaults drop, stop;
    drop.dropLine = 1;
    drop.dropTimes = 4;
    stop.stopAfter = 2;
    TSim sim(Config(2, {{0, drop}, {1, stop}}));
    Prog(sim.paths[0], 0, FlashLines(3), {});
    Prog(sim.paths[1], 1, FlashLines(4), EepromLines({0}));
    Wait(2);

    EXPECT_EQ(Progress(0), (std::vector<std::uint32_t>{0, 50, 100}));
    EXPECT_EQ(reports.back().w & 0xFFFF, kProgFailed); // the dead line takes longest
    const SimDevice d0 = sim.runner.Device(0);
    // Four ignored sends of 0x440 and the fifth taken make five; 0x480 then goes through at once.
    EXPECT_EQ(Sends(d0, 0x440), 5);
    EXPECT_EQ(Sends(d0, 0x480), 1);
    EXPECT_EQ(d0.Resets(), 1);
    // The failure text of the line that was retried stays, although the pass succeeded.
    EXPECT_EQ(finals[0].error, "update error 0xF001");
    EXPECT_EQ(finals[0].end, TProgEnd::Programmed);
    EXPECT_EQ(finals[0].line, (TLineRef{TMemoryKind::Flash, 1}));
    EXPECT_TRUE(std::count(reports.begin(), reports.end(), TReport{Code(0, kProgDone), 0}) == 1);

    EXPECT_EQ(Progress(1), (std::vector<std::uint32_t>{0, 25}));
    EXPECT_TRUE(std::count(reports.begin(), reports.end(), TReport{Code(1, kProgFailed), 0}) == 1);
    EXPECT_EQ(finals[1].error, "update error 0xF002");
    EXPECT_EQ(finals[1].end, TProgEnd::LineFailed);
    EXPECT_EQ(finals[1].line, (TLineRef{TMemoryKind::Flash, 2}));
    const SimDevice d1 = sim.runner.Device(1);
    // Six sends of 0x480 are three attempts of a frame and its re-send; the worker gives up before
    // 0x4C0 and leaves the device unreset.
    EXPECT_EQ(Sends(d1, 0x480), 6);
    EXPECT_EQ(Sends(d1, 0x4C0), 0);
    EXPECT_EQ(d1.Resets(), 0);
}

TEST_F(WorkerTest, ADeviceWithoutIdentityFailsWithText13)
{
    SimFaults shortId;
    shortId.shortIdentity = true;
    TSim sim(Config(1, {{0, shortId}}));
    Prog(sim.paths[0], 0, FlashLines(2), {});
    Wait(1);
    EXPECT_EQ(reports.back().w, Code(0, kProgFailed));
    EXPECT_EQ(finals[0].error, LangText(13));
    EXPECT_EQ(finals[0].end, TProgEnd::NoIdentity);
    // The pass ends after the identity request alone: no line is sent and no progress is reported.
    EXPECT_TRUE(Progress(0).empty());
    EXPECT_EQ(sim.runner.Device(0).Frames().size(), 1u);
}

TEST_F(WorkerTest, APortThatCannotBeOpenedFailsWithText12)
{
    Prog("/dev/nerid-no-such-port", 0, FlashLines(2), {});
    Wait(1);
    // A port that cannot be opened still reports started first, then failed, with no progress
    // between.
    EXPECT_EQ(reports, (std::vector<TReport>{{Code(0, kProgStarted), 0}, {Code(0, kProgFailed), 0}}));
    EXPECT_EQ(finals[0].error, LangText(12));
    EXPECT_EQ(finals[0].end, TProgEnd::NotOpened);
    ASSERT_TRUE(finals[0].open.has_value());
    EXPECT_EQ(finals[0].open->Kind, TPortFault::NoSuchPort);
}

TEST_F(WorkerTest, StoppedMidRunTheDeviceIsNotResetAndThePassFails)
{
    TSim sim(Config());
    // Five flash lines give steps of 25: the handler stops the worker at the report of 25, when
    // two lines are written.
    stopAfterProgress = 25; // after the second of five lines
    Prog(sim.paths[0], 0, FlashLines(5), {});
    Wait(1);
    EXPECT_EQ(Progress(0), (std::vector<std::uint32_t>{0, 25}));
    EXPECT_EQ(reports.back().w, Code(0, kProgFailed));
    EXPECT_EQ(finals[0].error, "update error 0xF002");
    EXPECT_EQ(finals[0].end, TProgEnd::Stopped);
    EXPECT_EQ(finals[0].line, (TLineRef{TMemoryKind::Flash, 2})); // the line not written
    const SimDevice d = sim.runner.Device(0);
    EXPECT_EQ(d.LinesWritten(), 2);
    EXPECT_EQ(d.Resets(), 0);
}

// The device found by the search is the one programmed: another board there when the pass begins (changed since the
// search) gets nothing, and the pass ends as replaced at the first line.
TEST_F(WorkerTest, AnotherDeviceThanTheOneFoundGetsNothing)
{
    for (const std::int64_t expected : {0x12345678, 0x12345679}) {
        SCOPED_TRACE(expected);
        finals.clear();
        reports.clear();
        TSim sim(Config()); // its device is 0x12345678
        Prog(sim.paths[0], 0, FlashLines(2), {}, expected);
        Wait(1);
        const SimDevice d = sim.runner.Device(0);
        if (expected == 0x12345678) {
            EXPECT_EQ(finals[0].end, TProgEnd::Programmed);
            EXPECT_EQ(d.Resets(), 1);
            continue;
        }
        EXPECT_EQ(finals[0].end, TProgEnd::Replaced);
        EXPECT_EQ(finals[0].line, (TLineRef{TMemoryKind::Flash, 0}));
        EXPECT_EQ(d.Frames().size(), 1u); // the identity request alone
        EXPECT_EQ(d.Resets(), 0);
    }
}

TEST_F(WorkerTest, AHangUpMidRunFailsThatDevice)
{
    SimFaults hang;
    hang.hangupAfter = 1;
    TSim sim(Config(1, {{0, hang}}));
    Prog(sim.paths[0], 0, FlashLines(3), {});
    Wait(1);
    EXPECT_EQ(reports.back().w, Code(0, kProgFailed));
    EXPECT_EQ(Progress(0), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(finals[0].error, "update error 0xF001");
    EXPECT_EQ(finals[0].end, TProgEnd::LineFailed);
    EXPECT_EQ(finals[0].line, (TLineRef{TMemoryKind::Flash, 1}));
    EXPECT_EQ(sim.runner.Device(0).Resets(), 0);
}

} // namespace
