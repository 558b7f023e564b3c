// The admin key system on the stand-in database: key list and log-in, lock-out,
// rights, reader events, key programming, and the attendant pay-out, pay-in
// and hand-pay booked through the game client.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <chrono>
#include <thread>

#include "MoneyStation.h"
#include "devices/AdminKeySystem.h"
#include "devices/HumanInputDevices.h"
#include "framework/Seams.h"
#include "sim/devices/KeySims.h"
#include "support/StallingRelay.h"

using namespace moneytest;

namespace {

// The key reader side of "HID1": the key code the reader holds and the beeps.
class ReaderHID : public THumanInputDevices {
public:
    std::array<unsigned char, 8> code{};
    short index = 1;
    int answer = 0;
    std::vector<int> beeps;
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
    int GetKeyCode(short* KeyIndex, unsigned char* KeyCode) override {
        *KeyIndex = index;
        std::memcpy(KeyCode, code.data(), code.size());
        return answer;
    }
    int Beep(int t) override {
        beeps.push_back(t);
        return 0;
    }
    void SetAutoBeep(bool) override {}
    int StartTouchCalibration() override { return 0; }
    int PeriodicalTouchReset() override { return 0; }
    int SaveCalibration() override { return 0; }
    int CancelCalibration() override { return 0; }
    int OpenSmallDoor() override { return 0; }
    int OpenBigDoor() override { return 0; }
    int ThirdChannelKeyboard() override { return 0; }
    int GetKeyboardType() override { return 0; }
};

const std::string kKeyA = "11-22-33-44-55-66-77";
const std::string kKeyB = "101-102-103-104-105-106-107";

// The bounds of a connect and of a call where the test is not about them: a
// loaded machine's server may take seconds to accept a connection or to
// answer a call. A test that has the database taken as silent when it does
// not answer gives the calls of that step the usual 3 s.
const int kLoadedConnectS = 60;
const int kLoadedCallMs = 30000;
const int kUsualCallMs = 3000;
// How long a wait for an event gives it before the test fails: far above
// any read of the key list, also one of some 140 answers each 40 ms late on
// a loaded machine.
const int kGiveUpS = 300;

struct KeyWorld {
    Station s;
    ReaderHID hid;
    TAdminKeySystemObject keys;
    velmo::FakeClock clock{1000};

    explicit KeyWorld(const std::string& ip) : s(ip) {
        s.db.ConnectTimeout = kLoadedConnectS;
        s.db.CallBoundMs = kLoadedCallMs;
        clock.Install();
        s.app.Record({"OnAdminKeyIn", "OnAdminKeyOut", "HideAdminMenu", "OnAttendantPayout", "OnAttendantHandpayDone",
                      "OnAttendantCancelPayout", "OnAttendantHandpayCanceled", "OnAttendantPayin"});
    }
    ~KeyWorld() { keys.Unload(); }
    ::testing::AssertionResult Start() {
        auto r = s.Start();
        if (!r)
            return r;
        hid.Init(&s.app, "HID1", nullptr);
        keys.Init(&s.app, "AdminKeySystem1", nullptr);
        if (keys.Load(nullptr) != 0)
            return ::testing::AssertionFailure() << "key system";
        return ::testing::AssertionSuccess();
    }
    // The call bound of the station's service (which the key list's reading
    // thread takes at each read) and of its open connection.
    void CallBound(int ms) {
        s.db.CallBoundMs = ms;
        if (rtdb::Database* d = s.db.Database()) {
            d->SetCallBound(ms);
            d->SetCloseBound(ms);
        }
    }
    void Turn() {
        s.app.ProcessActions();
        s.app.TLogManager::Poll();
    }
    std::vector<std::string> Actions() {
        Turn();
        auto out = s.app.ActionNames();
        s.app.actions.clear();
        return out;
    }
    int Feed(SDL_Event e) { return keys.Ioctl(1, reinterpret_cast<unsigned long>(&e)); }
};

SDL_Event KeyDown(SDLKey k) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    return e;
}

// A station parameter row in the given database.
void SetRowIn(const rttest::TestDatabase& db, const std::string& ip, const std::string& name, const std::string& text,
              long number = 0) {
    const rttest::SqlOutput out = db.RunSql(
        "update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) "
        "values (" +
        rttest::SqlQuote(ip) + ", " + rttest::SqlQuote(name) + ", " + std::to_string(number) + ", " +
        rttest::SqlQuote(text) + ", 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);");
    EXPECT_TRUE(out.Ok()) << out.text;
}

void ProgramRows(const std::string& ip, int n, const std::string& code, const std::string& rights, int priority,
                 int counter, const rttest::TestDatabase& db = Db()) {
    const std::string k = "KEY_" + std::to_string(n);
    SetRowIn(db, ip, k + "_CODE", code);
    SetRowIn(db, ip, k + "_RIGHTS", rights);
    SetRowIn(db, ip, k + "_DESC", "Attendant " + std::to_string(n));
    SetRowIn(db, ip, k + "_PRIORITY", "", priority);
    SetRowIn(db, ip, k + "_COUNTER_ID", "", counter);
}

// Key 2 programmed, its priority row holding what no integer takes: the
// list's read is refused from the start.
void ProgramKey2Refused(const std::string& ip) {
    ProgramRows(ip, 2, kKeyB, "nyyyyn", 0, 3);
    SetRow(ip, "KEY_2_PRIORITY", "", 99999999999L);
}

// Starts the station with its database behind the relay.
::testing::AssertionResult StartThroughRelay(KeyWorld& w, rttest::TStallingRelay& relay) {
    if (!relay.StartToServer(Db().Host()))
        return ::testing::AssertionFailure() << "the relay did not start";
    w.s.db.DBServer = relay.Server();
    return w.Start();
}

// Waits in 5 ms steps until done() holds; fails after kGiveUpS (an event that never comes).
template <class F>
::testing::AssertionResult WaitFor(const char* what, F done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kGiveUpS);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return ::testing::AssertionFailure() << what << ": not within " << kGiveUpS << " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ::testing::AssertionSuccess();
}

// Turns the main loop (its tasks and actions) until the reading thread's next
// read of the key list has been taken; false when none came within a bound
// far above any read's (a read that never ends).
::testing::AssertionResult TurnUntilListReadTaken(KeyWorld& w, unsigned long* longestTurnUs = nullptr) {
    const unsigned long before = w.keys.KeyListReadsTaken();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kGiveUpS);
    while (w.keys.KeyListReadsTaken() == before) {
        if (std::chrono::steady_clock::now() > giveUp)
            return ::testing::AssertionFailure() << "no read of the key list was taken within " << kGiveUpS << " s";
        const auto t0 = std::chrono::steady_clock::now();
        w.s.app.ProcessTasks();
        w.Turn();
        const auto us = static_cast<unsigned long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
        if (longestTurnUs)
            *longestTurnUs = std::max(*longestTurnUs, us);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a frame's pace
        w.clock.Advance(1);                                          // the clock moves on meanwhile
    }
    return ::testing::AssertionSuccess();
}

// One turn of the steady re-read: its time comes, and the read it asks for is taken.
::testing::AssertionResult PaceTurn(KeyWorld& w, unsigned long* longestTurnUs = nullptr) {
    w.clock.Advance(w.keys.KeysRereadMs + 1);
    return TurnUntilListReadTaken(w, longestTurnUs);
}

// Pace turns until the list reads (the reading thread's own connection may
// first have to be made again once the database answers).
::testing::AssertionResult PaceUntilTheListReads(KeyWorld& w) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kGiveUpS);
    while (!w.keys.KeysRead()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return ::testing::AssertionFailure() << "the list did not read within " << kGiveUpS
                                                 << " s: " << w.keys.KeysNotReadWhy();
        auto r = PaceTurn(w);
        if (!r)
            return r;
        if (!w.keys.KeysRead())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

class AdminKeySystemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Db().Ok()) << Db().Error(); }
};

