// What the terminal's start anew asks of the process: the quit signals held
// from the end of the stop until the new program image has its handlers, the
// descriptors the program opened closed with the old image, and the path that
// starts the program under the name it was first given.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace rtapp {

// The framework's quit handler for SIGTERM, SIGINT, SIGABRT and SIGQUIT.
void InstallQuitHandlers();
// Holds SIGTERM, SIGINT and SIGQUIT: one that comes meanwhile stays pending,
// also across the new program image (the held set and the pending signals
// survive execve).  A quit handler run meanwhile on another thread sends its
// signal on to the holding thread, so it waits there too.
void HoldQuitSignals();
// Lets them through again: one pending is delivered to its handler now.
void ReleaseQuitSignals();
// A held quit signal is pending.
bool QuitSignalPending();
// Takes the held quit signals that are pending away unseen (a stop they ask
// for was seen already).
void DropPendingQuitSignals();

// The environment for the new image: this process's, with the time from
// which the quit signals are held (now) handed on: a signal that waits for
// the new image came no earlier.
std::vector<std::string> EnvironmentHandingOnHeldSince();
// At the new image's entry, its handlers in place and the signals let
// through: a quit signal taken then counts from the time handed on. The
// environment is left as it was before the hand-on.
void TakeHeldSince();

// The descriptors open now, from /proc/self/fd (empty when it cannot be read).
std::set<int> OpenDescriptors();
// Notes the descriptors open at the program's entry: what it inherited. After
// a start anew these are exactly the ones the old image kept.
void NoteInheritedDescriptors();
// Marks close-on-exec every open descriptor not in keep; returns how many it
// marked, -1 when the list could not be read.
int MarkCloseOnExec(const std::set<int>& keep);
// The same with the descriptors noted at the entry kept (standard input,
// output and errors when none were noted).
int MarkOwnDescriptorsCloseOnExec();

// The path that starts this very program again (the file of /proc/self/exe)
// so that the new image's name (/proc/PID/comm, the last part of the path) is
// the one the first start had: firstGiven itself when it holds a slash, else
// the first file of that name along pathList (PATH), else the program's
// real path; each only when it is the running program's file.  The last
// resort is /proc/self/exe itself.
std::string PathToStartAnew(const std::string& firstGiven, const char* pathList);

// Test seam, inactive unless RT_TEST_HOLD_AT is set: at each moment it names
// (a comma-separated list of "entry": the program's entry, before the quit
// handlers are in place; "anew": right after the decision to start anew,
// before the stop; "exec": the quit signals held, right before the new image)
// the program prints "Held for a test at <moment>." and waits until the file
// RT_TEST_HOLD_FILE exists (for 600 s at most), removes it and goes on. A
// test sends a signal or reads the process's descriptors meanwhile.
void HoldForTest(const char* moment);

}  // namespace rtapp
