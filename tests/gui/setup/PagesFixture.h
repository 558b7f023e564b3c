// The setup pages against a fresh central database: the GUI's pilot, the
// game database service, loaded languages, a money conversion of the game
// client, the shared message box, and an application for parameters and tasks.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "db/GameDBSrv.h"
#include "devices/AdminKeySystem.h"
#include "db/LangMessages.h"
#include "game/GameClientObject.h"
#include "gui/comp/GuiBridge.h"
#include "gui/dbwidgets/DBPilot.h"
#include "gui/setup/SetupBase.h"
#include "station/JackpotClient.h"
#include "support/ModuleTestApp.h"
#include "support/StallingRelay.h"
#include "support/TestDatabase.h"

namespace pagetest {

const std::string kTableIP = "192.168.0.0";
const std::string kMasterIP = "192.168.0.254";
const std::string kStationIP = "192.168.0.7";

inline rttest::TestDatabase& Central() {
    static rttest::TestDatabase db(rttest::TestDatabase::Kind::Central);
    return db;
}

// The application of the tests, with the persistent parameter stores recorded;
// while silent, every store gets no answer (it stays queued).
struct TPagesApp : linktest::LinkTestApp {
    std::vector<std::vector<std::string>> stored;  // address, name, value
    bool silent = false;
    bool unanswered = false;                       // reads of parameters get no answer
    bool OnRequestValue(std::string address, std::string name, std::string& value, std::string& caption,
                        std::string& description) override {
        if (unanswered) {
            RequestFailed();
            return false;
        }
        return LinkTestApp::OnRequestValue(address, name, value, caption, description);
    }
    void OnStoreValue(std::string address, std::string name, std::string value, std::string, std::string,
                      bool) override {
        if (silent)
            return StoreFailed();
        stored.push_back({address, name, value});
    }
};

struct TPagesFixture : public ::testing::Test {
    guitest::THooksGuard guard;
    TPagesApp* app = nullptr;
    TDBPilot pilot;
    TGameDBSrvObject* srv = nullptr;  // "GameDBSrv1", registered in the application
    TLangMessages lang;
    TGameClientObject money;  // only its conversion is used
    std::map<std::string, void*> modules;
    gcn::Container top;
    guitest::TFakeFont font{16};
    std::unique_ptr<TMessageBox> box;

    // The jackpot "GOLD" read through the pages' database service, registered
    // with the admin key system given; money shown in EUR.  The client is the
    // caller's to delete until its Init registers it in the application.
    TJackpotClient* AddJackpotClient(TAdminKeySystem* keys) {
        app->SetParam("", "BILL_CURRENCY", "EUR", false);
        TJackpotClient* jc = new TJackpotClient();
        jc->JackpotID = "GOLD";
        jc->pGameDBSrv = srv;
        modules["AdminKeySystem1"] = keys;
        modules["JackpotClient1"] = jc;
        return jc;
    }

    void SetUp() override {
        ASSERT_TRUE(Central().Ok()) << Central().Error();
        app = new TPagesApp();
        for (const auto& p : std::vector<std::pair<std::string, std::string>>{{"ClientIP", kStationIP},
                                                                              {"RouletteIP", kTableIP},
                                                                              {"MasterIP", kMasterIP},
                                                                              {"PLAYSTATION_NUMBER", "7"},
                                                                              {"PlaystationName", "Playboard 7"},
                                                                              {"IS_DOUBLE_ZERO", "0"},
                                                                              {"DBServer", Central().Host()}})
            app->SetParam("", p.first, p.second, false);
        ASSERT_EQ(0, pilot.LoadWith({Central().Host(), Central().Path(), Central().User(), Central().Password(),
                                     rttest::kSetUpConnectSec}));
        ASSERT_NE(nullptr, pilot.Database());
        pilot.Database()->SetCallBound(rttest::kSetUpCallMs);
        srv = new TGameDBSrvObject();
        srv->DBServer = Central().Host();
        srv->DBPath = Central().Path();
        srv->DBUser = Central().User();
        srv->DBPass = Central().Password();
        srv->ClientIP = kStationIP;
        srv->RouletteIP = kTableIP;
        srv->ConnectTimeout = rttest::kSetUpConnectSec;
        srv->CallBoundMs = rttest::kSetUpCallMs;
        ASSERT_EQ(0, srv->Init(app, "GameDBSrv1", reinterpret_cast<void*>(1)));
        lang.AddDescriptor(11, "English");
        lang.AddDescriptor(12, "Deutsch");
        money.CurrencyToCredit = 1;
        money.CreditToCurrency = 100;
        modules = {{"DBPilot1", &pilot},
                   {"GameDBSrv1", static_cast<TGameDBSrv*>(srv)},
                   {"LangMessages1", &lang},
                   {"GameClient1", static_cast<TGameClient*>(&money)}};
        TPanelBase::ResetModuleStatics();
        TPanelBase::ImageDir = "/nonexistent/";
        guicomp::Hooks().FindModule = [this](const std::string& n) -> void* {
            auto it = modules.find(n);
            return it == modules.end() ? nullptr : it->second;
        };
        guicomp::Hooks().LangText = [](int, const std::string& text, int) { return text; };
        guicomp::Hooks().PlaySound = [](const std::string&) {};
        guicomp::Hooks().RaiseAction = [](const std::string&, void*) {};
        gcn::Widget::setGlobalFont(&font);
        top.setSize(1024, 768);
        box.reset(new TMessageBox(&top, 0, 0, 858, 189, 1, 5, nullptr, &font, 10));
        TMenuPanelBase::pMessageBox = box.get();
    }
    void TearDown() override {
        TMenuPanelBase::pMessageBox = nullptr;
        if (box)
            top.remove(box.get());
        box.reset();
        gcn::Widget::setGlobalFont(nullptr);
        TPanelBase::ResetModuleStatics();
        TPanelBase::ImageDir.clear();
        if (app) {
            // A module may take others with it (the jackpot client its database service).
            for (auto* m : std::vector<velmo::TAppModule*>(app->ModuleList.begin(), app->ModuleList.end()))
                if (std::find(app->ModuleList.begin(), app->ModuleList.end(), m) != app->ModuleList.end())
                    m->Destroy();
            delete app;
        }
    }

