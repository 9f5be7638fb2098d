// The search worker and the programming worker: one pass each, reports to the window, port closed on every path.
#include "bootloader/workers.h"

#include "base/error.h"
#include "base/format.h"
#include "base/texts.h"
#include "bootloader/link.h"
#include "serial/exchange_numbers.h"
#include "timing/timing.h"
#include "workers/main_thread.h"

#include <cmath>

namespace {

// The device on the port is not the one the pass began with: ends the pass at once, without the line's other tries.
class EDeviceReplaced : public Exception {
public:
    using Exception::Exception;
};

// Opens the link's port as both workers do; the not-available text, and why, when the port cannot be had.
void OpenPort(TZorelBootLoader& link, const std::string& port, std::string& error, std::optional<TOpenFailure>& failure)
{
    try {
        link.Open(port, GENERIC_READ_WRITE, false);
    } catch (const EPortError& e) {
        failure = TOpenFailure{e.Kind(), e.SystemCode()};
        error = LangText(12);
        throw Exception(error);
    } catch (const std::exception&) {
        failure = TOpenFailure{};
        error = LangText(12);
        throw Exception(error);
    }
}

} // namespace

// ---- search worker ----

void TZorelSearchBootLoaderThreadCtrl::SetParams(std::uint16_t pIndex, const std::string& pPort)
{
    FIndex = pIndex;
    FPort = pPort;
}

void TZorelSearchBootLoaderThreadCtrl::ExecBefore() {}
void TZorelSearchBootLoaderThreadCtrl::ExecAfter() {}
void TZorelSearchBootLoaderThreadCtrl::ExecError(std::uint8_t, const std::string&) {}
void TZorelSearchBootLoaderThreadCtrl::ExecAction(const TThreadCtrlAction&) {}

void TZorelSearchBootLoaderThreadCtrl::ExecRepeat()
{
    CallSEvent(FIndex, kSearchStarted);
    FError.clear();
    FOpenFailure.reset();
    FReplyFault.reset();
    TCPCSetup setup;
    setup.Default(kLineBaud, 1);
    std::uint32_t code = kSearchFound;
    try {
        TZorelBootLoader link;
        link.SessionParam() = kSearchSession;
        OpenPort(link, FPort, FError, FOpenFailure);
        try {
            link.SetSetup(setup);
            FDID = link.DeviceID();
        } catch (...) {
            link.Close();
            throw;
        }
        link.Close();
    } catch (const EReplyError& e) {
        code = kSearchFailed;
        if (e.Code() != 0x0100) // 0x0100: no reply at all
            FReplyFault = e.Code();
    } catch (const std::exception&) {
        code = kSearchFailed;
    }
    CallSEvent(FIndex, code);
    throw Exception(ThreadCtrlBreak);
}

// ---- programming worker ----

std::uint32_t ProgPercent(std::size_t i, std::size_t D)
{
    if (D == 0)
        return 100; // a single line: written means done
    return static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(i) * 100.0 / static_cast<double>(D)));
}

TProgReport DecodeProgReport(std::uint32_t wParam, std::uint32_t lParam)
{
    return {wParam >> 16, static_cast<std::uint16_t>(wParam & 0xFFFF), lParam};
}

TDeviceState ClassifyDevice(const TZorelBootLoaderDevID& DevID, const TZorelBootLoaderInfo& B)
{
    if (DevID.dBootTypeP != B.TD || DevID.dIspolnenieP != B.IP || DevID.dPlateIzmP != B.IZ)
        return TDeviceState::NotSupported;
    return DevID.dVerProg >= B.VP ? TDeviceState::NotRequired : TDeviceState::Needed;
}

void TZorelProgBootLoaderThreadCtrl::SetParams(std::uint16_t pIndex, const std::string& pPort)
{
    FIndex = pIndex;
    FPort = pPort;
}

void TZorelProgBootLoaderThreadCtrl::SetData(std::shared_ptr<const AZorelBootLoaderDataLines> pFL,
                                             std::shared_ptr<const AZorelBootLoaderDataLines> pEE)
{
    FFL = std::move(pFL);
    FEE = std::move(pEE);
}

