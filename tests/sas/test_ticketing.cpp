// The ticketing engine: validation numbers and the system validation
// handshake, the record ring and its mirror, the print queue, ticket events,
// the print stages and the redemption of inserted tickets.
#include <cstdio>
#include <cstring>
#include <set>

#include "TicketFixture.h"
#include "framework/Seams.h"

using Bytes = std::vector<uint8_t>;

namespace {
// The 16 digits are one per byte, least significant in d[0], so the string runs from d[15] down.
// Example: d[15] = 0 and d[0] = 2 give a string that starts with 0 and ends with 2.
std::string Digits(const unsigned char* d) {
    std::string s;
    for (int k = 15; k >= 0; k--)
        s += static_cast<char>('0' + d[k]);
    return s;
}

// A clock whose sleeps advance it and may act as the host meanwhile.
struct TickSeam {
    // An arbitrary start; tests only look at differences from it.
    uint32_t now = 100000;
    // The length of each sleep, in order. CreditCancelByTicket looks in it for a 5000 ms pause.
    std::vector<uint32_t> delays;
    // Runs after every sleep, outside the lock, so it may answer long polls, call Advance or read
    // the tick without deadlocking on the non-recursive mutex.
    std::function<void()> onDelay;
    std::mutex m;
    TickSeam() {
        // The code's tick reads now come from `now` instead of the system clock.
        velmo::SetTickSource([this] {
            std::lock_guard<std::mutex> l(m);
            return now;
        });
        // A sleep becomes an instant jump of `now` by its length, recorded in `delays`. The waits
        // and time-outs of the ticketing code therefore take no real time.
        velmo::SetDelayHook([this](uint32_t ms) {
            {
                std::lock_guard<std::mutex> l(m);
                now += ms;
                delays.push_back(ms);
            }
            if (onDelay)
                onDelay();
        });
    }
    // Puts the real clock and sleep back. A TickSeam lives for one scope, so tests in a loop make
    // a new one in each pass.
    ~TickSeam() {
        velmo::ResetTickSource();
        velmo::ResetDelayHook();
    }
    // Moves time forward without a sleep, for time-outs checked between turns.
    void Advance(uint32_t ms) {
        std::lock_guard<std::mutex> l(m);
        now += ms;
    }
};

// Gives an empty string when the file cannot be opened. The stop test relies on that: an empty
// result means the journal was absent.
std::string apptest_read(const std::string& path) {
    std::string out;
    if (FILE* f = fopen(path.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}
// Replaces the whole file. A failed open writes nothing and reports nothing.
void apptest_write(const std::string& path, const std::string& text) {
    if (FILE* f = fopen(path.c_str(), "w")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

// Adds the enhanced set-up and record helpers to the ticket fixture's module, channel, `tk` engine
// and parameter access.
struct Ticketing : TicketTest {
    // Stores what an enhanced validation set-up from the host leaves behind. The defaults of ID 1
    // and sequence 0 make the first ticket's bar 000169370485315032, as the print tests expect.
    void Configure(unsigned id = 1, unsigned seq = 0) {
        Set("MACHINE_VALIDATION_ID", std::to_string(id));
        Set("VALIDATION_SEQ_NUM", std::to_string(seq));
        Set("VALIDATION_CONF_SET", "1");
    }
    // The amount goes in as five BCD bytes. Example: "1250" becomes {0, 0, 0, 0x12, 0x50}, as the
    // ring test reads back from the 0x4D answer.
    structValidationRecord Rec(uint8_t type, const char* amount) {
        structValidationRecord r{};
        r.valType = type;
        StrToBCD(TString(amount), r.valAmount, 5);
        return r;
    }
};
}  // namespace

// ---- validation numbers ----

TEST_F(Ticketing, EnhancedNumbersFollowTheHostsIdAndSequence) {
    // ID 1 and sequence 0: each issued number moves VALIDATION_SEQ_NUM on by one.
    Configure(1, 0);
    unsigned char d[16], sys[2] = {9, 9};
    ASSERT_EQ(tk->GetValidationNumber(d, sys, TString("CASHOUT TICKET")), 1);
    EXPECT_EQ(Digits(d), "0169370485315032");
    // Under enhanced validation both system ID bytes are cleared; they are preset to 9 only to
    // show the overwrite.
    EXPECT_EQ(sys[0] + sys[1], 0);
    EXPECT_EQ(P("VALIDATION_SEQ_NUM"), "1");
    ASSERT_EQ(tk->GetValidationNumber(d, sys, TString("CASHOUT TICKET")), 1);
    EXPECT_EQ(Digits(d), "6338742623748784");
    TString text;
    // The first issued number is the same as the one for seeds 1 and 1.
    ASSERT_EQ(tk->GetEnhancedValidationNumber(1, 1, &text), 1);
    EXPECT_STREQ(text.c_str(), "0169370485315032");
    EXPECT_EQ(P("VALIDATION_SEQ_NUM"), "2") << "computing a number for given seeds uses no sequence number";

    // Only the three low bytes of the sequence number enter the number.
    Configure(1, 16777215);
    // CalcValidationNumber also advances the stored sequence, here past 16777215 to 16777216.
    ASSERT_EQ(tk->CalcValidationNumber(d), 1);
    EXPECT_EQ(P("VALIDATION_SEQ_NUM"), "16777216");
    EXPECT_EQ(Digits(d), "6000001728978432");
}

// Each row is a set-up that cannot give a number. The call must return 0 and must not use up the
// sequence number 5.
TEST_F(Ticketing, NoNumberWithoutAUsableConfiguration) {
    unsigned char d[16], sys[2];
    struct Case {
        const char* type;
        const char* conf;
        const char* systemId;
        const char* number;
    } cases[] = {
        {"ENHANCED", "0", "00", ""},                  // host never sent long poll 4C
        {"", "1", "00", "1234567890123456"},          // neither validation kind
        {"STANDARD", "1", "00", "1234567890123456"},  // not a kind of this terminal
        {"SYSTEM", "1", "12", "123456789012345"},     // 15 digits
        {"SYSTEM", "1", "12", "12345678901234567"},   // 17 digits
        {"SYSTEM", "1", "1", "1234567890123456"},     // one-digit system ID
        {"SYSTEM", "1", "1x", "1234567890123456"},    // not digits
    };
    // The same parameters are written for every row, so each row differs only in its four fields.
    for (const Case& c : cases) {
        Set("TICKET_VALIDATION_TYPE", c.type);
        Set("MACHINE_VALIDATION_ID", "1");
        Set("VALIDATION_SEQ_NUM", "5");
        Set("VALIDATION_CONF_SET", c.conf);
        Set("VALIDATION_SYSTEM_ID", c.systemId);
        Set("VALIDATION_NUMBER_FOR_CASHABLE", c.number);
        EXPECT_EQ(tk->GetValidationNumber(d, sys, TString("CASHOUT TICKET")), 0) << c.type << " " << c.number;
        EXPECT_EQ(P("VALIDATION_SEQ_NUM"), "5");
    }
    // Only exactly 18 digits are valid: 17 digits fail, and so does 17 digits with a trailing
    // space.
    EXPECT_EQ(TSASTicketing::IsValidationNumberValid(TString("123456789012345678")), 1);
    EXPECT_EQ(TSASTicketing::IsValidationNumberValid(TString("12345678901234567")), 0);
    EXPECT_EQ(TSASTicketing::IsValidationNumberValid(TString("12345678901234567 ")), 0);
}

// Under SYSTEM the 16 digits come from the stored number for the ticket's kind, and the two system
// ID digits go into sys.
TEST_F(Ticketing, SystemNumbersComeFromTheHostPerKind) {
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    Set("VALIDATION_SYSTEM_ID", "12");
    Set("VALIDATION_NUMBER_FOR_CASHABLE", "1234567890123456");
    Set("VALIDATION_NUMBER_FOR_PROMOTIONAL", "6543210987654321");
    unsigned char d[16], sys[2];
    ASSERT_EQ(tk->GetValidationNumber(d, sys, TString("CASHOUT TICKET")), 1);
    EXPECT_EQ(Digits(d), "1234567890123456");
    // "12" is split one digit per byte, the low digit in sys[0]: sys[1] = 1, sys[0] = 2.
    EXPECT_EQ(sys[1], 1);
    EXPECT_EQ(sys[0], 2);
    // A PLAYABLE ONLY ticket takes the promotional number, not the cashable one.
    ASSERT_EQ(tk->GetValidationNumber(d, sys, TString("PLAYABLE ONLY")), 1);
    EXPECT_EQ(Digits(d), "6543210987654321");
}

TEST_F(Ticketing, SystemValidationHandshakeOverLongPolls57And58) {
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    // Unit 100, set before the request whose bytes are checked below.
    module->BaseAccountUnitSet(100);
    TickSeam clock;
    Bytes pending, received;
    // Acts as the host on the first sleep inside GetSystemValidationNumber. It reads the pending
    // request with long poll 57, then sends 58 with system ID 0x12 and the eight number bytes. The
    // empty check makes it answer only once.
    clock.onDelay = [&] {
        if (pending.empty()) {
            pending = Answer({1, 0x57});
            received = Answer({1, 0x58, 0x12, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
        }
    };
    // The 57 answer carries the first argument, 5, at byte 6.
    ASSERT_EQ(tk->GetSystemValidationNumber(5, 0), 1);
    ASSERT_GE(pending.size(), 9u);
    EXPECT_EQ(Bytes(pending.begin(), pending.begin() + 8), (Bytes{1, 0x57, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00}));
    EXPECT_EQ(Bytes(received.begin(), received.begin() + 3), (Bytes{1, 0x58, 0x00}));
    // The 58 answer is stored per kind: the system ID, the cashable number, and no promotional
    // number.
    EXPECT_EQ(P("VALIDATION_SYSTEM_ID"), "12");
    EXPECT_EQ(P("VALIDATION_NUMBER_FOR_CASHABLE"), "1122334455667788");
    EXPECT_EQ(P("VALIDATION_NUMBER_FOR_PROMOTIONAL"), "");
    EXPECT_GE(module->Count(0x57), 1);

    // 58 while nothing waits: refused with 0x80.
    St().sysValStatus = 0;
    EXPECT_EQ(Answer({1, 0x58, 0x12, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})[2], 0x80);
}

// The first scope has no host. The request keeps being raised while the seam's clock runs past 10
// s, and the wait ends with a warning.
TEST_F(Ticketing, SystemValidationGivesUpAfterTenSecondsOrWhenDenied) {
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    {
        TickSeam clock;
        uint32_t start = clock.now;
        EXPECT_EQ(tk->GetSystemValidationNumber(3, 0), 0);
        // The give-up lands between 10000 and 10800 ms of seam time, so it is bounded by the
        // sleeps it takes.
        EXPECT_GT(clock.now - start, 10000u);
        EXPECT_LE(clock.now - start, 10800u);
        EXPECT_GE(module->Count(0x57), 10) << "the request is raised again while the host does not read it";
        EXPECT_TRUE(Logged("WARNING: SYSTEM validation number not received within 10 seconds."));
    }
    {
        TickSeam clock;
        // A 58 with system ID 0x00 ends the wait as denied, and sysValStatus is left at 4.
        clock.onDelay = [&] { Answer({1, 0x58, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}); };
        EXPECT_EQ(tk->GetSystemValidationNumber(0, 4), 0);
        EXPECT_EQ(St().sysValStatus.load(), 4);
        EXPECT_TRUE(Logged("WARNING: SYSTEM validation denied by host."));
    }
    // The seam is gone here. With a stored cashable number the call returns 1, raises nothing, and
    // clears that number, so the next ticket cannot get it again.
    module->ClearExceptions();
    Set("VALIDATION_NUMBER_FOR_CASHABLE", "1234567890123456");
    EXPECT_EQ(tk->GetSystemValidationNumber(0, 0), 1);
    EXPECT_EQ(P("VALIDATION_NUMBER_FOR_CASHABLE"), "") << "an earlier number is never reused";
    EXPECT_TRUE(module->Exceptions().empty());
}

// ---- validation records ----

TEST_F(Ticketing, RingWalksThroughAllSlotsAsTheHostAcknowledges) {
    // A fresh ring has 31 slots, each mirrored in VALIDATION_RECORD_i as 84 hex digits. Each
    // starts with its record number (slot + 1) and the free flag 01.
    EXPECT_EQ(tk->UnreadRecords(), 0);
    for (int i = 0; i < 31; i++) {
        std::string hex = P(("VALIDATION_RECORD_" + std::to_string(i)).c_str());
        ASSERT_EQ(hex.size(), 84u);
        char head[8];
        snprintf(head, sizeof head, "%02x01", i + 1);
        EXPECT_EQ(hex.substr(0, 4), head) << "record number, free";
    }
    // An empty ring reports position 0 but marks no slot as current.
    EXPECT_EQ(tk->GetCurrentRecordPos(), 0);
    EXPECT_EQ(tk->Record(0).bCurrent, 0) << "an empty ring marks no slot";
    // On an empty ring, asking for 0x00 and for 0x20 gives the same 35-byte answer.
    EXPECT_EQ(Answer({1, 0x4D, 0x00}), (Bytes(Answer({1, 0x4D, 0x20}))));
    EXPECT_EQ(Answer({1, 0x4D, 0x00}).size(), 35u);

    // The return value is the slot used. The first record arms the 15000 ms record timer.
    EXPECT_EQ(tk->AddValidationRecord(Rec(0x00, "1250")), 0);
    EXPECT_EQ(tk->recExcTimer.interval, 15000u);
    EXPECT_EQ(tk->AddValidationRecord(Rec(0x01, "300")), 1);
    EXPECT_EQ(tk->AddValidationRecord(Rec(0x10, "2000")), 2);
    Bytes a = Answer({1, 0x4D, 0x00});
    ASSERT_EQ(a.size(), 35u);
    EXPECT_EQ(a[2], 0x00);  // type
    EXPECT_EQ(a[3], 1);     // record number
    EXPECT_EQ(Bytes(a.begin() + 19, a.begin() + 24), (Bytes{0, 0, 0, 0x12, 0x50}));
    // Slot 2 holds an unread record but is not current, so it cannot be marked.
    EXPECT_EQ(tk->MarkValRecAsRead(2, false), 0) << "only the current record is acknowledged";
    // Acknowledging the 0x4D just answered marks the current record read and moves on: three
    // unread records become two.
    Ack(0x4D);
    EXPECT_EQ(tk->UnreadRecords(), 2);
    a = Answer({1, 0x4D, 0x00});
    EXPECT_EQ(a[3], 2);
    EXPECT_EQ(a[2], 0x01);
    // A read by record number neither requires nor marks the record unread: 0x03 gives record 3,
    // and 0x01 the already read record 1.
    EXPECT_EQ(Answer({1, 0x4D, 0x03})[3], 3) << "a slot asked by number, read or not";
    EXPECT_EQ(Answer({1, 0x4D, 0x01})[3], 1);
    Ack(0x4D);  // the 0x01 read marks nothing
    EXPECT_EQ(tk->UnreadRecords(), 2);
    Answer({1, 0x4D, 0x00});
    Ack(0x4D);
    Answer({1, 0x4D, 0x00});
    Ack(0x4D);
    EXPECT_EQ(tk->UnreadRecords(), 0);

    // Fill the rest of the ring and read it all: the current mark wraps from slot 30 to 0.
    for (int i = 0; i < 31; i++)
        ASSERT_EQ(tk->AddValidationRecord(Rec(0x00, "100")), (3 + i) % 31);
    // The 31 new records take slots 3 to 30 and then wrap to 0, 1 and 2. Example: i = 28 gives (3
    // + 28) % 31 = 0. A 32nd unread record is refused with -1.
    EXPECT_EQ(tk->IsValidationBufferFull(), 1);
    EXPECT_EQ(tk->AddValidationRecord(Rec(0x00, "100")), -1);
    EXPECT_TRUE(Logged("ERROR: Adding validation record. Validation buffer full."));
    // The host reads them in the order they were added, from slot 3 round to slot 2. Each answer
    // carries record number slot + 1.
    for (int i = 0; i < 31; i++) {
        a = Answer({1, 0x4D, 0x00});
        ASSERT_EQ(a[3], (3 + i) % 31 + 1);
        Ack(0x4D);
    }
    EXPECT_EQ(tk->IsValidationBufferEmpty(), 1);
    // After everything is read, the current position is back at slot 3, where the ring started
    // this round.
    EXPECT_EQ(tk->GetCurrentRecordPos(), 3);
}

// A ring of 31 unread records raises a tilt on each WorkTurn. Requests() collects them into
// `tilts`.
TEST_F(Ticketing, FullRingRaisesTheTiltOnEveryTurn) {
    for (int i = 0; i < 31; i++)
        tk->AddValidationRecord(Rec(0x00, "100"));
    tk->WorkTurn();
    tk->WorkTurn();
    Requests();
    EXPECT_EQ(tilts.load(), 2);
    // With a record marked for printing and the printer not ready, a full ring raises no tilt.
    Set("TICKET_REC_TO_PRINT", "4");
    module->SetTicketCanPrint(false);
    tk->WorkTurn();
    Requests();
    EXPECT_EQ(tilts.load(), 2) << "no tilt while a ticket waits between the stages";
}

// A new TSASTicketing over the same module reloads the ring from its VALIDATION_RECORD_i mirrors.
TEST_F(Ticketing, RecordsSurviveARestartAndABadMirrorResetsTheRing) {
    tk->AddValidationRecord(Rec(0x00, "1250"));
    tk->AddValidationRecord(Rec(0x01, "300"));
    {
        // Upper-case digits load the same bytes.
        std::string hex = P("VALIDATION_RECORD_1");
        // Upper-case hex in one mirror must load the same record bytes as the lower-case original.
        for (char& c : hex)
            c = static_cast<char>(toupper(c));
        Set("VALIDATION_RECORD_1", hex);
        TSASTicketing again(module, channel.get(), false);
        EXPECT_EQ(again.UnreadRecords(), 2);
        structValidationRecord a = again.Record(1), b = tk->Record(1);
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    }
    std::string hex = P("VALIDATION_RECORD_7");
    // Two digits short in one slot make the whole mirror unusable. The ring comes up empty, slot 7
    // is rewritten at 84 digits, and the bad length is logged.
    Set("VALIDATION_RECORD_7", hex.substr(0, 82));
    TSASTicketing again(module, channel.get(), false);
    EXPECT_EQ(again.UnreadRecords(), 0);
    EXPECT_EQ(P("VALIDATION_RECORD_7").size(), 84u);
    EXPECT_TRUE(Logged("Validation record 7 is 82 hex digits long"));
}

// ---- print queue and events ----

TEST_F(Ticketing, PrintStartRemovesExactlyTheTicketItNames) {
    // The queue is a '#'-joined list of cents~kind items. "ticket print started" must remove only
    // the first item whose amount and kind both match. Example: 100 does not match 1100, and with
    // no match the queue stays as it is, but the answer is still ACK with a log line.
    struct Case {
        const char* queue;
        const char* cents;
        const char* kind;
        const char* after;
    } cases[] = {
        {"100~CASHOUT TICKET#50~PLAYABLE ONLY", "100", "CASHOUT TICKET", "50~PLAYABLE ONLY"},
        {"1100~CASHOUT TICKET#100~CASHOUT TICKET", "100", "CASHOUT TICKET", "1100~CASHOUT TICKET"},
        {"200~CASHOUT TICKET#100~CASHOUT TICKET#300~CASHOUT TICKET", "100", "CASHOUT TICKET",
         "200~CASHOUT TICKET#300~CASHOUT TICKET"},
        {"200~CASHOUT TICKET", "100", "CASHOUT TICKET", "200~CASHOUT TICKET"},
        {"100~CASHOUT TICKET", "100", "CASHOUT TICKET", ""},
    };
    for (const Case& c : cases) {
        Set("TICKETS_TO_PRINT", c.queue);
        TString a = tk->TicketEvent(TString("ticket print"), TString("started"), TString("************1234"),
                                    TString(c.cents), TString(""), TString(c.kind));
        EXPECT_STREQ(a.c_str(), "ACK");
        EXPECT_EQ(P("TICKETS_TO_PRINT"), c.after) << c.queue;
    }
    EXPECT_TRUE(Logged("is not in the tickets_to_print list"));
    // An amount that is not all digits is refused with NACK.
    EXPECT_STREQ(tk->TicketEvent(TString("ticket print"), TString("started"), TString(""), TString("1x"), TString(""),
                                 TString("CASHOUT TICKET"))
                     .c_str(),
                 "NACK");
}

TEST_F(Ticketing, AMalformedHeadItemIsDroppedAlone) {
    Set("TICKETS_TO_PRINT", "garbage#100~CASHOUT TICKET");
    module->SetTicketCanPrint(true);
    // Only the unreadable head item is dropped; the valid item behind it stays.
    tk->WorkTurn();
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "100~CASHOUT TICKET");
    EXPECT_TRUE(Logged("Print queue item (garbage) has no amount or kind"));
    // A zero amount queues nothing and returns 0. 70 cents is appended as one item and logged as
    // 0.70 EUR.
    EXPECT_EQ(tk->AddTicketToValidate(0, TString("CASHOUT TICKET"), 1), 0);
    EXPECT_EQ(tk->AddTicketToValidate(70, TString("PLAYABLE ONLY"), 1), 1);
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "100~CASHOUT TICKET#70~PLAYABLE ONLY");
    EXPECT_TRUE(Logged("Ticket type PLAYABLE ONLY for 0.70 EUR has to be printed"));
}

// Each row: the cash-out in cents, the unit, the restricted credit, TICKET_PROMO_PRINT,
// TICKET_OUT_LIMIT, the expected answer, the credit left in cents, the queue expected without
// tags, and the tickets metered. Example row 2: 1000 with 300 restricted and promo printing splits
// into 700 cashable and 300 playable, two tickets.
TEST_F(Ticketing, CreditCancelByTicket) {
    struct Case {
        const char* cents;
        unsigned unit, restricted;
        const char* promo;
        const char* limit;
        const char* answer;
        long long creditLeft;
        const char* queue;
        unsigned long long ticketsOut;
    } cases[] = {
        {"1000", 1, 0, "1", "0", "ACK", 0, "1000~CASHOUT TICKET", 1},
        {"1000", 1, 300, "1", "0", "ACK", 0, "700~CASHOUT TICKET#300~PLAYABLE ONLY", 2},
        {"1000", 1, 300, "0", "0", "ACK", 300, "700~CASHOUT TICKET", 1},
        {"10001", 1, 0, "1", "100", "NACK", 10001, "", 0},
        {"10000", 1, 0, "1", "100", "ACK", 0, "10000~CASHOUT TICKET", 1},
        {"2000", 100, 0, "1", "0", "ACK", 0, "2000~CASHOUT TICKET", 1},
        {"12a", 1, 0, "1", "0", "NACK", 12, "", 0},
    };
    // Each row gets a fresh seam, an empty queue and zeroed ticket-out meters, so rows don't add
    // up.
    for (const Case& c : cases) {
        TickSeam clock;
        Set("TICKETS_TO_PRINT", "");
        Set("TICKET_PROMO_PRINT", c.promo);
        Set("TICKET_OUT_LIMIT", c.limit);
        module->BaseAccountUnitSet(c.unit);
        module->MeterCacheSet(METER_RESTRICTED_CREDIT, c.restricted);
        module->MeterCacheSet(METER_TICKET_OUT_QTY, 0);
        module->MeterCacheSet(METER_TICKET_OUT_CREDITS, 0);
        unsigned int cents = 0;
        TString(c.cents).GetUnsignedInt(&cents);
        // The fixture's credit starts at the amount in credits. Example: 2000 cents at unit 100 is
        // 20. For "12a" GetUnsignedInt gives 12, and the row expects those 12 to be left
        // untouched.
        credit = cents / c.unit;
        TString a = tk->TicketEvent(TString("credit cancel by ticket"), TString(""), TString(""), TString(c.cents),
                                    TString(""), TString(""));
        EXPECT_STREQ(a.c_str(), c.answer) << c.cents;
        EXPECT_EQ(credit.load(), c.creditLeft / c.unit) << c.cents;
        int tags = 0;
        // The expected queue is compared with its cash-out tags taken out, and the tag count must
        // equal the tickets metered.
        EXPECT_EQ(Untagged(P("TICKETS_TO_PRINT"), &tags), c.queue);
        EXPECT_EQ(tags, static_cast<int>(c.ticketsOut)) << "each ticket of a cash-out carries its tag";
        EXPECT_EQ(Meter(METER_TICKET_OUT_QTY), c.ticketsOut);
        // The credits that left, or 0 when no ticket was metered. Example row 3: promo off, 1000 -
        // 300 = 700 credits; the restricted 300 stays on credit.
        EXPECT_EQ(Meter(METER_TICKET_OUT_CREDITS), (cents / c.unit - c.creditLeft / c.unit) * (c.ticketsOut ? 1 : 0));
        bool paused = false;
        // Only the promo-off rows must show a 5000 ms sleep, and only those warn that restricted
        // validation is off.
        for (uint32_t d : clock.delays)
            paused |= d == 5000;
        EXPECT_EQ(paused, std::string(c.promo) == "0") << c.cents;
    }
    EXPECT_TRUE(Logged("SAS Warning: Restricted credit validation is disabled in configuration."));
}

// The module refuses to store TICKETS_TO_PRINT, so the cash-out cannot be queued. It is answered
// NACK, the 500 credits come back and nothing is metered.
TEST_F(Ticketing, CreditCancelThatCannotQueueGivesTheCreditBack) {
    credit = 500;
    module->refused.insert("TICKETS_TO_PRINT");
    TString a = tk->TicketEvent(TString("credit cancel by ticket"), TString(""), TString(""), TString("500"),
                                TString(""), TString(""));
    EXPECT_STREQ(a.c_str(), "NACK");
    EXPECT_EQ(credit.load(), 500);
    EXPECT_EQ(Meter(METER_TICKET_OUT_QTY), 0u);
    EXPECT_TRUE(Logged("could not be queued: credit given back"));
}

TEST_F(Ticketing, WorkerTakesAPendingTicketCashoutOnce) {
    module->BaseAccountUnitSet(100);
    credit = 10;
    // A pending ticket cash-out of 10 credits, taken by the worker even while the printer is not
    // ready.
    module->TICKETCashoutCreditsSet(10);
    module->SetTicketCanPrint(false);
    tk->WorkTurn();
    EXPECT_EQ(module->TICKETCashoutCreditsGet(), 0u);
    EXPECT_EQ(credit.load(), 0);
    // 10 credits at unit 100 are queued as a 1000-cent cashable ticket; the pending amount goes to
    // 0 and no hand-pay is asked.
    EXPECT_EQ(Untagged(P("TICKETS_TO_PRINT")), "1000~CASHOUT TICKET");
    Requests();
    EXPECT_EQ(handpays.load(), 0);

    // With the pay-out refused, two turns end in one hand-pay request. The credit stays at 7 and
    // the pending amount is still cleared.
    payOutRefused = true;
    credit = 7;
    module->TICKETCashoutCreditsSet(7);
    tk->WorkTurn();
    tk->WorkTurn();
    Requests();
    EXPECT_EQ(handpays.load(), 1);
    EXPECT_EQ(credit.load(), 7);
    EXPECT_EQ(module->TICKETCashoutCreditsGet(), 0u);
}

// The player's next cash-out asked for while the last one is paid (a note
// came in meanwhile) is paid on the worker's next turn, not wiped with the
// one paid.
TEST_F(Ticketing, ACashoutAskedForWhileTheLastIsPaidIsPaidNext) {
    module->BaseAccountUnitSet(100);
    credit = 10;
    module->TICKETCashoutCreditsSet(10);
    module->SetTicketCanPrint(false);
    // Runs inside the pay-out. A note adds 5 credits and asks for a new 5-credit cash-out while
    // the 10 are being paid.
    duringPayOut = [&] {
        credit += 5;
        module->TICKETCashoutCreditsSet(5);
    };
    // The first turn must leave the new 5 pending rather than zero it along with the paid 10.
    tk->WorkTurn();
    EXPECT_EQ(credit.load(), 5);
    // The second turn pays the 5 as a 500-cent ticket queued after the 1000-cent one.
    EXPECT_EQ(module->TICKETCashoutCreditsGet(), 5u) << "the second cash-out waits for the next turn";
    tk->WorkTurn();
    EXPECT_EQ(credit.load(), 0) << "the note's credit went out with the second cash-out";
    EXPECT_EQ(module->TICKETCashoutCreditsGet(), 0u);
    EXPECT_EQ(Untagged(P("TICKETS_TO_PRINT")), "1000~CASHOUT TICKET#500~CASHOUT TICKET");
    Requests();
    EXPECT_EQ(handpays.load(), 0);
}

TEST_F(Ticketing, TicketInFinishedCreditsAndQueuesTheRemainder) {
    module->BaseAccountUnitSet(100);
    TString a = tk->TicketEvent(TString("ticket in"), TString("finished"), TString("123456789012345678"),
                                TString("1050"), TString(""), TString("CASHOUT TICKET"));
    EXPECT_STREQ(a.c_str(), "ACK");
    // 1050 cents at unit 100 give 10 credits. The 50 that is not a whole credit is queued as a
    // cashable ticket and metered as ticket-out cents.
    EXPECT_EQ(credit.load(), 10);
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "50~CASHOUT TICKET");
    EXPECT_EQ(Meter(METER_CASHABLE_TICKET_OUT_CENTS), 50u);
    EXPECT_EQ(Meter(METER_CASHABLE_TICKET_IN_CENTS), 1050u);
    EXPECT_EQ(Meter(METER_TICKET_IN_CREDITS), 10u);
    // A ticket with no kind counts in the total ticket-in quantity but in no per-kind meter.
    tk->TicketEvent(TString("ticket in"), TString("finished"), TString("1"), TString("300"), TString(""), TString(""));
    EXPECT_EQ(Meter(METER_TICKET_IN_QTY), 2u);
    EXPECT_EQ(Meter(METER_CASHABLE_TICKET_IN_QTY), 1u) << "a ticket of no kind counts only in the totals";
    // No log line may hold the full 18-digit code; the finish line shows only its last four digits
    // behind twelve asterisks.
    std::vector<std::string> logs = Logs();
    bool masked = false;
    for (const std::string& l : logs) {
        EXPECT_EQ(l.find("123456789012345678"), std::string::npos) << l;
        masked |= l.find("Ticket in finish: 10.50 EUR ************5678") != std::string::npos;
    }
    EXPECT_TRUE(masked);
    // With the pay-in refused the event is NACK and the ticket-in count stays at 2.
    payInRefused = true;
    EXPECT_STREQ(tk->TicketEvent(TString("ticket in"), TString("finished"), TString("1"), TString("300"), TString(""),
                                 TString(""))
                     .c_str(),
                 "NACK");
    EXPECT_EQ(Meter(METER_TICKET_IN_QTY), 2u);
}

TEST_F(Ticketing, HandpayReceiptAndUnknownEvents) {
    module->BaseAccountUnitSet(100);
    // Validate handpay is accepted only for the HANDPAY RECEIPT kind.
    EXPECT_STREQ(tk->TicketEvent(TString("validate handpay"), TString(""), TString(""), TString("2000"), TString(""),
                                 TString("CASHOUT TICKET"))
                     .c_str(),
                 "NACK");
    EXPECT_STREQ(tk->TicketEvent(TString("validate handpay"), TString(""), TString(""), TString("2000"), TString(""),
                                 TString("HANDPAY RECEIPT"))
                     .c_str(),
                 "ACK");
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "2000~HANDPAY RECEIPT");
    EXPECT_EQ(Meter(METER_HANDPAY_RECEIPT_CENTS), 2000u);
    // 2000 cents at unit 100 are 20 credits on the ticket-out meter.
    EXPECT_EQ(Meter(METER_TICKET_OUT_CREDITS), 20u);
    // An unknown event is refused, and the AFT lock taken just before it is released.
    module->_AFTLock();
    EXPECT_STREQ(
        tk->TicketEvent(TString("jackpot"), TString(""), TString(""), TString("1"), TString(""), TString("")).c_str(),
        "NACK");
    EXPECT_FALSE(module->IsAFTLock());
}

// ---- printing ----

TEST_F(Ticketing, CashoutTicketIsRecordedThenPrintedWithAllFields) {
    // A fixed now, so the ticket's date and time can be checked. The test formats the same instant
    // with localtime_r, so the check holds in any time zone.
    velmo::SetNowSource([] { return static_cast<time_t>(1767225600 + 3600 * 12 + 34 * 60 + 56); });
    TickSeam clock;
    Configure(1, 0);
    Set("TICKETS_TO_PRINT", "1250~CASHOUT TICKET#300~CASHOUT TICKET");
    // The first turn records the head item in slot 0, marks it in TICKET_REC_TO_PRINT, removes it
    // from the queue and advances TICKET_NUMBER. The print itself waits for the next turn.
    tk->WorkTurn();
    EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "0");
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "300~CASHOUT TICKET");
    EXPECT_EQ(P("TICKET_NUMBER"), "1");
    EXPECT_TRUE(printed.empty()) << "the print stage runs on the next turn";
    structValidationRecord r = tk->Record(0);
    EXPECT_EQ(r.valType, 0x00);
    EXPECT_EQ(Bytes(r.valAmount, r.valAmount + 5), (Bytes{0, 0, 0, 0x12, 0x50}));
    EXPECT_EQ(r.poolID, 0);
    EXPECT_EQ(r.bRead, 0);
    tk->WorkTurn();
    velmo::ResetNowSource();
    ASSERT_EQ(printed.size(), 1u);
    const TTicketData& d = printed[0];
    // Each field with its expected text; nullptr means the field only has to be non-empty.
    struct {
        const TString& field;
        const char* text;
    } fields[] = {
        {d.Establish, "Casino"},
        {d.Location, "Main street 1"},
        {d.City, "Town"},
        {d.Type, "CASHOUT TICKET"},
        {d.ValidationBar, "000169370485315032"},
        {d.ValidationText, "VALIDATION"},
        {d.ValIDTxtB, "00-0169-3704-8531-5032"},
        {d.TicketNumber, "TICKET #0001"},
        {d.AmountTxt, nullptr},
        {d.Pad, " "},
        {d.Amount, "EUR 12.50"},
        {d.VoidTxt, "Ticket Void after"},
        {d.ExpDays, "15 days"},
        {d.MachineId, "Machine# 7-5"},
        {d.ValIdTxtR, "00-0169-3704-8531-5032"},
    };
    for (auto& f : fields) {
        if (f.text)
            EXPECT_STREQ(f.field.c_str(), f.text);
        else
            EXPECT_GT(f.field.Length, 0);
    }
    struct tm t;
    time_t when = 1767225600 + 3600 * 12 + 34 * 60 + 56;
    localtime_r(&when, &t);
    char date[48], tod[48];
    snprintf(date, sizeof date, "%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    snprintf(tod, sizeof tod, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    EXPECT_STREQ(d.Date.c_str(), date);
    EXPECT_STREQ(d.Time.c_str(), tod);
    // After the print the mark is cleared, and the printed number and the amount are stored, the
    // amount as ten digits of cents.
    EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "");
    EXPECT_EQ(P("PRINTED_VALIDATION_NUM"), "0169370485315032");
    EXPECT_EQ(P("PRINTED_TICKET_AMOUNT"), "0000001250");
    EXPECT_EQ(module->Count(0x3D), 1);
    ASSERT_FALSE(messages.empty());
    // The message counts the tickets of the run: two items were queued, so this is 1/2.
    EXPECT_EQ(messages.front().first, "Printing Ticket 1/2 12.50 EUR");
    EXPECT_TRUE(Logged("Print finish: CASHOUT TICKET 12.50 EUR (************5032)."));

