// Driver thread, states, game and wheel records.
#include "DriverFixture.h"

#include "framework/Seams.h"

using namespace linktest;
namespace zq = zqclientdrv;

// Init refuses a null host and any port below 1024; 1024 itself is the lowest port accepted.
TEST(DriverInit, RefusesLowPortsAndNullHost) {
    EXPECT_EQ(nullptr, zq::Init(static_cast<const char*>(nullptr), 6666));
    EXPECT_EQ(nullptr, zq::Init("127.0.0.1", 1023));
    void* h = zq::Init("127.0.0.1", 1024);
    ASSERT_NE(nullptr, h);
    zq::Destroy(h);
    zq::Destroy(nullptr);  // nothing happens
}

// A 300-character host name is cut rather than copied whole, so Init still returns a handle and
// Destroy still works.
TEST(DriverInit, LongHostIsCutNotOverflowed) {
    Sink sink;
    zq::TDriverOptions o = Options(sink);
    std::string longHost(300, 'a');
    void* h = zq::Init(longHost.c_str(), 1024, o);
    ASSERT_NE(nullptr, h);
    zq::Destroy(h);
}

TEST(DriverInit, FirstPollComesAfterTheInitPeriod) {
    Sink sink;
    FakeMaster master;
    // Driver time of the first GetGameState. The compare-exchange from 0 keeps only the first
    // call's time.
    std::atomic<uint32_t> first{0};
    master.On("GetGameState", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
        uint32_t zero = 0;
        first.compare_exchange_strong(zero, ScaledClock::Ticks(nullptr));
        r.setSize(7);
        for (int i = 0; i < 7; ++i)
            r[i] = 21;
        return true;
    });
    // The driver's sleeps, as it asks for them (a loaded machine may stretch
    // the real time between the turns, never the periods asked for).
    static std::mutex sleepsLock;
    // The sleep callback captures nothing, so it reaches this record and its lock through statics,
    // which are cleared first.
    static std::vector<uint32_t> sleeps;
    {
        std::lock_guard<std::mutex> g(sleepsLock);
        sleeps.clear();
    }
    zq::TDriverOptions o = Options(sink);
    // Records each requested sleep in microseconds, then sleeps it on the scaled clock so that
    // driver time still runs fast.
    o.sleep = [](void*, uint32_t us) {
        {
            std::lock_guard<std::mutex> g(sleepsLock);
            sleeps.push_back(us);
        }
        ScaledClock::Sleep(nullptr, us);
    };
    const uint32_t t0 = ScaledClock::Ticks(nullptr);
    Driver d(master.Port(), o);
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor([&] { return first.load() != 0; }));
    // Leaves 100 ticks of slack below the 2000 of the init turn.
    EXPECT_GE(first.load() - t0, 1900u);  // the init state's 2 s (driver time)
    std::vector<uint32_t> seen;
    {
        std::lock_guard<std::mutex> g(sleepsLock);
        seen = sleeps;
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(2000000u, seen[0]);  // one init turn of 2 s, then the poll state's 50 ms turns
    if (seen.size() > 1) {
        EXPECT_EQ(50000u, seen[1]);
    }
}

// A fresh driver with no answer yet reads phase 71, link down, and fallback values such as game 0,
// winning number -1 and status NO_DATA.
TEST(DriverGetters, InitialValuesBeforeFirstAnswer) {
    Sink sink;
    FakeMaster master;
    Driver d(master.Port(), Options(sink));
    // 71 is the same phase the error state forces in the tests below.
    EXPECT_EQ(71, zq::GamePhase(d));
    EXPECT_FALSE(zq::IsServerCommunicationOK(d));
    EXPECT_EQ(0, zq::GameID(d));
    EXPECT_EQ(-1, zq::GameWinNumber(d));
    EXPECT_EQ(100, zq::TimeLeftPercent(d));
    EXPECT_EQ("NO_DATA", zq::JackpotStatus(d));
    EXPECT_EQ(-1, zq::IsJackpotGame(d));
    EXPECT_EQ(100, zq::GetBonusSpinSuggestedMultiplicatorPercent(d));
    EXPECT_EQ(0, zq::GetGameResponseSize(d));
    EXPECT_TRUE(zq::IsZeroSlot(d));
    EXPECT_TRUE(zq::IsBlowEnabled(d));
    EXPECT_EQ(255, zq::CurrentWinNumber(d));
    EXPECT_EQ(0, zq::WheelSpeed(d));
    EXPECT_EQ(255, zq::MotorSpeedRegister(d));
    EXPECT_EQ(255, zq::ErrorCode(d));
    EXPECT_EQ(255, zq::CurrentSlot(d));
    EXPECT_EQ(0, zq::SerialNumber(d));
}

