// Parameters: named values with request and store hooks.
#include "framework/ParamMan.h"

#include <cctype>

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
                                const std::string& Description, bool Quiet) {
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
                                    bool Persistent, std::string Caption, std::string Description, bool Quiet) {
    tRequestFailed = false;
    TAppParam* p = GetParam(ParamName, false);
    if (p != pVoidParam)
        return p;
    if (tRequestFailed) {
        // Not read is not missing: the stored row (maybe the table's) stays.
        printf("Parameter %s could not be read: its default is used for this run and not stored\n", ParamName.c_str());
        return SetParam(UserAddress, ParamName, DefaultValue, false, Caption, Description, Quiet);
    }
    return SetParam(UserAddress, ParamName, DefaultValue, Persistent, Caption, Description, Quiet);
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
    for (const TStore& t : oldestFirst) {
        auto same = std::find_if(retry_.begin(), retry_.end(),
                                 [&](const TStore& r) { return r.name == t.name && r.address == t.address; });
        if (same == retry_.end())
            retry_.push_back(t);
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

bool TParamMan::StoreQueued() {
    // The queue is taken under the lock (the values as they are now) and
    // stored without it: a reader never waits for the database.
    std::deque<TStore> batch;
    pParamListMutex->lock();
    for (TAppParam* p : ToStore)
        batch.push_back({p->UserAddress, p->ParamName, p->String, p->Caption, p->Description, p->QuietSave});
    ToStore.clear();
    const unsigned long upTo = queuedMark_.load();
    const bool holdBack = !retry_.empty() && static_cast<int32_t>(GetTicks() - retryAt_) < 0;
    if (!retry_.empty()) {
        // Stores wait for the database: what changed since joins them.
        keepForRetry(batch);
        batch.clear();
        if (!holdBack)
            batch.swap(retry_);
    }
    pParamListMutex->unlock();
    bool all = !holdBack;
    while (!batch.empty()) {
        const TStore& t = batch.front();
        storeFailed_ = false;
        try {
            OnStoreValue(t.address, t.name, t.value, t.caption, t.description, t.quiet);
        } catch (...) {
        }
        if (storeFailed_) {
            // Kept, in order, ahead of whatever was queued meanwhile.
            pParamListMutex->lock();
            batch.insert(batch.end(), retry_.begin(), retry_.end());
            retry_.clear();
            keepForRetry(batch);
            retryAt_ = GetTicks() + kStoreRetryMs;
            pParamListMutex->unlock();
            storeFailed_ = false;
            all = false;
            break;
        }
        batch.pop_front();
    }
    if (all) {
        // Everything queued when the batch was taken is stored now.
        unsigned long was = storedMark_.load();
        while (was < upTo && !storedMark_.compare_exchange_weak(was, upTo)) {
        }
    }
    return all;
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
