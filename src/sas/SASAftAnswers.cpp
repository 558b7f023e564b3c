// Answers to the AFT long polls: 0x72 transfer funds, 0x73 registration and
// 0x74 game lock and status.
#include <cstdio>

#include "framework/LogManager.h"
#include "sas/SASAft.h"
#include "sas/SASAnswers.h"
#include "sas/SASChannel.h"
#include "sas/SASModule.h"
#include "sas/SASPoll.h"

using velmo::logman::WriteLog;

namespace {
// Returns true only when the channel has both a module and an AFT object and AFT_SUPPORTED is "1";
// otherwise each poll handler below returns 1 without writing its answer.
bool aftOn(TSASChannel& ch) {
    return ch.module && ch.aft && ch.module->ParamEqual(TString("AFT_SUPPORTED"), TString("1"));
}

// A missing key reads as 0, so callers cannot tell an absent parameter from a stored zero.
unsigned int paramInt(TSASModule* m, const char* key) {
    unsigned int v = 0;
    if (!m->ParamGet(TString(key), &v))
        return 0;
    return v;
}

void store(TSASModule* m, const char* key, const TString& value) {
    m->ParamSet(TString(key), value, true, true);
}

// Writes one transaction record in the field order of the 0x72 answer: position, status, receipt
// status, type, three 5-byte BCD amounts, flags, 4-byte asset number, ID, date, time, expiration,
// pool ID, then three cumulative meters.
void recordForm(TSASPoll& a, const TSASAftTransaction& r) {
    a.AppendChar(r.BufferPosition);
    a.AppendChar(r.TransferStatus);
    a.AppendChar(r.ReceiptStatus);
    a.AppendChar(r.TransferType);
    a.AppendBCD(r.CashableAmount, 5);
    a.AppendBCD(r.RestrictedAmount, 5);
    a.AppendBCD(r.NonRestrictedAmount, 5);
    a.AppendChar(r.TransferFlags);
    a.AppendInt(r.AssetNumber, 4);
    a.AppendChar(r.TransactionIDLength);
    const char* id = r.TransactionID.c_str();
    // The ID is padded with zeros up to TransactionIDLength so the length byte stays true: a
    // length of 5 with a 3-character ID sends the 3 characters and then two zero bytes.
    for (int i = 0; i < r.TransactionIDLength; i++)
        a.AppendChar(i < r.TransactionID.Length ? static_cast<unsigned char>(id[i]) : 0);
    a.AppendBCD(r.TransactionDate, 4);
    a.AppendBCD(r.TransactionTime, 3);
    a.AppendBCD(r.Expiration, 4);
    a.AppendInt(r.PoolID & 0xFFFF, 2);
    // Each cumulative meter is sent as a length byte 6 followed by 6 BCD bytes, or as a single 0
    // when its text is empty.
    for (const TString* meter : {&r.CumulativeCashable, &r.CumulativeRestricted, &r.CumulativeNonRestricted}) {
        if (meter->Length > 0) {
            a.AppendChar(6);
            a.AppendBCD(*meter, 6);
        } else {
            a.AppendChar(0);
        }
    }
}
}  // namespace

