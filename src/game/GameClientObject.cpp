// Game client: module frame, credit state, conversions, registration, locks,
// game events and automatic play.
#include "game/GameClientObject.h"

#include "framework/MyUtils.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Members take their initial values from the defaults in the class; nothing is read until LoadWith
// runs.
TGameClientObject::TGameClientObject() = default;

// Glue is set only by a successful Load, so Unload runs only for a client that was loaded. The
// queued events belong to the queue and are deleted here.
TGameClientObject::~TGameClientObject() {
    if (Glue)
        Unload();
    for (TGameEvent* e : GameEvents)
        delete e;
    GameEvents.clear();
}

// ---------------------------------------------------------------------------
// Helpers

std::string TGameClientObject::StationIP() {
    return pHost ? pHost->ClientIP() : std::string();
}
std::string TGameClientObject::TableIP() {
    return pHost ? pHost->RouletteIP() : std::string();
}
std::string TGameClientObject::Currency() {
    return pHost ? pHost->GetParamString("", "BILL_CURRENCY") : std::string();
}

std::string TGameClientObject::MoneyText(long credits) {
    return MyUtils::CurrencyToString(CreditToMoney(credits)) + " " + Currency();
}

// Nothing is formatted or written without a host. The message is cut to 2047 characters by
// vsnprintf before it reaches WriteLog.
void TGameClientObject::Log(unsigned type, long gameId, const char* format, ...) {
    if (!pHost)
        return;
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    pHost->WriteLog(type, gameId, buf);
}

// The number travels as a pointer-sized integer in the action's data slot, so the receiver must
// cast it back rather than dereference it.
void TGameClientObject::Action(const char* name, long data) {
    if (pHost)
        pHost->GenerateAction(name, reinterpret_cast<void*>(static_cast<intptr_t>(data)));
}

void TGameClientObject::Sound(const char* file) {
    if (pHost)
        pHost->PlaySound(file);
}

// ---------------------------------------------------------------------------
// Module frame

