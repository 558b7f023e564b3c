// Parameters: named text values with caption and description, cached in
// memory.  A cache miss is answered by the application's OnRequestValue;
// values set as persistent are handed to OnStoreValue on the main thread's
// framework turn.
#pragma once

#include <SDL.h>
#include <SDL_mutex.h>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmo {

class TAppParam {
public:
    std::string ParamName;
    std::string String;
    std::string Caption;
    std::string Description;
    std::string UserAddress;
    bool QuietSave;
    bool Null;
    bool Persistent;  // declared for compatibility; persistence is decided per SetParam call

    TAppParam();
    virtual ~TAppParam() {}

    std::string AsString() const { return String; }
    long AsInteger() const;  // leading blanks and a sign allowed; 0 when no number
    double AsFloat() const;
    int SetValue(const std::string& Value);
    int SetValue(const char* Value) { return SetValue(std::string(Value ? Value : "")); }
    int SetValue(long Value);
    int SetValue(int Value) { return SetValue(static_cast<long>(Value)); }
    int SetValue(double Value);
    bool IsNull() const { return Null; }
};

// How a read past the cache ended: a row found, the database answered that
// there is none, or no answer came (the read failed: nothing is known).
enum class TParamRead { Found, Missing, Failed };

class TParamMan {
public:
    // Names whose values are never logged or shown in clear: passwords
    // (DBPass, DB_PASS), access codes, secrets, every key's code (KEY_<n>_CODE,
    // OWNER_KEY_<n>_CODE, MASTER_KEY_<n>_CODE) and keys (AFT_REGISTRATION_KEY):
    // the upper-case name matches one of SecretNamePatterns.
    static bool IsSecretName(const std::string& name);
    // The list, as SQL LIKE patterns with \ as escape: the database's
    // procedure SECRET_NAME (central schema) holds the same list, in the same
    // order (a test holds the two together).
    static const std::vector<std::string>& SecretNamePatterns();
    // Names whose values are ticket validation numbers or records that carry
    // one (an unredeemed ticket is a bearer voucher): TICKET_PRINT_TRY,
    // TICKET_PRINT_DONE, PRINTED_VALIDATION_NUM, VALIDATION_NUMBER_FOR_<kind>,
    // VALIDATION_RECORD_<n>, PRINTED_TICKET_RECORD.  Their values are logged
    // and shown by the last four characters only (MaskNumber).  The stored
    // values stay whole: the ticketing reads them.
    static bool IsTicketNumberName(const std::string& name);
    // The list, as SQL LIKE patterns: the procedure SECRET_NAME answers 2 for
    // these, after its patterns of secrets, in the same order.
    static const std::vector<std::string>& TicketNumberNamePatterns();
    // Twelve '*' and the last four characters; an empty text stays empty.
    static std::string MaskNumber(const std::string& text);
    // A value as it may be logged or shown: "********" for a secret name, the
    // masked number for a ticket number name, otherwise the value itself.
    static std::string ShownValue(const std::string& name, const std::string& value);
    // SQL LIKE: % any run, _ any one character, \ takes the next literally.
    static bool Like(const std::string& text, const std::string& pattern);

    TParamMan();
    virtual ~TParamMan();
    TParamMan(const TParamMan&) = delete;
    TParamMan& operator=(const TParamMan&) = delete;

    // Hooks of the application.  OnRequestValue: true and the three texts
    // filled when the parameter exists for that address.
    virtual bool OnRequestValue(std::string UserAddress, std::string ParamName, std::string& StrValue,
                                std::string& Caption, std::string& Description);
    virtual void OnStoreValue(std::string UserAddress, std::string ParamName, std::string StrValue, std::string Caption,
                              std::string Description, bool QuietSave);

    // Any thread.  Never null: a missing parameter is the void parameter.
    TAppParam* GetParam(std::string UserAddress, std::string ParamName, bool DisableCache);
    TAppParam* GetParam(std::string ParamName, bool DisableCache = false);
    // Guard: GetParam("addr", "name") would otherwise silently mean
    // GetParam("addr", DisableCache=true).  Pass the third argument.
    TAppParam* GetParam(const std::string&, const char*) = delete;

    // Any thread.  GetParam past the cache that tells a missing row from a
    // read that failed; *value is set only when the row was found (the cache
    // takes it as GetParam does).
    TParamRead ReadParam(std::string UserAddress, std::string ParamName, std::string* value);

    TAppParam* SetParam(std::string UserAddress, std::string ParamName, std::string ParamValue, bool Persistent,
                        std::string Caption = "", std::string Description = "", bool Quiet = false);
    // The cached value, or the row read when none is cached; the default is
    // stored (when Persistent) only when the database answered that the row
    // is missing: after a read that failed it is used for this run alone.
    // *read (when given) tells which it was: Found (cached or read), Missing
    // (the default taken) or Failed (the default stands in for this run).
    TAppParam* GetOrSetParam(std::string UserAddress, std::string ParamName, std::string DefaultValue, bool Persistent,
                             std::string Caption = "", std::string Description = "", bool Quiet = false,
                             TParamRead* read = nullptr);

