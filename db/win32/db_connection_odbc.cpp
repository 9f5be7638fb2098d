// The connection to the records database on Windows: ODBC with PostgreSQL's own driver (psqlODBC, "PostgreSQL
// Unicode"), which the factory's IT installs and which brings TLS. --db is PostgreSQL's connection string, read here
// and handed to the driver under its keywords (db/odbc_conninfo.h). Text goes both ways as UTF-16, so that any
// character of a record survives whatever the computer's code page. A server that does not answer is told from one
// that refuses by whether its port takes a TCP connection, never by the driver's words.
#include "db/db_connection.h"

#include "base/format.h"
#include "db/odbc_conninfo.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
// clang-format on

#include <algorithm>
#include <cctype>

namespace {

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Utf8(const wchar_t* w, std::size_t size)
{
    if (size == 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(size), s.data(), n, nullptr, nullptr);
    return s;
}

// A variable as UTF-8: getenv would give it in the ANSI code page, which loses a password's other characters.
std::string Env(const char* name)
{
    const std::wstring w = Wide(name);
    const DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(w.c_str(), value.data(), n);
    return Utf8(value.data(), std::min<std::size_t>(got, value.size()));
}

// The first diagnostic of a handle: its SQLSTATE and its message's first line.
struct TDiag {
    std::string State, Message;
};

TDiag Diag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLWCHAR state[6] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, h, 1, state, &native, message, 1024, &length)))
        return {"", "no further words from the driver"};
    std::string m = Utf8(reinterpret_cast<const wchar_t*>(message),
                         static_cast<std::size_t>(std::min<SQLSMALLINT>(length, 1023)));
    if (const std::size_t nl = m.find('\n'); nl != std::string::npos)
        m.resize(nl);
    return {Utf8(reinterpret_cast<const wchar_t*>(state), 5), m};
}

// Whether something takes a TCP connection at host:port within a few seconds: a server that answers there.
bool Answers(const std::string& host, const std::string& port)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return false;
    bool answers = false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) == 0) {
        for (addrinfo* a = list; a && !answers; a = a->ai_next) {
            const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (s == INVALID_SOCKET)
                continue;
            u_long nonBlocking = 1;
            ioctlsocket(s, FIONBIO, &nonBlocking);
            if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
                answers = true;
            } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
                fd_set writable, failed;
                FD_ZERO(&writable);
                FD_ZERO(&failed);
                FD_SET(s, &writable);
                FD_SET(s, &failed);
                timeval wait{3, 0};
                answers = select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s, &writable);
            }
            closesocket(s);
        }
        freeaddrinfo(list);
    }
    WSACleanup();
    return answers;
}

// The first driver the driver manager lists whose name begins "PostgreSQL Unicode" (the 64-bit one is named
// "PostgreSQL Unicode(x64)"); "" when none is installed.
std::string PostgresDriver(SQLHENV env)
{
    SQLWCHAR name[256];
    SQLWCHAR attributes[1024];
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
         SQL_SUCCEEDED(SQLDriversW(env, direction, name, 256, &nameLength, attributes, 1024, &attributesLength));
         direction = SQL_FETCH_NEXT) {
        const std::string driver = Utf8(reinterpret_cast<const wchar_t*>(name),
                                        static_cast<std::size_t>(std::min<SQLSMALLINT>(nameLength, 255)));
        if (driver.rfind("PostgreSQL Unicode", 0) == 0)
            return driver;
    }
    return {};
}

// $1, $2, ... as ODBC's ? (each is used once, in order, by the statements of this library).
std::wstring OdbcSql(const std::string& sql)
{
    std::string out;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
            while (i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1])))
                ++i;
            out += '?';
        } else {
            out += sql[i];
        }
    }
    return Wide(out);
}

} // namespace

struct TDbConnection::TImpl {
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    bool Connected = false;
    std::string Host, Port, Database;
    ~TImpl()
    {
        if (Connected)
            SQLDisconnect(Dbc);
        if (Dbc != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        if (Env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    // A failed call on the connection as EDbError; Exec's statement failures go through ThrowStatementFault.
    [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE h, const std::string& server, const std::string& what)
    {
        const TDiag d = Diag(type, h);
        ThrowStatementFault(d.State, false, server, d.Message, what);
    }
};

TDbConnection::TDbConnection(const std::string& conninfo) : FImpl(std::make_unique<TImpl>())
{
    std::map<std::string, std::string> settings = WithDefaults(ParseConnInfo(conninfo), Env, Env("USERNAME"));
    // A server that is away must not hold a connection attempt for minutes.
    settings.emplace("connect_timeout", "5");
    FImpl->Host = settings["host"];
    FImpl->Port = settings["port"];
    FImpl->Database = settings["dbname"];
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FImpl->Env);
    SQLSetEnvAttr(FImpl->Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, FImpl->Env, &FImpl->Dbc);
    const std::string driver = PostgresDriver(FImpl->Env);
    if (driver.empty())
        throw EDbError(TDbFault::Refused,
                       "the records database at " + Server() +
                           " cannot be reached from this computer: PostgreSQL's ODBC driver (psqlODBC, \"PostgreSQL "
                           "Unicode(x64)\") is not installed; install it (docs/factory.md)");
    std::wstring text = Wide(OdbcConnectionString(driver, settings));
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN r = SQLDriverConnectW(FImpl->Dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS, out,
                                          1024, &outLength, SQL_DRIVER_NOPROMPT);
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t)); // it may hold the password
    if (SQL_SUCCEEDED(r)) {
        FImpl->Connected = true;
        return;
    }
    const TDiag d = Diag(SQL_HANDLE_DBC, FImpl->Dbc);
    ThrowConnectFault(Answers(FImpl->Host, FImpl->Port), Server(), d.Message);
}

