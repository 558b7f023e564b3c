// Test fixture for the ticketing engine: an application with map parameters,
// a module that records exceptions and can refuse parameters, a terminal
// with a player credit, a printer and an acceptor, and a channel that is not
// opened (the engine's worker turns are run by the test).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SASRig.h"
#include "sas/SASChannel.h"
#include "sas/SASLongPolls.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASTicketData.h"
#include "sas/SASTicketState.h"
#include "sas/SASTicketing.h"

// The ticket parameters of a terminal as the bridge declares them, with a
// configured secure enhanced validation.
inline std::vector<std::pair<const char*, const char*>> TicketDefaults() {
    // SetUp applies each pair through Set after the module is initialized, so the module reads
    // them as ordinary application parameters.
    return {{"TICKET_VALIDATION", "1"},
            {"TICKET_REDEMPTION", "1"},
            {"TICKET_PROMO_REDEMPTION", "1"},
            {"TICKET_PROMO_PRINT", "1"},
            {"TICKET_PRINT_HANDPAY_RECEIPT", "1"},
            {"TICKET_EXPIRATION", "15"},
            {"EXPIRATION_7B", ""},
            {"RESTRICTED_EXPIRATION_7B", "30"},
            {"PREV_RESTRICTED_EXPIRATION", ""},
            {"PREV_POOL_ID", "0"},
            {"TICKET_NUMBER", "0"},
            {"TICKET_IN_LIMIT", "0"},
            {"TICKET_OUT_LIMIT", "0"},
            {"TICKET_VALIDATION_TYPE", "ENHANCED"},
            {"RESTRICTED_TICKET_TXT", "PLAYABLE ONLY"},
            {"TICKET_LOCATION", "Casino"},
            {"TICKET_ADDRESS_1", "Main street 1"},
            {"TICKET_ADDRESS_2", "Town"},
            {"BILL_CURRENCY", "EUR"},
            {"AFT_ASSET_NUMBER", "0"},
            {"HOST_ID", "7"},
            {"ONLINE_SYSTEM_ADDRESS", "261"},
            {"MACHINE_VALIDATION_ID", "1"},
            {"VALIDATION_SEQ_NUM", "0"},
            {"VALIDATION_CONF_SET", "1"}};
}

// Records every exception code and then forwards it to the base module. Names in missing make both
// ParamGet overloads report absence without asking the base. Names in refused make ParamSet fail.
struct TRecModule : TSASModule {
    // Guards only exceptions, so the main thread can read the codes while another thread adds
    // them; missing and refused are read without it.
    std::mutex lock;
    std::vector<int> exceptions;
    std::set<std::string> missing, refused;

    void SASExceptionAdd(unsigned char code, TString data) override {
        std::lock_guard<std::mutex> l(lock);
        exceptions.push_back(code);
        // The base call still runs, so the module's own exception handling sees the code too.
        TSASModule::SASExceptionAdd(code, data);
    }
    bool ParamGet(TString name, TString* value) override {
        if (missing.count(name.c_str()))
            return false;
        return TSASModule::ParamGet(name, value);
    }
    bool ParamGet(TString name, unsigned int* value) override {
        if (missing.count(name.c_str()))
            return false;
        return TSASModule::ParamGet(name, value);
    }
    bool ParamSet(TString name, TString value, bool persistent, bool quiet) override {
        if (refused.count(name.c_str()))
            return false;
        return TSASModule::ParamSet(name, value, persistent, quiet);
    }
    std::vector<int> Exceptions() {
        std::lock_guard<std::mutex> l(lock);
        return exceptions;
    }
    // Counts over the copy that Exceptions returns, so the lock is not held while counting.
    int Count(int code) {
        int n = 0;
        for (int c : Exceptions())
            n += c == code;
        return n;
    }
    void ClearExceptions() {
        std::lock_guard<std::mutex> l(lock);
        exceptions.clear();
    }
};

// An application whose stores of the named parameters fail while they are named.
struct TStoreRigApp : sashost::TRigApp {
    // A store of a listed name calls StoreFailed and never reaches the base store.
    std::set<std::string> storeFails;
    void OnStoreValue(std::string address, std::string name, std::string value, std::string caption,
                      std::string description, bool quiet) override {
        if (storeFails.count(name))
            return StoreFailed();
        sashost::TRigApp::OnStoreValue(address, name, value, caption, description, quiet);
    }
};

struct TicketTest : ::testing::Test {
    std::unique_ptr<TStoreRigApp> app{new TStoreRigApp};
    std::string dir;
    TRecModule* module = nullptr;
    std::unique_ptr<TSASChannel> channel;
    // Owned by channel->ticketing; the pointer is valid only until TearDown resets the channel.
    TSASTicketing* tk = nullptr;

