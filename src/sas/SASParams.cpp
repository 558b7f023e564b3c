// The SAS stack's parameter copy and its priority-inheriting lock.
#include "sas/SASParams.h"

#include <algorithm>
#include <utility>

#include "framework/ParamMan.h"

// The mutex uses priority inheritance, so a normal thread holding it runs at the protocol thread's
// real-time priority while that thread waits. The attribute object is only needed for init and is
// destroyed right after.
TSASLock::TSASLock() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_, &a);
    pthread_mutexattr_destroy(&a);
}

TSASLock::~TSASLock() {
    pthread_mutex_destroy(&m_);
}

void TSASLock::lock() {
    pthread_mutex_lock(&m_);
}

void TSASLock::unlock() {
    pthread_mutex_unlock(&m_);
}

// Any non-zero result, busy or error, counts as not acquired.
bool TSASLock::try_lock() {
    return pthread_mutex_trylock(&m_) == 0;
}

TSASParamCopy::TSASParamCopy(velmo::TParamMan* (*manager)()) : manager_(manager) {}

void TSASParamCopy::Refresh(bool wait) {
    velmo::TParamMan* man = manager_ ? manager_() : nullptr;
    // This first check runs without any lock, so a read that finds nothing new returns at once.
    // seen_ starts at ~0ul, so the first call goes ahead.
    if (!man || outside(man) == seen_.load())
        return;
    std::unique_lock<std::mutex> one(refreshLock_, std::defer_lock);
    if (wait)
        one.lock();
    else if (!one.try_lock())
        return;
    // The count is checked again after refreshLock_ is taken, because a refresh that finished
    // meanwhile may already have taken these changes in.
    const unsigned long changes = outside(man);
    if (changes == seen_.load())
        return;
    unsigned long w0, a0;
    {
        std::lock_guard<TSASLock> l(lock_);
        // Snapshot of both sequences. An entry written or applied after this point holds a value
        // newer than the manager's copy. For example, if writeSeq_ is 5 here and Write runs during
        // CopyValues, that entry's written becomes 6 and the entry is skipped.
        w0 = writeSeq_;
        a0 = applySeq_;
    }
    std::vector<std::pair<std::string, std::string>> all;
    // If the copy fails, seen_ is left unchanged, so the next read tries again.
    if (!man->CopyValues(&all, wait))
        return;
    // A name written by the stack since (or not yet handed over) keeps the
    // copy's value: the manager's is older.  Taken in a few at a time, so
    // that the protocol thread never waits long for the lock.
    for (size_t i = 0; i < all.size();) {
        std::lock_guard<TSASLock> l(lock_);
        for (size_t n = 0; n < 64 && i < all.size(); n++, i++) {
            Entry& e = map_[all[i].first];
            if (e.pending || e.written > w0 || e.applied > a0)
                continue;
            e.value = std::move(all[i].second);
            e.exists = true;
        }
    }
    seen_ = changes;
}

// The subtraction is done on unsigned values, so it stays correct when ChangeCount wraps.
unsigned long TSASParamCopy::outside(velmo::TParamMan* man) const {
    return man->ChangeCount() - own_.load();
}

bool TSASParamCopy::Read(const std::string& name, std::string* value, bool answerThread) {
    Refresh(!answerThread);
    {
        std::lock_guard<TSASLock> l(lock_);
        auto it = map_.find(name);
        if (it != map_.end()) {
            if (it->second.exists && value)
                *value = it->second.value;
            // A name marked missing is final for waiting callers. On the answer thread it is
            // queued for Turn instead.
            if (it->second.exists || !answerThread)
                return it->second.exists;
        }
        if (answerThread) {
            if (std::find(wanted_.begin(), wanted_.end(), name) == wanted_.end())
                wanted_.push_back(name);
            return false;
        }
    }
    // Not in the manager's cache: it asks the database (other threads than
    // the protocol thread may wait for that).
    velmo::TParamMan* man = manager_ ? manager_() : nullptr;
    std::string text;
    bool found = false;
    if (man) {
        // GetParam loads the row into the manager's cache, and CopyValue then reads it back from
        // there.
        man->GetParam(std::string(), name, false);
        found = man->CopyValue(name, &text);
    }
    std::lock_guard<TSASLock> l(lock_);
    Entry& e = map_[name];
    // A write queued meanwhile, or a value another thread stored first, takes precedence over this
    // lookup.
    if (!e.pending && !e.exists) {
        e.value = text;
        e.exists = found;
    }
    if (e.exists && value)
        *value = e.value;
    return e.exists;
}

