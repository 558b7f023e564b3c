// Game client: loading, balance, conversions, registration, game events, locks.
#include <gtest/gtest.h>

#include "GameFakes.h"

using gametest::Rig;

TEST(ClientLoad, MissingModuleAndStartState) {
    TGameClientObject c;
    TGameClientPorts none;
    EXPECT_EQ(-1, c.LoadWith(none));

    Rig r(false, 70, 30);
    r.db.isClientInGame = 41;
    r.db.params["PAY_IN_ALARM"] = 1000;
    r.db.params["AUTOPLAY_ENABLED"] = 1;
    r.bets.LoadWith(&r.client, &r.db, &r.host);
    TGameClientPorts p;
    p.bets = &r.bets;
    p.db = &r.db;
    p.meters = &r.meters;
    p.board = &r.board;
    p.link = &r.link;
    p.host = &r.host;
    ASSERT_EQ(0, r.client.LoadWith(p));
    EXPECT_EQ(41, r.client.RegisteredGameID);
    EXPECT_EQ(100, r.client.GetClientPlayCredit());
    EXPECT_EQ(1000, r.client.PayInAlarm);
    EXPECT_EQ(0, r.client.GetClientLock());
    EXPECT_FALSE(r.client.AreBetsAllowed());
    EXPECT_EQ((std::vector<std::string>{"ForceHistoryImageInCurrentGame", "OnClientUnlock", "VirtualCreditSelectShow"}),
              r.host.Names());
    ASSERT_EQ(2u, r.host.tasks.size());
    EXPECT_EQ(1000u, r.host.tasks[0]->interval);
    EXPECT_TRUE(r.host.tasks[0]->enabled);
    EXPECT_EQ(2200u, r.host.tasks[1]->interval);
    EXPECT_EQ(1, r.db.params["BILL_CURRENCY_TO_CREDIT"]);  // declared with its default
    EXPECT_EQ(0, r.db.params["OUT_OF_ORDER"]);
    r.client.ToggleAutoPlay();
    EXPECT_FALSE(r.host.tasks[0]->enabled);
}

TEST(ClientCredit, ConversionsWithDefaultsAndCoefficient) {
    Rig r;
    r.Load();
    TGameClientObject& c = r.client;
    EXPECT_DOUBLE_EQ(250.0, c.CreditToMoney(250));
    EXPECT_EQ(2, c.MoneyToCredit(2.99));
    EXPECT_EQ(0, c.MoneyToCredit(-5.0));
    EXPECT_EQ(1, c.GetVirtualCreditCoefficient());
    EXPECT_EQ(0, c.WasCreditCoefficientSet());
    EXPECT_EQ(27, c.CreditToVirtualCredit(27));
    c.VirtualCreditCoefficient = 5;
    EXPECT_EQ(5, c.CreditToVirtualCredit(25));
    EXPECT_EQ(-1, c.CreditToVirtualCredit(27));
    EXPECT_EQ(15, c.VirtualCreditToCredit(3));
    // Products beyond 32 bits are computed exactly.
    c.CurrencyToCredit = 100000;
    c.CreditToCurrency = 100;
    EXPECT_DOUBLE_EQ(50000000.0, c.CreditToMoney(50000));
    EXPECT_EQ(50000, c.MoneyToCredit(50000000.0));
}

TEST(ClientCredit, BalanceReadFromTheMeters) {
    Rig r;
    r.Load();
    r.meters.overridePlayable = true;
    r.meters.playable = -7;
    r.db.Acc(r.station).cashable = 20;
    r.client.Poll();
    EXPECT_EQ(0, r.client.GetClientPlayableCredit());
    EXPECT_EQ(20, r.client.GetClientCashableCredit());
    // Only the low 32 bits of the 64-bit meter count.
    r.meters.playable = (int64_t(1) << 32) + 5;
    r.client.Poll();
    EXPECT_EQ(5, r.client.GetClientPlayableCredit());
    EXPECT_GT(r.link.creditFlags, 0);
}

TEST(ClientCredit, DenominationSelectorOpensOnceForTheFirstCredit) {
    Rig r;
    r.Load();
    r.client.Poll();
    EXPECT_FALSE(r.host.Has("VirtualCreditSelectShow"));
    r.db.Acc(r.station).cashable = 100;
    r.client.Poll();
    r.client.Poll();
    EXPECT_EQ(1, r.host.Count("VirtualCreditSelectShow"));
    EXPECT_EQ(100, r.client.BalanceAtPrepare);
    r.db.Acc(r.station).cashable = 0;
    r.client.Poll();
    r.client.PrepareForBets();  // takes a balance of 0: re-armed
    r.db.Acc(r.station).cashable = 40;
    r.client.Poll();
    EXPECT_EQ(2, r.host.Count("VirtualCreditSelectShow"));
}

