// TSASTicketing: redemption of inserted tickets, the two print stages, the
// ticket events, the worker turn and the ticket long polls 0x4C, 0x4D, 0x71.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/Application.h"
#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASAnswers.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASTicketData.h"
#include "sas/SASTicketState.h"
#include "sas/SASTicketing.h"

using velmo::logman::WriteLog;

// Supplies the progress text that PrintTicketToPrinter shows ahead of the amount.
void GetPrintingTicketText(TSASModule* module, TString* out);

namespace {
// Eighteen zeros in valNumAnswer mean there is no number to report. AnswerRedeemTicket then sends
// the short status form.
const char kZeros18[] = "000000000000000000";

// The validation number's sixteen digits (lowest first, as they are made) as
// text, most significant first, and as the record's eight BCD bytes.
struct TValidationDigits {
    char text[17];
    uint8_t bcd[8] = {};
    // digits[15] becomes text[0]. Example: digits[0] = 4 with the rest 0 gives "0000000000000004"
    // and BCD bytes ending in 0x04.
    explicit TValidationDigits(const unsigned char* digits) {
        for (int k = 0; k < 16; k++)
            text[k] = static_cast<char>('0' + digits[15 - k]);
        text[16] = 0;
        StrToBCD(TString(text), bcd, 8);
    }
};
// The amount answer after a refused or failed redemption.
const char kZeros10[] = "0000000000";

// The kind of ticket a validation record was made for.
const char* RecordKind(uint8_t valType) {
    // Any type other than 0x01 or 0x10 is reported as a cash-out ticket.
    return valType == 0x01 ? "PLAYABLE ONLY" : valType == 0x10 ? "HANDPAY RECEIPT" : "CASHOUT TICKET";
}

// The gmStatus codes set in this file, looked up by FindMsg; the null entry ends the table.
const Ips pGamingMachineStatusTxts[] = {
    {0x00, "CASHABLE TICKET REDEEMED"},
    {0x01, "RESTRICTED PROMOTIONAL TICKET REDEMED"},
    {0x02, "NONRESTRICTED PROMOTIONAL TICKET REDEEMED"},
    {0x20, "WAITING FOR LONG POLL 71"},
    {0x40, "TICKET REDEMPTION PENDING"},
    {0x80, "TICKET REJECTED BY HOST OR UNKNOWN"},
    {0x81, "VALIDATION NUMBER DOES NOT MATCH"},
    {0x82, "NOT A VALID TRANSFER FUNCTION"},
    {0x83, "NOT A VALID TRANSFER AMOUNT"},
    {0x84, "TRANSFER AMOUNT EXCEEDED THE GM CREDIT LIMIT"},
    {0x85, "TRANSFER AMOUNT NOT AN EVEN MULTIPLE OF GM DENOMINATION"},
    {0x86, "TRANSFER_AMOUNT_DOES_NOT_MATCH_TICKET_AMOUNT"},
    {0x87, "GAMING MACHINE UNABLE TO ACCEPT TRANSFER AT THIS TIME"},
    {0x88, "TICKET REJECTED DUE TO TIMEOUT"},
    {0x89, "TICKET REJECTED DUE TO COMM LINK DOWN"},
    {0x8A, "TICKET REDEMPTION DISABLED"},
    {0x8B, "TICKET REJECTED DUE TO VALIDATOR FAILURE"},
    {0xC0, "NOT_COMPATIBLE_WITH_CURRENT_REDEMPTION_CYCLE"},
    {0xFF, "NO VALIDATION INFORMATION AVAILABLE"},
    {0, nullptr},
};

// The texts for the host's transfer code in TicketInAfter071. Codes above 2 are the rejections.
const Ips pTicketTransferTxts[] = {
    {0x00, "VALID CASHABLE TICKET"},
    {0x01, "VALID RESTRICTED PROMOTIONAL TICKET"},
    {0x02, "VALID NONRESTRICTED PROMOTIONAL TICKET"},
    {0x80, "UNABLE TO VALIDATE"},
    {0x81, "NOT A VALID VALIDATION NUMBER"},
    {0x82, "VALIDATION NUMBER NOT IN SYSTEM"},
    {0x83, "TICKET MARKED PENDING IN SYSTEM"},
    {0x84, "TICKET ALREADY REDEEMED"},
    {0x85, "TICKET EXPIERED"},
    {0x86, "VALIDATION INFORMATION NOT AVAILABLE"},
    {0x87, "TICKET AMONT DOES NOT MATCH SYSTEM AMOUNT"},
    {0x88, "TICKET AMOUNT EXCEEDS AUTO REDEMPTION LIMIT"},
    {0xFF, "REQUEST FOR CURRENT TICKET STATUS"},
    {0, nullptr},
};

// "ACK" matches itself and anything that starts with it, while "NACK" does not.
bool begins(const TString& t, const char* prefix) {
    return strncmp(t.c_str(), prefix, strlen(prefix)) == 0;
}

// A whole decimal number (no sign, no trailing text).
bool cents(const TString& t, unsigned int* out) {
    unsigned long long v = 0;
    // Values that do not fit in 32 bits are refused, for example "5000000000".
    if (!ReadDecimal(t, &v) || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<unsigned int>(v);
    return true;
}

// Turns n BCD bytes into 2n digits. Example: eight bytes give sixteen digits.
std::string digitsOf(const uint8_t* bcd, int n) {
    TString t;
    BCDToStr(reinterpret_cast<const char*>(bcd), n, &t);
    return t.c_str();
}

}  // namespace

const char* TSASTicketing::GetGamingMachineStatusTxt(unsigned char code) {
    return FindMsg(pGamingMachineStatusTxts, code);
}
const char* TSASTicketing::GetTicketTransferTxt(unsigned char code) {
    return FindMsg(pTicketTransferTxts, code);
}

// ---- redemption ----

void TSASTicketing::InitRedemptionData() {
    // Puts the status back to 0xFF, "NO VALIDATION INFORMATION AVAILABLE", and zeroes both
    // answers.
    state().gmStatus = 0xFF;
    setText(valNumAnswer, kZeros18);
    setText(amountAnswer, kZeros10);
}

// Returns 0, doing nothing, before the ticketing is ready, when the acceptor reports no ticket, or
// when this bar code is already in escrow. Repeated reports of one ticket thus start one cycle. A
// new ticket is refused with 0x8A (redemption disabled or no validation type) or 0x89 (link down);
// otherwise it starts a host redemption.
int TSASTicketing::TicketIn(TString barCode) {
    if (!ready_)
        return 0;
    TSASTicketState& s = state();
    std::lock_guard<std::recursive_mutex> lock(mRedeemMutex);
    if (module_->IsTicketWaitingInBA(false) == 0 || barCode == s.ticketInEscrow.GetSafe().c_str())
        return 0;
    // The 30-second escrow bound; WorkTurn stops the redemption with 0x88 once it runs out while
    // the state is 5 or lower.
    ticketInTimer.Start(30000);
    s.ticketInEscrow.SetSafe(barCode.c_str());
    if (!TicketInEnabled() || !IsSecureEnhancedOrSystemValidation()) {
        s.gmStatus = 0x8A;
        ReturnTicket(1);
    } else if (module_->IsLinkDown()) {
        s.gmStatus = 0x89;
        ReturnTicket(1);
    } else {
        // State 1 waits for the host's answer. WorkTurn stops it with 0x88 after 10 seconds in
        // that state.
        s.redeemState = 1;
        TString a =
            TicketEvent(TString("ticket in"), TString("started"), barCode, TString(""), TString(""), TString(""));
        // Only an ACK from the "started" event raises exception 0x67. Any other answer returns the
        // ticket with 0x87.
        if (begins(a, "ACK")) {
            module_->SASExceptionAdd(0x67, TString(""));
        } else {
            s.gmStatus = 0x87;
            ReturnTicket(1);
        }
    }
    return 1;
}

// The reported number is kept for the check in TicketInAfter071. It is written into the answer
// after InitRedemptionData, because that call zeroes the answer.
int TSASTicketing::TicketInAfter070(TString v) {
    setText(valNumReported, v.c_str());
    InitRedemptionData();
    state().gmStatus = 0x20;
    state().redeemState = 2;
    setText(valNumAnswer, v.c_str());
    return 1;
}

// A number other than the reported one sets 0x81 and returns 0 with the state unchanged. Codes
// above 2 reject the ticket: the text is kept for WorkTurn's step 9, and state 9 ends the cycle.
// Codes 0 to 2 keep the ticket's data and mark it pending (0x40) in state 3. AnswerRedeemTicket
// then moves it through 4 to 5, and Acknowledged moves 5 to 6, where WorkTurn redeems it.
int TSASTicketing::TicketInAfter071(TString v, TString a, unsigned char c, TString e, unsigned int p) {
    TSASTicketState& s = state();
    if (v != text(valNumReported).c_str()) {
        s.gmStatus = 0x81;
        return 0;
    }
    transferCode = c;
    if (c > 2) {
        setText(transferText, GetTicketTransferTxt(c));
        s.gmStatus = 0x80;
        s.redeemState = 9;
        bRejectPending = 1;
        return 1;
    }
    {
        // The five texts change together under textLock so that WorkTurn never sees half of them.
        std::lock_guard<std::recursive_mutex> lock(textLock);
        ticketToRedeem.SetValue(v.c_str());
        ticketAmount.SetValue(a.c_str());
        restrictedExp.SetValue(e.c_str());
        valNumAnswer.SetValue(v.c_str());
        amountAnswer.SetValue(a.c_str());
    }
    s.gmStatus = 0x40;
    s.redeemState = 3;
    nPoolID = p;
    return 1;
}

// The checks run in order, and each failure ends the cycle through StopReedemption. Example: u =
// 25 and a = 110 gives k = 4 and 4 × 25 = 100, not 110. The ticket is refused with 0x85 unless the
// printer and ticket-out can issue the 10-cent rest. A limit of 0 means no limit; otherwise the
// credit meter plus k must stay within it.
int TSASTicketing::RedeemTicket() {
    TSASTicketState& s = state();
    unsigned char code = transferCode.load();
    if (!TicketInEnabled())
        return StopReedemption(0x8A), 0;
    if ((code == 1 || code == 2) && !PromotionalTicketInEnabled())
        return StopReedemption(0x8A), 0;
    if (code > 2)
        return StopReedemption(0x87), 0;
    unsigned int u = 0;
    if (module_->BaseAccountUnitGet(&u) != 1 || u == 0)
        return StopReedemption(0x87), 0;
    unsigned long long credit = 0;
    if (module_->MeterGet(METER_CREDIT, &credit) != 0)
        return StopReedemption(0x87), 0;
    unsigned int limit = 0;
    if (!paramNumber("TICKET_IN_LIMIT", &limit))
        return StopReedemption(0x87), 0;
    TString amountText = text(ticketAmount);
    unsigned int a = 0;
    if (!amountText.GetUnsignedInt(&a))
        return StopReedemption(0x83), 0;
    if (a < u)
        return StopReedemption(0x85), 0;
    unsigned int k = a / u;
    if (limit != 0 && credit + k > limit)
        return StopReedemption(0x84), 0;
    if (static_cast<unsigned long long>(k) * u != a && !(module_->IsTicketCanPrint() && TicketOutEnabled()))
        return StopReedemption(0x85), 0;
    TString number = text(ticketToRedeem);
    // A ticket no longer in the acceptor, or one that fails to stack, ends the cycle with 0x8B.
    if (module_->IsTicketWaitingInBA(false) == 0 || !module_->_Ticket_BA_Stack()) {
        StopReedemption(0x8B);
    } else {
        // The ticket is in the box and redeemed at the host: a record of
        // this terminal that is this ticket is never printed again.
        MarkRedeemed(number.c_str(), amountText.c_str());
        // The ticket is in the box: its escrow is over now, not at the
        // worker's next look at the acceptor (a ticket inserted meanwhile
        // would otherwise be taken for this one and ignored).
        {
            std::lock_guard<std::recursive_mutex> lock(mRedeemMutex);
            ticketInTimer.Stop();
            s.ticketInEscrow.SetSafe("");
        }
        // TicketEvent picks the credit type and the meters from this text: code 1 gives type 5,
        // code 2 gives type 6, and any other code gives type 1.
        const char* kind = code == 1 ? "PLAYABLE ONLY" : code == 2 ? "NONRESTRICTED TICKET" : "CASHOUT TICKET";
        TString answer =
            TicketEvent(TString("ticket in"), TString("finished"), number, amountText, TString(""), TString(kind));
        if (begins(answer, "ACK")) {
            // Codes 0 to 2 are the three "REDEEMED" status texts.
            s.gmStatus = code;
            if (code == 1) {
                // PrintTicket copies PREV_POOL_ID into the next playable-only record and then
                // clears both parameters.
                setParam("PREV_RESTRICTED_EXPIRATION", text(restrictedExp).c_str());
                setParam("PREV_POOL_ID", std::to_string(nPoolID.load()).c_str());
            }
            module_->SASExceptionAdd(0x68, TString(""));
            // In state 7 the 15-second timer makes WorkTurn raise 0x68 again. This repeats until
            // the host's status poll in AnswerRedeemTicket moves the state to 9.
            s.redeemState = 7;
            transferDoneTimer.Start(15000);
        } else {
            // The ticket is in the box but the player was not credited: end
            // the redemption as failed so the host and an attendant know.
            WriteLog(1029, 0, "Ticket %s of %s cents was stacked but could not be credited: attendant must pay it",
                     Masked(number.c_str()).c_str(), amountText.c_str());
            s.gmStatus = 0x87;
            setText(amountAnswer, kZeros10);
            module_->SASExceptionAdd(0x68, TString(""));
            s.redeemState = 7;
            transferDoneTimer.Start(15000);
        }
    }
    {
        // Cleared on every path, the 0x8B one included, so WorkTurn's step 8 does not redeem the
        // ticket again.
        std::lock_guard<std::recursive_mutex> lock(textLock);
        ticketToRedeem.SetValue("");
        ticketAmount.SetValue("");
    }
    transferCode = 0xFF;
    return 1;
}

// The number answer is kept while the amount is zeroed. The host's status poll therefore gets the
// full answer carrying this failure code. Returns ReturnTicket's value, which is always 1.
int TSASTicketing::StopReedemption(unsigned char status) {
    state().gmStatus = status;
    setText(amountAnswer, kZeros10);
    module_->SASExceptionAdd(0x68, TString(""));
    state().redeemState = 7;
    transferDoneTimer.Start(15000);
    return ReturnTicket(1);
}

// The escrow is taken and cleared under the lock, and the acceptor is asked to return the ticket
// only when a code was held and a ticket is still there. The event carries gmStatus's text, so
// callers set gmStatus first. A report of 0 skips the event.
int TSASTicketing::ReturnTicket(int report) {
    TSASTicketState& s = state();
    TString b;
    bool held = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mRedeemMutex);
        b = s.ticketInEscrow.GetSafe();
        ticketInTimer.Stop();
        s.ticketInEscrow.SetSafe("");
        held = b.Length > 0 && module_->IsTicketWaitingInBA(false) != 0;
    }
    // The wait for the acceptor's answer needs the main thread, which may
    // be about to take the lock for the next ticket: wait without it.
    if (held)
        module_->_Ticket_BA_Return();
    if (b.Length > 0 && report)
        TicketEvent(TString("ticket in"), TString("error"), b, TString("0"),
                    TString(GetGamingMachineStatusTxt(static_cast<unsigned char>(s.gmStatus.load()))), TString(""));
    return 1;
}

