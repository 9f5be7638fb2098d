// The updater's main window logic, toolkit-free: start-up checks of the embedded package, the search passes, the
// device rows and the programming run. It drives the controls through app/window/controls.h.
// Threading: every member runs on the main thread (handlers from the event loop, worker reports through the
// dispatcher). The window owns the package object, the rows' records and its arrays; it creates workers but never
// frees them (each frees itself); its slots in AST/APT are plain references dropped when a worker reports its end.
#pragma once

#include "app/window/controls.h"
#include "app/window/info_panel.h"
#include "app/window/window_state.h"
#include "bootloader/devid.h"
#include "bootloader/fail_reason.h"
#include "bootloader/workers.h"
#include "core/diagnosis.h"
#include "core/flash_result.h"
#include "core/search.h"
#include "package/bootimage.h"
#include "package/bytes.h"
#include "serial/port_access.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the window takes from the system; tests stand in their own.
struct TWindowServices {
    // The serial ports to search (default: the system's list).
    std::function<std::vector<std::string>()> listPorts;
    // Reads the package appended to the executable (default: ReadEmbeddedPackage of the running executable).
    std::function<bool(ABytes&)> readPackage;
    // Whether this user may not open a port, and the group that would grant it (default: PortRefusal).
    std::function<TPortRefusal(const std::string&)> portRefusal;
    // The USB serial adapters the system shows (default: ListUsbSerialAdapters), for the diagnosis after a pass.
    std::function<std::vector<TUsbAdapter>()> listAdapters;
    // The processes that hold a busy port (default: ProcessesHolding).
    THolderLookup portHolders;
    // The pause before the package is read, milliseconds.
    double startDelayMs = 300;
};

// The payload read from the end of the executable at start; kept until the program ends.
extern ABytes PackageData;

class TfrmNeridProgrammer {
public:
    TfrmNeridProgrammer(const TWindowControls& controls, TWindowServices services);
    ~TfrmNeridProgrammer();
    TfrmNeridProgrammer(const TfrmNeridProgrammer&) = delete;
    TfrmNeridProgrammer& operator=(const TfrmNeridProgrammer&) = delete;

    // Start-up: package, header, checksum, language, texts, caption; on failure the red error line.
    void FormCreate();
    // The whole application gained or lost the focus: the window's frame colour follows.
    void FormActivate();
    void FormDeactivate();
    // The user closes the window: from now on no worker waits for the main thread.
    void FormClose();
    void btnCancelClick();

    // Search (one pass per tmrStartSearch; repeated until a device answers).
    void tmrStartSearchTimer();
    void Search();
    void SearchThreadEvent(TCustomThreadCtrl* Sender, std::uint32_t wParam, std::uint32_t lParam, std::uint32_t& Res);
    void tmrStopSearchTimer();

    // Rows: keeps btnProg enabled exactly while some row is checked and no run is under way.
    void CheckBoxesClick();

    // Programming run.
    void btnProgClick();
    void tmrStartProgTimer();
    void Prog();
    void ProgThreadEvent(TCustomThreadCtrl* Sender, std::uint32_t wParam, std::uint32_t lParam, std::uint32_t& Res);
    // The identity request sent to row's port after its device failed a line: tells why (refused, silent, gone).
    void ProbeDone(std::size_t row, const TPortSearch& found);
    void tmrStopProgTimer();

    // What the window is doing (app/window/window_state.h).
    TWindowPhase Phase() const { return FPhase; }
    // A programming run has been started and has not ended yet.
    bool RunActive() const;
    // A device of the current (or last) run failed, or its worker could not start.
    bool RunFailed() const { return FRunFailed; }

    // Fields (read by tests and the adapters).
    std::vector<TZorelSearchBootLoaderThreadCtrl*> AST;  // search workers of the pass; nullptr once reported
    std::vector<TZorelProgBootLoaderThreadCtrl*> APT;    // programming workers by row; nullptr once reported
    ABytes APTpg;                                        // last percentage per row
    std::uint32_t APTpgQ = 0;                            // workers started in the run
    AZorelBootLoaderDevsIDInfo BLI;                      // devices found, in report order
    AInfoPanels AIP;                                     // rows, same index as BLI
    std::int32_t gtc = 0;                                // kept for layout compatibility; unused
    std::unique_ptr<TZorelBootLoaderHexDataFile> FH;     // the package
    std::shared_ptr<const AZorelBootLoaderDataLines> FL; // flash lines, cut at start
    std::shared_ptr<const AZorelBootLoaderDataLines> EE; // EEPROM lines, cut at start
    TZorelBootLoaderInfo B;                              // the image header

private:
    void ShowFailure(const std::string& message);
    // The phase's next step after event, and what the new phase shows: the bar, the rows, Next.
    void Step(TWindowEvent event);
    // After a pass without devices: the access line names the first port of the pass refused for lack of permission.
    void ShowAccessProblem();
    // After every pass: the line under the list and what it opens to, from the pass's outcomes and the adapters.
    void ShowDiagnosis();
    void SetTexts();
    // A row of the run failed: its state, the reason on its second line.
    void ShowFailed(std::size_t row, TFailReason why);
    // Starts the identity request to row's port after a failed line; false when no worker could be started.
    bool StartProbe(std::size_t row);
    // Ends the run once every programming worker and every probe has reported.
    void EndRunWhenDone();
    // A report handler that stays safe after the window is gone (it then lets the worker go on).
    TOnThreadCtrlEvent Bind(void (TfrmNeridProgrammer::*handler)(TCustomThreadCtrl*, std::uint32_t, std::uint32_t,
                                                                 std::uint32_t&));

    TWindowControls c;
    TWindowServices FServices;
    std::shared_ptr<TfrmNeridProgrammer*> FAlive; // reset on destruction; reports check it
    TWindowPhase FPhase = TWindowPhase::Starting;
    std::vector<std::string> FPassPorts; // the ports of the current search pass
    std::vector<TPortSearch> FPassResults; // by port of the pass: its outcome (silent until its worker reports)
    bool FRunFailed = false;             // a device of the current (or last) run failed or its worker could not start
    std::vector<bool> FProbes;          // by row: a probe is under way after a failed line
    std::vector<TFlashResult> FResults; // by row: the run's outcome, as the core takes it from the worker's reports
    std::size_t FChosen = 0, FUpdated = 0; // rows checked at the start of the run, and those programmed
};