int TGameClientObject::LoadWith(const TGameClientPorts& ports) {
    // Board and link may stay null; every other collaborator is required, and none of the stored
    // pointers are set when one is missing.
    if (!ports.db || !ports.bets || !ports.meters || !ports.host)
        return -1;
    pGameDBSrv = ports.db;
    pBets = ports.bets;
    pBoard = ports.board;
    pCounterSystem = ports.meters;
    pHost = ports.host;
    pLink = ports.link;

    DoubleZero = std::atoi(pHost->GetParamString("", "IS_DOUBLE_ZERO").c_str());
    BetCreditAtWheel = BetCreditPlayable = BetCreditCashable = 0;
    CashableCredit = PlayableCredit = WinCredit = LastWin = LastBet = 0;
    RegisteredGameID = _registeredGameID();
    // Bets stay closed from here on, whatever lock is chosen below.
    DenyBets();
    ChipValue = WideBet = PayOutAlarm = PayInAlarm = 0;
    Action("ForceHistoryImageInCurrentGame");

    // What the station plays with: a read that gets no answer is not a
    // missing row, and no default stands in for it (a rate of 1,1 would pay
    // a 20 EUR note as 2000): the station then takes no play.
    const std::string ip = StationIP();
    std::string unread;
    // Reads a setting that is added with its default when its row is missing. Only the first
    // setting that fails to read is kept in unread, so the out-of-service log names that one.
    auto setting = [&](const char* name, long def, const char* defText, const char* caption, const char* description) {
        long v = def;
        if (pGameDBSrv->ReadOrAddParamPS(ip, name, &v, def, defText, caption, description, 14) < 0 && unread.empty())
            unread = name;
        return v;
    };
    // Unlike setting, this only reads and never adds a row; an unanswered read still leaves 0 and
    // records the name.
    auto number = [&](const char* name) {
        long v = 0;
        if (pGameDBSrv->ReadParamInt(ip, name, &v) < 0 && unread.empty())
            unread = name;
        return v;
    };
    // ReadRates runs first, so when the rates fail they are the cause named even if later reads
    // also fail.
    if (!ReadRates())
        unread = "BILL_CURRENCY_TO_CREDIT/BILL_CREDIT_TO_CURRENCY";
    MinimalTableBet =
        static_cast<int>(setting("BET_MIN_PB", 0, "0", "Playboard minimal bet",
                                 "Minimalna stava na celotni tabli, ce je igralec ne doseze, se vse stave brisejo"));
    OutOfOrder = static_cast<int>(setting("OUT_OF_ORDER", 0, "0", "Playboard out of order",
                                          "Igralno mesto je s tem parametrom mogoce zakleniti - v primeru okvare."));
    const long handpay = number("HANDPAY_PENDING");
    PayInAlarm = static_cast<int>(number("PAY_IN_ALARM"));
    PayOutAlarm = static_cast<int>(number("PAY_OUT_ALARM"));
    const long autoPlay =
        setting("AUTOPLAY_ENABLED", 0, nullptr, "Samodejno igranje",
                "Ali naj klient samodejno postavlja stave. Uporablja se samo za testiranje DEFAULT=0");
    // A hand-pay waiting for the attendant when the station stopped keeps
    // its lock (the key system restores the hand-pay itself).
    if (!unread.empty()) {
        // The out-of-service lock takes precedence over a pending hand-pay and over the
        // OUT_OF_ORDER check in UnlockClient.
        TakeOutOfService("its setting " + unread + " could not be read");
    } else if (handpay > 0) {
        LockClient(CLIENT_HANDPAY_LOCK);
        Log(4, RegisteredGameID, "A hand-pay is pending from before the restart: the station stays locked for it.");
    } else {
        UnlockClient();
    }

    // The task is created in every case but starts enabled only when AUTOPLAY_ENABLED is non-zero;
    // ToggleAutoPlay switches it later.
    pAutoPlayTask = pHost->AddTask(1000, autoPlay != 0, [this] { AutoPlay(); });

    VirtualCreditCoefficient = 0;
    BalanceAtPrepare = 0;
    Action("VirtualCreditSelectShow");

    pLateralResetTask = pHost->AddTask(2200, true, [this] { OnLateralWidthReset(); });
    LateralWidth = 1;

    long playable = 0, cashable = 0;
    // A result of -1 is accepted, leaving 0 and 0; only results below -1 take the station out of
    // service, the same threshold ReadsWhatItPlaysWith uses.
    if (pGameDBSrv->GetClientCredit(ip, RegisteredGameID, &playable, &cashable) < -1)
        TakeOutOfService("its balance could not be read");
    PlayableCredit = static_cast<int>(playable);
    CashableCredit = static_cast<int>(cashable);
    return 0;
}

// Defaults of 1 are what a missing row stores. On a failed read neither rate field changes and
// RatesRead stays false, so Poll keeps calling this while the station is out of service.
bool TGameClientObject::ReadRates() {
    const std::string ip = StationIP();
    long toCredit = 1, toCurrency = 1;
    char a[] = "BILL_CURRENCY_TO_CREDIT", b[] = "BILL_CREDIT_TO_CURRENCY";
    if (pGameDBSrv->ReadOrAddParamPS(ip, a, &toCredit, 1, "1", "Konverzija-Kredit",
                                     "Kolicina kreditov za BILL_CREDIT_TO_CURRENCY denarja.", 14) < 0 ||
        pGameDBSrv->ReadOrAddParamPS(ip, b, &toCurrency, 1, "1", "Konverzija-Money",
                                     "Kolicina denarja za BILL_CURRENCY_TO_CREDIT kreditov.", 14) < 0)
        return false;
    CurrencyToCredit = static_cast<int>(toCredit);
    CreditToCurrency = static_cast<int>(toCurrency);
    RatesRead = true;
    return true;
}