// ---- printing ----

int TSASTicketing::PrintTicket(TString item) {
    // An item reads "amount~kind", with anything after a second '~' left out of the kind. Example:
    // "1250~CASHOUT TICKET~7" gives amount "1250" and kind "CASHOUT TICKET".
    std::string whole = item.c_str();
    size_t tilde = whole.find('~');
    std::string amount = tilde == std::string::npos ? whole : whole.substr(0, tilde);
    std::string kind;
    if (tilde != std::string::npos) {
        size_t end = whole.find('~', tilde + 1);
        kind = whole.substr(tilde + 1, end == std::string::npos ? std::string::npos : end - tilde - 1);
    }
    if (whole.empty() || kind.empty()) {
        // Only the bad item goes; the tickets behind it are paid tickets.
        std::lock_guard<std::recursive_mutex> lock(queueLock_);
        TString q;
        if (param("TICKETS_TO_PRINT", &q)) {
            std::vector<std::string> v = QueueItems(q.c_str());
            // The item is removed only while it is still the head, the item WorkTurn passes in.
            if (!v.empty() && v.front() == whole) {
                v.erase(v.begin());
                setParam("TICKETS_TO_PRINT", QueueText(v).c_str());
            }
        }
        WriteLog(1029, 0, "Print queue item (%s) has no amount or kind: dropped from tickets_to_print list",
                 whole.c_str());
        return 0;
    }
    // Returns 1 and leaves the item queued, so a later turn tries again.
    if (module_->IsLinkDown() || IsValidationBufferFull())
        return 1;
    // An unknown kind maps to 0x00 here, but it is rejected below before any record is made.
    const uint8_t valType = kind == "PLAYABLE ONLY" ? 0x01 : kind == "HANDPAY RECEIPT" ? 0x10 : 0x00;
    if (const unsigned long long tag = ItemTag(whole)) {
        // A stop after the item's record was stored and before the item left
        // the queue: the record is the item's own, printed from the record
        // (once: a record already printed is not printed again).
        int own = -1;
        {
            std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
            FromMirrorToBuffer();
            static const uint8_t kNoDate[4] = {0, 0, 0, 0};
            // The first non-empty record carrying this item's tag and type is taken; a zero date
            // marks an empty slot.
            for (int i = 0; i < kRecords && own < 0; i++)
                if (RecordTag(valRecords[i]) == tag && valRecords[i].valType == valType &&
                    memcmp(valRecords[i].valDate, kNoDate, 4) != 0)
                    own = i;
        }
        if (own >= 0) {
            WriteLog(1029, 0,
                     "Queue item (%s) already has its validation record %d: it is printed from that record, not "
                     "recorded again.",
                     whole.c_str(), own);
            // Once the print mark points at the record and the item has left the queue, WorkTurn's
            // next turn sends the slot to PrintTicketToPrinter.
            setParam("TICKET_REC_TO_PRINT", std::to_string(own).c_str());
            storeQueue([&](std::vector<std::string>& v) {
                for (size_t i = 0; i < v.size(); i++)
                    if (v[i] == whole) {
                        v.erase(v.begin() + static_cast<long>(i));
                        return true;
                    }
                return false;
            });
            return 1;
        }
    }
    unsigned char digits[16], sysId[2];
    if (!GetValidationNumber(digits, sysId, TString(kind.c_str()))) {
        // Outside system validation the item stays queued and the number is asked for again on the
        // next turn.
        if (!IsSystemValidation())
            return 1;
        // The host's number did not come (or was taken): asked again, and
        // counted as a refusal, so that the wait ends in a hand-pay.
        WriteLog(1029, 0, "No validation number from the host for the %s of %s cents.", kind.c_str(), amount.c_str());
        return RefuseNumber(whole, amount, kind);
    }
    {
        // A number that a stored record (or the last printed ticket) already
        // carries is never issued again: the host may have set up validation
        // again with an ID and sequence it used before.
        const TValidationDigits number(digits);
        const char* t = number.text;
        const uint8_t* bcd = number.bcd;
        // The system ID packs sysId[1] as the high nibble, so 1 and 2 give 0x12. An except of -1
        // checks every stored record.
        const int used = ValidationNumberUsedBy(static_cast<uint8_t>(sysId[1] << 4 | sysId[0]), bcd, -1);
        TString lastPrinted;
        param("PRINTED_VALIDATION_NUM", &lastPrinted);
        if (used >= 0 || std::string(lastPrinted.c_str()) == t) {
            WriteLog(1029, 0,
                     "Validation number %s is already used by a stored validation record (%d): refused, it is not "
                     "issued again.",
                     Masked(t).c_str(), used);
            return RefuseNumber(whole, amount, kind);
        }
    }
    // The record starts zeroed, so fields not set below stay 0.
    structValidationRecord rec{};
    if (kind != "CASHOUT TICKET" && kind != "PLAYABLE ONLY" && kind != "HANDPAY RECEIPT")
        return 0;
    rec.valType = valType;
    const unsigned long long itemTag = ItemTag(whole);
    // RecordTag later matches these bytes against ItemTag to find this item's record after a stop.
    memcpy(rec.reserved, &itemTag, sizeof itemTag);
    // PrintTicketToPrinter raises this exception after a confirmed print.
    printExcCode = 0x3D;
    TString date, time;
    module_->GetTime(&date, &time);
    StrToBCD(date, rec.valDate, 4);
    StrToBCD(time, rec.valTime, 3);
    unsigned int number = 0;
    paramNumber("TICKET_NUMBER", &number);
    // The ticket number counts 1 to 9999 and then wraps: 9999 becomes 10000, which is stored as 0.
    number++;
    if (number > 9999)
        number = 0;
    setParam("TICKET_NUMBER", std::to_string(number).c_str());
    rec.ticketNumber = static_cast<uint16_t>(number);
    rec.valSystemID = static_cast<uint8_t>(sysId[1] << 4 | sysId[0]);
    char numText[17];
    // The same digit order as TValidationDigits: the highest digit goes first.
    for (int k = 0; k < 16; k++)
        numText[k] = static_cast<char>('0' + digits[15 - k]);
    numText[16] = 0;
    StrToBCD(TString(numText), rec.valNumber, 8);
    std::string masked = Masked(numText);
    StrToBCD(TString(amount.c_str()), rec.valAmount, 5);
    StrToBCD(GetStrExpiration(rec.valType), rec.valExpiration, 4);
    unsigned int pool = 0;
    paramNumber("PREV_POOL_ID", &pool);
    // Only a playable-only ticket takes the pool ID, and clearing it means it serves a single
    // record.
    if (kind == "PLAYABLE ONLY") {
        rec.poolID = static_cast<uint16_t>(pool);
        setParam("PREV_RESTRICTED_EXPIRATION", "");
        setParam("PREV_POOL_ID", "0");
    }
    int slot = AddValidationRecord(rec);
    // A stored record ends any run of refusals, and the cleared count is saved.
    if (slot != -1 && (refusedNumbers_ != 0 || !refusedItem_.empty())) {
        refusedItem_.clear();
        refusedNumbers_ = 0;
        saveRefusals();
    }
    // The item stays queued and is tried again after the one-second pause.
    if (slot == -1) {
        WriteLog(1029, 0, "ERROR: Adding validation record. Ticket will not be printed");
        velmo::Delay(1000);
        return 0;
    }
    // The print mark goes before the item leaves the queue (stores keep
    // their order).
    setParam("TICKET_REC_TO_PRINT", std::to_string(slot).c_str());
    // Tells the "started" event which queue entry to remove, even when two items have the same
    // amount and kind.
    printingItem_ = whole;
    TString a = TicketEvent(TString("ticket print"), TString("started"), TString(masked.c_str()),
                            TString(amount.c_str()), TString(""), TString(kind.c_str()));
    printingItem_.clear();
    // On a non-ACK the item is still queued beside its stored record. The next PrintTicket finds
    // that record by the item's tag instead of making another.
    if (!begins(a, "ACK"))
        setParam("TICKET_REC_TO_PRINT", "");
    return 1;
}

