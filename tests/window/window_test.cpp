// The updater window's behaviour through recording controls, with real workers and simulated devices on ptys.
#include "base/error.h"
#include "package/bootimage.h"
#include "package/digest.h"
#include "tests/named_holder.h"
#include "tests/uncuttable_package.h"
#include "tests/window/window_fixture.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {

// ---- start-up ----

ABytes BrokenChecksum()
{
    ABytes p = SamplePackage();
    // A program word inside the summed range (data area offset 0x100, past the 26-byte table).
    p[2 + 24 + 0x100] ^= 0x01;
    return p;
}

ABytes OnlyEeprom()
{
    THexDataFile f;
    // One block above the flash limit: no header to read.
    return BytesConcat(BytesFromU16s({1}), BytesConcat(BytesFromU32s({0x1E000, 0, 4}), ABytes{1, 0, 2, 0}));
}

TEST_F(WindowTest, StartUpFailuresShowTheCodeInRedInEnglish)
{
    struct Case {
        const char* name;
        ABytes package;
        bool readFails;
        const char* line;
        const char* caption;
    } cases[] = {
        {"no trailer", {}, false, "Error [0x0301]: Data corrupted.", " v.0.00 (isp.0, izm.0)"},
        {"one byte", {0x01}, false, "Error [0x0301]: Data corrupted.", " v.0.00 (isp.0, izm.0)"},
        {"short table", {0x02, 0x00, 0x00}, false, "Error [0x0302]: Data corrupted.", " v.0.00 (isp.0, izm.0)"},
        {"empty container", {0x00, 0x00}, false, "Error [0x0303]: Data corrupted.", " v.0.00 (isp.0, izm.0)"},
        {"no flash block", OnlyEeprom(), false, "Error [0x0306]: Data corrupted.", " v.0.00 (isp.0, izm.0)"},
        // The header was read before the checksum failed: the caption shows it.
        {"checksum", BrokenChecksum(), false, "Error [0x0304]: Data corrupted.", "SAMPLE v.1.05 (isp.2, izm.0)"},
        // Lines that cannot be cut are refused now, not after the user chose devices and pressed Next.
        {"odd EEPROM block", UncuttablePackage(), false, "Error [0x0307]: Data corrupted.",
         "SAMPLE v.1.05 (isp.2, izm.0)"},
        // Lang is still Russian when the file cannot be opened: the Russian message inside the English line.
        {"unreadable", {}, true, "Error [Нет доступа к данным.]: Data corrupted.", " v.0.00 (isp.0, izm.0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fc = FakeControls{};
        Lang = 0;
        package = c.package;
        packageFailure = c.readFails;
        Start();
        EXPECT_EQ(fc.lblState.text, c.line);
        EXPECT_EQ(fc.lblState.color, TColor::Rgb(255, 0, 0));
        EXPECT_EQ(fc.window.caption, c.caption);
        EXPECT_EQ(Lang, 1);
        EXPECT_EQ(fc.lblCDevices.text, "Found Devices:");
        EXPECT_EQ(fc.btnCancel.text, "Close");
        EXPECT_TRUE(fc.imgLogoEN.visible);
        EXPECT_FALSE(fc.imgLogoRU.visible);
        EXPECT_EQ(window->Phase(), TWindowPhase::Refused);
        EXPECT_FALSE(fc.tmrStartSearch.enabled);
        EXPECT_FALSE(fc.pgbMain.marquee);
        EXPECT_FALSE(fc.btnProg.enabled);
        fc.btnCancel.Click();
        EXPECT_TRUE(fc.window.closed);
    }
    // Nothing was ever searched.
    EXPECT_EQ(listCalls, 0);
}

// A package made with its digest: one flipped bit anywhere in it is refused with 0x0305 before any of it is believed,
// even where the program's checksum does not look (the EEPROM data, the block table). No port is searched.
TEST_F(WindowTest, APackageThatDoesNotMatchItsDigestIsRefusedBeforeAnySearch)
{
    const ABytes sealed = SealPackage(SamplePackage());
    const std::size_t eeprom = 2 + 24 + 0x7C00; // the EEPROM block's data: past the table and the flash image
    struct Case {
        const char* name;
        std::size_t at;
    } cases[] = {
        {"an EEPROM byte", eeprom + 6},
        {"the EEPROM block's address", 2 + 12},
        {"the block count", 1},
        {"a digest byte", sealed.size() - kDigestRecordSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fc = FakeControls{};
        Lang = 0;
        package = sealed;
        package[c.at] ^= 0x40;
        Start();
        EXPECT_EQ(fc.lblState.text, "Error [0x0305]: Data corrupted.");
        EXPECT_EQ(fc.lblState.color, TColor::Rgb(255, 0, 0));
        EXPECT_EQ(fc.window.caption, " v.0.00 (isp.0, izm.0)");
        EXPECT_FALSE(fc.tmrStartSearch.enabled);
        EXPECT_FALSE(fc.btnProg.enabled);
    }
    EXPECT_EQ(listCalls, 0);
}

TEST_F(WindowTest, LanguageAndCaptionFollowTheDeviceName)
{
    struct Case {
        TSampleFirmware fw;
        std::int32_t lang;
        const char* caption;
        const char* state;
    } cases[] = {
        {{"ABC", 0x0105, 3, 2, 0}, 1, "ABC v.1.05 (isp.2, izm.0)", "Search . . ."},
        {{"\xCC\xD2\xC7-82", 0x0A10, 3, 12, 7}, 0, "МТЗ-82 v.a.10 (исп.12, изм.7)", "Поиск . . ."},
        // A tie gives English.
        {{"ab\xE0\xE1", 0x0001, 1, 0, 0}, 1, "abаб v.0.01 (isp.0, izm.0)", "Search . . ."},
    };
    for (const Case& c : cases) {
        fc = FakeControls{};
        package = SamplePackage(c.fw);
        Start();
        EXPECT_EQ(Lang, c.lang);
        EXPECT_EQ(fc.window.caption, c.caption);
        EXPECT_EQ(fc.lblState.text, c.state);
        EXPECT_EQ(fc.lblState.color, TColor::System(TSysColor::WindowText));
        EXPECT_EQ(fc.imgLogoRU.visible, c.lang == 0);
        EXPECT_EQ(fc.imgLogoEN.visible, c.lang == 1);
        EXPECT_EQ(fc.btnProg.text, c.lang == 0 ? "Продолжить" : "Next");
        EXPECT_TRUE(fc.tmrStartSearch.enabled);
    }
}

TEST_F(WindowTest, StartWaitsBeforeReadingThePackage)
{
    const double t0 = NowMs();
    Start(300);
    EXPECT_GE(NowMs() - t0, 299.0);
}

TEST_F(WindowTest, FrameColourFollowsActivation)
{
    Start();
    window->FormActivate();
    EXPECT_EQ(fc.window.color, TColor::System(TSysColor::ActiveCaptionGradient));
    window->FormDeactivate();
    EXPECT_EQ(fc.window.color, TColor::System(TSysColor::InactiveCaptionGradient));
}

// ---- search ----

TEST_F(WindowTest, SearchListsDevicesWithTheirStatesNewestOnTop)
{
    const TSampleFirmware fw;
    AddMissingPort();
    AddDevice(DeviceLike(fw, 0x0104, fw.Type)); // needs the update
    AddDevice(DeviceLike(fw, 0x0105, fw.Type)); // up to date
    AddDevice(DeviceLike(fw, 0x0200, 9));       // another type
    Lang = 1;
    Start();
    EXPECT_TRUE(fc.tmrStartSearch.enabled);
    ASSERT_TRUE(RunUntil([this] { return Listed(); }, 10000));
    EXPECT_EQ(fc.lblState.text, "Devices found: 3");
    EXPECT_FALSE(fc.pgbMain.marquee);
    EXPECT_EQ(fc.pgbMain.position, 0);
    ASSERT_EQ(window->BLI.size(), 3u);
    ASSERT_EQ(window->AIP.size(), 3u);
    EXPECT_TRUE(window->AST.empty());

    // Each row against the device it shows: rows are built in BLI order and each new one goes on top.
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const TZorelBootLoaderDevIDInfo& dev = window->BLI[i];
        FakeRowPanel* row = rows[2 - i];
        const std::string ident =
            Format("\"SAMPLE\" %.8x v.%x.%.2x  (isp.2, izm.0)", static_cast<unsigned>(dev.DevID.dID),
                   dev.DevID.dVerProg >> 8, dev.DevID.dVerProg & 0xFF);
        EXPECT_EQ(row->caption, ident);
        switch (dev.DevID.dVerProg) {
        case 0x0104:
            EXPECT_EQ(row->tag, 1);
            EXPECT_TRUE(row->check->checked);
            EXPECT_EQ(row->check->text, ident);
            break;
        case 0x0105:
            EXPECT_EQ(row->tag, 0);
            EXPECT_FALSE(row->check->checked);
            EXPECT_TRUE(row->check->enabled);
            EXPECT_EQ(row->check->text, ident + "\r\n   update is not required");
            break;
        default:
            EXPECT_EQ(row->tag, -1);
            EXPECT_FALSE(row->check->enabled);
            EXPECT_EQ(row->check->text, ident + "\r\n   update not supported");
        }
        EXPECT_EQ(row->image->picture, "device-icon");
    }
    // The keys start at the top row that takes a click (a device of another type does not).
    bool topmost = true;
    for (FakeRowPanel* row : rows) {
        EXPECT_EQ(row->check->focused, topmost && row->check->enabled ? 1 : 0) << row->caption;
        topmost = topmost && !row->check->enabled;
    }
    EXPECT_TRUE(fc.btnProg.enabled);
    // The search is not repeated once devices are listed.
    const int calls = listCalls;
    PumpFor(400);
    EXPECT_EQ(listCalls, calls);

    // Unchecking the only checked row disables Next; checking the up-to-date row enables it again.
    FakeRowPanel* needed = nullptr;
    FakeRowPanel* current = nullptr;
    for (FakeRowPanel* r : rows)
        (r->tag == 1 ? needed : r->tag == 0 ? current : needed) = r->tag == -1 ? needed : r;
    ASSERT_TRUE(needed && current);
    needed->UserClick();
    EXPECT_FALSE(fc.btnProg.enabled);
    current->UserClick();
    EXPECT_TRUE(fc.btnProg.enabled);
}

TEST_F(WindowTest, EmptyPassesRepeatUntilAPortAppears)
{
    Lang = 1;
    Start();
    // No port at all: each pass ends at once and the next starts 100 ms later.
    ASSERT_TRUE(RunUntil([this] { return listCalls >= 3; }, 3000));
    EXPECT_EQ(fc.lblState.text, "Search . . .");
    EXPECT_TRUE(fc.pgbMain.marquee);
    EXPECT_TRUE(window->BLI.empty());
    // A port without a device: the pass ends when its worker reports and the search goes on.
    AddMissingPort();
    const int before = listCalls;
    ASSERT_TRUE(RunUntil([&] { return listCalls >= before + 2; }, 3000));
    EXPECT_TRUE(window->AIP.empty());
    // A device plugged in later is found.
    const TSampleFirmware fw;
    AddDevice(DeviceLike(fw, 0x0100, fw.Type));
    ASSERT_TRUE(RunUntil([this] { return Listed(); }, 10000));
    EXPECT_EQ(fc.lblState.text, "Devices found: 1");
}

// A pass that finds nothing names, under the status, a port this user may not open and what to do; the line goes once
// a device is found. A port that is merely missing says nothing there.
TEST_F(WindowTest, APortRefusedForPermissionIsNamedUnderTheStatusUntilADeviceIsFound)
{
    Lang = 1;
    const std::string port = "/nonexistent/ttyNRU7";
    AddMissingPort(port);
    Start();
    ASSERT_TRUE(RunUntil([this] { return listCalls >= 3; }, 5000));
    EXPECT_EQ(fc.lblAccess.text, "");
    RefusePort(port, "dialout");
    const int before = listCalls;
    ASSERT_TRUE(RunUntil([&] { return listCalls >= before + 2; }, 5000));
    EXPECT_EQ(fc.lblAccess.text,
              "No access to /nonexistent/ttyNRU7: add your user to the group \"dialout\", then log in again.");
    EXPECT_EQ(fc.lblState.text, "Search . . .");
    // A node that no group a user may join grants (root's own, or a system group's): the administrator must help.
    RefusePort(port, "");
    const int again = listCalls;
    ASSERT_TRUE(RunUntil([&] { return listCalls >= again + 2; }, 5000));
    EXPECT_EQ(fc.lblAccess.text,
              "No access to /nonexistent/ttyNRU7: only its owner may open it; ask the computer's administrator.");
    const TSampleFirmware fw;
    AddDevice(DeviceLike(fw, 0x0100, fw.Type));
    ASSERT_TRUE(RunUntil([this] { return Listed(); }, 10000));
    EXPECT_EQ(fc.lblAccess.text, "");
    EXPECT_EQ(fc.lblState.text, "Devices found: 1");
}

// After a pass that found nothing, the line under the list asks why and opens to what the pass saw: an adapter
// without a port, a port another program holds (by name), a device that answers but not as a bootloader, and how
// many ports were silent. Once a device answers, only what the user can mend is said; with nothing to mend, the line
// goes. Both languages.
TEST_F(WindowTest, APassWithoutDevicesSaysWhyUnderTheList)
{
    Lang = 1;
    TUsbAdapter ch340;
    ch340.Chip = "CH340";
    ch340.Vid = 0x1a86;
    ch340.Pid = 0x7523;
    ch340.Trouble = TAdapterTrouble::NoDriver;
    adapters = {ch340};
    SimFaults garbage;
    garbage.garbage = true;
    SimFaults silent;
    silent.silent = true;
    const std::string strange = AddDevice(SimIdentity{}, garbage).Paths()[0];
    AddDevice(SimIdentity{}, silent);
    const std::string held = AddDevice(SimIdentity{}).Paths()[0];
    TNamedHolder holder(held, "nerid-term", true);
    ASSERT_TRUE(holder.Holding());
    Start();
    ASSERT_TRUE(RunUntil([this] { return !fc.lnkWhy.summary.empty(); }, 10000));
    EXPECT_EQ(fc.lnkWhy.summary, "Why is no device found?");
    EXPECT_EQ(fc.lnkWhy.details,
              (std::vector<std::string>{
                  "The CH340 USB serial adapter (USB id 1a86:7523) has no port: no driver is bound to it. Install the "
                  "driver for CH340, then plug the adapter in again.",
                  held + " is held by nerid-term (process " + std::to_string(holder.Pid()) +
                      "): close that program, then search again.",
                  strange + " answers, but not as a bootloader: the device may not be in its bootloader (its own "
                            "program runs), or it needs its power switched off and on.",
                  "1 of 3 ports searched did not answer."}));
    EXPECT_EQ(fc.lblState.text, "Search . . ."); // the window's own texts stay as they are
    EXPECT_TRUE(window->AIP.empty());
    // Later passes that see the same leave the line alone (an open line does not flicker).
    fc.lnkWhy.SetExpanded(true);
    const int sets = fc.lnkWhy.sets, before = listCalls;
    ASSERT_TRUE(RunUntil([&] { return listCalls >= before + 2; }, 10000));
    EXPECT_EQ(fc.lnkWhy.sets, sets);
    EXPECT_TRUE(fc.lnkWhy.Expanded());

    // A device answers: the pass lists it, the line asks about the other ports, and the silent one is no news.
    const TSampleFirmware fw;
    AddDevice(DeviceLike(fw, 0x0100, fw.Type));
    ASSERT_TRUE(RunUntil([this] { return Listed(); }, 10000));
    EXPECT_EQ(fc.lnkWhy.summary, "Why do some ports have no device?");
    ASSERT_EQ(fc.lnkWhy.details.size(), 3u);
    EXPECT_EQ(fc.lnkWhy.details[2].rfind(strange + " answers, but not as a bootloader", 0), 0u);

    // In Russian (a package whose device name is), and gone once every port has a device or is merely silent.
    window.reset();
    package = SamplePackage({"\xCC\xD2\xC7-82", 0x0A10, 3, 12, 7});
    adapters.clear();
    {
        std::lock_guard<std::mutex> g(portsLock);
        ports = {sims[1]->Paths()[0], sims.back()->Paths()[0]}; // the silent one and the device
    }
    fc.lnkWhy.SetTexts("stale", {"stale"});
    Start();
    ASSERT_TRUE(RunUntil([this] { return Listed(); }, 10000));
    EXPECT_EQ(fc.lnkWhy.summary, "");
    EXPECT_FALSE(fc.lnkWhy.Expanded());
    window.reset();
    {
        std::lock_guard<std::mutex> g(portsLock);
        ports = {strange};
    }
    Start();
    ASSERT_TRUE(RunUntil([this] { return !fc.lnkWhy.summary.empty(); }, 10000));
    EXPECT_EQ(fc.lnkWhy.summary, "Почему устройство не найдено?");
    EXPECT_EQ(fc.lnkWhy.details,
              (std::vector<std::string>{strange + " отвечает, но не как загрузчик: устройство, возможно, не в режиме "
                                                  "загрузчика (работает его программа) или его нужно выключить и "
                                                  "включить."}));
}

TEST_F(WindowTest, SilentDeviceEndsThePassAfterThreeRequests)
{
    SimFaults silent;
    silent.silent = true;
    SimRunner& sim = AddDevice(SimIdentity{}, silent);
    Start();
    const double t0 = NowMs();
    ASSERT_TRUE(RunUntil([this] { return listCalls >= 2; }, 6000));
    const double pass = NowMs() - t0;
    // Three tries of 300 ms, each followed by a 400 ms pause, plus the two timers.
    EXPECT_GE(pass, 2100.0);
    EXPECT_LT(pass, 4000.0);
    EXPECT_EQ(sim.Device(0).Frames().size(), 3u);
    EXPECT_TRUE(window->AIP.empty());
}

// ---- programming ----

// A smaller image than the shipped one keeps the runs short: 32 flash lines and 8 EEPROM lines.
TSampleFirmware SmallFirmware()
{
    TSampleFirmware fw;
    fw.FlashLength = 0x800;
    return fw;
}

TEST_F(WindowTest, OneDeviceIsProgrammedWithTheBarGoingToTheEnd)
{
    const TSampleFirmware fw = SmallFirmware();
    package = SealPackage(SamplePackage(fw)); // with its digest, as nerid pack makes it (the other runs have none)
    SimRunner& sim = AddDevice(DeviceLike(fw, 0x0104, fw.Type));
    Lang = 1;
    Start();
    ASSERT_TRUE(RunUntil([this] { return Listed(); }, 10000));
    ASSERT_TRUE(fc.btnProg.enabled);
    fc.pgbMain.history.clear();
    fc.btnProg.Click();
    EXPECT_FALSE(fc.btnProg.enabled);
    EXPECT_TRUE(fc.tmrStartProg.enabled);
    ASSERT_TRUE(RunUntil([this] { return fc.lblState.text == "Downloading update . . ."; }, 1000));
    EXPECT_TRUE(window->RunActive());
    ASSERT_TRUE(RunUntil([this] { return Finished(); }, 60000));
    EXPECT_EQ(fc.lblState.text, "Completed successfully (1 of 1 updated)");

    FakeRowPanel* row = Rows()[0];
    EXPECT_EQ(row->check->text, row->caption + "\r\n   update successful");
    EXPECT_EQ(row->check->color, TColor::Rgb(0, 128, 0));
    EXPECT_FALSE(row->check->checked);
    EXPECT_FALSE(row->enabled);
    EXPECT_EQ(row->tag, 2);
    EXPECT_FALSE(fc.btnProg.enabled);
    EXPECT_EQ(fc.pgbMain.position, 0);
    // The bar climbs with every line to 1000, then returns to 0.
    const auto& h = fc.pgbMain.history;
    ASSERT_GE(h.size(), 3u);
    EXPECT_EQ(h.back(), 0);
    EXPECT_EQ(h[h.size() - 2], 1000);
    for (std::size_t k = 1; k + 1 < h.size(); ++k)
        EXPECT_LE(h[k - 1], h[k]) << k;
    ExpectHoldsPackage(sim.Device(0), package);
}

TEST_F(WindowTest, TwoDevicesOneFailingEachRowShowsItsResult)
{
    const TSampleFirmware fw = SmallFirmware();
    package = SamplePackage(fw);
    SimFaults dies;
    dies.stopAfter = 20; // stops answering in the middle of the flash lines
    SimRunner& good = AddDevice(DeviceLike(fw, 0x0104, fw.Type));
    SimRunner& bad = AddDevice(DeviceLike(fw, 0x0103, fw.Type), dies);
    Lang = 1;
    Start();
    ASSERT_TRUE(RunUntil([this] { return window->AIP.size() == 2; }, 10000));
    fc.btnProg.Click();
    // While a device is still being programmed, Next stays disabled even when the other one has ended.
    bool enabledDuringRun = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (window->RunActive() && fc.btnProg.enabled)
                enabledDuringRun = true;
            return Finished();
        },
        60000));
    EXPECT_FALSE(enabledDuringRun);
    // One device failed: the run does not claim success.
    EXPECT_EQ(fc.lblState.text, "update error (1 of 2 updated)");
    for (FakeRowPanel* r : Rows()) {
        const bool isBad = r->caption.find("v.1.03") != std::string::npos;
        EXPECT_EQ(r->tag, isBad ? 3 : 2);
        EXPECT_EQ(r->check->color, isBad ? TColor::Rgb(255, 0, 0) : TColor::Rgb(0, 128, 0));
        EXPECT_EQ(r->check->text, r->caption + (isBad ? "\r\n   update error: the device stopped answering"
                                                      : "\r\n   update successful"));
    }
    // The failing device keeps its last percentage in the sum: the bar never reached the end.
    for (int p : fc.pgbMain.history)
        EXPECT_LT(p, 1000);
    ExpectHoldsPackage(good.Device(0), package);
    EXPECT_EQ(bad.Device(0).Resets(), 0);
    EXPECT_EQ(bad.Device(0).LinesWritten(), 20);
}

