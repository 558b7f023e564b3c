// A loaded "BoardGraphics1" over solid-colour skins, with the fake game
// client, a real bet table and a fake database service.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BoardTestSupport.h"
#include "FakeDBSrv.h"
#include "board/Skins.h"
#include "board/TBoardGraphics.h"
#include "framework/Seams.h"
#include "game/Bets.h"

namespace boardtest {

// Colours of the six skins.
const RGB kNormal{0, 96, 0}, kHover{248, 248, 0}, kWon{200, 0, 0};
// Track colours are distinct from the three board colours, so a pixel read tells which of the six
// skins was drawn.
const RGB kTrackNormal{0, 64, 32}, kTrackHover{240, 240, 8}, kTrackWon{176, 0, 8};
const RGB kChip{16, 16, 200}, kChipWon{248, 200, 0};

// Appends every executed action's name, with its data pointer as an integer, to a vector that the
// handler does not own.
class RecordingHandler : public velmo::TActionHandler {
public:
    explicit RecordingHandler(std::vector<std::pair<std::string, intptr_t>>* out) : Out(out) {}
    void execute(std::string name, void* data) override { Out->emplace_back(name, reinterpret_cast<intptr_t>(data)); }
    std::vector<std::pair<std::string, intptr_t>>* Out;
};

class BoardFixture : public ::testing::Test {
protected:
    // Order used: the screen is opened first, then the board placement and fake clock, then the
    // image files and skins, then the parameters, and then the modules. Bets are loaded with the
    // fake client before their Init, and the board is inited and loaded last.
    void LoadBoard(bool doubleZero) {
        Screen();
        // The board area is 1280x608 at y 176. TearDown writes the same values back, so every test
        // starts from this placement.
        pbX = 0;
        pbY = 176;
        pbW = 1280;
        pbH = 608;
        clock.Install();
        char tmpl[] = "/tmp/boardtestXXXXXX";
        dir = mkdtemp(tmpl);
        // chip strip: slide 0 standing chip, slide 1 won chip
        SDL_Surface* strip = SolidSurface(45, 94, kChip.r, kChip.g, kChip.b);
        // The strip is 94 pixels tall, holding two 47-pixel slides. Rows 0–46 keep the chip colour
        // and rows 47–93 are refilled with the won-chip colour.
        SDL_Rect second{0, 47, 45, 47};
        SDL_FillRect(strip, &second, SDL_MapRGB(strip->format, kChipWon.r, kChipWon.g, kChipWon.b));
        // The strip is written in BMP format even though the file is named chips.png.
        SDL_SaveBMP(strip, (dir + "/chips.png").c_str());
        SDL_FreeSurface(strip);
        SDL_Surface* cursor = SolidSurface(50, 150, 30, 200, 30);
        SDL_SaveBMP(cursor, (dir + "/CurrentChips.bmp").c_str());
        SDL_FreeSurface(cursor);
        symlink(FontPath().c_str(), (dir + "/BoardChipsFont.ttf").c_str());

        // Full-screen 1280x1024 skins match the screen size. The Disabled looks use the "won"
        // colours.
        skins::Set(skins::Normal, SolidSurface(1280, 1024, kNormal.r, kNormal.g, kNormal.b));
        skins::Set(skins::Hover, SolidSurface(1280, 1024, kHover.r, kHover.g, kHover.b));
        skins::Set(skins::Disabled, SolidSurface(1280, 1024, kWon.r, kWon.g, kWon.b));
        skins::Set(skins::TrackNormal, SolidSurface(1280, 1024, kTrackNormal.r, kTrackNormal.g, kTrackNormal.b));
        skins::Set(skins::TrackHover, SolidSurface(1280, 1024, kTrackHover.r, kTrackHover.g, kTrackHover.b));
        skins::Set(skins::TrackDisabled, SolidSurface(1280, 1024, kTrackWon.r, kTrackWon.g, kTrackWon.b));

        app.SetParam("", "ImageDir", dir + "/", false);
        app.SetParam("", "IS_DOUBLE_ZERO", doubleZero ? "1" : "0", false);
        app.SetParam("", "RouletteIP", "192.168.0.0", false);
        app.SetParam("", "ClientIP", "192.168.0.7", false);
        client.Init(&app, "GameClient1", nullptr);
        db.Init(&app, "GameDBSrv1", nullptr);
        bets.LoadWith(&client, nullptr, nullptr);
        bets.DoubleZero = doubleZero ? 1 : 0;
        bets.Init(&app, "Bets1", nullptr);
        board.Init(&app, "BoardGraphics1", nullptr);
        pBoardGraphics = &board;
        ASSERT_EQ(0, board.Load(nullptr));
        // The handler is registered after the board has loaded. Only OnTableTrackToggle actions
        // land in actions.
        app.AddActionListener("OnTableTrackToggle", new RecordingHandler(&actions));
    }

    void TearDown() override {
        board.Unload();
        pBoardGraphics = nullptr;
        // Each skin surface made in LoadBoard is freed and its slot set to nullptr, so no freed
        // pointer stays in the skin table.
        for (int look = 0; look < skins::LookCount; ++look) {
            if (SDL_Surface* s = skins::Get(skins::TLook(look)))
                SDL_FreeSurface(s);
            skins::Set(skins::TLook(look), nullptr);
        }
        for (const char* f : {"/chips.png", "/CurrentChips.bmp", "/BoardChipsFont.ttf"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
        pbX = 0;
        pbY = 176;
        pbW = 1280;
        pbH = 608;
    }

    // A board point inside the given spot of the shown view that the board's
    // own lookup resolves to that spot.
    bool PointIn(THotSpot* spot, int* px, int* py) {
        // The bounding box of the spot's outline is computed first (1 << 30 and -1 start as the
        // extremes). The snap point is tried before any scan.
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
        for (const auto& p : spot->Outline()) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        const int cx = spot->GetSnapPointX(), cy = spot->GetSnapPointY();
        if (board.getHotSpotGuiXY(cx, cy) == spot) {
            *px = cx;
            *py = cy;
            return true;
        }
        // Scans every second row and column of the box, about a quarter of its points. It returns
        // false when none of them resolves to the spot.
        for (int y = minY; y <= maxY; y += 2)
            for (int x = minX; x <= maxX; x += 2)
                if (board.getHotSpotGuiXY(x, y) == spot) {
                    *px = x;
                    *py = y;
                    return true;
                }
        return false;
    }

    // Each step advances the fake clock by ms and then polls once. For example, Turn(5, 10) makes
    // five polls and moves the clock 50 ms.
    void Turn(int n = 1, uint32_t ms = 2) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(ms);
            app.Poll();
        }
    }

    // The fake clock starts at 5000 ms.
    velmo::FakeClock clock{5000};
    std::string dir;
    TestApp app;
    FakeGameClient client;
    FakeDBSrv db;
    TBets bets;
    TBoardGraphics board;
    std::vector<std::pair<std::string, intptr_t>> actions;
};

}  // namespace boardtest
