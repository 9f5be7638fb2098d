// nerid line: a line's shift from its records database: per station and per fixture the results, the yield, the
// boards an hour, and the failure reasons ranked, so that a fixture with worn pins shows up by its port.
#include "base/format.h"
#include "cli/commands.h"
#include "station/record_time.h"
#include "db/records_db.h"

#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

// "8h", "30m", "2d", "90s" in seconds; raises with what to give otherwise.
double SinceSeconds(const std::string& text)
{
    // used stays 0 when stod finds no number. That check comes before the unit, so "h" alone is
    // refused.
    std::size_t used = 0;
    double n = -1;
    try {
        n = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    const std::string unit = text.substr(std::min(used, text.size()));
    // Example: "8h" parses 8 with used = 1, so the unit is "h" and the result is 8 × 3600 = 28800
    // s. "1.5d" gives 129600 s. A bare "8" leaves an empty unit, so its scale is 0 and it is
    // refused.
    const double scale = unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : unit == "d" ? 86400 : 0;
    // !(n > 0) also refuses NaN, as in "nanh". isfinite refuses "infh". Zero and negative
    // stretches are refused as well.
    if (used == 0 || scale == 0 || !(n > 0) || !std::isfinite(n))
        throw Exception("nerid line: --since " + text + " is no stretch of time: give it as 8h, 30m, 2d or 90s");
    return n * scale;
}

// Seconds since 1970 as the records write times: 2026-12-14T05:00:00.000Z.
std::string IsoTime(double s)
{
    using namespace std::chrono;
    // The double seconds are truncated to the system clock's tick when cast, then written in the
    // records' own time format.
    return RecordTime(system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(s))));
}

// One row of the summary: a fixture's, or a station's over its fixtures.
struct TTally {
    // Records counts every placement, and Failed and Skipped are kept apart from it. A tally may
    // therefore show more records than programmed plus failed.
    std::size_t Records = 0, Programmed = 0, Failed = 0, Skipped = 0;
    double FirstS = 0, LastS = 0;

    void Add(const TFixtureSummary& f)
    {
        // As long as nothing has been counted, the fixture's times are taken as they are.
        // Otherwise the zero that FirstS starts with would always win the minimum.
        FirstS = Records == 0 ? f.FirstS : std::min(FirstS, f.FirstS);
        LastS = Records == 0 ? f.LastS : std::max(LastS, f.LastS);
        Records += f.Records;
        Programmed += f.Programmed;
        Failed += f.Failed;
        Skipped += f.Skipped;
    }
    // Programmed of the boards that needed it and got a result (skipped ones are neither); null without any.
    nlohmann::ordered_json YieldPercent() const
    {
        if (Programmed + Failed == 0)
            return nullptr;
        // Example: 2 programmed and 1 failed give 1000 × 2 / 3 = 666.7, rounded to 667 and divided
        // by 10, so 66.7. Skipped boards count in neither part.
        return std::round(1000.0 * static_cast<double>(Programmed) / static_cast<double>(Programmed + Failed)) / 10;
    }
    // Results an hour between the first and the last: null with fewer than two results apart in time.
    nlohmann::ordered_json BoardsPerHour() const
    {
        if (Records < 2 || LastS <= FirstS)
            return nullptr;
        // Records − 1 gaps fit between the first and the last time. Example: 11 records over 1800
        // s give 10 × 3600 × 10 / 1800 = 200, divided by 10, so 20.0 boards an hour.
        return std::round(10 * 3600.0 * static_cast<double>(Records - 1) / (LastS - FirstS)) / 10;
    }
    nlohmann::ordered_json Json() const
    {
        return {{"records", Records},          {"programmed", Programmed},       {"failed", Failed},
                {"skipped", Skipped},          {"yield_percent", YieldPercent()}, {"boards_per_hour", BoardsPerHour()},
                {"first", IsoTime(FirstS)},    {"last", IsoTime(LastS)}};
    }
    std::string Text() const
    {
        const auto number = [](const nlohmann::ordered_json& v, const char* unit) {
            // A null yield or rate prints as "-" rather than a number.
            return v.is_null() ? std::string("-") : Format("%.1f%s", v.get<double>(), unit);
        };
        return Format("%s, %s programmed, %s failed, %s skipped, yield %s, %s boards/h",
                      Plural(static_cast<long long>(Records), "record", "records").c_str(),
                      Thousands(Programmed).c_str(), Thousands(Failed).c_str(), Thousands(Skipped).c_str(),
                      number(YieldPercent(), " %").c_str(), number(BoardsPerHour(), "").c_str());
    }
};

} // namespace

