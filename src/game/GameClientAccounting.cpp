// Game client: preparing a game, bets close, wins and recovery after a restart.
#include "game/GameClientObject.h"

int TGameClientObject::PrepareForBets() {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    BetCreditAtWheel = BetCreditCashable = BetCreditPlayable = 0;
    BalanceAtPrepare = GetClientPlayCredit();
    pBets->clearWins();
    return pBets->clearBets();
}

// After a rolled-back bets close: true when another try is due (the pause
// is taken here), false when the tries are used up.
bool TGameClientObject::RetryBetsClose(long game, int attempt, int result) {
    if (pGameDBSrv->OutOfService()) {
        // An outage is no write conflict: trying again at once books nothing.
        Log(7, game, "SaveBets. The database is out of service (no answer or no connection; Result=%d): not retried.",
            result);
        return false;
    }
    if (attempt >= BETS_CLOSE_ATTEMPTS)
        return false;
    Log(4, game, "SaveBets. Booking rolled back after a write conflict (Result=%d); try %d of %d.", result, attempt + 1,
        BETS_CLOSE_ATTEMPTS);
    if (pHost)
        pHost->Delay(100 + static_cast<unsigned>(pHost->Random() % 400));
    return true;
}

// A failed bets close leaves the player's credit where it was and takes the
// chips off the table.
void TGameClientObject::ClearTableAfterFailedClose() {
    Action("ClientClearBets");
    pBets->BtnClearBets();
    if (pBoard)
        pBoard->ClearChips();
    BetCreditAtWheel = BetCreditCashable = BetCreditPlayable = 0;
}

