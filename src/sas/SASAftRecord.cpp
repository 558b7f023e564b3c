// The AFT transfer record, its "|" text form, the transfer history in the
// module's parameters and the AFT code-to-text tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/LogManager.h"
#include "sas/SASAft.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"

using velmo::logman::WriteLog;

namespace sasaft {
// Set explicitly when the module is known; while it is null, every Module() call falls back to
// TSASModule::Find().
TSASModule* pSASModule = nullptr;
// Returns the set module or Find()'s result, which may be null, so every caller below checks for
// null before use.
TSASModule* Module() {
    return pSASModule ? pSASModule : TSASModule::Find();
}
}  // namespace sasaft

using sasaft::Module;

namespace {
// Writes a parameter through the module with both ParamSet flags true and ignores the result; with
// no module it does nothing.
void MirrorSet(const char* key, const char* value) {
    if (TSASModule* m = Module())
        m->ParamSet(TString(key), TString(value), true, true);
}

// Returns false when there is no module or when ParamGet fails, and out should then not be used.
bool paramText(const char* key, TString* out) {
    TSASModule* m = Module();
    return m && m->ParamGet(TString(key), out);
}

// Reads the history pointer AFT_CURRENT as a decimal and refuses text that ReadDecimal rejects or
// a value above 0xFFFFFFFF. It does not check the value against kAftHistorySize; each caller
// either checks that range or wraps.
bool currentIndex(unsigned int* c) {
    TString t;
    if (!paramText("AFT_CURRENT", &t))
        return false;
    unsigned long long v = 0;
    if (!ReadDecimal(t, &v) || v > 0xFFFFFFFFull)
        return false;
    *c = static_cast<unsigned int>(v);
    return true;
}

// Accepts one or two hex characters: "FF" gives 255 and "7" gives 7, while an empty field or "100"
// fails.
bool hexByte(const TString& f, uint8_t* out) {
    if (f.Length < 1 || f.Length > 2)
        return false;
    unsigned int v = 0;
    if (sscanf(f.c_str(), "%2x", &v) != 1)
        return false;
    *out = static_cast<uint8_t>(v);
    return true;
}

// Parses an unsigned decimal with sscanf, so a field with no leading digits fails.
bool decimal(const TString& f, uint32_t* out) {
    unsigned int v = 0;
    if (sscanf(f.c_str(), "%u", &v) != 1)
        return false;
    *out = v;
    return true;
}
}  // namespace

TSASAftTransaction::TSASAftTransaction() {
    Init();
}

// Resets every field, including the ones ToStr does not write. The cumulative fields start empty
// and are filled by GetCountersAndTime.
void TSASAftTransaction::Init() {
    TransferCode = 0;
    TransactionIndex = 0;
    memset(RegistrationKey, 0, sizeof RegistrationKey);
    ReceiptDataLength = 0;
    memset(ReceiptData, 0, sizeof ReceiptData);
    BufferPosition = 0;
    // 0xFF is the code the status table below lists as no transfer information, and the receipt
    // table lists as no receipt requested.
    TransferStatus = 0xFF;
    ReceiptStatus = 0xFF;
    TransferType = 0x00;
    CashableAmount = "0000000000";
    RestrictedAmount = "0000000000";
    NonRestrictedAmount = "0000000000";
    TransferFlags = 0;
    AssetNumber = 0;
    TransactionIDLength = 0;
    TransactionID = "00000000000000000000";
    TransactionDate = "00000000";
    TransactionTime = "000000";
    Expiration = "00000000";
    PoolID = 0;
    CumulativeCashable = "";
    CumulativeRestricted = "";
    CumulativeNonRestricted = "";
}

// Writes 19 fields separated by "|": byte fields as two uppercase hex digits, AssetNumber and
// PoolID in decimal, and the text fields verbatim. FromStr reads the same order, so both must
// change together. TransactionIndex, RegistrationKey and ReceiptData are not written, so a record
// that is read back keeps its own values for them.
void TSASAftTransaction::ToStr(TString* out) const {
    out->Format("%02X|%02X|%02X|%02X|%02X|%s|%s|%s|%02X|%u|%02X|%s|%s|%s|%s|%u|%s|%s|%s", TransferCode, BufferPosition,
                TransferStatus, ReceiptStatus, TransferType, CashableAmount.c_str(), RestrictedAmount.c_str(),
                NonRestrictedAmount.c_str(), TransferFlags, AssetNumber, TransactionIDLength, TransactionID.c_str(),
                TransactionDate.c_str(), TransactionTime.c_str(), Expiration.c_str(), PoolID,
                CumulativeCashable.c_str(), CumulativeRestricted.c_str(), CumulativeNonRestricted.c_str());
}

