// The game database service "GameDBSrv1" (and "JackpotDBSrv1"): the station's
// way to the central database. TGameDBSrv is the interface every module codes
// against; TGameDBSrvObject is its one implementation.
//
// One connection and one shared transaction per instance. Every operation
// starts the transaction when it is not running and commits (or rolls back)
// at its end, unless a caller started it first: then the caller decides
// (StartTransaction, several operations, CommitTransaction/RollbackTransaction).
// Deadlocks (SQLCODE -913) and SQLCODE -901 are retried, at most 11 attempts,
// with a pause of 100 to 499 ms, but only in a transaction that the operation
// started itself: inside a caller's transaction an operation never retries,
// commits or rolls back on failure; it gives up and the caller rolls back.
//
// Every call waits for the server no longer than its bound (CallBoundMs): a
// server that holds the connection and answers nothing is taken as out of
// service. The connection is cut, the call fails as in an outage, and later
// calls fail at once (no wait) while a new connection is made aside, on a
// thread of its own; the first call after it is made serves again. A commit
// whose answer never came is reported as unknown (CommitUnknown): whether it
// was stored only the database's rows tell, once no booking of the station is
// still on its way (SettleBookings).
//
// Every value reaches the database as a bound parameter. No exception leaves
// any operation; results follow the usual codes: the procedure's own result
// when a row came back, -4 when no row came back or the call gave up, -2 when
// a statement without rows failed, -1 for a refused argument (name over 40
// characters, missing module) before any database work.
//
// One instance must be used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/FbClient.h"
#include "framework/AppModule.h"

// A bound statement value.
struct TSqlValue {
    enum Kind { Null, Int, Double, Text } kind = Null;
    int64_t i = 0;
    double d = 0;
    std::string s;

    TSqlValue() {}
    TSqlValue(short v) : kind(Int), i(v) {}
    TSqlValue(int v) : kind(Int), i(v) {}
    TSqlValue(unsigned int v) : kind(Int), i(v) {}
    TSqlValue(long v) : kind(Int), i(v) {}
    TSqlValue(long long v) : kind(Int), i(v) {}
    TSqlValue(unsigned long v) : kind(Int), i(static_cast<int64_t>(v)) {}
    TSqlValue(double v) : kind(Double), d(v) {}
    TSqlValue(const std::string& v) : kind(Text), s(v) {}
    TSqlValue(const char* v) : kind(v ? Text : Null), s(v ? v : "") {}
    static TSqlValue MakeNull() { return TSqlValue(); }
};
typedef std::vector<TSqlValue> TSqlArgs;

class TGameDBSrv : public velmo::TAppModule {
public:
    // Refilled by LoadWinNums / LoadHotCold; read it right after the call.
    std::vector<int> WinNumbers;
    // Connection settings; empty ones are taken from the application parameters
    // of the same names in Load.
    std::string DBPath;
    std::string DBServer;
    std::string DBUser;
    std::string DBPass;

    TGameDBSrv() {}
    ~TGameDBSrv() override {}

    int Load(void* pInitData) override = 0;
    int Unload() override = 0;

    // 0 connected; a non-zero code when the connection failed (never throws).
    virtual int DBConnect(std::string server, std::string path, std::string user, std::string password) = 0;
    virtual int DBDisconnect() = 0;
    virtual bool isConnected() = 0;