void TZorelProgBootLoaderThreadCtrl::ExecBefore() {}
void TZorelProgBootLoaderThreadCtrl::ExecAfter() {}
void TZorelProgBootLoaderThreadCtrl::ExecError(std::uint8_t, const std::string&) {}
void TZorelProgBootLoaderThreadCtrl::ExecAction(const TThreadCtrlAction&) {}

void TZorelProgBootLoaderThreadCtrl::ReportState(std::uint16_t Code, std::uint32_t Value)
{
    CallSEvent((static_cast<std::uint32_t>(FIndex) << 16) | Code, Value);
}

void TZorelProgBootLoaderThreadCtrl::ExecRepeat()
{
    ReportState(kProgStarted, 0);
    TCPCSetup setup;
    setup.Default(kLineBaud, 1);
    FError.clear();
    FResends = 0;
    FLatency.reset();
    FEnd = TProgEnd::NotOpened;
    FOpenFailure.reset();
    FFailedLine.reset();
    std::uint32_t lineRetries = 0;
    std::uint16_t code = kProgDone;
    try {
        TZorelBootLoader link;
        link.SetLog(false);
        link.SessionParam() = kProgSession;
        link.SetFastExchange(FFast);
        // A port that went away and came back may hold another board: no line goes to it before its identity.
        link.SetReopenEndsExchange(true);
        // Whatever way the pass ends, the counts are taken before the report.
        struct TCounts {
            TZorelBootLoader& link;
            const std::uint32_t& retries;
            std::uint32_t& resends;
            std::optional<std::uint32_t>& latency;
            ~TCounts()
            {
                resends = link.Resends() + retries;
                latency = link.DriverLatency();
            }
        } counts{link, lineRetries, FResends, FLatency};
        OpenPort(link, FPort, FError, FOpenFailure);
        try {
            static const AZorelBootLoaderDataLines kNone;
            const AZorelBootLoaderDataLines& fl = FFL ? *FFL : kNone;
            const AZorelBootLoaderDataLines& ee = FEE ? *FEE : kNone;
            const std::size_t nF = fl.size();
            const std::size_t nE = ee.size();
            const std::size_t D = nF + nE > 0 ? nF + nE - 1 : 0;
            FEnd = TProgEnd::SetupFailed;
            link.SetSetup(setup);
            FEnd = TProgEnd::NoIdentity;
            try {
                FDID = link.DeviceID();
            } catch (const std::exception&) {
                FError = LangText(13);
                throw;
            }
            if (FExpected && FDID.dID != *FExpected) {
                // Not the board the search found: changed since (between a search and Next, or while a station
                // was down). None of this pass goes to it; the caller finds it anew.
                FEnd = TProgEnd::Replaced;
                FFailedLine = TLineRef{nF > 0 ? TMemoryKind::Flash : TMemoryKind::Eeprom, 0};
                FError = Format("%s 0x%c000", LangText(10).c_str(), nF > 0 ? 'F' : 'E');
                throw EDeviceReplaced(FError);
            }
            // The port went and came back during line `line`: the rest goes on only to the device that was there
            // before, so that no board gets another's remaining lines and its reset, and none is recorded programmed
            // with half of them.
            std::uint32_t reopensSeen = link.Reopens();
            // line: the line under way or next (unset: the reset was next); pause: a pause of the program, not a
            // reopen, is why the device is asked.
            auto CheckSameDevice = [&](TZorelBootLoader& l, std::optional<TLineRef> line, bool pause) {
                std::optional<decltype(FDID.dID)> id;
                try {
                    id = l.DeviceID().dID;
                } catch (const std::exception&) {
                    // no identity: not known to be the same device
                }
                if (id != FDID.dID) {
                    // Another device answers (Replaced), or none says who it is (the line failed: a look at the
                    // port afterwards tells why); either way no more of this pass goes there.
                    FEnd = !id ? TProgEnd::LineFailed : pause ? TProgEnd::ReplacedInPause : TProgEnd::Replaced;
                    if (line) {
                        FFailedLine = line;
                        FError = Format("%s 0x%c%.3zX", LangText(10).c_str(),
                                        line->Memory == TMemoryKind::Flash ? 'F' : 'E', line->Index);
                    } else {
                        FError = LangText(10);
                    }
                    throw EDeviceReplaced(FError);
                }
            };
            // The program was paused (stopped, or the computer slept) since the engine last ran: a bootloader left
            // waiting that long may have given up and its board been changed, so before anything more is sent the
            // device says who it is, as after a reopen. Asked right before each line's request and before the
            // reset, so that nothing of this pass reaches another board.
            std::uint32_t pausesSeen = link.Pauses();
            auto CheckAfterPause = [&](std::optional<TLineRef> next) {
                if (link.LookForPause() == pausesSeen)
                    return;
                CheckSameDevice(link, next, true);
                pausesSeen = link.LookForPause();
            };
            // One memory: write its lines in order, kTriesPerLine tries each; `tag` is 'F' or 'E' in the failure text.
            auto writeLines = [&](const AZorelBootLoaderDataLines& lines, std::size_t before, TMemoryKind memory) {
                const char tag = memory == TMemoryKind::Flash ? 'F' : 'E';
                int failures = 0;
                for (std::size_t i = 0; i < lines.size();) {
                    // Stopped half-way (the application is closing): the device is left unreset and the pass fails.
                    if (ApplicationTerminating() || Stoped()) {
                        FEnd = TProgEnd::Stopped;
                        FFailedLine = TLineRef{memory, i};
                        FError = Format("%s 0x%c%.3zX", LangText(10).c_str(), tag, i);
                        throw Exception(FError);
                    }
                    // The line's request: two framing bytes, the address (two words' bytes for flash, one for
                    // EEPROM), the line, the check byte.
                    const std::size_t requestBytes = 2 + (memory == TMemoryKind::Flash ? 2 : 1) + lines[i].D.size() + 1;
                    const std::uint32_t resendsBefore = link.Resends();
                    // The line-rate exchange goes on at the updater's own pace from the first line that needed a
                    // re-send: a device that loses a request sent right after its answer then costs one re-send,
                    // not one a line. The re-sent request was answered at the line's rate, so the breath the
                    // updater's pace would have left after it comes first.
                    const auto slowerAfterResend = [&] {
                        if (!link.FastExchange() || link.Resends() == resendsBefore)
                            return;
                        link.SetFastExchange(false);
                        SleepMs(SendWaitMs(requestBytes, link.ByteTime()));
                    };
                    try {
                        CheckAfterPause(TLineRef{memory, i});
                        if (memory == TMemoryKind::Flash)
                            link.Flash(lines[i].A, lines[i].D);
                        else
                            link.EEPROM(static_cast<std::uint8_t>(lines[i].A & 0xFF), lines[i].D);
                        slowerAfterResend();
                        // A reopen in any try of this line (one that failed too) counts.
                        if (link.Reopens() != reopensSeen) {
                            reopensSeen = link.Reopens();
                            CheckSameDevice(link, TLineRef{memory, i}, false);
                        }
                    } catch (const EDeviceReplaced&) {
                        throw;
                    } catch (const std::exception&) {
                        FFailedLine = TLineRef{memory, i};
                        FError = Format("%s 0x%c%.3zX", LangText(10).c_str(), tag, i);
                        if (++failures >= kTriesPerLine) {
                            FEnd = TProgEnd::LineFailed;
                            throw;
                        }
                        link.SetFastExchange(false); // a failed try: the next ones at the updater's pace
                        // The port went and came back during this try: before the line is tried again, whatever
                        // answers there now is asked who it is.
                        if (link.Reopens() != reopensSeen) {
                            reopensSeen = link.Reopens();
                            CheckSameDevice(link, TLineRef{memory, i}, false);
                        }
                        ++lineRetries;
                        continue;
                    }
                    ReportState(kProgProgress, ProgPercent(before + i, D));
                    ++i;
                    failures = 0;
                }
            };
            writeLines(fl, 0, TMemoryKind::Flash);
            writeLines(ee, nF, TMemoryKind::Eeprom);
            SleepMs(kResetPauseMs);
            CheckAfterPause(std::nullopt); // a board put in during a pause never gets this pass's reset
            FEnd = TProgEnd::ResetFailed;
            link.Reset();
            FEnd = TProgEnd::Programmed;
        } catch (...) {
            link.Close();
            throw;
        }
        link.Close();
    } catch (const std::exception&) {
        code = kProgFailed;
    }
    ReportState(code, 0);
    throw Exception(ThreadCtrlBreak);
}
