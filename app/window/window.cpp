// The updater window's behaviour: start-up, search passes, device rows and the programming run.
#include "app/window/window.h"

#include "base/cp1251.h"
#include "base/error.h"
#include "base/format.h"
#include "base/texts.h"
#include "core/programming.h"
#include "core/search.h"
#include "package/embedded.h"
#include "package/package_error.h"
#include "package/validate.h"
#include "serial/comport.h"
#include "serial/port_access.h"
#include "timing/timing.h"
#include "workers/main_thread.h"

#include <algorithm>
#include <exception>

ABytes PackageData;

TfrmNeridProgrammer::TfrmNeridProgrammer(const TWindowControls& controls, TWindowServices services)
    : c(controls), FServices(std::move(services)), FAlive(std::make_shared<TfrmNeridProgrammer*>(this))
{
    if (!FServices.listPorts)
        FServices.listPorts = SystemPortLister();
    if (!FServices.readPackage)
        FServices.readPackage = [](ABytes& p) { return ReadEmbeddedPackage(p); };
    if (!FServices.portRefusal)
        FServices.portRefusal = PortRefusal;
    if (!FServices.listAdapters)
        FServices.listAdapters = [] { return ListUsbSerialAdapters(); };
    if (!FServices.portHolders)
        FServices.portHolders = [](const std::string& port) { return ProcessesHolding(port); };
    c.btnCancel->SetOnClick([this] { btnCancelClick(); });
    c.btnProg->SetOnClick([this] { btnProgClick(); });
    c.tmrStartSearch->SetOnTimer([this] { tmrStartSearchTimer(); });
    c.tmrStopSearch->SetOnTimer([this] { tmrStopSearchTimer(); });
    c.tmrStartProg->SetOnTimer([this] { tmrStartProgTimer(); });
    c.tmrStopProg->SetOnTimer([this] { tmrStopProgTimer(); });
}

TfrmNeridProgrammer::~TfrmNeridProgrammer()
{
    // Workers still running report into nothing from now on.
    FAlive.reset();
}

TOnThreadCtrlEvent TfrmNeridProgrammer::Bind(void (TfrmNeridProgrammer::*handler)(TCustomThreadCtrl*, std::uint32_t,
                                                                                  std::uint32_t, std::uint32_t&))
{
    std::weak_ptr<TfrmNeridProgrammer*> alive = FAlive;
    return [alive, handler](TCustomThreadCtrl* s, std::uint32_t w, std::uint32_t l, std::uint32_t& r) {
        // Runs on the main thread, where the window is destroyed too: no race between the check and the call.
        if (const auto self = alive.lock())
            ((*self)->*handler)(s, w, l, r);
        else
            r = 0; // the window is gone: let the worker finish its device rather than stop it half-way
    };
}

void TfrmNeridProgrammer::SetTexts()
{
    c.lblCDevices->SetText(LangText(14));
    c.lblStateC->SetText(LangText(15));
    c.lblState->SetText(LangText(16));
    c.btnProg->SetText(LangText(17));
    c.btnCancel->SetText(LangText(18));
    c.imgLogoRU->SetVisible(Lang == 0);
    c.imgLogoEN->SetVisible(Lang != 0);
}

void TfrmNeridProgrammer::ShowFailure(const std::string& message)
{
    Lang = 1;
    SetTexts();
    c.lblState->SetText(Format(LangText(2).c_str(), message.c_str()));
    c.lblState->SetFontColor(TColor::Rgb(255, 0, 0));
}

void TfrmNeridProgrammer::Step(TWindowEvent event)
{
    FPhase = WindowStep(FPhase, event);
    const TWindowLook look = WindowLook(FPhase);
    if (c.pgbMain->Marquee() != look.marquee)
        c.pgbMain->SetMarquee(look.marquee);
    if (!look.rowsEditable)
        for (TInfoPanel& r : AIP)
            if (r.P)
                r.P->SetEnabled(false);
    CheckBoxesClick();
}