    virtual int GetWinNumberForGame(unsigned long GameID) = 0;
    virtual int GetWinCreditForGame(std::string ClientAddress, unsigned long GameID) = 0;
    virtual int IsClientInGame(std::string ClientAddress) = 0;
    virtual int RegisterClient(std::string ClientAddress, int GameID, int Credit, int Language) = 0;
    virtual int UnregisterClient(std::string ClientAddress, int GameID) = 0;
    virtual int SaveClientBets(std::string ClientAddress, int GameID, int CreditsOnTable) = 0;
    virtual int RestoreClientBets(std::string ClientAddress, int GameID, long* CreditsOnTable, long* BetsTotal) = 0;
    virtual int EraseClientBets(std::string ClientAddress, int GameID) = 0;
    virtual int ClientMoneyIN(std::string ClientAddress, long GameID, int MonConvID, double Value, int Confirm,
                              long* Credits) = 0;
    virtual int ConfirmMoneyIN(long MoneyID, long* Credits) = 0;
    // ClientMoneyIN that, only when the money is booked, also sets the
    // station's parameter row Name to Number and Text in the same transaction
    // (credit given back names what it gives back).  Results as ClientMoneyIN;
    // -1 for a missing name (nothing booked, the row unchanged).
    virtual int ClientMoneyINKeeping(std::string ClientAddress, long GameID, int MonConvID, double Value, int Confirm,
                                     long* Credits, const std::string& Name, long Number, const std::string& Text) {
        (void)ClientAddress;
        (void)GameID;
        (void)MonConvID;
        (void)Value;
        (void)Confirm;
        (void)Credits;
        (void)Name;
        (void)Number;
        (void)Text;
        return -1;
    }
    // A money-in record left pending (booked, neither confirmed nor resolved).
    struct TPendingMoney {
        long MoneyID = 0;
        int MonConvID = 0;
        long Credits = 0;
        std::string Time;  // when it was booked, as the database writes it
    };
    // The station's pending money-in records, oldest first: 0 read (Out
    // filled), negative when the database could not answer.
    virtual int PendingMoneyIN(std::string ClientAddress, std::vector<TPendingMoney>* Out) {
        (void)ClientAddress;
        (void)Out;
        return -1;
    }
    // Resolves a pending record: 1 credit it, 2 not credited, 3 unresolved.
    // 0 done, -1 not pending (any more), -2 bad outcome, other negatives the database.
    virtual int ResolveMoneyIN(long MoneyID, int Outcome, long* Credits) {
        (void)MoneyID;
        (void)Outcome;
        (void)Credits;
        return -1;
    }
    virtual double ClientMoneyOut(std::string ClientAddress, long GameID, int MonConvID, long Credits) = 0;
    // Waits until no transaction is still changing the station's balance (a
    // booking whose commit got no answer may still be on its way to the
    // server): afterwards the database's rows tell whether it was stored.
    // 0 settled, negative when the database could not answer.
    virtual int SettleBookings(std::string ClientAddress) {
        (void)ClientAddress;
        return -1;
    }
    // The station's saved bets of the game: 1 stored, 0 none, negative when
    // the database could not answer.
    virtual int ClientBetsSaved(std::string ClientAddress, int GameID) {
        (void)ClientAddress;
        (void)GameID;
        return -1;
    }
    // The last commit (of CommitTransaction, or of the last call) went out and
    // its answer never came: stored or not, only the database's rows tell.
    virtual bool CommitUnknown() { return false; }
    // The money record of the last money call (in, confirmation or out) when
    // its commit went out and its answer never came; 0 otherwise.
    virtual long UnansweredMoneyID() { return 0; }
    // What the database's rows say of a money record once the booking that
    // made it (if any) is no longer on its way: its CONFIRMED state (0
    // pending, 1 booked, 2 not credited, 3 unresolved) when it is stored, -1
    // when it never was; below -1 when the database does not answer (yet).
    virtual int MoneyRecordState(std::string ClientAddress, long MoneyID) {
        (void)ClientAddress;
        (void)MoneyID;
        return -4;
    }
    // ClientMoneyOut that, only when the money is paid, also sets the
    // station's parameter row Name to Number and Text in the same transaction
    // (the record of what is still owed leaves with the money).  0 refused:
    // nothing booked, the row unchanged.
    virtual double ClientMoneyOutKeeping(std::string ClientAddress, long GameID, int MonConvID, long Credits,
                                         const std::string& Name, long Number, const std::string& Text) {
        (void)ClientAddress;
        (void)GameID;
        (void)MonConvID;
        (void)Credits;
        (void)Name;
        (void)Number;
        (void)Text;
        return 0;
    }
    virtual int ClientCreditTransfer(std::string Requester, long GameID, std::string FromAddress, std::string ToAddress,
                                     long Amount, int Cashable, bool ForceCommit) = 0;
    virtual int GetClientCredit(std::string ClientAddress, long GameID, long* Playable, long* Cashable) = 0;

