// Parameters: named values with request and store hooks.
#include "framework/ParamMan.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace velmo {

// ---------------- TAppParam ----------------

TAppParam::TAppParam() : ParamName("NULL"), QuietSave(false), Null(true), Persistent(false) {}

namespace {

// The number at the start of Text (leading blanks and a sign allowed); 0 when none.
template <typename T>
T ParseNumber(const std::string& Text) {
    std::istringstream is(Text);
    T v = 0;
    if (!(is >> v))
        return 0;
    return v;
}

// Writes Value as text into Out; false (Out untouched) when the stream fails.
template <typename T>
bool FormatNumber(T Value, std::string& Out) {
    std::ostringstream os;
    os << Value;
    if (os.fail())
        return false;
    Out = os.str();
    return true;
}

}  // namespace

long TAppParam::AsInteger() const {
    return ParseNumber<long>(String);
}

double TAppParam::AsFloat() const {
    return ParseNumber<double>(String);
}

int TAppParam::SetValue(const std::string& Value) {
    String = Value;
    Null = false;
    return 0;
}

int TAppParam::SetValue(long Value) {
    std::string text;
    if (!FormatNumber(Value, text))
        return -1;
    return SetValue(text);
}

int TAppParam::SetValue(double Value) {
    std::string text;
    if (!FormatNumber(Value, text))
        return -1;
    return SetValue(text);
}

// ---------------- TParamMan ----------------

TParamMan::TParamMan()
    : OnRequestValuePending(0),
      pOnRequestValueSyncMutex(SDL_CreateMutex()),
      pParamListMutex(new std::recursive_mutex),
      pVoidParam(new TAppParam()),
      requestsServed_(0) {
    ParamListIterator = ParamList.end();
    // The constructing (main) thread holds the request mutex; other threads
    // get it only in the short window of Poll.
    SDL_mutexP(pOnRequestValueSyncMutex);
}

TParamMan::~TParamMan() {
    pParamListMutex->lock();
    for (auto* p : ParamList)
        delete p;
    ParamList.clear();
    ToStore.clear();
    defaults_.clear();
    pParamListMutex->unlock();
    delete pVoidParam;
    pVoidParam = nullptr;
    SDL_mutexV(pOnRequestValueSyncMutex);
    SDL_DestroyMutex(pOnRequestValueSyncMutex);
    delete pParamListMutex;
}

bool TParamMan::OnRequestValue(std::string UserAddress, std::string ParamName, std::string& StrValue,
                               std::string& Caption, std::string& Description) {
    (void)UserAddress;
    (void)StrValue;
    (void)Caption;
    (void)Description;
    printf("Requested value for parameter %s\n", ParamName.c_str());
    return false;
}

void TParamMan::OnStoreValue(std::string UserAddress, std::string ParamName, std::string StrValue, std::string Caption,
                             std::string Description, bool QuietSave) {
    (void)UserAddress;
    (void)QuietSave;
    printf("Requested store for parameter\n%s = '%s' with\ncaption = '%s'\ndescription = '%s'\n", ParamName.c_str(),
           ShownValue(ParamName, StrValue).c_str(), Caption.c_str(), Description.c_str());
}

const std::vector<std::string>& TParamMan::SecretNamePatterns() {
    static const std::vector<std::string> kPatterns = {
        "%PASS%", "%ACCESS\\_CODE%", "%SECRET%", "%KEY%\\_CODE", "%\\_KEY",
    };
    return kPatterns;
}

bool TParamMan::Like(const std::string& text, const std::string& pattern) {
    // Iterative matching with one back-tracking point (the last %).
    size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            const bool escaped = pattern[p] == '\\' && p + 1 < pattern.size();
            const char want = escaped ? pattern[p + 1] : pattern[p];
            if ((!escaped && want == '_') || want == text[t]) {
                p += escaped ? 2 : 1;
                ++t;
                continue;
            }
        }
        if (starP == std::string::npos)
            return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

namespace {
bool MatchesAny(const std::string& name, const std::vector<std::string>& patterns) {
    std::string up;
    for (char c : name)
        up += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (const std::string& pattern : patterns)
        if (TParamMan::Like(up, pattern))
            return true;
    return false;
}
}  // namespace

