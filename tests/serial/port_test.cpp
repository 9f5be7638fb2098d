// Port primitives on real pseudo-terminals: names, failure texts, line setup, a device that goes away.
#include "base/error.h"
#include "serial/comport.h"
#include "serial/port_error.h"
#include "tests/failure_text.h"
#include "tests/serial/pty_peer.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Prefix that every bad-name failure text starts with. The offending input follows it in double
// quotes, so a trailing space such as in "COM3 " stays visible in the message.
const std::string kNameError = "TBasicComPortCtrl.CheckPortName >> Ошибка имени порта ";
// Prefix for input shaped like a port name whose number is zero or negative. Like the name prefix,
// it is followed by the quoted input.
const std::string kNumberError = "TBasicComPortCtrl.CheckPortName >> Ошибка номера порта ";

} // namespace

// Expects CheckPortName to do four things: upper-case the name, turn a bare number into COMn, drop
// leading zeros and anything before COM, and pass POSIX paths through unchanged. From 10 upwards
// it adds the device prefix. In C++ source "\\\\.\\COM10" is the runtime text \\.\COM10, so
// "COM03" becomes COM3 but "COM10" becomes \\.\COM10.
TEST(PortNames, NormalisesNamesAndNumbers)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"com3", "COM3"},
                 {"3", "COM3"},
                 {"COM9", "COM9"},
                 {"COM10", "\\\\.\\COM10"},
                 {"COM12", "\\\\.\\COM12"},
                 {"\\\\.\\COM12", "\\\\.\\COM12"},
                 {"COM03", "COM3"},
                 {"xCOM5", "COM5"},
                 {"/dev/ttyNRU0", "/dev/ttyNRU0"},
                 {"/dev/pts/7", "/dev/pts/7"}};
    // Each input is streamed as the failure message so a mismatch names its case.
    for (const auto& c : cases)
        EXPECT_EQ(TBasicComPortCtrl::CheckPortName(c.in), c.out) << c.in;
    // The integer overload follows the same threshold: 10 gets the prefix, 1 does not.
    EXPECT_EQ(TBasicComPortCtrl::CheckPortName(10), "\\\\.\\COM10");
    EXPECT_EQ(TBasicComPortCtrl::CheckPortName(1), "COM1");
    // CheckPortNumber reads the number back through the prefix.
    EXPECT_EQ(TBasicComPortCtrl::CheckPortNumber("\\\\.\\COM12"), 12);
    // PortNumberOf gives 0 for COM0, while CheckPortName and CheckPortNumber refuse that input in
    // the next test.
    EXPECT_EQ(PortNumberOf("COM0"), 0);
}

// Both checks must fail with the identical text for each input. Shape errors get the name text: an
// empty string, another prefix, a trailing space or no digits. A zero or negative number gets the
// number text.
TEST(PortNames, FailsWithNameAndNumberTexts)
{
    const struct {
        const char* in;
        std::string text;
    } cases[] = {{"", kNameError + "\"\""},
                 {"LPT1", kNameError + "\"LPT1\""},
                 {"COM3 ", kNameError + "\"COM3 \""},
                 {"COMx", kNameError + "\"COMx\""},
                 {"COM0", kNumberError + "\"COM0\""},
                 {"0", kNumberError + "\"0\""},
                 {"COM-2", kNumberError + "\"COM-2\""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::CheckPortName(c.in); }), c.text) << c.in;
        EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::CheckPortNumber(c.in); }), c.text) << c.in;
    }
    // The integer overload reports the refused number in decimal inside the quotes, sign included.
    EXPECT_EQ(ErrorOf([] { TBasicComPortCtrl::CheckPortName(0); }), kNumberError + "\"0\"");
    EXPECT_EQ(ErrorOf([] { TBasicComPortCtrl::CheckPortName(-4); }), kNumberError + "\"-4\"");
    // A name without digits fails in PortNumberOf with the name text, not the number text.
    EXPECT_EQ(ErrorOf([] { PortNumberOf("LPT"); }), kNameError + "\"LPT\"");
}