    // Text outputs are cut to the given buffer sizes (see the *_SIZE constants).
    enum { PARAM_TEXT_SIZE = 150, PARAM_CAPTION_SIZE = 40, PARAM_DESCRIPTION_SIZE = 500, PARAM_NAME_MAX = 40 };
    // 0 read (the outputs hold the row's values); 1 the database answered that
    // the row is missing: the default is stored under the table's address and
    // put into the outputs; -1 a refused name or row (nothing is stored: a
    // refused row is not a missing one); below -1 the database did not
    // answer: nothing is stored and the outputs are left as they were.
    virtual int ReadOrAddParamPS(std::string Address, char* Name, long* Number, char* Text, long DefaultNumber,
                                 const char* DefaultText, const char* Caption, const char* Description, int Mode) = 0;
    // The row's result (0 or more read, -1 none); -1 for a name over 40
    // characters (no database work); -2 the database refused the read (the
    // procedure refused the name, or the row holds what the read cannot
    // take); -4 no answer, the call gave up.
    // Texts are copied whole up to PARAM_TEXT_SIZE-1 (text), PARAM_CAPTION_SIZE-1
    // (caption) and PARAM_DESCRIPTION_SIZE-1 (description) bytes plus the end mark,
    // so the buffers must hold at least that much.
    virtual int _GetParamForIP(std::string Address, std::string Name, long* Number, char* Text, char* Caption,
                               char* Description, long Mode) = 0;
    // 0 when the row is missing, the number is NULL or the read failed: for
    // a caller to whom a failed read and a missing row mean the same.
    virtual int GetParamIntForIP(std::string Address, std::string Name);
    virtual std::string GetParamStrForIP(std::string Address, std::string Name);
    // Reads that tell a failure from a missing row: 0 read (*Number or *Text
    // holds the row's value), 1 the database answered that there is no row
    // (*Number is 0, *Text empty), -1 a refused name or row (the database
    // refused the read: made again it is refused again); below -1 the
    // database did not answer (the output is left as it was).
    virtual int ReadParamInt(std::string Address, std::string Name, long* Number);
    virtual int ReadParamStr(std::string Address, std::string Name, std::string* Text);
    virtual int _SetParam(std::string Address, std::string Author, std::string Name, long* Number, const char* Text,
                          const char* Caption, const char* Description, long Mode, bool LogChange) = 0;
    virtual int _SetParam(std::string Address, std::string Author, std::string Name, long Number, const char* Text,
                          const char* Caption, const char* Description, long Mode, bool LogChange) = 0;
    // One row of SetParams: a number (HasNumber) and/or a text (HasText); what
    // is not given is written as NULL, as _SetParam writes a null pointer.
    struct TParamRow {
        std::string Name;
        bool HasNumber = false;
        long Number = 0;
        bool HasText = false;
        std::string Text;
    };
    // Writes the rows for one address in one transaction, in order, as
    // _SetParam writes each (no caption, no description): every row is stored,
    // or none is. 0 stored; -1 a refused argument (an empty address, a name
    // empty or over PARAM_NAME_MAX), nothing written; another negative value
    // when the database did not store them (the rows written so far are
    // undone). *Refused (when given) names the row that was refused or whose
    // write failed, empty when all were stored or the commit failed.
    // Inside a caller's transaction the caller commits or rolls back.
    virtual int SetParams(std::string Address, std::string Author, const std::vector<TParamRow>& Rows, long Mode,
                          bool LogChange, std::string* Refused) {
        (void)Address;
        (void)Author;
        (void)Rows;
        (void)Mode;
        (void)LogChange;
        if (Refused)
            Refused->clear();
        return -1;
    }