TEST(ClientCredit, PlayerPresence) {
    Rig r(false, 100);
    r.Load();
    EXPECT_EQ(0, r.client.IsPlayerPresent());
    r.Open();
    r.client._AddBet(2, 5, 1);
    EXPECT_EQ(1, r.client.IsPlayerPresent());
    EXPECT_EQ(1, r.client.GetClientBetCredit());
    r.client.SetVirtualCreditCoefficient(5);  // refused: credits on the table
    EXPECT_EQ(0, r.client.WasCreditCoefficientSet());
}

TEST(ClientRegistration, RegisterAndUnregister) {
    Rig r(false, 100);
    r.Load();
    r.client.RegisteredGameID = 10;
    r.db.registerResult = 1;
    EXPECT_EQ(-3, r.client.RegisterClient(14));
    EXPECT_EQ(10, r.client.RegisteredGameID);
    ASSERT_EQ(1u, r.host.logs.size());
    EXPECT_EQ(5u, r.host.logs[0].type);
    EXPECT_EQ(14, r.host.logs[0].game);
    EXPECT_EQ("Trying to register in game 14, but seems that I am(192.168.0.5) already registred in 10! Return CODE:1",
              r.host.logs[0].text);
    r.host.Clear();
    r.db.registerResult = -4;  // the database did not answer
    EXPECT_EQ(-3, r.client.RegisterClient(14));
    ASSERT_EQ(1u, r.host.logs.size());
    EXPECT_EQ("Registration of 192.168.0.5 in game 14 failed: database error. Return CODE:-4", r.host.logs[0].text);
    r.db.registerResult = 0;
    r.client.WinCredit = 9;
    EXPECT_EQ(0, r.client.RegisterClient(14));
    EXPECT_EQ(14, r.client.RegisteredGameID);
    EXPECT_EQ(0, r.client.WinCredit);
    EXPECT_EQ(11, r.db.registeredLanguage);
    EXPECT_EQ(100, r.db.registeredCredit);
    r.host.Clear();
    EXPECT_EQ(0, r.client.UnregisterClient(15));
    EXPECT_TRUE(r.host.Logged("Trying to unregister from game 15, should be 14. Trying to unregister anyway..."));
    EXPECT_EQ(0, r.client.RegisteredGameID);
    r.client.RegisteredGameID = 16;
    r.db.unregisterResult = -4;
    EXPECT_EQ(-4, r.client.UnregisterClient(16));
    EXPECT_EQ(16, r.client.RegisteredGameID);
}

