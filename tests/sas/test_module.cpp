// The SAS module frame: load failures, the callback rendezvous under
// threads, requests run on the main thread, the acceptor wait, meters,
// settings, parameters and the clock.
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "SASTestApp.h"
#include "framework/Seams.h"
#include "sas/SASMeters.h"
#include "support/Deadline.h"

using namespace std::chrono_literals;

namespace {
// Turns the app and the module once a millisecond until done() holds, and gives false if ms
// milliseconds pass first. The calling thread has to keep turning both, because the tests below
// show queued requests and gated callbacks running only while this thread is inside Poll.
template <class Pred>
bool turnUntil(sashost::TRigApp& app, TSASModule& m, Pred done, int ms = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        app.Poll();
        m.Poll();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
}  // namespace

using SASModuleTest = SASAppTest;

// Addresses 0 and -5 both make Init give -1. The module that is left still answers each entry
// point with a fixed value instead of acting: Open gives 0, the state is 2, pay-in is refused and
// Poll gives 0.
TEST_F(SASModuleTest, AddressOutsideRangeLeavesASafeFailedModule) {
    for (int8_t address : {int8_t(0), int8_t(-5)}) {
        TSASModule* bad = new TSASModule;
        TSASModuleConfig cfg{};
        snprintf(cfg.portName, sizeof cfg.portName, "%s", "/dev/null");
        cfg.address = address;
        EXPECT_EQ(bad->Init(app.get(), "SAS2", &cfg), -1);
        EXPECT_TRUE(bad->IsFailed());
        EXPECT_EQ(bad->Open(), 0);
        // State 2 is also what an unopened module reports (see StateBeforeOpen), so a failed
        // module reads as not loaded.
        EXPECT_EQ(bad->ChannelStateGet(nullptr), 2);
        unsigned before = 1, after = 1;
        EXPECT_FALSE(bad->_AFTPayIn(5, 0, 0, &before, &after));
        EXPECT_EQ(bad->MeterAdd(METER_CREDIT, 5), 0);  // the cache still counts; no callback is attempted
        bad->_PlaystationLockRequest();
        // The lock request queues no timed task on a failed module, so nothing is left for
        // app->Poll to run later.
        EXPECT_EQ(app->GetTimedTaskCount(), 0u);
        EXPECT_EQ(bad->Poll(), 0);
        // The module is ended through Destroy, not delete.
        bad->Destroy();
    }
    // Only the line for address 0 is waited for; the one for -5 is not checked.
    EXPECT_TRUE(app->WaitLogged("network address 0 is outside 1 to 127"));
    // A default module given no app refuses Load with -1.
    TSASModule none;
    EXPECT_EQ(none.Load(nullptr), -1);
}

// Before Open the state is 2 with the text "not loaded", and a null text pointer is accepted.
// Close with nothing open gives 0, and there is no channel handle yet.
TEST_F(SASModuleTest, StateBeforeOpen) {
    const char* text = nullptr;
    EXPECT_EQ(module->ChannelStateGet(&text), 2);
    EXPECT_STREQ(text, "not loaded");
    EXPECT_EQ(module->ChannelStateGet(nullptr), 2);
    EXPECT_FALSE(module->IsLinkDown());
    EXPECT_EQ(module->Close(), 0);
    EXPECT_EQ(module->getChannelHND(), nullptr);
}

TEST_F(SASModuleTest, CallbacksFromSASThreadsRunOnlyWhileMainThreadIsParked) {
    std::atomic<bool> mainInPoll{false}, payInRan{false}, printRan{false}, wrongPlace{false};
    TSASTerminal t;
    t.aftPayIn = [&](unsigned c, unsigned, unsigned, unsigned* b, unsigned* a) {
        // The callback must run while the main thread is inside Poll, yet OnMainThread must be
        // false. This shows the waiting SAS thread runs the callback itself while the main thread
        // is parked, instead of handing the work over to it.
        if (!mainInPoll.load() || module->OnMainThread())
            wrongPlace = true;
        *b = 0;
        *a = c;
        payInRan = true;
        return true;
    };
    t.printTicket = [&](TTicketData*, TString* result) {
        if (!mainInPoll.load() || module->OnMainThread())
            wrongPlace = true;
        result->SetValue("OK");
        printRan = true;
        return true;
    };
    module->SetTerminal(t);
    unsigned before = 9, after = 9;
    bool payResult = false, printResult = false;
    TString printText;
    // Two threads enter the gate at once, one with a pay-in and one with a ticket print, so
    // WaitingCount can reach 2.
    std::thread a([&] { payResult = module->_AFTPayIn(7, 0, 0, &before, &after); });
    std::thread b([&] { printResult = module->_TicketPrint(nullptr, &printText); });
    // Both callers reach the gate and wait there (however slowly their threads start).
    for (auto end = std::chrono::steady_clock::now() + 20s;
         module->WaitingCount() < 2 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    // Both callers must now be blocked in the gate before the main thread ever polls.
    EXPECT_EQ(module->WaitingCount(), 2);
    // A 20 ms pause gives a wrongly open gate time to let a callback through, which the two checks
    // below would catch.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(payInRan.load()) << "a callback ran while the main thread held the gate";
    EXPECT_FALSE(printRan.load());
    auto until = std::chrono::steady_clock::now() + 20s;
    // Poll is turned until both callbacks have run, and mainInPoll brackets each call so the
    // callbacks can tell whether they ran inside it.
    while ((!payInRan || !printRan) && std::chrono::steady_clock::now() < until) {
        mainInPoll = true;
        module->Poll();
        mainInPoll = false;
        std::this_thread::sleep_for(1ms);
    }
    a.join();
    b.join();
    EXPECT_TRUE(payResult);
    EXPECT_TRUE(printResult);
    // The pay-in callback set after to the 7 credits asked for, so the result came back through
    // the gate to the caller.
    EXPECT_EQ(after, 7u);
    EXPECT_STREQ(printText, "OK");
    EXPECT_FALSE(wrongPlace.load());
    // No caller is still counted as waiting once both have returned.
    EXPECT_EQ(module->WaitingCount(), 0);
}

// Four threads each add 25, which makes 100 meter adds pushed through the gate while the main
// thread turns.
TEST_F(SASModuleTest, ManyThreadsThroughTheGateAllServed) {
    std::atomic<int> inside{0}, maxInside{0}, calls{0};
    TSASTerminal t;
    t.meterAdd = [&](unsigned short, unsigned long long) {
        int now = ++inside;
        if (now > maxInside)
            maxInside = now;
        // The 200 µs sleep widens each callback, so two callbacks inside the gate at once would
        // show up in maxInside.
        std::this_thread::sleep_for(200us);
        inside--;
        calls++;
        return 0;
    };
    module->SetTerminal(t);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&] {
            for (int k = 0; k < 25; k++)
                module->MeterAdd(METER_TOTAL_IN, 1);
        });
    EXPECT_TRUE(turnUntil(
        *app, *module, [&] { return calls.load() == 100; }, 10000));
    for (auto& th : threads)
        th.join();
    // A maximum of 1 shows the gate lets only one callback run at a time.
    EXPECT_EQ(maxInside.load(), 1);
    unsigned long long v = 0;
    module->MeterGet(METER_TOTAL_IN, &v);
    // The cached meter counted every add as well, 4 × 25 = 100.
    EXPECT_EQ(v, 100u);
}

