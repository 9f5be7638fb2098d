// The device rows of the Win32 window and their scrolling list.
#include "app/win32/win32_rows.h"

#include "app/win32/win32_ids.h"
#include "base/text_wrap.h"

#include <algorithm>
#include <commctrl.h>
#include <mutex>
#include <uxtheme.h>

// ---- check box

TWinCheckBox::TWinCheckBox(TWinRowPanel& row, RECT r, HFONT font) : FRow(row)
{
    // Every row's box has IDC_ROWCHECK; the row's Proc routes WM_COMMAND by the control's handle
    // in lParam, not by identifier.
    Attach(NewChildWindow(L"BUTTON", L"",
                          WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE | BS_LEFTTEXT | BS_RIGHTBUTTON |
                              BS_VCENTER,
                          row.Handle(), IDC_ROWCHECK, r),
           font);
    // Themed check boxes draw their text in the theme's colour; unthemed ones take WM_CTLCOLORSTATIC's.
    SetWindowTheme(FHandle, L"", L"");
    // Subclass identifier 1 carries this object as reference data; Subclass reads it back as
    // `self`.
    SetWindowSubclass(FHandle, Subclass, 1, reinterpret_cast<DWORD_PTR>(this));
}

TWinCheckBox::~TWinCheckBox()
{
    // Only while the window still exists, since destroying its parent may already have destroyed
    // it.
    if (IsWindow(FHandle))
        RemoveWindowSubclass(FHandle, Subclass, 1);
}

LRESULT CALLBACK TWinCheckBox::Subclass(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    switch (msg) {
    // Messages that would toggle the box are swallowed while Reacts is false, so a box whose
    // window Sync left enabled keeps its state.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case BM_CLICK:
        if (!reinterpret_cast<TWinCheckBox*>(self)->Reacts())
            return 0;
        break;
    case WM_SIZE:
    // Default handling runs first so that the new size or font is in place before the text is
    // wrapped again.
    case WM_SETFONT: {
        const LRESULT r = DefSubclassProc(h, msg, wParam, lParam);
        reinterpret_cast<TWinCheckBox*>(self)->ShowText();
        return r;
    }
    }
    return DefSubclassProc(h, msg, wParam, lParam);
}

void TWinCheckBox::SetText(const std::string& text)
{
    FText = text;
    ShowText();
}