bool TParamMan::IsSecretName(const std::string& name) {
    return MatchesAny(name, SecretNamePatterns());
}

const std::vector<std::string>& TParamMan::TicketNumberNamePatterns() {
    static const std::vector<std::string> kPatterns = {
        "TICKET\\_PRINT\\_TRY",          "TICKET\\_PRINT\\_DONE",   "PRINTED\\_VALIDATION\\_NUM",
        "VALIDATION\\_NUMBER\\_FOR\\_%", "VALIDATION\\_RECORD\\_%", "PRINTED\\_TICKET\\_RECORD",
    };
    return kPatterns;
}

bool TParamMan::IsTicketNumberName(const std::string& name) {
    return MatchesAny(name, TicketNumberNamePatterns());
}

std::string TParamMan::MaskNumber(const std::string& text) {
    if (text.empty())
        return text;
    return std::string(12, '*') + (text.size() > 4 ? text.substr(text.size() - 4) : text);
}

std::string TParamMan::ShownValue(const std::string& name, const std::string& value) {
    if (IsSecretName(name))
        return "********";
    if (IsTicketNumberName(name))
        return MaskNumber(value);
    return value;
}

TAppParam* TParamMan::findLocked(const std::string& name) {
    for (ParamListIterator = ParamList.begin(); ParamListIterator != ParamList.end(); ++ParamListIterator) {
        if ((*ParamListIterator)->ParamName == name)
            return *ParamListIterator;
    }
    return nullptr;
}

TAppParam* TParamMan::GetParamFromCache(std::string ParamName) {
    if (ParamName.empty())
        return pVoidParam;
    pParamListMutex->lock();
    TAppParam* p = findLocked(ParamName);
    pParamListMutex->unlock();
    return p ? p : pVoidParam;
}

TAppParam* TParamMan::GetParamFromCache(TAppParam* pParam) {
    if (!pParam)
        return nullptr;
    return GetParamFromCache(pParam->ParamName);
}

namespace {
// Set by the hook of the request under way on this thread when it failed.
thread_local bool tRequestFailed = false;
}  // namespace

void TParamMan::RequestFailed() {
    tRequestFailed = true;
}

TAppParam* TParamMan::GetParam(std::string ParamName, bool DisableCache) {
    return GetParam(std::string(), ParamName, DisableCache);
}

TAppParam* TParamMan::GetParam(std::string UserAddress, std::string ParamName, bool DisableCache) {
    if (ParamName.empty())
        return pVoidParam;
    if (!DisableCache) {
        TAppParam* cached = GetParamFromCache(ParamName);
        if (cached != pVoidParam)
            return cached;
    }

    std::string value, caption, description;
    bool found = false;
    // Counted, not a plain flag: several threads may wait at once, and each
    // must get its own window of the main thread's Poll.
    OnRequestValuePending++;
    SDL_mutexP(pOnRequestValueSyncMutex);
    requestsServed_++;
    tRequestFailed = false;
    try {
        found = OnRequestValue(UserAddress, ParamName, value, caption, description);
    } catch (...) {
        found = false;
        tRequestFailed = true;  // no answer is not a missing row
    }
    OnRequestValuePending--;
    SDL_mutexV(pOnRequestValueSyncMutex);

    if (!found)
        return pVoidParam;
    return SetParam(UserAddress, ParamName, value, false, caption, description, false);
}

TParamRead TParamMan::ReadParam(std::string UserAddress, std::string ParamName, std::string* value) {
    tRequestFailed = false;
    TAppParam* p = GetParam(UserAddress, ParamName, true);
    if (p != pVoidParam) {
        if (value)
            CopyValue(ParamName, value);
        return TParamRead::Found;
    }
    return tRequestFailed ? TParamRead::Failed : TParamRead::Missing;
}

TAppParam* TParamMan::SetParam(std::string UserAddress, std::string ParamName, std::string ParamValue, bool Persistent,
                               std::string Caption, std::string Description, bool Quiet) {
    if (ParamName.empty())
        return pVoidParam;
    pParamListMutex->lock();
    TAppParam* p = setLocked(UserAddress, ParamName, ParamValue, Persistent, Caption, Description, Quiet);
    pParamListMutex->unlock();
    return p;
}