// Uses ReadParamInt so checking never adds a row. True only when every setting LoadWith depends on
// and the balance can be read.
bool TGameClientObject::ReadsWhatItPlaysWith() {
    const std::string ip = StationIP();
    for (const char* name : {"BILL_CURRENCY_TO_CREDIT", "BILL_CREDIT_TO_CURRENCY", "BET_MIN_PB", "OUT_OF_ORDER",
                             "HANDPAY_PENDING", "PAY_IN_ALARM", "PAY_OUT_ALARM", "AUTOPLAY_ENABLED"}) {
        long v = 0;
        if (pGameDBSrv->ReadParamInt(ip, name, &v) < 0)
            return false;
    }
    long playable = 0, cashable = 0;
    return pGameDBSrv->GetClientCredit(ip, RegisteredGameID, &playable, &cashable) >= -1;
}

// Only the first call logs; later calls repeat the lock and the error action. The flag is never
// cleared in this code, so the state lasts for the rest of the run.
void TGameClientObject::TakeOutOfService(const std::string& Why) {
    if (!OutOfService)
        Log(5, RegisteredGameID,
            "The station is out of service: %s. It takes no play until that can be read: the terminal then starts "
            "anew.",
            Why.c_str());
    OutOfService = true;
    DenyBets();
    LockClient(CLIENT_OUT_OF_SERVICE);
    Action("DBSrvTransactionError");
}

int TGameClientObject::Poll() {
    // Recursive, because _getClientCredit and the getters take MoneyLock again on this thread.
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    if (OutOfService) {
        Action("DBSrvTransactionError");  // the outage's message stays on the screen
        if (!RatesRead)
            ReadRates();  // the balance shown in money once the database answers
    }
    if (!UndecidedMoney.empty())
        SettleUndecidedMoney();
    _getClientCredit();
    if (ClientLock == CLIENT_AFT_LOCK && pHost) {
        // Lifted once more than 30000 ms have passed since the lock.
        const unsigned now = pHost->Ticks();
        // Unsigned subtraction keeps the elapsed time right across a tick counter wrap. A LockTime
        // of 0 (locked with no host) is lifted at the first poll.
        if (LockTime == 0 || now - LockTime > 30000u)
            UnlockClient();
    }
    return 0;
}

long TGameClientObject::_registeredGameID() {
    return pGameDBSrv->IsClientInGame(StationIP());
}

int TGameClientObject::_getClientCredit() {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    int64_t p = 0, c = 0;
    // A balance not read is not 0: the last one read stays, and with it the
    // cash-out offer and the bet limits that rest on it.
    if (pCounterSystem->ReadCounter(10, &p) != 0 || pCounterSystem->ReadCounter(11, &c) != 0)
        return -1;
    // Only the low 32 bits of each counter are kept, read as a signed int; a value that comes out
    // negative is then set to 0.
    PlayableCredit = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p)));
    CashableCredit = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(c)));
    if (PlayableCredit < 0)
        PlayableCredit = 0;
    if (CashableCredit < 0)
        CashableCredit = 0;
    // The play balance is captured once, when it is first positive with nothing bet, and stays
    // until something resets BalanceAtPrepare to 0.
    if (BalanceAtPrepare == 0 && GetClientPlayCredit() > 0 && GetClientBetCredit() == 0) {
        BalanceAtPrepare = GetClientPlayCredit();
        Action("VirtualCreditSelectShow");
    }
    if (GetClientPlayCredit() > 0 && pLink)
        pLink->SetCreditOnTableFlag();
    return 0;
}

// ---------------------------------------------------------------------------
// Credit getters and conversions

int TGameClientObject::_GetClientBetCredit() {
    return BetCreditCashable + BetCreditPlayable;
}

// Summed in long so two large balances do not overflow int; bets above the balance give 0 rather
// than a negative figure.
int TGameClientObject::GetClientPlayCredit() {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    const long v = static_cast<long>(PlayableCredit) + CashableCredit - _GetClientBetCredit();
    return v < 0 ? 0 : static_cast<int>(v);
}

// Credit still on the table wins; when the table is empty the amount booked at the wheel is
// reported instead.
int TGameClientObject::GetClientBetCredit() {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    const int onTable = _GetClientBetCredit();
    return onTable != 0 ? onTable : BetCreditAtWheel;
}

