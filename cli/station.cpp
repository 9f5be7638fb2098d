// The production station of `nerid flash --watch`: every fixture has its own cycle of search and programming, so no
// fixture waits for another; a board is programmed once per placement and each result is written as it happens.
#include "cli/station.h"

#include "base/error.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "cli/fixture.h"
#include "cli/fixture_claim.h"
#include "cli/flash_output.h"
#include "cli/record_time.h"
#include "cli/records_file.h"
#include "cli/records_shipper.h"
#include "cli/station_view.h"
#include "core/dispatcher.h"
#include "core/interrupt.h"
#include "core/search.h"
#include "timing/timing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

namespace {

// Discovery is read afresh this often, so that adapters plugged in later are found and unplugged ones let go.
constexpr double kListEveryMs = 1000;
// A board that answered and has had its result is asked again after this pause, to notice when it leaves.
constexpr double kPresentPauseMs = 250;
// The shortest cycle of a port where nothing answers: a port that cannot be opened fails at once.
constexpr double kAbsentCycleMs = 500;
// At the end, how long the records not yet in the database may still be sent before the station ends without them.
constexpr double kShipGraceMs = 5000;

// One fixture: a port, the board on it, and where it stands in its life (cli/fixture.h).
struct TFixture {
    TFixtureState State = TFixtureState::Unsearched;
    bool Searching = false;              // a search worker of this fixture is out
    bool Believed = false;               // an identity was believed here since the station started
    std::int64_t Sighted = 0;            // Sighted: the identity seen once, not yet believed
    TFlashResult Board;                  // the board on the port (Port, Before, State) and, once chosen, its programming
    std::optional<TPortSearch> Last;     // the latest search's outcome
    std::optional<TFlashRecord> Outcome; // the record of the board there (or of the last one, once it left)
    double SearchAt = 0;                 // the next search not before this (NowMs)
    double SearchStartMs = 0;
    std::optional<TFixtureClaim> Claim;  // this station's claim on the port, for as long as it runs
};

// What a worker reported, queued by its handler and taken by the station's loop. A programming worker's reports go
// into its fixture's result at once (TakeProgReport); the event only wakes the loop.
struct TEvent {
    enum TKind { Searched, Progress, Finished } Kind;
    std::size_t Fixture = 0;
    TPortSearch Search; // Searched: what the search found
};

// Shared with the handlers, which may outlive the station if a worker never reports in time.
struct TShared {
    std::deque<TEvent> Queue;
    std::vector<TFixture> Fixtures;
};

class TStation {
public:
    TStation(const TStationOptions& o, const TZorelBootLoaderInfo& B, const TRunLines& lines)
        : FO(o), FB(B), FLines(lines), FRecords(o.log), FShared(std::make_shared<TShared>()),
          FFixtures(FShared->Fixtures)
    {
        if (TerminalTakesSequences())
            FView.emplace(std::cout, TerminalColumns);
        std::vector<std::string> records = ReadLastRecords();
        // The records already in the file go first: the database keeps what it has and takes what it lacks.
        if (!o.db.empty())
            FShipper = std::make_unique<TRecordsShipper>(o.db, std::move(records));
    }

    // Returns the exit code.
    int Run();

private:
    // A station started again over its records file (after a crash, or a stop) takes up where the last one left each
    // fixture: a board whose last record on its port says it is done with this package is the one it knows there, so
    // that it is not recorded a second time (it would read as "skipped"). Returns the file's whole records, as lines.
    std::vector<std::string> ReadLastRecords();
    // Whether a record from the records file says its board is done with this station's package: programmed, or
    // skipped, with the same package. A restart programs every other board it finds.
    bool Done(const nlohmann::json& r) const;
    void ListPorts(double now);
    void StartSearch(std::size_t i, double now);
    void StartProgramming(std::size_t i);
    // What the station knows now for fixture f (search: the outcome that came, if one did).
    TFixtureInput InputFor(const TFixture& f, const TPortSearch* search) const;
    // Feeds event e to fixture i and carries out what its step says.
    void Step(std::size_t i, TFixtureEvent e, double now, const TPortSearch* search = nullptr);
    // Feeds every fixture an event of the whole station (Ctrl-C, the records file).
    void StepAll(TFixtureEvent e, double now);
    void Take(const TEvent& e, double now);
    // Records what happened to the fixture's board (r: f.Board, or what stands for it), and shows it on the fixture.
    void Record(TFixture& f, const TFlashResult& r);
    bool Stopping() const;
    std::size_t Busy() const;
    // The head line within columns: the database's trouble (--db), every count, in shorter words where the full ones
    // do not fit.
    std::string HeadLine(std::size_t columns) const;
    std::string HeadCounts(std::size_t columns) const;
    // The fixture's line after its name (already fitted to the port column), within columns where a shorter form
    // that keeps the board's ID fits.
    std::string FixtureLine(const TFixture& f, const std::string& name, std::size_t columns) const;
    void ClearView();
    void DrawView();
    // Gives the shipper (--db) the records the file has taken since.
    void ShipWritten();

