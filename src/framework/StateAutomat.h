// The state automaton: a module that runs one state object at a time.  A
// change requested with SetNext is carried out by the next Poll (OnExit of
// the states left, OnCreate at the first entry only, OnEnter); OnExecute
// runs on every later poll.  The history keeps the last 100 states.
#pragma once

#include <SDL.h>
#include <SDL_mutex.h>
#include <list>
#include <string>

#include "framework/AppModule.h"

namespace velmo {

class TStateAutomat;

class TSAState {
public:
    bool OnCreateExecuted;
    Uint32 OnEnterCounter;
    Uint32 OnExitCounter;
    Uint32 OnExecuteCounter;
    Uint32 OnCreateTimestamp;
    Uint32 OnEnterTimestamp;
    long CustomCounter1, CustomCounter2, CustomCounter3, CustomCounter4, CustomCounter5;
    Uint32 CustomTimer1, CustomTimer2, CustomTimer3;

    explicit TSAState(TStateAutomat* pStateAutomat);
    virtual ~TSAState();
    TSAState(const TSAState&) = delete;
    TSAState& operator=(const TSAState&) = delete;

    virtual int OnCreate() { return 0; }
    virtual int OnDestroy() { return 0; }
    virtual int OnEnter() { return 0; }
    virtual int OnExit() { return 0; }
    virtual int OnExecute() { return 0; }
    virtual void OnDescriptionChange(std::string From, std::string To) {
        (void)From;
        (void)To;
    }

    int SetNext(TSAState* pNextState);
    int Back();
    int Forward();

    TStateAutomat* GetSA();
    void* GetDerivedSA();
    long GetStateID();
    std::string GetDescription();
    void SetDescription(std::string Description);
    void SetDescription(const char* pDescription, ...) __attribute__((format(printf, 2, 3)));
    void SetStateID(long ID, std::string Description);
    void SetStateID(long ID, const char* pDescription, ...) __attribute__((format(printf, 3, 4)));

protected:
    SDL_mutex* MyLock;
    long StateID;
    std::string StateDesc;
    void* pDerivedSA;
    TStateAutomat* pSA;

private:
    void storeDescription(const std::string& Description);  // under MyLock
};

// Waits WaitForMS after its entry, then steps the automaton back.
class TStateDelay : public TSAState {
public:
    Uint32 WaitForMS;
    Uint32 StateStart;

    TStateDelay(TStateAutomat* pStateAutomat, Uint32 WaitMs);
    int OnEnter() override;
    int OnExecute() override;
};

class TStateAutomat : public TAppModule {
public:
    static const size_t MaxHistory = 100;

    TStateAutomat();
    ~TStateAutomat() override;

    // Module defaults; the derived automaton supplies its own.
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
    int Poll() override;

    virtual int SetNextByIndex(int PhaseIndex) {
        (void)PhaseIndex;
        return -1;
    }
    virtual void* GetDerived_this() { return nullptr; }
    virtual void SetPollTime(Uint32 PollTimeMs) { (void)PollTimeMs; }
    virtual int BeforePoll() { return 0; }
    virtual void AfterPoll() {}
    virtual int BeforeStateChange() { return 0; }
    virtual void AfterStateChange() {}
    virtual int OnBack() { return 0; }
    virtual int OnForward() { return 0; }
    virtual int BeforeSetNext() { return 0; }
    virtual void AfterSetNext() {}

    // 0 accepted, -1 null, 1 forced change pending, 2 refused.
    int SetNext(TSAState* pNextState);
    int ForceNext(TSAState* pNextState);
    int Back();
    int Forward();
    TSAState* GetCurrentState();
    TSAState* GetNextState();
    TSAState* GetPreviousState();
    short CountStatesInHistory(long StateID, short InLastStatesCount);
    size_t GetHistorySize();

protected:
    SDL_mutex* MyLock;
    std::list<TSAState*> StateHistory;
    std::list<TSAState*> StateDeleteQueue;
    std::list<TSAState*> tmpList;
    std::list<TSAState*>::iterator itNextState;
    std::list<TSAState*>::iterator itLastState;  // end() when the current state left the history
    bool ForcingNext;

private:
    TSAState* pLastState_ = nullptr;  // the state that ran last
    bool changePending();
};

}  // namespace velmo
