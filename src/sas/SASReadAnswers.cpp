// Answers to the host's read polls (meters, identification, bills, clock,
// denominations, validation data), the ticket host-sets polls, the enabled
// features, and the ticket switches read from the stack's parameters.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "sas/SASAnswers.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASPoll.h"
#include "sas/SASTicketState.h"

// ---- ticket switches ----

namespace sasticket {
namespace {
// Gives false when there is no module; otherwise the answer is whatever ParamEqual says about the
// named parameter and the text.
bool equal(TSASModule* m, const char* name, const char* value) {
    return m && m->ParamEqual(TString(name), TString(value));
}
// Gives false when there is no module or the parameter cannot be read; out is then left as the
// caller made it.
bool text(TSASModule* m, const char* name, TString* out) {
    return m && m->ParamGet(TString(name), out);
}
// Parses the leading base-10 digits with strtol and ignores any text after them, so "45x" gives
// 45.
bool asInt(const TString& t, int* out) {
    char* end = nullptr;
    long v = strtol(t.c_str(), &end, 10);
    // The end pointer staying at the start means no digit was read, for example on empty text. Out
    // keeps its old value, so a caller's default survives.
    if (end == t.c_str())
        return false;
    *out = static_cast<int>(v);
    return true;
}
}  // namespace

// True only when TICKET_VALIDATION_TYPE equals "SYSTEM" exactly. A missing parameter or a missing
// module gives false.
bool IsSystemValidation(TSASModule* m) {
    return equal(m, "TICKET_VALIDATION_TYPE", "SYSTEM");
}
bool IsSecureEnhancedValidation(TSASModule* m) {
    return equal(m, "TICKET_VALIDATION_TYPE", "ENHANCED");
}
// Ticket readers and setters use this to tell whether either validation type is configured. With
// neither type set they skip their answer.
bool IsSecureEnhancedOrSystemValidation(TSASModule* m) {
    return IsSecureEnhancedValidation(m) || IsSystemValidation(m);
}
// Both conditions are needed: the parameter must read as a number, and that number must be exactly
// 1. SetMachineValidationIDAndSeqNum stores that 1 last.
bool IsValidationConfigurationSet(TSASModule* m) {
    unsigned int v = 0;
    return m && m->ParamGet(TString("VALIDATION_CONF_SET"), &v) && v == 1;
}
bool TicketInEnabled(TSASModule* m) {
    return equal(m, "TICKET_REDEMPTION", "1");
}
bool TicketOutEnabled(TSASModule* m) {
    return equal(m, "TICKET_VALIDATION", "1");
}
bool PromotionalTicketInEnabled(TSASModule* m) {
    return equal(m, "TICKET_PROMO_REDEMPTION", "1");
}
bool PrintPromoTickets(TSASModule* m) {
    return equal(m, "TICKET_PROMO_PRINT", "1");
}
bool PrintHandPayReceipt(TSASModule* m) {
    return equal(m, "TICKET_PRINT_HANDPAY_RECEIPT", "1");
}
// Reads the same switch as PrintHandPayReceipt. In ExtendedValidationStatus the 0x02 and 0x04 bits
// are therefore always set together.
bool ValidateHandPaysAndReceipts(TSASModule* m) {
    return PrintHandPayReceipt(m);
}

// Stores the ID, then the sequence number, then the configured flag, and stops at the first store
// that fails. The flag only becomes "1" after both values are in. A null module returns 0.
int SetMachineValidationIDAndSeqNum(TSASModule* m, int id, int seq) {
    if (!m)
        return 0;
    TString v;
    v.Format("%d", id);
    if (!m->ParamSet(TString("MACHINE_VALIDATION_ID"), v, true, true))
        return 0;
    v.Format("%d", seq);
    if (!m->ParamSet(TString("VALIDATION_SEQ_NUM"), v, true, true))
        return 0;
    return m->ParamSet(TString("VALIDATION_CONF_SET"), TString("1"), true, true) ? 1 : 0;
}
// Returns 0 when there is no module or the ID is missing. A stored ID is given back as its int
// cast.
int GetValidationID(TSASModule* m) {
    unsigned int v = 0;
    if (!m || !m->ParamGet(TString("MACHINE_VALIDATION_ID"), &v))
        return 0;
    return static_cast<int>(v);
}
// Returns 0 when there is no module or the parameter is missing. SetValidationId compares this
// value with the host's sequence number.
unsigned int GetSeqNum(TSASModule* m) {
    unsigned int v = 0;
    if (!m || !m->ParamGet(TString("VALIDATION_SEQ_NUM"), &v))
        return 0;
    return v;
}

// All three expiration parameters must be readable, otherwise the result is the 30-day default.
// Types 0x00 and 0x10 use EXPIRATION_7B and type 0x01 uses RESTRICTED_EXPIRATION_7B; either falls
// back to TICKET_EXPIRATION when its own text is empty. Type 0x40 gives 0 and any other type keeps
// 30. Example: type 0x10 with EXPIRATION_7B "" and TICKET_EXPIRATION "15" gives 15. Non-numeric
// text also leaves 30.
int GetIntExpiration(TSASModule* m, int type) {
    TString r, e, x;
    if (!text(m, "RESTRICTED_EXPIRATION_7B", &r) || !text(m, "EXPIRATION_7B", &e) || !text(m, "TICKET_EXPIRATION", &x))
        return 30;
    int result = 30;
    if (type == 0x00 || type == 0x10)
        asInt(e.Length > 0 ? e : x, &result);
    else if (type == 0x01)
        asInt(r.Length > 0 ? r : x, &result);
    else if (type == 0x40)
        result = 0;
    return result;
}

// Poll 0x7B writes the per-type key, and types other than 0x00, 0x10 and 0x01 write nothing. Any
// other poll writes TICKET_EXPIRATION whatever the type, as SetTicketData does with 0x7D.
void SetExpiration(TSASModule* m, int type, int days, unsigned char poll) {
    if (!m)
        return;
    TString v;
    v.Format("%d", days);
    // The 0x7B branch returns here, so it never also overwrites the shared TICKET_EXPIRATION.
    if (poll == 0x7B) {
        if (type == 0x00 || type == 0x10)
            m->ParamSet(TString("EXPIRATION_7B"), v, true, true);
        else if (type == 0x01)
            m->ParamSet(TString("RESTRICTED_EXPIRATION_7B"), v, true, true);
        return;
    }
    m->ParamSet(TString("TICKET_EXPIRATION"), v, true, true);
}
}  // namespace sasticket

