// The web updater's file: one HTML page whose element `<script id="package" type="application/octet-stream">` holds
// the firmware package (the sealed block container) in base64. The page template that ships with nerid holds the
// placeholder @PACKAGE@ there instead. Pure functions on the file's bytes.
#pragma once

#include "package/bytes.h"

#include <string>

// Whether File is such a page (a template or an updater): it holds the package element.
bool IsWebPage(const ABytes& File);

// The package of an updater page, as its bytes. EPackageError 0x0301 for a template (no package yet) and for text in
// the element that is not base64.
ABytes WebPagePackage(const ABytes& Page);

// Page (a template or an updater page) with Package in its element, in place of what was there: packing over an
// updater page replaces its package, and the same package gives the same bytes.
ABytes WebPageWithPackage(const ABytes& Page, const ABytes& Package);

// What is wrong with a page given as the base of a web updater, as a value (the words are the caller's).
enum class TWebPageFault {
    None,
    NotAPage,       // no package element
    ScriptChanged,  // its script is not the one its policy allows (an edited page: the browser would run nothing)
    StyleChanged,   // its style is not the one its policy allows
    PackageDamaged, // an updater page whose package is not base64 or does not match its digest
};

// Checks Page as a base: the package element, the script and the style against the SHA-256 its
// Content-Security-Policy names, and the package of an updater page. Carries: whether it held a package (an updater
// page, not the template).
TWebPageFault CheckWebPageBase(const ABytes& Page, bool& Carries);

std::string Base64(const ABytes& Data);
// Refuses (returns false) anything but base64 with its padding; blanks and line ends are skipped.
bool FromBase64(const std::string& Text, ABytes& Out);