    // The second ticket of the run.
    tk->WorkTurn();
    // The second item takes its two turns as well, one to record it and one to print it.
    tk->WorkTurn();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_STREQ(printed[1].TicketNumber.c_str(), "TICKET #0002");
    EXPECT_EQ(messages.back().first, "Printing Ticket 2/2 3.00 EUR");
}

TEST_F(Ticketing, RestrictedTicketAndReceiptTakeTheirKindsFields) {
    TickSeam clock;
    Configure(1, 0);
    // What a restricted redemption leaves behind. The next playable ticket carries it in its
    // expiry text and its record's poolID, and then it is cleared.
    Set("PREV_POOL_ID", "9");
    Set("PREV_RESTRICTED_EXPIRATION", "12312026");
    Set("RESTRICTED_TICKET_TXT", "PROMO PLAY");
    // TICKET_NUMBER wraps: after 9999 the next ticket is #0000, then #0001.
    Set("TICKET_NUMBER", "9999");
    Set("TICKETS_TO_PRINT", "300~PLAYABLE ONLY#2000~HANDPAY RECEIPT");
    // Two items need four turns, a record turn and a print turn each.
    for (int i = 0; i < 4; i++)
        tk->WorkTurn();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_STREQ(printed[0].Type.c_str(), "PROMO PLAY");
    EXPECT_STREQ(printed[0].Pad.c_str(), "*** NO CASH VALUE ***");
    EXPECT_STREQ(printed[0].ExpDays.c_str(), "31/12/2026 (ID=9)");
    EXPECT_STREQ(printed[0].TicketNumber.c_str(), "TICKET #0000");
    EXPECT_EQ(tk->Record(0).poolID, 9);
    EXPECT_EQ(P("PREV_POOL_ID"), "0");
    EXPECT_EQ(P("PREV_RESTRICTED_EXPIRATION"), "");
    EXPECT_STREQ(printed[1].Type.c_str(), "HANDPAY RECEIPT");
    EXPECT_STREQ(printed[1].ValIdTxtR.c_str(), " ");
    EXPECT_STREQ(printed[1].TicketNumber.c_str(), "TICKET #0001");
    EXPECT_EQ(tk->Record(1).valType, 0x10);
    EXPECT_EQ(tk->Record(1).poolID, 0);
}

