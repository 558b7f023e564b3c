// The terminal's SAS bridge against the real database service and meters:
// set-up values, declared parameters, meter ids, action bindings, reported
// events and the host's requests carried out on the game client_->
#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/CounterSystem.h"
#include "board/FakeDBSrv.h"
#include "db/ServiceFixture.h"
#include "framework/TaskMan.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASTicketData.h"
#include "sas/bridge/SystemDevices.h"
#include "support/StallingRelay.h"

namespace {

using Rows = std::vector<std::pair<unsigned char, std::string>>;

// A game client with a settable credit and money value that records what is
// booked on it.
class Client : public dbtest::FakeGameClient {
public:
    double creditValue = 0.01;  // money of one credit
    int credit = 0, bet = 0, lastWin = 0, lock = 0, playable = 0;
    int virtualPerCredit = 1;  // virtual credits per credit
    std::vector<std::string> booked;
    int payInResult = 1;
    int failAt = -1;  // the booking (counted from 0) that is refused; -1 none
    bool refused() { return failAt >= 0 && static_cast<int>(booked.size()) - 1 == failAt; }
    std::vector<int> locks;  // every lock asked for, in order
    bool Locked(int s) const { return std::find(locks.begin(), locks.end(), s) != locks.end(); }
    int LockClient(short s) override {
        lock = s;
        locks.push_back(s);
        return 0;
    }
    int UnlockClient() override {
        lock = 0;
        return 0;
    }
    int GetClientLock() override { return lock; }
    int GetClientPlayCredit() override { return credit; }
    int GetClientPlayableCredit() override { return playable; }
    int GetClientBetCredit() override { return bet; }
    int GetClientLastWin() override { return lastWin; }
    double CreditToMoney(long c) override { return c * creditValue; }
    int CreditToVirtualCredit(long c) override { return static_cast<int>(c * virtualPerCredit); }
    int VirtualCreditToCredit(long v) override { return static_cast<int>(v / virtualPerCredit); }
    int PayIN(int id, double money, int confirm) override {
        booked.push_back("IN " + std::to_string(id) + " " + std::to_string(static_cast<long>(money * 100 + 0.5)) + " " +
                         std::to_string(confirm));
        if (refused())
            return -1;
        if (payInResult >= 0)
            credit += static_cast<int>(money / creditValue + 0.5);
        return payInResult;
    }
    int PayOUT(int id, long credits) override {
        booked.push_back("OUT " + std::to_string(id) + " " + std::to_string(credits));
        if (refused())
            return -1;
        credit -= static_cast<int>(credits);
        return 0;
    }
    // The row each keeping booking stores with its money ("NAME number text").
    std::vector<std::string> rows;
    int Kept(int result, const TKeptRow& row) {
        if (result >= 0)
            rows.push_back(row.Name + " " + std::to_string(row.Number) + " " + row.Text);
        return result;
    }
    int PayINKeeping(int id, double money, const TKeptRow& row) override { return Kept(PayIN(id, money, 1), row); }
    int PayOUTKeeping(int id, long credits, const TKeptRow& row) override { return Kept(PayOUT(id, credits), row); }
};

class Bridge : public dbtest::ServiceTest {
protected:
    void SetUp() override {
        dbtest::ServiceTest::SetUp();
        // Without its database the test fails here, before any module is made.
        ASSERT_FALSE(HasFatalFailure()) << "the test database could not be made";
        // The SAS threads run in real time: their stop's bound reads the tick
        // seam, and with the fixture's clock every pause of one thread would
        // move it on for the others (a worker not yet started would count as
        // left behind at once).
        clock_.Uninstall();
        char tmpl[] = "/tmp/sasbridgeXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        app.SetParam(std::string(), "ClientIP", Station(), false);
        app.SetParam(std::string(), "OldGamesDir", dir, false);
        meters_ = new TCounterSystem;
        meters_->Init(&app, "CounterSystem1", nullptr);
        ASSERT_EQ(meters_->Load(nullptr), 0);
        client_ = new Client;
        client_->Init(&app, "GameClient1", nullptr);
        money_ = new dbtest::StubModule;
        money_->Init(&app, "MoneyAcceptor1", nullptr);
    }
    void TearDown() override {
        if (sas && sas->AnyLeftBehind()) {
            // Its thread may still reach it: kept, never freed.
            ADD_FAILURE() << "a SAS thread outlived the module's stop";
            sas = nullptr;
        }
        if (sas)
            sas->Destroy();
        sas = nullptr;
        if (money_)
            money_->Destroy();
        if (client_)
            client_->Destroy();
        if (meters_)
            meters_->Destroy();
        if (!dir.empty()) {
            unlink((dir + "/SAS_exceptions.db").c_str());
            rmdir(dir.c_str());
        }
        dbtest::ServiceTest::TearDown();
    }
    void Row(const std::string& name, long number, const std::string& text = "") {
        long n = number;
        srv._SetParam(Station(), "TEST", name, &n, text.c_str(), "", "", 14, false);
    }
    int LoadBridge(bool open = true) {
        TSASModuleConfig cfg{};
        snprintf(cfg.portName, sizeof cfg.portName, "%s", "/dev/null-sas");
        cfg.speed = 19200;
        cfg.address = 1;
        sas = new TlyraSAS;
        int r = sas->Init(&app, "SAS1", &cfg);
        if (r == 0 && open)
            sas->Open();
        return r;
    }
    // The exceptions waiting for the host, in the order it gets them.
    Rows Drain() {
        Rows out;
        TSASChannel* ch = sas->getChannelHND();
        structExcStr rec;
        while (ch && ch->exceptions.GetException(&rec, 1) && rec.code != 0)
            out.push_back({rec.code, rec.data.c_str()});
        return out;
    }
    void Raise(const std::string& name, intptr_t data = 0) {
        app.GenerateAction(name, reinterpret_cast<void*>(data));
        app.ProcessActions();
    }

    std::string dir;
    TCounterSystem* meters_ = nullptr;
    Client* client_ = nullptr;
    dbtest::StubModule* money_ = nullptr;
    TlyraSAS* sas = nullptr;
};

}  // namespace

TEST_F(Bridge, MissingModuleStopsSetUpBeforeAnything) {
    money_->Destroy();
    money_ = nullptr;
    EXPECT_EQ(LoadBridge(false), -2);
    EXPECT_EQ(sas->pClient, client_);
    EXPECT_NE(sas->pDBSrv, nullptr);
    EXPECT_EQ(sas->pCounterSys, meters_);
    EXPECT_TRUE(sas->BoundActions().empty());
    EXPECT_TRUE(app.IsVoid(app.GetParam("AFT_SUPPORTED")));
}

