// The monitor's dots per inch for a window.
#include "app/win32/win32_dpi.h"

int WindowDpi(HWND h)
{
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up once per process, so a system without GetDpiForWindow falls back to the screen's
    // DPI instead of failing to start.
    static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // A zero answer is not used; the screen's value is read instead.
    if (getDpiForWindow && h)
        if (const UINT dpi = getDpiForWindow(h); dpi != 0)
            return static_cast<int>(dpi);
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    // Without a screen DC or a positive reading, the 96-dpi design size is used.
    return dpi > 0 ? dpi : 96;
}
