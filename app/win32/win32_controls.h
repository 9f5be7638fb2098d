// Native Win32 implementations of the window's control interfaces (app/window/controls.h): static texts, push buttons,
// the progress bar, one-shot timers and PNG images (the device rows are in win32_rows.h, the pictures they show in
// win32_pictures.h).
// Main thread only (the thread that created the main window). Texts are UTF-8 at the interface and UTF-16 towards the
// system. Each object owns its window handle's C++ side; the handles themselves are destroyed with their parent
// window. Every child window stores its object in GWLP_USERDATA, so the parent's WM_COMMAND and WM_CTLCOLORSTATIC
// reach the object (TWinChild::FromHandle).
#pragma once

#include "app/win32/win32_dpi.h"
#include "app/win32/win32_pictures.h"
#include "app/window/controls.h"

#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

std::wstring Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::wstring& utf16);

// The colour `c` stands for: system colours through GetSysColor (BtnFace COLOR_BTNFACE, WindowText COLOR_WINDOWTEXT,
// GrayText COLOR_GRAYTEXT, the caption gradients COLOR_GRADIENTACTIVECAPTION / COLOR_GRADIENTINACTIVECAPTION).
COLORREF ToColorRef(TColor c);

// A solid brush of a colour, cached for the life of the process (brushes of system colours come from the system).
HBRUSH BrushOf(TColor c);

// Registers a window class `name` of this adapter's children: arrow cursor, button-face background, `proc`.
void RegisterChildClass(const wchar_t* name, WNDPROC proc);

// Registers the window classes of these controls (idempotent); the main window calls it, and RegisterWinRowClasses,
// before creating children.
void RegisterWinControlClasses();

// The C++ side of a child window, found from its handle.
class TWinChild {
public:
    virtual ~TWinChild() = default;
    HWND Handle() const { return FHandle; }
    static TWinChild* FromHandle(HWND h);

    // A notification (WM_COMMAND code) from this control, delivered by its parent.
    virtual void OnCommand(WORD) {}
    // Text colour and background brush the parent answers WM_CTLCOLORSTATIC with.
    virtual COLORREF TextColor() const { return GetSysColor(COLOR_WINDOWTEXT); }
    virtual HBRUSH Background() const { return GetSysColorBrush(COLOR_BTNFACE); }

protected:
    // Takes over a created handle (stores this object in its GWLP_USERDATA) and gives it `font` when not null.
    void Attach(HWND h, HFONT font);
    HWND FHandle = nullptr;
};

// A visible-or-not child window of class `cls` in `parent` at r (parent's client coordinates), with control id `id`;
// WS_CHILD and WS_CLIPSIBLINGS are added to `style`.
HWND NewChildWindow(const wchar_t* cls, const wchar_t* text, DWORD style, HWND parent, int id, RECT r,
                    DWORD exStyle = 0);

// Answers WM_CTLCOLORSTATIC for a child of `parent`'s kind: colour and brush from the child's object.
LRESULT CtlColorFromChild(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam);

// A static text (word-wrapped, no prefix characters) in its own colour on the button face.
class TWinLabel : public TWinChild, public ILabel {
public:
    TWinLabel(HWND parent, int id, RECT r, HFONT font, DWORD align = SS_LEFT);
    void SetText(const std::string& text) override;
    std::string Text() const override { return FText; }
    void SetFontColor(TColor c) override;
    COLORREF TextColor() const override { return ToColorRef(FColor); }

private:
    std::string FText;
    TColor FColor = TColor::System(TSysColor::WindowText);
};

// A one-pixel line in a fixed colour (one half of an etched separator).
class TWinLine : public TWinChild {
public:
    TWinLine(HWND parent, int id, RECT r, TColor color);
    HBRUSH Background() const override { return BrushOf(FColor); }

private:
    TColor FColor;
};

class TWinButton : public TWinChild, public IButton {
public:
    TWinButton(HWND parent, int id, RECT r, HFONT font);
    void SetText(const std::string& text) override;
    void SetEnabled(bool on) override { EnableWindow(FHandle, on); }
    bool Enabled() const override { return IsWindowEnabled(FHandle) != FALSE; }
    void SetOnClick(std::function<void()> handler) override { FOnClick = std::move(handler); }
    // BN_CLICKED runs the handler only while the button is enabled (a message sent to a disabled button does not);
    // BN_SETFOCUS / BN_KILLFOCUS make the button the default one while it has the focus.
    void OnCommand(WORD code) override;

private:
    std::function<void()> FOnClick;
};

// The progress bar (0..1000); marquee mode through PBS_MARQUEE (common controls 6). The position is kept across
// marquee mode and shown again when it ends.
class TWinProgressBar : public TWinChild, public IProgressBar {
public:
    TWinProgressBar(HWND parent, int id, RECT r);
    void SetMarquee(bool on) override;
    bool Marquee() const override { return FMarquee; }
    void SetPosition(int position) override;
    int Position() const override { return FPosition; }

private:
    bool FMarquee = false;
    int FPosition = 0;
};

// A timer of kTimerStepMs of the main window (SetTimer with its own id); WM_TIMER of the owner runs Fire(). Enabling a
// running timer leaves it running.
class TWinTimer : public ITimer {
public:
    TWinTimer(HWND owner, UINT_PTR id) : FOwner(owner), FId(id) {}
    ~TWinTimer() override;
    void SetEnabled(bool on) override;
    bool Enabled() const override { return FEnabled; }
    void SetOnTimer(std::function<void()> handler) override { FOnTimer = std::move(handler); }
    UINT_PTR Id() const { return FId; }
    void Fire();

private:
    HWND FOwner;
    UINT_PTR FId;
    bool FEnabled = false;
    std::function<void()> FOnTimer;
};

// A picture drawn with its alpha over the button face, centred in the image's area or at its top-left corner; never
// greyed. Visible() is the image's own flag (true once shown, even while its window is not on screen yet).
class TWinImage : public TWinChild, public IImage {
public:
    TWinImage(HWND parent, int id, RECT r, std::shared_ptr<TWinBitmap> picture, bool centred);
    void SetVisible(bool on) override;
    bool Visible() const override { return FVisible; }
    const std::shared_ptr<TWinBitmap>& Picture() const { return FPicture; }
    void Paint(HDC dc);

private:
    std::shared_ptr<TWinBitmap> FPicture;
    bool FCentred;
    bool FVisible = true;
};
