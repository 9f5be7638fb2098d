// Block container, data-file frame and the package at an updater's tail.
#include "base/error.h"
#include "base/texts.h"
#include "package/datafile.h"
#include "package/embedded.h"
#include "test_files.h"
#include "tests/failure_text.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// One table row: the bytes handed to BytesFrom, the failure code expected from it, and the blocks
// and data it must leave when Failure is empty.
struct FromCase {
    const char* What;
    ABytes Container;
    std::string Failure;
    ADataBlocks Blocks;
    ABytes Data;
};

void PrintTo(const FromCase& c, std::ostream* os) { *os << c.What; }

class BytesFromTable : public ::testing::TestWithParam<FromCase> {};

TEST_P(BytesFromTable, ReadsOrRejectsLeavingOldContents)
{
    const FromCase& c = GetParam();
    THexDataFile f;
    // The container layout used throughout: a 16-bit count N, N blocks of three 32-bit words, then
    // the data; here the first three words after the count form the block and the fourth word
    // becomes data.
    f.BytesFrom(BytesConcat(BytesFromU16s({1}), BytesFromU32s({9, 0, 1, 0x77}))); // previous contents: 1 block, 1 byte
    const ADataBlocks oldBlocks = f.Blocks();
    const ABytes oldData = f.Data();
    // An empty Failure stands for a call that returns normally, and the branch below uses the same
    // convention.
    EXPECT_EQ(FailureOf([&] { f.BytesFrom(c.Container); }), c.Failure) << c.What;
    if (c.Failure.empty()) {
        EXPECT_EQ(f.Blocks(), c.Blocks) << c.What;
        EXPECT_EQ(f.Data(), c.Data) << c.What;
    } else {
        // A rejected container must leave the object exactly as it was before the call: no partly
        // filled block list and no partly replaced data.
        EXPECT_EQ(f.Blocks(), oldBlocks) << c.What;
        EXPECT_EQ(f.Data(), oldData) << c.What;
    }
}

// Sizes the rows pin down: fewer than 2 bytes cannot hold the count (0x0301), and N blocks need 2
// + 12*N bytes, so N=1 fails at 13 bytes and passes at 14, and N=0xFFFF would need 786422. A block
// reaching past the data is accepted unchanged. In the two-block row the data word 0xDDCCBBAA
// comes out as AA BB CC DD, little-endian.
INSTANTIATE_TEST_SUITE_P(
    Cases, BytesFromTable,
    ::testing::Values(
        FromCase{"empty", {}, "0x0301", {}, {}}, FromCase{"one byte", {0}, "0x0301", {}, {}},
        FromCase{"no blocks, no data", {0, 0}, "", {}, {}}, FromCase{"no blocks, data", {0, 0, 5, 6}, "", {}, {5, 6}},
        FromCase{"N=1, 13 bytes", BytesConcat(BytesFromU16s({1}), ABytes(11, 0)), "0x0302", {}, {}},
        FromCase{"N=1, 14 bytes", BytesConcat(BytesFromU16s({1}), BytesFromU32s({1, 2, 3})), "", {{1, 2, 3}}, {}},
        FromCase{"N=0xFFFF, short", BytesConcat(BytesFromU16s({0xFFFF}), ABytes(1000, 0)), "0x0302", {}, {}},
        FromCase{"block beyond the data is kept",
                 BytesConcat(BytesFromU16s({1}), BytesConcat(BytesFromU32s({0x400, 5, 0xFFFFFFFF}), {1, 2})),
                 "",
                 {{0x400, 5, 0xFFFFFFFF}},
                 {1, 2}},
        FromCase{"two blocks",
                 BytesConcat(BytesFromU16s({2}), BytesFromU32s({0x400, 0, 2, 0x1E000, 2, 2, 0xDDCCBBAA})),
                 "",
                 {{0x400, 0, 2}, {0x1E000, 2, 2}},
                 {0xAA, 0xBB, 0xCC, 0xDD}}));

TEST(BytesTo, NewObjectIsTwoZeroBytes) { EXPECT_EQ(THexDataFile().BytesTo(), (ABytes{0, 0})); }