bool TParamMan::TrySetParam(const std::string& UserAddress, const std::string& ParamName, const std::string& ParamValue,
                            bool Persistent, bool Quiet) {
    if (ParamName.empty())
        return true;
    if (!pParamListMutex->try_lock())
        return false;
    setLocked(UserAddress, ParamName, ParamValue, Persistent, std::string(), std::string(), Quiet);
    pParamListMutex->unlock();
    return true;
}

// With the list mutex held.
TAppParam* TParamMan::setLocked(const std::string& UserAddress, const std::string& ParamName,
                                const std::string& ParamValue, bool Persistent, const std::string& Caption,
                                const std::string& Description, bool Quiet, bool isDefault) {
    TAppParam* p = findLocked(ParamName);
    if (p) {
        p->SetValue(ParamValue);
        if (!Caption.empty())
            p->Caption = Caption;
        if (!Description.empty())
            p->Description = Description;
        p->UserAddress = UserAddress;
        p->QuietSave = Quiet;
        if (Persistent) {
            ToStore.push_back(p);
            queuedMark_++;
            if (isDefault)
                defaults_.insert(p);
            else
                defaults_.erase(p);
        }
        changes_++;
        return p;
    }

    // Not cached: create it while still holding the list mutex, so that a
    // second thread setting the same name meanwhile cannot make us fail.
    p = new TAppParam();
    p->ParamName = ParamName;
    p->SetValue(ParamValue);
    p->Caption = Caption;
    p->Description = Description;
    p->UserAddress = UserAddress;
    p->QuietSave = Quiet;
    if (AddParam(p) != 0) {  // the list mutex is recursive
        delete p;
        return pVoidParam;
    }
    if (Persistent) {
        ToStore.push_back(p);
        queuedMark_++;
        if (isDefault)
            defaults_.insert(p);
    }
    return p;
}

bool TParamMan::CopyValue(const std::string& name, std::string* value) {
    pParamListMutex->lock();
    TAppParam* p = findLocked(name);
    if (p && value)
        *value = p->String;
    pParamListMutex->unlock();
    return p != nullptr;
}

bool TParamMan::CopyValues(std::vector<std::pair<std::string, std::string>>* out, bool wait) {
    if (!out)
        return false;
    if (wait)
        pParamListMutex->lock();
    else if (!pParamListMutex->try_lock())
        return false;
    out->clear();
    out->reserve(ParamList.size());
    for (const TAppParam* p : ParamList)
        out->emplace_back(p->ParamName, p->String);
    pParamListMutex->unlock();
    return true;
}

TAppParam* TParamMan::GetOrSetParam(std::string UserAddress, std::string ParamName, std::string DefaultValue,
                                    bool Persistent, std::string Caption, std::string Description, bool Quiet,
                                    TParamRead* read) {
    tRequestFailed = false;
    TAppParam* p = GetParam(ParamName, false);
    if (read)
        *read = p != pVoidParam ? TParamRead::Found : tRequestFailed ? TParamRead::Failed : TParamRead::Missing;
    if (p != pVoidParam)
        return p;
    if (tRequestFailed) {
        // Not read is not missing: the stored row (maybe the table's) stays.
        printf("Parameter %s could not be read: its default is used for this run and not stored\n", ParamName.c_str());
        return SetParam(UserAddress, ParamName, DefaultValue, false, Caption, Description, Quiet);
    }
    if (ParamName.empty())
        return pVoidParam;
    // The default written back: stored after the values set.
    pParamListMutex->lock();
    p = setLocked(UserAddress, ParamName, DefaultValue, Persistent, Caption, Description, Quiet, true);
    pParamListMutex->unlock();
    return p;
}

int TParamMan::LoadParamFromEnvironment(std::string EnvironmentName, std::string AsParamName) {
    const char* v = getenv(EnvironmentName.c_str());
    if (!v) {
        printf("PARAMS ERROR: Please set '%s' environment variable\n", EnvironmentName.c_str());
        return -1;
    }
    SetParam<std::string>(AsParamName, MyUtils::trim(v), false, "", "", false);
    return 0;
}

