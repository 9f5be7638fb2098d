// The connection to the records database through libpq, PostgreSQL's own client library. A server that does not
// answer is told from one that refuses by PQping, never by the message's words.
#include "db/db_connection.h"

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
};

} // namespace

struct TDbConnection::TImpl {
    PGconn* C = nullptr;
    ~TImpl() { PQfinish(C); }
};

TDbConnection::TDbConnection(const std::string& conninfo) : FImpl(std::make_unique<TImpl>())
{
    FImpl->C = PQconnectdb(conninfo.c_str());
    if (PQstatus(FImpl->C) == CONNECTION_OK)
        return;
    // A server that answers (PQPING_OK or PQPING_REJECT) and still will not let this station in refuses it.
    ThrowConnectFault(PQping(conninfo.c_str()) != PQPING_NO_RESPONSE, Server(), FirstLine(PQerrorMessage(FImpl->C)));
}

TDbConnection::~TDbConnection() = default;

std::string TDbConnection::Server() const
{
    const char* host = PQhost(FImpl->C);
    const char* port = PQport(FImpl->C);
    const char* db = PQdb(FImpl->C);
    return Format("%s:%s, database %s", host && *host ? host : "(local socket)", port && *port ? port : "5432",
                  db && *db ? db : "(default)");
}

TDbRows TDbConnection::Exec(const std::string& sql, const std::vector<std::string>& params, const std::string& what)
{
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    const TResult r(PQexecParams(FImpl->C, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.R);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(r.R, PG_DIAG_SQLSTATE);
        ThrowStatementFault(state ? state : "", PQstatus(FImpl->C) != CONNECTION_OK, Server(),
                            FirstLine(PQresultErrorMessage(r.R)), what);
    }
    TDbRows rows(static_cast<std::size_t>(PQntuples(r.R)));
    for (int i = 0; i < PQntuples(r.R); ++i)
        for (int j = 0; j < PQnfields(r.R); ++j)
            rows[static_cast<std::size_t>(i)].emplace_back(PQgetvalue(r.R, i, j));
    return rows;
}

void TDbConnection::Begin(const std::string& what) { Exec("BEGIN", what); }

void TDbConnection::Commit(const std::string& what) { Exec("COMMIT", what); }

void TDbConnection::Rollback() noexcept { PQclear(PQexec(FImpl->C, "ROLLBACK")); }