TEST_F(Ticketing, UnconfirmedPrintIsRetriedAndNeverPrintedTwice) {
    TickSeam clock;
    Configure(1, 0);
    Set("TICKETS_TO_PRINT", "500~CASHOUT TICKET");
    // The printer never confirms.
    printerWorks = false;
    tk->WorkTurn();
    uint32_t start = clock.now;
    tk->WorkTurn();
    // On the seam the second turn waits 30000 to 36000 ms for the confirmation, then gives up with
    // the "possibly not printed" error.
    EXPECT_GE(clock.now - start, 30000u);
    EXPECT_LE(clock.now - start, 36000u);
    // The record stays marked, so the print is tried again, and no 0x3D count is made for it.
    EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "0");
    EXPECT_EQ(module->Count(0x3D), 0);
    EXPECT_TRUE(Logged("Print error: ERROR: Ticket was possibly not printed. ERROR BARCODE NOT PRINTED! for ticket"));
    ASSERT_EQ(printed.size(), 1u);

    // The ticket did come out after all: the printer reports it as its last one.
    module->SetLastPrintedTicketNumber(printed[0].ValIDTxtB);
    // The printer now reports the ticket's dashed number as its last print, so the retry
    // recognises it and does not print it again.
    tk->WorkTurn();
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "");
    EXPECT_EQ(module->Count(0x3D), 0);
    EXPECT_TRUE(Logged("Print error: Already printed for ticket CASHOUT TICKET 5.00 EUR ("));
}