int TParamMan::AddParam(TAppParam* pParam) {
    if (!pParam)
        return -1;
    pParamListMutex->lock();
    if (findLocked(pParam->ParamName)) {
        pParamListMutex->unlock();
        printf("application::Parameter \"%s\" already exists in this application.\n", pParam->ParamName.c_str());
        return -2;
    }
    ParamList.push_back(pParam);
    changes_++;
    pParamListMutex->unlock();
    return 0;
}

void TParamMan::AddToStoreQueue(TAppParam* pParam) {
    if (!pParam)
        return;
    pParamListMutex->lock();
    ToStore.push_back(pParam);
    queuedMark_++;
    pParamListMutex->unlock();
}

int TParamMan::DropParam(std::string ParamName) {
    if (ParamName.empty())
        return -1;
    pParamListMutex->lock();
    TAppParam* p = findLocked(ParamName);
    if (!p) {
        pParamListMutex->unlock();
        return -2;
    }
    ParamList.erase(ParamListIterator);
    ParamListIterator = ParamList.end();
    // A dropped entry must not be stored later: the queue only holds
    // references into the cache.
    ToStore.erase(std::remove(ToStore.begin(), ToStore.end(), p), ToStore.end());
    defaults_.erase(p);
    dropRetries(ParamName);
    changes_++;
    pParamListMutex->unlock();
    delete p;
    return 0;
}

int TParamMan::DropParam(TAppParam* pParam) {
    if (!pParam)
        return -1;
    pParamListMutex->lock();
    auto it = std::find(ParamList.begin(), ParamList.end(), pParam);
    if (it == ParamList.end()) {
        pParamListMutex->unlock();
        return -2;
    }
    ParamList.erase(it);
    ParamListIterator = ParamList.end();
    ToStore.erase(std::remove(ToStore.begin(), ToStore.end(), pParam), ToStore.end());
    defaults_.erase(pParam);
    dropRetries(pParam->ParamName);
    changes_++;
    pParamListMutex->unlock();
    delete pParam;
    return 0;
}

void TParamMan::dropRetries(const std::string& name) {
    retry_.erase(std::remove_if(retry_.begin(), retry_.end(), [&](const TStore& t) { return t.name == name; }),
                 retry_.end());
}

// With the list mutex held.  One store waits for each parameter and
// address, at the place of its first change, with its latest value: however
// long the database does not answer, the queue holds no more stores than
// there are parameters.
void TParamMan::keepForRetry(const std::deque<TStore>& oldestFirst) {
    MergeLatest(retry_, oldestFirst);
}

void TParamMan::MergeLatest(std::deque<TStore>& into, const std::deque<TStore>& oldestFirst) {
    for (const TStore& t : oldestFirst) {
        auto same = std::find_if(into.begin(), into.end(),
                                 [&](const TStore& r) { return r.name == t.name && r.address == t.address; });
        if (same == into.end())
            into.push_back(t);
        else
            *same = t;
    }
}

bool TParamMan::StorePending(const std::string& name) {
    std::lock_guard<std::recursive_mutex> l(*pParamListMutex);
    for (const TAppParam* p : ToStore)
        if (p->ParamName == name)
            return true;
    for (const TStore& t : retry_)
        if (t.name == name)
            return true;
    return false;
}

// With the list mutex held.
TParamMan::TStore TParamMan::queuedStore(const TAppParam* p) const {
    TStore t;
    t.address = p->UserAddress;
    t.name = p->ParamName;
    t.value = p->String;
    t.caption = p->Caption;
    t.description = p->Description;
    t.quiet = p->QuietSave;
    t.isDefault = defaults_.count(p) != 0;
    return t;
}

void TParamMan::OnStoreValues(std::vector<TStore>& values) {
    for (TStore& t : values) {
        if (StoreCut())
            return;
        storeFailed_ = false;
        try {
            OnStoreValue(t.address, t.name, t.value, t.caption, t.description, t.quiet);
        } catch (...) {
            t.outcome = TStore::Dropped;
            continue;
        }
        if (storeFailed_) {
            storeFailed_ = false;
            return;
        }
        t.outcome = TStore::Stored;
    }
}

bool TParamMan::StoreCut() const {
    const uint32_t now = GetTicks();
    if (stopping_ ? now - stopBegan_ >= kStopStoreMs : Terminate != 0)
        return true;
    if (StopOverdue())
        return true;  // the whole stop's time is over
    return deadlineSet_ && static_cast<int32_t>(now - deadline_) >= 0;
}

