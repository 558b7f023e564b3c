// A database service that answers parameters and the winning-number lists
// from memory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "db/GameDBSrv.h"

namespace boardtest {

// Most calls succeed without effect, and the connection always reports as up. Parameters and
// win-number lists come from the public fields.
class FakeDBSrv : public TGameDBSrv {
public:
    std::map<std::string, long> Params;  // per station, by key
    std::vector<std::string> Added;      // keys stored with their default
    std::vector<int> LastNumbers;        // LoadWinNums answer, oldest first
    std::vector<int> HotColdList;        // LoadHotCold answer, least frequent first
    // Stays at -1 until LoadHotCold is called, then holds the count it was asked for.
    int HotColdGames = -1;

    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
    int DBConnect(std::string, std::string, std::string, std::string) override { return 0; }
    int DBDisconnect() override { return 0; }
    bool isConnected() override { return true; }
    // Win number, money-in and its confirmation return -4.
    int GetWinNumberForGame(unsigned long) override { return -4; }
    int GetWinCreditForGame(std::string, unsigned long) override { return 0; }
    int IsClientInGame(std::string) override { return 0; }
    int RegisterClient(std::string, int, int, int) override { return 0; }
    int UnregisterClient(std::string, int) override { return 0; }
    int SaveClientBets(std::string, int, int) override { return 0; }
    // Reports 1 without writing either output value.
    int RestoreClientBets(std::string, int, long*, long*) override { return 1; }
    int EraseClientBets(std::string, int) override { return 0; }
    int ClientMoneyIN(std::string, long, int, double, int, long*) override { return -4; }
    int ConfirmMoneyIN(long, long*) override { return -4; }
    double ClientMoneyOut(std::string, long, int, long) override { return 0; }
    int ClientCreditTransfer(std::string, long, std::string, std::string, long, int, bool) override { return 0; }
    int GetClientCredit(std::string, long, long*, long*) override { return 0; }
    // Names in Unanswered give -4. A known name gives its value and 0. Any other name is stored
    // with its default, appended to Added, and returns 1, so a second read of it returns 0. The
    // address is ignored: there is one value per key.
    int ReadOrAddParamPS(std::string, char* Name, long* Number, char*, long DefaultNumber, const char*, const char*,
                         const char*, int) override {
        for (const std::string& u : Unanswered)
            if (u == Name)
                return -4;
        auto it = Params.find(Name);
        if (it != Params.end()) {
            *Number = it->second;
            return 0;
        }
        Added.push_back(Name);
        Params[Name] = DefaultNumber;
        *Number = DefaultNumber;
        return 1;
    }
    // Always -1, with nothing written.
    int _GetParamForIP(std::string, std::string, long*, char*, char*, char*, long) override { return -1; }
    // Answered as GetParamIntForIP and GetParamStrForIP answer (a fake may
    // override those), except for the names in Unanswered: no answer (also
    // for ReadOrAddParamPS).
    std::vector<std::string> Unanswered;
    // Returns whatever GetParamIntForIP gives for the address and name, unless the name is in
    // Unanswered.
    int ReadParamInt(std::string Address, std::string Name, long* Number) override {
        for (const std::string& u : Unanswered)
            if (u == Name)
                return -4;
        *Number = GetParamIntForIP(Address, Name);
        return 0;
    }
    int ReadParamStr(std::string Address, std::string Name, std::string* Text) override {
        for (const std::string& u : Unanswered)
            if (u == Name)
                return -4;
        *Text = GetParamStrForIP(Address, Name);
        return 0;
    }
    int _SetParam(std::string, std::string, std::string, long*, const char*, const char*, const char*, long,
                  bool) override {
        return 0;
    }
    int _SetParam(std::string, std::string, std::string, long, const char*, const char*, const char*, long,
                  bool) override {
        return 0;
    }
    int WriteLog(std::string, unsigned long, unsigned long, std::string) override { return 0; }
    int LoadLangDesc(void*) override { return 0; }
    int tmpInsertLangMessage(int, std::string) override { return 0; }
    int LoadLangMsgs(int, void*) override { return 0; }
    // Keeps the last Count numbers, oldest first. For LastNumbers {3, 17, 0, 22, 9}, Count 3 gives
    // {0, 22, 9}; Count 0 gives none, and a Count above the size gives all.
    int LoadWinNums(int Count) override {
        WinNumbers.clear();
        const size_t n = LastNumbers.size();
        for (size_t i = (n > (size_t)Count ? n - Count : 0); i < n; ++i)
            WinNumbers.push_back(LastNumbers[i]);
        return 0;
    }
    // Copies the whole list whatever Count is; Count is only recorded in HotColdGames.
    int LoadHotCold(int Count) override {
        HotColdGames = Count;
        WinNumbers = HotColdList;
        return 0;
    }
    int GetCounter(std::string, int, long long*, std::string*) override { return 0; }
    int IncCounter(std::string, int, long) override { return 0; }
    int ResetCounter(std::string, int) override { return 0; }
    int DeleteKey(std::string) override { return 0; }
    int GetGlobalCreditStatus() override { return 0; }
    int IsMachineRamCleared() override { return 0; }
    int jReset(std::string, std::string&) override { return 0; }
    int jSetToValue(std::string, int, std::string&) override { return 0; }
    int jOnOff(std::string, short, std::string&) override { return 0; }
    int jGamble(std::string, std::string, short, long, long&, std::string&) override { return 0; }
    int jBet(std::string, std::string, long, std::string&) override { return 0; }
    int jGetStatus(std::string, long&, std::string&, long&, long&, long&, long&, std::string&) override { return 0; }
    // SQL and statements report success without running anything, and the transaction calls do
    // nothing.
    bool SQLExecute(std::string, const TSqlArgs&) override { return true; }
    bool StatementExecute(rtdb::Statement*, std::string, const TSqlArgs&) override { return true; }
    void StartTransaction() override {}
    void CommitTransaction() override {}
    void RollbackTransaction() override {}
};

}  // namespace boardtest