// Records are reloaded from the mirror first. The result is the first non-empty slot other than
// except with the same system ID and number, or -1.
int TSASTicketing::ValidationNumberUsedBy(uint8_t systemId, const uint8_t* number, int except) {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    static const uint8_t kNoDate[4] = {0, 0, 0, 0};
    for (int i = 0; i < kRecords; i++) {
        const structValidationRecord& r = valRecords[i];
        if (i == except || memcmp(r.valDate, kNoDate, 4) == 0)
            continue;  // an empty slot holds no number
        if (r.valSystemID == systemId && memcmp(r.valNumber, number, 8) == 0)
            return i;
    }
    return -1;
}

int TSASTicketing::MarkRedeemed(const std::string& number, const std::string& centsText) {
    // The 18 digits are two of system ID and sixteen of number. Any other shape marks nothing.
    if (number.size() != 18 || number.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    unsigned int amount = 0;
    if (!cents(TString(centsText.c_str()), &amount))
        return 0;
    uint8_t sys = 0, bcd[8] = {}, amountBCD[5] = {};
    StrToBCD(TString(number.substr(0, 2).c_str()), &sys, 1);
    StrToBCD(TString(number.substr(2).c_str()), bcd, 8);
    // The amount is printed again without leading zeros before packing, so "00100" and "100" give
    // the same five BCD bytes.
    StrToBCD(TString(std::to_string(amount).c_str()), amountBCD, 5);
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    static const uint8_t kNoDate[4] = {0, 0, 0, 0};
    int marked = 0;
    // Every matching record not yet marked gets the mark, not only the first. The records are
    // stored once, and only when at least one changed; the count is returned.
    for (int i = 0; i < kRecords; i++) {
        structValidationRecord& r = valRecords[i];
        if (memcmp(r.valDate, kNoDate, 4) == 0 || r.valSystemID != sys || memcmp(r.valNumber, bcd, 8) != 0 ||
            memcmp(r.valAmount, amountBCD, 5) != 0 || RedeemedHere(r))
            continue;
        r.pad = kRedeemedHere;
        WriteLog(1027, 0, "Ticket %s redeemed here is validation record %d of this terminal: it is not printed again.",
                 Masked(number.c_str()).c_str(), i);
        marked++;
    }
    if (marked > 0 && !FromBufferToMirror(1))
        WriteLog(1029, 0, "The validation records could not be stored with the redeemed ticket's mark.");
    return marked;
}

// Builds upper-case hex of the bytes from valType up to, but not including, reserved, where the
// item tag sits. A byte 0x3A gives "3A". PrintTicketToPrinter compares the result with
// PRINTED_TICKET_RECORD.
std::string TSASTicketing::RecordIdentity(const structValidationRecord& record) {
    // The redemption mark is not part of what the ticket is.
    structValidationRecord r = record;
    r.pad = 0;
    const uint8_t* from = &r.valType;
    const size_t n = offsetof(structValidationRecord, reserved) - offsetof(structValidationRecord, valType);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += kHex[from[i] >> 4];
        out += kHex[from[i] & 0x0F];
    }
    return out;
}

