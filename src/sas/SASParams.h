// The SAS stack's copy of the terminal's parameters, and the lock that the
// protocol thread shares with other threads.
//
// The protocol thread answers inside a window of a few milliseconds, so it
// never waits for the parameter manager: the manager's list lock is taken by
// other threads, and the manager's queue goes to the database.  The stack
// reads its parameters from this copy, which takes in what changed in the
// manager (its change count moved by a change that was not the copy's own)
// whenever it is read, on the protocol thread only when the manager's lock
// is free at that moment.  A value the
// stack writes is in the copy at once and handed to the manager in order: at
// once from the other threads, and from the protocol thread when the
// manager's lock is free (otherwise on a later read or write, or on the main
// thread's turn).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmo {
class TParamMan;
enum class TParamRead;
}

// A lock held only while memory is read or written (never across a wait or
// any input and output), with priority inheritance: a thread of normal
// priority holding it while the protocol thread (at a real-time priority)
// waits for it runs at that priority until it lets go.
class TSASLock {
public:
    TSASLock();
    ~TSASLock();
    TSASLock(const TSASLock&) = delete;
    TSASLock& operator=(const TSASLock&) = delete;
    void lock();
    void unlock();
    bool try_lock();

private:
    pthread_mutex_t m_;
};

class TSASParamCopy {
public:
    // The manager the copy follows (null: none, every read finds nothing).
    explicit TSASParamCopy(velmo::TParamMan* (*manager)());

    // The value (true) or false when the parameter does not exist.  With
    // answerThread nothing here waits: a name the copy has never seen is
    // reported missing and loaded on the next Turn.
    bool Read(const std::string& name, std::string* value, bool answerThread);
    // The row as the database holds it, for a decision that a failed read
    // must not make: a value held here or in the manager when it is not
    // empty (read, or written since), else the database is asked.  Failed
    // when it refused the read or did not answer: a default the start used
    // for a row it could not read is never taken for the row.  Not on the
    // protocol thread (it waits for the database).
    velmo::TParamRead ReadStored(const std::string& name, std::string* value);
    void Write(const std::string& name, const std::string& value, bool persistent, bool quiet, bool answerThread);
    // The main thread's turn: the queued writes go to the manager, the names
    // the protocol thread missed are loaded, and changes are taken in.
    void Turn();
    // Takes in the manager's values when its change count moved.  wait
    // false: only when nothing has to be waited for.
    void Refresh(bool wait);
    // Writes not yet handed to the manager.
    size_t Queued();

private:
    struct Entry {
        std::string value;
        bool exists = false;
        unsigned pending = 0;       // queued writes of this name
        unsigned long written = 0;  // writeSeq_ of its last write
        unsigned long applied = 0;  // applySeq_ when its last write reached the manager
    };
    struct Pending {
        std::string name, value;
        bool persistent, quiet;
    };
    bool flush(bool wait);

    velmo::TParamMan* (*manager_)();
    TSASLock lock_;  // the members below
    std::unordered_map<std::string, Entry> map_;
    std::deque<Pending> writes_;
    std::vector<std::string> wanted_;
    unsigned long writeSeq_ = 0, applySeq_ = 0;
    // The manager's changes made by others than this copy: the copy's own
    // writes are in it already, and need no taking in.
    unsigned long outside(velmo::TParamMan* man) const;
    std::atomic<unsigned long> own_{0};      // changes this copy made in the manager
    std::atomic<unsigned long> seen_{~0ul};  // outside(), last taken in
    std::mutex refreshLock_;                 // one refresh at a time
    std::mutex flushLock_;                   // one hand-over at a time, in order
};