// Every way a device fails says why on its row's second line, in the words the tools use for the same end: a device
// that stops answering, one that refuses a line (it still answers its identity), one whose line dies (unplugged), and
// a port another program took after the search. The status counts the one device updated of the five chosen.
TEST_F(WindowTest, EachFailedRowSaysWhyAndTheStatusCountsTheUpdated)
{
    const TSampleFirmware fw = SmallFirmware();
    package = SamplePackage(fw);
    struct Case {
        std::uint16_t version; // tells the rows apart
        SimFaults faults;
        bool held;
        const char* why; // empty: programmed
    };
    SimFaults stops, refuses, unplugged;
    stops.stopAfter = 3;
    refuses.dropLine = 2;
    refuses.dropTimes = 100; // every try of the line, re-sends included
    unplugged.hangupAfter = 2;
    const Case cases[] = {
        {0x0100, {}, false, ""},
        {0x0101, stops, false, "the device stopped answering"},
        {0x0102, refuses, false, "the device answers, but did not take a line"},
        {0x0103, unplugged, false, "the port went away (unplugged?)"},
        {0x0104, {}, true, "port held by another program"},
    };
    for (const Case& c : cases)
        AddDevice(DeviceLike(fw, c.version, fw.Type), c.faults);
    Lang = 1;
    Start();
    ASSERT_TRUE(RunUntil([this] { return window->AIP.size() == 5; }, 10000));
    // Another program takes the last port between the search and Next.
    const int held = ::open(ports[4].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    fc.btnProg.Click();
    const bool finished = RunUntil([this] { return Finished(); }, 60000);
    ::close(held);
    ASSERT_TRUE(finished) << fc.lblState.text;
    EXPECT_EQ(fc.lblState.text, "update error (1 of 5 updated)");
    for (const Case& c : cases) {
        const std::string version = Format("v.%x.%.2x", c.version >> 8, c.version & 0xFF);
        const auto rows = Rows();
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](FakeRowPanel* r) { return r->caption.find(version) != std::string::npos; });
        ASSERT_NE(row, rows.end()) << version;
        SCOPED_TRACE(version);
        EXPECT_EQ((*row)->check->text,
                  (*row)->caption + "\r\n   " + (*c.why ? std::string("update error: ") + c.why : "update successful"));
    }
}