    // Typed shortcuts for this station (empty address); call them with the
    // type spelt out: SetParam<int>("X", 5, true).  The value is written
    // through an output text stream; a null C text gives the void parameter.
    template <typename T>
    TAppParam* SetParam(std::string ParamName, typename std::common_type<T>::type Value, bool Persistent = false,
                        std::string Caption = "", std::string Description = "", bool Quiet = false) {
        std::string text;
        if (!ToText<T>(Value, text))
            return pVoidParam;
        return SetParam(std::string(), ParamName, text, Persistent, Caption, Description, Quiet);
    }
    template <typename T>
    TAppParam* GetOrSetParam(std::string ParamName, typename std::common_type<T>::type Default, bool Persistent = false,
                             std::string Caption = "", std::string Description = "", bool Quiet = false) {
        std::string text;
        if (!ToText<T>(Default, text))
            return pVoidParam;
        return GetOrSetParam(std::string(), ParamName, text, Persistent, Caption, Description, Quiet);
    }

    int LoadParamFromEnvironment(std::string EnvironmentName, std::string AsParamName);
    TAppParam* GetParamFromCache(std::string ParamName);
    TAppParam* GetParamFromCache(TAppParam* pParam);
    int AddParam(TAppParam* pParam);
    void AddToStoreQueue(TAppParam* pParam);
    int DropParam(std::string ParamName);
    int DropParam(TAppParam* pParam);
    TAppParam* GetVoidParam() const { return pVoidParam; }
    bool IsVoid(const TAppParam* p) const { return p == pVoidParam; }

    // Main thread, once per framework turn: stores the queued parameters
    // (through OnStoreValues) without holding the list lock, so that readers
    // on other threads never wait for a database write.  Stores that the
    // hook left waiting (no answer, or cut short) are tried again, with the
    // ones queued after them and in the same order, after kStoreRetryMs
    // (at once after a cut); while they wait, later changes of a parameter
    // waiting with them replace its value.
    int Poll();
    // Stores the values waiting in the store queue now (main thread, or a
    // thread the main thread is parked for); Poll does the same each turn.
    // The values set are handed over first, in their order, then the
    // defaults written back for parameters that had no row (GetOrSetParam).
    // False when some value is still waiting (a store failed or was cut,
    // earlier failed stores wait for their retry, or the stop's time for
    // stores is over): it is kept and stored later (or kept by the stop).
    bool StoreQueued();
    static constexpr uint32_t kStoreRetryMs = 1000;
    // Any thread.  A value of that name waits to be stored (queued, or kept
    // for a retry after a store that got no answer).
    bool StorePending(const std::string& name);

    // One value on its way to the store, as OnStoreValues gets it.
    struct TStore {
        std::string address, name, value, caption, description;
        bool quiet = false;
        bool isDefault = false;  // a default written back for a parameter that had no row
        enum TOutcome { Waiting, Stored, Dropped };
        TOutcome outcome = Waiting;
    };
    // Stores the values, in their order, in as few writes as the store
    // allows, and marks each: Stored; Dropped (refused, or its hook threw:
    // never tried again); or left Waiting (no answer, or StoreCut() ended the
    // store before it), kept and stored later in the same order.  Called on
    // the main thread without the list lock.  The framework's own: the
    // values one by one through OnStoreValue, up to the first that fails
    // (StoreFailed) or the cut.
    virtual void OnStoreValues(std::vector<TStore>& values);
    // True when a store under way must end at its next step (what it has not
    // written yet waits): a stop was asked for (a signal, before BeginStop),
    // the stop's time for stores is over, or a TStoreDeadline passed.
    bool StoreCut() const;

    // The stop (main thread): from now on the stores have kStopStoreMs in
    // all, counted from this call; what is not stored by then is left for
    // KeepUnstored.  A signal no longer cuts them.
    void BeginStop();
    bool Stopping() const { return stopping_; }
    static constexpr uint32_t kStopStoreMs = 3000;
    // Within its scope (main thread) every store ends by `endTicks` at the
    // latest (GetTicks() time); an enclosing scope's earlier end stays.
    class TStoreDeadline {
    public:
        TStoreDeadline(TParamMan* man, uint32_t endTicks);
        ~TStoreDeadline();
        TStoreDeadline(const TStoreDeadline&) = delete;
        TStoreDeadline& operator=(const TStoreDeadline&) = delete;

    private:
        TParamMan* man_;
        bool had_;
        uint32_t was_;
    };

