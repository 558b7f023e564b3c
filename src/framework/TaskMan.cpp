// Timed tasks run on the main thread during the framework turn.
#include "framework/TaskMan.h"

#include "framework/MyUtils.h"
#include "framework/Seams.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace velmo {

TTimedTaskHandler::TTimedTaskHandler(Uint32 IntervalMs, int Type, void* pUserData)
    : ExecutionCounter(0),
      LastExecuted(GetTicks()),
      Interval(IntervalMs),
      ExecutionsLimit(0),
      TaskType(Type),
      Enabled(1),
      UserData(pUserData) {}

bool TTimedTaskHandler::ExecuteConditional(Uint32 now) {
    if (!Enabled)
        return false;
    // Every task of a pass is judged at the pass's one tick: a tick that
    // turns during the pass must not let a later task overtake an earlier
    // one (a hand-pay queued after its lock would run before it).
    if (!MyUtils::IsTimeAt(LastExecuted, Interval, now, true))
        return false;
    try {
        execute(UserData);
    } catch (const std::exception& e) {
        printf("application::Timed task failed: %s\n", e.what());
    } catch (...) {
        printf("application::Timed task failed\n");
    }
    ExecutionCounter++;
    if (TaskType == EXECUTE_ONCE)
        return true;
    if (TaskType == EXECUTE_COUNT && ExecutionCounter >= ExecutionsLimit)
        return true;
    return false;
}

namespace taskman {
TTaskMan* pDefInst = nullptr;
}  // namespace taskman

TTaskMan::TTaskMan() : pTaskListMutex(SDL_CreateMutex()) {
    if (!taskman::pDefInst)
        taskman::pDefInst = this;
}

TTaskMan::~TTaskMan() {
    SDL_mutexP(pTaskListMutex);
    for (auto* t : TaskList)
        delete t;
    TaskList.clear();
    for (auto* t : deferredDelete_)
        delete t;
    deferredDelete_.clear();
    SDL_mutexV(pTaskListMutex);
    SDL_DestroyMutex(pTaskListMutex);
    if (taskman::pDefInst == this)
        taskman::pDefInst = nullptr;
}

TTimedTaskHandler* TTaskMan::AddTimedTask(TTimedTaskHandler* pTimedTask) {
    if (!pTimedTask)
        return nullptr;
    SDL_mutexP(pTaskListMutex);
    TaskList.push_back(pTimedTask);
    SDL_mutexV(pTaskListMutex);
    return pTimedTask;
}

void TTaskMan::RemoveTimedTask(TTimedTaskHandler* pTimedTask, bool DeleteInstance) {
    if (!pTimedTask)
        return;
    SDL_mutexP(pTaskListMutex);
    auto it = std::find(TaskList.begin(), TaskList.end(), pTimedTask);
    if (it != TaskList.end()) {
        if (passDepth_ > 0) {
            // Only the main thread gets here during a pass (it holds the
            // mutex): leave an empty slot so the pass stays valid, and delete
            // the handler when the pass is over (it may be running now).
            *it = nullptr;
            if (DeleteInstance)
                deferredDelete_.push_back(pTimedTask);
        } else {
            TaskList.erase(it);
            if (DeleteInstance)
                delete pTimedTask;
        }
    }
    SDL_mutexV(pTaskListMutex);
}

TTimedTaskHandler* TTaskMan::GetTimedTask(void* RelatedObject) {
    TTimedTaskHandler* found = nullptr;
    SDL_mutexP(pTaskListMutex);
    for (auto* t : TaskList) {
        if (t && t->GetRelatedObject() == RelatedObject) {
            found = t;
            break;
        }
    }
    SDL_mutexV(pTaskListMutex);
    return found;
}

bool TTaskMan::IsTimedTaskValid(TTimedTaskHandler* pTimedTask) {
    if (!pTimedTask)
        return false;
    SDL_mutexP(pTaskListMutex);
    bool valid = std::find(TaskList.begin(), TaskList.end(), pTimedTask) != TaskList.end();
    SDL_mutexV(pTaskListMutex);
    return valid;
}

size_t TTaskMan::GetTimedTaskCount() {
    SDL_mutexP(pTaskListMutex);
    size_t n =
        (size_t)std::count_if(TaskList.begin(), TaskList.end(), [](TTimedTaskHandler* t) { return t != nullptr; });
    SDL_mutexV(pTaskListMutex);
    return n;
}

void TTaskMan::ProcessTasks() {
    SDL_mutexP(pTaskListMutex);
    passDepth_++;
    Uint32 now = GetTicks();
    size_t n = TaskList.size();
    auto it = TaskList.begin();
    for (size_t i = 0; i < n && it != TaskList.end(); i++, ++it) {
        TTimedTaskHandler* t = *it;
        if (!t)
            continue;
        if (t->ExecuteConditional(now)) {
            // The task may have removed itself during its call.
            if (*it == t) {
                *it = nullptr;
                deferredDelete_.push_back(t);
            }
        }
    }
    passDepth_--;
    if (passDepth_ == 0) {
        TaskList.remove(nullptr);
        for (auto* t : deferredDelete_)
            delete t;
        deferredDelete_.clear();
    }
    SDL_mutexV(pTaskListMutex);
}

namespace taskman {

TTimedTaskHandler* AddTimedTask(TTimedTaskHandler* pTimedTask) {
    return pDefInst ? pDefInst->AddTimedTask(pTimedTask) : nullptr;
}
void RemoveTimedTask(TTimedTaskHandler* pTimedTask, bool DeleteInstance) {
    if (pDefInst)
        pDefInst->RemoveTimedTask(pTimedTask, DeleteInstance);
}
TTimedTaskHandler* GetTimedTask(void* RelatedObject) {
    return pDefInst ? pDefInst->GetTimedTask(RelatedObject) : nullptr;
}
void ProcessTasks() {
    if (pDefInst)
        pDefInst->ProcessTasks();
}
void Free() {
    TTaskMan* p = pDefInst;
    pDefInst = nullptr;
    delete p;
}

}  // namespace taskman

}  // namespace velmo