// Open's failure texts put the requested path in parentheses after the method name, then the
// reason.
TEST(PortPrimitives, OpenFailureTexts)
{
    EXPECT_EQ(ErrorOf([] { TBasicComPortCtrl::Open("/dev/nerid-no-such-port", GENERIC_READ_WRITE); }),
              "TBasicComPortCtrl.Open(/dev/nerid-no-such-port) >> Порт не найден.");
    // A COM-style name with no device behind it is reported as not found, the same as a missing
    // path.
    EXPECT_EQ(ErrorOf([] { TBasicComPortCtrl::Open("COM3", GENERIC_READ_WRITE); }),
              "TBasicComPortCtrl.Open(COM3) >> Порт не найден.");
    // Not a terminal: refused before anything could be written to it.
    EXPECT_EQ(ErrorOf([] { TBasicComPortCtrl::Open("/dev/null", GENERIC_READ_WRITE); }),
              "TBasicComPortCtrl.Open(/dev/null) >> 25: Inappropriate ioctl for device");
    // A regular file opens but is no terminal, so it must fail like /dev/null, with errno 25 and
    // its system text. mkstemp gives a unique name; the file is unlinked afterwards.
    char file[] = "/tmp/nerid-port-test-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    // Only the descriptor is closed; the file stays for Open to try.
    close(fd);
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::Open(file, GENERIC_READ_WRITE); }),
              std::string("TBasicComPortCtrl.Open(") + file + ") >> 25: Inappropriate ioctl for device");
    unlink(file);
}

// The kind and the system's code a port failure carries beside its text; nullopt when f did not fail that way.
std::optional<std::pair<TPortFault, int>> FaultOf(const std::function<void()>& f)
{
    // Only an EPortError yields a value. Any other std::exception is swallowed into nullopt, so a
    // case failing with a plain error reads as not having failed that way.
    try {
        f();
    } catch (const EPortError& e) {
        return std::make_pair(e.Kind(), e.SystemCode());
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Checks the fault kind and errno a failure carries, independently of its text.
TEST(PortPrimitives, FailuresCarryTheirKindAndTheSystemCode)
{
    PtyPeer pty;
    // held keeps the slave open, so the "held" case's second Open of the same path is expected to
    // report Busy with EWOULDBLOCK.
    THandle held = TBasicComPortCtrl::Open(pty.SlavePath(), GENERIC_READ_WRITE);
    const THandle bad = 1000; // surely not open in this process
    const struct {
        const char* what;
        std::function<void()> f;
        TPortFault kind;
        int code;
    } cases[] = {
        {"no such port", [] { TBasicComPortCtrl::Open("/dev/nerid-no-such-port", GENERIC_READ_WRITE); },
         TPortFault::NoSuchPort, ENOENT},
        {"held", [&] { TBasicComPortCtrl::Open(pty.SlavePath(), GENERIC_READ_WRITE); }, TPortFault::Busy, EWOULDBLOCK},
        {"not a terminal", [] { TBasicComPortCtrl::Open("/dev/null", GENERIC_READ_WRITE); }, TPortFault::Other, ENOTTY},
        {"a handle the system does not know", [&] { TBasicComPortCtrl::ClearErrors(bad); }, TPortFault::Gone, EBADF},
    };
    // ASSERT stops at the first case that did not fail as a port error, since dereferencing an
    // empty optional below would be invalid.
    for (const auto& c : cases) {
        const auto fault = FaultOf(c.f);
        ASSERT_TRUE(fault.has_value()) << c.what;
        EXPECT_EQ(fault->first, c.kind) << c.what;
        EXPECT_EQ(fault->second, c.code) << c.what;
    }
    // The device behind an open port goes away: the next query says so as a kind, not only in words.
    pty.CloseMaster();
    // Only the kind is checked here, not the system code.
    const auto gone = FaultOf([&] { TBasicComPortCtrl::ClearErrors(held); });
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->first, TPortFault::Gone);
    // Close takes the handle by reference and zeroes it; the pty itself goes when the test's scope
    // ends.
    TBasicComPortCtrl::Close(held);
}

// While h holds the port, a second Open must fail as busy. Close must zero h, and the same path
// must open again afterwards.
TEST(PortPrimitives, SecondOpenOfTheSamePortIsBusy)
{
    PtyPeer pty;
    THandle h = TBasicComPortCtrl::Open(pty.SlavePath(), GENERIC_READ_WRITE);
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::Open(pty.SlavePath(), GENERIC_READ_WRITE); }),
              "TBasicComPortCtrl.Open(" + pty.SlavePath() + ") >> Порт занят.");
    TBasicComPortCtrl::Close(h);
    EXPECT_EQ(h, 0u);
    // Free again once closed.
    THandle again = TBasicComPortCtrl::Open(pty.SlavePath(), GENERIC_READ_WRITE);
    EXPECT_NE(again, 0u);
    TBasicComPortCtrl::Close(again);
}

