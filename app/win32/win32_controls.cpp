// Native Win32 controls of the updater window: texts, lines, buttons, the progress bar, timers, images.
#include "app/win32/win32_controls.h"

#include "app/win32/win32_ids.h"

#include <algorithm>
#include <commctrl.h>
#include <map>
#include <mutex>

// ---- text and colours

std::wstring Utf8ToUtf16(const std::string& utf8)
{
    // An empty string returns at once, so a length of zero never reaches the conversion.
    if (utf8.empty())
        return {};
    // The first call, with no buffer, only counts the UTF-16 units needed; the second writes
    // exactly that many, so the string holds no extra terminator. For example, "Ж" is two UTF-8
    // bytes and gives n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Utf16ToUtf8(const std::wstring& utf16)
{
    if (utf16.empty())
        return {};
    // The same two-call pattern in the other direction: L"Ж" (one UTF-16 unit) gives n = 2 bytes.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// WindowText and None both fall through to COLOR_WINDOWTEXT.
static int SysColorIndex(TSysColor c)
{
    switch (c) {
    case TSysColor::BtnFace:
        return COLOR_BTNFACE;
    case TSysColor::GrayText:
        return COLOR_GRAYTEXT;
    case TSysColor::ActiveCaptionGradient:
        return COLOR_GRADIENTACTIVECAPTION;
    case TSysColor::InactiveCaptionGradient:
        return COLOR_GRADIENTINACTIVECAPTION;
    case TSysColor::WindowText:
    case TSysColor::None:
        break;
    }
    return COLOR_WINDOWTEXT;
}

COLORREF ToColorRef(TColor c)
{
    // An explicit colour uses its own components; a system colour is read from the system on every
    // call, so it follows a change of theme.
    if (c.sys == TSysColor::None)
        return RGB(c.r, c.g, c.b);
    return GetSysColor(SysColorIndex(c.sys));
}

HBRUSH BrushOf(TColor c)
{
    // System colours use the system's shared brushes, which need no deleting. Other colours get
    // one brush per distinct COLORREF, created on first use and kept for the life of the process,
    // so repeated colour replies do not create a brush each time.
    if (c.sys != TSysColor::None)
        return GetSysColorBrush(SysColorIndex(c.sys));
    // Main thread only, like every control; a handful of colours over the life of the process.
    static std::map<COLORREF, HBRUSH> brushes;
    const COLORREF rgb = ToColorRef(c);
    auto it = brushes.find(rgb);
    if (it == brushes.end())
        it = brushes.emplace(rgb, CreateSolidBrush(rgb)).first;
    return it->second;
}

// ---- child windows

TWinChild* TWinChild::FromHandle(HWND h)
{
    // Attach stores the object's pointer in the window's user data; this reads it back, and a null
    // handle gives null.
    return h ? reinterpret_cast<TWinChild*>(GetWindowLongPtrW(h, GWLP_USERDATA)) : nullptr;
}

void TWinChild::Attach(HWND h, HFONT font)
{
    FHandle = h;
    // This is set after CreateWindowExW returns, so messages sent during creation find no object
    // through FromHandle.
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // A null font leaves the control's default font; FALSE asks for no repaint now.
    if (font)
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// Answers the parent's colour messages for a child: the text colour comes from the child, the text
// is drawn transparently, and the returned brush fills the background. A window with no attached
// object gets default processing.
LRESULT CtlColorFromChild(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto dc = reinterpret_cast<HDC>(wParam);
    if (TWinChild* child = TWinChild::FromHandle(reinterpret_cast<HWND>(lParam))) {
        SetTextColor(dc, child->TextColor());
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(child->Background());
    }
    return DefWindowProcW(parent, msg, wParam, lParam);
}

HWND NewChildWindow(const wchar_t* cls, const wchar_t* text, DWORD style, HWND parent, int id, RECT r, DWORD exStyle)
{
    // The rectangle becomes a position and a size: {10, 20, 110, 45} gives 100 × 25 at (10, 20).
    // The control id travels in the HMENU argument, as Win32 child windows expect.
    return CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_CLIPSIBLINGS | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

// ---- label

TWinLabel::TWinLabel(HWND parent, int id, RECT r, HFONT font, DWORD align)
{
    // SS_NOPREFIX shows "&" literally instead of underlining the next letter.
    Attach(NewChildWindow(L"STATIC", L"", WS_VISIBLE | SS_NOPREFIX | align, parent, id, r), font);
}

void TWinLabel::SetText(const std::string& text)
{
    FText = text;
    SetWindowTextW(FHandle, Utf8ToUtf16(text).c_str());
}

void TWinLabel::SetFontColor(TColor c)
{
    FColor = c;
    // Only repaints; the new colour is picked up by CtlColorFromChild when the label redraws.
    InvalidateRect(FHandle, nullptr, TRUE);
}

TWinLine::TWinLine(HWND parent, int id, RECT r, TColor color) : FColor(color)
{
    Attach(NewChildWindow(L"STATIC", L"", WS_VISIBLE | SS_LEFT, parent, id, r), nullptr);
}

// ---- button

TWinButton::TWinButton(HWND parent, int id, RECT r, HFONT font)
{
    // BS_NOTIFY: focus changes arrive as BN_SETFOCUS / BN_KILLFOCUS (below).
    Attach(NewChildWindow(L"BUTTON", L"", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, parent, id, r), font);
}

void TWinButton::SetText(const std::string& text) { SetWindowTextW(FHandle, Utf8ToUtf16(text).c_str()); }

void TWinButton::OnCommand(WORD code)
{
    // As in a dialog box, the focused push button is the default one: it shows the heavy border that says Enter
    // presses it. The window is no dialog (no DefDlgProc moves that border), so the button does it itself.
    if (code == BN_SETFOCUS || code == BN_KILLFOCUS)
        SendMessageW(FHandle, BM_SETSTYLE, code == BN_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    // A click on a disabled button does not run the handler.
    if (code == BN_CLICKED && Enabled() && FOnClick)
        FOnClick();
}

// ---- progress bar

TWinProgressBar::TWinProgressBar(HWND parent, int id, RECT r)
{
    Attach(NewChildWindow(PROGRESS_CLASSW, L"", WS_VISIBLE, parent, id, r), nullptr);
    // Positions are kept in 0..1000 throughout.
    SendMessageW(FHandle, PBM_SETRANGE32, 0, 1000);
    SendMessageW(FHandle, PBM_SETPOS, 0, 0);
}

void TWinProgressBar::SetMarquee(bool on)
{
    // Repeating the current state does nothing, so the style is not toggled twice.
    if (on == FMarquee)
        return;
    FMarquee = on;
    const LONG_PTR style = GetWindowLongPtrW(FHandle, GWL_STYLE);
    if (on) {
        // The marquee animation needs the PBS_MARQUEE style set first; 30 is the animation step in
        // milliseconds.
        SetWindowLongPtrW(FHandle, GWL_STYLE, style | PBS_MARQUEE);
        SendMessageW(FHandle, PBM_SETMARQUEE, TRUE, 30);
    } else {
        SendMessageW(FHandle, PBM_SETMARQUEE, FALSE, 0);
        SetWindowLongPtrW(FHandle, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
        // On leaving marquee mode, the range and the stored position are sent again. A
        // SetPosition(450) made during the marquee shows as 450 here.
        SendMessageW(FHandle, PBM_SETRANGE32, 0, 1000);
        SendMessageW(FHandle, PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
    }
    InvalidateRect(FHandle, nullptr, TRUE);
}

void TWinProgressBar::SetPosition(int position)
{
    // The value is clamped to the range: 1200 becomes 1000 and -5 becomes 0. During a marquee it
    // is only stored.
    FPosition = std::clamp(position, 0, 1000);
    if (!FMarquee)
        SendMessageW(FHandle, PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
}

// ---- timer

TWinTimer::~TWinTimer()
{
    // The timer is killed only if it runs and its owner window still exists.
    if (FEnabled && IsWindow(FOwner))
        KillTimer(FOwner, FId);
}

void TWinTimer::SetEnabled(bool on)
{
    // Enabling a running timer again does not restart its period.
    if (on == FEnabled)
        return;
    FEnabled = on;
    if (on)
        SetTimer(FOwner, FId, kTimerStepMs, nullptr);
    else
        KillTimer(FOwner, FId);
}

void TWinTimer::Fire()
{
    // A WM_TIMER already queued when the timer was disabled must not run the handler.
    if (FEnabled && FOnTimer)
        FOnTimer();
}

// ---- image

static LRESULT CALLBACK ImageProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        return 1; // WM_PAINT fills the whole area
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        // The dynamic_cast paints only windows whose attached object is a TWinImage; any other
        // window gets only BeginPaint and EndPaint.
        if (auto* image = dynamic_cast<TWinImage*>(TWinChild::FromHandle(h)))
            image->Paint(dc);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_NCHITTEST:
        return HTTRANSPARENT; // clicks go to the row or the window beneath
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

TWinImage::TWinImage(HWND parent, int id, RECT r, std::shared_ptr<TWinBitmap> picture, bool centred)
    : FPicture(std::move(picture)), FCentred(centred)
{
    Attach(NewChildWindow(NERID_IMAGE_CLASS, L"", WS_VISIBLE, parent, id, r), nullptr);
}

void TWinImage::SetVisible(bool on)
{
    FVisible = on;
    // SW_SHOWNA shows the image without activating it.
    ShowWindow(FHandle, on ? SW_SHOWNA : SW_HIDE);
}

void TWinImage::Paint(HDC dc)
{
    RECT r;
    GetClientRect(FHandle, &r);
    // The face colour is filled first, so transparent pixels and the margin around a centred
    // picture match the window; with no picture only the face remains.
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (!FPicture)
        return;
    int x = 0, y = 0;
    if (FCentred) {
        // In a 48-pixel-wide area, a 15-pixel picture starts at (48 − 15) / 2 = 16. A picture
        // larger than the area gets a negative offset and is cut on both sides.
        x = (r.right - FPicture->Width()) / 2;
        y = (r.bottom - FPicture->Height()) / 2;
    }
    FPicture->Draw(dc, x, y);
}

// ---- classes

void RegisterChildClass(const wchar_t* name, WNDPROC proc)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    // A system colour index plus one is how Win32 accepts a system colour as a class background
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

void RegisterWinControlClasses()
{
    static std::once_flag once;
    // call_once registers the class a single time, however many windows call this and from
    // whichever thread.
    std::call_once(once, [] { RegisterChildClass(NERID_IMAGE_CLASS, ImageProc); });
}
