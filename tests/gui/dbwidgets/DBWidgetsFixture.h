// Shared by the database-widget and setup-page tests: a pilot on a fresh
// central database, a graphics object that records fills, lines and texts
// with their colours, and a recorder of raised actions.
#pragma once

#include <gtest/gtest.h>

#include <guichan.hpp>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "gui/comp/GuiBridge.h"
#include "gui/dbwidgets/DBPilot.h"
#include "support/StallingRelay.h"
#include "support/TestDatabase.h"

namespace dbwtest {

// One fresh central database per test program.
inline rttest::TestDatabase& Db() {
    static rttest::TestDatabase db(rttest::TestDatabase::Kind::Central);
    return db;
}

// Where a test's pilot connects, with the set-up's connect bound.
inline TDBPilotSettings SettingsOf(const rttest::TestDatabase& db) {
    return TDBPilotSettings{db.Host(), db.Path(), db.User(), db.Password(), rttest::kSetUpConnectSec};
}

// The set-up's bound for every call of a connected pilot (see
// rttest::kSetUpCallMs); a test of a silence shortens it for the step that
// meets the silence.
inline void SetUpBound(TDBPilot& pilot) {
    if (pilot.Database())
        pilot.Database()->SetCallBound(rttest::kSetUpCallMs);
}

// Starts the relay in front of the test program's database and loads the
// pilot through it; true when the pilot is connected.
inline bool LoadThroughRelay(TDBPilot& pilot, rttest::TStallingRelay& relay) {
    if (!relay.StartToServer(Db().Host()))
        return false;
    TDBPilotSettings s = SettingsOf(Db());
    s.server = relay.Server();
    if (pilot.LoadWith(s) != 0 || pilot.Check() != 1)
        return false;
    SetUpBound(pilot);
    return true;
}

// A pilot connected to the test program's database, a station of its own,
// raised actions recorded.
struct TPilotEnv {
    TDBPilot pilot;
    guitest::THooksGuard guard;
    std::vector<std::pair<std::string, std::string>> raised;  // action, attribute
    std::string station;

    void Start() {
        ASSERT_TRUE(Db().Ok()) << Db().Error();
        TDBPilotSettings s = SettingsOf(Db());
        ASSERT_EQ(0, pilot.LoadWith(s));
        ASSERT_EQ(1, pilot.Check());
        SetUpBound(pilot);
        static int next = 30;  // a station of its own for every test of the process
        station = "192.168.0." + std::to_string(next++);
        guicomp::Hooks().RaiseAction = [this](const std::string& name, void* data) {
            raised.emplace_back(name, data ? *static_cast<std::string*>(data) : std::string());
        };
        guicomp::Hooks().AppParam = [](const std::string& name) {
            if (name == "PLAYSTATION_NUMBER")
                return std::string("5");
            if (name == "RouletteIP")
                return std::string("192.168.0.0");
            return std::string();
        };
    }
    std::string Scalar(const std::string& sql) { return Db().Scalar(sql); }
    std::vector<rttest::SqlRow> Query(const std::string& sql) { return Db().Query(sql); }
};

struct TPilotFixture : public ::testing::Test, public TPilotEnv {
    void SetUp() override { Start(); }
};

struct TLine {
    int x1, y1, x2, y2;
    gcn::Color colour;
};
struct TFill {
    gcn::Rectangle r;
    gcn::Color colour;
};
struct TText {
    std::string text;
    int x, y, align;
    gcn::Color colour;
};

// Records what is drawn, in the coordinates the widget passed.
class TRecGraphics : public gcn::Graphics {
public:
    std::vector<TLine> Lines;
    std::vector<TFill> Fills;
    std::vector<TText> Texts;
    gcn::Color Colour;

    void drawImage(const gcn::Image*, int, int, int, int, int, int) override {}
    void drawText(const std::string& text, int x, int y, Alignment a) override {
        Texts.push_back({text, x, y, static_cast<int>(a), Colour});
    }
    void drawPoint(int, int) override {}
    void drawLine(int x1, int y1, int x2, int y2) override { Lines.push_back({x1, y1, x2, y2, Colour}); }
    void drawRectangle(const gcn::Rectangle&) override {}
    void fillRectangle(const gcn::Rectangle& r) override { Fills.push_back({r, Colour}); }
    void setColor(const gcn::Color& c) override { Colour = c; }
    const gcn::Color& getColor() const override { return Colour; }
    void Clear() {
        Lines.clear();
        Fills.clear();
        Texts.clear();
    }
};

inline int Rgb(const gcn::Color& c) {
    return (c.r << 16) | (c.g << 8) | c.b;
}

}  // namespace dbwtest