namespace {

// Every answer starts with the channel's address byte and the poll's command byte. An answer of
// length 2 therefore has no payload yet.
void head(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch) {
    answer.AppendChar(ch.address.load());
    answer.AppendChar(poll.data[1]);
}

// Appends the CRC to an answer with data, or empties one without.
int close(TSASPoll& answer) {
    // A length over 2 means something follows the two head bytes. Both branches return 1, so a
    // caller cannot tell an emptied answer from a sent one.
    if (answer.length > 2)
        answer.AppendCrc();
    else
        answer.Clear();
    return 1;
}

// A pointer to a meter id, and the width passed to AppendCounter for it. Unused slots of a row are
// zero-filled, so their meter pointer is null.
struct TMeterField {
    const uint16_t* meter;
    int size;
};

// A poll code and up to eight counters, appended in table order. Aggregate initialisation leaves
// the slots after the last listed field null.
struct TMeterPoll {
    uint8_t code;
    TMeterField fields[8];
};

// M4 builds a four-byte field from the address of a meter variable.
#define M4(x) \
    { &x, 4 }
// Meters matches poll.data[1] against code. Example: 0x19 appends five four-byte counters in the
// listed order. 0x18 sends two two-byte counters, and 0x1C fills all eight slots. A code not in
// the table leaves only the head, which close empties.
const TMeterPoll kMeterPolls[] = {
    {0x0F,
     {M4(METER_TOTAL_CREDIT_CANCEL), M4(METER_TOTAL_IN), M4(METER_TOTAL_OUT), M4(METER_TOTAL_DROP), M4(METER_JACKPOT),
      M4(METER_GAMES_PLAYED)}},
    {0x10, {M4(METER_TOTAL_CREDIT_CANCEL)}},
    {0x11, {M4(METER_TOTAL_IN)}},
    {0x12, {M4(METER_TOTAL_OUT)}},
    {0x13, {M4(METER_TOTAL_DROP)}},
    {0x14, {M4(METER_JACKPOT)}},
    {0x15, {M4(METER_GAMES_PLAYED)}},
    {0x16, {M4(METER_GAMES_WON)}},
    {0x17, {M4(METER_GAMES_LOST)}},
    {0x18, {{&METER_GAMES_SINCE_LAST_POWER_UP, 2}, {&METER_GAMES_SINCE_LAST_SLOT_DOOR_CLOSURE, 2}}},
    {0x19, {M4(METER_TOTAL_IN), M4(METER_TOTAL_OUT), M4(METER_TOTAL_DROP), M4(METER_JACKPOT), M4(METER_GAMES_PLAYED)}},
    {0x1A, {M4(METER_CREDIT)}},
    {0x1C,
     {M4(METER_TOTAL_IN), M4(METER_TOTAL_OUT), M4(METER_TOTAL_DROP), M4(METER_JACKPOT), M4(METER_GAMES_PLAYED),
      M4(METER_GAMES_WON), M4(METER_DOOR_OPEN), M4(METER_POWER_RESET)}},
    {0x1E,
     {M4(METER_TOTAL_BILLS_1), M4(METER_TOTAL_BILLS_5), M4(METER_TOTAL_BILLS_10), M4(METER_TOTAL_BILLS_20),
      M4(METER_TOTAL_BILLS_50), M4(METER_TOTAL_BILLS_100)}},
    {0x20, {M4(METER_TOTAL_BILLS_IN_CURRENCY)}},
    {0x2A, {M4(METER_COIN_IN)}},
    {0x2B, {M4(METER_COIN_OUT)}},
    {0x2C, {M4(METER_HOPPER_LEVEL)}},
    {0x31, {M4(METER_TOTAL_BILLS_1)}},
    {0x32, {M4(METER_TOTAL_BILLS_2)}},
    {0x33, {M4(METER_TOTAL_BILLS_5)}},
    {0x34, {M4(METER_TOTAL_BILLS_10)}},
    {0x35, {M4(METER_TOTAL_BILLS_20)}},
    {0x36, {M4(METER_TOTAL_BILLS_50)}},
    {0x37, {M4(METER_TOTAL_BILLS_100)}},
    {0x38, {M4(METER_TOTAL_BILLS_500)}},
    {0x39, {M4(METER_TOTAL_BILLS_1000)}},
    {0x3A, {M4(METER_TOTAL_BILLS_200)}},
    {0x3B, {M4(METER_TOTAL_BILLS_25)}},
    {0x3C, {M4(METER_TOTAL_BILLS_2000)}},
    {0x3E, {M4(METER_TOTAL_BILLS_2500)}},
    {0x3F, {M4(METER_TOTAL_BILLS_5000)}},
    {0x40, {M4(METER_TOTAL_BILLS_10000)}},
    {0x41, {M4(METER_TOTAL_BILLS_20000)}},
    {0x42, {M4(METER_TOTAL_BILLS_25000)}},
    {0x43, {M4(METER_TOTAL_BILLS_50000)}},
    {0x44, {M4(METER_TOTAL_BILLS_100000)}},
    {0x45, {M4(METER_TOTAL_BILLS_250)}},
    {0x46, {M4(METER_TOTAL_BILL_IN_CREDIT)}},
    {0x49, {M4(METER_BILLS_IN_STACKER)}},
    {0x4A, {M4(METER_BILLS_IN_STACKER_CREDIT)}},
};
#undef M4

// Bill value -> SAS denomination code (as sent, BCD) and its meter.
struct TBillCode {
    // The bill's face value, matched against LastAcceptedBillValueGet.
    unsigned int value;
    // Because the codes count in BCD, the code after 0x09 for 250 is 0x10 for 500.
    uint8_t code;
    const uint16_t* meter;
};
// Each value appears once, so LastBill finds at most one row. Values not listed here have no code.
const TBillCode kBillCodes[] = {
    {1, 0x00, &METER_TOTAL_BILLS_1},           {2, 0x01, &METER_TOTAL_BILLS_2},
    {5, 0x02, &METER_TOTAL_BILLS_5},           {10, 0x03, &METER_TOTAL_BILLS_10},
    {20, 0x04, &METER_TOTAL_BILLS_20},         {25, 0x05, &METER_TOTAL_BILLS_25},
    {50, 0x06, &METER_TOTAL_BILLS_50},         {100, 0x07, &METER_TOTAL_BILLS_100},
    {200, 0x08, &METER_TOTAL_BILLS_200},       {250, 0x09, &METER_TOTAL_BILLS_250},
    {500, 0x10, &METER_TOTAL_BILLS_500},       {1000, 0x11, &METER_TOTAL_BILLS_1000},
    {2000, 0x12, &METER_TOTAL_BILLS_2000},     {2500, 0x13, &METER_TOTAL_BILLS_2500},
    {5000, 0x14, &METER_TOTAL_BILLS_5000},     {10000, 0x15, &METER_TOTAL_BILLS_10000},
    {20000, 0x16, &METER_TOTAL_BILLS_20000},   {25000, 0x17, &METER_TOTAL_BILLS_25000},
    {50000, 0x18, &METER_TOTAL_BILLS_50000},   {100000, 0x19, &METER_TOTAL_BILLS_100000},
    {200000, 0x20, &METER_TOTAL_BILLS_200000}, {250000, 0x21, &METER_TOTAL_BILLS_250000},
    {500000, 0x22, &METER_TOTAL_BILLS_500000}, {1000000, 0x23, &METER_TOTAL_BILLS_1000000},
};

// May return null; every caller here checks for that before using the module.
TSASModule* moduleOf(TSASChannel& ch) {
    return ch.module;
}

}  // namespace

