// The nerid tool and the sample firmware generator, run as processes from the build folder.
#include "base/error.h"
#include "cli/executable_image.h"
#include "cli/memory_map.h"
#include "cli/web_page.h"
#include "core/flash_result.h"
#include "package/datafile.h"
#include "package/digest.h"
#include "package/embedded.h"
#include "package/hex.h"
#include "package/validate.h"
#include "tests/cli/tools_fixture.h"
#include "tests/package/test_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fs = std::filesystem;

namespace {

TEST_F(ToolsTest, SampleContainerHasTheWorkedExampleShape)
{
    ABytes c = ReadBytes(Container(Sample("a.hex"), "a.bin"));
    // The worked example's 32,282 bytes, then the digest record over them.
    ASSERT_EQ(c.size(), 32282u + kDigestRecordSize);
    EXPECT_EQ(OpenPackage(c), TPackageSeal::Good);
    ASSERT_EQ(c.size(), 32282u);
    const ABytes head = {0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7C, 0x00,
                         0x00, 0x00, 0xE0, 0x01, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(ABytes(c.begin(), c.begin() + 26), head);
}

TEST_F(ToolsTest, HexToContainerToHexRoundTrip)
{
    const std::string hex = Sample("a.hex", {"--seed", "7"});
    const ABytes c1 = ReadBytes(Container(hex, "a.bin"));
    THexDataFile f;
    f.BytesFrom(c1);
    f.SaveAs(PathOf("again.hex"));
    const ABytes c2 = ReadBytes(Container(PathOf("again.hex"), "again.bin"));
    EXPECT_EQ(c2, c1);
    // the writer's text is the generator's text: same records, same order
    EXPECT_EQ(ReadText(PathOf("again.hex")), ReadText(hex));
}

struct PackCase {
    const char* What;
    std::vector<std::string> SampleArgs;
    std::string Name, Version;
    int Type, Variant, Revision;
};

void PrintTo(const PackCase& c, std::ostream* os) { *os << c.What; }

class PackInfo : public ToolsTest, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackInfo, InfoShowsWhatWasPacked)
{
    const PackCase& c = GetParam();
    const std::string hex = Sample("fw.hex", c.SampleArgs);
    const std::string base = Base();
    const std::string updater = PathOf(ToolName("updater"));
    const TRun r = Nerid({"pack", hex, "-o", updater, "--base", base});
    ASSERT_EQ(r.Rc, 0) << r.Err;

    // base, then the container, then the trailer; the run bit is kept
    const ABytes exe = ReadBytes(updater);
    const ABytes baseBytes = ReadBytes(base);
    ASSERT_GT(exe.size(), baseBytes.size());
    EXPECT_TRUE(std::equal(baseBytes.begin(), baseBytes.end(), exe.begin()));
    ABytes payload;
    ASSERT_TRUE(ReadEmbeddedPackage(updater, payload));
    EXPECT_EQ(payload, ReadBytes(Container(hex, "fw.bin")));
    EXPECT_EQ(exe.size(), baseBytes.size() + payload.size() + 8);
    EXPECT_EQ(fs::status(updater).permissions(), fs::status(base).permissions());
    // still runs, and finds the package behind its own file
    const TRun run = RunProgram(updater, {}, PathOf("o"), PathOf("e"));
    EXPECT_EQ(run.Rc, 0) << run.Err;
    EXPECT_EQ(run.Out, std::to_string(payload.size()) + "\n");

    const nlohmann::json j = InfoJson(updater);
    EXPECT_EQ(j["name"], c.Name);
    EXPECT_EQ(j["version"], c.Version);
    EXPECT_EQ(j["type"], c.Type);
    EXPECT_EQ(j["variant"], c.Variant);
    EXPECT_EQ(j["revision"], c.Revision);
    EXPECT_EQ(j["date"], "2024-06");
    EXPECT_EQ(j["date_word"], 0x0624);
    EXPECT_EQ(j["end"], 0x3FFF);
    EXPECT_EQ(j["checksum"], j["checksum_computed"]);
    EXPECT_EQ(j["checksum_ok"], true);
    EXPECT_EQ(j["flash_lines"], 496);
    EXPECT_EQ(j["eeprom_lines"], 8);
    ASSERT_EQ(j["blocks"].size(), 2u);
    EXPECT_EQ(j["blocks"][0], (nlohmann::json{{"address", 0x400}, {"offset", 0}, {"length", 0x7C00}}));
    EXPECT_EQ(j["blocks"][1], (nlohmann::json{{"address", 0x1E000}, {"offset", 0x7C00}, {"length", 0x200}}));
    EXPECT_EQ(j["digest"], "sha256");
    // the same from the container and from the HEX, which carries no digest
    EXPECT_EQ(InfoJson(PathOf("fw.bin")), j);
    nlohmann::json fromHex = InfoJson(hex);
    EXPECT_EQ(fromHex["digest"], nullptr);
    fromHex["digest"] = "sha256";
    EXPECT_EQ(fromHex, j);

