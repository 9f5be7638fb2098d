// The record of one device's result, made from the values of its search and its programming.
#include "core/flash_result.h"

#include "base/format.h"
#include "bootloader/fail_reason.h"

namespace {

// The failed line as the records name it: its code ("0xF002") and its words ("flash line 2 (address 0x0480)").
struct TLineWords {
    std::string Code, Words;
};

TLineWords LineWords(const TLineRef& l, const AZorelBootLoaderDataLines& FL, const AZorelBootLoaderDataLines& EE)
{
    const bool flash = l.Memory == TMemoryKind::Flash;
    const AZorelBootLoaderDataLines& lines = flash ? FL : EE;
    TLineWords w;
    w.Code = Format("0x%c%.3zX", flash ? 'F' : 'E', l.Index);
    w.Words = Format("%s line %zu", flash ? "flash" : "EEPROM", l.Index);
    if (l.Index < lines.size())
        w.Words += Format(" (%s 0x%.4X)", flash ? "address" : "offset", lines[l.Index].A);
    return w;
}

// A failure in the words every face uses for its reason (bootloader/fail_reasons.json), in English, with the line
// where it happened and, for a device left half-way, what to do.
std::string Said(TFailReason why, const TLineWords& line, bool notReset = false)
{
    std::string w = FailReasonWords(why, 1);
    if (!line.Words.empty())
        w += ": " + line.Words;
    if (notReset)
        w += "; " + NotResetWords(1);
    return w;
}

} // namespace

const char* ResultKindName(TResultKind k)
{
    switch (k) {
    case TResultKind::Programmed:
        return "programmed";
    case TResultKind::Skipped:
        return "skipped";
    case TResultKind::Interrupted:
        return "interrupted";
    case TResultKind::PortGone:
        return "port gone";
    case TResultKind::NotAnswering:
        return "not answering";
    case TResultKind::Refused:
        return "refused";
    case TResultKind::Busy:
        return "busy";
    case TResultKind::Absent:
        return "absent";
    case TResultKind::NoAccess:
        return "no access";
    case TResultKind::NotABootloader:
        return "not a bootloader";
    case TResultKind::BoardChanged:
        return "board changed";
    case TResultKind::Failed:
        return "failed";
    }
    return "failed";
}

std::string ResultKindNames()
{
    std::string out;
    for (int k = 0; k <= static_cast<int>(TResultKind::Failed); ++k)
        out += (out.empty() ? "" : ", ") + std::string(ResultKindName(static_cast<TResultKind>(k)));
    return out;
}

const char* DeviceStateName(TDeviceState s)
{
    switch (s) {
    case TDeviceState::NotSupported:
        return "not supported";
    case TDeviceState::NotRequired:
        return "not required";
    default:
        return "needed";
    }
}

