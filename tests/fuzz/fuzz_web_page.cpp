// Fuzz target: the web updater's page as a file a vendor is sent: its package element, the base64 inside it, and
// the checks of a page given as --base. Text that reads as base64 writes back to text that reads the same.
#include "cli/web_page.h"
#include "package/package_error.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ABytes page(data, data + size);
    bool carries = false;
    (void)CheckWebPageBase(page, carries);
    if (IsWebPage(page)) {
        try {
            (void)WebPagePackage(page);
        } catch (const EPackageError&) {
        }
        const ABytes out = WebPageWithPackage(page, ABytes{1, 2, 3});
        try {
            if (WebPagePackage(out) != ABytes{1, 2, 3})
                std::abort();
        } catch (const EPackageError&) {
            std::abort(); // the package just written must read back
        }
    }
    ABytes decoded;
    if (FromBase64(std::string(page.begin(), page.end()), decoded)) {
        ABytes again;
        if (!FromBase64(Base64(decoded), again) || again != decoded)
            std::abort();
    }
    return 0;
}
