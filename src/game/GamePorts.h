// Narrow views of the neighbouring modules that the game client and the bet
// table use. The module glue (GameModuleGlue.cpp) binds them to the real
// modules found by instance name; unit tests bind them to small fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace game {

// IGameDB::CommitTransaction: the commit went out and no answer came.
const int kCommitUnknown = -2;

// The central database as seen through "GameDBSrv1".
class IGameDB {
public:
    virtual ~IGameDB() = default;
    virtual int ReadOrAddParamPS(const std::string& address, const char* name, long* number, long numberDefault,
                                 const char* textDefault, const char* caption, const char* description, int group) = 0;
    // 0 read; 1 no such row (*number 0); -1 a refused name; below -1 the
    // database did not answer (*number unchanged).
    virtual int ReadParamInt(const std::string& address, const std::string& name, long* number) = 0;
    virtual long IsClientInGame(const std::string& address) = 0;
    virtual int RegisterClient(const std::string& address, long gameId, long credit, int languageId) = 0;
    virtual int UnregisterClient(const std::string& address, long gameId) = 0;
    virtual int GetClientCredit(const std::string& address, long gameId, long* playable, long* cashable) = 0;
    virtual int ClientCreditTransfer(const std::string& address, long gameId, const std::string& from,
                                     const std::string& to, long amount, int cashable, int commit) = 0;
    virtual int StartTransaction() = 0;
    // 0 stored; -1 refused (nothing stored, the transaction still open);
    // kCommitUnknown: it went out and no answer came (stored or not, only the
    // database's rows tell).
    virtual int CommitTransaction() = 0;
    virtual int RollbackTransaction() = 0;
    // Whether the station's bets close of the game is stored, read from the
    // database's rows once no booking of the station is still on its way:
    // 1 stored, 0 not stored, negative when the database does not answer (yet).
    virtual int BetsCloseStored(const std::string& address, long gameId) {
        (void)address;
        (void)gameId;
        return -1;
    }
    // The last call gave up because the database is out of service (it did
    // not answer, or there is no connection), not for a write conflict.
    virtual bool OutOfService() { return false; }
    virtual int SaveClientBets(const std::string& address, long gameId, long balance) = 0;
    virtual int RestoreClientBets(const std::string& address, long gameId, long* balance, long* total) = 0;
    virtual int EraseClientBets(const std::string& address, long gameId) = 0;
    virtual int ClientMoneyIN(const std::string& address, long gameId, int monConvId, double value, int confirm,
                              long* credits) = 0;
    virtual int ConfirmMoneyIN(long moneyId, long* credits) = 0;
    // The pay-in and the station's parameter row name = (number, text) in one
    // transaction; results as ClientMoneyIN (-1 refused: nothing booked).
    virtual int ClientMoneyINKeeping(const std::string& address, long gameId, int monConvId, double value, int confirm,
                                     long* credits, const std::string& name, long number, const std::string& text) {
        (void)address;
        (void)gameId;
        (void)monConvId;
        (void)value;
        (void)confirm;
        (void)credits;
        (void)name;
        (void)number;
        (void)text;
        return -1;
    }
    virtual double ClientMoneyOut(const std::string& address, long gameId, int monConvId, long credits) = 0;
    // The money record of the last money call when its commit went out and
    // no answer came (stored or not, only the rows tell); 0 otherwise.
    virtual long UnansweredMoneyID() { return 0; }
    // The record's state once the booking that made it is no longer on its way: 0
    // pending, 1 booked, 2 not credited, 3 unresolved; -1 never stored; below
    // -1 the database does not answer (yet).
    virtual int MoneyRecordState(const std::string& address, long moneyId) {
        (void)address;
        (void)moneyId;
        return -4;
    }
    // Settles a pending money-in record: 2 not credited. 0 done.
    virtual int ResolveMoneyIN(long moneyId, int outcome, long* credits) {
        (void)moneyId;
        (void)outcome;
        (void)credits;
        return -1;
    }
    // The pay-out and the station's parameter row name = (number, text) in one
    // transaction; 0 refused (nothing booked, the row unchanged).
    virtual double ClientMoneyOutKeeping(const std::string& address, long gameId, int monConvId, long credits,
                                         const std::string& name, long number, const std::string& text) = 0;
};

// The meters module "CounterSystem1".
class IMeters {
public:
    virtual ~IMeters() = default;
    // Reads the meter from the database: 0 read, negative when the database
    // did not answer (*value unchanged).
    virtual int ReadCounter(int id, int64_t* value) = 0;
    virtual int IncrementCounter(int id, unsigned long credits) = 0;
    virtual int IncrementBetsCounters(unsigned long credits) = 0;
    virtual int IncrementWinsCounters(unsigned long credits) = 0;
    virtual int IncrementPayINCounters(unsigned long credits) = 0;
    virtual int IncrementPayOUTCounters(unsigned long credits) = 0;
};

// The betting board "BoardGraphics1": its cursor cell and the chips it draws.
class IBoardView {
public:
    virtual ~IBoardView() = default;
    virtual int CursorX() = 0;
    virtual int CursorY() = 0;
    virtual void DrawBet(int x, int y, int virtualCredits) = 0;
    virtual void ClrBet(int x, int y) = 0;
    virtual void ClearChips() = 0;
};

// The central-server driver (zqclientdrv) as the game client uses it.
class IServerLink {
public:
    virtual ~IServerLink() = default;
    virtual int SetBetFlag() = 0;
    virtual int SetCreditOnTableFlag() = 0;
    virtual int SendSMSInfo(const std::string& text) = 0;
    virtual int ExecuteBashScriptDetach(const std::string& script) = 0;
};

// A timed task owned by the framework's task manager.
class ITimedTask {
public:
    virtual ~ITimedTask() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    virtual void Rearm() = 0;  // last run = now
};

// The application: actions, log, parameters, sounds, tasks, seams.
class IGameHost {
public:
    virtual ~IGameHost() = default;
    virtual void GenerateAction(const std::string& name, void* data) = 0;
    virtual bool HasAction(const std::string& name) = 0;  // a listener under exactly this name
    virtual void WriteLog(unsigned type, long gameId, const std::string& text) = 0;
    virtual std::string GetParamString(const std::string& address, const std::string& name) = 0;
    virtual void PlaySound(const char* file) = 0;
    virtual unsigned Ticks() = 0;
    virtual long Random() = 0;
    virtual void Delay(unsigned ms) = 0;
    virtual void PostUserEvent(int code, int data1, int data2) = 0;
    virtual std::string ClientIP() = 0;
    virtual std::string RouletteIP() = 0;
    virtual int CurrentLanguageId() = 0;
    // Local time as "%02d:%02d:%02d %04d-%02d-%02d".
    virtual std::string TimeStampString() = 0;
    // Creates an endless task (interval ms) handed to the task manager.
    virtual ITimedTask* AddTask(unsigned intervalMs, bool enabled, std::function<void()> body) = 0;
};

}  // namespace game