// text is taken by value and consumed field by field, and whole keeps the original only for the
// error log. Fields are overwritten as they parse, so after a false return the record may hold a
// mix of new and old values.
bool TSASAftTransaction::FromStr(TString text) {
    TString whole(text);
    TString f;
    bool ok = true;
    // Once ok is false, no further field is cut. A zero return from Subtract marks the text
    // invalid.
    auto take = [&]() { return ok && (ok = text.Subtract("|", &f) != 0); };
    // ok takes hexByte's result, so a bad hex field stops the rest of the parse; the early return
    // changes nothing.
    auto byte = [&](uint8_t* v) {
        if (take() && !(ok = hexByte(f, v)))
            return;
    };
    auto number = [&](uint32_t* v) {
        if (take() && !(ok = decimal(f, v)))
            return;
    };
    // Text fields are stored exactly as cut, with no check of length or digits.
    auto str = [&](TString* v) {
        if (take())
            *v = f;
    };
    byte(&TransferCode);
    byte(&BufferPosition);
    byte(&TransferStatus);
    byte(&ReceiptStatus);
    byte(&TransferType);
    str(&CashableAmount);
    str(&RestrictedAmount);
    str(&NonRestrictedAmount);
    byte(&TransferFlags);
    number(&AssetNumber);
    byte(&TransactionIDLength);
    str(&TransactionID);
    str(&TransactionDate);
    str(&TransactionTime);
    str(&Expiration);
    number(&PoolID);
    str(&CumulativeCashable);
    str(&CumulativeRestricted);
    if (ok) {  // the last field is taken without a check
        text.Subtract("|", &f);
        CumulativeNonRestricted = f.c_str();
    }
    // The log shows the whole original text, not the remainder.
    if (!ok) {
        WriteLog(1029, 0, "ERROR: AFT transaction string invalid: %s", whole.c_str());
        return false;
    }
    return true;
}

// Sums the three amount strings; if any of them fails ReadDecimal, the result is 0, the same as an
// empty transfer. For example, "0000000150", "0000000000" and "0000000050" give 200.
unsigned long long TSASAftTransaction::GetAmountsSum() const {
    unsigned long long c = 0, r = 0, n = 0;
    if (!ReadDecimal(CashableAmount, &c) || !ReadDecimal(RestrictedAmount, &r) || !ReadDecimal(NonRestrictedAmount, &n))
        return 0;
    return c + r + n;
}

// For transfer code 1 only, rounds each amount down to a multiple of the base account unit. With
// unit 5, 123 becomes 120, while 125 and unparsable text stay as they are. Returns 0 when there is
// no module, no unit, or a unit of 0; other transfer codes return 1 with the amounts untouched.
int TSASAftTransaction::MakeBaseAccountMultiplied() {
    if (TransferCode != 1)
        return 1;
    unsigned int u = 0;
    TSASModule* m = Module();
    if (!m || !m->BaseAccountUnitGet(&u) || u == 0)
        return 0;
    for (TString* a : {&CashableAmount, &RestrictedAmount, &NonRestrictedAmount}) {
        unsigned int v = 0;
        if (sscanf(a->c_str(), "%u", &v) == 1 && v % u != 0)
            a->SetValue(v - v % u);
    }
    return 1;
}

