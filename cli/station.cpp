// The production station of `nerid flash --watch`: every fixture has its own cycle of search and programming, so no
// fixture waits for another; a board is programmed once per placement and each result is written as it happens.
#include "cli/station.h"

#include "base/error.h"
#include "base/format.h"
#include "cli/commands.h"
#include "cli/flash_output.h"
#include "cli/records_file.h"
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
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

namespace {

// Discovery is read afresh this often, so that adapters plugged in later are found and unplugged ones let go.
constexpr double kListEveryMs = 1000;
// A board that answered and has had its result is asked again after this pause, to notice when it leaves.
constexpr double kPresentPauseMs = 250;
// The shortest cycle of a port where nothing answers: a port that cannot be opened fails at once.
constexpr double kAbsentCycleMs = 500;

enum class TPhase { Idle, Searching, Programming };

// One fixture: a port and the board on it.
struct TFixture {
    TPhase Phase = TPhase::Idle;
    bool Listed = true;    // in the latest port listing (named ports always are)
    bool Searched = false; // a search has reported at least once
    bool Present = false;  // a board answered at the last search
    bool Handled = false;  // that board has had its result (programmed, failed, skipped)
    bool Probing = false;  // its programming failed at a line: the next search of the port tells why, then the record
    bool Stranger = false; // something that is no bootloader answers there and has had its record
    int StrangerRun = 0;   // searches in a row that something answered, but not as a bootloader
    // The first identity on the fixture since the station started is believed only when the next search gets it again
    // (Sighted: the one seen, not yet believed); from then on, Confirmed.
    bool Confirmed = false;
    std::optional<std::uint64_t> Sighted;
    TFlashResult Board;    // the board on the port (Port, Before, State) and, once chosen, its programming
    std::optional<TPortSearch> Last;     // the latest search's outcome
    std::optional<TFlashRecord> Outcome; // the record of the board there (or of the last one, once it left)
    double SearchAt = 0;                 // the next search not before this (NowMs)
    double SearchStartMs = 0;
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

// Now as ISO 8601 UTC with milliseconds: "2026-03-04T05:06:07.089Z".
std::string UtcNow()
{
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> t{now - day};
    return Format("%.4d-%.2u-%.2uT%.2lld:%.2lld:%.2lld.%.3lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(t.hours().count()), static_cast<long long>(t.minutes().count()),
                  static_cast<long long>(t.seconds().count()), static_cast<long long>(t.subseconds().count()));
}

class TStation {
public:
    TStation(const TStationOptions& o, const TZorelBootLoaderInfo& B, const TRunLines& lines)
        : FO(o), FB(B), FLines(lines), FRecords(o.log), FShared(std::make_shared<TShared>()),
          FFixtures(FShared->Fixtures)
    {
        if (TerminalTakesSequences())
            FView.emplace(std::cout, TerminalColumns);
    }

    // Returns the exit code.
    int Run();

private:
    void ListPorts(double now);
    void StartSearch(std::size_t i, double now);
    void StartProgramming(std::size_t i);
    // A board that answered and has no result yet: programmed at once if chosen and --count allows, else reported.
    void Decide(std::size_t i, double now);
    void Take(const TEvent& e, double now);
    // Records what happened to the fixture's board (r: f.Board, or what stands for it), and shows it on the fixture.
    void Record(TFixture& f, const TFlashResult& r);
    bool Stopping() const;
    std::size_t Busy() const;
    // The head line within columns: every count, in shorter words where the full ones do not fit.
    std::string HeadLine(std::size_t columns) const;
    // The fixture's line after its name (already fitted to the port column).
    std::string FixtureLine(const TFixture& f, const std::string& name) const;
    void ClearView();
    void DrawView();