// Closing 0 or INVALID_PORT_HANDLE must not throw and must leave both variables at 0, so a
// repeated Close on one variable is harmless.
TEST(PortPrimitives, CloseLeavesZeroAndIgnoresClosedHandles)
{
    THandle zero = 0, invalid = INVALID_PORT_HANDLE;
    TBasicComPortCtrl::Close(zero);
    TBasicComPortCtrl::Close(invalid);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(invalid, 0u);
}

// Both switch calls throw whatever the handle, even 0, with their own method name in the text.
TEST(PortPrimitives, SwitchOperationsAlwaysFail)
{
    EXPECT_EQ(ErrorOf([] { TBasicComPortCtrl::SwitchToRecive(0); }),
              "TBasicComPortCtrl.SwitchToRecive >> SwitchToRecive не работает");
    EXPECT_EQ(ErrorOf([] { TBasicComPortCtrl::SwitchToSend(0); }),
              "TBasicComPortCtrl.SwitchToSend >> SwitchToSend не работает");
}

// Every primitive appends the system failure as "(errno: text)." after its own words. For the
// unopened descriptor 1000 that is EBADF, 9.
TEST(PortPrimitives, FailuresOfABadHandleCarryTheSystemText)
{
    // A descriptor number that is surely not open in this process.
    const THandle bad = 1000;
    const std::string ebadf = "(9: Bad file descriptor).";
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::Write(bad, {1}); }),
              "TBasicComPortCtrl.Write >> Не удалось выполнить запись " + ebadf);
    EXPECT_EQ(ErrorOf([&] {
                  ABytes b(4);
                  TBasicComPortCtrl::Read(bad, b);
              }),
              "TBasicComPortCtrl.Read >> Не удалось выполнить чтение " + ebadf);
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::ClearBuffers(bad, false, false); }),
              "TBasicComPortCtrl.ClearBuffers >> Не удалось очистить буффер " + ebadf);
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::ClearErrors(bad); }),
              "TBasicComPortCtrl.ClearErrors >> Не удалось выполнить чтение ошибки " + ebadf);
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::GetDCB(bad); }),
              "TBasicComPortCtrl.GetDCB >> Не удалось запрос параметров порта " + ebadf);
    // s supplies valid line values and time-outs, so the failure can only come from the handle.
    TCPCSetup s;
    s.Default(19200, 1);
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::SetDCB(bad, s.DCB); }),
              "TBasicComPortCtrl.SetDCB >> Не удалось установить параметры порта " + ebadf);
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::GetTimeOuts(bad); }),
              "TBasicComPortCtrl.GetTimeOuts >> Не удалось запросить таймауты " + ebadf);
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::SetTimeOuts(bad, s.CTO); }),
              "TBasicComPortCtrl.SetTimeOuts >> Не удалось установить таймауты " + ebadf);
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::SetBuffers(bad, 256, 256); }),
              "TBasicComPortCtrl.SetBuffers >> Не удалось установить размер буффера " + ebadf);
    // GetBuffers is expected to fail with the same words as SetBuffers.
    std::uint32_t in = 0, out = 0;
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::GetBuffers(bad, in, out); }),
              "TBasicComPortCtrl.GetBuffers >> Не удалось установить размер буффера " + ebadf);
}

// Opens the pty slave before each test and closes it afterwards. h starts at 0, so TearDown has a
// defined value if Open throws.
class OpenPty : public ::testing::Test {
protected:
    void SetUp() override { h = TBasicComPortCtrl::Open(pty.SlavePath(), GENERIC_READ_WRITE); }
    void TearDown() override { TBasicComPortCtrl::Close(h); }
    PtyPeer pty;
    THandle h = 0;
};

// Sets three rates, including the non-standard 250000 and a low 300, and reads each back. Stop
// bits and XonChar are changed from the default to show they survive; XoffChar must keep its
// default.
TEST_F(OpenPty, LineSetupRoundTripsAnyRate)
{
    for (std::uint32_t baud : {19200u, 250000u, 300u}) {
        TCPCSetup s;
        s.Default(baud, 1);
        s.DCB.StopBits = 2;
        s.DCB.XonChar = 0x21;
        TBasicComPortCtrl::SetDCB(h, s.DCB);
        const DCB d = TBasicComPortCtrl::GetDCB(h);
        EXPECT_EQ(d.BaudRate, baud);
        // A pseudo-terminal always keeps 8 data bits without parity, whatever is asked.
        EXPECT_EQ(d.ByteSize, 8);
        EXPECT_EQ(d.Parity, 0);
        EXPECT_EQ(d.StopBits, 2);
        EXPECT_EQ(d.XonChar, 0x21);
        EXPECT_EQ(d.XoffChar, 0x13);
        // The record length stays at 28 bytes, the size records_test compares byte for byte.
        EXPECT_EQ(d.DCBlength, 28u);
    }
}

