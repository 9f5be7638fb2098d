// The search's diagnosis: findings from a pass and the system's adapters, and their words in both languages.
#include "core/diagnosis.h"

#include "base/format.h"
#include "base/texts.h"

namespace {

bool English() { return Lang == 1; }

// "brltty (process 812)", joined by ", ".
std::string Processes(const std::vector<TProcessRef>& list)
{
    std::string out;
    for (const TProcessRef& p : list) {
        if (!out.empty())
            out += ", ";
        out += p.Name + (English() ? " (process " : " (процесс ") + std::to_string(p.Pid) + ")";
    }
    return out;
}

} // namespace

TDiagnosis Diagnose(const std::vector<TPortSearch>& Results, const std::vector<TUsbAdapter>& Adapters,
                    const THolderLookup& Holders)
{
    TDiagnosis d;
    d.Searched = Results.size();
    for (const TUsbAdapter& a : Adapters)
        if (a.Trouble != TAdapterTrouble::None)
            d.AdaptersWithoutPort.push_back(a);
    for (const TPortSearch& r : Results) {
        if (r.Ok)
            continue;
        switch (r.Failure) {
        case TSearchFailure::Busy:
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
            break; // said on the port's own line
        }
    }
    return d;
}

std::string DiagnosisHeading(bool someFound)
{
    if (someFound)
        return English() ? "Why do some ports have no device?" : "Почему не на всех портах есть устройство?";
    return English() ? "Why is no device found?" : "Почему устройство не найдено?";
}

std::string UsbIdText(const TUsbAdapter& A) { return Format("%.4x:%.4x", A.Vid, A.Pid); }

std::string AdapterWords(const TUsbAdapter& A)
{
    const std::string head = English() ? "The " + A.Chip + " USB serial adapter (USB id " + UsbIdText(A) + ") has no port: "
                                       : "У USB-адаптера " + A.Chip + " (USB id " + UsbIdText(A) + ") нет порта: ";
    switch (A.Trouble) {
    case TAdapterTrouble::None:
        return {};
    case TAdapterTrouble::NoDriver:
        return head + (English() ? "no driver is bound to it. Install the driver for " + A.Chip +
                                       ", then plug the adapter in again."
                                 : "к нему не подключён драйвер. Установите драйвер для " + A.Chip +
                                       " и подключите адаптер заново.");
    case TAdapterTrouble::Claimed:
        if (!A.Claimants.empty())
            return head + (English() ? "the program " + Processes(A.Claimants) +
                                           " has taken it. Remove that program (or its udev rule), then plug the "
                                           "adapter in again."
                                     : "его заняла программа " + Processes(A.Claimants) +
                                           ". Удалите эту программу (или её правило udev) и подключите адаптер заново.");
        return head + (English() ? "\"" + A.Driver + "\" has taken it instead of a serial driver. Close the program "
                                       "that uses it, then plug the adapter in again."
                                 : "его занял «" + A.Driver + "» вместо драйвера порта. Закройте программу, которая "
                                       "его использует, и подключите адаптер заново.");
    }
    return {};
}

std::vector<std::string> DiagnosisLines(const TDiagnosis& D)
{
    std::vector<std::string> out;
    for (const TUsbAdapter& a : D.AdaptersWithoutPort)
        out.push_back(AdapterWords(a));
    for (const TBusyPort& b : D.Busy)
        out.push_back(b.Holders.empty()
                          ? (English() ? b.Port + " is held by another program: close it, then search again."
                                       : b.Port + " занят другой программой: закройте её и повторите поиск.")
                          : (English() ? b.Port + " is held by " + Processes(b.Holders) +
                                             ": close that program, then search again."
                                       : b.Port + " занят программой " + Processes(b.Holders) +
                                             ": закройте её и повторите поиск."));
    for (const TPortSearch& r : D.NoAccess)
        out.push_back(NoAccessText(r.Port, r.Group));
    for (const TPortSearch& r : D.NotABootloader)
        out.push_back(English() ? r.Port + " answers, but not as a bootloader: the device may not be in its "
                                           "bootloader (its own program runs), or it needs its power switched off "
                                           "and on."
                                : r.Port + " отвечает, но не как загрузчик: устройство, возможно, не в режиме "
                                           "загрузчика (работает его программа) или его нужно выключить и включить.");
    if (D.Silent > 0)
        out.push_back(English() ? Format("%zu of %zu ports searched did not answer.", D.Silent, D.Searched)
                                : Format("Не ответили портов: %zu из %zu.", D.Silent, D.Searched));
    if (D.Searched == 0 && D.AdaptersWithoutPort.empty())
        out.push_back(English() ? "No serial port was found: plug the adapter in."
                                : "Последовательные порты не найдены: подключите адаптер.");
    return out;
}
