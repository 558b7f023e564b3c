// Game client: single bets, clears, chip value, repeat and memory.
#include "game/GameClientObject.h"

// Moves n credits into the bet one at a time, taking playable credit before cashable. On running
// out it returns -1, but credits already moved stay counted. Example: PlayableCredit 2,
// CashableCredit 5, nothing bet yet, n=3 gives BetCreditPlayable 2 and BetCreditCashable 1.
int TGameClientObject::_incBetCredit(int n) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    for (int i = 0; i < n; ++i) {
        if (PlayableCredit - BetCreditPlayable >= 1)
            ++BetCreditPlayable;
        else if (CashableCredit - BetCreditCashable >= 1)
            ++BetCreditCashable;
        else
            return -1;
    }
    return 0;
}

// Gives bet credit back in the reverse order of _incBetCredit: cashable first, then playable. It
// returns -1 when both are empty, and steps already done are kept.
int TGameClientObject::_decBetCredit(int n) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    for (int i = 0; i < n; ++i) {
        if (BetCreditCashable >= 1)
            --BetCreditCashable;
        else if (BetCreditPlayable >= 1)
            --BetCreditPlayable;
        else
            return -1;
    }
    return 0;
}

// Checks run in order: lock (skipped while saved bets are restored), bets open, then credit. The
// amount is then raised to the cell minimum, cut to the balance and cut to the cell's limit before
// the table takes it. LastBetX/Y are recorded even when the bet is refused.
int TGameClientObject::_AddBet(int x, int y, int credits) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    LastBetX = x;
    LastBetY = y;
    if (GetClientLock() != 0 && !RestoringSavedBets) {
        Action("ClientLockOnNoneGiven");
        return BET_LOCKED;
    }
    if (!BetsOpen || (GetClientLock() != 0 && !RestoringSavedBets)) {
        Action("ClientBetsDeniedNoneGiven");
        return BET_CLOSED;
    }
    if (GetClientPlayCredit() <= 0) {
        Action("ClientNotEnoughCreditNoneGiven");
        return BET_NO_CREDIT;
    }
    // A non-positive amount, or a cell the table rejects in checkBet, returns 0 with nothing
    // placed, the same code as a placed bet.
    if (credits <= 0)
        return 0;
    if (pBets->checkBet(x, y) != 0)
        return 0;

    const int cellBet = pBets->getBet(x, y);
    const int minimal = pBets->GetMinimalLimit(x, y);
    // The amount becomes the whole minimum, not the missing part. Example: minimal 10, cell
    // already 3, credits 5: 8<10, so 10 is bet and the cell reaches 13.
    if (minimal > 0 && static_cast<long>(credits) + cellBet < minimal)
        credits = minimal;

    const int balance = GetClientPlayCredit();
    // Short of balance, the rest of the balance is bet. If that cannot reach the cell minimum and
    // other bets are on the table, the minimum is signalled. If the table is empty, the table's
    // minimum check is switched off so the short bet is accepted.
    if (balance < credits) {
        const int rest = balance;
        if (minimal > 0 && static_cast<long>(rest) + cellBet < minimal) {
            if (GetClientBetCredit() != 0)
                Action("ClientBetsLimitedMIN");
            else
                pBets->MinimalCheckEnabled = false;
        }
        // A -1 from the conversion refuses the bet.
        if (CreditToVirtualCredit(rest) == -1) {
            pBets->MinimalCheckEnabled = true;  // never leave the minimum off for a later bet
            Action("ClientNotEnoughCreditNoneGiven");
            return BET_NO_CREDIT;
        }
        credits = rest;
    }

    // A negative room means no limit here. Example: room 4, credits 10 gives a bet of 4, and room
    // 0 signals the maximum.
    const int room = pBets->GetValueToLimit(x, y);
    if (room >= 0 && room < credits) {
        credits = room;
        if (credits == 0)
            Action("ClientBetsLimitedMAX");
        if (minimal > 0 && static_cast<long>(credits) + cellBet < minimal)
            Action("ClientBetsLimitedMIN");
    }

    const int r = pBets->addBetXY(x, y, credits);
    // Re-enabled after every placement, accepted or not, so a switched-off minimum never outlives
    // this bet.
    pBets->MinimalCheckEnabled = true;
    if (r != 0) {
        Action("ClientBetsLimited");
        return BET_REFUSED_BY_TABLE;
    }
    // Credit is taken only after the table accepted the amount, so a refusal leaves the balance
    // untouched.
    _incBetCredit(credits);
    if (pBoard)
        pBoard->DrawBet(x, y, CreditToVirtualCredit(pBets->getBet(x, y)));
    if (pLink)
        pLink->SetBetFlag();
    return 0;
}