namespace hostreads {

// Every row is scanned without stopping at the first match, and each non-null field of the
// matching row is appended. The trailing int* is not used by any handler in this file.
int Meters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    head(answer, poll, ch);
    for (const TMeterPoll& row : kMeterPolls) {
        if (row.code != poll.data[1])
            continue;
        for (const TMeterField& f : row.fields)
            if (f.meter)
                answer.AppendCounter(*f.meter, f.size);
    }
    return close(answer);
}

// The answer is two fixed bytes 0x00 and 0x80, then the hand-pay credits as five BCD bytes (0
// without a module). Zero BCD fields of two bytes and one byte follow, then ten zero bytes.
int HandpayInfo(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    head(answer, poll, ch);
    answer.AppendChar(0x00);
    answer.AppendChar(0x80);
    answer.AppendBCD(static_cast<unsigned long long>(ch.module ? ch.module->HandPayCreditsGet() : 0), 5);
    answer.AppendBCD(0ULL, 2);
    answer.AppendBCD(0ULL, 1);
    answer.AppendChar(0x00, 10);
    return close(answer);
}

// Fixed two- and three-character texts come first, then the base denomination code and the maximum
// bet clamped to one byte. Example: a maximum bet of 300 is sent as 255.
int MachineId(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    TSASModule* m = moduleOf(ch);
    head(answer, poll, ch);
    answer.AppendBuf(reinterpret_cast<const unsigned char*>("QK"), 2);
    answer.AppendBuf(reinterpret_cast<const unsigned char*>("ZRV"), 3);
    answer.AppendChar(m ? m->BaseDenomiCodeGet() : 0);
    unsigned int maxBet = m ? m->MaxBetOnStraightupGet() : 0;
    answer.AppendChar(static_cast<unsigned char>(maxBet > 255 ? 255 : maxBet));
    answer.AppendChar(0x00);
    answer.AppendChar(0x00, 2);
    answer.AppendBuf(reinterpret_cast<const unsigned char*>("000000"), 6);
    // The payback is printed as decimal text, then cut or zero-padded to exactly four bytes.
    // Examples: 9650 gives "9650", 975 gives "975" plus a zero byte, and 12345 gives "1234".
    char pct[16] = {0};
    snprintf(pct, sizeof pct, "%u", m ? m->TheoreticalPaybackGet() : 0);
    unsigned char four[4] = {0, 0, 0, 0};
    memcpy(four, pct, strlen(pct) < 4 ? strlen(pct) : 4);
    answer.AppendBuf(four, 4);
    return close(answer);
}

