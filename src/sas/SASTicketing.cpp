// TSASTicketing: validation numbers, the validation record ring and its
// parameter mirror, switches, expiration and the print queue.
#include "sas/SASTicketing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/Application.h"
#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASChannel.h"
#include "sas/SASModule.h"
#include "sas/SASTicketState.h"

using velmo::logman::WriteLog;

// ---- object life ----

TSASTicketing::TSASTicketing(TSASModule* module, TSASChannel* channel, bool startWorker)
    : module_(module), channel_(channel) {
    // The state lives in the channel when there is one, so the protocol thread and this object
    // share it; without a channel this object owns a private copy, and state() picks between the
    // two.
    if (!channel_)
        ownState_.reset(new TSASTicketState);
    recExcTimer = ticketInTimer = transferDoneTimer = TSASTimer{0, 0, 0, 0};
    memset(valRecords, 0, sizeof valRecords);
    // Each text field is initialised and given a buffer before Init runs, because Init and the
    // worker read and write them at once.
    for (TString* t : {&valNumReported, &ticketAmount, &restrictedExp, &valNumAnswer, &amountAnswer, &transferText,
                       &ticketToRedeem}) {
        t->Init();
        t->GetBuffer(0);
    }
    // The constructor's result is ignored, so a null module leaves the object without defaults,
    // mirror flag reset or worker.
    Init(startWorker);
}

TSASTicketing::~TSASTicketing() {
    Close();
}

TSASTicketState& TSASTicketing::state() {
    return channel_ ? channel_->ticket : *ownState_;
}

int TSASTicketing::Init(bool startWorker) {
    // With no module nothing is reset and no worker starts; the caller gets 0.
    if (!module_)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
        // Clearing the flag under the record lock makes the next record access reload every record
        // from the VALIDATION_RECORD_n parameters.
        bMirrorLoaded = 0;
    }
    nAckPendingRec = -1;
    recExcTimer.Start(1);
    ticketInTimer.Stop();
    transferDoneTimer.Stop();
    TSASTicketState& s = state();
    // 0xFF in gmStatus and transferCode serves as the "nothing yet" value until a real code is
    // stored.
    s.gmStatus = 0xFF;
    transferCode = 0xFF;
    bRejectPending = 0;
    tLastRecAdded = 0;
    nPoolID = 0;
    s.ticketInEscrow.SetSafe("");
    setText(ticketToRedeem, "");
    printExcCode = 0x3D;
    s.redeemState = 0;
    s.sysValStatus = 0;
    s.nLastHostSeqNum = 0;
    s.nLastHostValID = 0;
    InitRedemptionData();
    // The three queue parameters are created empty only when missing, so a queue left by the last
    // run survives a restart. AddTicketToValidate fails while TICKETS_TO_PRINT does not exist.
    if (!module_->ParamGet(TString("TICKET_REC_TO_PRINT"), static_cast<TString*>(nullptr)))
        setParam("TICKET_REC_TO_PRINT", "");
    if (!module_->ParamGet(TString("TICKETS_TO_PRINT"), static_cast<TString*>(nullptr)))
        setParam("TICKETS_TO_PRINT", "");
    if (!module_->ParamGet(TString("TICKET_CASHOUT_DONE"), static_cast<TString*>(nullptr)))
        setParam("TICKET_CASHOUT_DONE", "");
    loadRefusals();
    // A cash-out cut by the last stop gets its tickets before anything else.
    RecoverCashout();
    // ready_ is set only after recovery, so nothing treats the object as ready while an
    // interrupted cash-out is still being queued.
    ready_ = true;
    configCheck_ = velmo::GetTicks();
    // The worker starts at most once; a second Init while it runs keeps the existing thread.
    if (startWorker && !worker_.joinable()) {
        stop_ = false;
        finished_ = false;
        worker_ = std::thread([this] { workerLoop(); });
    }
    return 1;
}

// The worker may be parked in the callback rendezvous, which only the main
// thread's Poll opens: keep opening it until the worker has seen the stop.
int TSASTicketing::Close() {
    if (worker_.joinable()) {
        stop_ = true;
        {
            // Taking and releasing idleLock_ before notifying means a worker that checked stop_
            // under that lock is either already waiting or will see stop_ true, so the wake-up
            // cannot be lost.
            std::lock_guard<std::mutex> lock(idleLock_);
        }
        idle_.notify_all();
        if (module_)
            module_->JoinWorker(worker_, finished_, "Ticketing worker");
        else
            worker_.join();
        // leftBehind_ stays true when the join path returned before the worker reported that it
        // had finished.
        leftBehind_ = !finished_.load();
    }
    ready_ = false;
    return 1;
}

