// Why a search found no device (or not every one): what the system shows before the first byte, as a value made
// from a pass's outcomes and the system's adapters, and its words in the current language (base/texts.h's Lang).
// Pure functions but for the lookups the caller passes; any thread.
#pragma once

#include "core/search.h"
#include "serial/usb_adapters.h"

#include <functional>
#include <string>
#include <vector>

struct TBusyPort {
    std::string Port;
    std::vector<TProcessRef> Holders; // the processes that have it open, where the system tells
};

struct TDiagnosis {
    std::vector<TUsbAdapter> AdaptersWithoutPort; // a USB serial adapter the system shows, without its port
    std::vector<TBusyPort> Busy;                  // ports another program holds
    std::vector<TPortSearch> NoAccess;            // ports this user may not open (Port, Group)
    std::vector<TPortSearch> NotABootloader;      // ports that answer, but not as a bootloader (Port, ReplyCode)
    std::size_t Silent = 0;                       // ports that opened and did not answer
    std::size_t Searched = 0;                     // ports the pass asked

    bool Empty() const
    {
        return AdaptersWithoutPort.empty() && Busy.empty() && NoAccess.empty() && NotABootloader.empty() && Silent == 0;
    }
};

using THolderLookup = std::function<std::vector<TProcessRef>(const std::string& Port)>;

// The findings of a pass (Results) beside the adapters the system shows (only those without a port are findings);
// Holders names the processes of each busy port.
TDiagnosis Diagnose(const std::vector<TPortSearch>& Results, const std::vector<TUsbAdapter>& Adapters,
                    const THolderLookup& Holders);

// One finding's words with what to do, in the current language: each adapter without a port, each busy port, each
// port refused to this user, each port that answers but not as a bootloader, then the silent ports' count. When
// nothing was searched and no adapter is seen: the one line that says to plug the adapter in.
std::vector<std::string> DiagnosisLines(const TDiagnosis& D);

// The question a window's short line under the list asks, opening the diagnosis: why no device is found, or (when
// some are) why some ports have none.
std::string DiagnosisHeading(bool someFound);

// An adapter's USB ids as "1a86:7523" (vendor:product, lower-case hex).
std::string UsbIdText(const TUsbAdapter& A);

// An adapter's words alone (the adapter and why it has no port), for the lists that name each finding.
std::string AdapterWords(const TUsbAdapter& A);