TEST_F(AdminKeySystemTest, WithoutProgrammedKeysTheFirstKeyIsMasterAndShortCodesAreRefused) {
    KeyWorld w("192.168.0.11");
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.keys.KeysReadOK);
    EXPECT_TRUE(w.keys.Keys.empty());
    EXPECT_EQ(w.keys.KeyIn("12-3-4-5"), -1);  // 8 characters or fewer
    EXPECT_EQ(w.keys.KeyIn("0-0-0-0-0-0-0"), -1);
    EXPECT_EQ(w.keys.KeyIn(kKeyA), 0);
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), 1);
    EXPECT_EQ(w.keys.GetCurrentKeyCounterID(), 2);
    EXPECT_EQ(w.keys.GetCurrentKeyRights(), std::string(41, 'y'));
    EXPECT_EQ(w.Actions(), std::vector<std::string>{"OnAdminKeyIn"});
    EXPECT_TRUE(w.s.app.HasLine(0xA04, "No keys are programmed. Key (**-**-**-**-**-**-77) was assigned full"));
    // The key codes never reach the log in clear.
    EXPECT_TRUE(w.s.app.Lines(kKeyA).empty());
}

TEST_F(AdminKeySystemTest, UnreadableKeyRowsAcceptNoKey) {
    struct FailingDb : TGameDBSrvObject {
        int _GetParamForIP(std::string a, std::string n, long* num, char* t, char* c, char* d, long m) override {
            if (n.rfind("KEY_", 0) == 0 || n.rfind("OWNER_KEY_", 0) == 0)
                return -4;  // the database did not answer
            return TGameDBSrvObject::_GetParamForIP(a, n, num, t, c, d, m);
        }
    };
    const std::string ip = "192.168.0.12";
    RecordingApp app;
    velmo::pApp = &app;
    app.values = {{"ClientIP", ip}, {"RouletteIP", kTable}, {"PlaystationName", "Playboard"}};
    FailingDb db;
    db.DBServer = Db().Host();
    db.DBPath = Db().Path();
    db.DBUser = Db().User();
    db.DBPass = Db().Password();
    db.ClientIP = ip;
    db.RouletteIP = kTable;
    ASSERT_EQ(db.Init(&app, "GameDBSrv1", nullptr), 0);
    ASSERT_EQ(db.Load(nullptr), 0);
    ReaderHID hid;
    hid.Init(&app, "HID1", nullptr);
    TGameClientObject gc;  // looked up only
    gc.Init(&app, "GameClient1", nullptr);
    TAdminKeySystemObject keys;
    keys.Init(&app, "AdminKeySystem1", nullptr);
    ASSERT_EQ(keys.Load(nullptr), 0);
    EXPECT_FALSE(keys.KeysReadOK);
    EXPECT_EQ(keys.KeyIn(kKeyA), -1);
    EXPECT_EQ(keys.GetCurrentKeyNumber(), -1);
    EXPECT_FALSE(keys.KeyHasPermissionFor(0, 0));
    app.TLogManager::Poll();
    EXPECT_TRUE(app.HasLine(0xA04, "Admin keys could not be read from the database. No key is accepted."));
    keys.Unload();
    db.DBDisconnect();
    velmo::pApp = nullptr;
}


// A key list that could not be read (a row the database refuses at the
// start, the database cut when the list is read again) logs in no key, and
// is read again on a thread of its own: at every key presented and at a
// steady pace. The main thread makes none of these reads. A key refused
// meanwhile and still in the reader logs in with its rights once the list
// reads (the key first: presented while the database layer still counts the
// outage); a key presented after the pace read the list logs in at once. The
// log tells once that no key is accepted, each key refused, and when keys are
// accepted again. Each step waits for the read it asked for.
TEST_F(AdminKeySystemTest, AKeyListNotReadIsReadAgainSoTheFirstKeyAfterTheOutageLogsIn) {
    const std::string rights = "nyyyyn";
    struct Case {
        const char* name;
        bool cut;        // else a row the database refuses to read
        bool paceFirst;  // the steady pace reads the list before the key comes
    };
    const Case cases[] = {
        {"a refused row at the start, the key first", false, false},
        {"a refused row at the start, the pace first", false, true},
        {"the database cut, the key first", true, false},
        {"the database cut, the pace first", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ip = "192.168.0." + std::to_string(40 + n++);
        ProgramRows(ip, 2, kKeyB, rights, 0, 3);
        if (!c.cut)
            SetRow(ip, "KEY_2_PRIORITY", "", 99999999999L);  // no integer takes it: its read is refused
        rttest::TStallingRelay relay;
        KeyWorld w(ip);
        if (c.cut) {
            // Through a relay that falls silent below.
            ASSERT_TRUE(relay.StartToServer(Db().Host()));
            w.s.db.DBServer = relay.Server();
        }
        ASSERT_TRUE(w.Start());
        w.hid.code = {101, 102, 103, 104, 105, 106, 107, 0};
        if (c.cut) {
            ASSERT_TRUE(w.keys.KeysRead());
            // The station's read below is taken for silence after 3 s; the
            // reading thread's connects to the silent server give up after
            // 1 s (it takes its bounds from the station's service at each
            // read): none of them can be answered.
            w.CallBound(kUsualCallMs);
            w.s.db.ConnectTimeout = 1;
            relay.Stall();
            w.keys.LoadKeys();  // as the key page reads them
        }
        ASSERT_FALSE(w.keys.KeysRead());
        EXPECT_EQ(c.cut ? "The database does not answer" : "The database refused the query", w.keys.KeysNotReadWhy());
        const int mainReads = w.s.db.keyRowReads;

        // Refused meanwhile, at the reader and at the pace's turns.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(1, w.Feed(UserEvent(0x100002, 1)));
            EXPECT_EQ(-1, w.keys.GetCurrentKeyNumber());
            ASSERT_TRUE(TurnUntilListReadTaken(w));  // the read the key asked for
            EXPECT_FALSE(w.keys.KeysRead());
            ASSERT_TRUE(PaceTurn(w));
            EXPECT_FALSE(w.keys.KeysRead());
        }
        EXPECT_EQ(c.cut ? "The database does not answer" : "The database refused the query", w.keys.KeysNotReadWhy());
        EXPECT_TRUE(w.hid.beeps.empty());
        EXPECT_TRUE(w.Actions().empty());
        EXPECT_EQ(1, w.Feed(UserEvent(0x100004, 1)));  // taken out
        EXPECT_EQ("", w.keys.KeyWaitingForList());
        EXPECT_EQ((std::vector<std::string>{"OnAdminKeyOut", "HideAdminMenu"}), w.Actions());
        EXPECT_EQ(1u, w.s.app.Lines("Admin keys could not be read from the database. No key is accepted.").size());
        const std::string refused = "Key (***-***-***-***-***-***-107) refused: the admin keys could not be read";
        EXPECT_EQ(3u, w.s.app.Lines(refused).size());

        // The database answers again: the thread's connects and calls are
        // given as long as a loaded machine needs.
        if (c.cut) {
            w.s.db.ConnectTimeout = kLoadedConnectS;
            w.s.db.CallBoundMs = kLoadedCallMs;
            relay.Resume(false);
        } else {
            SetRow(ip, "KEY_2_PRIORITY", "", 0);
        }
        if (c.paceFirst) {
            ASSERT_TRUE(PaceUntilTheListReads(w));
            EXPECT_EQ(1, w.Feed(UserEvent(0x100002, 1)));
        } else {
            // Refused while the list is not read yet; in the reader when it reads.
            EXPECT_EQ(1, w.Feed(UserEvent(0x100002, 1)));
            ASSERT_TRUE(TurnUntilListReadTaken(w));
            EXPECT_EQ(4u, w.s.app.Lines(refused).size());
            ASSERT_TRUE(PaceUntilTheListReads(w));
        }
        EXPECT_EQ(2, w.keys.GetCurrentKeyNumber());
        EXPECT_EQ(rights, w.keys.GetCurrentKeyRights());
        EXPECT_EQ(3, w.keys.GetCurrentKeyCounterID());
        EXPECT_EQ(std::vector<int>{3}, w.hid.beeps);
        EXPECT_EQ(std::vector<std::string>{"OnAdminKeyIn"}, w.Actions());  // the menu opens
        EXPECT_TRUE(w.s.app.HasLine(0xA04, "Admin keys were read from the database again. Keys are accepted."));
        EXPECT_TRUE(w.s.app.HasLine(0xA03, "Key 2 (***-***-***-***-***-***-107) was inserted."));
        EXPECT_TRUE(w.s.app.Lines("101-102").empty());  // the code never in clear
        EXPECT_EQ(mainReads, w.s.db.keyRowReads);       // none of it on the main thread
        w.keys.Unload();
        w.s.db.DBDisconnect();  // before the relay goes
    }
}

