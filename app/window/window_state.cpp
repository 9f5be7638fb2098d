// The updater window's phases: transitions and looks.
#include "app/window/window_state.h"

// Each phase takes at most two events and returns itself for any other, so a stray event changes
// nothing; for example, Running with Next stays Running, and Refused ignores every event.
TWindowPhase WindowStep(TWindowPhase phase, TWindowEvent event)
{
    using P = TWindowPhase;
    using E = TWindowEvent;
    switch (phase) {
    // Starting waits only for the package verdict: PackageGood leads on to the search and
    // PackageRefused to the failure line; PassFound or Next here keep Starting.
    case P::Starting:
        if (event == E::PackageGood)
            return P::Searching;
        if (event == E::PackageRefused)
            return P::Refused;
        return phase;
    case P::Searching:
        return event == E::PassFound ? P::Listed : phase; // an empty pass is followed by the next one
    // Listed and Finished share one rule: Next leads to RunDue, so a finished run can be followed
    // by another run over the rows still checked.
    case P::Listed:
    case P::Finished:
        return event == E::Next ? P::RunDue : phase;
    case P::RunDue:
        return event == E::RunStarted ? P::Running : phase;
    case P::Running:
        return event == E::AllReported ? P::RunEnding : phase;
    case P::RunEnding:
        return event == E::RunEnded ? P::Finished : phase;
    case P::Refused:
        return phase; // only closing remains
    }
    // Reached only when phase holds a value outside the eight enumerators, since the switch covers
    // all of them; that value is handed back unchanged.
    return phase;
}

// Each flag is a plain comparison against the phase, so Starting gets all five false, Searching
// gets only marquee and Refused gets only failureLine.
TWindowLook WindowLook(TWindowPhase phase)
{
    using P = TWindowPhase;
    TWindowLook l;
    l.marquee = phase == P::Searching;
    // nextAllowed also holds in Finished, matching WindowStep where Next leads from Finished to
    // RunDue, while rows can be edited only in Listed.
    l.nextAllowed = phase == P::Listed || phase == P::Finished;
    l.rowsEditable = phase == P::Listed;
    l.failureLine = phase == P::Refused;
    // True for the three phases from the press of Next until the run's end has been shown.
    l.runUnderWay = phase == P::RunDue || phase == P::Running || phase == P::RunEnding;
    return l;
}

const char* WindowPhaseName(TWindowPhase phase)
{
    switch (phase) {
    case TWindowPhase::Starting:
        return "Starting";
    case TWindowPhase::Refused:
        return "Refused";
    case TWindowPhase::Searching:
        return "Searching";
    case TWindowPhase::Listed:
        return "Listed";
    case TWindowPhase::RunDue:
        return "RunDue";
    case TWindowPhase::Running:
        return "Running";
    case TWindowPhase::RunEnding:
        return "RunEnding";
    case TWindowPhase::Finished:
        return "Finished";
    }
    // A value outside the enumerators gets "?" rather than a null pointer.
    return "?";
}

const char* WindowEventName(TWindowEvent event)
{
    switch (event) {
    case TWindowEvent::PackageGood:
        return "PackageGood";
    case TWindowEvent::PackageRefused:
        return "PackageRefused";
    case TWindowEvent::PassEmpty:
        return "PassEmpty";
    case TWindowEvent::PassFound:
        return "PassFound";
    case TWindowEvent::Next:
        return "Next";
    case TWindowEvent::RunStarted:
        return "RunStarted";
    case TWindowEvent::AllReported:
        return "AllReported";
    case TWindowEvent::RunEnded:
        return "RunEnded";
    }
    return "?";
}
