// The station's own life as one state and one transition function, without ports, threads or clocks: whether it
// starts new boards, finishes the ones under way or gives up on them, whether its records are held back and whether
// anybody reads its standard output. Its fixtures each have their own life (station/fixture.h); the station tells
// them what its step says. Pure functions; the station calls them on its main thread.
#pragma once

#include <cstdint>

enum class TStationRun : std::uint8_t {
    Running,    // lists its ports, searches them and starts the boards it finds
    Finishing,  // starts no new board: the boards under way end in their own words (and a failed line's look)
    Abandoning, // a second Ctrl-C: the lines under way get a moment to end, then their boards are given up on
    Ended,      // nothing is under way any more (or it was given up on): the summary, the last records, the exit
};
constexpr int kStationRuns = 4;

// Where the records go besides the records file.
enum class TRecordsOut : std::uint8_t {
    Stdout,   // standard output, as they are made
    FileOnly, // standard output cannot be written (its reader is gone): the records file has them
    Stderr,   // standard output cannot be written and there is no records file: stderr, and no new board
};

struct TStationState {
    TStationRun Run = TStationRun::Running;
    int CtrlC = 0;     // Ctrl-Cs taken: the first finishes, the second abandons, any later one changes nothing
    bool Held = false; // a record could not be written: no new board until the file takes it
    TRecordsOut Out = TRecordsOut::Stdout;
    bool operator==(const TStationState&) const = default;
};

enum class TStationEvent : std::uint8_t {
    CtrlC,          // an interrupt arrived (SIGINT, SIGTERM, SIGHUP; the console's Ctrl-C and Ctrl-Break)
    CountReached,   // --count boards are programmed
    OutputLost,     // a write to standard output failed
    RecordHeld,     // a record could not be written to the records file
    RecordsWritten, // the records held back are written now
    Idle,           // no fixture has a board under way or a failed line's look to come
    WaitOver, // the boards under way did not end in time (a second Ctrl-C's grace, or no report for the stop wait)
};
constexpr int kStationEvents = 7;

// What the station knows when the event comes.
struct TStationInput {
    bool HasLog = false; // a records file takes every record (--log)
};

// What the station does, in this order.
enum TStationAction : std::uint16_t {
    kStationNothing = 0,
    kSayFinishing = 1 << 0,  // "finishing N boards under way; Ctrl-C again ..." (or "stopping: no board is under way")
    kSayOutputLost = 1 << 1, // standard output cannot be written: where the records go from now on
    kTellWritten = 1 << 2,   // the fixtures: the records file takes records again (a waiting board may start)
    kAbandonBoards = 1 << 3, // the fixtures: the boards under way are given up on, each recorded where it stopped
};

struct TStationStep {
    TStationState Next;
    std::uint16_t Do = kStationNothing; // TStationAction bits
};

// The one transition function: what event e does to a station in state s.
TStationStep StationStep(const TStationState& s, TStationEvent e, const TStationInput& in);

// Whether the station may start a new board now (its fixtures' MayStart, before --count's share).
bool StationMayStart(const TStationState& s);
// Whether the station is stopping: no search but the looks at failed lines' ports, no new board.
bool StationStopping(const TStationState& s);
// The station's exit code once Ended: 130 after a second Ctrl-C; else 1 when a board failed, a record could not be
// written, or the records went to stderr because nobody read them; else 0.
int StationExitCode(const TStationState& s, bool boardFailed, bool allWritten);

// Names for messages and tests.
const char* StationRunName(TStationRun r);
const char* StationEventName(TStationEvent e);
