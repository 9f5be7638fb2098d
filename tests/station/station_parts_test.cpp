// The station's records file and its terminal view, apart from the station: a write that fails half-way or a sync
// that fails leaves the file with whole records only and the record held back, written once when the file takes it;
// the view's lines fit the terminal at any width, climb the whole old block after a resize, and long port names keep
// the part that tells them apart.
#include "station/records_file.h"
#include "station/station_view.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class RecordsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("nerid-records-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "records.jsonl").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // The system's way, except that the write or the sync fails while the test says so: a failing write puts half of
    // its bytes into the file first, as a disk that fills up mid-record does.
    TRecordsIo Faulty()
    {
        const TRecordsIo real = SystemRecordsIo();
        return {[this, real](std::FILE* f, const char* data, std::size_t size) -> std::size_t {
                    if (!failWrite)
                        return real.Write(f, data, size);
                    const std::size_t half = real.Write(f, data, size / 2);
                    errno = ENOSPC;
                    return half;
                },
                [this, real](std::FILE* f) {
                    if (!failSync)
                        return real.Sync(f);
                    errno = EIO;
                    return false;
                }};
    }

    fs::path dir;
    std::string path;
    bool failWrite = false, failSync = false;
};

} // namespace

// Each way a record can fail to reach the disk: it is held back, nothing of it stays in the file, and once the file
// takes records again it is written exactly once, in its order.
TEST_F(RecordsFileTest, AFailedWriteOrSyncLeavesWholeLinesAndTheRecordHeldBack)
{
    for (const bool syncFails : {false, true}) {
        SCOPED_TRACE(syncFails ? "the sync fails" : "the write fails half-way");
        fs::remove(path);
        failWrite = failSync = false;
        TRecordsFile file(path, Faulty());
        ASSERT_TRUE(file.Append(R"({"id":1})"));
        (syncFails ? failSync : failWrite) = true;
        EXPECT_FALSE(file.Append(R"({"id":2,"words":"a record long enough to be cut"})"));
        EXPECT_FALSE(file.Append(R"({"id":3})"));
        EXPECT_EQ(file.Held(), 2u);
        EXPECT_EQ(ReadAll(path), "{\"id\":1}\n"); // the half-written record was cut back off at once
        failWrite = failSync = false;
        EXPECT_TRUE(file.Flush());
        EXPECT_EQ(file.Held(), 0u);
        EXPECT_EQ(ReadAll(path),
                  "{\"id\":1}\n{\"id\":2,\"words\":\"a record long enough to be cut\"}\n{\"id\":3}\n");
    }
}

// A file that a crash left ending inside a line: the next record starts a line of its own, so a reader loses the cut
// line only.
TEST_F(RecordsFileTest, ALineACrashCutIsClosedBeforeTheNextRecord)
{
    std::ofstream(path, std::ios::binary) << "{\"id\":1}\n{\"id\":2,\"wo";
    TRecordsFile file(path);
    EXPECT_TRUE(file.Append(R"({"id":3})"));
    EXPECT_EQ(ReadAll(path), "{\"id\":1}\n{\"id\":2,\"wo\n{\"id\":3}\n");
}

namespace {

// The lines of each frame the view drew (a frame ends with the erase below), without the sequences.
std::vector<std::vector<std::string>> Frames(const std::string& out)
{
    std::vector<std::vector<std::string>> frames;
    std::vector<std::string> lines{""};
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b') {
            std::size_t j = i + 2;
            while (j < out.size() && std::isdigit(static_cast<unsigned char>(out[j])))
                ++j;
            if (out[j] == 'J') {
                frames.push_back(lines);
                lines = {""};
            }
            i = j;
        } else if (out[i] == '\n') {
            lines.emplace_back();
        } else if (out[i] != '\r') {
            lines.back() += out[i];
        }
    }
    return frames;
}

