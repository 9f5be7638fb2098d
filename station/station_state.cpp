// The station's own life: every pair of its state and an event, as a transition or as nothing.
#include "station/station_state.h"

namespace {

using R = TStationRun;
using E = TStationEvent;

// No new board from now on; a station already finishing or giving up goes on as it was.
TStationRun Finish(TStationRun r) { return r == R::Running ? R::Finishing : r; }

} // namespace

TStationStep StationStep(const TStationState& s, TStationEvent e, const TStationInput& in)
{
    TStationStep step{s, kStationNothing};
    TStationState& n = step.Next;
    if (s.Run == R::Ended)
        return step; // the summary is being made: nothing changes it any more
    switch (e) {
    case E::CtrlC:
        if (s.CtrlC == 0) {
            // Said at once: nothing else on the screen changes while the boards under way finish.
            n.CtrlC = 1;
            n.Run = Finish(s.Run);
            step.Do = kSayFinishing;
        } else if (s.CtrlC == 1) {
            n.CtrlC = 2;
            n.Run = R::Abandoning;
        }
        break;
    case E::CountReached:
        n.Run = Finish(s.Run);
        break;
    case E::OutputLost:
        if (s.Out != TRecordsOut::Stdout)
            break;
        n.Out = in.HasLog ? TRecordsOut::FileOnly : TRecordsOut::Stderr;
        // Without a records file nobody receives the records now: no new board is started.
        if (!in.HasLog)
            n.Run = Finish(s.Run);
        step.Do = kSayOutputLost;
        break;
    case E::RecordHeld:
        n.Held = true; // a board must not be programmed that cannot be recorded
        break;
    case E::RecordsWritten:
        if (s.Held) {
            n.Held = false;
            step.Do = kTellWritten;
        }
        break;
    case E::Idle:
        if (s.Run != R::Running)
            n.Run = R::Ended;
        break;
    case E::WaitOver:
        if (s.Run != R::Running) {
            n.Run = R::Ended;
            step.Do = kAbandonBoards;
        }
        break;
    }
    return step;
}

bool StationMayStart(const TStationState& s) { return s.Run == R::Running && !s.Held; }

bool StationStopping(const TStationState& s) { return s.Run != R::Running; }

int StationExitCode(const TStationState& s, bool boardFailed, bool allWritten)
{
    if (s.CtrlC > 1)
        return 130; // a second Ctrl-C: the boards still under way were abandoned
    // Records that went to stderr because nobody read them from standard output count as undelivered.
    return boardFailed || !allWritten || s.Out == TRecordsOut::Stderr ? 1 : 0;
}

const char* StationRunName(TStationRun r)
{
    static const char* const names[kStationRuns] = {"Running", "Finishing", "Abandoning", "Ended"};
    return names[static_cast<int>(r)];
}

const char* StationEventName(TStationEvent e)
{
    static const char* const names[kStationEvents] = {"CtrlC",          "CountReached", "OutputLost", "RecordHeld",
                                                      "RecordsWritten", "Idle",         "WaitOver"};
    return names[static_cast<int>(e)];
}
