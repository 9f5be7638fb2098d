// The station's head line and fixture lines, in the words and forms the view shows at each width.
#include "station/station_words.h"

#include "base/format.h"
#include "station/station_view.h"

#include <vector>

namespace {

// The counts in shorter forms, each with the records held back first.
std::string HeadCounts(const THeadCounts& c, std::size_t columns)
{
    const std::size_t held = c.Held;
    const std::vector<std::string> forms = {
        (held ? Format("RECORDS NOT WRITTEN (%zu HELD BACK), NO NEW BOARD | ", held) : std::string()) +
            Format("done %d | failed %d | skipped %d", c.Programmed, c.Failed, c.Skipped),
        (held ? Format("NOT WRITTEN: %zu, NO NEW BOARD | ", held) : std::string()) +
            Format("done %d | failed %d | skipped %d", c.Programmed, c.Failed, c.Skipped),
        (held ? Format("HELD %zu | ", held) : std::string()) +
            Format("done %d failed %d skipped %d", c.Programmed, c.Failed, c.Skipped),
        (held ? Format("H%zu ", held) : std::string()) + Format("D%d F%d S%d", c.Programmed, c.Failed, c.Skipped),
    };
    // What is programmed last, while it fits: "done 41 | failed 2 | skipped 0 | SAMPLE 1.05".
    const std::string package = " | " + c.Package;
    for (const std::string& f : forms)
        if (ColumnsOf(f + package) <= columns)
            return f + package;
    for (const std::string& f : forms)
        if (ColumnsOf(f) <= columns)
            return f;
    return forms.back();
}

std::string IdText(std::uint64_t id) { return Format("ID %.8llX", static_cast<unsigned long long>(id)); }

} // namespace

std::string HeadLine(const THeadCounts& c, std::size_t columns)
{
    // The database's trouble first: the records are safe in the file, but not where the line reads them.
    std::string db;
    if (c.Db && c.Db->Away)
        db = Format("DB: %zu not shipped, unreachable since %s | ", c.Db->Pending, c.Db->AwaySince.c_str());
    else if (c.Db && !c.Db->Refusal.empty())
        db = Format("DB: %zu not shipped, refused | ", c.Db->Pending);
    std::string head = HeadCounts(c, columns > ColumnsOf(db) ? columns - ColumnsOf(db) : 0);
    return ColumnsOf(db + head) <= columns ? db + head : head;
}

std::string PortName(const std::string& port)
{
    const auto slash = port.find_last_of("/\\");
    return port.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string FixtureLine(const TFixture& f, const std::string& name, std::size_t columns, bool held)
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
        what = "waiting, " + id + (held ? ": records not written" : "");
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
