// "Playboard1": touches and bet keys turned into bets.
#include "board/TPlayboard.h"

#include <SDL.h>

#include "board/TBoardGraphics.h"
#include "board/THotSpot.h"
#include "db/GameDBSrv.h"
#include "framework/Seams.h"
#include "game/GameClient.h"

namespace {
// Reads a per-station parameter by the station's address and adds it with the default when it is
// missing; a failed read gives the default. snprintf cuts a name longer than PARAM_NAME_MAX to
// that length.
long ReadStationParam(TGameDBSrv* db, const std::string& address, const char* name, long def, const char* caption,
                      const char* description) {
    long value = def;
    char key[TGameDBSrv::PARAM_NAME_MAX + 1];
    snprintf(key, sizeof key, "%s", name);
    if (db->ReadOrAddParamPS(address, key, &value, nullptr, def, nullptr, caption, description, 14) < 0)
        value = def;
    return value;
}
}  // namespace

// Fails with -1 unless all three modules are found by name, so the other methods can rely on
// pGameClient and pBoard once loading has succeeded.
int TPlayboard::Load(void*) {
    if (!pApplication)
        return -1;
    pGameClient = dynamic_cast<TGameClient*>(pApplication->GetModuleByName("GameClient1"));
    pBoard = dynamic_cast<TBoardGraphics*>(pApplication->GetModuleByName("BoardGraphics1"));
    TGameDBSrv* db = dynamic_cast<TGameDBSrv*>(pApplication->GetModuleByName("GameDBSrv1"));
    if (!pGameClient || !pBoard || !db)
        return -1;

    const std::string address = pApplication->GetParam("", "ClientIP", false)->AsString();
    BetDelay = (int)ReadStationParam(
        db, address, "TOUCH_BET_DELAY", 60, "Bet delay",
        "Vsake koliko postavimo novo stavo, ce igralec drzi pritisnjeno na touch-u. Glej se parameter "
        "TOUCH_INITIAL_BET_DELAY.");
    InitialBetDelay =
        (int)ReadStationParam(db, address, "TOUCH_INITIAL_BET_DELAY", 700, "Initial bet delay",
                              "Cas po katerem zacnemo z ponavljanjem stave. Glej se parameter TOUCH_BET_DELAY");
    // From the code below, mode 0 highlights on press and bets on release, and mode 1 bets on
    // press and repeats while the touch is held.
    BetMode = (int)ReadStationParam(
        db, address, "TOUCH_BET_MODE", 1, "Fast bet",
        "Nacin kako postavljamo bete s pomocjo touchscreena. 0-place bet on release-button up(normal), 1-place "
        "bet on hold-button down(fastbet)");
    // Clearing the touch state makes the first event after loading count as a change of spot.
    LastBetTicks = 0;
    PressTicks = 0;
    LastPressed = 0;
    pCurrentHotSpot = nullptr;
    return 0;
}

int TPlayboard::Unload() {
    return 0;
}

