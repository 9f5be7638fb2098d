// The station's loop and what it keeps: its fixtures, its records file and the shipper, its own state
// (station/station_state.h) and the queue its workers' reports come through. The loop (station_loop.cpp) takes the
// listing, the searches' outcomes, the workers' ends and the operator's signals as events; the executor
// (station_executor.cpp) feeds them to the machines and carries out their steps. Main thread only.
#pragma once

#include "station/records_file.h"
#include "station/records_shipper.h"
#include "station/station.h"
#include "station/station_fixture.h"
#include "station/station_state.h"
#include "station/station_view.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What a worker reported, queued by its handler and taken by the station's loop. A programming worker's reports go
// into its fixture's result at once (TakeProgReport); the event only wakes the loop.
struct TStationReport {
    enum TKind { Searched, Progress, Finished } Kind;
    std::size_t Fixture = 0;
    TPortSearch Search; // Searched: what the search found
};

// Shared with the workers' handlers, which may outlive the station if a worker never reports in time.
struct TStationShared {
    std::deque<TStationReport> Queue;
    std::vector<TFixture> Fixtures;
};

class TStation {
public:
    TStation(const TStationOptions& o, const TZorelBootLoaderInfo& B, const TRunLines& lines,
             const TStationSeams& seams);

    // Runs until the station's state has Ended; returns the exit code.
    int Run();

private:
    // --- the loop (station_loop.cpp)
    // Reads the listing: new ports become fixtures (claimed against another station, taken up from their last
    // record), every fixture is told whether its adapter is listed.
    void ListPorts(double now);
    // A worker's report as the fixture's event.
    void Take(const TStationReport& r, double now);
    // The Ctrl-Cs that came since the last look, each as the station's event.
    void TakeCtrlC(double now);
    // Those, the retry of records held back, the database's refusal.
    void TakeSignalsAndRecords(double now);
    // Whether a fixture has a board under way or a failed line's look to come (what keeps a stopping station up).
    bool Busy() const;
    void DrawView();
    // The summary, the last try of the records held back, what the database has not taken; returns the exit code.
    int End();

    // --- the executor (station_executor.cpp)
    // What the station knows now for fixture f (search: the outcome that came, if one did).
    TFixtureInput InputFor(const TFixture& f, const TPortSearch* search) const;
    // Feeds event e to fixture i and carries out what its step says (recorded: the board's ID of RecordedDone).
    void Step(std::size_t i, TFixtureEvent e, double now, const TPortSearch* search = nullptr,
              std::int64_t recorded = 0);
    // Feeds every fixture an event of the whole station.
    void StepAll(TFixtureEvent e, double now);
    // Feeds the station's own state event e and carries out what its step says.
    void StepStation(TStationEvent e, double now);
    // Records what happened to the fixture's board (r: f.Board, or what stands for it), and shows it on the fixture.
    void Record(TFixture& f, const TFlashResult& r);
    // Gives the shipper (--db) the records the file has taken since.
    void ShipWritten();
    // The workers of fixture i: their reports come back through the shared queue.
    void StartSearch(std::size_t i, double now);
    void StartProgramming(std::size_t i);
    // How many boards are being programmed now.
    std::size_t UnderWay() const;
    // Removes the view, so that what is said next starts a line of its own.
    void ClearView();

    const TStationOptions& FO;
    const TZorelBootLoaderInfo& FB;
    TRunLines FLines;
    const TStationSeams& FSeams;
    std::ostream& FOut;
    std::ostream& FErr;
    TRecordsFile FRecords;
    std::optional<TStationView> FView; // on a terminal only
    std::shared_ptr<TStationShared> FShared;
    std::vector<TFixture>& FFixtures; // FShared's
    TStationState FState;
    double FListAt = 0;
    std::map<std::string, nlohmann::json> FLastRecords; // by port: the last whole record of the records file
    std::map<std::string, std::string> FOthers;         // ports another station holds: who holds it
    std::set<std::string> FSaidMissing;                 // named ports said to be missing
    double FRetryAt = 0;                                // the next try of the records held back
    std::unique_ptr<TRecordsShipper> FShipper;          // --db: ships what the records file takes
    std::deque<std::string> FToShip;                    // records given to the file, not yet to the shipper
    std::string FRefusalSaid;                           // the database's refusal last said on stderr
    int FProgrammed = 0, FFailed = 0, FSkipped = 0;
};