// ChipValue 0 works as a clearing chip. 33333 asks for 100000 credits, which _AddBet cuts to
// balance and limits. A negative value does nothing. With a wide bet, a type-1 cell goes through
// Lateral. The result is always 0, and the sound plays only on success.
int TGameClientObject::AddBet(int x, int y) {
    LateralWidth = 1;
    if (ChipValue == 0) {
        if (_ClrBet(x, y) == 0)
            Sound("bet_clear_current.wav");
        return 0;
    }
    if (ChipValue == 33333) {
        if (_AddBet(x, y, 100000) == 0)
            Sound("bet_place_normal.wav");
        return 0;
    }
    if (ChipValue < 0)
        return 0;
    if (WideBet > 0 && pBets->getBetType(x, y) == 1) {
        Lateral(WideBet, 5);
        return 0;
    }
    if (_AddBet(x, y, ChipValue) == 0)
        Sound("bet_place_normal.wav");
    return 0;
}

// 0 clears the cell and a negative amount is ignored. The result is always 0.
int TGameClientObject::AddBet(int x, int y, int credits) {
    LateralWidth = 1;
    if (credits == 0)
        _ClrBet(x, y);
    else if (credits > 0)
        _AddBet(x, y, credits);
    return 0;
}

// The cell's bet is read before clearing, so exactly that much credit is returned. A refused clear
// returns 1 with the credit unchanged.
int TGameClientObject::_ClrBet(int x, int y) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    if (!AreBetsAllowed()) {
        Action("ClientBetsDeniedNoneGiven");
        return -1;
    }
    Action("ClientClearBet");
    const int bet = pBets->getBet(x, y);
    if (bet == 0)
        Action("ClientClearEmptyBet");
    if (pBets->clrBetXY(x, y) != 0)
        return 1;
    _decBetCredit(bet);
    if (pBoard)
        pBoard->ClrBet(x, y);
    if (pLink)
        pLink->SetBetFlag();
    return 0;
}

// Lateral bets of every width from WideBet down to 1 are cleared before the cell itself.
int TGameClientObject::ClrBet(int x, int y) {
    for (int k = WideBet; k >= 1; --k)
        _LateralClear(k);
    if (pBets->getBet(x, y) != 0)
        Sound("bet_clear_current.wav");
    return _ClrBet(x, y);
}

int TGameClientObject::ClrLastBet() {
    return ClrBet(GetCurrentBetX(), GetCurrentBetY());
}

int TGameClientObject::ClrBets() {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    if (!BetsOpen) {
        Action("ClientBetsDeniedNoneGiven");
        return -1;
    }
    if (pBets->Count() != 0)
        Sound("bet_clear_all.wav");
    Action("ClientClearBets");
    pBets->BtnClearBets();
    if (pBoard)
        pBoard->ClearChips();
    // All three bet counters are zeroed, including credit already at the wheel.
    BetCreditCashable = BetCreditPlayable = BetCreditAtWheel = 0;
    return 0;
}