// The database 40 ms away (every answer 40 ms late) and the last key row
// read (OWNER_KEY_3_CODE) refused for good: the steady re-read and the read
// for a key put in make no read on the main thread, whose longest turn meanwhile
// is printed beside the 100 ms a frame may take at most. Once the row reads,
// the key put in during the outage, still in the reader, logs in.
TEST_F(AdminKeySystemTest, TheReReadOfTheKeyListNeverHoldsUpTheMainThread) {
    const std::string ip = "192.168.0.48";
    ProgramRows(ip, 1, kKeyA, "nynnyn", 0, 7);
    ProgramRows(ip, 2, kKeyB, "nyyyyn", 0, 3);
    SetRow(ip, "OWNER_KEY_3_CODE", "", 99999999999L);  // no integer takes it: its read is refused
    rttest::TStallingRelay relay;
    KeyWorld w(ip);
    ASSERT_TRUE(StartThroughRelay(w, relay));
    ASSERT_FALSE(w.keys.KeysRead());
    EXPECT_EQ("The database refused the query", w.keys.KeysNotReadWhy());
    relay.DelayAnswers(40);
    const int mainReads = w.s.db.keyRowReads;

    unsigned long longestUs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(PaceTurn(w, &longestUs));  // the reading thread connects and reads
    const auto readMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    w.hid.code = {101, 102, 103, 104, 105, 106, 107, 0};
    {
        const auto k0 = std::chrono::steady_clock::now();
        EXPECT_EQ(1, w.Feed(UserEvent(0x100002, 1)));  // refused, and read for at once
        longestUs = std::max(longestUs, static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                                        std::chrono::steady_clock::now() - k0)
                                                                        .count()));
    }
    EXPECT_EQ(-1, w.keys.GetCurrentKeyNumber());
    ASSERT_TRUE(TurnUntilListReadTaken(w, &longestUs));
    ASSERT_TRUE(PaceTurn(w, &longestUs));
    EXPECT_FALSE(w.keys.KeysRead());
    EXPECT_EQ("The database refused the query", w.keys.KeysNotReadWhy());
    EXPECT_EQ(mainReads, w.s.db.keyRowReads);  // not one read of a key row on the main thread
    std::printf("[ FIGURE ] longest main-thread turn during the key list's re-reads (one row refused, every answer "
                "40 ms late): %.1f ms (reference: below 100 ms); one read of the list took %lld ms on its own "
                "thread\n",
                longestUs / 1000.0, static_cast<long long>(readMs.count()));
    EXPECT_EQ(1u, w.s.app.Lines("Key (***-***-***-***-***-***-107) refused: the admin keys could not be read from the "
                                "database (The database refused the query).")
                      .size());

    // The row reads again: the key still in the reader logs in with its rights.
    SetRow(ip, "OWNER_KEY_3_CODE", "", 0);
    ASSERT_TRUE(PaceTurn(w));
    ASSERT_TRUE(w.keys.KeysRead());
    EXPECT_EQ(2, w.keys.GetCurrentKeyNumber());
    EXPECT_EQ("nyyyyn", w.keys.GetCurrentKeyRights());
    EXPECT_EQ(std::vector<std::string>{"OnAdminKeyIn"}, w.Actions());
    EXPECT_EQ(std::vector<int>{3}, w.hid.beeps);
    w.keys.Unload();
    w.s.db.DBDisconnect();  // before the relay goes
}

// A key left in the reader through an outage logs in at the first re-read
// after the database answers again. The reading thread's service took the
// database as silent when its read got no answer; that first re-read makes
// its connection again and reads, rather than start a connect aside that a
// later re-read takes. Counted in re-read turns; the time from the database
// answering to the log-in is printed beside its reference.
TEST_F(AdminKeySystemTest, AKeyLeftInTheReaderThroughAnOutageLogsInAtTheFirstReReadAfterTheDatabaseAnswers) {
    const std::string ip = "192.168.0.49";
    ProgramKey2Refused(ip);
    rttest::TStallingRelay relay;
    KeyWorld w(ip);
    ASSERT_TRUE(StartThroughRelay(w, relay));
    ASSERT_FALSE(w.keys.KeysRead());
    // The thread's calls (it takes the station's bounds) wait 10 s for an
    // answer, through the outage and after it alike.
    w.CallBound(10000);
    ASSERT_TRUE(PaceTurn(w));  // the reading thread connects; the row is still refused
    ASSERT_EQ("The database refused the query", w.keys.KeysNotReadWhy());

    // The database falls silent. A key put in is refused, and the read it
    // asks for gets no answer within its call's bound.
    relay.Stall();
    w.hid.code = {101, 102, 103, 104, 105, 106, 107, 0};
    EXPECT_EQ(1, w.Feed(UserEvent(0x100002, 1)));
    ASSERT_TRUE(TurnUntilListReadTaken(w));
    ASSERT_FALSE(w.keys.KeysRead());
    EXPECT_EQ("The database does not answer", w.keys.KeysNotReadWhy());
    EXPECT_EQ(kKeyB, w.keys.KeyWaitingForList());

    // It answers again, the row with it.
    relay.Resume(false);
    SetRow(ip, "KEY_2_PRIORITY", "", 0);
    const uint32_t answered = w.clock.Now();
    const auto t0 = std::chrono::steady_clock::now();
    int turns = 0;
    while (!w.keys.KeysRead() && turns < 6) {
        ASSERT_TRUE(PaceTurn(w));
        ++turns;
    }
    const auto readMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(1, turns) << "re-read turns from the database answering to the list read";
    EXPECT_EQ(2, w.keys.GetCurrentKeyNumber());
    EXPECT_EQ("nyyyyn", w.keys.GetCurrentKeyRights());
    EXPECT_EQ(std::vector<int>{3}, w.hid.beeps);
    EXPECT_EQ(std::vector<std::string>{"OnAdminKeyIn"}, w.Actions());
    std::printf("[ FIGURE ] a key left in the reader through an outage logged in %u ms (re-read clock) after the "
                "database answered, at re-read turn %d; its read took %lld ms (reference: at most one re-read's pace, "
                "%u ms, plus one read of the list)\n",
                static_cast<unsigned>(w.clock.Now() - answered), turns, static_cast<long long>(readMs.count()),
                static_cast<unsigned>(w.keys.KeysRereadMs));
    w.keys.Unload();
    w.s.db.DBDisconnect();  // before the relay goes
}