TEST_F(Bridge, SetUpValuesFromTheTerminal) {
    struct Case {
        double creditValue;
        unsigned int unit;
        const char* doubleZero;
        unsigned int payback;
        const char* currency;
        int country;
    } cases[] = {
        {0.25, 25, "1", 9474, "EUR", 39},
        {0.03, 3, "0", 9730, "eur", 0},
        {1.5, 150, "2", 9474, "CHF", 35},
    };
    Row("VIRTUAL_CREDIT_COEFF_1", 1);
    Row("VIRTUAL_CREDIT_COEFF_2", 2);
    Row("VIRTUAL_CREDIT_COEFF_3", 4);
    Row("MAX_BET_35_1", 300);
    for (const Case& c : cases) {
        client_->creditValue = c.creditValue;
        app.SetParam(std::string(), "IS_DOUBLE_ZERO", c.doubleZero, false);
        app.SetParam(std::string(), "BILL_CURRENCY", c.currency, false);
        app.SetParam(std::string(), "SERIAL_NUMBER", "SN-77", false);
        ASSERT_EQ(LoadBridge(false), 0);
        unsigned int unit = 0;
        sas->BaseAccountUnitGet(&unit);
        EXPECT_EQ(unit, c.unit) << c.creditValue;
        EXPECT_EQ(sas->TheoreticalPaybackGet(), c.payback);
        EXPECT_EQ(sas->CurrencyCountryCodeGet(), c.country) << c.currency;
        EXPECT_EQ(sas->MaxBetOnStraightupGet(), 300u);
        char serial[64];
        sas->MachineSerialNumberGet(serial);
        EXPECT_STREQ(serial, "SN-77");
        // the codes of 1, 2 and 4 credits' money; a value without SAS code (0) ends the list
        unsigned char codes[32];
        const int n = sas->EnabledDenomiGet(codes);
        if (c.creditValue == 0.25) {
            ASSERT_EQ(n, 3);
            EXPECT_EQ(std::vector<int>(codes, codes + 3), (std::vector<int>{4, 5, 6}));
        } else if (c.creditValue == 0.03) {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(codes[0], 24);
        }
        EXPECT_EQ(sas->CurrentDenomiCodeGet(), sas->BaseDenomiCodeGet());
        sas->Destroy();
        sas = nullptr;
    }
}

TEST_F(Bridge, CreditWorthLessThanHalfACentMeansNoAccountUnit) {
    client_->creditValue = 0.004;
    app.SetParam(std::string(), "AFT_MAX_PAY_OUT", "10", false);
    ASSERT_EQ(LoadBridge(), 0);
    unsigned int unit = 7;
    sas->BaseAccountUnitGet(&unit);
    EXPECT_EQ(unit, 0u);
    // no division by the unit: AFT refused, a ticket refused, a cash-out goes to hand-pay
    EXPECT_FALSE(sas->AFTIsCashoutPossible(100));
    sas->SetTicketCanPrint(true);
    EXPECT_FALSE(sas->TICKETIsCashoutPossible(100));
    velmo::taskman::pDefInst = &app;
    client_->credit = 100;
    EXPECT_EQ(sas->StartCashout(100), 1);
    EXPECT_EQ(sas->AFTCashoutCreditsGet(), 0u);
    EXPECT_EQ(sas->TICKETCashoutCreditsGet(), 0u);
    // The hand-pay is the main thread's: the station is locked for it once the
    // main thread has taken it up. (The module's AFT lock it sets meanwhile
    // goes at the AFT worker's next turn here: no host link is up; the two
    // may reach the main thread in one turn, so the lock asked for is what
    // is looked at, not the state left.)
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !client_->Locked(2) && std::chrono::steady_clock::now() < end;) {
        app.Poll();
        app.ProcessActions();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(client_->Locked(2));
}

TEST_F(Bridge, DeclaresEveryParameterOnceAndKeepsExistingValues) {
    app.SetParam(std::string(), "AFT_ASSET_NUMBER", "4711", false);
    ASSERT_EQ(LoadBridge(false), 0);
    const auto declared = TlyraSAS::Declarations();
    int table = 0, own = 0;
    for (const auto& d : declared) {
        velmo::TAppParam* p = app.GetParam(d.key);
        ASSERT_FALSE(app.IsVoid(p)) << d.key;
        (d.address == "192.168.0.0" ? table : own)++;
        if (d.key != "AFT_ASSET_NUMBER") {
            EXPECT_EQ(p->AsString(), d.value) << d.key;
            EXPECT_EQ(p->UserAddress, d.address) << d.key;
        }
    }
    EXPECT_EQ(table, 19);
    EXPECT_EQ(own, 100);
    EXPECT_EQ(app.GetParam("AFT_ASSET_NUMBER")->AsString(), "4711");
    EXPECT_EQ(app.GetParam("AFT_HISTORY_70")->AsString(), "");
    EXPECT_EQ(app.GetParam("AFT_REGISTRATION_KEY")->AsString(), std::string(40, '0'));
    EXPECT_EQ(app.GetParam("TICKET_VALIDATION_TYPE")->Caption, "Validation type");
}