// ---- helpers ----

bool TSASTicketing::param(const char* name, TString* out) {
    // These helpers turn a null module into a plain false, so callers need no null check of their
    // own.
    return module_ && module_->ParamGet(TString(name), out);
}
bool TSASTicketing::paramNumber(const char* name, unsigned int* out) {
    return module_ && module_->ParamGet(TString(name), out);
}
bool TSASTicketing::setParam(const char* name, const char* value) {
    return module_ && module_->ParamSet(TString(name), TString(value), true, true);
}
bool TSASTicketing::equal(const char* name, const char* value) {
    return module_ && module_->ParamEqual(TString(name), TString(value));
}
TString TSASTicketing::text(const TString& field) {
    // Fields are read and written under textLock, so a reader on another thread gets a whole copy
    // and never a string half rewritten.
    std::lock_guard<std::recursive_mutex> lock(textLock);
    return TString(field.c_str());
}
void TSASTicketing::setText(TString& field, const char* value) {
    std::lock_guard<std::recursive_mutex> lock(textLock);
    field.SetValue(value);
}

std::string TSASTicketing::Masked(const char* number) {
    std::string n = number ? number : "";
    // Only the last four characters stay visible, behind twelve asterisks: "1234567890123456"
    // gives "************3456", "12" gives "************12", and null gives twelve asterisks.
    std::string last = n.size() > 4 ? n.substr(n.size() - 4) : n;
    return std::string(12, '*') + last;
}

// ---- validation kind ----

int TSASTicketing::IsSystemValidation() {
    return sasticket::IsSystemValidation(module_) ? 1 : 0;
}
int TSASTicketing::IsSecureEnhancedValidation() {
    return sasticket::IsSecureEnhancedValidation(module_) ? 1 : 0;
}
int TSASTicketing::IsSecureEnhancedOrSystemValidation() {
    return IsSecureEnhancedValidation() || IsSystemValidation();
}
int TSASTicketing::IsValidationConfigurationSet() {
    return sasticket::IsValidationConfigurationSet(module_) ? 1 : 0;
}
int TSASTicketing::PrinterAvailable() {
    // A printer alone is not enough: ticket-out must be on, and the machine needs system
    // validation or secure enhanced validation whose configuration the host has set.
    return module_ && module_->IsTicketCanPrint() && TicketOutEnabled() &&
           (IsSystemValidation() || (IsSecureEnhancedValidation() && IsValidationConfigurationSet()));
}

int TSASTicketing::SetMachineValidationIDAndSeqNum(int id, int seq) {
    return sasticket::SetMachineValidationIDAndSeqNum(module_, id, seq);
}

int TSASTicketing::GetValidationID() {
    return sasticket::GetValidationID(module_);
}

unsigned int TSASTicketing::GetSeqNum() {
    return sasticket::GetSeqNum(module_);
}

int TSASTicketing::CancelValidationConfiguration() {
    // Only a machine in secure enhanced or system validation has host-set configuration to drop;
    // the others get 0 and no change.
    if (!IsSecureEnhancedOrSystemValidation())
        return 0;
    // The host-sent expirations are cleared, the ticket expiration falls back to 30 days, the host
    // ID to 0, and the printed location and address lines are emptied.
    setParam("RESTRICTED_EXPIRATION_7B", "");
    setParam("EXPIRATION_7B", "");
    setParam("HOST_ID", "0");
    setParam("TICKET_EXPIRATION", "30");
    setParam("TICKET_LOCATION", "");
    setParam("TICKET_ADDRESS_1", "");
    setParam("TICKET_ADDRESS_2", "");
    return 1;
}

// ---- validation numbers ----

unsigned short TSASTicketing::Crc_CCITT_SAS(unsigned short seed, const unsigned char* data, short n) {
    // A zero or negative length leaves the seed as it is, so the CRC routine never sees an empty
    // buffer.
    if (n <= 0)
        return seed;
    return TSASPoll::CcittCrc(data, n, seed);
}