// A refused number: under system validation the host is asked for another
// one (three times); under secure enhanced validation the refused number
// has used up its sequence number and the next turn computes the next one.
// When no number of its own comes, the credit goes back to the player and
// the attendant pays it by hand: a cash-out never ends without either.
int TSASTicketing::RefuseNumber(const std::string& item, const std::string& amount, const std::string& kind) {
    // The count restarts for a different item. It is saved at once, so loadRefusals can bring it
    // back after a restart.
    if (refusedItem_ != item) {
        refusedItem_ = item;
        refusedNumbers_ = 0;
    }
    ++refusedNumbers_;
    saveRefusals();
    if (IsSystemValidation()) {
        setParam(kind == "PLAYABLE ONLY" ? "VALIDATION_NUMBER_FOR_PROMOTIONAL" : "VALIDATION_NUMBER_FOR_CASHABLE", "");
        // Example: the first and second refusals ask the host again, and the third goes to a
        // hand-pay.
        if (refusedNumbers_ < 3) {
            unsigned int u = 1;
            module_->BaseAccountUnitGet(&u);
            // Credits are the cents over the account unit, so 1250 cents at a unit of 25 ask for
            // 50. A promotional item asks for restricted credits instead of cashable ones.
            const int credits = static_cast<int>(strtoul(amount.c_str(), nullptr, 10) / (u ? u : 1));
            WriteLog(1029, 0, "Asking the host for another validation number (%d of 3).", refusedNumbers_);
            const bool promo = kind == "PLAYABLE ONLY";
            GetSystemValidationNumber(promo ? 0 : credits, promo ? credits : 0);
            return 1;
        }
    } else if (refusedNumbers_ <= kRecords + 1) {
        return 1;
    }
    return HandpayQueuedItem(item, amount, kind);
}

// Returns 0 on every path. A hand-pay receipt is only removed, and other items are journalled,
// removed, credited back and then hand-paid.
int TSASTicketing::HandpayQueuedItem(const std::string& item, const std::string& amount, const std::string& kind) {
    auto removeItem = [&] {
        return storeQueue([&](std::vector<std::string>& v) {
            for (size_t i = 0; i < v.size(); i++)
                if (v[i] == item) {
                    v.erase(v.begin() + static_cast<long>(i));
                    return true;
                }
            return false;
        });
    };
    auto resetRefusals = [&] {
        refusedItem_.clear();
        refusedNumbers_ = 0;
        saveRefusals();
    };
    if (kind == "HANDPAY RECEIPT") {
        // The receipt of a hand-pay the attendant has paid: its money is out
        // already, nothing comes back and nothing is paid again.
        resetRefusals();
        if (removeItem())
            WriteLog(1029, 0, "Hand-pay receipt of %s cents got no validation number of its own: not printed.",
                     amount.c_str());
        return 0;
    }
    unsigned int u = 1;
    module_->BaseAccountUnitGet(&u);
    const unsigned int cents = static_cast<unsigned int>(strtoul(amount.c_str(), nullptr, 10));
    const unsigned int credits = cents / (u ? u : 1);
    const bool playable = kind == "PLAYABLE ONLY";
    const std::string money = module_->FormatToCurrency(cents, true).c_str();
    // The journal first: the item leaves the queue and its credit comes back
    // as one step over a stop; the money-in row that gives it back names the
    // journal's id.
    TCashoutJournal j;
    j.stage = "handpay";
    j.u = u ? u : 1;
    j.item = item;
    (playable ? j.restricted : j.cashable) = credits;
    TTicketCashoutRow out;
    TTicketBackRow back;
    unsigned int before = 0;
    std::string why;
    if (credits > 0) {
        // A cash-out still pending, unreadable records or an unreadable credit keep the item
        // queued and write no journal.
        if (journalPending_ || !module_->_TicketCashoutRecords(&out, &back) || !creditNow(&before)) {
            WriteLog(1029, 0,
                     "%s ticket of %s: the cash-out records can not be read (or a cut cash-out is not finished yet); "
                     "the item stays queued.",
                     kind.c_str(), money.c_str());
            return 0;
        }
        j.before = before;
        // The tag comes from newTag over the records just read, and it becomes the id of the
        // pay-back row.
        j.tag = newTag(out, back);
        if (!writeJournal(j, true, &why)) {
            WriteLog(1029, 0, "%s ticket of %s: the hand-pay's journal can not be written (%s); the item stays queued.",
                     kind.c_str(), money.c_str(), why.c_str());
            return 0;
        }
    }
    resetRefusals();
    // When the queue cannot be stored, the journal is dropped so the credit is not given back
    // while the item can still print.
    if (!removeItem()) {
        // Not stored: the item stays queued and is tried again.
        if (credits > 0)
            dropJournal();
        WriteLog(1029, 0, "%s ticket of %s: the print queue could not be stored; the item stays queued.", kind.c_str(),
                 money.c_str());
        return 0;
    }
    if (credits == 0) {
        // An amount under one credit cannot be a hand-pay of the credit.
        WriteLog(1029, 0,
                 "%s ticket of %s got no validation number of its own and could not be credited back: attendant must "
                 "pay it.",
                 kind.c_str(), money.c_str());
        return 0;
    }
    // The credit comes back as the kind it left as.
    TTicketBackRow row;
    row.id = j.tag;
    row.cashable = j.cashable;
    row.restricted = j.restricted;
    unsigned int after = 0;
    // Type 5 for playable-only and 1 otherwise, the same codes TicketEvent uses when paying a
    // ticket in.
    if (!module_->_TicketPayBack(row, credits, playable ? 5 : 1, &before, &after)) {
        // The journal stays: the worker gives it back as soon as it can.
        WriteLog(1029, 0,
                 "%s ticket of %s got no validation number of its own and could not be credited back yet: tried "
                 "again.",
                 kind.c_str(), money.c_str());
        // While this is set, WorkTurn's step 2 calls RecoverCashout every five seconds and new
        // ticket cash-outs are refused.
        journalPending_ = true;
        return 0;
    }
    WriteLog(1029, 0, "%s ticket of %s got no validation number of its own: credit given back for a hand-pay.",
             kind.c_str(), money.c_str());
    // The journal goes only after the credit is back.
    dropJournal();
    // The hand-pay is for this ticket's credits and kind only.
    module_->_DoHandpayOf(credits, playable);
    return 0;
}

void TSASTicketing::saveRefusals() {
    // Example: two refusals of "1250~CASHOUT TICKET" are stored as "2#1250~CASHOUT TICKET", and a
    // count of 0 stores empty text.
    const std::string v = refusedNumbers_ == 0 ? std::string() : std::to_string(refusedNumbers_) + "#" + refusedItem_;
    if (!module_->ParamStore(TString("TICKET_NUMBER_REFUSALS"), TString(v.c_str())))
        WriteLog(1029, 0, "The count of refused validation numbers could not be stored.");
}

void TSASTicketing::loadRefusals() {
    TString v;
    refusedItem_.clear();
    refusedNumbers_ = 0;
    // A missing or empty value, or one without '#', leaves no refusals.
    if (!module_->ParamGet(TString("TICKET_NUMBER_REFUSALS"), &v) || v.Length == 0)
        return;
    const std::string t = v.c_str();
    const size_t hash = t.find('#');
    if (hash == std::string::npos)
        return;
    refusedNumbers_ = atoi(t.substr(0, hash).c_str());
    refusedItem_ = t.substr(hash + 1);
    if (refusedNumbers_ < 0)
        refusedNumbers_ = 0;
}

// The record keeps everything but its number, which is taken afresh; a
// number in use again is refused and the next turn tries once more.
int TSASTicketing::RenumberRecord(int slot) {
    const structValidationRecord old = Record(slot);
    const char* kind = RecordKind(old.valType);
    unsigned char digits[16], sysId[2];
    if (!GetValidationNumber(digits, sysId, TString(kind)))
        return 0;
    const TValidationDigits number(digits);
    const char* t = number.text;
    const uint8_t* bcd = number.bcd;
    const uint8_t sys = static_cast<uint8_t>(sysId[1] << 4 | sysId[0]);
    TString lastPrinted;
    param("PRINTED_VALIDATION_NUM", &lastPrinted);
    // The record's own old number is refused too. Under system validation the host's number is
    // cleared, so the next fetch asks for a fresh one.
    if (ValidationNumberUsedBy(sys, bcd, slot) >= 0 || std::string(lastPrinted.c_str()) == t ||
        (sys == old.valSystemID && memcmp(bcd, old.valNumber, 8) == 0)) {
        WriteLog(1029, 0, "Validation number %s is already used: refused, it is not issued again.", Masked(t).c_str());
        if (IsSystemValidation())
            setParam(old.valType == 0x01 ? "VALIDATION_NUMBER_FOR_PROMOTIONAL" : "VALIDATION_NUMBER_FOR_CASHABLE", "");
        return 0;
    }
    // The record is reloaded under the lock, and only its system ID and number change before it is
    // stored.
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    valRecords[slot].valSystemID = sys;
    memcpy(valRecords[slot].valNumber, bcd, 8);
    FromBufferToMirror(1);
    WriteLog(1029, 0, "Validation record %d now carries validation number %s.", slot, Masked(t).c_str());
    return 1;
}