void TfrmNeridProgrammer::FormCreate()
{
    try {
        SleepMs(FServices.startDelayMs);
        FServices.readPackage(PackageData);
        FH = std::make_unique<TZorelBootLoaderHexDataFile>();
        // The lines are cut now, as the tools and the page check a package: one that cannot be cut is refused here
        // rather than after the user has chosen devices.
        TPackageContents contents;
        try {
            CheckPackage(*FH, PackageData, contents);
        } catch (...) {
            B = contents.B; // the header, when it was read before a later check failed: the caption shows it
            throw;
        }
        B = contents.B;
        FL = std::make_shared<const AZorelBootLoaderDataLines>(std::move(contents.FL));
        EE = std::make_shared<const AZorelBootLoaderDataLines>(std::move(contents.EE));
        Lang = ChooseLang(B.TX);
        SetTexts();
        Step(TWindowEvent::PackageGood);
        c.tmrStartSearch->SetEnabled(true);
    } catch (const std::exception& e) {
        Step(TWindowEvent::PackageRefused);
        ShowFailure(e.what());
    }
    c.window->SetCaption(Format(LangText(3).c_str(), Cp1251ToUtf8(B.TX).c_str(), static_cast<unsigned>(B.VP >> 8),
                                static_cast<unsigned>(B.VP & 0xFF), static_cast<int>(B.IP), static_cast<int>(B.IZ)));
}

void TfrmNeridProgrammer::FormActivate() { c.window->SetColor(TColor::System(TSysColor::ActiveCaptionGradient)); }

void TfrmNeridProgrammer::FormDeactivate() { c.window->SetColor(TColor::System(TSysColor::InactiveCaptionGradient)); }

void TfrmNeridProgrammer::FormClose() { SetApplicationTerminating(); }

void TfrmNeridProgrammer::btnCancelClick() { c.window->Close(); }

void TfrmNeridProgrammer::tmrStartSearchTimer()
{
    c.tmrStartSearch->SetEnabled(false);
    Search();
}

void TfrmNeridProgrammer::Search()
{
    std::vector<std::string> ports;
    try {
        ports = FServices.listPorts();
    } catch (const std::exception&) {
        ports.clear(); // a failing lister is an empty pass, repeated like any other
    }
    // The worker index travels in 16 bits; ports past that are not searched in this pass.
    if (ports.size() > kMaxWorkersPerRun)
        ports.resize(kMaxWorkersPerRun);
    BLI.clear();
    FPassPorts = ports;
    FPassResults.assign(ports.size(), TPortSearch{});
    for (std::size_t i = 0; i < ports.size(); ++i)
        FPassResults[i].Port = ports[i];
    AST.assign(ports.size(), nullptr);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        try {
            auto w = std::make_unique<TZorelSearchBootLoaderThreadCtrl>();
            w->SetSEvent(Bind(&TfrmNeridProgrammer::SearchThreadEvent));
            w->SetParams(static_cast<std::uint16_t>(i), ports[i]);
            AST[i] = w.get();
            w->ThreadBegin();
            w.release(); // the worker owns itself now
        } catch (const std::exception& e) {
            AST[i] = nullptr; // skipped: it must not hold back the end of the pass
            FPassResults[i].Failure = TSearchFailure::NotStarted;
            FPassResults[i].StartError = e.what();
        }
    }
    // A pass without any port (or without any worker) ends at once, so that a port plugged in later is found.
    if (std::all_of(AST.begin(), AST.end(), [](auto* w) { return w == nullptr; })) {
        AST.clear();
        c.tmrStopSearch->SetEnabled(true);
    }
}

void TfrmNeridProgrammer::SearchThreadEvent(TCustomThreadCtrl* Sender, std::uint32_t wParam, std::uint32_t lParam,
                                            std::uint32_t& Res)
{
    Res = 0;
    if (wParam < AST.size() && (lParam == kSearchFound || lParam == kSearchFailed)) {
        const auto* w = static_cast<TZorelSearchBootLoaderThreadCtrl*>(Sender);
        if (lParam == kSearchFound)
            BLI.push_back(TZorelBootLoaderDevIDInfo{w->Port(), w->DevID()});
        if (wParam < FPassResults.size())
            FPassResults[wParam] = SearchOutcomeOf(*w, lParam, FServices.portRefusal);
        AST[wParam] = nullptr;
    }
    if (!AST.empty() && std::all_of(AST.begin(), AST.end(), [](auto* w) { return w == nullptr; })) {
        AST.clear();
        c.tmrStopSearch->SetEnabled(true);
    }
}