    const TRun text = Nerid({"info", updater});
    EXPECT_EQ(text.Rc, 0);
    EXPECT_NE(text.Out.find(c.Name), std::string::npos);
    EXPECT_NE(text.Out.find("flash lines:   496"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackInfo,
                         ::testing::Values(PackCase{"default", {}, "SAMPLE", "1.05", 3, 2, 0},
                                           PackCase{"cyrillic", {"--cyrillic"}, "Тестер-1", "1.05", 3, 2, 0},
                                           PackCase{"other type",
                                                    {"--name", "Прибор", "--version", "2.1a", "--type", "7",
                                                     "--variant", "3", "--revision", "1"},
                                                    "Прибор",
                                                    "2.1a",
                                                    7,
                                                    3,
                                                    1}));

TEST_F(ToolsTest, PackRefusesWhatTheUpdaterRefusesAndLeavesNoFile)
{
    // A container made without a digest, as other tools make them, so that the checksum is what finds the change.
    ABytes c = ReadBytes(Container(Sample("a.hex"), "a.bin"));
    c.resize(c.size() - kDigestRecordSize);
    c[26 + 0x100] ^= 0x01; // a program byte
    WriteBytes(PathOf("bad.bin"), c);
    const std::string updater = PathOf("updater");
    WriteBytes(updater, {1, 2, 3});
    const TRun r = Nerid({"pack", PathOf("bad.bin"), "-o", updater, "--base", Base()});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "0x0304: " + PathOf("bad.bin") +
                         ": the program's checksum is 0x0F2E, its header says 0x0F2F (damaged firmware, or a header "
                         "not updated after a change)\n");
    EXPECT_EQ(ReadBytes(updater), (ABytes{1, 2, 3}));

    WriteBytes(PathOf("empty.bin"), {0, 0});
    const TRun e = Nerid({"pack", PathOf("empty.bin"), "-o", PathOf("u2"), "--base", Base()});
    EXPECT_EQ(e.Rc, 1);
    EXPECT_EQ(e.Err, "0x0303: " + PathOf("empty.bin") + " holds no data (a file without firmware?)\n");
    EXPECT_FALSE(fs::exists(PathOf("u2")));

    // an unwritable output leaves no temporary file behind
    const TRun w = Nerid({"pack", PathOf("a.hex"), "-o", PathOf("missing-folder/u3"), "--base", Base()});
    EXPECT_NE(w.Rc, 0);
    const TRun d = Nerid({"pack", PathOf("a.hex"), "-o", Dir.string(), "--base", Base()}); // a folder
    EXPECT_NE(d.Rc, 0);
    for (const auto& entry : fs::directory_iterator(Dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(ToolsTest, PackWithoutBaseAsksForIt)
{
    // A copy of the tool in a folder of its own, so that no updater executable lies beside it.
    fs::create_directories(PathOf("alone"));
    const fs::path lone = fs::path(PathOf("alone")) / ToolName("nerid");
    fs::copy_file(Tools / ToolName("nerid"), lone);
    const TRun r =
        RunProgram(lone.string(), {"pack", Sample("a.hex"), "-o", PathOf("u")}, PathOf("out.txt"), PathOf("err.txt"));
    EXPECT_NE(r.Rc, 0);
    EXPECT_NE(r.Err.find("--base"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(PathOf("u")));
}

TEST_F(ToolsTest, InfoOfABadChecksumShowsBothAndFails)
{
    ABytes c = ReadBytes(Container(Sample("a.hex"), "a.bin"));
    c.resize(c.size() - kDigestRecordSize); // no digest: the checksum finds the change
    c[26 + 0x100] ^= 0x01;
    WriteBytes(PathOf("bad.bin"), c);
    const TRun r = Nerid({"info", PathOf("bad.bin"), "--json"});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err.rfind("0x0304: " + PathOf("bad.bin") + ": the program's checksum is 0x", 0), 0u) << r.Err;
    const nlohmann::json j = nlohmann::json::parse(r.Out);
    EXPECT_EQ(j["checksum_ok"], false);
    EXPECT_NE(j["checksum"], j["checksum_computed"]);
}

struct BadCase {
    const char* What;
    ABytes File;
    std::string Failure;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.What; }

class InfoBad : public ToolsTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(InfoBad, PrintsTheCodeAndFails)
{
    WriteBytes(PathOf("f"), GetParam().File);
    const TRun r = Nerid({"info", PathOf("f")});
    EXPECT_EQ(r.Rc, 1);
    std::string failure = GetParam().Failure; // {file}: the file's path
    if (const std::size_t at = failure.find("{file}"); at != std::string::npos)
        failure.replace(at, 6, PathOf("f"));
    EXPECT_EQ(r.Err, failure + "\n");
    EXPECT_TRUE(r.Out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfoBad,
    ::testing::Values(
        BadCase{"empty",
                {},
                "0x0301: {file} is empty (0 bytes): give the Intel HEX file, the package or the updater the "
                "firmware is in"},
        BadCase{"one byte",
                {7},
                "0x0301: {file} is not a firmware package: it is shorter than a package's 2-byte block count (a "
                "cut-off file?)"},
        BadCase{"short table",
                {2, 0, 0, 0},
                "0x0302: {file} is not a firmware package: it is shorter than the block table its first bytes "
                "announce (a cut-off file?)"},
        BadCase{"no data", {0, 0}, "0x0303: {file} holds no data (a file without firmware?)"},
        BadCase{"updater without payload", BytesConcat(ABytes(50, 0x90), PackageTrailer(0)),
                "0x0301: the package of the updater {file} is empty or its trailer is damaged (a cut-off copy?)"},
        BadCase{"trailer longer than the file", BytesConcat(ABytes(50, 0x90), PackageTrailer(51)),
                "0x0301: the package of the updater {file} is empty or its trailer is damaged (a cut-off copy?)"},
        BadCase{"HEX without data",
                {':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F'},
                "0x0303: {file} holds no data (a file without firmware?)"},
        BadCase{"no flash block", BytesConcat(BytesFromU16s({1}), BytesFromU32s({0x1E000, 0, 4, 0})),
                "0x0306: {file} has no flash block with a 32-byte firmware header (a file without flash data?)"}));

// Every help the tools give, and the manual pages made from them (where the build makes them), fit a terminal of 80
// columns; each command's help lists every result a record can carry.
TEST_F(ToolsTest, EveryHelpAndManualPageFitsEightyColumns)
{
    // The widest line of text in characters (UTF-8 code points), with the line.
    auto widest = [](const std::string& text) {
        std::pair<std::size_t, std::string> w{0, ""};
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::size_t n = 0;
            for (unsigned char c : line)
                n += (c & 0xC0) != 0x80;
            if (n > w.first)
                w = {n, line};
        }
        return w;
    };
    const TRun top = Nerid({"--help"});
    ASSERT_EQ(top.Rc, 0);
    EXPECT_LE(widest(top.Out).first, 80u) << widest(top.Out).second;
    const std::size_t listed = top.Out.find("Subcommands:\n");
    ASSERT_NE(listed, std::string::npos);
    std::istringstream names(top.Out.substr(listed + 13));
    std::vector<std::string> commands;
    for (std::string line; std::getline(names, line) && line.rfind("  ", 0) == 0;)
        commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    EXPECT_GE(commands.size(), 6u) << top.Out;
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        const TRun h = Nerid({c, "--help"});
        EXPECT_EQ(h.Rc, 0);
        EXPECT_LE(widest(h.Out).first, 80u) << widest(h.Out).second;
        if (c == "flash") {
            // As printed: wrapped at its blanks.
            std::string words = h.Out;
            std::replace(words.begin(), words.end(), '\n', ' ');
            EXPECT_NE(words.find("result (" + ResultKindNames() + ")"), std::string::npos) << h.Out;
        }
    }
    const TRun sample = Run("nerid-sample-firmware", {"--help"});
    EXPECT_EQ(sample.Rc, 0);
    EXPECT_LE(widest(sample.Out).first, 80u) << widest(sample.Out).second;
#ifdef NERID_MAN_DIR
    for (const char* page : {"nerid", "nerid-programmer", "nerid-sample-firmware"}) {
        SCOPED_TRACE(page);
        const std::string path = std::string(NERID_MAN_DIR) + "/" + page + ".1.gz";
        ASSERT_TRUE(fs::exists(path));
        // As man shows it on a terminal of 80 columns, as plain characters.
        const TRun shown = RunProgram("/bin/sh", {"-c", "zcat '" + path + "' | groff -man -rLL=80n -Tutf8 -P-cbou"},
                                      PathOf("man.out"), PathOf("man.err"));
        ASSERT_EQ(shown.Rc, 0) << shown.Err;
        EXPECT_GT(shown.Out.size(), 500u);
        EXPECT_LE(widest(shown.Out).first, 80u) << widest(shown.Out).second;
    }
#endif
}

TEST_F(ToolsTest, MissingFileAndHelp)
{
    const TRun m = Nerid({"info", PathOf("missing")});
    EXPECT_EQ(m.Rc, 1);
    EXPECT_EQ(m.Err, "0x0310: " + PathOf("missing") + " does not exist\n");
    EXPECT_EQ(Nerid({"container", PathOf("missing"), "-o", PathOf("x")}).Err,
              "0x0310: " + PathOf("missing") + " does not exist\n");
    for (const char* sub : {"container", "pack", "info"}) {
        const TRun h = Nerid({sub, "--help"});
        EXPECT_EQ(h.Rc, 0) << sub;
        EXPECT_NE(h.Out.find("Usage"), std::string::npos) << sub;
    }
    // The commands in one line each within 80 columns; the details in each command's own help.
    const TRun h = Nerid({"--help"});
    EXPECT_EQ(h.Rc, 0);
    for (const char* sub : {"container", "pack", "info", "search", "flash", "verify"})
        EXPECT_NE(h.Out.find("\n  " + std::string(sub) + " "), std::string::npos) << sub;
    std::istringstream lines(h.Out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
    std::string flash = Nerid({"flash", "--help"}).Out;
    std::replace(flash.begin(), flash.end(), '\n', ' ');
    EXPECT_NE(flash.find("Exit code 0 only when every device it set out to program was programmed"), std::string::npos);
    EXPECT_EQ(Nerid({}).Rc, 2);
}

// The sample HEX as its lines (line ends dropped), and lines back to a file with CR LF ends.
std::vector<std::string> HexLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream f(path, std::ios::binary);
    for (std::string l; std::getline(f, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

std::string HexText(const std::vector<std::string>& lines)
{
    std::string t;
    for (const std::string& l : lines)
        t += l + "\r\n";
    return t;
}

// A record of 16 data bytes at a 16-bit address, with its checksum.
std::string DataRecord(std::uint16_t address, std::uint8_t fill)
{
    THexRec r{16, 0, 0, address, ABytes(16, fill)};
    return r.ToText();
}

// A damage done to the sample's lines (1-based line numbers as an editor shows them).
using TDamage = std::function<std::string(std::vector<std::string>)>;

struct HexCase {
    const char* What;
    TDamage Damage;
    std::string Refusal;      // the whole of stderr but its line end ({file}: the damaged file's path); empty: the file
                              // is read as the sample itself
    std::string Warning = ""; // when read: what stderr says ("warning 0x...", {file} as above), empty for nothing
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.What; }

class DamagedHex : public ToolsTest, public ::testing::WithParamInterface<HexCase> {};

// The sample: line 1 the flash block's extended address, 2..1985 flash data, 1986 the EEPROM's extended address
// (":020000040001F9"), 1987..2018 EEPROM data, 2019 the end-of-file record. The cases are files as tools and editors
// write them, which must read as the sample (with a warning where something was left out), and files damaged, which
// are refused naming the file and the line.
TEST_P(DamagedHex, IsRefusedWithItsLineOrReadAsTheSample)
{
    const std::string sample = Sample("s.hex");
    const std::vector<std::string> lines = HexLines(sample);
    ASSERT_EQ(lines.size(), 2019u);
    ASSERT_EQ(lines[1985], ":020000040001F9");
    std::ofstream(PathOf("d.hex"), std::ios::binary) << GetParam().Damage(lines);
    auto withFile = [this](std::string s) {
        for (std::size_t at; (at = s.find("{file}")) != std::string::npos;)
            s.replace(at, 6, PathOf("d.hex"));
        return s;
    };
    const std::string refusal = withFile(GetParam().Refusal);
    const std::string warning = withFile(GetParam().Warning);

    for (const char* command : {"pack", "container"}) {
        SCOPED_TRACE(command);
        const TRun r = Nerid(WriteArgs(command, PathOf("d.hex"), PathOf("out")));
        if (refusal.empty()) {
            EXPECT_EQ(r.Rc, 0) << r.Err;
            EXPECT_EQ(r.Err, warning.empty() ? "" : warning + "\n");
            fs::remove(PathOf("out"));
            continue;
        }
        EXPECT_EQ(r.Rc, 1);
        if (refusal.back() == '*') { // the words' start is what the case is about
            EXPECT_EQ(r.Err.substr(0, refusal.size() - 1), refusal.substr(0, refusal.size() - 1)) << r.Err;
        } else {
            EXPECT_EQ(r.Err, refusal + "\n");
        }
        EXPECT_FALSE(fs::exists(PathOf("out")));
        for (const auto& entry : fs::directory_iterator(Dir))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }

    const TRun info = Nerid({"info", PathOf("d.hex"), "--json"});
    nlohmann::json j = nlohmann::json::parse(info.Out); // one document whatever the outcome
    if (refusal.empty()) {
        EXPECT_EQ(info.Rc, 0);
        // the warning in the document too; otherwise the same firmware as the sample: same blocks, same container
        EXPECT_EQ(j["warnings"], warning.empty()
                                     ? nlohmann::json::array()
                                     : nlohmann::json::array({warning.substr(std::string("warning ").size())}));
        j.erase("warnings");
        nlohmann::json fromSample = InfoJson(sample);
        fromSample.erase("warnings");
        EXPECT_EQ(j, fromSample);
        EXPECT_EQ(ReadBytes(Container(PathOf("d.hex"), "d.bin")), ReadBytes(Container(sample, "s.bin")));
    } else {
        EXPECT_EQ(info.Rc, 1);
        EXPECT_EQ(j["error"]["code"], refusal.substr(0, 6));
        if (refusal.back() != '*') {
            EXPECT_EQ(j["error"]["message"], refusal.substr(8));
        }
    }
}

// Replaces line n (1-based) by text.
TDamage Replace(std::size_t n, std::string text)
{
    return [n, text](std::vector<std::string> l) {
        l.at(n - 1) = text;
        return HexText(l);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHex,
    ::testing::Values(
        HexCase{"one wrong digit in the EEPROM's extended address", Replace(1986, ":020000040001F8"),
                "0x0308: {file} line 1986 has the checksum 0xF8, its bytes need 0xF9 (a changed or damaged byte; get the "
                "file again)"},
        HexCase{"a wrong checksum on an EEPROM data record",
                [](std::vector<std::string> l) {
                    l[1989].back() = l[1989].back() == '0' ? '1' : '0';
                    return HexText(l);
                },
                "0x0308: {file} line 1990 has the checksum 0xD0, its bytes need 0xD4 (a changed or damaged byte; get the "
                "file again)"},
        HexCase{"no end-of-file record",
                [](std::vector<std::string> l) {
                    l.pop_back();
                    return HexText(l);
                },
                "0x0321: {file} has no end-of-file record after its last line (2018): it was cut off; get the "
                "whole file again"},
        HexCase{"a line cut in the middle",
                [](std::vector<std::string> l) {
                    l[299].resize(20);
                    return HexText(l);
                },
                "0x0309: {file} line 300 is cut short: 20 of its 43 characters (a download cut off? get the file again)"},
        HexCase{"a character that is not a hexadecimal digit",
                [](std::vector<std::string> l) {
                    l[49][12] = 'G';
                    return HexText(l);
                },
                "0x0401: {file} line 50 has a character that is not a hexadecimal digit at column 13 (the file is "
                "damaged)"},
        HexCase{"a line too short for a record", Replace(60, ":0000"),
                "0x030A: {file} line 60 is too short for a record (5 characters, a record has at least 11; the file is "
                "damaged)"},
        HexCase{"an extended address of one byte", Replace(1986, ":0100000401FA"),
                "0x0322: {file} line 1986 is an extended-address record with 1 data byte instead of two (the file is "
                "damaged)"},
        HexCase{"a record repeated with the same bytes",
                [](std::vector<std::string> l) {
                    l.insert(l.begin() + 11, l[9]);
                    return HexText(l);
                },
                "", "warning 0x0335: {file} line 12 repeats bytes of line 10 with the same values; the repeat is left out"},
        HexCase{"a record at a placed address with other bytes",
                [](std::vector<std::string> l) {
                    l.insert(l.begin() + 11, DataRecord(0x0488, 0x5A));
                    return HexText(l);
                },
                "0x0323: {file} line 12 overlaps line 10 at 0x00000488 with other bytes (two images merged? the file "
                "is damaged)"},
        HexCase{"a data record of length 0 inside the flash data and one in the EEPROM's range",
                [](std::vector<std::string> l) {
                    l.insert(l.begin() + 1990, THexRec{0, 0, 0, 0x0300, {}}.ToText());
                    l.insert(l.begin() + 229, THexRec{0, 0, 0, 0x0480, {}}.ToText());
                    return HexText(l);
                },
                ""},
        HexCase{"start-address records (types 3 and 5)",
                [](std::vector<std::string> l) {
                    l.insert(l.end() - 1, THexRec{4, 3, 0, 0, {0x00, 0x00, 0x04, 0x00}}.ToText());
                    l.insert(l.end() - 1, THexRec{4, 5, 0, 0, {0x00, 0x00, 0x04, 0x00}}.ToText());
                    return HexText(l);
                },
                ""},
        HexCase{"a DOS end-of-file mark (Ctrl-Z) after the last line",
                [](std::vector<std::string> l) { return HexText(l) + "\x1A"; }, "",
                "warning 0x0334: {file} ends with 1 padding byte (Ctrl-Z, NUL) after its last line, left out"},
        HexCase{"NUL padding after the last line",
                [](std::vector<std::string> l) { return HexText(l) + std::string(300, '\0'); }, "",
                "warning 0x0334: {file} ends with 300 padding bytes (Ctrl-Z, NUL) after its last line, left out"},
        HexCase{"UTF-16 with its byte-order mark (PowerShell's > redirection)",
                [](std::vector<std::string> l) {
                    std::string t = "\xFF\xFE";
                    for (char c : HexText(l))
                        t += std::string{c, '\0'};
                    return t;
                },
                ""},
        HexCase{"UTF-16, big-endian",
                [](std::vector<std::string> l) {
                    std::string t = "\xFE\xFF";
                    for (char c : HexText(l))
                        t += std::string{'\0', c};
                    return t;
                },
                ""},
        HexCase{"CR-only line ends",
                [](std::vector<std::string> l) {
                    std::string t;
                    for (const std::string& s : l)
                        t += s + "\r";
                    return t;
                },
                ""},
        HexCase{"a script's own writer: lower-case digits, blanks around the lines",
                [](std::vector<std::string> l) {
                    std::string t;
                    for (std::string s : l) {
                        for (char& c : s)
                            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                        t += "  " + s + "\t\n";
                    }
                    return t;
                },
                ""},
        HexCase{"a Latin-1 comment after the end-of-file record",
                [](std::vector<std::string> l) {
                    l.push_back("; gepr\xFC" "ft");
                    return HexText(l);
                },
                "",
                "warning 0x0333: {file} line 2020 and the lines after it follow the end-of-file record of line 2019 "
                "and are left out"},
        HexCase{"a control character ending line 43, a wrong checksum on line 41",
                [](std::vector<std::string> l) {
                    l[42] = "   " + l[42] + "\x07";
                    l[40].back() = l[40].back() == '0' ? '1' : '0';
                    return HexText(l);
                },
                "0x0308: {file} line 41 has the checksum*"},
        HexCase{"a control character inside a line",
                [](std::vector<std::string> l) {
                    l[42][20] = '\x02';
                    return HexText(l);
                },
                "0x0401: {file} line 43 has the control character 0x02 at column 21 (the file is damaged)"},
        HexCase{"a stray record at 0x10010, apart from the EEPROM",
                [](std::vector<std::string> l) {
                    l.insert(l.begin() + 1986, DataRecord(0x0010, 0x77));
                    return HexText(l);
                },
                "0x0312: {file} line 1988 puts EEPROM data at 0x0001E000, 57328 bytes past the EEPROM block's start at "
                "0x00010010 (line 1987); the device's EEPROM lines reach 256 EEPROM bytes, 512 of the block (a record "
                "with a wrong address?)"},
        HexCase{"no flash data",
                [](std::vector<std::string> l) { return HexText(std::vector<std::string>(l.begin() + 1985, l.end())); },
                "0x0306: {file} has no flash block with a 32-byte firmware header (a file without flash data?)"},
        HexCase{"two records on one line (a line end lost)",
                [](std::vector<std::string> l) {
                    l[9] += l[10];
                    l.erase(l.begin() + 10);
                    return HexText(l);
                },
                "0x0320: {file} line 10 holds a second record from column 44 (two lines run together? the file is "
                "damaged)"},
        HexCase{"an empty file", [](std::vector<std::string>) { return std::string(); },
                "0x0301: {file} is empty (0 bytes): give the Intel HEX file, the package or the updater the firmware "
                "is in"},
        HexCase{"blank lines only", [](std::vector<std::string>) { return std::string("\r\n\r\n  \n"); },
                "0x0303: {file} holds no Intel HEX record, only blank lines (a file without firmware?)"},
        HexCase{"text that is not Intel HEX",
                [](std::vector<std::string>) { return std::string("root:x:0:0::/root:/bin/sh\n"); },
                "0x0326: {file} is text but not Intel HEX (its first line does not start with ':')"},
        HexCase{"EEPROM records before the flash records",
                [](std::vector<std::string> l) {
                    std::vector<std::string> m(l.begin() + 1985, l.end() - 1);
                    m.insert(m.end(), l.begin(), l.begin() + 1985);
                    m.push_back(l.back());
                    return HexText(m);
                },
                ""},
        HexCase{"records in reverse order under their extended addresses",
                [](std::vector<std::string> l) {
                    std::reverse(l.begin() + 1, l.begin() + 1985);
                    std::reverse(l.begin() + 1986, l.end() - 1);
                    return HexText(l);
                },
                ""},
        HexCase{"a byte-order mark", [](std::vector<std::string> l) { return "\xEF\xBB\xBF" + HexText(l); }, ""},
        HexCase{"LF line ends and blank lines",
                [](std::vector<std::string> l) {
                    std::string t;
                    for (const std::string& s : l)
                        t += s + "\n\n";
                    return t;
                },
                ""}));

// The sample rewritten by binutils' objcopy (its own record layout, segment and start-address records): the same
// package as the sample.
TEST_F(ToolsTest, ObjcopysHexReadsAsTheSample)
{
#ifdef _WIN32
    GTEST_SKIP() << "objcopy runs on the build machine";
#else
    const std::string sample = Sample("s.hex");
    const TRun o = RunProgram("/usr/bin/objcopy", {"-I", "ihex", "-O", "ihex", sample, PathOf("o.hex")},
                              PathOf("objcopy.out"), PathOf("objcopy.err"));
    ASSERT_EQ(o.Rc, 0) << "objcopy (binutils): " << o.Err;
    ASSERT_NE(ReadText(PathOf("o.hex")), ReadText(sample)); // written its own way
    EXPECT_EQ(ReadBytes(Container(PathOf("o.hex"), "o.bin")), ReadBytes(Container(sample, "s.bin")));
    EXPECT_EQ(Nerid({"container", PathOf("o.hex"), "-o", PathOf("o2.bin")}).Err, "");
#endif
}

// Flash data past the header's end of program (0x8000 in the sample) do not change the program's checksum: the
// package passes the updater's checks, so reading only warns, naming the addresses; --strict refuses it.
// EEPROM as the device takes it: each EEPROM byte is the low byte of a 16-bit word of the EEPROM block. An .eeprom
// section as avr-objcopy writes it, packed, moved to the block: the bytes at odd offsets would never be programmed,
// so reading warns, naming the first and how many, and --strict refuses. The same bytes as words (each byte, then
// 0xFF or 0x00) read without a word. Data at 0x10000 itself, which the updater takes as neither flash nor EEPROM, is
// refused.
TEST_F(ToolsTest, EepromBytesTheDeviceWouldNotTakeWarnAndStrictRefuses)
{
#ifdef _WIN32
    GTEST_SKIP() << "avr-objcopy runs on the build machine";
#else
    // The sample's flash records, an .eeprom section of `data` (assembler lines) placed at lma by avr-objcopy, and
    // the end-of-file record.
    auto withEeprom = [this](const std::string& name, const std::string& data, const std::string& lma) {
        std::ofstream(PathOf(name + ".s")) << ".section .eeprom,\"aw\",@progbits\n" << data << "\n";
        const TRun as = RunProgram("/usr/bin/avr-as", {PathOf(name + ".s"), "-o", PathOf(name + ".o")},
                                   PathOf("as.out"), PathOf("as.err"));
        EXPECT_EQ(as.Rc, 0) << "avr-as (binutils-avr): " << as.Err;
        const TRun copy = RunProgram("/usr/bin/avr-objcopy",
                                     {"-j", ".eeprom", "--change-section-lma", ".eeprom=" + lma, "-O", "ihex",
                                      PathOf(name + ".o"), PathOf(name + ".eep")},
                                     PathOf("objcopy.out"), PathOf("objcopy.err"));
        EXPECT_EQ(copy.Rc, 0) << "avr-objcopy (binutils-avr): " << copy.Err;
        const std::vector<std::string> sample = HexLines(Sample("s.hex"));
        std::vector<std::string> lines(sample.begin(), sample.begin() + 1985);
        for (const std::string& l : HexLines(PathOf(name + ".eep")))
            if (l != sample.back())
                lines.push_back(l);
        lines.push_back(sample.back());
        std::ofstream(PathOf(name + ".hex"), std::ios::binary) << HexText(lines);
        return PathOf(name + ".hex");
    };

    const std::string packed = withEeprom("packed", ".byte 0x12, 0x34, 0x56, 0x78, 0x9A, 0xFF", "0x1E000");
    const std::string words = "0x0336: 2 bytes of the EEPROM block of " + packed +
                              " (the first at 0x0001E001, line 1987) would not be programmed: the device takes each "
                              "EEPROM byte from the low byte of a 16-bit word, and these sit at odd offsets (a packed "
                              ".eeprom section? give each EEPROM byte as a word: the byte, then 0xFF)";
    TRun r = Nerid({"pack", packed, "-o", PathOf("u1"), "--base", Base()});
    EXPECT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Err, "warning " + words + "\n");
    r = Nerid({"pack", packed, "-o", PathOf("u2"), "--base", Base(), "--strict"});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, words + " (refused: --strict)\n");
    EXPECT_FALSE(fs::exists(PathOf("u2")));
    const TRun info = Nerid({"info", packed, "--json"});
    EXPECT_EQ(nlohmann::json::parse(info.Out)["warnings"], nlohmann::json::array({words}));

    // Little-endian words: the byte first, then the erased value (or zero).
    const std::string asWords = withEeprom("words", ".word 0xFF12, 0xFF34, 0x0056, 0xFF78", "0x1E000");
    r = Nerid({"pack", asWords, "-o", PathOf("u3"), "--base", Base(), "--strict"});
    EXPECT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Err, "");

    const std::string atLimit = withEeprom("limit", ".word 0xFF12, 0xFF34", "0x10000");
    r = Nerid({"pack", atLimit, "-o", PathOf("u4"), "--base", Base()});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "0x0312: " + atLimit +
                         " line 1987 puts data at 0x00010000, which the updater takes as neither flash nor EEPROM: the "
                         "EEPROM block must start above it (0x0001E000 in the sample firmware)\n");
    EXPECT_FALSE(fs::exists(PathOf("u4")));
#endif
}

// An updater never silently lacks data of its input. An .eeprom section linked by avr-ld lands where avr-gcc puts the
// EEPROM (0x810000), which the updater would leave out: refused with the avr-objcopy command that moves it, unless
// --leave-out-above asks to leave it out (then said, and the summary shows no EEPROM line). A flash file and an EEPROM
// file joined with cat (an end-of-file record in the middle): read on, so the updater carries the EEPROM. A comment
// after the end is still only text. Pack's summary always says how many flash and EEPROM lines the updater carries.
TEST_F(ToolsTest, EepromWhereAvrGccPutsItOrAfterAJoinIsNeverLeftOutSilently)
{
#ifdef _WIN32
    GTEST_SKIP() << "avr-ld and avr-objcopy run on the build machine";
#else
    // An .eeprom section of two EEPROM bytes as words, linked (avr-ld's script puts it at 0x810000), then written by
    // avr-objcopy as Intel HEX, with extra objcopy arguments (none: where the linker put it).
    auto eep = [this](const std::string& name, const std::vector<std::string>& extra) {
        std::ofstream(PathOf(name + ".s")) << ".section .eeprom,\"aw\",@progbits\n.word 0xFF12, 0xFF34\n";
        EXPECT_EQ(RunProgram("/usr/bin/avr-as", {PathOf(name + ".s"), "-o", PathOf(name + ".o")}, PathOf("as.out"),
                             PathOf("as.err"))
                      .Rc,
                  0);
        EXPECT_EQ(RunProgram("/usr/bin/avr-ld", {PathOf(name + ".o"), "-o", PathOf(name + ".elf")},
                             PathOf("ld.out"), PathOf("ld.err"))
                      .Rc,
                  0)
            << ReadText(PathOf("ld.err"));
        std::vector<std::string> args = {"-j", ".eeprom", "-O", "ihex"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {PathOf(name + ".elf"), PathOf(name + ".eep")});
        const TRun copy = RunProgram("/usr/bin/avr-objcopy", args, PathOf("objcopy.out"), PathOf("objcopy.err"));
        EXPECT_EQ(copy.Rc, 0) << "avr-objcopy (binutils-avr): " << copy.Err;
        return HexLines(PathOf(name + ".eep"));
    };
    const std::vector<std::string> sample = HexLines(Sample("s.hex"));
    std::vector<std::string> flash(sample.begin(), sample.begin() + 1985); // the flash records only
    flash.push_back(sample.back());
    const std::string flashText = HexText(flash);

    // The EEPROM at avr-gcc's address, in one file with the flash.
    const std::vector<std::string> high = eep("high", {});
    ASSERT_EQ(high.front(), ":02000004008179"); // avr-objcopy's extended address 0x0081
    std::vector<std::string> one(flash.begin(), flash.end() - 1);
    one.insert(one.end(), high.begin(), high.end());
    std::ofstream(PathOf("one.hex"), std::ios::binary) << HexText(one);
    TRun r = Nerid({"pack", PathOf("one.hex"), "-o", PathOf("u1"), "--base", Base()});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "0x0337: " + PathOf("one.hex") +
                         " line 1987 puts data at 0x00810000, where avr-gcc puts the EEPROM (the .eeprom section), "
                         "which the updater would leave out: move it to the EEPROM block above 0x10000 with "
                         "avr-objcopy -O ihex -j .eeprom --change-section-lma .eeprom=0x1E000 firmware.elf "
                         "eeprom.hex, each EEPROM byte a 16-bit word (see \"Where the EEPROM goes\" in the vendor's "
                         "guide)\n");
    EXPECT_FALSE(fs::exists(PathOf("u1")));
    r = Nerid({"pack", PathOf("one.hex"), "-o", PathOf("u1"), "--base", Base(), "--leave-out-above"});
    EXPECT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Err.rfind("warning 0x0332: " + PathOf("one.hex") + " line 1987: data at 0x00810000 lie above", 0), 0u)
        << r.Err;
    EXPECT_EQ(r.Out, "wrote " + PathOf("u1") + ": SAMPLE 1.05, 496 flash lines, 0 EEPROM lines\n");

    // The fix the refusal names, then the two files joined with cat.
    std::ofstream(PathOf("flash.hex"), std::ios::binary) << flashText;
    eep("moved", {"--change-section-lma", ".eeprom=0x1E000"});
    std::ofstream(PathOf("joined.hex"), std::ios::binary)
        << flashText << ReadText(PathOf("moved.eep"));
    r = Nerid({"pack", PathOf("joined.hex"), "-o", PathOf("u2"), "--base", Base()});
    EXPECT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Err, "warning 0x0333: " + PathOf("joined.hex") +
                         " line 1986 is an end-of-file record with more records after it (two files joined?); line "
                         "1987 and the lines after it are read as the rest of the file\n");
    EXPECT_EQ(r.Out, "wrote " + PathOf("u2") + ": SAMPLE 1.05, 496 flash lines, 1 EEPROM line\n");
    const nlohmann::json info = nlohmann::json::parse(Nerid({"info", PathOf("u2"), "--json"}).Out);
    EXPECT_EQ(info["eeprom_lines"], 1);
    EXPECT_EQ(info["flash_lines"], 496);
    r = Nerid({"pack", PathOf("joined.hex"), "-o", PathOf("u3"), "--base", Base(), "--strict"});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_FALSE(fs::exists(PathOf("u3")));
#endif
}

TEST_F(ToolsTest, DataPastTheEndOfProgramWarnsAndStrictRefuses)
{
    std::vector<std::string> lines = HexLines(Sample("s.hex"));
    lines.insert(lines.begin() + 1985, DataRecord(0x9000, 0x5A)); // as a shifted record would land
    std::ofstream(PathOf("w.hex"), std::ios::binary) << HexText(lines);
    const std::string w = PathOf("w.hex");
    const std::string warnings = "warning 0x0331: a gap of 4096 bytes in " + w +
                                 " between 0x8000 (line 1985) and 0x9000 (line 1986) is filled with zeros (a shifted "
                                 "record?)\n"
                                 "warning 0x0330: flash data of " +
                                 w +
                                 " from line 1986 run to 0x9010, past the end of program 0x8000 the header states (a "
                                 "shifted record, or a header not updated?)\n";
    for (const char* command : {"container", "pack"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = WriteArgs(command, PathOf("w.hex"), PathOf("out"));
        TRun r = Nerid(args);
        EXPECT_EQ(r.Rc, 0) << r.Err;
        EXPECT_EQ(r.Err, warnings);
        EXPECT_TRUE(fs::exists(PathOf("out")));
        fs::remove(PathOf("out"));
        args.push_back("--strict");
        r = Nerid(args);
        EXPECT_EQ(r.Rc, 1);
        EXPECT_EQ(r.Err, "0x0331: a gap of 4096 bytes in " + w +
                             " between 0x8000 (line 1985) and 0x9000 (line 1986) is filled with zeros (a shifted "
                             "record?) (refused: --strict)\n");
        EXPECT_FALSE(fs::exists(PathOf("out")));
    }
    const TRun info = Nerid({"info", PathOf("w.hex"), "--json"});
    EXPECT_EQ(info.Rc, 0);
    EXPECT_EQ(info.Err, warnings);
    // The JSON document carries them too.
    const nlohmann::json j = nlohmann::json::parse(info.Out);
    ASSERT_EQ(j["warnings"].size(), 2u);
    EXPECT_EQ(j["warnings"][0].get<std::string>().rfind("0x0331: a gap of 4096 bytes in ", 0), 0u);
    EXPECT_EQ(j["warnings"][1].get<std::string>().rfind("0x0330: flash data of ", 0), 0u);
    EXPECT_EQ(nlohmann::json::parse(info.Out)["blocks"][0]["length"], 0x9010 - 0x400);
}

// What container and pack take as input and as base, each refusal in words and without an output file.
TEST_F(ToolsTest, InputsOfTheWrongKindAreRefused)
{
    const std::string hex = Sample("s.hex");
    const std::string base = Base();
    WriteBytes(PathOf("random.bin"), {0x9C, 0x41, 0x07, 0xEE, 0x13, 0x80, 0x55, 0x2A, 0xD1});
    std::ofstream(PathOf("passwd")) << "root:x:0:0:root:/root:/bin/bash\n";
    ASSERT_EQ(Nerid({"pack", hex, "-o", PathOf("u1"), "--base", base}).Rc, 0);
    struct TCase {
        std::vector<std::string> Args;
        std::string Err;
    };
    const std::vector<TCase> cases = {
        {{"container", base, "-o", PathOf("out")},
         "0x0301: " + base +
             " is an executable without a firmware package (a cut-off copy of an updater, or a base executable: make "
             "an updater with nerid pack)"},
        {{"container", PathOf("random.bin"), "-o", PathOf("out")},
         "0x0302: " + PathOf("random.bin") +
             " is not a firmware package: it is shorter than the block table its first bytes announce (a cut-off "
             "file?)"},
        {{"container", PathOf("passwd"), "-o", PathOf("out")},
         "0x0326: " + PathOf("passwd") + " is text but not Intel HEX (its first line does not start with ':')"},
        {{"container", PathOf("u1"), "-o", PathOf("out")},
         PathOf("u1") + " is an updater executable, not Intel HEX or a block container: nerid info shows its package"},
        {{"pack", hex, "-o", PathOf("out"), "--base", PathOf("passwd")},
         "--base " + PathOf("passwd") +
             " is not an executable (ELF or PE): pass the updater executable without a package"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1] + (c.Args.size() > 4 ? " --base " + c.Args[5] : ""));
        const TRun r = Nerid(c.Args);
        EXPECT_EQ(r.Rc, 1);
        EXPECT_EQ(r.Err, c.Err + "\n");
        EXPECT_FALSE(fs::exists(PathOf("out")));
    }
}

// An updater given as the base is cut back to the executable it was made from: it never carries two packages, and
// packing the same firmware again gives the same bytes.
TEST_F(ToolsTest, RepackingReplacesThePackage)
{
    const std::string hex = Sample("s.hex");
    const std::string other = Sample("o.hex", {"--name", "OTHER"});
    const std::string base = Base();
    ASSERT_EQ(Nerid({"pack", hex, "-o", PathOf("u1"), "--base", base}).Rc, 0);
    ASSERT_EQ(Nerid({"pack", other, "-o", PathOf("o1"), "--base", base}).Rc, 0);

    TRun r = Nerid({"pack", hex, "-o", PathOf("u2"), "--base", PathOf("u1")});
    ASSERT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Out, "replaced the firmware package that " + PathOf("u1") + " carried\nwrote " + PathOf("u2") +
                         ": SAMPLE 1.05, 496 flash lines, 8 EEPROM lines\n");
    EXPECT_EQ(ReadBytes(PathOf("u2")), ReadBytes(PathOf("u1")));