TEST(BytesTo, WorkedExampleShapeAndRoundTrip)
{
    // Two blocks, 0x7C00 bytes at 0x400 and 0x200 bytes at 0x1E000; the second starts at data
    // index 0x7C00, so together they exactly cover the 0x7E00 data bytes.
    ABytes container = BytesConcat(BytesFromU16s({2}), BytesFromU32s({0x400, 0, 0x7C00, 0x1E000, 0x7C00, 0x200}));
    for (int i = 0; i < 0x7E00; ++i)
        container.push_back(static_cast<std::uint8_t>(i * 31));
    THexDataFile f;
    f.BytesFrom(container);
    const ABytes again = f.BytesTo();
    // 2 count bytes + 2*12 block bytes + 0x7E00 (32256) data bytes = 32282.
    ASSERT_EQ(again.size(), 32282u);
    const ABytes head = {0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7C, 0x00,
                         0x00, 0x00, 0xE0, 0x01, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(ABytes(again.begin(), again.begin() + 26), head);
    EXPECT_EQ(again, container);
    EXPECT_EQ(f.Size(), 0x7E00);
}

class DataFileTest : public TempDirTest {};

TEST_F(DataFileTest, LoadOfMissingFileRaises0310AndChangesNothing)
{
    THexDataFile f;
    f.BytesFrom({0, 0, 1, 2, 3});
    EXPECT_EQ(FailureOf([&] { f.Load(PathOf("missing.hex")); }), "0x0310");
    EXPECT_EQ(FailureOf([&] { f.Load(Dir.string()); }), "0x0310"); // a folder is no file
    EXPECT_EQ(f.Data(), (ABytes{1, 2, 3}));
    EXPECT_TRUE(f.Name().empty());
}

TEST_F(DataFileTest, SaveAsTruncatesAnExistingFile)
{
    const std::string p = PathOf("out.hex");
    WriteBytes(p, ABytes(5000, 'x'));
    THexDataFile f; // no blocks: the writer writes the end-of-file record only
    f.SaveAs(p);
    // The whole file is a single end-of-file record ending in CR LF, 13 bytes, so nothing of the
    // 5000 earlier bytes may remain.
    EXPECT_EQ(ReadBytes(p), (ABytes{':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F', '\r', '\n'}));
    EXPECT_TRUE(f.Name().empty());
}

TEST_F(DataFileTest, SaveUsesTheNameAndFailsWithoutOne)
{
    THexDataFile f;
    // 0x0313 covers both a missing name and a path that cannot be opened for writing.
    EXPECT_EQ(FailureOf([&] { f.Save(); }), "0x0313");
    EXPECT_EQ(FailureOf([&] { f.SaveAs(PathOf("no/such/folder.hex")); }), "0x0313");
    f.SetName(PathOf("named.hex"));
    f.Save();
    EXPECT_FALSE(ReadBytes(PathOf("named.hex")).empty());
}

class EmbeddedTest : public TempDirTest {
protected:
    // Reads a file made of Bytes; returns the payload.
    ABytes Payload(const ABytes& bytes, bool* result = nullptr)
    {
        const std::string p = PathOf("updater");
        WriteBytes(p, bytes);
        ABytes P = {0xEE}; // must be replaced
        const bool r = ReadEmbeddedPackage(p, P);
        // The result must be true exactly when a payload came back; the preset 0xEE byte makes a
        // call that left P untouched fail here.
        EXPECT_EQ(r, !P.empty());
        if (result)
            *result = r;
        return P;
    }
};

TEST_F(EmbeddedTest, ReadsThePayloadInFrontOfTheTrailer)
{
    // 1000 bytes in front of the payload, which the reader must pass over by taking only as many
    // bytes as the trailer names.
    const ABytes exe(1000, 0x90);
    const ABytes payload = {0, 0, 1, 2, 3};
    bool r = false;
    EXPECT_EQ(Payload(BytesConcat(BytesConcat(exe, payload), PackageTrailer(5)), &r), payload);
    EXPECT_TRUE(r);
    // the whole file in front of the trailer is the payload
    EXPECT_EQ(Payload(BytesConcat(payload, PackageTrailer(5))), payload);
}

struct TrailerCase {
    const char* What;
    ABytes File;
};

void PrintTo(const TrailerCase& c, std::ostream* os) { *os << c.What; }

class EmptyPayloadTable : public EmbeddedTest, public ::testing::WithParamInterface<TrailerCase> {};

TEST_P(EmptyPayloadTable, GivesAnEmptyPayloadWithoutException)
{
    bool r = true;
    EXPECT_TRUE(Payload(GetParam().File, &r).empty()) << GetParam().What;
    EXPECT_FALSE(r);
}

// Rows: a file too short for a trailer, two closing words without the magic, length 0, lengths
// larger than the 100 bytes in front (101 and the 32-bit maximum), and a trailer with nothing in
// front of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyPayloadTable,
    ::testing::Values(TrailerCase{"empty file", {}}, TrailerCase{"7 bytes", ABytes(7, 0xAA)},
                      TrailerCase{"no magic", BytesConcat(ABytes(100, 1), BytesFromU32s({0xAAAAAAAB, 4}))},
                      TrailerCase{"length 0", BytesConcat(ABytes(100, 1), PackageTrailer(0))},
                      TrailerCase{"length beyond the file", BytesConcat(ABytes(100, 1), PackageTrailer(101))},
                      TrailerCase{"length 4 GiB - 1", BytesConcat(ABytes(100, 1), PackageTrailer(0xFFFFFFFF))},
                      TrailerCase{"trailer alone", PackageTrailer(8)}));

TEST_F(EmbeddedTest, LengthUpToTheStartOfTheFileIsRead)
{
    const ABytes body = {1, 2, 3, 4};
    EXPECT_EQ(Payload(BytesConcat(body, PackageTrailer(4))), body);
    // A length shorter than what precedes the trailer takes the bytes right before it, here the
    // last 3 of 4.
    EXPECT_EQ(Payload(BytesConcat(body, PackageTrailer(3))), (ABytes{2, 3, 4}));
}

TEST_F(EmbeddedTest, UnreadableFileRaisesUiText1)
{
    ABytes P = {1};
    // An unreadable file raises the user-interface text number 1 rather than a hex code, and an
    // empty path fails the same way.
    EXPECT_EQ(FailureOf([&] { ReadEmbeddedPackage(PathOf("missing"), P); }), LangText(1));
    EXPECT_EQ(FailureOf([&] { ReadEmbeddedPackage(std::string(), P); }), LangText(1));
}

TEST(EmbeddedOwn, RunningExecutableHasNoPackage)
{
    // This test program carries no package: the payload is empty, the own file is readable.
    ABytes P = {1};
    EXPECT_FALSE(ReadEmbeddedPackage(P));
    EXPECT_TRUE(P.empty());
    EXPECT_FALSE(OwnExecutablePath().empty());
}

} // namespace
