// The one mapping from how a device's search and programming ended (values) to the record a factory reads (kind,
// words, code), for every kind of end, in process.
#include "core/flash_result.h"

#include "base/texts.h"
#include "serial/comport.h"

#include <gtest/gtest.h>

namespace {

const AZorelBootLoaderDataLines kFL = {{0x0400, ABytes(64, 1)}, {0x0440, ABytes(64, 2)}, {0x0480, ABytes(64, 3)}};
const AZorelBootLoaderDataLines kEE = {{0x00, ABytes(32, 4)}, {0x20, ABytes(32, 5)}};

// Builds a probe outcome for /dev/ttyFIX0. The three failures that mean the port did not open also
// get an open failure of the matching port fault; the others carry only Failure, SystemCode and
// Group.
TPortSearch Search(TSearchFailure f, int code = 0, std::string group = "")
{
    TPortSearch s;
    s.Port = "/dev/ttyFIX0";
    // A port that did not open carries the port layer's kind, as the search worker reports it.
    if (f == TSearchFailure::Busy)
        SetOpenFailure(s, TOpenFailure{TPortFault::Busy, 16});
    else if (f == TSearchFailure::NoSuchPort)
        SetOpenFailure(s, TOpenFailure{TPortFault::NoSuchPort, 2});
    else if (f == TSearchFailure::CannotOpen)
        SetOpenFailure(s, TOpenFailure{TPortFault::Other, code});
    s.Failure = f;
    s.SystemCode = code;
    s.Group = std::move(group);
    return s;
}

// A probe that answered: Ok set over the NotResponding failure, used for a device that still
// replies after a failed line.
TPortSearch Answered()
{
    TPortSearch s = Search(TSearchFailure::NotResponding);
    s.Ok = true;
    return s;
}

// A chosen device whose worker ran to the end e.
TFlashResult Ended(TProgEnd e, std::optional<TLineRef> line = std::nullopt)
{
    // Every ended run is chosen, finished and needed, and runs from 1000 to 3500 ms, the 2500 ms
    // duration the last test expects.
    TFlashResult r;
    r.Port = "/dev/ttyFIX0";
    r.State = TDeviceState::Needed;
    r.Chosen = r.Finished = true;
    r.End = e;
    r.FailedLine = line;
    r.StartMs = 1000;
    r.EndMs = 3500;
    return r;
}

// Takes the result by value and returns the changed copy, so a table row can build and adjust its
// result in one expression.
template <class F>
TFlashResult With(TFlashResult r, F change)
{
    change(r);
    return r;
}

const TLineRef kFlash2{TMemoryKind::Flash, 2};
const TLineRef kEeprom1{TMemoryKind::Eeprom, 1};

} // namespace