    // Another firmware over an updater: the same file as that firmware packed on the bare base.
    r = Nerid({"pack", other, "-o", PathOf("o2"), "--base", PathOf("u2")});
    ASSERT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(ReadBytes(PathOf("o2")), ReadBytes(PathOf("o1")));
    EXPECT_EQ(InfoJson(PathOf("o2"))["name"], "OTHER");

    // A trailer whose length does not fit the file: nothing tells where the base ends, so it is refused.
    ABytes broken = ReadBytes(PathOf("u1"));
    broken.back() = 0x7F;
    WriteBytes(PathOf("broken"), broken);
    r = Nerid({"pack", hex, "-o", PathOf("out"), "--base", PathOf("broken")});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "--base " + PathOf("broken") +
                         " ends with a damaged firmware package (its trailer's length does not fit the file): pass "
                         "the updater executable without a package\n");
    EXPECT_FALSE(fs::exists(PathOf("out")));

    // A copy cut off inside its package (no trailer left), and a copy whose package lost a bit: neither is a base.
    const ABytes u1 = ReadBytes(PathOf("u1"));
    WriteBytes(PathOf("cut"), ABytes(u1.begin(), u1.end() - 100));
    r = Nerid({"pack", hex, "-o", PathOf("out"), "--base", PathOf("cut")});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "--base " + PathOf("cut") + " is a cut-off copy of an updater (" +
                         std::to_string(32282 + kDigestRecordSize - 92) +
                         " bytes follow its program, but no package trailer): pass the updater executable without a "
                         "package, or a whole updater\n");
    ABytes damaged = u1;
    damaged[damaged.size() - 8 - kDigestRecordSize - 3] ^= 0x10;
    WriteBytes(PathOf("damaged"), damaged);
    r = Nerid({"pack", hex, "-o", PathOf("out"), "--base", PathOf("damaged")});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "--base " + PathOf("damaged") +
                         " is a damaged copy of an updater (its package does not match its digest): pass a sound "
                         "updater or the updater executable without a package\n");
    EXPECT_FALSE(fs::exists(PathOf("out")));
}

