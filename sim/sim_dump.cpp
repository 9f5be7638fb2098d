// The simulator's dump as text and back.
#include "sim/sim_dump.h"

#include "base/error.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "package/bytes.h"
#include "package/hex.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace {

// Contiguous runs of programmed bytes, each as its start (under key) and its bytes in hex.
nlohmann::json Runs(const TMemory& mem, const char* key)
{
    // Runs relies on TMemory being ordered by address, and starts a new run at each gap. Bytes at
    // 1024, 1025 and 1280 become two runs: two bytes from 1024 and one from 1280.
    nlohmann::json out = nlohmann::json::array();
    std::uint32_t start = 0;
    std::string hex;
    std::uint32_t next = 0;
    for (const auto& [addr, byte] : mem) {
        // An empty hex string marks the first byte, so no run is emitted before one has begun.
        if (!hex.empty() && addr != next) {
            out.push_back({{key, start}, {"data", hex}});
            hex.clear();
        }
        if (hex.empty())
            start = addr;
        // Each byte becomes two uppercase hex digits.
        hex += Format("%.2X", byte);
        next = addr + 1;
    }
    if (!hex.empty())
        out.push_back({{key, start}, {"data", hex}});
    return out;
}

TMemory MemoryOf(const nlohmann::json& runs, const char* key)
{
    TMemory m;
    for (const auto& r : runs) {
        // MemoryOf reverses Runs; where runs overlap, the later run's bytes overwrite earlier
        // ones.
        const std::uint32_t start = r.at(key).get<std::uint32_t>();
        const ABytes data = HexToBytes(r.at("data").get<std::string>());
        for (std::size_t k = 0; k < data.size(); ++k)
            m[start + static_cast<std::uint32_t>(k)] = data[k];
    }
    return m;
}

} // namespace

std::string SimDumpText(const std::vector<TSimDumpBoard>& boards)
{
    nlohmann::json devices = nlohmann::json::array();
    for (const TSimDumpBoard& d : boards) {
        nlohmann::json frames = nlohmann::json::array();
        for (const TSimDumpFrame& f : d.Frames)
            frames.push_back({{"cmd", f.Cmd}, {"length", f.Length}, {"crc_ok", f.CrcOk}, {"address", f.Address}});
        devices.push_back({
            {"index", d.Index},
            {"board", d.Board},
            {"path", d.Path},
            {"identity",
             {{"name_hex", d.Identity.NameHex},
              {"version", d.Identity.Version},
              {"type", d.Identity.Type},
              {"variant", d.Identity.Variant},
              {"revision", d.Identity.Revision},
              {"id", d.Identity.Id}}},
            {"resets", d.Resets},
            {"lines_written", d.LinesWritten},
            {"hung_up", d.HungUp},
            {"frames", frames},
            {"flash", Runs(d.Flash, "address")},
            {"eeprom", Runs(d.Eeprom, "offset")},
        });
    }
    // dump(1) indents each nesting level by one space.
    return nlohmann::json{{"devices", devices}}.dump(1);
}

std::vector<TSimDumpBoard> ParseSimDump(const std::string& text, const std::string& where)
{
    const std::string notADump = where + " is not a simulator dump (nerid sim --dump writes one)";
    // With exceptions disabled, text that is not JSON yields a discarded value instead of
    // throwing.
    const nlohmann::json dump = nlohmann::json::parse(text, nullptr, false);
    if (dump.is_discarded() || !dump.is_object() || !dump.contains("devices") || !dump["devices"].is_array())
        throw Exception(notADump);
    std::vector<TSimDumpBoard> boards;
    try {
        for (const auto& d : dump["devices"]) {
            TSimDumpBoard b;
            // index, board, identity, hung_up and frames are optional with defaults; path, resets,
            // lines_written, flash and eeprom are required, and at() throws a JSON exception when
            // one is missing.
            b.Index = d.value("index", std::size_t{0});
            b.Board = d.value("board", std::size_t{1});
            b.Path = d.at("path").get<std::string>();
            const nlohmann::json id = d.value("identity", nlohmann::json::object());
            b.Identity.NameHex = id.value("name_hex", "");
            b.Identity.Version = id.value("version", "");
            b.Identity.Type = id.value("type", 0);
            b.Identity.Variant = id.value("variant", 0);
            b.Identity.Revision = id.value("revision", 0);
            b.Identity.Id = id.value("id", std::int64_t{0});
            b.Resets = d.at("resets").get<int>();
            b.LinesWritten = d.at("lines_written").get<int>();
            b.HungUp = d.value("hung_up", false);
            for (const auto& f : d.value("frames", nlohmann::json::array()))
                b.Frames.push_back({f.at("cmd").get<int>(), f.at("length").get<int>(), f.at("crc_ok").get<bool>(),
                                    f.at("address").get<std::uint32_t>()});
            b.Flash = MemoryOf(d.at("flash"), "address");
            b.Eeprom = MemoryOf(d.at("eeprom"), "offset");
            boards.push_back(std::move(b));
        }
    } catch (const nlohmann::json::exception&) {
        throw Exception(notADump);
    } catch (const Exception&) { // a run whose data is not hexadecimal
        throw Exception(notADump);
    }
    return boards;
}

std::vector<TSimDumpBoard> ReadSimDump(const std::string& path)
{
    // The file is read in binary so the text reaches the parser unchanged; Utf8Path lets a UTF-8
    // path name the file.
    std::ifstream f(Utf8Path(path), std::ios::binary);
    if (!f)
        throw Exception("cannot read the simulator dump " + path);
    // The path is passed as where, so the error message names the file.
    return ParseSimDump(std::string{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()}, path);
}