// A device unplugged after the search, before Next: its row fails at once, the other device is programmed, the run
// ends. The window reaches the device through a link of the test's own, which is what vanishes: a freed pty number
// may soon belong to another program, and the worker must never write to that.
TEST_F(WindowTest, APortThatVanishesAfterTheSearchFailsOnlyItsRow)
{
    const TSampleFirmware fw = SmallFirmware();
    package = SamplePackage(fw);
    AddDevice(DeviceLike(fw, 0x0104, fw.Type));
    AddDevice(DeviceLike(fw, 0x0103, fw.Type));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("nerid-vanish-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path link = dir / "port";
    {
        std::lock_guard<std::mutex> g(portsLock);
        std::filesystem::create_symlink(ports[1], link);
        ports[1] = link.string();
    }
    Lang = 1;
    Start();
    ASSERT_TRUE(RunUntil([this] { return window->AIP.size() == 2; }, 10000));
    std::filesystem::remove_all(dir);
    SimRunner& good = *sims[0];
    sims[1].reset();
    const double t0 = NowMs();
    fc.btnProg.Click();
    ASSERT_TRUE(RunUntil([this] { return Finished(); }, 60000));
    for (FakeRowPanel* r : Rows()) {
        const bool gone = r->caption.find("v.1.03") != std::string::npos;
        EXPECT_EQ(r->tag, gone ? 3 : 2);
        EXPECT_EQ(r->check->text,
                  r->caption + (gone ? "\r\n   update error: no such port" : "\r\n   update successful"));
    }
    EXPECT_LT(NowMs() - t0, 30000.0);
    EXPECT_EQ(fc.lblState.text, "update error (1 of 2 updated)");
    ExpectHoldsPackage(good.Device(0), package);
}

TEST_F(WindowTest, ProgressIsTheMeanOfTheWorkersTimesTen)
{
    // Reports as three workers would send them: rows 0..2 at 100, 50 and 0 give 500; a value of 300 keeps 44.
    Start();
    window->APT.assign(3, nullptr);
    window->APTpg.assign(3, 0);
    window->APTpgQ = 3;
    std::uint32_t res = 0x80000000;
    window->ProgThreadEvent(nullptr, (0u << 16) | 1, 100, res);
    EXPECT_EQ(res, 0u);
    window->ProgThreadEvent(nullptr, (1u << 16) | 1, 50, res);
    EXPECT_EQ(fc.pgbMain.position, 500);
    window->ProgThreadEvent(nullptr, (2u << 16) | 1, 300, res);
    EXPECT_EQ(window->APTpg[2], 44);
    EXPECT_EQ(fc.pgbMain.position, (194 * 10) / 3);
    // A result for a row with no slot (a worker of an earlier run) is ignored.
    window->ProgThreadEvent(nullptr, (7u << 16) | 2, 0, res);
    EXPECT_FALSE(fc.tmrStopProg.enabled);
}

// The status line at the end of a Russian run whose one device failed: "ошибка обновления", not text 5, with the
// count; the row says why in Russian.
TEST_F(WindowTest, RussianRunWithAFailedDeviceEndsWithUpdateError)
{
    TSampleFirmware fw = SmallFirmware();
    fw.Name = "\xD2\xE5\xF1\xF2\xE5\xF0-1"; // "Тестер-1"
    package = SamplePackage(fw);
    SimFaults dies;
    dies.stopAfter = 5;
    AddDevice(DeviceLike(fw, 0x0103, fw.Type), dies);
    Start();
    ASSERT_TRUE(RunUntil([this] { return Listed(); }, 10000));
    ASSERT_EQ(Lang, 0);
    fc.btnProg.Click();
    ASSERT_TRUE(RunUntil([this] { return Finished(); }, 60000));
    EXPECT_EQ(fc.lblState.text, "ошибка обновления (обновлено 0 из 1)");
    EXPECT_EQ(Rows()[0]->tag, 3);
    EXPECT_EQ(Rows()[0]->check->text, Rows()[0]->caption + "\r\n   ошибка обновления: устройство перестало отвечать");
}

} // namespace
