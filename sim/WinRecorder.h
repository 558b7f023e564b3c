// Books the table's games and winning numbers in the central database
// (procedures G_OPEN_GAME and G_SET_WIN_NUM), so that the stations'
// C_GET_WIN_NUM and C_WIN_NUM_HIST answer them; a second instance on the
// jackpot database reads the pot and status the game master announces.
#ifndef SIM_WINRECORDER_H
#define SIM_WINRECORDER_H

#include <memory>
#include <string>

namespace gm {

class WinRecorder {
public:
    // database: "host:path" as the client library takes it; user and password
    // are kept only for connecting and never written anywhere.
    WinRecorder(const std::string& database, const std::string& user, const std::string& password);
    ~WinRecorder();
    WinRecorder(const WinRecorder&) = delete;
    WinRecorder& operator=(const WinRecorder&) = delete;

    // Highest game id booked so far; 0 for an empty table, -1 on failure.
    long long LastGameId();
    // Procedure result (0 booked), or -100 when the database could not be reached.
    int OpenGame(long long gameId);
    int SetWinNumber(long long gameId, int number);
    // The game master's version for the stations' setup menu: its parameter
    // SOFTWARE_VERSION under its address (procedure SET_PARAM). 0 written.
    int SetSoftwareVersion(const std::string& address, const std::string& version);
    // On the jackpot database: pot and status of one jackpot (procedure
    // J_STATUS). 0 read, -1 unknown jackpot, -100 database not reached.
    int JackpotStatus(const std::string& jackpotId, int* potCents, std::string* status);

    const std::string& LastError() const { return lastError_; }

private:
    struct Impl;
    bool Connect();
    void Disconnect();
    int CallProcedure(const char* sql, long long gameId, int number, bool withNumber);

    Impl* impl_;
    std::string database_;
    std::string lastError_;
};

}  // namespace gm

#endif