    // One row of StoreParams, written as _SetParam writes it (a text, no
    // number, the caption and the description NULL when empty; the change
    // logged under the author, or "NOCHANGELOG" without LogChange). Result:
    // the procedure's answer once the row is stored (0 or 1, or below 0 when
    // it refused the row), kNotWritten while it is not.
    static constexpr int kNotWritten = -100;
    struct TStoreRow {
        std::string Address, Name, Text, Caption, Description;
        bool LogChange = true;
        int Result = kNotWritten;
    };
    // Writes the rows in one transaction, in order, several to a statement.
    // Before each statement Cut (when given) is asked: once it holds, the
    // rows written so far are committed and the rest is left not written.
    // 0 when the rows' Results tell what was stored; below 0 nothing was
    // stored (every Result kNotWritten): -1 a name over PARAM_NAME_MAX, -2
    // the database refused a statement, -4 it did not answer (a commit whose
    // outcome is not known counts as not stored: storing a row again writes
    // the same value). Without a transaction of its own (the service's
    // default) each row is written alone with _SetParam.
    virtual int StoreParams(std::string Author, std::vector<TStoreRow>& Rows, long Mode,
                            const std::function<bool()>& Cut);
    // Every row not written yet; false when a name is over PARAM_NAME_MAX
    // (then nothing is stored).
    static bool StartStoreRows(std::vector<TStoreRow>& Rows);

    virtual int WriteLog(std::string Address, unsigned long GameID, unsigned long LogType, std::string Text) = 0;

    // pLangMessages: the TLangMessages to fill.
    virtual int LoadLangDesc(void* pLangMessages) = 0;
    virtual int tmpInsertLangMessage(int MsgID, std::string Text) = 0;
    virtual int LoadLangMsgs(int LangID, void* pLangMessages) = 0;

    virtual int LoadWinNums(int Count) = 0;
    virtual int LoadHotCold(int Count) = 0;

    virtual int GetCounter(std::string Address, int CounterID, long long* Value, std::string* CountingFrom) = 0;
    virtual int IncCounter(std::string Address, int CounterID, long Amount) = 0;
    virtual int ResetCounter(std::string Address, int CounterID) = 0;
    virtual int DeleteKey(std::string Prefix) = 0;
    // Deletes the address's own rows of the names in one transaction: all of
    // them or none. 0 done; -1 a refused argument (an empty address), nothing
    // deleted; -4 not done, or its commit got no answer (CommitUnknown tells).
    // Inside a caller's transaction the caller commits or rolls back.
    virtual int DeleteParams(std::string Address, const std::vector<std::string>& Names) {
        (void)Address;
        (void)Names;
        return -1;
    }
    // Waits until no write of parameter rows is on its way any more (one
    // whose commit got no answer, say): of the rows whose names start with
    // one of Prefixes (at any address), and of the rows Address/Names (also
    // ones not stored yet). Nothing is changed. 0: none is on its way, a read
    // made now tells what is stored; below 0 the database did not answer.
    virtual int SettleParamWrites(const std::vector<std::string>& Prefixes, std::string Address,
                                  const std::vector<std::string>& Names) {
        (void)Prefixes;
        (void)Address;
        (void)Names;
        return -4;
    }
    virtual int GetGlobalCreditStatus() = 0;
    virtual int IsMachineRamCleared() = 0;

    virtual int jReset(std::string JackpotID, std::string& Caption) = 0;
    virtual int jSetToValue(std::string JackpotID, int ValueCents, std::string& Caption) = 0;
    virtual int jOnOff(std::string JackpotID, short On, std::string& Caption) = 0;
    virtual int jGamble(std::string JackpotID, std::string ClientAddress, short Outcome, long Count, long& WinCents,
                        std::string& Caption) = 0;
    virtual int jBet(std::string JackpotID, std::string ClientAddress, long Cents, std::string& Caption) = 0;
    virtual int jGetStatus(std::string JackpotID, long& PotCents, std::string& Status, long& ClientsIn,
                           long& ClientsOut, long& ClientsWin, long& ClientsTimeout, std::string& Caption) = 0;

    // Runs one statement without result rows (values bound to its "?"s), with
    // the retry; commits unless the caller holds the transaction. False after
    // giving up.
    virtual bool SQLExecute(std::string Statement, const TSqlArgs& Args = TSqlArgs()) = 0;
    // Prepares and executes Text with Args on the caller's statement (made on
    // this service's database and transaction, see Database()/Transaction()),
    // with the retry; neither commits nor rolls back at the end.
    virtual bool StatementExecute(rtdb::Statement* pStatement, std::string Text, const TSqlArgs& Args = TSqlArgs()) = 0;
    virtual void StartTransaction() = 0;
    virtual void CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;
};