// Defaults all three cumulative fields to "0", so a transfer type outside the switch reports
// zeros. A meter replaces its default only when MeterGet returns 0. Date and time come from the
// module and are left unchanged without one. Always returns 1.
int TSASAftTransaction::GetCountersAndTime() {
    CumulativeCashable = "0";
    CumulativeRestricted = "0";
    CumulativeNonRestricted = "0";
    TSASModule* m = Module();
    auto read = [&](uint16_t id, TString* out) {
        TString v;
        if (m && m->MeterGet(id, &v) == 0)
            *out = v;
    };
    switch (TransferType) {
        case 0x00:
            read(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, &CumulativeCashable);
            read(METER_IN_HOUSE_RESTRICTED_TO_GM_CENTS, &CumulativeRestricted);
            read(METER_IN_HOUSE_NONRESTRICTED_TO_GM_CENTS, &CumulativeNonRestricted);
            break;
        case 0x10:
        case 0x11:
            read(METER_BONUS_CASHABLE_TO_GM_CENTS, &CumulativeCashable);
            // The bonus types read no restricted meter, so that field is left empty rather than
            // "0".
            CumulativeRestricted = "";
            read(METER_BONUS_NONRESTRICTED_TO_GM_CENTS, &CumulativeNonRestricted);
            break;
        case 0x80:
        case 0x90:
            read(METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS, &CumulativeCashable);
            read(METER_IN_HOUSE_RESTRICTED_TO_HOST_CENTS, &CumulativeRestricted);
            read(METER_IN_HOUSE_NONRESTRICTED_TO_HOST_CENTS, &CumulativeNonRestricted);
            break;
        default:
            break;
    }
    if (m)
        m->GetTime(&TransactionDate, &TransactionTime);
    return 1;
}

// Amounts are read as cents with %u, and one that does not parse counts as 0. Only nonzero amounts
// are listed, each with a leading space; when all three are zero, a single zero amount is shown.
// For example, cashable 150 with type 0x00 gives "to gaming machine: " followed by " cashable:"
// and the module's currency text for 150.
TString TSASAftTransaction::FormatAftTransferEvent() const {
    TSASModule* m = Module();
    // Without a module, every amount reads "0.00".
    auto money = [&](unsigned long long cents) { return m ? m->FormatToCurrency(cents, true) : TString("0.00"); };
    unsigned int c = 0, r = 0, n = 0;
    sscanf(CashableAmount.c_str(), "%u", &c);
    sscanf(RestrictedAmount.c_str(), "%u", &r);
    sscanf(NonRestrictedAmount.c_str(), "%u", &n);
    TString a, piece;
    if (c) {
        piece.Format(" cashable:%s", money(c).c_str());
        a.Append(piece.c_str());
    }
    if (r) {
        piece.Format(" restricted:%s", money(r).c_str());
        a.Append(piece.c_str());
    }
    if (n) {
        piece.Format(" non restricted:%s", money(n).c_str());
        a.Append(piece.c_str());
    }
    if (!c && !r && !n)
        a.Format(" %s", money(0).c_str());
    TString out;
    out = "";
    switch (TransferType) {
        case 0x00:
            out.Format("to gaming machine: %s", a.c_str());
            break;
        case 0x80:
            out.Format("from gaming machine: %s", a.c_str());
            break;
        case 0x90:
            out.Format("Win from gaming machine to host: %s", a.c_str());
            break;
        case 0x10:
            out.Format("Bonus coin out win amount from host to gaming machine: %s", a.c_str());
            break;
        case 0x11:
            out.Format("Bonus jackpot win amount from host to gaming machine: %s", a.c_str());
            break;
        default:
            break;
    }
    // Appended for every transfer type; for a type outside the switch, the result is only this
    // part and starts with a space.
    piece.Format(" TransactionID=%s", TransactionID.c_str());
    out.Append(piece.c_str());
    return out;
}

// If the record's own flags have bit 0x01 set, they stand. Otherwise the stored AFT_TRANSFER_FLAGS
// value is masked with 0x4B, which keeps bits 0x01, 0x02, 0x08 and 0x40: a stored 255 gives 0x4B,
// and a missing or unparsable value gives 0. CommitToBuffer stores the flags only when bit 0x01 is
// set.
int TSASAftTransaction::UpdateTransferFlag() {
    if (TransferFlags & 0x01)
        return 1;
    unsigned int v = 0;
    TString t;
    if (!paramText("AFT_TRANSFER_FLAGS", &t) || sscanf(t.c_str(), "%u", &v) != 1)
        v = 0;
    TransferFlags = static_cast<uint8_t>(v & 0x4B);
    return 1;
}

// ---- history ----

