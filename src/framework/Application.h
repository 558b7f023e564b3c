// The application object: owns every framework service (through its five
// manager bases) and the registry of modules, dispatches SDL events to the
// event listeners and runs one framework turn per Poll().
#pragma once

#include <SDL.h>
#include <csignal>
#include <list>
#include <string>

#include "framework/ActionMan.h"
#include "framework/AppModule.h"
#include "framework/LogManager.h"
#include "framework/ParamMan.h"
#include "framework/Seams.h"
#include "framework/SoundMachine.h"
#include "framework/TaskMan.h"

namespace velmo {

class TApplication : public TLogManager, public TActionMan, public TParamMan, public TTaskMan, public TSoundMachine {
public:
    void* hdApplication;
    SDL_Event LastEvent;
    std::list<TAppModule*> ModuleList;
    std::list<TAppModule*> EventListenerList;
    std::list<TAppModule*>::iterator EventListenerListIterator;

    TApplication();
    ~TApplication() override;

    virtual void* GetDerived_this() { return this; }
    virtual int Init() = 0;
    virtual void Destroy() = 0;
    virtual void Run() = 0;
    // One framework turn: actions, timed tasks, parameter stores, log lines
    // (at most LogLinesPerTurn lines and LogBudgetMsPerTurn ms of them when
    // set; 0: all that are queued).
    virtual int Poll();
    size_t LogLinesPerTurn = 0;
    uint32_t LogBudgetMsPerTurn = 0;
    virtual void PrintUsage();
    // 1 when an event was taken from the queue and offered to the
    // listeners, 0 when the queue was empty.
    virtual int ProcessNextEvent();
    virtual void PostSDLUserEvent(int UserCode, void* pUserData1, void* pUserData2);
    virtual void PostSDLKeyboardEvent(bool isPressed, SDLKey key, SDLMod mod);
    virtual void Quit();

    // Module registry and listeners: main thread only.
    int AddModule(TAppModule* pModule);
    int DropModule(TAppModule* pModule);
    int DropModule(std::string ModuleName);
    TAppModule* GetModuleByName(std::string ModuleName);
    void AddEventListener(TAppModule* pModule, bool InsertFirst = false);
    void RemoveEventListener(TAppModule* pModule);

    // Names the framework's own parts unambiguously for derived classes.
    using TLogManager::WriteLog;
};

extern TApplication* pApp;
extern volatile std::sig_atomic_t Terminate;
void QuitSignalHandler(int SigValue);
// A quit signal came since the last ResetStop (whether or not the main loop
// has taken it since).
bool QuitSignalCame();
// While on, a quit signal handled on another thread is sent on to the thread
// that turned it on (which holds the quit signals: there it stays pending).
void SendQuitSignalsToThisThread(bool on);
// The quit signal taken came no later than this (CLOCK_MONOTONIC ms; it had
// waited, held, since then at the latest): its stop counts from then.
void DateQuitSignalBack(long long monotonicMs);
// Now on the clock the quit signal's time is kept on (CLOCK_MONOTONIC ms,
// the same for every program on the machine).
long long QuitClockMs();

// The stop's one deadline.  A stop begins when a quit signal comes (its time
// is counted from the signal, seen by the program at its next look at it) or
// when the main loop ends on Escape or the console's quit; a shut-down after
// a failed start-up is a stop too.  From then on the whole stop (the main
// loop's turn under way or the start-up's step, the modules' shut-downs,
// the last stores and log lines) has kStopDeadlineMs: past it no database
// call is made any more (each fails at once, as in an outage) and the waits
// that have bounds of their own end there too, so that what is left of the
// stop goes without waiting for anyone.  What was not stored by then is kept
// as the stop keeps it (the parameter values in the keep file).
const uint32_t kStopDeadlineMs = 10000;
// A stop was asked for (a quit signal, seen or not yet) or is under way;
// takes note of its beginning.  Any thread.
bool StopAsked();
// The stop begins now (at its signal when one came) unless it has begun.
void NoticeStop();
// Milliseconds left to the stop's deadline (GetTicks time): 0 once it has
// passed, UINT32_MAX while no stop was asked for.  Any thread.
uint32_t StopLeftMs();
inline bool StopOverdue() {
    return StopLeftMs() == 0;
}
// The stop's age in ms (0 while none was asked for).
uint32_t StopAgeMs();
// The stop's age in ms on the system's monotonic clock, -1 while none has
// begun: no seam, nothing that static destructors take away, so it may be
// asked until the process ends.
long long StopClockAgeMs();
// No stop (a new application object; tests).
void ResetStop();

}  // namespace velmo
