// Programming workers for the tools and the window: start, reports, stop, the probe after a failed line.
#include "core/programming.h"

#include "core/dispatcher.h"
#include "core/interrupt.h"
#include "core/search.h"
#include "serial/exchange_numbers.h"
#include "timing/timing.h"
#include "workers/main_thread.h"

#include <algorithm>

namespace {

// The longest one flash line can take before its worker gives up on it: every attempt of every try unanswered (a
// frame is a command, a length, two address bytes, the line and a check byte). About 10.8 s at 19200 baud.
constexpr double kDeadFlashLineMs =
    kTriesPerLine * (kProgSession.Dublicate + 1) *
    (SendWaitMs(kFlashLineSize + 5, ByteTimeMs(kLineBaud)) + kProgSession.TimeOut + kProgSession.DublWait);

constexpr double kStopWait = 20000;
static_assert(kStopWait > kDeadFlashLineMs + 3000, "the stop wait must outlast a dead line and a search pass");

} // namespace

const double kStopWaitMs = kStopWait;

std::string StartProgramming(std::size_t row, const std::string& port, std::int64_t id, const TRunLines& lines,
                             bool fast, TOnThreadCtrlEvent onEvent, TZorelProgBootLoaderThreadCtrl*& started)
{
    started = nullptr;
    auto w = std::make_unique<TZorelProgBootLoaderThreadCtrl>();
    w->SetSEvent(std::move(onEvent));
    w->SetParams(static_cast<std::uint16_t>(row), port);
    w->SetExpectedDevice(id);
    w->SetData(lines.FL, lines.EE);
    w->SetFastExchange(fast);
    TZorelProgBootLoaderThreadCtrl* worker = w.get();
    std::unique_ptr<TCustomThreadCtrl> base(std::move(w));
    try {
        StartWorker(base);
        started = worker; // it owns itself now
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string StartProgramming(std::size_t row, const std::string& port, std::int64_t id, const TRunLines& lines,
                             bool fast, TProgHandler onReport)
{
    TZorelProgBootLoaderThreadCtrl* started = nullptr;
    return StartProgramming(
        row, port, id, lines, fast,
        [onReport](TCustomThreadCtrl* sender, std::uint32_t wParam, std::uint32_t lParam, std::uint32_t& res) {
            res = 0;
            onReport(*static_cast<TZorelProgBootLoaderThreadCtrl*>(sender), DecodeProgReport(wParam, lParam));
        },
        started);
}

bool TakeProgReport(TFlashResult& r, TZorelProgBootLoaderThreadCtrl& w, const TProgReport& report)
{
    if (Interrupts() > 1)
        w.ThreadEnd(); // given up on: the line under way ends; the worker then fails without a reset
    if (report.Code == kProgStarted) {
        r.StartMs = NowMs();
    } else if (report.Code == kProgProgress) {
        r.Percent = static_cast<std::uint8_t>(report.Value & 0xFF);
        ++r.LinesWritten; // one report per line written
    } else if (report.Final()) {
        r.Finished = true;
        // Stopped by a second Ctrl-C: interrupted, as the board the run gives up on.
        r.Interrupted = w.End() != TProgEnd::Programmed && Interrupts() > 1;
        r.EndMs = NowMs();
        r.End = w.End();
        r.OpenFailure = w.OpenFailure();
        if (r.OpenFailure && r.OpenFailure->Kind == TPortFault::Busy)
            r.Holders = ProcessesHolding(r.Port);
        r.FailedLine = w.FailedLine();
        r.Resends = w.Resends();
        r.LatencyMs = w.LatencyMs();
        return true;
    }
    return false;
}

void ProbeFailures(std::vector<TFlashResult>& rows)
{
    std::vector<std::string> ports;
    std::vector<std::size_t> index;
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].Chosen && rows[k].Finished && rows[k].End == TProgEnd::LineFailed) {
            ports.push_back(rows[k].Port);
            index.push_back(k);
        }
    if (ports.empty())
        return;
    const std::vector<TPortSearch> found = SearchPorts(ports);
    for (std::size_t j = 0; j < found.size(); ++j)
        rows[index[j]].Probe = found[j];
}

void GiveUpOn(TFlashResult& r, std::size_t flashLines)
{
    r.Abandoned = true;
    r.Interrupted = true;
    if (r.StartMs > 0) {
        r.EndMs = NowMs();
        r.FailedLine = r.LinesWritten < flashLines ? TLineRef{TMemoryKind::Flash, r.LinesWritten}
                                                   : TLineRef{TMemoryKind::Eeprom, r.LinesWritten - flashLines};
    }
}

bool TStopWait::Abandon(bool stopping)
{
    if (!stopping)
        return false;
    const double now = NowMs();
    if (FStoppedAt == 0)
        FStoppedAt = now;
    // A second Ctrl-C gives the lines under way a moment to end, so that a worker stops cleanly before its next line
    // (its record then names the line not written); a line that gets no answer is not waited for.
    if (Interrupts() > 1 && FSecondAt == 0)
        FSecondAt = now;
    // Every worker ends each line within a bounded time and reports it: one that stays silent this long is hung.
    if ((FSecondAt > 0 && now > FSecondAt + kLineEndGraceMs) || now > std::max(FStoppedAt, FLastReport) + FWaitMs) {
        SetApplicationTerminating();
        FAbandoned = true;
    }
    return FAbandoned;
}
