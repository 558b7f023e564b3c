// Shared pieces of the whole-terminal tests: a fresh central database with
// the demo seed, a game-master simulator booking into it, the terminal's
// environment pointing at both, and a child-process runner.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "support/TestDatabase.h"

namespace apptest {

// A station of the table that the demo seed does not name, so that its
// configuration rows are made by the terminal itself.
extern const char* const kStation;        // "192.168.0.21"
extern const char* const kStationNumber;  // "21"

struct StandIns {
    std::unique_ptr<rttest::TestDatabase> db;
    std::unique_ptr<simtest::SimProcess> sim;
    std::string tempDir;  // log file, history folder
    std::string error;
    std::vector<std::string> simOptions;  // more options of the simulator (its game cycle)
    bool announceJackpot = false;         // the simulator announces the jackpot of the database
    // Fresh database, the simulator on an ephemeral port booking into it, and
    // the table's central-server port row pointing at the simulator.
    bool Start();
    void Stop();
    // The terminal's environment (variable -> value).
    std::map<std::string, std::string> Environment() const;
    std::string LogFile() const { return tempDir + "/terminal.log"; }
    std::string Scalar(const std::string& sql) const { return db->Scalar(sql); }
    // A parameter row of the test station (number and text); the database's
    // output when it refused.
    bool SetStationParam(const std::string& name, long number, const std::string& text = "",
                         std::string* error = nullptr) const;
    // The test station's credit (playable and cashable).
    long StationBalance() const;
    // The test station's confirmed money in less its money out: what its
    // credit must be when the books balance.
    long StationBooked() const;
};

// Puts the environment into this process.
void ApplyEnvironment(const std::map<std::string, std::string>& env);

std::string ReadFile(const std::string& path);

// A child process with exactly the given environment, its standard output
// and errors going to a file.
class Child {
public:
    ~Child();
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& workDir, const std::string& outFile);
    // Waits until the output holds the text (true) or the time is over.
    bool WaitForOutput(const std::string& text, int timeoutMs) const;
    // Waits for the end; the exit status (0..255), -1 when killed by a
    // signal, -2 when it did not end in time (it is then killed).
    int Wait(int timeoutMs);
    void Signal(int sig) const;
    std::string Output() const { return ReadFile(out_); }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int exitStatus_ = -1;
    std::string out_;
    void reaped(int status);
};

// Asks done every stepMs until it holds (true) or the seconds are over.
bool WaitUntil(const std::function<bool()>& done, int seconds, int stepMs = 20);

// How often the needle stands in the text.
int Occurrences(const std::string& text, const std::string& needle);

// Every index of the lines of text that contain the needle, in order.
std::vector<size_t> Positions(const std::string& text, const std::vector<std::string>& needles);

}  // namespace apptest
