// Timed tasks: handler objects called on the main thread, during the
// framework turn, each time their interval has passed (once, a number of
// times, or without end).  Ticks come from velmo::GetTicks().
#pragma once

#include <SDL.h>
#include <SDL_mutex.h>
#include <functional>
#include <list>
#include <vector>

namespace velmo {

enum TTaskType { EXECUTE_ONCE = 0, EXECUTE_COUNT = 1, ENDLESS = 2 };

class TTimedTaskHandler {
public:
    unsigned long ExecutionCounter;
    Uint32 LastExecuted;
    Uint32 Interval;
    unsigned long ExecutionsLimit;
    int TaskType;
    int Enabled;
    void* UserData;

    TTimedTaskHandler(Uint32 IntervalMs, int Type, void* pUserData = nullptr);
    virtual ~TTimedTaskHandler() {}

    virtual void execute(void* pUserData) = 0;
    virtual void* GetRelatedObject() { return UserData; }

    // True when the task is finished and must be deleted.
    bool ExecuteConditional(Uint32 now);

    void SetExecutionsLimit(unsigned long Limit) { ExecutionsLimit = Limit; }
    unsigned long GetExecutionLimit() const { return ExecutionsLimit; }
    unsigned long GetExecutionCounter() const { return ExecutionCounter; }
    bool IsEnabled() const { return Enabled != 0; }
    void Enable() { Enabled = 1; }
    void Disable() { Enabled = 0; }
    int GetType() const { return TaskType; }
    Uint32 GetInterval() const { return Interval; }
    void SetInterval(Uint32 IntervalMs) { Interval = IntervalMs; }
    void* GetUserData() const { return UserData; }
    void SetUserData(void* pUserData) { UserData = pUserData; }
};

// Calls pObject->*pMethod().
template <class TClass, class TResult = int>
class TtthMember : public TTimedTaskHandler {
public:
    typedef TResult (TClass::*TMethod)();
    TClass* pObject;
    TMethod pMethod;

    TtthMember(TClass* Object, TMethod Method, Uint32 IntervalMs, int Type, void* pUserData = nullptr)
        : TTimedTaskHandler(IntervalMs, Type, pUserData), pObject(Object), pMethod(Method) {}

    void execute(void*) override {
        if (pObject && pMethod && Enabled)
            (pObject->*pMethod)();
    }
    void* GetRelatedObject() override { return pObject; }
};

// Calls pObject->*pMethod(this task, UserData).
template <class TClass, class TResult = void>
class TtthMemberLarge : public TTimedTaskHandler {
public:
    typedef TResult (TClass::*TMethod)(TTimedTaskHandler*, void*);
    TClass* pObject;
    TMethod pMethod;

    TtthMemberLarge(TClass* Object, TMethod Method, Uint32 IntervalMs, int Type, void* pUserData = nullptr)
        : TTimedTaskHandler(IntervalMs, Type, pUserData), pObject(Object), pMethod(Method) {}

    void execute(void* pUserData) override {
        if (pObject && pMethod && Enabled)
            (pObject->*pMethod)(this, pUserData);
    }
    void* GetRelatedObject() override { return pObject; }
};

// Calls a function object every interval (or once, or a number of times):
// the one way to make a timed task from a function.
class TtthFunction : public TTimedTaskHandler {
public:
    TtthFunction(std::function<void()> f, Uint32 IntervalMs, int Type, void* Related = nullptr)
        : TTimedTaskHandler(IntervalMs, Type), Fn(std::move(f)), pRelated(Related) {}

    void execute(void*) override {
        if (Enabled && Fn)
            Fn();
    }
    void* GetRelatedObject() override { return pRelated ? pRelated : UserData; }

private:
    std::function<void()> Fn;
    void* pRelated;
};

inline TTimedTaskHandler* MakeTask(std::function<void()> f, Uint32 IntervalMs, int Type, void* Related = nullptr) {
    return new TtthFunction(std::move(f), IntervalMs, Type, Related);
}

class TTaskMan {
public:
    TTaskMan();
    virtual ~TTaskMan();
    TTaskMan(const TTaskMan&) = delete;
    TTaskMan& operator=(const TTaskMan&) = delete;

    // Any thread.  The manager owns the handler from now on.
    TTimedTaskHandler* AddTimedTask(TTimedTaskHandler* pTimedTask);
    void RemoveTimedTask(TTimedTaskHandler* pTimedTask, bool DeleteInstance);
    TTimedTaskHandler* GetTimedTask(void* RelatedObject);
    bool IsTimedTaskValid(TTimedTaskHandler* pTimedTask);
    size_t GetTimedTaskCount();

    // Main thread, once per framework turn.
    void ProcessTasks();

protected:
    std::list<TTimedTaskHandler*> TaskList;  // null slots only during a pass
    SDL_mutex* pTaskListMutex;

private:
    int passDepth_ = 0;
    std::vector<TTimedTaskHandler*> deferredDelete_;
};

namespace taskman {
extern TTaskMan* pDefInst;
TTimedTaskHandler* AddTimedTask(TTimedTaskHandler* pTimedTask);
void RemoveTimedTask(TTimedTaskHandler* pTimedTask, bool DeleteInstance);
TTimedTaskHandler* GetTimedTask(void* RelatedObject);
void ProcessTasks();
void Free();
}  // namespace taskman

}  // namespace velmo