// A null handle gives its own fallbacks, which differ from a fresh driver's: link reported OK,
// game -1, status ERROR, serial 65535, and -1 from the setters.
TEST(DriverGetters, NullHandleValues) {
    EXPECT_TRUE(zq::IsServerCommunicationOK(nullptr));
    EXPECT_EQ(-1, zq::GetGameResponseSize(nullptr));
    EXPECT_EQ(-1, zq::GamePhase(nullptr));
    EXPECT_EQ(-1, zq::GameID(nullptr));
    EXPECT_EQ("ERROR", zq::JackpotStatus(nullptr));
    EXPECT_EQ(0, zq::IsJackpotGame(nullptr));
    EXPECT_TRUE(zq::IsZeroSlot(nullptr));
    EXPECT_TRUE(zq::IsSlot(nullptr));
    EXPECT_TRUE(zq::IsDoorOpen(nullptr));
    EXPECT_TRUE(zq::IsCoverOpen(nullptr));
    EXPECT_TRUE(zq::IsBallOnWheel(nullptr));
    EXPECT_TRUE(zq::IsBallRotating(nullptr));
    EXPECT_TRUE(zq::IsBallReady(nullptr));
    EXPECT_TRUE(zq::IsBlowEnabled(nullptr));
    EXPECT_EQ(65535, zq::SerialNumber(nullptr));
    EXPECT_EQ(255, zq::MotorSpeedRegister(nullptr));
    EXPECT_EQ(-1, zq::SetGamePollTime(nullptr, 150));
    EXPECT_EQ(-1, zq::SetBetFlag(nullptr));
}

// Options() sets no poll period, so the driver must neither poll nor count the missing answers
// toward the watchdog.
TEST(DriverPoll, WithoutPeriodsNoCallsAndNoErrorState) {
    Sink sink;
    FakeMaster master;
    Driver d(master.Port(), Options(sink));
    // 200 turns of 50 ms driver time: far beyond the watchdog's 51 turns.
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * 50 / ScaledClock::kScale + 200));
    EXPECT_EQ(0u, master.Calls().size());
    EXPECT_FALSE(zq::IsServerCommunicationOK(d));
    EXPECT_FALSE(sink.HasLog("zqclient: Communication error!"));
}