int TGameClientObject::GetClientPlayableCredit() {
    return PlayableCredit;
}
int TGameClientObject::GetClientCashableCredit() {
    return CashableCredit;
}
int TGameClientObject::GetClientWinCredit() {
    return WinCredit;
}
int TGameClientObject::GetClientLastWin() {
    return LastWin;
}
int TGameClientObject::GetClientLastBet() {
    return LastBet;
}
int TGameClientObject::GetClientMaxPossibleWin() {
    return pBets ? pBets->MaxWinCredits : 0;
}

// True for a bet on the table, a bet from the last game or credit at the wheel; balance alone does
// not count.
int TGameClientObject::IsPlayerPresent() {
    return (BetCreditPlayable >= 1 || BetCreditCashable >= 1 || LastBet >= 1 || BetCreditAtWheel > 0) ? 1 : 0;
}

// Products are taken in 64 bits: the same results as 32 bits where those do
// not overflow, and no wrap-around for large amounts.
double TGameClientObject::CreditToMoney(long credits) {
    const int64_t product = static_cast<int64_t>(credits) * CurrencyToCredit;
    // A zero divisor is treated as 1. For example, with CurrencyToCredit 1 and CreditToCurrency
    // 100, 250 credits give 250 * 1 / 100 = 2.5.
    return static_cast<double>(product) / static_cast<double>(CreditToCurrency ? CreditToCurrency : 1);
}