// No answer is built under secure enhanced or system validation. Otherwise it sends the number and
// amount of the last ticket PrintTicketToPrinter sent to the printer.
int CashoutTicketInfo(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    TSASModule* m = moduleOf(ch);
    if (sasticket::IsSecureEnhancedOrSystemValidation(m))
        return 1;
    head(answer, poll, ch);
    TString number, amount;
    if (m) {
        m->ParamGet(TString("PRINTED_VALIDATION_NUM"), &number);
        m->ParamGet(TString("PRINTED_TICKET_AMOUNT"), &amount);
    }
    // More than seven characters means at least eight are there, and the pointer starts eight from
    // the end. Example: "1234567890123456" sends "90123456" as four BCD bytes. A shorter number
    // sends four zero bytes.
    if (number.Length > 7)
        answer.AppendBCD(TString(number.c_str() + number.Length - 8), 4);
    else
        answer.AppendChar(0x00, 4);
    answer.AppendBCD(amount, 5);
    return close(answer);
}

// The country code goes first as one BCD byte. A last bill value of 0 sends code 0x00 and four
// zero bytes.
int LastBill(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    TSASModule* m = moduleOf(ch);
    head(answer, poll, ch);
    answer.AppendBCD(static_cast<unsigned long long>(m ? m->CurrencyCountryCodeGet() : 0), 1);
    unsigned int value = m ? m->LastAcceptedBillValueGet() : 0;
    if (value == 0) {
        answer.AppendChar(0x00);
        answer.AppendBCD(0ULL, 4);
        return close(answer);
    }
    const TBillCode* found = nullptr;
    // There is no break, so the last match would win; the values in kBillCodes are unique.
    // Example: a value of 20 sends code 0x04 and the METER_TOTAL_BILLS_20 counter. An unlisted
    // value sends 0x00 with 0 passed as the meter.
    for (const TBillCode& b : kBillCodes)
        if (b.value == value)
            found = &b;
    answer.AppendChar(found ? found->code : 0x00);
    answer.AppendCounter(found ? *found->meter : 0, 4);
    return close(answer);
}

