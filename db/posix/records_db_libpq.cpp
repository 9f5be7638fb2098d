// The records database through libpq, PostgreSQL's own client library: connection, schema, and the sending of records
// as one prepared statement each inside a transaction. Refusals by SQLSTATE; a server that does not answer is told
// from one that refuses by PQping, never by the message's words.
#include "db/records_db.h"

#include "base/format.h"

#include <libpq-fe.h>

namespace {

// The first line of a libpq message, without its line end.
std::string FirstLine(const char* message)
{
    std::string m = message ? message : "";
    if (const std::size_t nl = m.find('\n'); nl != std::string::npos)
        m.resize(nl);
    return m;
}

// A result that is freed with the object.
struct TResult {
    PGresult* R;
    explicit TResult(PGresult* r) : R(r) {}
    ~TResult() { PQclear(R); }
    TResult(const TResult&) = delete;
    TResult& operator=(const TResult&) = delete;
    bool Ok() const
    {
        const ExecStatusType s = PQresultStatus(R);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    std::string State() const
    {
        const char* s = PQresultErrorField(R, PG_DIAG_SQLSTATE);
        return s ? s : "";
    }
};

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

// Every typed field from the one jsonb, so that the columns can never say other than the line.
const char kInsert[] =
    "INSERT INTO nerid.records (key, board_id, port, station, state, result, words, code, package_name,"
    " package_version, package_digest, finished, duration_ms, resends, latency_ms, record)"
    " SELECT $1, (r->>'id')::bigint, r->>'port', r->>'station', r->>'state', r->>'result', r->>'words',"
    " r->>'code', r->'package'->>'name', r->'package'->>'version', r->'package'->>'digest',"
    " (r->>'finished')::timestamptz, (r->>'duration_ms')::integer, (r->>'resends')::integer,"
    " (r->>'latency_ms')::integer, r FROM (SELECT $2::jsonb AS r) AS s ON CONFLICT (key) DO NOTHING";

} // namespace

struct TRecordsDb::TImpl {
    PGconn* C = nullptr;
    std::string ConnInfo;
    bool Prepared = false;
    ~TImpl() { PQfinish(C); }
};

TRecordsDb::TRecordsDb(const std::string& conninfo) : FImpl(std::make_unique<TImpl>())
{
    FImpl->ConnInfo = conninfo;
    FImpl->C = PQconnectdb(conninfo.c_str());
    if (PQstatus(FImpl->C) == CONNECTION_OK)
        return;
    const std::string why = FirstLine(PQerrorMessage(FImpl->C));
    // A server that answers (PQPING_OK or PQPING_REJECT) and still will not let this station in refuses it; one
    // that does not answer at all is away.
    const PGPing ping = PQping(conninfo.c_str());
    if (ping == PQPING_NO_RESPONSE)
        throw EDbError(TDbFault::Unreachable, "cannot reach the records database at " + Server() + " (" + why +
                                                  "): start the server, or check the host and port --db gives");
    throw EDbError(TDbFault::Refused, "the records database at " + Server() + " refuses this station (" + why +
                                          "): check --db's user and database, and the password (PGPASSWORD or the "
                                          "password file)");
}

TRecordsDb::~TRecordsDb() = default;

std::string TRecordsDb::Server() const
{
    const char* host = PQhost(FImpl->C);
    const char* port = PQport(FImpl->C);
    const char* db = PQdb(FImpl->C);
    return Format("%s:%s, database %s", host && *host ? host : "(local socket)", port && *port ? port : "5432",
                  db && *db ? db : "(default)");
}

namespace {

// A failed statement as EDbError: the server gone is Unreachable, a refusal by its SQLSTATE (28: authorization,
// 42501: no privilege, 3D000: no such database) Refused, anything else Failed. what: what was being done.
[[noreturn]] void Fail(PGconn* c, const TResult& r, const std::string& server, const std::string& what)
{
    const std::string state = r.State();
    const std::string why = FirstLine(PQresultErrorMessage(r.R));
    if (PQstatus(c) != CONNECTION_OK || state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0)
        throw EDbError(TDbFault::Unreachable, "lost the records database at " + server + " while " + what + " (" +
                                                  why + "): it is tried again");
    if (state.rfind("28", 0) == 0 || state == "42501" || state == "3D000")
        throw EDbError(TDbFault::Refused, "the records database at " + server + " refuses " + what + " (" + why +
                                              "): the station's role needs insert and select on nerid.records "
                                              "(docs/factory.md)");
    throw EDbError(TDbFault::Failed, "the records database at " + server + " failed " + what + " (" + why + ")");
}

} // namespace

int TRecordsDb::SchemaVersion()
{
    const TResult exists(PQexec(FImpl->C, "SELECT to_regclass('nerid.schema_version') IS NOT NULL"));
    if (!exists.Ok())
        Fail(FImpl->C, exists, Server(), "reading the schema's version");
    if (std::string(PQgetvalue(exists.R, 0, 0)) != "t")
        return 0;
    const TResult v(PQexec(FImpl->C, "SELECT coalesce(max(version), 0) FROM nerid.schema_version"));
    if (!v.Ok())
        Fail(FImpl->C, v, Server(), "reading the schema's version");
    return std::stoi(PQgetvalue(v.R, 0, 0));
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
    const auto run = [&](const char* sql, const char* what) {
        const TResult r(PQexec(FImpl->C, sql));
        if (!r.Ok()) {
            TResult rollback(PQexec(FImpl->C, "ROLLBACK"));
            if (r.State() == "42501")
                throw EDbError(TDbFault::Refused,
                               "the records database at " + Server() +
                                   " has no nerid schema and this role may not make it: run nerid db init --db with "
                                   "a role that may (docs/factory.md)");
            Fail(FImpl->C, r, Server(), what);
        }
    };
    run("BEGIN", "making the schema");
    run("SELECT pg_advisory_xact_lock(7365617)", "making the schema"); // one maker at a time
    // Every statement leaves what another maker finished meanwhile as it is, and the version row is written once.
    for (const char* sql : kSchemaV1)
        run(sql, "making the schema");
    run("INSERT INTO nerid.schema_version (version) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM nerid.schema_version)",
        "making the schema");
    run("COMMIT", "making the schema");
}

TSendCount TRecordsDb::Send(const std::vector<std::string>& lines)
{
    TSendCount n;
    if (lines.empty())
        return n;
    if (!FImpl->Prepared) {
        const TResult p(PQprepare(FImpl->C, "nerid_insert", kInsert, 2, nullptr));
        if (!p.Ok())
            Fail(FImpl->C, p, Server(), "preparing the insert");
        FImpl->Prepared = true;
    }
    const auto exec = [&](const char* sql) {
        const TResult r(PQexec(FImpl->C, sql));
        if (!r.Ok())
            Fail(FImpl->C, r, Server(), "sending records");
    };
    exec("BEGIN");
    for (const std::string& line : lines) {
        const std::string key = RecordKey(line);
        const char* values[2] = {key.c_str(), line.c_str()};
        const TResult r(PQexecPrepared(FImpl->C, "nerid_insert", 2, values, nullptr, nullptr, 0));
        if (!r.Ok()) {
            TResult rollback(PQexec(FImpl->C, "ROLLBACK"));
            Fail(FImpl->C, r, Server(), "sending records");
        }
        std::string(PQcmdTuples(r.R)) == "1" ? ++n.Sent : ++n.AlreadyThere;
    }
    exec("COMMIT");
    return n;
}

std::vector<std::string> TRecordsDb::BoardRecords(std::int64_t id)
{
    const std::string text = std::to_string(id);
    const char* values[1] = {text.c_str()};
    const TResult r(PQexecParams(FImpl->C,
                                 "SELECT record::text FROM nerid.records WHERE board_id = $1::bigint"
                                 " ORDER BY finished DESC NULLS LAST, shipped DESC",
                                 1, nullptr, values, nullptr, nullptr, 0));
    if (!r.Ok())
        Fail(FImpl->C, r, Server(), "reading a board's records");
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(r.R); ++i)
        out.push_back(PQgetvalue(r.R, i, 0));
    return out;
}