// The done test runs before the bound, so a condition that already holds returns true even with ms
// of 0. Checks are 500 ms apart, so a wait can run up to that much past ms.
bool TSASTicketing::waitFor(uint32_t ms, const std::function<bool()>& done) {
    uint32_t start = velmo::GetTicks();
    for (;;) {
        if (done())
            return true;
        if (stop_.load() || SASElapsed(start) >= ms)
            return false;
        velmo::Delay(500);
    }
}

// The message is logged only when the bound, not a stop, ended the wait.
bool TSASTicketing::waitForTicket(const char* what, const std::string& masked, uint32_t ms,
                                  const std::function<bool()>& done) {
    uint32_t start = velmo::GetTicks();
    if (waitFor(ms, done))
        return true;
    if (!stop_.load())
        WriteLog(1025, 0,
                 "Ticket %s: the wait for %s ended at its bound of %u ms (waited %u ms); the cash-out goes on.",
                 masked.c_str(), what, static_cast<unsigned>(ms), static_cast<unsigned>(SASElapsed(start)));
    return false;
}

int TSASTicketing::PrintTicketToPrinter(int slot) {
    if (!module_->IsTicketCanPrint())
        return 0;
    // The unsigned cast also catches negative slots. A bad slot drops the print mark, so WorkTurn
    // stops asking for it.
    if (static_cast<unsigned int>(slot) >= static_cast<unsigned int>(kRecords)) {
        setParam("TICKET_REC_TO_PRINT", "");
        return 0;
    }
    // The mark is kept while the link is down, and the next turn tries again.
    if (module_->IsLinkDown())
        return 0;
    {
        // A ticket redeemed here is not printed again; one with this number
        // that the acceptor holds waits for its redemption's end.
        const structValidationRecord r = Record(slot);
        // System ID and number make eighteen digits, the same form as an escrowed bar code.
        const std::string number = digitsOf(&r.valSystemID, 1) + digitsOf(r.valNumber, 8);
        if (RedeemedHere(r)) {
            const std::string amount = digitsOf(r.valAmount, 5);
            // An ordinary end of a ticket that came out after all: information.
            WriteLog(1027, 0,
                     "Ticket %s of %s cents (validation record %d) was redeemed at this terminal: it is not printed.",
                     Masked(number.c_str()).c_str(), amount.c_str(), slot);
            TicketEvent(TString("ticket print"), TString("error"), TString(Masked(number.c_str()).c_str()),
                        TString(amount.c_str()), TString("Already redeemed"), TString(RecordKind(r.valType)));
            setParam("TICKET_REC_TO_PRINT", "");
            return 0;
        }
        // Returns 0 with the mark kept while that ticket sits in escrow.
        if (number == state().ticketInEscrow.GetSafe().c_str())
            return 0;
    }
    TTicketData d;
    std::string kind, digits18, amount10, identity;
    uint32_t cents = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
        FromMirrorToBuffer();
        const structValidationRecord& r = valRecords[slot];
        identity = RecordIdentity(r);
        std::string sys = digitsOf(&r.valSystemID, 1);
        std::string num = digitsOf(r.valNumber, 8);
        // Set before the print is tried, so CashoutTicketInfo reports this number even when the
        // print fails.
        setParam("PRINTED_VALIDATION_NUM", num.c_str());
        digits18 = sys + num;
        // Example: "123456789012345678" becomes "12-3456-7890-1234-5678".
        std::string b = digits18.substr(0, 2) + "-" + digits18.substr(2, 4) + "-" + digits18.substr(6, 4) + "-" +
                        digits18.substr(10, 4) + "-" + digits18.substr(14, 4);
        TString title;
        if (r.valType == 0x01) {
            kind = "PLAYABLE ONLY";
            param("RESTRICTED_TICKET_TXT", &title);
        } else if (r.valType == 0x10) {
            kind = "HANDPAY RECEIPT";
            title.SetValue(kind.c_str());
        } else {
            kind = "CASHOUT TICKET";
            title.SetValue(kind.c_str());
        }
        param("TICKET_LOCATION", &d.Establish);
        param("TICKET_ADDRESS_1", &d.Location);
        param("TICKET_ADDRESS_2", &d.City);
        d.Type.SetValue(title.c_str());
        // An invalid number is only logged; the ticket is still printed with it.
        if (!IsValidationNumberValid(TString(digits18.c_str())))
            WriteLog(1029, 0, "ERROR: Validation number not valid %s", Masked(digits18.c_str()).c_str());
        d.ValidationBar.SetValue(digits18.c_str());
        d.ValidationText.SetValue("VALIDATION");
        d.ValIDTxtB.SetValue(b.c_str());
        d.Date = module_->TicketFormatDate(TString(digitsOf(r.valDate, 4).c_str()));
        std::string t = digitsOf(r.valTime, 3);
        // Example: "143005" becomes "14:30:05".
        d.Time.SetValue((t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2)).c_str());
        d.TicketNumber.Format("TICKET #%04d", r.ticketNumber);
        amount10 = digitsOf(r.valAmount, 5);
        setParam("PRINTED_TICKET_AMOUNT", amount10.c_str());
        cents = static_cast<uint32_t>(strtoul(amount10.c_str(), nullptr, 10));
        module_->AmountToWords(cents, &d.AmountTxt);
        TString currency;
        param("BILL_CURRENCY", &currency);
        d.Amount.Format("%3.3s %s", currency.c_str(), module_->FormatToCurrency(cents, false).c_str());
        d.Pad.SetValue(kind == "PLAYABLE ONLY" ? "*** NO CASH VALUE ***" : " ");
        std::string exp = digitsOf(r.valExpiration, 4);
        // Eight digits not starting "00" are a date, printed with the pool ID. Otherwise the
        // number is a day count: "00000030" gives "30 days".
        if (exp.size() == 8 && !(exp[0] == '0' && exp[1] == '0'))
            d.ExpDays.Format("%s (ID=%d)", module_->TicketFormatDate(TString(exp.c_str())).c_str(), r.poolID);
        else
            d.ExpDays.Format("%d days", atoi(exp.c_str()));
        d.VoidTxt.SetValue("Ticket Void after");
        unsigned int asset = 0, host = 0, address = 0;
        paramNumber("AFT_ASSET_NUMBER", &asset);
        if (asset != 0) {
            d.MachineId.Format("%s %d", "ASSET#", static_cast<int>(asset));
        } else {
            paramNumber("HOST_ID", &host);
            paramNumber("ONLINE_SYSTEM_ADDRESS", &address);
            // Only the low byte of the address is shown.
            d.MachineId.Format("Machine# %d-%d", static_cast<int>(host), static_cast<int>(address & 0xFF));
        }
        // A hand-pay receipt shows the pad text here instead of the grouped number.
        d.ValIdTxtR.Format("%s", kind == "HANDPAY RECEIPT" ? d.Pad.c_str() : d.ValIDTxtB.c_str());
    }
    std::string masked = Masked(digits18.c_str());
    TString last, sent;
    module_->GetLastPrintedTicketNumber(&last);
    param("PRINTED_TICKET_RECORD", &sent);
    if (last == d.ValIDTxtB.c_str()) {
        // Only a reprint of the record that went to the printer is already
        // out (a record sent before that mark was kept counts by its number).
        if (sent.Length == 0 || sent == identity.c_str()) {
            TicketEvent(TString("ticket print"), TString("error"), TString(masked.c_str()), TString(amount10.c_str()),
                        TString("Already printed"), TString(kind.c_str()));
            setParam("TICKET_REC_TO_PRINT", "");
            return 0;
        }
        // A new cash-out whose number repeats the last printed ticket: one bar
        // code must not stand for two amounts, and the money has left the
        // player, so it gets a number of its own and is printed then.
        WriteLog(1029, 0,
                 "Ticket %s of %s cents repeats the validation number of the last printed ticket of another record: "
                 "it is given a new number before it is printed.",
                 masked.c_str(), amount10.c_str());
        // The result is ignored and the mark kept, so the next turn prints the renumbered record
        // or tries again.
        RenumberRecord(slot);
        return 0;
    }
    // Stored before printing, so after a stop the next attempt takes this record as the one
    // already at the printer.
    setParam("PRINTED_TICKET_RECORD", identity.c_str());
    TString progress, message;
    GetPrintingTicketText(module_, &progress);
    message.Format("%s %s", progress.c_str(), module_->FormatToCurrency(cents, true).c_str());
    module_->ShowMessage(message, 0);
    module_->PlaySound(TString("ticket_payout"));
    // Both calls run once with their results discarded before the print. The waits below use the
    // same calls as their done tests.
    module_->ResetFlagTicketPrinted();
    module_->TakeTicketWasReadyToPull();
    TString result;
    result.GetBuffer(0);
    module_->_TicketPrint(&d, &result);
    // The printer gets 30 seconds to confirm.
    bool printed = waitForTicket("the printer's printed confirmation", masked, 30000,
                                 [&] { return module_->ResetFlagTicketPrinted(); });
    if (!printed && stop_.load()) {
        // The stop ended the wait, not the printer: the record waits, and
        // whether the ticket came out is the printer's to tell (it is taken
        // as printed when the printer confirmed it meanwhile).
        module_->HideMessage();
        WriteLog(1025, 0, "Print of ticket %s (%s) not confirmed before the stop: the printer's answer decides.",
                 masked.c_str(), module_->FormatToCurrency(cents, true).c_str());
        return 0;
    }
    // The pull wait below is bounded by 60 seconds counted from here. Example: 3000 ms spent until
    // then leaves 57000 ms.
    uint32_t pullStart = velmo::GetTicks();
    // A ticket taken within moments shows its mark only briefly: a mark that
    // was up since the print counts even when it is gone by the next look.
    waitForTicket("the ticket's ready to pull mark", masked, 5000, [&] { return module_->TakeTicketWasReadyToPull(); });
    module_->HideMessage();
    // The mark stays, so the next turn calls this again for the slot.
    if (!printed) {
        TString err;
        err.Format("ERROR: Ticket was possibly not printed. %s", result.c_str());
        TicketEvent(TString("ticket print"), TString("error"), TString(masked.c_str()), TString(amount10.c_str()), err,
                    TString(kind.c_str()));
        return 0;
    }
    TString a = TicketEvent(TString("ticket print"), TString("finished"), TString(masked.c_str()),
                            TString(amount10.c_str()), TString(""), TString(kind.c_str()));
    // A non-ACK keeps the mark and skips the exception and the pull wait.
    if (!begins(a, "ACK"))
        return 0;
    setParam("TICKET_REC_TO_PRINT", "");
    module_->SASExceptionAdd(printExcCode, TString(""));
    uint32_t left = 60000;
    uint32_t spent = SASElapsed(pullStart);
    left = spent < left ? left - spent : 0;
    waitForTicket("the ticket to be pulled", masked, left, [&] { return !module_->IsTicketPrintedAndReadyToPull(); });
    return 1;
}

