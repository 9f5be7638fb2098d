// The search's diagnosis: which outcomes of a pass and which adapters are findings, and their words in both
// languages. No port is opened; the names are made up (ttyNR*, COM200) so that none stands for a device of the machine.
#include "base/texts.h"
#include "core/diagnosis.h"

#include <gtest/gtest.h>

namespace {

// Fills in only the port and the failure; a case that needs Ok, Group or ReplyCode sets it on the
// returned copy.
TPortSearch Outcome(const std::string& port, TSearchFailure f)
{
    TPortSearch r;
    r.Port = port;
    r.Failure = f;
    return r;
}

// Sets the global Lang for one block and puts the earlier value back on leaving it; saved is
// initialised before the constructor body runs, so it holds the language in force before the
// switch.
struct TLangScope {
    std::int32_t saved = Lang;
    explicit TLangScope(std::int32_t l) { Lang = l; }
    ~TLangScope() { Lang = saved; }
};

} // namespace

TEST(Diagnosis, EveryFindingInBothLanguages)
{
    // Ok together with a NotResponding failure: the counts below expect six searched and one
    // silent, so only ttyNRU1 counts as silent, and this answered port gives no line at all.
    TPortSearch found = Outcome("/dev/ttyNRU0", TSearchFailure::NotResponding);
    found.Ok = true;
    TPortSearch noAccess = Outcome("/dev/ttyNRU3", TSearchFailure::NoAccess);
    noAccess.Group = "dialout";
    TPortSearch other = Outcome("/dev/ttyNRU4", TSearchFailure::NotABootloader);
    other.ReplyCode = 0x0102;
    const std::vector<TPortSearch> pass = {found,
                                           Outcome("/dev/ttyNRU1", TSearchFailure::NotResponding),
                                           Outcome("/dev/ttyNRU2", TSearchFailure::Busy),
                                           noAccess,
                                           other,
                                           Outcome("/dev/ttyNRS9", TSearchFailure::NoSuchPort)};
    // Only the three adapters without a port are findings; withPort, with its port and no trouble,
    // is named in no line.
    TUsbAdapter withPort{"FTDI", 0x0403, 0x6001, "/dev/ttyNRU0", TAdapterTrouble::None, "ftdi_sio", {}};
    TUsbAdapter noDriver{"CH340", 0x1A86, 0x7523, "", TAdapterTrouble::NoDriver, "", {}};
    // The process list decides the wording: brltty's line names the program and its process, while
    // claimed, with no process, names its driver "other" instead.
    TUsbAdapter brltty{"CH340", 0x1A86, 0x7523, "", TAdapterTrouble::Claimed, "usbfs", {{812, "brltty"}}};
    TUsbAdapter claimed{"PL2303", 0x067B, 0x2303, "", TAdapterTrouble::Claimed, "other", {}};
    int asked = 0;
    // The lookup counts its calls and gives a holder only for ttyNRU2, the busy port; asked
    // staying at 1 shows the other five outcomes never reach it.
    const TDiagnosis d = Diagnose(pass, {withPort, noDriver, brltty, claimed}, [&](const std::string& port) {
        ++asked;
        return port == "/dev/ttyNRU2" ? std::vector<TProcessRef>{{4242, "minicom"}} : std::vector<TProcessRef>{};
    });
    EXPECT_EQ(asked, 1); // only a busy port's holders are looked up
    EXPECT_EQ(d.Searched, 6u);
    EXPECT_EQ(d.Silent, 1u);
    EXPECT_EQ(d.AdaptersWithoutPort.size(), 3u);
    {
        TLangScope en(1);
        // Adapters come first in the order given, then port findings in pass order, then the
        // silent count; ttyNRS9 (no such port) and the answered port add no line, which makes
        // seven.
        EXPECT_EQ(DiagnosisLines(d),
                  (std::vector<std::string>{
                      "The CH340 USB serial adapter (USB id 1a86:7523) has no port: no driver is bound to it. Install "
                      "the driver for CH340, then plug the adapter in again.",
                      "The CH340 USB serial adapter (USB id 1a86:7523) has no port: the program brltty (process 812) has "
                      "taken it. Remove that program (or its udev rule), then plug the adapter in again.",
                      "The PL2303 USB serial adapter (USB id 067b:2303) has no port: \"other\" has taken it instead of a "
                      "serial driver. Close the program that uses it, then plug the adapter in again.",
                      "/dev/ttyNRU2 is held by minicom (process 4242): close that program, then search again.",
                      "No access to /dev/ttyNRU3: add your user to the group \"dialout\", then log in again.",
                      "/dev/ttyNRU4 answers, but not as a bootloader: the device may not be in its bootloader (its own "
                      "program runs), or it needs its power switched off and on.",
                      "1 of 6 ports searched did not answer."}));
    }
    {
        TLangScope ru(0);
        const std::vector<std::string> l = DiagnosisLines(d);
        // Only some lines are compared in Russian; the size check keeps the line count the same as
        // in English.
        ASSERT_EQ(l.size(), 7u);
        EXPECT_EQ(l[0], "У USB-адаптера CH340 (USB id 1a86:7523) нет порта: к нему не подключён драйвер. Установите "
                        "драйвер для CH340 и подключите адаптер заново.");
        EXPECT_EQ(l[1], "У USB-адаптера CH340 (USB id 1a86:7523) нет порта: его заняла программа brltty (процесс 812). "
                        "Удалите эту программу (или её правило udev) и подключите адаптер заново.");
        EXPECT_EQ(l[3], "/dev/ttyNRU2 занят программой minicom (процесс 4242): закройте её и повторите поиск.");
        EXPECT_EQ(l[6], "Не ответили портов: 1 из 6.");
    }
}

TEST(Diagnosis, NothingToSearchAndNoAdapterSaysToPlugOneIn)
{
    TLangScope en(1);
    // A null lookup is accepted here; with nothing searched and no adapter the diagnosis is empty
    // and still yields one line.
    const TDiagnosis none = Diagnose({}, {}, nullptr);
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(DiagnosisLines(none), std::vector<std::string>{"No serial port was found: plug the adapter in."});
    // A busy port whose holder the system does not tell (Windows) is held by "another program".
    const TDiagnosis busy = Diagnose({Outcome("COM200", TSearchFailure::Busy)}, {}, nullptr);
    EXPECT_EQ(DiagnosisLines(busy), std::vector<std::string>{"COM200 is held by another program: close it, then search again."});
}
