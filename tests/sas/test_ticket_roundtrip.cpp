// A cash-out ticket end to end over the SAS line: one terminal pays out by
// ticket and prints it, the host simulator reads its validation record; a
// second terminal takes the ticket into its acceptor and the host redeems it
// there, once.  Books balance between the two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "SASRig.h"
#include "TicketFixture.h"
#include "TicketHost.h"

using namespace std::chrono_literals;

namespace {

// Each Terminal is one SAS rig with a wallet of its own. `credit` is the balance that the pay
// callbacks move. `stacks` and `returns` count the acceptor's stack and return calls. `printed`
// keeps a copy of every ticket record handed to the printer callback. The host side is reached
// through `rig->Host()`.
struct Terminal {
    std::unique_ptr<sashost::TRig> rig;
    uint8_t address;
    // Balance in credits, read by the test and changed only by the ticketPayOut and ticketPayIn
    // callbacks below.
    std::atomic<long long> credit{0};
    std::atomic<int> stacks{0}, returns{0};
    // Guards `printed` between the printTicket callback that fills it and Printed(), which the
    // RunUntil conditions read.
    std::mutex lock;
    std::vector<TTicketData> printed;

    // The defaults go in first, so the validation type and VALIDATION_CONF_SET set after them win
    // over anything TicketDefaults() holds for the same names.
    Terminal(uint8_t a, const char* validation, long long credits) : rig(new sashost::TRig(a)), address(a) {
        credit = credits;
        for (auto kv : TicketDefaults())
            rig->App()->SetParam(std::string(), kv.first, kv.second, false);
        rig->App()->SetParam(std::string(), "TICKET_VALIDATION_TYPE", validation, false);
        // With 0 the terminal has no validation set-up of its own. Under ENHANCED no number is
        // issued until the host configures it, which is why the round trip calls system.Configure
        // before the cash-out.
        rig->App()->SetParam(std::string(), "VALIDATION_CONF_SET", "0", false);
        TSASModule& m = rig->Module();
        TSASTerminal t;
        // Takes both amounts off the balance and reports the balance around the change. Example:
        // credit 1250, c 1250, r 0 gives before 1250 and after 0. The balance is cast to unsigned,
        // so a negative result would wrap.
        t.ticketPayOut = [this](unsigned c, unsigned r, unsigned* before, unsigned* after) {
            *before = static_cast<unsigned>(credit.load());
            credit -= c + r;
            *after = static_cast<unsigned>(credit.load());
            return true;
        };
        // Only the first amount is credited; the second argument is ignored here.
        t.ticketPayIn = [this](unsigned c, unsigned, unsigned* before, unsigned* after) {
            *before = static_cast<unsigned>(credit.load());
            credit += c;
            *after = static_cast<unsigned>(credit.load());
            return true;
        };
        // Stands in for a printer that always succeeds. It copies the record, then marks the print
        // as done the way a real printer report would: the printed flag, the last printed number
        // in its dashed ValIDTxtB form, and the ready-to-pull mark that RunUntil later clears.
        t.printTicket = [this, &m](TTicketData* d, TString* result) {
            {
                std::lock_guard<std::mutex> l(lock);
                printed.push_back(*d);
            }
            m.SetFlagTicketPrinted();
            m.SetLastPrintedTicketNumber(d->ValIDTxtB);
            m.SetTicketPrintedAndReadyToPull(true);
            result->SetValue("OK");
            return true;
        };
        // A stack moves the acceptor state to 2, the value the module is given after a stack; a
        // return below sets 3.
        t.ticketStack = [this, &m] {
            stacks++;
            m.SetTicketWaitingInBA(2);
            return true;
        };
        t.ticketReturn = [this, &m] {
            returns++;
            m.SetTicketWaitingInBA(3);
            return true;
        };
        // The callbacks must be installed before SetTicketCanPrint, and before any cash-out, so
        // that the module's pay and print steps reach this wallet.
        m.SetTerminal(t);
        m.SetTicketCanPrint(true);
    }
    TSASModule& Module() { return rig->Module(); }
    sashost::THost& Host() { return rig->Host(); }
    size_t Printed() {
        std::lock_guard<std::mutex> l(lock);
        return printed.size();
    }
    // Returns 0 when MeterGet leaves the value untouched.
    unsigned long long Meter(uint16_t id) {
        unsigned long long v = 0;
        Module().MeterGet(id, &v);
        return v;
    }
    // The main loop: framework turns, the rendezvous, and a player who takes
    // a printed ticket from the printer's mouth.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            // One framework turn, then the player's side. A ready-to-pull mark stays up for 50 ms
            // before it is cleared, so the module can see the mark come and then go.
            rig->Turn();
            if (Module().IsTicketPrintedAndReadyToPull()) {
                std::this_thread::sleep_for(50ms);
                Module().SetTicketPrintedAndReadyToPull(false);
            }
            if (done())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
};

// The host polling one machine on its own thread.
struct HostLoop {
    // Declared before `thread`, so it is initialised before the thread starts and reads it.
    std::atomic<bool> stop{false};
    std::thread thread;
    // `system` and `host` are captured by reference, so both must outlive the loop. In the tests
    // the HostLoop is declared after the Terminal, so it is destroyed, and its thread joined,
    // first.
    HostLoop(sashost::TTicketHost& system, sashost::THost& host, uint8_t address)
        : thread([&system, &host, address, this] {
              while (!stop.load()) {
                  system.Serve(host, address);
                  std::this_thread::sleep_for(15ms);
              }
          }) {}
    // Stops the polling and joins before the host objects go away.
    ~HostLoop() {
        stop = true;
        thread.join();
    }
};

}  // namespace

