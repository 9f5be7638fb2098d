// A batch: find the devices, program the chosen ones all at once, wait, stop after Ctrl-C, probe failed lines.
#include "core/batch.h"

#include "core/dispatcher.h"
#include "core/interrupt.h"

namespace {

// The window's bar: the mean of the workers' percentages times ten, 0..1000.
std::uint32_t BarPosition(const std::vector<TFlashResult>& rows, std::uint32_t workers)
{
    std::uint32_t sum = 0;
    for (const TFlashResult& r : rows)
        sum += r.Percent;
    return workers ? sum * 10u / workers : 0;
}

} // namespace

TBatchSearch FindDevices(const std::vector<std::string>& ports, bool named, const TZorelBootLoaderInfo& B,
                         TChoice choice)
{
    TBatchSearch found;
    for (const TPortSearch& s : SearchPorts(ports)) {
        TFlashResult r;
        r.Port = s.Port;
        if (!s.Ok) {
            found.NoDevice.push_back(s);
            // A port the user named is accounted for even when nothing answered there; discovery lists the devices,
            // and the ports where something answers, but not as a bootloader (a board not in its bootloader, another
            // kind of device), since the station records those too.
            if (named || s.Failure == TSearchFailure::NotABootloader) {
                r.Absent = s;
                found.Rows.push_back(std::move(r));
            }
            continue;
        }
        r.Before = s.DevID;
        r.State = ClassifyDevice(s.DevID, B);
        r.Chosen = choice(r.State);
        found.Rows.push_back(std::move(r));
    }
    return found;
}

void ProgramAll(std::vector<TFlashResult>& rows, const TRunLines& lines, bool fast, double stopWaitMs,
                const TBatchCallbacks& callbacks)
{
    std::uint32_t workers = 0, left = 0;
    TStopWait stop(stopWaitMs);
    const TProgHandler handler = [&](TZorelProgBootLoaderThreadCtrl& w, const TProgReport& report) {
        if (report.Row >= rows.size() || rows[report.Row].Finished)
            return;
        TFlashResult& r = rows[report.Row];
        stop.Heard();
        if (TakeProgReport(r, w, report)) {
            if (callbacks.OnFinished)
                callbacks.OnFinished(r);
            --left;
        }
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].Chosen)
            continue;
        std::string failure = StartProgramming(i, rows[i].Port, rows[i].Before.dID, lines, fast, handler);
        if (failure.empty()) {
            ++workers;
            ++left;
        } else {
            rows[i].NotStarted = std::move(failure);
        }
    }

    TPumpedDispatcher& d = ToolDispatcher();
    std::uint32_t shown = 0xFFFFFFFF;
    int seen = 0; // interrupts already acted on
    const auto progressMoved = [&] { return callbacks.OnProgress && BarPosition(rows, workers) != shown; };
    while (left > 0) {
        d.PumpUntil([&] { return left == 0 || Interrupts() != seen || progressMoved(); }, 100);
        if (progressMoved())
            callbacks.OnProgress(shown = BarPosition(rows, workers));
        seen = Interrupts();
        if (stop.Abandon(seen > 0))
            break;
    }
    // After the first Ctrl-C every device finished in its own words; only those given up on were interrupted.
    for (TFlashResult& r : rows)
        if (r.Chosen && !r.Finished && !r.NotStarted && stop.Abandoned())
            GiveUpOn(r, lines.FL ? lines.FL->size() : 0);
    if (!stop.Abandoned())
        ProbeFailures(rows);
}
