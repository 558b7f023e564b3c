// Test doubles shared by the board and bottom-bar tests: a minimal
// application, a scripted game client and small surfaces and files.
#pragma once

#include <map>
#include <utility>

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/Application.h"
#include "game/GameClient.h"

namespace boardtest {

// Init, Destroy and Run do nothing, so tests drive the application only through parameters,
// listeners and Poll.
class TestApp : public velmo::TApplication {
public:
    int Init() override { return 0; }
    void Destroy() override {}
    void Run() override {}
};

// Opens the dummy video device once per test program (32 bits a pixel);
// with bpp, the display is opened again at that depth when it has another.
inline SDL_Surface* Screen(int bpp = 0) {
    // The screen pointer is static, so SDL and the video mode are set up once and survive from
    // test to test.
    static SDL_Surface* screen = nullptr;
    if (!screen) {
        // An overwrite flag of 0 keeps any driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_NOPARACHUTE);
        screen = SDL_SetVideoMode(1280, 1024, bpp ? bpp : 32, SDL_SWSURFACE);
        if (!TTF_WasInit())
            TTF_Init();
    } else if (bpp && screen->format->BitsPerPixel != bpp) {
        screen = SDL_SetVideoMode(1280, 1024, bpp, SDL_SWSURFACE);
    }
    return screen;
}

// A 32-bit surface with red, green and blue masks and no alpha mask, filled with one colour. The
// caller owns it and frees it with SDL_FreeSurface, as LoadBoard and TearDown do.
inline SDL_Surface* SolidSurface(int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, r, g, b));
    return s;
}

// Reads the raw pixel and converts it with the surface's own format. The offset is y * pitch + x *
// bytes-per-pixel; for a 1280-wide 32-bit surface (pitch 5120), pixel (10, 2) is at byte 10280.
inline void PixelRGB(SDL_Surface* s, int x, int y, Uint8* r, Uint8* g, Uint8* b) {
    SDL_LockSurface(s);
    const int bpp = s->format->BytesPerPixel;
    Uint8* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * bpp;
    Uint32 v = 0;
    // Covers 1-, 2- and 4-byte pixels directly. The default branch assembles a 3-byte pixel with
    // its first byte lowest.
    switch (bpp) {
        case 1:
            v = *p;
            break;
        case 2:
            v = *reinterpret_cast<Uint16*>(p);
            break;
        case 4:
            v = *reinterpret_cast<Uint32*>(p);
            break;
        default:
            v = p[0] | (p[1] << 8) | (p[2] << 16);
            break;
    }
    // The lock is held only around the memory read. SDL_GetRGB needs only the format.
    SDL_UnlockSurface(s);
    SDL_GetRGB(v, s->format, r, g, b);
}

// Ints rather than Uint8, so the fixture's colour constants and the values read from pixels
// compare as plain numbers.
struct RGB {
    int r, g, b;
    bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const RGB& o) const { return !(*this == o); }
};
inline RGB At(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b;
    PixelRGB(s, x, y, &r, &g, &b);
    return RGB{r, g, b};
}