// ---- ticket events ----

TString TSASTicketing::TicketEvent(TString event, TString phase, TString ticketId, TString centsText, TString error,
                                   TString kind) {
    // Every return goes through done, which releases an AFT lock if one is held. The default
    // answer is NACK.
    TString answer("NACK");
    auto done = [&]() {
        if (module_->IsAFTLock())
            module_->_AFTUnlock();
        return answer;
    };
    unsigned int u = 1;
    module_->BaseAccountUnitGet(&u);
    // A unit of 0 is treated as 1, so the divisions below never divide by zero.
    if (u == 0)
        u = 1;
    unsigned int c = 0;
    if (event == "validate handpay") {
        if (!cents(centsText, &c) || kind != "HANDPAY RECEIPT")
            return done();
        // Example: 1000 cents at a unit of 25 count 40 credits on the ticket-out meter.
        unsigned int credits = c / u;
        WriteLog(1025, 0, "Handpay receipt: %s", module_->FormatToCurrency(c, true).c_str());
        AddTicketToValidate(c, kind, 1);
        module_->MeterAdd(METER_TICKET_OUT_CREDITS, credits);
        module_->MeterAdd(METER_TICKET_OUT_QTY, 1);
        module_->MeterAdd(METER_HANDPAY_RECEIPT_CENTS, c);
        module_->MeterAdd(METER_HANDPAY_RECEIPT_QTY, 1);
        answer = "ACK";
        return done();
    }
    if (event == "ticket in") {
        // Inserted tickets are named in logs as printed ones are: masked.
        std::string id = Masked(ticketId.c_str());
        if (phase == "started") {
            WriteLog(1025, 0, "Ticket in start: %s", id.c_str());
            answer = "ACK";
        } else if (phase == "error") {
            WriteLog(1025, 0, "Ticket in error: %s (Code: %s)", error.c_str(), id.c_str());
            answer = "ACK";
        } else if (phase == "finished") {
            if (!cents(centsText, &c))
                return done();
            // Example: c = 110 and u = 25 give 4 credits and a rest of 10. The rest is queued as a
            // ticket of the same kind and counted on the cashable ticket-out meters. A refused
            // pay-in returns NACK with no meter touched.
            unsigned int credits = c / u, rest = c - credits * u;
            unsigned int type = kind == "PLAYABLE ONLY" ? 5 : kind == "NONRESTRICTED TICKET" ? 6 : 1;
            unsigned int before = 0, after = 0;
            if (!module_->_TicketPayIn(credits, type, &before, &after))
                return done();
            module_->MeterAdd(METER_TICKET_IN_QTY, 1);
            module_->MeterAdd(METER_TICKET_IN_CREDITS, credits);
            if (kind == "PLAYABLE ONLY") {
                module_->MeterAdd(METER_RESTRICTED_TICKET_IN_CENTS, c);
                module_->MeterAdd(METER_RESTRICTED_TICKET_IN_QTY, 1);
                module_->MeterAdd(METER_RESTRICTED_TICKET_IN_CREDITS, credits);
            } else if (kind == "NONRESTRICTED TICKET") {
                module_->MeterAdd(METER_NONRESTRICTED_TICKET_IN_CENTS, c);
                module_->MeterAdd(METER_NONRESTRICTED_TICKET_IN_QTY, 1);
                module_->MeterAdd(METER_NONRESTRICTED_TICKET_IN_CREDITS, credits);
            } else if (kind == "CASHOUT TICKET") {
                module_->MeterAdd(METER_CASHABLE_TICKET_IN_CENTS, c);
                module_->MeterAdd(METER_CASHABLE_TICKET_IN_QTY, 1);
                module_->MeterAdd(METER_CASHABLE_TICKET_IN_CREDITS, credits);
            }
            answer = "ACK";
            if (rest != 0) {
                AddTicketToValidate(rest, kind, 1);
                module_->MeterAdd(METER_CASHABLE_TICKET_OUT_CENTS, rest);
                module_->MeterAdd(METER_CASHABLE_TICKET_OUT_QTY, 1);
            }
            WriteLog(1025, 0, "Ticket in finish: %s %s", module_->FormatToCurrency(c, true).c_str(), id.c_str());
        }
        return done();
    }
    if (event == "credit cancel by ticket") {
        unsigned int limit = 0;
        paramNumber("TICKET_OUT_LIMIT", &limit);
        bool promo = equal("TICKET_PROMO_PRINT", "1");
        unsigned long long restrictedCredit = 0;
        module_->MeterGet(METER_RESTRICTED_CREDIT, &restrictedCredit);
        if (!cents(centsText, &c))
            return done();
        // The limit is in whole currency units: 500 allows at most 50000 cents.
        if (limit != 0 && static_cast<unsigned long long>(c) > static_cast<unsigned long long>(limit) * 100)
            return done();
        unsigned int credits = c / u, cashable = credits, restricted = 0;
        // Example: 100 credits with 30 restricted gives cashable 70. Restricted is 30 with promo
        // printing on and 0 with it off, after a warning and a 5-second pause. More restricted
        // credit than credits gives cashable 0.
        if (restrictedCredit > 0) {
            if (!promo) {
                module_->ShowMessage(TString("PAYOUT for Restricted Credit(promotional) is disabled."), 4000);
                WriteLog(0, 0, "SAS Warning: Restricted credit validation is disabled in configuration.");
                velmo::Delay(5000);
            }
            cashable = restrictedCredit <= credits ? credits - static_cast<unsigned int>(restrictedCredit) : 0;
            restricted = promo ? static_cast<unsigned int>(restrictedCredit) : 0;
        }
        if (IsSecureEnhancedOrSystemValidation()) {
            // Under system validation the host must send a number first. Secure enhanced
            // validation needs the ID and sequence configured.
            if (IsSystemValidation() &&
                !GetSystemValidationNumber(static_cast<int>(cashable), static_cast<int>(restricted))) {
                WriteLog(1029, 0, "Can not pay by ticket because System validation number not sent by online.");
                return done();
            }
            if (IsSecureEnhancedValidation() && !IsValidationConfigurationSet()) {
                WriteLog(1029, 0,
                         "Can not pay by ticket because Validation ID and sequence number were not sent by online.");
                return done();
            }
        }
        // The journal is written before the money leaves the credit, under an
        // id above every one the database's records hold; each money-out row
        // writes the cash-out's record: a stop at any point leaves either no
        // booking or a record from which its tickets are queued.
        if (journalPending_) {
            WriteLog(1029, 0, "Can not pay by ticket because a cut cash-out is not finished yet.");
            return done();
        }
        // Nothing to pay returns ACK without touching the records or the journal.
        if (cashable == 0 && restricted == 0) {
            WriteLog(1025, 0, "Canceled credit %s: nothing of it is paid by ticket.",
                     module_->FormatToCurrency(c, true).c_str());
            answer = "ACK";
            return done();
        }
        TTicketCashoutRow asked;
        TTicketBackRow back;
        if (!module_->_TicketCashoutRecords(&asked, &back)) {
            WriteLog(1029, 0, "Can not pay by ticket because the cash-out records can not be read from the database.");
            return done();
        }
        TCashoutJournal j;
        j.stage = "paying";
        j.cashable = cashable;
        j.restricted = restricted;
        j.u = u;
        j.tag = newTag(asked, back);
        unsigned int before = 0, after = 0;
        if (!creditNow(&before))
            return done();
        j.before = before;
        std::string why;
        if (!writeJournal(j, true, &why)) {
            WriteLog(1029, 0, "Can not pay by ticket because the cash-out journal can not be written: %s.",
                     why.c_str());
            return done();
        }
        asked.id = j.tag;
        asked.cashable = cashable;
        asked.restricted = restricted;
        asked.unit = u;
        asked.paidCashable = asked.paidRestricted = 0;
        unsigned int paidC = cashable, paidR = restricted;
        // After a refusal the database's record decides. No record under this tag, or nothing
        // paid, drops the journal and returns NACK. Otherwise only the amounts actually paid get
        // tickets.
        if (!module_->_TicketCashoutPayOut(asked, &before, &after)) {
            // A part refused: what left is what the database booked of it.
            TTicketCashoutRow out;
            if (!module_->_TicketCashoutRecords(&out, &back)) {
                WriteLog(1029, 0,
                         "Ticket cash-out refused and its record can not be read: the journal is kept until it can.");
                journalPending_ = true;
                return done();
            }
            if (out.id != j.tag || (out.paidCashable == 0 && out.paidRestricted == 0)) {
                dropJournal();
                return done();
            }
            paidC = out.paidCashable;
            paidR = out.paidRestricted;
            WriteLog(1029, 0,
                     "Ticket cash-out refused after %u cashable and %u playable credits left the credit: tickets for "
                     "them are queued, the rest stays on the credit.",
                     paidC, paidR);
        }
        // The result of this write is not checked.
        j.stage = "booked";
        writeJournal(j, false);
        WriteLog(1025, 0, "Canceled credit %s(cashable=%d, restricted=%d) will be paid by ticket.",
                 module_->FormatToCurrency(static_cast<unsigned long long>(paidC + paidR) * u, true).c_str(),
                 static_cast<int>(paidC), static_cast<int>(paidR));
        // The credit has left the player: a ticket that cannot be queued
        // gives it back, or the attendant must pay it.
        if (queueCashout(j, paidC, paidR, back))
            answer = "ACK";
        return done();
    }
    if (event == "ticket print") {
        if (!cents(centsText, &c))
            return done();
        // Example: "1250" and "CASHOUT TICKET" make the key "1250~CASHOUT TICKET". That key also
        // matches a queued "1250~CASHOUT TICKET~7".
        std::string key = std::string(centsText.c_str()) + "~" + kind.c_str();
        std::string money = module_->FormatToCurrency(c, true).c_str();
        if (phase == "started") {
            WriteLog(1025, 0, "Print start: %s %s (%s).", kind.c_str(), money.c_str(), ticketId.c_str());
            // The queue is stored now, after the record and its print mark
            // (stores go in order): a stop leaves the item queued only beside
            // a record that names it.
            struct Flush {
                TSASModule* m;
                ~Flush() {
                    m->InGate([] {
                        if (velmo::pApp)
                            velmo::pApp->StoreQueued();
                        return true;
                    });
                }
            } flush{module_};
            std::lock_guard<std::recursive_mutex> lock(queueLock_);
            TString q;
            param("TICKETS_TO_PRINT", &q);
            std::vector<std::string> v = QueueItems(q.c_str());
            size_t i = 0;
            // The exact item from PrintTicket is removed first, and the key search serves as the
            // fallback.
            if (!printingItem_.empty())
                while (i < v.size() && v[i] != printingItem_)
                    i++;
            if (printingItem_.empty() || i == v.size()) {
                i = 0;
                while (i < v.size() && v[i] != key && v[i].compare(0, key.size() + 1, key + "~") != 0)
                    i++;
            }
            if (i == v.size()) {
                WriteLog(1029, 0,
                         "Deleting printed ticket from tickets_to_print list. Ticket (%s) is not in the "
                         "tickets_to_print list (%s); the list is kept.",
                         key.c_str(), q.c_str());
            } else {
                if (i > 0)
                    WriteLog(1029, 0, "Ticket (%s), was not at the head of tickets_to_print list (%s).", key.c_str(),
                             q.c_str());
                v.erase(v.begin() + static_cast<long>(i));
                setParam("TICKETS_TO_PRINT", QueueText(v).c_str());
            }
        } else if (phase == "finished") {
            WriteLog(1025, 0, "Print finish: %s %s (%s).", kind.c_str(), money.c_str(), ticketId.c_str());
        } else if (phase == "error") {
            WriteLog(1025, 0, "Print error: %s for ticket %s %s (%s).", error.c_str(), kind.c_str(), money.c_str(),
                     ticketId.c_str());
        }
        answer = "ACK";
        return done();
    }
    return done();
}

