// An AFT transfer whose booking's commit got no answer: a station on the
// stand-in database behind a relay that drops the commit's answer (or holds
// the commit), its SAS bridge on a pseudo-terminal polled by the host
// simulator.  The transfer stays pending (0x40) to the host's interrogation
// until the database's rows tell, and then ends complete or failed as they
// say, with the amounts, the meters and the books agreeing.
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
#include "sas/SASMeters.h"
#include "sas/bridge/SystemDevices.h"
#include "sim/devices/Pty.h"
#include "support/StallingRelay.h"

using namespace moneytest;
using namespace std::chrono_literals;

namespace {

// The bridge, with something done right before the next AFT booking.
class HookedSAS : public TlyraSAS {
public:
    std::function<void()> beforeBooking;
    bool OnAFTPayIn(unsigned c, unsigned r, unsigned n, unsigned* before, unsigned* after) override {
        fire();
        return TlyraSAS::OnAFTPayIn(c, r, n, before, after);
    }
    bool OnAFTPayOut(unsigned c, unsigned r, unsigned n, unsigned* before, unsigned* after) override {
        fire();
        return TlyraSAS::OnAFTPayOut(c, r, n, before, after);
    }

private:
    void fire() {
        std::function<void()> f;
        f.swap(beforeBooking);
        if (f)
            f();
    }
};

// What the host thread is asked to do, and what it saw.
struct HostScript {
    enum Step { Idle, Send, Interrogate, WaitFinal, Quit };
    std::atomic<int> step{Idle};
    std::atomic<bool> linked{false}, done{false}, interrogating{false};
    sashost::TAftTransfer transfer;
    sashost::TAftRecord sent, last;
    std::vector<sashost::TAftRecord> seen;    // every record of the transfer read back
    std::vector<sashost::TAftRecord> window;  // those read while asked to interrogate
};

}  // namespace

