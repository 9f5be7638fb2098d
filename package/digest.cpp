// Sealing a package with its digest record, and checking and taking the record off again.
#include "package/digest.h"

#include "base/sha256.h"
#include "package/package_error.h"

#include <algorithm>

namespace {

// OpenPackage recognises a sealed package by these 8 trailing bytes alone.
constexpr std::uint8_t kMark[8] = {'S', 'H', 'A', '2', '5', '6', 'P', 'K'};

} // namespace

ABytes SealPackage(const ABytes& Container)
{
    ABytes out = Container;
    const TSha256 d = Sha256(Container.data(), Container.size());
    out.insert(out.end(), d.begin(), d.end());
    out.insert(out.end(), std::begin(kMark), std::end(kMark));
    return out;
}

TPackageSeal OpenPackage(ABytes& P)
{
    // The mark is checked before any hashing, so a short or unmarked P returns None untouched.
    if (P.size() < kDigestRecordSize || !std::equal(std::begin(kMark), std::end(kMark), P.end() - sizeof kMark))
        return TPackageSeal::None;
    const std::size_t covered = P.size() - kDigestRecordSize;
    const TSha256 d = Sha256(P.data(), covered);
    // On a mismatch the exception comes before the resize, so P keeps its record.
    if (!std::equal(d.begin(), d.end(), P.begin() + static_cast<std::ptrdiff_t>(covered)))
        throw EPackageError(0x0305);
    P.resize(covered);
    return TPackageSeal::Good;
}
