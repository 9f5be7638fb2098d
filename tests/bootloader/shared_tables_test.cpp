// The tables the window, the tools and the web page share: what the native programs say and decide equals their
// source files (base/texts.json, bootloader/fail_reasons.json, serial/exchange.json), and the failure rule and the
// send wait judge the shared cases (tests/vectors/judgements.json) as the page's engine must judge them too, and so do
// the code page, the language choice and the update decision (tests/vectors/names.json).
#include "base/cp1251.h"
#include "base/format.h"
#include "base/texts.h"
#include "bootloader/fail_reason.h"
#include "bootloader/workers.h"
#include "serial/exchange_numbers.h"
#include "vectors/exchange.h"
#include "vectors/fail_reasons.h"
#include "vectors/judgements.h"
#include "vectors/names.h"
#include "vectors/texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>

namespace {

using nlohmann::json;

// Fixture whose TearDown puts the global Lang back to 0, so a test that switches to language 1
// leaves no later test running in it.
class SharedTables : public ::testing::Test {
protected:
    void TearDown() override { Lang = 0; }
};

// Maps the names used in the JSON tables to the failure reasons; the test on the words compares
// its size with the source table, so a reason added to the enum must be added here too.
const std::map<std::string, TFailReason> kReasons = {
    {"PortGone", TFailReason::PortGone},       {"NotAnswering", TFailReason::NotAnswering},
    {"Refused", TFailReason::Refused},         {"Busy", TFailReason::Busy},
    {"NoSuchPort", TFailReason::NoSuchPort},   {"CannotOpen", TFailReason::CannotOpen},
    {"SetupFailed", TFailReason::SetupFailed}, {"ResetFailed", TFailReason::ResetFailed},
    {"Stopped", TFailReason::Stopped},         {"LineFailed", TFailReason::LineFailed},
    {"NotStarted", TFailReason::NotStarted},   {"ChangedInPause", TFailReason::ChangedInPause},
};
// Filled from the generated name lists; every lookup uses .at(), so a name in a case that the code
// lacks throws std::out_of_range and fails the test.
const std::map<std::string, TProgEnd> kEnds = {
#include "base/kinds/TProgEnd_names.inc"
};
const std::map<std::string, TPortFault> kFaults = {
#include "base/kinds/TPortFault_names.inc"
};
const std::map<std::string, TProbeFinding> kFindings = {
#include "base/kinds/TProbeFinding_names.inc"
};
const std::map<std::string, TDeviceState> kStates = {
    {"NotSupported", TDeviceState::NotSupported}, {"NotRequired", TDeviceState::NotRequired},
    {"Needed", TDeviceState::Needed}};

// A null "open" in a case means no open failure and gives nullopt; otherwise the fault named is
// wrapped with 0 as its second value, the only one the cases use.
std::optional<TOpenFailure> OpenOf(const json& v)
{
    if (v.is_null())
        return std::nullopt;
    return TOpenFailure{kFaults.at(v.get<std::string>()), 0};
}

TEST_F(SharedTables, EveryUiTextAndTheRunsCountAreTheSourcesInBothLanguages)
{
    const json texts = json::parse(kVector_texts);
    // Exactly 18 texts, each a pair indexed by language, so id 1 is entry 0 and id 18 is entry 17.
    ASSERT_EQ(texts["ui"].size(), 18u);
    for (std::int32_t lang : {0, 1}) {
        Lang = lang;
        for (std::size_t id = 1; id <= 18; ++id)
            EXPECT_EQ(LangText(static_cast<std::int32_t>(id)), texts["ui"][id - 1][lang].get<std::string>())
                << "lang " << lang << " id " << id;
        // The native count text must equal the source's pattern filled with the same numbers 7 and
        // 8.
        EXPECT_EQ(UpdatedCountText(7, 8), Format(texts["updatedCount"][lang].get<std::string>().c_str(), 7, 8));
    }
    // A fixed expectation as well, so the code and the source cannot agree on a wrong English
    // text.
    Lang = 1;
    EXPECT_EQ(UpdatedCountText(1, 2), " (1 of 2 updated)");
}

TEST_F(SharedTables, EveryReasonHasTheSourcesWordsAndEveryWordARule)
{
    const json table = json::parse(kVector_fail_reasons);
    // Equal counts plus the contains check on each code name below mean the two sets of names are
    // the same.
    ASSERT_EQ(table["words"].size(), kReasons.size()) << "a reason of the source that the code lacks, or the reverse";
    for (const auto& [name, why] : kReasons) {
        ASSERT_TRUE(table["words"].contains(name)) << name;
        for (std::int32_t lang : {0, 1}) {
            EXPECT_EQ(FailReasonWords(why, lang), table["words"][name][lang].get<std::string>()) << name;
            EXPECT_FALSE(FailReasonWords(why, lang).empty()) << name;
        }
    }
    // Both languages of the words for a device that was not reset come from the same source table.
    EXPECT_EQ(NotResetWords(1), table["notReset"][1].get<std::string>());
    EXPECT_EQ(NotResetWords(0), table["notReset"][0].get<std::string>());
}

TEST_F(SharedTables, TheFailureRuleJudgesEverySharedCase)
{
    const json cases = json::parse(kVector_judgements);
    // An empty list would let the loop below pass without judging anything, so it is refused
    // first.
    ASSERT_FALSE(cases["reasons"].empty());
    for (const json& c : cases["reasons"]) {
        // A null finding stands for no probe and becomes nullopt.
        const std::optional<TProbeFinding> finding =
            c["finding"].is_null() ? std::nullopt : std::optional(kFindings.at(c["finding"].get<std::string>()));
        // Each case is judged on its end, its open failure and its finding; c.dump() prints the
        // whole case when it fails.
        EXPECT_EQ(FailReasonOf(kEnds.at(c["end"].get<std::string>()), OpenOf(c["open"]), finding),
                  kReasons.at(c["reason"].get<std::string>()))
            << c.dump();
    }
    // A probe's finding comes from whether the device answered, how the port opened and whether it
    // is the same device.
    for (const json& c : cases["probes"])
        EXPECT_EQ(ProbeFindingOf(c["answered"].get<bool>(), OpenOf(c["open"]), c["sameDevice"].get<bool>()),
                  kFindings.at(c["finding"].get<std::string>()))
            << c.dump();
}

TEST_F(SharedTables, TheExchangesNumbersAreTheSourcesAndTheWaitsAndTheProgressTheirRules)
{
    const json numbers = json::parse(kVector_exchange);
    EXPECT_EQ(kLineBaud, numbers["baud"].get<std::uint32_t>());
    EXPECT_EQ(kTriesPerLine, numbers["triesPerLine"].get<int>());
    EXPECT_EQ(kResetPauseMs, numbers["resetPauseMs"].get<std::uint32_t>());
    // Both session parameter sets are checked field by field; Loged must be false in both, though
    // the source has no entry for it.
    for (const auto& [name, p] : {std::pair{"searchSession", kSearchSession}, std::pair{"progSession", kProgSession}}) {
        const json& s = numbers[name];
        EXPECT_EQ(p.TimeOut, s["timeOut"].get<std::uint32_t>()) << name;
        EXPECT_EQ(p.ReadCount, s["readCount"].get<std::uint16_t>()) << name;
        EXPECT_EQ(p.BetPacks, s["betPacks"].get<std::uint32_t>()) << name;
        EXPECT_EQ(p.Dublicate, s["dublicate"].get<std::uint8_t>()) << name;
        EXPECT_EQ(p.DublWait, s["dublWait"].get<std::uint32_t>()) << name;
        EXPECT_FALSE(p.Loged) << name;
    }
    const json cases = json::parse(kVector_judgements);
    ASSERT_FALSE(cases["sendWaits"].empty());
    // Waits are doubles, so they are compared within 1e-9 ms rather than exactly.
    for (const json& c : cases["sendWaits"])
        EXPECT_NEAR(SendWaitMs(c["bytes"].get<std::size_t>(), ByteTimeMs(c["baud"].get<double>())),
                    c["ms"].get<double>(), 1e-9)
            << c.dump();
    ASSERT_FALSE(cases["replyGaps"].empty());
    for (const json& c : cases["replyGaps"])
        EXPECT_NEAR(ReplyGapMs(c["bufferBytes"].get<std::uint32_t>(), c["latencyMs"].get<std::uint32_t>(),
                               c["baud"].get<double>()),
                    c["ms"].get<double>(), 1e-9)
            << c.dump();
    ASSERT_FALSE(cases["progress"].empty());
    // The percent is an integer and must match exactly, e.g. for a given line and last line.
    for (const json& c : cases["progress"])
        EXPECT_EQ(ProgPercent(c["line"].get<std::size_t>(), c["last"].get<std::size_t>()),
                  c["percent"].get<std::uint32_t>())
            << c.dump();
}

// Code page 1251 byte by byte, the language a name chooses and how a device stands against a package, as the shared
// cases say (tests/vectors/names.json, whose reference for the code page is Python's own codec).
TEST_F(SharedTables, NamesAndDevicesAreJudgedAsTheSharedCasesSay)
{
    const json cases = json::parse(kVector_names);
    // One case for each of the 256 byte values.
    ASSERT_EQ(cases["cp1251"].size(), 256u);
    for (const json& c : cases["cp1251"]) {
        const std::string raw(1, static_cast<char>(c["byte"].get<int>()));
        const std::string want = c["char"].get<std::string>();
        // The text of the one character, from its code point.
        const std::uint32_t cp = static_cast<std::uint32_t>(std::stoul(want, nullptr, 16));
        std::string utf8;
        // UTF-8 by hand: one byte below 0x80, two below 0x800, else three; 0x410 gives 0xD0 0x90,
        // and 0x20AC gives 0xE2 0x82 0xAC.
        if (cp < 0x80)
            utf8 = std::string(1, static_cast<char>(cp));
        else if (cp < 0x800)
            utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        else
            utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        EXPECT_EQ(Cp1251ToUtf8(raw), utf8) << "byte " << c["byte"];
    }
    ASSERT_FALSE(cases["langs"].empty());
    for (const json& c : cases["langs"]) {
        std::string name;
        // The name is hex text, two digits per byte, so "4142" gives "AB"; a trailing odd digit is
        // skipped by the i + 1 < size test.
        const std::string hex = c["name"].get<std::string>();
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        // "en" expects language 1; any other value expects 0.
        EXPECT_EQ(ChooseLang(name), c["lang"] == "en" ? 1 : 0) << hex;
    }
    ASSERT_FALSE(cases["classes"].empty());
    for (const json& c : cases["classes"]) {
        // The device and the package are filled from the same four JSON keys (type, variant,
        // revision, version) so each case compares like with like.
        TZorelBootLoaderDevID d;
        d.dBootTypeP = c["device"]["type"].get<std::uint16_t>();
        d.dIspolnenieP = c["device"]["variant"].get<std::uint8_t>();
        d.dPlateIzmP = c["device"]["revision"].get<std::uint8_t>();
        d.dVerProg = c["device"]["version"].get<std::uint16_t>();
        TZorelBootLoaderInfo b;
        b.TD = c["package"]["type"].get<std::uint16_t>();
        b.IP = c["package"]["variant"].get<std::uint8_t>();
        b.IZ = c["package"]["revision"].get<std::uint8_t>();
        b.VP = c["package"]["version"].get<std::uint16_t>();
        EXPECT_EQ(ClassifyDevice(d, b), kStates.at(c["state"].get<std::string>())) << c.dump();
    }
}

} // namespace