// Each wait of a ticket's print that ends at its bound says so, with the
// ticket (masked) and how long it waited; one ended by the printer is silent.
TEST_F(Ticketing, APrintWaitThatEndsAtItsBoundIsLogged) {
    // The three bound lines the log may hold, each with its bound.
    const char* confirmation = "the wait for the printer's printed confirmation ended at its bound of 30000 ms";
    const char* ready = "the wait for the ticket's ready to pull mark ended at its bound of 5000 ms";
    const char* pulled = "the wait for the ticket to be pulled ended at its bound of 60000 ms";
    struct Case {
        const char* name;
        bool confirms;     // the printer confirms the ticket
        bool markComes;    // the ticket shows its ready to pull mark
        bool markGoes;     // and the mark goes after a while
        bool flashes;      // the mark comes and goes between two looks of the worker
        const char* line;  // the one bound line expected (nullptr: none)
        uint32_t waited;
    } cases[] = {
        {"taken as it should", true, true, true, false, nullptr, 0},
        {"taken between two looks", true, false, false, true, nullptr, 0},
        {"never confirmed", false, true, false, false, confirmation, 30000},
        {"ready mark never comes", true, false, false, false, ready, 5000},
        {"ready mark never goes", true, true, false, false, pulled, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row rebuilds the fixture with a new app, so no printer state or log line carries
        // over from the row before.
        TearDown();
        app.reset(new TStoreRigApp);
        printed.clear();
        SetUp();
        TickSeam clock;
        Configure(1, 0);
        Set("TICKETS_TO_PRINT", "500~CASHOUT TICKET");
        printerWorks = c.confirms;
        // The ready-to-pull mark is set before the record turn, so the print turn finds it already
        // in its state.
        module->SetTicketPrintedAndReadyToPull(c.markComes);
        tk->WorkTurn();
        // The player takes the ticket while the worker waits for it.
        clock.onDelay = [&] {
            // The player's side, run at every sleep of the wait. A flash sets the mark and clears
            // it within one sleep, so the worker never sees it up.
            if (c.flashes)
                module->SetTicketPrintedAndReadyToPull(true);
            if (c.markGoes || c.flashes)
                module->SetTicketPrintedAndReadyToPull(false);
        };
        const uint32_t start = clock.now;
        tk->WorkTurn();
        ASSERT_EQ(printed.size(), 1u);
        std::vector<std::string> bound;
        for (const std::string& l : Logs()) {
            // The full bar never appears in any log line.
            EXPECT_EQ(l.find("000169370485315032"), std::string::npos) << l;
            if (l.find("ended at its bound") != std::string::npos)
                bound.push_back(l);
        }
        // Rows with no expected line must finish under 5000 ms of seam time.
        if (!c.line) {
            EXPECT_TRUE(bound.empty()) << bound[0];
            EXPECT_LT(clock.now - start, 5000u);
            continue;
        }
        ASSERT_EQ(bound.size(), 1u);
        // The line names the masked ticket, the bound and how long it waited, then says the
        // cash-out goes on.
        const std::string want = std::string("Ticket ************5032: ") + c.line + " (waited " +
                                 std::to_string(c.waited) + " ms); the cash-out goes on.";
        EXPECT_NE(bound[0].find(want), std::string::npos) << bound[0];
        // The wait took at least its bound and at most 6000 ms more.
        EXPECT_GE(clock.now - start, c.waited);
        EXPECT_LE(clock.now - start, c.waited + 6000);
    }
}

// The host sets up validation again with the ID and sequence number it sent
// before (as after its restart): the next cash-out would get the number of
// the last ticket.  That number is refused and never issued again; the
// ticket is printed with the next one, and nothing is dropped as "already
// printed".
TEST_F(Ticketing, RepeatedValidationSetUpGivesTheNextTicketANumberOfItsOwn) {
    TickSeam clock;
    Configure(1, 0);
    Set("TICKETS_TO_PRINT", "2000~CASHOUT TICKET");
    for (int i = 0; i < 2; i++)
        tk->WorkTurn();
    ASSERT_EQ(printed.size(), 1u);
    // ID 1 and sequence 0 give this bar for the first ticket.
    EXPECT_STREQ(printed[0].ValidationBar.c_str(), "000169370485315032");

    // The sequence goes back to 0, so the next computed number equals the first ticket's.
    Configure(1, 0);  // the same ID and sequence number again
    Set("TICKETS_TO_PRINT", "2000~CASHOUT TICKET");
    // At most four turns, leaving room for the refused number before the ticket prints.
    for (int i = 0; i < 4 && printed.size() < 2; i++)
        tk->WorkTurn();
    ASSERT_EQ(printed.size(), 2u) << "a new cash-out ends in a printed ticket";
    EXPECT_STRNE(printed[1].ValidationBar.c_str(), printed[0].ValidationBar.c_str());
    EXPECT_STREQ(printed[1].Amount.c_str(), "EUR 20.00");
    EXPECT_TRUE(Logged("Validation number ************5032 is already used by a stored validation record (0): "
                       "refused, it is not issued again."));
    EXPECT_FALSE(Logged("Already printed"));
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "");
    EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "");
    EXPECT_EQ(module->Count(0x3D), 2);
    // Every stored record carries a number of its own.
    std::set<std::string> numbers;
    // The eight BCD number bytes of slots 0 and 1 must differ.
    for (int slot = 0; slot < 2; slot++) {
        structValidationRecord r = tk->Record(slot);
        numbers.insert(std::string(reinterpret_cast<const char*>(r.valNumber), 8));
    }
    EXPECT_EQ(numbers.size(), 2u);
}

// Under system validation a number the host hands out again is refused and
// the host is asked for another one; a host that keeps handing out used
// numbers ends the cash-out in a hand-pay: the credit is given back and the
// attendant pays it.
TEST_F(Ticketing, SystemNumberHandedOutAgainIsRefusedAndAskedForAgain) {
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    Set("VALIDATION_SYSTEM_ID", "12");
    module->BaseAccountUnitSet(1);
    TickSeam clock;
    // The number the host hands out when asked.
    std::string next = "9988776655443322";  // what the host answers when asked
    // Answers only while a request waits (sysValStatus 1): 57 reads it, then 58 carries system ID
    // 0x12 and `next`.
    clock.onDelay = [&] {
        if (St().sysValStatus.load() != 1)
            return;
        Answer({1, 0x57});
        // `next` is packed two digits to a byte, the first in the high nibble. Example: "99"
        // becomes 0x99 and the last "22" becomes 0x22.
        Bytes poll = {1, 0x58, 0x12};
        for (size_t i = 0; i < 16; i += 2)
            poll.push_back(static_cast<uint8_t>((next[i] - '0') << 4 | (next[i + 1] - '0')));
        Answer(poll);
    };
    // The stored number is used without asking the host, and the bar is the system ID 12 followed
    // by it.
    Set("VALIDATION_NUMBER_FOR_CASHABLE", "1122334455667788");
    Set("TICKETS_TO_PRINT", "2000~CASHOUT TICKET");
    for (int i = 0; i < 2; i++)
        tk->WorkTurn();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_STREQ(printed[0].ValidationBar.c_str(), "121122334455667788");

    // The same number again: refused, and the host's next one is printed.
    Set("VALIDATION_NUMBER_FOR_CASHABLE", "1122334455667788");
    // The stored number is now the one already printed, so it is refused and the host is asked,
    // the first of three tries.
    Set("TICKETS_TO_PRINT", "2000~CASHOUT TICKET");
    for (int i = 0; i < 4 && printed.size() < 2; i++)
        tk->WorkTurn();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_STREQ(printed[1].ValidationBar.c_str(), "129988776655443322");
    EXPECT_TRUE(Logged("Asking the host for another validation number (1 of 3)."));

    // A host that answers used numbers only: a hand-pay, with the credit back.
    const long long before = credit.load();
    // The stored number is the one the host keeps answering, so every number offered is already
    // used.
    Set("VALIDATION_NUMBER_FOR_CASHABLE", "9988776655443322");
    Set("TICKETS_TO_PRINT", "2000~CASHOUT TICKET");
    // Each call from the fixture moves the seam 10 ms on.
    advanceClock = [&] { clock.Advance(10); };
    // Turns until the hand-pay is asked, at most six.
    for (int i = 0; i < 6 && handpays.load() == 0; i++) {
        tk->WorkTurn();
        Requests();
    }
    EXPECT_EQ(printed.size(), 2u) << "no ticket under a used number";
    EXPECT_EQ(handpays.load(), 1);
    // Unit 1, so the 2000 cents come back as 2000 credits for the attendant to pay.
    EXPECT_EQ(credit.load(), before + 2000);
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "");
    EXPECT_TRUE(Logged("CASHOUT TICKET ticket of "));
    EXPECT_TRUE(Logged("got no validation number of its own: credit given back for a hand-pay."));
}

