// Parameters: named values with request and store hooks.
#include "framework/ParamMan.h"

#include <cctype>

#include "framework/MyUtils.h"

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
      pParamListMutex(SDL_CreateMutex()),
      pVoidParam(new TAppParam()),
      requestsServed_(0) {
    ParamListIterator = ParamList.end();
    // The constructing (main) thread holds the request mutex; other threads
    // get it only in the short window of Poll.
    SDL_mutexP(pOnRequestValueSyncMutex);
}

TParamMan::~TParamMan() {
    SDL_mutexP(pParamListMutex);
    for (auto* p : ParamList)
        delete p;
    ParamList.clear();
    ToStore.clear();
    SDL_mutexV(pParamListMutex);
    delete pVoidParam;
    pVoidParam = nullptr;
    SDL_mutexV(pOnRequestValueSyncMutex);
    SDL_DestroyMutex(pOnRequestValueSyncMutex);
    SDL_DestroyMutex(pParamListMutex);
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
    SDL_mutexP(pParamListMutex);
    TAppParam* p = findLocked(ParamName);
    SDL_mutexV(pParamListMutex);
    return p ? p : pVoidParam;
}

TAppParam* TParamMan::GetParamFromCache(TAppParam* pParam) {
    if (!pParam)
        return nullptr;
    return GetParamFromCache(pParam->ParamName);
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
    try {
        found = OnRequestValue(UserAddress, ParamName, value, caption, description);
    } catch (...) {
        found = false;
    }
    OnRequestValuePending--;
    SDL_mutexV(pOnRequestValueSyncMutex);

    if (!found)
        return pVoidParam;
    return SetParam(UserAddress, ParamName, value, false, caption, description, false);
}

TAppParam* TParamMan::SetParam(std::string UserAddress, std::string ParamName, std::string ParamValue, bool Persistent,
                               std::string Caption, std::string Description, bool Quiet) {
    if (ParamName.empty())
        return pVoidParam;
    SDL_mutexP(pParamListMutex);
    TAppParam* p = findLocked(ParamName);
    if (p) {
        p->SetValue(ParamValue);
        if (!Caption.empty())
            p->Caption = Caption;
        if (!Description.empty())
            p->Description = Description;
        p->UserAddress = UserAddress;
        p->QuietSave = Quiet;
        if (Persistent)
            ToStore.push_back(p);
        SDL_mutexV(pParamListMutex);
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
        SDL_mutexV(pParamListMutex);
        delete p;
        return pVoidParam;
    }
    if (Persistent)
        ToStore.push_back(p);
    SDL_mutexV(pParamListMutex);
    return p;
}

TAppParam* TParamMan::GetOrSetParam(std::string UserAddress, std::string ParamName, std::string DefaultValue,
                                    bool Persistent, std::string Caption, std::string Description, bool Quiet) {
    TAppParam* p = GetParam(ParamName, false);
    if (p != pVoidParam)
        return p;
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
    SDL_mutexP(pParamListMutex);
    if (findLocked(pParam->ParamName)) {
        SDL_mutexV(pParamListMutex);
        printf("application::Parameter \"%s\" already exists in this application.\n", pParam->ParamName.c_str());
        return -2;
    }
    ParamList.push_back(pParam);
    SDL_mutexV(pParamListMutex);
    return 0;
}

void TParamMan::AddToStoreQueue(TAppParam* pParam) {
    if (!pParam)
        return;
    SDL_mutexP(pParamListMutex);
    ToStore.push_back(pParam);
    SDL_mutexV(pParamListMutex);
}

int TParamMan::DropParam(std::string ParamName) {
    if (ParamName.empty())
        return -1;
    SDL_mutexP(pParamListMutex);
    TAppParam* p = findLocked(ParamName);
    if (!p) {
        SDL_mutexV(pParamListMutex);
        return -2;
    }
    ParamList.erase(ParamListIterator);
    ParamListIterator = ParamList.end();
    // A dropped entry must not be stored later: the queue only holds
    // references into the cache.
    ToStore.erase(std::remove(ToStore.begin(), ToStore.end(), p), ToStore.end());
    SDL_mutexV(pParamListMutex);
    delete p;
    return 0;
}

int TParamMan::DropParam(TAppParam* pParam) {
    if (!pParam)
        return -1;
    SDL_mutexP(pParamListMutex);
    auto it = std::find(ParamList.begin(), ParamList.end(), pParam);
    if (it == ParamList.end()) {
        SDL_mutexV(pParamListMutex);
        return -2;
    }
    ParamList.erase(it);
    ParamListIterator = ParamList.end();
    ToStore.erase(std::remove(ToStore.begin(), ToStore.end(), pParam), ToStore.end());
    SDL_mutexV(pParamListMutex);
    delete pParam;
    return 0;
}

int TParamMan::Poll() {
    SDL_mutexP(pParamListMutex);
    while (!ToStore.empty()) {
        TAppParam* p = ToStore.front();
        ToStore.pop_front();
        try {
            OnStoreValue(p->UserAddress, p->ParamName, p->String, p->Caption, p->Description, p->QuietSave);
        } catch (...) {
        }
    }
    SDL_mutexV(pParamListMutex);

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