// Only code 1 with a non-zero arg is handled, and arg is read as an SDL_Event pointer. Returning 1
// means the event was taken. Mouse coordinates are passed on relative to the betting area's
// corner.
int TPlayboard::Ioctl(unsigned int code, unsigned long arg) {
    if (!Enabled || code != 1 || arg == 0)
        return 0;
    const SDL_Event* ev = reinterpret_cast<const SDL_Event*>(arg);
    auto inArea = [](int x, int y) { return x >= pbX && x < pbX + pbW && y >= pbY && y < pbY + pbH; };
    switch (ev->type) {
        case SDL_MOUSEBUTTONDOWN:
            if (inArea(ev->button.x, ev->button.y)) {
                HandleInput(ev->button.x - pbX, ev->button.y - pbY, 1, BetMode, nullptr);
                return 1;
            }
            return 0;
        case SDL_MOUSEBUTTONUP:
            if (inArea(ev->button.x, ev->button.y)) {
                HandleInput(ev->button.x - pbX, ev->button.y - pbY, 0, BetMode, nullptr);
                return 1;
            }
            // A release outside the area only unlights the current spot; it stays remembered, and
            // 0 lets the event go on to other modules.
            if (pCurrentHotSpot)
                pCurrentHotSpot->setNormal();
            return 0;
        case SDL_USEREVENT:
            // These user events carry grid coordinates in data1 and data2. They are taken even
            // when out of range, so rows above 8 and columns above 25 are swallowed without a bet.
            if ((ev->user.code & 0x20001) == 0x20001) {
                const int x = (int)(intptr_t)ev->user.data1;
                const int y = (int)(intptr_t)ev->user.data2;
                if (x <= 25 && y <= 8)
                    HandleKeyInput(x, y);
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

// A key is played as a press followed by a release in mode 0: the press lights the spot and the
// release places exactly one bet. Because the two states differ, neither call is taken for a
// repeat.
int TPlayboard::HandleKeyInput(int x, int y) {
    if (!pBoard)
        return 0;
    THotSpot* spot = pBoard->getHotSpotXY(x, y);
    if (spot) {
        HandleInput(0, 0, 1, 0, spot);
        HandleInput(0, 0, 0, 0, spot);
    }
    return 0;
}

int TPlayboard::HandleInput(int x, int y, int pressed, int mode, THotSpot* spot) {
    if (!pGameClient || !pBoard)
        return 0;
    const uint32_t now = velmo::GetTicks();

    // When bets stop, the lit spot is unlit and forgotten, but handling goes on with the new
    // input.
    if (!pGameClient->AreBetsAllowed() && pCurrentHotSpot) {
        pCurrentHotSpot->setNormal();
        pCurrentHotSpot = nullptr;
    }
    if (!spot) {
        if (x <= pbW && y <= pbH)
            spot = pBoard->getHotSpotGuiXY(x, y);
        // A touch on no spot unlights the last one, and the next touch counts as a new spot.
        if (!spot) {
            if (pCurrentHotSpot)
                pCurrentHotSpot->setNormal();
            pCurrentHotSpot = nullptr;
            return 0;
        }
    }
    pBoard->setCurrent(spot->GridX, spot->GridY);

    // Same spot and same state is a hold; only a press in mode 1 repeats. With the defaults 700
    // and 60, a press at tick 0 bets at once and again at the first event from 700 on; after that
    // a bet comes only when more than 60 ticks have passed since the last one. The unsigned
    // subtraction keeps this working when the tick count wraps.
    if (spot == pCurrentHotSpot && pressed == LastPressed) {
        if ((uint32_t)(now - PressTicks) >= (uint32_t)InitialBetDelay && mode == 1 && pressed == 1 &&
            (uint32_t)(now - LastBetTicks) > (uint32_t)BetDelay) {
            spot->setHighlighted();
            FireSpot(spot);
            LastBetTicks = now;
        }
        return 0;
    }

    // A change of spot or of press state unlights the old spot before the new one is handled.
    LastPressed = pressed;
    if (pCurrentHotSpot)
        pCurrentHotSpot->setNormal();
    if (mode == 0) {
        if (pressed) {
            spot->setHighlighted();
        } else {
            spot->setNormal();
            FireSpot(spot);
        }
    } else if (mode == 1) {
        if (pressed) {
            spot->setHighlighted();
            FireSpot(spot);
        } else {
            spot->setNormal();
        }
    }
    pCurrentHotSpot = spot;
    // Both times restart, so the repeat delay counts from this change.
    PressTicks = LastBetTicks = now;
    return 0;
}

int TPlayboard::setBet(THotSpot* spot) {
    if (!spot || !pGameClient)
        return -1;
    const int x = spot->GridX, y = spot->GridY;
    const int before = pGameClient->GetBet(x, y);
    // The bet is read before and after adding one chip. When the cell grew by more than one chip's
    // worth, the board marks it and redraws it with the new total. For example, with a 5-credit
    // chip, a change from 0 to 10 is marked, while a change from 0 to 5 is not. A chip value of 0
    // or less never marks.
    const int r = pGameClient->AddBet(x, y);
    // More credits on the cell than the chip holds: the game client raised the
    // bet to the cell's minimum; the chip shows it.
    const int chip = pGameClient->VirtualCreditToCredit(pGameClient->GetBettingChipValue());
    const int after = pGameClient->GetBet(x, y);
    if (r == 0 && pBoard && chip > 0 && after - before > chip) {
        pBoard->markRaised(x, y);
        pBoard->drawBet(x, y, pGameClient->CreditToVirtualCredit(after));
    }
    return r;
}

int TPlayboard::FireSpot(THotSpot* spot) {
    const bool doubleZero = pBoard && pBoard->IsDoubleZero();
    // Row 10 holds the racetrack cells. On a double-zero wheel only cells 21 to 23 are series
    // bets. On the other wheel, cells 11 to 14 call with true, cells 16, 17 and 19 to 22 call with
    // false, and the rest of the row becomes plain bets. pGameClient was already checked by
    // HandleInput.
    if (spot->GridY == 10) {
        if (doubleZero) {
            // The double-zero racetrack has three bands, one per series; its
            // cell (11, 10) is the neighbour split of 2 and 0 like any other.
            switch (spot->GridX) {
                case 21:
                    return pGameClient->TrackOrphans(false);
                case 22:
                    return pGameClient->TrackSerie58(false);
                case 23:
                    return pGameClient->TrackBigSeries(false);
                default:
                    return setBet(spot);
            }
        }
        switch (spot->GridX) {
            case 11:
                return pGameClient->TrackZerroGame(true);
            case 12:
            case 16:
                return pGameClient->TrackBigSeries(true);
            case 13:
            case 17:
                return pGameClient->TrackOrphans(true);
            case 14:
                return pGameClient->TrackSerie58(true);
            case 19:
                return pGameClient->TrackZerroGame(false);
            case 20:
                return pGameClient->TrackBigSeries(false);
            case 21:
                return pGameClient->TrackOrphans(false);
            case 22:
                return pGameClient->TrackSerie58(false);
            default:
                break;
        }
    }
    return setBet(spot);
}