void TSASTicketing::binaryToBCD(unsigned long value, unsigned char* out, short n) {
    // Digits are stored least significant first, and the value is cut to n digits (capped at 255).
    // 305 with n = 4 gives 5,0,3,0; digits above the value's length come out 0.
    for (int i = 0; i < n && i < 255; i++) {
        out[i] = static_cast<unsigned char>(value % 10);
        value /= 10;
    }
}

namespace {
// Steps 3 to 8 of the secure enhanced algorithm: 16 digits, least significant first.
void enhancedDigits(unsigned int id, unsigned int seq, unsigned char* d) {
    // The low three bytes of the ID and the sequence number feed the algorithm; higher bytes are
    // ignored.
    unsigned char id0 = id & 0xFF, id1 = (id >> 8) & 0xFF, id2 = (id >> 16) & 0xFF;
    unsigned char s0 = seq & 0xFF, s1 = (seq >> 8) & 0xFF, s2 = (seq >> 16) & 0xFF;
    unsigned char a[6] = {s0,
                          s1,
                          static_cast<unsigned char>(s0 ^ s2),
                          static_cast<unsigned char>(s1 ^ id0),
                          static_cast<unsigned char>(s0 ^ id1),
                          static_cast<unsigned char>(s1 ^ id2)};
    unsigned char b[6];
    for (int k = 0; k < 3; k++) {
        // Each pair of a-bytes gets its own CRC from seed 0, giving three 16-bit values whose
        // bytes fill b low byte first.
        unsigned short c = TSASTicketing::Crc_CCITT_SAS(0, a + 2 * k, 2);
        b[2 * k] = c & 0xFF;
        b[2 * k + 1] = c >> 8;
    }
    // Each half is a 24-bit number, at most 16777215, so it always fits in 8 decimal digits with a
    // top digit of 0 or 1.
    unsigned long n1 = static_cast<unsigned long>(b[2]) << 16 | static_cast<unsigned long>(b[1]) << 8 | b[0];
    unsigned long n2 = static_cast<unsigned long>(b[5]) << 16 | static_cast<unsigned long>(b[4]) << 8 | b[3];
    TSASTicketing::binaryToBCD(n1, d, 8);
    TSASTicketing::binaryToBCD(n2, d + 8, 8);
    for (int half = 0; half < 2; half++) {
        int sum = 0;
        for (int k = 0; k < 8; k++)
            sum += d[half * 8 + k];
        // The top digit of each half is ORed with twice the digit sum mod 5 (0, 2, 4, 6 or 8).
        // Because that digit is only 0 or 1, the result stays a digit no higher than 9. Example: a
        // sum of 37 gives 2 × 2 = 4, so a top digit of 1 becomes 5.
        d[half * 8 + 7] = static_cast<unsigned char>(d[half * 8 + 7] | (sum % 5) * 2);
    }
}
}  // namespace

int TSASTicketing::CalcValidationNumber(unsigned char* digits) {
    unsigned int id = 0, seq = 0;
    if (!paramNumber("MACHINE_VALIDATION_ID", &id) || !paramNumber("VALIDATION_SEQ_NUM", &seq) ||
        !IsValidationConfigurationSet())
        return 0;
    // The next sequence number is stored before the digits are computed, so every successful call
    // uses up a number even when the digit check then fails. If the store fails, no number is
    // produced.
    unsigned int s = seq + 1;
    char v[16];
    snprintf(v, sizeof v, "%u", s);
    if (!setParam("VALIDATION_SEQ_NUM", v))
        return 0;
    // The digits come from the incremented number, while the error log prints the value read
    // before incrementing.
    enhancedDigits(id, s, digits);
    if (!IsValidationNumberValid(digits)) {
        WriteLog(1029, 0,
                 "ERROR: Calculated validation number not valid (used seeds for calculation: machine val id = %d, seq. "
                 "num = %d).",
                 static_cast<int>(id), static_cast<int>(seq));
        return 0;
    }
    return 1;
}

