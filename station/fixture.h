// A station's fixture as one state and one transition function, without ports, threads or clocks: the station tells
// it what happened (a search due or its outcome, its worker's end, the port listing, the last record of the station
// before this one, the records file taking records again, the station giving up) with what it knows at that moment,
// and carries out what the answer says (search, program, record, give up). Whether the station starts boards at all
// is the station's own state (station/station_state.h), given here as MayStart and Stopping. Pure functions; the
// station calls them on its main thread.
#pragma once

#include <cstdint>

enum class TFixtureState : std::uint8_t {
    Unsearched,    // listed, not searched yet
    Empty,         // nothing answers (or the port cannot be opened): searched again after a pause
    Sighted,       // an identity seen once where none was believed yet: searched again at once to be believed
    Doubtful,      // something answered once, but not as a bootloader: searched again at once
    Found,         // a board without its result waits: the station may not start it yet (Ctrl-C, --count, records)
    Programming,   // its worker runs (after the first Ctrl-C it is finishing)
    LookingAtPort, // its line failed: the next search tells why, then the record
    Present,       // the board has its result (or was skipped): asked now and then whether it is still there
    Stranger,      // something that is no bootloader answers there; recorded once while it stays
    Unlisted,      // its adapter is not in the port listing
};
constexpr int kFixtureStates = 10;

enum class TFixtureEvent : std::uint8_t {
    SearchDue,        // its next search is due by the station's clock (one still out: SearchOut)
    Answered,         // a search: a bootloader answered with its identity
    Silent,           // a search: nothing answered
    NotABootloader,   // a search: something answered, but not as a bootloader
    PortTrouble,      // a search: the port could not be opened (busy, no such port, no access)
    Programmed,       // its worker ended: programmed and reset
    LineFailed,       // its worker ended at a line that failed
    Failed,           // its worker ended otherwise (not opened, no identity, another device, reset, stopped)
    Unlisted,         // its adapter left the port listing
    Listed,           // its adapter is in the port listing again
    RecordedDone,     // at start: the last record of the port says its board is done with this package
    RecordedStranger, // at start: the last record of the port is of something that is no bootloader
    Abandon,          // the station gives up on the boards under way (a second Ctrl-C, or no report in time)
    RecordsWritten,   // the records file takes records again
};
constexpr int kFixtureEvents = 14;

// What the station knows when the event comes.
struct TFixtureInput {
    bool SameBoard = false; // Answered: the identity is the fixture's board's (or, Sighted, the one sighted)
    bool Believed = false;  // an identity was believed on this fixture before (then a new one is at once)
    bool Chosen = false;    // Answered: the board qualifies for programming (--all, --force)
    bool MayStart = false;  // a new board may be started now (not stopping, no record held back, --count not reached)
    bool Stopping = false;  // Ctrl-C or --count: no new searches but the looks at ports of failed lines
    bool SearchOut = false; // SearchDue: a search of this fixture is still out (its outcome is the next event)
};

// What the station does, in this order.
enum TFixtureAction : std::uint16_t {
    kNothing = 0,
    kRecordProbe = 1 << 0,    // the search was the look at the port: the failed board's record, with it
    kTakeBoard = 1 << 1,      // the board that answered is the fixture's board now (a new placement)
    kSight = 1 << 2,          // remember the identity as sighted, not believed yet
    kProgram = 1 << 3,        // start programming the fixture's board
    kRecordBoard = 1 << 4,    // the board's record, as its worker ended
    kRecordSkipped = 1 << 5,  // the board is not chosen: its record, skipped
    kRecordStranger = 1 << 6, // something that is no bootloader answers: its record
    kGiveUp = 1 << 7,         // the board is given up on: interrupted where it stopped, its record
    kSearch = 1 << 8,         // start a search now
    kTakeRecorded = 1 << 9,   // the board of the port's last record is the fixture's board (its ID, not yet believed)
};

// When the next search is due, counted from the step.
enum class TSearchWhen : std::uint8_t {
    Unchanged,    // as it was
    AtOnce,       // now
    PresentPause, // a board is there: asked again after a short pause, to notice when it leaves
    AbsentCycle,  // nothing is there: at the pace of an empty port
};

struct TFixtureStep {
    TFixtureState Next;
    std::uint16_t Do = kNothing; // TFixtureAction bits
    TSearchWhen When = TSearchWhen::Unchanged;
    bool operator==(const TFixtureStep&) const = default;
};

// The one transition function: what event e does to a fixture in state s. A pair that changes nothing answers
// {s, kNothing, Unchanged}.
TFixtureStep FixtureStep(TFixtureState s, TFixtureEvent e, const TFixtureInput& in);

// Whether the fixture keeps the station from ending after Ctrl-C: its board is under way or its record is to come.
bool FixtureBusy(TFixtureState s);

// Names for messages and tests.
const char* FixtureStateName(TFixtureState s);
const char* FixtureEventName(TFixtureEvent e);
