// The records shipper (db/records_db.h, whichever client the build has): one thread, one connection, batches of the
// queue in transactions.
#include "station/records_shipper.h"

#include "db/records_db.h"
#include "timing/timing.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// The pause before the next try grows from this to the cap: a database back after a restart is caught up with in a
// few seconds, one that stays away is not hammered.
constexpr double kFirstRetryMs = 250, kRetryCapMs = 4000;
// Records a transaction sends at most.
constexpr std::size_t kBatch = 500;

std::string LocalTimeNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return text;
}

} // namespace

struct TRecordsShipper::TImpl {
    std::string ConnInfo;
    std::unique_ptr<TRecordsDb> Db; // the thread's, once connected
    mutable std::mutex Lock;        // guards what follows
    std::condition_variable Wake;
    std::deque<std::string> Queue;
    bool Stop = false;
    TShipState State;
    std::thread Thread;

    void Run()
    {
        double retryMs = kFirstRetryMs;
        for (;;) {
            std::vector<std::string> batch;
            {
                std::unique_lock<std::mutex> g(Lock);
                Wake.wait_for(g, std::chrono::milliseconds(200), [&] { return Stop || !Queue.empty(); });
                if (Stop)
                    return;
                const std::size_t n = std::min(kBatch, Queue.size());
                batch.assign(Queue.begin(), Queue.begin() + static_cast<std::ptrdiff_t>(n));
            }
            if (batch.empty())
                continue;
            try {
                if (!Db) {
                    auto db = std::make_unique<TRecordsDb>(ConnInfo);
                    db->EnsureSchema();
                    Db = std::move(db);
                }
                const TSendCount n = Db->Send(batch);
                std::lock_guard<std::mutex> g(Lock);
                State.Sent += n.Sent;
                State.AlreadyThere += n.AlreadyThere;
                Queue.erase(Queue.begin(), Queue.begin() + static_cast<std::ptrdiff_t>(batch.size()));
                State.Away = false;
                State.AwaySince.clear();
                State.Refusal.clear();
                retryMs = kFirstRetryMs;
                continue;
            } catch (const EDbError& e) {
                Db.reset(); // a new connection on the next try
                std::lock_guard<std::mutex> g(Lock);
                if (e.Kind() == TDbFault::Unreachable) {
                    if (!State.Away)
                        State.AwaySince = LocalTimeNow();
                    State.Away = true;
                } else {
                    State.Refusal = e.what();
                }
            }
            std::unique_lock<std::mutex> g(Lock);
            Wake.wait_for(g, std::chrono::milliseconds(static_cast<long long>(retryMs)), [&] { return Stop; });
            retryMs = std::min(retryMs * 2, kRetryCapMs);
        }
    }
};

TRecordsShipper::TRecordsShipper(const std::string& conninfo, std::vector<std::string> backlog)
    : FImpl(std::make_unique<TImpl>())
{
    // A server that is away must not hold a connection attempt for minutes: PostgreSQL's own variable, where the
    // user has not set it (the Windows client sets its own). Set before any thread of the shipper runs.
#ifndef _WIN32
    ::setenv("PGCONNECT_TIMEOUT", "5", 0);
#endif
    FImpl->ConnInfo = conninfo;
    try {
        auto db = std::make_unique<TRecordsDb>(conninfo);
        db->EnsureSchema();
        FImpl->Db = std::move(db);
    } catch (const EDbError& e) {
        if (e.Kind() != TDbFault::Unreachable)
            throw; // refused at start: the station does not start
        FImpl->State.Away = true;
        FImpl->State.AwaySince = LocalTimeNow();
    }
    FImpl->Queue.assign(std::make_move_iterator(backlog.begin()), std::make_move_iterator(backlog.end()));
    FImpl->Thread = std::thread([impl = FImpl.get()] { impl->Run(); });
}

TRecordsShipper::~TRecordsShipper()
{
    {
        std::lock_guard<std::mutex> g(FImpl->Lock);
        FImpl->Stop = true;
    }
    FImpl->Wake.notify_all();
    if (FImpl->Thread.joinable())
        FImpl->Thread.join();
}

void TRecordsShipper::Add(const std::string& line)
{
    {
        std::lock_guard<std::mutex> g(FImpl->Lock);
        FImpl->Queue.push_back(line);
    }
    FImpl->Wake.notify_all();
}

TShipState TRecordsShipper::State() const
{
    std::lock_guard<std::mutex> g(FImpl->Lock);
    TShipState s = FImpl->State;
    s.Pending = FImpl->Queue.size();
    return s;
}

std::size_t TRecordsShipper::Finish(double graceMs)
{
    const double end = NowMs() + graceMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FImpl->Lock);
            if (FImpl->Queue.empty() || NowMs() >= end) {
                FImpl->Stop = true;
                break;
            }
        }
        SleepMs(20);
    }
    FImpl->Wake.notify_all();
    if (FImpl->Thread.joinable())
        FImpl->Thread.join();
    std::lock_guard<std::mutex> g(FImpl->Lock);
    return FImpl->Queue.size();
}