// A read of the list that the reading thread made before a read on the main
// thread (the key page's, after its stores) is older than it: taken after
// it, it is dropped. The list read on the main thread stays, with a key added
// meanwhile (the thread read the list whole without it, or could not read it).
TEST_F(AdminKeySystemTest, AReadOfTheThreadOlderThanAReadOnTheMainThreadIsDropped) {
    struct Case {
        const char* name;
        bool threadReads;  // the thread's read finds the list whole
    };
    const Case cases[] = {{"the thread read the list without the key", true},
                          {"the thread could not read the list", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ip = "192.168.0." + std::to_string(50 + n++);
        ProgramKey2Refused(ip);
        KeyWorld w(ip);
        ASSERT_TRUE(w.Start());
        ASSERT_FALSE(w.keys.KeysRead());
        if (c.threadReads)
            SetRow(ip, "KEY_2_PRIORITY", "", 0);
        w.keys.RereadKeys();  // the pace's request
        ASSERT_TRUE(WaitFor("the thread's read", [&] { return w.keys.KeyListReadWaiting(); }));
        // Meanwhile a key is added and the list read on the main thread.
        SetRow(ip, "KEY_2_PRIORITY", "", 0);
        ProgramRows(ip, 3, kKeyA, "nynnyn", 0, 7);
        w.keys.LoadKeys();
        ASSERT_TRUE(w.keys.KeysRead());
        ASSERT_EQ(3, w.keys.GetKeyNumberByCode(kKeyA));

        ASSERT_TRUE(TurnUntilListReadTaken(w));  // the thread's older read
        EXPECT_TRUE(w.keys.KeysRead());
        EXPECT_EQ(3, w.keys.GetKeyNumberByCode(kKeyA)) << "the key added meanwhile";
        EXPECT_EQ(2, w.keys.GetKeyNumberByCode(kKeyB));
        EXPECT_EQ(0, w.keys.KeyIn(kKeyA));
        EXPECT_EQ(3, w.keys.GetCurrentKeyNumber());
    }
}

// A re-read asked while the thread's read sits in a call that the database
// leaves unanswered is made once that call has failed, and taken: the
// database answering meanwhile, the list reads then, not a read later.
TEST_F(AdminKeySystemTest, AReReadAskedWhileAReadSitsInAnUnansweredCallIsTaken) {
    const std::string ip = "192.168.0.54";
    ProgramKey2Refused(ip);
    rttest::TStallingRelay relay;
    KeyWorld w(ip);
    ASSERT_TRUE(StartThroughRelay(w, relay));
    w.CallBound(kUsualCallMs);  // the thread's calls (it takes the station's bounds) are cut after 3 s
    ASSERT_TRUE(PaceTurn(w));   // the thread connects and reads (the row refused)
    ASSERT_FALSE(w.keys.KeysRead());

    relay.SilenceAll(rttest::TStallingRelay::TSilence::DropAnswers);
    w.keys.RereadKeys();
    ASSERT_TRUE(WaitFor("the thread's call", [&] { return relay.Dropped() > 0; }));  // its answer never comes
    SetRow(ip, "KEY_2_PRIORITY", "", 0);
    w.CallBound(kLoadedCallMs);  // for the read after it
    w.keys.RereadKeys();         // the next re-read's turn, while that call waits
    relay.Resume(false);  // the database answers again
    ASSERT_TRUE(TurnUntilListReadTaken(w));  // the call cut at its bound (or already the re-read)
    if (!w.keys.KeysRead()) {
        ASSERT_TRUE(TurnUntilListReadTaken(w));  // the re-read asked meanwhile
    }
    EXPECT_TRUE(w.keys.KeysRead()) << w.keys.KeysNotReadWhy();
    EXPECT_EQ(2, w.keys.GetKeyNumberByCode(kKeyB));
    w.keys.Unload();
    w.s.db.DBDisconnect();  // before the relay goes
}

// A stop while the reading thread sits in a call that the database leaves
// unanswered waits for it no longer than its bound (KeyReaderStopMs), far
// below the call's own: the thread is left behind still in its call, the log
// says so, and it ends by itself once its call fails.
TEST_F(AdminKeySystemTest, AStopDoesNotWaitForAReadSittingInAnUnansweredCall) {
    const std::string ip = "192.168.0.52";
    ProgramKey2Refused(ip);
    rttest::TStallingRelay relay;
    KeyWorld w(ip);
    ASSERT_TRUE(StartThroughRelay(w, relay));
    w.CallBound(30000);  // the thread's calls (it takes the station's bounds) wait 30 s for an answer
    ASSERT_FALSE(w.keys.KeysRead());
    ASSERT_TRUE(PaceTurn(w));  // the thread connects and reads (the row refused)
    const int running = TAdminKeySystemObject::KeyReadersRunning();
    ASSERT_GE(running, 1);

    relay.SilenceAll(rttest::TStallingRelay::TSilence::DropAnswers);
    w.keys.RereadKeys();
    ASSERT_TRUE(WaitFor("the thread's call", [&] { return relay.Dropped() > 0; }));  // its answer never comes
    w.keys.Unload();
    EXPECT_EQ(running, TAdminKeySystemObject::KeyReadersRunning()) << "the stop waited for the call";
    w.Turn();
    EXPECT_TRUE(w.s.app.HasLine(0xA04, "Admin keys: the read of the key list under way did not end at the stop; it "
                                       "is left behind."));

    relay.CutAll();  // its call fails: it ends by itself
    EXPECT_TRUE(WaitFor("the thread's end", [&] { return TAdminKeySystemObject::KeyReadersRunning() == running - 1; }));
    w.s.db.DBDisconnect();  // before the relay goes
}

// The reading thread reads where the station's database service points at
// each read: its own service is made again when that moved (here the path:
// another database, where the list reads).
TEST_F(AdminKeySystemTest, TheReadingThreadReadsTheDatabaseTheStationUsesNow) {
    rttest::TestDatabase other(rttest::TestDatabase::Kind::CentralNoSeed);
    ASSERT_TRUE(other.Ok()) << other.Error();
    const std::string ip = "192.168.0.53";
    ProgramKey2Refused(ip);  // here
    ProgramRows(ip, 2, kKeyB, "nyyyyn", 0, 3, other);
    KeyWorld w(ip);
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(PaceTurn(w));  // the thread reads this database
    ASSERT_FALSE(w.keys.KeysRead());

    w.s.db.DBPath = other.Path();
    w.hid.code = {101, 102, 103, 104, 105, 106, 107, 0};
    EXPECT_EQ(1, w.Feed(UserEvent(0x100002, 1)));  // refused, and read for
    ASSERT_TRUE(TurnUntilListReadTaken(w));
    EXPECT_TRUE(w.keys.KeysRead()) << w.keys.KeysNotReadWhy();
    EXPECT_EQ(2, w.keys.GetCurrentKeyNumber());
    EXPECT_EQ("nyyyyn", w.keys.GetCurrentKeyRights());
    w.keys.Unload();  // the thread's connection to the other database ends before it is dropped
}

TEST_F(AdminKeySystemTest, ProgrammedKeysUnknownKeysLockOutAndRights) {
    const std::string ip = "192.168.0.13";
    ProgramRows(ip, 1, kKeyA, "nynnyn", 0, 7);
    ProgramRows(ip, 2, kKeyB, "", 1, 3);  // preset 1
    ProgramRows(ip, 8, "8-8-8-8-8-8-8", "", 0, 0);
    SetRow(ip, "OWNER_KEY_1_CODE", "9-9-9-9-9-9-9");
    KeyWorld w(ip);
    ASSERT_TRUE(w.Start());
    ASSERT_EQ(w.keys.Keys.size(), 4u);
    EXPECT_EQ(w.keys.GetRightsByKeyNumber(2), "nyynynnnnnnnnnynnnnnnnnnnnnnnnnnnnyynnnnn");
    EXPECT_EQ(w.keys.GetDescriptionByKeyNumber(2), "USER KEY(C)");
    EXPECT_EQ(w.keys.GetCounterIDByKeyNumber(8), 0);  // the programmed key 8 comes before owner key 1
    EXPECT_EQ(w.keys.GetKeyNumberByCode("9-9-9-9-9-9-9"), 8);

    ASSERT_EQ(w.keys.KeyIn(kKeyA), 0);
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), 1);
    EXPECT_EQ(w.keys.GetCurrentKeyCounterID(), 7);
    struct Right {
        short pos;
        bool granted;
    };
    for (Right r : {Right{0, false}, Right{1, true}, Right{4, true}, Right{5, false}, Right{6, false}, Right{-1, false},
                    Right{40, false}})
        EXPECT_EQ(w.keys.KeyHasPermissionFor(r.pos, 0), r.granted) << r.pos;
    EXPECT_TRUE(w.keys.KeyHasPermissionFor(1, 1));   // list entry 1: key 2's preset
    // A rights text grants the positions holding 'y', the first and the last included.
    struct Text {
        const char* rights;
        short pos;
        bool granted;
    };
    for (Text t : {Text{"y", 0, true}, Text{"ynn", 0, true}, Text{"nny", 2, true}, Text{"nny", 3, false},
                   Text{"Y", 0, false}, Text{"", 0, false}, Text{"y", -1, false}})
        EXPECT_EQ(w.keys.KeyHasPermissionFor(std::string(t.rights), t.pos), t.granted) << t.rights << " " << t.pos;
    EXPECT_FALSE(w.keys.KeyHasPermissionFor(1, 4));  // past the list
    EXPECT_EQ(w.Actions(), std::vector<std::string>{"OnAdminKeyIn"});
    EXPECT_TRUE(w.s.app.HasLine(0xA03, "Key 1 (**-**-**-**-**-**-77) was inserted."));

    // Presenting the key again logs it out and in.
    ASSERT_EQ(w.keys.KeyIn(kKeyA), 0);
    EXPECT_EQ(w.Actions(), (std::vector<std::string>{"OnAdminKeyOut", "HideAdminMenu", "OnAdminKeyIn"}));

    // Removal takes the rights with it; the removed key stays readable.
    w.keys.KeyOut();
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), -1);
    EXPECT_EQ(w.keys.GetCurrentKeyCode(), "NO_KEY");
    EXPECT_FALSE(w.keys.KeyHasPermissionFor(1, 0));
    EXPECT_EQ(w.keys.GetLastRemovedKey().Number, 1);
    EXPECT_EQ(w.keys.GetLastRemovedKey().Rights, "nynnyn");

    // An unknown key carries no rights and opens nothing.
    w.Actions();
    EXPECT_EQ(w.keys.KeyIn("5-5-5-5-5-5-5"), 1);
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), -2);
    EXPECT_EQ(w.keys.GetCodeByKeyNumber(-2), "5-5-5-5-5-5-5");
    EXPECT_EQ(w.keys.GetDescriptionByKeyNumber(-2), "User Key");
    for (short p = 0; p < 41; ++p)
        EXPECT_FALSE(w.keys.KeyHasPermissionFor(p, 0)) << p;
    EXPECT_TRUE(w.Actions().empty());

    // Eight unknown keys in a row lock key detection for 100 s; a known key
    // restarts the count.
    ASSERT_EQ(w.keys.KeyIn(kKeyB), 0);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(w.keys.KeyIn("5-5-5-5-5-5-" + std::to_string(i)), 1) << i;
    EXPECT_EQ(w.keys.KeyIn("5-5-5-5-5-5-8"), 2);
    EXPECT_EQ(w.keys.KeyIn(kKeyA), -1);
    w.Turn();
    EXPECT_TRUE(w.s.app.HasLine(0xA04, "Key detection is disabled for 100 seconds."));
    EXPECT_TRUE(w.s.app.Lines("Unknown key inserted(*-*-*-*-*-*-8)").empty());
    // Pay-outs wait while the keys are locked.
    w.keys.PayoutCredit = 10;
    EXPECT_LT(w.keys.PayoutCommit(), 0);
    EXPECT_EQ(w.keys.PayoutCredit, 10);
    w.keys.ClearPayoutCredit();
    w.clock.Advance(99000);
    w.s.app.ProcessTasks();
    EXPECT_EQ(w.keys.KeyIn(kKeyA), -1);
    w.clock.Advance(1500);
    w.s.app.ProcessTasks();
    EXPECT_EQ(w.keys.KeyIn(kKeyA), 0);
}