TEST(GameEvents, QueueOrderAndBounds) {
    Rig r;
    r.Load();
    while (r.client.PopGameEvent()) {
    }
    EXPECT_EQ(0, r.client.PopGameEvent());
    int marker = 0;
    r.client.PushGameEvent("a", &marker, 3);
    r.client.PushGameEvent("", nullptr, 0);
    EXPECT_EQ(2, r.client.CountGameEvents());
    EXPECT_EQ(nullptr, r.client.GetGameEvent(-1));
    EXPECT_EQ(nullptr, r.client.GetGameEvent(2));
    std::string t;
    void* d = nullptr;
    int v = 0;
    EXPECT_EQ(1, r.client.GetGameEvent(&t, &d, &v));
    EXPECT_EQ("a", t);
    EXPECT_EQ(&marker, d);
    EXPECT_EQ(3, v);
    EXPECT_EQ(1, r.client.GetGameEvent(1, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, r.client.GetGameEvent(5, &t, &d, &v));
    EXPECT_EQ(1, r.client.PopGameEvent());
    EXPECT_EQ("", r.client.GetGameEvent(0)->Text);
}

TEST(Locks, LockUnlockAndOutOfOrder) {
    Rig r;
    r.Load();
    r.host.ticks = 5000;
    r.client.LockClient(1);
    EXPECT_EQ(1, r.client.GetClientLock());
    EXPECT_EQ(5000u, r.client.LockTime);
    EXPECT_EQ(1, r.host.DataOf("OnClientLock"));
    r.host.Clear();
    r.client.UnlockClient();  // already free or not: always announced
    r.client.UnlockClient();
    EXPECT_EQ(2, r.host.Count("OnClientUnlock"));

    r.host.params["OUT_OF_ORDER"] = "1";
    r.host.Clear();
    r.client.UnlockClient();
    EXPECT_EQ((std::vector<std::string>{"OnClientOutOfOrderLock", "OnClientLock"}), r.host.Names());
    EXPECT_EQ(4, r.client.GetClientLock());
    r.host.Clear();
    r.host.ticks = 9000;
    r.client.UnlockClient();
    EXPECT_EQ(std::vector<std::string>{"OnClientLock"}, r.host.Names());
    EXPECT_EQ(9000u, r.client.LockTime);
    r.client.LockClient(1);
    r.client.UnlockClient();
    EXPECT_EQ(4, r.client.GetClientLock());
}

TEST(Locks, AftLockEndsAtTheFirstPollAfter30Seconds) {
    Rig r;
    r.Load();
    r.host.ticks = 10000;
    r.client.LockClient(2);
    r.host.ticks = 40000;
    r.client.Poll();
    EXPECT_EQ(2, r.client.GetClientLock());
    r.host.ticks = 40001;
    r.client.Poll();
    EXPECT_EQ(0, r.client.GetClientLock());
    // A hand-pay lock is not lifted by time.
    r.client.LockClient(3);
    r.host.ticks = 200000;
    r.client.Poll();
    EXPECT_EQ(3, r.client.GetClientLock());
}

TEST(Locks, UnattendedPayOutToHostOrAttendant) {
    Rig r(false, 300);
    r.Load();
    r.Open();
    r.client._AddBet(15, 7, 100);
    r.host.listeners.push_back("ONLINE_CashoutButtonPressed");
    r.client.StartUnattendedPayOUT(-1);
    EXPECT_EQ(300, r.host.DataOf("ONLINE_CashoutButtonPressed"));
    EXPECT_EQ(1, r.client.GetClientLock());
    EXPECT_EQ(0, r.bets.Count());
    r.client.StartUnattendedPayOUT(500);
    EXPECT_EQ(500, r.host.DataOf("ONLINE_CashoutButtonPressed"));
    r.host.listeners.clear();
    r.host.Clear();
    r.client.StartUnattendedPayOUT(-1);
    EXPECT_TRUE(r.host.Has("DoHandpay"));
    EXPECT_FALSE(r.host.Has("ONLINE_CashoutButtonPressed"));
    EXPECT_EQ(1, r.client.GetClientLock());
    // Under a pending hand-pay (a pay-out command file, say) no cash-out
    // starts: the pay-out is the hand-pay, which keeps its lock.
    r.host.listeners.push_back("ONLINE_CashoutButtonPressed");
    r.client.LockClient(3);
    r.host.Clear();
    r.client.StartUnattendedPayOUT(-1);
    EXPECT_FALSE(r.host.Has("ONLINE_CashoutButtonPressed"));
    EXPECT_TRUE(r.host.Has("DoHandpay"));
    EXPECT_EQ(3, r.client.GetClientLock());
}

TEST(AutoPlay, PostsKeysOnlyWhileBetting) {
    Rig r(false, 100);
    r.Load();
    r.host.randoms = {0, 0};
    r.client.AutoPlay();
    EXPECT_TRUE(r.host.userEvents.empty());
    r.Open();
    r.host.randoms = {0, 0};  // r = 0, s = 0
    r.client.AutoPlay();
    // chip, lang, big series, orphans, series 5/8, clear, start, repeat, then the key (0, 0)
    std::vector<int> firsts;
    for (auto& e : r.host.userEvents) {
        EXPECT_EQ(0x20001, std::get<0>(e));
        firsts.push_back(std::get<1>(e));
    }
    EXPECT_EQ((std::vector<int>{222, 118, 210, 212, 214, 218, 232, 220, 0}), firsts);
}

// What the station plays with is read at load, or the station takes no play:
// a read without an answer, or one the database refuses, is never the
// default (a rate of 1,1 pays a 20 EUR note as 2000 EUR), and no default is
// stored for it. Once every one of them reads again the station says so
// (the terminal then starts anew on them); it never plays on them itself.
TEST(ClientLoad, ASettingNotReadTakesTheStationOutOfService) {
    const char* const names[] = {nullptr,
                                 "BILL_CURRENCY_TO_CREDIT",
                                 "BILL_CREDIT_TO_CURRENCY",
                                 "BET_MIN_PB",
                                 "OUT_OF_ORDER",
                                 "HANDPAY_PENDING",
                                 "PAY_IN_ALARM",
                                 "PAY_OUT_ALARM",
                                 "AUTOPLAY_ENABLED",
                                 "the balance"};
    for (const char* name : names)
        for (const bool refused : {false, true}) {
            if (!name && refused)
                continue;
            const bool balance = name && std::string(name) == "the balance";
            if (balance && refused)
                continue;  // the balance's read has no refused result of its own: it fails (-4)
            SCOPED_TRACE(std::string(name ? name : "every read answered") + (refused ? ", refused" : ", no answer"));
            Rig r(false, 70, 30);
            r.db.params["BILL_CURRENCY_TO_CREDIT"] = 1;  // 1 credit = 0.01
            r.db.params["BILL_CREDIT_TO_CURRENCY"] = 100;
            if (balance)
                r.db.creditUnanswered = true;
            else if (name)
                (refused ? r.db.refused : r.db.unanswered).insert(name);
            const std::map<std::string, long> before = r.db.params;
            r.Load();
            if (!name) {
                EXPECT_EQ(CLIENT_UNLOCKED, r.client.GetClientLock());
                EXPECT_FALSE(r.client.IsOutOfService());
                EXPECT_DOUBLE_EQ(20.0, r.client.CreditToMoney(2000));
                continue;
            }
            EXPECT_EQ(CLIENT_OUT_OF_SERVICE, r.client.GetClientLock());
            EXPECT_TRUE(r.client.IsOutOfService());
            if (!balance) {
                EXPECT_EQ(0u, r.db.params.count(name) - before.count(name)) << "a default stored for a read not made";
            }
            r.client.AllowBets();
            EXPECT_FALSE(r.client.AreBetsAllowed());
            // No later lock or unlock lets it play; the outage's message stays.
            r.client.UnlockClient();
            r.client.LockClient(CLIENT_AFT_LOCK);
            r.client.UnlockClient();
            EXPECT_EQ(CLIENT_OUT_OF_SERVICE, r.client.GetClientLock());
            r.host.Clear();
            r.client.Poll();
            EXPECT_TRUE(r.host.Has("DBSrvTransactionError"));
            EXPECT_FALSE(r.client.ReadsWhatItPlaysWith()) << "still not read";
            // The database answers again: the balance is shown at the
            // table's rate, what it plays with reads, and the station itself
            // still takes no play (it plays after the new start).
            r.db.unanswered.clear();
            r.db.refused.clear();
            r.db.creditUnanswered = false;
            r.client.Poll();
            EXPECT_DOUBLE_EQ(20.0, r.client.CreditToMoney(2000));
            EXPECT_TRUE(r.client.ReadsWhatItPlaysWith());
            EXPECT_EQ(CLIENT_OUT_OF_SERVICE, r.client.GetClientLock());
        }
}

// A station stored out of order starts locked, also when the parameter cannot
// be read again through the application's parameters.
TEST(ClientLoad, AStationStoredOutOfOrderStartsLocked) {
    Rig r;
    r.db.params["OUT_OF_ORDER"] = 1;
    r.Load();
    EXPECT_EQ(CLIENT_OUT_OF_ORDER, r.client.GetClientLock());
    r.host.params["OUT_OF_ORDER"] = "0";  // the operator lifts it
    r.client.UnlockClient();
    EXPECT_EQ(CLIENT_UNLOCKED, r.client.GetClientLock());
}

// A balance that is not read is not 0: the last one read stays, and with it
// what rests on it (the cash-out offer, the bet limits).
TEST(ClientCredit, ABalanceNotReadKeepsTheLastOneRead) {
    Rig r(false, 70, 30);
    r.Load();
    r.Open();
    ASSERT_EQ(100, r.client.GetClientPlayCredit());
    r.meters.unanswered = true;
    r.client.Poll();
    EXPECT_EQ(100, r.client.GetClientPlayCredit());
    EXPECT_EQ(70, r.client.GetClientPlayableCredit());
    EXPECT_EQ(30, r.client.GetClientCashableCredit());
    r.meters.unanswered = false;
    r.db.Acc(r.station).playable = 50;
    r.client.Poll();
    EXPECT_EQ(80, r.client.GetClientPlayCredit());
}
