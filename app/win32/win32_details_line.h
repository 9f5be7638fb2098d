// The Win32 line that opens to more lines (IDetailsLine): a push button with an arrow and the summary, and a static
// text that the main window places below its face, growing to hold it. Main thread only; both windows are children of
// the main window and go with it.
#pragma once

#include "app/win32/win32_controls.h"
#include "app/window/controls.h"

#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TWinDetailsLine : public IDetailsLine {
public:
    // lineId and textId: the control identifiers of the button and of the text it opens to.
    TWinDetailsLine(HWND parent, int lineId, int textId, HFONT font);
    void SetTexts(const std::string& summary, const std::vector<std::string>& details) override;
    std::string Summary() const override { return FSummary; }
    std::vector<std::string> Details() const override { return FDetails; }
    void SetExpanded(bool on) override;
    bool Expanded() const override { return FExpanded; }

    // Runs after the line was shown, hidden, opened or closed, or its text changed: the window fits itself to it.
    void SetOnChange(std::function<void()> handler) { FOnChange = std::move(handler); }
    // What it opens to, as shown ("\r\n" between paragraphs).
    const std::wstring& DetailsText() const { return FText; }
    TWinButton& Line() const { return *FLine; }
    TWinLabel& DetailsLabel() const { return *FLabel; }

private:
    void Show();

    std::unique_ptr<TWinButton> FLine;
    std::unique_ptr<TWinLabel> FLabel;
    std::string FSummary;
    std::vector<std::string> FDetails;
    std::wstring FText;
    bool FExpanded = false;
    std::function<void()> FOnChange;
};
