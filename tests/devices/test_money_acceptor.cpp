// The money module: bank notes from the acceptor simulator booked through the
// game client on the stand-in database, returns, inhibit, event claims and
// ticket printing with the printer simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "DriverTime.h"
#include "MoneyStation.h"
#include "devices/MoneyAcceptor.h"
#include "framework/Seams.h"
#include "game/GameSA.h"
#include "sim/devices/Gen2Sim.h"
#include "sim/devices/IctSim.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/IthacaSim.h"
#include "support/ModuleTestApp.h"
#include "support/StallingRelay.h"

using namespace moneytest;

namespace {

// Waits for a condition that an event of a driver or simulator makes true;
// the bound only ends a failing test (generous for a busy machine).
bool WaitFor(const std::function<bool()>& cond, unsigned ms = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The whole text of a file ("" when it cannot be read).
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct MoneyWorld {
    Station s;
    TGameSA sa;  // registered, not loaded: the game error comes from the test
    TMoneyAcceptor money;
    EventQueue events;
    bool gameError = false;

    explicit MoneyWorld(const std::string& ip) : s(ip) {
        TMoneyAcceptor::GameErrorSource = [this]() { return gameError; };
        s.app.Record({"BillStackerJam",
                      "BillStackerOpen",
                      "BillStackerClosed",
                      "BillStackerFull",
                      "BillAcceptorJam",
                      "TicketAcceptedNotConfirmed",
                      "TicketStacked",
                      "TicketReturned",
                      "BillReturned",
                      "BillAcceptedNotConfirmed",
                      "BillStacked",
                      "BillPowerWithBillInAcceptor",
                      "BillPowerWithBillInStacker",
                      "BillCommunicationError",
                      "BillCommunicationOk",
                      "TicketOperating",
                      "TicketResetingDevice",
                      "TicketCommunicationError",
                      "TicketTicketIsLow",
                      "TicketPrinterError",
                      "TicketNowPrinting",
                      "ShowBillMessage",
                      "ShowTicketMessage"});
    }
    ~MoneyWorld() {
        money.Unload();
        TMoneyAcceptor::GameErrorSource = nullptr;
    }
    ::testing::AssertionResult Start() {
        auto r = s.Start();
        if (!r)
            return r;
        sa.Init(&s.app, "GameSA1", nullptr);
        money.Init(&s.app, "MoneyAcceptor1", nullptr);
        if (money.Load(nullptr) != 0)
            return ::testing::AssertionFailure() << "money module";
        return ::testing::AssertionSuccess();
    }
    // The main loop: driver events to the module, then a framework turn.
    void Pump() {
        for (const auto& e : events.Take()) {
            SDL_Event ev = UserEvent(e.code, e.d1, e.d2);
            money.Ioctl(1, reinterpret_cast<unsigned long>(&ev));
        }
        s.app.ProcessActions();
        s.app.TLogManager::Poll();
    }
    // Pumps until the driver has posted the code.
    bool PumpUntil(int code, unsigned ms = 30000) {
        bool ok = WaitFor([&] { return events.Seen(code); }, ms);
        Pump();
        return ok;
    }
    // The station's credit is its confirmed money in, and no booking is left pending.
    ::testing::AssertionResult BooksBalance() {
        const std::string where = " where CLIENT_IP='" + s.ip + "'";
        const std::string in =
            s.Scalar("select coalesce(sum(MON_CREDIT_VALUE), 0) from MONETARY" + where + " and CONFIRMED=1;");
        const std::string pending = s.Scalar("select count(*) from MONETARY" + where + " and CONFIRMED=0;");
        if (in != std::to_string(s.client.GetClientPlayCredit()) || pending != "0")
            return ::testing::AssertionFailure() << "credit " << s.client.GetClientPlayCredit() << ", confirmed in "
                                                 << in << ", pending bookings " << pending;
        return ::testing::AssertionSuccess();
    }
    int Ioctl(int code, intptr_t d1 = 0) {
        SDL_Event ev = UserEvent(code, d1);
        return money.Ioctl(1, reinterpret_cast<unsigned long>(&ev));
    }
};

// Runs the world up to a stop while an ICT note's booking is pending, the
// note on its way to the stacker.
::testing::AssertionResult RunUntilStoppedWhileStacking(MoneyWorld& w, simdev::TIctSim& ict) {
    if (!w.Start())
        return ::testing::AssertionFailure() << "the world did not start";
    if (!WaitFor([&] { return ict.Enabled(); }))
        return ::testing::AssertionFailure() << "the acceptor was not enabled";
    ict.SetHoldStack(true);
    ict.InsertNote(3);
    if (!w.PumpUntil(0x48002) || w.money.PendingMoneyID < 1)
        return ::testing::AssertionFailure() << "the note was not booked pending";
    if (!WaitFor([&] { return ict.Stacking(); }))
        return ::testing::AssertionFailure() << "the note did not go on to the stacker";
    return ::testing::AssertionSuccess();
}

// An ICT station whose history folder keeps the notes handed back.
struct TReturnStation {
    std::string ip;
    simdev::TIctSim ict;
    linktest::TempDir history;
    std::string kept, row;  // the file of notes kept; the query of the station's booking

    explicit TReturnStation(const std::string& address)
        : ip(address),
          kept(history.Path() + "/BILL_returned.db"),
          row("select CONFIRMED from MONETARY where CLIENT_IP='" + address + "';") {}
    bool Start() {
        if (!ict.Start())
            return false;
        SetRow(ip, "BILL_ACC_TYPE", "", 0x48000);
        SetRow(ip, "BILL_ACC_PORT", ict.Path());
        return true;
    }
    // Polls the world until the booking is written as not credited and nothing is kept any more.
    bool WrittenAsHandedBack(MoneyWorld& w) {
        return WaitFor([&] {
            w.money.Poll();
            w.Pump();
            return Db().Scalar(row) == "2" && !linktest::Exists(kept);
        });
    }
    // A world of this station, with its history folder; through the relay when given.
    void Prepare(MoneyWorld& w, rttest::TStallingRelay* relay = nullptr) {
        w.s.app.values["OldGamesDir"] = history.Path();
        if (relay)
            w.s.db.DBServer = relay->Server();
    }
    // The world of the next start, the acceptor's power-up seen; the power-up
    // status settles what is left pending.
    void StartAgain(MoneyWorld& w) {
        Prepare(w);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() >= 0; }));
        for (int i = 0; i < 3; ++i) {
            w.money.Poll();
            w.Pump();
        }
    }
    // After the next start settled the note: none unresolved, the credit, the books balanced.
    static void ExpectSettledAtTheStart(MoneyWorld& w, int credit) {
        EXPECT_FALSE(w.s.app.HasLine(1541, "UNRESOLVED NOTE"));
        EXPECT_EQ(credit, w.s.client.GetClientPlayCredit());
        EXPECT_TRUE(w.BooksBalance());
    }
    // The station's note is booked once and nothing is kept any more.
    void ExpectBookedOnceNothingKept(const std::string& keptFile) const {
        EXPECT_EQ("1", Db().Scalar("select count(*) from MONETARY where CLIENT_IP='" + ip + "';"));
        EXPECT_FALSE(linktest::Exists(keptFile)) << "nothing is kept once written";
    }
};

// The next commit of the world's database gets no answer, in the way c names.
void SilenceNextCommit(MoneyWorld& w, rttest::TStallingRelay& relay, const rttest::TUnansweredCommit& c) {
    w.s.db.beforeCommit = [&w, &relay, c] {
        w.s.db.Database()->SetCallBound(400);
        relay.SilenceOpen(c.how);
    };
}

// A number that the parameter procedure hands over but that no integer
// column takes: the database refuses the read of that row.
constexpr long kUnreadableNumber = 99999999999L;

// Both acceptor models, each on a pseudo-terminal, for a case that names
// the one its station uses.
struct TBothAcceptors {
    simdev::TId003Sim jcm;
    simdev::TIctSim ict;

    bool Start() { return jcm.Start() && ict.Start(); }
    // The station's type and port rows for the ICT acceptor or the ID003 one.
    void Use(const std::string& ip, bool useIct) {
        SetRow(ip, "BILL_ACC_TYPE", "", useIct ? 0x48000 : 0x41000);
        SetRow(ip, "BILL_ACC_PORT", useIct ? ict.Path() : jcm.Path());
    }
};

}  // namespace

class MoneyAcceptorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Db().Ok()) << Db().Error(); }
};

TEST_F(MoneyAcceptorTest, NoteIsBookedPendingThenStackedAndConfirmed) {
    simdev::TId003Sim sim;
    ASSERT_TRUE(sim.Start());
    const std::string ip = "192.168.0.3";
    SetRow(ip, "BILL_ACC_TYPE", "", 0x41000);
    SetRow(ip, "BILL_ACC_PORT", sim.Path());
    MoneyWorld w(ip);
    ASSERT_TRUE(w.Start());
    EXPECT_EQ(w.money.BillStatusText, "Driver loaded");
    EXPECT_EQ(w.money.BillValue[1], 10);  // the table's BILL_2_VALUE
    const int before = w.s.client.GetClientPlayCredit();

    sim.InsertNote(2);  // EUR 10, MCID 2002
    ASSERT_TRUE(w.PumpUntil(0x41002));
    EXPECT_EQ(w.money.BillStatusText, "GOT BILL");
    const int moneyId = w.money.PendingMoneyID;
    ASSERT_GE(moneyId, 1);
    // Pending in the database, not yet credited.
    EXPECT_EQ("0", w.s.Scalar("select CONFIRMED from MONETARY where MON_ID=" + std::to_string(moneyId) + ";"));
    EXPECT_EQ("2002", w.s.Scalar("select MON_C_ID from MONETARY where MON_ID=" + std::to_string(moneyId) + ";"));
    EXPECT_EQ(before, w.s.client.GetClientPlayCredit());

    ASSERT_TRUE(w.PumpUntil(0x41004));
    EXPECT_EQ(w.money.BillStatusText, "Ready");
    EXPECT_EQ(w.money.PendingMoneyID, -1);
    EXPECT_EQ(before + 1000, w.s.client.GetClientPlayCredit());
    EXPECT_EQ("1", w.s.Scalar("select CONFIRMED from MONETARY where MON_ID=" + std::to_string(moneyId) + ";"));

    const int got = w.s.app.LineIndex("BA: Got bill with MCID=2002. Monetary ID=" + std::to_string(moneyId) +
                                      ". Pending, not yet confirmed.");
    const int stacking = w.s.app.LineIndex("Stacking bill with MCID=2002...");
    const int confirmed = w.s.app.LineIndex("BA:Bill confirmed. MCID was assigned 1000 credits.");
    ASSERT_GE(got, 0);
    EXPECT_LT(got, stacking);
    EXPECT_LT(stacking, confirmed);
    std::vector<std::string> bill;
    intptr_t stackedValue = -1;
    for (const auto& a : w.s.app.actions)
        if (a.name.rfind("Bill", 0) == 0) {
            bill.push_back(a.name);
            if (a.name == "BillStacked")
                stackedValue = a.data;
        }
    EXPECT_EQ(bill, (std::vector<std::string>{"BillAcceptedNotConfirmed", "BillStacked"}));
    EXPECT_EQ(stackedValue, 10);
}