int TSASTicketing::GetEnhancedValidationNumber(unsigned int id, unsigned int seq, TString* out) {
    if (!out)
        return 0;
    unsigned char d[16];
    // Unlike CalcValidationNumber, this reads and stores no parameter; it only turns the given
    // pair into 16 characters, most significant digit first.
    enhancedDigits(id, seq, d);
    char t[17];
    for (int k = 0; k < 16; k++)
        t[k] = static_cast<char>('0' + d[15 - k]);
    t[16] = 0;
    out->SetValue(t);
    return 1;
}

int TSASTicketing::IsValidationNumberValid(const unsigned char* digits) {
    for (int k = 0; k < 16; k++)
        if (digits[k] > 9)
            return 0;
    return 1;
}

int TSASTicketing::IsValidationNumberValid(TString text) {
    // The text form must be exactly 18 ASCII digits; any other length or character gives 0.
    if (text.Length != 18)
        return 0;
    for (int k = 0; k < 18; k++)
        if (text.c_str()[k] < '0' || text.c_str()[k] > '9')
            return 0;
    return 1;
}

int TSASTicketing::GetSystemValidationNumber(int cashable, int restricted) {
    if (cashable < 0 || restricted < 0 || !module_)
        return 0;
    unsigned int u = 1;
    // Credits become an amount in base units: 25 credits with a base unit of 5 send "125".
    if (module_->BaseAccountUnitGet(&u) != 1)
        return 0;
    // Both stored numbers are cleared first, so a failed request can never leave an earlier
    // ticket's number to be printed again.
    if (!setParam("VALIDATION_NUMBER_FOR_CASHABLE", "") || !setParam("VALIDATION_NUMBER_FOR_PROMOTIONAL", ""))
        return 0;
    TSASTicketState& s = state();
    struct Request {
        int credits, kind;
        const char* key;
    } requests[2] = {{cashable, 0, "VALIDATION_NUMBER_FOR_CASHABLE"},
                     {restricted, 1, "VALIDATION_NUMBER_FOR_PROMOTIONAL"}};
    for (const Request& r : requests) {
        if (r.credits <= 0)
            continue;
        // Status is reset before the amount and kind are written and set to 1 only after exception
        // 0x57 is queued, so an old answer cannot be taken for this request.
        s.sysValStatus = 0;
        {
            std::lock_guard<std::mutex> lock(s.lock);
            s.sysValAmount.Format("%d", static_cast<int>(static_cast<unsigned int>(r.credits) * u));
        }
        s.sysValKind = r.kind;
        uint32_t t = velmo::GetTicks();
        module_->SASExceptionAdd(0x57, TString(""));
        s.sysValStatus = 1;
        for (;;) {
            uint32_t now = velmo::GetTicks();
            // If the tick counter wraps, the start time moves to now, so the 10 s window restarts
            // instead of ending at once.
            if (now < t)
                t = now;
            // The caller blocks here until the host answers, 10 s pass or stop_ is raised, so
            // Close can end a wait in progress.
            if (now - t > 10000 || stop_.load()) {
                WriteLog(1025, 0, "WARNING: SYSTEM validation number not received within 10 seconds.");
                return 0;
            }
            int st = s.sysValStatus.load();
            // Status 3 or 4 ends the request with 0; only 5 leads to a number being copied out.
            if (st == 3 || st == 4) {
                WriteLog(1025, 0, "WARNING: SYSTEM validation denied by host.");
                return 0;
            }
            if (st == 5) {
                TString id, number;
                {
                    std::lock_guard<std::mutex> lock(s.lock);
                    id.SetValue(s.sysValID.c_str());
                    number.SetValue(s.sysValNumber.c_str());
                }
                // The ID and number are copied under the state lock and stored afterwards. If
                // either store fails, the loop keeps polling until the timeout.
                if (setParam("VALIDATION_SYSTEM_ID", id.c_str()) && setParam(r.key, number.c_str()))
                    break;
            }
            velmo::Delay(800);
            // While the host has still not answered (status 1), exception 0x57 is raised again
            // about every 800 ms.
            if (s.sysValStatus.load() == 1)
                module_->SASExceptionAdd(0x57, TString(""));
        }
    }
    return 1;
}

