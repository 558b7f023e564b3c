// What the device modules share: the station's own address from the parameters.
#pragma once

#include <string>

#include "framework/Application.h"

namespace devicemodule {

// The "ClientIP" parameter, read once into cache; empty (and read again later) while there is no application or
// the parameter is empty.
inline std::string ClientIP(velmo::TApplication* app, std::string& cache) {
    if (cache.empty() && app)
        cache = app->GetParam("ClientIP", false)->AsString();
    return cache;
}

}  // namespace devicemodule