// Runs once under each validation kind. One TTicketHost serves both terminals of an iteration, so
// the record read from terminal 1 is the one redeemed at terminal 2.
TEST(TicketRoundTrip, PrintedOnOneTerminalRedeemedOnAnother) {
    for (const char* validation : {"ENHANCED", "SYSTEM"}) {
        SCOPED_TRACE(validation);
        sashost::TTicketHost system;
        std::string bar;
        unsigned long long paidOut = 0;
        {
            Terminal a(1, validation, 1250);
            ASSERT_TRUE(a.rig->Ok());
            a.rig->Open();
            ASSERT_TRUE(a.rig->BringUp());
            // Only ENHANCED needs the host's ID and sequence number. Under SYSTEM the numbers come
            // from the host over long polls 57 and 58 while the cash-out runs.
            if (std::string(validation) == "ENHANCED") {
                ASSERT_TRUE(system.Configure(a.Host(), 1, 0x123456, 0x10));
            }
            HostLoop host(system, a.Host(), 1);
            // The whole balance of 1250 credits is cashed out by ticket.
            ASSERT_EQ(a.Module().StartCashout(1250), 1);
            ASSERT_TRUE(a.RunUntil(
                [&] {
                    TSASChannel* ch = a.Module().getChannelHND();
                    // Done only when the ticket is printed, the host holds its record, and the
                    // channel has no unread record left, meaning the host has acknowledged it.
                    return a.Printed() == 1 && system.Tickets().size() == 1 && ch->ticketing->UnreadRecords() == 0;
                },
                30s))
                << "printed " << a.Printed() << ", host has " << system.Tickets().size();
            EXPECT_EQ(a.credit.load(), 0);
            const TTicketData& t = a.printed[0];
            // The 18-digit validation bar is the key of the host's ticket map and the code fed to
            // the second terminal's acceptor.
            bar = t.ValidationBar.c_str();
            ASSERT_EQ(system.Tickets().count(bar), 1u) << bar;
            EXPECT_EQ(system.Tickets()[bar].cents, 1250u);
            EXPECT_STREQ(t.Amount.c_str(), "EUR 12.50");
            if (std::string(validation) == "SYSTEM") {
                EXPECT_EQ(bar.substr(0, 4), "4210") << "the host's system ID and number";
            }
            // Kept outside the scope so the second terminal's ticket-in meter can be checked
            // against it.
            paidOut = a.Meter(METER_TICKET_OUT_CREDITS);
            EXPECT_EQ(paidOut, 1250u);
            EXPECT_EQ(a.Meter(METER_CASHABLE_TICKET_OUT_CENTS), 1250u);
        }
        {
            // Terminal b starts at 0 credits on address 2, with its own validation ID from the
            // same host.
            Terminal b(2, "ENHANCED", 0);
            ASSERT_TRUE(b.rig->Ok());
            b.rig->Open();
            ASSERT_TRUE(b.rig->BringUp());
            ASSERT_TRUE(system.Configure(b.Host(), 2, 0x000777, 0x01));
            HostLoop host(system, b.Host(), 2);
            // The acceptor must hold a ticket (state 1) before Ticket_BA_Inserted starts the
            // redemption.
            b.Module().SetTicketWaitingInBA(1);
            ASSERT_EQ(b.Module().Ticket_BA_Inserted(TString(bar.c_str())), 1);
            // Status 0x00 is the redemption outcome the host reports for a credited ticket.
            ASSERT_TRUE(b.RunUntil([&] { return system.LastRedemptionStatus() == 0x00; }, 30s))
                << "status " << system.LastRedemptionStatus();
            EXPECT_EQ(b.stacks.load(), 1);
            EXPECT_EQ(b.credit.load(), 1250);
            EXPECT_EQ(b.Meter(METER_TICKET_IN_CREDITS), paidOut) << "books balance between the terminals";
            EXPECT_EQ(b.Meter(METER_CASHABLE_TICKET_IN_CENTS), 1250u);
            EXPECT_TRUE(system.Tickets()[bar].redeemed);

            // The same ticket again: the host knows it was redeemed; it goes back.
            b.Module().SetTicketWaitingInBA(1);
            // The second insertion of a redeemed bar: the host refuses it, so the ticket is
            // returned, with no stack and no credit.
            ASSERT_EQ(b.Module().Ticket_BA_Inserted(TString(bar.c_str())), 1);
            EXPECT_TRUE(b.RunUntil([&] { return b.returns.load() == 1; }, 30s));
            EXPECT_EQ(b.credit.load(), 1250);
            EXPECT_EQ(b.stacks.load(), 1);
        }
    }
}

