// The state automaton: one state object at a time, one change per poll.
#include "framework/StateAutomat.h"

#include "framework/MyUtils.h"
#include "framework/Seams.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace velmo {

// ---------------- TSAState ----------------

TSAState::TSAState(TStateAutomat* pStateAutomat)
    : OnCreateExecuted(false),
      OnEnterCounter(0),
      OnExitCounter(0),
      OnExecuteCounter(0),
      OnCreateTimestamp(GetTicks()),
      OnEnterTimestamp(0),
      CustomCounter1(0),
      CustomCounter2(0),
      CustomCounter3(0),
      CustomCounter4(0),
      CustomCounter5(0),
      CustomTimer1(0),
      CustomTimer2(0),
      CustomTimer3(0),
      MyLock(SDL_CreateMutex()),
      StateID(-1),
      pDerivedSA(pStateAutomat ? pStateAutomat->GetDerived_this() : nullptr),
      pSA(pStateAutomat) {}

// A state frees only its own mutex; the automaton deletes the state objects.
TSAState::~TSAState() {
    SDL_DestroyMutex(MyLock);
}

// Without an automaton this returns -1. Back and Forward return 2, the same code as having no
// state to step to.
int TSAState::SetNext(TSAState* pNextState) {
    return pSA ? pSA->SetNext(pNextState) : -1;
}
int TSAState::Back() {
    return pSA ? pSA->Back() : 2;
}
int TSAState::Forward() {
    return pSA ? pSA->Forward() : 2;
}

TStateAutomat* TSAState::GetSA() {
    SDL_mutexP(MyLock);
    TStateAutomat* p = pSA;
    SDL_mutexV(MyLock);
    return p;
}

void* TSAState::GetDerivedSA() {
    SDL_mutexP(MyLock);
    void* p = pDerivedSA;
    SDL_mutexV(MyLock);
    return p;
}

long TSAState::GetStateID() {
    SDL_mutexP(MyLock);
    long id = StateID;
    SDL_mutexV(MyLock);
    return id;
}

std::string TSAState::GetDescription() {
    SDL_mutexP(MyLock);
    std::string d = StateDesc;
    SDL_mutexV(MyLock);
    return d;
}

// The hook sees the old and the new text because it is called before the assignment. It runs with
// MyLock held.
void TSAState::storeDescription(const std::string& Description) {
    OnDescriptionChange(StateDesc, Description);
    StateDesc = Description;
}

void TSAState::SetDescription(std::string Description) {
    SDL_mutexP(MyLock);
    storeDescription(Description);
    SDL_mutexV(MyLock);
}

// A format longer than 2000 characters is ignored; the formatted text is cut at 2047 characters.
void TSAState::SetDescription(const char* pDescription, ...) {
    if (!pDescription || strlen(pDescription) > 2000)
        return;
    char buf[2048];
    va_list ap;
    va_start(ap, pDescription);
    vsnprintf(buf, sizeof(buf), pDescription, ap);
    va_end(ap);
    SDL_mutexP(MyLock);
    storeDescription(buf);
    SDL_mutexV(MyLock);
}

// An empty description sets only the ID and keeps the old text.
void TSAState::SetStateID(long ID, std::string Description) {
    SDL_mutexP(MyLock);
    StateID = ID;
    if (!Description.empty())
        storeDescription(Description);
    SDL_mutexV(MyLock);
}

void TSAState::SetStateID(long ID, const char* pDescription, ...) {
    if (!pDescription || strlen(pDescription) > 2000)
        return;
    char buf[2048];
    va_list ap;
    va_start(ap, pDescription);
    vsnprintf(buf, sizeof(buf), pDescription, ap);
    va_end(ap);
    SDL_mutexP(MyLock);
    StateID = ID;
    // For example, SetStateID(5, "") sets ID 5 and leaves the description as it was.
    if (buf[0] != '\0')
        storeDescription(buf);
    SDL_mutexV(MyLock);
}

// ---------------- TStateDelay ----------------

TStateDelay::TStateDelay(TStateAutomat* pStateAutomat, Uint32 WaitMs)
    : TSAState(pStateAutomat), WaitForMS(WaitMs), StateStart(0) {}

// The wait restarts on every entry, including a return through Back or Forward.
int TStateDelay::OnEnter() {
    StateStart = GetTicks();
    return 0;
}

// Back only moves the target; the next Poll performs the change. At the oldest state Back returns
// 2, and it is tried again on every poll.
int TStateDelay::OnExecute() {
    if (MyUtils::IsTime(StateStart, WaitForMS, false) && pSA)
        pSA->Back();
    return 0;
}

// ---------------- TStateAutomat ----------------

