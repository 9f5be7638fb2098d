// What the station keeps of one fixture: its port, the board on it, where it stands in its life (station/fixture.h),
// and when it is searched next. Main thread only.
#pragma once

#include "core/flash_result.h"
#include "core/search.h"
#include "station/fixture.h"
#include "station/fixture_claim.h"

#include <cstdint>
#include <optional>

struct TFixture {
    TFixtureState State = TFixtureState::Unsearched;
    bool Searching = false;          // a search worker of this fixture is out (its outcome is the next event)
    bool Believed = false;           // an identity was believed here since the station started
    std::int64_t Sighted = 0;        // Sighted: the identity seen once, not yet believed
    TFlashResult Board;              // the board on the port (Port, Before, State) and, once chosen, its programming
    std::optional<TPortSearch> Last; // the latest search's outcome
    std::optional<TFlashRecord> Outcome; // the record of the board there (or of the last one, once it left)
    double SearchAt = 0;                 // the next search not before this (the station's clock, ms)
    double SearchStartMs = 0;
    std::optional<TFixtureClaim> Claim; // this station's claim on the port, for as long as it runs
};