int TGameClientObject::SaveBets() {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    const long game = RegisteredGameID;
    const std::string stamp = pHost ? pHost->TimeStampString() : std::string();
    const int bet = _GetClientBetCredit();
    PushGameEvent("BetsClose:Time: " + stamp + " GameID:" + std::to_string(game), nullptr, 0);
    PushGameEvent("BetsClose:PlayerBET: " + MoneyText(bet), nullptr, bet);
    const int balanceNow = GetClientPlayCredit();
    PushGameEvent("BetsClose:Balance: " + MoneyText(balanceNow), nullptr, balanceNow);
    PushGameEvent("", nullptr, 0);

    if (bet <= 0)
        return 0;
    if (bet < MinimalTableBet) {
        ClearTableAfterFailedClose();
        Action("ClientBetsTableMINLimited");
        Log(7, game, "SaveBets, minimal bet not reached by player(%d<%d).  Bets cleared.", bet, MinimalTableBet);
        return 0;
    }

    const std::string station = StationIP();
    const std::string table = TableIP();
    const int cashable = BetCreditCashable;
    const int playable = BetCreditPlayable;
    int saved = 0;
    // A write conflict with another station booking into the same table
    // account at the same moment (the transfer gives up with -4, the layout
    // insert with -2) is not the player's fault: the whole booking is undone
    // and made again after a short pause, a bounded number of times.
    for (int attempt = 1;; ++attempt) {
        pGameDBSrv->StartTransaction();
        int r = pGameDBSrv->ClientCreditTransfer(station, game, station, table, cashable, 1, 0);
        if (cashable > 0 && r != 0) {
            pGameDBSrv->RollbackTransaction();
            if (r == BETS_CLOSE_CONFLICT_TRANSFER && RetryBetsClose(game, attempt, r))
                continue;
            ClearTableAfterFailedClose();
            Log(7, game,
                "SaveBets. Can not execute transfer_credit for cashable bets(cBetCreditCashable=%d). Result=%d",
                cashable, r);
            Log(7, game, "SaveBets. Bets cleared...");
            return 0;
        }
        r = pGameDBSrv->ClientCreditTransfer(station, game, station, table, playable, 0, 0);
        if (playable > 0 && r != 0) {
            pGameDBSrv->RollbackTransaction();
            if (r == BETS_CLOSE_CONFLICT_TRANSFER && RetryBetsClose(game, attempt, r))
                continue;
            ClearTableAfterFailedClose();
            Log(7, game,
                "SaveBets. Can not execute transfer_credit for playable bets(cBetCreditPlayable=%d, "
                "cCreditPlayable=%d). "
                "Result=%d",
                playable, PlayableCredit, r);
            Log(7, game, "SaveBets. Bets cleared...");
            return 0;
        }
        // The layout is stored in the same transaction as the transfers: both
        // are booked, or neither. The balance stored is the one after the bet.
        saved = pGameDBSrv->SaveClientBets(station, game, GetClientPlayCredit());
        if (saved != 0) {
            pGameDBSrv->RollbackTransaction();
            if (saved == BETS_CLOSE_CONFLICT_LAYOUT && RetryBetsClose(game, attempt, saved))
                continue;
            ClearTableAfterFailedClose();
            Log(7, game, "SaveBets. Can not save client bets. Result=%d", saved);
            Log(7, game, "SaveBets. Bets cleared...");
            return saved;
        }
        // A commit that does not go through has booked nothing: the bets must
        // not count as taken.
        const int committed = pGameDBSrv->CommitTransaction();
        if (committed == game::kCommitUnknown) {
            // It went out and its answer never came. Before the bets are
            // booked again (or given up), the database's rows tell whether
            // they are stored, once nothing of the station is on its way.
            const int stored = pGameDBSrv->BetsCloseStored(station, game);
            if (stored > 0) {
                Log(4, game, "SaveBets. The commit of the bets got no answer; they are stored.");
                break;
            }
            if (stored < 0) {
                // Not to be found out now: nothing is taken as booked here, and
                // the recovery of the game reads the bets from the database.
                ClearTableAfterFailedClose();
                UndecidedBetsGame = game;
                UndecidedBetsCashable = cashable;
                UndecidedBetsPlayable = playable;
                Log(7, game,
                    "SaveBets. The commit of the bets got no answer and the database does not tell yet whether they "
                    "are stored; the recovery of game %ld decides.",
                    game);
                PushGameEvent("BetsClose:ERROR:No answer to the booking; the recovery decides.", nullptr, 0);
                PushGameEvent("", nullptr, 0);
                return 0;
            }
            Log(4, game, "SaveBets. The commit of the bets got no answer; they are not stored.");
        }
        if (committed != 0) {
            pGameDBSrv->RollbackTransaction();
            if (RetryBetsClose(game, attempt, committed))
                continue;
            ClearTableAfterFailedClose();
            Log(7, game, "SaveBets. Can not commit bets. Result=%d", committed);
            Log(7, game, "SaveBets. Bets cleared...");
            return 0;
        }
        break;
    }

    MeterBets(cashable, playable);
    BetCreditAtWheel = bet;
    BetCreditCashable = BetCreditPlayable = 0;
    _getClientCredit();
    Log(0, game, "Saved bets to database for game(%ld); amount=%d credits(base account).", game, pBets->Count());
    Action("ClientAfterBet");
    return saved;
}

void TGameClientObject::MeterBets(int cashable, int playable) {
    pCounterSystem->IncrementBetsCounters(static_cast<unsigned long>(cashable));
    pCounterSystem->IncrementBetsCounters(static_cast<unsigned long>(playable));
    pCounterSystem->IncrementCounter(55, static_cast<unsigned long>(playable));
}