// The web updater: the page template (beside nerid in the build) with the package in base64 in its package element.
// nerid info reads the page as it reads the native updaters; packing over a page replaces its package (the same
// firmware gives the same bytes); the template alone, or a page whose package lost a bit, is refused.
TEST_F(ToolsTest, PackTargetWebMakesOnePageThatCarriesThePackage)
{
    const fs::path page = Tools / "nerid-web.html";
    if (!fs::exists(page))
        GTEST_SKIP() << page.string() << " was not built (no node or no web/node_modules: ./run builds it)";
    const std::string hex = Sample("s.hex");
    const std::string other = Sample("o.hex", {"--name", "OTHER"});
    TRun r = Nerid({"pack", hex, "--target", "web", "-o", PathOf("u.html")});
    ASSERT_EQ(r.Rc, 0) << r.Err;
    const ABytes bytes = ReadBytes(PathOf("u.html"));
    const std::string text(bytes.begin(), bytes.end());
    // One file: its script and style inline, allowed by their hashes; nothing may be fetched.
    EXPECT_NE(text.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src "
                        "'sha256-"),
              std::string::npos);
    EXPECT_NE(text.find("connect-src 'none'"), std::string::npos);
    for (const char* outside : {"http://", "https://", "src=\"//", "@PACKAGE@"})
        EXPECT_EQ(text.find(outside), std::string::npos) << outside;
    // The package is the one the native updaters carry: its container and digest.
    const nlohmann::json info = InfoJson(PathOf("u.html"));
    EXPECT_EQ(info["name"], "SAMPLE");
    const ABytes container = ReadBytes(Container(hex, "s.bin"));
    EXPECT_NE(text.find(Base64(container)), std::string::npos);

    // Over a page: another firmware gives that firmware's page on the template, the first one gives the first page.
    r = Nerid({"pack", other, "--target", "web", "-o", PathOf("o.html"), "--base", PathOf("u.html")});
    ASSERT_EQ(r.Rc, 0) << r.Err;
    EXPECT_EQ(r.Out, "replaced the firmware package that " + PathOf("u.html") + " carried\nwrote " +
                         PathOf("o.html") + ": OTHER 1.05, 496 flash lines, 8 EEPROM lines\n");
    EXPECT_EQ(InfoJson(PathOf("o.html"))["name"], "OTHER");
    ASSERT_EQ(Nerid({"pack", other, "--target", "web", "-o", PathOf("o2.html")}).Rc, 0);
    EXPECT_EQ(ReadBytes(PathOf("o.html")), ReadBytes(PathOf("o2.html")));
    ASSERT_EQ(Nerid({"pack", hex, "--target", "web", "-o", PathOf("u2.html"), "--base", PathOf("o.html")}).Rc, 0);
    EXPECT_EQ(ReadBytes(PathOf("u2.html")), bytes);

    // The template carries no package; a page with one changed package byte is refused by its digest.
    r = Nerid({"info", page.string()});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_NE(r.Err.find("0x0301: " + page.string() + ": the page is the template of the web updater"),
              std::string::npos)
        << r.Err;
    const std::size_t at = text.find(Base64(container)) + 200;
    std::string damaged = text;
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    WriteBytes(PathOf("damaged.html"), ABytes(damaged.begin(), damaged.end()));
    r = Nerid({"info", PathOf("damaged.html")});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_NE(r.Err.find("0x0305: the package of the web updater "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(" does not match its digest"), std::string::npos) << r.Err;
    // A base that is no page is refused, and nothing is written.
    r = Nerid({"pack", hex, "--target", "web", "-o", PathOf("x.html"), "--base", hex});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "--base " + hex +
                         " is not the web updater's page (it holds no package element): pass "
                         "nerid-web.html or a web updater\n");
    EXPECT_FALSE(fs::exists(PathOf("x.html")));

    // A base whose script or style is not the one its policy allows (an edited page: a browser shows it blank), or
    // whose package does not match its digest, is refused as the native --base refuses a damaged updater.
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const std::size_t i = t.find(from);
        EXPECT_NE(i, std::string::npos) << from;
        return t.replace(i, from.size(), to);
    };
    const struct {
        const char* name;
        std::string page;
        std::string words;
    } refused[] = {
        {"script.html", edited("<script>", "<script>;"),
         " is an edited copy of the web updater's page (its script is not the one its policy allows, so a browser "
         "would show a blank page): pass nerid-web.html or a web updater made by nerid pack\n"},
        {"style.html", edited("<style>", "<style> "),
         " is an edited copy of the web updater's page (its style is not the one its policy allows, so a browser "
         "would show a blank page): pass nerid-web.html or a web updater made by nerid pack\n"},
        {"damaged.html", damaged,
         " is a damaged copy of a web updater (its package does not match its digest): pass a sound web updater or "
         "nerid-web.html\n"},
    };
    for (const auto& c : refused) {
        WriteBytes(PathOf(c.name), ABytes(c.page.begin(), c.page.end()));
        r = Nerid({"pack", hex, "--target", "web", "-o", PathOf("x.html"), "--base", PathOf(c.name)});
        EXPECT_EQ(r.Rc, 1) << c.name;
        EXPECT_EQ(r.Err, "--base " + PathOf(c.name) + c.words);
        EXPECT_FALSE(fs::exists(PathOf("x.html"))) << c.name;
    }
    // nerid info judges a web updater as --base does: an edited page, or one whose last 200 bytes were cut off (a
    // browser would show it blank), is refused in words.
    const std::string cut = text.substr(0, text.size() - 200);
    WriteBytes(PathOf("cut.html"), ABytes(cut.begin(), cut.end()));
    for (const char* name : {"cut.html", "script.html", "style.html"}) {
        r = Nerid({"info", PathOf(name)});
        EXPECT_EQ(r.Rc, 1) << name;
        EXPECT_EQ(r.Out, "") << name;
        EXPECT_NE(r.Err.find("0x0302: " + PathOf(name) + " is a damaged or edited copy of a web updater (its "),
                  std::string::npos)
            << r.Err;
        EXPECT_NE(r.Err.find("so a browser would show a blank page): make it again with nerid pack --target web"),
                  std::string::npos)
            << r.Err;
    }
}