bool TSASAftHistoryBuf::GetTransaction(int index, TSASAftTransaction* out) {
    // Fails at once if AFT_CURRENT is missing or invalid, even when the transfer in progress is
    // asked for.
    unsigned int c = 0;
    if (!currentIndex(&c))
        return false;
    long e;
    bool current = false;
    // Index 1 to 127 is an absolute slot. Index 129 to 254 counts back from the current slot, with
    // 254 being the one just before it. Index 0 and 255 both mean the current one.
    if (index >= 1 && index <= 127) {
        e = index;
    } else if (index >= 129 && index <= 254) {
        // For example, current slot 3 and index 250 give 3 - 5 = -2, which wraps to
        // kAftHistorySize - 2.
        e = static_cast<long>(c) - (255 - index);
        if (e < 1)
            e += kAftHistorySize;
    } else if (index == 0 || index == 255) {
        e = c;
        current = true;
    } else {
        return false;  // 128 and anything outside a byte designate no entry
    }
    TString text;
    // The transfer in progress is answered even before the history has an
    // entry (the first transfer of a machine is pending too).
    if (current && paramText("AFT_CURRENT_TRANSACTION", &text) && text.Length > 0)
        return out->FromStr(text);
    // With no history yet (current 0) and no pending text, index 0 or 255 ends here with false.
    if (e < 1 || e > kAftHistorySize)
        return false;
    TString key;
    key.Format("AFT_HISTORY_%ld", e);
    if (!paramText(key.c_str(), &text) || text.Length == 0)
        return false;
    return out->FromStr(text);
}

bool TSASAftHistoryBuf::GetLastTransactionID(TString* out) {
    unsigned int c = 0;
    // Returns false before the first committed entry (current 0) or when the pointer lies outside
    // the history.
    if (!currentIndex(&c) || c < 1 || c > kAftHistorySize)
        return false;
    TSASAftTransaction r;
    // The newest committed entry itself, not the transfer in progress.
    if (!GetTransaction(static_cast<int>(c), &r))
        return false;
    *out = r.TransactionID;
    return true;
}

// Takes the slot after the current one, wrapping from kAftHistorySize back to 1 (and from 0 to 1),
// writes the record there, then advances AFT_CURRENT. If the entry cannot be written, the pointer
// stays put. Unlike CommitToBuffer, it leaves BufferPosition as it is and does not touch the
// pending transfer.
bool TSASAftHistoryBuf::AddTransaction(TSASAftTransaction* record) {
    unsigned int n = 0;
    if (!currentIndex(&n))
        return false;
    n = n + 1 > kAftHistorySize ? 1 : n + 1;
    TString key, text, num;
    key.Format("AFT_HISTORY_%u", n);
    record->ToStr(&text);
    TSASModule* m = Module();
    if (!m || !m->ParamSet(key, text, true, true))
        return false;
    num.Format("%u", n);
    return m->ParamSet(TString("AFT_CURRENT"), num, true, true);
}

// The TString argument is unused. Mirrors the flags only when saveFlags is set and the record has
// bit 0x01, clears the pending transfer, sets AFT_TRANSFER_STATUS to "2" or "0", and with
// addToHistory writes the record into the next slot. Returns 1 in every case, even when
// AFT_CURRENT is unreadable; the pending transfer is then cleared but nothing is added.
int TSASAftHistoryBuf::CommitToBuffer(TSASAftTransaction* record, TString*, int addToHistory, int saveFlags) {
    TString v;
    if (saveFlags && (record->TransferFlags & 0x01)) {
        v.Format("%d", record->TransferFlags);
        MirrorSet("AFT_TRANSFER_FLAGS", v.c_str());
    }
    // Once the pending text is empty, index 0 or 255 in GetTransaction falls through to the newest
    // slot.
    MirrorSet("AFT_CURRENT_TRANSACTION", "");
    MirrorSet("AFT_TRANSFER_STATUS", addToHistory ? "2" : "0");
    if (addToHistory) {
        unsigned int n = 0;
        if (!currentIndex(&n))
            return 1;
        n = n + 1 > kAftHistorySize ? 1 : n + 1;
        // Set before ToStr so that the stored text carries its own slot number.
        record->BufferPosition = static_cast<uint8_t>(n);
        TString text, key;
        record->ToStr(&text);
        key.Format("AFT_HISTORY_%u", n);
        MirrorSet(key.c_str(), text.c_str());
        v.Format("%u", n);
        // The pointer moves only after the entry is written, the same order AddTransaction uses.
        MirrorSet("AFT_CURRENT", v.c_str());
    }
    return 1;
}

// ---- code-to-text tables ----

