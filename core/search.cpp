// The search of the programs without a window: search workers started, their reports turned into values.
#include "core/search.h"

#include "base/error.h"
#include "base/format.h"
#include "base/texts.h"
#include "bootloader/workers.h"
#include "core/dispatcher.h"
#include "core/interrupt.h"
#include "serial/comport.h"
#include "serial/port_access.h"

#include <memory>

namespace {

// A search pass never takes longer than its exchange timing (three requests); this bounds a port whose open hangs.
constexpr double kSearchWaitMs = 30000;

} // namespace

TPortSearch SearchOutcomeOf(const TZorelSearchBootLoaderThreadCtrl& w, std::uint32_t code,
                            const std::function<TPortRefusal(const std::string&)>& refusal)
{
    TPortSearch r;
    r.Port = w.Port();
    r.Ok = code == kSearchFound;
    if (r.Ok) {
        r.DevID = w.DevID();
        return r;
    }
    const std::optional<TOpenFailure>& open = w.OpenFailure();
    if (!open) {
        // The port opened: a silent line, or something that is no bootloader (or is one at the wrong rate).
        if (const std::optional<std::uint16_t> fault = w.ReplyFault()) {
            r.Failure = TSearchFailure::NotABootloader;
            r.ReplyCode = *fault;
        }
        return r;
    }
    r.Open = open;
    // "Cannot be opened" alone would leave a user outside the port's group with nothing to do about it.
    if (const TPortRefusal refused = (refusal ? refusal : PortRefusal)(r.Port); refused.Refused) {
        r.Failure = TSearchFailure::NoAccess;
        r.Group = refused.Group;
        return r;
    }
    SetOpenFailure(r, *open);
    if (r.Failure == TSearchFailure::Busy)
        r.Holders = ProcessesHolding(r.Port);
    return r;
}

void SetOpenFailure(TPortSearch& r, const TOpenFailure& f)
{
    r.Ok = false;
    r.Open = f;
    switch (f.Kind) {
    case TPortFault::Busy:
        r.Failure = TSearchFailure::Busy;
        break;
    case TPortFault::NoSuchPort:
        r.Failure = TSearchFailure::NoSuchPort;
        break;
    default:
        r.Failure = TSearchFailure::CannotOpen;
        r.SystemCode = f.SystemCode;
        break;
    }
}

namespace {

// What was wrong with a reply, for one that answered but not as a bootloader.
const char* ReplyFaultWords(std::uint16_t code)
{
    switch (code) {
    case 0x0101:
        return "the reply is too short to be a frame";
    case 0x0102:
        return "the reply does not start as a bootloader's";
    case 0x0103:
        return "the reply is shorter than its length byte says";
    case 0x0104:
        return "the identity reply is too short";
    default:
        return "the reply is malformed";
    }
}

} // namespace

std::string SearchWords(const TPortSearch& s)
{
    if (s.Ok)
        return {};
    switch (s.Failure) {
    case TSearchFailure::NotResponding:
        return LangText(13);
    case TSearchFailure::NotABootloader:
        return Format("answers, but not as a bootloader (0x%.4X: %s)", static_cast<unsigned>(s.ReplyCode),
                      ReplyFaultWords(s.ReplyCode));
    case TSearchFailure::Busy: {
        if (s.Holders.empty())
            return "busy (held by another program)";
        std::string who;
        for (const TProcessRef& p : s.Holders)
            who += (who.empty() ? "" : "; ") + p.Name + Format(", process %ld", p.Pid);
        return "busy (held by " + who + ")";
    }
    case TSearchFailure::NoSuchPort:
        return "absent (no such port)";
    case TSearchFailure::NoAccess:
        return NoAccessText(s.Port, s.Group);
    case TSearchFailure::CannotOpen:
        return s.SystemCode != 0 ? "cannot be opened: " + OpenErrorText(s.SystemCode) : LangText(12);
    case TSearchFailure::NotStarted:
        return s.StartError;
    }
    return {};
}

bool StartSearch(std::size_t index, const std::string& port, std::function<void(TPortSearch)> onResult)
{
    auto w = std::make_unique<TZorelSearchBootLoaderThreadCtrl>();
    w->SetSEvent([onResult](TCustomThreadCtrl* sender, std::uint32_t, std::uint32_t lParam, std::uint32_t& res) {
        res = 0;
        if (lParam == kSearchFound || lParam == kSearchFailed)
            onResult(SearchOutcomeOf(*static_cast<TZorelSearchBootLoaderThreadCtrl*>(sender), lParam));
    });
    w->SetParams(static_cast<std::uint16_t>(index), port);
    std::unique_ptr<TCustomThreadCtrl> base(std::move(w));
    try {
        StartWorker(base);
        return true;
    } catch (const std::exception& e) {
        TPortSearch r;
        r.Port = port;
        r.Failure = TSearchFailure::NotStarted;
        r.StartError = e.what();
        onResult(std::move(r));
        return false;
    }
}

std::vector<std::string> PortsToUse(const std::vector<std::string>& given)
{
    return given.empty() ? TBasicComPortCtrl::ListPorts() : given;
}

std::vector<TPortSearch> SearchPorts(const std::vector<std::string>& ports)
{
    if (ports.size() > kMaxWorkersPerRun)
        throw Exception(Format("too many ports (%llu, at most %llu)", static_cast<unsigned long long>(ports.size()),
                               static_cast<unsigned long long>(kMaxWorkersPerRun)));
    TPumpedDispatcher& d = ToolDispatcher();
    // Shared with the handlers, which outlive this call if a worker never reports in time.
    struct TState {
        std::vector<TPortSearch> results;
        std::vector<bool> reported;
        std::size_t left = 0;
    };
    auto st = std::make_shared<TState>();
    st->results.resize(ports.size());
    st->reported.assign(ports.size(), false);
    st->left = ports.size();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        st->results[i].Port = ports[i];
        StartSearch(i, ports[i], [st, i](TPortSearch r) {
            if (st->reported[i])
                return;
            st->results[i] = std::move(r);
            st->reported[i] = true;
            --st->left;
        });
    }
    // A port whose worker never reports in time stays "not responding", as its TPortSearch was made.
    d.PumpUntil([&] { return st->left == 0; }, kSearchWaitMs);
    return st->results;
}