// A stop at any moment of a cash-out by ticket: at the start-up the
// cash-out booked out has its tickets queued exactly once, and one whose
// money did not leave has none.  The stop is replayed from what the
// cash-out itself left on disk at the moment of its booking.
TEST_F(Ticketing, CashoutCutByAStopEndsWithItsTicketsQueuedOnce) {
    // Each row replays a stop at one point. `booked` says whether the money-out was committed,
    // `queueStored` whether the queue reached the database; the queue and credit are what start-up
    // must end with.
    struct Case {
        const char* name;
        bool booked;       // the money-out was committed before the stop
        bool queueStored;  // the queue with the tickets was stored too
        const char* queue;
        long long credit;
    } cases[] = {
        {"stop at the money-out row", true, false, "700~CASHOUT TICKET#300~PLAYABLE ONLY", 0},
        {"stop before the money-out committed", false, false, "", 1000},
        {"stop after the queue was stored", true, true, "700~CASHOUT TICKET#300~PLAYABLE ONLY", 0},
    };
    // The journal file the cash-out writes in the fixture's directory before its money leaves.
    const std::string journal = dir + "/TICKET_cashout.db";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("TICKETS_TO_PRINT", "");
        module->MeterCacheSet(METER_RESTRICTED_CREDIT, 300);
        module->MeterCacheSet(METER_TICKET_OUT_QTY, 0);
        credit = 1000;
        std::string onDisk;           // the journal as the booking found it
        TTicketCashoutRow rowBefore;  // and the database's record
        TSASTerminal t = module->Terminal();
        auto payOut = t.ticketPayOut;
        // Wraps the pay-out to take a snapshot of the journal and of the database row at the
        // moment of the booking, then pays as before.
        t.ticketPayOut = [&](unsigned a, unsigned b, unsigned* before, unsigned* after) {
            onDisk = apptest_read(journal);
            rowBefore = cashoutRow;
            return payOut(a, b, before, after);
        };
        module->SetTerminal(t);
        // TICKET_CASHOUT_DONE before the cash-out, put back later to replay a stop before its end
        // was stored.
        const std::string done = P("TICKET_CASHOUT_DONE");
        TString a = tk->TicketEvent(TString("credit cancel by ticket"), TString(""), TString(""), TString("1000"),
                                    TString(""), TString(""));
        ASSERT_STREQ(a.c_str(), "ACK");
        // The snapshot must not be empty: the journal exists while the money is paid out.
        ASSERT_FALSE(onDisk.empty()) << "the journal is written before the money leaves";
        EXPECT_NE(access(journal.c_str(), F_OK), 0) << "and dropped once the tickets are queued";
        const std::string stored = P("TICKETS_TO_PRINT");
        t.ticketPayOut = payOut;
        module->SetTerminal(t);

        // The stop: what reached the disk and the database stays.
        apptest_write(journal, onDisk);
        // What reached the database: the stored queue, or nothing.
        Set("TICKETS_TO_PRINT", c.queueStored ? stored : "");
        Set("TICKET_CASHOUT_DONE", done);  // its end is stored after the queue
        // Not booked: the credit and the cash-out row go back to how they were before the pay-out.
        if (!c.booked) {
            credit = 1000;
            cashoutRow = rowBefore;
        }
        module->MeterCacheSet(METER_TICKET_OUT_QTY, 0);
        // The old engine is destroyed before the new one is built. The new one runs start-up
        // against the replayed journal, as after a restart.
        channel->ticketing.reset();
        channel->ticketing.reset(new TSASTicketing(module, channel.get(), false));
        tk = channel->ticketing.get();

        int tags = 0;
        EXPECT_EQ(Untagged(P("TICKETS_TO_PRINT"), &tags), c.queue);
        EXPECT_EQ(credit.load(), c.credit) << "nothing booked again";
        // Start-up meters the two tickets only when it queues them itself: booked, but the queue
        // was lost.
        EXPECT_EQ(Meter(METER_TICKET_OUT_QTY), c.booked && !c.queueStored ? 2u : 0u);
        EXPECT_NE(access(journal.c_str(), F_OK), 0);
        // The player's side: what was booked out is queued.
        long long queued = 0;
        // Adds the leading cents of each '#' item. Example: 700~CASHOUT TICKET#300~PLAYABLE ONLY
        // gives 1000, the 1000 that left when the credit is 0.
        for (const std::string& item : {std::string(P("TICKETS_TO_PRINT"))})
            for (size_t p = 0; p < item.size();) {
                queued += std::strtoll(item.c_str() + p, nullptr, 10);
                p = item.find('#', p);
                p = p == std::string::npos ? item.size() : p + 1;
            }
        EXPECT_EQ(queued, 1000 - c.credit);
    }
}

// A queue the database does not take at once: the cash-out's journal stays
// until the queue is stored, so that a stop meanwhile still finds the
// cash-out and queues its ticket (once).
// The journal reads back only as the program writes it; a unit of 0 never
// does (a hand-pay journal divides its cents by it).
TEST(CashoutJournal, ReadsBackOnlyWhatTheProgramWrites) {
    // Each row is the journal's text: a line of a word and five numbers, then a queue item line
    // that may be empty. A row that reads must write back the same text.
    struct Case {
        const char* name;
        const char* text;
        bool reads;
    } cases[] = {
        {"a cash-out", "booked 2000 2000 0 1 77\n\n", true},
        {"a hand-pay", "handpay 0 0 700 1 78\n700~PLAYABLE ONLY~77\n", true},
        {"a cash-out of unit 0", "booked 2000 2000 0 0 77\n\n", false},
        {"a hand-pay of unit 0", "handpay 0 0 700 0 78\n700~PLAYABLE ONLY~77\n", false},
        {"a hand-pay of another amount", "handpay 0 0 700 1 78\n500~PLAYABLE ONLY~77\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSASTicketing::TCashoutJournal j;
        // The fourth number is the unit: a 0 there is refused for both kinds. A hand-pay whose
        // item amount differs from its 700 is refused too.
        ASSERT_EQ(TSASTicketing::ParseJournal(c.text, &j), c.reads);
        if (c.reads) {
            EXPECT_EQ(TSASTicketing::JournalText(j), c.text);
        }
    }
}

// The queue store fails until storeFails is cleared. The journal must last until the queue is
// stored, and TICKET_CASHOUT_DONE must not be written ahead of it.
TEST_F(Ticketing, CashoutJournalStaysUntilItsQueueIsStored) {
    TickSeam clock;
    const std::string journal = dir + "/TICKET_cashout.db";
    module->BaseAccountUnitSet(1);
    module->MeterCacheSet(METER_RESTRICTED_CREDIT, 0);
    module->SetTicketCanPrint(false);
    // First with the queue stored later on the same engine, then with a stop that loses the queue
    // before it is stored.
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "a stop before the queue is stored" : "the queue stored later");
        Set("TICKETS_TO_PRINT", "");
        credit = 1000;
        app->storeFails.insert("TICKETS_TO_PRINT");
        const std::string done = P("TICKET_CASHOUT_DONE");
        ASSERT_STREQ(tk->TicketEvent(TString("credit cancel by ticket"), TString(""), TString(""), TString("1000"),
                                     TString(""), TString(""))
                         .c_str(),
                     "ACK");
        // The queue shows the item although its store failed.
        EXPECT_EQ(Untagged(P("TICKETS_TO_PRINT")), "1000~CASHOUT TICKET");
        EXPECT_EQ(access(journal.c_str(), F_OK), 0) << "kept while the queue waits";
        clock.Advance(2000);
        // Only 2000 ms have passed, and the store still fails: the journal stays and the end mark
        // is not moved.
        tk->WorkTurn();  // the queue still waits
        EXPECT_EQ(access(journal.c_str(), F_OK), 0) << "kept while the queue waits";
        EXPECT_EQ(P("TICKET_CASHOUT_DONE"), done) << "its end is not stored ahead of its tickets";
        // The stop: the database holds no queue, and a new engine starts.
        if (stop) {
            // What the database holds of the queue: nothing.
            Set("TICKETS_TO_PRINT", "");
            channel->ticketing.reset();
            channel->ticketing.reset(new TSASTicketing(module, channel.get(), false));
            tk = channel->ticketing.get();
        }
        // Stores work again. The next turn finds the journal, queues the ticket exactly once and
        // removes the journal.
        app->storeFails.clear();
        clock.Advance(2000);
        tk->WorkTurn();
        EXPECT_NE(access(journal.c_str(), F_OK), 0);
        EXPECT_EQ(Untagged(P("TICKETS_TO_PRINT")), "1000~CASHOUT TICKET") << "queued once";
        EXPECT_EQ(credit.load(), 0);
        // The end mark holds the queue's item tag, written after the queue itself.
        EXPECT_EQ(P("TICKET_CASHOUT_DONE"), std::to_string(TSASTicketing::ItemTag(P("TICKETS_TO_PRINT"))))
            << "its end is stored after the queue";
    }
    EXPECT_TRUE(Logged("The ticket queue waits for the database"));
}

