// Portable members of the port classes: name rules, port lookups, the controller's wrappers and the diagnostics.
// The exchange engine is in serial/exchange.cpp; the platform members are in serial/<platform>/.
#include "serial/comport.h"

#include "base/error.h"
#include "base/format.h"
#include "serial/exchange_numbers.h"
#include "serial/port_error.h"
#include "timing/timing.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace {

// Thrown by CheckOpened, so every guarded wrapper below fails with this same text while the port
// is closed.
const char kNotOpen[] = "TCustomComPortCtrl.GetOpenRaised >> Подключение не установлено.";

// A leading '/' marks a device path: CheckPortName passes such names unchanged and IsRegistred
// compares them whole; an empty name is not one.
bool IsDevicePath(const std::string& name) { return !name.empty() && name[0] == '/'; }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Signed decimal as a whole text (no blanks, no other characters), within 32 bits.
bool ParseInt32(const std::string& text, std::int32_t& out)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        neg = text[i++] == '-';
    // An empty text or a lone sign has no digits and is refused.
    if (i == text.size())
        return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        // The magnitude may reach 2147483648 so that "-2147483648" parses; the test inside the
        // loop also stops a long digit string from overflowing the 64-bit sum.
        if (v > 2147483648LL)
            return false;
    }
    if (neg)
        v = -v;
    // A positive 2147483648 passes the loop but is refused here, e.g. "2147483648" fails while
    // "-2147483648" gives INT32_MIN.
    if (v > 2147483647LL)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// The number part of a port name: what follows the first "COM" (any case), else the whole name.
std::int32_t ParsePortNumber(const std::string& pName)
{
    std::string upper = pName;
    // The upper-cased copy only locates "COM" in any case; per-byte toupper keeps the length, so
    // the offset is valid in pName too.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::size_t at = upper.find("COM");
    // "com12" gives "12", "3" has no "COM" and is parsed whole, "COMx" gives "x" and fails below.
    const std::string digits = at == std::string::npos ? pName : pName.substr(at + 3);
    std::int32_t n = 0;
    // A name that is neither a device path nor a port number names no port there is.
    if (!ParseInt32(digits, n))
        throw EPortError(TPortFault::NoSuchPort, 0,
                         "TBasicComPortCtrl.CheckPortName >> Ошибка имени порта " + Quoted(pName));
    return n;
}

// 3 gives "COM3", 12 gives "\\.\COM12"; fed back through CheckPortName, "\\.\COM12" finds "COM" at
// offset 4 and yields the same name again.
std::string NameOfNumber(std::int32_t n) { return (n <= 9 ? "COM" : "\\\\.\\COM") + std::to_string(n); }

} // namespace

// ---- TBasicComPortCtrl: name rules -------------------------------------------------------------------------------

std::string TBasicComPortCtrl::CheckPortName(const std::string& pPortName)
{
    if (IsDevicePath(pPortName))
        return pPortName;
    return NameOfNumber(CheckPortNumber(pPortName));
}

std::string TBasicComPortCtrl::CheckPortName(std::int32_t pPortIndex)
{
    // The numeric form refuses a non-positive index with a plain Exception, where the string form
    // raises EPortError NoSuchPort.
    if (pPortIndex <= 0)
        throw Exception("TBasicComPortCtrl.CheckPortName >> Ошибка номера порта " + Quoted(std::to_string(pPortIndex)));
    return NameOfNumber(pPortIndex);
}

std::int32_t TBasicComPortCtrl::CheckPortNumber(const std::string& pPortName)
{
    const std::int32_t n = ParsePortNumber(pPortName);
    // Names such as "COM0" or "-1" parse but name no port.
    if (n <= 0)
        throw EPortError(TPortFault::NoSuchPort, 0,
                         "TBasicComPortCtrl.CheckPortName >> Ошибка номера порта " + Quoted(pPortName));
    return n;
}

void TBasicComPortCtrl::SwitchToRecive(THandle)
{
    // The basic controller has no direction switching: both calls always throw.
    throw Exception("TBasicComPortCtrl.SwitchToRecive >> SwitchToRecive не работает");
}

void TBasicComPortCtrl::SwitchToSend(THandle)
{
    throw Exception("TBasicComPortCtrl.SwitchToSend >> SwitchToSend не работает");
}

TPortLister SystemPortLister()
{
    // ListPorts runs on each call of the lister, so each caller gets the list as it is at that
    // moment.
    return [] { return TBasicComPortCtrl::ListPorts(); };
}

// ---- lookups ------------------------------------------------------------------------------------------------------

TPortInfo FindPort(const APortsInfo& pList, const std::string& pName)
{
    for (const TPortInfo& p : pList) {
        // Only serial entries (type 1) are compared.
        if (p.portType != 1)
            continue;
        // Both sides are normalised, so "com3" finds an entry named "COM3"; an entry name that
        // does not parse raises EPortError and ends the search.
        if (TBasicComPortCtrl::CheckPortName(p.portName) == TBasicComPortCtrl::CheckPortName(pName))
            return p;
    }
    throw Exception("Порт " + Quoted(pName) + " не найден.");
}