int TSASTicketing::GetValidationNumber(unsigned char* digits, unsigned char* systemId, TString type) {
    // The system ID is zeroed first, so every failure path leaves it at 0.
    systemId[0] = systemId[1] = 0;
    if (IsSecureEnhancedValidation())
        return CalcValidationNumber(digits);
    if (!IsSystemValidation())
        return 0;
    TString id, number;
    if (!param("VALIDATION_SYSTEM_ID", &id))
        id.SetValue("00");
    // Only the type "PLAYABLE ONLY" selects the promotional number; every other type uses the
    // cashable one.
    if (!param(type == "PLAYABLE ONLY" ? "VALIDATION_NUMBER_FOR_PROMOTIONAL" : "VALIDATION_NUMBER_FOR_CASHABLE",
               &number))
        number.SetValue("");
    if (number.Length != 16)
        return 0;
    // The host's system ID is two digits; anything else would print a
    // number the host cannot match.
    if (id.Length != 2 || id.c_str()[0] < '0' || id.c_str()[0] > '9' || id.c_str()[1] < '0' || id.c_str()[1] > '9') {
        WriteLog(1029, 0, "VALIDATION_SYSTEM_ID (%s) is not two digits: no validation number", id.c_str());
        return 0;
    }
    for (int k = 0; k < 16; k++) {
        char c = number.c_str()[k];
        if (c < '0' || c > '9')
            return 0;
    }
    // The ID is stored reversed like the digits: "07" gives systemId[1] = 0 and systemId[0] = 7.
    // The number "1234…" likewise puts 1 in digits[15].
    systemId[1] = static_cast<unsigned char>(id.c_str()[0] - '0');
    systemId[0] = static_cast<unsigned char>(id.c_str()[1] - '0');
    for (int k = 0; k < 16; k++)
        digits[15 - k] = static_cast<unsigned char>(number.c_str()[k] - '0');
    return 1;
}

// ---- validation records ----

void TSASTicketing::InitValidationBuffer() {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    memset(valRecords, 0, sizeof valRecords);
    for (int i = 0; i < kRecords; i++) {
        // Record numbers are 1-based slot positions, and every slot starts as read, so an
        // initialised buffer counts as empty.
        valRecords[i].recNumber = static_cast<uint8_t>(i + 1);
        valRecords[i].bRead = 1;
    }
    // The reset is written persistently, so the next load finds well-formed records.
    FromBufferToMirror(1);
}

int TSASTicketing::FromBufferToMirror(int persistent) {
    if (!module_)
        return 0;
    for (int i = 0; i < kRecords; i++) {
        TString key, hex;
        key.Format("VALIDATION_RECORD_%d", i);
        // Each record is stored as the hex of its raw bytes under VALIDATION_RECORD_<slot>.
        // Writing stops at the first parameter that fails, so later slots may keep older contents.
        hex.ToHex(reinterpret_cast<const char*>(&valRecords[i]), sizeof(structValidationRecord), 0);
        if (!module_->ParamSet(key, hex, persistent != 0, true))
            return 0;
    }
    return 1;
}

void TSASTicketing::FromMirrorToBuffer() {
    // The mirror is read only once per load; callers already hold mValRecMutex, which is
    // recursive.
    if (bMirrorLoaded == 1 || !module_)
        return;
    for (int i = 0; i < kRecords; i++) {
        TString key, hex;
        key.Format("VALIDATION_RECORD_%d", i);
        bool ok = module_->ParamGet(key, &hex) && hex.Length > 0;
        // A stored record that is not 84 hex digits is as good as missing.
        if (ok && hex.Length != 2 * static_cast<int>(sizeof(structValidationRecord))) {
            WriteLog(1029, 0, "Validation record %d is %d hex digits long, not 84: validation buffer reset", i,
                     hex.Length);
            ok = false;
        }
        for (int k = 0; ok && k < hex.Length; k++)
            if (!isxdigit(static_cast<unsigned char>(hex.c_str()[k]))) {
                WriteLog(1029, 0, "Validation record %d holds a character that is not a hex digit: buffer reset", i);
                ok = false;
            }
        // One bad record resets the whole buffer and returns without setting the loaded flag, so
        // the next call reloads the records just written.
        if (!ok) {
            InitValidationBuffer();
            return;
        }
        char* bytes = nullptr;
        hex.FromHex(&bytes);
        if (bytes)
            memcpy(&valRecords[i], bytes, sizeof(structValidationRecord));
        free(bytes);
    }
    bMirrorLoaded = 1;
}

int TSASTicketing::UnreadRecords() {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    int n = 0;
    for (const auto& r : valRecords)
        if (r.bRead == 0)
            n++;
    return n;
}

