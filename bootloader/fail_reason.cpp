// The one rule that names why a device's programming failed, and its words, both from bootloader/fail_reasons.json.
#include "bootloader/fail_reason.h"

namespace {

// A row of a rule matches when each field it sets equals the case's; the first row that matches decides.
struct TProbeRow {
    std::optional<bool> Answered;
    std::optional<bool> SameDevice;
    std::optional<TPortFault> Open;
    TProbeFinding Finding;
};
struct TReasonRow {
    std::optional<TProgEnd> End;
    std::optional<TPortFault> Open;
    std::optional<TProbeFinding> Finding;
    TFailReason Reason;
};
struct TReasonWordsRow {
    TFailReason Reason;
    TWordPair Words;
};

#include "bootloader/fail_reason_table.inc"

template <typename T> bool Matches(const std::optional<T>& field, const std::optional<T>& value)
{
    return !field || field == value;
}

} // namespace

TProbeFinding ProbeFindingOf(bool answered, const std::optional<TOpenFailure>& open, bool sameDevice)
{
    const std::optional<TPortFault> kind = open ? std::optional(open->Kind) : std::nullopt;
    for (const TProbeRow& row : kProbeRule)
        if (Matches(row.Answered, std::optional(answered)) && Matches(row.SameDevice, std::optional(sameDevice)) &&
            Matches(row.Open, kind))
            return row.Finding;
    return TProbeFinding::Silent;
}

TFailReason FailReasonOf(TProgEnd end, const std::optional<TOpenFailure>& open, std::optional<TProbeFinding> probe)
{
    const std::optional<TPortFault> kind = open ? std::optional(open->Kind) : std::nullopt;
    for (const TReasonRow& row : kReasonRule)
        if (Matches(row.End, std::optional(end)) && Matches(row.Open, kind) && Matches(row.Finding, probe))
            return row.Reason;
    return TFailReason::LineFailed;
}

std::string FailReasonWords(TFailReason why, std::int32_t lang)
{
    for (const TReasonWordsRow& row : kReasonWords)
        if (row.Reason == why)
            return lang == 0 ? row.Words.ru : row.Words.en;
    return {};
}

std::string NotResetWords(std::int32_t lang) { return lang == 0 ? kNotResetWords.ru : kNotResetWords.en; }
