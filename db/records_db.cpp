// The records database over one connection (db/db_connection.h): the schema, the sending of records, and the line's
// questions. The SQL is PostgreSQL's and the same on every platform; only the client under it differs.
#include "db/records_db.h"

#include "base/format.h"
#include "db/db_connection.h"

#include <algorithm>
#include <set>

namespace {

// The schema of version 1, made in one transaction under an advisory lock, so that stations that start together
// make it once.
const char* const kSchemaV1[] = {
    "CREATE SCHEMA IF NOT EXISTS nerid",
    "CREATE TABLE IF NOT EXISTS nerid.schema_version (version integer NOT NULL)",
    "CREATE TABLE IF NOT EXISTS nerid.records ("
    " key text PRIMARY KEY,"           // RecordKey of the line
    " board_id bigint,"                // id
    " port text,"
    " station text,"
    " state text,"                     // needed, not required, not supported, absent
    " result text NOT NULL,"           // programmed, skipped, interrupted, port gone, ...
    " words text,"
    " code text,"                      // the failed line: 0xF002, 0xE001
    " package_name text,"
    " package_version text,"
    " package_digest text,"
    " finished timestamptz,"           // null for a batch's records, which carry no time
    " duration_ms integer,"
    " resends integer,"
    " latency_ms integer,"
    " shipped timestamptz NOT NULL DEFAULT now(),"
    " record jsonb NOT NULL)",        // the line as the file holds it
    "CREATE INDEX IF NOT EXISTS records_board ON nerid.records (board_id, finished DESC)",
    "CREATE INDEX IF NOT EXISTS records_finished ON nerid.records (finished)",
    "CREATE INDEX IF NOT EXISTS records_station ON nerid.records (station, port, finished)",
    "CREATE INDEX IF NOT EXISTS records_result ON nerid.records (result, finished)",
};

// Many records in one statement: $1 is a JSON array of {"k": key, "r": record}, each record the line itself. Every
// typed field comes from the one jsonb, so that the columns can never say other than the line. A row comes back for
// each record that is new.
const char kInsert[] =
    "INSERT INTO nerid.records (key, board_id, port, station, state, result, words, code, package_name,"
    " package_version, package_digest, finished, duration_ms, resends, latency_ms, record)"
    " SELECT e->>'k', (r->>'id')::bigint, r->>'port', r->>'station', r->>'state', r->>'result', r->>'words',"
    " r->>'code', r->'package'->>'name', r->'package'->>'version', r->'package'->>'digest',"
    " (r->>'finished')::timestamptz, (r->>'duration_ms')::integer, (r->>'resends')::integer,"
    " (r->>'latency_ms')::integer, r FROM jsonb_array_elements($1::jsonb) AS e, LATERAL (SELECT e->'r' AS r) AS s"
    " ON CONFLICT (key) DO NOTHING RETURNING 1";
// Of the keys in $1 (a JSON array), those the database does not hold: what a shipper that starts again over a whole
// records file needs to send, asked with 64 characters a record instead of the record.
const char kMissing[] = "SELECT k FROM jsonb_array_elements_text($1::jsonb) AS k"
                        " WHERE NOT EXISTS (SELECT 1 FROM nerid.records AS r WHERE r.key = k)";
// Records a statement carries at most: one round trip for many, a statement of a few hundred kilobytes.
constexpr std::size_t kPerStatement = 500;

// The records of the stretch nerid line asks about, each with its time t.
const char kRecent[] = "(SELECT *, coalesce(finished, shipped) AS t FROM nerid.records"
                       " WHERE coalesce(finished, shipped) >= now() - make_interval(secs => $1::double precision))";

std::size_t Size(const std::string& text) { return text.empty() ? 0 : std::stoull(text); }

} // namespace

TRecordsDb::TRecordsDb(const std::string& conninfo) : FDb(std::make_unique<TDbConnection>(conninfo)) {}

TRecordsDb::~TRecordsDb() = default;

std::string TRecordsDb::Server() const { return FDb->Server(); }

int TRecordsDb::SchemaVersion()
{
    const std::string what = "reading the schema's version";
    // Numbers, not booleans: ODBC gives a boolean as 1 or 0, libpq as t or f.
    if (FDb->Exec("SELECT (to_regclass('nerid.schema_version') IS NOT NULL)::integer", what).at(0).at(0) != "1")
        return 0;
    return std::stoi(FDb->Exec("SELECT coalesce(max(version), 0) FROM nerid.schema_version", what).at(0).at(0));
}