int TSASTicketing::IsValidationBufferEmpty() {
    return UnreadRecords() == 0 ? 1 : 0;
}

int TSASTicketing::IsValidationBufferFull() {
    return UnreadRecords() == kRecords ? 1 : 0;
}

int TSASTicketing::GetFirstUnread() {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    int p = -1;
    for (int i = 0; i < kRecords; i++)
        if (valRecords[i].bRead == 0)
            p = i;
    return p;
}

int TSASTicketing::GetCurrentRecordPos() {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    int c = -1;
    for (int i = 0; i < kRecords; i++)
        if (valRecords[i].bCurrent == 1)
            c = i;
    // With several slots marked current, the highest index wins.
    if (c >= 0)
        return c;
    int p = GetFirstUnread();
    // With no current slot and nothing unread, slot 0 is used.
    if (p == -1)
        return 0;
    valRecords[p].bCurrent = 1;
    // A newly chosen current slot is written to the mirror without persistence (flag 0).
    FromBufferToMirror(0);
    return p;
}

int TSASTicketing::GetFirstReadRightOfCurrent() {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    int c = GetCurrentRecordPos();
    // At most 30 slots after the current one are scanned, wrapping with %. If none of them is
    // read, 0 is returned.
    for (int i = c + 1; i <= c + 30; i++)
        if (valRecords[i % kRecords].bRead == 1)
            return i % kRecords;
    return 0;
}

int TSASTicketing::MarkValRecAsRead(int s, bool force) {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    if (s < 0 || s >= kRecords)
        return 0;
    // Without force, only the current slot can be marked; any other gives 0.
    if (!force && s != GetCurrentRecordPos())
        return 0;
    // Only an unread slot moves the current marker, to the next slot with wrap-around: the last
    // slot passes it to slot 0. An already read slot still returns 1 and is written again.
    if (valRecords[s].bRead == 0) {
        valRecords[s].bRead = 1;
        for (auto& r : valRecords)
            r.bCurrent = 0;
        valRecords[(s + 1) % kRecords].bCurrent = 1;
    }
    FromBufferToMirror(1);
    return 1;
}

int TSASTicketing::GetOldestUnreadRecExceptionToIssue() {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    // The record type selects the exception: 0x00, 0x01 and 0x10 raise 0x3D, 0x40 raises 0x3E, and
    // any other type gives 0.
    switch (valRecords[GetCurrentRecordPos()].valType) {
        case 0x00:
        case 0x01:
        case 0x10:
            return 0x3D;
        case 0x40:
            return 0x3E;
        default:
            return 0;
    }
}

