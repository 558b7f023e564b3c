// Configuration row handle: GET_PARAM / SET_PARAM / DELETE through "DBPilot1".
#include "gui/dbwidgets/DBParam.h"

#include <cstdlib>

#include "framework/MyUtils.h"
#include "gui/comp/GuiBridge.h"
#include "gui/dbwidgets/DBPilot.h"

TDBParam::TDBParam(std::string attrName, TDBPilot* pilot) : AttrName(std::move(attrName)), pDBPilot(pilot) {}

// Frees every registered action.
TDBParam::~TDBParam() {
    ClearActions();
}

// Fills buf backwards from index 30, and buf[31] stays the terminator. For 255 in base 16, 'f'
// goes into 30 and 29, leaving "ff".
std::string TDBParam::itoa(long value, int base) {
    if (value <= 0 || base < 2 || base > 16)
        return "0";
    static const char digits[] = "0123456789abcdef";
    char buf[32] = {0};
    int i = 30;
    while (value > 0 && i >= 0) {
        buf[i--] = digits[value % base];
        value /= base;
    }
    return std::string(buf + i + 1);
}

// "42abc" gives 42; "" and "abc" give 0.
long TDBParam::LeadingInteger(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

void TDBParam::CallHook(const THook& hook) {
    if (hook.Function)
        hook.Function(hook.Context, this);
}

// An empty AttrName clears the values without a query or hooks. The client key is taken only while
// none is set yet. A failed read clears every value but keeps Result, and it still returns 0.
int TDBParam::Read(std::string clientKey, int mode) {
    if (!pDBPilot)
        return -1;
    if (AttrName.empty()) {
        NumValue.clear();
        StrValue.clear();
        return 0;
    }
    CallHook(BeforeRead);
    if (ClientKey.empty())
        ClientKey = clientKey;
    Mode = mode;
    static const char* const kSql =
        "select cast(RESULT as INTEGER), RES_PARAM_CAPTION, RES_PARAM_DESCRIPTION, "
        "cast(cast(RES_NUM_VALUE as NUMERIC(12)) as VARCHAR(10)), RES_STR_VALUE from GET_PARAM(?,?,?)";
    void* st = pDBPilot->dbCreateStatement();
    int result = Result;
    bool ok = pDBPilot->dbExecuteSQL(kSql, st,
                                     {TDBValue::Str(ClientKey), TDBValue::Str(AttrName), TDBValue::Num(Mode)}) == 0 &&
              pDBPilot->dbFetch(st) == 1 && pDBPilot->dbGetIntValue(st, 1, result) == 0;
    if (!ok) {
        pDBPilot->dbCommitTR();
        pDBPilot->dbDestroyStatement(st);
        Caption.clear();
        Description.clear();
        NumValue.clear();
        StrValue.clear();
    } else {
        Result = result;
        Caption = pDBPilot->dbGetStrValue(st, 2);
        Description = pDBPilot->dbGetStrValue(st, 3);
        NumValue = pDBPilot->dbGetStrValue(st, 4);
        StrValue = pDBPilot->dbGetStrValue(st, 5);
        pDBPilot->dbCommitTR();
        pDBPilot->dbDestroyStatement(st);
    }
    // The edited copies are reset to the stored ones, so Modified becomes 0 before the refresh
    // actions (kind 0) run.
    NewNumValue = NumValue;
    NewStrValue = StrValue;
    RollActions(0);
    CallHook(AfterRead);
    return 0;
}

// SET_PARAM's arguments for a handle's row with these values.
static TDBValues SetParamArgs(const TDBParam& p, const std::string& num, const std::string& str) {
    // Fills the eight placeholders of SET_PARAM in order. An empty caption or description becomes
    // NULL. Mode passes through itoa, so -1 is sent as 0. With ValueKind 1 and text "12 min", the
    // number sent is 12 and the text sent is "12 min".
    TDBValues args;
    args.push_back(TDBValue::Str(p.ClientKey));
    args.push_back(TDBValue::Str("Playboard " + guicomp::AppParam("PLAYSTATION_NUMBER")));
    args.push_back(TDBValue::Str(p.AttrName));
    args.push_back(p.Caption.empty() ? TDBValue::None() : TDBValue::Str(p.Caption));
    args.push_back(p.Description.empty() ? TDBValue::None() : TDBValue::Str(p.Description));
    args.push_back(TDBValue::Num(std::atol(TDBParam::itoa(p.Mode, 10).c_str())));
    switch (p.ValueKind) {
        case 0:
            args.push_back(TDBValue::Num(TDBParam::LeadingInteger(num)));
            args.push_back(TDBValue::Str(num));
            break;
        case 1:
            args.push_back(TDBValue::Num(std::atol(TDBParam::itoa(TDBParam::LeadingInteger(str), 10).c_str())));
            args.push_back(TDBValue::Str(str));
            break;
        default:
            args.push_back(TDBValue::Num(TDBParam::LeadingInteger(num)));
            args.push_back(TDBValue::Str(str));
            break;
    }
    return args;
}

// Takes the leading integer of the edited number, counting an empty text as 0, and turns it back
// into text with MyUtils::itoa2.
std::string TDBParam::NumberToWrite() const {
    return MyUtils::itoa2(LeadingInteger(NewNumValue.empty() ? std::string("0") : NewNumValue), 10);
}

static const char* const kSetParamSql = "select cast(RESULT as INTEGER) from SET_PARAM(?,?,?,?,?,?,?,?)";

// Checks run in order: empty AttrName succeeds without doing anything; no pilot or key fails;
// unmodified or read-only succeeds without calling hooks. The stored values take the edit before
// the arguments are built and are restored if the write fails.
int TDBParam::Write() {
    if (AttrName.empty())
        return 0;
    if (!pDBPilot || ClientKey.empty())
        return -1;
    if (Modified() == 0 || ReadOnly > 0)
        return 0;
    CallHook(BeforeWrite);
    const std::string oldNum = NumValue;
    const std::string oldStr = StrValue;
    NumValue = NumberToWrite();
    StrValue = NewStrValue;
    const TDBValues args = SetParamArgs(*this, NumValue, StrValue);

    void* st = pDBPilot->dbCreateStatement();
    int result = -1;
    // A negative RESULT from SET_PARAM counts as a refusal.
    bool ok = pDBPilot->dbExecuteSQL(kSetParamSql, st, args) == 0 && pDBPilot->dbFetch(st) == 1 &&
              pDBPilot->dbGetIntValue(st, 1, result) == 0 && result >= 0;
    // The commit comes first in the expression, so it runs even after a failed statement, and a
    // failed commit fails the write.
    ok = pDBPilot->dbCommitTR() == 0 && ok;
    pDBPilot->dbDestroyStatement(st);
    if (!ok) {
        // The database kept its old value: so does the handle, which stays
        // modified with the operator's edit, and nothing is announced.
        NumValue = oldNum;
        StrValue = oldStr;
        return -1;
    }
    Written();
    return 0;
}

// Leaves the stored values, the commit and the statement to the caller; Written copies the values
// after the unit commits.
bool TDBParam::WriteInUnit(void* statement) {
    if (AttrName.empty() || Modified() == 0 || ReadOnly > 0)
        return true;
    if (!pDBPilot || ClientKey.empty())
        return false;
    CallHook(BeforeWrite);
    int result = -1;
    return pDBPilot->dbExecuteInTR(kSetParamSql, statement, SetParamArgs(*this, NumberToWrite(), NewStrValue)) == 0 &&
           pDBPilot->dbFetch(statement) == 1 && pDBPilot->dbGetIntValue(statement, 1, result) == 0 && result >= 0;
}

// Announces DBParameterChanged with AttrName. If the handle has a key and a Mode other than -1, it
// is read again, which resets the edits and runs the refresh actions before AfterWrite.
void TDBParam::Written() {
    NumValue = NumberToWrite();
    StrValue = NewStrValue;
    guicomp::RaiseAction("DBParameterChanged", &AttrName);
    if (!ClientKey.empty() && Mode != -1)
        Read(ClientKey, Mode);
    CallHook(AfterWrite);
}

// The commit runs even after a failed delete, and either failure gives -1. The handle's values
// stay as they were.
int TDBParam::Delete(std::string clientKey) {
    if (!pDBPilot)
        return -1;
    if (ClientKey.empty())
        ClientKey = clientKey;
    if (AttrName.empty())
        return 0;
    void* st = pDBPilot->dbCreateStatement();
    bool ok = pDBPilot->dbExecuteSQL("delete from CONFIGURATION where CLIENT_IP = ? AND ATTR_NAME = ?", st,
                                     {TDBValue::Str(ClientKey), TDBValue::Str(AttrName)}) == 0;
    ok = pDBPilot->dbCommitTR() == 0 && ok;
    pDBPilot->dbDestroyStatement(st);
    return ok ? 0 : -1;
}

// Compares the texts, so "05" against "5" counts as modified.
int TDBParam::Modified() {
    return (NumValue != NewNumValue || StrValue != NewStrValue) ? 1 : 0;
}

// The modified actions (kind 1) run on every call, even when the text is unchanged.
int TDBParam::setNumValue(std::string text) {
    NewNumValue = std::move(text);
    RollActions(1);
    return 0;
}

int TDBParam::setStringValue(std::string text) {
    NewStrValue = std::move(text);
    RollActions(1);
    return 0;
}

int TDBParam::SetReadOnly(int level) {
    ReadOnly = level;
    return 0;
}

// A null function is refused, and the earlier hook stays in place.
static int SetHook(TDBParam::THook& hook, TDBParamCallback f, void* context) {
    if (!f)
        return -1;
    hook.Function = f;
    hook.Context = context;
    return 0;
}

int TDBParam::SetBeforeRead(TDBParamCallback f, void* context) {
    return SetHook(BeforeRead, f, context);
}
int TDBParam::SetAfterRead(TDBParamCallback f, void* context) {
    return SetHook(AfterRead, f, context);
}
int TDBParam::SetBeforeWrite(TDBParamCallback f, void* context) {
    return SetHook(BeforeWrite, f, context);
}
int TDBParam::SetAfterWrite(TDBParamCallback f, void* context) {
    return SetHook(AfterWrite, f, context);
}

// The handle owns each action until ClearActions or its destruction. Registering the same function
// twice makes it run twice.
int TDBParam::AddAction(TDBParamCallback f, void* context, int kind) {
    if (!f)
        return -1;
    auto* a = new TRefreshAction();
    a->Function = f;
    a->Context = context;
    a->Kind = kind;
    Actions.push_back(a);
    return 0;
}

int TDBParam::AddRefeshAction(TDBParamCallback f, void* context) {
    return AddAction(f, context, 0);
}

int TDBParam::AddModifiedAction(TDBParamCallback f, void* context) {
    return AddAction(f, context, 1);
}

// Actions added during the walk wait for the next call; the second bound stops the walk if the
// list shrinks.
int TDBParam::RollActions(int kind) {
    // A callback may register another: walk by index over the entries present now.
    const size_t n = Actions.size();
    for (size_t i = 0; i < n && i < Actions.size(); ++i) {
        TRefreshAction* a = Actions[i];
        if (a->Function && a->Kind == kind)
            a->Function(a->Context, this);
    }
    return 0;
}

int TDBParam::ClearActions() {
    for (TRefreshAction* a : Actions)
        delete a;
    Actions.clear();
    return 0;
}
