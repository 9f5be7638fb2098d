// PostgreSQL's connection string read as libpq reads it, and written again for PostgreSQL's ODBC driver.
#include "db/odbc_conninfo.h"

#include "base/error.h"

#include <cctype>

namespace {

// Always throws. The text quotes the whole --db value and ends with both accepted forms, so every
// parse error shows what was given and how to write it.
[[noreturn]] void Bad(const std::string& conninfo, const std::string& why)
{
    throw Exception("--db \"" + conninfo + "\": " + why +
                    "; give it as \"host=10.0.0.5 dbname=line user=station\" or postgresql://station@10.0.0.5/line");
}

// %XX in a URI's parts.
std::string Unescape(const std::string& conninfo, const std::string& s)
{
    // Copies each character as it is, except that %XX becomes the one byte those hex digits give.
    // For example, "line%20a" becomes "line a".
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two more characters must exist after the %. For "ab%4" (size 4, i 2), i + 2 is 4, so it
        // fails here rather than reading past the end.
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
            Bad(conninfo, "a % in the URI is not followed by two hex digits");
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        // Moves i onto the second hex digit, so the loop's ++i resumes after the escape.
        i += 2;
    }
    return out;
}

std::map<std::string, std::string> ParseUri(const std::string& conninfo, std::size_t schemeEnd)
{
    std::map<std::string, std::string> out;
    std::string rest = conninfo.substr(schemeEnd);
    std::string query;
    if (const std::size_t q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.resize(q);
    }
    std::string path;
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
        path = rest.substr(slash + 1);
        rest.resize(slash);
    }
    // The last '@' ends the user info. The password starts after its first ':', so it may itself
    // hold ':'.
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
        const std::string who = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const std::size_t colon = who.find(':');
        out["user"] = Unescape(conninfo, who.substr(0, colon));
        if (colon != std::string::npos)
            out["password"] = Unescape(conninfo, who.substr(colon + 1));
    }
    // host, host:port, [v6], [v6]:port
    std::string host = rest, port;
    // An IPv6 address holds colons of its own, so it must be bracketed. Otherwise rfind(':') below
    // would cut inside it.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos)
            Bad(conninfo, "an IPv6 host in the URI lacks its ]");
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':')
                Bad(conninfo, "after the IPv6 host in the URI comes a port or nothing");
            port = rest.substr(close + 2);
        }
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // Empty parts are left out, so WithDefaults can fill them later from the PG* variables.
    if (!host.empty())
        out["host"] = Unescape(conninfo, host);
    if (!port.empty())
        out["port"] = Unescape(conninfo, port);
    if (!path.empty())
        out["dbname"] = Unescape(conninfo, path);
    // Pairs are split at '&', and a trailing '&' is ignored. Query keys are written last, so
    // "?host=db2" overrides the host given before the path. Among duplicates, the last one wins.
    for (std::size_t start = 0; start < query.size();) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string pair = query.substr(start, amp - start);
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0)
            Bad(conninfo, "the URI's parameter \"" + pair + "\" is not key=value");
        out[Unescape(conninfo, pair.substr(0, eq))] = Unescape(conninfo, pair.substr(eq + 1));
        // At the last pair amp equals the query's size, so start passes the end and the loop
        // stops.
        start = amp + 1;
    }
    return out;
}

// "k=v" pairs apart by white space; a value quoted with '...' may hold spaces; \ escapes the next character.
std::map<std::string, std::string> ParseKeywords(const std::string& conninfo)
{
    std::map<std::string, std::string> out;
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    const std::size_t n = conninfo.size();
    for (;;) {
        while (i < n && space(conninfo[i]))
            ++i;
        if (i == n)
            return out;
        std::string key;
        while (i < n && conninfo[i] != '=' && !space(conninfo[i]))
            key += conninfo[i++];
        while (i < n && space(conninfo[i]))
            ++i;
        // White space may stand on either side of '=', as in "host = db".
        if (i == n || conninfo[i] != '=')
            Bad(conninfo, "\"" + key + "\" has no = and value");
        ++i;
        while (i < n && space(conninfo[i]))
            ++i;
        std::string value;
        if (i < n && conninfo[i] == '\'') {
            ++i;
            for (;; ++i) {
                if (i == n)
                    Bad(conninfo, "the value of " + key + " lacks its closing quote");
                // Inside quotes a backslash takes the next character literally. This lets a value
                // hold a quote, as in 'it\'s'.
                if (conninfo[i] == '\\' && i + 1 < n)
                    value += conninfo[++i];
                else if (conninfo[i] == '\'')
                    break;
                else
                    value += conninfo[i];
            }
            // Skips the closing quote.
            ++i;
        } else {
            for (; i < n && !space(conninfo[i]); ++i)
                value += conninfo[i] == '\\' && i + 1 < n ? conninfo[++i] : conninfo[i];
        }
        // A repeated key keeps its last value.
        out[key] = value;
    }
}