// A 64-bit ELF header with one program header at PhOff covering the file's first 0x100 bytes, in a file of Size.
static ABytes TinyElf(std::uint64_t PhOff, std::size_t Size)
{
    ABytes f(Size, 0);
    const auto put = [&](std::size_t at, std::uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 2, f[5] = 1;
    put(0x20, PhOff, 8);
    put(0x34, 64, 2); // header size
    put(0x36, 56, 2); // program header size
    put(0x38, 1, 2);  // one program header
    put(0x3A, 64, 2); // section header size, no sections
    if (PhOff == 64) {
        put(64 + 8, 0, 8);        // offset
        put(64 + 0x20, 0x100, 8); // size in the file
    }
    return f;
}

TEST(ExecutableImageEnd, ElfHeadersThatPointPastTheAddressRangeAreNoImage)
{
    EXPECT_EQ(ExecutableImageEnd(TinyElf(64, 0x140)), std::optional<std::uint64_t>(0x100));
    // An offset that wraps around when the table's size is added (found by fuzzing): no image, no read outside.
    EXPECT_EQ(ExecutableImageEnd(TinyElf(0xFFFFFFFFFFFFFFF5ull, 0x140)), std::nullopt);
}

TEST(Base64, RoundTripsEveryLengthAndRefusesWhatIsNot)
{
    for (std::size_t n = 0; n < 40; ++n) {
        ABytes d(n);
        for (std::size_t i = 0; i < n; ++i)
            d[i] = static_cast<std::uint8_t>(i * 37 + n);
        ABytes back;
        ASSERT_TRUE(FromBase64(Base64(d), back)) << n;
        EXPECT_EQ(back, d) << n;
    }
    EXPECT_EQ(Base64({'M', 'a', 'n'}), "TWFu");
    EXPECT_EQ(Base64({'M', 'a'}), "TWE=");
    EXPECT_EQ(Base64({'M'}), "TQ==");
    ABytes out;
    for (const char* bad : {"TWF", "TW=u", "T===", "TWFu!A==", "=TWF"})
        EXPECT_FALSE(FromBase64(bad, out)) << bad;
    EXPECT_TRUE(FromBase64(" TW\r\nFu ", out));
    EXPECT_EQ(out, (ABytes{'M', 'a', 'n'}));
}

// A package carries the digest of every byte it holds. One flipped bit anywhere in it (the EEPROM data, which the
// program's checksum does not cover, the block table, the digest itself) is refused with 0x0305 by every tool, before
// anything is read from it: no device would be programmed with it. A package made without a digest reads as before.
TEST_F(ToolsTest, ADamagedPackageIsRefusedByItsDigest)
{
    const std::string hex = Sample("s.hex");
    ASSERT_EQ(Nerid({"pack", hex, "-o", PathOf("u"), "--base", Base()}).Rc, 0);
    const ABytes updater = ReadBytes(PathOf("u"));
    const std::size_t length = BytesToU32(updater, static_cast<std::int64_t>(updater.size() - 4));
    const std::size_t package = updater.size() - kTrailerSize - length;
    ASSERT_EQ(length, 32282u + kDigestRecordSize);
    struct Flip {
        const char* What;
        std::size_t At; // in the package
    };
    for (const Flip& f : {Flip{"an EEPROM byte", 26 + 0x7C00 + 0x10}, Flip{"the EEPROM block's offset", 2 + 12 + 4},
                          Flip{"the block count", 0}, Flip{"a digest byte", 32282 + 5}}) {
        SCOPED_TRACE(f.What);
        ABytes bad = updater;
        bad[package + f.At] ^= 0x08;
        WriteBytes(PathOf("bad"), bad);
        const std::string words = "0x0305: the package of the updater " + PathOf("bad") +
                                  " does not match its digest: some of its bytes changed after it was made (a damaged "
                                  "download or copy); get the file again\n";
        TRun r = Nerid({"info", PathOf("bad")});
        EXPECT_EQ(r.Rc, 1);
        EXPECT_EQ(r.Err, words);
        EXPECT_EQ(r.Out, "");
        r = Nerid({"pack", PathOf("bad"), "-o", PathOf("again"), "--base", Base()});
        EXPECT_EQ(r.Rc, 1);
        EXPECT_EQ(r.Err, words);
        EXPECT_FALSE(fs::exists(PathOf("again")));
        // Refused before the search: the port named does not even exist.
        r = Nerid({"flash", PathOf("bad"), "--port", PathOf("no-such-port"), "--json"});
        EXPECT_EQ(r.Rc, 1);
        const nlohmann::json j = nlohmann::json::parse(r.Out, nullptr, false);
        EXPECT_EQ(j["error"]["code"], "0x0305") << r.Out;
    }

    // The container alone is guarded the same way.
    ABytes container(updater.begin() + static_cast<std::ptrdiff_t>(package), updater.end() - kTrailerSize);
    container[26 + 0x7C00] ^= 0x01;
    WriteBytes(PathOf("bad.bin"), container);
    TRun r = Nerid({"container", PathOf("bad.bin"), "-o", PathOf("out.bin")});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err.rfind("0x0305: " + PathOf("bad.bin") + " does not match its digest", 0), 0u) << r.Err;

    // An updater made without a digest (as other tools make them) reads and packs as before, and packing it gives
    // the same bytes as packing the firmware it came from.
    ABytes plain(updater.begin(), updater.end() - kTrailerSize - kDigestRecordSize);
    const ABytes trailer = PackageTrailer(32282);
    plain.insert(plain.end(), trailer.begin(), trailer.end());
    WriteBytes(PathOf("plain"), plain);
    nlohmann::json j = InfoJson(PathOf("plain"));
    EXPECT_EQ(j["digest"], nullptr);
    EXPECT_EQ(j["checksum_ok"], true);
    r = Nerid({"info", PathOf("plain")});
    EXPECT_NE(r.Out.find("digest:        none (made without one: only the checksum guards the program)\n"),
              std::string::npos)
        << r.Out;
    ASSERT_EQ(Nerid({"pack", PathOf("plain"), "-o", PathOf("sealed"), "--base", Base()}).Rc, 0);
    EXPECT_EQ(ReadBytes(PathOf("sealed")), updater);
    r = Nerid({"info", PathOf("sealed")});
    EXPECT_NE(r.Out.find("digest:        SHA-256, matches\n"), std::string::npos) << r.Out;
}

