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

}  // namespace velmo
