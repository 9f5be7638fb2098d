// A device's record as JSON and as a line of text.
#include "station/flash_output.h"

#include "base/cp1251.h"
#include "base/format.h"
#include "base/sha256.h"

// The digest is JSON null unless Sealed; then it is the SHA-256 of the whole container as
// lowercase hex, two digits a byte (0x0a gives "0a").
nlohmann::ordered_json PackageJson(const TZorelBootLoaderInfo& B, const ABytes& Container, bool Sealed)
{
    nlohmann::ordered_json digest;
    if (Sealed) {
        const TSha256 d = Sha256(Container.data(), Container.size());
        std::string hex;
        for (std::uint8_t b : d)
            hex += Format("%.2x", b);
        digest = hex;
    }
    // The checksum gets at least four uppercase hex digits: 0x1F gives "0x001F".
    return {{"name", Cp1251ToUtf8(B.TX)},
            {"version", VersionText(B.VP)},
            {"checksum", Format("0x%.4X", B.CS)},
            {"digest", digest}};
}

// The duration is rounded to the nearest millisecond (1234.5 gives 1235) and is 0 when untimed; a
// missing latency is null.
nlohmann::ordered_json FlashRecordJson(const TFlashRecord& o, const nlohmann::ordered_json& package)
{
    return {{"port", o.Port},
            {"state", o.StateName()},
            {"result", ResultKindName(o.Kind)},
            {"words", o.Words},
            {"code", o.Code},
            {"id", o.Id},
            {"version_before", o.VersionBefore},
            {"duration_ms", o.Timed ? static_cast<std::int64_t>(o.DurationMs + 0.5) : 0},
            {"resends", o.Resends},
            {"latency_ms", o.LatencyMs ? nlohmann::ordered_json(*o.LatencyMs) : nullptr},
            {"package", package}};
}

std::string FlashRecordText(const TFlashRecord& o)
{
    if (o.Absent) { // nothing answered there: no device to describe
        // The kind once: "busy (held by ...)" and "absent (no such port)" name it themselves.
        const std::string kind = ResultKindName(o.Kind);
        // rfind(kind, 0) == 0 tests whether Words begins with the kind, so "absent (no such port)"
        // is kept as it is, while other words get "kind: " before them.
        return o.Port + ": " + (o.Words.rfind(kind, 0) == 0 ? o.Words : kind + ": " + o.Words);
    }
    std::string t = o.Port + ": " + o.Words + " (" + o.StateName() +
                    Format(", ID %.8llX, v.", static_cast<unsigned long long>(o.Id)) + o.VersionBefore;
    // Milliseconds are shown as seconds with one decimal: 1234 gives "1.2 s".
    if (o.Timed)
        t += Format(", %.1f s", o.DurationMs / 1000.0);
    t += ", " + Plural(o.Resends, "re-send", "re-sends");
    if (o.LatencyMs)
        t += Format(", latency %u ms", *o.LatencyMs);
    t += ")";
    if (!o.Code.empty())
        t += " [" + o.Code + "]";
    return t;
}
