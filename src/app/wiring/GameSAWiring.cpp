// Wiring of the game automaton: adapters from its ports to the game client,
// the database service, the screens' database connection and the
// central-server driver, found by instance name.
#include "app/wiring/Wiring.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "game/GameClientObject.h"
#include "game/GameSA.h"
#include "gui/dbwidgets/DBPilot.h"
#include "link/zqclientdrv.h"

namespace {

// Adapts the automaton's host port to the application: actions, log lines, parameters, timed
// tasks, action listeners and key events all go to `app_`, which must outlive the adapter.
class HostAdapter : public gamesa::ISAHost {
public:
    explicit HostAdapter(velmo::TApplication* app) : app_(app) {}
    void GenerateAction(const std::string& name, void* data) override { app_->GenerateAction(name, data); }
    void WriteLog(unsigned type, long gameId, const std::string& text) override {
        // The game id is cast from long to unsigned long, so a negative id reaches the log as a
        // large unsigned number.
        app_->WriteLog(type, static_cast<unsigned long>(gameId), text);
    }
    std::string GetParamString(const std::string& name) override {
        // The lookup uses an empty address, and a parameter that does not exist comes back as an
        // empty string rather than an error.
        velmo::TAppParam* p = app_->GetParam("", name, false);
        return p ? p->AsString() : std::string();
    }
    std::string ClientIP() override { return GetParamString("ClientIP"); }
    std::string TimeStampString() override { return MyUtils::GetCurrentTimeStampString(); }
    // The body is wrapped as an EXECUTE_ONCE task that runs once, `delayMs` after it is added.
    void AddOnceTask(unsigned delayMs, std::function<void()> body) override {
        app_->AddTimedTask(velmo::MakeTask(std::move(body), delayMs, velmo::EXECUTE_ONCE));
    }
    // Marked ahtExecuteOnce, so the body runs on the first raise of `name` only; the action's name
    // and data are not passed to it.
    void AddRunOnceListener(const std::string& name, std::function<void()> body) override {
        app_->AddActionListener(
            name, velmo::MakeHandler([body](const std::string&, void*) { body(); }, velmo::ahtExecuteOnce));
    }
    // Unlike AddRunOnceListener, this listener is kept and runs its body on every raise of `name`.
    void AddListener(const std::string& name, std::function<void()> body) override {
        app_->AddActionListener(name, velmo::MakeHandler([body](const std::string&, void*) { body(); }));
    }
    // Posts an Escape key press into the SDL event queue, so it reaches the GUI as if a key had
    // been pressed.
    void PostEscapeKey() override { app_->PostSDLKeyboardEvent(true, SDLK_ESCAPE, KMOD_NONE); }

private:
    velmo::TApplication* app_;
};

// Forwards each client port call to the game client without null checks; BindGameSA only builds it
// after finding "GameClient1".
class ClientAdapter : public gamesa::ISAClient {
public:
    explicit ClientAdapter(TGameClient* c) : c_(c) {}
    int PrepareForBets() override { return c_->PrepareForBets(); }
    void AllowBets() override { c_->AllowBets(); }
    void DenyBets() override { c_->DenyBets(); }
    int SaveBets() override { return c_->SaveBets(); }
    int RecoverBets() override { return c_->RecoverBets(); }
    int RestoreBetsCredit(bool keepBets) override { return c_->RestoreBetsCredit(keepBets); }
    int RepeatBets() override { return c_->RepeatBets(); }
    int CalculateWins(int winNumber) override { return c_->CalculateWins(winNumber); }
    int RegisterClient(long gameId) override { return c_->RegisterClient(gameId); }
    int UnregisterClient(long gameId) override { return c_->UnregisterClient(gameId); }
    // The event text is pushed with null data and 0, so nothing beyond the text goes with it.
    void PushGameEvent(const std::string& text) override { c_->PushGameEvent(text, nullptr, 0); }
    // Writes the client's field directly; no call on the client follows.
    void SetRegisteredGameID(long gameId) override { c_->RegisteredGameID = gameId; }

private:
    TGameClient* c_;
};

// Forwards the automaton's database port to the database service; `pilot_` is optional, while
// `db_` is always set by BindGameSA.
class DBAdapter : public gamesa::ISADatabase {
public:
    DBAdapter(TGameDBSrv* db, TDBPilot* pilot) : db_(db), pilot_(pilot) {}
    int IsClientInGame(const std::string& address) override { return db_->IsClientInGame(address); }
    int GetWinNumberForGame(long gameId) override {
        return db_->GetWinNumberForGame(static_cast<unsigned long>(gameId));
    }
    int GetWinCreditForGame(const std::string& address, long gameId) override {
        return db_->GetWinCreditForGame(address, static_cast<unsigned long>(gameId));
    }
    long ReadOrAddParamPS(const std::string& address, const char* name, long numberDefault, const char* caption,
                          const char* description, int group) override {
        // The service takes a mutable char pointer for the name, so it is copied into a local
        // string first.
        std::string n(name);
        long number = numberDefault;
        // Receives the parameter's text, which this port does not return; it is sized to the
        // service's PARAM_TEXT_SIZE.
        char text[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
        // Any negative answer falls back to the default, so with numberDefault 30 and a service
        // error the caller gets 30, just as when the row was newly added.
        if (db_->ReadOrAddParamPS(address, &n[0], &number, text, numberDefault, "", caption, description, group) < 0)
            return numberDefault;
        return number;
    }
    int SettleBookings(const std::string& address) override { return db_->SettleBookings(address); }
    int DBDisconnect() override { return db_->DBDisconnect(); }
    int DBConnect(const std::string& server, const std::string& path, const std::string& user,
                  const std::string& password) override {
        return db_->DBConnect(server, path, user, password);
    }
    // The screens' own connection ("DBPilot1"); a terminal without it skips these.
    bool HasPilot() override { return pilot_ != nullptr; }
    // -1 stands for "no pilot"; HasPilot lets the automaton tell this apart beforehand.
    int PilotDisconnect() override { return pilot_ ? pilot_->dbDisconnect() : -1; }
    int PilotConnect() override { return pilot_ ? pilot_->dbConnect() : -1; }

private:
    TGameDBSrv* db_;
    TDBPilot* pilot_;
};

// Each call reads the static `pServerDriver` at call time, so the link follows whatever driver the
// game client holds then.
class LinkAdapter : public gamesa::ISALink {
public:
    short GamePhase() override { return zqclientdrv::GamePhase(TGameClientObject::pServerDriver); }
    long GameID() override { return zqclientdrv::GameID(TGameClientObject::pServerDriver); }
    short WinNumber() override { return zqclientdrv::GameWinNumber(TGameClientObject::pServerDriver); }
    bool IsLinkOK() override { return zqclientdrv::IsServerCommunicationOK(TGameClientObject::pServerDriver); }
    void SetGamePollTime(unsigned ms) override { zqclientdrv::SetGamePollTime(TGameClientObject::pServerDriver, ms); }
};

// Owns the four adapters; the ports hold only raw pointers into them, so the ports are valid only
// while this glue lives.
struct SAGlue : velmo::TGlue {
    std::unique_ptr<gamesa::ISAHost> host;
    std::unique_ptr<gamesa::ISAClient> client;
    std::unique_ptr<gamesa::ISADatabase> db;
    std::unique_ptr<gamesa::ISALink> link;
};

// Fails with -1 when "GameClient1" or "GameDBSrv1" is missing or of another type. `client` is
// written before that check, so it may be set even on failure.
int BindGameSA(velmo::TApplication& app, gamesa::TGameSAPorts& ports, TGameClient*& client,
               std::unique_ptr<velmo::TGlue>& glue) {
    client = dynamic_cast<TGameClient*>(app.GetModuleByName("GameClient1"));
    TGameDBSrv* db = dynamic_cast<TGameDBSrv*>(app.GetModuleByName("GameDBSrv1"));
    if (!client || !db)
        return -1;
    // The adapters are all built before any port is written, so on failure the ports stay
    // untouched.
    auto g = std::make_unique<SAGlue>();
    g->host.reset(new HostAdapter(&app));
    g->client.reset(new ClientAdapter(client));
    // "DBPilot1" is optional: when it is missing, the cast yields null and the pilot calls answer
    // -1.
    g->db.reset(new DBAdapter(db, dynamic_cast<TDBPilot*>(app.GetModuleByName("DBPilot1"))));
    g->link.reset(new LinkAdapter());
    ports.host = g->host.get();
    ports.client = g->client.get();
    ports.db = g->db.get();
    ports.link = g->link.get();
    // Ownership of the adapters passes to the caller's glue; the caller must keep it as long as
    // the ports are used.
    glue = std::move(g);
    return 0;
}

}  // namespace

namespace wiring {

void InstallGameSABinder() {
    // From here on, the automaton binds its ports through BindGameSA.
    TGameSA::Binder = &BindGameSA;
}

}  // namespace wiring
