// The search of the programs without a window: one search worker per port, all at once, as the window's search pass,
// each port's outcome a value (a device's identity, or why there is none) and its words made from that value.
// Main thread only; the workers report through the main thread's dispatcher (the tools': ToolDispatcher,
// core/dispatcher.h; the window's: its toolkit's). StartSearch also serves the window's look at a port.
#pragma once

#include "bootloader/devid.h"
#include "bootloader/workers.h"
#include "serial/port_access.h"
#include "serial/usb_adapters.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Why a search found no device on a port.
enum class TSearchFailure : std::uint8_t {
    NotResponding,  // the port opened, nothing answered the identity request (or no report came in time)
    NotABootloader, // something answered the identity request, but not as a bootloader does: ReplyCode says how
    Busy,           // another program holds the port
    NoSuchPort,     // the system knows no such port
    NoAccess,       // this user may not open the port: Group would grant it, if any
    CannotOpen,     // the port could not be opened for another reason: SystemCode
    NotStarted      // no worker could be started for it: StartError
};

struct TPortSearch {
    std::string Port;
    bool Ok = false;                                        // an identity was read into DevID
    TSearchFailure Failure = TSearchFailure::NotResponding; // when !Ok
    int SystemCode = 0;                                     // CannotOpen: the system's error code (0: none known)
    std::uint16_t ReplyCode = 0;      // NotABootloader: the reply's fault, 0x0101..0x0104 (EReplyError)
    std::string Group;                // NoAccess: the group to join, or empty when only an administrator can help
    std::string StartError;           // NotStarted: the system's words
    std::optional<TOpenFailure> Open; // why the worker could not open the port; unset when it opened
    std::vector<TProcessRef> Holders; // Busy: the programs that hold the port, where the system tells
    TZorelBootLoaderDevID DevID;

    // This user may not open the port (Linux: not in the device node's group): the one failure the user can mend.
    bool Refused() const { return !Ok && Failure == TSearchFailure::NoAccess; }
};

// r as a port that could not be opened for f: busy, no such port, or cannot be opened with the system's code (no
// access is the caller's to tell, from the port's owner group).
void SetOpenFailure(TPortSearch& r, const TOpenFailure& f);

// The outcome of a search worker's last report (code: kSearchFound or kSearchFailed), read on the main thread while
// the worker waits in its report. A port that would not open is NoAccess when refusal (default: PortRefusal) says
// this user may not open it; a busy port gets the programs that hold it (ProcessesHolding).
TPortSearch SearchOutcomeOf(const TZorelSearchBootLoaderThreadCtrl& w, std::uint32_t code,
                            const std::function<TPortRefusal(const std::string&)>& refusal = {});

// The failure in the tool's words: "device is not responding", "answers, but not as a bootloader (0x0104: ...)",
// "busy (held by minicom, process 812)" (holders apart by "; "; "by another program" when none is known), "absent (no such port)", the
// no-access line with what to do, "cannot be opened: " and the system's reason. Empty when s.Ok.
std::string SearchWords(const TPortSearch& s);

// Starts the search worker of port (index: its number in the caller's list); its outcome reaches onResult on the main
// thread, once. When no worker can be started, onResult runs at once with NotStarted and the result is false.
bool StartSearch(std::size_t index, const std::string& port, std::function<void(TPortSearch)> onResult);

// One search worker per port, all at once; returns when every worker has reported (or after the longest a pass can
// take), in port order. Raises Exception for more ports than a pass can address.
std::vector<TPortSearch> SearchPorts(const std::vector<std::string>& ports);

// The given ports, else every port discovery lists.
std::vector<std::string> PortsToUse(const std::vector<std::string>& given);