    // The pages' connection made again through a relay that the test can
    // silence, with short bounds.
    void PilotThrough(rttest::TStallingRelay& relay) {
        ASSERT_TRUE(relay.StartToServer(Central().Host()));
        pilot.Unload();
        ASSERT_EQ(0, pilot.LoadWith({relay.Server(), Central().Path(), Central().User(), Central().Password(),
                                     rttest::kSetUpConnectSec}));
        ASSERT_EQ(1, pilot.Check());
        pilot.Database()->SetCallBound(400);
        pilot.Database()->SetConnectTimeout(1);
    }
    // Waits (bounded) until the pages' connection serves again.
    bool PilotServes() {
        for (int i = 0; i < 200; ++i) {
            void* st = pilot.dbCreateStatement();
            const bool ok = pilot.dbExecuteSQL("select 1 from RDB$DATABASE", st) == 0;
            pilot.dbCommitTR();
            pilot.dbDestroyStatement(st);
            if (ok)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // What the message box shows, rows 1 to 3.
    std::vector<std::string> Box() {
        return {box->GetCell(0, 1)->getCaption(), box->GetCell(0, 2)->getCaption(), box->GetCell(0, 3)->getCaption()};
    }
    // NUM_VALUE (or another column) of a stored row; "<none>" without one.
    std::string Stored(const std::string& address, const std::string& name, const char* column = "NUM_VALUE") {
        const auto rows =
            Central().Query(std::string("select ") + column + " V from CONFIGURATION where CLIENT_IP = '" + address +
                            "' and ATTR_NAME = '" + name + "';");
        return rows.empty() ? std::string("<none>") : rows[0]["V"];
    }
    void Row(const std::string& address, const std::string& name, const std::string& number, const std::string& text) {
        ASSERT_TRUE(Central()
                        .RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) "
                                "values ('" +
                                address + "', '" + name + "', " + number + ", '" + text +
                                "') matching (CLIENT_IP, ATTR_NAME);")
                        .Ok());
    }
    // Types a text into an edit field as the keys would.
    static void Type(TDBEdit* edit, const std::string& text) {
        edit->setText(text);
        edit->pParam->setNumValue(text);
        edit->pParam->setStringValue(text);
    }
    // Every editor row of a page: parameter and owner address, in order.
    static std::vector<std::pair<std::string, std::string>> Rows(const TSetupBase& page) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const TDBParam* p : page.Params)
            rows.emplace_back(p->AttrName, p->ClientKey);
        return rows;
    }
    // The choices of a chooser as caption, value text and id.
    struct TSeen {
        std::string caption, value;
        int id;
        bool operator==(const TSeen& o) const { return caption == o.caption && value == o.value && id == o.id; }
    };
    static std::vector<TSeen> Choices(const TParamSlideValue* c) {
        std::vector<TSeen> out;
        for (const TValueDescriptor* v : c->Values)
            out.push_back({v->Caption, v->Value, v->Id});
        return out;
    }
    static std::vector<int> Ids(const TParamSlideValue* c) {
        std::vector<int> out;
        for (const TValueDescriptor* v : c->Values)
            out.push_back(v->Id);
        return out;
    }
    static std::vector<std::string> Captions(const TParamSlideValue* c) {
        std::vector<std::string> out;
        for (const TValueDescriptor* v : c->Values)
            out.push_back(v->Caption);
        return out;
    }
};

inline std::ostream& operator<<(std::ostream& o, const TPagesFixture::TSeen& s) {
    return o << "{" << s.caption << "," << s.value << "," << s.id << "}";
}

}  // namespace pagetest
