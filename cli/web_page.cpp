// The package element of the web updater's page, read and replaced; base64 both ways.
#include "cli/web_page.h"

#include "base/sha256.h"
#include "package/digest.h"
#include "package/package_error.h"

#include <cstring>

namespace {

// The opening tag is matched byte for byte, its attributes in this order; a tag written any other
// way counts as no package element, so every function here then refuses the page.
constexpr const char* kOpen = "<script id=\"package\" type=\"application/octet-stream\">";
constexpr const char* kClose = "</script>";
// A character's position in this string is its six-bit value, which FromBase64 recovers by pointer
// difference.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Where the element's content starts and ends in the page's text; false without the element.
bool Element(const std::string& text, std::size_t& begin, std::size_t& end)
{
    const std::size_t open = text.find(kOpen);
    if (open == std::string::npos)
        return false;
    // The content starts right after the opening tag and ends at the first kClose after it; base64
    // never holds '<', so a carried package cannot end the element early.
    begin = open + std::char_traits<char>::length(kOpen);
    end = text.find(kClose, begin);
    return end != std::string::npos;
}

// The text between Open and the next Close after it, from At on; false without both.
bool Between(const std::string& text, const std::string& Open, const std::string& Close, std::size_t At, std::string& Out)
{
    // Out is left untouched when either mark is missing.
    const std::size_t open = text.find(Open, At);
    if (open == std::string::npos)
        return false;
    const std::size_t from = open + Open.size();
    const std::size_t close = text.find(Close, from);
    if (close == std::string::npos)
        return false;
    Out = text.substr(from, close - from);
    return true;
}

// The source a Content-Security-Policy names for Text: 'sha256-' and the base64 of its SHA-256.
std::string PolicyHash(const std::string& Text)
{
    // The hash covers the exact bytes between the tags, blanks and line ends included, so any
    // change there fails the policy check.
    const TSha256 d = Sha256(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
    return "'sha256-" + Base64(ABytes(d.begin(), d.end())) + "'";
}

} // namespace

TWebPageFault CheckWebPageBase(const ABytes& Page, bool& Carries)
{
    // Reset first, so every early return reports a page without a package.
    Carries = false;
    const std::string text(Page.begin(), Page.end());
    std::size_t b = 0, e = 0;
    if (!Element(text, b, e))
        return TWebPageFault::NotAPage;
    // The page's own script is the <script> element without attributes, its style the one <style> element; the
    // policy in the <meta> names each by its hash.
    std::string policy, script, style;
    // The policy is the meta's content attribute up to its next double quote. The first literal
    // "<script>" is the page's script, since the package element carries attributes and never
    // matches. The hash must stand between " script-src " and ";" to count.
    if (!Between(text, "http-equiv=\"Content-Security-Policy\" content=\"", "\"", 0, policy) ||
        !Between(text, "<script>", "</script>", 0, script) || policy.find(" script-src " + PolicyHash(script) + ";") == std::string::npos)
        return TWebPageFault::ScriptChanged;
    if (!Between(text, "<style>", "</style>", 0, style) || policy.find(" style-src " + PolicyHash(style) + ";") == std::string::npos)
        return TWebPageFault::StyleChanged;
    const std::string content = text.substr(b, e - b);
    // The template's placeholder is a good base that carries nothing.
    if (content.find("@PACKAGE@") != std::string::npos)
        return TWebPageFault::None;
    // Set before decoding, so a damaged package still reports an updater page.
    Carries = true;
    ABytes package;
    if (!FromBase64(content, package))
        return TWebPageFault::PackageDamaged;
    try {
        // Only EPackageError becomes PackageDamaged; any other exception reaches the caller.
        OpenPackage(package);
    } catch (const EPackageError&) {
        return TWebPageFault::PackageDamaged;
    }
    return TWebPageFault::None;
}

std::string Base64(const ABytes& Data)
{
    std::string out;
    // Four characters per group of up to three bytes: 5 bytes reserve (5+2)/3*4 = 8.
    out.reserve((Data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < Data.size(); i += 3) {
        // Missing bytes of the last group count as zero: "Ma" (0x4D 0x61) gives n = 0x4D6100,
        // whose sextets 19, 22, 4 encode to "TWE=".
        const std::uint32_t n = static_cast<std::uint32_t>(Data[i]) << 16 |
                                (i + 1 < Data.size() ? static_cast<std::uint32_t>(Data[i + 1]) << 8 : 0) |
                                (i + 2 < Data.size() ? Data[i + 2] : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        // One byte short pads the fourth character; two short pad the third as well.
        out += i + 1 < Data.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < Data.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

bool FromBase64(const std::string& Text, ABytes& Out)
{
    std::string t;
    for (const char c : Text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            t += c;
    // After the blanks go, only whole groups of four are taken: "TWE" is refused.
    if (t.size() % 4 != 0)
        return false;
    ABytes out;
    for (std::size_t i = 0; i < t.size(); i += 4) {
        std::uint32_t n = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = t[i + k];
            // strchr also finds the string's terminating zero, which is why a '\0' character is
            // refused separately below.
            const char* at = c == '=' ? nullptr : std::strchr(kAlphabet, c);
            if (c == '=') {
                // Padding only at the end of the last group, at most two.
                if (i + 4 != t.size() || k < 2)
                    return false;
                ++pad;
            } else if (!at || c == '\0' || pad > 0) {
                return false;
            }
            // Padding shifts in zero bits, so the group keeps its place in n.
            n = n << 6 | static_cast<std::uint32_t>(at ? at - kAlphabet : 0);
        }
        // "TWE=" (pad 1) gives 0x4D and 0x61; the third byte is dropped.
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    // Out is written only on success; empty text succeeds with no bytes.
    Out = std::move(out);
    return true;
}

bool IsWebPage(const ABytes& File)
{
    const std::string text(File.begin(), File.end());
    std::size_t b = 0, e = 0;
    return Element(text, b, e);
}

ABytes WebPagePackage(const ABytes& Page)
{
    const std::string text(Page.begin(), Page.end());
    std::size_t b = 0, e = 0;
    if (!Element(text, b, e))
        throw EPackageError(0x0301, "the page holds no package element");
    const std::string content = text.substr(b, e - b);
    // Checked before decoding, because '@' is not in the alphabet and the template would otherwise
    // be reported as damaged base64.
    if (content.find("@PACKAGE@") != std::string::npos)
        throw EPackageError(0x0301, "the page is the template of the web updater, without a firmware package: make an "
                                    "updater with nerid pack --target web");
    ABytes package;
    // Only decoded here; unlike CheckWebPageBase, the package is not opened.
    if (!FromBase64(content, package))
        throw EPackageError(0x0301, "the page's package is not base64 (a damaged or edited page?)");
    return package;
}

ABytes WebPageWithPackage(const ABytes& Page, const ABytes& Package)
{
    const std::string text(Page.begin(), Page.end());
    std::size_t b = 0, e = 0;
    if (!Element(text, b, e))
        throw EPackageError(0x0301, "the page holds no package element");
    // Whatever the element held, placeholder or earlier package, is replaced whole. Base64 writes
    // no line breaks, so the same page and package give the same bytes.
    const std::string out = text.substr(0, b) + Base64(Package) + text.substr(e);
    return ABytes(out.begin(), out.end());
}