TStateAutomat::TStateAutomat() : MyLock(SDL_CreateMutex()), ForcingNext(false) {
    // Both iterators start at end(), so SetNext sees an empty history.
    itNextState = StateHistory.end();
    itLastState = StateHistory.end();
    // The idle state is marked as already running, so the first Poll runs its OnExecute and never
    // its OnCreate or OnEnter.
    TSAState* idle = new TSAState(this);
    SetNext(idle);
    itLastState = itNextState;
    pLastState_ = idle;
}

// A state is either in the history or in the delete queue, never both, because SetNext splices
// states from one list into the other.
TStateAutomat::~TStateAutomat() {
    SDL_mutexP(MyLock);
    for (auto* s : StateHistory)
        delete s;
    StateHistory.clear();
    for (auto* s : StateDeleteQueue)
        delete s;
    StateDeleteQueue.clear();
    SDL_mutexV(MyLock);
    SDL_DestroyMutex(MyLock);
}

// The history is ordered newest at the front. A change is pending when the target differs from the
// running state, or when the running state was discarded.
bool TStateAutomat::changePending() {
    if (itNextState == StateHistory.end())
        return false;
    if (itLastState == StateHistory.end())
        return true;  // the current state left the history; a new one waits
    return itNextState != itLastState;
}

int TStateAutomat::SetNext(TSAState* pNextState) {
    if (!pNextState)
        return -1;
    SDL_mutexP(MyLock);
    // After ForceNext, every SetNext returns 1 until a Poll has entered the forced state.
    if (ForcingNext) {
        SDL_mutexV(MyLock);
        return 1;
    }
    // A hook veto returns 2 before either list is touched.
    if (BeforeSetNext() != 0) {
        SDL_mutexV(MyLock);
        return 2;
    }
    // Full history: the oldest state goes, unless it is the one to run or
    // the one still running (possible only after many Back() calls).
    if (StateHistory.size() >= MaxHistory) {
        // The oldest state is the back of the list. If it is protected, the history may grow past
        // MaxHistory.
        auto oldest = std::prev(StateHistory.end());
        if (oldest != itNextState && oldest != itLastState) {
            delete *oldest;
            StateHistory.erase(oldest);
        }
    }
    // States discarded by an earlier SetNext go now; the state still
    // running stays until a poll has run its OnExit.
    for (auto it = StateDeleteQueue.begin(); it != StateDeleteQueue.end();) {
        // A discarded running state stays in the queue until a Poll has called its OnExit.
        if (*it == pLastState_ && itLastState == StateHistory.end()) {
            ++it;
            continue;
        }
        delete *it;
        it = StateDeleteQueue.erase(it);
    }
    // After Back(): the newer states that Forward() would return to are
    // discarded.
    if (itNextState != StateHistory.end()) {
        // Example: history [C,B,A] with C running and Back called twice, so the target is A.
        // SetNext(D) moves C and B to the queue, sets itLastState to end(), and leaves [D,A].
        while (StateHistory.begin() != itNextState) {
            auto it = StateHistory.begin();
            if (it == itLastState)
                itLastState = StateHistory.end();  // still running: kept alive in the queue
            StateDeleteQueue.splice(StateDeleteQueue.end(), StateHistory, it);
        }
    }
    // itLastState is unchanged, so the new front state is pending until the next Poll.
    StateHistory.push_front(pNextState);
    itNextState = StateHistory.begin();
    AfterSetNext();
    SDL_mutexV(MyLock);
    return 0;
}

int TStateAutomat::ForceNext(TSAState* pNextState) {
    SDL_mutexP(MyLock);
    // The flag is cleared so that this SetNext is not refused, then set so that later requests get
    // 1.
    ForcingNext = false;
    SetNext(pNextState);
    ForcingNext = true;
    SDL_mutexV(MyLock);
    return 0;
}

// Back moves the target one state older (toward the back). If OnBack returns nonzero, the target
// stays and the result is still 0.
int TStateAutomat::Back() {
    SDL_mutexP(MyLock);
    int r = 0;
    if (ForcingNext) {
        r = 1;
    } else if (itNextState == StateHistory.end() || std::next(itNextState) == StateHistory.end()) {
        r = 2;
    } else if (OnBack() == 0) {
        ++itNextState;
    }
    SDL_mutexV(MyLock);
    return r;
}

// Forward moves the target one state newer (toward the front).
int TStateAutomat::Forward() {
    SDL_mutexP(MyLock);
    int r = 0;
    if (ForcingNext) {
        r = 1;
    } else if (itNextState == StateHistory.end() || itNextState == StateHistory.begin()) {
        r = 2;
    } else if (OnForward() == 0) {
        --itNextState;
    }
    SDL_mutexV(MyLock);
    return r;
}