// On the main thread the callback runs before MeterAdd returns, with no Poll needed.
TEST_F(SASModuleTest, MainThreadPassesTheGateAtOnce) {
    int added = 0;
    TSASTerminal t;
    t.meterAdd = [&](unsigned short id, unsigned long long n) {
        added += static_cast<int>(n) + id * 0;
        return 0;
    };
    module->SetTerminal(t);
    EXPECT_EQ(module->MeterAdd(METER_BILL_DROP, 3), 0);
    EXPECT_EQ(added, 3);
}

// From a SAS thread the lock request returns 0 at once and only queues the work. The callback runs
// later, once, on the thread that turns the app.
TEST_F(SASModuleTest, RequestsFromSASThreadsRunOnceOnTheMainThread) {
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    TSASTerminal t;
    t.playstationLock = [&] {
        ranOn = std::this_thread::get_id();
        runs++;
        return 0;
    };
    module->SetTerminal(t);
    std::thread sas([&] { EXPECT_EQ(module->_PlaystationLockRequest(), 0); });
    sas.join();
    // The request thread has already ended here, yet nothing has run, so the work waits for the
    // main thread.
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(turnUntil(*app, *module, [&] { return runs.load() == 1; }));
    // More polls after the run show the request is not repeated.
    for (int i = 0; i < 5; i++) {
        std::this_thread::sleep_for(2ms);
        app->Poll();
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// A handpay returns 1 and sets the AFT lock at once. Its queued work then runs the lock callback
// before the handpay callback.
TEST_F(SASModuleTest, HandpayQueuesTheAFTLockFirst) {
    std::vector<std::string> order;
    TSASTerminal t;
    t.aftLock = [&] {
        order.push_back("lock");
        return 0;
    };
    t.doHandpay = [&] { order.push_back("handpay"); };
    module->SetTerminal(t);
    EXPECT_EQ(module->_DoHandpay(), 1);
    EXPECT_TRUE(module->IsAFTLock());
    EXPECT_TRUE(turnUntil(*app, *module, [&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"lock", "handpay"}));
}

// A pay-out the terminal refuses still clears the AFT lock at once and queues one unlock callback.
// Null before and after pointers are accepted here.
TEST_F(SASModuleTest, FailedPayOutStillUnlocks) {
    std::atomic<int> unlocks{0};
    TSASTerminal t;
    t.aftPayOut = [](unsigned, unsigned, unsigned, unsigned*, unsigned*) { return false; };
    t.aftUnlock = [&] {
        unlocks++;
        return 0;
    };
    module->SetTerminal(t);
    module->_AFTLock();
    EXPECT_FALSE(module->_AFTPayOut(1, 0, 0, nullptr, nullptr));
    EXPECT_FALSE(module->IsAFTLock());
    EXPECT_TRUE(turnUntil(*app, *module, [&] { return unlocks.load() == 1; }));
}

// The acceptor wait is timed on the fake clock, which records each delay asked for, so no real
// time passes.
TEST_F(SASModuleTest, AcceptorWaitOnASASThread) {
    velmo::FakeClock clock;
    clock.Install();
    auto onThread = [&](int state) {
        module->SetTicketWaitingInBA(state);
        bool r = true;
        // The stack call runs on its own thread, since only a non-main thread waits (the
        // main-thread case is the next test).
        std::thread th([&] { r = module->_Ticket_BA_Stack(); });
        th.join();
        return r;
    };
    // State 0 means nothing is waiting in the acceptor, so the call fails at once without a single
    // delay.
    EXPECT_FALSE(onThread(0));
    EXPECT_TRUE(clock.Delays().empty());
    // State 2 succeeds, and afterwards the state reads 0.
    EXPECT_TRUE(onThread(2));
    EXPECT_EQ(module->IsTicketWaitingInBA(true), 0);
    clock.ClearDelays();
    // State 1 never changes, so the call gives up after 200 waits of 100 ms each, 20 s on the fake
    // clock.
    EXPECT_FALSE(onThread(1));
    EXPECT_EQ(clock.Delays(), std::vector<uint32_t>(200, 100));
}

// On the main thread a return with a ticket in the acceptor gives false within a second instead of
// waiting. The ticketReturn callback runs later through the polls and leaves the state at 3.
TEST_F(SASModuleTest, TicketReturnOnTheMainThreadDoesNotWait) {
    std::atomic<int> returns{0};
    TSASTerminal t;
    t.ticketReturn = [&] {
        returns++;
        module->SetTicketWaitingInBA(3);
        return true;
    };
    module->SetTerminal(t);
    module->SetTicketWaitingInBA(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(module->_Ticket_BA_Return());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(turnUntil(*app, *module, [&] { return returns.load() == 1; }));
    EXPECT_EQ(module->IsTicketWaitingInBA(false), 3);
}

// The meter cache: a fresh credit meter equals "0". Ids above 1000 are refused with -1, while 1000
// itself is accepted.
TEST_F(SASModuleTest, MeterCache) {
    int callbacks = 0;
    TSASTerminal t;
    t.meterAdd = [&](unsigned short, unsigned long long) { return ++callbacks; };
    module->SetTerminal(t);
    EXPECT_TRUE(module->MeterEqual(METER_CREDIT, TString("0")));
    EXPECT_FALSE(module->MeterEqual(1001, TString("0")));
    // Adding 0 gives -2 and makes no callback.
    EXPECT_EQ(module->MeterAdd(METER_CREDIT, 0), -2);
    // The meter is set to the largest value, so adding 1 would overflow; the add is refused with
    // -2 and the value stays where it was.
    EXPECT_EQ(module->MeterCacheSet(500, ~0ULL), 1);
    EXPECT_EQ(module->MeterAdd(500, 1), -2);
    unsigned long long v = 0;
    module->MeterGet(500, &v);
    EXPECT_EQ(v, ~0ULL);
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(module->MeterAdd(1001, 5), -1);
    EXPECT_EQ(module->MeterGet(1001, &v), -1);
    // Id 1000 passes the range check, so this is the first add that reaches the terminal callback.
    EXPECT_EQ(module->MeterAdd(1000, 5), 0);
    EXPECT_EQ(callbacks, 1);
    module->MeterCacheSet(7, 1234567890123ULL);
    TString text;
    // Reading into a TString gives the full 64-bit value as decimal digits.
    EXPECT_EQ(module->MeterGet(7, &text), 0);
    EXPECT_STREQ(text, "1234567890123");
    int resets = 0;
    t.meterReset = [&](unsigned short) { return ++resets; };
    module->SetTerminal(t);
    // A reset runs the terminal's reset callback once and sets the cached meter back to "0".
    EXPECT_EQ(module->MeterReset(7), 0);
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(module->MeterEqual(7, TString("0")));
}

// With no pay callbacks set, the defaults move the cached credit: a pay-in of 10 + 20 + 30 = 60
// takes 100 to 160, and a ticket pay-out of 50 + 10 = 60 takes it back to 100. Each move prints
// its total.
TEST_F(SASModuleTest, DefaultPayCallbacksMoveTheCachedCredit) {
    testing::internal::CaptureStdout();
    unsigned before = 0, after = 0;
    module->MeterCacheSet(METER_CREDIT, 100);
    EXPECT_TRUE(module->_AFTPayIn(10, 20, 30, &before, &after));
    EXPECT_EQ(before, 100u);
    EXPECT_EQ(after, 160u);
    EXPECT_TRUE(module->_TicketPayOut(50, 10, &before, &after));
    EXPECT_EQ(after, 100u);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("AFT PAY IN: 60 "), std::string::npos);
    EXPECT_NE(out.find("TICKET PAY OUT: 60 "), std::string::npos);
}

TEST_F(SASModuleTest, Settings) {
    unsigned char codes[21];
    // EnabledDenomiGet gives the count of codes it wrote; by default that is one code, 1.
    EXPECT_EQ(module->EnabledDenomiGet(codes), 1);
    EXPECT_EQ(codes[0], 1);
    unsigned char many[21];
    for (int i = 0; i < 21; i++)
        many[i] = static_cast<unsigned char>(i + 1);
    // Twenty-one codes are refused and the old list stays, so 20 is the most accepted.
    module->EnabledDenomiSet(many, 21);
    EXPECT_EQ(module->EnabledDenomiGet(codes), 1);
    module->EnabledDenomiSet(many, 20);
    EXPECT_EQ(module->EnabledDenomiGet(codes), 20);
    const unsigned char gap[] = {1, 0, 5};
    // A list with a 0 inside reads back as one code, and a null buffer gives -1.
    module->EnabledDenomiSet(gap, 3);
    EXPECT_EQ(module->EnabledDenomiGet(codes), 1);
    EXPECT_EQ(module->EnabledDenomiGet(nullptr), -1);

    // A 45-character serial is cut to 40. The 'E' at index 39 shows the last character is kept,
    // and the 'x' fill shows the copy is terminated.
    std::string serial(45, 'S');
    serial[39] = 'E';
    module->MachineSerialNumberSet(serial.c_str());
    char out[64];
    memset(out, 'x', sizeof out);
    module->MachineSerialNumberGet(out);
    EXPECT_EQ(std::string(out), serial.substr(0, 40));

    struct {
        double v;
        int code;
    } denoms[] = {{0.03, 24}, {0.15, 25}, {0.07, 0}, {0.01, 1}, {5000.0, 22}, {0.0005, 31}};
    for (auto& d : denoms)
        EXPECT_EQ(TSASModule::DenomiToSASCode(d.v), d.code) << d.v;
    // The first two pairs of digits swap places and slashes go between the parts.
    EXPECT_STREQ(module->TicketFormatDate(TString("07042025")), "04/07/2025");
}

TEST_F(SASModuleTest, MoneyTexts) {
    // Cents print with two decimals. With the currency flag a space and BILL_CURRENCY follow, so
    // an unset currency leaves a bare trailing space.
    EXPECT_STREQ(module->FormatToCurrency(5, false), "0.05");
    EXPECT_STREQ(module->FormatToCurrency(5, true), "0.05 ");
    app->SetParam(std::string(), "BILL_CURRENCY", "EUR", false);
    EXPECT_STREQ(module->FormatToCurrency(5, true), "0.05 EUR");
    struct {
        unsigned cents;
        // Whole units come out as words, with none left out when zero, and cents as words or "NO
        // CENTS". For example, 250 gives TWO, EURO, FIFTY CENTS.
        const char* want;
    } cases[] = {{250, "TWO EURO AND FIFTY CENTS"},
                 {200, "TWO EURO AND NO CENTS"},
                 {50, "EURO AND FIFTY CENTS"},
                 {0, "EURO AND NO CENTS"}};
    for (auto& c : cases) {
        TString words;
        EXPECT_EQ(module->AmountToWords(c.cents, &words), 1);
        EXPECT_STREQ(words, c.want) << c.cents;
    }
    // A currency code with no words of its own is used as it stands.
    app->SetParam(std::string(), "BILL_CURRENCY", "XYZ", false);
    TString words;
    module->AmountToWords(100, &words);
    EXPECT_STREQ(words, "ONE XYZ AND NO CENTS");
}

// Rows the ticketing makes on first use are missing on a fresh terminal: no
// error line; any other missing parameter is logged.
TEST_F(SASModuleTest, RowsMadeOnFirstUseAreNoErrorWhenMissing) {
    // These three rows read as missing and log nothing.
    TString value;
    for (const char* name : {"VALIDATION_RECORD_0", "VALIDATION_RECORD_30", "PRINTED_TICKET_RECORD"})
        EXPECT_FALSE(module->ParamGet(TString(name), &value)) << name;
    // Any other missing name logs a warning.
    EXPECT_FALSE(module->ParamGet(TString("VALIDATION_RECORDS_USED"), &value));
    ASSERT_TRUE(app->WaitLogged("SAS WARNING: PARAM VALIDATION_RECORDS_USED does not exist"));
    // Lines reach the log in order: the reads before it logged nothing.
    for (const std::string& line : app->Lines()) {
        EXPECT_EQ(line.find("VALIDATION_RECORD_"), std::string::npos) << line;
        EXPECT_EQ(line.find("PRINTED_TICKET_RECORD"), std::string::npos) << line;
    }
}

TEST_F(SASModuleTest, Parameters) {
    TString value("untouched");
    // A missing parameter leaves the output untouched and logs a warning; it compares equal to the
    // empty string.
    EXPECT_FALSE(module->ParamGet(TString("NO_SUCH_PARAM"), &value));
    EXPECT_STREQ(value, "untouched");
    EXPECT_TRUE(module->ParamEqual(TString("NO_SUCH_PARAM"), TString("")));
    EXPECT_TRUE(app->WaitLogged("SAS WARNING: PARAM NO_SUCH_PARAM does not exist"));
    app->values["AFT_LIMIT"] = "12abc";
    app->values["AFT_WORDS"] = "abc";
    unsigned n = 99;
    // Numeric reads take the leading digits, "12abc" giving 12, and text with no digits reads as
    // 0; both count as found.
    EXPECT_TRUE(module->ParamGet(TString("AFT_LIMIT"), &n));
    EXPECT_EQ(n, 12u);
    EXPECT_TRUE(module->ParamGet(TString("AFT_WORDS"), &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(module->ParamSet(TString("AFT_TRANSFER_STATUS"), TString("1"), false, true));
    TString seen;
    // A value set on the main thread is read back from another thread.
    std::thread other([&] { module->ParamGet(TString("AFT_TRANSFER_STATUS"), &seen); });
    other.join();
    EXPECT_STREQ(seen, "1");
    EXPECT_TRUE(module->ParamEqual(TString("AFT_TRANSFER_STATUS"), TString("1")));
}

TEST_F(SASModuleTest, ClockIsSetWithoutAShellAndOnlyFromValidDigits) {
    const char* had = getenv("RT_NO_CLOCK_SET");
    const std::string old = had ? had : "";
    // The variable is cleared so the date command goes to the recorder instead of only being
    // printed.
    unsetenv("RT_NO_CLOCK_SET");
    velmo::CommandRecorder rec(0);
    rec.Install();
    // The date 12312098 and time 235959 become the date argument MMDDhhmmYYYY.ss, that is 1231
    // 2359 2098 .59, passed as an argv with no shell command string.
    EXPECT_EQ(module->SetTime(TString("12312098"), TString("235959")), 1);
    ASSERT_EQ(rec.Argvs().size(), 1u);
    EXPECT_EQ(rec.Argvs()[0], (std::vector<std::string>{"/bin/date", "123123592098.59"}));
    EXPECT_TRUE(rec.Commands().empty());
    struct {
        const char* date;
        const char* time;
    } bad[] = {{"13312098", "235959"}, {"12322098", "235959"}, {"12312098", "245959"},
               {"12312098", "23595"},  {"1231209a", "235959"}, {"12312098", "23;rm -"},
               // outside the start-up clock's window: before this program was built, from 2100 on
               {"12312024", "235959"}, {"01011970", "000000"}, {"01012100", "000001"}};
    for (auto& b : bad)
        EXPECT_EQ(module->SetTime(TString(b.date), TString(b.time)), 0) << b.date << " " << b.time;
    EXPECT_EQ(rec.Argvs().size(), 1u);
    EXPECT_TRUE(app->WaitLogged("clock not set"));

    // Under RT_NO_CLOCK_SET the command is printed, never run.
    setenv("RT_NO_CLOCK_SET", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(module->SetTime(TString("06152098"), TString("120000")), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rec.Argvs().size(), 1u);
    EXPECT_NE(out.find("Clock not set (RT_NO_CLOCK_SET): /bin/date 061512002098.00"), std::string::npos) << out;
    if (had)
        setenv("RT_NO_CLOCK_SET", old.c_str(), 1);
    else
        unsetenv("RT_NO_CLOCK_SET");
}

TEST_F(SASModuleTest, GetTimeFormatsTheWallClock) {
    velmo::SetNowSource([] { return static_cast<time_t>(1735689599); });  // 31.12.2024 23:59:59 UTC
    setenv("TZ", "UTC", 1);
    tzset();
    TString date, time;
    // The wall clock comes out as MMDDYYYY and hhmmss.
    module->GetTime(&date, &time);
    velmo::ResetNowSource();
    EXPECT_STREQ(date, "12312024");
    EXPECT_STREQ(time, "235959");
}

// A worker that keeps asking the main thread (each callback slow, as on a
// slow database) and sees its stop late or never is not waited for without
// a bound: its callbacks are served for the stop's first part, then refused
// (it ends at its next look at its flag), and one that still does not end is
// left behind with a log line.
TEST_F(SASModuleTest, AWorkerThatKeepsAskingTheMainThreadIsJoinedWithinTheStopsBound) {
    // Each case is a worker that calls InGate with 300 ms callbacks and counts refusals. Its loop
    // ends at calls, or only when released.
    struct Case {
        const char* name;
        int calls;  // callbacks before it looks at its stop; -1 never
    } cases[] = {{"sees its stop after 40 slow callbacks", 40}, {"never ends by itself", -1}};
    // The bound is the serve and leave parts of the stop plus 1.5 s slack.
    const auto bound = std::chrono::milliseconds(TSASModule::kCloseServeMs + TSASModule::kCloseLeaveMs + 1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> finished{false}, release{false}, exited{false};
        std::atomic<int> served{0}, refused{0};
        std::thread worker([&] {
            for (int i = 0; !release.load() && (c.calls < 0 || i < c.calls); i++) {
                const bool ran = module->InGate([&] {
                    std::this_thread::sleep_for(300ms);
                    served++;
                    return true;
                });
                if (!ran) {
                    refused++;
                    std::this_thread::sleep_for(10ms);
                }
            }
            finished = true;
            exited = true;
        });
        const auto t0 = std::chrono::steady_clock::now();
        {
            // If the join is still stuck after 40 s, the deadline releases the worker so the test
            // can end.
            rttest::TDeadline deadline(
                40000, [&] { release = true; }, "the join");
            module->JoinWorker(worker, finished, "busy worker");
        }
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_LT(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_GT(served.load(), 0) << "served while the stop waits";
        EXPECT_GT(refused.load(), 0) << "refused once the stop's first part is over";
        // The std::thread is no longer joinable even when the worker was left running, so
        // JoinWorker has let go of it.
        EXPECT_FALSE(worker.joinable());
        if (c.calls < 0) {
            EXPECT_TRUE(app->WaitLogged("busy worker did not end within the stop's bound; it is left behind"));
            // The released worker ends only after its current callback is served, so the main
            // thread keeps turning until it does.
            release = true;  // it ends once its callback in the gate is served
            EXPECT_TRUE(turnUntil(*app, *module, [&] { return exited.load(); }, 5000));
        } else {
            EXPECT_TRUE(finished.load());
        }
    }
}

// The stop's workers (the AFT worker and the ticketing worker) both keep
// asking the main thread, each callback slow: they share the one budget that
// began with the stop, so the whole stop ends within it, not within one
// budget per worker.
TEST_F(SASModuleTest, TwoWorkersThatKeepAskingTheMainThreadShareTheStopsOneBudget) {
    struct Case {
        const char* name;
        int calls;  // callbacks before a worker looks at its stop; -1 never
    } cases[] = {{"they see their stop after 40 slow callbacks", 40}, {"they never end by themselves", -1}};
    // Two workers share one stop, so the bound adds only kCloseLastMs to the single serve and
    // leave budget.
    const auto bound = std::chrono::milliseconds(TSASModule::kCloseServeMs + TSASModule::kCloseLeaveMs +
                                                 TSASModule::kCloseLastMs + 1500);
    const char* names[] = {"AFT worker", "Ticketing worker"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> release{false};
        std::atomic<bool> finished[2] = {{false}, {false}}, exited[2] = {{false}, {false}};
        std::atomic<int> served[2] = {{0}, {0}}, refused[2] = {{0}, {0}};
        std::thread workers[2];
        for (int w = 0; w < 2; w++)
            workers[w] = std::thread([&, w] {
                for (int i = 0; !release.load() && (c.calls < 0 || i < c.calls); i++) {
                    const bool ran = module->InGate([&] {
                        std::this_thread::sleep_for(300ms);
                        served[w]++;
                        return true;
                    });
                    if (!ran) {
                        refused[w]++;
                        std::this_thread::sleep_for(10ms);
                    }
                }
                finished[w] = true;
                exited[w] = true;
            });
        // Both are at work before the stop begins.
        ASSERT_TRUE(turnUntil(*app, *module, [&] { return served[0].load() > 0 && served[1].load() > 0; }));
        const auto t0 = std::chrono::steady_clock::now();
        {
            rttest::TDeadline deadline(
                60000, [&] { release = true; }, "the stop");
            // The budget is opened once by BeginStop, both joins run under it, and EndStop closes
            // it.
            module->BeginStop();
            for (int w = 0; w < 2; w++)
                module->JoinWorker(workers[w], finished[w], names[w]);
            module->EndStop();
        }
        const long long took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(took, bound.count()) << "the whole stop, both workers";
        for (int w = 0; w < 2; w++) {
            EXPECT_GT(refused[w].load(), 0) << names[w] << " refused once the stop's first part is over";
            EXPECT_FALSE(workers[w].joinable()) << names[w];
        }
        if (c.calls < 0) {
            for (const char* name : names)
                EXPECT_TRUE(app->WaitLogged(std::string(name) + " did not end within the stop's bound"));
            release = true;  // they end once their callbacks in the gate are served
            EXPECT_TRUE(turnUntil(*app, *module, [&] { return exited[0].load() && exited[1].load(); }, 5000));
        }
    }
}

// Parameter stores made while the stop serves a worker (the queue, here each
// store slow as on a slow database) end with the stop's wait: the join keeps
// its bound, and a value not stored then stays queued, stored later.
TEST_F(SASModuleTest, StoresMadeWhileTheStopWaitsForAWorkerKeepItsBound) {
    std::atomic<int> stores{0};
    std::set<std::string> stored;
    // Each store sleeps 200 ms, so 60 queued stores would take 12 s, far over the join's bound.
    app->onStore = [&](const std::string& name) {
        std::this_thread::sleep_for(200ms);
        stored.insert(name);
        stores++;
    };
    // The last argument queues each value for storing instead of storing it at once.
    for (int i = 0; i < 60; i++)
        app->SetParam(std::string(), "SLOW_" + std::to_string(i), "x", true);
    std::atomic<bool> finished{false}, release{false};
    std::atomic<int> served{0};
    std::thread worker([&] {
        // The worker makes at most 40 callbacks of 100 ms and backs off 10 ms after each refusal.
        for (int i = 0; !release.load() && i < 40; i++)
            if (module->InGate([&] {
                    std::this_thread::sleep_for(100ms);
                    served++;
                    return true;
                }))
                continue;
            else
                std::this_thread::sleep_for(10ms);
        finished = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    {
        rttest::TDeadline deadline(
            60000, [&] { release = true; }, "the join");
        module->JoinWorker(worker, finished, "worker");
    }
    const long long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, TSASModule::kCloseServeMs + TSASModule::kCloseLeaveMs + 1500);
    // Fewer than 60 stores shows the join stopped serving the queue when its wait ended.
    EXPECT_LT(stores.load(), 60) << "every store was waited for";
    // The store is made quick before the queue is run out, so every value still queued is stored.
    app->onStore = [&](const std::string& name) { stored.insert(name); };
    EXPECT_TRUE(app->StoreQueued());
    // All 60 names are stored in the end, so a store left out of the join's wait stays queued and
    // is not lost.
    EXPECT_EQ(stored.size(), 60u) << "a value was lost";
}