int TGameClientObject::GetBet(int x, int y) {
    return pBets ? pBets->getBet(x, y) : 0;
}
int TGameClientObject::GetLastBetX() {
    return LastBetX;
}
int TGameClientObject::GetLastBetY() {
    return LastBetY;
}
int TGameClientObject::GetCurrentBetX() {
    return pBoard ? pBoard->CursorX() : 0;
}
int TGameClientObject::GetCurrentBetY() {
    return pBoard ? pBoard->CursorY() : 0;
}

// The value is kept in credits, converted from the virtual amount. The sound plays only when it
// changes.
int TGameClientObject::SetBettingChipValue(int virtualCredits) {
    const int v = VirtualCreditToCredit(virtualCredits);
    if (v != ChipValue)
        Sound("selection.wav");
    ChipValue = v;
    Action("ClientOnChipValueChange", ChipValue);
    return 0;
}

int TGameClientObject::GetBettingChipValue() {
    return ChipValue;
}

// With bets on the table, each cell gets its current amount again, doubling it. Otherwise each
// cell's RepeatAmount is replayed. Empty cells return 0 from _AddBet and are not failures. Any
// refused cell gives -2, otherwise 1.
int TGameClientObject::RepeatBets() {
    Sound("bet_repeat.wav");
    bool failed = false;
    if (GetClientBetCredit() != 0) {
        for (int x = 0; x < TBets::GridW; ++x)
            for (int y = 0; y < TBets::GridH; ++y)
                if (_AddBet(x, y, pBets->getBet(x, y)) != 0)
                    failed = true;
    } else {
        for (int x = 0; x < TBets::GridW; ++x)
            for (int y = 0; y < TBets::GridH; ++y) {
                const tBet* c = pBets->GetCell(x, y);
                if (_AddBet(x, y, VirtualCreditToCredit(c ? c->RepeatAmount : 0)) != 0)
                    failed = true;
            }
    }
    if (CheckBetsBoardCompatibility() != 3)
        Action("ToggleTrackMode");
    return failed ? -2 : 1;
}

// A table with bets is stored to memory (returns 1). An empty table is filled from MemoryAmount,
// returning 2, or -1 when any cell was refused.
int TGameClientObject::MemoryGame() {
    if (pBets->Count() > 0) {
        Sound("bet_store_to_memory.wav");
        pBets->ClearMemory();
        pBets->StoreInMemory();
        return 1;
    }
    Sound("bet_restore_from_memory.wav");
    bool failed = false;
    for (int x = 0; x < TBets::GridW; ++x)
        for (int y = 0; y < TBets::GridH; ++y) {
            const tBet* c = pBets->GetCell(x, y);
            if (_AddBet(x, y, VirtualCreditToCredit(c ? c->MemoryAmount : 0)) != 0)
                failed = true;
        }
    if (CheckBetsBoardCompatibility() != 3)
        Action("ToggleTrackMode");
    return failed ? -1 : 2;
}

// Opens bets and starts a history group with the game id and balance, closed by an empty event.
void TGameClientObject::AllowBets() {
    BetsOpen = true;
    const std::string stamp = pHost ? pHost->TimeStampString() : std::string();
    PushGameEvent("BetsOpen:Time: " + stamp + " GameID:" + std::to_string(RegisteredGameID), nullptr, 0);
    const int balance = GetClientPlayCredit();
    PushGameEvent("BetsOpen:Balance: " + MoneyText(balance), nullptr, balance);
    PushGameEvent("", nullptr, 0);
}

void TGameClientObject::DenyBets() {
    BetsOpen = false;
}

// Placing needs bets open and no lock of any state.
bool TGameClientObject::AreBetsAllowed() {
    return BetsOpen && GetClientLock() == 0;
}

// Without a bets table this reports 3, the value the callers treat as needing no track-mode
// toggle.
int TGameClientObject::CheckBetsBoardCompatibility() {
    return pBets ? pBets->CheckBetsBoardCompatibility() : 3;
}
