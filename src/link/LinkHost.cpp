// How the link reaches the application's log and actions.
#include "link/LinkHost.h"

#include "framework/Application.h"

namespace rtlink {

void HostWriteLog(int logType, int gameId, const char* text) {
    if (velmo::pApp && text)
        velmo::pApp->WriteLog(static_cast<Uint32>(logType), gameId, "%s", text);
}

void HostGenerateAction(const char* name, void* data) {
    if (velmo::pApp && name)
        velmo::pApp->GenerateAction(name, data);
}

}  // namespace rtlink
