// The two background workers of the updater: the search worker (asks one port for a bootloader identity) and the
// programming worker (writes the flash and EEPROM lines to one device and resets it).
// Each owns its own bootloader link and port; reports reach the window's handler on the main thread while the worker
// waits (see workers/thread_ctrl.h), so the handler may read the fields below during a report.
#pragma once

#include "bootloader/devid.h"
#include "package/bootimage.h"
#include "serial/port_error.h"
#include "workers/thread_ctrl.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Report codes of the search worker (lParam; wParam is the worker's index).
enum : std::uint32_t { kSearchStarted = 0, kSearchFound = 2, kSearchFailed = 3 };

// Report codes of the programming worker (low 16 bits of wParam; the high 16 bits are the row index).
enum : std::uint16_t { kProgStarted = 0, kProgProgress = 1, kProgDone = 2, kProgFailed = 3 };

// The most ports a search pass, or rows a programming run, can address: the row index travels in 16 bits.
constexpr std::size_t kMaxWorkersPerRun = 0xFFFF;

// One report of a programming worker, taken apart: the row (high 16 bits of wParam), the code (low 16 bits) and the
// value (lParam: the progress 0..100 with kProgProgress).
struct TProgReport {
    std::size_t Row = 0;
    std::uint16_t Code = kProgStarted;
    std::uint32_t Value = 0;
    // The pass's last report (kProgDone or kProgFailed).
    bool Final() const { return Code == kProgDone || Code == kProgFailed; }
};
TProgReport DecodeProgReport(std::uint32_t wParam, std::uint32_t lParam);

// How a device stands against the package (the first three, from ClassifyDevice) and how its programming ended (the
// last two). The numbers are the ones a row shows its state by.
enum class TDeviceState : std::int32_t { NotSupported = -1, NotRequired = 0, Needed = 1, Programmed = 2, Failed = 3 };

// Why a worker could not open its port: the kind and the system's code from the port layer (Other with
// code 0 for a failure that was not the port's own, such as a name the port layer refuses).
struct TOpenFailure {
    TPortFault Kind = TPortFault::Other;
    int SystemCode = 0;
};

// The two memories of a device, in the order they are written.
enum class TMemoryKind : std::uint8_t { Flash, Eeprom };

// A line of the package: which memory and its index in that memory's line list.
struct TLineRef {
    TMemoryKind Memory = TMemoryKind::Flash;
    std::size_t Index = 0;
    bool operator==(const TLineRef&) const = default;
};

// How a programming pass ended (the names and their meanings: base/kinds.json).
enum class TProgEnd : std::uint8_t {
#include "base/kinds/TProgEnd.inc"
};

class TZorelSearchBootLoaderThreadCtrl : public TCustomThreadCtrl {
public:
    // pIndex: the worker's index in its pass (sent back as wParam); pPort: the port name as discovery lists it.
    void SetParams(std::uint16_t pIndex, const std::string& pPort);

    const TZorelBootLoaderDevID& DevID() const { return FDID; }
    const std::string& Error() const { return FError; }
    const std::string& Port() const { return FPort; }
    // Why the port could not be opened: set with kSearchFailed when Error is text 12, unset otherwise.
    const std::optional<TOpenFailure>& OpenFailure() const { return FOpenFailure; }
    // Something answered the identity request, but not as a bootloader does: the reply's code (0x0101..0x0104, see
    // EReplyError); unset when the identity was read or nothing answered.
    std::optional<std::uint16_t> ReplyFault() const { return FReplyFault; }

protected:
    void ExecBefore() override;
    void ExecRepeat() override;
    void ExecAfter() override;
    void ExecError(std::uint8_t pStage, const std::string& pText) override;
    void ExecAction(const TThreadCtrlAction& pAction) override;

private:
    std::string FError;
    std::string FPort;
    std::uint16_t FIndex = 0;
    TZorelBootLoaderDevID FDID;
    std::optional<TOpenFailure> FOpenFailure;
    std::optional<std::uint16_t> FReplyFault;
};

class TZorelProgBootLoaderThreadCtrl : public TCustomThreadCtrl {
public:
    // pIndex: the device row (sent back in the high 16 bits of wParam); pPort: the device's port.
    void SetParams(std::uint16_t pIndex, const std::string& pPort);
    // The lines of the run, shared read-only by every worker of it.
    void SetData(std::shared_ptr<const AZorelBootLoaderDataLines> pFL,
                 std::shared_ptr<const AZorelBootLoaderDataLines> pEE);

    const TZorelBootLoaderDevID& DevID() const { return FDID; }
    const std::string& Port() const { return FPort; }
    std::uint16_t Index() const { return FIndex; }
    // The failure text of the pass ("update error 0xF01A" and the like); empty after a success.
    const std::string& Error() const { return FError; }
    // The line-rate exchange for this worker's link (off, as in the window, unless set before ThreadBegin).
    void SetFastExchange(bool v) { FFast = v; }
    // The identification number of the device the search found on the port (set before ThreadBegin): another device
    // answering when the pass begins (the board was changed since the search) ends it before any line, as Replaced
    // at the first line. Unset: whichever device answers is programmed.
    void SetExpectedDevice(std::optional<std::int64_t> id) { FExpected = id; }
    // Requests of the pass sent again because the one before got no answer: the engine's re-sends plus the further
    // tries of a failed line. Final when the pass reports code 2 or 3.
    std::uint32_t Resends() const { return FResends; }
    // The driver's latency timer (ms) as read when the port was opened; none where the port has none.
    std::optional<std::uint32_t> LatencyMs() const { return FLatency; }
    // How the pass ended, read with its last report: the kind, why the port could not be opened (NotOpened) and the
    // last line an attempt failed at (also after a pass that went on to succeed; the line not written when Stopped).
    TProgEnd End() const { return FEnd; }
    const std::optional<TOpenFailure>& OpenFailure() const { return FOpenFailure; }
    const std::optional<TLineRef>& FailedLine() const { return FFailedLine; }

protected:
    void ExecBefore() override;
    void ExecRepeat() override;
    void ExecAfter() override;
    void ExecError(std::uint8_t pStage, const std::string& pText) override;
    void ExecAction(const TThreadCtrlAction& pAction) override;

private:
    void ReportState(std::uint16_t Code, std::uint32_t Value);

    std::string FError;
    std::string FPort;
    std::uint16_t FIndex = 0;
    TZorelBootLoaderDevID FDID;
    std::shared_ptr<const AZorelBootLoaderDataLines> FFL;
    std::shared_ptr<const AZorelBootLoaderDataLines> FEE;
    bool FFast = false;
    std::optional<std::int64_t> FExpected;
    std::uint32_t FResends = 0;
    std::optional<std::uint32_t> FLatency;
    TProgEnd FEnd = TProgEnd::Programmed;
    std::optional<TOpenFailure> FOpenFailure;
    std::optional<TLineRef> FFailedLine;
};

// The progress after line i of D+1 lines in all: the nearest integer to i*100/D, halves to even; 100 when there is
// only one line (D = 0).
std::uint32_t ProgPercent(std::size_t i, std::size_t D);

// How a device stands against the package header: NotSupported (type, variant or revision differ), NotRequired
// (installed version not older) or Needed.
TDeviceState ClassifyDevice(const TZorelBootLoaderDevID& DevID, const TZorelBootLoaderInfo& B);