// Layout traced by this test: elements 0 to 6 are phase, time left, game id, winning number, full
// game time, full bet time and percent. Element 7 holds the door bits, 0 here, so no action is
// raised. Elements 8 to 12 are laps, blow time, speed at blow, lucky number and pot. Element 13 is
// the status string. Elements 14 to 18 are the jackpot, bonus spin, multiplier percent, free spin
// and start-pressed values.
TEST(DriverPoll, FullAnswerFillsEveryGetter) {
    Sink sink;
    FakeMaster master;
    master.On("GetGameState", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
        const int v[19] = {22, 14, 4711, 17, 60, 30, 45, 0, 9, 2500, 33, 17, 123456, 0, 1, 1, 150, 1, 1};
        r.setSize(19);
        for (int i = 0; i < 19; ++i)
            r[i] = v[i];
        r[13] = std::string("COUNTING");
        return true;
    });
    // Wheel layout: 0 flags, 1 winning number, 2 speed, 3 motor register, 4 cycles, 5 error code,
    // 7 slot, 8 motor speed index, 9 serial. Element 6 is sent but not checked.
    master.On("GetCylinderState", [](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
        const int v[10] = {0xA5, 32, 40, 77, 12, 3, 999, 19, 5, 300};
        r.setSize(10);
        for (int i = 0; i < 10; ++i)
            r[i] = v[i];
        return true;
    });
    Driver d(master.Port(), Options(sink));
    zq::SetGamePollTime(d, 150);
    zq::SetCylinderPollTime(d, 200);
    // Serial 44 can only come from the wheel answer, and the link flag from the game answer, so
    // both polls have been stored.
    ASSERT_TRUE(WaitFor([&] { return zq::IsServerCommunicationOK(d) && zq::SerialNumber(d) == 44; }));
    EXPECT_EQ(22, zq::GamePhase(d));
    EXPECT_EQ(14, zq::TimeLeft(d));
    EXPECT_EQ(4711, zq::GameID(d));
    EXPECT_EQ(17, zq::GameWinNumber(d));
    EXPECT_EQ(60, zq::FullGameTimeWas(d));
    EXPECT_EQ(30, zq::FullBetTimeWas(d));
    EXPECT_EQ(45, zq::TimeLeftPercent(d));
    EXPECT_EQ(9, zq::LastBallLapsCount(d));
    EXPECT_EQ(2500, zq::LastBlowTimeWas(d));
    EXPECT_EQ(33, zq::LastWheelSpeedAtBlow(d));
    EXPECT_EQ(17, zq::JackpotLuckyNumber(d));
    EXPECT_EQ(123456, zq::JackpotPotValueCents(d));
    EXPECT_EQ("COUNTING", zq::JackpotStatus(d));
    EXPECT_EQ(1, zq::IsJackpotGame(d));
    EXPECT_EQ(1, zq::IsBonusSpinGame(d));
    EXPECT_EQ(150, zq::GetBonusSpinSuggestedMultiplicatorPercent(d));
    EXPECT_EQ(1, zq::IsFreeSpinInNextGame(d));
    EXPECT_EQ(1, zq::WasStartButtonPressedByOtherClient(d));
    EXPECT_EQ(19, zq::GetGameResponseSize(d));
    // Wheel: flags 1010 0101
    EXPECT_TRUE(zq::IsZeroSlot(d));
    EXPECT_FALSE(zq::IsSlot(d));
    EXPECT_TRUE(zq::IsDoorOpen(d));
    EXPECT_FALSE(zq::IsCoverOpen(d));
    EXPECT_FALSE(zq::IsBallOnWheel(d));
    EXPECT_TRUE(zq::IsBallRotating(d));
    EXPECT_FALSE(zq::IsBallReady(d));
    EXPECT_TRUE(zq::IsBlowEnabled(d));
    EXPECT_EQ(32, zq::CurrentWinNumber(d));
    EXPECT_EQ(40, zq::WheelSpeed(d));
    EXPECT_EQ(77, zq::MotorSpeedRegister(d));
    EXPECT_EQ(12, zq::CyclesInGame(d));
    EXPECT_EQ(3, zq::ErrorCode(d));
    EXPECT_EQ(19, zq::CurrentSlot(d));
    EXPECT_EQ(5, zq::MotorSpeedIndex(d));
    EXPECT_EQ(44, zq::SerialNumber(d));  // low byte of 300
}

TEST(DriverPoll, ShorterAnswersKeepTheFieldsTheyDoNotCarry) {
    Sink sink;
    FakeMaster master;
    std::atomic<int> mode{0};
    master.On("GetGameState", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
        const int n = mode == 0 ? 13 : 7;  // 13 elements with the cupola open, then the seven of the layout
        r.setSize(n);
        for (int i = 0; i < n; ++i)
            r[i] = i + 1 + 10 * mode;
        // Element 7 set to 1 opens the cupola, raising its action once.
        if (n > 7)
            r[7] = 1;
        return true;
    });
    Driver d(master.Port(), Options(sink));
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor([&] { return zq::GetGameResponseSize(d) == 13; }));
    // Thirteen elements stop before the status at element 13, so the status and the jackpot flag
    // keep NO_DATA and -1.
    EXPECT_EQ("NO_DATA", zq::JackpotStatus(d));
    EXPECT_EQ(-1, zq::IsJackpotGame(d));
    // Element 12 of the mode 0 answer is 12 + 1 = 13.
    EXPECT_EQ(13, zq::JackpotPotValueCents(d));
    mode = 1;
    // Phase 11 is element 0 of the mode 1 answer, which shows that the 7-element answer was
    // stored.
    ASSERT_TRUE(WaitFor([&] { return zq::GetGameResponseSize(d) == 7 && zq::GamePhase(d) == 11; }));
    EXPECT_EQ(13, zq::GameID(d));
    EXPECT_EQ(14, zq::GameWinNumber(d));
    EXPECT_EQ(13, zq::JackpotPotValueCents(d));  // kept
    EXPECT_EQ(9, zq::LastBallLapsCount(d));      // kept
    // The cupola stays open: the shorter answer raised nothing.
    auto a = sink.Actions();
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ("zqdrvOpenCoupola", a[0]);
}