class TGameDBSrvObject : public TGameDBSrv {
public:
    // The addresses of this station and of its table. When empty, the
    // application parameters "ClientIP" and "RouletteIP" are used.
    std::string ClientIP;
    std::string RouletteIP;
    // The last statement text given to SQLExecute ("NONE" after Load).
    std::string LastStatement;
    // Why the last statement that gave up failed (the server's message, or
    // "no database connection"); empty while none has failed.
    std::string LastFailure;
    // Seconds one connect may take; Load reads it from "DBConnectTimeout" when
    // that parameter is set.
    int ConnectTimeout = rtdb::Database::kDefaultConnectTimeout;
    // Milliseconds one call may wait for the server (and a close, the close's
    // own bound): past it the connection is cut and the server taken as silent.
    // Load reads it from "DBCallTimeout" (seconds) when that parameter is set.
    int CallBoundMs = rtdb::Database::kDefaultCallBoundMs;
    // Milliseconds the start-up gives the server to answer its reads (Load
    // reads it from "DBStartTimeout", seconds): between BeginStartUp and
    // EndStartUp a read that got no answer is made again once the server
    // answers, within this bound from BeginStartUp; 0: Load's version read
    // is made once, and there is no start-up.
    int StartupBoundMs = 0;
    // While the server is silent DBConnect does not wait for it either: it
    // takes the connection made aside when there is one (0) and otherwise
    // fails at once (-1). For a service used by a thread that draws frames.
    bool ConnectAsideWhenSilent = false;
    // Raised (no data) when the server falls silent, and again every
    // kSilentReminderMs while calls keep failing for it; empty: none.
    std::string SilentAction;
    // How long past its bound the stop waits for a connect made aside to end
    // (a connect cut at its bound ends within it); past it the connect is
    // left behind.
    std::chrono::milliseconds AsideEndGrace = kAsideEndGrace;

    // While one lives, every call of the service makes one attempt only (a
    // periodic read on the main thread: its next period is its retry).
    class TOneAttempt {
    public:
        explicit TOneAttempt(TGameDBSrvObject* s);
        ~TOneAttempt();
        TOneAttempt(const TOneAttempt&) = delete;
        TOneAttempt& operator=(const TOneAttempt&) = delete;

    private:
        TGameDBSrvObject* srv_;
        bool was_;
    };

    // How SaveClientBets reads the credits on one grid cell of "Bets1", and how
    // RestoreClientBets puts a saved bet back through "GameClient1": installed
    // by the shell's wiring, which knows both classes. Without them both
    // answer -1.
    typedef std::function<int(velmo::TAppModule* bets, int x, int y)> TBetReader;
    typedef std::function<void(velmo::TAppModule* client, int x, int y, int credits)> TBetRestorer;
    static TBetReader ReadBet;
    static TBetRestorer RestoreBet;

    TGameDBSrvObject();
    ~TGameDBSrvObject() override;

    int Load(void* pInitData) override;
    int Unload() override;

    int DBConnect(std::string server, std::string path, std::string user, std::string password) override;
    int DBDisconnect() override;
    bool isConnected() override;