// Every channel of both acceptor models is booked at its own value.
TEST_F(MoneyAcceptorTest, EveryChannelIsBookedAtItsValue) {
    simdev::TId003Sim jcm;
    simdev::TIctSim ict;
    ASSERT_TRUE(jcm.Start());
    ASSERT_TRUE(ict.Start());
    struct Model {
        const char* ip;
        int type;
        std::string port;
        int escrow, stacked;
        std::function<void(int)> insert;
        std::function<bool()> idle;  // the driver's start-up is over: a note now is not lost in it
    };
    // ID003: a status request after the last setting; ICT: enabled by the driver.
    auto jcmIdle = [&] {
        int settings = jcm.WaitFrame({0xFC, 0x06, 0xC7}, 30000);
        return settings >= 0 && jcm.WaitFrame({0xFC, 0x05, 0x11}, 30000, static_cast<size_t>(settings) + 1) >= 0;
    };
    const Model models[] = {
        {"192.168.0.10", 0x41000, jcm.Path(), 0x41002, 0x41004, [&](int n) { jcm.InsertNote(n); }, jcmIdle},
        {"192.168.0.19", 0x48000, ict.Path(), 0x48002, 0x48004, [&](int n) { ict.InsertNote(n); },
         [&] { return WaitFor([&] { return ict.Enabled(); }); }},
    };
    const int values[] = {5, 10, 20, 50, 100, 200, 500};  // the demo table's channels 1 to 7
    for (const Model& m : models) {
        SetRow(m.ip, "BILL_ACC_TYPE", "", m.type);
        SetRow(m.ip, "BILL_ACC_PORT", m.port);
        MoneyWorld w(m.ip);
        ASSERT_TRUE(w.Start());
        ASSERT_EQ(w.money.BillStatusText, "Driver loaded") << m.ip;
        ASSERT_TRUE(m.idle()) << m.ip;
        int credit = 0;
        for (int n = 1; n <= 7; ++n) {
            w.events.Reset();
            w.s.app.actions.clear();
            m.insert(n);
            ASSERT_TRUE(w.PumpUntil(m.escrow)) << m.ip << " channel " << n;
            ASSERT_TRUE(w.PumpUntil(m.stacked)) << m.ip << " channel " << n;
            credit += values[n - 1] * 100;
            EXPECT_EQ(credit, w.s.client.GetClientPlayCredit()) << m.ip << " channel " << n;
            ASSERT_FALSE(w.s.app.actions.empty());
            EXPECT_EQ(w.s.app.actions.back().name, "BillStacked");
            EXPECT_EQ(w.s.app.actions.back().data, values[n - 1]);
        }
        EXPECT_EQ("7", w.s.Scalar("select count(*) from MONETARY where CONFIRMED=1 and CLIENT_IP='" +
                                  std::string(m.ip) + "';"));
    }
}

TEST_F(MoneyAcceptorTest, LockedStationAndRefusedPayInReturnTheNote) {
    simdev::TId003Sim sim;
    ASSERT_TRUE(sim.Start());
    const std::string ip = "192.168.0.4";
    SetRow(ip, "BILL_ACC_TYPE", "", 0x41000);
    SetRow(ip, "BILL_ACC_PORT", sim.Path());
    MoneyWorld w(ip);
    ASSERT_TRUE(w.Start());
    const std::string rows = "select count(*) from MONETARY where CLIENT_IP='" + ip + "';";

    w.s.client.LockClient(CLIENT_LOCKED);
    sim.InsertNote(1);
    ASSERT_TRUE(w.PumpUntil(0x41002));
    EXPECT_EQ(w.money.BillStatusText, "BILL RETURNED");
    EXPECT_TRUE(w.s.app.HasLine(1536, "Returning bill(MCID=2000) - reason:PLAYSTATION IS LOCKED."));
    ASSERT_TRUE(w.PumpUntil(0x41080));  // the acceptor gave it back
    EXPECT_EQ("0", w.s.Scalar(rows));
    EXPECT_EQ(0, w.s.client.GetClientPlayCredit());

    // A note of a kind the table does not pay (coefficient 0): the pay-in is refused and the note returned.
    w.s.client.UnlockClient();
    w.events.Reset();
    sim.InsertNote(8);
    ASSERT_TRUE(w.PumpUntil(0x41002));
    EXPECT_LT(w.money.PendingMoneyID, 1);
    const int refused = w.s.app.LineIndex("BA: Got bill with MCID=2014. Can not PayIN this MCID(not configured?).");
    const int returning = w.s.app.LineIndex("Returning bill with MCID=2014.");
    ASSERT_GE(refused, 0);
    EXPECT_LT(refused, returning);
    EXPECT_EQ("0", w.s.Scalar(rows));
    int returned = 0;
    for (const auto& a : w.s.app.actions)
        returned += a.name == "BillReturned";
    EXPECT_GE(returned, 2);
    EXPECT_EQ(0, w.s.client.GetClientPlayCredit());

    // A booking the database fails (here a trigger refuses the row) is logged
    // as that, not as a kind that is not configured.
    ASSERT_TRUE(Db().RunSql("SET TERM ^ ;\n"
                            "CREATE TRIGGER T_FAIL_NOTE_BOOKING FOR MONETARY BEFORE INSERT AS\n"
                            "BEGIN\n"
                            "  IF (NEW.CLIENT_IP = '" +
                            ip +
                            "') THEN EXCEPTION RT_BAD_ARGUMENT;\n"
                            "END^\n"
                            "SET TERM ; ^\n")
                    .Ok());
    w.s.db.DBDisconnect();  // the next booking comes on a connection that knows the trigger
    w.events.Reset();
    sim.InsertNote(1);
    ASSERT_TRUE(w.PumpUntil(0x41002));
    ASSERT_TRUE(Db().RunSql("DROP TRIGGER T_FAIL_NOTE_BOOKING;").Ok());
    EXPECT_EQ(w.money.PendingMoneyID, -4);
    EXPECT_TRUE(w.s.app.HasLine(
        1541, "BA: Got bill with MCID=2000. Can not PayIN: the database failed or did not answer (Result -4)."));
    EXPECT_EQ(w.s.app.LineIndex("BA: Got bill with MCID=2000. Can not PayIN this MCID(not configured?)."), -1);
    EXPECT_GE(w.s.app.LineIndex("Returning bill with MCID=2000."), 0);
    EXPECT_EQ("0", w.s.Scalar(rows));
    EXPECT_EQ(0, w.s.client.GetClientPlayCredit());
}

TEST_F(MoneyAcceptorTest, InhibitFollowsGameErrorPrinterAndLock) {
    simdev::TId003Sim sim;
    ASSERT_TRUE(sim.Start());
    const std::string ip = "192.168.0.5";
    SetRow(ip, "BILL_ACC_TYPE", "", 0x41000);
    SetRow(ip, "BILL_ACC_PORT", sim.Path());
    MoneyWorld w(ip);
    ASSERT_TRUE(w.Start());

    // No reason: the module is already enabled, nothing is logged.
    w.money.Poll();
    w.Pump();
    EXPECT_EQ(w.money.BillStatusText, "Driver loaded");
    EXPECT_TRUE(w.s.app.Lines("BillAcceptor JCM_ID0003").empty());

    w.gameError = true;
    w.money.Poll();
    w.money.Poll();  // the same condition: no second change
    w.Pump();
    EXPECT_EQ(w.money.BillStatusText, "Inhibit");
    EXPECT_EQ(w.s.app.Lines("BillAcceptor JCM_ID0003 Disabled").size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return sim.Inhibited(); }));

    w.gameError = false;
    w.money.Poll();
    w.Pump();
    EXPECT_EQ(w.money.BillStatusText, "Ready");
    EXPECT_TRUE(WaitFor([&] { return !sim.Inhibited(); }));
    // Inhibiting and enabling are normal events: information, not warnings.
    EXPECT_TRUE(w.s.app.HasLine(0xD03, "BillAcceptor JCM_ID0003 Disabled"));
    EXPECT_TRUE(w.s.app.HasLine(0xD03, "BillAcceptor JCM_ID0003 Enabled"));

    for (int lock : {CLIENT_LOCKED, CLIENT_AFT_LOCK, CLIENT_HANDPAY_LOCK, CLIENT_OUT_OF_ORDER}) {
        w.s.client.LockClient(static_cast<short>(lock));
        EXPECT_TRUE(w.money.ShouldInhibit()) << lock;
        w.s.client.UnlockClient();
        EXPECT_FALSE(w.money.ShouldInhibit()) << lock;
    }
    // A configured printer that never answers keeps the acceptor inhibited;
    // without a printer the printer is never a reason.
    EXPECT_TRUE(w.money.IsTicketPrinterReady());
    w.money.TicketPrinterType = money::PRINTER_ITHACA;
    EXPECT_FALSE(w.money.IsTicketPrinterReady());
    EXPECT_TRUE(w.money.ShouldInhibit());
    w.money.TicketPrinterType = 0;

    // The game automaton's error actions inhibit and enable too.
    w.s.app.GenerateAction("SAEnterErrorGameError");
    w.Pump();
    EXPECT_EQ(w.money.BillStatusText, "Inhibit");
    w.s.app.GenerateAction("SAExitErrorGameError");
    w.Pump();
    EXPECT_EQ(w.money.BillStatusText, "Ready");
}

TEST_F(MoneyAcceptorTest, EventClaimsFollowTheMaskOrder) {
    MoneyWorld w("192.168.0.6");
    ASSERT_TRUE(w.Start());  // no devices configured
    EXPECT_EQ(w.money.BillStatusText, "Not ready");
    EXPECT_EQ(w.money.TicketStatusText, "Not ready");
    struct Case {
        int code;
        int claimed;
        const char* bill;
        const char* ticket;
        const char* action;
    };
    const Case cases[] = {
        {0x41802, 1, "GOT TICKET", "Not ready", "TicketAcceptedNotConfirmed"},  // not a note in escrow
        {0x41804, 1, "Ready", "Not ready", "TicketStacked"},
        {0x41880, 1, "TICKET RETURNED", "Not ready", "TicketReturned"},
        {0x48001, 1, "COM ERROR", "Not ready", "BillCommunicationError"},  // ICT as JCM
        {0x41000, 1, "Ready", "Not ready", "BillCommunicationOk"},
        {0x41040, 1, "JAM IN STACKER", "Not ready", "BillStackerJam"},
        {0x48008, 1, "STACKER OPEN", "Not ready", "BillStackerOpen"},
        {0x41200, 1, "UNKNOWN BILL", "Not ready", "BillPowerWithBillInStacker"},
        {0x401001, 1, "UNKNOWN BILL", "COM ERROR", "TicketCommunicationError"},
        {0x400020, 1, "UNKNOWN BILL", "TICKET LOW", "TicketTicketIsLow"},
        {0x400080, 1, "UNKNOWN BILL", " Not ready.", "TicketPrinterError"},
        {0x400002, 1, "UNKNOWN BILL", "Ready", "TicketOperating"},
        {0x10001, 0, "UNKNOWN BILL", "Ready", nullptr},   // touch
        {0x21001, 0, "UNKNOWN BILL", "Ready", nullptr},   // keyboard
        {0x102002, 0, "UNKNOWN BILL", "Ready", nullptr},  // key reader
    };
    for (const Case& c : cases) {
        w.s.app.actions.clear();
        char code[] = "001122334455667788";
        EXPECT_EQ(w.Ioctl(c.code, reinterpret_cast<intptr_t>(code)), c.claimed) << std::hex << c.code;
        w.Pump();
        EXPECT_EQ(w.money.BillStatusText, c.bill) << std::hex << c.code;
        EXPECT_EQ(w.money.TicketStatusText, c.ticket) << std::hex << c.code;
        if (c.action) {
            ASSERT_EQ(w.s.app.actions.size(), 1u) << std::hex << c.code;
            EXPECT_EQ(w.s.app.actions[0].name, c.action);
        } else {
            EXPECT_TRUE(w.s.app.actions.empty()) << std::hex << c.code;
        }
    }
    // Ticket validation numbers are masked in the log.
    EXPECT_TRUE(w.s.app.HasLine(1537, "BA:GOT TICKET **************7788."));
    EXPECT_TRUE(w.s.app.Lines("001122334455667788").empty());
    // A stacked note without a successful escrow: nothing to confirm, but the
    // note is in the stacker: its value is reported, and it is logged as an
    // unresolved note (here its record is refused: this table's conversion
    // 2016 is not configured); other MCIDs report no value.
    w.money.BillValue[8] = 500;
    w.s.app.actions.clear();
    EXPECT_EQ(w.Ioctl(0x41004, 2016), 1);
    EXPECT_EQ(w.Ioctl(0x41004, 2001), 1);
    EXPECT_EQ(w.Ioctl(0x41004, 2018), 1);
    w.Pump();
    ASSERT_EQ(w.s.app.actions.size(), 1u);
    EXPECT_EQ(w.s.app.actions[0].name, "BillStacked");
    EXPECT_EQ(w.s.app.actions[0].data, 500);
    EXPECT_TRUE(w.s.app.HasLine(1541,
                                "BA: UNRESOLVED NOTE: note 0 (MCID=2016, value 500) stacked with nothing "
                                "booked; not credited, its record could not be written"));
    EXPECT_TRUE(w.s.app.HasLine(1541, "BA: UNRESOLVED NOTE: note 0 of unknown value (MCID=2001)"));
    EXPECT_TRUE(w.s.app.HasLine(1541, "BA: UNRESOLVED NOTE: note 0 of unknown value (MCID=2018)"));
    // Without devices nothing is enabled, inhibited or shown.
    w.s.app.actions.clear();
    w.money.Poll();
    w.Pump();
    EXPECT_TRUE(w.s.app.actions.empty());
    EXPECT_EQ(w.money.PrintLastTicket(), -1);
    EXPECT_EQ(w.money.GetLastSuccessfulyPrintedTicketCode(), "NO_LAST_TICKET");
    EXPECT_EQ(w.money.GetLastAcceptedTicketCode(), "000000000000000000");
}

