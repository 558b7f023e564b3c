// Named actions: queued from any thread, delivered by prefix on the main thread.
#include "framework/ActionMan.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace velmo {

// ---------------- TAction ----------------

TAction::TAction(std::string ActionName) : Enabled(1), Name(std::move(ActionName)) {}

// Null slots delete as nothing; handlers unregistered mid-delivery with DeleteInstance set are
// freed from deferredDelete_ instead.
TAction::~TAction() {
    for (auto* h : Handlers)
        delete h;
    for (auto* h : deferredDelete_)
        delete h;
}

void TAction::RegisterActionHandler(TActionHandler* pActionHandler) {
    if (pActionHandler)
        Handlers.push_back(pActionHandler);
}

int TAction::GetHandlersCount() const {
    return (int)std::count_if(Handlers.begin(), Handlers.end(), [](TActionHandler* h) { return h != nullptr; });
}

// Removes only the first handler whose GetRelatedObject matches and returns 0, or -1 when none
// does; call again to remove further handlers of the same object.
int TAction::UnregisterActionHandlerByRelatedObject(void* pRelatedObject, bool DeleteInstance) {
    for (auto& h : Handlers) {
        if (h && h->GetRelatedObject() == pRelatedObject) {
            TActionHandler* found = h;
            if (deliveryDepth_ > 0) {
                // A delivery is walking the list: leave an empty slot and
                // delete the handler once the delivery is over (it may be the
                // one that is running now).
                h = nullptr;
                if (DeleteInstance)
                    deferredDelete_.push_back(found);
            } else {
                Handlers.erase(std::find(Handlers.begin(), Handlers.end(), found));
                if (DeleteInstance)
                    delete found;
            }
            return 0;
        }
    }
    return -1;
}

// Runs only when no delivery is walking Handlers, so erasing shifts no index a loop still holds.
void TAction::compact() {
    Handlers.erase(std::remove(Handlers.begin(), Handlers.end(), nullptr), Handlers.end());
    for (auto* h : deferredDelete_)
        delete h;
    deferredDelete_.clear();
}

void TAction::Execute(void* hActionData) {
    if (!Enabled)
        return;
    deliveryDepth_++;
    // n is fixed before the walk, so a handler registered by another handler during this delivery
    // first runs on the next Execute.
    const size_t n = Handlers.size();
    for (size_t i = 0; i < n && i < Handlers.size(); i++) {
        TActionHandler* h = Handlers[i];
        if (!h)
            continue;
        // A throwing handler is logged and skipped, so the remaining handlers still run and
        // deliveryDepth_ is still decremented.
        try {
            h->execute(Name, hActionData);
        } catch (const std::exception& e) {
            printf("application::Action %s: handler failed: %s\n", Name.c_str(), e.what());
        } catch (...) {
            printf("application::Action %s: handler failed\n", Name.c_str());
        }
        // The handler may have been removed during its own call.
        if (i < Handlers.size() && Handlers[i] == h && h->HType == ahtExecuteOnce) {
            // A once-handler is nulled and deferred rather than erased, because an outer delivery
            // of this action may be iterating by index.
            Handlers[i] = nullptr;
            deferredDelete_.push_back(h);
        }
    }
    deliveryDepth_--;
    // Only the outermost delivery compacts; a nested Execute from inside a handler leaves its null
    // slots for it.
    if (deliveryDepth_ == 0)
        compact();
}

// ---------------- TActionMan ----------------

TActionMan::TActionMan() : pActionQueueMutex(SDL_CreateMutex()) {}

// Queued actions that were never delivered are discarded here; their hActionData is not freed.
TActionMan::~TActionMan() {
    for (auto* a : ActionList)
        delete a;
    ActionList.clear();
    for (auto* a : deferredActionDelete_)
        delete a;
    SDL_mutexP(pActionQueueMutex);
    for (auto* g : ActionQueue)
        delete g;
    ActionQueue.clear();
    SDL_mutexV(pActionQueueMutex);
    SDL_DestroyMutex(pActionQueueMutex);
}

void TActionMan::GenerateAction(std::string ActionName, void* hActionData) {
    auto* g = new TGeneratedAction{std::move(ActionName), hActionData};
    SDL_mutexP(pActionQueueMutex);
    ActionQueue.push_back(g);
    SDL_mutexV(pActionQueueMutex);
}

