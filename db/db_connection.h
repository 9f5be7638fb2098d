// One connection to a PostgreSQL server as the records database uses it: statements with text parameters and text
// results, transactions, and every failure as an EDbError of its kind. The platform's client is chosen by the build
// (posix: libpq; win32: ODBC with PostgreSQL's own driver). One thread uses a connection at a time.
#pragma once

#include "db/db_error.h"

#include <memory>
#include <string>
#include <vector>

// The rows of a result, each field as text (UTF-8); SQL NULL is "".
using TDbRows = std::vector<std::vector<std::string>>;

class TDbConnection {
public:
    // Connects with conninfo, PostgreSQL's keyword form or URI ("host=10.0.0.5 dbname=line user=station"). Raises EDbError: Unreachable when
    // no server answers there, Refused when one answers and will not let this role in.
    explicit TDbConnection(const std::string& conninfo);
    ~TDbConnection();
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    // The server as the words name it: "127.0.0.1:5432, database line".
    std::string Server() const;
    // Runs one statement; params are the values of $1, $2, ... (each used once, in order), as text. what: what is
    // being done, for the words of a failure ("sending records").
    TDbRows Exec(const std::string& sql, const std::vector<std::string>& params, const std::string& what);
    TDbRows Exec(const std::string& sql, const std::string& what) { return Exec(sql, {}, what); }
    // A transaction around the statements between Begin and Commit; Rollback ends one that failed (never raises).
    void Begin(const std::string& what);
    void Commit(const std::string& what);
    void Rollback() noexcept;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// The words and kind of a failed connection: answers tells a server that answered (and refused) from none.
[[noreturn]] void ThrowConnectFault(bool answers, const std::string& server, const std::string& why);
// The words and kind of a failed statement, by its SQLSTATE (lost: the connection is gone). what: what was being
// done.
[[noreturn]] void ThrowStatementFault(const std::string& sqlstate, bool lost, const std::string& server,
                                      const std::string& why, const std::string& what);