TEST_F(MoneyAcceptorTest, BillAndTicketMessagesKeepTheirOwnTexts) {
    MoneyWorld w("192.168.0.8");
    ASSERT_TRUE(w.Start());
    w.money.BillAcceptorType = money::ACCEPTOR_JCM;  // configured, driver not started
    w.money.TicketPrinterType = money::PRINTER_GEN2;
    w.money.BillStatusText = "STACKER OPEN";
    w.money.TicketStatusText = "COM ERROR";
    w.money.Poll();
    w.Pump();
    // Both actions are handled after the poll: each must still find its own text.
    std::vector<std::string> texts;
    for (const auto& a : w.s.app.actions)
        texts.push_back(a.name + ":" + reinterpret_cast<TDeviceMessage*>(a.data)->Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"ShowBillMessage:STACKER OPEN", "ShowTicketMessage:COM ERROR"}));
}

TEST_F(MoneyAcceptorTest, PrintedTicketTryAndDoneAcrossARestart) {
    simdev::TIthacaSim sim;
    ASSERT_TRUE(sim.Start());
    const std::string ip = "192.168.0.9";
    SetRow(ip, "TICKET_TYPE", "", 0x401000);
    SetRow(ip, "TICKET_PORT", sim.Path());
    const std::string code = "123456789012345678";
    auto print = [&](TMoneyAcceptor& m) {
        return m.PrintTicket(1, code, "CASINO", "HALL", "CITY", "CASHOUT TICKET", "12.50", "TWELVE 50", "2026-12-12",
                             "21:00", "42", "30", "T07", code, "VOID", "VALIDATION");
    };
    {
        MoneyWorld w(ip);
        ASSERT_TRUE(w.Start());
        EXPECT_EQ(w.money.TicketStatusText, "Driver loaded");
        ASSERT_TRUE(WaitFor([&] { return w.money.IsTicketPrinterReady(); }));
        // Nothing printed yet: the log says there is no last ticket, as the screen does.
        EXPECT_EQ(w.money.PrintLastTicket(), -3);
        w.s.app.TLogManager::Poll();
        EXPECT_TRUE(w.s.app.HasLine(1283, "Print LAST_TICKET with ITHACA950: there is no last ticket to print"));
        EXPECT_TRUE(w.s.app.Lines("Printing LAST_TICKET again").empty());
        // A ticket the driver refuses (bar code not 18 characters) writes nothing.
        EXPECT_EQ(w.money.PrintTicket(1, "X", "", "", "", "", "", "", "", "", "", "", "", "short", "", ""), 0);
        EXPECT_EQ(w.s.app.GetParam("TICKET_PRINT_TRY", false)->AsString(), "");
        sim.SetPrints(false);  // the print is lost: the station goes down before it is confirmed
        EXPECT_EQ(print(w.money), 1);
        // The driver stores the ticket as the one sent before its bytes go out.
        ASSERT_TRUE(WaitFor([&] {
            w.s.app.TParamMan::Poll();
            return sim.Tickets().size() == 1;
        }));
        EXPECT_EQ(w.s.app.GetParam("TICKET_PRINT_TRY", false)->AsString(), code);
        EXPECT_NE(w.s.app.GetParam("TICKET_PRINT_DONE", false)->AsString(), code);
        w.s.app.TLogManager::Poll();
        EXPECT_TRUE(w.s.app.HasLine(1281, "Printing with ITHACA950 for Ticket: **************5678"));
        w.money.Unload();
        // The printer had printed it after all.
        sim.SetTicketPrinted(true);
        // Restart on the same parameters: the driver takes the tried ticket as printed.
        TMoneyAcceptor again;
        again.Init(&w.s.app, "MoneyAcceptor2", nullptr);
        ASSERT_EQ(again.Load(nullptr), 0);
        EXPECT_TRUE(WaitFor([&] {
            w.s.app.TParamMan::Poll();
            return w.s.app.GetParam("TICKET_PRINT_DONE", false)->AsString() == code;
        }));
        EXPECT_EQ(again.GetLastSuccessfulyPrintedTicketCode(), code);
        again.Unload();
    }
}

// A ticket handed to the printer and stopped before its bytes went out (at
// once, or while the driver waits for the ticket before it to be taken, whose
// printed mark the printer still shows) is not printed: after the restart the last printed
// ticket is still the one before, so the ticketing hands it over again and it
// comes out once.  A ticket whose bytes went out and that the printer printed
// while the terminal was down counts as printed: it is not handed over again.
TEST_F(MoneyAcceptorTest, ATicketStoppedBeforeItsBytesWentOutIsPrintedAfterTheRestartOnce) {
    struct Printer {
        const char* name;
        long type;
        std::function<std::string()> start;  // the port
        std::function<void(bool)> keepMark, prints;
        std::function<void()> take, printedMeanwhile;
        std::function<int(const std::string&)> sent;  // tickets whose bytes name the code
    };
    simdev::TIthacaSim ithaca;
    simdev::TGen2Sim gen2;
    auto count = [](const std::vector<std::string>& all, const std::string& code) {
        return static_cast<int>(std::count_if(all.begin(), all.end(),
                                              [&](const std::string& t) { return t.find(code) != std::string::npos; }));
    };
    const Printer printers[] = {
        {"Ithaca 950", 0x401000, [&] { return ithaca.Start() ? ithaca.Path() : std::string(); },
         [&](bool on) { ithaca.SetMarkKeptUntilTaken(on); }, [&](bool on) { ithaca.SetPrints(on); },
         [&] { ithaca.SetTicketTaken(); }, [&] { ithaca.SetTicketPrinted(true); },
         [&](const std::string& code) {
             std::vector<std::string> all;
             for (const auto& t : ithaca.Tickets())
                 all.emplace_back(t.begin(), t.end());
             return count(all, code);
         }},
        {"GEN2", 0x402000, [&] { return gen2.Start() ? gen2.Path() : std::string(); },
         [&](bool on) { gen2.SetMarkKeptUntilTaken(on); }, [&](bool on) { gen2.SetPrints(on); },
         [&] { gen2.TakeTicket(); }, [&] { gen2.SetTicketPrinted(true); },
         [&](const std::string& code) { return count(gen2.Prints(), code); }},
    };
    auto print = [](TMoneyAcceptor& m, const std::string& code) {
        return m.PrintTicket(1, code, "CASINO", "HALL", "CITY", "CASHOUT TICKET", "12.50", "TWELVE 50", "2026-12-12",
                             "21:00", "42", "30", "T07", code, "VOID", "VALIDATION");
    };
    int station = 60;
    for (const auto& p : printers) {
        SCOPED_TRACE(p.name);
        const std::string port = p.start();
        ASSERT_FALSE(port.empty());
        for (const unsigned stopAfterMs : {0u, 1500u}) {
            SCOPED_TRACE("stopped " + std::to_string(stopAfterMs) + " ms after the hand-over");
            const std::string ip = "192.168.0." + std::to_string(++station);
            const char digit = static_cast<char>('0' + station % 10);
            const std::string a = "1" + std::string(17, digit), b = "2" + std::string(17, digit),
                              c = "3" + std::string(17, digit);
            SetRow(ip, "TICKET_TYPE", "", p.type);
            SetRow(ip, "TICKET_PORT", port);
            MoneyWorld w(ip);
            ASSERT_TRUE(w.Start());
            auto param = [&](const char* name) { return w.s.app.GetParam(name, false)->AsString(); };
            // The main loop's turns store what the driver records.
            auto until = [&](const std::function<bool()>& done, unsigned ms = 30000) {
                return WaitFor(
                    [&] {
                        w.s.app.TParamMan::Poll();
                        return done();
                    },
                    ms);
            };
            // The printer shows a ticket's printed mark until the ticket is taken.
            p.keepMark(true);
            ASSERT_TRUE(until([&] { return w.money.IsTicketPrinterReady(); }));
            ASSERT_EQ(print(w.money, a), 1);
            ASSERT_TRUE(until([&] { return w.money.GetLastSuccessfulyPrintedTicketCode() == a; }));
            ASSERT_TRUE(until([&] { return w.money.IsTicketPrinterReady(); }));
            // Ticket a waits in the mouth: b is taken by the driver, which waits.
            ASSERT_EQ(print(w.money, b), 1);
            ASSERT_FALSE(until([&] { return p.sent(b) > 0; }, stopAfterMs)) << "sent before a was taken";
            w.money.Unload();

            // The restart, a still in the mouth with its mark (the modules stay
            // registered with the application until it ends).
            TMoneyAcceptor again;
            again.Init(&w.s.app, "MoneyAcceptor2", nullptr);
            ASSERT_EQ(again.Load(nullptr), 0);
            ASSERT_TRUE(until([&] { return again.IsTicketPrinterReady(); }));
            EXPECT_EQ(again.GetLastSuccessfulyPrintedTicketCode(), a) << "b was never sent: not printed";
            EXPECT_NE(param("TICKET_PRINT_DONE"), b);
            // The ticketing hands over what is not printed, once a is taken.
            p.take();
            ASSERT_TRUE(until([&] { return again.IsTicketPrinterReady(); }));
            if (again.GetLastSuccessfulyPrintedTicketCode() != b) {
                ASSERT_EQ(print(again, b), 1);
            }
            ASSERT_TRUE(until([&] { return again.GetLastSuccessfulyPrintedTicketCode() == b; }));
            EXPECT_EQ(p.sent(b), 1) << "one paper";

            // c goes out and the station stops before the printer answers;
            // the printer prints it while the terminal is down.
            p.take();
            p.prints(false);
            ASSERT_TRUE(until([&] { return again.IsTicketPrinterReady(); }));
            ASSERT_EQ(print(again, c), 1);
            ASSERT_TRUE(until([&] { return p.sent(c) == 1; }));
            again.Unload();
            p.printedMeanwhile();
            p.prints(true);
            TMoneyAcceptor third;
            third.Init(&w.s.app, "MoneyAcceptor3", nullptr);
            ASSERT_EQ(third.Load(nullptr), 0);
            ASSERT_TRUE(until([&] { return third.GetLastSuccessfulyPrintedTicketCode() == c; }));
            // Its confirmation is stored by the main loop's turns after the driver knows it.
            EXPECT_TRUE(until([&] { return param("TICKET_PRINT_DONE") == c; })) << param("TICKET_PRINT_DONE");
            ASSERT_TRUE(until([&] { return third.IsTicketPrinterReady(); }));
            if (third.GetLastSuccessfulyPrintedTicketCode() != c)
                print(third, c);
            EXPECT_EQ(p.sent(c), 1) << "not printed twice";
            third.Unload();
        }
    }
}

// A printed ticket waiting in the printer's mouth inhibits the acceptor and
// shows "TAKE TICKET" every second until it is taken.
TEST_F(MoneyAcceptorTest, WaitingTicketInhibitsTheAcceptorUntilTaken) {
    simdev::TIthacaSim printer;
    simdev::TId003Sim acceptor;
    ASSERT_TRUE(printer.Start());
    ASSERT_TRUE(acceptor.Start());
    const std::string ip = "192.168.0.20";
    SetRow(ip, "TICKET_TYPE", "", 0x401000);
    SetRow(ip, "TICKET_PORT", printer.Path());
    SetRow(ip, "BILL_ACC_TYPE", "", 0x41000);
    SetRow(ip, "BILL_ACC_PORT", acceptor.Path());
    MoneyWorld w(ip);
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(WaitFor([&] { return w.money.IsTicketPrinterReady(); }));
    w.money.Poll();
    w.Pump();
    EXPECT_NE(w.money.BillStatusText, "Inhibit");  // ready printer, nothing waiting

    const std::string code = "000011112222333344";
    ASSERT_EQ(w.money.PrintTicket(1, code, "CASINO", "HALL", "CITY", "CASHOUT TICKET", "1.00", "ONE", "2026-12-12",
                                  "21:00", "1", "30", "T07", code, "VOID", "VALIDATION"),
              1);
    // The main loop's turns store the ticket as sent before it goes out.
    ASSERT_TRUE(WaitFor([&] {
        w.s.app.TParamMan::Poll();
        return w.money.IsTicketReadyToBeTaken();
    }));
    w.s.app.actions.clear();
    w.money.Poll();
    w.Pump();
    EXPECT_EQ(w.money.BillStatusText, "Inhibit");
    EXPECT_TRUE(WaitFor([&] { return acceptor.Inhibited(); }));
    bool takeTicket = false;
    for (const auto& a : w.s.app.actions)
        if (a.name == "ShowTicketMessage")
            takeTicket = reinterpret_cast<TDeviceMessage*>(a.data)->Text == "TAKE TICKET";
    EXPECT_TRUE(takeTicket);

    printer.SetTicketTaken();
    ASSERT_TRUE(WaitFor([&] { return !w.money.IsTicketReadyToBeTaken(); }));
    w.money.Poll();
    w.Pump();
    EXPECT_EQ(w.money.BillStatusText, "Ready");
    EXPECT_TRUE(WaitFor([&] { return !acceptor.Inhibited(); }));
}

