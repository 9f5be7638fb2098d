// Bootloader image view (header, checksum, flash and EEPROM lines) and the updater's package checks.
#include "base/error.h"
#include "package/bootimage.h"
#include "package/validate.h"
#include "tests/failure_text.h"

#include <cctype>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vectors/package_checks.h>

namespace {

// Builds the container layout the data-file class reads: a 16-bit block count, then three 32-bit
// words per block, then the data.
ABytes Container(const ADataBlocks& blocks, const ABytes& data)
{
    ABytes c = BytesFromU16s({static_cast<std::uint16_t>(blocks.size())});
    for (const TDataBlock& b : blocks)
        c = BytesConcat(c, BytesFromU32s({b.A, b.I, b.L}));
    return BytesConcat(c, data);
}

TZorelBootLoaderHexDataFile Image(const ADataBlocks& blocks, const ABytes& data)
{
    TZorelBootLoaderHexDataFile f;
    f.SetInfo(kFlashLimit, kEepromLimit);
    f.BytesFrom(Container(blocks, data));
    return f;
}

// A 32-byte header with the given fields and name bytes at the low bytes of the name words.
ABytes Header(std::uint16_t ep, std::uint16_t cs, const std::string& name)
{
    // Bytes 0..7 hold four little-endian words: ep, cs, 0x0105 and 0x0203. Bytes 8 and 9 are
    // single bytes, and 10..11 hold one more word. Bytes 12..31 hold ten name words, with the name
    // byte low and 0x5A high.
    ABytes h = BytesConcat(BytesFromU16s({ep, cs, 0x0105, 0x0203}), {0x07, 0x09});
    h = BytesConcat(h, BytesFromU16s({0x0624}));
    for (std::size_t k = 0; k < 10; ++k)
        h = BytesConcat(h, {k < name.size() ? static_cast<std::uint8_t>(name[k]) : std::uint8_t(0), 0x5A});
    return h;
}

TEST(BootLoaderInfo, ReadsEveryHeaderField)
{
    const auto f = Image({{0x400, 0, 32}}, Header(0x1234, 0x2345, "NAME"));
    const TZorelBootLoaderInfo b = f.BootLoaderInfo();
    EXPECT_EQ(b.EP, 0x1234);
    EXPECT_EQ(b.CS, 0x2345);
    EXPECT_EQ(b.VP, 0x0105);
    EXPECT_EQ(b.TD, 0x0203);
    EXPECT_EQ(b.IZ, 0x07); // offset 8
    EXPECT_EQ(b.IP, 0x09); // offset 9
    EXPECT_EQ(b.DT, 0x0624);
    EXPECT_EQ(b.TX, "NAME"); // high bytes of the name words are ignored
    EXPECT_EQ(b.BL, 0);
    EXPECT_EQ(b.ID, 0u);
}

TEST(BootLoaderInfo, ZeroBytesInTheNameAreSkipped)
{
    // A zero byte is skipped, not taken as the end of the name; bytes above 0x7F pass through
    // unchanged.
    EXPECT_EQ(Image({{0, 0, 32}}, Header(0, 0, std::string("A\0B", 3))).BootLoaderInfo().TX, "AB");
    EXPECT_EQ(Image({{0, 0, 32}}, Header(0, 0, "\xD2\xE5\xF1\xF2")).BootLoaderInfo().TX, "\xD2\xE5\xF1\xF2");
    EXPECT_EQ(Image({{0, 0, 32}}, Header(0, 0, "")).BootLoaderInfo().TX, "");
}

TEST(BootLoaderInfo, HeaderFromTheFirstBlockBelowTheFlashLimit)
{
    ABytes data = ABytes(32, 0xEE);
    data = BytesConcat(data, Header(5, 6, "SECOND"));
    // The blocks at 0x10000 and 0x20000 are not below the flash limit, so the header comes from
    // the third block, whose data starts at index 32.
    const auto f = Image({{0x10000, 0, 32}, {0x20000, 0, 32}, {0x400, 32, 32}}, data);
    EXPECT_EQ(f.BootLoaderInfo().BL, 2);
    EXPECT_EQ(f.BootLoaderInfo().TX, "SECOND");
}

struct NoHeaderCase {
    const char* What;
    ADataBlocks Blocks;
    ABytes Data;
};

void PrintTo(const NoHeaderCase& c, std::ostream* os) { *os << c.What; }

class NoHeader : public ::testing::TestWithParam<NoHeaderCase> {};

TEST_P(NoHeader, Raises0306)
{
    const auto f = Image(GetParam().Blocks, GetParam().Data);
    // With no usable header, both the info reader and the checksum raise the same code.
    EXPECT_EQ(FailureOf([&] { f.BootLoaderInfo(); }), "0x0306") << GetParam().What;
    EXPECT_EQ(FailureOf([&] { f.CheckSumm(); }), "0x0306") << GetParam().What;
}

// Rows: no blocks; only a block at 0x1E000; a block starting exactly at the limit, which does not
// count as below it; a block whose data starts at index 1 of 32 bytes, leaving 31; and an index
// near the 32-bit maximum, which is refused rather than wrapped.
INSTANTIATE_TEST_SUITE_P(Cases, NoHeader,
                         ::testing::Values(NoHeaderCase{"no blocks", {}, ABytes(64, 1)},
                                           NoHeaderCase{"only EEPROM", {{0x1E000, 0, 64}}, ABytes(64, 1)},
                                           NoHeaderCase{"at the limit", {{0x10000, 0, 64}}, ABytes(64, 1)},
                                           NoHeaderCase{"31 bytes left", {{0x400, 1, 64}}, ABytes(32, 1)},
                                           NoHeaderCase{
                                               "offset past the data", {{0x400, 0xFFFFFFF0, 64}}, ABytes(64, 1)}));

// The checksum rule written out once more: minus the wrapped 16-bit sum of words 2..n, 14 bits.
std::uint16_t ExpectedSum(const ABytes& data, int n)
{
    std::uint32_t s = 0;
    for (int i = 2; i <= n; ++i)
        s += data[2 * i] | data[2 * i + 1] << 8;
    // Worked: a wrapped sum of 1 gives (0x10000 - 1) & 0x3FFF = 0x3FFF, and a sum of 0 gives
    // 0x10000 & 0x3FFF = 0.
    return static_cast<std::uint16_t>((0x10000 - (s & 0xFFFF)) & 0x3FFF);
}

TEST(CheckSumm, SumsWordsTwoToEndOfProgram)
{
    // The block sits at byte address 0x400, word 0x200, so an entry word of 0x214 makes word 20 of
    // the data the last one summed.
    ABytes data = Header(0x200 + 20, 0, "X");
    for (int i = 0; i < 32; ++i)
        data.push_back(static_cast<std::uint8_t>(0xF0 + i)); // large words so the sum wraps
    const auto f = Image({{0x400, 0, static_cast<std::uint32_t>(data.size())}}, data);
    EXPECT_EQ(f.CheckSumm(), ExpectedSum(data, 20));
    EXPECT_NE(f.CheckSumm(), ExpectedSum(data, 19)); // the last program word counts
    // EP = base + 1 sums nothing
    EXPECT_EQ(Image({{0x400, 0, 32}}, Header(0x201, 0, "X")).CheckSumm(), 0);
    // An entry word below the block's base also sums nothing and yields 0.
    EXPECT_EQ(Image({{0x400, 0, 32}}, Header(0x100, 0, "X")).CheckSumm(), 0);
}

TEST(CheckSumm, NeverReadsOutsideTheDataArea)
{
    // EP far past the 32 bytes of data, and a block address above EP: the sum stays inside the data.
    const ABytes h = Header(0xFFFF, 0, "X");
    // The 32 header bytes hold 16 words, so however far the entry word points, the sum stops at
    // word 15.
    EXPECT_EQ(Image({{0x0, 0, 32}}, h).CheckSumm(), ExpectedSum(h, 15));
    EXPECT_EQ(Image({{0xFFFE, 0, 32}}, h).CheckSumm(), ExpectedSum(h, 15));
    ABytes odd = BytesConcat(h, {0x77}); // an odd byte at the end is no word
    EXPECT_EQ(Image({{0x0, 0, 33}}, odd).CheckSumm(), ExpectedSum(h, 15));
}

ABytes Pattern(std::size_t n)
{
    ABytes d(n);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(i);
    return d;
}

TEST(GetFlash, SixtyFourByteLinesAtBlockAddresses)
{
    // 0x7C00 bytes make 0x7C00 / 64 = 496 full lines, and the last starts at 0x400 + 495*64 =
    // 0x7FC0.
    const auto f = Image({{0x400, 0, 0x7C00}}, Pattern(0x7C00));
    const AZorelBootLoaderDataLines l = f.GetFlash();
    ASSERT_EQ(l.size(), 496u);
    EXPECT_EQ(l.front().A, 0x400);
    EXPECT_EQ(l.back().A, 0x7FC0);
    EXPECT_EQ(l[1].D, BytesCopy(Pattern(0x7C00), 64, 64));
    for (const auto& line : l)
        ASSERT_EQ(line.D.size(), 64u);
    EXPECT_TRUE(Image({{0x1E000, 0, 64}}, Pattern(64)).GetFlash().empty());
}

TEST(GetFlash, TailShorterThanALineIsPaddedWithErasedBytes)
{
    // 130 bytes are two full lines plus 2, so the third line, at 0x480, holds bytes 128 and 129
    // followed by 62 bytes of 0xFF.
    const auto f = Image({{0x400, 0, 130}}, Pattern(130));
    const AZorelBootLoaderDataLines l = f.GetFlash();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[2].A, 0x480);
    ABytes want = {128, 129};
    want.resize(64, 0xFF);
    EXPECT_EQ(l[2].D, want);
}