// A fixed system font path. BoardFixture links it into the image directory as BoardChipsFont.ttf.
inline std::string FontPath() {
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// A game client whose answers the test sets and whose bets it records.
class FakeGameClient : public TGameClient {
public:
    // Public fields are the answers that tests set. Calls logs the commands in the order they
    // arrive.
    bool BetsAllowed = true;
    int Compat = 3;
    int Coefficient = 1;
    int PlayCredit = 0, BetCredit = 0, WinCredit = 0, LastBet = 0, LastWin = 0, MaxWin = 0, Lock = 0;
    int ChipValue = 0;
    int CurrentX = 0, CurrentY = 0, LastX = 0, LastY = 0;
    double MoneyPerCredit = 0.05;
    std::vector<std::pair<int, int>> Bets;
    std::vector<std::string> Calls;

    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
    int LockClient(short s) override {
        Calls.push_back("LockClient " + std::to_string(s));
        Lock = s;
        return 0;
    }
    int UnlockClient() override {
        Lock = 0;
        return 0;
    }
    int GetClientLock() override { return Lock; }
    int GetClientLastBet() override { return LastBet; }
    int GetClientLastWin() override { return LastWin; }
    int GetClientMaxPossibleWin() override { return MaxWin; }
    int GetClientBetCredit() override { return BetCredit; }
    int GetClientWinCredit() override { return WinCredit; }
    int GetClientPlayCredit() override { return PlayCredit; }
    int GetClientPlayableCredit() override { return PlayCredit; }
    int GetClientCashableCredit() override { return 0; }
    double CreditToMoney(long c) override { return c * MoneyPerCredit; }
    // The 1e-9 guards truncation against a quotient just below a whole number. For example, 0.15 /
    // 0.05 may come out as 2.999…, and the nudge makes it 3.
    int MoneyToCredit(double m) override { return (int)(m / MoneyPerCredit + 1e-9); }
    // Gives -1 when credits are not a multiple of the coefficient. With Coefficient 5, 10 gives 2
    // and 12 gives -1.
    int CreditToVirtualCredit(long c) override { return (c % Coefficient) ? -1 : (int)(c / Coefficient); }
    int VirtualCreditToCredit(long v) override { return (int)(v * Coefficient); }
    // Every call is logged, but the coefficient changes only for values of 1 or more while
    // BetCredit is 0. With BetCredit 3, "SetCoeff 5" is logged and Coefficient stays as it was.
    void SetVirtualCreditCoefficient(long c) override {
        Calls.push_back("SetCoeff " + std::to_string(c));
        if (c >= 1 && BetCredit == 0)
            Coefficient = (int)c;
    }
    int GetVirtualCreditCoefficient() override { return Coefficient; }
    int WasCreditCoefficientSet() override { return 1; }
    void StartUnattendedPayOUT(int) override {}
    int PayOUT(int, long) override { return 0; }
    int PayIN(int, double, int) override { return 0; }
    int ConfirmPayIN(long) override { return 0; }
    int PrepareForBets() override { return 0; }
    int SaveBets() override { return 0; }
    int RecoverBets() override { return 0; }
    int RestoreBetsCredit(bool) override { return 0; }
    int CalculateWins(int) override { return 0; }
    int RegisterClient(long) override { return 0; }
    int UnregisterClient(long) override { return 0; }
    int SetBettingChipValue(int v) override {
        ChipValue = v;
        Calls.push_back("Chip " + std::to_string(v));
        return 0;
    }
    int GetBettingChipValue() override { return ChipValue; }
    int GetLastBetX() override { return LastX; }
    int GetLastBetY() override { return LastY; }
    int GetCurrentBetX() override { return CurrentX; }
    int GetCurrentBetY() override { return CurrentY; }
    // Credits per cell, kept by the one-argument AddBet from the chip value; a
    // first chip below CellMinimum is raised to it, as the game client does.
    std::map<std::pair<int, int>, int> CellBets;
    int CellMinimum = 0;
    // A cell never bet on reads as 0.
    int GetBet(int x, int y) override {
        auto it = CellBets.find({x, y});
        return it == CellBets.end() ? 0 : it->second;
    }
    int ClrBet(int, int) override { return 0; }
    // The coordinates are recorded even when bets are refused. A refusal returns -10 and leaves
    // CellBets unchanged.
    int AddBet(int x, int y) override {
        Bets.emplace_back(x, y);
        if (!BetsAllowed)
            return -10;
        // For example, with Coefficient 1, ChipValue 2 and CellMinimum 5: the first bet finds 0 +
        // 2 < 5 and puts 5 on the cell. A second bet finds 5 + 2 ≥ 5 and makes it 7.
        int credits = VirtualCreditToCredit(ChipValue);
        int& cell = CellBets[{x, y}];
        if (CellMinimum > 0 && cell + credits < CellMinimum)
            credits = CellMinimum;
        cell += credits;
        return 0;
    }
    // The three-argument form records the coordinates only and adds no credits to CellBets.
    int AddBet(int x, int y, int) override {
        Bets.emplace_back(x, y);
        return 0;
    }
    int BigSeries() override {
        Calls.push_back("BigSeries");
        return 0;
    }
    int ZerroGame() override {
        Calls.push_back("ZerroGame");
        return 0;
    }
    int Orphans() override {
        Calls.push_back("Orphans");
        return 0;
    }
    int Serie58() override {
        Calls.push_back("Serie58");
        return 0;
    }
    // The track commands log their flag as "1" or "0", so tests can tell switching on from
    // switching off.
    int TrackBigSeries(bool t) override {
        Calls.push_back(std::string("TrackBigSeries ") + (t ? "1" : "0"));
        return 0;
    }
    int TrackZerroGame(bool t) override {
        Calls.push_back(std::string("TrackZerroGame ") + (t ? "1" : "0"));
        return 0;
    }
    int TrackOrphans(bool t) override {
        Calls.push_back(std::string("TrackOrphans ") + (t ? "1" : "0"));
        return 0;
    }
    int TrackSerie58(bool t) override {
        Calls.push_back(std::string("TrackSerie58 ") + (t ? "1" : "0"));
        return 0;
    }
    int Lateral(int c, int t) override {
        Calls.push_back("Lateral " + std::to_string(c) + " " + std::to_string(t));
        return 0;
    }
    int SetBetFull() override {
        Calls.push_back("SetBetFull");
        return 0;
    }
    int ClrLastBet() override {
        Calls.push_back("ClrLastBet");
        return 0;
    }
    int ClrBets() override {
        Calls.push_back("ClrBets");
        return 0;
    }
    int MemoryGame() override {
        Calls.push_back("MemoryGame");
        return 0;
    }
    int RepeatBets() override {
        Calls.push_back("RepeatBets");
        return 0;
    }
    int IsPlayerPresent() override { return 1; }
    // DenyBets and AllowBets flip the flag that makes the one-argument AddBet refuse or accept.
    void DenyBets() override { BetsAllowed = false; }
    void AllowBets() override { BetsAllowed = true; }
    bool AreBetsAllowed() override { return BetsAllowed; }
    void ToggleAutoPlay() override {}
    void SetWideBet(int w) override { Calls.push_back("SetWideBet " + std::to_string(w)); }
    // Returns Compat, 3 unless a test changes it.
    int CheckBetsBoardCompatibility() override { return Compat; }
    void PushGameEvent(std::string, void*, int) override {}
    // The event queue always reads as empty.
    int GetGameEvent(int, std::string*, void**, int*) override { return -1; }
    int GetGameEvent(std::string*, void**, int*) override { return -1; }
    TGameEvent* GetGameEvent(int) override { return nullptr; }
    int PopGameEvent() override { return 0; }
    int CountGameEvents() override { return 0; }
};

}  // namespace boardtest