TEST_F(AdminKeySystemTest, ReaderEventsServiceKeysAndProgramming) {
    const std::string ip = "192.168.0.14";
    ProgramRows(ip, 1, kKeyA, "yyyy", 0, 1);
    KeyWorld w(ip);
    ASSERT_TRUE(w.Start());
    w.hid.code = {11, 22, 33, 44, 55, 66, 77, 88};  // the reader names a key by its first seven bytes
    w.hid.index = 3;
    EXPECT_EQ(w.Feed(UserEvent(0x101002, 2)), -1);  // another index: not consumed
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), -1);
    EXPECT_EQ(w.Feed(UserEvent(0x101002, 3)), 1);
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), 1);
    EXPECT_EQ(w.hid.beeps, std::vector<int>{3});
    EXPECT_EQ(w.Feed(UserEvent(0x108004)), 1);  // key out from any reader
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), -1);
    w.hid.code = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(w.Feed(UserEvent(0x104002, 3)), 1);  // unknown
    EXPECT_EQ(w.hid.beeps, (std::vector<int>{3, 2, 0}));
    EXPECT_EQ(w.Feed(UserEvent(0x41002)), 0);

    // F1 and F8 are no keys unless the station turns them on.
    EXPECT_EQ(w.Feed(KeyDown(SDLK_F1)), 0);
    EXPECT_EQ(w.Feed(KeyDown(SDLK_F8)), 0);
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), -2);
    EXPECT_EQ(w.Feed(KeyDown(SDLK_F2)), 1);
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), -1);
    EXPECT_EQ("0", w.s.Scalar("select NUM_VALUE from CONFIGURATION where CLIENT_IP='" + std::string(kTable) +
                              "' and ATTR_NAME='KEYBOARD_SERVICE_KEYS';"));

    // Programming the key that is in writes the table's rows and reloads.
    ASSERT_EQ(w.keys.KeyIn("7-7-7-7-7-7-7"), 1);
    EXPECT_EQ(w.keys.ProgramKey(4, "0-0-0-0-0", "y", 1, "x"), -1);
    ASSERT_EQ(w.keys.ProgramCurrentKey(5, "nnnnny", 4, "Cashier"), 0);
    EXPECT_EQ(w.keys.GetCurrentKeyNumber(), 5);
    EXPECT_TRUE(w.keys.KeyHasPermissionFor(5, 0));
    EXPECT_EQ("7-7-7-7-7-7-7", w.s.Scalar("select STR_VALUE from CONFIGURATION where CLIENT_IP='" +
                                          std::string(kTable) + "' and ATTR_NAME='KEY_5_CODE';"));
    EXPECT_EQ("4", w.s.Scalar("select NUM_VALUE from CONFIGURATION where CLIENT_IP='" + std::string(kTable) +
                              "' and ATTR_NAME='KEY_5_COUNTER_ID';"));
    EXPECT_EQ(w.keys.GetKeyNumberByCode("7-7-7-7-7-7-7"), 5);
}

TEST_F(AdminKeySystemTest, AttendantPayoutBooksCashableThenPlayable) {
    KeyWorld w("192.168.0.15");
    ASSERT_TRUE(w.Start());
    TGameClientObject& c = w.s.client;
    ASSERT_EQ(0, c.PayIN(1001, 2.0, 1));  // 200 playable
    ASSERT_EQ(0, c.PayIN(1002, 2.5, 1));  // 250 cashable
    w.Actions();
    EXPECT_EQ(w.keys.IncPayoutCredit(500), -1);  // more than the player has
    EXPECT_EQ(w.keys.GetPayoutCredit(), 0);
    EXPECT_EQ(w.keys.IncPayoutCredit(400), 0);
    EXPECT_EQ(w.keys.IncPayoutCredit(-1), 0);  // the whole credit
    EXPECT_EQ(w.keys.GetPayoutCredit(), 450);
    // Playable first, the rest from cashable, never more than the balance.
    struct Split {
        int asked, playable, cashable;
    };
    for (Split sp : {Split{300, 200, 100}, Split{150, 150, 0}, Split{200, 200, 0}, Split{201, 200, 1},
                     Split{450, 200, 250}, Split{500, 200, 250}}) {
        w.keys.PayoutCredit = sp.asked;  // as a page may leave it
        w.keys.PreparePayoutCredit();
        EXPECT_EQ(w.keys.GetPayoutCreditP(), sp.playable) << sp.asked;
        EXPECT_EQ(w.keys.GetPayoutCreditC(), sp.cashable) << sp.asked;
    }
    EXPECT_EQ(w.keys.PayoutCancel(), 0);  // a playable part is prepared: nothing cancelled
    EXPECT_EQ(w.keys.GetPayoutCredit(), 500);
    ASSERT_EQ(w.keys.PayoutCommit(), 0);
    EXPECT_EQ(0, c.GetClientPlayCredit());
    // 250 as 1002, then 200 as 1001.
    const auto rows = Db().Query(
        "select MON_C_ID, MON_CREDIT_VALUE from MONETARY where CLIENT_IP='192.168.0.15' and "
        "MON_OPERATION_TYPE='OUT' order by MON_ID;");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["MON_C_ID"], "1002");
    EXPECT_EQ(rows[0]["MON_CREDIT_VALUE"], "250");
    EXPECT_EQ(rows[1]["MON_C_ID"], "1001");
    EXPECT_EQ(rows[1]["MON_CREDIT_VALUE"], "200");
    w.Turn();
    ASSERT_EQ(w.s.app.actions.size(), 1u);
    EXPECT_EQ(w.s.app.actions[0].name, "OnAttendantPayout");
    EXPECT_EQ(w.s.app.actions[0].data, 450);
    EXPECT_EQ(w.keys.GetPayoutCredit(), 0);
    // Nothing pending: only cleared.
    w.s.app.actions.clear();
    EXPECT_EQ(w.keys.PayoutCommit(), 0);
    EXPECT_TRUE(w.Actions().empty());
}