// The rows the view climbed before each frame (the cursor-up count; 0 when it did not climb).
std::vector<std::size_t> Climbs(const std::string& out)
{
    std::vector<std::size_t> climbs;
    const std::regex up("\r(?:\x1b\\[(\\d+)A)?");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), up); it != std::sregex_iterator(); ++it)
        climbs.push_back((*it)[1].matched ? std::stoul((*it)[1]) : 0);
    return climbs;
}

} // namespace

TEST(StationView, EveryLineFitsTheTerminalAtAnyWidth)
{
    const std::vector<std::string> block = {"done 12 | failed 3 | skipped 0",
                                            "ttyUSB0   FAIL, remove the board: the device stopped answering: flash "
                                            "line 2 (address 0x0480)",
                                            "ttyUSB1   PASS, ID 0000012B: remove the board"};
    for (const std::size_t width : {80u, 60u, 40u, 12u}) {
        SCOPED_TRACE(width);
        std::ostringstream out;
        TStationView view(out, [width] { return width; });
        view.Draw(block);
        const auto frames = Frames(out.str());
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0].size(), block.size());
        for (const std::string& l : frames[0])
            EXPECT_LT(ColumnsOf(l), width) << l;
    }
}

// A terminal narrowed from 80 to 60 columns has wrapped each of the block's lines onto as many rows as it now takes:
// the next draw climbs them all, so that no copy of the old block is left above the new one.
TEST(StationView, AfterAResizeTheNextDrawClimbsTheWholeOldBlock)
{
    std::size_t width = 80;
    std::ostringstream out;
    TStationView view(out, [&width] { return width; });
    const std::string wide(75, 'x'); // 2 rows at 60 columns
    view.Draw({"done 1 | failed 0 | skipped 0", wide, "ttyUSB1   searching"});
    width = 60;
    view.Draw({"done 2 | failed 0 | skipped 0", wide, "ttyUSB1   searching"});
    width = 100; // wider: nothing wraps back
    view.Draw({"done 3 | failed 0 | skipped 0", wide, "ttyUSB1   searching"});
    const std::vector<std::size_t> climbs = Climbs(out.str());
    ASSERT_EQ(climbs.size(), 3u) << out.str();
    EXPECT_EQ(climbs[0], 0u);     // nothing shown yet
    EXPECT_EQ(climbs[1], 1u + 2); // the head line, the wide line's two rows, up to the last line's row
    EXPECT_EQ(climbs[2], 2u);     // drawn at 60: one row a line
    // The same lines at the same width are not drawn again.
    const std::string before = out.str();
    view.Draw({"done 3 | failed 0 | skipped 0", wide, "ttyUSB1   searching"});
    EXPECT_EQ(out.str(), before);
}

TEST(StationView, LongPortNamesKeepThePartThatTellsThemApart)
{
    const struct {
        std::vector<std::string> names;
        std::size_t columns;
        std::vector<std::string> shown;
    } cases[] = {
        {{"ttyUSB0", "ttyUSB1"}, 16, {"ttyUSB0", "ttyUSB1"}},
        {{"usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "usb-FTDI_FT232R_USB_UART_A10K9876-if00-port0"},
         20,
         {"...1234-if00-port0", "...9876-if00-port0"}},
        // Beside a name like no other, which keeps its end.
        {{"ttyACM_some_long_adapter_name_0", "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0",
          "usb-FTDI_FT232R_USB_UART_A10K9876-if00-port0"},
         20,
         {"...ng_adapter_name_0", "...1234-if00-port0", "...9876-if00-port0"}},
        // One name alone: its end is kept.
        {{"usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"}, 16, {"...34-if00-port0"}},
        // Names that differ in the middle: the shared start goes, and the rest is cut at its end.
        {{"pci-0000:00:14.0-usb-0:1:1.0-port0", "pci-0000:00:14.0-usb-0:2:1.0-port0"},
         12,
         {"...1:1.0-...", "...2:1.0-..."}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> shown = DistinctNames(c.names, c.columns);
        for (const std::string& s : shown)
            EXPECT_LE(ColumnsOf(s), c.columns) << s;
        EXPECT_EQ(shown, c.shown);
    }
}
