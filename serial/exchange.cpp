// The controller's exchange engine: one request out, its answer in, repeated while unanswered, in the updater's own
// pace or at line rate, with one read loop for both, and the exchange log entry of each exchange.
#include "base/error.h"
#include "base/format.h"
#include "serial/comport.h"
#include "serial/exchange_log.h"
#include "serial/exchange_numbers.h"
#include "serial/port_error.h"
#include "timing/timing.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <exception>

void TCustomComPortCtrl::AppendSessionLog(const ABytes& Send, const ABytes& Recive, std::uint32_t WaitRecive,
                                          std::uint32_t Dubls, const std::string& ErrorText)
{
    if (!FLog)
        return;
    if (!FLogStr.empty())
        FLogStr = "\r\n" + FLogStr;
    WriteLog(PortName(), SessionLogEntry(Send, Recive, WaitRecive, Dubls, ErrorText, FLogStr), true);
}

void TCustomComPortCtrl::Trace(const TSessionParams& P, const char* fmt, ...)
{
    if (!P.Loged)
        return;
    va_list args;
    va_start(args, fmt);
    const std::string line = FormatV(fmt, args);
    va_end(args);
    if (!FLogStr.empty())
        FLogStr += "\r\n";
    FLogStr += line;
}

void TCustomComPortCtrl::Awake(double expectedMs)
{
    const double now = SuspendCountingMs();
    if (FAwakeAt > 0 && now - FAwakeAt > expectedMs + kPauseMs)
        ++FPauses;
    FAwakeAt = now;
}

std::uint32_t TCustomComPortCtrl::LookForPause()
{
    Awake(0);
    return FPauses;
}

ABytes TCustomComPortCtrl::Session(const ABytes& Data, bool NeedAnswer) { return Session(Data, nullptr, NeedAnswer); }

ABytes TCustomComPortCtrl::Session(const ABytes& Data, PSessionParams sp, bool NeedAnswer)
{
    const TSessionParams P = sp ? *sp : FSP;
    const double Gap = std::max(GTC5B, static_cast<double>(P.BetPacks));
    FLogStr.clear();
    std::uint32_t Dubls = 0;
    std::string ErrorText;
    const double T0 = NowMs();
    ABytes Result;
    std::exception_ptr failure;
    Awake(0); // between two exchanges the caller runs only its own code

    try {
        CheckOpened();
        Trace(P, "W%d, T%1.2f-%1.2f", static_cast<int>(Data.size()), Gap, GTC5B);
        const int Attempts = P.Dublicate + 1;
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            const double TW = NowMs();
            if (attempt > 0)
                ++FResends;
            const double sendWait = SendWaitMs(Data.size(), GTCHB);
            try {
                TBasicComPortCtrl::ClearBuffers(FPort, true, true);
                TBasicComPortCtrl::Write(FPort, Data);
                if (!FFastExchange) {
                    SleepMs(sendWait);
                    Awake(sendWait);
                }
            } catch (const std::exception& E) {
                // The port may have gone and come back (a re-plugged adapter): one reopen per failed send.
                const std::string sendText = E.what();
                try {
                    ++FReopens;
                    Reopen();
                    if (FReopenEndsExchange)
                        throw EPortError(TPortFault::Gone, 0, sendText + " (the port came back: not sent again)");
                } catch (const EPortError& E2) {
                    if (FReopenEndsExchange && Opened())
                        throw;
                    // The kind of the reopen's failure (gone, busy, no such port) travels on with both texts.
                    FLastError = 0x80000001u;
                    throw EPortError(E2.Kind(), E2.SystemCode(), sendText + "(" + E2.what() + ")");
                } catch (const std::exception& E2) {
                    CreateException(0x80000001u, sendText + "(" + E2.what() + ")");
                }
            }
            Trace(P, "W%1.2f", NowMs() - TW);

            // The line-rate exchange looks from the write on, but its time-out still runs from where the engine's
            // own pace would start reading: after the send wait.
            if (NeedAnswer)
                Collect(Data, P, Gap, FFastExchange ? NowMs() + static_cast<double>(SleepRoundMs(sendWait)) : NowMs(),
                        Result);
            Trace(P, "R%d", static_cast<int>(Result.size()));
            if (!Result.empty() || !NeedAnswer)
                break;
            if (P.DublWait > 0) {
                SleepMs(P.DublWait);
                Awake(P.DublWait);
            }
            ++Dubls;
        }
    } catch (const EPortError& E) {
        // A port failure keeps its kind and system code under the engine's words, so that callers still decide on
        // the kind (a port gone is not a device that stopped answering).
        ErrorText = E.what();
        failure = std::make_exception_ptr(
            EPortError(E.Kind(), E.SystemCode(), "TCustomComPortCtrl.Session: \"" + ErrorText + "\""));
    } catch (const std::exception& E) {
        ErrorText = E.what();
        failure = std::make_exception_ptr(Exception("TCustomComPortCtrl.Session: \"" + ErrorText + "\""));
    }

    if (ErrorText.empty() && NeedAnswer && Result.empty())
        ErrorText = "Нет ответа";
    try {
        const double us = std::nearbyint((NowMs() - T0) * 1000.0);
        AppendSessionLog(Data, Result, static_cast<std::uint32_t>(us), Dubls, ErrorText);
    } catch (const std::exception&) {
        // a log that cannot be written never changes the exchange
    }
    Awake(0);
    if (NeedAnswer) {
        bool Complite = true;
        CheckRecivedData(Data, Result, Complite);
    }
    if (failure)
        std::rethrow_exception(failure);
    return Result;
}