    int GetWinNumberForGame(unsigned long GameID) override;
    int GetWinCreditForGame(std::string ClientAddress, unsigned long GameID) override;
    int IsClientInGame(std::string ClientAddress) override;
    int RegisterClient(std::string ClientAddress, int GameID, int Credit, int Language) override;
    int UnregisterClient(std::string ClientAddress, int GameID) override;
    int SaveClientBets(std::string ClientAddress, int GameID, int CreditsOnTable) override;
    int RestoreClientBets(std::string ClientAddress, int GameID, long* CreditsOnTable, long* BetsTotal) override;
    int EraseClientBets(std::string ClientAddress, int GameID) override;
    int ClientMoneyIN(std::string ClientAddress, long GameID, int MonConvID, double Value, int Confirm,
                      long* Credits) override;
    int ClientMoneyINKeeping(std::string ClientAddress, long GameID, int MonConvID, double Value, int Confirm,
                             long* Credits, const std::string& Name, long Number, const std::string& Text) override;
    int ConfirmMoneyIN(long MoneyID, long* Credits) override;
    int PendingMoneyIN(std::string ClientAddress, std::vector<TPendingMoney>* Out) override;
    int ResolveMoneyIN(long MoneyID, int Outcome, long* Credits) override;
    int SettleBookings(std::string ClientAddress) override;
    int ClientBetsSaved(std::string ClientAddress, int GameID) override;
    bool CommitUnknown() override { return commitUnknown_; }
    long UnansweredMoneyID() override { return unansweredMoneyId_; }
    int MoneyRecordState(std::string ClientAddress, long MoneyID) override;
    // The server is taken as silent: calls fail at once until a connection
    // made aside serves.
    bool IsSilent() const { return silentTick_ != 0; }
    // The server is silent, or this service has no working connection to it:
    // a call that gave up did so for the outage, not for a write conflict.
    bool OutOfService() const;
    double ClientMoneyOut(std::string ClientAddress, long GameID, int MonConvID, long Credits) override;
    double ClientMoneyOutKeeping(std::string ClientAddress, long GameID, int MonConvID, long Credits,
                                 const std::string& Name, long Number, const std::string& Text) override;
    int ClientCreditTransfer(std::string Requester, long GameID, std::string FromAddress, std::string ToAddress,
                             long Amount, int Cashable, bool ForceCommit) override;
    int GetClientCredit(std::string ClientAddress, long GameID, long* Playable, long* Cashable) override;

    int ReadOrAddParamPS(std::string Address, char* Name, long* Number, char* Text, long DefaultNumber,
                         const char* DefaultText, const char* Caption, const char* Description, int Mode) override;
    int _GetParamForIP(std::string Address, std::string Name, long* Number, char* Text, char* Caption,
                       char* Description, long Mode) override;
    int _SetParam(std::string Address, std::string Author, std::string Name, long* Number, const char* Text,
                  const char* Caption, const char* Description, long Mode, bool LogChange) override;
    int _SetParam(std::string Address, std::string Author, std::string Name, long Number, const char* Text,
                  const char* Caption, const char* Description, long Mode, bool LogChange) override;
    int SetParams(std::string Address, std::string Author, const std::vector<TParamRow>& Rows, long Mode,
                  bool LogChange, std::string* Refused) override;
    int StoreParams(std::string Author, std::vector<TStoreRow>& Rows, long Mode,
                    const std::function<bool()>& Cut) override;
    // At most this many rows, and this many declared characters, go to one
    // statement of StoreParams.
    static constexpr size_t kStoreRowsPerStatement = 32;
    static constexpr size_t kStoreCharsPerStatement = 16000;

    int WriteLog(std::string Address, unsigned long GameID, unsigned long LogType, std::string Text) override;

    int LoadLangDesc(void* pLangMessages) override;
    int tmpInsertLangMessage(int MsgID, std::string Text) override;
    int LoadLangMsgs(int LangID, void* pLangMessages) override;

    int LoadWinNums(int Count) override;
    int LoadHotCold(int Count) override;

    int GetCounter(std::string Address, int CounterID, long long* Value, std::string* CountingFrom) override;
    int IncCounter(std::string Address, int CounterID, long Amount) override;
    int ResetCounter(std::string Address, int CounterID) override;
    int DeleteKey(std::string Prefix) override;
    int DeleteParams(std::string Address, const std::vector<std::string>& Names) override;
    int SettleParamWrites(const std::vector<std::string>& Prefixes, std::string Address,
                          const std::vector<std::string>& Names) override;
    int GetGlobalCreditStatus() override;
    int IsMachineRamCleared() override;

