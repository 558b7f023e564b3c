// Recovery of an unfinished game: the station asks the database whether it is
// still registered in a game and finishes that game before joining a new one.
#include <string>

#include "game/GameSAStates.h"

int TStatePrepareClient::OnCreate() {
    BetsWereCleared = SA()->Client()->PrepareForBets() <= 0;
    SetNext(new TStateWaitForMS(SA(), 2000));
    SetStateID(2, "Preparing client...");
    return 0;
}

int TStatePrepareClient::OnEnter() {
    SA()->Action("SAPrepareClientEnter");
    SA()->Client()->DenyBets();
    return 0;
}

int TStatePrepareClient::OnExit() {
    SA()->Action("SAPrepareClientExit");
    return 0;
}

// A database answer that cannot decide the recovery: nothing is paid,
// refunded or unregistered; the state asks again after a pause.
// A client booking that could not reach the database (a negative result
// other than the credit check's) is treated the same way: the saved bets of
// the game stay in the database and the station stays registered in it.
namespace {
const int kCreditCheckFailed = -5;  // RestoreBetsCredit: booked, but the balance did not match
bool ClientDbFailure(int r) {
    return r < 0 && r != kCreditCheckFailed;
}
}  // namespace

int TStatePrepareClient::retry(const char* what, int code) {
    TGameSA* sa = SA();
    sa->Log(0x805, sa->CurrentGameID, "Recovery: %s failed (%d). Database error, retrying...", what, code);
    sa->ReconnectDatabase();
    sa->Client()->PrepareForBets();  // whatever a failed attempt left on the table
    SetNext(new TStateWaitForMS(sa, 2000));
    return 0;
}

int TStatePrepareClient::OnExecute() {
    TGameSA* sa = SA();
    gamesa::ISAClient* client = sa->Client();
    gamesa::ISADatabase* db = sa->DB();
    const std::string station = sa->Host()->ClientIP();

    sa->Log(0, sa->CurrentGameID, "Preparing the client...");
    const int registered = db->IsClientInGame(station);
    if (registered < 0)
        return retry("IsClientInGame", registered);
    const long G = registered;
    sa->CurrentGameID = G;
    if (G < 1) {
        sa->Log(0x800, sa->CurrentGameID, "Client is ready.");
        SetNext(new TStateNewGameInit(sa));
        return 0;
    }
    // What is read below decides what is paid or given back: a booking of
    // the station still on its way to the database (one whose commit got no
    // answer) must have landed or gone for good before.
    const int settled = db->SettleBookings(station);
    if (settled < 0)
        return retry("SettleBookings", settled);
    // Every client booking below belongs to game G.
    client->SetRegisteredGameID(G);

    sa->Action("SAPrepareClientRecoverBets", G);
    long M = sa->Link()->GameID();
    sa->Log(0x804, sa->CurrentGameID, "I am registred in GID=%ld.Master is playing GID=%ld", G, M);

    const int W = db->GetWinNumberForGame(G);
    if (W < -1)
        return retry("GetWinNumberForGame", W);
    if (W >= 0) {
        const int C = db->GetWinCreditForGame(station, G);
        if (C < 0)
            return retry("GetWinCreditForGame", C);
        if (C != 0) {
            if (W == 37)
                sa->Log(0x804, sa->CurrentGameID,
                        "Wins were already calculated for game %ld with winnumber 00; Unregistering....", G);
            else
                sa->Log(0x804, sa->CurrentGameID,
                        "Wins were already calculated for game %ld with winnumber %d; Unregistering....", G, W);
            SetNext(new TStateUnregisterFromGame(sa));
            return 0;
        }
        if (W == 37)
            sa->Log(0x804, sa->CurrentGameID, "Wins were not yet calculated for game %ld; winnumber was 00.", G);
        else
            sa->Log(0x804, sa->CurrentGameID, "Wins were not yet calculated for game %ld; winnumber was %d.", G, W);
        sa->Log(0x804, sa->CurrentGameID, "Will try to recover bets(if any) and try to calculate wins.");
        const int recovered = client->RecoverBets();
        if (ClientDbFailure(recovered))
            return retry("RecoverBets", recovered);
        if (recovered != 0) {
            sa->Log(0x803, sa->CurrentGameID, "There are no bets for game %ld saved in database.", G);
            SetNext(new TStateUnregisterFromGame(sa));
        } else {
            sa->Log(0x803, sa->CurrentGameID, "Bets for game %ld were successfuly recovered.", G);
            SetNext(new TStateCalculateWins(sa, static_cast<short>(W)));
        }
        return 0;
    }

    M = sa->Link()->GameID();
    if (M == G && M > 0) {
        if (sa->AreBetsOpen(sa->Link()->GamePhase())) {
            sa->Log(0x803, sa->CurrentGameID, "Current GameID on master is %ld and BETS ARE OPEN.", M);
            sa->Log(0x803, sa->CurrentGameID, "Restoring bet_credit and going to AllowBets state.");
            const int restored = client->RestoreBetsCredit(true);
            if (ClientDbFailure(restored))
                return retry("RestoreBetsCredit", restored);
            if (BetsWereCleared)
                sa->Host()->AddRunOnceListener("SAOpenBetsEnter", [client]() { client->RepeatBets(); });
            SetNext(new TStateAllowBets(sa));
        } else {
            sa->Log(0x803, sa->CurrentGameID, "Current GameID on master is %ld and BETS ARE CLOSED. ", M);
            sa->Log(0x803, sa->CurrentGameID, "Recovering bets and going to bets closed state.");
            const int recovered = client->RecoverBets();
            if (ClientDbFailure(recovered))
                return retry("RecoverBets", recovered);
            if (recovered == 0)
                sa->Log(0x803, sa->CurrentGameID, "Bets for game %ld were successfuly recovered.", M);
            else
                sa->Log(0x803, sa->CurrentGameID, "There are no bets for game %ld saved in database.", M);
            SetNext(new TStateCloseBets(sa));
        }
        return 0;
    }

    // The master plays another game (or none): game G can not be finished.
    sa->Log(0x800, M, "Can not get winnumber for game %ld.", G);
    sa->Log(0x805, M, "Calculation of wins is impossible.");
    const int C = db->GetWinCreditForGame(station, G);
    if (C < 0)
        return retry("GetWinCreditForGame", C);
    if (C != 0) {
        sa->Log(0x804, M, "It appears that wins were already calculated(%ld).", G);
        sa->Log(0x804, M, "Bet_credit will not be restored from game %ld.", G);
        sa->GameEvent("Recover:Wins were already calculated for game " + std::to_string(G) + ".");
        sa->GameEvent("");
    } else {
        sa->Log(0x804, M, "It seems that wins were not yet calculated for game %ld.", G);
        sa->Log(0x804, M, "Restoring bet_credit from game %ld.", G);
        const int restored = client->RestoreBetsCredit(false);
        if (ClientDbFailure(restored))
            return retry("RestoreBetsCredit", restored);
    }
    sa->Log(0x804, M, "Unregistering client from game %ld.", G);
    SetNext(new TStateUnregisterFromGame(sa));
    return 0;
}