// The first n elements of an array (an array's own setSize never shrinks it).
static void Cut(XmlRpc::XmlRpcValue& r, int n) {
    XmlRpc::XmlRpcValue c;
    c.setSize(n);
    for (int i = 0; i < n; ++i)
        c[i] = r[i];
    r = c;
}

// A good 19-element answer: phase 22, game 100, winning number 5, cupola open.
static void GoodGameAnswer(XmlRpc::XmlRpcValue& r) {
    const int v[19] = {22, 14, 100, 5, 60, 30, 45, 1, 9, 2500, 33, 17, 5000, 0, 0, 0, 100, 0, 0};
    r.setSize(19);
    for (int i = 0; i < 19; ++i)
        r[i] = v[i];
    r[13] = std::string("COUNTING");
}

// Each case must leave the last whole answer in place and log its reason. A fresh master and sink
// per case keep the cases apart.
TEST(DriverPoll, AnswersThatAreNotWholeStoreNothingAndSayWhy) {
    struct Case {
        const char* what;
        std::function<void(XmlRpc::XmlRpcValue&)> spoil;
        const char* why;
    };
    // 65567 is 65536 + 31, so a cut to 16 bits would pass as the valid number 31. 32768, -32769
    // and 70000 lie outside a signed 16-bit value, and 256 is one past 8 bits.
    const std::vector<Case> cases = {
        {"empty array", [](XmlRpc::XmlRpcValue& r) { Cut(r, 0); }, "answer of 0 elements"},
        {"three elements", [](XmlRpc::XmlRpcValue& r) { Cut(r, 3); }, "answer of 3 elements"},
        {"six elements", [](XmlRpc::XmlRpcValue& r) { Cut(r, 6); }, "answer of 6 elements"},
        {"not an array", [](XmlRpc::XmlRpcValue& r) { r = 22; }, "answer is not an array"},
        {"winning number a string", [](XmlRpc::XmlRpcValue& r) { r[3] = std::string("26"); },
         "element 3 is not an int"},
        {"phase a double", [](XmlRpc::XmlRpcValue& r) { r[0] = 22.0; }, "element 0 is not an int"},
        {"last element a boolean", [](XmlRpc::XmlRpcValue& r) { r[18] = true; }, "element 18 is not an int"},
        {"status an int", [](XmlRpc::XmlRpcValue& r) { r[13] = 7; }, "element 13 is not a string"},
        {"winning number 65567", [](XmlRpc::XmlRpcValue& r) { r[3] = 65567; }, "element 3 = 65567 is outside -1..37"},
        {"winning number 38", [](XmlRpc::XmlRpcValue& r) { r[3] = 38; }, "element 3 = 38 is outside -1..37"},
        {"winning number -2", [](XmlRpc::XmlRpcValue& r) { r[3] = -2; }, "element 3 = -2 is outside -1..37"},
        {"phase over 16 bits", [](XmlRpc::XmlRpcValue& r) { r[0] = 32768; }, "element 0 = 32768 is outside"},
        {"time left under 16 bits", [](XmlRpc::XmlRpcValue& r) { r[1] = -32769; }, "element 1 = -32769"},
        {"percent over 16 bits", [](XmlRpc::XmlRpcValue& r) { r[6] = 70000; }, "element 6 = 70000"},
        {"door bits over 8 bits", [](XmlRpc::XmlRpcValue& r) { r[7] = 256; }, "element 7 = 256"},
        {"negative game id", [](XmlRpc::XmlRpcValue& r) { r[2] = -1; }, "element 2 = -1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Sink sink;
        FakeMaster master;
        std::atomic<bool> spoilt{false};
        master.On("GetGameState", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
            GoodGameAnswer(r);
            if (spoilt) {
                r[2] = 101;  // a new game whose answer must not be taken
                r[7] = 0;
                k.spoil(r);
            }
            return true;
        });
        Driver d(master.Port(), Options(sink));
        zq::SetGamePollTime(d, 150);
        ASSERT_TRUE(WaitFor([&] { return zq::GameID(d) == 100 && zq::IsServerCommunicationOK(d); }));
        spoilt = true;
        const size_t polls = master.Count("GetGameState");
        // Three more polls after the answer is spoilt give the driver several chances to take it
        // before the checks run.
        ASSERT_TRUE(WaitFor([&] { return master.Count("GetGameState") >= polls + 3; }));
        EXPECT_EQ(100, zq::GameID(d));
        EXPECT_EQ(5, zq::GameWinNumber(d));
        EXPECT_EQ(22, zq::GamePhase(d));
        EXPECT_EQ(19, zq::GetGameResponseSize(d));
        EXPECT_EQ("COUNTING", zq::JackpotStatus(d));
        EXPECT_EQ((std::vector<std::string>{"zqdrvOpenCoupola"}), sink.Actions());  // no close from a bad answer
        bool said = false;
        for (const std::string& line : sink.Logs())
            if (line.find("zqclient: GetGameState() answer refused: ") == 0 && line.find(k.why) != std::string::npos)
                said = true;
        EXPECT_TRUE(said) << "no log line with: " << k.why;
    }
}