// --target picks the base of that platform: beside nerid first, then in ../share/nerid (where the Linux package
// installs the Windows base); --base wins but must be of the target's kind. The bases here are the first bytes of
// each kind of executable, which is all pack looks at.
TEST_F(ToolsTest, PackTargetFindsItsBase)
{
    const std::string hex = Sample("s.hex");
    ABytes pe(0x80, 0);
    pe[0] = 'M', pe[1] = 'Z', pe[0x3C] = 0x40, pe[0x40] = 'P', pe[0x41] = 'E';
    const ABytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const fs::path root = PathOf("inst");
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share" / "nerid");
    const fs::path nerid = root / "bin" / ToolName("nerid");
    fs::copy_file(Tools / ToolName("nerid"), nerid);
    WriteBytes((root / "share" / "nerid" / "nerid-programmer.exe").string(), pe);
    WriteBytes((root / "share" / "nerid" / "nerid-programmer").string(), elf);
    auto pack = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"pack", hex, "-o", PathOf("out")});
        fs::remove(PathOf("out"));
        return RunProgram(nerid.string(), args, PathOf("out.txt"), PathOf("err.txt"));
    };
    auto startsWith = [&](const ABytes& head) {
        const ABytes out = ReadBytes(PathOf("out"));
        return out.size() > head.size() && std::equal(head.begin(), head.end(), out.begin());
    };

    for (const auto& [target, head] : {std::pair{"windows", pe}, std::pair{"linux", elf}}) {
        SCOPED_TRACE(target);
        const TRun r = pack({"--target", target});
        ASSERT_EQ(r.Rc, 0) << r.Err;
        EXPECT_TRUE(startsWith(head));
        EXPECT_EQ(InfoJson(PathOf("out"))["name"], "SAMPLE");
    }

    // A base beside nerid comes before the installed one.
    ABytes besidePe = pe;
    besidePe[0x7F] = 0x42;
    WriteBytes((root / "bin" / "nerid-programmer.exe").string(), besidePe);
    ASSERT_EQ(pack({"--target", "windows"}).Rc, 0);
    EXPECT_TRUE(startsWith(besidePe));

    TRun r = pack({"--target", "linux", "--base", (root / "bin" / "nerid-programmer.exe").string()});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Err, "--base " + (root / "bin" / "nerid-programmer.exe").string() +
                         " is a Windows executable, not one for linux: pass the matching --base or --target\n");
    EXPECT_FALSE(fs::exists(PathOf("out")));

    fs::remove(root / "bin" / "nerid-programmer.exe");
    fs::remove(root / "share" / "nerid" / "nerid-programmer.exe");
    r = pack({"--target", "windows"});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_NE(r.Err.find("no updater executable for windows (looked for "), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(PathOf("out")));

    r = pack({"--target", "macos"});
    EXPECT_EQ(r.Rc, 2) << r.Err;
}

