// Device rows: building a row from a device state and showing a programming result on it.
#include "app/window/info_panel.h"

#include "app/window/row_look.h"
#include "base/texts.h"

namespace {

const char* const kSep = "\r\n   ";

// The identity line, then the look's words on a second line, the reason after them where the look takes one.
std::string RowText(const std::string& identity, const TRowLook& look, const std::string& why)
{
    if (look.Words == 0)
        return identity;
    return identity + kSep + LangText(look.Words) + (look.Reason && !why.empty() ? ": " + why : "");
}

} // namespace

TInfoPanel& TInfoPanel::New(IRowList* pP, const std::string& pN, const IImage* pI, TDeviceState pC,
                            std::function<void()> onChecked)
{
    P = pP->NewRow();
    P->SetTag(static_cast<std::int32_t>(pC));
    P->SetCaption(pN);
    I = P->NewImage(*pI);
    C = P->NewCheckBox();
    C->SetText("");
    C->SetOnClick(std::move(onChecked));
    // A new row is a device the search judged: any other state reads as not supported. Its words keep the toolkit's
    // colour (a box that takes no click is drawn grey by the toolkit itself).
    const TRowLook& look =
        RowLook(pC == TDeviceState::NotRequired || pC == TDeviceState::Needed ? pC : TDeviceState::NotSupported);
    // Checked after the handler is attached: for a device that needs the update the handler runs now, while later
    // rows are not built yet.
    C->SetChecked(look.Checked);
    C->SetEnabled(look.TakesClick);
    C->SetText(RowText(pN, look, {}));
    return *this;
}

void TInfoPanel::MoveU() { P->SetTop(-10); }

void TInfoPanel::MoveD() { P->SetTop(1000); }

void TInfoPanel::SetC(TDeviceState pC, const std::string& pWhy)
{
    P->SetTag(static_cast<std::int32_t>(pC));
    const TRowLook& look = RowLook(pC);
    C->SetChecked(look.Checked);
    C->SetEnabled(look.TakesClick);
    P->SetEnabled(look.RowLive);
    C->SetFontColor(RowColour(look.Colour));
    C->SetText(RowText(P->Caption(), look, pWhy));
}
