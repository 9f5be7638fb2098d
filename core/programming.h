// Programming workers for the tools and the window: which devices a run programs, starting a worker for one device,
// taking its reports into the device's TFlashResult, stopping and abandoning, and the look at a port after a failed
// line. Main thread only; the tools' workers report through ToolDispatcher (core/dispatcher.h), the window's
// through its toolkit's dispatcher.
#pragma once

#include "bootloader/workers.h"
#include "core/flash_result.h"
#include "package/bootimage.h"
#include "timing/timing.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// After Ctrl-C the workers under way are waited for this long at most: a line that never gets an answer, and a search
// pass after it (core/programming.cpp derives the line's worst from the exchange's numbers).
extern const double kStopWaitMs;

// The rule of which devices a run programs: those that need the update; with all, also those up to date; with force,
// also those of another type, variant or revision.
struct TChoice {
    bool All = false, Force = false;
    bool operator()(TDeviceState s) const
    {
        return s == TDeviceState::Needed || (s == TDeviceState::NotRequired && All) ||
               (s == TDeviceState::NotSupported && Force);
    }
};

// The lines of a run, shared read-only by its workers.
struct TRunLines {
    std::shared_ptr<const AZorelBootLoaderDataLines> FL, EE;
};

// Called on the main thread for each report of a programming worker, while the worker waits (its fields may be read).
using TProgHandler = std::function<void(TZorelProgBootLoaderThreadCtrl& w, const TProgReport& report)>;

// Starts the programming worker of one device: row is sent back in its reports, id is the identification number of
// the device the search found there (another answering when the pass begins ends it before any line), fast selects
// the line-rate exchange. Returns the empty text when it runs, else the reason no worker could be started (then no
// report ever comes).
std::string StartProgramming(std::size_t row, const std::string& port, std::int64_t id, const TRunLines& lines,
                             bool fast, TProgHandler onReport);
// The same with the worker's own report handler (the window's, which takes the reports apart itself); started is the
// worker while it runs, for the caller's slot (valid until it reports its end), nullptr when it could not start.
std::string StartProgramming(std::size_t row, const std::string& port, std::int64_t id, const TRunLines& lines,
                             bool fast, TOnThreadCtrlEvent onEvent, TZorelProgBootLoaderThreadCtrl*& started);

// Takes one report of r's programming worker w. After a second Ctrl-C it ends the line under way, so the worker then
// fails without a reset (the first lets it finish). Returns true when the report is the last one.
bool TakeProgReport(TFlashResult& r, TZorelProgBootLoaderThreadCtrl& w, const TProgReport& report);

// After line failures, one identity request to each such port tells a device that still answers (it refused the line)
// from one that stopped and from a port that went away: fills Probe of every row whose pass ended at a failed line.
void ProbeFailures(std::vector<TFlashResult>& rows);

// r's worker is given up on (a second Ctrl-C, or no end in time): r is interrupted at the line under way, the one
// after those its worker reported written, and timed until now. flashLines: how many flash lines the run has.
void GiveUpOn(TFlashResult& r, std::size_t flashLines);

// The end of a run after Ctrl-C (or SIGTERM, SIGHUP): the first starts no new device and lets every device under way
// finish, programmed or failed in its own words; a second Ctrl-C, or workers that report nothing for the wait (one
// that hangs), make the run give up on them (and the application terminating, so that no worker waits for the main
// thread any more): they are recorded interrupted at their line.
class TStopWait {
public:
    // waitMs: how long a stopping run waits for the next report of its workers.
    explicit TStopWait(double waitMs) : FWaitMs(waitMs) {}
    // A worker reported: the wait starts again.
    void Heard() { FLastReport = NowMs(); }
    // Call on each turn of the run's loop with whether the run is stopping now; true when the run must give up on its
    // workers (and has set the application terminating).
    bool Abandon(bool stopping);
    bool Abandoned() const { return FAbandoned; }

private:
    // After a second Ctrl-C, how long the lines under way may take to end before the run gives up on them.
    static constexpr double kLineEndGraceMs = 1000;
    double FWaitMs;
    double FStoppedAt = 0, FSecondAt = 0, FLastReport = 0;
    bool FAbandoned = false;
};