// Spoilt answers carry 1 in every other element, so any stored field would drop from 32, 19 or 12
// to 1.
TEST(DriverPoll, WheelAnswersThatAreNotWholeStoreNothing) {
    struct Case {
        const char* what;
        int element;  // -1: cut to nine elements
        int value;
    } cases[] = {
        {"nine elements", -1, 0},  {"flags over 8 bits", 0, 256},     {"number over 8 bits", 1, 300},
        {"negative speed", 2, -1}, {"cycles over 16 bits", 4, 40000}, {"slot over 8 bits", 7, 256},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        Sink sink;
        FakeMaster master;
        std::atomic<bool> spoilt{false};
        master.On("GetCylinderState", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
            const int v[10] = {0xA5, 32, 40, 77, 12, 3, 999, 19, 5, 300};
            r.setSize(10);
            for (int i = 0; i < 10; ++i)
                r[i] = spoilt ? 1 : v[i];
            if (spoilt && k.element < 0)
                Cut(r, 9);
            else if (spoilt)
                r[k.element] = k.value;
            return true;
        });
        Driver d(master.Port(), Options(sink));
        zq::SetCylinderPollTime(d, 200);
        // A winning number of 32 shows that the first whole wheel answer was stored before any
        // spoiling.
        ASSERT_TRUE(WaitFor([&] { return zq::CurrentWinNumber(d) == 32; }));
        spoilt = true;
        const size_t polls = master.Count("GetCylinderState");
        ASSERT_TRUE(WaitFor([&] { return master.Count("GetCylinderState") >= polls + 3; }));
        EXPECT_EQ(32, zq::CurrentWinNumber(d));
        EXPECT_EQ(19, zq::CurrentSlot(d));
        EXPECT_EQ(12, zq::CyclesInGame(d));
        bool said = false;
        for (const std::string& line : sink.Logs())
            said = said || line.find("zqclient: GetCylinderState() answer refused: ") == 0;
        EXPECT_TRUE(said);
    }
}

// A refused answer must feed the watchdog like a missing one, and in the error state it must not
// count as the link coming back.
TEST(DriverErrorState, RefusedAnswersCountAsNoAnswerUntilTheyAreWholeAgain) {
    Sink sink;
    FakeMaster master;
    std::atomic<bool> whole{true};
    master.On("GetGameState", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
        GoodGameAnswer(r);
        // Three elements are refused as too short, so from here on the driver gets no usable
        // answer.
        if (!whole)
            Cut(r, 3);
        return true;
    });
    Driver d(master.Port(), Options(sink));
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor([&] { return zq::IsServerCommunicationOK(d) && zq::GameID(d) == 100; }));
    whole = false;
    ASSERT_TRUE(WaitFor([&] { return sink.HasLog("zqclient: Communication error!"); }, 10000));
    EXPECT_TRUE(sink.HasLog("zqclient main Watchdog occoured"));
    ASSERT_TRUE(WaitFor([&] { return zq::GamePhase(d) == 71; }));
    EXPECT_FALSE(zq::IsServerCommunicationOK(d));
    // Short answers in the error state do not bring the link back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // After 1.5 s of real time with only short answers, there is still no recovery line.
    EXPECT_FALSE(sink.HasLog("zqclient: Communication OK!"));
    whole = true;
    ASSERT_TRUE(WaitFor([&] { return sink.HasLog("zqclient: Communication OK!"); }, 10000));
    // Phase 22 again shows that answers are stored once the link is back.
    ASSERT_TRUE(WaitFor([&] { return zq::IsServerCommunicationOK(d) && zq::GamePhase(d) == 22; }));
}

