// A device's identity as text and JSON.
#include "cli/identity_output.h"

#include "base/cp1251.h"
#include "base/format.h"

// Only trailing zero bytes are dropped, the padding of a fixed-width name field; a zero inside the
// name stays. The rest is converted from code page 1251 to UTF-8.
std::string NameText(const std::string& raw)
{
    std::string s = raw;
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return Cp1251ToUtf8(s);
}

// The keys come out in the order written here because ordered_json keeps insertion order. The
// version words go through VersionText and the date through DateText; the other fields stay raw
// numbers.
nlohmann::ordered_json DevIDJson(const TZorelBootLoaderDevID& d)
{
    return {{"name", NameText(d.dName)},
            {"version", VersionText(d.dVerProg)},
            {"boot_version", VersionText(d.dBootVersion)},
            {"boot_type", d.dBootType},
            {"type", d.dBootTypeP},
            {"variant", d.dIspolnenieP},
            {"revision", d.dPlateIzmP},
            {"id", d.dID},
            {"checksum", d.dCSProg},
            {"date", d.dDateProg.DateText()}};
}