void TRecordsDb::EnsureSchema()
{
    const int version = SchemaVersion();
    if (version > kSchemaVersion)
        throw EDbError(TDbFault::NewerSchema,
                       Format("the records database at %s holds schema version %d, newer than this nerid knows (%d): "
                              "update nerid on this station",
                              Server().c_str(), version, kSchemaVersion));
    if (version == kSchemaVersion)
        return;
    const std::string what = "making the schema";
    FDb->Begin(what);
    try {
        FDb->Exec("SELECT pg_advisory_xact_lock(7365617)", what); // one maker at a time
        // Every statement leaves what another maker finished meanwhile as it is, and the version row is written once.
        for (const char* sql : kSchemaV1)
            FDb->Exec(sql, what);
        FDb->Exec("INSERT INTO nerid.schema_version (version) SELECT 1"
                  " WHERE NOT EXISTS (SELECT 1 FROM nerid.schema_version)",
                  what);
        FDb->Commit(what);
    } catch (const EDbError& e) {
        FDb->Rollback();
        if (e.Kind() == TDbFault::Refused)
            throw EDbError(TDbFault::Refused, "the records database at " + Server() +
                                                  " has no nerid schema and this role may not make it: run nerid db "
                                                  "init --db with a role that may (docs/factory.md)");
        throw;
    }
}

TSendCount TRecordsDb::Send(const std::vector<std::string>& lines)
{
    TSendCount n;
    if (lines.empty())
        return n;
    const std::string what = "sending records";
    FDb->Begin(what);
    try {
        for (std::size_t from = 0; from < lines.size(); from += kPerStatement) {
            const std::size_t to = std::min(lines.size(), from + kPerStatement);
            std::vector<std::string> keys;
            std::string asked = "[";
            for (std::size_t i = from; i < to; ++i) {
                keys.push_back(RecordKey(lines[i]));
                asked += (i > from ? ",\"" : "\"") + keys.back() + "\"";
            }
            asked += "]";
            std::set<std::string> missing;
            for (const auto& row : FDb->Exec(kMissing, {asked}, what))
                missing.insert(row.at(0));
            // The lines go in as they are (they are JSON already): the key is of exactly these bytes. A record another
            // shipper adds meanwhile is left alone by the insert and counted as there.
            std::string batch = "[";
            for (std::size_t i = from; i < to; ++i)
                if (missing.count(keys[i - from]))
                    batch += (batch.size() > 1 ? ",{\"k\":\"" : "{\"k\":\"") + keys[i - from] + "\",\"r\":" + lines[i] + "}";
            batch += "]";
            const std::size_t added = missing.empty() ? 0 : FDb->Exec(kInsert, {batch}, what).size();
            n.Sent += added;
            n.AlreadyThere += (to - from) - added;
        }
        FDb->Commit(what);
    } catch (const EDbError&) {
        FDb->Rollback();
        throw;
    }
    return n;
}

std::vector<std::string> TRecordsDb::BoardRecords(std::int64_t id)
{
    std::vector<std::string> out;
    for (const auto& row : FDb->Exec("SELECT record::text FROM nerid.records WHERE board_id = $1::bigint"
                                     " ORDER BY finished DESC NULLS LAST, shipped DESC",
                                     {std::to_string(id)}, "reading a board's records"))
        out.push_back(row.at(0));
    return out;
}

std::vector<TFixtureSummary> TRecordsDb::LineSummary(double sinceS)
{
    const std::string what = "reading the line's records";
    const std::string since = Format("%.3f", sinceS);
    std::vector<TFixtureSummary> out;
    for (const auto& row :
         FDb->Exec(std::string("SELECT coalesce(station, ''), coalesce(port, ''), count(*),"
                               " count(*) FILTER (WHERE result = 'programmed'),"
                               " count(*) FILTER (WHERE result = 'skipped'),"
                               " extract(epoch FROM min(t))::double precision,"
                               " extract(epoch FROM max(t))::double precision FROM ") +
                       kRecent + " AS r GROUP BY 1, 2 ORDER BY 1, 2",
                   {since}, what)) {
        TFixtureSummary f;
        f.Station = row.at(0);
        f.Port = row.at(1);
        f.Records = Size(row.at(2));
        f.Programmed = Size(row.at(3));
        f.Skipped = Size(row.at(4));
        f.Failed = f.Records - f.Programmed - f.Skipped;
        f.FirstS = std::stod(row.at(5));
        f.LastS = std::stod(row.at(6));
        out.push_back(std::move(f));
    }
    // The failures of each fixture by kind and line, most first, with the newest words of each.
    for (const auto& row :
         FDb->Exec(std::string("SELECT coalesce(station, ''), coalesce(port, ''), result, coalesce(code, ''),"
                               " count(*), (array_agg(coalesce(words, '') ORDER BY t DESC))[1] FROM ") +
                       kRecent +
                       " AS r WHERE result NOT IN ('programmed', 'skipped')"
                       " GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 5 DESC, 3, 4",
                   {since}, what)) {
        for (TFixtureSummary& f : out)
            if (f.Station == row.at(0) && f.Port == row.at(1))
                f.Failures.push_back({row.at(2), row.at(3), Size(row.at(4)), row.at(5)});
    }
    return out;
}