TDbConnection::~TDbConnection() = default;

std::string TDbConnection::Server() const
{
    return Format("%s:%s, database %s", FImpl->Host.c_str(), FImpl->Port.c_str(), FImpl->Database.c_str());
}

TDbRows TDbConnection::Exec(const std::string& sql, const std::vector<std::string>& params, const std::string& what)
{
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FImpl->Dbc, &st)))
        FImpl->Fail(SQL_HANDLE_DBC, FImpl->Dbc, Server(), what);
    struct TFree {
        SQLHSTMT H;
        ~TFree() { SQLFreeHandle(SQL_HANDLE_STMT, H); }
    } freeing{st};
    // The parameters as UTF-16, alive until the statement has run.
    std::vector<std::wstring> values;
    std::vector<SQLLEN> lengths(params.size());
    values.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        values.push_back(Wide(params[i]));
        lengths[i] = static_cast<SQLLEN>(values[i].size() * sizeof(wchar_t));
        const SQLULEN chars = std::max<SQLULEN>(1, values[i].size());
        SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                         chars > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR, chars, 0, values[i].data(), lengths[i],
                         &lengths[i]);
    }
    std::wstring text = OdbcSql(sql);
    const SQLRETURN r = SQLExecDirectW(st, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA)
        FImpl->Fail(SQL_HANDLE_STMT, st, Server(), what);
    TDbRows rows;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(st, &columns);
    if (columns == 0)
        return rows;
    for (;;) {
        const SQLRETURN f = SQLFetch(st);
        if (f == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(f))
            FImpl->Fail(SQL_HANDLE_STMT, st, Server(), what);
        std::vector<std::string>& row = rows.emplace_back();
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
            // A long field comes in parts: each call gives the next, SQL_SUCCESS_WITH_INFO while more follow.
            std::wstring field;
            wchar_t part[2048];
            for (;;) {
                SQLLEN size = 0;
                const SQLRETURN g = SQLGetData(st, c, SQL_C_WCHAR, part, sizeof part, &size);
                if (g == SQL_NO_DATA || size == SQL_NULL_DATA)
                    break;
                if (!SQL_SUCCEEDED(g))
                    FImpl->Fail(SQL_HANDLE_STMT, st, Server(), what);
                const std::size_t room = sizeof part / sizeof(wchar_t) - 1;
                const std::size_t got = size == SQL_NO_TOTAL || static_cast<std::size_t>(size) / sizeof(wchar_t) > room
                                            ? room
                                            : static_cast<std::size_t>(size) / sizeof(wchar_t);
                field.append(part, got);
                if (g == SQL_SUCCESS)
                    break;
            }
            row.push_back(Utf8(field.data(), field.size()));
        }
    }
    return rows;
}

void TDbConnection::Begin(const std::string& what)
{
    if (!SQL_SUCCEEDED(SQLSetConnectAttrW(FImpl->Dbc, SQL_ATTR_AUTOCOMMIT,
                                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER)))
        FImpl->Fail(SQL_HANDLE_DBC, FImpl->Dbc, Server(), what);
}

void TDbConnection::Commit(const std::string& what)
{
    const SQLRETURN r = SQLEndTran(SQL_HANDLE_DBC, FImpl->Dbc, SQL_COMMIT);
    if (!SQL_SUCCEEDED(r))
        FImpl->Fail(SQL_HANDLE_DBC, FImpl->Dbc, Server(), what);
    SQLSetConnectAttrW(FImpl->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                       SQL_IS_UINTEGER);
}

void TDbConnection::Rollback() noexcept
{
    SQLEndTran(SQL_HANDLE_DBC, FImpl->Dbc, SQL_ROLLBACK);
    SQLSetConnectAttrW(FImpl->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                       SQL_IS_UINTEGER);
}
