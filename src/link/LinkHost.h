// How the link modules reach the application's log and action managers.
#ifndef LINK_LINKHOST_H
#define LINK_LINKHOST_H

namespace rtlink {

// Writes a log line through the application's log manager (no-op without one).
void HostWriteLog(int logType, int gameId, const char* text);
// Queues a named action on the application's action manager (no-op without one).
void HostGenerateAction(const char* name, void* data);

}  // namespace rtlink

#endif