size_t TActionMan::GetQueuedActionCount() {
    SDL_mutexP(pActionQueueMutex);
    size_t n = ActionQueue.size();
    SDL_mutexV(pActionQueueMutex);
    return n;
}

// Exact match only, first in list order; an empty name always gives nullptr.
TAction* TActionMan::GetAction(std::string ActionName) {
    if (ActionName.empty())
        return nullptr;
    for (auto* a : ActionList)
        if (a && a->Name == ActionName)
            return a;
    return nullptr;
}

// Because GetAction refuses an empty name, each call with an empty name creates a new action.
TAction* TActionMan::AddActionListener(std::string ActionName, TActionHandler* pActionHandler) {
    TAction* a = GetAction(ActionName);
    if (!a) {
        a = new TAction(ActionName);
        ActionList.push_back(a);
    }
    a->RegisterActionHandler(pActionHandler);
    return a;
}

TAction* TActionMan::RegisterAction(TAction* pAction) {
    if (!pAction)
        return nullptr;
    for (auto* a : ActionList) {
        if (a && a->Name == pAction->Name) {
            printf("Action registration error. Action with name %s already exists\n", pAction->Name.c_str());
            // On a duplicate name the caller keeps ownership of pAction.
            return nullptr;
        }
    }
    ActionList.push_back(pAction);
    return pAction;
}

int TActionMan::UnregisterAction(std::string ActionName, bool DeleteInstance) {
    if (ActionName.empty())
        return -1;
    for (auto* a : ActionList) {
        if (a && a->Name == ActionName) {
            UnregisterAction(a, DeleteInstance);
            return 0;
        }
    }
    return -1;
}

void TActionMan::UnregisterAction(TAction* pAction, bool DeleteInstance) {
    if (!pAction)
        return;
    auto it = std::find(ActionList.begin(), ActionList.end(), pAction);
    // An action not in the list is ignored, even with DeleteInstance set, so the caller still owns
    // it.
    if (it == ActionList.end())
        return;
    if (processingDepth_ > 0) {
        // A delivery may be walking the list or running this action.
        *it = nullptr;
        if (DeleteInstance)
            deferredActionDelete_.push_back(pAction);
    } else {
        ActionList.erase(it);
        if (DeleteInstance)
            delete pAction;
    }
}

void TActionMan::compactActions() {
    // Called only at processing depth 0, when no walk holds an iterator into ActionList.
    ActionList.remove(nullptr);
    for (auto* a : deferredActionDelete_)
        delete a;
    deferredActionDelete_.clear();
}

void TActionMan::ProcessActions() {
    SDL_mutexP(pActionQueueMutex);
    // Only this first check stands alone; later ones are taken with each pop, so actions queued
    // while delivering, by handlers or other threads, are drained in this same call.
    bool empty = ActionQueue.empty();
    SDL_mutexV(pActionQueueMutex);

    processingDepth_++;
    while (!empty) {
        SDL_mutexP(pActionQueueMutex);
        TGeneratedAction* g = nullptr;
        if (!ActionQueue.empty()) {
            g = ActionQueue.front();
            ActionQueue.pop_front();
        }
        empty = ActionQueue.empty();
        SDL_mutexV(pActionQueueMutex);
        if (!g)
            break;

        // Every action whose name begins the raised name runs, in list
        // order; actions appended during the walk are reached too.
        for (auto it = ActionList.begin(); it != ActionList.end(); ++it) {
            TAction* a = *it;
            if (!a)
                continue;
            const std::string& n = a->Name;
            // Prefix match: an action named "Card" runs for raised "Card" and "CardIn" but not
            // "Car"; an action with an empty name runs for every raised name.
            if (g->Name.size() >= n.size() && g->Name.compare(0, n.size(), n) == 0)
                a->Execute(g->hActionData);
        }
        // Only the queue entry is freed; hActionData stays with whoever raised it.
        delete g;
    }
    processingDepth_--;
    // A nested ProcessActions from inside a handler leaves compaction to the outermost call.
    if (processingDepth_ == 0)
        compactActions();
}

}  // namespace velmo
