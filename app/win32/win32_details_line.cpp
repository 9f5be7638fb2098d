// The Win32 line under the device list that opens to the search's diagnosis.
#include "app/win32/win32_details_line.h"

TWinDetailsLine::TWinDetailsLine(HWND parent, int lineId, int textId, HFONT font)
    : FLine(std::make_unique<TWinButton>(parent, lineId, RECT{}, font)),
      FLabel(std::make_unique<TWinLabel>(parent, textId, RECT{}, font))
{
    // The summary reads as a line of text beginning at the button's left edge.
    const HWND b = FLine->Handle();
    SetWindowLongPtrW(b, GWL_STYLE, GetWindowLongPtrW(b, GWL_STYLE) | BS_LEFT);
    FLine->SetOnClick([this] { SetExpanded(!FExpanded); });
    ShowWindow(b, SW_HIDE);
    ShowWindow(FLabel->Handle(), SW_HIDE);
}

void TWinDetailsLine::SetTexts(const std::string& summary, const std::vector<std::string>& details)
{
    FSummary = summary;
    FDetails = details;
    std::string text;
    for (const std::string& d : details)
        text += (text.empty() ? "" : "\r\n") + std::string("\u2022 ") + d;
    FText = Utf8ToUtf16(text);
    FLabel->SetText(text);
    if (summary.empty())
        FExpanded = false;
    Show();
}

void TWinDetailsLine::SetExpanded(bool on)
{
    FExpanded = on && !FSummary.empty();
    Show();
}

void TWinDetailsLine::Show()
{
    // ► and ▼ are in Tahoma and in the fonts Windows falls back to.
    FLine->SetText((FExpanded ? "\u25BC " : "\u25BA ") + FSummary);
    const HWND b = FLine->Handle();
    if (FSummary.empty() && GetFocus() == b)
        SetFocus(GetNextDlgTabItem(GetParent(b), b, FALSE)); // a hidden control must not keep the focus
    ShowWindow(b, FSummary.empty() ? SW_HIDE : SW_SHOWNA);
    ShowWindow(FLabel->Handle(), FExpanded ? SW_SHOWNA : SW_HIDE);
    if (FOnChange)
        FOnChange();
}