// Bit 0 is the cupola, bit 1 the big door, bit 2 the small door and bit 3 the cash box. Each
// changed bit raises one action in that bit order, and an unchanged bit raises none.
TEST(DriverPoll, DoorChangesRaiseActionsInBitOrderOnce) {
    Sink sink;
    FakeMaster master;
    // 0x5 sets bits 0 and 2, so the first answer opens the cupola and the small door.
    std::atomic<int> doors{0x5};
    master.On("GetGameState", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
        r.setSize(8);
        for (int i = 0; i < 7; ++i)
            r[i] = 21;
        r[7] = doors.load();
        return true;
    });
    Driver d(master.Port(), Options(sink));
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor([&] { return master.Count("GetGameState") >= 3; }));
    // Three polls carrying the same bits raised those two actions only once.
    EXPECT_EQ((std::vector<std::string>{"zqdrvOpenCoupola", "zqdrvOpenSmallDoor"}), sink.Actions());
    doors = 0xA;  // cupola and small door close, big door and cash box open
    ASSERT_TRUE(WaitFor([&] { return sink.Actions().size() >= 6; }));
    // A short extra pause lets any duplicate action show before the list is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ((std::vector<std::string>{"zqdrvOpenCoupola", "zqdrvOpenSmallDoor", "zqdrvCloseCoupola",
                                        "zqdrvOpenBigDoor", "zqdrvCloseSmallDoor", "zqdrvOpenCashBox"}),
              sink.Actions());
}

// Two bet flags count once as 1 and the credit flag adds 2, so the first poll carries 3.
TEST(DriverPoll, ChangeFlagsAreSentOnceAsBetsPlusTwiceCredit) {
    Sink sink;
    FakeMaster master;
    master.SetGameState({21, 10, 100, -1, 60, 30, 50});
    Driver d(master.Port(), Options(sink));
    zq::SetBetFlag(d);
    zq::SetBetFlag(d);
    zq::SetCreditOnTableFlag(d);
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor([&] { return master.Count("GetGameState") >= 2; }));
    auto calls = master.Calls("GetGameState");
    ASSERT_EQ(1u, calls[0].params.size());
    EXPECT_EQ("i:3", calls[0].params[0]);
    // The first poll used up the flags, so the next one carries 0.
    EXPECT_EQ("i:0", calls[1].params[0]);
    zq::SetCreditOnTableFlag(d);
    // The credit flag on its own is sent as 2.
    ASSERT_TRUE(WaitFor([&] {
        for (auto& c : master.Calls("GetGameState"))
            if (c.params.size() == 1 && c.params[0] == "i:2")
                return true;
        return false;
    }));
}

// A period of 0 is taken as 1000 ms of driver time.
TEST(DriverPoll, ZeroPeriodMeansOneSecond) {
    std::mutex m;
    std::vector<uint32_t> at;  // driver time of each poll as the server saw it
    Sink sink;
    FakeMaster master;
    master.On("GetGameState", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
        {
            std::lock_guard<std::mutex> g(m);
            at.push_back(ScaledClock::Ticks(nullptr));
        }
        r.setSize(7);
        for (int i = 0; i < 7; ++i)
            r[i] = 21;
        return true;
    });
    Driver d(master.Port(), Options(sink));
    zq::SetGamePollTime(d, 0);
    // Four polls give three intervals to measure.
    ASSERT_TRUE(WaitFor([&] { return master.Count("GetGameState") >= 4; }, 10000));
    std::lock_guard<std::mutex> g(m);
    // Three periods of about 1000 ms (150 ms would give about 450); the slack
    // is for calls that a loaded machine answers late.
    EXPECT_GE(at[3] - at[0], 2000u);
}