int TGameClientObject::CalculateWins(int winNumber) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    const long game = RegisteredGameID;
    if (UndecidedBetsGame != 0 && UndecidedBetsGame == game) {
        // Whether the bets are booked is not known here: the recovery reads
        // them from the database and pays what they won.
        Log(5, game, "CalculateWins. Whether the bets of game %ld are stored is not known yet; the recovery pays.",
            game);
        WinCredit = LastWin = 0;
        return CALCULATE_WINS_NOT_PAID;
    }
    const int win = pBets->Calculate(winNumber);
    if (win < 0) {
        // A number this table does not have: nothing can be paid for it.
        Log(7, game, "CalculateWins. Win number %d is not on this table.", winNumber);
        WinCredit = LastWin = 0;
        return CALCULATE_WINS_NOT_PAID;
    }
    if (win != 0) {
        const int r = pGameDBSrv->ClientCreditTransfer(StationIP(), game, TableIP(), StationIP(), win, 1, 1);
        if (r != 0) {
            // The bet stays at the wheel and the station stays registered, so
            // that the recovery of this game pays the win; nothing is metered or
            // reported as won.
            Log(7, game, "CalculateWins. Can not execute transfer_credit for wins. Result=%d", r);
            PushGameEvent("GameFinish:ERROR:Can not transfer win " + std::to_string(win) + " credits.", nullptr, win);
            PushGameEvent("", nullptr, 0);
            WinCredit = LastWin = 0;
            return CALCULATE_WINS_NOT_PAID;
        }
    }
    WinCredit = LastWin = win;
    LastBet = GetClientBetCredit();
    BetCreditCashable = BetCreditPlayable = BetCreditAtWheel = 0;
    if (CheckBetsBoardCompatibility() == 0)
        Log(4, game, "Some bets were placed that can not be displayed on current view(table/track).");
    pCounterSystem->IncrementWinsCounters(static_cast<unsigned long>(WinCredit));
    _getClientCredit();
    const std::string stamp = pHost ? pHost->TimeStampString() : std::string();
    PushGameEvent("GameFinish:Time: " + stamp + " GameID:" + std::to_string(game), nullptr, 0);
    PushGameEvent("GameFinish:PlayerWIN: " + MoneyText(WinCredit), nullptr, WinCredit);
    const int balance = GetClientPlayCredit();
    PushGameEvent("GameFinish:Balance: " + MoneyText(balance), nullptr, balance);
    PushGameEvent("", nullptr, 0);
    return CreditToVirtualCredit(WinCredit);
}

// Puts the saved bets of the registered game back on the table: no balance,
// limit, lock or bets-open check refuses them.
int TGameClientObject::PlaceSavedBets(long* balance, long* total) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    const int playable = PlayableCredit, cashable = CashableCredit;
    PlayableCredit = CashableCredit = 999999999;
    pBets->LimitsEnabled = false;
    pBets->MinimalCheckEnabled = false;
    const bool wasOpen = BetsOpen;
    BetsOpen = true;
    RestoringSavedBets = true;
    const int r = pGameDBSrv->RestoreClientBets(StationIP(), RegisteredGameID, balance, total);
    if (r >= 0 && UndecidedBetsGame != 0 && UndecidedBetsGame == RegisteredGameID) {
        // The database has told: bets stored are metered now, as the bets
        // close would have done.
        if (r == 0)
            MeterBets(UndecidedBetsCashable, UndecidedBetsPlayable);
        UndecidedBetsGame = 0;
    }
    RestoringSavedBets = false;
    pBets->LimitsEnabled = true;
    pBets->MinimalCheckEnabled = true;
    BetsOpen = wasOpen;
    PlayableCredit = playable;
    CashableCredit = cashable;
    return r;
}

int TGameClientObject::RecoverBets() {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    const long game = RegisteredGameID;
    PushGameEvent("Recover:Restoring bets placement for game " + std::to_string(game) + " if any..", nullptr, 0);
    long saved = 0;
    const int r = PlaceSavedBets(&saved, nullptr);
    if (r == 0) {
        BetCreditAtWheel = _GetClientBetCredit();
        BetCreditCashable = BetCreditPlayable = 0;
        if (GetClientPlayCredit() != saved) {
            Log(4, game, "Credit check failed! AtBetsSave=%ld, AtBetsRestore=%d", saved, GetClientPlayCredit());
            PushGameEvent("Recover:Credit check failed!", nullptr, 0);
            PushGameEvent("AtBetsSave=" + std::to_string(saved) + " AtBetUndo=" + std::to_string(GetClientPlayCredit()),
                          nullptr, 0);
        }
        PushGameEvent("Recover:Bets(" + std::to_string(GetClientBetCredit()) + " credits) placed to playboard.",
                      nullptr, 0);
        PushGameEvent("", nullptr, 0);
        return 0;
    }
    if (r < 0) {
        Log(4, game, "Error reading bets from database for game(%ld).", game);
        PushGameEvent("Recover:Error reading bets from DB.", nullptr, 0);
    } else {
        PushGameEvent("Recover:No bets in DB.", nullptr, 0);
    }
    PushGameEvent("", nullptr, 0);
    return r;
}