// A command (inhibit, enable) queued while the driver holds a note in escrow
// sends the driver through its idle state and back to the escrow wait; the
// ICT acceptor may repeat the note's type byte meanwhile.  Either way the
// note is reported once: one pending booking, credited once.
TEST_F(MoneyAcceptorTest, EscrowInterruptedByACommandIsBookedOnce) {
    simdev::TId003Sim jcm;
    simdev::TIctSim ict;
    ASSERT_TRUE(jcm.Start());
    ASSERT_TRUE(ict.Start());
    struct Model {
        const char* ip;
        int type;
        std::string port;
        int escrow, stacked;
        std::function<void(MoneyWorld&)> insert, disturb;
    };
    const Model models[] = {
        {"192.168.0.30", 0x41000, jcm.Path(), 0x41002, 0x41004, [&](MoneyWorld&) { jcm.InsertNote(3); },
         [&](MoneyWorld& w) {
             // Inhibit and enable while the note waits; the driver is back in
             // its escrow wait once it holds the note again.
             const size_t from = jcm.Frames().size();
             w.money.OnDisable();
             w.money.OnEnable();
             ASSERT_GE(jcm.WaitFrame(simdev::TId003Sim::Frame(0xC3, {0x00}), 8000, from), 0);
             const size_t after = jcm.Frames().size();
             ASSERT_GE(jcm.WaitFrame(simdev::TId003Sim::Frame(0x44), 8000, after), 0);
         }},
        {"192.168.0.31", 0x48000, ict.Path(), 0x48002, 0x48004, [&](MoneyWorld&) { ict.InsertNote(3); },
         [&](MoneyWorld&) {
             // The type byte again, then "disabled", which the driver answers
             // with an enable: by then it has read the type byte.
             const int enables = ict.CountFrames({0x3E});
             ict.Emit({0x42, 0x5E});
             ASSERT_TRUE(WaitFor([&] { return ict.CountFrames({0x3E}) > enables; }));
         }},
    };
    for (const Model& m : models) {
        SetRow(m.ip, "BILL_ACC_TYPE", "", m.type);
        SetRow(m.ip, "BILL_ACC_PORT", m.port);
        MoneyWorld w(m.ip);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() >= 0; })) << m.ip;
        // The driver's escrow report waits in the queue, not yet handed to the module.
        m.insert(w);
        ASSERT_TRUE(WaitFor([&] { return w.events.Seen(m.escrow); })) << m.ip;
        m.disturb(w);
        w.Pump();
        ASSERT_TRUE(w.PumpUntil(m.stacked)) << m.ip;
        for (int i = 0; i < 20; ++i)
            w.Pump();
        EXPECT_EQ("1", w.s.Scalar("select count(*) from MONETARY where CLIENT_IP='" + std::string(m.ip) + "';"))
            << m.ip << ": one note, one booking";
        EXPECT_EQ("1", w.s.Scalar("select CONFIRMED from MONETARY where CLIENT_IP='" + std::string(m.ip) + "';"));
        EXPECT_EQ(2000, w.s.client.GetClientPlayCredit()) << m.ip;
    }
}

// A stop between a note's booking and its confirmation leaves the booking
// pending.  At the next start the acceptor's power-up status settles it: a
// note at the stacker is credited once, a note in the acceptor goes back and
// is not credited, and otherwise the booking is marked unresolved for the
// operator with a line of its own.  An acceptor that stayed up in vend valid
// has the note in its stacker: credited once, also when it leaves the first
// status requests of the next start unanswered.
TEST_F(MoneyAcceptorTest, PendingNoteOfAStoppedRunIsSettledByThePowerUpStatus) {
    struct Case {
        const char* ip;
        bool ict;
        int powerUp;  // ID003 status or ICT byte after 0x80; -1: the acceptor stayed up
        const char* confirmed;
        int credit;
        const char* line;
        int unanswered = 0;  // frames of the next start the ID003 acceptor leaves unanswered
    };
    const Case cases[] = {
        {"192.168.0.32", false, 0x42, "1", 2000, "credited (2000 credits)"},
        {"192.168.0.33", false, 0x41, "2", 0, "not credited, the note is handed back"},
        {"192.168.0.34", false, 0x40, "3", 0, "BA: UNRESOLVED NOTE: Monetary ID="},
        {"192.168.0.35", false, -1, "1", 2000, "credited (2000 credits): power-up status"},
        {"192.168.0.39", false, -1, "1", 2000, "credited (2000 credits): power-up status", 6},
        {"192.168.0.36", true, 0x10, "1", 2000, "credited (2000 credits)"},
        {"192.168.0.37", true, 0x11, "2", 0, "not credited, the note is handed back"},
        {"192.168.0.38", true, 0x00, "3", 0, "BA: UNRESOLVED NOTE: Monetary ID="},
    };
    for (const Case& c : cases) {
        TBothAcceptors both;
        ASSERT_TRUE(both.Start());
        both.Use(c.ip, c.ict);
        simdev::TId003Sim& jcm = both.jcm;
        simdev::TIctSim& ict = both.ict;
        const std::string where = std::string(" where CLIENT_IP='") + c.ip + "'";
        {
            // The run that stops: the note is booked pending and stacked, and
            // the stop comes before the stacked report reaches the module.
            MoneyWorld w(c.ip);
            ASSERT_TRUE(w.Start());
            ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() >= 0; })) << c.ip;
            jcm.SetVendValidAcksNeeded(1000);  // the acknowledgement never arrives
            if (c.ict)
                ict.InsertNote(3);
            else
                jcm.InsertNote(3);
            ASSERT_TRUE(w.PumpUntil(c.ict ? 0x48002 : 0x41002)) << c.ip;
            ASSERT_GE(w.money.PendingMoneyID, 1);
            if (c.ict)
                ASSERT_TRUE(WaitFor([&] { return w.events.Seen(0x48004); }));
            else
                ASSERT_TRUE(WaitFor([&] { return jcm.VendValidSentUs() != 0; }));
        }
        EXPECT_EQ("0", Db().Scalar("select CONFIRMED from MONETARY" + where + ";")) << c.ip;
        if (c.powerUp >= 0) {
            if (c.ict)
                ict.PowerUp(static_cast<uint8_t>(c.powerUp));
            else
                jcm.PowerUp(static_cast<uint8_t>(c.powerUp));
        }
        jcm.SetUnanswered(c.unanswered);  // more than one exchange's attempts
        MoneyWorld w(c.ip);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(WaitFor([&] {
            w.Pump();
            w.money.Poll();
            return Db().Scalar("select CONFIRMED from MONETARY" + where + ";") != "0";
        })) << c.ip;
        for (int i = 0; i < 5; ++i) {  // late reports settle nothing twice
            w.Pump();
            w.money.Poll();
        }
        w.Pump();
        EXPECT_TRUE(w.s.app.HasLine(1540, "BA: Pending note of an earlier run: Monetary ID=")) << c.ip;
        EXPECT_EQ(c.confirmed, Db().Scalar("select CONFIRMED from MONETARY" + where + ";")) << c.ip;
        EXPECT_EQ("1", Db().Scalar("select count(*) from MONETARY" + where + ";")) << c.ip;
        EXPECT_EQ(c.credit, w.s.client.GetClientPlayCredit()) << c.ip;
        EXPECT_GE(w.s.app.LineIndex(c.line), 0) << c.ip << ": " << c.line;
        int stacked = 0;
        for (const auto& a : w.s.app.actions)
            stacked += a.name == "BillStacked";
        EXPECT_EQ(c.credit > 0 ? 1 : 0, stacked) << c.ip << ": the meters count a credited note once";
    }
}

// A start that cannot read the acceptor's type (the database does not answer
// that read, or refuses it) drives no acceptor, and nothing tells where the
// earlier run's pending note is: it stays pending, never "unresolved", and
// the next start that reads the acceptor settles it by its power-up status,
// once.
TEST_F(MoneyAcceptorTest, PendingNoteStaysPendingWhileTheAcceptorsTypeIsNotRead) {
    struct Case {
        const char* name;
        const char* ip;
        bool refused;  // the database refuses the read; else it does not answer it
    };
    const Case cases[] = {
        {"no answer", "192.168.0.40", false},
        {"refused", "192.168.0.121", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBothAcceptors both;
        ASSERT_TRUE(both.Start());
        simdev::TId003Sim& jcm = both.jcm;
        const std::string ip = c.ip;
        both.Use(ip, false);
        const std::string where = " where CLIENT_IP='" + ip + "'";
        {
            MoneyWorld w(ip);
            ASSERT_TRUE(w.Start());
            ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() >= 0; }));
            jcm.SetVendValidAcksNeeded(1000);
            jcm.InsertNote(3);
            ASSERT_TRUE(w.PumpUntil(0x41002));
            ASSERT_GE(w.money.PendingMoneyID, 1);
            ASSERT_TRUE(WaitFor([&] { return jcm.VendValidSentUs() != 0; }));
        }
        ASSERT_EQ("0", Db().Scalar("select CONFIRMED from MONETARY" + where + ";"));
        jcm.PowerUp(0x42);  // the note is in the stacker
        {
            MoneyWorld w(ip);
            if (c.refused)
                SetRow(ip, "BILL_ACC_TYPE", "", kUnreadableNumber);
            else
                w.s.db.unanswered = {"BILL_ACC_TYPE"};
            ASSERT_TRUE(w.Start());
            for (int i = 0; i < 65; ++i) {  // past the minute's worth of polls
                w.Pump();
                w.money.Poll();
            }
            // The refusal is the read's own answer (-1), told apart from no answer.
            EXPECT_TRUE(w.s.app.HasLine(1541, std::string("BA: Bill acceptor not loaded: its settings could not be "
                                                          "read (BILL_ACC_TYPE: the database ") +
                                                  (c.refused ? "refused the read)." : "did not answer).")))
                << c.name;
            EXPECT_GE(w.s.app.LineIndex("left pending: the bill acceptor's settings could not be read"), 0);
            EXPECT_LT(w.s.app.LineIndex("UNRESOLVED"), 0);
            EXPECT_EQ("0", Db().Scalar("select CONFIRMED from MONETARY" + where + ";")) << "still pending";
            EXPECT_EQ(0, w.s.client.GetClientPlayCredit());
        }
        both.Use(ip, false);
        MoneyWorld w(ip);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(WaitFor([&] {
            w.Pump();
            w.money.Poll();
            return Db().Scalar("select CONFIRMED from MONETARY" + where + ";") != "0";
        }));
        EXPECT_EQ("1", Db().Scalar("select CONFIRMED from MONETARY" + where + ";"));
        EXPECT_EQ("1", Db().Scalar("select count(*) from MONETARY" + where + ";"));
        EXPECT_EQ(2000, w.s.client.GetClientPlayCredit()) << "credited once";
    }
}