// A command line the tool cannot read exits 2 and names what was probably meant; no library text reaches the user.
// A command line the tool cannot read exits 2 and names what it could not read as it was typed; "did you mean" only
// for a near name.
TEST_F(ToolsTest, UsageErrorsNameWhatWasTypedAndOnlyANearName)
{
    const std::string hex = Sample("s.hex");
    struct TCase {
        std::vector<std::string> Args;
        std::string Start; // the message's first words
        bool Suggests;     // it says "did you mean"
    };
    const std::vector<TCase> cases = {
        {{"flsh", "x.hex"}, "nerid: unknown command 'flsh'; did you mean 'nerid flash'?", true},
        {{"frobnicate"}, "nerid: unknown command 'frobnicate'", false},
        {{"pack", hex, "-o", PathOf("u"), "--stric"}, "nerid pack: ", true},
        {{"--jason"}, "nerid: unknown option '--jason'", false},
        {{"--versio"}, "nerid: unknown option '--versio'; did you mean --version?", true},
        {{}, "nerid: a command is required", false},
        {{"flash", hex, "--count", "3"}, "nerid flash: --count requires --watch", false},
        {{"pack", hex, "-o", PathOf("u"), "--target", "mac"},
         "nerid pack: --target: mac not in {linux,windows,web}",
         false},
        {{"info", hex, "--jsn"},
         "nerid info: The following argument was not expected: --jsn; did you mean --json?",
         true},
#ifndef _WIN32
        {{"sim", "--fault", "1:blah"}, "nerid sim: --fault: 1:blah: unknown fault \"blah\"", false},
        {{"sim", "--name", "ABCDEFGHIJK"}, "nerid sim: --name: at most 10 characters", false},
#endif
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.empty() ? "(nothing)" : c.Args[0] + " ... " + c.Args.back());
        const TRun r = Nerid(c.Args);
        EXPECT_EQ(r.Rc, 2);
        EXPECT_EQ(r.Err.rfind(c.Start, 0), 0u) << r.Err;
        EXPECT_EQ(r.Err.find("did you mean") != std::string::npos, c.Suggests) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    EXPECT_FALSE(fs::exists(PathOf("u")));
}