TPortInfo FindPortInfo(const std::string& pName) { return FindPort(TBasicComPortCtrl::ListPortsInfo(), pName); }

// Unlike CheckPortNumber, 0 and negatives are returned rather than refused.
std::int32_t PortNumberOf(const std::string& pName) { return ParsePortNumber(pName); }

// ---- TCustomComPortCtrl -------------------------------------------------------------------------------------------

TCustomComPortCtrl::TCustomComPortCtrl() : FLister(SystemPortLister())
{
    // Starting values only: Open without pFast replaces the setup with what the port reports.
    FSetup.Default(9600, 1);
    FSP.Init(1000, 256, 20, 0, 100);
}

TCustomComPortCtrl::~TCustomComPortCtrl() { Close(); }

void TCustomComPortCtrl::Open(const std::string& pPortName, std::uint32_t pDesiredAccess, bool pFast)
{
    // Closing first puts back the previous port's low-latency flag before the handle is replaced.
    Close();
    const std::string name = CheckPortName(pPortName);
    // Stored before opening, so Reopen retries the normalised name even when this open fails.
    FPortName = name;
    FPort = TBasicComPortCtrl::Open(name, pDesiredAccess);
    // Starts the pause clock at the open, so time before it is never counted as a pause.
    FAwakeAt = SuspendCountingMs();
    // Before the driver values are read, so that the latency timer read is the one the exchanges will meet.
    if (FFastExchange)
        FLowLatencySet = EnterLowLatency(FPort);
    // The fast path skips the setup, driver values and ComputeTimes: the line timings stay as they
    // were.
    if (pFast)
        return;
    FSetup.DCB = GetDCB();
    FSetup.CTO = GetTimeOuts();
    GetBuffers(FSetup.BIN, FSetup.BOU);
    try {
        const std::uint32_t latency = LatencyTimer(FPortName);
        FDriverLatency = latency;
        // Latency 16 gives an allowance of 18; where no value can be read the allowance is 1 and
        // DriverLatency is empty.
        FLatTmr = latency + 2;
    } catch (const std::exception&) {
        FDriverLatency.reset();
        FLatTmr = 1;
    }
    try {
        const ABytes cd = ConfigData(FPortName);
        // The third byte times 64 is the buffer size, e.g. 4 gives 256; shorter data or a failure
        // also gives 256.
        FBfSz = cd.size() >= 3 ? cd[2] * 64u : 256u;
    } catch (const std::exception&) {
        FBfSz = 256;
    }
    // Run after GetDCB so both times follow the baud rate the port actually has.
    ComputeTimes();
}

void TCustomComPortCtrl::Reopen() { Open(FPortName, GENERIC_READ_WRITE, false); }

void TCustomComPortCtrl::Close()
{
    // The flag is put back only on a live handle; it is cleared in every case, and the base Close
    // leaves FPort at 0.
    if (FLowLatencySet && Opened())
        LeaveLowLatency(FPort);
    FLowLatencySet = false;
    TBasicComPortCtrl::Close(FPort);
}

void TCustomComPortCtrl::CreateException(std::uint32_t Code, const std::string& Text)
{
    // Set before the throw so a caller can read LastError after catching.
    FLastError = Code;
    throw Exception(Text);
}

std::string TCustomComPortCtrl::PortName() const
{
    // Drops the 4-character "\\.\" prefix: "\\.\COM12" shows as "COM12", which also names the
    // session log.
    return FPortName.find("\\\\.\\") != std::string::npos ? FPortName.substr(4) : FPortName;
}

void TCustomComPortCtrl::CheckOpened() const
{
    if (!Opened())
        throw Exception(kNotOpen);
}

void TCustomComPortCtrl::CheckBaud(const char* op, std::uint32_t baud) const
{
    // Every line time divides by the baud rate; a rate of 0 would also hang up a POSIX line.
    if (baud == 0)
        throw Exception(Format("TCustomComPortCtrl.%s >> Недопустимая скорость порта (0).", op));
}

void TCustomComPortCtrl::ComputeTimes()
{
    const double baud = FSetup.DCB.BaudRate;
    GTCHB = ByteTimeMs(baud);
    GTC5B = ReplyGapMs(FBfSz, FLatTmr, baud);
}

bool TCustomComPortCtrl::Write(const ABytes& Data)
{
    CheckOpened();
    // True only when every byte was written.
    return TBasicComPortCtrl::Write(FPort, Data) == Data.size();
}

ABytes TCustomComPortCtrl::Read(std::uint32_t pSize)
{
    CheckOpened();
    ABytes buf(pSize);
    // The buffer is sized to the request and shrunk to the count read; nothing read gives an empty
    // result.
    buf.resize(TBasicComPortCtrl::Read(FPort, buf));
    return buf;
}

void TCustomComPortCtrl::ClearBuffers(bool bIn, bool bOut)
{
    CheckOpened();
    TBasicComPortCtrl::ClearBuffers(FPort, bIn, bOut);
}