// The main loop may hand the module a note's escrow report late, after the
// acceptor already gave the note back (ID003: the driver's 30 s escrow
// time-out; ICT: the acceptor's own), and the player may have inserted the
// next note meanwhile.  The late report books nothing and sends no decision
// (a stack command then would take the next note); the next note is booked
// and stacked once, on its own report.
TEST_F(MoneyAcceptorTest, EscrowReportHandledAfterTheNoteWentBackBooksNothing) {
    JumpClock clock;
    simdev::TId003Sim jcm;
    simdev::TIctSim ict;
    ASSERT_TRUE(jcm.Start());
    ASSERT_TRUE(ict.Start());
    struct Model {
        const char* ip;
        int type;
        std::string port;
        int escrow, stacked, returned;
        std::function<void(int)> insert;
        std::function<bool()> handBack;
        std::function<bool()> ready;  // past the driver's start
    };
    const Model models[] = {
        {"192.168.0.40", 0x41000, jcm.Path(), 0x41002, 0x41004, 0x41080, [&](int n) { jcm.InsertNote(n); },
         [&] {
             clock.Jump(31000);  // the note waited past the escrow time-out
             return true;
         },
         [] { return true; }},
        {"192.168.0.41", 0x48000, ict.Path(), 0x48002, 0x48004, 0x48080, [&](int n) { ict.InsertNote(n); },
         [&] { return ict.ReturnNote(); }, [&] { return WaitFor([&] { return ict.Enabled(); }); }},
    };
    for (const Model& m : models) {
        SetRow(m.ip, "BILL_ACC_TYPE", "", m.type);
        SetRow(m.ip, "BILL_ACC_PORT", m.port);
        MoneyWorld w(m.ip);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() >= 0; })) << m.ip;
        ASSERT_TRUE(m.ready()) << m.ip;
        m.insert(3);  // 20.00
        ASSERT_TRUE(WaitFor([&] { return w.events.Seen(m.escrow); })) << m.ip;
        ASSERT_TRUE(m.handBack()) << m.ip;
        ASSERT_TRUE(WaitFor([&] { return w.events.Seen(m.returned); })) << m.ip;
        m.insert(2);  // 10.00, the next note
        ASSERT_TRUE(WaitFor([&] { return w.events.Count(m.escrow) == 2; })) << m.ip;
        // The main loop catches up only now.
        w.Pump();
        ASSERT_TRUE(w.PumpUntil(m.stacked)) << m.ip;
        for (int i = 0; i < 10; ++i)
            w.Pump();
        EXPECT_TRUE(w.s.app.HasLine(1540,
                                    "BA: Escrow report of note 1 (MCID=2004) dropped: the acceptor has "
                                    "already handed it back."))
            << m.ip;
        const std::string where = std::string(" where CLIENT_IP='") + m.ip + "'";
        EXPECT_EQ("1", w.s.Scalar("select count(*) from MONETARY" + where + ";")) << m.ip << ": one booking";
        EXPECT_EQ("2002", w.s.Scalar("select MON_C_ID from MONETARY" + where + " and CONFIRMED=1;")) << m.ip;
        EXPECT_EQ(1000, w.s.client.GetClientPlayCredit()) << m.ip << ": the note in the stacker, once";
        EXPECT_TRUE(w.BooksBalance()) << m.ip;
        EXPECT_EQ(-1, w.money.PendingMoneyID) << m.ip;
    }
}

// The module books a note pending and has it stacked; the acceptor hands it
// back instead.  The returned report settles that booking as not credited at
// once (no pending booking is left for the next start to report as an
// unresolved note), and the next note is booked on its own.
TEST_F(MoneyAcceptorTest, NoteHandedBackAfterItsBookingIsNotCredited) {
    simdev::TIctSim ict;
    ASSERT_TRUE(ict.Start());
    const std::string ip = "192.168.0.42";
    SetRow(ip, "BILL_ACC_TYPE", "", 0x48000);
    SetRow(ip, "BILL_ACC_PORT", ict.Path());
    MoneyWorld w(ip);
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(WaitFor([&] { return ict.Enabled(); }));
    ict.FailNextStack();
    ict.InsertNote(3);
    ASSERT_TRUE(w.PumpUntil(0x48002));
    const int moneyId = w.money.PendingMoneyID;
    ASSERT_GE(moneyId, 1);
    ASSERT_TRUE(w.PumpUntil(0x48080));
    const std::string row = " from MONETARY where MON_ID=" + std::to_string(moneyId) + ";";
    EXPECT_EQ("2", w.s.Scalar("select CONFIRMED" + row));
    EXPECT_EQ(-1, w.money.PendingMoneyID);
    EXPECT_TRUE(w.s.app.HasLine(1536, "BA: Pending note Monetary ID=" + std::to_string(moneyId) +
                                          " not credited: the acceptor handed it back."));
    EXPECT_EQ(0, w.s.client.GetClientPlayCredit());

    ict.InsertNote(2);
    ASSERT_TRUE(WaitFor([&] { return w.events.Count(0x48002) == 2; }));
    w.Pump();
    ASSERT_TRUE(w.PumpUntil(0x48004));
    EXPECT_EQ("2", w.s.Scalar("select CONFIRMED" + row)) << "settled once";
    EXPECT_EQ(1000, w.s.client.GetClientPlayCredit());
    EXPECT_TRUE(w.BooksBalance());
}

// A note the acceptor stacks with nothing booked for it (here the acceptor
// reports the note and stacks it on its own, before any decision, so that
// its escrow report is dropped) is booked at its value as an unresolved
// note, not credited: the money log shows it to the operator.  A note whose
// booking was settled when the acceptor lost it (a jam) and that then turns
// up in the stacker is not booked again.
TEST_F(MoneyAcceptorTest, StackedNoteWithNothingBookedIsShownUnresolvedWithItsValue) {
    struct Case {
        const char* name;
        const char* ip;
        bool bookedFirst;
        const char* line;
    };
    const Case cases[] = {
        {"stacked before any decision", "192.168.0.140", false,
         "value 20 (2000 credits): note 1 stacked with nothing booked"},
        {"booked, lost in a jam, then stacked", "192.168.0.141", true,
         "BA: Stacked note 1 (MCID=2004): its booking was already settled when the acceptor lost it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simdev::TIctSim ict;
        ASSERT_TRUE(ict.Start());
        SetRow(c.ip, "BILL_ACC_TYPE", "", 0x48000);
        SetRow(c.ip, "BILL_ACC_PORT", ict.Path());
        MoneyWorld w(c.ip);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(WaitFor([&] { return ict.Enabled(); }));
        const std::string where = std::string(" where CLIENT_IP='") + c.ip + "'";
        if (c.bookedFirst) {
            ict.SetHoldStack(true);
            ict.InsertNote(3);
            ASSERT_TRUE(w.PumpUntil(0x48002));
            ASSERT_GE(w.money.PendingMoneyID, 1);
            ASSERT_TRUE(WaitFor([&] { return ict.Stacking(); }));
            ict.Emit({0x22});  // jammed on its way: where it went is not known
            ASSERT_TRUE(WaitFor([&] {
                w.money.Poll();
                w.Pump();
                return Db().Scalar("select CONFIRMED from MONETARY" + where + ";") == "3";
            }));
            ict.Emit({0x10});  // in the stacker after all
        } else {
            ict.Emit({0x81, 0x42, 0x10});
        }
        ASSERT_TRUE(w.PumpUntil(0x48004));
        for (int i = 0; i < 5; ++i)
            w.Pump();
        EXPECT_EQ("1", Db().Scalar("select count(*) from MONETARY" + where + ";")) << "one record for one note";
        EXPECT_EQ("3", Db().Scalar("select CONFIRMED from MONETARY" + where + ";")) << "unresolved";
        EXPECT_EQ("20.00", Db().Scalar("select cast(M.MON_MONEY_VALUE * C.MON_VALUE as numeric(18,2)) from MONETARY M "
                                       "join MONETARY_CONVERSION C on C.MON_C_ID = M.MON_C_ID where M.CLIENT_IP='" +
                                       std::string(c.ip) + "';"))
            << "the money log shows the note's value";
        const std::string id = Db().Scalar("select MON_ID from MONETARY" + where + ";");
        EXPECT_TRUE(w.s.app.HasLine(1541, "BA: UNRESOLVED NOTE: Monetary ID=" + id + ", MCID=2004"));
        EXPECT_TRUE(w.s.app.HasLine(1541, c.line));
        EXPECT_EQ(0, w.s.client.GetClientPlayCredit());
        EXPECT_TRUE(w.BooksBalance());
        int stacked = 0;
        for (const auto& a : w.s.app.actions)
            stacked += a.name == "BillStacked" && a.data == 20;
        EXPECT_EQ(1, stacked) << "the meters count the note in the stacker once";
    }
}

// A note handed back after its booking is known as not credited, whatever
// the database answers.  When the settle's commit gets no answer (the answer
// dropped, or the commit held and lost or delivered late), the outcome is
// kept in the history folder and written once the database answers: in the
// same run, or, when the terminal stops first, by the next start before it
// settles anything by the acceptor's power-up status.  The note is never
// reported as unresolved, and nothing is credited.
TEST_F(MoneyAcceptorTest, HandedBackNoteWhoseSettleGotNoAnswerIsSettledOnceTheDatabaseAnswers) {
    int n = 0;
    for (const bool stopFirst : {false, true}) {
        for (const rttest::TUnansweredCommit& c : rttest::UnansweredCommits()) {
            SCOPED_TRACE(std::string(c.name) + (stopFirst ? ", then the terminal stops" : ""));
            TReturnStation st("192.168.0." + std::to_string(62 + n++));
            ASSERT_TRUE(st.Start());
            simdev::TIctSim& ict = st.ict;
            const std::string &ip = st.ip, &kept = st.kept, &row = st.row;
            rttest::TStallingRelay relay;
            ASSERT_TRUE(relay.StartToServer(Db().Host()));
            long moneyId = 0;
            {
                MoneyWorld w(ip);
                st.Prepare(w, &relay);
                ASSERT_TRUE(w.Start());
                ASSERT_TRUE(WaitFor([&] { return ict.Enabled(); }));
                ict.FailNextStack();
                ict.InsertNote(3);
                ASSERT_TRUE(w.PumpUntil(0x48002));
                moneyId = w.money.PendingMoneyID;
                ASSERT_GE(moneyId, 1);
                SilenceNextCommit(w, relay, c);
                ASSERT_TRUE(w.PumpUntil(0x48080));  // handed back: its settle gets no answer
                EXPECT_TRUE(w.s.app.HasLine(1541, "BA: Pending note Monetary ID=" + std::to_string(moneyId) +
                                                      " could not be marked not credited"));
                EXPECT_EQ(-1, w.money.PendingMoneyID);
                EXPECT_EQ(std::to_string(moneyId) + "\n", FileText(kept)) << "the outcome is kept";
                if (!stopFirst) {
                    relay.Resume(c.deliverLate);
                    EXPECT_TRUE(st.WrittenAsHandedBack(w)) << "written in this run once the database answers";
                    EXPECT_FALSE(w.s.app.HasLine(1541, "UNRESOLVED NOTE"));
                    EXPECT_EQ(0, w.s.client.GetClientPlayCredit());
                }
            }
            relay.Resume(c.deliverLate);
            if (stopFirst) {
                ict.PowerUp(0);  // the acceptor comes up holding no note
                MoneyWorld w(ip);
                ASSERT_NO_FATAL_FAILURE(st.StartAgain(w));
                EXPECT_EQ("2", Db().Scalar(row)) << "the next start settles it as handed back";
                EXPECT_TRUE(w.s.app.HasLine(
                    1540, "BA: Note Monetary ID=" + std::to_string(moneyId) + " was handed back in an earlier run"));
                TReturnStation::ExpectSettledAtTheStart(w, 0);
            }
            st.ExpectBookedOnceNothingKept(kept);
        }
    }
}

// A note left pending by a stop that the acceptor says at the next start it
// hands back is known as not credited there; a settle of it that gets no
// answer keeps that outcome until the database takes it, and does not turn
// the note into an unresolved one.
TEST_F(MoneyAcceptorTest, NoteHandedBackAtTheStartWhoseSettleGotNoAnswerIsNotUnresolved) {
    int n = 0;
    for (const rttest::TUnansweredCommit& c : rttest::UnansweredCommits()) {
        SCOPED_TRACE(c.name);
        TReturnStation st("192.168.0." + std::to_string(68 + n++));
        ASSERT_TRUE(st.Start());
        simdev::TIctSim& ict = st.ict;
        const std::string &ip = st.ip, &kept = st.kept;
        {
            // The run that stops while the note is on its way to the stacker.
            MoneyWorld w(ip);
            st.Prepare(w);
            ASSERT_TRUE(RunUntilStoppedWhileStacking(w, ict));
        }
        ict.PowerUp(0x11);  // it comes up and hands the note back
        rttest::TStallingRelay relay;
        ASSERT_TRUE(relay.StartToServer(Db().Host()));
        MoneyWorld w(ip);
        st.Prepare(w, &relay);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() == 1; }));
        SilenceNextCommit(w, relay, c);
        w.Pump();  // the power-up report: the settle gets no answer
        EXPECT_TRUE(w.s.app.HasLine(1541, "could not be marked not credited"));
        EXPECT_TRUE(linktest::Exists(kept)) << "the outcome is kept";
        relay.Resume(c.deliverLate);
        EXPECT_TRUE(st.WrittenAsHandedBack(w)) << "written once the database answers";
        EXPECT_FALSE(w.s.app.HasLine(1541, "UNRESOLVED NOTE"));
        EXPECT_EQ(0, w.s.client.GetClientPlayCredit());
        EXPECT_TRUE(w.BooksBalance());
    }
}

