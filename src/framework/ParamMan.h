// Parameters: named text values with caption and description, cached in
// memory.  A cache miss is answered by the application's OnRequestValue;
// values set as persistent are handed to OnStoreValue on the main thread's
// framework turn.
#pragma once

#include <SDL.h>
#include <SDL_mutex.h>
#include <atomic>
#include <deque>
#include <list>
#include <sstream>
#include <string>
#include <vector>
#include <type_traits>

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

    TAppParam* SetParam(std::string UserAddress, std::string ParamName, std::string ParamValue, bool Persistent,
                        std::string Caption = "", std::string Description = "", bool Quiet = false);
    TAppParam* GetOrSetParam(std::string UserAddress, std::string ParamName, std::string DefaultValue, bool Persistent,
                             std::string Caption = "", std::string Description = "", bool Quiet = false);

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

    // Main thread, once per framework turn.
    int Poll();

protected:
    std::list<TAppParam*> ParamList;
    std::deque<TAppParam*> ToStore;
    std::list<TAppParam*>::iterator ParamListIterator;
    // Number of requests of other threads waiting for the main thread's window.
    std::atomic<int> OnRequestValuePending;
    SDL_mutex* pOnRequestValueSyncMutex;
    SDL_mutex* pParamListMutex;
    TAppParam* pVoidParam;

private:
    std::atomic<unsigned long> requestsServed_;
    TAppParam* findLocked(const std::string& name);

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
