// Ticketing through the terminal's own devices: a station on the stand-in
// database with its money module on the printer and acceptor simulators and
// the SAS bridge polled by the host simulator.  A note becomes credit, the
// player cashes out by ticket, the printer simulator prints it, the host
// reads its record; the ticket goes into the acceptor simulator and the host
// redeems it: the credit is back and the books balance.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "MoneyStation.h"
#include "SASHost.h"
#include "TicketHost.h"
#include "devices/MoneyAcceptor.h"
#include "game/GameSA.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASTicketing.h"
#include "sas/bridge/SystemDevices.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/IthacaSim.h"
#include "sim/devices/Pty.h"

using namespace moneytest;
using namespace std::chrono_literals;

TEST(TicketDevices, CashoutTicketPrintedAndRedeemedThroughTheSimulators) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    simdev::TIthacaSim printer;
    simdev::TId003Sim acceptor;
    simdev::TPty line;
    ASSERT_TRUE(printer.Start());
    ASSERT_TRUE(acceptor.Start());
    ASSERT_TRUE(line.Ok());
    const std::string ip = "192.168.0.41";
    SetRow(ip, "TICKET_TYPE", "", 0x401000);
    SetRow(ip, "TICKET_PORT", printer.Path());
    SetRow(ip, "BILL_ACC_TYPE", "", 0x41000);
    SetRow(ip, "BILL_ACC_PORT", acceptor.Path());

    Station s(ip);
    s.app.values["TICKET_VALIDATION_TYPE"] = "ENHANCED";
    s.app.values["AFT_SUPPORTED"] = "0";  // cash-out goes by ticket
    s.app.values["AFT_INHOUSE_ENABLED"] = "0";
    char tmpl[] = "/tmp/sasticketdevXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    s.app.values["OldGamesDir"] = tmpl;
    TGameSA sa;
    TMoneyAcceptor money;
    EventQueue events;
    ASSERT_TRUE(s.Start());
    sa.Init(&s.app, "GameSA1", nullptr);
    money.Init(&s.app, "MoneyAcceptor1", nullptr);
    ASSERT_EQ(money.Load(nullptr), 0);

    auto* sas = new TlyraSAS;
    TSASModuleConfig cfg{};
    snprintf(cfg.portName, sizeof cfg.portName, "%s", line.SlavePath().c_str());
    cfg.speed = 19200;
    cfg.address = 1;
    ASSERT_EQ(sas->Init(&s.app, "SAS1", &cfg), 0);
    sas->Open();

    // The main loop: driver events to the money module, a framework turn,
    // the modules' polls.
    auto turn = [&] {
        for (const auto& e : events.Take()) {
            SDL_Event ev = UserEvent(e.code, e.d1, e.d2);
            money.Ioctl(1, reinterpret_cast<unsigned long>(&ev));
        }
        s.app.Poll();
        money.Poll();
        sas->Poll();
    };
    auto runUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            turn();
            if (done())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    };

    auto sasLog = [&] {
        std::string out;
        for (const auto& l : s.app.lines)
            if (l.first >= 1024 && l.first <= 1029 && l.second.find("PARAM") == std::string::npos)
                out += l.second + "\n";
        return out;
    };

    sashost::THost host(line.Master());
    sashost::TTicketHost system;
    std::atomic<bool> stop{false}, configured{false}, reconfigured{false};
    std::atomic<int> reconfigure{0};
    std::thread hostThread([&] {
        for (int i = 0; i < 200 && !stop.load(); i++) {
            host.Sync();
            if (!host.GeneralPoll(1).answer.empty())
                break;
        }
        configured = system.Configure(host, 1, 0x0A0B0C, 0x20);
        while (!stop.load()) {
            if (reconfigure.load() == 1) {
                // As after the host's restart: it reads, then sets the ID and
                // sequence number it set before.
                system.Configure(host, 1, 0, 0);
                reconfigured = system.Configure(host, 1, 0x0A0B0C, 0x20);
                reconfigure = 2;
            }
            system.Serve(host, 1);
            std::this_thread::sleep_for(15ms);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, hostThread};
    ASSERT_TRUE(runUntil([&] { return configured.load(); }, 30s)) << "the host configures validation";
    ASSERT_TRUE(runUntil([&] { return money.IsTicketPrinterReady(); }, 10s));

    // A note of 10 becomes credit.
    acceptor.InsertNote(2);
    ASSERT_TRUE(runUntil([&] { return s.client.GetClientPlayCredit() > 0; }, 20s));
    const int credit = s.client.GetClientPlayCredit();

    // Cash-out by ticket.
    s.app.GenerateAction("ONLINE_CashoutButtonPressed", reinterpret_cast<void*>(static_cast<intptr_t>(credit)));
    ASSERT_TRUE(runUntil([&] { return !printer.Tickets().empty() && system.Tickets().size() == 1; }, 60s))
        << "printed " << printer.Tickets().size() << ", host has " << system.Tickets().size() << "\n"
        << sasLog();
    EXPECT_EQ(s.client.GetClientPlayCredit(), 0);
    const std::string bar = system.Tickets().begin()->first;
    const std::vector<uint8_t> paper = printer.Tickets().front();
    EXPECT_NE(std::string(paper.begin(), paper.end()).find(bar), std::string::npos) << "the bar code is on the ticket";
    printer.SetTicketTaken();
    unsigned long long out = 0;
    sas->MeterGet(METER_TICKET_OUT_CREDITS, &out);
    EXPECT_EQ(out, static_cast<unsigned long long>(credit));

    // The ticket goes into the acceptor; the host redeems it.
    ASSERT_TRUE(runUntil([&] { return !money.IsTicketReadyToBeTaken(); }, 10s));
    acceptor.InsertTicket(bar);
    ASSERT_TRUE(runUntil([&] { return system.LastRedemptionStatus() == 0x00; }, 60s))
        << "status " << system.LastRedemptionStatus() << "\n"
        << sasLog();
    EXPECT_EQ(s.client.GetClientPlayCredit(), credit);
    unsigned long long in = 0;
    sas->MeterGet(METER_TICKET_IN_CREDITS, &in);
    EXPECT_EQ(in, out) << "books balance";
    EXPECT_TRUE(system.Tickets()[bar].redeemed);

    // A crash in the middle of a print: the printer loses the ticket and the
    // terminal goes down while it waits for the printed mark.  After the
    // restart the same record is printed again; the money left only once.
    printer.SetPrints(false);
    const size_t papers = printer.Tickets().size();
    s.app.GenerateAction("ONLINE_CashoutButtonPressed", reinterpret_cast<void*>(static_cast<intptr_t>(credit)));
    ASSERT_TRUE(runUntil([&] { return printer.Tickets().size() == papers + 1; }, 60s)) << sasLog();
    EXPECT_EQ(s.client.GetClientPlayCredit(), 0);
    sas->Destroy();
    EXPECT_NE(s.app.GetParam(std::string(), "TICKET_REC_TO_PRINT", false)->AsString(), "")
        << "the record waits for its print";
    printer.SetPrints(true);
    sas = new TlyraSAS;
    ASSERT_EQ(sas->Init(&s.app, "SAS1", &cfg), 0);
    sas->Open();
    ASSERT_TRUE(runUntil([&] { return printer.Tickets().size() == papers + 2 && system.Tickets().size() == 2; }, 90s))
        << "printed " << printer.Tickets().size() - papers << " ready " << money.IsTicketPrinterReady() << " mouth "
        << money.IsTicketReadyToBeTaken() << " can " << sas->IsTicketCanPrint() << "\n"
        << sasLog();
    std::string second;
    for (const auto& t : system.Tickets())
        if (t.first != bar)
            second = t.first;
    for (size_t i = papers; i < papers + 2; i++) {
        const std::vector<uint8_t> p = printer.Tickets()[i];
        EXPECT_NE(std::string(p.begin(), p.end()).find(second), std::string::npos) << "the same ticket both times";
    }
    EXPECT_EQ(s.client.GetClientPlayCredit(), 0);
    EXPECT_EQ(s.app.GetParam(std::string(), "TICKET_REC_TO_PRINT", false)->AsString(), "");
    printer.SetTicketTaken();

    // The host sets up validation again with the ID and sequence number it
    // used before: the next cash-out would repeat the first ticket's number.
    // It is printed with a number of its own; the credit leaves once.
    reconfigure = 1;
    ASSERT_TRUE(runUntil([&] { return reconfigure.load() == 2; }, 30s));
    ASSERT_TRUE(reconfigured.load());
    ASSERT_TRUE(runUntil([&] { return !money.IsTicketReadyToBeTaken(); }, 10s));
    acceptor.InsertNote(2);
    ASSERT_TRUE(runUntil([&] { return s.client.GetClientPlayCredit() == credit; }, 20s));
    // A cash-out while the printer is not ready goes by hand-pay: the player
    // asks once it is.
    ASSERT_TRUE(runUntil([&] { return sas->IsTicketCanPrint(); }, 10s));
    s.app.GenerateAction("ONLINE_CashoutButtonPressed", reinterpret_cast<void*>(static_cast<intptr_t>(credit)));
    ASSERT_TRUE(runUntil([&] { return printer.Tickets().size() == papers + 3 && system.Tickets().size() == 3; }, 90s))
        << "printed " << printer.Tickets().size() - papers << ", host has " << system.Tickets().size() << "\n"
        << sasLog();
    EXPECT_EQ(s.client.GetClientPlayCredit(), 0);
    std::string third;
    for (const auto& t : system.Tickets())
        if (t.first != bar && t.first != second)
            third = t.first;
    ASSERT_FALSE(third.empty());
    const std::vector<uint8_t> last = printer.Tickets().back();
    EXPECT_NE(std::string(last.begin(), last.end()).find(third), std::string::npos);
    EXPECT_EQ(sasLog().find("Already printed"), std::string::npos) << sasLog();
    out = 0;
    sas->MeterGet(METER_TICKET_OUT_CREDITS, &out);
    EXPECT_EQ(out, 3ull * static_cast<unsigned long long>(credit)) << "three tickets out, each booked once";
    EXPECT_EQ(std::to_string(3 * credit),
              s.Scalar("select sum(MON_CREDIT_VALUE) from MONETARY where CLIENT_IP='" + ip +
                       "' and MON_OPERATION_TYPE='OUT';"))
        << "the books hold three cash-outs";
    printer.SetTicketTaken();

    stop = true;
    sas->Destroy();
    money.Unload();
}