// A stop while a ticket prints, before its queue item was stored as taken:
// after the start-up the same item comes again.  It is the item of the
// stored record, not a repeat of its number: the record's ticket is not
// printed a second time, no number is refused and no hand-pay is made.
TEST_F(Ticketing, SameItemAfterAStopWhilePrintingIsItsOwnRecord) {
    // Run once under each validation kind.
    struct Case {
        const char* validation;
    } cases[] = {{"SYSTEM"}, {"ENHANCED"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.validation);
        TickSeam clock;
        // Only SYSTEM raises a request, so this host answers only there.
        clock.onDelay = [&] {  // the host answers with a number of its own
            if (St().sysValStatus.load() != 1)
                return;
            Answer({1, 0x57});
            Answer({1, 0x58, 0x12, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
        };
        // Each kind starts with an empty ring, so the record is in slot 0 both times.
        tk->InitValidationBuffer();
        Set("TICKET_VALIDATION_TYPE", c.validation);
        Set("VALIDATION_SYSTEM_ID", "12");
        Set("VALIDATION_NUMBER_FOR_CASHABLE", "1122334455667788");
        Configure(1, 0);
        // No print history from an earlier row.
        Set("PRINTED_VALIDATION_NUM", "");
        Set("PRINTED_TICKET_RECORD", "");
        Set("TICKETS_TO_PRINT", "");
        printed.clear();
        handpays = 0;
        credit = 2000;
        ASSERT_STREQ(tk->TicketEvent(TString("credit cancel by ticket"), TString(""), TString(""), TString("2000"),
                                     TString(""), TString(""))
                         .c_str(),
                     "ACK");
        // The queue as it was before printing, restored below to replay the stop.
        const std::string queued = P("TICKETS_TO_PRINT");
        for (int i = 0; i < 2; i++)
            tk->WorkTurn();
        ASSERT_EQ(printed.size(), 1u);
        // The stop: the item's removal did not reach the database.
        Set("TICKETS_TO_PRINT", queued);
        // The new engine meets the printed record's item again at the head of the queue.
        channel->ticketing.reset();
        channel->ticketing.reset(new TSASTicketing(module, channel.get(), false));
        tk = channel->ticketing.get();
        // More credit than the cash-out, so a wrong give-back or hand-pay would show in the final
        // balance.
        credit = 4000;  // the player has put in more meanwhile
        for (int i = 0; i < 4; i++) {
            tk->WorkTurn();
            Requests();
        }
        // The item is matched to its stored record 0: nothing is printed, refused or paid.
        EXPECT_EQ(printed.size(), 1u) << "the record's ticket is out once";
        EXPECT_EQ(P("TICKETS_TO_PRINT"), "");
        EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "");
        EXPECT_EQ(handpays.load(), 0);
        EXPECT_EQ(credit.load(), 4000);
        EXPECT_FALSE(Logged("refused, it is not issued again"));
        EXPECT_TRUE(Logged("already has its validation record 0"));
    }
}

// The two tickets of one cash-out (cashable and playable) carry its tag:
// each is recorded and printed as its own, with its own amount and kind,
// whether or not a stop lost the store of the first one's removal from the
// queue.
TEST_F(Ticketing, TwoPartCashoutPrintsEachPartOnItsOwnRecord) {
    // With no stop, and with the first item's removal lost to a stop.
    for (bool stopAfterFirst : {false, true}) {
        SCOPED_TRACE(stopAfterFirst ? "a stop after the first print" : "no stop");
        TickSeam clock;
        Configure(1, 0);
        tk->InitValidationBuffer();
        module->BaseAccountUnitSet(1);
        // 300 restricted out of 1000 splits the cash-out into 700 cashable and 300 playable.
        module->MeterCacheSet(METER_RESTRICTED_CREDIT, 300);
        Set("TICKETS_TO_PRINT", "");
        Set("PRINTED_VALIDATION_NUM", "");
        printed.clear();
        credit = 1000;
        // Both parts come from this one event and share its tag.
        ASSERT_STREQ(tk->TicketEvent(TString("credit cancel by ticket"), TString(""), TString(""), TString("1000"),
                                     TString(""), TString(""))
                         .c_str(),
                     "ACK");
        const std::string queued = P("TICKETS_TO_PRINT");
        for (int i = 0; i < 2 && printed.size() < 1; i++)
            tk->WorkTurn();
        ASSERT_EQ(printed.size(), 1u);
        if (stopAfterFirst) {
            // The stop: the first item's removal did not reach the database.
            Set("TICKETS_TO_PRINT", queued);
            // A new engine finds both items queued although the first one is already printed.
            channel->ticketing.reset();
            channel->ticketing.reset(new TSASTicketing(module, channel.get(), false));
            tk = channel->ticketing.get();
        }
        for (int i = 0; i < 8 && (!P("TICKETS_TO_PRINT").empty() || !P("TICKET_REC_TO_PRINT").empty()); i++)
            tk->WorkTurn();
        // The loop above ran while the queue or a print mark still had work, at most eight turns.
        ASSERT_EQ(printed.size(), 2u);
        EXPECT_STREQ(printed[0].Type.c_str(), "CASHOUT TICKET");
        EXPECT_STREQ(printed[0].Amount.c_str(), "EUR 7.00");
        EXPECT_STREQ(printed[1].Type.c_str(), "PLAYABLE ONLY");
        EXPECT_STREQ(printed[1].Pad.c_str(), "*** NO CASH VALUE ***");
        EXPECT_STREQ(printed[1].Amount.c_str(), "EUR 3.00");
        EXPECT_STRNE(printed[0].ValidationBar.c_str(), printed[1].ValidationBar.c_str());
        const structValidationRecord a = tk->Record(0), b = tk->Record(1);
        EXPECT_EQ(a.valType, 0x00);
        EXPECT_EQ(b.valType, 0x01);
        // Both records carry the cash-out's non-zero tag, which makes them two parts of one
        // cash-out and not repeats of each other.
        EXPECT_EQ(TSASTicketing::RecordTag(a), TSASTicketing::RecordTag(b)) << "one cash-out";
        EXPECT_NE(TSASTicketing::RecordTag(a), 0u);
        EXPECT_EQ(P("TICKETS_TO_PRINT"), "");
        EXPECT_EQ(credit.load(), 0);
    }
}

// A queue item whose number is refused three times ends in a hand-pay of
// that item: its credit comes back as the kind it left as, and the hand-pay
// asked for is for its credits and kind only, not the whole credit.  The
// receipt of a hand-pay already paid only leaves the queue: nothing of it
// comes back or is paid again.
TEST_F(Ticketing, HandpayOfARefusedTicketIsItsOwnAmountAndKind) {
    // Each row is a queue item with its tag, then the credits and kind code expected back, and
    // whether the hand-pay is playable. A receipt row expects nothing back.
    struct Case {
        const char* item;
        unsigned credits, kind;
        bool playable;
    } cases[] = {
        {"2000~CASHOUT TICKET~5", 2000, 1, false},
        {"700~PLAYABLE ONLY~6", 700, 5, true},
        {"1500~HANDPAY RECEIPT", 0, 0, false},
    };
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    Set("VALIDATION_SYSTEM_ID", "12");
    module->BaseAccountUnitSet(1);
    tk->InitValidationBuffer();
    // A stored record with system ID 0x12 and the number the host answers, so every number offered
    // is already used.
    structValidationRecord used{};
    used.valType = 0x00;
    used.valSystemID = 0x12;
    StrToBCD(TString("09092026"), used.valDate, 4);
    StrToBCD(TString("1122334455667788"), used.valNumber, 8);
    ASSERT_EQ(tk->AddValidationRecord(used), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        TickSeam clock;
        // The host hands out the used number each time it is asked.
        clock.onDelay = [&] {
            // While a request waits, the host answers 57 and a 58 with the used number.
            if (St().sysValStatus.load() != 1)
                return;
            Answer({1, 0x57});
            Answer({1, 0x58, 0x12, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
        };
        advanceClock = [&] { clock.Advance(10); };
        Set("VALIDATION_NUMBER_FOR_CASHABLE", "1122334455667788");
        Set("VALIDATION_NUMBER_FOR_PROMOTIONAL", "1122334455667788");
        // The queue holds only this row's item; the fixture's credit is 5000, so only the item's
        // own amount may come back.
        Set("TICKETS_TO_PRINT", c.item);
        credit = 5000;
        paidIn.clear();
        handpayAsked.clear();
        // Turns until the hand-pay is asked, at most six.
        for (int i = 0; i < 6 && handpayAsked.empty(); i++) {
            tk->WorkTurn();
            Requests();
        }
        // The receipt of a hand-pay already paid only leaves the queue within six turns.
        if (c.credits == 0) {
            for (int i = 0; i < 6 && !P("TICKETS_TO_PRINT").empty(); i++) {
                tk->WorkTurn();
                Requests();
            }
            EXPECT_TRUE(paidIn.empty()) << "nothing comes back";
            EXPECT_TRUE(handpayAsked.empty()) << "nothing is paid again";
            EXPECT_EQ(credit.load(), 5000);
        } else {
            // The item's credits come back once, as the kind code the row lists.
            ASSERT_EQ(paidIn.size(), 1u);
            EXPECT_EQ(paidIn[0], std::make_pair(c.credits, c.kind)) << "given back as the kind it left as";
            ASSERT_EQ(handpayAsked.size(), 1u);
            // The hand-pay asked is for this item's credits and kind only, not the 5000 credit.
            EXPECT_EQ(handpayAsked[0], std::make_pair(c.credits, c.playable)) << "the hand-pay is this ticket's only";
        }
        EXPECT_EQ(P("TICKETS_TO_PRINT"), "");
        advanceClock = nullptr;
    }
}

// A host that never answers the request for a new number: the wait is
// bounded, counted as refusals, and ends in the hand-pay; the count is kept
// over restarts.
TEST_F(Ticketing, NumberThatNeverComesEndsInAHandpayOverRestarts) {
    // SYSTEM with no stored number and a host that never answers.
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    Set("VALIDATION_SYSTEM_ID", "12");
    module->BaseAccountUnitSet(1);
    Set("VALIDATION_NUMBER_FOR_CASHABLE", "");
    // The item carries tag 9, as an item of a booked cash-out would.
    Set("TICKETS_TO_PRINT", "1500~CASHOUT TICKET~9");
    credit = 0;
    TickSeam clock;
    advanceClock = [&] { clock.Advance(10); };
    const uint32_t start = clock.now;
    // A new engine after every turn, so the wait and the count of refusals must carry over
    // restarts.
    for (int i = 0; i < 6 && handpayAsked.empty(); i++) {
        tk->WorkTurn();
        Requests();
        // The terminal restarts after every turn.
        channel->ticketing.reset();
        channel->ticketing.reset(new TSASTicketing(module, channel.get(), false));
        tk = channel->ticketing.get();
    }
    // TICKET_NUMBER_REFUSALS holds the count kept over restarts and is printed if no hand-pay
    // came.
    ASSERT_EQ(handpayAsked.size(), 1u) << P("TICKET_NUMBER_REFUSALS");
    EXPECT_EQ(handpayAsked[0], std::make_pair(1500u, false));
    EXPECT_EQ(credit.load(), 1500);
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "");
    // The count is cleared once the hand-pay ends the item.
    EXPECT_EQ(P("TICKET_NUMBER_REFUSALS"), "");
    // At most 40000 ms of seam time in all, with no host answer at any point.
    EXPECT_LE(clock.now - start, 40000u) << "a bounded wait";
    EXPECT_TRUE(Logged("No validation number from the host for the CASHOUT TICKET of 1500 cents."));
}

// Which stored record holds a number: every slot counts, the first and the
// last included; an empty slot and the slot asked to be left out do not.
TEST_F(Ticketing, StoredNumberIsFoundInEverySlot) {
    // Starts from an empty ring, so only the three slots written below hold numbers.
    tk->InitValidationBuffer();
    // Writes a slot directly under mValRecMutex, then writes the ring to its mirror.
    auto put = [&](int slot, const char* number, uint8_t sys) {
        std::lock_guard<std::recursive_mutex> l(tk->mValRecMutex);
        tk->Record(0);
        structValidationRecord& r = tk->valRecords[slot];
        r.valSystemID = sys;
        StrToBCD(TString("09092026"), r.valDate, 4);
        StrToBCD(TString(number), r.valNumber, 8);
        tk->FromBufferToMirror(1);
    };
    // The first, a middle and the last slot; slot 15 under system ID 0x12.
    put(0, "1111111111111111", 0x00);
    put(15, "2222222222222222", 0x12);
    put(30, "3333333333333333", 0x00);
    // Each row: a number, a system ID, the slot to leave out (-1 for none), and the slot expected
    // (-1 for none).
    struct Case {
        const char* number;
        uint8_t sys;
        int except, slot;
    } cases[] = {
        {"1111111111111111", 0x00, -1, 0},  {"2222222222222222", 0x12, -1, 15}, {"3333333333333333", 0x00, -1, 30},
        {"1111111111111111", 0x00, 0, -1},  {"2222222222222222", 0x00, -1, -1}, {"0000000000000000", 0x00, -1, -1},
        {"4444444444444444", 0x00, -1, -1},
    };
    // A match needs both the number and the system ID. Example: 2222222222222222 under 0x00 is not
    // found, because slot 15 holds it under 0x12. The all-zero number matches no slot, not even
    // the empty ones.
    for (const Case& c : cases) {
        uint8_t bcd[8];
        StrToBCD(TString(c.number), bcd, 8);
        EXPECT_EQ(tk->ValidationNumberUsedBy(c.sys, bcd, c.except), c.slot) << c.number << " except " << c.except;
    }
    // A cash-out whose number slot 0 holds is not printed under it.
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    // System ID 00 and the number that slot 0 holds, so the cash-out's number is refused before
    // printing.
    Set("VALIDATION_SYSTEM_ID", "00");
    Set("VALIDATION_NUMBER_FOR_CASHABLE", "1111111111111111");
    Set("PRINTED_VALIDATION_NUM", "");
    Set("TICKETS_TO_PRINT", "100~CASHOUT TICKET");
    TickSeam clock;
    tk->WorkTurn();
    tk->WorkTurn();
    EXPECT_TRUE(printed.empty());
    EXPECT_TRUE(Logged("is already used by a stored validation record (0)"));
}

// The print stage tells a reprint of the record that went to the printer
// from another record that carries the same number (kept from before): the
// first is dropped as already printed, the second gets a number of its own
// and is printed.
TEST_F(Ticketing, AlreadyPrintedMeansTheSameRecordNotTheSameNumber) {
    TickSeam clock;
    Configure(1, 0);
    Set("TICKETS_TO_PRINT", "500~CASHOUT TICKET");
    for (int i = 0; i < 2; i++)
        tk->WorkTurn();
    // One printed ticket, whose record is in slot 0.
    ASSERT_EQ(printed.size(), 1u);
    // A recorded cash-out of another amount under the printed number.
    structValidationRecord r = tk->Record(0);
    // A copy of that record with another amount, so a second record carries the same number.
    StrToBCD(TString("700"), r.valAmount, 5);
    const int slot = tk->AddValidationRecord(r);
    ASSERT_GE(slot, 1);
    // The copy is marked for printing in its own slot.
    Set("TICKET_REC_TO_PRINT", std::to_string(slot));
    for (int i = 0; i < 3 && printed.size() < 2; i++)
        tk->WorkTurn();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_STREQ(printed[1].Amount.c_str(), "EUR 7.00");
    // The copy is not dropped as already printed but gets a number of its own.
    EXPECT_STRNE(printed[1].ValidationBar.c_str(), printed[0].ValidationBar.c_str());
    EXPECT_TRUE(Logged("repeats the validation number of the last printed ticket of another record"));
    EXPECT_FALSE(Logged("Already printed"));
    EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "");
}

TEST_F(Ticketing, RecordedTicketIsPrintedAfterARestartWithTheSameNumber) {
    TickSeam clock;
    Configure(1, 0);
    Set("TICKETS_TO_PRINT", "500~CASHOUT TICKET");
    // The record is stored but not printed before the restart.
    tk->WorkTurn();  // recorded, then the terminal goes down
    channel->ticketing.reset();
    channel->ticketing.reset(new TSASTicketing(module, channel.get(), false));
    tk = channel->ticketing.get();
    // The new engine prints the stored record on the next turns.
    tk->WorkTurn();
    tk->WorkTurn();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_STREQ(printed[0].ValidationBar.c_str(), "000169370485315032");
    EXPECT_STREQ(printed[0].TicketNumber.c_str(), "TICKET #0001");
    // The sequence stays at 1: the reprint uses the stored record's number and does not draw a new
    // one.
    EXPECT_EQ(P("VALIDATION_SEQ_NUM"), "1");
    EXPECT_EQ(tk->UnreadRecords(), 1);
    // Two 0x3D counts: the print's own, and the first turn's notice of the unread record.
    EXPECT_EQ(module->Count(0x3D), 2) << "the print's own, and the first turn's notice of the unread record";
}

TEST_F(Ticketing, PrinterNotReadyShowsWhyAndOutOfRangeRecordIsDropped) {
    // The printer cannot print while record 3 is marked, so the worker only shows why.
    module->SetTicketCanPrint(false);
    Set("TICKET_REC_TO_PRINT", "3");
    tk->WorkTurn();
    module->SetTicketPrintedAndReadyToPull(true);
    tk->WorkTurn();
    // Each message comes with the number 1500. Printer trouble and a ticket still in the mouth
    // give different texts.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], std::make_pair(std::string("Waiting printer: PLEASE CHECK PRINTER!"), 1500));
    EXPECT_EQ(messages[1], std::make_pair(std::string("Waiting printer: PLEASE TAKE TICKET"), 1500));
    // With TICKET_VALIDATION at 0 no message is shown.
    Set("TICKET_VALIDATION", "0");
    tk->WorkTurn();
    EXPECT_EQ(messages.size(), 2u);
    module->SetTicketCanPrint(true);
    // The slots run from 0 to 30, so a mark of 31 is cleared and nothing is printed.
    Set("TICKET_REC_TO_PRINT", "31");
    tk->WorkTurn();
    EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "");
    EXPECT_TRUE(printed.empty());
}

