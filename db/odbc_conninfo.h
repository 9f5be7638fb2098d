// PostgreSQL's connection string (keyword form "host=10.0.0.5 dbname=line user=station", or the URI
// postgresql://station@10.0.0.5:5432/line?sslmode=require) read as libpq reads it, for a client that is not libpq:
// ODBC with PostgreSQL's own driver takes the same settings under its own keywords. Pure: the PG* variables are
// passed in, not read here.
#pragma once

#include <map>
#include <string>

// The settings by libpq's keywords (host, port, dbname, user, password, sslmode, ...). Raises Exception with what is
// wrong and how it should look.
std::map<std::string, std::string> ParseConnInfo(const std::string& conninfo);

// The settings with what the PG* variables give for those the string leaves out (PGHOST, PGPORT, PGDATABASE, PGUSER,
// PGPASSWORD, PGSSLMODE, PGCONNECT_TIMEOUT, PGAPPNAME), then libpq's own defaults: host localhost, port 5432, dbname
// the user's name. env: a variable's value, "" when unset.
std::map<std::string, std::string> WithDefaults(std::map<std::string, std::string> settings,
                                                std::string (*env)(const char* name), const std::string& osUser);

// The ODBC connection string for driver (its name as the driver manager lists it): host, port, dbname, user,
// password and sslmode under the driver's keywords, every other setting handed to the driver's libpq through its
// pqopt keyword. Values that need it are braced.
std::string OdbcConnectionString(const std::string& driver, const std::map<std::string, std::string>& settings);