TEST_F(AdminKeySystemTest, FailedHandpayKeepsTheLockAndOwesOnlyWhatIsLeft) {
    const std::string ip = "192.168.0.16";
    KeyWorld w(ip);
    ASSERT_TRUE(w.Start());
    TGameClientObject& c = w.s.client;
    ASSERT_EQ(0, c.PayIN(1001, 1.0, 1));  // 100 playable
    ASSERT_EQ(0, c.PayIN(1002, 3.0, 1));  // 300 cashable
    w.s.app.GenerateAction("DoHandpay");
    w.Turn();
    EXPECT_TRUE(w.keys.IsHandpayPending());
    EXPECT_EQ(c.GetClientLock(), CLIENT_HANDPAY_LOCK);
    EXPECT_EQ(w.keys.GetPayoutCreditC(), 300);
    EXPECT_EQ(w.keys.GetPayoutCreditP(), 100);
    w.s.app.actions.clear();

    // The playable kind is refused by the database meanwhile: the cashable
    // part is booked, the playable one not.
    ASSERT_TRUE(Db().RunSql("update MONETARY_CONVERSION set MON_C_COEFFICIENT=0 where MON_C_ID=1001;").Ok());
    EXPECT_LT(w.keys.PayoutCommit(), 0);
    EXPECT_TRUE(w.Actions().empty());  // nothing reported as paid
    EXPECT_TRUE(w.keys.IsHandpayPending());
    EXPECT_EQ(c.GetClientLock(), CLIENT_HANDPAY_LOCK);
    EXPECT_EQ(w.keys.GetPayoutCreditC(), 0);  // booked, not owed again
    EXPECT_EQ(w.keys.GetPayoutCreditP(), 100);
    EXPECT_TRUE(w.s.app.HasLine(0xA04, "Attendant payout of 100 playable credits failed"));
    EXPECT_EQ("1",
              w.s.Scalar("select count(*) from MONETARY where CLIENT_IP='" + ip + "' and MON_OPERATION_TYPE='OUT';"));

    // Accepted again: the retry books the rest and reports the whole hand-pay.
    ASSERT_TRUE(Db().RunSql("update MONETARY_CONVERSION set MON_C_COEFFICIENT=100 where MON_C_ID=1001;").Ok());
    ASSERT_EQ(w.keys.PayoutCommit(), 0);
    w.Turn();
    ASSERT_EQ(w.s.app.actions.size(), 1u);
    EXPECT_EQ(w.s.app.actions[0].name, "OnAttendantHandpayDone");
    EXPECT_EQ(w.s.app.actions[0].data, 400);
    EXPECT_FALSE(w.keys.IsHandpayPending());
    EXPECT_EQ(c.GetClientLock(), CLIENT_UNLOCKED);
    EXPECT_EQ("2",
              w.s.Scalar("select count(*) from MONETARY where CLIENT_IP='" + ip + "' and MON_OPERATION_TYPE='OUT';"));
}

// A pay-out whose booking's commit got no answer (behind a relay that drops
// the answer or holds the commit) is neither reported failed nor paid: the
// commit says its outcome is not known yet, nothing more is booked or
// cancelled meanwhile, and once the rows tell it ends as they say.  The
// station holds an older money-out row with an id above the generator's (a
// restored or merged database): the booking is decided by its own row, never
// by that one.  Each way the attendant pays: the pay-out, the hand-pay of the
// whole credit, and the hand-pay of one cash-out (a ticket that could not be
// issued); a hand-pay is paid once, also over a restart.
TEST_F(AdminKeySystemTest, PayoutWhoseCommitGotNoAnswerIsNotKnownUntilTheRowsTell) {
    using S = rttest::TStallingRelay::TSilence;
    struct Path {
        const char* name;
        bool handpay;
        long asked;  // the hand-pay's action number: 0 the whole credit
    } paths[] = {{"attendant pay-out", false, 0}, {"hand-pay", true, 0}, {"hand-pay of one cash-out", true, 250}};
    int n = 0;
    for (const Path& p : paths) {
        for (const rttest::TUnansweredCommit& c : rttest::UnansweredCommits()) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.name);
            rttest::TStallingRelay relay;
            ASSERT_TRUE(relay.StartToServer(Db().Host()));
            const std::string ip = "192.168.0." + std::to_string(170 + n++);
            const std::string where = " from MONETARY where CLIENT_IP='" + ip + "' and MON_OPERATION_TYPE='OUT'";
            ASSERT_TRUE(Db().RunSql("insert into MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, MON_C_ID, "
                                    "MON_MONEY_VALUE, MON_CREDIT_VALUE, CONFIRMED) values (gen_id(GEN_MONETARY, 0) + "
                                    "1000000, 'OUT', '" +
                                    ip + "', 1002, 10, 1000, 1);")
                            .Ok());
            const std::string older = Db().Scalar("select max(MON_ID)" + where + ";");
            const std::string own = where + " and MON_ID <> " + older + ";";
            const std::string paidOutMeter = "select RES_COUNTER_VALUE from GET_DIGITAL_CNT('" + ip + "', 52);";
            const std::string handpayRow = "select NUM_VALUE from CONFIGURATION where CLIENT_IP='" + ip +
                                           "' and ATTR_NAME='HANDPAY_PENDING';";
            {
                KeyWorld w(ip);
                w.s.db.DBServer = relay.Server();
                ASSERT_TRUE(w.Start());
                w.CallBound(kUsualCallMs);  // a call left unanswered 3 s is taken for silence
                TGameClientObject& cl = w.s.client;
                ASSERT_EQ(0, cl.PayIN(1002, 2.5, 1));  // 250 cashable
                w.Actions();
                if (p.handpay) {
                    w.s.app.GenerateAction("DoHandpay", reinterpret_cast<void*>(static_cast<intptr_t>(p.asked)));
                    w.Turn();
                    ASSERT_TRUE(w.keys.IsHandpayPending());
                    w.s.app.actions.clear();
                } else {
                    ASSERT_EQ(w.keys.IncPayoutCredit(-1), 0);
                    w.keys.PreparePayoutCredit();
                }
                w.s.db.beforeCommit = [&] {
                    w.s.db.Database()->SetCallBound(400);
                    relay.SilenceOpen(c.how);
                };
                EXPECT_EQ(w.keys.PayoutCommit(), TAdminKeySystem::PAYOUT_NOT_KNOWN_YET);
                EXPECT_TRUE(w.Actions().empty()) << "nothing reported";
                EXPECT_EQ(w.keys.PayoutCancel(), TAdminKeySystem::PAYOUT_NOT_KNOWN_YET) << "not cancelled meanwhile";
                EXPECT_EQ(w.keys.GetPayoutCredit(), 250);
                if (c.how == S::HoldRequests) {
                    // Still on its way while a new connection serves: still not known.
                    bool serves = false;
                    for (int i = 0; i < 200 && !serves; ++i) {
                        serves = w.s.db.IsClientInGame(ip) == 0;
                        if (!serves)
                            std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    EXPECT_TRUE(serves);
                    EXPECT_EQ(w.keys.PayoutCommit(), TAdminKeySystem::PAYOUT_NOT_KNOWN_YET);
                    EXPECT_TRUE(w.Actions().empty());
                }
                relay.Resume(c.deliverLate);
                int r = TAdminKeySystem::PAYOUT_NOT_KNOWN_YET;
                for (int i = 0; i < 600 && r == TAdminKeySystem::PAYOUT_NOT_KNOWN_YET; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    cl._getClientCredit();  // the balance read meanwhile, as the game's polls do
                    r = w.keys.PayoutCommit();
                }
                const bool stored = c.how == S::DropAnswers ? relay.Dropped() > 0 : c.deliverLate;
                EXPECT_EQ(w.s.Scalar("select count(*)" + own), stored ? "1" : "0");
                EXPECT_EQ(cl.GetClientPlayCredit(), stored ? 0 : 250);
                EXPECT_EQ(w.s.Scalar(paidOutMeter), stored ? "250" : "0") << "counted as booked";
                const char* done = p.handpay ? "OnAttendantHandpayDone" : "OnAttendantPayout";
                if (stored) {
                    EXPECT_EQ(r, 0);
                    const std::vector<std::string> actions = w.Actions();
                    EXPECT_EQ(actions, std::vector<std::string>{done});
                    // Logged with the balance from before it, however late it was found out.
                    EXPECT_TRUE(w.s.app.HasLine(3, "Payout: MCID: 1002  Quantity: 250. (CreBef=250, CreAft=0)"));
                    EXPECT_EQ(w.keys.GetPayoutCredit(), 0);
                } else {
                    EXPECT_LT(r, 0);
                    EXPECT_NE(r, TAdminKeySystem::PAYOUT_NOT_KNOWN_YET);
                    EXPECT_TRUE(w.Actions().empty());
                    EXPECT_EQ(w.keys.GetPayoutCreditC(), 250) << "still owed";
                    if (p.handpay) {
                        EXPECT_TRUE(w.keys.IsHandpayPending());
                        EXPECT_EQ(cl.GetClientLock(), CLIENT_HANDPAY_LOCK);
                        EXPECT_EQ(w.s.Scalar(handpayRow), "250");
                    }
                    // Booked by the next commit once the database answers
                    // (as late as a loaded machine's server answers).
                    w.CallBound(kLoadedCallMs);
                    EXPECT_EQ(w.keys.PayoutCommit(), 0);
                    EXPECT_EQ(cl.GetClientPlayCredit(), 0);
                    EXPECT_EQ(w.Actions(), std::vector<std::string>{done});
                }
                EXPECT_EQ(cl.GetClientLock(), CLIENT_UNLOCKED);
            }
            // The next start finds nothing owed: the money left once.
            KeyWorld w(ip);
            ASSERT_TRUE(w.Start());
            w.Turn();
            EXPECT_FALSE(w.keys.IsHandpayPending());
            EXPECT_EQ(w.s.client.GetClientPlayCredit(), 0);
            EXPECT_EQ(w.s.Scalar("select sum(MON_CREDIT_VALUE)" + own), "250") << "paid once";
            EXPECT_EQ(w.s.Scalar(paidOutMeter), "250") << "counted once";
            if (p.handpay) {
                EXPECT_EQ(w.s.Scalar(handpayRow), "0");
            }
        }
    }
}

