// nerid board: what a board holds, and its history across the line's stations, from the line's records database.
#include "base/format.h"
#include "cli/commands.h"
#include "db/records_db.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>

// Options are bound to shared_ptr-held values that the callback captures by copy, so they are
// still alive when the callback runs after parsing.
void AddBoardCommand(CLI::App& app)
{
    auto* cmd = AddCommand(app, "board", "What a board holds, from the line's database",
                           "Says what board ID holds now by the line's records database: the package of its last "
                           "programmed record (name, version, digest), where and when; then every record of it across "
                           "the stations, newest first. ID as the records write it (300), or as the station's view "
                           "shows it, in hex with 0x (0x12C). Exit code 0 when the database knows the board, 1 "
                           "otherwise.");
    auto id = std::make_shared<std::string>();
    auto db = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("ID", *id, "the board's identification number")->required();
    cmd->add_option("--db", *db, DbOptionHelp())->required();
    cmd->add_flag("--json", *json,
                  "print one JSON object: board, holds (name, version, digest, station, port, finished of the last "
                  "programmed record; null when none), history (the records, newest first)");
    cmd->callback([id, db, json] {
        std::int64_t board = 0;
        try {
            std::size_t used = 0;
            // A leading "0x" or "0X" selects base 16 and is stripped before parsing, so "0x12C"
            // and "300" both give board 300.
            const bool hex = id->rfind("0x", 0) == 0 || id->rfind("0X", 0) == 0;
            board = std::stoll(hex ? id->substr(2) : *id, &used, hex ? 16 : 10);
            // stoll stops at the first character it cannot read, so "300abc" gives 300 with used =
            // 3; comparing used to the parsed length rejects that. Empty text (a bare "0x") and
            // out-of-range values make stoll throw and land in the same catch.
            if (used != (hex ? id->size() - 2 : id->size()))
                throw std::invalid_argument(*id);
        } catch (const std::exception&) {
            throw Exception("nerid board: " + *id + " is no board ID: give it as the records do (300) or in hex with "
                            "0x (0x12C)");
        }
        TRecordsDb records(*db);
        records.EnsureSchema();
        nlohmann::ordered_json history = nlohmann::ordered_json::array();
        nlohmann::ordered_json holds = nullptr;
        // holds is filled only once, from the first record in the returned order whose result is
        // "programmed"; every record, programmed or not, still goes to history in that same order.
        for (const std::string& line : records.BoardRecords(board)) {
            // A record that is not valid JSON makes parse throw, which is not caught here and ends
            // the command.
            nlohmann::ordered_json r = nlohmann::ordered_json::parse(line);
            if (holds.is_null() && r.value("result", "") == "programmed") {
                // value() with a default means a missing package or a missing field becomes null
                // or an empty object instead of an error.
                const nlohmann::ordered_json p = r.value("package", nlohmann::ordered_json::object());
                holds = {{"name", p.value("name", nlohmann::ordered_json())},
                         {"version", p.value("version", nlohmann::ordered_json())},
                         {"digest", p.value("digest", nlohmann::ordered_json())},
                         {"station", r.value("station", nlohmann::ordered_json())},
                         {"port", r.value("port", nlohmann::ordered_json())},
                         {"finished", r.value("finished", nlohmann::ordered_json())}};
            }
            history.push_back(std::move(r));
        }
        // Any value that is not a string, such as null for a missing field or a number, prints as
        // "-".
        const auto text = [](const nlohmann::ordered_json& v) { return v.is_string() ? v.get<std::string>() : "-"; };
        if (*json) {
            std::cout << nlohmann::ordered_json{{"board", board}, {"holds", holds}, {"history", history}}.dump(2)
                      << "\n";
        } else {
            // The ID is printed in decimal and again as at least eight upper-case hex digits: 300
            // gives "board 300 (ID 0000012C)".
            std::cout << Format("board %lld (ID %.8llX): ", static_cast<long long>(board),
                                static_cast<unsigned long long>(board));
            if (history.empty())
                std::cout << "no record in the database\n";
            else if (holds.is_null())
                std::cout << "never programmed, by its records\n";
            else
                std::cout << "holds " << text(holds["name"]) << " " << text(holds["version"]) << " (digest "
                          << text(holds["digest"]) << "), programmed on " << text(holds["station"]) << " at "
                          << text(holds["port"]) << ", " << text(holds["finished"]) << "\n";
            for (const nlohmann::ordered_json& r : history)
                std::cout << "  " << text(r.value("finished", nlohmann::ordered_json())) << "  "
                          << text(r.value("station", nlohmann::ordered_json())) << "  "
                          << text(r.value("port", nlohmann::ordered_json())) << "  "
                          << text(r.value("result", nlohmann::ordered_json())) << ": "
                          << text(r.value("words", nlohmann::ordered_json())) << "\n";
        }
        // The text is flushed before the exit code is thrown, so the "no record" line is out
        // before the command stops.
        std::cout.flush();
        // Only a board with no records at all exits with 1. A board that has records but was never
        // programmed still exits with 0.
        if (history.empty())
            throw TExitCode{1};
    });
}