    int jReset(std::string JackpotID, std::string& Caption) override;
    int jSetToValue(std::string JackpotID, int ValueCents, std::string& Caption) override;
    int jOnOff(std::string JackpotID, short On, std::string& Caption) override;
    int jGamble(std::string JackpotID, std::string ClientAddress, short Outcome, long Count, long& WinCents,
                std::string& Caption) override;
    int jBet(std::string JackpotID, std::string ClientAddress, long Cents, std::string& Caption) override;
    int jGetStatus(std::string JackpotID, long& PotCents, std::string& Status, long& ClientsIn, long& ClientsOut,
                   long& ClientsWin, long& ClientsTimeout, std::string& Caption) override;

    bool SQLExecute(std::string Statement, const TSqlArgs& Args = TSqlArgs()) override;
    bool StatementExecute(rtdb::Statement* pStatement, std::string Text, const TSqlArgs& Args = TSqlArgs()) override;
    void StartTransaction() override;
    void CommitTransaction() override;
    void RollbackTransaction() override;

    // Reads the schema's DB_VERSION (Load does, once connected): 0 a version
    // this program works with; -1 another one, or no answer (the lines
    // printed tell which).
    int CheckVersion();
    // The station's start-up: a parameter, counter or credit read that gets
    // no answer is made again while the start-up's bound lasts; once one has
    // gone unanswered past it, every later read of the start-up fails at once
    // (a read-or-default call then stores and takes no default).
    void BeginStartUp();
    // Ends the start-up: true when every read of it was answered.
    bool EndStartUp();
    bool StartingUp() const { return startingUp_; }
    // The first read of the start-up that went unanswered past its bound
    // (empty while none did).
    const std::string& StartupUnanswered() const { return startupUnanswered_; }
    // The start-up's reads refused by the database (each named as in the
    // log), in order: an answer, not a silence, so none was made again.
    const std::vector<std::string>& StartupRefused() const { return startupRefused_; }
    // How often a read of the start-up was made again for want of an answer.
    int StartupReadsMadeAgain() const { return startupReadsAgain_; }
    // The last statement that gave up was refused by the database (it
    // answered with an error of its own: a value no column of the read
    // takes, a missing object), not left unanswered nor lost with its
    // connection. Made again it is refused again.
    bool LastRefused() const { return lastRefused_; }
    // The text on one line: a database's message has line feeds in it.
    static std::string OneLine(const std::string& Text);

    // A connect (made aside or not) is still under way.
    bool ConnectingAside() const;

    // The layer objects of this instance (null before the first connection).
    rtdb::Database* Database() { return pDB; }
    rtdb::Transaction* Transaction() { return pTR; }
    // True while the shared transaction is running.
    bool InTransaction() const;

    // The pieces in which WriteLog stores one text: at most 20 of at most 115
    // bytes of the text each, continuation marks CB 87 at the front of every
    // piece but the first and "^" at the end of every piece after which text
    // remains.
    static std::vector<std::string> LogPieces(const std::string& Text);