// ---- worker ----

void TSASTicketing::workerLoop() {
    while (!stop_.load()) {
        WorkTurn();
        // A turn every 200 ms; one wake-up between turns, not one every 50 ms.
        std::unique_lock<std::mutex> lock(idleLock_);
        // The wait ends early only when idle_ is signalled with stop_ set; otherwise a turn runs
        // every 200 ms.
        idle_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_.load(); });
    }
    // Set once the loop has left after a stop.
    finished_ = true;
}

void TSASTicketing::WorkTurn() {
    if (!ready_ || !module_)
        return;
    TSASTicketState& s = state();
    // 1. validation configuration
    if (SASElapsed(configCheck_) > 15000) {
        configCheck_ = velmo::GetTicks();
        if (IsSecureEnhancedValidation() && !IsValidationConfigurationSet())
            module_->SASExceptionAdd(0x3F, TString(""));
    }
    // 2. cash-out by ticket (a cut one first, tried again every few seconds)
    if (journalPending_ && !journalStuck_ && SASElapsed(journalRetry_) > 5000) {
        journalRetry_ = velmo::GetTicks();
        RecoverCashout();
    }
    KeepQueueJournal();
    // Taken before it is paid: a cash-out asked for meanwhile (the player's
    // next one) is not wiped with it, it is paid on the next turn.
    unsigned int pending = module_->TICKETCashoutCreditsTake();
    if (pending != 0) {
        TString answer("NACK");
        unsigned int u = 1;
        module_->BaseAccountUnitGet(&u);
        TString amount;
        // Example: 40 credits at a unit of 25 become "1000" cents.
        amount.Format("%d", static_cast<int>(pending * u));
        answer =
            TicketEvent(TString("credit cancel by ticket"), TString(""), TString(""), amount, TString(""), TString(""));
        printf("%s\n", answer.c_str());
        // Any NACK turns the whole pending amount into a hand-pay.
        if (answer == "NACK")
            module_->_DoHandpay();
    }
    // 3. print queue
    {
        TString rec, queue;
        bool canPrint = module_->IsTicketCanPrint();
        if (canPrint || equal("TICKET_VALIDATION", "1")) {
            // Both parameters must be readable. With no print mark and a queued item, the head is
            // made into a record; a numeric mark prints that record.
            if (param("TICKET_REC_TO_PRINT", &rec) && param("TICKETS_TO_PRINT", &queue)) {
                TString head;
                queue.Subtract("#", &head);
                int slot = 0;
                bool recorded = rec.Length > 0 && rec.GetInt(&slot);
                bool fresh = head.Length > 0 || (queue.Length > 0);
                if (canPrint) {
                    if (rec.Length == 0 && fresh)
                        PrintTicket(head);
                    else if (recorded)
                        PrintTicketToPrinter(slot);
                } else if ((rec.Length == 0 && fresh) || recorded) {
                    // When the printer cannot print but ticket validation is on, only a message
                    // shows.
                    module_->ShowMessage(
                        TString(module_->IsTicketPrintedAndReadyToPull() ? "Waiting printer: PLEASE TAKE TICKET"
                                                                         : "Waiting printer: PLEASE CHECK PRINTER!"),
                        1500);
                }
            }
        }
    }
    // 4. records not yet read by the host
    if (IsSecureEnhancedOrSystemValidation() && !IsValidationBufferEmpty() && recExcTimer.Test()) {
        // The oldest unread record's exception is raised at most every 15 seconds, and only while
        // no print is marked.
        recExcTimer.Start(15000);
        TString rec;
        if (param("TICKET_REC_TO_PRINT", &rec) && rec.Length == 0) {
            int code = GetOldestUnreadRecExceptionToIssue();
            if (code)
                module_->SASExceptionAdd(static_cast<unsigned char>(code), TString(""));
        }
    }
    // 5. validation buffer full
    if ((equal("TICKET_VALIDATION", "1") || equal("TICKET_PRINT_HANDPAY_RECEIPT", "1")) &&
        IsSecureEnhancedOrSystemValidation() && UnreadRecords() > 30) {
        TString rec;
        if (param("TICKET_REC_TO_PRINT", &rec) && rec.Length == 0)
            module_->_TicketTiltValBufferFull();
    }
    // 6. redemption finished
    if (s.redeemState.load() == 7 && transferDoneTimer.running && transferDoneTimer.Test()) {
        module_->SASExceptionAdd(0x68, TString(""));
        transferDoneTimer.Start(15000);
    }
    // 7. ticket held in the acceptor
    if (module_->IsTicketWaitingInBA(false) == 0)
        s.ticketInEscrow.SetSafe("");
    if (s.ticketInEscrow.GetSafe().Length > 0) {
        uint32_t held = 0;
        if (ticketInTimer.running) {
            // Held time counts from the escrow timer's start, and it is 0 when the timer is not
            // running.
            uint32_t t = ticketInTimer.start;
            held = SASElapsed(t);
        }
        int rs = s.redeemState.load();
        // A lost link returns the ticket with 0x89, but only before the host has answered (state 2
        // or lower).
        if (module_->IsLinkDown() && rs <= 2) {
            s.gmStatus = 0x89;
            ReturnTicket(1);
        }
        rs = s.redeemState.load();
        if (s.ticketInEscrow.GetSafe().Length > 0 && rs == 1 && held > 10000)
            StopReedemption(0x88);
        rs = s.redeemState.load();
        if (s.ticketInEscrow.GetSafe().Length > 0 && rs <= 5 && ticketInTimer.running && ticketInTimer.Test())
            StopReedemption(0x88);
    }
    // 8. redemption
    if (text(ticketToRedeem).Length > 0 && s.redeemState.load() == 6)
        RedeemTicket();
    // 9. rejected ticket
    if (bRejectPending.load()) {
        TicketEvent(TString("ticket in"), TString("error"), text(valNumReported), TString(""), text(transferText),
                    TString(""));
        bRejectPending = 0;
        ReturnTicket(0);
    }
}

