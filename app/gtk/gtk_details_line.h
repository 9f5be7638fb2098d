// The GTK 3 line that opens to more lines (IDetailsLine): a flat button with an arrow and the summary, and a wrapping
// label that the window places below its face. Main thread only; the widgets belong to the window's widget tree.
#pragma once

#include "app/window/controls.h"

#include <gtk/gtk.h>
#include <string>
#include <vector>

class TGtkDetailsLine : public IDetailsLine {
public:
    // lineName and detailsName: the widget names of the line and of the lines it opens to; width: the width those
    // lines wrap at, design pixels.
    TGtkDetailsLine(const char* lineName, const char* detailsName, int width);
    void SetTexts(const std::string& summary, const std::vector<std::string>& details) override;
    std::string Summary() const override { return FSummary; }
    std::vector<std::string> Details() const override { return FDetails; }
    void SetExpanded(bool on) override;
    bool Expanded() const override { return FExpanded; }

    // The flat button that shows the summary, and the label of what it opens to (shown only while open).
    GtkWidget* Line() const { return FLine; }
    GtkWidget* DetailsLabel() const { return FDetailsLabel; }

private:
    void Show();
    // The details wrapped at FWidth in the label's font, as the label's text.
    void Wrap();
    static void OnClicked(GtkButton*, gpointer self);

    GtkWidget* FLine;
    GtkWidget* FLineLabel;
    GtkWidget* FDetailsLabel;
    std::string FSummary;
    std::vector<std::string> FDetails;
    std::string FText; // the details as one text, a paragraph a line, before wrapping
    int FWidth;
    bool FExpanded = false;
};
