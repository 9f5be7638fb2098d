// PostgreSQL's connection string as the Windows client reads it and hands it to PostgreSQL's ODBC driver: the
// keyword form and the URI as libpq reads them, the PG* variables and libpq's defaults for what they leave out, and
// values that need braces or quotes in the driver's string.
#include "base/error.h"
#include "db/odbc_conninfo.h"

#include <gtest/gtest.h>

namespace {

using TSettings = std::map<std::string, std::string>;

TEST(OdbcConnInfo, ReadsTheKeywordFormAndTheUriAsLibpqDoes)
{
    struct TCase {
        const char* conninfo;
        TSettings settings;
    };
    const TCase cases[] = {
        {"host=10.0.0.5 dbname=line user=station", {{"host", "10.0.0.5"}, {"dbname", "line"}, {"user", "station"}}},
        {"  host = 10.0.0.5   port=5433 ", {{"host", "10.0.0.5"}, {"port", "5433"}}},
        {R"(password='' application_name='line 2')", {{"password", ""}, {"application_name", "line 2"}}},
        {R"(password='it\'s a \\ pass' user=a\ b)", {{"password", "it's a \\ pass"}, {"user", "a b"}}},
        {"postgresql://station@10.0.0.5/line", {{"user", "station"}, {"host", "10.0.0.5"}, {"dbname", "line"}}},
        {"postgres://st%40tion:p%C3%A4ss@db.example:6543/my%20line?sslmode=require&application_name=x",
         {{"user", "st@tion"},
          {"password", "p\xC3\xA4ss"},
          {"host", "db.example"},
          {"port", "6543"},
          {"dbname", "my line"},
          {"sslmode", "require"},
          {"application_name", "x"}}},
        {"postgresql://[::1]:5433/line", {{"host", "::1"}, {"port", "5433"}, {"dbname", "line"}}},
        {"postgresql://", {}},
        {"", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.conninfo);
        EXPECT_EQ(ParseConnInfo(c.conninfo), c.settings);
    }
}

TEST(OdbcConnInfo, RefusesWhatLibpqRefusesInWords)
{
    const std::pair<const char*, const char*> cases[] = {
        {"host", "\"host\" has no = and value"},
        {"password='it''s'", "\"'s'\" has no = and value"}, // a quoted value ends at its second quote
        {"host=a dbname='line", "the value of dbname lacks its closing quote"},
        {"postgresql://a/b?sslmode", "the URI's parameter \"sslmode\" is not key=value"},
        {"postgresql://[::1/b", "an IPv6 host in the URI lacks its ]"},
        {"postgresql://a%2/b", "a % in the URI is not followed by two hex digits"},
    };
    for (const auto& [conninfo, why] : cases) {
        SCOPED_TRACE(conninfo);
        try {
            ParseConnInfo(conninfo);
            ADD_FAILURE() << "not refused";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("--db \"") + conninfo + "\": " + why +
                          "; give it as \"host=10.0.0.5 dbname=line user=station\" or "
                          "postgresql://station@10.0.0.5/line");
        }
    }
}

std::string NoVariables(const char*) { return ""; }
std::string LineVariables(const char* name)
{
    const std::string n = name;
    return n == "PGHOST" ? "10.0.0.9" : n == "PGPASSWORD" ? "secret" : n == "PGCONNECT_TIMEOUT" ? "7" : "";
}

TEST(OdbcConnInfo, VariablesAndDefaultsFillWhatTheStringLeavesOut)
{
    EXPECT_EQ(WithDefaults({}, NoVariables, "operator"),
              TSettings({{"host", "localhost"}, {"port", "5432"}, {"user", "operator"}, {"dbname", "operator"}}));
    EXPECT_EQ(WithDefaults({{"host", "db"}, {"user", "station"}}, LineVariables, "operator"),
              TSettings({{"host", "db"},
                         {"port", "5432"},
                         {"user", "station"},
                         {"dbname", "station"},
                         {"password", "secret"},
                         {"connect_timeout", "7"}}));
}

TEST(OdbcConnInfo, TheDriversStringBracesWhatNeedsItAndHandsTheRestToLibpq)
{
    EXPECT_EQ(OdbcConnectionString("PostgreSQL Unicode(x64)", {{"host", "10.0.0.5"},
                                                              {"port", "5432"},
                                                              {"dbname", "line"},
                                                              {"user", "station"},
                                                              {"password", "a;b}c"},
                                                              {"sslmode", "require"},
                                                              {"connect_timeout", "5"},
                                                              {"application_name", "it's line 2"}}),
              "Driver={PostgreSQL Unicode(x64)};Database=line;Server=10.0.0.5;Pwd={a;b}}c};Port=5432;SSLmode=require;"
              "Uid=station;pqopt={application_name='it\\'s line 2' connect_timeout='5'}");
}

} // namespace
