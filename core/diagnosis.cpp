// The search's diagnosis: findings from a pass and the system's adapters, and their words in both languages (from
// core/diagnosis.json, which the web page's words come from too).
#include "core/diagnosis.h"

#include "base/format.h"
#include "base/texts.h"

namespace {

// A message pattern in both languages; In picks one by Lang.
struct TWords {
    const char *ru, *en;
};

#include "core/diagnosis_words.inc"

// The words' pattern in the window's language.
const char* In(const TWords& w) { return Lang == 1 ? w.en : w.ru; }

// "brltty (process 812)", joined by ", ".
std::string Processes(const std::vector<TProcessRef>& list)
{
    std::string out;
    for (const TProcessRef& p : list) {
        if (!out.empty())
            out += ", ";
        // Pid goes in as int for the pattern's printf-style argument.
        out += Format(In(kWordsProcess), p.Name.c_str(), static_cast<int>(p.Pid));
    }
    return out;
}

} // namespace

TDiagnosis Diagnose(const std::vector<TPortSearch>& Results, const std::vector<TUsbAdapter>& Adapters,
                    const THolderLookup& Holders)
{
    TDiagnosis d;
    // Searched counts every result, ports with a device included, so the silent count is measured
    // against the whole pass.
    d.Searched = Results.size();
    for (const TUsbAdapter& a : Adapters)
        if (a.Trouble != TAdapterTrouble::None)
            d.AdaptersWithoutPort.push_back(a);
    for (const TPortSearch& r : Results) {
        if (r.Ok)
            continue;
        switch (r.Failure) {
        case TSearchFailure::Busy:
            // Without a Holders lookup the port gets an empty list, and DiagnosisLines writes the
            // busy line without names.
            d.Busy.push_back({r.Port, Holders ? Holders(r.Port) : std::vector<TProcessRef>{}});
            break;
        case TSearchFailure::NoAccess:
            d.NoAccess.push_back(r);
            break;
        case TSearchFailure::NotABootloader:
            d.NotABootloader.push_back(r);
            break;
        case TSearchFailure::NotResponding:
            ++d.Silent;
            break;
        case TSearchFailure::NoSuchPort:
        case TSearchFailure::CannotOpen:
        case TSearchFailure::NotStarted:
            // These reach no list, so Empty() can hold for a pass where every port failed this
            // way.
            break; // said on the port's own line
        }
    }
    return d;
}

std::string DiagnosisHeading(bool someFound)
{
    return In(someFound ? kWordsHeadingSome : kWordsHeadingNone);
}

std::string UsbIdText(const TUsbAdapter& A) { return Format("%.4x:%.4x", A.Vid, A.Pid); }

std::string AdapterWords(const TUsbAdapter& A)
{
    const std::string head = Format(In(kWordsAdapterHead), A.Chip.c_str(), UsbIdText(A).c_str());
    switch (A.Trouble) {
    case TAdapterTrouble::None:
        // The empty string for an adapter with nothing to say.
        return {};
    case TAdapterTrouble::NoDriver:
        return head + Format(In(kWordsNoDriver), A.Chip.c_str());
    case TAdapterTrouble::Claimed:
        // Programs that claim the adapter are named when known; otherwise the driver that claimed
        // it.
        if (!A.Claimants.empty())
            return head + Format(In(kWordsClaimedByProgram), Processes(A.Claimants).c_str());
        return head + Format(In(kWordsClaimedByDriver), A.Driver.c_str());
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::vector<std::string> DiagnosisLines(const TDiagnosis& D)
{
    std::vector<std::string> out;
    // Diagnose keeps only adapters with a trouble, so these never take the empty None branch.
    for (const TUsbAdapter& a : D.AdaptersWithoutPort)
        out.push_back(AdapterWords(a));
    for (const TBusyPort& b : D.Busy)
        out.push_back(b.Holders.empty() ? Format(In(kWordsBusy), b.Port.c_str())
                                        : Format(In(kWordsBusyBy), b.Port.c_str(), Processes(b.Holders).c_str()));
    for (const TPortSearch& r : D.NoAccess)
        out.push_back(NoAccessText(r.Port, r.Group));
    for (const TPortSearch& r : D.NotABootloader)
        out.push_back(Format(In(kWordsNotBootloader), r.Port.c_str()));
    if (D.Silent > 0)
        out.push_back(Format(In(kWordsSilent), static_cast<int>(D.Silent), static_cast<int>(D.Searched)));
    // Adapters with a trouble are seen even without ports, so the plug-in advice would be wrong
    // then.
    if (D.Searched == 0 && D.AdaptersWithoutPort.empty())
        out.push_back(In(kWordsNoPorts));
    return out;
}