// A hand-pay asked for one cash-out (its credits and kind in the action) is
// for that only, whatever else the station holds; a second hand-pay while
// one is pending does not replace it.
TEST_F(AdminKeySystemTest, HandpayOfOneCashoutIsItsAmountAndKindOnly) {
    struct Case {
        const char* ip;
        long asked;
        int credits, cashable, playable;
    } cases[] = {
        {"192.168.0.18", 200, 200, 200, 0},
        {"192.168.0.19", -100, 100, 0, 100},
        {"192.168.0.20", 0, 400, 300, 100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ip);
        KeyWorld w(k.ip);
        ASSERT_TRUE(w.Start());
        TGameClientObject& c = w.s.client;
        ASSERT_EQ(0, c.PayIN(1001, 1.0, 1));  // 100 playable
        ASSERT_EQ(0, c.PayIN(1002, 3.0, 1));  // 300 cashable
        w.s.app.GenerateAction("DoHandpay", reinterpret_cast<void*>(static_cast<intptr_t>(k.asked)));
        w.Turn();
        ASSERT_TRUE(w.keys.IsHandpayPending());
        EXPECT_EQ(c.GetClientLock(), CLIENT_HANDPAY_LOCK);
        EXPECT_EQ(w.keys.GetPayoutCredit(), k.credits);
        EXPECT_EQ(w.keys.GetPayoutCreditC(), k.cashable);
        EXPECT_EQ(w.keys.GetPayoutCreditP(), k.playable);
        w.s.app.GenerateAction("DoHandpay");
        w.Turn();
        EXPECT_EQ(w.keys.GetPayoutCredit(), k.credits) << "the pending hand-pay stays as it is";
        EXPECT_EQ(w.keys.GetPayoutCreditC(), k.cashable);
    }
}

TEST_F(AdminKeySystemTest, HandpayCancelAndAttendantPayin) {
    const std::string ip = "192.168.0.17";
    ProgramRows(ip, 1, kKeyA, "y", 0, 1);
    SetRow(ip, "ATTENDANT_MAX_PAYIN", "100", 100);
    KeyWorld w(ip);
    ASSERT_TRUE(w.Start());
    TGameClientObject& c = w.s.client;
    // No credit: no hand-pay.
    w.s.app.GenerateAction("DoHandpay");
    w.Turn();
    EXPECT_FALSE(w.keys.IsHandpayPending());
    EXPECT_EQ(c.GetClientLock(), CLIENT_UNLOCKED);

    ASSERT_EQ(0, c.PayIN(1002, 1.5, 1));  // 150 cashable only
    w.s.app.GenerateAction("DoHandpay");
    w.Turn();
    EXPECT_EQ(c.GetClientLock(), CLIENT_HANDPAY_LOCK);
    w.s.app.actions.clear();
    EXPECT_EQ(w.keys.PayoutCancel(), 0);
    w.Turn();
    ASSERT_EQ(w.s.app.actions.size(), 1u);
    EXPECT_EQ(w.s.app.actions[0].name, "OnAttendantHandpayCanceled");
    EXPECT_EQ(w.s.app.actions[0].data, 150);
    EXPECT_EQ(c.GetClientLock(), CLIENT_UNLOCKED);
    EXPECT_EQ(150, c.GetClientPlayCredit());
    w.s.app.actions.clear();

    // Pay-in: capped by the limit, booked only with a programmed key in.
    w.keys.IncPayinMoneyValue(60);
    w.keys.IncPayinMoneyValue(60);
    EXPECT_DOUBLE_EQ(w.keys.GetPayinMoneyValue(), 100.0);
    EXPECT_EQ(w.keys.PayinCommit(), 0);  // no key in
    EXPECT_EQ(150, c.GetClientPlayCredit());
    ASSERT_EQ(w.keys.KeyIn("5-5-5-5-5-5-5"), 1);
    EXPECT_EQ(w.keys.PayinCommit(), 0);  // an unknown key
    EXPECT_EQ(150, c.GetClientPlayCredit());
    ASSERT_EQ(w.keys.KeyIn(kKeyA), 0);
    w.Actions();
    EXPECT_EQ(w.keys.PayinCommit(), 0);
    EXPECT_EQ(150 + 10000, c.GetClientPlayCredit());
    w.Turn();
    ASSERT_EQ(w.s.app.actions.size(), 1u);
    EXPECT_EQ(w.s.app.actions[0].name, "OnAttendantPayin");
    EXPECT_EQ(w.s.app.actions[0].data, 10000);
    w.keys.ClearPayinMoneyValue();
    EXPECT_EQ(w.keys.PayinCommit(), -1);  // nothing to book
}

