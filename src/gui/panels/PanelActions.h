// Action listeners of the player-screen panels: a handler that calls a
// function object, registered with the application's action manager.
#pragma once

#include <functional>
#include <string>

#include "framework/Application.h"

namespace panels {

class TFnHandler : public velmo::TActionHandler {
public:
    explicit TFnHandler(std::function<void(const std::string&, void*)> f) : Fn(std::move(f)) {}
    void execute(std::string name, void* data) override {
        if (Enabled && Fn) Fn(name, data);
    }

private:
    std::function<void(const std::string&, void*)> Fn;
};

inline void Listen(const std::string& name, std::function<void(const std::string&, void*)> f) {
    if (velmo::pApp) velmo::pApp->AddActionListener(name, new TFnHandler(std::move(f)));
}

// Reads a per-station integer parameter through the database service,
// storing the default when the row is missing; the default without a service.
long StationParam(const char* name, long def, const char* caption, const char* description);

}  // namespace panels
