// Action listeners of the player-screen panels, registered with the
// application's action manager, and the life of what a panel hands to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Application.h"

namespace panels {

inline void Listen(const std::string& name, std::function<void(const std::string&, void*)> f) {
    if (velmo::pApp)
        velmo::pApp->AddActionListener(name, velmo::MakeHandler(std::move(f)));
}

// What a panel hands to the action and task managers: its listeners stop
// reaching it and its pending tasks are removed once it is destroyed (the
// managers own and keep the handlers for the program's life).
class TPanelLife {
public:
    explicit TPanelLife(void* owner) : Owner(owner), Alive(std::make_shared<bool>(true)) {}
    ~TPanelLife() {
        *Alive = false;
        if (!velmo::pApp)
            return;
        for (velmo::TTimedTaskHandler* t : Tasks)
            if (velmo::pApp->IsTimedTaskValid(t) && t->GetRelatedObject() == Owner)
                velmo::pApp->RemoveTimedTask(t, true);
    }
    TPanelLife(const TPanelLife&) = delete;
    TPanelLife& operator=(const TPanelLife&) = delete;

    void Listen(const std::string& name, std::function<void(const std::string&, void*)> f) {
        std::shared_ptr<bool> alive = Alive;
        panels::Listen(name, [alive, f](const std::string& n, void* d) {
            if (*alive)
                f(n, d);
        });
    }
    // Adds a task of the owner; null without an application (the task is deleted).
    velmo::TTimedTaskHandler* AddTask(velmo::TTimedTaskHandler* task) {
        if (!velmo::pApp) {
            delete task;
            return nullptr;
        }
        std::vector<velmo::TTimedTaskHandler*> live;
        for (velmo::TTimedTaskHandler* t : Tasks)
            if (velmo::pApp->IsTimedTaskValid(t))
                live.push_back(t);
        Tasks.swap(live);
        Tasks.push_back(task);
        velmo::pApp->AddTimedTask(task);
        return task;
    }

private:
    void* Owner;
    std::shared_ptr<bool> Alive;
    std::vector<velmo::TTimedTaskHandler*> Tasks;
};

// Reads a per-station integer parameter through the database service,
// storing the default when the row is missing; the default without a service.
long StationParam(const char* name, long def, const char* caption, const char* description);

}  // namespace panels