// ---- redemption ----

namespace {
// The 18-digit code 123456789012345678 that Insert() feeds in, packed as nine BCD bytes.
const Bytes kBarCodeBCD = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78};
// Builds a long poll 71 from address 1 with the given code and amount, a 0x00 byte, then the
// number. Byte 2 is the count of bytes after it: 1 + 5 + 1 + 9 = 16 = 0x10. The restricted test
// raises it to 0x16 for the six bytes it appends.
Bytes Redeem71(uint8_t code, Bytes amount, Bytes number = kBarCodeBCD) {
    Bytes p;
    p.reserve(5 + amount.size() + number.size());
    for (uint8_t b : {uint8_t{1}, uint8_t{0x71}, uint8_t{0x10}, code})
        p.push_back(b);
    p.insert(p.end(), amount.begin(), amount.end());
    // Fixed byte between the amount and the number.
    p.push_back(0x00);
    p.insert(p.end(), number.begin(), number.end());
    return p;
}
}  // namespace

// Drives a redemption through its states by answering long polls the way the host would.
struct Redemption : Ticketing {
    // The acceptor must hold the ticket (state 1) before TicketIn takes its code.
    void Insert() {
        module->SetTicketWaitingInBA(1);
        ASSERT_EQ(tk->TicketIn(TString("123456789012345678")), 1);
    }
    // State 1 after the insert, 2 after the 70 answer that carries the code's BCD at bytes 10 to
    // 18, 5 after a 71 answered with 0x40, and 6 once that answer is acknowledged.
    void UpToAcknowledged71(Bytes amount) {
        Insert();
        ASSERT_EQ(St().redeemState.load(), 1);
        Bytes a = Answer({1, 0x70});
        ASSERT_EQ(a.size(), 21u);
        EXPECT_EQ(Bytes(a.begin() + 10, a.begin() + 19), kBarCodeBCD);
        EXPECT_EQ(St().redeemState.load(), 2);
        a = Answer(Redeem71(0x00, amount));
        ASSERT_EQ(a.size(), 21u);
        EXPECT_EQ(a[3], 0x40);
        EXPECT_EQ(St().redeemState.load(), 5);
        Ack(0x71);
        EXPECT_EQ(St().redeemState.load(), 6);
    }
};

TEST_F(Redemption, HostValidatesTicketStackedAndCredited) {
    module->BaseAccountUnitSet(100);
    credit = 3;
    // 1050 cents.
    UpToAcknowledged71({0, 0, 0, 0x10, 0x50});
    EXPECT_EQ(module->Count(0x67), 1);
    // The credit step runs on the worker through OnWorker.
    OnWorker([this] { tk->WorkTurn(); });
    EXPECT_EQ(stacks.load(), 1);
    // 1050 cents at unit 100 add 10 credits to the 3 already there, and the 50 cents left over are
    // queued as a cashable ticket.
    EXPECT_EQ(credit.load(), 13);
    EXPECT_EQ(St().gmStatus.load(), 0x00);
    EXPECT_EQ(St().redeemState.load(), 7);
    EXPECT_EQ(module->Count(0x68), 1);
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "50~CASHOUT TICKET");
    EXPECT_EQ(Meter(METER_CASHABLE_TICKET_IN_CENTS), 1050u);
    // The host reads the outcome; status requests keep answering it.
    for (int i = 0; i < 2; i++) {
        // A 71 status request after the outcome repeats it with status 0x00 and the amount 1050.
        Bytes a = Answer({1, 0x71, 0x01, 0xFF});
        ASSERT_EQ(a.size(), 21u);
        EXPECT_EQ(a[3], 0x00);
        EXPECT_EQ(Bytes(a.begin() + 4, a.begin() + 9), (Bytes{0, 0, 0, 0x10, 0x50}));
    }
    // State 9 once the host has read the outcome.
    EXPECT_EQ(St().redeemState.load(), 9);
    // A restart of the next ticket clears the outcome at its long poll 70.
    tk->WorkTurn();
    // The next turn clears the escrowed code.
    EXPECT_EQ(St().ticketInEscrow.GetSafe().Length, 0) << "the acceptor holds nothing any more";
}

TEST_F(Redemption, RestrictedTicketCarriesExpirationAndPool) {
    Insert();
    Answer({1, 0x70});
    // Restricted code 0x01 for 500 cents.
    Bytes p = Redeem71(0x01, {0, 0, 0, 0x05, 0x00});
    // Byte 2 goes from 0x10 to 0x16 because six bytes follow: the expiry date and the pool ID.
    p[2] = 0x16;
    for (uint8_t b : {0x12, 0x31, 0x20, 0x26, 0x07, 0x00})
        p.push_back(b);
    Answer(p);
    Ack(0x71);
    OnWorker([this] { tk->WorkTurn(); });
    // Unit 1: 500 cents give 500 credits, and the status reports the restricted kind as 0x01.
    EXPECT_EQ(credit.load(), 500);
    EXPECT_EQ(St().gmStatus.load(), 0x01);
    // The date and pool stay stored for the next playable ticket, which the restricted ticket
    // print test uses.
    EXPECT_EQ(P("PREV_RESTRICTED_EXPIRATION"), "12312026");
    EXPECT_EQ(P("PREV_POOL_ID"), "7");
    EXPECT_EQ(Meter(METER_RESTRICTED_TICKET_IN_CENTS), 500u);
}

TEST_F(Redemption, RefusalsReturnTheTicketWithTheirStatus) {
    struct Case {
        const char* what;
        std::function<void(Redemption&)> setup;
        Bytes amount;
        int status;
    } cases[] = {
        {"below a credit", [](Redemption& r) { r.module->BaseAccountUnitSet(100); }, {0, 0, 0, 0, 0x50}, 0x85},
        {"remainder without printer",
         [](Redemption& r) {
             r.module->BaseAccountUnitSet(100);
             r.module->SetTicketCanPrint(false);
         },
         {0, 0, 0, 0x02, 0x50},
         0x85},
        {"over the limit",
         [](Redemption& r) {
             r.Set("TICKET_IN_LIMIT", "1000");
             r.module->MeterCacheSet(METER_CREDIT, 995);
         },
         {0, 0, 0, 0, 0x10},
         0x84},
        {"redemption switched off", [](Redemption& r) { r.Set("TICKET_REDEMPTION", "0"); }, {0, 0, 0, 0, 0x10}, 0x8A},
        {"limit missing", [](Redemption& r) { r.module->missing.insert("TICKET_IN_LIMIT"); }, {0, 0, 0, 0, 0x10}, 0x87},
    };
    // Each row is set up after the acknowledgement, so the refusal is decided in RedeemTicket
    // itself.
    for (Case& c : cases) {
        UpToAcknowledged71(c.amount);
        // Examples: 50 cents at unit 100 are below one credit (0x85). 250 cents at unit 100 leave
        // 50 that cannot be printed with the printer off (0x85). 10 cents on a meter of 995 pass
        // the limit of 1000 (0x84). A missing limit parameter gives 0x87.
        c.setup(*this);
        int before = returns.load();
        credit = 0;
        // Every refusal returns the ticket, credits nothing and leaves state 7.
        tk->RedeemTicket();
        Requests();
        EXPECT_EQ(St().gmStatus.load(), c.status) << c.what;
        EXPECT_EQ(returns.load(), before + 1) << c.what;
        EXPECT_EQ(credit.load(), 0) << c.what;
        EXPECT_EQ(St().redeemState.load(), 7) << c.what;
        EXPECT_TRUE(Logged(std::string("Ticket in error: ") + TSASTicketing::GetGamingMachineStatusTxt(c.status)));
        // Set back for the next case.
        Set("TICKET_REDEMPTION", "1");
        Set("TICKET_IN_LIMIT", "0");
        module->missing.clear();
        module->MeterCacheSet(METER_CREDIT, 0);
        module->SetTicketCanPrint(true);
        module->BaseAccountUnitSet(1);
        module->SetTicketWaitingInBA(0);
    }
}