TFlashRecord ResultOf(const TFlashResult& r, const AZorelBootLoaderDataLines& FL, const AZorelBootLoaderDataLines& EE)
{
    TFlashRecord o;
    o.Port = r.Port;
    o.Absent = r.Absent.has_value();
    o.State = r.State;
    o.Id = r.Before.dID;
    o.VersionBefore = o.Absent ? "" : VersionText(r.Before.dVerProg);
    o.Timed = r.Finished || (r.Abandoned && r.StartMs > 0);
    o.DurationMs = o.Timed ? r.EndMs - r.StartMs : 0;
    o.Resends = r.Resends;
    o.LatencyMs = r.LatencyMs;
    auto set = [&o](TResultKind kind, std::string words, std::string code = "") {
        o.Kind = kind;
        o.Words = std::move(words);
        o.Code = std::move(code);
        return o;
    };
    // A named port where no device answered: the search's words (not responding, not a bootloader, busy, no such
    // port, no access).
    if (r.Absent) {
        TResultKind kind = TResultKind::Absent;
        if (r.Absent->Refused())
            kind = TResultKind::NoAccess;
        else if (r.Absent->Failure == TSearchFailure::Busy)
            kind = TResultKind::Busy;
        else if (r.Absent->Failure == TSearchFailure::NotABootloader)
            kind = TResultKind::NotABootloader;
        return set(kind, SearchWords(*r.Absent));
    }
    if (!r.Chosen) {
        // Why, and what would program it.
        if (r.State == TDeviceState::NotSupported)
            return set(TResultKind::Skipped,
                       Format("skipped: not supported (the device's firmware is of type %u, variant %u, revision %u, "
                              "not the package's; --force programs it)",
                              static_cast<unsigned>(r.Before.dBootTypeP), static_cast<unsigned>(r.Before.dIspolnenieP),
                              static_cast<unsigned>(r.Before.dPlateIzmP)));
        if (r.State == TDeviceState::NotRequired)
            return set(TResultKind::Skipped, "skipped: not required (it holds version " +
                                                 VersionText(r.Before.dVerProg) + "; --all programs it)");
        return set(TResultKind::Skipped, "skipped");
    }
    const TLineWords line = r.FailedLine ? LineWords(*r.FailedLine, FL, EE) : TLineWords{};
    if (r.Programmed()) {
        // A device that needed re-sends has a poor contact, or needs the updater's own pace (see --fast).
        std::string words = "programmed";
        if (r.Resends > 0)
            words += ", after " + Plural(r.Resends, "re-send", "re-sends");
        if (r.FailedLine)
            words += (r.Resends > 0 ? ", the last at " : ", after re-sends of ") + line.Words;
        // No code: that is the failed line's, and this device failed none (its re-sends have their own field).
        return set(TResultKind::Programmed, words);
    }
    if (r.Interrupted) {
        // Given up on mid-line (a second Ctrl-C), the line under way may be half written.
        const char* where = r.Abandoned ? "interrupted at " : "interrupted before ";
        return set(TResultKind::Interrupted,
                   r.FailedLine ? where + line.Words + "; " + NotResetWords(1) : "interrupted before it started",
                   line.Code);
    }
    if (r.NotStarted)
        return set(TResultKind::Failed, "not started: " + *r.NotStarted);
    if (!r.Finished)
        return set(TResultKind::Failed, r.Abandoned ? "no report from its worker" : "not started");
    switch (r.End) {
    case TProgEnd::Programmed: // taken above
        break;
    case TProgEnd::NotOpened: {
        // In the search's words; a failure of unknown kind is "device is not available", as the worker words it.
        TPortSearch s;
        s.Port = r.Port;
        SetOpenFailure(s, r.OpenFailure.value_or(TOpenFailure{}));
        s.Holders = r.Holders;
        return set(s.Failure == TSearchFailure::Busy ? TResultKind::Busy : TResultKind::Absent, SearchWords(s));
    }
    case TProgEnd::SetupFailed:
        return set(TResultKind::Failed, Said(TFailReason::SetupFailed, {}));
    case TProgEnd::NoIdentity:
        return set(TResultKind::NotAnswering, FailReasonWords(TFailReason::NotAnswering, 1) + " before the first line");
    case TProgEnd::Replaced:
        return set(TResultKind::PortGone,
                   Said(TFailReason::PortGone, line) + ", and came back with another device; " + NotResetWords(1),
                   line.Code);
    case TProgEnd::ReplacedInPause:
        // The board under way kept what it had got before the pause; the line that was next went nowhere.
        return set(TResultKind::BoardChanged, Said(TFailReason::ChangedInPause, line, true), line.Code);
    case TProgEnd::ResetFailed:
        return set(TResultKind::Failed, Said(TFailReason::ResetFailed, {}), line.Code);
    case TProgEnd::Stopped:
        return set(TResultKind::Failed, Said(TFailReason::Stopped, line, true), line.Code);
    case TProgEnd::LineFailed: {
        // Without a look at the port after the failure (a station moves on at once), the line is all there is to say.
        const std::optional<TProbeFinding> probe =
            r.Probe ? std::optional(ProbeFindingOf(r.Probe->Ok, r.Probe->Open, r.Probe->DevID.dID == r.Before.dID))
                    : std::nullopt;
        const TFailReason why = FailReasonOf(r.End, r.OpenFailure, probe);
        const TResultKind kind = why == TFailReason::Refused        ? TResultKind::Refused
                                 : why == TFailReason::PortGone     ? TResultKind::PortGone
                                 : why == TFailReason::NotAnswering ? TResultKind::NotAnswering
                                                                    : TResultKind::Failed;
        return set(kind, Said(why, line), line.Code);
    }
    }
    return set(TResultKind::Failed, "failed");
}