std::uint32_t TCustomComPortCtrl::ClearErrors()
{
    CheckOpened();
    FLastError = TBasicComPortCtrl::ClearErrors(FPort);
    return FLastError;
}

std::uint32_t TCustomComPortCtrl::ClearErrors(COMSTAT& Stat)
{
    CheckOpened();
    FLastError = TBasicComPortCtrl::ClearErrors(FPort, Stat);
    return FLastError;
}

std::uint32_t TCustomComPortCtrl::GetQueueSize()
{
    COMSTAT st;
    // The queue count comes from ClearErrors, which also clears the error flags and updates
    // LastError.
    ClearErrors(st);
    return st.cbInQue;
}

std::uint32_t TCustomComPortCtrl::GetOutputSize()
{
    COMSTAT st;
    ClearErrors(st);
    return st.cbOutQue;
}

DCB TCustomComPortCtrl::GetDCB()
{
    CheckOpened();
    DCB d = TBasicComPortCtrl::GetDCB(FPort);
    // A reported rate of 0 becomes 9600 so the line times never divide by zero.
    if (d.BaudRate == 0)
        d.BaudRate = 9600;
    return d;
}

void TCustomComPortCtrl::SetDCB(const DCB& pDCB)
{
    CheckOpened();
    CheckBaud("SetDCB", pDCB.BaudRate);
    TBasicComPortCtrl::SetDCB(FPort, pDCB);
    // The stored setup and timings change only after the driver accepted the DCB.
    FSetup.DCB = pDCB;
    ComputeTimes();
}

COMMTIMEOUTS TCustomComPortCtrl::GetTimeOuts()
{
    CheckOpened();
    return TBasicComPortCtrl::GetTimeOuts(FPort);
}

void TCustomComPortCtrl::SetTimeOuts(const COMMTIMEOUTS& pCTO)
{
    CheckOpened();
    TBasicComPortCtrl::SetTimeOuts(FPort, pCTO);
    FSetup.CTO = pCTO;
}

void TCustomComPortCtrl::GetBuffers(std::uint32_t& InBuff, std::uint32_t& OutBuff)
{
    CheckOpened();
    TBasicComPortCtrl::GetBuffers(FPort, InBuff, OutBuff);
}

void TCustomComPortCtrl::SetBuffers(std::uint32_t InBuff, std::uint32_t OutBuff)
{
    CheckOpened();
    TBasicComPortCtrl::SetBuffers(FPort, InBuff, OutBuff);
    FSetup.BIN = InBuff;
    FSetup.BOU = OutBuff;
}

void TCustomComPortCtrl::SetSetup(const TCPCSetup& pCPS)
{
    CheckOpened();
    CheckBaud("SetSetup", pCPS.DCB.BaudRate);
    TBasicComPortCtrl::SetDCB(FPort, pCPS.DCB);
    TBasicComPortCtrl::SetTimeOuts(FPort, pCPS.CTO);
    TBasicComPortCtrl::SetBuffers(FPort, pCPS.BIN, pCPS.BOU);
    // FSetup changes only after all three calls have succeeded.
    FSetup = pCPS;
    ComputeTimes();
}

void TCustomComPortCtrl::SwitchToRecive()
{
    CheckOpened();
    TBasicComPortCtrl::SwitchToRecive(FPort);
}

void TCustomComPortCtrl::SwitchToSend()
{
    CheckOpened();
    TBasicComPortCtrl::SwitchToSend(FPort);
}

void TCustomComPortCtrl::CheckRecivedData(const ABytes&, const ABytes& Recive, bool&)
{
    // The base never sets Complite, so inside Collect reading ends only by gap, read count or
    // time-out.
    if (Recive.empty())
        CreateException(0x80000002u, "Нет ответа.");
}

// ---- diagnostics --------------------------------------------------------------------------------------------------

bool TCustomComPortCtrl::IsRegistred(const std::string& pName, const TPortLister& pLister)
{
    for (const std::string& entry : pLister()) {
        // If either side is a device path, only an exact text match counts.
        if (IsDevicePath(pName) || IsDevicePath(entry)) {
            // Device paths have no port number: they denote the same port only when they are equal.
            if (pName == entry)
                return true;
            continue;
        }
        // Numbers are compared as 16-bit values, so "COM3" matches "3"; a name that fails parsing
        // raises EPortError out of this call.
        if (static_cast<std::uint16_t>(PortNumberOf(pName)) == static_cast<std::uint16_t>(PortNumberOf(entry)))
            return true;
    }
    return false;
}

bool TCustomComPortCtrl::Registred() const { return IsRegistred(FPortName, FLister); }

std::uint8_t TCustomComPortCtrl::PortState(const std::string& pPortName)
{
    // An empty name means the stored normalised name; any other is normalised first so "com3"
    // matches "COM3".
    const std::string name = pPortName.empty() ? FPortName : CheckPortName(pPortName);
    // 2 only when this controller holds that port open.
    if (Opened() && name == FPortName)
        return 2;
    if (IsRegistred(name, FLister))
        return 1;
    return 0;
}
