// The device rows of the Win32 window: the row's check box, the row (icon and check box) and the scrolling list of
// rows (IRowPanel, IRowList of app/window/controls.h). Main thread only. Each object owns its window handle's C++
// side; the list owns its rows and a row its icon and check box.
#pragma once

#include "app/win32/win32_controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Registers the window classes of the row and the list (idempotent); the main window calls it before creating them.
void RegisterWinRowClasses();

class TWinRowPanel;

// The row's check box: BS_AUTOCHECKBOX | BS_MULTILINE | BS_LEFTTEXT | BS_RIGHTBUTTON, unthemed so that the text takes
// the row's colour. Every change of state (click, BM_CLICK, keyboard, SetChecked) runs the click handler once; setting
// the state it already has runs nothing. While the box or its row is disabled it ignores clicks and keys; in a
// disabled row the box's window itself stays enabled, so a result keeps its green or red.
class TWinCheckBox : public TWinChild, public ICheckBox {
public:
    TWinCheckBox(TWinRowPanel& row, RECT r, HFONT font);
    ~TWinCheckBox() override;
    void SetText(const std::string& text) override;
    std::string Text() const override { return FText; }
    void SetChecked(bool on) override;
    bool Checked() const override;
    void SetEnabled(bool on) override;
    bool Enabled() const override { return FEnabled; }
    void SetFontColor(TColor c) override;
    void SetOnClick(std::function<void()> handler) override { FOnClick = std::move(handler); }
    void Focus() override { SetFocus(FHandle); }
    void OnCommand(WORD code) override;
    COLORREF TextColor() const override;

    // Whether clicks and keys act: the box and its row are both enabled.
    bool Reacts() const;
    // Brings the window's enabled state in line with the box's and the row's (see the class comment).
    void Sync();
    TColor FontColor() const { return FColor; }

private:
    static LRESULT CALLBACK Subclass(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self);
    // The text as shown, for the box's width and font: a line that starts with blanks (the state under the device's
    // line) wraps under them, where the system's wrap would start it at the left edge.
    void ShowText();

    TWinRowPanel& FRow;
    std::string FText;
    std::string FShown; // FText as last given to the window, wrapped for its width
    TColor FColor = TColor::System(TSysColor::WindowText);
    bool FEnabled = true;
    std::function<void()> FOnClick;
};

class TWinRowList;

// One device row, 41 pixels high at 96 dpi (the window logic's unit for SetTop), scaled by the list: the icon on the left (right margin 5), the check box filling the rest.
class TWinRowPanel : public TWinChild, public IRowPanel {
public:
    TWinRowPanel(TWinRowList& list, HFONT font);
    // The check box's font (the row does not own it); lays the row out again.
    void SetFont(HFONT font);
    ~TWinRowPanel() override;
    void SetCaption(const std::string& text) override { FCaption = text; }
    std::string Caption() const override { return FCaption; }
    void SetTag(std::int32_t tag) override { FTag = tag; }
    std::int32_t Tag() const override { return FTag; }
    void SetEnabled(bool on) override;
    bool Enabled() const override { return FEnabled; }
    void SetTop(int top) override;
    // `source` must be one of this adapter's images.
    IImage* NewImage(const IImage& source) override;
    ICheckBox* NewCheckBox() override;

    TWinCheckBox* CheckBox() const { return FCheck.get(); }
    // Places the icon and the check box for the row's current width.
    void LayOut();
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
    static constexpr int Height = 41;

private:
    TWinRowList& FList;
    HFONT FFont;
    std::string FCaption;
    std::int32_t FTag = 0;
    bool FEnabled = true;
    std::unique_ptr<TWinImage> FImage;
    std::unique_ptr<TWinCheckBox> FCheck;
};

// The scrolling device list: no border, no horizontal scroll bar, 5 pixels (at 96 dpi) of inner spacing on the right; the rows
// stack from the top in their order, and a vertical scroll bar appears as soon as they need more than its height.
class TWinRowList : public TWinChild, public IRowList {
public:
    TWinRowList(HWND parent, int id, RECT r, HFONT font);
    ~TWinRowList() override;
    IRowPanel* NewRow() override;
    // Scales the rows to `dpi` dots per inch and gives their check boxes `font` (not owned; it must outlive the
    // rows or be replaced again).
    void SetDpi(int dpi, HFONT font);
    // A row's height in pixels at the list's DPI.
    int RowHeight() const { return ScaleToDpi(TWinRowPanel::Height, FDpi); }
    int Dpi() const { return FDpi; }

    // The rows from the top down.
    std::vector<TWinRowPanel*> Rows() const;
    // Moves `row` before the first other row whose top is at or below `top` (content coordinates), else last.
    void MoveTop(TWinRowPanel* row, int top);
    void LayOut();
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void ScrollTo(int pos);

    HFONT FFont;
    int FDpi = 96;
    std::vector<std::unique_ptr<TWinRowPanel>> FRows; // in display order
    int FScroll = 0;                                  // pixels scrolled down
    bool FLayingOut = false;
};