    // The terminal.
    std::atomic<long long> credit{0};
    std::atomic<int> payOuts{0}, payIns{0}, handpays{0}, stacks{0}, returns{0}, tilts{0};
    std::atomic<bool> payOutRefused{false}, payInRefused{false}, printerWorks{true};
    // Runs inside the next pay-out's booking, once (what happens meanwhile on the terminal).
    std::function<void()> duringPayOut;
    std::vector<TTicketData> printed;
    // Pay-ins (credits, kind: 1 cashable, 5 playable) and the hand-pays
    // asked for (credits, playable; 0 credits: the whole credit).
    std::vector<std::pair<unsigned, unsigned>> paidIn;
    std::vector<std::pair<unsigned, bool>> handpayAsked;
    std::vector<std::pair<std::string, int>> messages;
    // The terminal's records of the ticket cash-outs, as its bookings leave them.
    TTicketCashoutRow cashoutRow;
    TTicketBackRow backRow;
    std::mutex termLock;

    void SetUp() override {
        char tmpl[] = "/tmp/sasticketXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        app->SetParam(std::string(), "OldGamesDir", dir, false);
        app->TLogManager::Init(dir + "/test.log");
        module = new TRecModule;
        TSASModuleConfig cfg{};
        snprintf(cfg.portName, sizeof cfg.portName, "%s", "/dev/null-sas");
        cfg.speed = 19200;
        cfg.address = 1;
        ASSERT_EQ(module->Init(app.get(), "SAS1", &cfg), 0);
        for (auto kv : TicketDefaults())
            Set(kv.first, kv.second);
        TSASTerminal t;
        // Fails without touching the credit when payOutRefused is set; otherwise takes cashable
        // plus restricted credits. For example, credit 500, c 200, r 100 gives before 500 and
        // after 200. A negative credit is reported through the unsigned cast.
        t.ticketPayOut = [this](unsigned c, unsigned r, unsigned* before, unsigned* after) {
            if (payOutRefused)
                return false;
            if (duringPayOut) {
                auto meanwhile = std::move(duringPayOut);
                duringPayOut = nullptr;
                meanwhile();
            }
            *before = static_cast<unsigned>(credit.load());
            credit -= c + r;
            *after = static_cast<unsigned>(credit.load());
            payOuts++;
            return true;
        };
        // before and after may be null. A pay-in of 0 credits still reports the credit but is
        // neither counted nor listed in paidIn.
        t.ticketPayIn = [this](unsigned c, unsigned kind, unsigned* before, unsigned* after) {
            if (payInRefused)
                return false;
            if (before)
                *before = static_cast<unsigned>(credit.load());
            credit += c;
            if (after)
                *after = static_cast<unsigned>(credit.load());
            if (c != 0) {  // a pay-in of nothing only reads the credit
                payIns++;
                std::lock_guard<std::mutex> l(termLock);
                paidIn.emplace_back(c, kind);
            }
            return true;
        };
        // A cash-out's parts booked as one, with its record.
        t.ticketCashoutPayOut = [this](const TTicketCashoutRow& asked, unsigned* before, unsigned* after) {
            if (!module->OnTicketPayOut(asked.cashable, asked.restricted, before, after))
                return false;
            std::lock_guard<std::mutex> l(termLock);
            cashoutRow = asked;
            cashoutRow.paidCashable = asked.cashable;
            cashoutRow.paidRestricted = asked.restricted;
            return true;
        };
        t.ticketPayBack = [this](const TTicketBackRow& row, unsigned c, unsigned kind, unsigned* before,
                                 unsigned* after) {
            // Goes through the module's OnTicketPayIn; backRow changes only on success.
            if (!module->OnTicketPayIn(c, kind, before, after))
                return false;
            std::lock_guard<std::mutex> l(termLock);
            backRow = row;
            return true;
        };
        // Hands back the last stored records, default-constructed until a booking stores one.
        t.ticketCashoutRecords = [this](TTicketCashoutRow* out, TTicketBackRow* back) {
            std::lock_guard<std::mutex> l(termLock);
            *out = cashoutRow;
            *back = backRow;
            return true;
        };
        // Every ticket is recorded, even when the printer fails. The call returns true either way,
        // so a failed print shows only in the result text and in the module flags that are left
        // unset.
        t.printTicket = [this](TTicketData* d, TString* result) {
            {
                std::lock_guard<std::mutex> l(termLock);
                printed.push_back(*d);
            }
            if (printerWorks) {
                module->SetFlagTicketPrinted();
                module->SetLastPrintedTicketNumber(d->ValIDTxtB);
                result->SetValue("OK");
            } else {
                result->SetValue("ERROR BARCODE NOT PRINTED!");
            }
            return true;
        };
        t.ticketStack = [this] {
            stacks++;
            module->SetTicketWaitingInBA(2);
            return true;
        };
        t.ticketReturn = [this] {
            returns++;
            module->SetTicketWaitingInBA(3);
            return true;
        };
        // Returns the tilt count after incrementing it, so the first full buffer returns 1.
        t.ticketBufferFull = [this] { return ++tilts; };
        t.doHandpay = [this] {
            bool playable = false;
            // Takes the pending hand-pay request from the module and records its credits and
            // playable flag.
            const unsigned int c = module->TakeHandpayRequest(&playable);
            std::lock_guard<std::mutex> l(termLock);
            handpayAsked.emplace_back(c, playable);
            handpays++;
        };
        t.showMessage = [this](const char* text, int value) {
            std::lock_guard<std::mutex> l(termLock);
            messages.emplace_back(text, value);
        };
        // The terminal is installed before the channel and ticketing engine are built over the
        // module.
        module->SetTerminal(t);
        module->SetTicketCanPrint(true);
        channel.reset(new TSASChannel(module));
        // The channel is never opened. Tests reach the engine through tk and run its turns
        // themselves.
        channel->ticketing.reset(new TSASTicketing(module, channel.get(), false));
        tk = channel->ticketing.get();
        TSASChannel* ch = channel.get();
        // Captures the channel rather than the fixture, so a read validation code goes straight to
        // the ticketing engine's TicketInAfter070.
        channel->onTicketValidationRead = [ch](const TString& code) { ch->ticketing->TicketInAfter070(code); };
    }
    void TearDown() override {
        // Teardown runs in reverse: first the channel, which holds the engine that refers to the
        // module, then the module, then the application. The files are removed after that.
        channel.reset();
        if (module)
            module->Destroy();
        app.reset();
        unlink((dir + "/test.log").c_str());
        unlink((dir + "/SAS_exceptions.db").c_str());
        unlink((dir + "/TICKET_cashout.db").c_str());
        rmdir(dir.c_str());
    }