void TfrmNeridProgrammer::tmrStopSearchTimer()
{
    c.tmrStopSearch->SetEnabled(false);
    ShowDiagnosis();
    if (BLI.empty()) {
        ShowAccessProblem();
        Step(TWindowEvent::PassEmpty);
        c.tmrStartSearch->SetEnabled(true);
        return;
    }
    if (c.lblAccess)
        c.lblAccess->SetText(std::string());
    c.lblState->SetText(Format(LangText(6).c_str(), static_cast<int>(BLI.size())));
    c.pgbMain->SetPosition(0);
    AIP.assign(BLI.size(), TInfoPanel{});
    for (std::size_t i = 0; i < BLI.size(); ++i) {
        const TZorelBootLoaderDevID& d = BLI[i].DevID;
        // The name keeps its ten characters, zero bytes included; a zero byte would end %s, so it is cut there.
        const std::string name = Cp1251ToUtf8(std::string(d.dName.c_str()));
        const std::string text =
            Format(LangText(7).c_str(), name.c_str(), static_cast<unsigned>(d.dID & 0xFFFFFFFF),
                   static_cast<unsigned>(d.dVerProg >> 8), static_cast<unsigned>(d.dVerProg & 0xFF),
                   static_cast<unsigned>(d.dIspolnenieP), static_cast<unsigned>(d.dPlateIzmP));
        AIP[i].New(c.pnlData, text, c.imgDev, ClassifyDevice(d, B), [this] { CheckBoxesClick(); });
        AIP[i].MoveU();
    }
    Step(TWindowEvent::PassFound);
    // The keys start at the top row (the newest), or the first one below it that takes a click: Tab goes on from
    // there through the rows, then Next and Close.
    for (auto r = AIP.rbegin(); r != AIP.rend(); ++r)
        if (r->C && r->C->Enabled()) {
            r->C->Focus();
            break;
        }
}

void TfrmNeridProgrammer::ShowAccessProblem()
{
    // A pass that found nothing may have been refused a port for lack of permission: without this line the window
    // would search forever with nothing to say.
    if (!c.lblAccess)
        return;
    std::string line;
    for (const std::string& port : FPassPorts) {
        if (const TPortRefusal refusal = FServices.portRefusal(port); refusal.Refused) {
            line = NoAccessText(port, refusal.Group);
            break;
        }
    }
    if (line != c.lblAccess->Text())
        c.lblAccess->SetText(line);
}

void TfrmNeridProgrammer::ShowDiagnosis()
{
    if (!c.lnkWhy)
        return;
    std::vector<TUsbAdapter> adapters;
    try {
        adapters = FServices.listAdapters();
    } catch (const std::exception&) {
        adapters.clear(); // the adapters are a help, not the search: without them the rest is still said
    }
    TDiagnosis d = Diagnose(FPassResults, adapters, FServices.portHolders);
    const bool found = !BLI.empty();
    // Once devices answer, the other ports' silence is no news: only what the user can mend is said.
    if (found)
        d.Silent = 0;
    if (found && d.Empty()) {
        c.lnkWhy->SetTexts({}, {});
        return;
    }
    const std::string summary = DiagnosisHeading(found);
    const std::vector<std::string> lines = DiagnosisLines(d);
    // A pass every second or so gives the same words mostly: the open line is left as it is then.
    if (summary != c.lnkWhy->Summary() || lines != c.lnkWhy->Details())
        c.lnkWhy->SetTexts(summary, lines);
}

void TfrmNeridProgrammer::CheckBoxesClick()
{
    bool any = false;
    for (const TInfoPanel& r : AIP)
        if (r.C && r.C->Checked())
            any = true;
    // A second run while devices of the first are still being programmed would fight over their ports: the phase
    // allows Next only before a run and after one has ended.
    c.btnProg->SetEnabled(any && WindowLook(FPhase).nextAllowed);
}

void TfrmNeridProgrammer::btnProgClick()
{
    if (!WindowLook(FPhase).nextAllowed)
        return;
    // The selection is fixed from the press on (the phase makes the rows inert): a row unchecked before the run
    // starts would leave nothing to run.
    Step(TWindowEvent::Next);
    c.tmrStartProg->SetEnabled(true);
}

bool TfrmNeridProgrammer::RunActive() const { return WindowLook(FPhase).runUnderWay; }

void TfrmNeridProgrammer::tmrStartProgTimer()
{
    c.tmrStartProg->SetEnabled(false);
    Prog();
}

