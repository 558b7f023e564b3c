// Wiring of the game client and the bet table: adapters from their ports to
// the database service, the meters, the texts, the board and the
// central-server driver, found by instance name through the application.
#include "app/wiring/Wiring.h"

#include <climits>
#include <cstdint>
#include <memory>

#include "board/TBoardGraphics.h"
#include "db/CounterSystem.h"
#include "db/GameDBSrv.h"
#include "db/LangMessages.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "link/zqclientdrv.h"

namespace {

// Serves both as a framework timed task that repeats endlessly at `interval` and as the game's
// handle on it; only the Enabled flag switches it on and off.
class TaskAdapter : public velmo::TtthFunction, public game::ITimedTask {
public:
    TaskAdapter(unsigned interval, bool enabled, std::function<void()> body)
        : velmo::TtthFunction(std::move(body), interval, velmo::ENDLESS) {
        Enabled = enabled ? 1 : 0;
    }
    void SetEnabled(bool enabled) override { Enabled = enabled ? 1 : 0; }
    bool IsEnabled() override { return Enabled != 0; }
    // Sets the last run to now, so the next run comes a full interval later: with a 500 ms
    // interval, a Rearm at tick 1200 puts the next run at about 1700.
    void Rearm() override { LastExecuted = velmo::GetTicks(); }
};

class HostAdapter : public game::IGameHost {
public:
    HostAdapter(velmo::TApplication* app, velmo::TAppModule* lang) : app_(app), lang_(lang) {}
    // Removes each task this adapter added that the application still reports as valid, so none is
    // left holding a body that refers to a dead host.
    ~HostAdapter() override {
        for (TaskAdapter* t : tasks_)
            if (app_->IsTimedTaskValid(t))
                app_->RemoveTimedTask(t, true);
    }
    void GenerateAction(const std::string& name, void* data) override { app_->GenerateAction(name, data); }
    bool HasAction(const std::string& name) override { return app_->GetAction(name) != nullptr; }
    void WriteLog(unsigned type, long gameId, const std::string& text) override {
        app_->WriteLog(type, static_cast<unsigned long>(gameId), text);
    }
    std::string GetParamString(const std::string& address, const std::string& name) override {
        velmo::TAppParam* p = app_->GetParam(address, name, false);
        return p ? p->AsString() : std::string();
    }
    void PlaySound(const char* file) override { app_->PlaySound(file, -1); }
    unsigned Ticks() override { return velmo::GetTicks(); }
    // The random value is bounded by INT_MAX.
    long Random() override { return velmo::Random(INT_MAX); }
    void Delay(unsigned ms) override { velmo::Delay(ms); }
    // The two ints travel in the event's pointer fields, widened through intptr_t; the receiver
    // must cast them back the same way.
    void PostUserEvent(int code, int data1, int data2) override {
        app_->PostSDLUserEvent(code, reinterpret_cast<void*>(static_cast<intptr_t>(data1)),
                               reinterpret_cast<void*>(static_cast<intptr_t>(data2)));
    }
    std::string ClientIP() override { return GetParamString("", "ClientIP"); }
    // An empty or missing "RouletteIP" parameter falls back to a fixed address.
    std::string RouletteIP() override {
        const std::string v = GetParamString("", "RouletteIP");
        return v.empty() ? std::string("192.168.0.0") : v;
    }
    // `lang_` is null for the host built by BindBets, and then the language id is 0.
    int CurrentLanguageId() override {
        if (TLangMessages* lm = dynamic_cast<TLangMessages*>(lang_))
            return lm->CurrentLangID;
        return 0;
    }
    std::string TimeStampString() override { return MyUtils::GetCurrentTimeStampString(); }
    // The adapter is remembered in `tasks_` so the destructor can take it out of the application;
    // the returned pointer is the game's handle to it.
    game::ITimedTask* AddTask(unsigned intervalMs, bool enabled, std::function<void()> body) override {
        TaskAdapter* t = new TaskAdapter(intervalMs, enabled, std::move(body));
        tasks_.push_back(t);
        app_->AddTimedTask(t);
        return t;
    }

private:
    velmo::TApplication* app_;
    velmo::TAppModule* lang_;
    std::vector<TaskAdapter*> tasks_;
};

class DBAdapter : public game::IGameDB {
public:
    explicit DBAdapter(TGameDBSrv* db) : db_(db) {}
    // The name is copied because the service wants a mutable char pointer; no text buffer is
    // passed, so only the number comes back.
    int ReadOrAddParamPS(const std::string& address, const char* name, long* number, long numberDefault,
                         const char* textDefault, const char* caption, const char* description, int group) override {
        std::string n(name);
        return db_->ReadOrAddParamPS(address, &n[0], number, nullptr, numberDefault, textDefault, caption, description,
                                     group);
    }
    int ReadParamInt(const std::string& address, const std::string& name, long* number) override {
        return db_->ReadParamInt(address, name, number);
    }
    long IsClientInGame(const std::string& address) override { return db_->IsClientInGame(address); }
    int RegisterClient(const std::string& address, long gameId, long credit, int languageId) override {
        // The game id and the credit are narrowed from long to int here.
        return db_->RegisterClient(address, static_cast<int>(gameId), static_cast<int>(credit), languageId);
    }
    int UnregisterClient(const std::string& address, long gameId) override {
        return db_->UnregisterClient(address, static_cast<int>(gameId));
    }
    int GetClientCredit(const std::string& address, long gameId, long* playable, long* cashable) override {
        return db_->GetClientCredit(address, gameId, playable, cashable);
    }
    int ClientCreditTransfer(const std::string& address, long gameId, const std::string& from, const std::string& to,
                             long amount, int cashable, int commit) override {
        // Any nonzero `commit` becomes true.
        return db_->ClientCreditTransfer(address, gameId, from, to, amount, cashable, commit != 0);
    }
    // Always reports 0, whatever the service does.
    int StartTransaction() override {
        db_->StartTransaction();
        return 0;
    }
    // -1 when the commit did not go through (the transaction is still open),
    // kCommitUnknown when its answer never came.
    int CommitTransaction() override {
        // An unknown outcome is checked first, so it is reported as kCommitUnknown even if the
        // transaction also still looks open.
        db_->CommitTransaction();
        if (db_->CommitUnknown())
            return game::kCommitUnknown;
        // The open-transaction check works only on the concrete service type; any other
        // implementation reports 0 after a commit whose answer came.
        if (auto* o = dynamic_cast<TGameDBSrvObject*>(db_))
            if (o->InTransaction())
                return -1;
        return 0;
    }
    int BetsCloseStored(const std::string& address, long gameId) override {
        // Bookings must settle to 0 first: a negative answer passes through, a positive one
        // becomes -4 (2 unsettled gives -4), and only 0 goes on to the saved-bets check.
        const int settled = db_->SettleBookings(address);
        if (settled != 0)
            return settled < 0 ? settled : -4;
        return db_->ClientBetsSaved(address, static_cast<int>(gameId));
    }
    int RollbackTransaction() override {
        db_->RollbackTransaction();
        return 0;
    }
    bool OutOfService() override {
        // Any service that is not the concrete type counts as in service.
        auto* o = dynamic_cast<TGameDBSrvObject*>(db_);
        return o && o->OutOfService();
    }
    int SaveClientBets(const std::string& address, long gameId, long balance) override {
        return db_->SaveClientBets(address, static_cast<int>(gameId), static_cast<int>(balance));
    }
    int RestoreClientBets(const std::string& address, long gameId, long* balance, long* total) override {
        return db_->RestoreClientBets(address, static_cast<int>(gameId), balance, total);
    }
    int EraseClientBets(const std::string& address, long gameId) override {
        return db_->EraseClientBets(address, static_cast<int>(gameId));
    }
    int ClientMoneyIN(const std::string& address, long gameId, int kind, double value, int confirm,
                      long* credits) override {
        return db_->ClientMoneyIN(address, gameId, kind, value, confirm, credits);
    }
    int ConfirmMoneyIN(long moneyId, long* credits) override { return db_->ConfirmMoneyIN(moneyId, credits); }
    int ClientMoneyINKeeping(const std::string& address, long gameId, int kind, double value, int confirm,
                             long* credits, const std::string& name, long number, const std::string& text) override {
        return db_->ClientMoneyINKeeping(address, gameId, kind, value, confirm, credits, name, number, text);
    }
    double ClientMoneyOut(const std::string& address, long gameId, int kind, long credits) override {
        return db_->ClientMoneyOut(address, gameId, kind, credits);
    }
    long UnansweredMoneyID() override { return db_->UnansweredMoneyID(); }
    int MoneyRecordState(const std::string& address, long moneyId) override {
        return db_->MoneyRecordState(address, moneyId);
    }
    int ResolveMoneyIN(long moneyId, int outcome, long* credits) override {
        return db_->ResolveMoneyIN(moneyId, outcome, credits);
    }
    double ClientMoneyOutKeeping(const std::string& address, long gameId, int kind, long credits,
                                 const std::string& name, long number, const std::string& text) override {
        return db_->ClientMoneyOutKeeping(address, gameId, kind, credits, name, number, text);
    }

private:
    TGameDBSrv* db_;
};

class MetersAdapter : public game::IMeters {
public:
    explicit MetersAdapter(TCounterSystem* m) : m_(m) {}
    // The counter is read into a long long and copied out only when the read returns 0 and `value`
    // is non-null; the read's code is returned either way.
    int ReadCounter(int id, int64_t* value) override {
        long long v = 0;
        const int r = m_->GetCounter(id, &v, nullptr, true);
        if (r == 0 && value)
            *value = static_cast<int64_t>(v);
        return r;
    }
    int IncrementCounter(int id, unsigned long credits) override {
        return m_->IncrementCounter(id, static_cast<long long>(credits));
    }
    int IncrementBetsCounters(unsigned long credits) override { return m_->IncrementBetsCounters(credits); }
    int IncrementWinsCounters(unsigned long credits) override { return m_->IncrementWinsCounters(credits); }
    int IncrementPayINCounters(unsigned long credits) override { return m_->IncrementPayINCounters(credits); }
    int IncrementPayOUTCounters(unsigned long credits) override { return m_->IncrementPayOUTCounters(credits); }

private:
    TCounterSystem* m_;
};

// Maps the game's board port to the board graphics: the cursor is read from its current bet
// fields, and the chip drawing calls are forwarded.
class BoardAdapter : public game::IBoardView {
public:
    explicit BoardAdapter(TBoardGraphics* b) : b_(b) {}
    int CursorX() override { return b_->CurrentBetX; }
    int CursorY() override { return b_->CurrentBetY; }
    void DrawBet(int x, int y, int v) override { b_->drawBet(x, y, v); }
    void ClrBet(int x, int y) override { b_->clrBet(x, y); }
    void ClearChips() override { b_->clearChips(); }

private:
    TBoardGraphics* b_;
};

// Like the automaton's link, each call uses the static `pServerDriver` as it stands at call time.
class LinkAdapter : public game::IServerLink {
public:
    int SetBetFlag() override { return zqclientdrv::SetBetFlag(TGameClientObject::pServerDriver); }
    int SetCreditOnTableFlag() override { return zqclientdrv::SetCreditOnTableFlag(TGameClientObject::pServerDriver); }
    int SendSMSInfo(const std::string& text) override {
        return zqclientdrv::SendSMSInfo(TGameClientObject::pServerDriver, text);
    }
    int ExecuteBashScriptDetach(const std::string& script) override {
        return zqclientdrv::ExecuteBashScriptDetach(TGameClientObject::pServerDriver, script);
    }
};

// `host` is kept as the concrete type, so its destructor removes the timed tasks when the glue is
// destroyed.
struct ClientGlue : velmo::TGlue {
    std::unique_ptr<HostAdapter> host;
    std::unique_ptr<game::IGameDB> db;
    std::unique_ptr<game::IMeters> meters;
    std::unique_ptr<game::IBoardView> board;
    std::unique_ptr<game::IServerLink> link;
};

struct BetsGlue : velmo::TGlue {
    std::unique_ptr<game::IGameDB> db;
    std::unique_ptr<game::IGameHost> host;
};

// Returns -1 unless all five modules are registered under these names. On success, the ports point
// into the glue, which the caller must keep alive.
int BindGameClient(velmo::TApplication& app, TGameClientPorts& ports, std::unique_ptr<velmo::TGlue>& glue) {
    TGameDBSrv* db = dynamic_cast<TGameDBSrv*>(app.GetModuleByName("GameDBSrv1"));
    TBets* bets = dynamic_cast<TBets*>(app.GetModuleByName("Bets1"));
    velmo::TAppModule* board = app.GetModuleByName("BoardGraphics1");
    velmo::TAppModule* meters = app.GetModuleByName("CounterSystem1");
    velmo::TAppModule* lang = app.GetModuleByName("LangMessages1");
    if (!db || !bets || !board || !meters || !lang)
        return -1;
    auto g = std::make_unique<ClientGlue>();
    g->host.reset(new HostAdapter(&app, lang));
    g->db.reset(new DBAdapter(db));
    // A "CounterSystem1" of another type leaves `meters` empty, and the meters port is then null;
    // the same holds for the board below.
    if (TCounterSystem* cs = dynamic_cast<TCounterSystem*>(meters))
        g->meters.reset(new MetersAdapter(cs));
    if (TBoardGraphics* bg = dynamic_cast<TBoardGraphics*>(board))
        g->board.reset(new BoardAdapter(bg));
    g->link.reset(new LinkAdapter());
    // The bet table is handed over directly: it is a module owned elsewhere, not an adapter held
    // in the glue.
    ports.bets = bets;
    ports.db = g->db.get();
    ports.meters = g->meters.get();
    ports.board = g->board.get();
    ports.link = g->link.get();
    ports.host = g->host.get();
    glue = std::move(g);
    return 0;
}

// Unlike BindGameClient, this binder returns 1 when "GameClient1" or "GameDBSrv1" is missing or of
// another type.
int BindBets(velmo::TApplication& app, TGameClient*& client, game::IGameDB*& db, game::IGameHost*& host,
             std::unique_ptr<velmo::TGlue>& glue) {
    client = dynamic_cast<TGameClient*>(app.GetModuleByName("GameClient1"));
    TGameDBSrv* service = dynamic_cast<TGameDBSrv*>(app.GetModuleByName("GameDBSrv1"));
    if (!client || !service)
        return 1;
    auto g = std::make_unique<BetsGlue>();
    g->db.reset(new DBAdapter(service));
    // No language module is passed, so this host reports language id 0.
    g->host.reset(new HostAdapter(&app, nullptr));
    db = g->db.get();
    host = g->host.get();
    glue = std::move(g);
    return 0;
}

}  // namespace

namespace wiring {

// Both binders must be installed before the game client and the bet table bind their ports.
void InstallGameClientBinders() {
    TGameClientObject::Binder = &BindGameClient;
    TBets::Binder = &BindBets;
}

}  // namespace wiring