// Always sends a two-byte BCD zero.
int GamesImplemented(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    head(answer, poll, ch);
    answer.AppendBCD(0ULL, 2);
    return close(answer);
}

// The module fills a 64-byte buffer that starts zeroed. An empty or absent serial gives n = 0.
int VersionAndSerial(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    char serial[64] = {0};
    if (ch.module)
        ch.module->MachineSerialNumberGet(serial);
    size_t n = strlen(serial);
    head(answer, poll, ch);
    // The length byte covers the three fixed version characters plus the serial. Example: serial
    // "A1234" gives 5 + 3 = 8.
    answer.AppendChar(static_cast<unsigned char>((n + 3) & 0xFF));
    answer.AppendBuf(reinterpret_cast<const unsigned char*>("602"), 3);
    answer.AppendBuf(reinterpret_cast<const unsigned char*>(serial), static_cast<int>(n));
    return close(answer);
}

// Answers only under system validation. The answer is the pending kind, then the amount as five
// BCD bytes.
int PendingCashout(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    if (!sasticket::IsSystemValidation(ch.module))
        return 1;
    TSASTicketState& t = ch.ticket;
    head(answer, poll, ch);
    answer.AppendChar(static_cast<unsigned char>(t.sysValKind.load()));
    {
        // The amount is read under the ticket-state mutex, the same one ReceiveValidationNumber
        // holds while it writes the host's number.
        std::lock_guard<std::mutex> lock(t.lock);
        answer.AppendBCD(t.sysValAmount, 5);
    }
    // Status 2 records that the host has read this pending amount. ReceiveValidationNumber then
    // moves it to 5 rather than 3.
    t.sysValStatus = 2;
    return close(answer);
}

// Answers only when ticket redemption is enabled. An empty escrow sends just the two bytes 0x01
// and 0xFF.
int TicketValidationData(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    if (!sasticket::TicketInEnabled(ch.module))
        return 1;
    TString code = ch.ticket.ticketInEscrow.GetSafe();
    head(answer, poll, ch);
    if (code.Length == 0) {
        answer.AppendChar(0x01);
        answer.AppendChar(0xFF);
        return close(answer);
    }
    answer.AppendChar(0x10);
    answer.AppendChar(0x00);
    answer.AppendChar(0x00, 5);
    answer.AppendChar(0x00);
    // The escrowed bar code goes out as nine BCD bytes, after the fixed header bytes.
    answer.AppendBCD(code, 9);
    close(answer);
    // The callback runs only after the CRC is on the answer, and it gets the same escrowed code.
    if (ch.onTicketValidationRead)
        ch.onTicketValidationRead(code);
    return 1;
}

// The defaults stand when there is no module. The eight date digits pack into four BCD bytes and
// the six time digits into three.
int DateTime(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    TString date, time;
    date = "01012000";
    time = "000000";
    if (ch.module)
        ch.module->GetTime(&date, &time);
    unsigned char d[4], t[3];
    StrToBCD(date, d, 4);
    StrToBCD(time, t, 3);
    head(answer, poll, ch);
    answer.AppendBuf(d, 4);
    answer.AppendBuf(t, 3);
    return close(answer);
}

int ReelStops(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    uint8_t stop = ch.exceptions.LastReelStop();
    head(answer, poll, ch);
    // A stop above 37 is sent as 0xFF, and eight more 0xFF bytes follow.
    answer.AppendChar(stop <= 37 ? stop : 0xFF);
    answer.AppendChar(0xFF, 8);
    return close(answer);
}