int TGameClientObject::RestoreBetsCredit(bool keepBets) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    const long game = RegisteredGameID;
    const std::string station = StationIP();
    PushGameEvent("Recover:Restoring bet credit for game " + std::to_string(game) + " if any..", nullptr, 0);
    long saved = 0, total = 0;
    const int r = PlaceSavedBets(&saved, &total);
    auto clearTable = [this] {
        const bool wasOpen = BetsOpen;
        BetsOpen = true;
        ClrBets();
        BetsOpen = wasOpen;
    };
    if (r != 0) {
        clearTable();
        if (r < 0) {
            Log(4, game, "Error reading bets from database for game(%ld); result=%d.", game, r);
            PushGameEvent("Recover:Error reading bets for game " + std::to_string(game) + ".", nullptr, 0);
        } else {
            PushGameEvent("Recover:No bets for game " + std::to_string(game) + ".", nullptr, 0);
        }
        PushGameEvent("", nullptr, 0);
        return r;
    }

    const int placed = pBets->Count();
    if (!keepBets)
        clearTable();
    if (placed != 0) {
        const int t = pGameDBSrv->ClientCreditTransfer(station, game, TableIP(), station, placed, 1, 1);
        if (t != 0) {
            // Nothing was given back: take nothing back and keep the saved row,
            // so that a later recovery can still return the credit.
            BetCreditAtWheel = BetCreditCashable = BetCreditPlayable = 0;
            _getClientCredit();
            Log(7, game, "Can not return bet credit %d for game(%ld). Result=%d", placed, game, t);
            PushGameEvent("Recover:ERROR:Bet credit " + std::to_string(placed) + " could not be returned.", nullptr, 0);
            PushGameEvent("", nullptr, 0);
            return t < 0 ? t : -4;
        }
    }
    BetCreditAtWheel = BetCreditCashable = BetCreditPlayable = 0;
    _getClientCredit();

    if (saved + total == GetClientPlayCredit() && placed == total) {
        if (pGameDBSrv->EraseClientBets(station, game) != 0)
            Log(7, game, "Can not delete saved bets for game(%ld)", game);
        pCounterSystem->IncrementWinsCounters(static_cast<unsigned long>(placed));
        Log(3, game, "%d Bet credit from game(%ld) was restored to player balance.", placed, game);
        PushGameEvent("Recover:Bet credit " + std::to_string(placed) + " was restored to player balance.", nullptr, 0);
        PushGameEvent("", nullptr, 0);
        return 0;
    }
    Log(7, game, "Credit check failed! AtBetsSave=%ld, AtBetCreditUndo=%d.", saved, GetClientPlayCredit());
    PushGameEvent("Recover:Credit check failed!", nullptr, 0);
    PushGameEvent("AtBetsSave=" + std::to_string(saved) + " AtBetUndo=" + std::to_string(GetClientPlayCredit()),
                  nullptr, 0);
    PushGameEvent("Recover:CREDITS TAKEN BY MACHINE=" + std::to_string(placed) + ".", nullptr, 0);
    PushGameEvent("", nullptr, 0);
    Log(7, game, "%d credits taken by machine.", placed);
    if (placed != 0)
        pGameDBSrv->ClientCreditTransfer(station, game, station, TableIP(), placed, 1, 1);
    _getClientCredit();
    return -5;
}
