// The bottom bar's world: the generated skins, a fake game client and
// database, a jackpot client without its thread, and scripted driver values.
#pragma once

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <guichan/sdl.hpp>

#include <memory>
#include <string>

#include "../../board/BoardTestSupport.h"
#include "../../board/FakeDBSrv.h"
#include "framework/Seams.h"
#include "game/Bets.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/PanelBase.h"
#include "station/JackpotClient.h"

namespace paneltest {

// Every skin image and the ImageDir parameter resolve under this one directory, built from
// RT_ASSET_DIR at compile time.
const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

// Appends each executed action's name and data pointer, as an integer, to a vector it does not
// own; the fixture points it at actions so Count can tally them.
class Recorder : public velmo::TActionHandler {
public:
    explicit Recorder(std::vector<std::pair<std::string, intptr_t>>* out) : Out(out) {}
    void execute(std::string name, void* data) override { Out->emplace_back(name, reinterpret_cast<intptr_t>(data)); }
    std::vector<std::pair<std::string, intptr_t>>* Out;
};

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        boardtest::Screen();
        clock.Install();
        // Four module names resolve to the fixture's fakes, and any other name gives null.
        guicomp::Hooks().FindModule = [this](const std::string& n) -> void* {
            if (n == "GameClient1")
                return static_cast<TGameClient*>(&client);
            if (n == "GameDBSrv1")
                return static_cast<TGameDBSrv*>(&db);
            if (n == "Bets1")
                return static_cast<TBets*>(&bets);
            if (n == "JackpotClient1")
                return static_cast<TJackpotClient*>(&jackpot);
            return nullptr;
        };
        guicomp::Hooks().LangText = [](int, const std::string& text, int) { return text; };
        guicomp::Hooks().LangImage = [](int, int) -> gcn::Image* { return nullptr; };
        guicomp::Hooks().AppParam = [](const std::string& n) { return n == "ImageDir" ? kSkin : std::string(); };
        guicomp::Hooks().DBParam = [](const std::string&) { return std::string("EUR"); };
        guicomp::Hooks().PlaySound = [](const std::string&) {};
        // The SDL loader must be set before Skin loads anything. The six static images are
        // assigned after ResetModuleStatics, so they are the values panels see.
        loader.reset(new gcn::SDLImageLoader());
        gcn::Image::setImageLoader(loader.get());
        TPanelBase::ResetModuleStatics();
        TPanelBase::ImageDir = kSkin;
        TPanelBase::pimgNormal = Skin("Screen1280_normal.png");
        TPanelBase::pimgHover = Skin("Screen1280_hover.png");
        TPanelBase::pimgDisable = Skin("Screen1280_disable_win.png");
        TPanelBase::pimgNormalTrack = Skin("Track1280_normal.png");
        TPanelBase::pimgHoverTrack = Skin("Track1280_hover.png");
        TPanelBase::pimgDisableTrack = Skin("Track1280_disable_win.png");
        app.SetParam("", "ImageDir", kSkin, false);
        app.SetParam("", "ClientIP", "192.168.0.7", false);
        app.SetParam("", "RouletteIP", "192.168.0.0", false);
        app.SetParam("", "ScreenW", "1280", false);
        app.SetParam("", "ScreenH", "1024", false);
        app.SetParam("", "PLAYSTATION_NUMBER", "7", false);
        app.SetParam("", "ALLOW_MAIN_BALANCE_TOGGLE", "1", false);
        // Bets are tied to the fake client before any panel is built.
        bets.LoadWith(&client, nullptr, nullptr);
        screen.setSize(1280, 1024);
        app.AddActionListener("VirtualCreditDenomiChanged", new Recorder(&actions));
        app.AddActionListener("ToggleTrackMode", new Recorder(&actions));
        app.AddActionListener("ShowHelp", new Recorder(&actions));
    }

    // Each of the six images is deleted and its static nulled, so a later test never meets a freed
    // pointer; the loader is unset before the fixture's unique_ptr destroys it.
    void TearDown() override {
        TPanelBase::ResetModuleStatics();
        for (gcn::SDLImage** s :
             {&TPanelBase::pimgNormal, &TPanelBase::pimgHover, &TPanelBase::pimgDisable, &TPanelBase::pimgNormalTrack,
              &TPanelBase::pimgHoverTrack, &TPanelBase::pimgDisableTrack}) {
            delete *s;
            *s = nullptr;
        }
        gcn::Image::setImageLoader(nullptr);
        guicomp::Hooks() = guicomp::TBridgeHooks();
    }

    // A file that fails to load gives a null image instead of failing here; true hands the surface
    // to the SDLImage to free.
    static gcn::SDLImage* Skin(const std::string& name) {
        SDL_Surface* s = IMG_Load((kSkin + name).c_str());
        return s ? new gcn::SDLImage(s, true) : nullptr;
    }

    // n steps, each moving the fake clock by ms and then polling, so timed tasks and queued
    // actions due in that span run. For example, Turn(41, 100) covers 4100 ms.
    void Turn(int n, uint32_t ms) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(ms);
            app.Poll();
        }
    }

    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& a : actions)
            n += a.first == name;
        return n;
    }

    // The fake clock starts at 10000 ms.
    velmo::FakeClock clock{10000};
    boardtest::TestApp app;
    boardtest::FakeGameClient client;
    boardtest::FakeDBSrv db;
    TBets bets;
    TJackpotClient jackpot;
    std::unique_ptr<gcn::SDLImageLoader> loader;
    gcn::Container screen;
    std::vector<std::pair<std::string, intptr_t>> actions;
};

}  // namespace paneltest