int CurrentDenomination(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    head(answer, poll, ch);
    // Sends 0 when there is no module.
    answer.AppendChar(ch.module ? ch.module->CurrentDenomiCodeGet() : 0);
    return close(answer);
}

int EnabledDenominations(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    unsigned char codes[32] = {0};
    // The module writes codes into a 32-byte buffer and returns their count. A negative count is
    // treated as none.
    int n = ch.module ? ch.module->EnabledDenomiGet(codes) : 0;
    if (n < 0)
        n = 0;
    head(answer, poll, ch);
    // The two placeholder bytes go at this offset, right after the head, and are patched once the
    // codes are in.
    int at = answer.length;
    answer.AppendChar(1);
    answer.AppendChar(0);
    answer.AppendBuf(codes, n);
    // Example: three codes give the bytes 4 and 3, then the three codes. With none the bytes are 1
    // and 0.
    answer.SetByte(at, static_cast<unsigned char>(n + 1));
    answer.SetByte(at + 1, static_cast<unsigned char>(n));
    return close(answer);
}

}  // namespace hostreads

namespace hostsets {

// Answers only under secure enhanced validation. The host's ID is read from bytes 2 to 4 and its
// sequence number from bytes 5 to 7.
int SetValidationId(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    TSASModule* m = ch.module;
    if (!sasticket::IsSecureEnhancedValidation(m))
        return 1;
    TSASTicketState& t = ch.ticket;
    unsigned int id = 0, seq = 0;
    poll.GetInt(2, 3, &id);
    poll.GetInt(5, 3, &seq);
    // A repeat is the same ID and sequence as the host's last poll while the stored sequence has
    // moved past it. Example: the host sends ID 5, sequence 10 twice, and the stored sequence is
    // 12 by the second poll. That poll does not reset the sequence to 10.
    const bool repeated = static_cast<int>(id) == t.nLastHostValID.load() &&
                          static_cast<int>(seq) == t.nLastHostSeqNum.load() && sasticket::GetSeqNum(m) > seq;
    // An ID of 0 is never stored. The answer below always reports the stored pair, whether or not
    // it changed.
    if (id != 0 && !repeated)
        sasticket::SetMachineValidationIDAndSeqNum(m, static_cast<int>(id), static_cast<int>(seq));
    head(answer, poll, ch);
    answer.AppendInt(static_cast<unsigned int>(sasticket::GetValidationID(m)), 3);
    answer.AppendInt(sasticket::GetSeqNum(m), 3);
    // The CRC is appended directly instead of calling close, so this answer is always sent.
    answer.AppendCrc();
    // The pair is remembered after answering, so the repeat test compares the next poll with this
    // one.
    t.nLastHostValID = static_cast<int>(id);
    t.nLastHostSeqNum = static_cast<int>(seq);
    return 1;
}

int ValidationMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    struct Row {
        uint8_t type;
        const uint16_t* count;
        const uint16_t* amount;
    };
    static const Row rows[] = {
        {0x00, &METER_CASHABLE_TICKET_OUT_QTY, &METER_CASHABLE_TICKET_OUT_CENTS},
        {0x01, &METER_RESTRICTED_TICKET_OUT_QTY, &METER_RESTRICTED_TICKET_OUT_CENTS},
        {0x10, &METER_HANDPAY_RECEIPT_QTY, &METER_HANDPAY_RECEIPT_CENTS},
        {0x80, &METER_CASHABLE_TICKET_IN_QTY, &METER_CASHABLE_TICKET_IN_CENTS},
        {0x81, &METER_RESTRICTED_TICKET_IN_QTY, &METER_RESTRICTED_TICKET_IN_CENTS},
    };
    // Byte 2 selects the ticket type. The rows have distinct types, so at most one answer is
    // built; with no match the answer stays empty.
    int type = poll.GetByte(2);
    for (const Row& r : rows) {
        if (r.type != type || *r.count == 0 || *r.amount == 0)
            continue;
        head(answer, poll, ch);
        answer.AppendChar(r.type);
        answer.AppendCounter(*r.count, 4);
        answer.AppendCounter(*r.amount, 5);
        answer.AppendCrc();
    }
    return 1;
}

