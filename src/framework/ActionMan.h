// Named actions: the event bus of the program.  Any thread raises an action
// by name (GenerateAction only queues); on the main thread ProcessActions
// delivers it to every handler registered under a name that begins the
// raised name.
#pragma once

#include <SDL.h>
#include <SDL_mutex.h>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace velmo {

enum TActionHandlerType { ahtExecuteOnce = 0, ahtExecuteEndless = 1 };

class TActionHandler {
public:
    int Enabled;
    void* UserData;
    TActionHandlerType HType;

    TActionHandler(void* pUserData = nullptr, TActionHandlerType Type = ahtExecuteEndless)
        : Enabled(1), UserData(pUserData), HType(Type) {}
    virtual ~TActionHandler() {}

    virtual void execute(std::string ActionName, void* hActionData) = 0;
    virtual void* GetRelatedObject() { return UserData; }

    bool IsEnabled() const { return Enabled != 0; }
    void Enable() { Enabled = 1; }
    void Disable() { Enabled = 0; }
    TActionHandlerType GetType() const { return HType; }
    void SetType(TActionHandlerType Type) { HType = Type; }
};

// Calls pObject->*pMethod(ActionName, hActionData).
template <class TClass, class TResult = void>
class TahMember : public TActionHandler {
public:
    typedef TResult (TClass::*TMethod)(std::string, void*);
    TClass* pObject;
    TMethod pMethod;

    TahMember(TClass* Object, TMethod Method, TActionHandlerType Type = ahtExecuteEndless)
        : TActionHandler(nullptr, Type), pObject(Object), pMethod(Method) {}

    void execute(std::string ActionName, void* hActionData) override {
        if (pObject && pMethod && Enabled)
            (pObject->*pMethod)(ActionName, hActionData);
    }
    void* GetRelatedObject() override { return pObject; }
};

// Calls pObject->*pMethod(ActionName, hActionData, UserData): one member can
// serve many actions, told apart by the handler's own UserData.
template <class TClass>
class TahMemberLarge : public TActionHandler {
public:
    typedef void (TClass::*TMethod)(std::string, void*, void*);
    TClass* pObject;
    TMethod pMethod;

    TahMemberLarge(TClass* Object, TMethod Method, void* pUserData = nullptr,
                   TActionHandlerType Type = ahtExecuteEndless)
        : TActionHandler(pUserData, Type), pObject(Object), pMethod(Method) {}

    void execute(std::string ActionName, void* hActionData) override {
        if (pObject && pMethod && Enabled)
            (pObject->*pMethod)(ActionName, hActionData, UserData);
    }
    void* GetRelatedObject() override { return pObject; }
};

// Calls a function object: the one way to make a handler from a function.
// Related is what GetRelatedObject answers (the owner the handler belongs to).
class TahFunction : public TActionHandler {
public:
    typedef std::function<void(const std::string&, void*)> TFn;
    TahFunction(TFn f, TActionHandlerType Type = ahtExecuteEndless, void* Related = nullptr)
        : TActionHandler(nullptr, Type), Fn(std::move(f)), pRelated(Related) {}

    void execute(std::string ActionName, void* hActionData) override {
        if (Enabled && Fn)
            Fn(ActionName, hActionData);
    }
    void* GetRelatedObject() override { return pRelated; }

private:
    TFn Fn;
    void* pRelated;
};

inline TActionHandler* MakeHandler(TahFunction::TFn f, TActionHandlerType Type = ahtExecuteEndless,
                                   void* Related = nullptr) {
    return new TahFunction(std::move(f), Type, Related);
}

// One registered action name with its handlers (owned).
class TAction {
public:
    int Enabled;
    std::string Name;
    std::vector<TActionHandler*> Handlers;  // null slots are removed after a delivery

    explicit TAction(std::string ActionName);
    virtual ~TAction();

    std::string GetName() const { return Name; }
    void RegisterActionHandler(TActionHandler* pActionHandler);
    int UnregisterActionHandlerByRelatedObject(void* pRelatedObject, bool DeleteInstance);
    void Execute(void* hActionData);

    bool IsEnabled() const { return Enabled != 0; }
    void Enable() { Enabled = 1; }
    void Disable() { Enabled = 0; }
    int GetHandlersCount() const;

private:
    int deliveryDepth_ = 0;
    std::vector<TActionHandler*> deferredDelete_;
    void compact();
};

class TActionMan {
public:
    struct TGeneratedAction {
        std::string Name;
        void* hActionData;
    };

    TActionMan();
    virtual ~TActionMan();
    TActionMan(const TActionMan&) = delete;
    TActionMan& operator=(const TActionMan&) = delete;

    // Any thread.  Only queues; hActionData stays the raiser's.
    void GenerateAction(std::string ActionName, void* hActionData = nullptr);

    // Main thread only.
    TAction* AddActionListener(std::string ActionName, TActionHandler* pActionHandler);
    TAction* GetAction(std::string ActionName);
    TAction* RegisterAction(TAction* pAction);
    int UnregisterAction(std::string ActionName, bool DeleteInstance);
    void UnregisterAction(TAction* pAction, bool DeleteInstance);
    void ProcessActions();

    // Number of actions waiting in the queue (any thread).
    size_t GetQueuedActionCount();

protected:
    std::list<TAction*> ActionList;  // null slots are removed after a delivery
    std::deque<TGeneratedAction*> ActionQueue;
    SDL_mutex* pActionQueueMutex;

private:
    int processingDepth_ = 0;
    std::vector<TAction*> deferredActionDelete_;
    void compactActions();
};

}  // namespace velmo