TEST(AftUndecided, ATransferWhoseCommitGotNoAnswerIsPendingUntilTheRowsTell) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    using S = rttest::TStallingRelay::TSilence;
    struct Case {
        const char* name;
        bool toMachine;
        S how;
        bool deliverLate;
    } cases[] = {
        {"to the machine, the commit's answer dropped", true, S::DropAnswers, false},
        {"from the machine, the commit's answer dropped", false, S::DropAnswers, false},
        {"to the machine, the commit held and lost", true, S::HoldRequests, false},
        {"from the machine, the commit held and delivered late", false, S::HoldRequests, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rttest::TStallingRelay relay;
        ASSERT_TRUE(relay.StartToServer(Db().Host()));
        simdev::TPty line;
        ASSERT_TRUE(line.Ok());
        const std::string ip = "192.168.0." + std::to_string(150 + n++);
        Station s(ip);
        s.db.DBServer = relay.Server();
        char tmpl[] = "/tmp/sasaftrelayXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string dir = tmpl;
        for (const auto& kv : std::vector<std::pair<const char*, std::string>>{
                 {"OldGamesDir", dir}, {"AFT_SUPPORTED", "1"}, {"AFT_INHOUSE_ENABLED", "1"}})
            s.app.values[kv.first] = kv.second;
        ASSERT_TRUE(s.Start());
        rttest::StubModule money;
        money.Init(&s.app, "MoneyAcceptor1", nullptr);
        if (!c.toMachine) {
            ASSERT_EQ(s.client.PayIN(1002, 25.0, 1), 0);
        }

        auto* sas = new HookedSAS;
        struct Gone {
            HookedSAS* sas;
            std::string dir;
            ~Gone() {
                sas->Destroy();
                (void)std::system(("rm -rf '" + dir + "'").c_str());
            }
        } gone{sas, dir};
        TSASModuleConfig cfg{};
        snprintf(cfg.portName, sizeof cfg.portName, "%s", line.SlavePath().c_str());
        cfg.speed = 19200;
        cfg.address = 1;
        ASSERT_EQ(sas->Init(&s.app, "SAS1", &cfg), 0);
        sas->Open();

        HostScript h;
        h.transfer.type = c.toMachine ? 0x00 : 0x80;
        h.transfer.cashable = 2500;
        h.transfer.asset = 1;
        h.transfer.id = "U-" + std::to_string(n);
        std::thread hostThread([&] {
            sashost::THost host(line.Master());
            sashost::TAftHost aft;
            for (int i = 0; i < 400 && !h.linked.load() && h.step.load() != HostScript::Quit; i++) {
                host.Sync();
                h.linked = !host.GeneralPoll(1).answer.empty();
            }
            auto keep = [&](const sashost::TAftRecord& r) {
                if (r.ok && r.id == h.transfer.id)
                    h.seen.push_back(r);
                return r;
            };
            while (h.step.load() != HostScript::Quit) {
                switch (h.step.load()) {
                    case HostScript::Send:
                        // A lost answer is followed by interrogations, as a host does;
                        // "unable now" (a machine just started) by the request again.
                        for (int i = 0; i < 240 && !(h.sent.ok && h.sent.status != 0x87); i++) {
                            if (h.sent.ok)
                                std::this_thread::sleep_for(250ms);
                            h.sent = aft.Transfer(host, 1, h.transfer);
                            if (h.sent.ok && h.sent.status != 0x87)
                                keep(h.sent);
                            for (int j = 0; j < 40 && !h.sent.ok; j++) {
                                const sashost::TAftRecord q = keep(aft.Interrogate(host, 1));
                                if (q.ok && q.id == h.transfer.id)
                                    h.sent = q;
                            }
                        }
                        h.step = HostScript::Idle;
                        h.done = true;
                        break;
                    case HostScript::Interrogate: {
                        h.interrogating = true;
                        const sashost::TAftRecord r = keep(aft.Interrogate(host, 1));
                        if (r.ok && r.id == h.transfer.id)
                            h.window.push_back(r);
                        std::this_thread::sleep_for(50ms);
                        break;
                    }
                    case HostScript::WaitFinal:
                        h.last = keep(aft.WaitFinal(host, 1, h.transfer.id, 90));
                        h.step = HostScript::Idle;
                        h.done = true;
                        break;
                    default:
                        h.interrogating = false;
                        host.GeneralPoll(1);
                        std::this_thread::sleep_for(20ms);
                }
            }
        });
        struct Join {
            HostScript& h;
            std::thread& t;
            ~Join() {
                h.step = HostScript::Quit;
                t.join();
            }
        } join{h, hostThread};

        // The main loop: a framework turn (the bridge's callbacks and
        // parameters are served there) and the module's poll.
        auto runUntil = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
            for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
                s.app.Poll();
                sas->Poll();
                if (done())
                    return true;
                std::this_thread::sleep_for(2ms);
            }
            return false;
        };
        auto ask = [&](HostScript::Step step) {
            h.done = false;
            h.step = step;
            return runUntil([&] { return h.done.load(); }, 120s);
        };
        auto aftBooked = [&] {
            return std::atol(
                s.Scalar("select coalesce(sum(case when MON_OPERATION_TYPE = 'IN' then MON_CREDIT_VALUE else "
                         "-MON_CREDIT_VALUE end), 0) from MONETARY where CLIENT_IP = '" +
                         ip + "' and MON_C_ID = 1004 and CONFIRMED = 1;")
                    .c_str());
        };
        ASSERT_TRUE(runUntil([&] { return h.linked.load(); }, 60s)) << "the host's link comes up";
        const long bookedBefore = aftBooked();

        // The booking's commit goes out into a relay that drops its answer
        // (or holds it); the call gives up after 400 ms.
        sas->beforeBooking = [&] {
            s.db.beforeCommit = [&] {
                s.db.Database()->SetCallBound(400);
                relay.SilenceOpen(c.how);
            };
        };
        ASSERT_TRUE(ask(HostScript::Send));
        ASSERT_TRUE(h.sent.ok);
        EXPECT_EQ(h.sent.status, 0x40) << "the request is answered pending";
        ASSERT_TRUE(
            runUntil([&] { return !s.app.Lines("got no answer and the database does not tell yet").empty(); }, 60s))
            << "the booking got no answer";
        if (!c.toMachine) {
            // Logged as no answer, not as a return value the database never gave.
            EXPECT_TRUE(runUntil(
                [&] { return !s.app.Lines("Payout. The database did not answer the booking of").empty(); }, 30s));
            EXPECT_TRUE(s.app.Lines("Payout. Return value").empty());
        }
        // The host asks meanwhile: as long as the rows cannot tell (held), or
        // until they do (dropped), the transfer is pending.
        h.step = HostScript::Interrogate;
        runUntil([] { return false; }, c.how == S::HoldRequests ? 3s : 1s);
        h.step = HostScript::Idle;
        ASSERT_TRUE(runUntil([&] { return !h.interrogating.load(); }, 30s));
        if (c.how == S::HoldRequests) {
            EXPECT_FALSE(h.window.empty());
            for (const sashost::TAftRecord& r : h.window)
                EXPECT_EQ(r.status, 0x40) << "pending while the commit is on its way";
        }
        relay.Resume(c.deliverLate);
        ASSERT_TRUE(ask(HostScript::WaitFinal));
        ASSERT_TRUE(h.last.ok) << "the transfer ends";

        const bool stored = c.how == S::DropAnswers ? relay.Dropped() > 0 : c.deliverLate;
        const long moved = aftBooked() - bookedBefore;
        EXPECT_EQ(moved, stored ? (c.toMachine ? 2500 : -2500) : 0) << "the books hold the transfer as the relay did";
        EXPECT_EQ(h.last.status, stored ? 0x00 : 0x9F);
        EXPECT_EQ(h.last.cashable, stored ? 2500u : 0u);
        // Every record the host read was pending or the final one.
        for (const sashost::TAftRecord& r : h.seen)
            EXPECT_TRUE(r.status == 0x40 || r.status == h.last.status)
                << "the host read status 0x" << std::hex << int(r.status);
        // The credit and the AFT meters follow the books.
        EXPECT_EQ(s.client.GetClientPlayCredit(), c.toMachine ? (stored ? 2500 : 0) : (stored ? 0 : 2500));
        unsigned long long toGM = 0, toHost = 0;
        sas->MeterGet(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, &toGM);
        sas->MeterGet(METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS, &toHost);
        EXPECT_EQ(toGM, c.toMachine && stored ? 2500u : 0u);
        EXPECT_EQ(toHost, !c.toMachine && stored ? 2500u : 0u);
    }
}
