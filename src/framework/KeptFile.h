// Small records a module keeps in the history folder so that what it was told
// survives a stop: a count the database has not taken yet, a drop it has not
// made yet. The next start reads the record, does what it says and removes it.
#pragma once

#include <string>

namespace velmo {

class TApplication;

// The record's path in the history folder ("OldGamesDir"); empty when the
// application sets no history folder.
std::string HistoryFile(TApplication* app, const std::string& name);

// Writes text as the whole record: to a copy that is on the disk before it
// takes the record's place, so that a stop at any moment leaves the old record
// or the new one whole. False (the old record untouched), with why, when it
// could not.
bool WriteKeptFile(const std::string& path, const std::string& text, std::string* why);

// The whole record: 1 read, 0 there is none, -1 it is there and could not be
// read (why): never taken as none.
int ReadKeptFile(const std::string& path, std::string* text, std::string* why);

// Removes the record (none there is fine), the removal on the disk. False,
// with why, when it is still there.
bool RemoveKeptFile(const std::string& path, std::string* why);

}  // namespace velmo