    // The file that keeps the values a stop could not store (in the
    // station's own folder; empty: none is kept).
    void SetKeepFile(const std::string& path) { keepFile_ = path; }
    const std::string& KeepFile() const { return keepFile_; }
    // End of the stop (main thread): every value still waiting is written to
    // the keep file (to a copy, flushed, then renamed over it), or the file
    // is removed when none waits.  The number of values kept (their names in
    // *names, comma-separated), 0 when none, -1 when the file could not be
    // written (the values are then lost with the process: *names tells).
    int KeepUnstored(std::string* names = nullptr);
    // Start (main thread), before anything reads the settings: the values
    // the last stop kept are set again (cached, and queued ahead of anything
    // else) and stored at once; the file is removed as soon as they are
    // stored (now, or by a later turn).  The number of values taken, -1 when
    // the file is there but cannot be read (one that is not this program's
    // whole writing is put aside as <file>.unreadable).
    int TakeKept();
    // The values taken by TakeKept are all stored (or there were none).
    bool KeptStored() const { return !keptPending_; }

    // Any thread.  A mark of the persistent values set so far, and whether
    // every one of them set before the mark has been stored (handed to
    // OnStoreValue without a failure).  A thread that must not go on before
    // its value is stored sets it, takes the mark and waits for the main
    // thread's Poll to store it.
    unsigned long StoreMark() const { return queuedMark_.load(std::memory_order_acquire); }
    bool StoredUpTo(unsigned long mark) const { return storedMark_.load(std::memory_order_acquire) >= mark; }

    // Grows with every change of the cache (set, add, drop): a reader that
    // keeps its own copy of values takes them again when it moved.
    unsigned long ChangeCount() const { return changes_.load(std::memory_order_acquire); }
    // The value of a cached parameter, read under the list lock (false when
    // it is not cached).
    bool CopyValue(const std::string& name, std::string* value);
    // Every cached parameter's name and value, read under the list lock;
    // with wait false nothing is read (false) when another thread holds it.
    bool CopyValues(std::vector<std::pair<std::string, std::string>>* out, bool wait = true);
    // SetParam that never waits for the list lock: false (nothing done) when
    // another thread holds it.
    bool TrySetParam(const std::string& UserAddress, const std::string& ParamName, const std::string& ParamValue,
                     bool Persistent, bool Quiet);

protected:
    // Called by OnStoreValue when the value could not be stored (the
    // database did not answer): Poll keeps it queued and tries again.
    void StoreFailed() { storeFailed_ = true; }
    // Called by OnRequestValue when it returns false because the value could
    // not be read (the database did not answer), not because there is none:
    // GetOrSetParam then takes its default for this run only and stores nothing.
    static void RequestFailed();

    std::list<TAppParam*> ParamList;
    std::deque<TAppParam*> ToStore;
    std::list<TAppParam*>::iterator ParamListIterator;
    // Number of requests of other threads waiting for the main thread's window.
    std::atomic<int> OnRequestValuePending;
    SDL_mutex* pOnRequestValueSyncMutex;
    // Held only while the list and queue are read or changed (never across
    // a hook or any input and output).
    std::recursive_mutex* pParamListMutex;
    TAppParam* pVoidParam;

private:
    std::atomic<unsigned long> requestsServed_;
    TAppParam* findLocked(const std::string& name);
    TAppParam* setLocked(const std::string& UserAddress, const std::string& ParamName, const std::string& ParamValue,
                         bool Persistent, const std::string& Caption, const std::string& Description, bool Quiet,
                         bool isDefault = false);
    // Stores that failed, with the ones after them, oldest first; tried
    // again from retryAt_ on, before anything queued later.  One for each
    // parameter and address: the latest value, at its first change's place.
    std::deque<TStore> retry_;
    void keepForRetry(const std::deque<TStore>& oldestFirst);  // with the list mutex held
    // One store for each parameter and address: the latest value, at the
    // place of its first change.
    static void MergeLatest(std::deque<TStore>& into, const std::deque<TStore>& oldestFirst);
    TStore queuedStore(const TAppParam* p) const;  // with the list mutex held
    void dropRetries(const std::string& name);                 // with the list mutex held
    uint32_t retryAt_ = 0;
    bool storeFailed_ = false;
    // Queued entries that are defaults written back (GetOrSetParam) and not
    // set since: stored after the values set.
    std::set<const TAppParam*> defaults_;
    // The stop and the deadline of the stores under way (set by the main
    // thread, read also by a thread it is parked for).
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> stopBegan_{0};
    std::atomic<bool> deadlineSet_{false};
    std::atomic<uint32_t> deadline_{0};
    // The keep file, and the values TakeKept queued that are not stored yet
    // (the file goes when storedMark_ reaches keptMark_).
    std::string keepFile_;
    bool keptPending_ = false;
    unsigned long keptMark_ = 0;
    void keptStored();
    std::atomic<unsigned long> changes_{0};
    // Persistent values queued so far (grown under the list mutex), and how
    // many of them were stored.
    std::atomic<unsigned long> queuedMark_{0};
    std::atomic<unsigned long> storedMark_{0};

    template <typename T>
    static bool ToText(const T& value, std::string& out) {
        if constexpr (std::is_pointer<T>::value) {
            if (value == nullptr)
                return false;
        }
        std::ostringstream os;
        os << value;
        if (os.fail())
            return false;
        out = os.str();
        return true;
    }
};

}  // namespace velmo