// A note's pending booking whose commit gets no answer, where the rows cannot
// tell at once whether it is stored (the commit held on its way, or every
// answer of the database dropped): the note is handed back, and the booking
// is kept as handed back before the note goes.  Once the database answers
// the booking is marked not credited: in the same run (a mark that gets no
// answer itself is made again), or by the next start when the terminal stops
// before anything is known.  A booking that was never stored is dropped from
// the kept notes.  The note is never called unresolved, nothing is credited,
// and the player holds what he put in.
TEST_F(MoneyAcceptorTest, NoteHandedBackOnABookingThatGotNoAnswerIsNotCreditedAndNeverUnresolved) {
    using S = rttest::TStallingRelay::TSilence;
    struct Case {
        const char* name;
        S how;
        bool everyConnection;  // every answer of the database dropped, not only the booking's
        bool deliverLate;
        int stored;  // the booking is stored in the end: 1 yes, 0 no, -1 either (a commit delivered late)
    };
    const Case cases[] = {
        {"the booking held, delivered late", S::HoldRequests, false, true, -1},
        {"the booking held and lost", S::HoldRequests, false, false, 0},
        {"every answer dropped", S::DropAnswers, true, false, 1},
    };
    // Handed back: not credited; never stored: no row.  Never pending, credited or unresolved.
    auto settledAs = [](const Case& c, const std::string& row) {
        return c.stored == 1 ? row == "2" : c.stored == 0 ? row.empty() : row == "2" || row.empty();
    };
    const int note = 2000;  // channel 3
    int n = 0;
    for (const bool stopFirst : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (stopFirst ? ", then the terminal stops" : ", then its first mark gets no answer"));
            TReturnStation st("192.168.0." + std::to_string(90 + n++));
            ASSERT_TRUE(st.Start());
            simdev::TIctSim& ict = st.ict;
            rttest::TStallingRelay relay;
            ASSERT_TRUE(relay.StartToServer(Db().Host()));
            std::string id;
            int handedBack = 0;
            long credit = -1;
            {
                MoneyWorld w(st.ip);
                st.Prepare(w, &relay);
                ASSERT_TRUE(w.Start());
                ASSERT_TRUE(WaitFor([&] { return ict.Enabled(); }));
                w.s.db.beforeCommit = [&w, &relay, c] {
                    w.s.db.Database()->SetCallBound(400);
                    if (c.everyConnection)
                        relay.SilenceAll(c.how);
                    else
                        relay.SilenceOpen(c.how);
                };
                ict.InsertNote(3);
                ASSERT_TRUE(w.PumpUntil(0x48002));  // booked: no answer, nothing known
                EXPECT_LT(w.money.PendingMoneyID, 1);
                ASSERT_LT(0, w.s.client.UndecidedMoneyID());
                id = std::to_string(w.s.client.UndecidedMoneyID());
                EXPECT_EQ(id + "\n", FileText(st.kept)) << "kept as handed back as the note goes back";
                EXPECT_TRUE(w.s.app.HasLine(1541, "BA: Booking Monetary ID=" + id + " of the bill got no answer"));
                ASSERT_TRUE(w.PumpUntil(0x48080));  // the acceptor handed it back
                handedBack = w.events.Count(0x48080);
                if (!stopFirst) {
                    // The database answers again; the first mark of the booking gets no answer.
                    bool marked = false;
                    w.s.db.beforeResolve = [&] {
                        marked = true;
                        w.s.db.beforeCommit = [&] {
                            w.s.db.Database()->SetCallBound(400);
                            relay.SilenceOpen(S::HoldRequests);
                        };
                    };
                    relay.Resume(c.deliverLate);
                    auto turn = [&] {
                        w.s.client.Poll();
                        w.money.Poll();
                        w.Pump();
                    };
                    if (c.stored != 0) {
                        ASSERT_TRUE(WaitFor([&] {
                            turn();
                            return marked ||
                                   (c.stored < 0 && Db().Scalar(st.row).empty() && w.s.client.UndecidedMoney.empty());
                        })) << "marked once the rows tell";
                        EXPECT_TRUE(marked || c.stored < 0);
                        relay.Resume(false);  // that mark is lost
                    }
                    EXPECT_TRUE(WaitFor([&] {
                        turn();
                        return settledAs(c, Db().Scalar(st.row)) && !linktest::Exists(st.kept) &&
                               w.s.client.UndecidedMoney.empty();
                    })) << Db().Scalar(st.row);
                    for (int i = 0; i < 3; ++i)
                        turn();
                    credit = w.s.client.GetClientPlayCredit();
                    EXPECT_TRUE(w.BooksBalance());
                    EXPECT_FALSE(w.s.app.HasLine(1541, "UNRESOLVED NOTE"));
                }
            }
            relay.Resume(c.deliverLate);
            if (stopFirst) {
                ict.PowerUp(0);  // the acceptor comes up holding no note
                MoneyWorld w(st.ip);
                ASSERT_NO_FATAL_FAILURE(st.StartAgain(w));
                EXPECT_TRUE(WaitFor([&] {
                    w.money.Poll();
                    w.Pump();
                    return !linktest::Exists(st.kept);
                }));
                EXPECT_TRUE(settledAs(c, Db().Scalar(st.row))) << "the next start marks it not credited";
                // Settled: said handed back in the earlier run; never stored: dropped, nothing settled.
                const std::string row = Db().Scalar(st.row);
                EXPECT_TRUE(
                    w.s.app.HasLine(1540, "BA: Note Monetary ID=" + id +
                                              (row == "2" ? " was handed back in an earlier run"
                                                          : " kept as handed back: no booking of this station")))
                    << row;
                EXPECT_EQ(row == "2", w.s.app.HasLine(1540, "BA: Note Monetary ID=" + id + " was handed back"));
                TReturnStation::ExpectSettledAtTheStart(w, 0);
                credit = w.s.client.GetClientPlayCredit();
            }
            EXPECT_TRUE(settledAs(c, Db().Scalar(st.row))) << Db().Scalar(st.row);
            EXPECT_FALSE(linktest::Exists(st.kept));
            // The note he put in is in the player's hand again or in the
            // stacker, and his credit is what is in the stacker: none.
            const int values[] = {500, 1000, 2000, 5000, 10000, 20000, 50000, 0, 0};  // channels 1 to 9
            int inStacker = 0;
            for (int channel : ict.StackedChannels())
                inStacker += values[channel - 1];
            EXPECT_EQ(note, handedBack * note + inStacker);
            EXPECT_EQ(inStacker, credit);
            EXPECT_EQ(0, credit);
        }
    }
}

// An id in the station's kept notes that names no booking of this station
// (another station's pending note, from a history folder restored from it)
// is logged and dropped: that station's booking is left as it is, and it
// does not stop this station's own pending note from being settled by the
// acceptor's power-up status (here: handed back, not credited).  Lines of
// the kept files that are not money ids are logged escaped and cut short.
TEST_F(MoneyAcceptorTest, KeptIdOfAnotherStationIsNotSettled) {
    TReturnStation st("192.168.0.96");
    const std::string other = "192.168.0.97";
    ASSERT_TRUE(st.Start());
    simdev::TIctSim& ict = st.ict;
    {
        // The run that stops while the note is on its way to the stacker.
        MoneyWorld w(st.ip);
        st.Prepare(w);
        ASSERT_TRUE(RunUntilStoppedWhileStacking(w, ict));
    }
    const std::string own = Db().Scalar("select MON_ID from MONETARY where CLIENT_IP='" + st.ip + "';");
    ASSERT_TRUE(Db().RunSql("insert into MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, MON_C_ID, MON_MONEY_VALUE, "
                            "MON_CREDIT_VALUE) values (gen_id(GEN_MONETARY, 1), 'IN', '" +
                            other + "', 2004, 1, 2000);\ncommit;\n")
                    .Ok());
    const std::string foreign = Db().Scalar("select MON_ID from MONETARY where CLIENT_IP='" + other + "';");
    ASSERT_FALSE(foreign.empty());
    const std::string longLine = std::string(300, '7') + "x";
    {
        std::ofstream(st.kept) << foreign << "\n12\a3\x1b[2J\n" << longLine << "\n";
        std::ofstream(st.history.Path() + "/BILL_stacked.db") << "4\x7f\x01\n";
    }
    ict.PowerUp(0x11);  // it comes up and hands the note back
    MoneyWorld w(st.ip);
    ASSERT_NO_FATAL_FAILURE(st.StartAgain(w));
    ASSERT_TRUE(WaitFor([&] {
        w.money.Poll();
        w.Pump();
        return Db().Scalar("select CONFIRMED from MONETARY where MON_ID=" + own + ";") != "0";
    }));
    EXPECT_EQ("0", Db().Scalar("select CONFIRMED from MONETARY where MON_ID=" + foreign + ";"))
        << "another station's booking is left as it is";
    // Its one line says it is dropped; none says it was handed back or settled.
    const std::vector<std::string> named = w.s.app.Lines("Monetary ID=" + foreign + " ");
    ASSERT_EQ(1u, named.size()) << ::testing::PrintToString(named);
    EXPECT_NE(std::string::npos,
              named[0].find("BA: Note Monetary ID=" + foreign +
                            " kept as handed back: no booking of this station is stored under this id (never stored, "
                            "or another station's). Dropped, nothing settled."));
    EXPECT_TRUE(w.s.app.HasLine(1540, "BA: Note Monetary ID=" + foreign + " kept as handed back: no booking"));
    EXPECT_EQ("2", Db().Scalar("select CONFIRMED from MONETARY where MON_ID=" + own + ";"))
        << "this station's note, handed back at the start, is not credited";
    TReturnStation::ExpectSettledAtTheStart(w, 0);
    EXPECT_FALSE(linktest::Exists(st.kept));
    // The lines that are not money ids, escaped and cut short.
    EXPECT_TRUE(w.s.app.HasLine(1541, "is not a money id: \"12\\x073\\x1b[2J\"."));
    EXPECT_TRUE(w.s.app.HasLine(1541, "is not a money id: \"4\\x7f\\x01\"."));
    EXPECT_TRUE(w.s.app.HasLine(1541, "is not a money id: \"" + std::string(40, '7') + "... (301 bytes)\"."));
    for (const auto& l : w.s.app.lines) {
        EXPECT_EQ(std::string::npos, l.second.find_first_of("\a\x1b\x7f\x01")) << l.second;
        if (l.second.find("is not a money id") != std::string::npos) {
            EXPECT_GT(200u, l.second.size()) << l.second;
        }
    }
}

