// AFT transfers at the link's start: the station's SAS bridge on a
// pseudo-terminal, the host simulator and the stand-in database.  A transfer
// sent in the host's first poll after the open, while the AFT worker's start
// is held back, and one the host was told is pending before the last stop,
// are each carried out once: booked once, metered once, read final by the host.
// The open starts the AFT worker before the protocol thread, and the stop ends
// the protocol thread before the worker: a transfer the host sends while the
// open or the stop is held between the two is never left pending without a
// worker to carry it out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AftHost.h"
#include "MoneyStation.h"
#include "SASHost.h"
#include "sas/SASAft.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/bridge/SystemDevices.h"
#include "sim/devices/Pty.h"

using namespace moneytest;
using namespace std::chrono_literals;

namespace {

// The station's AFT bookings (MON_C_ID 1004), in cents: in less out.
long AftBooked(Station& s, const std::string& ip) {
    return std::atol(s.Scalar("select coalesce(sum(case when MON_OPERATION_TYPE = 'IN' then MON_CREDIT_VALUE else "
                              "-MON_CREDIT_VALUE end), 0) from MONETARY where CLIENT_IP = " +
                              rttest::SqlQuote(ip) + " and MON_C_ID = 1004 and CONFIRMED = 1;")
                         .c_str());
}

// The station's SAS bridge on the line's slave side, destroyed with its
// folder at the end of the case.
struct Bridge {
    TlyraSAS* sas = new TlyraSAS;
    std::string dir;
    explicit Bridge(std::string folder) : dir(std::move(folder)) {}
    ~Bridge() {
        sas->Destroy();
        RemoveTree(dir);
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;
    int Init(velmo::TApplication& app, const simdev::TPty& line) {
        TSASModuleConfig cfg{};
        snprintf(cfg.portName, sizeof cfg.portName, "%s", line.SlavePath().c_str());
        cfg.speed = 19200;
        cfg.address = 1;
        return sas->Init(&app, "SAS1", &cfg);
    }
};

}  // namespace

TEST(AftAtTheStart, ATransferAcceptedAtTheLinksStartIsCarriedOutOnce) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    struct Case {
        const char* name;
        bool toMachine;
        // The transfer was answered pending before the last stop (the open
        // finds it stored); else the host sends it in its first poll after
        // the open while the worker's start is held.
        bool leftPending;
        // The host sends it while the open is held after the AFT worker's
        // start, before the protocol thread's.
        bool holdOpen;
    } cases[] = {
        {"to the machine, in the first poll after the open", true, false, false},
        {"from the machine, in the first poll after the open", false, false, false},
        {"to the machine, answered pending before the last stop", true, true, false},
        {"to the machine, sent while the open is held between the worker's start and the link's", true, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simdev::TPty line;
        ASSERT_TRUE(line.Ok());
        const std::string ip = "192.168.0." + std::to_string(170 + n++);
        Station s(ip);
        char tmpl[] = "/tmp/sasaftstartXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string dir = tmpl;
        sashost::TAftTransfer transfer;
        transfer.type = c.toMachine ? 0x00 : 0x80;
        transfer.cashable = 2500;
        transfer.asset = 1;
        transfer.id = "S-" + std::to_string(n);
        for (const auto& kv : std::vector<std::pair<const char*, std::string>>{
                 {"OldGamesDir", dir}, {"AFT_SUPPORTED", "1"}, {"AFT_INHOUSE_ENABLED", "1"}})
            s.app.values[kv.first] = kv.second;
        if (c.leftPending) {
            // As the protocol thread stores a request it answered pending.
            TSASAftTransaction rec;
            rec.TransferCode = 0x00;
            rec.TransferType = transfer.type;
            rec.CashableAmount.SetValue(static_cast<unsigned long long>(transfer.cashable));
            rec.RestrictedAmount = "0";
            rec.NonRestrictedAmount = "0";
            rec.AssetNumber = transfer.asset;
            rec.TransactionIDLength = static_cast<uint8_t>(transfer.id.size());
            rec.TransactionID = transfer.id.c_str();
            rec.TransferStatus = AFT_PENDING;
            TString text;
            rec.ToStr(&text);
            s.app.values["AFT_CURRENT_TRANSACTION"] = text.c_str();
            s.app.values["AFT_TRANSFER_STATUS"] = "1";
        }
        ASSERT_TRUE(s.Start());
        rttest::StubModule money;
        money.Init(&s.app, "MoneyAcceptor1", nullptr);
        if (!c.toMachine) {
            ASSERT_EQ(s.client.PayIN(1002, 25.0, 1), 0);
        }
        auto aftBooked = [&] { return AftBooked(s, ip); };
        const long bookedBefore = aftBooked();

        Bridge bridge(dir);
        TlyraSAS* sas = bridge.sas;
        ASSERT_EQ(bridge.Init(s.app, line), 0);
        // The worker's thread waits at its start until let go (as on a
        // loaded machine that runs the protocol thread first).
        std::atomic<bool> held{false}, release{c.leftPending || c.holdOpen};
        sas->aftWorkerStarting = [&] {
            held = true;
            for (auto until = std::chrono::steady_clock::now() + 60s;
                 !release.load() && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(1ms);
        };
        struct Release {
            std::atomic<bool>& release;
            ~Release() { release = true; }
        } letGo{release};

        // The host's side: a sync and the transfer as its first poll (a lost
        // answer is followed by interrogations, as a host does), then general
        // polls and interrogations until the transfer is final.
        std::atomic<int> step{0};  // 0 wait, 1 send, 2 wait for the end, 3 quit
        std::atomic<bool> done{false};
        std::atomic<int> tries{0};  // transfer requests sent
        sashost::TAftRecord sent, last;
        std::thread hostThread([&] {
            sashost::THost host(line.Master());
            sashost::TAftHost aft;
            while (step.load() != 3) {
                if (step.load() == 1) {
                    for (int i = 0; i < 20 && !sent.ok; i++) {
                        host.Sync();
                        sent = aft.Transfer(host, 1, transfer);
                        tries++;
                        for (int j = 0; j < 40 && !sent.ok; j++) {
                            const sashost::TAftRecord q = aft.Interrogate(host, 1);
                            if (q.ok && q.id == transfer.id)
                                sent = q;
                        }
                    }
                    step = 0;
                    done = true;
                } else if (step.load() == 2) {
                    host.Sync();
                    last = aft.WaitFinal(host, 1, transfer.id, 60);
                    step = 0;
                    done = true;
                } else {
                    std::this_thread::sleep_for(2ms);
                }
            }
        });
        struct Join {
            std::atomic<int>& step;
            std::thread& t;
            ~Join() {
                step = 3;
                t.join();
            }
        } join{step, hostThread};
        // Held after the AFT worker's start: the host sends its transfer
        // then, and the open goes on once the host's first request is out.
        bool workerFirst = false, linkFirst = false;
        if (c.holdOpen) {
            sas->aftStarted = [&] {
                TSASChannel* ch = sas->getChannelHND();
                workerFirst = ch && ch->aft && ch->aft->WorkerId() != std::thread::id();
                linkFirst = ch && ch->ProtocolThreadId() != std::thread::id();
                done = false;
                step = 1;
                for (auto until = std::chrono::steady_clock::now() + 60s;
                     tries.load() == 0 && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for(1ms);
            };
        }
        sas->Open();
        // The main loop: a framework turn and the module's poll.
        auto runUntil = [&](const std::function<bool()>& until, std::chrono::seconds limit) {
            for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
                s.app.Poll();
                sas->Poll();
                if (until())
                    return true;
                std::this_thread::sleep_for(2ms);
            }
            return false;
        };
        auto ask = [&](int what, std::chrono::seconds limit) {
            done = false;
            step = what;
            return runUntil([&] { return done.load(); }, limit);
        };

        if (c.holdOpen) {
            EXPECT_TRUE(workerFirst) << "the AFT worker is started when the open is held";
            EXPECT_FALSE(linkFirst) << "the protocol thread is not started before the AFT worker's start";
            ASSERT_TRUE(runUntil([&] { return done.load(); }, 120s));
            ASSERT_TRUE(sent.ok) << "the host got an answer";
            EXPECT_TRUE(sent.status == 0x40 || sent.status == 0x00) << int(sent.status);
        } else if (!c.leftPending) {
            ASSERT_TRUE(runUntil([&] { return held.load(); }, 30s)) << "the worker's thread starts";
            ASSERT_TRUE(ask(1, 120s));
            ASSERT_TRUE(sent.ok) << "the host got an answer";
            EXPECT_EQ(sent.status, 0x40) << "the request is answered pending";
            // Stored as pending by the protocol thread; only then the worker goes on.
            EXPECT_TRUE(runUntil([&] { return sas->ParamEqual(TString("AFT_TRANSFER_STATUS"), TString("1")); }, 10s));
            release = true;
        }
        ASSERT_TRUE(ask(2, 120s));
        EXPECT_TRUE(last.ok) << "the transfer reaches a final status";
        EXPECT_EQ(last.status, 0x00);
        EXPECT_EQ(last.cashable, 2500u);

        // Once: a few more worker cycles book nothing more.
        runUntil([] { return false; }, 2s);
        EXPECT_EQ(aftBooked() - bookedBefore, c.toMachine ? 2500 : -2500) << "booked once";
        EXPECT_EQ(s.client.GetClientPlayCredit(), c.toMachine ? 2500 : 0);
        unsigned long long toGM = 0, toHost = 0;
        sas->MeterGet(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, &toGM);
        sas->MeterGet(METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS, &toHost);
        EXPECT_EQ(toGM, c.toMachine ? 2500u : 0u);
        EXPECT_EQ(toHost, c.toMachine ? 0u : 2500u);
        EXPECT_EQ(s.app.Lines("AFT_CURRENT_TRANSACTION is not empty").size(), 0u) << "never dropped";
        // Only one from the last run is found by the worker's start: that
        // start is over before the link answers.
        EXPECT_EQ(s.app.Lines("AFT: transfer " + transfer.id + ", answered pending before this start").size(),
                  c.leftPending ? 1u : 0u);
    }
}

// The stop ends the protocol thread before the AFT worker: a transfer the
// host sends while the stop is held between the two is either not answered,
// or answered pending with the worker still there to carry it out; one
// answered pending right before the stop is carried out before the worker
// ends.  Never pending with no worker left (it would wait, told pending, for
// a start).
TEST(AftAtTheStop, ATransferSentDuringTheStopIsNeverLeftPendingWithoutTheWorker) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    struct Case {
        const char* name;
        // The stop is held between the protocol thread's and the worker's
        // and the host sends then; else the stop begins as soon as the host
        // got the pending answer.
        bool holdBetween;
    } cases[] = {
        {"sent while the stop is held between the two", true},
        {"answered pending right before the stop", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simdev::TPty line;
        ASSERT_TRUE(line.Ok());
        const std::string ip = "192.168.0." + std::to_string(178 + n++);
        Station s(ip);
        char tmpl[] = "/tmp/sasaftstopXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string dir = tmpl;
        for (const auto& kv : std::vector<std::pair<const char*, std::string>>{
                 {"OldGamesDir", dir}, {"AFT_SUPPORTED", "1"}, {"AFT_INHOUSE_ENABLED", "1"}})
            s.app.values[kv.first] = kv.second;
        ASSERT_TRUE(s.Start());
        rttest::StubModule money;
        money.Init(&s.app, "MoneyAcceptor1", nullptr);
        auto aftBooked = [&] { return AftBooked(s, ip); };
        const long bookedBefore = aftBooked();
        Bridge bridge(dir);
        TlyraSAS* sas = bridge.sas;
        ASSERT_EQ(bridge.Init(s.app, line), 0);
        sas->Open();

        // The host: its link up and a status poll answered, then (asked by the
        // stop's hold) one transfer request; its answer's status, or -1 for none.
        sashost::TAftTransfer transfer;
        transfer.cashable = 2500;
        transfer.asset = 1;
        transfer.id = "STOP-" + std::to_string(n);
        std::atomic<int> step{0};  // 0 wait, 1 link up, 2 send once, 3 quit
        std::atomic<bool> done{false};
        std::atomic<int> answered{-2};
        std::thread hostThread([&] {
            sashost::THost host(line.Master());
            sashost::TAftHost aft;
            while (step.load() != 3) {
                if (step.load() == 1) {
                    for (int i = 0; i < 200; i++) {
                        host.Sync();
                        if (aft.Status(host, 1).ok)
                            break;
                    }
                    step = 0;
                    done = true;
                } else if (step.load() == 2) {
                    host.Sync();
                    const sashost::TAftRecord r = aft.Transfer(host, 1, transfer);
                    answered = r.ok ? r.status : -1;
                    step = 0;
                    done = true;
                } else {
                    std::this_thread::sleep_for(2ms);
                }
            }
        });
        struct Join {
            std::atomic<int>& step;
            std::thread& t;
            ~Join() {
                step = 3;
                t.join();
            }
        } join{step, hostThread};
        auto runUntil = [&](const std::function<bool()>& until, std::chrono::seconds limit) {
            for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
                s.app.Poll();
                sas->Poll();
                if (until())
                    return true;
                std::this_thread::sleep_for(2ms);
            }
            return false;
        };
        step = 1;
        ASSERT_TRUE(runUntil([&] { return done.load(); }, 120s));
        // The worker takes up what the open left (nothing here) before the stop.
        runUntil([] { return false; }, 1s);

        // Held between the two stops: the host's request goes out then.
        bool workerThere = !c.holdBetween;
        if (c.holdBetween) {
            sas->stopBetween = [&] {
                done = false;
                step = 2;
                for (auto until = std::chrono::steady_clock::now() + 60s;
                     !done.load() && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for(1ms);
                TSASChannel* ch = sas->getChannelHND();
                workerThere = ch && ch->aft && ch->aft->WorkerId() != std::thread::id();
            };
        } else {
            done = false;
            step = 2;
            for (auto until = std::chrono::steady_clock::now() + 60s;
                 !done.load() && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(1ms);
        }
        sas->Close();
        ASSERT_TRUE(done.load()) << "the host's request went out";
        const int status = answered.load();
        std::printf("the transfer was answered %d (-1: not at all); the AFT worker %s then\n", status,
                    workerThere ? "still ran" : "had stopped");
        if (status == AFT_PENDING) {
            EXPECT_TRUE(workerThere) << "answered pending while no AFT worker was left to carry it out";
            EXPECT_EQ(aftBooked() - bookedBefore, 2500) << "told pending, then carried out before the stop ended";
        } else {
            EXPECT_EQ(aftBooked() - bookedBefore, 0) << "not told pending: nothing moved";
        }
        TString current;
        EXPECT_FALSE(sas->ParamGet(TString("AFT_CURRENT_TRANSACTION"), &current) && current.Length > 0)
            << "a transfer left pending over the stop: " << current.c_str();
    }
}