void TParamMan::BeginStop() {
    if (stopping_)
        return;
    stopBegan_ = GetTicks();
    stopping_ = true;
}

TParamMan::TStoreDeadline::TStoreDeadline(TParamMan* man, uint32_t endTicks)
    : man_(man), had_(man ? man->deadlineSet_.load() : false), was_(man ? man->deadline_.load() : 0) {
    if (!man_)
        return;
    if (!had_ || static_cast<int32_t>(endTicks - was_) < 0)
        man_->deadline_ = endTicks;
    man_->deadlineSet_ = true;
}

TParamMan::TStoreDeadline::~TStoreDeadline() {
    if (!man_)
        return;
    man_->deadlineSet_ = had_;
    man_->deadline_ = was_;
}

bool TParamMan::StoreQueued() {
    // The queue is taken under the lock (the values as they are now) and
    // stored without it: a reader never waits for the database.
    std::deque<TStore> batch;
    pParamListMutex->lock();
    for (TAppParam* p : ToStore)
        batch.push_back(queuedStore(p));
    ToStore.clear();
    defaults_.clear();
    const unsigned long upTo = queuedMark_.load();
    bool holdBack = !retry_.empty() && static_cast<int32_t>(GetTicks() - retryAt_) < 0;
    if (!retry_.empty()) {
        // Stores wait for the database: what changed since joins them.
        keepForRetry(batch);
        batch.clear();
        if (!holdBack)
            batch.swap(retry_);
    }
    if (!batch.empty() && StoreCut()) {
        // No time is left for stores: they wait (the stop keeps them).
        keepForRetry(batch);
        batch.clear();
        holdBack = true;
    }
    pParamListMutex->unlock();
    bool all = !holdBack;
    if (!batch.empty()) {
        // The values set first, in their order; then the defaults written
        // back, which a start writes again when it finds no row.
        std::vector<TStore> values(batch.begin(), batch.end());
        std::stable_partition(values.begin(), values.end(), [](const TStore& t) { return !t.isDefault; });
        try {
            OnStoreValues(values);
        } catch (...) {
        }
        std::deque<TStore> waiting;
        for (const TStore& t : values)
            if (t.outcome == TStore::Waiting)
                waiting.push_back(t);
        if (!waiting.empty()) {
            // Kept, in order, ahead of whatever was queued meanwhile; a store
            // cut short goes on at once, a failed one after the retry time.
            const bool cut = StoreCut();
            pParamListMutex->lock();
            waiting.insert(waiting.end(), retry_.begin(), retry_.end());
            retry_.clear();
            keepForRetry(waiting);
            retryAt_ = GetTicks() + (cut ? 0 : kStoreRetryMs);
            pParamListMutex->unlock();
            all = false;
        }
    }
    if (all) {
        // Everything queued when the batch was taken is stored now.
        unsigned long was = storedMark_.load();
        while (was < upTo && !storedMark_.compare_exchange_weak(was, upTo)) {
        }
        if (keptPending_ && storedMark_.load() >= keptMark_)
            keptStored();
    }
    return all;
}

namespace {

const char* const kKeepHead = "kept parameters 1";

// A field of the keep file: backslash, tab, line feed and carriage return
// escaped, so that one value is one line.
std::string KeepEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The line's fields, unescaped; false for a line that is not one of ours.
bool KeepFields(const std::string& line, std::vector<std::string>* fields) {
    fields->assign(1, std::string());
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields->emplace_back();
        } else if (c == '\\') {
            if (++i >= line.size())
                return false;
            const char e = line[i];
            fields->back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            fields->back() += c;
        }
    }
    return true;
}

// Writes the text to a copy of the file, flushed to the disk, then renamed
// over it: a stop at any moment leaves the old file or the new one whole.
bool WriteWhole(const std::string& path, const std::string& body) {
    const std::string copy = path + ".new";
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < body.size()) {
        const ssize_t w = ::write(fd, body.data() + done, body.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    bool ok = done == body.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(copy.c_str(), path.c_str()) != 0) {
        ::unlink(copy.c_str());
        return false;
    }
    return true;
}

}  // namespace