// The start says in one line how many money ids an earlier run kept as
// handed back, a single one included, and says nothing when the file holds
// none (a line that is not a money id is no id).
TEST_F(MoneyAcceptorTest, TheStartCountsTheIdsKeptAsHandedBack) {
    struct Case {
        const char* name;
        const char* ip;
        std::string file;  // the kept file's text
        int ids;           // money ids in it
    };
    const Case cases[] = {
        {"no id", "192.168.0.150", "not an id\n", 0},
        {"one id", "192.168.0.151", "900000001\n", 1},
        {"several ids", "192.168.0.152", "900000011\n900000012\n900000013\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::TempDir history;
        std::ofstream(history.Path() + "/BILL_returned.db") << c.file;
        MoneyWorld w(c.ip);
        w.s.app.values["OldGamesDir"] = history.Path();
        ASSERT_TRUE(w.Start());
        w.Pump();  // the start's lines reach the log
        const std::vector<std::string> counted = w.s.app.Lines("money id(s) kept as");
        if (c.ids == 0) {
            EXPECT_TRUE(w.s.app.HasLine(1541, "is not a money id: \"not an id\"."));
            EXPECT_TRUE(counted.empty()) << ::testing::PrintToString(counted);
            continue;
        }
        ASSERT_EQ(1u, counted.size()) << ::testing::PrintToString(counted);
        EXPECT_TRUE(w.s.app.HasLine(1540, "BA: " + std::to_string(c.ids) +
                                              " money id(s) kept as handed back by an earlier run in "
                                              "BILL_returned.db: each is settled once the database tells"))
            << counted[0];
    }
}

// A note known to be in the stacker (by the acceptor's power-up status at the
// start, or by its stacked report in the run) is owed to the player once,
// whatever the database answers.  When the confirmation's commit gets no
// answer (the answer dropped, or the commit held and lost or delivered
// late), that outcome is kept in the history folder and the booking is
// credited once the database answers: in the same run, or, when the terminal
// stops first, by the next start before it settles anything by the
// acceptor's power-up status.  The note is never reported as unresolved, and
// it is credited and metered once.
TEST_F(MoneyAcceptorTest, StackedNoteWhoseConfirmGotNoAnswerIsCreditedOnceTheDatabaseAnswers) {
    int n = 0;
    for (const bool atStart : {true, false}) {
        for (const bool stopFirst : {false, true}) {
            for (const rttest::TUnansweredCommit& c : rttest::UnansweredCommits()) {
                SCOPED_TRACE(std::string(atStart ? "stacked by the power-up status at the start, "
                                                 : "stacked in the run, ") +
                             c.name + (stopFirst ? ", then the terminal stops" : ""));
                TReturnStation st("192.168.0." + std::to_string(71 + n++));
                ASSERT_TRUE(st.Start());
                simdev::TIctSim& ict = st.ict;
                const std::string& ip = st.ip;
                const std::string kept = st.history.Path() + "/BILL_stacked.db";
                const std::string idOf = "select MON_ID from MONETARY where CLIENT_IP='" + ip + "';";
                if (atStart) {
                    // The run that stops while the note is on its way to the stacker.
                    MoneyWorld w(ip);
                    st.Prepare(w);
                    ASSERT_TRUE(RunUntilStoppedWhileStacking(w, ict));
                    ict.PowerUp(0x10);  // it comes up: the note went on into the stacker
                }
                rttest::TStallingRelay relay;
                ASSERT_TRUE(relay.StartToServer(Db().Host()));
                std::string id;
                {
                    MoneyWorld w(ip);
                    st.Prepare(w, &relay);
                    ASSERT_TRUE(w.Start());
                    if (atStart) {
                        ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() == 2; }));
                        id = Db().Scalar(idOf);
                        SilenceNextCommit(w, relay, c);
                        // The power-up report (or the poll that reads the status): the confirmation gets no answer.
                        ASSERT_TRUE(WaitFor([&] {
                            w.Pump();
                            w.money.Poll();
                            return w.s.app.HasLine(1541, "could not be credited");
                        }));
                    } else {
                        ASSERT_TRUE(WaitFor([&] { return ict.Enabled(); }));
                        ict.InsertNote(3);
                        ASSERT_TRUE(w.PumpUntil(0x48002));
                        ASSERT_GE(w.money.PendingMoneyID, 1);
                        id = Db().Scalar(idOf);
                        SilenceNextCommit(w, relay, c);
                        ASSERT_TRUE(w.PumpUntil(0x48004));  // stacked: the confirmation gets no answer
                    }
                    EXPECT_TRUE(w.s.app.HasLine(1541, "BA: Pending note Monetary ID=" + id +
                                                          " could not be credited: the database failed or did not "
                                                          "answer (-4)."));
                    if (!atStart) {
                        EXPECT_TRUE(
                            w.s.app.HasLine(1541, "BA:Can not confirm bill with MCID=2004, Monetary ID=" + id + "."))
                            << "the note's kind and its booking, each by its own name";
                    }
                    EXPECT_EQ(id + "\n", FileText(kept)) << "the outcome is kept";
                    if (!stopFirst) {
                        relay.Resume(c.deliverLate);
                        EXPECT_TRUE(WaitFor([&] {
                            w.s.client.Poll();
                            w.money.Poll();
                            w.Pump();
                            return Db().Scalar(st.row) == "1" && !linktest::Exists(kept);
                        })) << "credited in this run once the database answers";
                        for (int i = 0; i < 3; ++i) {
                            w.s.client.Poll();
                            w.money.Poll();
                            w.Pump();
                        }
                        EXPECT_EQ(2000, w.s.client.GetClientPlayCredit());
                        EXPECT_EQ(1u, w.s.app.Lines("Payin " + id + " confirmed.").size()) << "credited once";
                        EXPECT_TRUE(w.BooksBalance());
                    }
                    int stacked = 0;
                    for (const auto& a : w.s.app.actions)
                        stacked += a.name == "BillStacked";
                    EXPECT_EQ(1, stacked) << "the note in the stacker is counted once";
                    EXPECT_FALSE(w.s.app.HasLine(1541, "UNRESOLVED NOTE"));
                }
                relay.Resume(c.deliverLate);
                if (stopFirst) {
                    ict.PowerUp(0);  // the acceptor comes up holding no note
                    MoneyWorld w(ip);
                    ASSERT_NO_FATAL_FAILURE(st.StartAgain(w));
                    EXPECT_EQ("1", Db().Scalar(st.row)) << "the next start credits it";
                    EXPECT_TRUE(w.s.app.HasLine(1540, "BA: Note Monetary ID=" + id + " was stacked in an earlier run"));
                    TReturnStation::ExpectSettledAtTheStart(w, 2000);
                }
                st.ExpectBookedOnceNothingKept(kept);
            }
        }
    }
}

// A read of the earlier run's pending notes that fails at the start is not
// "none": it is read again while the terminal runs, and once the database
// answers the notes are settled as the start settles them (here the note the
// acceptor says went on into the stacker is credited once).  A note booked
// in this run meanwhile is not taken for one the earlier run left.
TEST_F(MoneyAcceptorTest, PendingNotesNotReadAtTheStartAreSettledOnceTheDatabaseAnswers) {
    int n = 0;
    for (const bool bookedMeanwhile : {false, true}) {
        SCOPED_TRACE(bookedMeanwhile ? "a note of this run booked meanwhile" : "nothing booked meanwhile");
        TReturnStation st("192.168.0." + std::to_string(83 + n++));
        ASSERT_TRUE(st.Start());
        simdev::TIctSim& ict = st.ict;
        {
            // The run that stops while the note is on its way to the stacker.
            MoneyWorld w(st.ip);
            st.Prepare(w);
            ASSERT_TRUE(RunUntilStoppedWhileStacking(w, ict));
        }
        const std::string earlier = Db().Scalar("select MON_ID from MONETARY where CLIENT_IP='" + st.ip + "';");
        const std::string earlierRow = "select CONFIRMED from MONETARY where MON_ID=" + earlier + ";";
        ict.PowerUp(0x10);  // it comes up: the note went on into the stacker
        rttest::TStallingRelay relay;
        ASSERT_TRUE(relay.StartToServer(Db().Host()));
        MoneyWorld w(st.ip);
        st.Prepare(w, &relay);
        w.s.db.beforePendingRead = [&] {
            w.s.db.Database()->SetCallBound(400);
            relay.Stall();
        };
        ASSERT_TRUE(w.Start());
        w.Pump();
        EXPECT_TRUE(w.s.app.HasLine(1541, "BA: Pending notes of this station could not be read at start-up"));
        relay.Resume(false);
        ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() == 2; }));
        w.Pump();  // the power-up report, while nothing of this run is pending
        if (bookedMeanwhile) {
            ASSERT_TRUE(WaitFor([&] { return w.s.db.MoneyRecordState(st.ip, std::stol(earlier)) == 0; }))
                << "the database answers again";
            ASSERT_TRUE(WaitFor([&] { return ict.Enabled(); }));
            ict.SetHoldStack(true);
            ict.InsertNote(3);
            ASSERT_TRUE(w.PumpUntil(0x48002));
            ASSERT_GE(w.money.PendingMoneyID, 1);
            ASSERT_TRUE(WaitFor([&] { return ict.Stacking(); }));
        }
        const long own = w.money.PendingMoneyID;
        EXPECT_TRUE(WaitFor([&] {
            w.money.Poll();
            w.Pump();
            return Db().Scalar(earlierRow) == "1";
        })) << "settled in this run once the database answers";
        for (int i = 0; i < 3; ++i) {
            w.money.Poll();
            w.Pump();
        }
        EXPECT_EQ("1", Db().Scalar(earlierRow));
        EXPECT_TRUE(w.s.app.HasLine(1540, "BA: Pending note of an earlier run: Monetary ID=" + earlier + ","));
        EXPECT_FALSE(w.s.app.HasLine(1541, "UNRESOLVED NOTE"));
        EXPECT_EQ(2000, w.s.client.GetClientPlayCredit());
        if (bookedMeanwhile) {
            EXPECT_EQ(own, w.money.PendingMoneyID);
            EXPECT_EQ("0", Db().Scalar("select CONFIRMED from MONETARY where MON_ID=" + std::to_string(own) + ";"))
                << "this run's note waits for its own report";
        } else {
            EXPECT_TRUE(w.BooksBalance());
        }
    }
}

// An ICT acceptor powers up with no note and repeats its power-up report
// until the driver answers it.  The report is answered, and the note left
// pending by the stopped run is settled by that power-up (unresolved for the
// operator, nothing credited) as with the ID003 acceptor, not by the
// module's one-minute allowance for an acceptor that never reports.
TEST_F(MoneyAcceptorTest, IctPowerUpWithNoNoteSettlesThePendingNote) {
    simdev::TIctSim ict;
    ASSERT_TRUE(ict.Start());
    const std::string ip = "192.168.0.43";
    SetRow(ip, "BILL_ACC_TYPE", "", 0x48000);
    SetRow(ip, "BILL_ACC_PORT", ict.Path());
    const std::string row = "select CONFIRMED from MONETARY where CLIENT_IP='" + ip + "';";
    {
        // The run that stops while the note is on its way to the stacker.
        MoneyWorld w(ip);
        ASSERT_TRUE(RunUntilStoppedWhileStacking(w, ict));
    }
    ASSERT_EQ("0", Db().Scalar(row));
    ict.PowerUpUntilAccepted(0);
    JumpClock clock(5);  // five real milliseconds a tick: the driver's 2 s window for the note lasts 10 s
    MoneyWorld w(ip);
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(WaitFor([&] { return !ict.ReportingPowerUp(); }, 5000))
        << "the report is answered at once, not once the window for its note has closed";
    ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() >= 0; }, 15000)) << "the power-up is known";
    EXPECT_EQ(0, w.money.AcceptorPowerUpItem());
    w.money.Poll();
    w.Pump();
    EXPECT_EQ("3", Db().Scalar(row));
    EXPECT_TRUE(w.s.app.HasLine(1541, "not credited (power-up status). Check the stacker."));
    EXPECT_EQ(0, w.s.client.GetClientPlayCredit());
    EXPECT_TRUE(w.BooksBalance());
}

