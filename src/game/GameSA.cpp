// The game automaton module: load, routing helpers and the small helpers the
// states share.
#include "game/GameSA.h"

#include <cxxabi.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "game/GameSAStates.h"

TGameSA::TGameSA() {
    ModuleName = "GameSA1";
}

TGameSA::~TGameSA() = default;

int TGameSA::LoadWith(const gamesa::TGameSAPorts& ports) {
    // All four ports are required. If any is null, nothing is stored and -1 is returned.
    if (!ports.client || !ports.db || !ports.host || !ports.link)
        return -1;
    ports_ = ports;

    long waitSeconds = ports_.db->ReadOrAddParamPS(
        ports_.host->ClientIP(), "WAIT_FOR_GUI_TIMEOUT_2", 25, "Wait for GUI timeout",
        "Koliko časa čakamo signal GUI-ja, predno obupamo in se odjavimo iz igre. Vrednost v sekundah.", 14);
    // A negative answer falls back to 25 s. The seconds are then turned into milliseconds, so 25
    // gives a GUIWaitTimeout of 25000.
    if (waitSeconds < 0)
        waitSeconds = 25;
    GUIWaitTimeout = static_cast<unsigned>(waitSeconds) * 1000u;

    CurrentGameID = -1;
    ports_.link->SetGamePollTime(150);
    GUIAfterGameDone = false;

    // The persistent listener only raises the GUIAfterGameDone flag.
    ports_.host->AddListener("OnGUIAfterGameDone", [this]() { SetGUIAfterGameDone(); });

    SetNext(new TStateStartup(this));
    SetNext(new TStateStartup(this));
    SetNext(new TStateStartup(this));

    GameEvent("StationPowerUP:Time: " + ports_.host->TimeStampString());
    GameEvent("");
    return 0;
}

int TGameSA::Unload() {
    return 0;
}

int TGameSA::SetNextByIndex(int) {
    return 0;
}

bool TGameSA::AreBetsOpen(short phase) {
    // Subtracting 21 and comparing as unsigned 16-bit accepts exactly 21 through 24. Phase 24
    // gives 3, which is true, while phase 20 gives -1, which wraps to 65535 and is false.
    return static_cast<uint16_t>(phase - 21) <= 3;
}

bool TGameSA::IsGameError(short phase) {
    // A link that is not OK counts as an error whatever the phase.
    if (ports_.link && !ports_.link->IsLinkOK())
        return true;
    if (phase == gamesa::PHASE_PAUSED)
        return true;
    return phase >= 51 && phase <= 99;
}

int TGameSA::RouteGameError(short phase) {
    // Order matters here: a lost link goes to TStateGameError before the phase is looked at. So
    // phase 52 with the link down never reaches TStateErrorDbDisconnect.
    if (ports_.link && !ports_.link->IsLinkOK()) {
        SetNext(new TStateGameError(this));
    } else if (phase == gamesa::PHASE_PAUSED) {
        SetNext(new TStateGamePaused(this));
    } else if (phase >= 51 && phase <= 53) {
        SetNext(new TStateErrorDbDisconnect(this));
    } else if (phase >= 54 && phase <= 99) {
        SetNext(new TStateGameError(this));
    } else {
        // Any other phase schedules nothing and returns -1, leaving the choice of state to the
        // caller.
        return -1;
    }
    return 0;
}

int TGameSA::RoutePowerCommand(short phase) {
    // Phases 120 and 121 share the money-collect state. Unlisted phases schedule nothing and
    // return -1.
    switch (phase) {
        case 100:
            SetNext(new TStateRestart(this));
            return 0;
        case 101:
            SetNext(new TStateRestartPlaystation(this));
            return 0;
        case 102:
            SetNext(new TStatePowerSave1(this));
            return 0;
        case 103:
            SetNext(new TStatePowerSave2(this));
            return 0;
        case 106:
            SetNext(new TStateShutdown(this));
            return 0;
        case 110:
            SetNext(new TStateRegularDBService(this));
            return 0;
        case 120:
        case 121:
            SetNext(new TStateMoneyCollect(this));
            return 0;
        default:
            return -1;
    }
}

void TGameSA::SetGUIAfterGameDone() {
    GUIAfterGameDone = true;
}

int TGameSA::ReconnectDatabase() {
    if (!ports_.db || !ports_.host)
        return -1;
    // The old connection is dropped first so that DBConnect starts fresh. The four settings are
    // read anew on every attempt.
    ports_.db->DBDisconnect();
    const int r = ports_.db->DBConnect(ports_.host->GetParamString("DBServer"), ports_.host->GetParamString("DBPath"),
                                       ports_.host->GetParamString("DBUser"), ports_.host->GetParamString("DBPass"));
    if (r != 0)
        Log(0x805, CurrentGameID, "Can not connect to the database (%d). Retrying...", r);
    else
        Log(0x803, CurrentGameID, "Connected to the database again.");
    return r;
}

void TGameSA::Log(unsigned type, long gameId, const char* format, ...) {
    if (!ports_.host || !format)
        return;
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    // Output longer than the 2047 characters that buf can hold is cut off, and vsnprintf
    // terminates it.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    ports_.host->WriteLog(type, gameId, buf);
}

void TGameSA::Action(const char* name, long data) {
    if (ports_.host)
        ports_.host->GenerateAction(name, reinterpret_cast<void*>(static_cast<intptr_t>(data)));
}

void TGameSA::GameEvent(const std::string& text) {
    if (ports_.client)
        ports_.client->PushGameEvent(text);
}

std::string TGameSA::CurrentStateName() {
    velmo::TSAState* s = GetCurrentState();
    if (!s)
        return std::string();
    int status = 0;
    // The state's dynamic type is demangled, and the raw typeid name is used if that fails.
    // std::free does nothing with the null pointer that a failed demangling returns.
    char* name = abi::__cxa_demangle(typeid(*s).name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && name) ? name : typeid(*s).name();
    std::free(name);
    return out;
}
