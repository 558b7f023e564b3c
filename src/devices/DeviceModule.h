// What the device modules share: the station's own address from the parameters, and their formatted log lines.
#pragma once

#include <cstdarg>
#include <cstdio>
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

// Writes the line fmt makes of ap (up to 599 characters) to the application's log as type for game gameId; nothing
// without an application.
inline void WriteLogV(velmo::TApplication* app, unsigned type, unsigned long gameId, const char* fmt, va_list ap) {
    char text[600];
    vsnprintf(text, sizeof text, fmt, ap);
    if (app)
        app->WriteLog(type, gameId, std::string(text));
}

}  // namespace devicemodule