// Answers only under system validation. The ID is one BCD byte at 2 and the number is eight BCD
// bytes at 3.
int ReceiveValidationNumber(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    if (!sasticket::IsSystemValidation(ch.module))
        return 1;
    TSASTicketState& t = ch.ticket;
    TString id, number;
    poll.GetBCDAsStr(2, 1, &id);
    poll.GetBCDAsStr(3, 8, &number);
    unsigned char status = 0x00;
    int was = t.sysValStatus.load();
    // Status 0 means no number is awaited. The host's data is then not stored, and the answer byte
    // is 0x80.
    if (was == 0) {
        status = 0x80;
    } else if (poll.GetByte(2) == 0) {
        t.sysValStatus = 4;
    } else {
        {
            std::lock_guard<std::mutex> lock(t.lock);
            t.sysValID = id;
            t.sysValNumber = number;
        }
        // Example: after PendingCashout left status 2 this gives 5; from any other non-zero status
        // it gives 3.
        t.sysValStatus = was == 2 ? 5 : 3;
    }
    head(answer, poll, ch);
    answer.AppendChar(status);
    answer.AppendCrc();
    return 1;
}

// Byte 2 is the data length. Bytes 7 to 8 carry the cashable expiration days and bytes 9 to 10 the
// restricted ones, each in BCD. Example: bytes 00 30 store 30 days under EXPIRATION_7B. A zero or
// unreadable value leaves the setting unchanged.
int ExtendedValidationStatus(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    TSASModule* m = ch.module;
    int length = poll.GetByte(2);
    TString s;
    unsigned int days = 0;
    if (length > 4 && poll.GetBCDAsStr(7, 2, &s) && s.GetUnsignedInt(&days) && days != 0)
        sasticket::SetExpiration(m, 0x00, static_cast<int>(days), 0x7B);
    days = 0;
    if (length > 6 && poll.GetBCDAsStr(9, 2, &s) && s.GetUnsignedInt(&days) && days != 0)
        sasticket::SetExpiration(m, 0x01, static_cast<int>(days), 0x7B);
    // The settings above are still applied when no answer is built here.
    if (poll.data[0] == 0)
        return 1;
    unsigned int asset = 0;
    if (m)
        m->ParamGet(TString("AFT_ASSET_NUMBER"), &asset);
    unsigned char first = 0;
    // Example: a printer that can print, hand-pay receipts on, promo printing off and redemption
    // on gives 0x01 | 0x02 | 0x04 | 0x20 = 0x27.
    if (m && m->IsTicketCanPrint()) {
        first |= 0x01;
        if (sasticket::PrintHandPayReceipt(m))
            first |= 0x02;
        if (sasticket::ValidateHandPaysAndReceipts(m))
            first |= 0x04;
        if (sasticket::PrintPromoTickets(m))
            first |= 0x08;
    }
    if (sasticket::TicketInEnabled(m))
        first |= 0x20;
    head(answer, poll, ch);
    answer.AppendChar(0x0A);
    answer.AppendInt(asset, 4);
    answer.AppendChar(first);
    answer.AppendChar(sasticket::IsValidationConfigurationSet(m) ? 0x80 : 0x00);
    // The expirations are read back after the updates above, through GetIntExpiration's fallback
    // to TICKET_EXPIRATION.
    answer.AppendBCD(static_cast<unsigned long long>(sasticket::GetIntExpiration(m, 0)), 2);
    answer.AppendBCD(static_cast<unsigned long long>(sasticket::GetIntExpiration(m, 1)), 2);
    answer.AppendCrc();
    return 1;
}

namespace {
// Sends the low byte of TICKET_DATA_STATUS_FLAG, or 0 when it is missing.
void answerFlag(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch) {
    unsigned int flag = 0;
    if (ch.module)
        ch.module->ParamGet(TString("TICKET_DATA_STATUS_FLAG"), &flag);
    head(answer, poll, ch);
    answer.AppendChar(static_cast<unsigned char>(flag & 0xFF));
    answer.AppendCrc();
}
// Text of n characters at pos, bounded by the poll.
TString textAt(const TSASPoll& poll, int pos, int n) {
    TString t;
    // A field that would run past the poll's end gives empty text, and that empty text is then
    // stored.
    if (n > 0 && pos + n <= poll.length)
        poll.GetStr(pos, n, &t);
    return t;
}
}  // namespace