// The inverse of CreditToMoney, truncated toward zero. With the same rates, 2.5 gives 100 * 2.5 =
// 250, then 250 / 1 = 250 credits. Negatives give 0 and results above INT32_MAX are capped.
int TGameClientObject::MoneyToCredit(double money) {
    const int64_t scaled = static_cast<int64_t>(static_cast<double>(CreditToCurrency) * money);
    const int64_t v = scaled / (CurrencyToCredit ? CurrencyToCredit : 1);
    if (v < 0)
        return 0;
    return v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

// A coefficient of 0 means none is set and credits pass unchanged. With a coefficient of 5, 25
// credits give 5 and 27 give -1, because only whole virtual units are accepted.
int TGameClientObject::CreditToVirtualCredit(long credits) {
    if (VirtualCreditCoefficient == 0)
        return static_cast<int>(credits);
    if (credits % VirtualCreditCoefficient != 0)
        return -1;
    return static_cast<int>(credits / VirtualCreditCoefficient);
}

int TGameClientObject::VirtualCreditToCredit(long virtualCredits) {
    if (VirtualCreditCoefficient == 0)
        return static_cast<int>(virtualCredits);
    // The product is taken in 64 bits and clamped to the int range, so with a coefficient of 5,
    // 1000000000 virtual credits give INT32_MAX.
    const int64_t v = static_cast<int64_t>(virtualCredits) * VirtualCreditCoefficient;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(v);
}

int TGameClientObject::GetVirtualCreditCoefficient() {
    // An unset coefficient is reported as 1, matching the identity conversion above.
    return VirtualCreditCoefficient == 0 ? 1 : VirtualCreditCoefficient;
}

int TGameClientObject::WasCreditCoefficientSet() {
    return VirtualCreditCoefficient != 0 ? 1 : 0;
}

void TGameClientObject::SetVirtualCreditCoefficient(long coefficient) {
    // Values below 1 are ignored, as is any change while credit is on the table or at the wheel.
    if (coefficient < 1 || GetClientBetCredit() != 0)
        return;
    if (coefficient != VirtualCreditCoefficient)
        Action("OnVirtualCreditCoefficientSet", coefficient);
    // The chip is measured in units of the old coefficient before it changes. SetBettingChipValue
    // then applies the same unit count under the new one.
    const int chipUnits = CreditToVirtualCredit(ChipValue);
    VirtualCreditCoefficient = static_cast<int>(coefficient);
    SetBettingChipValue(chipUnits);
}

// ---------------------------------------------------------------------------
// Registration

int TGameClientObject::RegisterClient(long gameId) {
    const int langId = pHost ? pHost->CurrentLanguageId() : 0;
    // The current play credit and language go with the registration.
    const int r = pGameDBSrv->RegisterClient(StationIP(), gameId, GetClientPlayCredit(), langId);
    if (r == 0) {
        WinCredit = 0;
        RegisteredGameID = gameId;
        return 0;
    }
    // Every non-zero result is reported to the caller as -3; only -4 is logged as a database
    // failure, and any other result as already being registered elsewhere.
    if (r == -4)  // no answer: the database, not another game, stopped the registration
        Log(5, gameId, "Registration of %s in game %ld failed: database error. Return CODE:%d", StationIP().c_str(),
            gameId, r);
    else
        Log(5, gameId,
            "Trying to register in game %ld, but seems that I am(%s) already registred in %ld! Return CODE:%d", gameId,
            StationIP().c_str(), RegisteredGameID, r);
    return -3;
}

int TGameClientObject::UnregisterClient(long gameId) {
    // A mismatch is only logged; RegisteredGameID is cleared only when the database reports
    // success.
    if (gameId != RegisteredGameID)
        Log(4, gameId, "Trying to unregister from game %ld, should be %ld. Trying to unregister anyway...", gameId,
            RegisteredGameID);
    const int r = pGameDBSrv->UnregisterClient(StationIP(), gameId);
    if (r == 0)
        RegisteredGameID = 0;
    return r;
}

// ---------------------------------------------------------------------------
// Locks

int TGameClientObject::LockClient(short state) {
    if (OutOfService)
        state = CLIENT_OUT_OF_SERVICE;  // no other lock, and no unlock, ends it
    ClientLock = static_cast<int>(state);
    // With no host the lock time is 0, which Poll takes as an already expired AFT lock.
    LockTime = pHost ? pHost->Ticks() : 0;
    Action("OnClientLock", ClientLock);
    return 0;
}

int TGameClientObject::UnlockClient() {
    if (OutOfService)
        return 0;
    // The parameter as it stands now (an operator may have changed it); when
    // it cannot be read, the value read at start-up.
    const std::string now = pHost ? pHost->GetParamString("", "OUT_OF_ORDER") : std::string();
    // An empty string counts as unread and falls back to the start-up value, so a parameter set to
    // "0" unlocks while a missing one keeps the old setting.
    const int outOfOrder = now.empty() ? OutOfOrder : std::atoi(now.c_str());
    if (outOfOrder != 0) {
        // The out-of-order action fires only when entering that state, but LockClient runs every
        // time, refreshing LockTime and repeating OnClientLock.
        if (ClientLock != CLIENT_OUT_OF_ORDER)
            Action("OnClientOutOfOrderLock");
        LockClient(CLIENT_OUT_OF_ORDER);
    } else {
        ClientLock = CLIENT_UNLOCKED;
        Action("OnClientUnlock");
    }
    return 0;
}

int TGameClientObject::GetClientLock() {
    return ClientLock;
}

void TGameClientObject::StartUnattendedPayOUT(int credits) {
    // The credits of a pending hand-pay are the attendant's to pay: no other
    // pay-out takes them and the hand-pay keeps its lock; the pay-out asked
    // for is that hand-pay.
    if (ClientLock == CLIENT_HANDPAY_LOCK) {
        Log(5, RegisteredGameID, "Pay-out under a pending hand-pay: the hand-pay is what is paid out.");
        Action("DoHandpay");
        return;
    }
    // Bets are cleared and the station locked before either pay-out path starts.
    ClrBets();
    LockClient(CLIENT_LOCKED);
    if (pHost && pHost->HasAction("ONLINE_CashoutButtonPressed")) {
        // -1 asks for the whole play credit. That substitution happens only on the online cash-out
        // path; DoHandpay gets no amount.
        if (credits == -1)
            credits = GetClientPlayCredit();
        Action("ONLINE_CashoutButtonPressed", credits);
    } else {
        Action("DoHandpay");
    }
}

// ---------------------------------------------------------------------------
// Game events

void TGameClientObject::PushGameEvent(std::string text, void* data, int value) {
    // The event is built before EventLock is taken, so the lock covers only the queue change. From
    // here on the queue owns the event.
    TGameEvent* e = new TGameEvent();
    e->Text = text;
    e->Data = data;
    e->Value = value;
    std::lock_guard<std::recursive_mutex> g(EventLock);
    GameEvents.push_back(e);
}

TGameEvent* TGameClientObject::GetGameEvent(int index) {
    std::lock_guard<std::recursive_mutex> g(EventLock);
    // A negative index becomes a large unsigned value and so also returns null. The pointer stays
    // valid only until PopGameEvent deletes it.
    if (static_cast<unsigned>(index) >= GameEvents.size())
        return nullptr;
    return GameEvents[static_cast<size_t>(index)];
}

int TGameClientObject::GetGameEvent(int index, std::string* text, void** data, int* value) {
    // EventLock is recursive, so the nested GetGameEvent can take it again on this thread. Any
    // output pointer may be null and is then skipped.
    std::lock_guard<std::recursive_mutex> g(EventLock);
    TGameEvent* e = GetGameEvent(index);
    if (!e)
        return 0;
    if (text)
        *text = e->Text;
    if (data)
        *data = e->Data;
    if (value)
        *value = e->Value;
    return 1;
}

int TGameClientObject::GetGameEvent(std::string* text, void** data, int* value) {
    return GetGameEvent(0, text, data, value);
}

// Removes and deletes the oldest event, the one GetGameEvent(0) returns; an empty queue gives 0.
int TGameClientObject::PopGameEvent() {
    std::lock_guard<std::recursive_mutex> g(EventLock);
    if (GameEvents.empty())
        return 0;
    delete GameEvents.front();
    GameEvents.pop_front();
    return 1;
}

int TGameClientObject::CountGameEvents() {
    std::lock_guard<std::recursive_mutex> g(EventLock);
    return static_cast<int>(GameEvents.size());
}

// ---------------------------------------------------------------------------
// Automatic play

void TGameClientObject::ToggleAutoPlay() {
    if (!pAutoPlayTask)
        return;
    if (pAutoPlayTask->IsEnabled()) {
        pAutoPlayTask->SetEnabled(false);
    } else {
        pAutoPlayTask->SetEnabled(true);
        // Rearm runs only on enabling, so the next run is timed from the toggle.
        pAutoPlayTask->Rearm();
    }
}

void TGameClientObject::AutoPlay() {
    if (!AreBetsAllowed() || !pHost)
        return;
    // r is 0 to 25 and s is 0 to 8, so several of the tests below can fire in one run. For
    // example, with r 0 and s 0, the codes 222, 118, 210, 212, 214, 218, 232 and 220 are posted,
    // then (0, 0).
    const int r = static_cast<int>(pHost->Random() % 26);
    const int s = static_cast<int>(pHost->Random() % 9);
    const int code = 0x20001;
    auto key = [this, code](int a, int b) { pHost->PostUserEvent(code, a, b); };
    if (r % 10 == 0)
        key(222, 222);
    if (r % 14 == 0)
        key(118, 118);
    if (r % 12 == 0)
        key(210, 210);
    if (r % 6 == 0)
        key(212, 212);
    if (r % 13 == 0)
        key(214, 214);
    if (r % 4 == 0 && s % 2 == 1)
        key(217, 217);
    if (r % 5 == 0 && s % 4 == 0)
        key(218, 218);
    if (r % 2 == 1 && s % 7 == 0)
        key(228, 228);
    if (r % 4 == 2 && s % 2 == 1)
        key(230, 230);
    if (r % 4 == 0 && s % 2 == 0)
        key(232, 232);
    if (r % 4 == 0 && s % 5 == 0)
        key(220, 220);
    // Posted on every run, after whichever fixed codes matched.
    key(r, s);
}