    const TStationOptions& FO;
    const TZorelBootLoaderInfo& FB;
    TRunLines FLines;
    TRecordsFile FRecords;
    std::optional<TStationView> FView; // on a terminal only
    std::shared_ptr<TShared> FShared;
    std::vector<TFixture>& FFixtures; // FShared's
    double FListAt = 0;
    std::map<std::string, nlohmann::json> FLastRecords; // by port: the last whole record of the records file
    std::map<std::string, std::string> FOthers;          // ports another station holds: who holds it
    std::set<std::string> FSaidMissing;                  // named ports said to be missing
    double FRetryAt = 0;    // the next try of the records held back
    bool FHeldSaid = false; // the fixtures were told that records are held back
    bool FOutputLost = false; // standard output failed: what was meant for it goes to stderr from then on
    std::unique_ptr<TRecordsShipper> FShipper; // --db: ships what the records file takes
    std::deque<std::string> FToShip;           // records given to the file, not yet to the shipper
    std::string FRefusalSaid;                  // the database's refusal last said on stderr
    int FProgrammed = 0, FFailed = 0, FSkipped = 0;
};

bool TStation::Stopping() const
{
    return Interrupts() > 0 || (FO.count > 0 && FProgrammed >= FO.count) || (FOutputLost && FO.log.empty());
}

std::size_t TStation::Busy() const
{
    std::size_t n = 0;
    for (const TFixture& f : FFixtures)
        n += FixtureBusy(f.State);
    return n;
}

std::vector<std::string> TStation::ReadLastRecords()
{
    std::vector<std::string> records;
    if (FO.log.empty())
        return records;
    std::ifstream in(Utf8Path(FO.log), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // A line a crash cut off is no record (nor is an object without a result, which the database could not
        // take and would hold up the records behind it).
        const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
        if (!r.is_object() || !r.contains("result"))
            continue;
        if (r.contains("port") && r["port"].is_string())
            FLastRecords[r["port"].get<std::string>()] = r;
        records.push_back(std::move(line));
    }
    return records;
}

bool TStation::Done(const nlohmann::json& r) const
{
    const std::string result = r.value("result", "");
    const std::string state = r.value("state", "");
    if ((result != "programmed" && result != "skipped") || state == "absent")
        return false;
    // Skipped, but this station programs boards in that state (--all, --force): not done.
    if (result == "skipped") {
        const TDeviceState s = state == "not supported"  ? TDeviceState::NotSupported
                               : state == "not required" ? TDeviceState::NotRequired
                                                         : TDeviceState::Needed;
        if (FO.choice(s))
            return false;
    }
    const auto p = r.find("package");
    if (p == r.end() || !p->is_object())
        return false;
    // The same package: every field the station writes into its own records (name, version, checksum, digest).
    for (const auto& [key, value] : FO.package.items()) {
        const auto field = p->find(key);
        if (field == p->end() || field->dump() != value.dump())
            return false;
    }
    return true;
}

void TStation::ListPorts(double now)
{
    FListAt = now + kListEveryMs;
    const std::vector<std::string> ports = PortsToUse(FO.ports);
    std::vector<bool> listed(FFixtures.size(), false);
    for (const std::string& p : ports) {
        auto it =
            std::find_if(FFixtures.begin(), FFixtures.end(), [&](const TFixture& f) { return f.Board.Port == p; });
        if (it == FFixtures.end()) {
            if (FFixtures.size() >= kMaxWorkersPerRun)
                continue; // the worker index travels in 16 bits
            // Another station of this computer works this port: left alone, said once, asked again each listing
            // (it is this station's once the other has ended).
            std::string holder;
            std::optional<TFixtureClaim> claim = TFixtureClaim::Take(p, FO.station, holder);
            if (!claim) {
                const auto [other, fresh] = FOthers.insert_or_assign(p, holder);
                if (fresh) {
                    ClearView();
                    std::cerr << p << " is a fixture of another station"
                              << (holder.empty() ? std::string() : " (" + holder + ")")
                              << ": this station leaves it alone\n";
                }
                continue;
            }
            FOthers.erase(p);
            FFixtures.push_back({});
            TFixture& f = FFixtures.back();
            f.Board.Port = p;
            f.Claim = std::move(claim);
            listed.push_back(true);
            if (const auto last = FLastRecords.find(p); last != FLastRecords.end()) {
                const nlohmann::json& r = last->second;
                if (r.value("result", "") == "not a bootloader") {
                    f.State = TFixtureState::Stranger; // recorded once while it stays
                } else if (Done(r) && r.contains("id") && r["id"].is_number_integer()) {
                    // The board it knows there, done with this package; an identity is still believed only once two
                    // searches agree. Any other last record (failed, interrupted, another package's) leaves the
                    // fixture unsearched: that board still needs programming.
                    f.State = TFixtureState::Present;
                    f.Board.Before.dID = r["id"].get<std::int64_t>();
                }
            }
            continue;
        }
        listed[static_cast<std::size_t>(it - FFixtures.begin())] = true;
    }
    // An adapter that is gone has taken its board with it; one that went while its board's failure was to be looked
    // at was unplugged.
    for (std::size_t i = 0; i < FFixtures.size(); ++i)
        Step(i, listed[i] ? TFixtureEvent::Listed : TFixtureEvent::Unlisted, now);
}

void TStation::StartSearch(std::size_t i, double now)
{
    TFixture& f = FFixtures[i];
    std::weak_ptr<TShared> shared = FShared;
    f.SearchStartMs = now;
    f.Searching = true; // a worker that cannot start reports at once, as the event queued now
    ::StartSearch(i, f.Board.Port, [shared, i](TPortSearch r) {
        if (const auto q = shared.lock())
            q->Queue.push_back({TEvent::Searched, i, std::move(r)});
    });
}

void TStation::StartProgramming(std::size_t i)
{
    TFixture& f = FFixtures[i];
    std::weak_ptr<TShared> shared = FShared;
    f.Board.Chosen = true;
    const std::string failure = ::StartProgramming(
        i, f.Board.Port, f.Board.Before.dID, FLines, FO.fast,
        [shared](TZorelProgBootLoaderThreadCtrl& w, const TProgReport& report) {
            const auto q = shared.lock();
            if (!q || report.Row >= q->Fixtures.size() || q->Fixtures[report.Row].Board.Finished)
                return;
            const bool last = TakeProgReport(q->Fixtures[report.Row].Board, w, report);
            q->Queue.push_back({last ? TEvent::Finished : TEvent::Progress, report.Row, {}});
        });
    if (!failure.empty()) {
        // As a worker that failed at once: its result is the event queued here.
        f.Board.NotStarted = failure;
        FShared->Queue.push_back({TEvent::Finished, i, {}});
    }
}

TFixtureInput TStation::InputFor(const TFixture& f, const TPortSearch* search) const
{
    TFixtureInput in;
    in.Believed = f.Believed;
    in.Stopping = Stopping();
    std::size_t underWay = 0;
    for (const TFixture& x : FFixtures)
        underWay += x.State == TFixtureState::Programming;
    // A record that cannot be written stops the station from starting boards: it must not program what it cannot
    // record. --count: no more boards under way than are still to be programmed.
    in.MayStart = !in.Stopping && FRecords.Held() == 0 &&
                  (FO.count == 0 || FProgrammed + static_cast<int>(underWay) < FO.count);
    if (search && search->Ok) {
        const auto id = search->DevID.dID;
        in.SameBoard = f.State == TFixtureState::Sighted ? id == f.Sighted : id == f.Board.Before.dID;
        in.Chosen = FO.choice(ClassifyDevice(search->DevID, FB));
    } else {
        in.Chosen = FO.choice(f.Board.State);
    }
    return in;
}

void TStation::Step(std::size_t i, TFixtureEvent e, double now, const TPortSearch* search)
{
    TFixture& f = FFixtures[i];
    const TFixtureStep step = FixtureStep(f.State, e, InputFor(f, search));
    f.State = step.Next;
    switch (step.When) {
    case TSearchWhen::Unchanged:
        break;
    case TSearchWhen::AtOnce:
        f.SearchAt = now;
        break;
    case TSearchWhen::PresentPause:
        f.SearchAt = now + kPresentPauseMs;
        break;
    case TSearchWhen::AbsentCycle:
        f.SearchAt = std::max(now, f.SearchStartMs + kAbsentCycleMs);
        break;
    }
    if (step.Do & kRecordProbe) {
        // The look at the port after a failed line, as a batch takes it: refused, not answering, or port gone (also
        // when the adapter left the listing meanwhile).
        if (search) {
            f.Board.Probe = *search;
        } else {
            TPortSearch gone;
            gone.Port = f.Board.Port;
            SetOpenFailure(gone, TOpenFailure{TPortFault::NoSuchPort, 0});
            f.Board.Probe = gone;
        }
        Record(f, f.Board);
    }
    if (step.Do & kSight)
        f.Sighted = search ? search->DevID.dID : 0;
    if ((step.Do & kTakeBoard) && search) {
        // Another ID on the port is another board, even when the swap was quicker than a search.
        f.Believed = true;
        TFlashResult board;
        board.Port = f.Board.Port;
        board.Before = search->DevID;
        board.State = ClassifyDevice(search->DevID, FB);
        f.Board = std::move(board);
    }
    if (step.Do & kProgram)
        StartProgramming(i);
    if (step.Do & kRecordBoard)
        Record(f, f.Board);
    if (step.Do & kRecordSkipped) {
        ++FSkipped;
        Record(f, f.Board);
    }
    if (step.Do & kRecordStranger) {
        ++FFailed;
        TFlashResult r;
        r.Port = f.Board.Port;
        r.Absent = search ? *search : TPortSearch{};
        Record(f, r);
    }
    if (step.Do & kGiveUp) {
        ++FFailed;
        GiveUpOn(f.Board, FLines.FL->size());
        Record(f, f.Board);
    }
    if (step.Do & kSearch)
        StartSearch(i, now);
}

void TStation::StepAll(TFixtureEvent e, double now)
{
    for (std::size_t i = 0; i < FFixtures.size(); ++i)
        Step(i, e, now);
}

void TStation::Take(const TEvent& e, double now)
{
    if (e.Fixture >= FFixtures.size())
        return;
    TFixture& f = FFixtures[e.Fixture];
    switch (e.Kind) {
    case TEvent::Searched: {
        f.Searching = false;
        f.Last = e.Search;
        // A named port that is not there is a mistyped --port as often as an adapter not yet plugged in: said at once
        // where no view shows it, once.
        if (!FView && !FO.ports.empty() && !e.Search.Ok && e.Search.Failure == TSearchFailure::NoSuchPort &&
            FSaidMissing.insert(f.Board.Port).second)
            std::cerr << f.Board.Port << ": no such port (mistyped?); the station keeps looking for it\n";
        TFixtureEvent what = TFixtureEvent::Silent;
        if (e.Search.Ok)
            what = TFixtureEvent::Answered;
        else if (e.Search.Failure == TSearchFailure::NotABootloader)
            what = TFixtureEvent::NotABootloader;
        else if (e.Search.Failure != TSearchFailure::NotResponding)
            what = TFixtureEvent::PortTrouble;
        Step(e.Fixture, what, now, &e.Search);
        break;
    }
    case TEvent::Progress:
        break; // only the status line changes
    case TEvent::Finished:
        f.Board.Programmed() ? ++FProgrammed : ++FFailed;
        Step(e.Fixture,
             f.Board.Programmed() ? TFixtureEvent::Programmed
             : f.Board.Finished && f.Board.End == TProgEnd::LineFailed && !f.Board.Interrupted
                 ? TFixtureEvent::LineFailed
                 : TFixtureEvent::Failed,
             now);
        break;
    }
}

void TStation::Record(TFixture& f, const TFlashResult& r)
{
    const std::string finished = RecordTime(std::chrono::system_clock::now());
    const TFlashRecord record = ResultOf(r, *FLines.FL, *FLines.EE);
    f.Outcome = record;
    nlohmann::ordered_json j = FlashRecordJson(record, FO.package);
    j["station"] = FO.station;
    j["finished"] = finished;
    const std::string line = j.dump();
    ClearView();
    if (!FOutputLost) {
        if (FO.json)
            std::cout << line << "\n";
        else
            std::cout << finished << " " << FlashRecordText(record) << "\n";
        std::cout.flush();
        if (!std::cout) {
            // A closed pipe (the reader went away) or a full disk behind a redirection: said once. Without a
            // records file nobody receives the records now: the station starts no new board, gives every record
            // from this one on to stderr and ends with 1.
            FOutputLost = true;
            std::cerr << (FO.log.empty() ? "standard output cannot be written (its reader is gone?): the records "
                                           "follow here, no new board is started\n"
                                         : "standard output cannot be written (its reader is gone?): the records go "
                                           "on to " + FRecords.Path() + " only\n");
        }
    }
    if (FOutputLost && FO.log.empty())
        std::cerr << line << "\n";
    FToShip.push_back(line);
    FRecords.Append(line);
    ShipWritten();
}

void TStation::ShipWritten()
{
    // The records held back are the newest: whatever is before them is in the file now.
    while (FToShip.size() > FRecords.Held()) {
        if (FShipper)
            FShipper->Add(FToShip.front());
        FToShip.pop_front();
    }
}

std::string TStation::HeadLine(std::size_t columns) const
{
    // The database's trouble first: the records are safe in the file, but not where the line reads them.
    std::string db;
    if (FShipper) {
        const TShipState s = FShipper->State();
        if (s.Away)
            db = Format("DB: %zu not shipped, unreachable since %s | ", s.Pending, s.AwaySince.c_str());
        else if (!s.Refusal.empty())
            db = Format("DB: %zu not shipped, refused | ", s.Pending);
    }
    std::string head = HeadCounts(columns > ColumnsOf(db) ? columns - ColumnsOf(db) : 0);
    return ColumnsOf(db + head) <= columns ? db + head : head;
}

std::string TStation::HeadCounts(std::size_t columns) const
{
    const std::size_t held = FRecords.Held();
    const std::vector<std::string> forms = {
        (held ? Format("RECORDS NOT WRITTEN (%zu HELD BACK), NO NEW BOARD | ", held) : std::string()) +
            Format("done %d | failed %d | skipped %d", FProgrammed, FFailed, FSkipped),
        (held ? Format("NOT WRITTEN: %zu, NO NEW BOARD | ", held) : std::string()) +
            Format("done %d | failed %d | skipped %d", FProgrammed, FFailed, FSkipped),
        (held ? Format("HELD %zu | ", held) : std::string()) +
            Format("done %d failed %d skipped %d", FProgrammed, FFailed, FSkipped),
        (held ? Format("H%zu ", held) : std::string()) + Format("D%d F%d S%d", FProgrammed, FFailed, FSkipped),
    };
    // What is programmed last, while it fits: "done 41 | failed 2 | skipped 0 | SAMPLE 1.05".
    const std::string package =
        " | " + FO.package.value("name", std::string()) + " " + FO.package.value("version", std::string());
    for (const std::string& f : forms)
        if (ColumnsOf(f + package) <= columns)
            return f + package;
    for (const std::string& f : forms)
        if (ColumnsOf(f) <= columns)
            return f;
    return forms.back();
}

// A port's name without its folder, as the view shows it.
std::string PortName(const std::string& port)
{
    const auto slash = port.find_last_of("/\\");
    return port.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string IdText(std::uint64_t id) { return Format("ID %.8llX", static_cast<unsigned long long>(id)); }

std::string TStation::FixtureLine(const TFixture& f, const std::string& name, std::size_t columns) const
{
    const std::string id = IdText(f.Board.Before.dID);
    std::string what;
    using S = TFixtureState;
    if (f.State == S::Programming) {
        what = Format("programming %u%%, ", static_cast<unsigned>(f.Board.Percent)) + id;
    } else if (f.State == S::LookingAtPort) {
        what = "FAIL, looking at the port: " + id;
    } else if (f.Outcome && (f.State == S::Present || f.State == S::Stranger)) {
        const TFlashRecord& o = *f.Outcome;
        // The ID stays in sight on a narrow terminal: the words around it go first.
        std::vector<std::string> forms;
        if (o.Kind == TResultKind::Programmed)
            forms = {"PASS, " + id + ": remove the board", "PASS, " + id + ": remove", "PASS, " + id};
        else if (o.Kind == TResultKind::Skipped)
            forms = {"SKIP (" + o.StateName() + "), " + id + ": remove the board", "SKIP, " + id + ": remove the board",
                     "SKIP, " + id + ": remove", "SKIP, " + id};
        else
            forms = {"FAIL, remove the board: " + o.Words};
        what = forms.back();
        for (const std::string& form : forms)
            if (ColumnsOf(name + "  " + form) <= columns) {
                what = form;
                break;
            }
    } else if (f.State == S::Present) {
        // Known from the records file of the station before this one: its record is there.
        what = "recorded before the restart, " + id + ": remove the board";
    } else if (f.State == S::Found) {
        // Found, not started: the station is stopping, --count is reached, or a record is held back.
        what = "waiting, " + id + (FRecords.Held() > 0 ? ": records not written" : "");
    } else if (f.State == S::Sighted || f.State == S::Doubtful) {
        what = "searching";
    } else if (!f.Last) {
        what = "searching";
    } else if (f.Last->Failure == TSearchFailure::NotResponding) {
        // The last board's result stays in sight: a board that went silent after failing reads as empty.
        what = "empty";
        if (f.Outcome) {
            const TResultKind k = f.Outcome->Kind;
            what += k == TResultKind::Programmed ? "; last: PASS"
                    : k == TResultKind::Skipped  ? "; last: SKIP"
                                                 : "; last: FAIL";
            if (!f.Outcome->Absent)
                what += ", " + IdText(f.Outcome->Id);
        }
    } else if (f.Last->Failure == TSearchFailure::Busy) {
        what = SearchWords(*f.Last);
    } else if (f.Last->Failure == TSearchFailure::NoSuchPort) {
        what = "no such port";
    } else {
        what = SearchWords(*f.Last);
    }
    return name + "  " + what;
}

void TStation::ClearView()
{
    if (FView)
        FView->Clear();
}

void TStation::DrawView()
{
    if (!FView)
        return;
    const std::size_t columns = ViewColumns(FView->Columns());
    // The ports' column as wide as the longest name, within reason (a third of the line): a long name is cut to what
    // tells it from the others, the state is what matters.
    std::vector<const TFixture*> shown;
    std::vector<std::string> names;
    for (const TFixture& f : FFixtures)
        if (f.State != TFixtureState::Unlisted) {
            shown.push_back(&f);
            names.push_back(PortName(f.Board.Port));
        }
    std::size_t portColumns = 4;
    for (const auto& [port, holder] : FOthers)
        names.push_back(PortName(port));
    for (const std::string& n : names)
        portColumns = std::max(portColumns, ColumnsOf(n));
    portColumns = std::min<std::size_t>(portColumns, std::max<std::size_t>(columns / 3, 8));
    names = DistinctNames(names, portColumns);
    std::vector<std::string> lines = {HeadLine(columns)};
    for (std::size_t k = 0; k < shown.size(); ++k)
        lines.push_back(
            FixtureLine(*shown[k], names[k] + std::string(portColumns - ColumnsOf(names[k]), ' '), columns));
    std::size_t k = shown.size();
    for (const auto& [port, holder] : FOthers) {
        lines.push_back(names[k] + std::string(portColumns - ColumnsOf(names[k]), ' ') + "  another station's" +
                        (holder.empty() ? std::string() : " (" + holder + ")"));
        ++k;
    }
    FView->Draw(lines);
}

int TStation::Run()
{
    TPumpedDispatcher& d = ToolDispatcher();
    TStopWait stop(kStopWaitMs);
    int seen = 0;
    for (;;) {
        double now = NowMs();
        const bool stopping = Stopping();
        if (stopping && (Busy() == 0 || stop.Abandon(true)))
            break;
        if (!stopping && now >= FListAt)
            ListPorts(now);
        // Each fixture whose search is due says whether it searches (stopping, only the looks at the ports of failed
        // lines go on).
        for (std::size_t i = 0; i < FFixtures.size(); ++i)
            if (!FFixtures[i].Searching && now >= FFixtures[i].SearchAt)
                Step(i, TFixtureEvent::SearchDue, now);
        if (FRecords.Held() > 0 && !FHeldSaid) {
            FHeldSaid = true;
            StepAll(TFixtureEvent::RecordsHeld, now);
        }
        if (FRecords.Held() > 0 && now >= FRetryAt) {
            FRetryAt = now + kListEveryMs;
            ClearView(); // what the retry says on stderr starts a line of its own
            if (FRecords.Flush()) {
                FHeldSaid = false;
                StepAll(TFixtureEvent::RecordsWritten, now);
            }
            ShipWritten();
        }
        if (FShipper) {
            // A refusal that starts mid-run (a password changed, a privilege taken) is said once; programming goes on.
            const TShipState s = FShipper->State();
            if (!s.Refusal.empty() && s.Refusal != FRefusalSaid) {
                ClearView();
                std::cerr << s.Refusal << " (the records stay in " << FRecords.Path() << ")\n";
            }
            FRefusalSaid = s.Refusal;
        }
        DrawView();
        // Until a worker reports, a Ctrl-C arrives or the next search is due.
        double wake = FListAt;
        for (const TFixture& f : FFixtures)
            if (!f.Searching && f.State != TFixtureState::Programming && f.State != TFixtureState::Unlisted)
                wake = std::min(wake, f.SearchAt);
        const double waitMs = std::clamp(wake - now, 1.0, 100.0);
        d.PumpUntil([&] { return !FShared->Queue.empty() || Interrupts() != seen; }, waitMs);
        if (seen == 0 && Interrupts() > 0) {
            // Said at once: nothing else on the screen changes while the boards under way finish.
            std::size_t underWay = 0;
            for (const TFixture& f : FFixtures)
                underWay += f.State == TFixtureState::Programming;
            StepAll(TFixtureEvent::Interrupt, NowMs());
            ClearView();
            std::cerr << (underWay > 0 ? "finishing " + Plural(underWay, "board", "boards") +
                                             " under way; Ctrl-C again to abandon them (they are left unreset)\n"
                                       : std::string("stopping: no board is under way\n"));
        }
        seen = Interrupts();
        now = NowMs();
        while (!FShared->Queue.empty()) {
            const TEvent e = std::move(FShared->Queue.front());
            FShared->Queue.pop_front();
            stop.Heard();
            Take(e, now);
        }
    }
    // Reports that came in with the last pump, then the boards whose workers were abandoned: not programmed, and on
    // the record as such.
    while (!FShared->Queue.empty()) {
        const TEvent e = std::move(FShared->Queue.front());
        FShared->Queue.pop_front();
        Take(e, NowMs());
    }
    StepAll(TFixtureEvent::Abandon, NowMs());
    ClearView();
    (FO.json || FOutputLost ? std::cerr : std::cout)
        << Format("programmed %d, failed %d, skipped %d\n", FProgrammed, FFailed, FSkipped);
    std::cout.flush();
    // The last try; what still cannot be written goes to stderr, so that no record is lost.
    const bool written = FRecords.Flush();
    ShipWritten();
    if (FShipper) {
        // What the database has not taken by now is in the file: said, and sent by the next station or nerid ship.
        if (const std::size_t left = FShipper->Finish(kShipGraceMs))
            std::cerr << Plural(static_cast<long long>(left), "record", "records")
                      << " not shipped to the database yet: " << (left == 1 ? "it is" : "they are") << " in "
                      << FRecords.Path() << " (the next start ships them, or nerid ship " << FRecords.Path()
                      << " --db ...)\n";
    }
    if (!written) {
        std::cerr << Plural(FRecords.Held(), "record", "records") << " could not be written to " << FRecords.Path()
                  << (FRecords.Held() == 1 ? "; here it is:\n" : "; here they are:\n");
        for (const std::string& r : FRecords.HeldRecords())
            std::cerr << r << "\n";
    }
    if (Interrupts() > 1)
        return 130; // a second Ctrl-C: the boards still under way were abandoned
    // Records that went to stderr because nobody read them from standard output count as undelivered.
    return FFailed > 0 || !written || (FOutputLost && FO.log.empty()) ? 1 : 0;
}

} // namespace

void RunStation(const TStationOptions& o, const TZorelBootLoaderInfo& B, const TRunLines& lines)
{
    TStation station(o, B, lines);
    InstallInterruptHandler();
    throw TExitCode{station.Run()};
}
