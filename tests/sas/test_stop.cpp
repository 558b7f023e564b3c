// The module's stop while its ticketing worker is busy: a worker waiting
// for a ticket handed back ends within the stop's bound; one that cannot end
// is left behind with its channel, is refused what it asks, and the module
// it may still reach is dropped by the application but never freed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "SASTestApp.h"
#include "framework/Seams.h"
#include "sas/SASChannel.h"
#include "sas/SASTicketState.h"
#include "sas/SASTicketing.h"
#include "sas/bridge/SystemDevices.h"
#include "support/Deadline.h"

using namespace std::chrono_literals;

namespace {

// Modules whose stop left a thread behind: kept for the process's life as
// the program keeps them (still reachable, so no leak to report).
std::vector<TSASModule*>& KeptModules() {
    static auto* kept = new std::vector<TSASModule*>;
    return *kept;
}

const char* const kLeftBehindLine = "Ticketing worker did not end within the stop's bound; it is left behind";

// The module opened on a port that is not there (the protocol thread keeps
// trying it), its ticketing worker running, and the seams set so that the
// test decides when the worker's acceptor wait goes on and when the stop's
// bound passes:
// - the tick seam reads the test's clock, which only the worker's acceptor
//   waits move (each by its 100 ms) and, with clockRunsInTheJoin, the main
//   thread's own reads once the stop is past the protocol thread's join
//   (so the join of the ticketing worker sees its bound pass);
// - the worker's first acceptor wait holds until the stop has begun (or,
//   with holdUntilRelease, until the test releases it); every other pause
//   of any thread is a real sleep.
struct SASStop : SASAppTest {
    std::mutex m;
    std::condition_variable cv;
    uint32_t now = 1000;
    std::thread::id mainId, workerId;
    bool stopping = false, stopBegan = false, release = false;
    bool holdUntilRelease = false, clockRunsInTheJoin = false;
    int waits = 0;              // the worker's acceptor waits
    int acceptorAtRelease = 0;  // the acceptor's answer meanwhile (0 none)
    TSASChannel* ch = nullptr;
    TSASTicketing* tk = nullptr;
    std::atomic<int> payIns{0};

    void SetUp() override {
        SASAppTest::SetUp();
        mainId = std::this_thread::get_id();
        velmo::SetTickSource([this] { return tick(); });
        velmo::SetDelayHook([this](uint32_t ms) { pause(ms); });
        TSASTerminal t;
        t.ticketPayIn = [this](unsigned, unsigned, unsigned*, unsigned*) {
            payIns++;
            return true;
        };
        // The acceptor answers only when the test says so.
        t.ticketStack = [] { return true; };
        t.ticketReturn = [] { return true; };
        module->SetTerminal(t);
    }
    void TearDown() override {
        // Nothing holds the worker any more. One left behind still runs on
        // the seams and the module: it is waited for, and its module kept.
        Release();
        if (module && module->AnyLeftBehind()) {
            EXPECT_TRUE(WorkerEnds()) << "the worker left behind did not end";
            Keep();
        }
        velmo::ResetDelayHook();
        velmo::ResetTickSource();
        SASAppTest::TearDown();
    }