struct FlashRangeCase {
    std::uint32_t A, L;
    std::string Failure;
};

void PrintTo(const FlashRangeCase& c, std::ostream* os) { *os << std::hex << c.A << "+" << c.L; }

class FlashRange : public ::testing::TestWithParam<FlashRangeCase> {};

// A line whose last byte would fall at 0x10000 or above is refused with 0x0311: 0xFFC0 + 64 ends
// at 0xFFFF and passes, while 65 bytes end at 0x10000 and fail.
TEST_P(FlashRange, RefusesBytesAboveTheSixteenBitRangeAndOddStarts)
{
    const auto f = Image({{GetParam().A, 0, GetParam().L}}, Pattern(0x2000));
    EXPECT_EQ(FailureOf([&] { f.GetFlash(); }), GetParam().Failure) << std::hex << GetParam().A;
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashRange,
                         ::testing::Values(FlashRangeCase{0xFFC0, 64, ""}, FlashRangeCase{0xFFC0, 65, "0x0311"},
                                           FlashRangeCase{0xF000, 0x1000, ""}, FlashRangeCase{0xF000, 0x1001, "0x0311"},
                                           FlashRangeCase{0xFFFE, 2, ""}, FlashRangeCase{0xFFFE, 3, "0x0311"},
                                           // word addresses: an odd start would shift every byte
                                           FlashRangeCase{0x401, 64, "0x0314"}, FlashRangeCase{0xFFFF, 1, "0x0314"}));