// The terminal stops while a note waits in escrow (here: the driver held at
// its pause and the main loop not turning), so no hold reaches the acceptor,
// which hands the note back on its own after its hold time and takes the
// player's next note.  When the terminal goes on, the module books the first
// note's report, still queued, and decides to stack it.  That decision must
// not stack the next note: nothing is stacked or handed back before the
// module's own decision on the next note, the first booking is settled as
// not credited, and the credit is the value of the note in the stacker.
// Stopped past the ID003 driver's escrow time-out, its own return must not
// hand the next note back either.
TEST_F(MoneyAcceptorTest, NoteHandedBackWhileTheTerminalIsStoppedIsNotStackedForTheNextNote) {
    struct Case {
        const char* name;
        const char* ip;
        bool ict;
        uint32_t stoppedMs;
        bool holding;  // the ID003 acceptor answers "holding" once held
    };
    const Case cases[] = {
        {"ID003 stopped 22 s", "192.168.0.44", false, 22000, false},
        {"ID003 stopped 38 s", "192.168.0.45", false, 38000, false},
        {"ICT stopped 22 s", "192.168.0.46", true, 22000, false},
        {"ID003 holding, stopped 22 s", "192.168.0.47", false, 22000, true},
        {"ID003 holding, stopped 38 s", "192.168.0.48", false, 38000, true},
    };
    const int credits[] = {500, 1000, 2000, 5000, 10000, 20000, 50000};  // channels 1 to 7
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverGate gate;
        JumpClock clock;
        TBothAcceptors both;
        ASSERT_TRUE(both.Start());
        both.Use(c.ip, c.ict);
        simdev::TId003Sim& jcm = both.jcm;
        simdev::TIctSim& ict = both.ict;
        jcm.SetReportsHolding(c.holding);
        const int escrow = c.ict ? 0x48002 : 0x41002;
        const int stacked = c.ict ? 0x48004 : 0x41004;
        MoneyWorld w(c.ip);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() >= 0; }));
        if (c.ict) {
            ASSERT_TRUE(WaitFor([&] { return ict.Enabled(); }));
        }
        auto insert = [&](int channel) { c.ict ? ict.InsertNote(channel) : jcm.InsertNote(channel); };
        auto frames = [&] { return c.ict ? ict.Frames() : jcm.Frames(); };
        auto sentSince = [&](size_t from, const std::vector<std::vector<uint8_t>>& commands) {
            const auto all = frames();
            int n = 0;
            for (size_t i = from; i < all.size(); ++i)
                for (const auto& cmd : commands)
                    n += all[i].bytes == cmd;
            return n;
        };

        insert(3);  // 20.00
        ASSERT_TRUE(WaitFor([&] { return w.events.Seen(escrow); }));
        ASSERT_TRUE(gate.Close()) << "the driver stops";
        clock.Jump(c.stoppedMs);
        if (c.ict) {
            ASSERT_TRUE(ict.ReturnNote());
        } else {
            jcm.SetEscrowHoldMs(200);
            ASSERT_TRUE(WaitFor([&] { return jcm.HandedBack() == 1; })) << "no hold came: the note went back";
            jcm.SetEscrowHoldMs(0);
        }
        insert(1);  // 5.00, the player's next note
        w.Pump();   // the main loop goes on with the first note's report
        const int first = w.money.PendingMoneyID;
        ASSERT_GE(first, 1) << "the stale report was booked while the driver still held the note";

        // The driver goes on; whatever it sends before the module has seen
        // the next note's report is not the module's decision on that note.
        const size_t from = frames().size();
        if (c.ict) {
            ASSERT_TRUE(gate.Step());  // one turn: the queued stack, then it stops again
            EXPECT_EQ(0, sentSince(from, {{0x02}, {0x0F}})) << "the ICT stacked or returned a note no one decided on";
            gate.Open();
        } else {
            gate.Open();
            const std::vector<uint8_t> hold = simdev::TId003Sim::Frame(0x44), ack = simdev::TId003Sim::Frame(0x50);
            ASSERT_TRUE(WaitFor([&] {
                return sentSince(from, {hold, ack}) > 0;
            })) << "the driver holds the next note, or acknowledges a stacked one";
            EXPECT_EQ(0, sentSince(from, {simdev::TId003Sim::Frame(0x41), simdev::TId003Sim::Frame(0x43)}))
                << "the ID003 stacked or returned a note no one decided on";
        }
        ASSERT_TRUE(w.events.Count(escrow) == 2) << "the next note is reported on its own";
        w.Pump();  // the module's own decision on the next note
        ASSERT_TRUE(w.PumpUntil(stacked));
        for (int i = 0; i < 10; ++i)
            w.Pump();

        std::vector<int> inStacker;
        if (c.ict)
            inStacker = ict.StackedChannels();
        else
            for (const auto& item : jcm.StackedItems())
                inStacker.push_back(item.at(0) - 0x60);
        ASSERT_EQ(inStacker, std::vector<int>{1}) << "the next note alone is in the stacker";
        int value = 0;
        for (int channel : inStacker)
            value += credits[channel - 1];
        EXPECT_EQ(value, w.s.client.GetClientPlayCredit()) << "the credit is the value in the stacker";
        const std::string row = " from MONETARY where MON_ID=" + std::to_string(first) + ";";
        EXPECT_EQ("2", w.s.Scalar("select CONFIRMED" + row)) << "the first note's booking is not credited";
        EXPECT_TRUE(w.s.app.HasLine(1536, "BA: Pending note Monetary ID=" + std::to_string(first) +
                                              " not credited: the acceptor handed it back."));
        EXPECT_EQ("2000", w.s.Scalar("select MON_C_ID from MONETARY where CLIENT_IP='" + std::string(c.ip) +
                                     "' and CONFIRMED=1;"));
        EXPECT_TRUE(w.BooksBalance());
        std::vector<intptr_t> metered;
        for (const auto& a : w.s.app.actions)
            if (a.name == "BillStacked")
                metered.push_back(a.data);
        EXPECT_EQ(metered, std::vector<intptr_t>{5}) << "the meters count the note in the stacker, once";
    }
}

// An ID003 acceptor that answers "holding" (0x19) once the driver holds a
// note.  Decided on while it is held, the note is stacked and credited once.
// When the whole terminal stops longer than the acceptor's hold time right
// as a hold goes out, the acceptor hands the note back and the hold holds
// the player's next note: which note is held cannot be told, so it is handed
// back, nothing is stacked, and a booking made for the first note is settled
// as not credited (none is left pending).
TEST_F(MoneyAcceptorTest, HoldingAcceptorCreditsTheHeldNoteOnceAndAfterAStopStacksNothing) {
    struct Case {
        const char* name;
        const char* ip;
        uint32_t stoppedMs;  // at the first hold (0: no stop)
    };
    const Case cases[] = {
        {"held and decided", "192.168.0.50", 0},
        {"stopped 5 s at the first hold", "192.168.0.49", 5000},  // past the acceptor's 2 s hold time
        {"stopped 22 s at the first hold", "192.168.0.51", 22000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JumpClock clock;
        simdev::TId003Sim jcm;
        ASSERT_TRUE(jcm.Start());
        jcm.SetReportsHolding(true);
        std::atomic<bool> armed{c.stoppedMs > 0};
        jcm.SetCommandHook([&](uint8_t command) {
            if (command == 0x44 && armed.exchange(false))
                clock.Jump(c.stoppedMs);
        });
        SetRow(c.ip, "BILL_ACC_TYPE", "", 0x41000);
        SetRow(c.ip, "BILL_ACC_PORT", jcm.Path());
        MoneyWorld w(c.ip);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() >= 0; }));
        if (c.stoppedMs > 0)
            jcm.SwapOnNextHold({0x61});  // the 20.00 note goes back, the player's 5.00 note is held
        jcm.InsertNote(3);               // 20.00
        ASSERT_TRUE(WaitFor([&] { return w.events.Seen(0x41002); }));
        if (c.stoppedMs == 0) {
            ASSERT_TRUE(WaitFor([&] { return jcm.Status() == 0x19; })) << "the acceptor reports its hold";
            w.Pump();  // booked and decided while the note is held
            ASSERT_TRUE(w.PumpUntil(0x41004));
            for (int i = 0; i < 10; ++i)
                w.Pump();
            EXPECT_EQ(jcm.StackedItems(), std::vector<std::vector<uint8_t>>{{0x63}});
            EXPECT_EQ(2000, w.s.client.GetClientPlayCredit());
            EXPECT_EQ("1", w.s.Scalar("select count(*) from MONETARY where CLIENT_IP='" + std::string(c.ip) +
                                      "' and CONFIRMED=1;"));
        } else {
            ASSERT_TRUE(WaitFor([&] {
                w.Pump();
                return jcm.ReturnedByCommand() == 1 && w.events.Seen(0x41080);
            })) << "what the acceptor holds is handed back";
            for (int i = 0; i < 10; ++i)
                w.Pump();
            EXPECT_TRUE(jcm.StackedItems().empty()) << "nothing stacked";
            EXPECT_EQ(0, w.s.client.GetClientPlayCredit());
            EXPECT_EQ("0", w.s.Scalar("select count(*) from MONETARY where CLIENT_IP='" + std::string(c.ip) +
                                      "' and CONFIRMED<>2;"))
                << "a booking of the 20.00 note is settled as not credited";
        }
        EXPECT_TRUE(w.BooksBalance());
        std::vector<intptr_t> metered;
        for (const auto& a : w.s.app.actions)
            if (a.name == "BillStacked")
                metered.push_back(a.data);
        EXPECT_EQ(metered, c.stoppedMs == 0 ? std::vector<intptr_t>{20} : std::vector<intptr_t>{});
        jcm.SetCommandHook(nullptr);
    }
}

// An acceptor that powers up in the middle of a run while a note's booking
// is pending (the note on its way to the stacker) reports where the note
// went as at start-up: into the stacker (credited once, metered), back to the
// player (not credited), or nowhere it can tell (the ICT: nothing within its
// window; the ID003: power-up with no note): unresolved for the operator.
// A fault (a jam, a failure) while the note is reported tells no place
// either: unresolved.  The booking is settled then, not left for the next
// start.
TEST_F(MoneyAcceptorTest, PowerUpInTheMiddleOfARunSettlesThePendingNote) {
    struct Case {
        const char* ip;
        bool ict;
        uint8_t where;  // the ICT's byte after its power-up report, or the ID003's power-up status
        const char* confirmed;
        long credit;
        uint8_t fault = 0;  // instead of a power-up: the ID003 holding the note, the ICT stacking it
    };
    const Case cases[] = {
        {"192.168.0.52", true, 0x10, "1", 2000},  {"192.168.0.53", true, 0x11, "2", 0},
        {"192.168.0.54", true, 0x00, "3", 0},     {"192.168.0.55", false, 0x42, "1", 2000},
        {"192.168.0.56", false, 0x41, "2", 0},    {"192.168.0.57", false, 0x40, "3", 0},
        {"192.168.0.58", false, 0, "3", 0, 0x45}, {"192.168.0.59", false, 0, "3", 0, 0x49},
        {"192.168.0.60", true, 0, "3", 0, 0x22},  {"192.168.0.61", true, 0, "3", 0, 0x25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        JumpClock clock;
        TBothAcceptors acc;
        ASSERT_TRUE(acc.Start());
        acc.Use(c.ip, c.ict);
        MoneyWorld w(c.ip);
        ASSERT_TRUE(w.Start());
        const int escrow = c.ict ? 0x48002 : 0x41002;
        if (c.ict) {
            ASSERT_TRUE(WaitFor([&] { return acc.ict.Enabled(); }));
            acc.ict.SetHoldStack(true);
            acc.ict.InsertNote(3);
        } else {
            ASSERT_TRUE(WaitFor([&] { return w.money.AcceptorPowerUpItem() >= 0; }));
            acc.jcm.SetHoldStacking(true);
            acc.jcm.InsertNote(3);
            if (c.fault) {
                // Held in escrow (the driver holds without reading the
                // status), the fault comes before the module books the note.
                ASSERT_GE(acc.jcm.WaitFrame(simdev::TId003Sim::Frame(0x44), 30000), 0);
                acc.jcm.SetError(c.fault);
            }
        }
        ASSERT_TRUE(w.PumpUntil(escrow));
        const int id = w.money.PendingMoneyID;
        ASSERT_GE(id, 1);
        if (c.ict || !c.fault) {
            ASSERT_TRUE(WaitFor([&] { return c.ict ? acc.ict.Stacking() : acc.jcm.Stacking(); }));
        }
        const std::string row = "select CONFIRMED from MONETARY where MON_ID=" + std::to_string(id) + ";";
        if (c.fault) {
            if (c.ict)
                acc.ict.SetError(c.fault);  // the note on its way, not yet reported stacked
        } else if (c.ict) {
            acc.ict.PowerUp(c.where);
            ASSERT_TRUE(WaitFor([&] { return !acc.ict.ReportingPowerUp(); })) << "the power-up is reported";
            if (c.where == 0)
                clock.Jump(2100);  // no note reported within the power-up's window
        } else {
            acc.jcm.PowerUp(c.where);
        }
        ASSERT_TRUE(WaitFor([&] {
            w.Pump();
            w.money.Poll();
            return w.s.Scalar(row) != "0";
        })) << "the pending booking is settled";
        for (int i = 0; i < 10; ++i) {
            w.Pump();
            w.money.Poll();
        }
        EXPECT_EQ(c.confirmed, w.s.Scalar(row));
        EXPECT_EQ(c.credit, w.s.client.GetClientPlayCredit());
        EXPECT_EQ(-1, w.money.PendingMoneyID);
        EXPECT_TRUE(w.BooksBalance());
        std::vector<intptr_t> metered;
        for (const auto& a : w.s.app.actions)
            if (a.name == "BillStacked")
                metered.push_back(a.data);
        EXPECT_EQ(metered, c.credit > 0 ? std::vector<intptr_t>{20} : std::vector<intptr_t>{});
        if (c.confirmed[0] == '3') {
            EXPECT_TRUE(w.s.app.HasLine(1541, "UNRESOLVED NOTE: Monetary ID=" + std::to_string(id)));
        }
        if (c.fault && !c.ict) {
            EXPECT_TRUE(acc.jcm.StackedItems().empty()) << "no stack for a note the acceptor faulted on";
        }
    }
}
