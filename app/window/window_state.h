// The updater window's life as one state and one transition function: what the window is doing (TWindowPhase), what
// can happen to it (TWindowEvent), the phase each event leads to (WindowStep) and what each phase shows and allows
// (WindowLook). The window keeps the phase and asks these two functions; the timers, the workers' reports and the
// controls only bring events. Pure functions, no toolkit; the page's life (web/src/engine/page_state.ts) is its twin.
#pragma once

#include <array>
#include <cstdint>

enum class TWindowPhase : std::uint8_t {
    Starting,  // the window is up, its package not yet read
    Refused,   // the package failed a check: the red line, nothing more happens but closing
    Searching, // search passes follow each other until one finds a device
    Listed,    // the devices found are listed; the user picks rows and presses Next
    RunDue,    // Next was pressed: the run starts 100 ms later, with the rows checked then
    Running,   // programming workers (and the looks at failed devices' ports) are under way
    RunEnding, // every worker has reported: the run's words come 100 ms later
    Finished,  // the run's words are shown; rows still checked (a device whose worker could not start) may run again
};

enum class TWindowEvent : std::uint8_t {
    PackageGood,    // the start checks passed, the cut into lines included
    PackageRefused, // a start check failed
    PassEmpty,      // a search pass ended without a device
    PassFound,      // a search pass ended with devices: they are listed
    Next,           // Next was pressed (or Enter)
    RunStarted,     // the run's workers were started (none, when no row was checked any more)
    AllReported,    // the last worker or look of the run reported
    RunEnded,       // the run's end was shown
};

inline constexpr std::array kWindowPhases{TWindowPhase::Starting, TWindowPhase::Refused,  TWindowPhase::Searching,
                                          TWindowPhase::Listed,   TWindowPhase::RunDue,   TWindowPhase::Running,
                                          TWindowPhase::RunEnding, TWindowPhase::Finished};
inline constexpr std::array kWindowEvents{TWindowEvent::PackageGood, TWindowEvent::PackageRefused,
                                          TWindowEvent::PassEmpty,   TWindowEvent::PassFound,
                                          TWindowEvent::Next,        TWindowEvent::RunStarted,
                                          TWindowEvent::AllReported, TWindowEvent::RunEnded};

// The phase after event in phase; the same phase where the event means nothing there (a click that the toolkit let
// through on a button being disabled, a report after its run).
TWindowPhase WindowStep(TWindowPhase phase, TWindowEvent event);

// What a phase shows and allows.
struct TWindowLook {
    bool marquee = false;      // the bar moves without a position: a search is going on
    bool nextAllowed = false;  // Next takes a press while some row is checked
    bool rowsEditable = false; // rows keep what their device's state gave them; otherwise every row is inert
    bool failureLine = false;  // the status line is the red start-failure line, in English
    bool runUnderWay = false;  // a run holds the devices' ports: no second run, no search
    bool operator==(const TWindowLook&) const = default;
};
TWindowLook WindowLook(TWindowPhase phase);

// The phase's name, for test output.
const char* WindowPhaseName(TWindowPhase phase);
const char* WindowEventName(TWindowEvent event);
