// The bootloader link: frames out, replies checked, identity decoded.
#include "bootloader/link.h"

// Wraps Cmd and Data in one frame with BootLoaderFrame and hands it to the port layer's session.
// The incoming NeedAnswer is ignored and true is always passed, so every command waits for a
// reply.
ABytes TZorelBootLoader::Session(std::uint8_t Cmd, const ABytes& Data, PSessionParams sp, bool)
{
    return TCustomComPortCtrl::Session(BootLoaderFrame(Cmd, Data), sp, true);
}

ABytes TZorelBootLoader::Send(const ABytes& Request) { return TCustomComPortCtrl::Session(Request, nullptr, true); }

// Only the received bytes are judged, by CheckBootLoaderReply; the request that was sent plays no
// part in deciding whether the reply is complete.
void TZorelBootLoader::CheckRecivedData(const ABytes&, const ABytes& Recive, bool& Complite)
{
    CheckBootLoaderReply(Recive, Complite);
}

// The identity reply has already passed CheckRecivedData by the time DecodeDeviceID reads its
// fields.
TZorelBootLoaderDevID TZorelBootLoader::DeviceID() { return DecodeDeviceID(Send(IdentityRequest())); }

void TZorelBootLoader::Flash(std::uint16_t Adr, const ABytes& Data) { Send(FlashRequest(Adr, Data)); }

void TZorelBootLoader::EEPROM(std::uint8_t Adr, const ABytes& Data) { Send(EepromRequest(Adr, Data)); }

void TZorelBootLoader::Reset() { Send(ResetRequest()); }