int TParamMan::KeepUnstored(std::string* names) {
    if (names)
        names->clear();
    // What waits for its retry, then what was queued since (latest values).
    pParamListMutex->lock();
    std::deque<TStore> left = retry_;
    std::deque<TStore> queued;
    for (TAppParam* p : ToStore)
        queued.push_back(queuedStore(p));
    pParamListMutex->unlock();
    MergeLatest(left, queued);
    if (keepFile_.empty())
        return left.empty() ? 0 : -1;
    if (left.empty()) {
        ::unlink(keepFile_.c_str());
        keptPending_ = false;
        return 0;
    }
    std::string body = std::string(kKeepHead) + "\n";
    for (const TStore& t : left) {
        body += KeepEscape(t.address) + "\t" + KeepEscape(t.name) + "\t" + (t.quiet ? "1" : "0") + "\t" +
                KeepEscape(t.value) + "\t" + KeepEscape(t.caption) + "\t" + KeepEscape(t.description) + "\n";
        if (names)
            *names += (names->empty() ? "" : ", ") + t.name;
    }
    return WriteWhole(keepFile_, body) ? static_cast<int>(left.size()) : -1;
}

int TParamMan::TakeKept() {
    if (keepFile_.empty())
        return 0;
    const int fd = ::open(keepFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    std::string text;
    char buf[4096];
    bool readOk = true;
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            readOk = false;
        if (r <= 0)
            break;
        text.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);
    // A file this program cannot read is put aside (kept for a look), so that
    // the next stop can keep its values again.
    auto aside = [this] {
        const std::string to = keepFile_ + ".unreadable";
        if (::rename(keepFile_.c_str(), to.c_str()) == 0)
            printf("Parameters kept by the last stop could not be read: %s put aside as %s\n", keepFile_.c_str(),
                   to.c_str());
        return -1;
    };
    if (!readOk)
        return -1;
    if (text.compare(0, std::strlen(kKeepHead) + 1, std::string(kKeepHead) + "\n") != 0)
        return aside();
    std::vector<TStore> kept;
    size_t at = std::strlen(kKeepHead) + 1;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return aside();  // a line cut short: not a file this program finished
        std::vector<std::string> f;
        if (!KeepFields(text.substr(at, end - at), &f) || f.size() != 6 || f[1].empty())
            return aside();
        TStore t;
        t.address = f[0];
        t.name = f[1];
        t.quiet = f[2] == "1";
        t.value = f[3];
        t.caption = f[4];
        t.description = f[5];
        kept.push_back(t);
        at = end + 1;
    }
    if (kept.empty()) {
        ::unlink(keepFile_.c_str());
        return 0;
    }
    // Cached with their values, and queued ahead of anything queued so far
    // (all as values set: they go first).
    pParamListMutex->lock();
    std::deque<TAppParam*> first;
    for (const TStore& t : kept) {
        TAppParam* p = setLocked(t.address, t.name, t.value, false, t.caption, t.description, t.quiet);
        if (p == pVoidParam)
            continue;
        first.push_back(p);
        defaults_.erase(p);
    }
    ToStore.insert(ToStore.begin(), first.begin(), first.end());
    queuedMark_ += first.size();
    keptMark_ = queuedMark_.load();
    keptPending_ = true;
    pParamListMutex->unlock();
    StoreQueued();
    return static_cast<int>(kept.size());
}

void TParamMan::keptStored() {
    keptPending_ = false;
    if (!keepFile_.empty() && ::unlink(keepFile_.c_str()) == 0)
        printf("Parameters kept by the last stop are stored: %s removed\n", keepFile_.c_str());
}

int TParamMan::Poll() {
    StoreQueued();

    // The window for requests of other threads: let go of the request mutex
    // until each request waiting now has taken it (bounded), then take it
    // back, which waits for the last one to finish its hook.
    int waiting = OnRequestValuePending.load();
    if (waiting > 0) {
        unsigned long servedBefore = requestsServed_.load();
        SDL_mutexV(pOnRequestValueSyncMutex);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        std::this_thread::yield();
        while (requestsServed_.load() - servedBefore < (unsigned long)waiting && OnRequestValuePending.load() > 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        SDL_mutexP(pOnRequestValueSyncMutex);
    }
    return 0;
}

}  // namespace velmo