// SetDCB refuses both a rate of 0 and a byte size of 9 with EINVAL (22). The controller instead
// refuses rate 0 itself, before the port is touched (see session_test).
TEST_F(OpenPty, RefusesARateOfZeroAndBadByteSizes)
{
    TCPCSetup s;
    s.Default(0, 1);
    const std::string einval = "(22: Invalid argument).";
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::SetDCB(h, s.DCB); }),
              "TBasicComPortCtrl.SetDCB >> Не удалось установить параметры порта " + einval);
    s.Default(9600, 1);
    s.DCB.ByteSize = 9;
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::SetDCB(h, s.DCB); }),
              "TBasicComPortCtrl.SetDCB >> Не удалось установить параметры порта " + einval);
}

// One walk through a full exchange, in order: empty and non-blocking reads, a write seen by the
// peer, the input queue filling, a purge, then the buffer sizes.
TEST_F(OpenPty, TransfersBytesAndReportsQueues)
{
    TCPCSetup s;
    s.Default(19200, 1);
    TBasicComPortCtrl::SetDCB(h, s.DCB);
    TBasicComPortCtrl::SetTimeOuts(h, s.CTO);
    ABytes empty;
    // An empty buffer reads 0 bytes at once.
    EXPECT_EQ(TBasicComPortCtrl::Read(h, empty), 0u);
    ABytes buf(8);
    EXPECT_EQ(TBasicComPortCtrl::Read(h, buf), 0u); // immediate return with nothing waiting
    EXPECT_EQ(TBasicComPortCtrl::Write(h, {0xF0, 0x00, 0x99}), 3u);
    EXPECT_EQ(pty.Receive(3), (ABytes{0xF0, 0x00, 0x99}));
    pty.Send({1, 2, 3, 4, 5});
    COMSTAT st;
    // The peer's bytes reach the slave's queue asynchronously. The loop polls up to 200 times, 1
    // ms apart, until 5 are queued; after that the count must be exactly 5.
    for (int i = 0; i < 200 && st.cbInQue < 5; ++i) {
        usleep(1000);
        TBasicComPortCtrl::ClearErrors(h, st);
    }
    EXPECT_EQ(st.cbInQue, 5u);
    ABytes in(5);
    EXPECT_EQ(TBasicComPortCtrl::Read(h, in), 5u);
    EXPECT_EQ(in, (ABytes{1, 2, 3, 4, 5}));
    // Two more bytes are sent and given 20 ms to arrive, so the purge has something to drop. A
    // queue count of 0 afterwards proves the input was purged.
    pty.Send({9, 9});
    usleep(20000);
    TBasicComPortCtrl::ClearBuffers(h, true, true);
    TBasicComPortCtrl::ClearErrors(h, st);
    EXPECT_EQ(st.cbInQue, 0u);
    // Both sizes start at 1, so reading 0 back shows GetBuffers wrote them; a pty reports 0 for
    // each.
    std::uint32_t inMax = 1, outMax = 1;
    TBasicComPortCtrl::GetBuffers(h, inMax, outMax);
    EXPECT_EQ(inMax, 0u);
    EXPECT_EQ(outMax, 0u);
}

TEST_F(OpenPty, ReadWaitsForTheTotalTimeOut)
{
    // Interval 0 and total constant 80 ms: with nothing arriving, Read must block about 80 ms and
    // return 0. The bounds of 70 to 1000 ms allow for scheduler slack.
    TBasicComPortCtrl::SetTimeOuts(h, COMMTIMEOUTS{0, 0, 80, 0, 0});
    EXPECT_EQ(TBasicComPortCtrl::GetTimeOuts(h).ReadTotalTimeoutConstant, 80u);
    ABytes buf(4);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(TBasicComPortCtrl::Read(h, buf), 0u);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 70.0);
    EXPECT_LT(ms, 1000.0);
}

TEST_F(OpenPty, AVanishedDeviceFailsTheNextWriteAndQueueQuery)
{
    // With the master gone, both the queue query and a write fail with EIO (5).
    pty.CloseMaster();
    const std::string eio = "(5: Input/output error).";
    EXPECT_EQ(ErrorOf([&] { TBasicComPortCtrl::ClearErrors(h); }),
              "TBasicComPortCtrl.ClearErrors >> Не удалось выполнить чтение ошибки " + eio);
    EXPECT_EQ(ErrorOf([&] {
                  TBasicComPortCtrl::Write(h, {1, 2});
              }),
              "TBasicComPortCtrl.Write >> Не удалось выполнить запись " + eio);
}
