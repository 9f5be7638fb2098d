// The one rule that names why a device's programming failed.
#include "bootloader/fail_reason.h"

TProbeFinding ProbeFindingOf(bool answered, const std::optional<TOpenFailure>& open)
{
    if (answered)
        return TProbeFinding::Answers;
    if (open && (open->Kind == TPortFault::Busy || open->Kind == TPortFault::NoSuchPort))
        return TProbeFinding::PortGone;
    return TProbeFinding::Silent;
}

TFailReason FailReasonOf(TProgEnd end, const std::optional<TOpenFailure>& open, std::optional<TProbeFinding> probe)
{
    switch (end) {
    case TProgEnd::NotOpened:
        if (open && open->Kind == TPortFault::Busy)
            return TFailReason::Busy;
        if (open && open->Kind == TPortFault::NoSuchPort)
            return TFailReason::NoSuchPort;
        return TFailReason::CannotOpen;
    case TProgEnd::SetupFailed:
        return TFailReason::SetupFailed;
    case TProgEnd::NoIdentity:
        return TFailReason::NotAnswering;
    case TProgEnd::ResetFailed:
        return TFailReason::ResetFailed;
    case TProgEnd::Replaced:
        return TFailReason::PortGone;
    case TProgEnd::Stopped:
        return TFailReason::Stopped;
    case TProgEnd::LineFailed:
        if (!probe)
            return TFailReason::LineFailed;
        switch (*probe) {
        case TProbeFinding::Answers:
            return TFailReason::Refused;
        case TProbeFinding::PortGone:
            return TFailReason::PortGone;
        case TProbeFinding::Silent:
            return TFailReason::NotAnswering;
        }
        break;
    case TProgEnd::Programmed:
        break;
    }
    return TFailReason::LineFailed;
}