// --json prints one document on stdout whatever happens: the results, or the refusal as {"error": ...}.
TEST_F(ToolsTest, JsonIsOneDocumentInEveryOutcome)
{
    const std::string hex = Sample("s.hex", {"--flash-bytes", "256"});
    std::ofstream(PathOf("empty.json")) << R"({"devices": []})";
    std::ofstream(PathOf("other.json")) << R"({"nothing": 1})";
    struct TCase {
        std::vector<std::string> Args;
        int Rc;
        std::string Code; // "" : the results; "-": an error without a code
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {{"info", hex, "--json"}, 0, "", ""},
        {{"info", PathOf("missing"), "--json"}, 1, "0x0310", PathOf("missing") + " does not exist"},
        {{"verify", PathOf("empty.json"), hex, "--json"},
         1,
         "-",
         PathOf("empty.json") + " holds no device: was the simulator started with --count 0, or the dump taken from "
                                "another run?"},
        {{"verify", PathOf("other.json"), hex, "--json"},
         1,
         "-",
         PathOf("other.json") + " is not a simulator dump (nerid sim --dump writes one)"},
        {{"verify", PathOf("missing.json"), hex, "--json"},
         1,
         "-",
         "cannot read " + PathOf("missing.json") + ": no such file"},
        // A station's JSON lines: its refusal is one line too.
        {{"flash", PathOf("missing"), "--watch", "--json"}, 1, "0x0310", PathOf("missing") + " does not exist"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        const TRun r = Nerid(c.Args);
        EXPECT_EQ(r.Rc, c.Rc);
        const nlohmann::json j = nlohmann::json::parse(r.Out);
        if (c.Code.empty()) {
            EXPECT_FALSE(j.contains("error"));
            continue;
        }
        EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out; // one line
        EXPECT_EQ(j["error"]["code"], c.Code == "-" ? nlohmann::json() : nlohmann::json(c.Code));
        EXPECT_EQ(j["error"]["message"], c.Message);
        EXPECT_EQ(r.Err, (c.Code == "-" ? "" : c.Code + ": ") + c.Message + "\n");
    }
}

TEST_F(ToolsTest, SampleGeneratorRefusesWhatItCannotWrite)
{
    struct TCase {
        std::string Name, Err;
    };
    for (const TCase& c :
         {TCase{"ABCDEFGHIJKLMNOP", "bad --name ABCDEFGHIJKLMNOP: 16 characters, the header holds at most 10\n"},
          TCase{"日本", "bad --name 日本: it has characters outside code page 1251 (Latin and Cyrillic letters, digits "
                        "and common signs), which the header cannot hold\n"}}) {
        const TRun r = Run("nerid-sample-firmware", {"-o", PathOf("n.hex"), "--name", c.Name});
        EXPECT_EQ(r.Rc, 2);
        EXPECT_EQ(r.Err, c.Err);
        EXPECT_FALSE(fs::exists(PathOf("n.hex")));
    }
    EXPECT_EQ(Run("nerid-sample-firmware", {"-o", PathOf("n.hex"), "--name", "Прибор-10X"}).Rc, 0); // ten fit
    const TRun w = Run("nerid-sample-firmware", {"-o", PathOf("no/n.hex")});
    EXPECT_EQ(w.Rc, 1);
    EXPECT_EQ(w.Err, "cannot write " + PathOf("no/n.hex") + ": no such folder " + PathOf("no") + "\n");
}

} // namespace

namespace {

// A simulator dump whose one device holds `lines` (flash) and `ee` (EEPROM), as `nerid sim --dump` writes it.
std::string DumpHolding(const AZorelBootLoaderDataLines& lines, const AZorelBootLoaderDataLines& ee)
{
    TSimDumpBoard b;
    b.Path = "/dev/pts/9";
    b.Resets = 1;
    b.LinesWritten = static_cast<int>(lines.size() + ee.size());
    b.Flash = LinesMemory(lines);
    b.Eeprom = LinesMemory(ee);
    return SimDumpText({b});
}

TEST_F(ToolsTest, VerifyTellsWhetherADeviceHoldsThePackage)
{
    const std::string hex = Sample("v.hex", {"--flash-bytes", "256"});
    TZorelBootLoaderHexDataFile fh;
    const TPackageContents p = CheckPackage(fh, ReadBytes(Container(hex, "v.bin")));
    auto write = [&](const std::string& text) {
        std::ofstream(PathOf("dump.json")) << text;
        return PathOf("dump.json");
    };
    TRun r = Nerid({"verify", write(DumpHolding(p.FL, p.EE)), hex});
    EXPECT_EQ(r.Rc, 0) << r.Err;
    EXPECT_NE(r.Out.find("/dev/pts/9: holds the firmware"), std::string::npos) << r.Out;

    // One byte off, a line missing, the EEPROM missing: each is "does not hold".
    AZorelBootLoaderDataLines changed = p.FL;
    changed[1].D[5] ^= 0x01;
    AZorelBootLoaderDataLines shorter(p.FL.begin(), p.FL.end() - 1);
    for (const std::string& j : {DumpHolding(changed, p.EE), DumpHolding(shorter, p.EE), DumpHolding(p.FL, {})}) {
        r = Nerid({"verify", write(j), hex});
        EXPECT_EQ(r.Rc, 1);
        EXPECT_NE(r.Out.find("does not hold the firmware"), std::string::npos) << r.Out;
    }
    r = Nerid({"verify", write(R"({"nothing": 1})"), hex});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_NE(r.Err.find("is not a simulator dump"), std::string::npos) << r.Err;

    // A replugging simulator's dump: the boards of one port are named by their numbers.
    TSimDumpBoard one, two;
    one.Path = two.Path = "/dev/pts/9";
    two.Board = 2;
    one.Flash = LinesMemory(p.FL);
    one.Eeprom = LinesMemory(p.EE);
    r = Nerid({"verify", write(SimDumpText({one, two})), hex});
    EXPECT_EQ(r.Rc, 1);
    EXPECT_EQ(r.Out, "/dev/pts/9 board 1: holds the firmware (0 lines written, 0 resets)\n"
                     "/dev/pts/9 board 2: does not hold the firmware (0 lines written, 0 resets)\n");
    r = Nerid({"verify", write(SimDumpText({one, two})), hex, "--json"});
    EXPECT_EQ(nlohmann::json::parse(r.Out)[1]["board"], 2);
}

} // namespace
