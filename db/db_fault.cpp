// The words and kinds of the records database's failures, the same whichever client reached the server: a server
// that does not answer is worth trying again; one that refuses needs a person; a statement's failure is told by its
// SQLSTATE, never by its message.
#include "db/db_connection.h"

void ThrowConnectFault(bool answers, const std::string& server, const std::string& why)
{
    if (!answers)
        throw EDbError(TDbFault::Unreachable, "cannot reach the records database at " + server + " (" + why +
                                                  "): start the server, or check the host and port --db gives");
    throw EDbError(TDbFault::Refused, "the records database at " + server + " refuses this station (" + why +
                                          "): check --db's user and database, and the password (PGPASSWORD or the "
                                          "password file)");
}

void ThrowStatementFault(const std::string& sqlstate, bool lost, const std::string& server, const std::string& why,
                         const std::string& what)
{
    // 08: connection exceptions; 57P: the server shut down or was restarted.
    if (lost || sqlstate.rfind("08", 0) == 0 || sqlstate.rfind("57P", 0) == 0)
        throw EDbError(TDbFault::Unreachable,
                       "lost the records database at " + server + " while " + what + " (" + why + "): it is tried again");
    // 28: authorization; 42501: no privilege; 3D000: no such database.
    if (sqlstate.rfind("28", 0) == 0 || sqlstate == "42501" || sqlstate == "3D000")
        throw EDbError(TDbFault::Refused, "the records database at " + server + " refuses " + what + " (" + why +
                                              "): the station's role needs insert and select on nerid.records "
                                              "(docs/factory.md)");
    throw EDbError(TDbFault::Failed, "the records database at " + server + " failed " + what + " (" + why + ")");
}