    // The station's and the table's address as used by the statements.
    std::string OwnAddress();
    std::string TableAddress();

protected:
    // The body of one reading call: runs on a fresh statement (already made on
    // this service's handles); returns the call's result or false when a
    // library error stopped it (the frame then follows the call's rule).
    enum TLibErrorRule { StopRule, RetryRule };
    struct TQuery {
        int result = -4;  // the call's result when no attempt read one (and when it gave up)
        TLibErrorRule rule = StopRule;
        bool commitAlways = false;  // commit after a completed statement even in a caller's transaction
        std::string sql;
        TSqlArgs args;
        std::function<void()> beforeExecute;
        // Fetches and reads; false when a fetch or read failed (cause in the
        // statement). Each attempt starts from `result` as given here.
        std::function<bool(rtdb::Statement&, int&)> read;
    };
    // The result of the attempt that completed (and was stored); the default
    // result when the call gave up or its commit failed, whatever a failed
    // attempt had read before it failed.
    int RunQuery(TQuery& q);
    // A pay-out statement answering RES_MONEY_VALUE: the money paid, 0 refused.
    double MoneyOut(const std::string& sql, TSqlArgs args);
    int MoneyIn(const char* sql, TSqlArgs args, long* Credits);
    int LoadNumberList(const std::string& Sql, int Count, int Column);
    void RetryPause();
    // The retry frame of every statement (see the definition).
    enum TFrameResult { FrameDone, FrameGaveUp, FrameNotStored, FrameCommitUnknown };
    // Kept: a statement kept on this connection, made on the first call (the
    // body prepares it once); without it every attempt gets a fresh one.
    TFrameResult Frame(const std::string& Text, TLibErrorRule Rule, bool CommitAlways, rtdb::Statement* Given,
                       const std::function<bool(rtdb::Statement&)>& Body,
                       std::unique_ptr<rtdb::Statement>* Kept = nullptr);
    void ReleaseHandles();
    void StartedOnEnter(const std::string& Statement);
    // A new database object with this instance's timeout and bounds.
    rtdb::Database* NewDatabase(const std::string& server, const std::string& path, const std::string& user,
                                const std::string& password) const;
    std::string Name() const;
    // Runs one read (What names it in the log) and, in the start-up, makes it
    // again while Answered(its result) is false and the start-up's bound
    // lasts; past it the read is recorded as unanswered. Outside the start-up:
    // the read, once.
    int StartupRead(const std::string& What, const std::function<int()>& Read,
                    const std::function<bool(int)>& Answered);
    static const uint32_t kStartupRetryPauseMs = 200;
    // The stop's deadline has passed (velmo::StopOverdue): no call is made
    // any more; said once in the log.
    bool StopOverdue();
    bool stopOverTold_ = false;
    static const uint32_t kLogStopOver = 0x304;  // money and meters, a warning
    static const int kStopCloseMs = 300;          // a close past the stop's deadline waits no longer
    // The server did not answer (a call cut, a connect that ran out of time).
    void EnterSilence(const std::string& Why);
    void LeaveSilence();
    // Calls fail for want of an answer: the reminder, when one is due.
    void RemindSilence();
    // Takes the connection made aside when it is there (true), or starts one.
    bool TakeAside();
    void StartAside();
    // Waits for the connect made aside no longer than its bound (and a
    // moment for its end): past it the thread is left behind.
    void JoinAside();
    static const uint32_t kLogStartedOnEnter = 0x302;  // money and meters, debug information
    static const uint32_t kLogCloseCut = 0x304;        // money and meters, a warning
    static const int kReconnects = 2;                  // new connections one call may try
    static const uint32_t kReconnectCoolMs = 1000;     // no new connect sooner after a failed one
    static const uint32_t kLogSilence = 0x305;         // money and meters, an error
    static const uint32_t kLogAnswersAgain = 0x303;    // money and meters, information
public:
    static const uint32_t kSilentReminderMs = 4000;
    static const uint32_t kAsideAgainMs = 1000;  // a failed connect aside is made again after this
    static constexpr std::chrono::milliseconds kAsideEndGrace{1000};  // a connect cut at its bound ends within this

protected:
    rtdb::Database* pDB = nullptr;
    rtdb::Transaction* pTR = nullptr;
    std::unique_ptr<rtdb::Statement> betsInsert_;  // the saved-bets insert, prepared once per connection
    velmo::TAppModule* pBets = nullptr;
    velmo::TAppModule* pGameClient = nullptr;
    bool oneAttempt_ = false;
    uint32_t lastConnectFailTick_ = 0;  // when the last connect failed; 0 after a good one
    bool commitUnknown_ = false;
    long unansweredMoneyId_ = 0;   // see UnansweredMoneyID
    uint32_t silentTick_ = 0;      // when the server was found silent; 0 while it answers
    uint32_t silentReminded_ = 0;  // when the silent action was last raised
    struct TAside;                 // a connect made on a thread of its own
    std::shared_ptr<TAside> aside_;
    std::thread asideThread_;
    uint32_t asideFailedTick_ = 0;  // when the last connect aside failed
    bool startingUp_ = false;
    uint32_t startupBegan_ = 0;
    std::string startupUnanswered_;  // see StartupUnanswered
    std::vector<std::string> startupRefused_;  // see StartupRefused
    int startupReadsAgain_ = 0;               // see StartupReadsMadeAgain
    bool lastRefused_ = false;                // see LastRefused
};