void AddLineCommand(CLI::App& app)
{
    auto* cmd = AddCommand(app, "line", "A line's shift, from the line's database",
                           "Sums up the records of the line's database over the last stretch (--since, 8 hours by "
                           "default) per station and per fixture: records (one per placement of a board), programmed, "
                           "failed (every result that is neither programmed nor skipped), skipped, the yield "
                           "(programmed of programmed and failed), the boards an hour between the first and the last "
                           "record, and each fixture's failure reasons by kind and line, most first, with the newest "
                           "words of each. Exit code 0 when there is a record in the stretch, 1 otherwise.");
    auto db = std::make_shared<std::string>();
    auto since = std::make_shared<std::string>("8h");
    auto json = std::make_shared<bool>(false);
    cmd->add_option("--db", *db, DbOptionHelp())->required();
    cmd->add_option("--since", *since, "how far back: 8h, 30m, 2d, 90s (8h when not given)");
    cmd->add_flag("--json", *json,
                  "print one JSON object: since_s, stations (station, the totals, fixtures: port, the same fields and "
                  "failures: result, code, count, words)");
    cmd->callback([db, since, json] {
        const double sinceS = SinceSeconds(*since);
        TRecordsDb records(*db);
        records.EnsureSchema();
        // The grouping below takes each run of equal stations as one station. A station whose
        // fixtures were not next to each other in this list would get one row per run.
        const std::vector<TFixtureSummary> fixtures = records.LineSummary(sinceS);
        nlohmann::ordered_json stations = nlohmann::ordered_json::array();
        TTally line;
        std::string text;
        // The outer loop never advances i itself: the inner fixture loop moves i to end.
        for (std::size_t i = 0; i < fixtures.size();) {
            TTally station;
            std::size_t end = i;
            // The station's tally is summed in a first pass, so its line can be written above its
            // fixtures' lines.
            while (end < fixtures.size() && fixtures[end].Station == fixtures[i].Station)
                station.Add(fixtures[end++]);
            nlohmann::ordered_json s = {{"station", fixtures[i].Station}};
            s.update(station.Json());
            s["fixtures"] = nlohmann::ordered_json::array();
            text += (fixtures[i].Station.empty() ? "(no station)" : fixtures[i].Station) + ": " + station.Text() + "\n";
            for (; i < end; ++i) {
                const TFixtureSummary& f = fixtures[i];
                TTally fixture;
                fixture.Add(f);
                // The whole line is summed from the fixtures, so its first and last times span
                // every station.
                line.Add(f);
                nlohmann::ordered_json fj = {{"port", f.Port}};
                fj.update(fixture.Json());
                fj["failures"] = nlohmann::ordered_json::array();
                text += "  " + (f.Port.empty() ? "(no port)" : f.Port) + ": " + fixture.Text() + "\n";
                for (const TFailureReason& r : f.Failures) {
                    fj["failures"].push_back(
                        {{"result", r.Result}, {"code", r.Code}, {"count", r.Count}, {"words", r.Words}});
                    // The code and the space before it are left out when the code is empty, as in
                    // "    3 failed: words".
                    text += Format("    %zu %s%s%s: %s\n", r.Count, r.Result.c_str(), r.Code.empty() ? "" : " ",
                                   r.Code.c_str(), r.Words.c_str());
                }
                s["fixtures"].push_back(std::move(fj));
            }
            stations.push_back(std::move(s));
        }
        if (*json) {
            // JSON is printed even when the stretch holds no record, and then stations is an empty
            // list; the exit code is still 1.
            std::cout << nlohmann::ordered_json{{"since_s", sinceS}, {"stations", stations}}.dump(2) << "\n";
        } else if (line.Records == 0) {
            std::cout << "no record in the last " << *since << " at " << records.Server() << "\n";
        } else {
            std::cout << "the line over the last " << *since << ": " << line.Text() << "\n" << text;
        }
        std::cout.flush();
        // The exit code is 1 when nothing was counted, whichever form was printed. The flush
        // before it makes sure the output is complete first.
        if (line.Records == 0)
            throw TExitCode{1};
    });
}
