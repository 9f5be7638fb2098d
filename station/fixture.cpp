// The life of a station's fixture: every pair of state and event, as a transition or as nothing.
#include "station/fixture.h"

namespace {

using S = TFixtureState;
using E = TFixtureEvent;
using W = TSearchWhen;

TFixtureStep Stay(S s) { return {s, kNothing, W::Unchanged}; }

// A believed board answered where the fixture had none (or another): it is the fixture's board now, recorded skipped
// when it is not chosen, programmed at once when the station may start it, else waiting.
TFixtureStep NewBoard(const TFixtureInput& in, std::uint16_t before = kNothing)
{
    if (!in.Chosen)
        return {S::Present, static_cast<std::uint16_t>(before | kTakeBoard | kRecordSkipped), W::PresentPause};
    if (in.MayStart)
        return {S::Programming, static_cast<std::uint16_t>(before | kTakeBoard | kProgram), W::Unchanged};
    return {S::Found, static_cast<std::uint16_t>(before | kTakeBoard), W::PresentPause};
}

// An identity where none was believed yet: the first on this fixture is believed once a search right after it gets
// it again (a board that was taking a frame a crash of the station cut off answers the first request wrongly).
TFixtureStep Identity(const TFixtureInput& in, std::uint16_t before = kNothing)
{
    if (!in.Believed)
        return {S::Sighted, static_cast<std::uint16_t>(before | kSight), W::AtOnce};
    return NewBoard(in, before);
}

TFixtureStep OnSearch(S s, E e, const TFixtureInput& in)
{
    switch (s) {
    case S::Programming:
    case S::Unlisted:
        return Stay(s); // no search runs in these; an outcome from before is of no use
    case S::LookingAtPort:
        // The look at the port after the failed line: the record first, then what is there now.
        switch (e) {
        case E::Answered:
            return in.SameBoard ? TFixtureStep{S::Present, kRecordProbe, W::PresentPause} : Identity(in, kRecordProbe);
        case E::NotABootloader:
            return {S::Stranger, kRecordProbe, W::AbsentCycle}; // the board it replaced has its record
        default:
            return {S::Empty, kRecordProbe, W::AbsentCycle};
        }
    default:
        break;
    }
    switch (e) {
    case E::Answered:
        switch (s) {
        case S::Sighted:
            return in.SameBoard ? NewBoard(in) : TFixtureStep{S::Sighted, kSight, W::AtOnce};
        case S::Found:
            if (!in.SameBoard)
                return Identity(in);
            return in.MayStart ? TFixtureStep{S::Programming, kProgram, W::Unchanged}
                               : TFixtureStep{S::Found, kNothing, W::PresentPause};
        case S::Present:
            return in.SameBoard ? TFixtureStep{S::Present, kNothing, W::PresentPause} : Identity(in);
        default: // Unsearched, Empty, Doubtful, Stranger: a board where none was
            return Identity(in);
        }
    case E::NotABootloader:
        switch (s) {
        case S::Doubtful:
            return {S::Stranger, kRecordStranger, W::AbsentCycle};
        case S::Stranger:
            return {S::Stranger, kNothing, W::AbsentCycle};
        default: // one wrong answer may be the rest of a cut-off frame: asked again at once
            return {S::Doubtful, kNothing, W::AtOnce};
        }
    default: // Silent, PortTrouble: nothing is there (a board that was there has left)
        return {S::Empty, kNothing, W::AbsentCycle};
    }
}

} // namespace

TFixtureStep FixtureStep(TFixtureState s, TFixtureEvent e, const TFixtureInput& in)
{
    switch (e) {
    case E::SearchDue:
        // Stopping, only the look at the port of a failed line goes on; a board waiting to be started waits.
        if (in.SearchOut || s == S::Programming || s == S::Unlisted || (in.Stopping && s != S::LookingAtPort))
            return Stay(s);
        return {s, kSearch, W::Unchanged};
    case E::Answered:
    case E::Silent:
    case E::NotABootloader:
    case E::PortTrouble:
        return OnSearch(s, e, in);
    case E::Programmed:
    case E::Failed:
        if (s != S::Programming)
            return Stay(s);
        return {S::Present, kRecordBoard, W::AtOnce};
    case E::LineFailed:
        if (s != S::Programming)
            return Stay(s);
        return {S::LookingAtPort, kNothing, W::AtOnce};
    case E::Unlisted:
        if (s == S::Programming || s == S::Unlisted)
            return Stay(s); // the worker tells how its pass ended
        // The adapter went while its board's failure was to be looked at: it was unplugged (the record says so).
        return {S::Unlisted, s == S::LookingAtPort ? kRecordProbe : kNothing, W::Unchanged};
    case E::Listed:
        if (s != S::Unlisted)
            return Stay(s);
        return {S::Unsearched, kNothing, W::AtOnce};
    case E::RecordedDone:
        // The board it knows there, done with this package: not recorded a second time while it stays (an identity
        // is still believed only once two searches agree).
        if (s != S::Unsearched)
            return Stay(s);
        return {S::Present, kTakeRecorded, W::Unchanged};
    case E::RecordedStranger:
        if (s != S::Unsearched)
            return Stay(s);
        return {S::Stranger, kNothing, W::Unchanged}; // recorded once while it stays
    case E::RecordsWritten:
        if (s == S::Found && in.MayStart)
            return {S::Programming, kProgram, W::Unchanged};
        return Stay(s);
    case E::Abandon:
        if (s == S::Programming)
            return {S::Present, kGiveUp, W::Unchanged};
        if (s == S::LookingAtPort) // the look will not come: the line is all there is to say
            return {S::Present, kRecordBoard, W::Unchanged};
        return Stay(s);
    }
    return Stay(s);
}

bool FixtureBusy(TFixtureState s) { return s == S::Programming || s == S::LookingAtPort; }

const char* FixtureStateName(TFixtureState s)
{
    static const char* const names[kFixtureStates] = {"Unsearched", "Empty",       "Sighted",       "Doubtful",
                                                      "Found",      "Programming", "LookingAtPort", "Present",
                                                      "Stranger",   "Unlisted"};
    return names[static_cast<int>(s)];
}

const char* FixtureEventName(TFixtureEvent e)
{
    static const char* const names[kFixtureEvents] = {
        "SearchDue", "Answered", "Silent", "NotABootloader", "PortTrouble",      "Programmed", "LineFailed",
        "Failed",    "Unlisted", "Listed", "RecordedDone",   "RecordedStranger", "Abandon",    "RecordsWritten"};
    return names[static_cast<int>(e)];
}