TEST_F(Bridge, MeterIdsNameTheTerminalCounters) {
    meters_->IncrementCounter(53, 777);
    meters_->IncrementCounter(322, 12);
    ASSERT_EQ(LoadBridge(false), 0);
    // Every named meter and the terminal counter it reads; the sum of the
    // ticket-in credits keeps its own id.
    struct Named {
        const char* name;
        const uint16_t* id;
        int counter;
    } named[] = {
        {"TOTAL_IN", &METER_TOTAL_IN, 53},
        {"TOTAL_OUT", &METER_TOTAL_OUT, 54},
        {"TOTAL_DROP", &METER_TOTAL_DROP, 51},
        {"TOTAL_HAND_PAY_CANCELED_CREDIT", &METER_TOTAL_HAND_PAY_CANCELED_CREDIT, 504},
        {"TOTAL_CREDIT_CANCEL", &METER_TOTAL_CREDIT_CANCEL, 52},
        {"GAMES_PLAYED", &METER_GAMES_PLAYED, 300},
        {"JACKPOT", &METER_JACKPOT, 517},
        {"GAMES_WON", &METER_GAMES_WON, 301},
        {"GAMES_LOST", &METER_GAMES_LOST, 302},
        {"COIN_IN", &METER_COIN_IN, 400},
        {"COIN_OUT", &METER_COIN_OUT, 401},
        {"COINS_TO_CASHBOX", &METER_COINS_TO_CASHBOX, 402},
        {"RESTRICTED_CREDIT", &METER_RESTRICTED_CREDIT, 10},
        {"NONRESTRICTED_CREDIT", &METER_NONRESTRICTED_CREDIT, 12},
        {"BILL_DROP", &METER_BILL_DROP, 322},
        {"CREDIT", &METER_CREDIT, 11},
        {"GAMES_SINCE_LAST_POWER_UP", &METER_GAMES_SINCE_LAST_POWER_UP, 303},
        {"GAMES_SINCE_LAST_SLOT_DOOR_CLOSURE", &METER_GAMES_SINCE_LAST_SLOT_DOOR_CLOSURE, 304},
        {"POWER_RESET", &METER_POWER_RESET, 305},
        {"HOPPER_LEVEL", &METER_HOPPER_LEVEL, 404},
        {"IN_HOUSE_CASHABLE_TO_GM_CENTS", &METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, 505},
        {"IN_HOUSE_CASHABLE_TO_GM_QTY", &METER_IN_HOUSE_CASHABLE_TO_GM_QTY, 507},
        {"IN_HOUSE_RESTRICTED_TO_GM_QTY", &METER_IN_HOUSE_RESTRICTED_TO_GM_QTY, 511},
        {"IN_HOUSE_RESTRICTED_TO_GM_CENTS", &METER_IN_HOUSE_RESTRICTED_TO_GM_CENTS, 509},
        {"IN_HOUSE_NONRESTRICTED_TO_GM_CENTS", &METER_IN_HOUSE_NONRESTRICTED_TO_GM_CENTS, 513},
        {"IN_HOUSE_NONRESTRICTED_TO_GM_QTY", &METER_IN_HOUSE_NONRESTRICTED_TO_GM_QTY, 515},
        {"IN_HOUSE_CASHABLE_TO_HOST_CENTS", &METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS, 506},
        {"IN_HOUSE_CASHABLE_TO_HOST_QTY", &METER_IN_HOUSE_CASHABLE_TO_HOST_QTY, 508},
        {"IN_HOUSE_RESTRICTED_TO_HOST_QTY", &METER_IN_HOUSE_RESTRICTED_TO_HOST_QTY, 512},
        {"IN_HOUSE_RESTRICTED_TO_HOST_CENTS", &METER_IN_HOUSE_RESTRICTED_TO_HOST_CENTS, 510},
        {"IN_HOUSE_NONRESTRICTED_TO_HOST_QTY", &METER_IN_HOUSE_NONRESTRICTED_TO_HOST_QTY, 516},
        {"IN_HOUSE_NONRESTRICTED_TO_HOST_CENTS", &METER_IN_HOUSE_NONRESTRICTED_TO_HOST_CENTS, 514},
        {"BONUS_CASHABLE_TO_GM_QTY", &METER_BONUS_CASHABLE_TO_GM_QTY, 558},
        {"BONUS_CASHABLE_TO_GM_CENTS", &METER_BONUS_CASHABLE_TO_GM_CENTS, 557},
        {"BONUS_NONRESTRICTED_TO_GM_CENTS", &METER_BONUS_NONRESTRICTED_TO_GM_CENTS, 559},
        {"BONUS_NONRESTRICTED_TO_GM_QTY", &METER_BONUS_NONRESTRICTED_TO_GM_QTY, 560},
        {"TOTAL_ELECTONIC_TRANSFERS_TO_GM", &METER_TOTAL_ELECTONIC_TRANSFERS_TO_GM, 500},
        {"TOTAL_MACHINE_PAID_EXTERNAL_BONUS_WIN", &METER_TOTAL_MACHINE_PAID_EXTERNAL_BONUS_WIN, 561},
        {"TOTAL_ELECTONIC_TRANSFERS_TO_HOST", &METER_TOTAL_ELECTONIC_TRANSFERS_TO_HOST, 501},
        {"TOTAL_BILLS_1", &METER_TOTAL_BILLS_1, 331},
        {"TOTAL_BILLS_2", &METER_TOTAL_BILLS_2, 332},
        {"TOTAL_BILLS_5", &METER_TOTAL_BILLS_5, 333},
        {"TOTAL_BILLS_10", &METER_TOTAL_BILLS_10, 334},
        {"TOTAL_BILLS_20", &METER_TOTAL_BILLS_20, 335},
        {"TOTAL_BILLS_25", &METER_TOTAL_BILLS_25, 336},
        {"TOTAL_BILLS_50", &METER_TOTAL_BILLS_50, 337},
        {"TOTAL_BILLS_100", &METER_TOTAL_BILLS_100, 338},
        {"TOTAL_BILLS_200", &METER_TOTAL_BILLS_200, 339},
        {"TOTAL_BILLS_250", &METER_TOTAL_BILLS_250, 340},
        {"TOTAL_BILLS_500", &METER_TOTAL_BILLS_500, 341},
        {"TOTAL_BILLS_1000", &METER_TOTAL_BILLS_1000, 342},
        {"TOTAL_BILLS_2000", &METER_TOTAL_BILLS_2000, 343},
        {"TOTAL_BILLS_2500", &METER_TOTAL_BILLS_2500, 344},
        {"TOTAL_BILLS_5000", &METER_TOTAL_BILLS_5000, 345},
        {"TOTAL_BILLS_10000", &METER_TOTAL_BILLS_10000, 346},
        {"TOTAL_BILLS_20000", &METER_TOTAL_BILLS_20000, 347},
        {"TOTAL_BILLS_25000", &METER_TOTAL_BILLS_25000, 348},
        {"TOTAL_BILLS_50000", &METER_TOTAL_BILLS_50000, 349},
        {"TOTAL_BILLS_100000", &METER_TOTAL_BILLS_100000, 350},
        {"TOTAL_BILLS_200000", &METER_TOTAL_BILLS_200000, 351},
        {"TOTAL_BILLS_250000", &METER_TOTAL_BILLS_250000, 352},
        {"TOTAL_BILLS_500000", &METER_TOTAL_BILLS_500000, 353},
        {"TOTAL_BILLS_1000000", &METER_TOTAL_BILLS_1000000, 354},
        {"BILLS_IN_STACKER", &METER_BILLS_IN_STACKER, 320},
        {"BILLS_IN_STACKER_CREDIT", &METER_BILLS_IN_STACKER_CREDIT, 321},
        {"DOOR_OPEN", &METER_DOOR_OPEN, 306},
        {"TOTAL_BILLS_IN_CURRENCY", &METER_TOTAL_BILLS_IN_CURRENCY, 323},
        {"TOTAL_BILL_IN_CREDIT", &METER_TOTAL_BILL_IN_CREDIT, 322},
        {"CASHABLE_TICKET_IN_CENTS", &METER_CASHABLE_TICKET_IN_CENTS, 604},
        {"CASHABLE_TICKET_IN_QTY", &METER_CASHABLE_TICKET_IN_QTY, 607},
        {"CASHABLE_TICKET_OUT_CENTS", &METER_CASHABLE_TICKET_OUT_CENTS, 605},
        {"CASHABLE_TICKET_OUT_QTY", &METER_CASHABLE_TICKET_OUT_QTY, 608},
        {"CASHABLE_TICKET_IN_CREDITS", &METER_CASHABLE_TICKET_IN_CREDITS, 609},
        {"CASHABLE_TICKET_OUT_CREDITS", &METER_CASHABLE_TICKET_OUT_CREDITS, 610},
        {"RESTRICTED_TICKET_IN_CENTS", &METER_RESTRICTED_TICKET_IN_CENTS, 611},
        {"RESTRICTED_TICKET_IN_QTY", &METER_RESTRICTED_TICKET_IN_QTY, 613},
        {"RESTRICTED_TICKET_OUT_CENTS", &METER_RESTRICTED_TICKET_OUT_CENTS, 612},
        {"RESTRICTED_TICKET_OUT_QTY", &METER_RESTRICTED_TICKET_OUT_QTY, 614},
        {"RESTRICTED_TICKET_IN_CREDITS", &METER_RESTRICTED_TICKET_IN_CREDITS, 615},
        {"RESTRICTED_TICKET_OUT_CREDITS", &METER_RESTRICTED_TICKET_OUT_CREDITS, 616},
        {"NONRESTRICTED_TICKET_IN_CENTS", &METER_NONRESTRICTED_TICKET_IN_CENTS, 617},
        {"NONRESTRICTED_TICKET_IN_QTY", &METER_NONRESTRICTED_TICKET_IN_QTY, 618},
        {"NONRESTRICTED_TICKET_IN_CREDITS", &METER_NONRESTRICTED_TICKET_IN_CREDITS, 623},
        {"TICKET_IN_CREDITS", &METER_TICKET_IN_CREDITS, 602},
        {"TICKET_OUT_CREDITS", &METER_TICKET_OUT_CREDITS, 603},
        {"RESTRICTED_CREDITS_PLAYED", &METER_RESTRICTED_CREDITS_PLAYED, 55},
        {"NONRESTRICTED_CREDITS_PLAYED", &METER_NONRESTRICTED_CREDITS_PLAYED, 56},
        {"TICKET_IN_QTY", &METER_TICKET_IN_QTY, 600},
        {"TICKET_OUT_QTY", &METER_TICKET_OUT_QTY, 601},
        {"HANDPAY_RECEIPT_CENTS", &METER_HANDPAY_RECEIPT_CENTS, 620},
        {"HANDPAY_RECEIPT_QTY", &METER_HANDPAY_RECEIPT_QTY, 622},
        {"HANDPAY_FROM_WIN_RECEIPT", &METER_HANDPAY_FROM_WIN_RECEIPT, 624},
        {"HANDPAY_FROM_WIN_RECEIPT_QTY", &METER_HANDPAY_FROM_WIN_RECEIPT_QTY, 625},
        {"HANDPAY_FROM_CASHOUT_NORECEIPT", &METER_HANDPAY_FROM_CASHOUT_NORECEIPT, 626},
        {"HANDPAY_FROM_CASHOUT_NORECEIPT_QTY", &METER_HANDPAY_FROM_CASHOUT_NORECEIPT_QTY, 627},
        {"HANDPAY_FROM_WIN_NORECEIPT", &METER_HANDPAY_FROM_WIN_NORECEIPT, 628},
        {"HANDPAY_FROM_WIN_NORECEIPT_QTY", &METER_HANDPAY_FROM_WIN_NORECEIPT_QTY, 629},
        {"CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS", &METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS, 998},
    };
    std::map<int, std::vector<std::string>> byCounter;
    for (const Named& m : named) {
        EXPECT_EQ(*m.id, m.counter) << "METER_" << m.name;
        byCounter[*m.id].push_back(m.name);
    }
    // Two names for one counter only where the table says so.
    for (const auto& c : byCounter) {
        if (c.first != 322) {
            EXPECT_EQ(c.second.size(), 1u) << "counter " << c.first << " named by " << c.second.size() << " meters";
        }
    }
    EXPECT_EQ(byCounter[322], (std::vector<std::string>{"BILL_DROP", "TOTAL_BILL_IN_CREDIT"}));
    unsigned long long v = 0;
    ASSERT_EQ(sas->MeterGet(METER_TOTAL_IN, &v), 0);
    EXPECT_EQ(v, 777u);
    sas->MeterGet(METER_BILL_DROP, &v);
    EXPECT_EQ(v, 12u);
    // counter updates: 10 rewrites credit and restricted credit; 623 only the sum
    client_->credit = 40;
    client_->playable = 15;
    meters_->IncrementCounter(609, 5);
    meters_->IncrementCounter(623, 6);
    app.ProcessActions();
    sas->OnCounterUpdate("", reinterpret_cast<void*>(10), nullptr);
    sas->MeterGet(METER_CREDIT, &v);
    EXPECT_EQ(v, 40u);
    sas->MeterGet(METER_RESTRICTED_CREDIT, &v);
    EXPECT_EQ(v, 15u);
    sas->MeterGet(METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS, &v);
    EXPECT_EQ(v, 11u);
    EXPECT_NE(sas->MeterCacheSet(1005, 1), 0);
}