TEST(GetEEPROM, LowBytesOfWordsInThirtyTwoByteLines)
{
    // Only the low byte of each EEPROM word is kept: the 66 bytes 0..65 give 0, 2, ..., 64, that
    // is 33 bytes. They split into a 32-byte line at address 0 and a one-byte line at 32.
    const auto f = Image({{0x400, 0, 32}, {0x1E000, 32, 66}}, BytesConcat(ABytes(32, 0), Pattern(66)));
    const AZorelBootLoaderDataLines l = f.GetEEPROM();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].A, 0);
    ASSERT_EQ(l[0].D.size(), 32u);
    EXPECT_EQ(l[0].D[1], 2);
    EXPECT_EQ(l[0].D[31], 62);
    EXPECT_EQ(l[1].A, 32);
    EXPECT_EQ(l[1].D, (ABytes{64}));
}

struct EepromCase {
    std::uint32_t A, L;
    std::string Failure;
    std::size_t Lines;
};

void PrintTo(const EepromCase& c, std::ostream* os) { *os << std::hex << c.A << "+" << c.L; }

class EepromTable : public ::testing::TestWithParam<EepromCase> {};

TEST_P(EepromTable, LinesOrRefusal)
{
    const auto f = Image({{GetParam().A, 0, GetParam().L}}, Pattern(0x400));
    AZorelBootLoaderDataLines l;
    EXPECT_EQ(FailureOf([&] { l = f.GetEEPROM(); }), GetParam().Failure);
    EXPECT_EQ(l.size(), GetParam().Lines);
    if (!l.empty()) {
        EXPECT_EQ(l.back().A, 32 * (GetParam().Lines - 1));
    }
}

