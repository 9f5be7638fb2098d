// The GTK line under the device list that opens to the search's diagnosis.
#include "app/gtk/gtk_details_line.h"

#include "app/gtk/gtk_controls.h"

TGtkDetailsLine::TGtkDetailsLine(const char* lineName, const char* detailsName, int width)
    : FLine(gtk_button_new()), FLineLabel(gtk_label_new("")), FDetailsLabel(gtk_label_new("")), FWidth(width)
{
    gtk_widget_set_name(FLine, lineName);
    gtk_button_set_relief(GTK_BUTTON(FLine), GTK_RELIEF_NONE);
    gtk_label_set_xalign(GTK_LABEL(FLineLabel), 0);
    gtk_label_set_ellipsize(GTK_LABEL(FLineLabel), PANGO_ELLIPSIZE_END);
    gtk_container_add(GTK_CONTAINER(FLine), FLineLabel);
    g_signal_connect(FLine, "clicked", G_CALLBACK(&TGtkDetailsLine::OnClicked), this);

    gtk_widget_set_name(FDetailsLabel, detailsName);
    GtkLabel* details = GTK_LABEL(FDetailsLabel);
    gtk_label_set_xalign(details, 0);
    gtk_label_set_yalign(details, 0);
    gtk_widget_set_margin_bottom(FDetailsLabel, 10); // the face's edge below the last line
    // Wrapped here, not by the label: the window's fixed layout asks a wrapping label for its height at its narrowest
    // width, a character a line.
    g_signal_connect_swapped(FDetailsLabel, "style-updated", G_CALLBACK(+[](TGtkDetailsLine* self) { self->Wrap(); }),
                             this);
    // The user may copy a port's name or the advice into a message to support.
    gtk_label_set_selectable(details, TRUE);
    gtk_widget_set_can_focus(FDetailsLabel, FALSE);
    // Hidden until there is something to say; show_all of the window must not show them.
    gtk_widget_set_no_show_all(FLine, TRUE);
    gtk_widget_set_no_show_all(FDetailsLabel, TRUE);
}

void TGtkDetailsLine::SetTexts(const std::string& summary, const std::vector<std::string>& details)
{
    FSummary = summary;
    FDetails = details;
    FText.clear();
    for (const std::string& d : details)
        FText += (FText.empty() ? "" : "\n") + std::string("\u2022 ") + DisplayText(d);
    Wrap();
    if (summary.empty())
        FExpanded = false;
    Show();
}

void TGtkDetailsLine::SetExpanded(bool on)
{
    FExpanded = on && !FSummary.empty();
    Show();
}

void TGtkDetailsLine::Show()
{
    // ► and ▼: in the fonts of every desktop the window runs on, and in the window's own on Windows.
    const std::string line = (FExpanded ? "\u25BC " : "\u25BA ") + DisplayText(FSummary);
    gtk_label_set_text(GTK_LABEL(FLineLabel), line.c_str());
    gtk_widget_set_visible(FLineLabel, TRUE);
    gtk_widget_set_visible(FLine, !FSummary.empty());
    gtk_widget_set_visible(FDetailsLabel, FExpanded);
}

void TGtkDetailsLine::Wrap()
{
    PangoLayout* layout = gtk_widget_create_pango_layout(FDetailsLabel, FText.c_str());
    pango_layout_set_width(layout, FWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    std::string wrapped;
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        const auto* line = static_cast<const PangoLayoutLine*>(l->data);
        std::string part =
            FText.substr(static_cast<std::size_t>(line->start_index), static_cast<std::size_t>(line->length));
        // A line ends where it wrapped (its trailing blank dropped) or at a paragraph's end (its newline dropped).
        while (!part.empty() && (part.back() == ' ' || part.back() == '\n'))
            part.pop_back();
        wrapped += (wrapped.empty() ? "" : "\n") + part;
    }
    g_object_unref(layout);
    if (wrapped != gtk_label_get_text(GTK_LABEL(FDetailsLabel)))
        gtk_label_set_text(GTK_LABEL(FDetailsLabel), wrapped.c_str());
}

void TGtkDetailsLine::OnClicked(GtkButton*, gpointer self)
{
    auto* d = static_cast<TGtkDetailsLine*>(self);
    d->SetExpanded(!d->FExpanded);
}