void TWinCheckBox::ShowText()
{
    RECT r;
    GetClientRect(FHandle, &r);
    HDC dc = GetDC(FHandle);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(FHandle, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The text runs beside the box: the box is about a line high, with a gap of two average characters.
    const int width = static_cast<int>(r.right - r.left) - static_cast<int>(tm.tmHeight + 2 * tm.tmAveCharWidth);
    std::string shown = FText;
    // At zero or negative width, such as the empty RECT a box is created with, the text is shown
    // unwrapped until a later WM_SIZE.
    if (width > 0)
        shown = WrapIndented(FText, width, [dc](const std::string& s) {
            const std::wstring w = Utf8ToUtf16(s);
            SIZE size{};
            GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
            return static_cast<int>(size.cx);
        });
    SelectObject(dc, old);
    ReleaseDC(FHandle, dc);
    // The window text is set only when the wrapped text differs, so repeated sizes and fonts do
    // not repaint an unchanged box.
    if (shown != FShown) {
        FShown = shown;
        SetWindowTextW(FHandle, Utf8ToUtf16(shown).c_str());
    }
}

bool TWinCheckBox::Checked() const { return SendMessageW(FHandle, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TWinCheckBox::SetChecked(bool on)
{
    if (on == Checked())
        return;
    // BM_SETCHECK sends no BN_CLICKED, so the handler is run here instead; clicks reach it through
    // OnCommand.
    SendMessageW(FHandle, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    if (FOnClick)
        FOnClick();
}

void TWinCheckBox::SetEnabled(bool on)
{
    FEnabled = on;
    Sync();
}

bool TWinCheckBox::Reacts() const { return FEnabled && FRow.Enabled(); }

// Enabled when the box is enabled or its row is not: a disabled box in an enabled row greys out,
// and a box in a disabled row keeps its colours while Reacts stops its input.
void TWinCheckBox::Sync() { EnableWindow(FHandle, FEnabled || !FRow.Enabled()); }

void TWinCheckBox::SetFontColor(TColor c)
{
    FColor = c;
    InvalidateRect(FHandle, nullptr, TRUE);
}

COLORREF TWinCheckBox::TextColor() const { return ToColorRef(FColor); }

void TWinCheckBox::OnCommand(WORD code)
{
    // An auto check box has already changed its state when it notifies.
    if (code == BN_CLICKED && FOnClick)
        FOnClick();
}

// ---- row panel

LRESULT CALLBACK TWinRowPanel::Proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        if (TWinChild* child = TWinChild::FromHandle(reinterpret_cast<HWND>(lParam)))
            child->OnCommand(HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return CtlColorFromChild(h, msg, wParam, lParam);
    case WM_SIZE:
        // The handle's object may be absent before Attach or after the destructor clears
        // GWLP_USERDATA; the cast then gives null and nothing is laid out.
        if (auto* row = dynamic_cast<TWinRowPanel*>(TWinChild::FromHandle(h)))
            row->LayOut();
        return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

TWinRowPanel::TWinRowPanel(TWinRowList& list, HFONT font) : FList(list), FFont(font)
{
    // Created zero-wide and a row high; the list's LayOut gives it its place and width.
    // WS_EX_CONTROLPARENT lets Tab reach the check box inside.
    Attach(NewChildWindow(NERID_ROW_CLASS, L"", WS_VISIBLE | WS_CLIPCHILDREN, list.Handle(), 0,
                          RECT{0, 0, 0, list.RowHeight()}, WS_EX_CONTROLPARENT),
           nullptr);
}

TWinRowPanel::~TWinRowPanel()
{
    // The check box and the image go first, while the row's window still exists; the check box's
    // destructor checks its handle.
    FCheck.reset();
    FImage.reset();
    if (IsWindow(FHandle))
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
}

void TWinRowPanel::SetEnabled(bool on)
{
    FEnabled = on;
    EnableWindow(FHandle, on);
    if (FCheck)
        FCheck->Sync();
}

// The row is not moved here: the list reorders it and lays every row out again.
void TWinRowPanel::SetTop(int top) { FList.MoveTop(this, top); }

IImage* TWinRowPanel::NewImage(const IImage& source)
{
    // The row's image shows the source's picture instead of decoding it again.
    FImage = std::make_unique<TWinImage>(FHandle, IDC_ROWIMAGE, RECT{},
                                         dynamic_cast<const TWinImage&>(source).Picture(), true);
    LayOut();
    return FImage.get();
}

ICheckBox* TWinRowPanel::NewCheckBox()
{
    FCheck = std::make_unique<TWinCheckBox>(*this, RECT{}, FFont);
    LayOut();
    return FCheck.get();
}

void TWinRowPanel::SetFont(HFONT font)
{
    FFont = font;
    if (FCheck)
        SendMessageW(FCheck->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    LayOut();
}

void TWinRowPanel::LayOut()
{
    RECT r;
    GetClientRect(FHandle, &r);
    int x = 0;
    if (FImage) {
        const int w = FImage->Picture() ? FImage->Picture()->Width() : 0;
        MoveWindow(FImage->Handle(), 0, 0, w, r.bottom, TRUE);
        // The check box starts after the icon's width plus a 5-pixel margin scaled to the list's
        // DPI; with no picture the icon is zero-wide.
        x = w + ScaleToDpi(5, FList.Dpi());
    }
    if (FCheck)
        MoveWindow(FCheck->Handle(), x, 0, std::max(0, static_cast<int>(r.right) - x), r.bottom, TRUE);
}

// ---- row list

LRESULT CALLBACK TWinRowList::Proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* list = dynamic_cast<TWinRowList*>(TWinChild::FromHandle(h));
    switch (msg) {
    case WM_SIZE:
        if (list)
            list->LayOut();
        return 0;
    case WM_VSCROLL:
        if (list) {
            SCROLLINFO si{};
            si.cbSize = sizeof(si);
            si.fMask = SIF_ALL;
            GetScrollInfo(h, SB_VERT, &si);
            int pos = si.nPos;
            switch (LOWORD(wParam)) {
            case SB_LINEUP:
                // A line step is half a row; ScrollTo clamps every result to the scrollable range.
                pos -= list->RowHeight() / 2;
                break;
            case SB_LINEDOWN:
                pos += list->RowHeight() / 2;
                break;
            case SB_PAGEUP:
                pos -= static_cast<int>(si.nPage);
                break;
            case SB_PAGEDOWN:
                pos += static_cast<int>(si.nPage);
                break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION:
                pos = si.nTrackPos;
                break;
            case SB_TOP:
                pos = 0;
                break;
            case SB_BOTTOM:
                pos = si.nMax;
                break;
            }
            list->ScrollTo(pos);
        }
        return 0;
    case WM_MOUSEWHEEL:
        if (list)
            list->ScrollTo(list->FScroll - GET_WHEEL_DELTA_WPARAM(wParam) * list->RowHeight() / WHEEL_DELTA);
        return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

TWinRowList::TWinRowList(HWND parent, int id, RECT r, HFONT font) : FFont(font)
{
    Attach(NewChildWindow(NERID_ROWLIST_CLASS, L"", WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL, parent, id, r,
                          WS_EX_CONTROLPARENT),
           nullptr);
    LayOut();
}

TWinRowList::~TWinRowList()
{
    FRows.clear();
    if (IsWindow(FHandle))
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
}

void TWinRowList::SetDpi(int dpi, HFONT font)
{
    // Keeps the same part of the list in view: 82 pixels scrolled at 96 dpi become MulDiv(82, 144,
    // 96) = 123 at 144 dpi.
    FScroll = MulDiv(FScroll, dpi, FDpi);
    FDpi = dpi;
    FFont = font;
    for (auto& row : FRows)
        row->SetFont(font);
    LayOut();
}

IRowPanel* TWinRowList::NewRow()
{
    FRows.push_back(std::make_unique<TWinRowPanel>(*this, FFont));
    LayOut();
    return FRows.back().get();
}

std::vector<TWinRowPanel*> TWinRowList::Rows() const
{
    std::vector<TWinRowPanel*> rows;
    for (const auto& r : FRows)
        rows.push_back(r.get());
    return rows;
}

void TWinRowList::MoveTop(TWinRowPanel* row, int top)
{
    // Example at 96 dpi: rows A, B, C, D; moving A to top 90 leaves B, C, D with their old tops
    // 41, 82, 123; D is the first at or below 90, so the order becomes B, C, A, D.
    auto it = std::find_if(FRows.begin(), FRows.end(), [row](const auto& r) { return r.get() == row; });
    if (it == FRows.end())
        return;
    std::unique_ptr<TWinRowPanel> moved = std::move(*it);
    const int oldIndex = static_cast<int>(it - FRows.begin());
    FRows.erase(it);
    // The others' tops as they are laid out now (the moved row's slot still counted).
    size_t at = FRows.size();
    for (size_t i = 0; i < FRows.size(); ++i) {
        const int index = static_cast<int>(i) < oldIndex ? static_cast<int>(i) : static_cast<int>(i) + 1;
        // Tops are compared in 96-dpi row heights, the unit SetTop takes, whatever the list's DPI.
        if (index * TWinRowPanel::Height >= top) {
            at = i;
            break;
        }
    }
    FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
    LayOut();
}

void TWinRowList::ScrollTo(int pos)
{
    RECT r;
    GetClientRect(FHandle, &r);
    const int content = static_cast<int>(FRows.size()) * RowHeight();
    FScroll = std::clamp(pos, 0, std::max(0, content - static_cast<int>(r.bottom)));
    LayOut();
}

void TWinRowList::LayOut()
{
    // SetScrollInfo showing or hiding the bar resizes the client area, and the WM_SIZE that
    // follows calls LayOut again; the flag ends that nested call at once.
    if (FLayingOut)
        return;
    FLayingOut = true;
    RECT r;
    GetClientRect(FHandle, &r);
    const int content = static_cast<int>(FRows.size()) * RowHeight();
    // Showing or hiding the scroll bar changes the client width: set it first, then measure again.
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // When the rows fit, the range and page stay 0 and the bar is hidden. Example: five rows at 96
    // dpi make 205 pixels; in a client 150 high, nMax is 204 and nPage 150.
    if (content > r.bottom) {
        si.nMax = content - 1;
        si.nPage = static_cast<UINT>(r.bottom);
    }
    // In the example above FScroll is kept within 0 to 55, the last position that still fills the
    // client area.
    FScroll = std::clamp(FScroll, 0, std::max(0, content - static_cast<int>(r.bottom)));
    si.nPos = FScroll;
    SetScrollInfo(FHandle, SB_VERT, &si, TRUE);
    GetClientRect(FHandle, &r);
    const int width = std::max(0, static_cast<int>(r.right) - ScaleToDpi(5, FDpi));
    for (size_t i = 0; i < FRows.size(); ++i)
        MoveWindow(FRows[i]->Handle(), 0, static_cast<int>(i) * RowHeight() - FScroll, width, RowHeight(), TRUE);
    FLayingOut = false;
}

// ---- classes

void RegisterWinRowClasses()
{
    // std::call_once registers both classes on the first call only, however many times it is made.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterChildClass(NERID_ROW_CLASS, TWinRowPanel::Proc);
        RegisterChildClass(NERID_ROWLIST_CLASS, TWinRowList::Proc);
    });
}
