// Binds the game client and the bet table to the real modules, found by
// instance name through the application.
#include <climits>
#include <cstdint>
#include <memory>

#ifdef RT_GAME_WITH_BOARD
#include "board/TBoardGraphics.h"
#endif
#ifdef RT_GAME_WITH_DB
#include "db/GameDBSrv.h"
#endif
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#ifdef RT_GAME_WITH_LINK
#include "link/zqclientdrv.h"
#endif

#if defined(RT_GAME_WITH_DB) && __has_include("db/CounterSystem.h")
#include "db/CounterSystem.h"
// GAME_HAVE_COUNTERS is defined only in a database build where the counter header is present. The
// meters adapter and its binding in Load compile only then. GAME_HAVE_LANG below gates the
// language lookup in the same way.
#define GAME_HAVE_COUNTERS 1
#endif
#if defined(RT_GAME_WITH_DB) && __has_include("db/LangMessages.h")
#include "db/LangMessages.h"
#define GAME_HAVE_LANG 1
#endif

void* TGameClientObject::pServerDriver = nullptr;

namespace {

// Wraps a std::function as an endless framework timed task. It is also handed to the game code as
// game::ITimedTask, so enabling and rearming act on the inherited Enabled and LastExecuted fields.
class TaskAdapter : public velmo::TTimedTaskHandler, public game::ITimedTask {
public:
    TaskAdapter(unsigned interval, bool enabled, std::function<void()> body)
        : velmo::TTimedTaskHandler(interval, velmo::ENDLESS), body_(std::move(body)) {
        Enabled = enabled ? 1 : 0;
        // Stamping LastExecuted with the current ticks is what Rearm does too, so a new task
        // starts as if it had just run.
        LastExecuted = velmo::GetTicks();
    }
    void execute(void*) override {
        // The body runs only while the task is enabled and holds a callable. A disabled task stays
        // registered and is skipped on each call.
        if (Enabled && body_)
            body_();
    }
    void SetEnabled(bool enabled) override { Enabled = enabled ? 1 : 0; }
    bool IsEnabled() override { return Enabled != 0; }
    void Rearm() override { LastExecuted = velmo::GetTicks(); }

private:
    std::function<void()> body_;
};

// Forwards each game::IGameHost call to app_. It also keeps the raw pointer of every task made
// through AddTask in tasks_, so it can remove them later.
class HostAdapter : public game::IGameHost {
public:
    HostAdapter(velmo::TApplication* app, velmo::TAppModule* lang) : app_(app), lang_(lang) {}
    // Removes from the application every task this adapter added that the application still
    // reports valid, so no task body runs once the host is gone. Tasks already invalid are left
    // alone.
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
    long Random() override { return velmo::Random(INT_MAX); }
    void Delay(unsigned ms) override { velmo::Delay(ms); }
    void PostUserEvent(int code, int data1, int data2) override {
        // Each int is widened to intptr_t and reinterpreted as void*, so the receiver has to cast
        // back the same way to read the values.
        app_->PostSDLUserEvent(code, reinterpret_cast<void*>(static_cast<intptr_t>(data1)),
                               reinterpret_cast<void*>(static_cast<intptr_t>(data2)));
    }
    std::string ClientIP() override { return GetParamString("", "ClientIP"); }
    std::string RouletteIP() override {
        const std::string v = GetParamString("", "RouletteIP");
        // An empty or unset RouletteIP parameter yields a fixed default address rather than an
        // empty string.
        return v.empty() ? std::string("192.168.0.0") : v;
    }
    int CurrentLanguageId() override {
#ifdef GAME_HAVE_LANG
        // lang_ is null for the host that TBets::Load builds, and the cast fails for a module of
        // another type. In either case the id falls back to 0.
        if (TLangMessages* lm = dynamic_cast<TLangMessages*>(lang_))
            return lm->CurrentLangID;
#endif
        return 0;
    }
    std::string TimeStampString() override {
        return MyUtils::GetCurrentTimeStampString();
    }
    game::ITimedTask* AddTask(unsigned intervalMs, bool enabled, std::function<void()> body) override {
        // The task is recorded in tasks_ and registered with the application. The returned pointer
        // stays usable only until this host's destructor removes the task.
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

#ifdef RT_GAME_WITH_DB
// Forwards game::IGameDB calls to the TGameDBSrv module, narrowing long game ids, credits and
// balances to int wherever the module takes int.
class DBAdapter : public game::IGameDB {
public:
    explicit DBAdapter(TGameDBSrv* db) : db_(db) {}
    int ReadOrAddParamPS(const std::string& address, const char* name, long* number, long numberDefault,
                         const char* textDefault, const char* caption, const char* description, int group) override {
        // The name is copied into a local string so that the module receives a writable char*.
        std::string n(name);
        return db_->ReadOrAddParamPS(address, &n[0], number, nullptr, numberDefault, textDefault, caption, description,
                                     group);
    }
    long GetParamIntForIP(const std::string& address, const std::string& name) override {
        return db_->GetParamIntForIP(address, name);
    }
    long IsClientInGame(const std::string& address) override { return db_->IsClientInGame(address); }
    int RegisterClient(const std::string& address, long gameId, long credit, int languageId) override {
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
        return db_->ClientCreditTransfer(address, gameId, from, to, amount, cashable, commit != 0);
    }
    // StartTransaction, and RollbackTransaction below, ignore what the module returns and report
    // 0.
    int StartTransaction() override {
        db_->StartTransaction();
        return 0;
    }
    // -1 when the commit did not go through (the transaction is still open).
    int CommitTransaction() override {
        db_->CommitTransaction();
        // Only a TGameDBSrvObject can be asked whether the transaction is still open after the
        // commit. For any other TGameDBSrv the commit is reported as 0.
        if (auto* o = dynamic_cast<TGameDBSrvObject*>(db_))
            if (o->InTransaction())
                return -1;
        return 0;
    }
    int RollbackTransaction() override {
        db_->RollbackTransaction();
        return 0;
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
    double ClientMoneyOut(const std::string& address, long gameId, int kind, long credits) override {
        return db_->ClientMoneyOut(address, gameId, kind, credits);
    }

private:
    TGameDBSrv* db_;
};
#endif

#ifdef GAME_HAVE_COUNTERS
// GetCounter passes nullptr and true as the extra arguments of TCounterSystem::GetCounter and
// widens the result to int64_t.
class MetersAdapter : public game::IMeters {
public:
    explicit MetersAdapter(TCounterSystem* m) : m_(m) {}
    int64_t GetCounter(int id) override { return static_cast<int64_t>(m_->GetCounter(id, nullptr, true)); }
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
#endif

#ifdef RT_GAME_WITH_BOARD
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
#endif

#ifdef RT_GAME_WITH_LINK
// Holds no state. Each call hands the static TGameClientObject::pServerDriver to the zqclientdrv
// function of the same name, using whatever pointer is stored there at that moment.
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
#endif

// Owns the adapters made by one TGameClientObject::Load. The ports passed to LoadWith hold raw
// pointers into it, so it lives until Unload deletes it. meters, board and link stay null when
// their build option is off or the module has another type.
struct ClientGlue {
    std::unique_ptr<HostAdapter> host;
    std::unique_ptr<game::IGameDB> db;
    std::unique_ptr<game::IMeters> meters;
    std::unique_ptr<game::IBoardView> board;
    std::unique_ptr<game::IServerLink> link;
};

velmo::TApplication* AppOf(velmo::TAppModule* m) {
    // A module without its own application pointer falls back to the global velmo::pApp. The
    // result is null only if both are null.
    return m->pApplication ? m->pApplication : velmo::pApp;
}

}  // namespace

int TGameClientObject::Load(void*) {
    velmo::TApplication* app = AppOf(this);
    // Without an application, or in any build without the database, Load fails with -1 before
    // anything is created.
    if (!app)
        return -1;
#ifndef RT_GAME_WITH_DB
    return -1;
#else
    TGameDBSrv* db = dynamic_cast<TGameDBSrv*>(app->GetModuleByName("GameDBSrv1"));
    TBets* bets = dynamic_cast<TBets*>(app->GetModuleByName("Bets1"));
    velmo::TAppModule* board = app->GetModuleByName("BoardGraphics1");
    velmo::TAppModule* meters = app->GetModuleByName("CounterSystem1");
    velmo::TAppModule* lang = app->GetModuleByName("LangMessages1");
    // All five named modules must exist, even though meters and board may yield no adapter and
    // lang is only read for the language id. Any missing module fails Load before anything is
    // allocated.
    if (!db || !bets || !board || !meters || !lang)
        return -1;
    ClientGlue* glue = new ClientGlue();
    glue->host.reset(new HostAdapter(app, lang));
    glue->db.reset(new DBAdapter(db));
#ifdef GAME_HAVE_COUNTERS
    if (TCounterSystem* cs = dynamic_cast<TCounterSystem*>(meters))
        glue->meters.reset(new MetersAdapter(cs));
#endif
#ifdef RT_GAME_WITH_BOARD
    if (TBoardGraphics* bg = dynamic_cast<TBoardGraphics*>(board))
        glue->board.reset(new BoardAdapter(bg));
#endif
#ifdef RT_GAME_WITH_LINK
    glue->link.reset(new LinkAdapter());
#endif
    // pGlue is set before LoadWith runs, so the object holds the adapters and Unload releases them
    // even when LoadWith returns a failure.
    pGlue = glue;
    TGameClientPorts ports;
    ports.bets = bets;
    ports.db = glue->db.get();
    ports.meters = glue->meters.get();
    ports.board = glue->board.get();
    ports.link = glue->link.get();
    ports.host = glue->host.get();
    return LoadWith(ports);
#endif
}

int TGameClientObject::Unload() {
    // The tasks call back into this object: they go with it.
    pAutoPlayTask = nullptr;
    pLateralResetTask = nullptr;
    // Deleting the glue runs the HostAdapter destructor, which removes the tasks it created from
    // the application. After that no task body calls into this object.
    delete static_cast<ClientGlue*>(pGlue);
    pGlue = nullptr;
    pHost = nullptr;
    pLink = nullptr;
    pBoard = nullptr;
    return 0;
}

int TBets::Load(void*) {
    velmo::TApplication* app = AppOf(this);
    if (!app)
        return 1;
#ifndef RT_GAME_WITH_DB
    return 1;
#else
    TGameClient* client = dynamic_cast<TGameClient*>(app->GetModuleByName("GameClient1"));
    TGameDBSrv* db = dynamic_cast<TGameDBSrv*>(app->GetModuleByName("GameDBSrv1"));
    if (!client || !db)
        return 1;
    // A repeated Load replaces the adapters. The previous pair is deleted first, which does
    // nothing on the first Load while both are null, and then new ones are made.
    delete pOwnedDB;
    delete pOwnedHost;
    pOwnedDB = new DBAdapter(db);
    // This host has no language module, so its CurrentLanguageId answers 0. The tasks it adds are
    // removed when pOwnedHost is deleted.
    pOwnedHost = new HostAdapter(app, nullptr);
    return LoadWith(client, pOwnedDB, pOwnedHost);
#endif
}