// An attendant's hand-pay under secure enhanced validation with ticket out on
// ends with a validated receipt: queued, metered and printed like a ticket.
TEST(TicketRoundTrip, FinishedHandpayPrintsAValidatedReceipt) {
    // Starts at 0 credits, so the hand-pay below moves no balance; only the meters and the print
    // are checked.
    Terminal a(1, "ENHANCED", 0);
    // Set to 1 here, so validation counts as configured without a host Configure call, and the
    // receipt can get a number at once.
    a.rig->App()->SetParam(std::string(), "VALIDATION_CONF_SET", "1", false);
    ASSERT_TRUE(a.rig->Ok());
    a.rig->Open();
    ASSERT_TRUE(a.rig->BringUp());  // nothing is printed while the link is down
    sashost::TTicketHost system;
    HostLoop host(system, a.Host(), 1);
    // 2000 credits appear as 2000 cents on the meters and as EUR 20.00 on the receipt.
    a.Module().HandPayCreditsSet(2000);
    ASSERT_EQ(a.Module().HandpayFinished(), 1);
    EXPECT_EQ(a.Meter(METER_HANDPAY_RECEIPT_CENTS), 2000u);
    EXPECT_EQ(a.Meter(METER_HANDPAY_RECEIPT_QTY), 1u);
    EXPECT_EQ(a.Meter(METER_HANDPAY_FROM_CASHOUT_NORECEIPT), 0u);
    ASSERT_TRUE(a.RunUntil([&] { return a.Printed() == 1; }, 10s));
    EXPECT_STREQ(a.printed[0].Type.c_str(), "HANDPAY RECEIPT");
    EXPECT_STREQ(a.printed[0].Amount.c_str(), "EUR 20.00");
    // A receipt's ValIdTxtR is a single space, where a cash-out ticket repeats its validation
    // text.
    EXPECT_STREQ(a.printed[0].ValIdTxtR.c_str(), " ");
    ASSERT_TRUE(a.RunUntil([&] { return system.Tickets().size() == 1; }, 10s));
    // The host sees the receipt's record as type 0x10.
    EXPECT_EQ(system.Tickets().begin()->second.type, 0x10);

    // Without ticket out the hand-pay is only counted as one without receipt.
    a.rig->App()->SetParam(std::string(), "TICKET_VALIDATION", "0", false);
    // With TICKET_VALIDATION at 0 the hand-pay only adds its 300 to the no-receipt meter; the
    // receipt count stays at 1.
    a.Module().HandPayCreditsSet(300);
    a.Module().HandpayFinished();
    EXPECT_EQ(a.Meter(METER_HANDPAY_FROM_CASHOUT_NORECEIPT), 300u);
    EXPECT_EQ(a.Meter(METER_HANDPAY_RECEIPT_QTY), 1u);
}