// Every meter the host reads is what the books' counter holds, while the
// terminal runs and after a restart: money moved into every counter a meter
// of the stack's table is bound to (the ticket-in credits through the
// stack's own meter change, as a redeemed ticket moves them), and the
// ticket-in credits sum (0x28), which has no counter of its own, from its two.
TEST_F(Bridge, EveryMeterReadsTheSameAfterARestart) {
    client_->credit = 4321;
    client_->playable = 1234;
    ASSERT_EQ(LoadBridge(false), 0);
    // A value of its own for every bound counter (two codes may share one).
    std::map<int, long long> moved;
    for (const TSASMeterID& m : stMeterIDs) {
        const int id = *m.meter;
        if (id != METER_CREDIT && id != METER_RESTRICTED_CREDIT &&
            id != METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS && !moved.count(id))
            moved[id] = 1000 + 17 * static_cast<long long>(moved.size());
    }
    ASSERT_TRUE(moved.count(609) && moved.count(623));
    for (const auto& c : moved) {
        if (c.first == 609 || c.first == 623)
            ASSERT_EQ(sas->MeterAdd(static_cast<unsigned short>(c.first), static_cast<unsigned long long>(c.second)),
                      0);
        else
            ASSERT_EQ(meters_->IncrementCounter(c.first, c.second), 0) << "counter " << c.first;
    }
    app.ProcessActions();
    // The books' counters, read from the database.
    auto books = [&](int id) { return meters_->GetCounter(id, nullptr, true); };
    for (const auto& c : moved)
        ASSERT_EQ(books(c.first), c.second) << "counter " << c.first;
    auto read = [&] {
        std::map<int, unsigned long long> out;
        for (const TSASMeterID& m : stMeterIDs) {
            unsigned long long v = 0;
            EXPECT_EQ(sas->MeterGet(*m.meter, &v), 0) << "meter 0x" << std::hex << int(m.code);
            out[m.code] = v;
        }
        return out;
    };
    auto expected = [&](const TSASMeterID& m) -> unsigned long long {
        const int id = *m.meter;
        if (id == METER_CREDIT)
            return 4321;
        if (id == METER_RESTRICTED_CREDIT)
            return 1234;
        if (id == METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS)
            return static_cast<unsigned long long>(books(609) + books(623));
        return static_cast<unsigned long long>(books(id));
    };
    const std::map<int, unsigned long long> before = read();
    for (const TSASMeterID& m : stMeterIDs)
        EXPECT_EQ(before.at(m.code), expected(m)) << "meter 0x" << std::hex << int(m.code) << " while it runs";
    EXPECT_EQ(before.at(0x28), static_cast<unsigned long long>(moved[609] + moved[623]));
    sas->Destroy();
    sas = nullptr;
    ASSERT_EQ(LoadBridge(false), 0);
    const std::map<int, unsigned long long> after = read();
    for (const TSASMeterID& m : stMeterIDs) {
        EXPECT_EQ(after.at(m.code), before.at(m.code)) << "meter 0x" << std::hex << int(m.code) << " after the restart";
        EXPECT_EQ(after.at(m.code), expected(m)) << "meter 0x" << std::hex << int(m.code) << " against the books";
    }
}