// While GetGameState faults, the watchdog logs the error, forces phase 71 and clears the link
// flag. Once it answers again, the link returns and answers are stored.
TEST(DriverErrorState, WatchdogErrorStateAndRecovery) {
    Sink sink;
    FakeMaster master;
    std::atomic<bool> up{true};
    master.On("GetGameState", [&](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
        if (!up)
            return false;  // fault
        r.setSize(7);
        for (int i = 0; i < 7; ++i)
            r[i] = 22;
        return true;
    });
    Driver d(master.Port(), Options(sink));
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor([&] { return zq::IsServerCommunicationOK(d) && zq::GamePhase(d) == 22; }));
    up = false;
    ASSERT_TRUE(WaitFor([&] { return sink.HasLog("zqclient: Communication error!"); }, 10000));
    EXPECT_TRUE(sink.HasLog("zqclient main Watchdog occoured"));
    EXPECT_TRUE(sink.HasLog("zqclient: XMLRPC GetGameState() request failed."));
    // The error line is written just before the state flips: give the driver thread its turn.
    ASSERT_TRUE(WaitFor([&] { return zq::GamePhase(d) == 71; }));
    EXPECT_FALSE(zq::IsServerCommunicationOK(d));
    // Error-state attempts call GetGameState without a parameter.
    master.ClearCalls();
    up = true;
    ASSERT_TRUE(WaitFor([&] { return sink.HasLog("zqclient: Communication OK!"); }, 10000));
    // The line is written just before the flag is set.
    ASSERT_TRUE(WaitFor([&] { return zq::IsServerCommunicationOK(d); }));
    auto calls = master.Calls("GetGameState");
    // At least 11 of the calls made since the clear must carry no parameter; calls made after
    // recovery may carry one.
    ASSERT_GE(calls.size(), 11u);
    size_t bare = 0;
    for (auto& c : calls)
        if (c.params.empty())
            ++bare;
    EXPECT_GE(bare, 11u);
    // Back in the poll state: the answers are stored again.
    ASSERT_TRUE(WaitFor([&] { return zq::GamePhase(d) == 22; }));
}

// The silent server never answers. With 20 ms calls the driver must still reach the error state,
// and Destroy must return in bounded time.
TEST(DriverErrorState, HangingServerIsBoundedAndLeadsToTheErrorState) {
    Sink sink;
    SilentServer silent;
    auto t0 = std::chrono::steady_clock::now();
    {
        Driver d(silent.Port(), Options(sink, 20));
        zq::SetGamePollTime(d, 150);
        ASSERT_TRUE(WaitFor([&] { return sink.HasLog("zqclient: Communication error!"); }, 15000));
        // The line is written just before the phase is forced.
        EXPECT_TRUE(WaitFor([&] { return zq::GamePhase(d) == 71; }));
        // A synchronous call against the hanging server gives up.
        EXPECT_EQ(std::string("!timeout!"), zq::ExecuteBashScript(d, "echo hi", 100));
    }
    // Destroy returned: the thread was never stuck in a call.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
}

TEST(DriverErrorState, AStopEndsTheFiveSecondPauseOfTheErrorState) {
    // The driver's own sleeps (no sleep seam), on the scaled clock of the
    // other tests; every request after the error line is recorded.
    static std::mutex lock;
    // Delays in milliseconds asked for after the error line. The hook captures nothing, so it
    // reads these statics.
    static std::vector<uint32_t> asked;
    static bool afterError = false;
    {
        std::lock_guard<std::mutex> g(lock);
        asked.clear();
        afterError = false;
    }
    // Driver delays that reach this hook are scaled down by kScale to real time; only those after
    // the error line are recorded.
    velmo::SetDelayHook([](uint32_t ms) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (afterError)
                asked.push_back(ms);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / ScaledClock::kScale));
    });
    Sink sink;
    SilentServer silent;
    zq::TDriverOptions o = Options(sink, 20);
    // Clearing the seam makes the driver use its own delays, the ones the hook above sees.
    o.sleep = nullptr;
    {
        Driver d(silent.Port(), o);
        zq::SetGamePollTime(d, 150);
        ASSERT_TRUE(WaitFor([&] { return sink.HasLog("zqclient: Communication error!"); }, 30000));
        {
            std::lock_guard<std::mutex> g(lock);
            // From here on, each recorded delay belongs to the error state's pause or comes after
            // it.
            afterError = true;
        }
        // The error state's pause has begun once its first sleep is asked for.
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> g(lock);
            return !asked.empty();
        }));
    }  // Destroy: stop and join
    // Sum of the delays asked for between the error line and the stop.
    uint32_t total = 0;
    {
        std::lock_guard<std::mutex> g(lock);
        for (uint32_t ms : asked)
            total += ms;
    }
    // The hook is reset so that later tests get the plain delay.
    velmo::ResetDelayHook();
    // A thread that sleeps its whole 5 s pause in one piece asks for 5000 ms
    // after the line; one that looks at the stop between slices asks for far less.
    EXPECT_LT(total, 2500u);
}