TEST(FlashRecord, EveryWayARunEndsHasItsKindWordsAndCode)
{
    // Lang 1 selects the English words the table expects, as the diagnosis tests also show.
    Lang = 1;
    // One row per way a run ends; what is streamed after each check so a failure names its row.
    const struct {
        const char* what;
        TFlashResult r;
        TResultKind kind;
        std::string words;
        const char* code;
    } cases[] = {
        {"programmed", Ended(TProgEnd::Programmed), TResultKind::Programmed, "programmed", ""},
        {"programmed after re-sends",
         With(Ended(TProgEnd::Programmed, kEeprom1), [](TFlashResult& r) { r.Resends = 2; }), TResultKind::Programmed,
         "programmed, after 2 re-sends, the last at EEPROM line 1 (offset 0x0020)", ""},
        {"programmed after a line's further try", Ended(TProgEnd::Programmed, kFlash2), TResultKind::Programmed,
         "programmed, after re-sends of flash line 2 (address 0x0480)", ""},
        {"not chosen: not required",
         With(TFlashResult{},
              [](TFlashResult& r) {
                  // dVerProg 0x0105 is shown as version 1.05 in the skipped words.
                  r.State = TDeviceState::NotRequired;
                  r.Before.dVerProg = 0x0105;
              }),
         TResultKind::Skipped, "skipped: not required (it holds version 1.05; --all programs it)", ""},
        {"not chosen: not supported",
         With(TFlashResult{},
              [](TFlashResult& r) {
                  // dBootTypeP 9 and dIspolnenieP 2 appear as type 9 and variant 2; the revision,
                  // left at its default, is shown as 0.
                  r.State = TDeviceState::NotSupported;
                  r.Before.dBootTypeP = 9;
                  r.Before.dIspolnenieP = 2;
              }),
         TResultKind::Skipped,
         "skipped: not supported (the device's firmware is of type 9, variant 2, revision 0, not the package's; "
         "--force programs it)",
         ""},
        {"board changed while the program was paused", Ended(TProgEnd::ReplacedInPause, kFlash2),
         TResultKind::BoardChanged,
         "the board was changed while the program was paused: flash line 2 (address 0x0480); the device is not "
         "reset: program it again",
         "0xF002"},
        {"interrupted at a line",
         With(Ended(TProgEnd::Stopped, kFlash2), [](TFlashResult& r) { r.Interrupted = true; }),
         TResultKind::Interrupted,
         "interrupted before flash line 2 (address 0x0480); the device is not reset: program it again", "0xF002"},
        {"interrupted before it started",
         With(TFlashResult{}, [](TFlashResult& r) { r.Chosen = r.Interrupted = true; }), TResultKind::Interrupted,
         "interrupted before it started", ""},
        {"stopped by the program closing", Ended(TProgEnd::Stopped, kEeprom1), TResultKind::Failed,
         "stopped before the end: EEPROM line 1 (offset 0x0020); the device is not reset: program it again", "0xE001"},
        {"no worker",
         With(TFlashResult{},
              [](TFlashResult& r) {
                  // The NotStarted text follows "not started: " unchanged.
                  r.Chosen = true;
                  r.NotStarted = "no threads";
              }),
         TResultKind::Failed, "not started: no threads", ""},
        {"worker abandoned", With(TFlashResult{}, [](TFlashResult& r) { r.Chosen = r.Abandoned = true; }),
         TResultKind::Failed, "no report from its worker", ""},
        {"port busy at open",
         With(Ended(TProgEnd::NotOpened),
              [](TFlashResult& r) {
                  // With NotOpened, the port fault of OpenFailure picks the kind: Busy gives Busy,
                  // while NoSuchPort and Other give Absent, the latter with the system's words for
                  // its code.
                  r.OpenFailure = TOpenFailure{TPortFault::Busy, 16};
              }),
         TResultKind::Busy, "busy (held by another program)", ""},
        {"port gone before open",
         With(Ended(TProgEnd::NotOpened),
              [](TFlashResult& r) {
                  r.OpenFailure = TOpenFailure{TPortFault::NoSuchPort, 2};
              }),
         TResultKind::Absent, "absent (no such port)", ""},
        {"port refused at open for another reason",
         With(Ended(TProgEnd::NotOpened),
              [](TFlashResult& r) {
                  // Code 5 goes through SystemErrorText both here and in the expected words, so
                  // the row holds whatever text the system gives for it.
                  r.OpenFailure = TOpenFailure{TPortFault::Other, 5};
              }),
         TResultKind::Absent, "cannot be opened: " + SystemErrorText(5), ""},
        {"port not opened, no reason known", Ended(TProgEnd::NotOpened), TResultKind::Absent, "device is not available",
         ""},
        {"line setup refused", Ended(TProgEnd::SetupFailed), TResultKind::Failed,
         "the port could not be set up", ""},
        {"no identity", Ended(TProgEnd::NoIdentity), TResultKind::NotAnswering,
         "the device stopped answering before the first line", ""},
        {"reset not taken", Ended(TProgEnd::ResetFailed), TResultKind::Failed,
         "the device did not take the reset", ""},
        {"another device on the port after it came back", Ended(TProgEnd::Replaced, kFlash2), TResultKind::PortGone,
         "the port went away (unplugged?): flash line 2 (address 0x0480), and came back with another device; the "
         "device is not reset: program it again",
         "0xF002"},
        {"line failed, nobody looked", Ended(TProgEnd::LineFailed, kFlash2), TResultKind::Failed,
         "a line was not written: flash line 2 (address 0x0480)", "0xF002"},
        {"line failed, device still answers",
         With(Ended(TProgEnd::LineFailed, kFlash2), [](TFlashResult& r) { r.Probe = Answered(); }),
         TResultKind::Refused,
         "the device answers, but did not take a line: flash line 2 (address 0x0480)",
         "0xF002"},
        {"line failed, another device answers there (the board was pulled out and another put in)",
         With(Ended(TProgEnd::LineFailed, kFlash2),
              [](TFlashResult& r) {
                  // The probe answers with another dID than the device had before (8 against 7),
                  // so the run counts as PortGone, not Refused as in the row where the ids agree.
                  r.Before.dID = 7;
                  r.Probe = Answered();
                  // Probe is optional; the assignment above gave it a value before DevID is
                  // changed.
                  r.Probe->DevID.dID = 8;
              }),
         TResultKind::PortGone, "the port went away (unplugged?): flash line 2 (address 0x0480)", "0xF002"},
        {"line failed, port gone",
         With(Ended(TProgEnd::LineFailed, kEeprom1),
              [](TFlashResult& r) { r.Probe = Search(TSearchFailure::NoSuchPort); }),
         TResultKind::PortGone, "the port went away (unplugged?): EEPROM line 1 (offset 0x0020)", "0xE001"},
        {"line failed, port now held",
         With(Ended(TProgEnd::LineFailed, kFlash2), [](TFlashResult& r) { r.Probe = Search(TSearchFailure::Busy); }),
         TResultKind::PortGone, "the port went away (unplugged?): flash line 2 (address 0x0480)", "0xF002"},
        {"line failed, device silent",
         With(Ended(TProgEnd::LineFailed, kFlash2),
              [](TFlashResult& r) { r.Probe = Search(TSearchFailure::NotResponding); }),
         TResultKind::NotAnswering, "the device stopped answering: flash line 2 (address 0x0480)", "0xF002"},
        {"line index past the lines", Ended(TProgEnd::LineFailed, TLineRef{TMemoryKind::Flash, 0x1A}),
         TResultKind::Failed, "a line was not written: flash line 26", "0xF01A"},
        {"named port, nothing answers",
         With(TFlashResult{}, [](TFlashResult& r) { r.Absent = Search(TSearchFailure::NotResponding); }),
         TResultKind::Absent, "device is not responding", ""},
        {"named port, no access",
         With(TFlashResult{}, [](TFlashResult& r) { r.Absent = Search(TSearchFailure::NoAccess, 13, "dialout"); }),
         TResultKind::NoAccess, NoAccessText("/dev/ttyFIX0", "dialout"), ""},
        {"named port, held by another program",
         With(TFlashResult{}, [](TFlashResult& r) { r.Absent = Search(TSearchFailure::Busy); }), TResultKind::Busy,
         "busy (held by another program)", ""},
        {"named port, something answers but no bootloader",
         With(TFlashResult{},
              [](TFlashResult& r) {
                  // Absent holds the outcome of a named port with no run; its failure alone picks
                  // the kind and words.
                  r.Absent = Search(TSearchFailure::NotABootloader);
                  // The reply code appears in hex in the words, followed by its meaning.
                  r.Absent->ReplyCode = 0x0104;
              }),
         TResultKind::NotABootloader, "answers, but not as a bootloader (0x0104: the identity reply is too short)", ""},
        {"named port, cannot be opened",
         With(TFlashResult{}, [](TFlashResult& r) { r.Absent = Search(TSearchFailure::CannotOpen, 5); }),
         TResultKind::Absent, "cannot be opened: " + SystemErrorText(5), ""},
    };
    for (const auto& c : cases) {
        const TFlashRecord o = ResultOf(c.r, kFL, kEE);
        EXPECT_EQ(o.Kind, c.kind) << c.what;
        EXPECT_EQ(o.Words, c.words) << c.what;
        EXPECT_EQ(o.Code, c.code) << c.what;
    }
}

TEST(FlashRecord, TimesOnlyAFinishedRunAndDescribesNoDeviceOnAnEmptyPort)
{
    // A finished run is timed from StartMs to EndMs; Before is left at its default, which reads as
    // version 0.00.
    const TFlashRecord done = ResultOf(Ended(TProgEnd::Programmed), kFL, kEE);
    EXPECT_TRUE(done.Timed);
    EXPECT_DOUBLE_EQ(done.DurationMs, 2500);
    EXPECT_EQ(done.StateName(), "needed");
    EXPECT_EQ(done.VersionBefore, "0.00");

    // A named port where nothing answered: no run and no device, so no time, state absent and an
    // empty version.
    TFlashResult absent;
    absent.Absent = Search(TSearchFailure::NotResponding);
    const TFlashRecord none = ResultOf(absent, kFL, kEE);
    EXPECT_FALSE(none.Timed);
    EXPECT_EQ(none.StateName(), "absent");
    EXPECT_EQ(none.VersionBefore, "");
}