namespace aftpolls {

int TransferFunds(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    if (!aftOn(ch))
        return 1;
    TSASModule* m = ch.module;
    TSASAft& aft = *ch.aft;
    TSASAftTransaction r;
    // A negative GetByte result is taken as 0 here and in the byte lambda below.
    r.TransferCode = static_cast<uint8_t>(poll.GetByte(3) < 0 ? 0 : poll.GetByte(3));
    r.TransactionIndex = static_cast<uint8_t>(poll.GetByte(4) < 0 ? 0 : poll.GetByte(4));
    answer.AppendChar(ch.address.load());
    answer.AppendChar(0x72);
    answer.AppendChar(0);  // length, written below
    // Codes 0x00 and 0x01 carry a full request to be handed to the AFT object; 0xFE and 0xFF only
    // ask for a stored record; any other code is answered AFT_UNSUPPORTED.
    if (r.TransferCode == 0x00 || r.TransferCode == 0x01) {
        auto byte = [&](int pos) { return static_cast<uint8_t>(poll.GetByte(pos) < 0 ? 0 : poll.GetByte(pos)); };
        unsigned int v = 0;
        r.TransferType = byte(5);
        poll.GetBCDAsStr(6, 5, &r.CashableAmount);
        poll.GetBCDAsStr(11, 5, &r.RestrictedAmount);
        poll.GetBCDAsStr(16, 5, &r.NonRestrictedAmount);
        r.TransferFlags = byte(21);
        poll.GetInt(22, 4, &v);
        r.AssetNumber = v;
        for (int i = 0; i < 20; i++)
            r.RegistrationKey[i] = byte(26 + i);
        // Every field after the variable-length transaction ID is shifted by L: with L = 10, the
        // expiration starts at 57, the pool ID at 61 and the receipt data length at 63.
        const int L = byte(46);
        r.TransactionIDLength = static_cast<uint8_t>(L);
        poll.GetStr(47, L, &r.TransactionID);
        poll.GetBCDAsStr(47 + L, 4, &r.Expiration);
        poll.GetInt(51 + L, 2, &v);
        r.PoolID = v;
        r.ReceiptDataLength = byte(53 + L);
        // The flags are updated before TransferFundsResponse, which decides the record's
        // TransferStatus; the record is echoed whether it returned 0 or not.
        r.UpdateTransferFlag();
        if (aft.TransferFundsResponse(&r) == 0)
            WriteLog(1029, 0, "AFT Error: %s", GetAFTTransferStatusCodesTxt(r.TransferStatus));
        recordForm(answer, r);
    } else if (r.TransferCode == 0xFE || r.TransferCode == 0xFF) {
        TString current;
        m->ParamGet(TString("AFT_CURRENT_TRANSACTION"), &current);
        TSASAftTransaction found;
        // When AFT_CURRENT is 0 and no transfer is in progress, the answer is position 0 with
        // status 0xFF 0xFF; an index the buffer cannot return gives the requested index with 0xFF
        // 0xFF.
        if (paramInt(m, "AFT_CURRENT") == 0 && current.Length == 0) {
            answer.AppendChar(0x00);
            answer.AppendChar(0xFF);
            answer.AppendChar(0xFF);
        } else if (aft.TransBuffResponse(r.TransactionIndex, &found) == 1) {
            recordForm(answer, found);
        } else {
            answer.AppendChar(r.TransactionIndex);
            answer.AppendChar(0xFF);
            answer.AppendChar(0xFF);
        }
    } else {
        answer.AppendChar(r.TransactionIndex);
        answer.AppendChar(AFT_UNSUPPORTED);
        WriteLog(1029, 0, "AFT Error: %s", GetAFTTransferStatusCodesTxt(AFT_UNSUPPORTED));
    }
    // The placeholder at byte 2 becomes the count of bytes after address, command and length,
    // before the CRC: the unsupported branch writes 5 bytes, so the length is 2.
    answer.SetByte(2, static_cast<unsigned char>(answer.length - 3));
    answer.AppendCrc();
    return 1;
}

int Register(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    if (!aftOn(ch))
        return 1;
    TSASModule* m = ch.module;
    const int code = poll.GetByte(3);
    unsigned int asset = 0;
    poll.GetInt(4, 4, &asset);
    TString key;
    poll.GetBinAsStr(8, 20, &key);
    TString stored;
    // A missing stored key, or one that is not 40 characters long, is replaced by forty zeros and
    // stored, so the answer always has a key of the width AppendStrAsBin expects.
    auto storedKey = [&]() {
        if (!m->ParamGet(TString("AFT_REGISTRATION_KEY"), &stored) || stored.Length != 40) {
            stored = "0000000000000000000000000000000000000000";
            store(m, "AFT_REGISTRATION_KEY", stored);
        }
        return stored;
    };
    unsigned int assetOut = 0;
    TString keyOut;
    bool known = true;
    switch (code) {
        case 0x00:
            // Code 0x00 stores status 0 and the new key but leaves the asset number as it was.
            store(m, "AFT_REGISTRATION_STATUS", TString("0"));
            store(m, "AFT_REGISTRATION_KEY", key);
            assetOut = paramInt(m, "AFT_ASSET_NUMBER");
            keyOut = key;
            break;
        case 0x01: {
            store(m, "AFT_REGISTRATION_STATUS", TString("1"));
            TString a;
            a.Format("%u", asset);
            store(m, "AFT_ASSET_NUMBER", a);
            store(m, "AFT_REGISTRATION_KEY", key);
            // Only code 0x01 queues exception 0x6D, and only 0x80 queues 0x6E.
            m->SASExceptionAdd(0x6D, TString(""));
            assetOut = asset;
            keyOut = key;
            break;
        }
        case 0x40:
            store(m, "AFT_REGISTRATION_STATUS", TString("64"));
            store(m, "AFT_REGISTRATION_KEY", key);
            assetOut = paramInt(m, "AFT_ASSET_NUMBER");
            keyOut = key;
            break;
        case 0x80:
            store(m, "AFT_REGISTRATION_STATUS", TString("128"));
            m->SASExceptionAdd(0x6E, TString(""));
            assetOut = paramInt(m, "AFT_ASSET_NUMBER");
            keyOut = storedKey();
            break;
        case 0xFF:
            assetOut = paramInt(m, "AFT_ASSET_NUMBER");
            keyOut = storedKey();
            break;
        default:
            // An unknown code stores and queues nothing; the answer reports the
            // current registration as 0xFF would.
            known = false;
            assetOut = paramInt(m, "AFT_ASSET_NUMBER");
            keyOut = storedKey();
            break;
    }
    (void)known;
    answer.AppendChar(ch.address.load());
    answer.AppendChar(0x73);
    // 0x1D is 29 bytes: status 1, asset number 4, key 20 and a zero 4-byte field.
    answer.AppendChar(0x1D);
    // The status is read back after the switch, so it reflects the store made above; a missing
    // parameter sends 0.
    answer.AppendChar(static_cast<unsigned char>(paramInt(m, "AFT_REGISTRATION_STATUS") & 0xFF));
    answer.AppendInt(assetOut, 4);
    answer.AppendStrAsBin(&keyOut, 40);
    answer.AppendInt(0, 4);
    answer.AppendCrc();
    return 1;
}

int LockAndStatus(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    if (!aftOn(ch))
        return 1;
    TSASModule* m = ch.module;
    TSASAft& aft = *ch.aft;
    // Lock code 0x00 requests a lock and 0x80 cancels one; any other code changes nothing and only
    // reads the status.
    const int lockCode = poll.GetByte(2);
    const unsigned char condition = static_cast<unsigned char>(poll.GetByte(3) < 0 ? 0 : poll.GetByte(3));
    TString timeout;
    poll.GetBCDAsStr(4, 2, &timeout);
    if (lockCode == 0x00)
        aft.LockRequest(condition, &timeout);
    else if (lockCode == 0x80)
        aft.LockCancel();
    const bool inHouse = aft.IsAFTInHouseEnabled();
    answer.AppendChar(ch.address.load());
    answer.AppendChar(0x74);
    // 0x23 is 35 bytes: asset 4, lock 1, available 1, cash-out 1, status 1, history size 1, four
    // 5-byte amounts, expiration 4 and pool ID 2.
    answer.AppendChar(0x23);
    answer.AppendInt(paramInt(m, "AFT_ASSET_NUMBER"), 4);
    answer.AppendChar(aft.GetLockStatus());
    unsigned char available = 0, cashout = 0, status = 0;
    // With in-house transfers disabled, the available, cash-out and status bytes all stay 0.
    if (inHouse) {
        // Bit 0x01 marks transfers to the machine as possible, 0x02 transfers from it, and 0x10
        // bonus awards to it.
        available = static_cast<unsigned char>((aft.TransferToGamingMachinePosible() ? 0x01 : 0) |
                                               (aft.TransferFromGamingMachinePosible() ? 0x02 : 0) |
                                               (aft.BonusAwardToGamingMachinePosible() ? 0x10 : 0));
        cashout = 0x03;
        // In-house status always has 0x80 and 0x10 set; 0x08 is added when the registration status
        // parameter is exactly "1", and 0x20 when bonus is enabled.
        status = 0x80 | 0x10;
        if (m->ParamEqual(TString("AFT_REGISTRATION_STATUS"), TString("1")))
            status |= 0x08;
        if (aft.IsAFTBonusEnabled())
            status |= 0x20;
    }
    answer.AppendChar(available);
    answer.AppendChar(cashout);
    answer.AppendChar(status);
    answer.AppendChar(kAftHistorySize);
    TString c, r, n, limit;
    aft.GetCurrentAmounts(&c, &r, &n, &limit);
    answer.AppendBCD(c, 5);
    answer.AppendBCD(r, 5);
    answer.AppendBCD(n, 5);
    answer.AppendBCD(limit, 5);
    TString expiration;
    // A missing or empty expiration is sent as eight zero digits, which fill the 4 BCD bytes.
    if (!m->ParamGet(TString("PREV_RESTRICTED_EXPIRATION"), &expiration) || expiration.Length == 0)
        expiration = "00000000";
    answer.AppendBCD(expiration, 4);
    answer.AppendInt(paramInt(m, "PREV_POOL_ID") & 0xFFFF, 2);
    answer.AppendCrc();
    return 1;
}

}  // namespace aftpolls