    uint32_t tick() {
        std::lock_guard<std::mutex> l(m);
        if (std::this_thread::get_id() == mainId && stopping) {
            if (!stopBegan) {
                stopBegan = true;
                cv.notify_all();
            }
            if (clockRunsInTheJoin && ch && !ch->ThreadRunning())
                now += 50;
        }
        return now;
    }
    void pause(uint32_t ms) {
        std::unique_lock<std::mutex> l(m);
        if (std::this_thread::get_id() != workerId) {
            l.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        if (ms == 100) {  // the acceptor wait's pause
            waits++;
            cv.notify_all();
            cv.wait(l, [this] { return release || (stopBegan && !holdUntilRelease); });
            now += ms;
            if (acceptorAtRelease) {
                module->SetTicketWaitingInBA(acceptorAtRelease);
                acceptorAtRelease = 0;
            }
        }
        l.unlock();
        std::this_thread::sleep_for(1ms);
    }

    void Open() {
        ASSERT_EQ(module->Open(), 0);
        ch = module->getChannelHND();
        ASSERT_NE(ch, nullptr);
        tk = ch->ticketing.get();
        ASSERT_TRUE(tk->WorkerRunning());
        std::lock_guard<std::mutex> l(m);
        workerId = tk->WorkerId();
    }
    // The main loop's turns (the worker's parameters and callbacks need
    // them) until done() holds; false when it did not within 30 s.
    bool TurnUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            app->Poll();
            // A module the application dropped is turned no more.
            if (module && app->GetModuleByName("SAS1") == module)
                module->Poll();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool WorkerWaits() {
        return TurnUntil([this] {
            std::lock_guard<std::mutex> l(m);
            return waits > 0;
        });
    }
    void Release() {
        std::lock_guard<std::mutex> l(m);
        release = true;
        cv.notify_all();
    }
    // The stop as `stop` runs it, under the test's own deadline.
    void Stop(const std::function<void()>& stop) {
        {
            std::lock_guard<std::mutex> l(m);
            stopping = true;
        }
        {
            rttest::TDeadline deadline(
                60000, [this] { Release(); }, "the stop");
            stop();
        }
        std::lock_guard<std::mutex> l(m);
        stopping = false;
    }
    bool WorkerEnds() {
        return TurnUntil([this] { return tk->WorkerEnded(); });
    }
    void Keep() {
        KeptModules().push_back(module);
        module = nullptr;
    }
    // Lines logged so far (handed over by a framework turn first).
    size_t Logged(const char* text) {
        app->Poll();
        return app->CountLogged(text);
    }
    uint32_t Now() {
        std::lock_guard<std::mutex> l(m);
        return now;
    }
};

}  // namespace

// The worker hands a ticket back (the link is down) and waits for the
// acceptor, which never answers; the stop begins meanwhile. That answer is
// of no use any more: the worker ends at once, within the stop's first part,
// and nothing is left behind.
TEST_F(SASStop, AWorkerWaitingForATicketHandedBackEndsWithinTheStop) {
    Open();
    module->SetTicketWaitingInBA(1);
    ch->ticket.ticketInEscrow.SetSafe("123456789012345678");
    ASSERT_TRUE(WorkerWaits()) << "the worker never handed the ticket back";
    EXPECT_EQ(module->IsTicketWaitingInBA(true), 1);
    const uint32_t t0 = Now();
    Stop([this] { module->Close(); });
    EXPECT_LT(Now() - t0, TSASModule::kCloseServeMs) << "the worker kept waiting into the stop";
    EXPECT_FALSE(module->AnyLeftBehind());
    EXPECT_EQ(module->getChannelHND(), nullptr);
    EXPECT_EQ(Logged(kLeftBehindLine), 0u);
    EXPECT_EQ(Logged("still busy"), 0u);
}

// The worker is stacking a ticket the host validated and the acceptor does
// not answer within the stop's bound. The stop leaves it behind: its channel
// is kept, what it asks of the module afterwards is refused (the player is
// not credited by a stopped terminal), and the application drops the module
// without freeing it, as the worker may still reach it.
struct LeftBehindCase {
    const char* name;
    bool byTheApplication;  // the stop is the application's (SystemDevices1), not the module's Close alone
};

void PrintTo(const LeftBehindCase& c, std::ostream* os) {
    *os << c.name;
}

struct SASStopLeftBehind : SASStop, ::testing::WithParamInterface<LeftBehindCase> {};

TEST_P(SASStopLeftBehind, TheWorkerKeepsItsChannelIsRefusedAndTheModuleIsNeverFreed) {
    const LeftBehindCase& c = GetParam();
    holdUntilRelease = clockRunsInTheJoin = true;
    app->SetParam(std::string(), "TICKET_REDEMPTION", "1", false);
    app->SetParam(std::string(), "TICKET_IN_LIMIT", "0", false);
    Open();
    module->SetTicketWaitingInBA(1);
    const TString number("123456789012345678");
    tk->TicketInAfter070(number);
    tk->TicketInAfter071(number, TString("500"), 0, TString("00000000"), 0);
    ch->ticket.redeemState = 6;  // the host acknowledged its answer
    ASSERT_TRUE(WorkerWaits()) << "the worker never stacked the ticket";

    auto applicationStop = [this] {
        auto* devices = new TSystemDevices;
        ASSERT_EQ(devices->Init(app.get(), "SystemDevices1", nullptr), 0);
        devices->Destroy();
    };
    Stop([&] {
        if (c.byTheApplication)
            applicationStop();
        else
            module->Close();
    });
    EXPECT_EQ(Logged(kLeftBehindLine), 1u);
    // Nothing touches the module before the worker does (a module freed under
    // it is then reported on its thread).
    ASSERT_TRUE(tk->LeftBehind());
    EXPECT_EQ(app->GetModuleByName("SAS1") == nullptr, c.byTheApplication);

    // The acceptor stacks the ticket meanwhile; the worker goes on to its end.
    {
        std::lock_guard<std::mutex> l(m);
        acceptorAtRelease = 2;
    }
    Release();
    ASSERT_TRUE(WorkerEnds());
    EXPECT_EQ(payIns.load(), 0) << "a worker left behind credited the player";
    EXPECT_EQ(Logged("was stacked but could not be credited"), 1u);
    EXPECT_TRUE(module->AnyLeftBehind());
    EXPECT_EQ(module->getChannelHND(), nullptr) << "the module holds no channel after its stop";
    if (!c.byTheApplication) {
        EXPECT_EQ(Logged("the workers' callbacks are refused"), 1u);
        Stop(applicationStop);
    }
    EXPECT_EQ(app->GetModuleByName("SAS1"), nullptr);
    Keep();
}

INSTANTIATE_TEST_SUITE_P(Stops, SASStopLeftBehind,
                         ::testing::Values(LeftBehindCase{"the application's stop", true},
                                           LeftBehindCase{"the module's Close alone", false}),
                         [](const ::testing::TestParamInfo<LeftBehindCase>& i) {
                             return i.param.byTheApplication ? std::string("ByTheApplication")
                                                             : std::string("ByCloseAlone");
                         });