// ---- long polls ----

int TSASTicketing::AnswerValidationInfo(TSASPoll& answer, const TSASPoll& poll) {
    if (!IsSystemValidation() && !IsSecureEnhancedValidation())
        return 1;
    // Cleared on every poll, so only the poll answered last can be acknowledged.
    nAckPendingRec = -1;
    int f = poll.GetByte(2);
    int slot = -1;
    // 0x00 and 0xFF ask for the current record when unread ones exist. 0x01 to 0x1F name a slot
    // directly: 0x05 is slot 4.
    if (f == 0x00 || f == 0xFF) {
        if (!IsValidationBufferEmpty() && UnreadRecords() != 0)
            slot = GetCurrentRecordPos();
    } else if (f >= 0x01 && f <= 0x1F) {
        slot = f - 1;
    }
    answer.AppendChar(channel_ ? channel_->address.load() : 1);
    answer.AppendChar(0x4D);
    if (slot < 0) {
        // Thirty-one zero bytes, the same size as a full record: 1+1+4+3+8+5+2+1+4+2.
        answer.AppendChar(0x00, 31);
        answer.AppendCrc();
        return 1;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
        FromMirrorToBuffer();
        const structValidationRecord& r = valRecords[slot];
        answer.AppendChar(r.valType);
        answer.AppendChar(r.recNumber);
        answer.AppendBuf(r.valDate, 4);
        answer.AppendBuf(r.valTime, 3);
        answer.AppendBuf(r.valNumber, 8);
        answer.AppendBuf(r.valAmount, 5);
        answer.AppendInt(r.ticketNumber, 2);
        answer.AppendChar(r.valSystemID);
        answer.AppendBuf(r.valExpiration, 4);
        answer.AppendInt(r.poolID, 2);
        // Only 0x00 arms the acknowledgement, so a record read by slot or by 0xFF stays unread.
        if (f == 0x00)
            nAckPendingRec = slot;
    }
    answer.AppendCrc();
    return 1;
}

int TSASTicketing::AnswerRedeemTicket(TSASPoll& answer, const TSASPoll& poll) {
    if (!TicketInEnabled())
        return 1;
    TSASTicketState& s = state();
    unsigned char address = channel_ ? channel_->address.load() : 1;
    // Builds the full answer: status, amount in five BCD bytes, a zero byte, then the number in
    // nine BCD bytes.
    auto full = [&]() {
        answer.AppendChar(address);
        answer.AppendChar(0x71);
        answer.AppendChar(0x10);
        answer.AppendChar(static_cast<unsigned char>(s.gmStatus.load()));
        answer.AppendBCD(text(amountAnswer), 5);
        answer.AppendChar(0x00);
        answer.AppendBCD(text(valNumAnswer), 9);
        answer.AppendCrc();
    };
    int length = poll.GetByte(2);
    int code = poll.GetByte(3);
    // 0xFF is the host's status request. It moves state 7 to 9, and stopping the timer ends
    // WorkTurn's repeats of 0x68.
    if (code == 0xFF) {
        if (s.redeemState.load() == 7) {
            s.redeemState = 9;
            transferDoneTimer.Stop();
        }
        if (s.gmStatus.load() != 0x40)
            transferDoneTimer.Stop();
        // With no number it sends the short form, length 1 with the status only.
        if (text(valNumAnswer) != kZeros18) {
            full();
        } else {
            answer.AppendChar(address);
            answer.AppendChar(0x71);
            answer.AppendChar(0x01);
            answer.AppendChar(static_cast<unsigned char>(s.gmStatus.load()));
            answer.AppendCrc();
        }
    } else {
        TString amount, validation, expiration;
        poll.GetBCDAsStr(4, 5, &amount);
        // The number is read only when byte 9 is 0. An all-zero expiration is kept as empty text.
        if (poll.GetByte(9) == 0)
            poll.GetBCDAsStr(10, 9, &validation);
        if (length > 19) {
            poll.GetBCDAsStr(19, 4, &expiration);
            unsigned int e = 0;
            if (expiration.GetUnsignedInt(&e) && e == 0)
                expiration.SetValue("");
        }
        unsigned int pool = 0;
        if (length > 21)
            poll.GetInt(23, 2, &pool);
        // Once a cycle is past state 2, an amount or number that differs from the stored answers
        // gets 0xC0 and changes nothing.
        if (s.redeemState.load() > 2 &&
            (amount != text(amountAnswer).c_str() || validation != text(valNumAnswer).c_str())) {
            answer.AppendChar(address);
            answer.AppendChar(0x71);
            answer.AppendChar(0x01);
            answer.AppendChar(0xC0);
            answer.AppendCrc();
            return 1;
        }
        TicketInAfter071(validation, amount, static_cast<unsigned char>(code), expiration, pool);
        full();
        // A rejection has already ended the cycle (state 9).
        if (s.redeemState.load() != 9)
            s.redeemState = 4;
    }
    // A pending status moves the state to 5, and Acknowledged then moves it to 6.
    if (s.gmStatus.load() == 0x40)
        s.redeemState = 5;
    return 1;
}

void TSASTicketing::Acknowledged(const TSASPoll& poll) {
    if (poll.length < 2)
        return;
    // An acknowledged 0x4D marks the armed record read. An acknowledged 0x71 moves state 5 to 6
    // only when the state is 5, and leaves other states untouched.
    if (poll.data[1] == 0x4D) {
        int slot = nAckPendingRec.load();
        if (slot != -1)
            MarkValRecAsRead(slot, false);
    } else if (poll.data[1] == 0x71) {
        int five = 5;
        state().redeemState.compare_exchange_strong(five, 6);
    }
}

// ---- rows of the long-poll table ----

namespace hostsets {
int ValidationInfo(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    // Without ticketing the poll gets no answer and 1 is returned.
    return ch.ticketing ? ch.ticketing->AnswerValidationInfo(answer, poll) : 1;
}
int RedeemTicket(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    return ch.ticketing ? ch.ticketing->AnswerRedeemTicket(answer, poll) : 1;
}
}  // namespace hostsets

// Splits on '#': "" gives no items, "a#b" gives {"a","b"}, and "a##b" keeps an empty middle item.
std::vector<std::string> TSASTicketing::QueueItems(const std::string& queue) {
    std::vector<std::string> out;
    if (queue.empty())
        return out;
    size_t start = 0;
    for (;;) {
        size_t p = queue.find('#', start);
        out.push_back(queue.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            break;
        start = p + 1;
    }
    return out;
}

// The inverse of QueueItems: the items are joined with '#', and no items give an empty string.
std::string TSASTicketing::QueueText(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); i++) {
        if (i)
            out += "#";
        out += items[i];
    }
    return out;
}