    const TStationOptions& FO;
    const TZorelBootLoaderInfo& FB;
    TRunLines FLines;
    TRecordsFile FRecords;
    std::optional<TStationView> FView; // on a terminal only
    std::shared_ptr<TShared> FShared;
    std::vector<TFixture>& FFixtures; // FShared's
    double FListAt = 0;
    double FRetryAt = 0; // the next try of the records held back
    int FProgrammed = 0, FFailed = 0, FSkipped = 0;
};

bool TStation::Stopping() const { return Interrupts() > 0 || (FO.count > 0 && FProgrammed >= FO.count); }

std::size_t TStation::Busy() const
{
    std::size_t n = 0;
    // A board whose failed line is still to be looked at has no record yet: the station waits for it too.
    for (const TFixture& f : FFixtures)
        n += f.Phase != TPhase::Idle || f.Probing;
    return n;
}

void TStation::ListPorts(double now)
{
    FListAt = now + kListEveryMs;
    const std::vector<std::string> ports = PortsToUse(FO.ports);
    for (TFixture& f : FFixtures)
        f.Listed = false;
    for (const std::string& p : ports) {
        auto it =
            std::find_if(FFixtures.begin(), FFixtures.end(), [&](const TFixture& f) { return f.Board.Port == p; });
        if (it == FFixtures.end()) {
            if (FFixtures.size() >= kMaxWorkersPerRun)
                continue; // the worker index travels in 16 bits
            FFixtures.push_back({});
            FFixtures.back().Board.Port = p;
            it = FFixtures.end() - 1;
        }
        it->Listed = true;
    }
    // An adapter that is gone has taken its board with it; one that went while its board's failure was to be looked
    // at was unplugged.
    for (TFixture& f : FFixtures)
        if (!f.Listed && f.Phase == TPhase::Idle) {
            f.Present = false;
            f.Stranger = false;
            if (f.Probing) {
                f.Probing = false;
                TPortSearch gone;
                gone.Port = f.Board.Port;
                SetOpenFailure(gone, TOpenFailure{TPortFault::NoSuchPort, 0});
                f.Board.Probe = gone;
                Record(f, f.Board);
            }
        }
}

void TStation::StartSearch(std::size_t i, double now)
{
    TFixture& f = FFixtures[i];
    std::weak_ptr<TShared> shared = FShared;
    f.SearchStartMs = now;
    f.Phase = TPhase::Searching; // a worker that cannot start reports at once, as the event queued now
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
    f.Phase = TPhase::Programming;
    const std::string failure = ::StartProgramming(
        i, f.Board.Port, FLines, FO.fast, [shared](TZorelProgBootLoaderThreadCtrl& w, const TProgReport& report) {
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

void TStation::Decide(std::size_t i, double now)
{
    TFixture& f = FFixtures[i];
    if (!FO.choice(f.Board.State)) {
        f.Handled = true;
        ++FSkipped;
        Record(f, f.Board);
        return;
    }
    if (Stopping())
        return;
    // A record that cannot be written stops the station from starting boards: it must not program what it cannot
    // record. The board waits on its fixture.
    if (FRecords.Held() > 0) {
        f.SearchAt = now + kPresentPauseMs;
        return;
    }
    std::size_t underWay = 0;
    for (const TFixture& x : FFixtures)
        underWay += x.Phase == TPhase::Programming;
    // --count: no more boards under way than are still to be programmed; the others wait on their fixtures.
    if (FO.count > 0 && FProgrammed + static_cast<int>(underWay) >= FO.count) {
        f.SearchAt = now + kPresentPauseMs;
        return;
    }
    StartProgramming(i);
}

void TStation::Take(const TEvent& e, double now)
{
    if (e.Fixture >= FFixtures.size())
        return;
    TFixture& f = FFixtures[e.Fixture];
    switch (e.Kind) {
    case TEvent::Searched: {
        f.Phase = TPhase::Idle;
        f.Searched = true;
        const bool probed = f.Probing;
        if (f.Probing) {
            // The look at the port after a failed line, as a batch takes it: refused, not answering, or port gone.
            f.Probing = false;
            f.Board.Probe = e.Search;
            Record(f, f.Board);
        }
        f.Last = e.Search;
        if (!e.Search.Ok) {
            f.Present = false; // the board has left: the next one to answer is a new placement
            f.SearchAt = std::max(now, f.SearchStartMs + kAbsentCycleMs);
            // Something that answers, but not as a bootloader: one record while it stays, in the search's words
            // (none for the board whose failed line this search looked at: it has its record). Only a second such
            // answer in a row counts: a board still taking the rest of a frame that a crash of the station cut off
            // answers the first request after it wrongly, and is searched again.
            const bool stranger = e.Search.Failure == TSearchFailure::NotABootloader;
            f.StrangerRun = stranger ? f.StrangerRun + 1 : 0;
            if (!stranger) {
                f.Stranger = false;
            } else if (probed) {
                f.Stranger = true;
            } else if (f.StrangerRun >= 2 && !f.Stranger) {
                f.Stranger = true;
                ++FFailed;
                TFlashResult r;
                r.Port = f.Board.Port;
                r.Absent = e.Search;
                Record(f, r);
            }
            break;
        }
        f.Stranger = false;
        f.StrangerRun = 0;
        // A board the station was programming when it crashed may still be taking the rest of a frame that the crash
        // cut off: its answer to the first request after that is part of that frame's and can read as an identity.
        // So the first identity on a fixture counts once a search right after it gets the same.
        if (!f.Confirmed) {
            if (f.Sighted != e.Search.DevID.dID) {
                f.Sighted = e.Search.DevID.dID;
                f.SearchAt = now;
                break;
            }
            f.Confirmed = true;
            f.Sighted.reset();
        }
        // Another ID on the port is another board, even when the swap was quicker than a search.
        if (!f.Present || e.Search.DevID.dID != f.Board.Before.dID) {
            f.Present = true;
            f.Handled = false;
            TFlashResult board;
            board.Port = f.Board.Port;
            board.Before = e.Search.DevID;
            board.State = ClassifyDevice(e.Search.DevID, FB);
            f.Board = std::move(board);
        }
        f.SearchAt = now + kPresentPauseMs;
        if (!f.Handled)
            Decide(e.Fixture, now);
        break;
    }
    case TEvent::Progress:
        break; // only the status line changes
    case TEvent::Finished:
        f.Phase = TPhase::Idle;
        f.Handled = true;
        f.Board.Programmed() ? ++FProgrammed : ++FFailed;
        // A failed line is recorded once the next search has looked at the port (at once: for the board to leave),
        // also after Ctrl-C: the board ran to its end, and its record says why it failed.
        f.Probing = f.Board.Finished && f.Board.End == TProgEnd::LineFailed;
        if (!f.Probing)
            Record(f, f.Board);
        f.SearchAt = now;
        break;
    }
}

void TStation::Record(TFixture& f, const TFlashResult& r)
{
    const std::string finished = UtcNow();
    const TFlashRecord record = ResultOf(r, *FLines.FL, *FLines.EE);
    f.Outcome = record;
    nlohmann::ordered_json j = FlashRecordJson(record, FO.package);
    j["station"] = FO.station;
    j["finished"] = finished;
    const std::string line = j.dump();
    ClearView();
    if (FO.json)
        std::cout << line << "\n";
    else
        std::cout << finished << " " << FlashRecordText(record) << "\n";
    std::cout.flush();
    FRecords.Append(line);
}

std::string TStation::HeadLine(std::size_t columns) const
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

std::string TStation::FixtureLine(const TFixture& f, const std::string& name) const
{
    const std::string id = IdText(f.Board.Before.dID);
    std::string what;
    if (f.Phase == TPhase::Programming) {
        what = Format("programming %u%%, ", static_cast<unsigned>(f.Board.Percent)) + id;
    } else if (f.Probing) {
        what = "FAIL, looking at the port: " + id;
    } else if (f.Outcome && ((f.Present && f.Handled) || f.Stranger)) {
        const TFlashRecord& o = *f.Outcome;
        if (o.Kind == TResultKind::Programmed)
            what = "PASS, " + id + ": remove the board";
        else if (o.Kind == TResultKind::Skipped)
            what = "SKIP (" + o.StateName() + "), " + id + ": remove the board";
        else
            what = "FAIL, remove the board: " + o.Words;
    } else if (f.Present) {
        // Found, not started: the station is stopping, --count is reached, or a record is held back.
        what = "waiting, " + id + (FRecords.Held() > 0 ? ": records not written" : "");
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
        what = "busy (held by another program)";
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
        if (f.Listed || f.Phase != TPhase::Idle) {
            shown.push_back(&f);
            names.push_back(PortName(f.Board.Port));
        }
    std::size_t portColumns = 4;
    for (const std::string& n : names)
        portColumns = std::max(portColumns, ColumnsOf(n));
    portColumns = std::min<std::size_t>(portColumns, std::max<std::size_t>(columns / 3, 8));
    names = DistinctNames(names, portColumns);
    std::vector<std::string> lines = {HeadLine(columns)};
    for (std::size_t k = 0; k < shown.size(); ++k)
        lines.push_back(FixtureLine(*shown[k], names[k] + std::string(portColumns - ColumnsOf(names[k]), ' ')));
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
        // Stopping, only the looks at the ports of failed lines go on: no new board is searched for.
        for (std::size_t i = 0; i < FFixtures.size(); ++i) {
            TFixture& f = FFixtures[i];
            if (f.Phase == TPhase::Idle && f.Listed && now >= f.SearchAt && (!stopping || f.Probing))
                StartSearch(i, now);
        }
        if (FRecords.Held() > 0 && now >= FRetryAt) {
            FRetryAt = now + kListEveryMs;
            ClearView(); // what the retry says on stderr starts a line of its own
            FRecords.Flush();
        }
        DrawView();
        // Until a worker reports, a Ctrl-C arrives or the next search is due.
        double wake = FListAt;
        for (const TFixture& f : FFixtures)
            if (f.Phase == TPhase::Idle && f.Listed)
                wake = std::min(wake, f.SearchAt);
        const double waitMs = std::clamp(wake - now, 1.0, 100.0);
        d.PumpUntil([&] { return !FShared->Queue.empty() || Interrupts() != seen; }, waitMs);
        if (seen == 0 && Interrupts() > 0) {
            // Said at once: nothing else on the screen changes while the boards under way finish.
            std::size_t underWay = 0;
            for (const TFixture& f : FFixtures)
                underWay += f.Phase == TPhase::Programming;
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
    for (TFixture& f : FFixtures) {
        if (f.Probing) { // the run ended before the port was looked at: the line is all there is to say
            f.Probing = false;
            Record(f, f.Board);
        }
        if (f.Phase == TPhase::Programming && !f.Board.Finished) {
            ++FFailed;
            GiveUpOn(f.Board, FLines.FL->size());
            Record(f, f.Board);
        }
    }
    ClearView();
    (FO.json ? std::cerr : std::cout) << Format("programmed %d, failed %d, skipped %d\n", FProgrammed, FFailed,
                                                FSkipped);
    std::cout.flush();
    // The last try; what still cannot be written goes to stderr, so that no record is lost.
    const bool written = FRecords.Flush();
    if (!written) {
        std::cerr << Plural(FRecords.Held(), "record", "records") << " could not be written to " << FRecords.Path()
                  << (FRecords.Held() == 1 ? "; here it is:\n" : "; here they are:\n");
        for (const std::string& r : FRecords.HeldRecords())
            std::cerr << r << "\n";
    }
    if (Interrupts() > 1)
        return 130; // a second Ctrl-C: the boards still under way were abandoned
    return FFailed > 0 || !written ? 1 : 0;
}

} // namespace

void RunStation(const TStationOptions& o, const TZorelBootLoaderInfo& B, const TRunLines& lines)
{
    TStation station(o, B, lines);
    InstallInterruptHandler();
    throw TExitCode{station.Run()};
}