TSAState* TStateAutomat::GetCurrentState() {
    SDL_mutexP(MyLock);
    // Returns the target, which may be waiting for a Poll rather than running.
    TSAState* s = itNextState != StateHistory.end() ? *itNextState : nullptr;
    SDL_mutexV(MyLock);
    return s;
}

TSAState* TStateAutomat::GetNextState() {
    SDL_mutexP(MyLock);
    TSAState* s = nullptr;
    if (itNextState != StateHistory.end() && itNextState != StateHistory.begin())
        s = *std::prev(itNextState);
    SDL_mutexV(MyLock);
    return s;
}

TSAState* TStateAutomat::GetPreviousState() {
    SDL_mutexP(MyLock);
    TSAState* s = nullptr;
    if (itNextState != StateHistory.end() && std::next(itNextState) != StateHistory.end())
        s = *std::next(itNextState);
    SDL_mutexV(MyLock);
    return s;
}

// Only the newest InLastStatesCount entries are counted, wherever the target is. Example: IDs
// [3,5,3,7] and CountStatesInHistory(3,3) gives 2.
short TStateAutomat::CountStatesInHistory(long ID, short InLastStatesCount) {
    if (InLastStatesCount < 1)
        return 0;
    // Called from the states' own hooks; the lock is recursive.
    SDL_mutexP(MyLock);
    short n = 0, seen = 0;
    for (auto* s : StateHistory) {
        if (seen++ >= InLastStatesCount)
            break;
        if (s && s->GetStateID() == ID)
            n++;
    }
    SDL_mutexV(MyLock);
    return n;
}

size_t TStateAutomat::GetHistorySize() {
    SDL_mutexP(MyLock);
    size_t n = StateHistory.size();
    SDL_mutexV(MyLock);
    return n;
}

int TStateAutomat::Poll() {
    SDL_mutexP(MyLock);
    if (StateHistory.empty() || itNextState == StateHistory.end()) {
        SDL_mutexV(MyLock);
        return 0;
    }
    // No change is pending, so only OnExecute of the running state runs, unless BeforePoll vetoes
    // it.
    if (!changePending()) {
        if (BeforePoll() != 0) {
            SDL_mutexV(MyLock);
            return 0;
        }
        // Here itLastState equals itNextState and is not end().
        TSAState* cur = *itLastState;
        cur->OnExecuteCounter++;
        cur->OnExecute();
        AfterPoll();
        SDL_mutexV(MyLock);
        return 0;
    }

    if (BeforeStateChange() != 0) {
        SDL_mutexV(MyLock);
        return 0;
    }

    // Hooks may request the next change already (SetNext inside OnExit or
    // OnEnter): that one waits for the next poll, this poll enters target.
    auto target = itNextState;
    tmpList.clear();
    if (itLastState == StateHistory.end()) {
        // The running state was discarded by a SetNext after a Back or
        // Forward: it is left, then the new state is entered.
        if (pLastState_)
            tmpList.push_back(pLastState_);
    } else {
        // Is the next state newer (nearer the front) than the last one?
        bool nextIsNewer = false;
        // Walking from the front, whichever of the two iterators is reached first is the newer
        // one.
        for (auto it = StateHistory.begin(); it != StateHistory.end(); ++it) {
            if (it == target) {
                nextIsNewer = true;
                break;
            }
            if (it == itLastState) {
                nextIsNewer = false;
                break;
            }
        }
        auto it = itLastState;
        // Collects the states from the running one toward the target, not counting the target.
        // Example: [D,C,B,A] with A running and target C: A and B are exited, then C is entered.
        while (it != target) {
            if (*it == nullptr)
                break;
            tmpList.push_back(*it);
            if (nextIsNewer) {
                if (it == StateHistory.begin())
                    break;
                --it;
            } else {
                ++it;
                if (it == StateHistory.end())
                    break;
            }
        }
    }
    for (auto* s : tmpList) {
        s->OnExitCounter++;
        s->OnExit();
    }
    tmpList.clear();

    // itLastState is set before the hooks run, so a SetNext made in OnEnter counts as a new
    // pending change.
    itLastState = target;
    TSAState* next = *target;
    pLastState_ = next;
    // OnCreate runs at a state's first entry only.
    if (!next->OnCreateExecuted) {
        next->OnCreate();
        next->OnCreateExecuted = true;
    }
    next->OnEnterCounter++;
    next->OnEnter();
    next->OnEnterTimestamp = GetTicks();
    AfterStateChange();
    // The forced change has been carried out, so SetNext, Back and Forward are accepted again.
    ForcingNext = false;
    SDL_mutexV(MyLock);
    return 0;
}

}  // namespace velmo