std::int64_t TCustomComPortCtrl::TakeArrival(std::uint32_t PollMs, ABytes& Piece)
{
    COMSTAT st;
    TBasicComPortCtrl::ClearErrors(FPort, st);
    if (!FFastExchange) {
        // What is waiting after a byte time's sleep, read whole; the count is the queue's.
        Piece.resize(st.cbInQue);
        if (st.cbInQue > 0)
            Piece.resize(TBasicComPortCtrl::Read(FPort, Piece));
        return st.cbInQue;
    }
    // What is waiting is read whole, as the engine reads it; with nothing waiting, the first bytes to arrive within
    // one poll period end the wait, and whatever followed them is read with them.
    Piece.resize(st.cbInQue > 0 ? st.cbInQue : 1);
    Piece.resize(st.cbInQue > 0 ? TBasicComPortCtrl::Read(FPort, Piece)
                                : TBasicComPortCtrl::ReadWait(FPort, Piece, PollMs));
    if (st.cbInQue == 0 && !Piece.empty()) {
        TBasicComPortCtrl::ClearErrors(FPort, st);
        if (st.cbInQue > 0) {
            ABytes rest(st.cbInQue);
            rest.resize(TBasicComPortCtrl::Read(FPort, rest));
            BytesInsert(Piece, rest, -1);
        }
    }
    return static_cast<std::int64_t>(Piece.size());
}

void TCustomComPortCtrl::Collect(const ABytes& Data, const TSessionParams& P, double Gap, double TimeOutFrom,
                                 ABytes& Result)
{
    const std::uint32_t pollMs = static_cast<std::uint32_t>(SleepRoundMs(GTCHB));
    double LA = TimeOutFrom;
    for (;;) {
        // The engine's own pace looks at the input once a byte time; the line-rate exchange waits on it instead.
        if (!FFastExchange)
            SleepMs(GTCHB);
        std::int64_t q = 0;
        try {
            ABytes piece;
            q = TakeArrival(pollMs, piece);
            Awake(GTCHB + pollMs); // a byte time's sleep, or a wait on the input of at most one poll period
            if (q > 0) {
                const double now = NowMs();
                Trace(P, "%3.2f - %3.2f:  %d", now - TimeOutFrom, now - LA, static_cast<int>(q));
                BytesInsert(Result, piece, -1);
                LA = NowMs();
                bool Complite = false;
                try {
                    CheckRecivedData(Data, Result, Complite);
                } catch (const std::exception&) {
                    // not complete yet
                }
                if (Complite)
                    return;
            }
        } catch (const std::exception&) {
            q = -1;
            // A failing port answers at once: the line-rate exchange keeps to the poll period rather than spin until
            // the time-out (the engine's own pace sleeps at the top of the loop).
            if (FFastExchange)
                SleepMs(GTCHB);
        }
        const double now = NowMs();
        if (!Result.empty() && now - LA >= Gap && q <= 0)
            return;
        if (Result.empty() && now - TimeOutFrom >= P.TimeOut)
            return;
        if (Result.size() >= P.ReadCount)
            return;
    }
}