velmo::TParamRead TSASParamCopy::ReadStored(const std::string& name, std::string* value) {
    Refresh(true);
    {
        std::lock_guard<TSASLock> l(lock_);
        auto it = map_.find(name);
        // An empty value is not accepted as the stored row, so the lookup falls through to the
        // manager and then the database.
        if (it != map_.end() && it->second.exists && !it->second.value.empty()) {
            if (value)
                *value = it->second.value;
            return velmo::TParamRead::Found;
        }
    }
    velmo::TParamMan* man = manager_ ? manager_() : nullptr;
    if (!man)
        return velmo::TParamRead::Failed;
    std::string text;
    velmo::TParamRead read = velmo::TParamRead::Found;
    if (!man->CopyValue(name, &text) || text.empty())
        read = man->ReadParam(std::string(), name, &text);
    if (read != velmo::TParamRead::Found)
        return read;
    std::lock_guard<TSASLock> l(lock_);
    Entry& e = map_[name];
    if (!e.pending && (!e.exists || e.value.empty())) {
        e.value = text;
        e.exists = true;
    }
    if (value)
        *value = e.value;
    return read;
}

// The copy is updated first, so reads see the value at once. pending and written protect it from
// Refresh until the manager has it.
void TSASParamCopy::Write(const std::string& name, const std::string& value, bool persistent, bool quiet,
                          bool answerThread) {
    {
        std::lock_guard<TSASLock> l(lock_);
        Entry& e = map_[name];
        e.value = value;
        e.exists = true;
        e.pending++;
        e.written = ++writeSeq_;
        writes_.push_back({name, value, persistent, quiet});
    }
    flush(!answerThread);
}

// flushLock_ keeps hand-overs in queue order. The front entry is only popped after the manager
// accepted it, so a failed TrySetParam leaves it first in line.
bool TSASParamCopy::flush(bool wait) {
    velmo::TParamMan* man = manager_ ? manager_() : nullptr;
    std::unique_lock<std::mutex> one(flushLock_, std::defer_lock);
    if (wait)
        one.lock();
    else if (!one.try_lock())
        return false;
    for (;;) {
        Pending p;
        {
            std::lock_guard<TSASLock> l(lock_);
            if (writes_.empty())
                return true;
            p = writes_.front();
        }
        if (man) {
            if (wait)
                man->SetParam(std::string(), p.name, p.value, p.persistent, "", "", p.quiet);
            else if (!man->TrySetParam(std::string(), p.name, p.value, p.persistent, p.quiet))
                return false;
            // own_ is counted before the pop, so outside() never counts this change as someone
            // else's. With no manager, queued writes are dropped without being handed over.
            own_++;  // one change of the manager's count
        }
        std::lock_guard<TSASLock> l(lock_);
        writes_.pop_front();
        Entry& e = map_[p.name];
        if (e.pending)
            e.pending--;
        e.applied = ++applySeq_;
    }
}

// Writes are flushed first, so the reloads and the refresh afterwards see the manager already
// holding the copy's own values.
void TSASParamCopy::Turn() {
    flush(true);
    std::vector<std::string> wanted;
    {
        std::lock_guard<TSASLock> l(lock_);
        wanted.swap(wanted_);
    }
    for (const std::string& name : wanted)
        Read(name, nullptr, false);
    Refresh(true);
}

size_t TSASParamCopy::Queued() {
    std::lock_guard<TSASLock> l(lock_);
    return writes_.size();
}