// A stop after the player asked for a hand-pay and before the attendant's
// commit: the hand-pay is logged when it starts and comes back with its lock
// after the restart; the commit then pays it once and the next start finds
// nothing pending.
TEST_F(AdminKeySystemTest, PendingHandpayIsKeptOverARestart) {
    const std::string ip = "192.168.0.21";
    {
        KeyWorld w(ip);
        ASSERT_TRUE(w.Start());
        ASSERT_EQ(0, w.s.client.PayIN(1001, 1.0, 1));  // 100 playable
        ASSERT_EQ(0, w.s.client.PayIN(1002, 3.0, 1));  // 300 cashable
        w.s.app.GenerateAction("DoHandpay");
        w.Turn();
        ASSERT_TRUE(w.keys.IsHandpayPending());
        EXPECT_TRUE(w.s.app.HasLine(0xA04, "Hand-pay pending: 400 credits (cashable 300, playable 100), CANCELLED "
                                           "CREDIT, since "));
    }  // stopped here: no commit
    {
        KeyWorld w(ip);
        ASSERT_TRUE(w.Start());
        w.Turn();
        TGameClientObject& c = w.s.client;
        EXPECT_TRUE(w.keys.IsHandpayPending());
        EXPECT_EQ(c.GetClientLock(), CLIENT_HANDPAY_LOCK) << "the credit is not playable";
        EXPECT_EQ(w.keys.GetPayoutCredit(), 400);
        EXPECT_EQ(w.keys.GetPayoutCreditC(), 300);
        EXPECT_EQ(w.keys.GetPayoutCreditP(), 100);
        EXPECT_TRUE(w.s.app.HasLine(0xA04, "Hand-pay restored after a restart: 400 credits (cashable 300, playable "
                                           "100), CANCELLED CREDIT, since "));
        EXPECT_EQ(400, c.GetClientPlayCredit());
        w.s.app.actions.clear();
        ASSERT_EQ(w.keys.PayoutCommit(), 0);
        w.Turn();
        ASSERT_EQ(w.s.app.actions.size(), 1u);
        EXPECT_EQ(w.s.app.actions[0].name, "OnAttendantHandpayDone");
        EXPECT_EQ(w.s.app.actions[0].data, 400);
        EXPECT_EQ(0, c.GetClientPlayCredit());
        EXPECT_EQ(c.GetClientLock(), CLIENT_UNLOCKED);
    }
    KeyWorld w(ip);
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.keys.IsHandpayPending());
    EXPECT_EQ(w.s.client.GetClientLock(), CLIENT_UNLOCKED);
    EXPECT_EQ("400", w.s.Scalar("select sum(MON_CREDIT_VALUE) from MONETARY where CLIENT_IP='" + ip +
                                "' and MON_OPERATION_TYPE='OUT';"))
        << "paid once";
}

// The hand-pay's kept record changes in the transaction of each booking of
// the attendant's pay-out.  Here the station stops at its worst moment: the
// record cannot be set to "nothing owed" (as if the stop came right after the
// money left), so the pay-out stops there.  After the restart the hand-pay
// owes exactly what did not leave: it is paid then, once, and reported whole.
TEST_F(AdminKeySystemTest, HandpayRecordChangesWithItsBookings) {
    const std::string ip = "192.168.0.22";
    const std::string outSum = "select coalesce(sum(MON_CREDIT_VALUE), 0) from MONETARY where CLIENT_IP='" + ip +
                               "' and MON_OPERATION_TYPE='OUT';";
    ASSERT_TRUE(Db().RunSql("SET TERM ^ ;\n"
                            "CREATE TRIGGER T_STOP_BEFORE_HANDPAY_CLEAR FOR CONFIGURATION BEFORE UPDATE AS\n"
                            "BEGIN\n"
                            "  IF (NEW.CLIENT_IP = '" +
                            ip +
                            "' AND NEW.ATTR_NAME = 'HANDPAY_PENDING' AND NEW.NUM_VALUE = 0) THEN\n"
                            "    EXCEPTION RT_BAD_ARGUMENT;\n"
                            "END^\n"
                            "SET TERM ; ^\n")
                    .Ok());
    {
        KeyWorld w(ip);
        ASSERT_TRUE(w.Start());
        ASSERT_EQ(0, w.s.client.PayIN(1001, 1.0, 1));  // 100 playable
        ASSERT_EQ(0, w.s.client.PayIN(1002, 3.0, 1));  // 300 cashable
        w.s.app.GenerateAction("DoHandpay");
        w.Turn();
        ASSERT_TRUE(w.keys.IsHandpayPending());
        w.keys.PayoutCommit();  // the cashable part leaves, the last part and the clearing cannot
        EXPECT_EQ("300", w.s.Scalar(outSum));
    }  // stopped here
    ASSERT_TRUE(Db().RunSql("DROP TRIGGER T_STOP_BEFORE_HANDPAY_CLEAR;").Ok());
    {
        KeyWorld w(ip);
        ASSERT_TRUE(w.Start());
        w.Turn();
        TGameClientObject& c = w.s.client;
        ASSERT_TRUE(w.keys.IsHandpayPending());
        EXPECT_EQ(c.GetClientLock(), CLIENT_HANDPAY_LOCK);
        EXPECT_EQ(w.keys.GetPayoutCreditC(), 0) << "paid before the stop";
        EXPECT_EQ(w.keys.GetPayoutCreditP(), 100);
        EXPECT_EQ(100, c.GetClientPlayCredit());
        EXPECT_TRUE(w.s.app.HasLine(0xA04,
                                    "Hand-pay: 300 of its credits were paid before the restart; 100 are still "
                                    "owed."));
        w.s.app.actions.clear();
        ASSERT_EQ(w.keys.PayoutCommit(), 0);
        w.Turn();
        ASSERT_EQ(w.s.app.actions.size(), 1u);
        EXPECT_EQ(w.s.app.actions[0].name, "OnAttendantHandpayDone");
        EXPECT_EQ(w.s.app.actions[0].data, 400) << "the whole hand-pay";
        EXPECT_EQ(0, c.GetClientPlayCredit());
        EXPECT_EQ(c.GetClientLock(), CLIENT_UNLOCKED);
    }
    KeyWorld w(ip);
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.keys.IsHandpayPending());
    EXPECT_EQ(w.s.client.GetClientLock(), CLIENT_UNLOCKED);
    EXPECT_EQ("400", w.s.Scalar(outSum)) << "paid once";
    EXPECT_EQ("0", w.s.Scalar("select NUM_VALUE from CONFIGURATION where CLIENT_IP='" + ip +
                              "' and ATTR_NAME='HANDPAY_PENDING';"));
}

// A card on the ACORN reader that "HID1" drives logs the key in, and taking
// it away logs it out: the reader's events reach the key system as the main
// loop dispatches them ("HID1" first).
TEST_F(AdminKeySystemTest, ReaderCardLogsInThroughTheInputModule) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0);
    ASSERT_NE(SDL_SetVideoMode(1280, 1024, 32, SDL_SWSURFACE), nullptr);
    simdev::TAcornSim sim;
    ASSERT_TRUE(sim.Start());
    const std::string ip = "192.168.0.18";
    ProgramRows(ip, 1, "33-44-55-66-77-88-99", "nyy", 0, 3);
    SetRow(ip, "ADMIN_KEY_TYPE", "", 0x104000);
    SetRow(ip, "ADMIN_KEY_PORT", sim.Path());
    EventQueue events;
    Station s(ip);
    s.app.values["ScreenW"] = "1280";
    s.app.values["ScreenH"] = "1024";
    s.app.values["ImageDir"] = "/nonexistent";
    ASSERT_TRUE(s.Start());
    THumanInputDevicesObject hid;
    hid.Init(&s.app, "HID1", nullptr);
    ASSERT_EQ(hid.Load(nullptr), 0);
    TAdminKeySystemObject keys;
    keys.Init(&s.app, "AdminKeySystem1", nullptr);
    ASSERT_EQ(keys.Load(nullptr), 0);
    auto dispatch = [&](int code) {
        bool seen = false;
        for (int i = 0; i < 1000 && !seen; ++i) {
            seen = events.Seen(code);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const auto& e : events.Take()) {
            SDL_Event ev = UserEvent(e.code, e.d1, e.d2);
            if (hid.Ioctl(1, reinterpret_cast<unsigned long>(&ev)) != 1)
                keys.Ioctl(1, reinterpret_cast<unsigned long>(&ev));
        }
        return seen;
    };
    sim.SetCard({33, 44, 55, 66, 77, 88, 99});
    ASSERT_TRUE(dispatch(0x104002));
    EXPECT_EQ(keys.GetCurrentKeyNumber(), 1);
    EXPECT_TRUE(keys.KeyHasPermissionFor(2, 0));
    sim.NoCard();
    ASSERT_TRUE(dispatch(0x104004));
    EXPECT_EQ(keys.GetCurrentKeyNumber(), -1);
    EXPECT_FALSE(keys.KeyHasPermissionFor(2, 0));
    keys.Unload();
    hid.Unload();
}
