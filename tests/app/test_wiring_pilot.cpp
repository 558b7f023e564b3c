// The screens' database connection ("DBPilot1") in the terminal's wiring:
// loaded from the station's settings and handed to the game automaton, whose
// database states disconnect and reconnect it.
#include <gtest/gtest.h>

#include <memory>

#include "app/wiring/Wiring.h"
#include "db/GameDBSrv.h"
#include "game/GameClientObject.h"
#include "game/GameSA.h"
#include "gui/dbwidgets/DBPilot.h"
#include "support/AppStubs.h"
#include "support/TestDatabase.h"

namespace {
rttest::TestDatabase& Db() {
    static rttest::TestDatabase db(rttest::TestDatabase::Kind::CentralNoSeed);
    return db;
}

struct Modules {
    rttest::ValuesApp app;
    TGameDBSrvObject db;
    TGameClientObject client;
    TDBPilot pilot;
    gamesa::TGameSAPorts ports;
    TGameClient* boundClient = nullptr;
    std::unique_ptr<velmo::TGlue> glue;

    Modules() {
        app.values = {
            {"DBServer", Db().Host()}, {"DBPath", Db().Path()}, {"DBUser", Db().User()}, {"DBPass", Db().Password()}};
        db.Init(&app, "GameDBSrv1", nullptr);
        client.Init(&app, "GameClient1", nullptr);
        wiring::InstallGameSABinder();
    }
};
}  // namespace

TEST(PilotWiring, TheAutomatonDisconnectsAndReconnectsTheScreensConnection) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    Modules m;
    m.pilot.Init(&m.app, "DBPilot1", nullptr);
    m.app.SetParam("", "DBConnectTimeout", "7", false);  // the game's database service uses it too
    ASSERT_EQ(0, m.pilot.Load(nullptr));                 // from DBServer, DBPath, DBUser and DBPass
    ASSERT_EQ(1, m.pilot.Check());
    EXPECT_EQ(7, m.pilot.Database()->ConnectTimeout());
    ASSERT_EQ(0, TGameSA::Binder(m.app, m.ports, m.boundClient, m.glue));
    ASSERT_TRUE(m.ports.db->HasPilot());
    EXPECT_EQ(0, m.ports.db->PilotDisconnect());
    EXPECT_EQ(0, m.pilot.Check());
    EXPECT_EQ(-1, m.ports.db->PilotDisconnect());
    EXPECT_EQ(0, m.ports.db->PilotConnect());
    EXPECT_EQ(1, m.pilot.Check());
}

TEST(PilotWiring, WithoutTheScreensConnectionTheAutomatonSkipsIt) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    Modules m;
    ASSERT_EQ(0, TGameSA::Binder(m.app, m.ports, m.boundClient, m.glue));
    EXPECT_FALSE(m.ports.db->HasPilot());
    EXPECT_EQ(-1, m.ports.db->PilotConnect());
}