int TSASTicketing::AddValidationRecord(structValidationRecord rec) {
    // The full check is made before the lock is taken; a full buffer gives -1.
    if (IsValidationBufferFull()) {
        WriteLog(1029, 0, "ERROR: Adding validation record. Validation buffer full.");
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    int p = GetCurrentRecordPos();
    // If the current slot still holds an unread record, the new one goes to the first read slot to
    // its right, so the unread one is kept.
    if (valRecords[p].bRead == 0)
        p = GetFirstReadRightOfCurrent();
    if (IsValidationBufferEmpty())
        recExcTimer.Start(15000);
    structValidationRecord& slot = valRecords[p];
    slot.recNumber = static_cast<uint8_t>(p + 1);
    slot.bRead = 0;
    // Only the fields from valType onward come from rec. Everything before valType stays as the
    // slot had it, except recNumber and bRead, which are set just above.
    memcpy(&slot.valType, &rec.valType, sizeof(structValidationRecord) - offsetof(structValidationRecord, valType));
    if (FromBufferToMirror(1)) {
        tLastRecAdded = velmo::GetTicks();
        printf("Validation rec added %d\n", p);
        return p;
    }
    WriteLog(1029, 0, "ERROR: Adding validation record. Record could not be sent to server.");
    // If the mirror cannot be written, the slot is freed again in memory and -1 is returned.
    slot.bRead = 1;
    return -1;
}

int TSASTicketing::UnreadRecordMoreThan10Sec() {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    if (UnreadRecords() == 0)
        return 0;
    uint32_t t = tLastRecAdded;
    // A zero time (nothing added since Init) counts as old, so any unread record then reports 1.
    return (t == 0 || SASElapsed(t) > 10000) ? 1 : 0;
}

structValidationRecord TSASTicketing::Record(int slot) {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    structValidationRecord r{};
    // A slot out of range gives a zeroed record instead of failing.
    if (slot >= 0 && slot < kRecords)
        r = valRecords[slot];
    return r;
}

// ---- switches and expiration ----

int TSASTicketing::TicketOutEnabled() {
    return sasticket::TicketOutEnabled(module_) ? 1 : 0;
}
int TSASTicketing::TicketInEnabled() {
    return sasticket::TicketInEnabled(module_) ? 1 : 0;
}
int TSASTicketing::PromotionalTicketInEnabled() {
    return sasticket::PromotionalTicketInEnabled(module_) ? 1 : 0;
}
int TSASTicketing::PrintPromoTickets() {
    return sasticket::PrintPromoTickets(module_) ? 1 : 0;
}
int TSASTicketing::PrintHandPayReceipt() {
    return sasticket::PrintHandPayReceipt(module_) ? 1 : 0;
}
int TSASTicketing::ValidateHandPaysAndReceipts() {
    return sasticket::ValidateHandPaysAndReceipts(module_) ? 1 : 0;
}

int TSASTicketing::SetExpiration(int type, int days, unsigned char poll) {
    sasticket::SetExpiration(module_, type, days, poll);
    return 1;
}

int TSASTicketing::GetIntExpiration(int type) {
    return sasticket::GetIntExpiration(module_, type);
}

TString TSASTicketing::GetStrExpiration(int type) {
    TString p;
    param("PREV_RESTRICTED_EXPIRATION", &p);
    // For the restricted type, a non-empty PREV_RESTRICTED_EXPIRATION text is returned as it
    // stands; otherwise the day count is formatted.
    if (type == 0x01 && p.Length > 0)
        return p;
    TString out;
    out.Format("%d", GetIntExpiration(type));
    return out;
}

// ---- print queue ----

void TSASTicketing::addQueueItem(std::string& queue, unsigned int cents, const char* type) {
    // Items are "cents~type" joined by '#': adding 250 PLAYABLE ONLY to "500~CASHABLE" gives
    // "500~CASHABLE#250~PLAYABLE ONLY".
    if (!queue.empty())
        queue += "#";
    queue += std::to_string(cents) + "~" + type;
}

int TSASTicketing::AddTicketToValidate(unsigned int cents, TString type, int log) {
    // A zero amount is never queued.
    if (cents == 0 || !module_)
        return 0;
    // queueLock_ makes the read, append and write of TICKETS_TO_PRINT one step, so two callers
    // cannot drop each other's item.
    std::lock_guard<std::recursive_mutex> lock(queueLock_);
    TString q;
    if (!param("TICKETS_TO_PRINT", &q))
        return 0;
    std::string queue = q.c_str();
    addQueueItem(queue, cents, type.c_str());
    if (log)
        WriteLog(1025, 0, "Ticket type %s for %s has to be printed", type.c_str(),
                 module_->FormatToCurrency(cents, true).c_str());
    return setParam("TICKETS_TO_PRINT", queue.c_str()) ? 1 : 0;
}

namespace {
// nTicketsAll is the queue size first seen since the queue last emptied; it is shared across calls
// and guarded by nTicketsLock.
int nTicketsAll = 0;
std::mutex nTicketsLock;
}  // namespace

void GetPrintingTicketText(TSASModule* module, TString* out) {
    TString q;
    int n = 0;
    if (module && module->ParamGet(TString("TICKETS_TO_PRINT"), &q)) {
        TString field;
        // n counts how many times Subtract takes a '#'-separated field from the copy.
        while (q.Length > 0 && q.Subtract("#", &field))
            n++;
    }
    std::lock_guard<std::mutex> lock(nTicketsLock);
    if (n > 0 && nTicketsAll == 0)
        nTicketsAll = n;
    char progress[32] = "";
    if (nTicketsAll > 0)
        snprintf(progress, sizeof progress, "%d/%d", nTicketsAll - n + 1, nTicketsAll + 1);
    // An empty queue clears the total, so the next batch starts counting again.
    if (n == 0)
        nTicketsAll = 0;
    out->Format("Printing Ticket %s", progress);
}