    // Writes a non-persistent application parameter at the empty address.
    void Set(const char* name, const std::string& value) { app->SetParam(std::string(), name, value, false); }
    std::string P(const char* name) {
        TString v;
        // Calls the base ParamGet explicitly, so names in module->missing are still read.
        module->TSASModule::ParamGet(TString(name), &v);
        return v.c_str();
    }
    unsigned long long Meter(uint16_t id) {
        // v starts at 0, so an id that MeterGet does not fill reads as 0.
        unsigned long long v = 0;
        module->MeterGet(id, &v);
        return v;
    }
    // Runs the requests the stack queued for the main thread (a queued task
    // runs once the tick has moved on from the moment it was queued).
    std::function<void()> advanceClock;
    // advanceClock, when set, replaces the 2 ms sleep that lets the tick move on. The Poll after
    // it then runs the queued tasks that are due.
    void Requests() {
        if (advanceClock)
            advanceClock();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        app->Poll();
    }
    std::vector<std::string> Logs() {
        // Polls the application before reading its captured lines.
        app->Poll();
        return app->Lines();
    }
    bool Logged(const std::string& text) {
        for (const std::string& l : Logs())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    TSASTicketState& St() { return channel->ticket; }
    // The print queue with the cash-outs' tags taken off ("cents~kind~tag"
    // items become "cents~kind"); every tag it took off is counted in tags.
    static std::string Untagged(const std::string& queue, int* tags = nullptr) {
        // Example: "500~1~42#300~5" becomes "500~1#300~5" and counts one tag. A tag of 0, or one
        // that does not parse as a number, is removed but not counted. Items with fewer than two
        // '~' pass unchanged.
        std::string out, item;
        auto flush = [&] {
            const size_t a = item.find('~');
            const size_t b = a == std::string::npos ? a : item.find('~', a + 1);
            if (b != std::string::npos) {
                if (tags && std::strtoull(item.c_str() + b + 1, nullptr, 10) != 0)
                    ++*tags;
                item.resize(b);
            }
            out += item;
            item.clear();
        };
        for (char c : queue) {
            if (c == '#') {
                flush();
                out += '#';
            } else {
                item += c;
            }
        }
        flush();
        return out;
    }
    // Runs fn on another thread while this (the main) thread keeps the
    // framework turning and the callback rendezvous open.
    void OnWorker(const std::function<void()>& fn, int maxMs = 30000) {
        // The main thread polls the application and the module every millisecond while fn runs.
        // After maxMs the polling stops, but join still waits for fn to finish.
        std::atomic<bool> done{false};
        std::thread t([&] {
            fn();
            done = true;
        });
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        while (!done.load() && std::chrono::steady_clock::now() < until) {
            app->Poll();
            module->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        t.join();
        // A last Poll handles whatever the worker queued just before it finished.
        app->Poll();
    }
    // A poll through the long-poll table as the engine answers it.
    std::vector<uint8_t> Answer(std::vector<uint8_t> poll) {
        // poll needs at least the address and the code. The CRC is appended, and the long-poll
        // table entry for the code chooses an S or R response. The S builder's rt result is
        // dropped.
        TSASPoll p, a;
        for (uint8_t b : poll)
            p.AppendChar(b);
        p.AppendCrc();
        int rt = 0;
        char type = locLongPolls[p.data[1]].type;
        if (type == 'S')
            a.BuildSLongPollResponse(&p, channel.get(), &rt);
        else
            a.BuildRLongPollResponse(&p, channel.get());
        return std::vector<uint8_t>(a.data, a.data + a.length);
    }
    // Builds a two-byte poll of address 1 and the code, without CRC, and hands it to the channel
    // as acknowledged.
    void Ack(uint8_t code) {
        TSASPoll p;
        p.AppendChar(1);
        p.AppendChar(code);
        channel->LongPollAcknowledged(&p);
    }
};