// A meter whose counter could not be read (the database behind a relay
// that falls silent) keeps the value it had, never the failed read's -1, and
// the ticket-in credits sum (0x28) is made only from two values read; once
// the database answers, the bridge's poll reads them again and the meters
// read the books.  At start (one of the sum's counters read before, the
// others not) and at a change booked just before the database fell silent.
TEST_F(Bridge, AMeterWhoseCounterCouldNotBeReadKeepsItsValueUntilTheDatabaseAnswers) {
    // The books, written past the counters module (nothing of them cached).
    ASSERT_EQ(srv.IncCounter(Station(), 53, 777), 0);
    ASSERT_EQ(srv.IncCounter(Station(), 609, 5), 0);
    ASSERT_EQ(srv.IncCounter(Station(), 623, 6), 0);
    long long cashable = 0;
    ASSERT_EQ(meters_->GetCounter(609, &cashable, nullptr, false), 0);
    ASSERT_EQ(cashable, 5);
    app.ProcessActions();

    // The service's connection through the relay; no SAS thread runs (the
    // bridge is not opened), so the test's clock drives the service's waits.
    rttest::TStallingRelay relay;
    ASSERT_TRUE(relay.StartToServer(srv.DBServer));
    clock_.Install();
    srv.DBServer = relay.Server();
    ASSERT_EQ(srv.DBConnect(srv.DBServer, srv.DBPath, srv.DBUser, srv.DBPass), 0);
    const int kBound = 400;
    auto silent = [&] {
        ASSERT_NE(srv.Database(), nullptr);
        srv.Database()->SetCallBound(kBound);
        relay.Stall();
    };
    // Calls until the connection made aside serves, as later turns would.
    auto answering = [&] {
        relay.Resume(false);
        for (int i = 0; i < 500; ++i) {
            if (srv.IsClientInGame(Station()) == 0)
                return true;
            clock_.Advance(TGameDBSrvObject::kAsideAgainMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    auto meter = [&](uint16_t id) {
        unsigned long long v = 0;
        EXPECT_EQ(sas->MeterGet(id, &v), 0);
        return v;
    };
    // The bridge's poll turns, until the meter reads `want` (bounded).
    auto polledUntil = [&](uint16_t id, unsigned long long want) {
        for (int i = 0; i < 50 && meter(id) != want; ++i) {
            clock_.Advance(5000);
            sas->Poll();
            app.ProcessActions();
        }
        return meter(id);
    };

    silent();
    ASSERT_EQ(LoadBridge(false), 0);
    ASSERT_TRUE(srv.IsSilent());
    app.ProcessActions();
    // Nothing read: the meters as the module starts them, not -1; 0x29 read
    // from the counters module; the sum not 5 + -1.
    EXPECT_EQ(meter(METER_TOTAL_IN), 0u);
    EXPECT_EQ(meter(METER_CASHABLE_TICKET_IN_CREDITS), 5u);
    EXPECT_EQ(meter(METER_NONRESTRICTED_TICKET_IN_CREDITS), 0u);
    EXPECT_EQ(meter(METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS), 0u);
    // Polled while the database stays silent: still nothing made up.
    clock_.Advance(5000);
    sas->Poll();
    app.ProcessActions();
    EXPECT_EQ(meter(METER_TOTAL_IN), 0u);
    EXPECT_EQ(meter(METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS), 0u);

    // The database answers: a redeemed ticket moves 0x2B through the stack
    // (books 6 + 4) before the poll reads it, and the database falls silent
    // again before the change is handled.
    ASSERT_TRUE(answering());
    ASSERT_EQ(sas->MeterAdd(METER_NONRESTRICTED_TICKET_IN_CREDITS, 4), 0);
    long long books = 0;
    ASSERT_EQ(srv.GetCounter(Station(), 623, &books, nullptr), 0);
    ASSERT_EQ(books, 10);
    silent();
    app.ProcessActions();
    EXPECT_EQ(meter(METER_NONRESTRICTED_TICKET_IN_CREDITS), 4u);
    EXPECT_EQ(meter(METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS), 0u);

    // Answering again: the poll fills every meter from the books.
    ASSERT_TRUE(answering());
    EXPECT_EQ(polledUntil(METER_TOTAL_IN, 777), 777u);
    EXPECT_EQ(polledUntil(METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS, 15), 15u);
    EXPECT_EQ(meter(METER_CASHABLE_TICKET_IN_CREDITS), 5u);
    EXPECT_EQ(meter(METER_NONRESTRICTED_TICKET_IN_CREDITS), 10u);
    relay.CutAll();
    srv.DBDisconnect();
}

TEST_F(Bridge, ActionsBecomeExceptionsInBindingOrder) {
    ASSERT_EQ(LoadBridge(), 0);
    ASSERT_EQ(sas->BoundActions().size(), 45u);
    Drain();
    Raise("BillStackerOpen");
    Raise("BillStackerClosed");
    EXPECT_EQ(Drain(), (Rows{{0x1B, "0"}, {0x19, "0"}, {0x1C, "0"}, {0x1A, "0"}}));
    struct Case {
        const char* action;
        unsigned char code;
    } cases[] = {{"zqdrvOpenBigDoor", 0x11},       {"zqdrvOpenCoupola", 0x11},   {"BillStackerJam", 0x28},
                 {"BillAcceptorJam", 0x28},        {"SAEnterGamePaused", 0x20},  {"SAEnterErrorClientUnregister", 0x20},
                 {"SAPowerPowerSave2Enter", 0x18}, {"DBParameterChanged", 0x3C}, {"GameHistoryShow", 0x8A}};
    for (const Case& c : cases) {
        Raise(c.action);
        EXPECT_EQ(Drain(), (Rows{{c.code, "0"}})) << c.action;
    }
    Raise("SAEnterErrorGameID");
    EXPECT_TRUE(Drain().empty());

    // bills: the value's exception, and the last bill for long poll 0x48
    const std::pair<int, unsigned char> bills[] = {{1, 0x47},  {2, 0x4D},   {5, 0x48},   {10, 0x49},  {20, 0x4A},
                                                   {50, 0x4B}, {100, 0x4C}, {200, 0x50}, {500, 0x4E}, {1000, 0x4F}};
    for (const auto& b : bills) {
        Raise("BillStacked", b.first);
        EXPECT_EQ(Drain(), (Rows{{b.second, ""}})) << b.first;
    }
    EXPECT_EQ(sas->LastAcceptedBillValueGet(), 1000u);
}

TEST_F(Bridge, GameStartEndAndWinningNumber) {
    const unsigned char codes[] = {0x01, 0x02, 0x05, 0x00};
    ASSERT_EQ(LoadBridge(), 0);
    sas->EnabledDenomiSet(codes, 3);
    sas->CurrentDenomiCodeSet(0x02);
    meters_->IncrementCounter(53, 1250);
    client_->bet = 25;
    Drain();
    Raise("SAUnregisterFromGameExit");  // no start reported: no end
    EXPECT_TRUE(Drain().empty());
    Raise("ClientAfterBet");
    EXPECT_FALSE(sas->AFTTransactionsEnabled());
    Raise("SACalculateWinsCreate", 17);
    client_->lastWin = 350;
    Raise("SAUnregisterFromGameExit");
    EXPECT_TRUE(sas->AFTTransactionsEnabled());
    EXPECT_EQ(Drain(), (Rows{{0x7E, "25#1250#66"}, {0x88, "01#17"}, {0x7F, "350"}}));
    Raise("SAUnregisterFromGameExit");
    EXPECT_TRUE(Drain().empty());
}

TEST_F(Bridge, CashOutHandpayAndTicketActions) {
    app.SetParam(std::string(), "AFT_INHOUSE_ENABLED", "0", false);
    app.SetParam(std::string(), "TICKET_VALIDATION", "0", false);
    ASSERT_EQ(LoadBridge(), 0);
    Drain();
    client_->credit = 900;
    // Neither AFT nor ticket: hand-pay. Its AFT lock comes first (proven
    // with the module alone); here the AFT worker, no host link being up,
    // may let that lock go before this thread looks, so it is not read.
    Raise("ONLINE_CashoutButtonPressed", 900);
    velmo::taskman::pDefInst = &app;
    // The hand-pay runs on the main thread and raises "DoHandpay", once the
    // SAS worker has handed it over (on its own turn); the station is locked
    // when the main thread has taken that action.
    // (The AFT worker lets the module's lock go on its turn, no host link
    // being up; lock and release may reach the main thread in one turn.)
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         (sas->HandPayCreditsGet() != 900u || !client_->Locked(2)) && std::chrono::steady_clock::now() < end;) {
        app.Poll();
        app.ProcessActions();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(sas->HandPayCreditsGet(), 900u);
    EXPECT_TRUE(client_->Locked(2));
    Rows got = Drain();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].first, 0x51);  // priority first
    EXPECT_EQ(got[1].first, 0x66);
    Raise("OnAttendantHandpayDone");
    EXPECT_FALSE(sas->IsAFTLock());
    EXPECT_EQ(Drain(), (Rows{{0x52, ""}}));
    Raise("OnAttendantHandpayCanceled");
    EXPECT_EQ(Drain(), (Rows{{0x55, ""}}));
    EXPECT_EQ(sas->HandPayCreditsGet(), 0u);
}

// Without the stack open: no ticketing worker takes the state meanwhile.
TEST_F(Bridge, AcceptorTicketStateFollowsTheAcceptor) {
    ASSERT_EQ(LoadBridge(false), 0);
    Raise("TicketStacked");
    EXPECT_EQ(sas->IsTicketWaitingInBA(false), 2);
    EXPECT_EQ(sas->IsTicketWaitingInBA(false), 0);
    Raise("TicketReturned");
    EXPECT_EQ(sas->IsTicketWaitingInBA(true), 3);
}

TEST_F(Bridge, HostWinIsCountedInCredits) {
    app.SetParam(std::string(), "AFT_MAX_PAY_OUT", "10", false);
    ASSERT_EQ(LoadBridge(), 0);
    client_->virtualPerCredit = 5;
    client_->creditValue = 0.01;
    client_->credit = 1500;              // 15.00 above the limit of 10
    Raise("SACalculateWinsExit", 2500);  // 2500 virtual credits = 500 credits
    EXPECT_EQ(sas->AFTHostWinCashoutCreditsGet(), 500u);
    sas->AFTHostWinCashoutCreditsSet(0);
    client_->credit = 1000;  // exactly the limit: nothing asked
    Raise("SACalculateWinsExit", 2500);
    EXPECT_EQ(sas->AFTHostWinCashoutCreditsGet(), 0u);
}

TEST_F(Bridge, HostRequestsActOnTheGameClient) {
    ASSERT_EQ(LoadBridge(), 0);
    EXPECT_EQ(sas->OnPlaystationLockRequest(), 0);
    EXPECT_EQ(client_->lock, 1);
    sas->OnAFTUnlockRequest();  // the AFT unlock leaves the host's lock alone
    EXPECT_EQ(client_->lock, 1);
    sas->OnPlaystationUnlockRequest();
    EXPECT_EQ(client_->lock, 0);
    client_->lock = 3;
    sas->OnAFTUnlockRequest();
    EXPECT_EQ(client_->lock, 3);

    // AFT pay-in: nonrestricted credits book under 1004 and count on counter 56
    client_->lock = 0;
    client_->credit = 100;
    unsigned int before = 0, after = 0;
    EXPECT_TRUE(sas->OnAFTPayIn(0, 0, 500, &before, &after));
    EXPECT_EQ(client_->booked, (std::vector<std::string>{"IN 1004 500 1"}));
    EXPECT_EQ(before, 100u);
    EXPECT_EQ(after, 600u);
    EXPECT_EQ(meters_->GetCounter(56), 500);
    client_->booked.clear();
    EXPECT_TRUE(sas->OnAFTPayOut(200, 50, 0, nullptr, nullptr));
    EXPECT_EQ(client_->booked, (std::vector<std::string>{"OUT 1004 200", "OUT 1003 50"}));
    client_->booked.clear();
    EXPECT_TRUE(sas->OnTicketPayIn(300, 2, &before, &after));  // unknown kind: nothing booked
    EXPECT_TRUE(client_->booked.empty());
    client_->payInResult = -1;
    EXPECT_FALSE(sas->OnTicketPayIn(300, 1, &before, &after));

    // printing without a printer driver
    TTicketData t;
    TString result;
    EXPECT_FALSE(sas->OnPrintTicket(&t, &result));
    EXPECT_STREQ(result.c_str(), "PRINTER DRIVER NOT PRESENT!");
}

TEST_F(Bridge, RefusedPaymentPartTakesBackThePartsAlreadyBooked) {
    ASSERT_EQ(LoadBridge(), 0);
    struct Case {
        bool in;
        unsigned c, r, n;
        int failAt;
        std::vector<std::string> booked;
        std::vector<long> rows;  // the parts stored, as each booking's row counts them
    } cases[] = {
        {true, 100, 50, 0, 1, {"IN 1004 100 1", "IN 1003 50 1", "OUT 1004 100"}, {1, 0}},
        {true,
         100,
         50,
         30,
         2,
         {"IN 1004 100 1", "IN 1003 50 1", "IN 1004 30 1", "OUT 1003 50", "OUT 1004 100"},
         {1, 2, 1, 0}},
        {false, 200, 50, 0, 1, {"OUT 1004 200", "OUT 1003 50", "IN 1004 200 1"}, {1, 0}},
        {false, 200, 0, 0, 0, {"OUT 1004 200"}, {}},
    };
    sas->AFTTransferKeySet("K-1");
    for (const Case& k : cases) {
        client_->credit = 1000;
        client_->booked.clear();
        client_->rows.clear();
        client_->failAt = k.failAt;
        unsigned int before = 0, after = 0;
        const bool ok =
            k.in ? sas->OnAFTPayIn(k.c, k.r, k.n, &before, &after) : sas->OnAFTPayOut(k.c, k.r, k.n, &before, &after);
        EXPECT_FALSE(ok);
        EXPECT_EQ(client_->booked, k.booked);
        std::vector<std::string> rows;
        for (long n : k.rows)
            rows.push_back("AFT_BOOKED " + std::to_string(n) + " K-1");
        EXPECT_EQ(client_->rows, rows) << "each booking keeps the count of the parts stored";
        EXPECT_EQ(client_->credit, 1000) << "the credit is as it was";
    }
    client_->failAt = -1;
}

TEST_F(Bridge, PrintsThroughTheMoneyPortAndPollsPrinterState) {
    int layout = -1;
    std::vector<std::string> printed;
    bool mouth = true;
    TlyraSAS::SetMoneyPortMaker([&](velmo::TAppModule*) {
        TMoneyPort p;
        p.printTicket = [&](int l, const std::vector<std::string>& f) {
            layout = l;
            printed = f;
            return 1;
        };
        p.isTicketPrinterReady = [] { return true; };
        p.isTicketReadyToBeTaken = [&] { return mouth; };
        p.lastPrintedTicketCode = [] { return std::string("1234"); };
        return p;
    });
    ASSERT_EQ(LoadBridge(), 0);
    TTicketData t;
    t.Type = "HANDPAY RECEIPT";
    t.ValIDTxtB = "00-1234";
    t.ValidationText = "VALIDATION";
    TString result;
    EXPECT_TRUE(sas->OnPrintTicket(&t, &result));
    EXPECT_EQ(layout, 0);
    ASSERT_EQ(printed.size(), 15u);
    EXPECT_EQ(printed.front(), "00-1234");
    EXPECT_EQ(printed.back(), "VALIDATION");
    t.Type = "CASHOUT TICKET";
    sas->OnPrintTicket(&t, &result);
    EXPECT_EQ(layout, 1);

    sas->Poll();
    EXPECT_FALSE(sas->IsTicketCanPrint());  // a ticket still in the printer mouth
    EXPECT_TRUE(sas->IsTicketPrintedAndReadyToPull());
    mouth = false;
    sas->Poll();
    EXPECT_TRUE(sas->IsTicketCanPrint());
    TString last;
    sas->GetLastPrintedTicketNumber(&last);
    EXPECT_STREQ(last.c_str(), "1234");
    TlyraSAS::SetMoneyPortMaker(nullptr);
}

TEST_F(Bridge, MessagesFromSASThreadsReachTheMainThread) {
    ASSERT_EQ(LoadBridge(), 0);
    std::vector<std::string> shown;
    app.AddActionListener("ShowAFTMessage", velmo::MakeHandler([&](const std::string&, void* d) {
                              shown.push_back(static_cast<TSASPlayerMessage*>(d)->Text);
                          }));
    std::thread t([&] { sas->ShowMessage(TString("Transfer done"), 3000); });
    t.join();
    EXPECT_TRUE(shown.empty());  // nothing touched from the SAS thread
    sas->Poll();
    app.ProcessActions();
    EXPECT_EQ(shown, (std::vector<std::string>{"Transfer done"}));
    EXPECT_EQ(sas->AFTMessageValue, 3000);
}

TEST_F(Bridge, HandlersGoWithTheBridge) {
    ASSERT_EQ(LoadBridge(), 0);
    sas->Destroy();
    sas = nullptr;
    // an action raised afterwards finds no handler of the destroyed bridge
    Raise("BillStackerOpen");
    Raise("CounterUpdated", 53);
    velmo::TAction* a = app.GetAction("BillStackerOpen");
    EXPECT_TRUE(a == nullptr || a->GetHandlersCount() == 0);
}

// ---- SystemDevices1 ----

TEST_F(Bridge, SystemDevicesDecidesFromTheOnlineSystemRows) {
    struct Case {
        long type;
        bool sas;
    } cases[] = {{0, false}, {0x201000, true}, {0x101000, true}, {0x301000, true}, {0x200000, false}, {0x1000, false}};
    for (const Case& c : cases)
        EXPECT_EQ(TSystemDevices::IsSASType(c.type), c.sas) << std::hex << c.type;

    // fresh rows: type 0, default port, nothing loaded
    {
        auto* sd = new TSystemDevices;
        ASSERT_EQ(sd->Init(&app, "SystemDevices1", nullptr), 0);
        EXPECT_EQ(sd->Load(nullptr), 0);
        EXPECT_EQ(sd->pOnlineSystem, nullptr);
        EXPECT_EQ(sd->Open(), 0);
        EXPECT_EQ(srv.GetParamStrForIP(Station(), "ONLINE_SYSTEM_PORT"), "/dev/ttyS0");
        sd->Destroy();
    }
    // a SAS type with address 257: "SAS1" at address 1; Unload destroys it by name
    Row("ONLINE_SYSTEM_TYPE", 0x201000);
    Row("ONLINE_SYSTEM_ADDRESS", 257);
    Row("ONLINE_SYSTEM_PORT", 0, "/dev/null-sas");
    {
        auto* sd = new TSystemDevices;
        sd->Init(&app, "SystemDevices1", nullptr);
        EXPECT_EQ(sd->Load(nullptr), 0);
        ASSERT_NE(sd->pOnlineSystem, nullptr);
        EXPECT_EQ(app.GetModuleByName("SAS1"), sd->pOnlineSystem);
        sd->Open();
        ASSERT_NE(sd->pOnlineSystem->getChannelHND(), nullptr);
        EXPECT_EQ(sd->pOnlineSystem->getChannelHND()->address.load(), 1);
        sd->Destroy();
        EXPECT_EQ(app.GetModuleByName("SAS1"), nullptr);
    }
    // a port name longer than the configuration holds: no link
    Row("ONLINE_SYSTEM_PORT", 0, "/dev/serial/by-id/usb-0123456789");
    {
        auto* sd = new TSystemDevices;
        sd->Init(&app, "SystemDevices1", nullptr);
        EXPECT_EQ(sd->Load(nullptr), 0);
        EXPECT_EQ(sd->pOnlineSystem, nullptr);
        EXPECT_EQ(app.GetModuleByName("SAS1"), nullptr);
        sd->Destroy();
    }
}

namespace {

// The log lines an application wrote so far.
std::string LogOf(velmo::TApplication& app) {
    app.TLogManager::Poll();
    std::string all;
    for (std::string l = app.PopLogHistory(); !l.empty(); l = app.PopLogHistory())
        all += l + "\n";
    return all;
}

// The system devices loaded with no SAS link made (the station goes on
// without it), and destroyed: the log lines written so far.
std::string LoadedWithoutTheLink(velmo::TApplication& a) {
    auto* sd = new TSystemDevices;
    sd->Init(&a, "SystemDevices1", nullptr);
    EXPECT_EQ(sd->Load(nullptr), 0);
    EXPECT_EQ(sd->pOnlineSystem, nullptr);
    EXPECT_EQ(a.GetModuleByName("SAS1"), nullptr);
    const std::string log = LogOf(a);
    sd->Destroy();
    return log;
}

// A database service that answers none of the link's settings.
class SilentSettings : public boardtest::FakeDBSrv {
public:
    int ReadOrAddParamPS(std::string, char*, long*, char*, long, const char*, const char*, const char*, int) override {
        return -4;
    }
};

}  // namespace

// A row of the link's own state that could not be read: the link is not
// loaded (a newest AFT entry taken as 0 would put the next transfer over
// entry 1, a sequence number taken as 0 would number tickets again), the log
// names the rows, and the station goes on without it. Read, the link loads.
TEST_F(Bridge, ALinkWhoseStateRowsCannotBeReadIsNotLoaded) {
    ASSERT_EQ(0, app.TLogManager::Init(dir + "/test.log"));
    Row("ONLINE_SYSTEM_TYPE", 0x201000);
    Row("ONLINE_SYSTEM_ADDRESS", 3);
    Row("ONLINE_SYSTEM_PORT", 0, "/dev/null-sas");
    const std::vector<std::string> unread = {"AFT_CURRENT", "VALIDATION_SEQ_NUM"};
    app.UnreadNames.insert(unread.begin(), unread.end());
    const std::string log = LoadedWithoutTheLink(app);
    EXPECT_NE(log.find("SAS link not loaded: its rows could not be read (AFT_CURRENT, VALIDATION_SEQ_NUM: the "
                       "database refused the read or did not answer)."),
              std::string::npos)
        << log;

    // Read (a new start): the link loads.
    app.UnreadNames.clear();
    for (const std::string& name : unread)
        app.DropParam(name);  // the defaults that stood in for this run
    auto* sd = new TSystemDevices;
    sd->Init(&app, "SystemDevices1", nullptr);
    EXPECT_EQ(sd->Load(nullptr), 0);
    EXPECT_NE(sd->pOnlineSystem, nullptr);
    EXPECT_EQ(LogOf(app).find("SAS link not loaded"), std::string::npos);
    sd->Destroy();
    app.TLogManager::Destroy();
    unlink((dir + "/test.log").c_str());
}

// Settings not read: the link is not loaded and the log says why, never a
// type and port taken in memory for rows nobody read. An empty port: the link
// is loaded and stays in its error state, logged as a port that cannot open.
TEST_F(Bridge, TheSASLinkSaysWhyItIsNotLoadedOrCannotOpen) {
    {
        dbtest::TestApp other;
        ASSERT_EQ(0, other.TLogManager::Init(dir + "/other.log"));
        auto* db = new SilentSettings;
        db->Init(&other, "GameDBSrv1", nullptr);
        const std::string log = LoadedWithoutTheLink(other);
        EXPECT_NE(log.find("SAS link not loaded: its settings could not be read (ONLINE_SYSTEM_TYPE, "
                           "ONLINE_SYSTEM_PORT, ONLINE_SYSTEM_ADDRESS, ONLINE_SYSTEM_PORT_SPEED: the database did "
                           "not answer)."),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Not loading Online system. Type="), std::string::npos) << log;
        db->Destroy();
        other.TLogManager::Destroy();
        unlink((dir + "/other.log").c_str());
    }
    ASSERT_EQ(0, app.TLogManager::Init(dir + "/test.log"));
    Row("ONLINE_SYSTEM_TYPE", 0x201000);
    Row("ONLINE_SYSTEM_ADDRESS", 3);
    Row("ONLINE_SYSTEM_PORT", 0, "");
    auto* sd = new TSystemDevices;
    sd->Init(&app, "SystemDevices1", nullptr);
    EXPECT_EQ(sd->Load(nullptr), 0);
    ASSERT_NE(sd->pOnlineSystem, nullptr);
    sd->Open();
    const char* state = nullptr;
    EXPECT_EQ(sd->pOnlineSystem->ChannelStateGet(&state), 3);
    EXPECT_STREQ(state, "error on open serial port");
    const std::string log = LogOf(app);
    EXPECT_NE(log.find("SAS: no serial port set (ONLINE_SYSTEM_PORT is empty): the port cannot be opened"),
              std::string::npos)
        << log;
    sd->Destroy();
    app.TLogManager::Destroy();
    unlink((dir + "/test.log").c_str());
}
