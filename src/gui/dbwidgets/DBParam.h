// Handle on one configuration row (CONFIGURATION, one key for one address):
// read with GET_PARAM, written with SET_PARAM, deleted; a stored and an
// edited copy of the value, refresh and modified callbacks.
#pragma once

#include <string>
#include <vector>

class TDBPilot;

typedef int (*TDBParamCallback)(void* context, void* handle);

struct TRefreshAction {
    TDBParamCallback Function = nullptr;
    void* Context = nullptr;
    int Kind = 0;  // 0 refresh, 1 modified
};

class TDBParam {
public:
    struct THook {
        TDBParamCallback Function = nullptr;
        void* Context = nullptr;
    };

    std::string ClientKey;  // CLIENT_IP of the row
    std::string AttrName;   // ATTR_NAME of the row
    std::string Caption;
    std::string Description;
    std::string StrValue;     // stored text
    std::string NewStrValue;  // edited text
    std::string NumValue;     // stored number as decimal text
    std::string NewNumValue;  // edited number text
    int Mode = -1;
    int Result = -1;  // RESULT of the last readable GET_PARAM row
    int ReadOnly = 0;
    TDBPilot* pDBPilot = nullptr;
    std::vector<TRefreshAction*> Actions;
    THook BeforeRead, AfterRead, BeforeWrite, AfterWrite;
    int ValueKind = 3;  // how Write fills SET_PARAM's number and text: 0 number, 1 text, 3 both

    TDBParam(std::string attrName, TDBPilot* pilot);
    ~TDBParam();
    TDBParam(const TDBParam&) = delete;
    TDBParam& operator=(const TDBParam&) = delete;

    // -1 without a pilot, else 0; a failed read leaves empty values.
    int Read(std::string clientKey, int mode);
    // 0 written (or nothing to write); -1 without pilot or client key, or when
    // the database did not take the value (the handle then stays modified and
    // no change is announced).
    int Write();
    // Write as one statement of the unit of work open on the pilot (begun by
    // dbExecuteInTR): true when the database took it or there is nothing to
    // write. The caller commits and then calls Written for each handle; a
    // unit that failed leaves the handle modified.
    bool WriteInUnit(void* statement);
    void Written();
    // -1 without a pilot or when the row could not be deleted, else 0.
    int Delete(std::string clientKey);
    int Modified();
    int setNumValue(std::string text);
    int setStringValue(std::string text);
    int SetReadOnly(int level);
    int SetBeforeRead(TDBParamCallback f, void* context);
    int SetAfterRead(TDBParamCallback f, void* context);
    int SetBeforeWrite(TDBParamCallback f, void* context);
    int SetAfterWrite(TDBParamCallback f, void* context);
    int AddRefeshAction(TDBParamCallback f, void* context);
    int AddModifiedAction(TDBParamCallback f, void* context);
    int RollActions(int kind);
    int ClearActions();

    // Digits of a positive value in base (2..16); "0" for 0 or less.
    static std::string itoa(long value, int base);
    // The leading base-10 integer of a text (blanks and a sign allowed; 0 without digits).
    static long LeadingInteger(const std::string& text);

private:
    std::string NumberToWrite() const;
    int AddAction(TDBParamCallback f, void* context, int kind);
    void CallHook(const THook& hook);
};