// The edges refused one step further on are accepted: a ticket of exactly
// one credit, and one that brings the credit exactly to the limit.
TEST_F(Redemption, TicketsAtTheEdgesAreCredited) {
    // The amounts just past these are refused in the rows above: one credit exactly, and a credit
    // brought exactly to the limit.
    struct Case {
        const char* what;
        unsigned unit, limit;
        unsigned long long meter;  // the terminal's credit as the host sees it
        Bytes amount;
        int credits;
    } cases[] = {
        {"one credit", 100, 0, 0, {0, 0, 0, 0x01, 0x00}, 1},
        {"up to the limit", 1, 1000, 990, {0, 0, 0, 0x00, 0x10}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        module->BaseAccountUnitSet(c.unit);
        // A limit of 0 puts no cap, as in the one-credit row.
        Set("TICKET_IN_LIMIT", std::to_string(c.limit).c_str());
        module->MeterCacheSet(METER_CREDIT, c.meter);
        credit = 0;
        const int stacked = stacks.load();
        // Example: meter 990 plus 10 cents at unit 1 reaches 1000, equal to the limit, and is
        // credited.
        UpToAcknowledged71(c.amount);
        OnWorker([this] { tk->WorkTurn(); });
        EXPECT_EQ(St().gmStatus.load(), 0x00);
        EXPECT_EQ(stacks.load(), stacked + 1);
        EXPECT_EQ(credit.load(), c.credits);
        tk->WorkTurn();
        module->SetTicketWaitingInBA(0);
    }
}

TEST_F(Redemption, RemainderWithAReadyPrinterIsQueued) {
    module->BaseAccountUnitSet(100);
    // 250 cents at unit 100.
    UpToAcknowledged71({0, 0, 0, 0x02, 0x50});
    OnWorker([this] { tk->WorkTurn(); });
    // Two credits are paid in, and the 50 cents left are queued because the printer is ready.
    EXPECT_EQ(credit.load(), 2);
    EXPECT_EQ(P("TICKETS_TO_PRINT"), "50~CASHOUT TICKET");
}

TEST_F(Redemption, HostRejectionAndStrangersAreAnswered) {
    Insert();
    // A second insert of the code while its redemption runs is refused with 0.
    EXPECT_EQ(tk->TicketIn(TString("123456789012345678")), 0) << "the same ticket twice";
    Answer({1, 0x70});
    Bytes a = Answer({1, 0x71, 0x01, 0xFF});
    ASSERT_EQ(a.size(), 21u);
    // Before any 71 the status request answers 0x20.
    EXPECT_EQ(a[3], 0x20) << "waiting for long poll 71";
    // The host answers code 0x84. The terminal answers 0x80, the redemption ends in state 9, and
    // the next turn returns the ticket and logs the host's reason.
    a = Answer(Redeem71(0x84, {0, 0, 0, 0x10, 0x00}));
    EXPECT_EQ(a[3], 0x80);
    EXPECT_EQ(St().redeemState.load(), 9);
    tk->WorkTurn();
    Requests();
    EXPECT_EQ(returns.load(), 1);
    EXPECT_TRUE(Logged("Ticket in error: TICKET ALREADY REDEEMED"));
    EXPECT_EQ(module->Count(0x68), 0);

    // Another ticket than the one in redemption gets the cycle refusal.
    module->SetTicketWaitingInBA(0);
    // The acceptor is emptied so a new redemption can start.
    UpToAcknowledged71({0, 0, 0, 0x10, 0x00});
    // A second 71 for another amount than the one acknowledged gets a six-byte answer with 0xC0,
    // and the state stays at 6.
    a = Answer(Redeem71(0x00, {0, 0, 0, 0x20, 0x00}));
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a[2], 0x01);
    EXPECT_EQ(a[3], 0xC0);
    EXPECT_EQ(St().redeemState.load(), 6);
}

TEST_F(Redemption, TimeOutsOnTheTickSeam) {
    TickSeam clock;
    // Each call from the fixture moves the seam 2 ms on.
    advanceClock = [&] { clock.Advance(2); };
    // No long poll 70 within 10 s.
    Insert();
    // 9000 ms without a 70: the redemption still waits in state 1.
    clock.Advance(9000);
    tk->WorkTurn();
    EXPECT_EQ(St().redeemState.load(), 1);
    // 10500 ms in all: past 10 s, so the ticket is returned with 0x88 and one 0x68 is counted.
    clock.Advance(1500);
    tk->WorkTurn();
    Requests();
    EXPECT_EQ(St().gmStatus.load(), 0x88);
    EXPECT_EQ(returns.load(), 1);
    EXPECT_EQ(module->Count(0x68), 1);
    // 0x68 is repeated every 15 s until the host reads the status.
    clock.Advance(15001);
    // 15001 ms more with the status unread: a second 0x68.
    tk->WorkTurn();
    EXPECT_EQ(module->Count(0x68), 2);
    // Once the host reads the status, the next 15 s raise no further 0x68.
    Answer({1, 0x71, 0x01, 0xFF});
    clock.Advance(15001);
    tk->WorkTurn();
    EXPECT_EQ(module->Count(0x68), 2);

    // A validation number one digit off: 0x81, kept until the 30 s time-out.
    module->SetTicketWaitingInBA(0);
    // The empty acceptor lets this turn end the old redemption before the next insert.
    tk->WorkTurn();
    module->SetTicketWaitingInBA(1);
    ASSERT_EQ(tk->TicketIn(TString("123456789012345678")), 1);
    Answer({1, 0x70});
    Bytes off = kBarCodeBCD;
    // The last BCD byte is 0x79 instead of 0x78, so the number differs in its last digit.
    off[8] = 0x79;
    Answer(Redeem71(0x00, {0, 0, 0, 0x10, 0x00}, off));
    // A number one digit off gets 0x81, and the ticket is held.
    EXPECT_EQ(St().gmStatus.load(), 0x81);
    clock.Advance(29000);
    tk->WorkTurn();
    EXPECT_EQ(St().gmStatus.load(), 0x81);
    // 30500 ms after the 71: the 30 s time-out returns the ticket with 0x88.
    clock.Advance(1500);
    tk->WorkTurn();
    Requests();
    EXPECT_EQ(St().gmStatus.load(), 0x88);
    EXPECT_EQ(returns.load(), 2);
    advanceClock = nullptr;
}

TEST_F(Redemption, RedemptionOffReturnsAtOnce) {
    // With redemption off the insert itself returns the ticket, and no 0x67 is counted.
    Set("TICKET_REDEMPTION", "0");
    Insert();
    Requests();
    EXPECT_EQ(St().gmStatus.load(), 0x8A);
    EXPECT_EQ(returns.load(), 1);
    EXPECT_TRUE(Logged("Ticket in error: TICKET REDEMPTION DISABLED (Code: ************5678)"));
    EXPECT_EQ(module->Count(0x67), 0);
}

TEST_F(Redemption, StackedTicketThatCannotBeCreditedEndsAsFailed) {
    module->BaseAccountUnitSet(100);
    UpToAcknowledged71({0, 0, 0, 0x10, 0x00});
    // The pay-in is refused after the ticket is stacked, so it cannot be given back.
    payInRefused = true;
    OnWorker([this] { tk->WorkTurn(); });
    EXPECT_EQ(stacks.load(), 1);
    EXPECT_EQ(credit.load(), 0);
    // The outcome is 0x87, with the ticket stacked and no credit; the host reads 0x87 and the log
    // asks the attendant to pay.
    EXPECT_EQ(St().gmStatus.load(), 0x87);
    EXPECT_EQ(St().redeemState.load(), 7);
    EXPECT_EQ(module->Count(0x68), 1);
    EXPECT_TRUE(Logged("was stacked but could not be credited: attendant must pay it"));
    Bytes a = Answer({1, 0x71, 0x01, 0xFF});
    EXPECT_EQ(a[3], 0x87);
}

// A cash-out ticket whose print ended "possibly not printed" came out after
// all, and the player redeems it here: while the acceptor holds it the print
// waits, and once it is redeemed its record is never printed, neither at the
// next turn nor after a restart; the log names it masked.
TEST_F(Redemption, TicketRedeemedHereIsNotPrintedAgain) {
    Configure(1, 0);
    Set("TICKETS_TO_PRINT", "2000~CASHOUT TICKET");
    // The print's confirmation never comes, so the record stays marked as possibly not printed.
    printerWorks = false;
    {
        // The print's wait for the printer on the tick seam; the redemption
        // below waits for the acceptor on the main thread's real turns.
        TickSeam clock;
        tk->WorkTurn();
        tk->WorkTurn();
    }
    // One attempt reached the printer; record 0 is still marked for a retry.
    ASSERT_EQ(printed.size(), 1u);
    ASSERT_TRUE(Logged("Ticket was possibly not printed"));
    ASSERT_EQ(P("TICKET_REC_TO_PRINT"), "0");
    const std::string bar = printed[0].ValidationBar.c_str();
    ASSERT_EQ(bar.size(), 18u);
    Bytes number(9);
    // The bar as nine BCD bytes, to be sent back in the host's 71.
    StrToBCD(TString(bar.c_str()), number.data(), 9);

    // The printer works again, so any retry of record 0 would print.
    printerWorks = true;
    module->SetTicketWaitingInBA(1);
    ASSERT_EQ(tk->TicketIn(TString(bar.c_str())), 1);
    Answer({1, 0x70});
    // 2000 cents, matched to record 0's number.
    ASSERT_EQ(Answer(Redeem71(0x00, {0, 0, 0, 0x20, 0x00}, number))[3], 0x40);
    Ack(0x71);
    // While the acceptor holds the ticket the marked print does not run.
    OnWorker([this] { tk->WorkTurn(); });
    EXPECT_EQ(printed.size(), 1u) << "not printed while the acceptor holds it";
    EXPECT_EQ(stacks.load(), 1);
    EXPECT_EQ(credit.load(), 2000);
    // An ordinary redemption: logged as information, not as an error.
    int marks = 0;
    // The mark that record 0 was redeemed here is logged once, at INFO level.
    for (const std::string& line : Logs())
        if (line.find("redeemed here is validation record") != std::string::npos) {
            EXPECT_NE(line.find("INFO: Ticket "), std::string::npos) << line;
            marks++;
        }
    EXPECT_EQ(marks, 1);

    // The turn after the redemption drops the mark of record 0 without printing it.
    tk->WorkTurn();
    EXPECT_EQ(printed.size(), 1u) << "not printed once it is redeemed";
    EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "");
    // Information, and the print's end names the ticket's kind and amount.
    const std::string masked = "************" + bar.substr(14);
    std::vector<std::string> ends;
    for (const std::string& line : Logs())
        if (line.find("was redeemed at this terminal: it is not printed.") != std::string::npos ||
            line.find("Print error: ") != std::string::npos)
            ends.push_back(line.substr(24));  // the label and the text after the time stamp
    // In order: the first print's error, the INFO line naming the record with its 10-digit cents,
    // and the print's end as already redeemed.
    EXPECT_EQ(ends, (std::vector<std::string>{
                        ": Print error: ERROR: Ticket was possibly not printed. ERROR BARCODE NOT PRINTED! for ticket "
                        "CASHOUT TICKET 20.00 EUR (" +
                            masked + ").",
                        ": INFO: Ticket " + masked +
                            " of 0000002000 cents (validation record 0) was redeemed at this terminal: it is not "
                            "printed.",
                        ": Print error: Already redeemed for ticket CASHOUT TICKET 20.00 EUR (" + masked + ")."}));

    // A restart with the record still marked for the printer.
    Set("TICKET_REC_TO_PRINT", "0");
    // A new engine with record 0 marked again, as if the restart came before the mark was cleared.
    channel->ticketing.reset();
    channel->ticketing.reset(new TSASTicketing(module, channel.get(), false));
    tk = channel->ticketing.get();
    tk->WorkTurn();
    tk->WorkTurn();
    EXPECT_EQ(printed.size(), 1u) << "not printed after a restart";
    EXPECT_EQ(P("TICKET_REC_TO_PRINT"), "");
    // After the restart no log line holds even the last 16 digits of the bar.
    for (const std::string& line : Logs())
        EXPECT_EQ(line.find(bar.substr(2)), std::string::npos) << line;
}
