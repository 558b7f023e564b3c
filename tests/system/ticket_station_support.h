// Shared pieces of the whole-terminal proofs with devices: a row of the
// table, a relay in front of the stand-ins' database server, and a station
// whose tickets a SAS host validates.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "SASHost.h"
#include "TicketHost.h"
#include "app_system_support.h"
#include "sim/devices/Gen2Sim.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/Pty.h"
#include "support/StallingRelay.h"

namespace apptest {

// The end of a proof: the terminal stops on SIGTERM and ends cleanly, then
// the host's thread (told by stop) and the stand-ins.
inline void StopTerminalAndHost(Child& terminal, std::atomic<bool>& stop, std::thread& hostThread, StandIns& s) {
    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    stop = true;
    if (hostThread.joinable())
        hostThread.join();
    s.Stop();
}

// A parameter row of the table (address 192.168.0.0), number 0 and the text.
inline bool SetTableRow(StandIns& s, const std::string& name, const std::string& text) {
    return s.db
        ->RunSql(
            "update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, "
            "AUTHOR) values ('192.168.0.0', " +
            rttest::SqlQuote(name) + ", 0, " + rttest::SqlQuote(text) + ", 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);")
        .Ok();
}

// Starts the relay in front of the Firebird server that holds the stand-ins'
// database (its port, 3050 when the host names none).
inline bool StartRelayToDatabase(const StandIns& s, rttest::TStallingRelay& relay) {
    return relay.StartToServer(s.db->Host());
}

// A station with a bill acceptor, a GEN2 printer and a SAS host that
// validates its tickets (secure enhanced validation), each on a
// pseudo-terminal: the station's and the table's rows name them, and the
// host serves the station on a thread of its own until Stop.
struct TicketStation {
    simdev::TId003Sim acceptor;
    simdev::TGen2Sim printer;
    simdev::TPty line;
    std::unique_ptr<sashost::THost> host;
    sashost::TTicketHost system;
    std::atomic<bool> configured{false};  // the host has set the station's validation up

    ~TicketStation() { Stop(); }

    ::testing::AssertionResult Start(StandIns& s) {
        if (!acceptor.Start())
            return ::testing::AssertionFailure() << "the acceptor simulator did not start";
        if (!printer.Start())
            return ::testing::AssertionFailure() << "the printer simulator did not start";
        if (!line.Ok())
            return ::testing::AssertionFailure() << "no pseudo-terminal for the SAS line";
        const struct {
            const char* name;
            long number;
            std::string text;
        } rows[] = {
            {"BILL_ACC_TYPE", 0x41000, ""},       {"BILL_ACC_PORT", 0, acceptor.Path()},
            {"TICKET_TYPE", 0x402000, ""},        {"TICKET_PORT", 0, printer.Path()},
            {"ONLINE_SYSTEM_TYPE", 0x201000, ""}, {"ONLINE_SYSTEM_PORT", 0, line.SlavePath()},
        };
        for (const auto& r : rows)
            if (!s.SetStationParam(r.name, r.number, r.text))
                return ::testing::AssertionFailure() << "the station's row " << r.name << " was not set";
        const struct {
            const char* name;
            const char* text;
        } tableRows[] = {{"TICKET_VALIDATION_TYPE", "ENHANCED"}, {"AFT_SUPPORTED", "0"}, {"AFT_INHOUSE_ENABLED", "0"}};
        for (const auto& r : tableRows)
            if (!SetTableRow(s, r.name, r.text))
                return ::testing::AssertionFailure() << "the table's row " << r.name << " was not set";
        host.reset(new sashost::THost(line.Master()));
        sashost::RaiseCallerPriority();
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (!configured.load()) {
                    host->Sync();
                    if (!host->GeneralPoll(1).answer.empty() && system.Configure(*host, 1, 0x0A0B0C, 0x20))
                        configured = true;
                }
                system.Serve(*host, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
        return ::testing::AssertionSuccess();
    }

    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace apptest