// Rows: 0x200 block bytes give 256 EEPROM bytes in 8 lines; an odd length gives 0x0307; more than
// 0x200 bytes gives 0x0312. A block at 0x10000 or at 0x400 gives no lines and no failure, while
// one at 0x10001 is taken.
INSTANTIATE_TEST_SUITE_P(Cases, EepromTable,
                         ::testing::Values(EepromCase{0x1E000, 0x200, "", 8}, EepromCase{0x1E000, 65, "0x0307", 0},
                                           EepromCase{0x1E000, 0, "", 0}, EepromCase{0x10000, 0x200, "", 0},
                                           EepromCase{0x10001, 2, "", 1}, EepromCase{0x1E000, 0x202, "0x0312", 0},
                                           EepromCase{0x1E000, 0x400, "0x0312", 0}, EepromCase{0x400, 0x200, "", 0}));

TEST(DataLine, ToString)
{
    // Four hex digits of address, a colon, then two upper-case digits per byte; a line with no
    // bytes leaves only the colon.
    EXPECT_EQ((TZorelBootLoaderDataLine{0x0400, {0x0A, 0xFF, 0x00}}.ToString()), "0400:0AFF00");
    EXPECT_EQ((TZorelBootLoaderDataLine{0x00E0, {}}.ToString()), "00E0:");
}

// The shared vectors (tests/vectors/package_checks.json, read by the web page's tests too), a case each: each package
// is refused with the updater's code, or read with the name and the line counts the file gives.
std::vector<nlohmann::json> PackageVectors()
{
    // kVector_package_checks holds the JSON text, and each element of its cases array becomes one
    // test parameter.
    const nlohmann::json vectors = nlohmann::json::parse(kVector_package_checks);
    return {vectors["cases"].begin(), vectors["cases"].end()};
}

class CheckPackageTable : public ::testing::TestWithParam<nlohmann::json> {};

TEST(CheckPackage, SharedVectorsAreThere) { EXPECT_GE(PackageVectors().size(), 10u); }

TEST_P(CheckPackageTable, GetsTheUpdatersVerdict)
{
    const nlohmann::json& c = GetParam();
    const std::string text = c["package"];
    ABytes package;
    // The package is stored as hex text; pairs are decoded in order, and an odd last character is
    // ignored.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        package.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    TZorelBootLoaderHexDataFile FH;
    TPackageContents got;
    EXPECT_EQ(FailureOf([&] { got = CheckPackage(FH, package); }), c["failure"].get<std::string>());
    if (c.contains("reads")) {
        const nlohmann::json& r = c["reads"];
        EXPECT_EQ(got.B.TX, r["name"].get<std::string>());
        EXPECT_EQ(got.FL.size(), r["flash_lines"].get<std::size_t>());
        EXPECT_EQ(got.EE.size(), r["eeprom_lines"].get<std::size_t>());
        ASSERT_FALSE(got.FL.empty());
        EXPECT_EQ(got.FL[0].A, r["first_flash_address"].get<std::uint16_t>());
        // A passing package also leaves FH set to the 0x10000 and 0x20000 limits.
        EXPECT_EQ(FH.Flash(), 0x10000u);
        EXPECT_EQ(FH.EEPROM(), 0x20000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, CheckPackageTable, ::testing::ValuesIn(PackageVectors()),
                         [](const ::testing::TestParamInfo<nlohmann::json>& info) {
                             // gtest test names allow only letters, digits and underscores, so
                             // every other character of what becomes '_'.
                             std::string name;
                             for (const char ch : info.param["what"].get<std::string>())
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Packages that pass every start-up check (their checksum is right) but whose flash lines would be written to the
// wrong place.
TEST(CheckPackage, MisplacedFlashWithGoodChecksumIsRefused)
{
    const struct {
        std::uint32_t A;
        const char* Failure;
    } cases[] = {{0xFFC0, "0x0311"}, {0x401, "0x0314"}};
    for (const auto& c : cases) {
        // 128 bytes are 64 words. With 0xFFC0 at word address 0x7FE0, the entry word 0x7FE0 + 63
        // makes the last word the last one summed.
        ABytes flash = BytesConcat(Header(0x7FE0 + 63, 0, "X"), Pattern(96));
        auto f = Image({{c.A, 0, 128}}, flash);
        // The checksum goes into word 1, which the sum starting at word 2 leaves out. Writing it
        // therefore keeps the computed value valid, so only the flash placement can cause the
        // refusal.
        flash[2] = static_cast<std::uint8_t>(f.CheckSumm());
        flash[3] = static_cast<std::uint8_t>(f.CheckSumm() >> 8);
        TZorelBootLoaderHexDataFile FH;
        EXPECT_EQ(FailureOf([&] {
                      CheckPackage(FH, Container({{c.A, 0, 128}}, flash));
                  }),
                  c.Failure)
            << std::hex << c.A;
    }
}

} // namespace