// A value as the ODBC connection string may hold it: braced where it has a separator or a brace (a } inside doubled).
std::string OdbcValue(const std::string& v)
{
    // A value is returned bare when it has none of ; { } = or space and does not start with white
    // space. Otherwise it is braced: "my pass" becomes {my pass}, and a}b becomes {a}}b}.
    if (v.find_first_of(";{}= ") == std::string::npos && (v.empty() || !std::isspace(static_cast<unsigned char>(v[0]))))
        return v;
    std::string out = "{";
    for (const char c : v)
        out += c == '}' ? std::string("}}") : std::string(1, c);
    return out + "}";
}

// A value as libpq's keyword form holds it, inside pqopt.
std::string LibpqValue(const std::string& v)
{
    std::string out = "'";
    for (const char c : v) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

} // namespace

std::map<std::string, std::string> ParseConnInfo(const std::string& conninfo)
{
    // Only these two prefixes select the URI form. Any other string is read as keyword pairs.
    for (const char* scheme : {"postgresql://", "postgres://"})
        if (conninfo.rfind(scheme, 0) == 0)
            return ParseUri(conninfo, std::string(scheme).size());
    return ParseKeywords(conninfo);
}

// A variable fills a setting only when the string left it empty. The fixed defaults come next.
// dbname is filled after user, so with only PGUSER=station set, dbname also becomes station.
std::map<std::string, std::string> WithDefaults(std::map<std::string, std::string> settings,
                                                std::string (*env)(const char* name), const std::string& osUser)
{
    const std::pair<const char*, const char*> vars[] = {
        {"host", "PGHOST"},         {"port", "PGPORT"},         {"dbname", "PGDATABASE"},
        {"user", "PGUSER"},         {"password", "PGPASSWORD"}, {"sslmode", "PGSSLMODE"},
        {"connect_timeout", "PGCONNECT_TIMEOUT"}, {"application_name", "PGAPPNAME"}};
    for (const auto& [key, var] : vars)
        if (settings[key].empty())
            settings[key] = env(var);
    if (settings["host"].empty())
        settings["host"] = "localhost";
    if (settings["port"].empty())
        settings["port"] = "5432";
    if (settings["user"].empty())
        settings["user"] = osUser;
    if (settings["dbname"].empty())
        settings["dbname"] = settings["user"];
    // operator[] above creates empty entries for unset keys, such as sslmode when neither the
    // string nor PGSSLMODE gives one. These are erased here, so only real settings reach the
    // driver.
    for (auto it = settings.begin(); it != settings.end();)
        it = it->second.empty() ? settings.erase(it) : std::next(it);
    return settings;
}

// The settings are visited in map (key) order, and pqopt goes last. For example,
// {application_name: x, host: db} with driver D gives
// Driver=D;Server=db;pqopt={application_name='x'}.
std::string OdbcConnectionString(const std::string& driver, const std::map<std::string, std::string>& settings)
{
    const std::pair<const char*, const char*> own[] = {{"host", "Server"}, {"port", "Port"},   {"dbname", "Database"},
                                                       {"user", "Uid"},    {"password", "Pwd"}, {"sslmode", "SSLmode"}};
    std::string out = "Driver=" + OdbcValue(driver);
    std::string pqopt;
    for (const auto& [key, value] : settings) {
        // Stays null for any key outside the six the driver names itself. Those keys go into pqopt
        // instead.
        const char* odbc = nullptr;
        for (const auto& [k, o] : own)
            if (key == k)
                odbc = o;
        if (odbc)
            out += std::string(";") + odbc + "=" + OdbcValue(value);
        else
            pqopt += (pqopt.empty() ? "" : " ") + key + "=" + LibpqValue(value);
    }
    // pqopt always holds '=', so OdbcValue braces it.
    if (!pqopt.empty())
        out += ";pqopt=" + OdbcValue(pqopt);
    return out;
}