void TfrmNeridProgrammer::Prog()
{
    c.lblState->SetText(LangText(4));
    c.pgbMain->SetPosition(0);
    APTpgQ = 0;
    FRunFailed = false;
    FChosen = FUpdated = 0;
    APT.resize(AIP.size(), nullptr);
    APTpg.resize(APT.size(), 0);
    FProbes.assign(AIP.size(), false);
    FResults.assign(AIP.size(), TFlashResult{});
    const TRunLines lines{FL, EE};
    for (std::size_t i = 0; i < BLI.size() && i < AIP.size() && i < kMaxWorkersPerRun; ++i) {
        APTpg[i] = 0;
        APT[i] = nullptr;
        if (!AIP[i].C || !AIP[i].C->Checked())
            continue;
        ++FChosen;
        FResults[i].Port = BLI[i].Port;
        FResults[i].Chosen = true;
        if (StartProgramming(i, BLI[i].Port, BLI[i].DevID.dID, lines, false, Bind(&TfrmNeridProgrammer::ProgThreadEvent),
                             APT[i])
                .empty())
            ++APTpgQ;
        else
            ShowFailed(i, TFailReason::NotStarted); // not updated: the run must not end as a success
    }
    Step(TWindowEvent::RunStarted);
    // No worker could be started: the run ends now instead of waiting for reports that never come.
    if (APTpgQ == 0) {
        APT.clear();
        Step(TWindowEvent::AllReported);
        c.tmrStopProg->SetEnabled(true);
    }
}

void TfrmNeridProgrammer::ProgThreadEvent(TCustomThreadCtrl* Sender, std::uint32_t wParam, std::uint32_t lParam,
                                          std::uint32_t& Res)
{
    Res = 0;
    const TProgReport r = DecodeProgReport(wParam, lParam);
    if (r.Code == kProgProgress) {
        if (r.Row < APTpg.size() && APTpgQ > 0) {
            APTpg[r.Row] = static_cast<std::uint8_t>(r.Value & 0xFF);
            c.pgbMain->SetPosition(static_cast<int>((BytesSum(APTpg) * 10u) / APTpgQ));
        }
    } else if (r.Final()) {
        if (r.Row >= APT.size())
            return; // a worker of an earlier run
        APT[r.Row] = nullptr;
        // The worker waits in this call: its record of how the pass ended can be taken.
        TFlashResult& result = FResults[r.Row];
        TakeProgReport(result, *static_cast<TZorelProgBootLoaderThreadCtrl*>(Sender), r);
        if (result.Programmed()) {
            AIP[r.Row].SetC(TDeviceState::Programmed);
            ++FUpdated;
        } else if (result.End != TProgEnd::LineFailed || !StartProbe(r.Row)) {
            ShowFailed(r.Row, FailReasonOf(result.End, result.OpenFailure));
        }
        EndRunWhenDone();
    }
}

void TfrmNeridProgrammer::ShowFailed(std::size_t row, TFailReason why)
{
    FRunFailed = true;
    if (row < AIP.size() && AIP[row].P)
        AIP[row].SetC(TDeviceState::Failed, FailReasonWords(why, Lang));
}

bool TfrmNeridProgrammer::StartProbe(std::size_t row)
{
    if (row >= FProbes.size() || row >= BLI.size())
        return false;
    FProbes[row] = true;
    std::weak_ptr<TfrmNeridProgrammer*> alive = FAlive;
    // Its outcome arrives on the main thread, where the window is destroyed too.
    if (StartSearch(row, BLI[row].Port, [alive, row](TPortSearch found) {
            if (const auto self = alive.lock())
                (*self)->ProbeDone(row, found);
        }))
        return true;
    FProbes[row] = false;
    return false;
}

void TfrmNeridProgrammer::ProbeDone(std::size_t row, const TPortSearch& found)
{
    if (row >= FProbes.size() || !FProbes[row])
        return;
    FProbes[row] = false;
    const bool same = found.DevID.dID == BLI[row].DevID.dID;
    ShowFailed(row, FailReasonOf(TProgEnd::LineFailed, std::nullopt, ProbeFindingOf(found.Ok, found.Open, same)));
    EndRunWhenDone();
}

void TfrmNeridProgrammer::EndRunWhenDone()
{
    const bool workers = std::any_of(APT.begin(), APT.end(), [](auto* w) { return w != nullptr; });
    const bool probes = std::any_of(FProbes.begin(), FProbes.end(), [](bool p) { return p; });
    if (!APT.empty() && !workers && !probes) {
        APT.clear();
        Step(TWindowEvent::AllReported);
        c.tmrStopProg->SetEnabled(true);
    }
}

void TfrmNeridProgrammer::tmrStopProgTimer()
{
    c.tmrStopProg->SetEnabled(false);
    c.pgbMain->SetPosition(0);
    // "Completed successfully" only when every device of the run was programmed; else the rows' "update error". Either
    // way, how many of the chosen devices now hold the firmware.
    c.lblState->SetText(LangText(FRunFailed ? 10 : 5) + UpdatedCountText(FUpdated, FChosen));
    Step(TWindowEvent::RunEnded);
}