namespace {
// Each table ends with a {0, nullptr} row after its real entries; code 0x00 is also a real entry
// in several tables.
const Ips pAFTTransferTypesTxts[] = {
    {0x00, "Transfer in-house amount from host to gaming machine"},
    {0x10, "Transfer bonus coin out win anount from host to gaming machine"},
    {0x11, "Transfer bonus jackpot win amount from host to gaming machine (force attendant pay lockup)"},
    {0x20, "Transfer in-house amount from host to ticket (only one amount type allowed per transfer)"},
    {0x40, "Transfer debit amount from host to gaming machine"},
    {0x60, "Transfer debit amount from host to ticket"},
    {0x80, "Transfer in-house amount from gaming machine to host"},
    {0x90, "Transfer win amount (in-house) from gaming machine to host"},
    {0, nullptr},
};
const Ips pAFTReceiptStatusCodesTxts[] = {
    {0x00, "Receipt printed"},
    {0x20, "Receipt printing in progress (not complete)"},
    {0x40, "Receipt pending (not complete)"},
    {0xFF, "No receipt requested or receipt not printed"},
    {0, nullptr},
};
const Ips pAFTTransferStatusCodesTxts[] = {
    {0x00, "Full transfer successful"},
    {0x01, "Partial transfer successful"},
    {0x40, "Transfer pending"},
    {0x80, "Transfer cancelled by host"},
    {0x81, "Transaction ID not unique (same as last successful transfer logged in history)"},
    {0x82, "Not a valid transfer function (unsupported type, amount, index, etc.)"},
    {0x83, "Not a valid transfer amount or expiration (non-BCD, etc.)"},
    {0x84, "Transfer amount exceeds the gaming machine transfer limit"},
    {0x85, "Transfer amount not an even multiple of machine denomination"},
    {0x86, "Gaming machine unable to perform partial transfers to the host"},
    {0x87, "Gaming machine currently unable to perform transfers(door open,cashout in progress,..."},
    {0x88, "Gaming machine not registered (required for debit transfers)"},
    {0x89, "Registration key does not match"},
    {0x8A, "No POS ID (required for debit transfers"},
    {0x8B, "No won credits available for cahout"},
    {0x8C, "No gaming machine denomination set (unable to perform cents to credits conversion)"},
    {0x8D, "Expiration not valid for transfer to ticket (already expired)"},
    {0x8E, "Transfer to ticket device no available"},
    {0x8F, "Unable to accept transfer due to existing restricted amounts from different pool"},
    {0x90, "Unable to print transaction receipt (receipt device not currently available)"},
    {0x91, "Insufficient data to print transaction receipt (required fields missing)"},
    {0x92, "Transaction receipt not allowed for specified transfer type"},
    {0x93, "Asset number zerro or does not match"},
    {0x94, "Gaming machine not locked (transfer specified lock required)"},
    {0x95, "Transaction ID not valid"},
    {0x9F, "Unexpected error"},
    {0xC0, "Not compatible with current transfer in progress"},
    {0xC1, "Unsupported transfer code"},
    {0xFF, "No transfer information available"},
    {0, nullptr},
};
const Ips pAFTRegCodeTxts[] = {
    {0x00, "Initialize registration"},   {0x01, "Register gaming machine"},   {0x40, "Request operator acknowledgment"},
    {0x80, "Unregister gaming machine"}, {0xFF, "Read current registration"}, {0, nullptr},
};
const Ips pAFTRegStatusTxts[] = {
    {0x00, "Gaming machine registration ready"},
    {0x01, "Gaming machine registered"},
    {0x40, "Gaming machine registration pending"},
    {0x80, "Gaming machine not registered"},
    {0, nullptr},
};
}  // namespace

// Each getter looks up one table by code through FindMsg; what an unlisted code returns is up to
// FindMsg.
const char* GetAFTTransferTypesTxt(int code) {
    return FindMsg(pAFTTransferTypesTxts, code);
}
const char* GetAFTReceiptStatusCodesTxt(int code) {
    return FindMsg(pAFTReceiptStatusCodesTxts, code);
}
const char* GetAFTTransferStatusCodesTxt(int code) {
    return FindMsg(pAFTTransferStatusCodesTxts, code);
}
const char* GetAFTRegCodeTxt(int code) {
    return FindMsg(pAFTRegCodeTxts, code);
}
const char* GetAFTRegStatusTxt(int code) {
    return FindMsg(pAFTRegStatusTxts, code);
}