// Byte 2 is the data length. Records follow from byte 3, each made of a code, a length and that
// many text bytes. Example: length 9 with 00 03 "ABC" then 01 02 "XY" uses 5 + 4 = 9 bytes and
// stores both. Unknown codes are skipped but their bytes are still consumed.
int SetExtendedTicketData(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    TSASModule* m = ch.module;
    int length = poll.GetByte(2);
    int used = 0, pos = 3;
    bool received = false;
    // At least the two header bytes of a record must fit both in the declared length and in the
    // poll.
    while (length > 0 && used + 2 <= length && pos + 1 < poll.length) {
        int code = poll.GetByte(pos);
        int n = poll.GetByte(pos + 1);
        // A record longer than the declared length that remains ends the parse without being
        // stored.
        if (used + n + 2 > length)
            break;
        const char* key = code == 0x00   ? "TICKET_LOCATION"
                          : code == 0x01 ? "TICKET_ADDRESS_1"
                          : code == 0x02 ? "TICKET_ADDRESS_2"
                          : code == 0x10 ? "RESTRICTED_TICKET_TXT"
                                         : nullptr;
        if (n > 0 && key && m) {
            m->ParamSet(TString(key), textAt(poll, pos + 2, n), true, false);
            received = true;
        }
        used += n + 2;
        pos += n + 2;
    }
    // The flag becomes "1" when any text was stored and "0" otherwise. A zero length leaves it
    // untouched.
    if (length > 0 && m)
        m->ParamSet(TString("TICKET_DATA_STATUS_FLAG"), TString(received ? "1" : "0"), true, true);
    if (poll.data[0] == 0)
        return 1;
    answerFlag(answer, poll, ch);
    return 1;
}

// The fields sit at fixed offsets: the host ID is two bytes at 3, then the expiration byte at 5.
// Next come the location length at 6 and its text at 7, then the address lengths and texts after
// it. A declared length of 2 carries only the host ID, and 3 adds the expiration.
int SetTicketData(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    TSASModule* m = ch.module;
    int length = poll.GetByte(2);
    if (length != 0 && m) {
        unsigned int host = 0;
        poll.GetInt(3, 2, &host);
        TString v;
        v.Format("%u", host);
        m->ParamSet(TString("HOST_ID"), v, true, true);
        if (length != 2)
            sasticket::SetExpiration(m, 0x00, poll.GetByte(5), 0x7D);
        if (length != 2 && length != 3) {
            int a = poll.GetByte(6);
            if (a > 0)
                m->ParamSet(TString("TICKET_LOCATION"), textAt(poll, 7, a), true, false);
            // The remainder after the two host bytes, the expiration byte, the location length
            // byte and the location text. Example: length 10 with a = 6 leaves 0, so no address is
            // read.
            if (length - 4 - a != 0) {
                int b = poll.GetByte(7 + a);
                if (b > 0)
                    m->ParamSet(TString("TICKET_ADDRESS_1"), textAt(poll, 8 + a, b), true, false);
                if (length - 5 - a - b != 0) {
                    int c = poll.GetByte(8 + a + b);
                    if (c > 0)
                        m->ParamSet(TString("TICKET_ADDRESS_2"), textAt(poll, 9 + a + b, c), true, false);
                }
            }
        }
        // Set to "1" after any poll with data. Without an answer the flag stays "1" until a poll
        // that is answered.
        m->ParamSet(TString("TICKET_DATA_STATUS_FLAG"), TString("1"), true, true);
    }
    if (poll.data[0] == 0)
        return 1;
    answerFlag(answer, poll, ch);
    if (m)
        m->ParamSet(TString("TICKET_DATA_STATUS_FLAG"), TString("0"), true, true);
    return 1;
}

}  // namespace hostsets

namespace multipart {

// Answers only when bytes 2 and 3 are zero and the poll has at least four bytes. Example: secure
// enhanced validation with redemption and an AFT bonus gives 0x50 | 0x80 | 0x02 = 0xD2, with 0x4D
// in the next byte.
int EnabledFeatures(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    if (poll.GetByte(2) != 0 || poll.GetByte(3) != 0 || poll.length < 4)
        return 1;
    TSASModule* m = ch.module;
    unsigned char f1 = sasticket::IsSystemValidation(m) ? 0x30 : sasticket::IsSecureEnhancedValidation(m) ? 0x50 : 0x10;
    if (sasticket::TicketInEnabled(m))
        f1 |= 0x80;
    bool aft = m && m->ParamEqual(TString("AFT_SUPPORTED"), TString("1"));
    if (aft && m->ParamEqual(TString("AFT_BONUS_ENABLED"), TString("1")))
        f1 |= 0x02;
    head(answer, poll, ch);
    answer.AppendChar(0x00, 2);
    answer.AppendChar(f1);
    answer.AppendChar(aft ? 0x4D : 0x0D);
    answer.AppendChar(0x01);
    answer.AppendChar(0x00, 3);
    answer.AppendCrc();
    return 1;
}

}  // namespace multipart
