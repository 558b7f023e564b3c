// AFT: transfer record text form and history, acceptance order, long polls
// 0x72 to 0x74 (golden bytes), transfer processing with meters, the worker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "SASTestApp.h"
#include "framework/Seams.h"
#include "sas/SASAft.h"
#include "sas/SASChannel.h"
#include "sas/SASLongPolls.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASPoll.h"

namespace {
// Shorthand for the raw frames the tests build and compare.
typedef std::vector<uint8_t> Bytes;

// A module that records what the AFT code asks of the terminal.
class TAftModule : public TSASModule {
public:
    // Exception codes passed to SASExceptionAdd, kept in call order; tests compare the whole list
    // or read its last entry.
    std::vector<int> exceptions;
    // Each ShowMessage call as its text and value, so tests can check both the text shown to the
    // player and the number passed with it, such as 6000 for the transfer-limit message.
    std::vector<std::pair<std::string, int>> messages;
    int failPayAt = 0;  // 0: pay callbacks succeed; else fail
    // A failed payment's outcome as the terminal tells it: -1 not known yet,
    // then `decided` (1 booked, 0 not) once `known`.
    bool refuseBookings = false;  // a booking fails (not the credit read of 0)
    bool known = true;
    int decided = 0;
    // Answers -1 while `known` is false and `decided` once it is true; the pending-transfer test
    // flips `known` between worker cycles to move a transfer from undecided to finished.
    int OnAFTPaymentOutcome(unsigned*, unsigned*) override { return known ? decided : -1; }
    // Credits handed in through successful OnAFTPayIn calls, split into cashable, restricted and
    // non-restricted; a failed call adds nothing.
    unsigned paidIn[3] = {0, 0, 0};
    void SASExceptionAdd(unsigned char code, TString) override { exceptions.push_back(code); }
    void ShowMessage(TString text, int value) override { messages.emplace_back(text.c_str(), value); }
    // Fails every call while failPayAt is set. With refuseBookings, only calls that move a nonzero
    // amount fail, so a call with 0, 0, 0 still reaches the base class. A successful call is added
    // to paidIn before the base class books it.
    bool OnAFTPayIn(unsigned c, unsigned r, unsigned n, unsigned* before, unsigned* after) override {
        if (failPayAt || (refuseBookings && c + r + n != 0))
            return false;
        paidIn[0] += c;
        paidIn[1] += r;
        paidIn[2] += n;
        return TSASModule::OnAFTPayIn(c, r, n, before, after);
    }
    // Pay-out obeys only failPayAt; refuseBookings has no effect on transfers to the host.
    bool OnAFTPayOut(unsigned c, unsigned r, unsigned n, unsigned* before, unsigned* after) override {
        if (failPayAt)
            return false;
        return TSASModule::OnAFTPayOut(c, r, n, before, after);
    }
    // Reads a meter by id through MeterGet; v starts at 0, and that value comes back if the call
    // leaves it unwritten.
    unsigned long long Meter(uint16_t id) {
        unsigned long long v = 0;
        MeterGet(id, &v);
        return v;
    }
};

// Each test gets a fresh app, a module on a private temporary directory, and a channel at address
// 1 with its TSASAft, all on the AFT parameters set below. aft always points at ch->aft and must
// be refreshed whenever that object is replaced.
struct Aft : ::testing::Test {
    std::unique_ptr<sashost::TRigApp> app{new sashost::TRigApp};
    std::string dir;
    TAftModule* module = nullptr;
    std::unique_ptr<TSASChannel> ch;
    TSASAft* aft = nullptr;

    void SetUp() override {
        // mkdtemp replaces the X's with a unique name in place, so tmpl holds the directory name
        // afterwards; a failure stops the test before any file is written.
        char tmpl[] = "/tmp/sasaftXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The transfer journal AFT_transfer.db ends up in this directory, where the tests read and
        // write it and TearDown removes it.
        app->SetParam(std::string(), "OldGamesDir", dir, false);
        app->TLogManager::Init(dir + "/test.log");
        module = new TAftModule;
        TSASModuleConfig cfg{};
        snprintf(cfg.portName, sizeof cfg.portName, "%s", "/dev/null-sas");
        cfg.speed = 19200;
        cfg.address = 1;
        ASSERT_EQ(module->Init(app.get(), "SAS1", &cfg), 0);
        // Every AFT parameter the tests read starts from a known value: in-house and restricted
        // transfers on, bonus off, an in limit of 100000.00, no pay-out cap (0, under which a
        // 500-cent transfer to the host succeeds), asset 1, an empty history pointer and no
        // transfer in progress.
        const char* defaults[][2] = {
            {"AFT_SUPPORTED", "1"},
            {"AFT_INHOUSE_ENABLED", "1"},
            {"AFT_BONUS_ENABLED", "0"},
            {"AFT_RESTRICTED_ENABLED", "1"},
            {"AFT_AUTO_CASHOUT", "0"},
            {"AFT_IN_LIMIT", "100000"},
            {"AFT_MAX_PAY_OUT", "0"},
            {"AFT_ASSET_NUMBER", "1"},
            {"AFT_CURRENT", "0"},
            {"AFT_CURRENT_TRANSACTION", ""},
            {"AFT_AUTO_CASHOUT_STATE", "0"},
            {"AFT_REGISTRATION_STATUS", "128"},
            {"AFT_TRANSFER_FLAGS", "0"},
            {"AFT_TRANSFER_STATUS", "0"},
            {"PREV_RESTRICTED_EXPIRATION", ""},
            {"PREV_POOL_ID", ""},
            {"AFT_WIN_CREDITS_TO_PAY", "0"},
            {"BILL_CURRENCY", "EUR"},
            {"AFT_REGISTRATION_KEY", "0000000000000000000000000000000000000000"},
        };
        for (auto& d : defaults)
            Set(d[0], d[1]);
        // Empties every history slot from 1 to kAftHistorySize, so history lookups see only the
        // entries a test writes itself.
        for (int i = 1; i <= kAftHistorySize; i++)
            Set(("AFT_HISTORY_" + std::to_string(i)).c_str(), "");
        // One credit is 100 cents. For example, a 25000-cent transfer cut to the 100.00 limit ends
        // as 100 credits on METER_CREDIT.
        module->BaseAccountUnitSet(100);
        // The channel is built on the module and the AFT object on the channel; Init must return 1
        // before any poll is asked.
        ch.reset(new TSASChannel(module));
        ch->address = 1;
        ch->aft.reset(new TSASAft(ch.get()));
        ASSERT_EQ(ch->aft->Init(false), 1);
        aft = ch->aft.get();
        sas_PopulateLongPollsDesc();
    }
    // Tears down in reverse order: first the channel and its AFT object, while the module they
    // were built on still exists, then the module, then the app.
    void TearDown() override {
        ch.reset();
        // Clears the global module pointer in sasaft, so nothing in a later test reaches the
        // destroyed module through it.
        sasaft::pSASModule = nullptr;
        module->Destroy();
        app.reset();
        // Only these three files are removed before rmdir, and rmdir fails if anything else is
        // left in the directory.
        unlink((dir + "/test.log").c_str());
        unlink((dir + "/SAS_exceptions.db").c_str());
        unlink((dir + "/AFT_transfer.db").c_str());
        rmdir(dir.c_str());
    }
    // Writes a parameter straight into the app's store under an empty section, the same call SetUp
    // uses for the defaults.
    void Set(const char* name, const char* value) { app->SetParam(std::string(), name, value, false); }
    // Reads a parameter back through the module, so a test sees the value the AFT code wrote.
    std::string Get(const char* name) {
        TString t;
        module->ParamGet(TString(name), &t);
        return t.c_str();
    }
    // Sends one long poll through the response builder and returns the answer bytes, CRC included;
    // an empty vector means no answer, as when AFT is off. The CRC is appended here, so callers
    // pass only address, command and data.
    Bytes Ask(const Bytes& poll) {
        TSASPoll p;
        p.Init(nullptr);
        p.Clear();
        for (uint8_t b : poll)
            p.AppendChar(b);
        p.AppendCrc();
        TSASPoll a;
        a.Init(module);
        int realTime = 0;
        // realTime is an out value that the tests ignore.
        a.BuildSLongPollResponse(&p, ch.get(), &realTime);
        return Bytes(a.data, a.data + a.length);
    }
    // A long poll 0x72 transfer request (amounts in cents).
    static Bytes Transfer(uint8_t code, uint8_t type, unsigned long long ca, unsigned long long re,
                          unsigned long long nr, uint8_t flags = 0, unsigned asset = 1, const std::string& id = "T1",
                          uint8_t index = 0) {
        // Header: address 1, command 0x72, a length byte filled in last, then transfer code,
        // transaction index and transfer type.
        Bytes b = {0x01, 0x72, 0, code, index, type};
        // Cashable, restricted and non-restricted amounts, five BCD bytes each; for example, 12345
        // cents becomes 00 00 01 23 45.
        for (unsigned long long v : {ca, re, nr}) {
            unsigned char bcd[5];
            TSASPoll::ToBCD(v, bcd, 5);
            b.insert(b.end(), bcd, bcd + 5);
        }
        b.push_back(flags);
        // Asset number, least significant byte first: 1234 gives D2 04 00 00.
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<uint8_t>(asset >> (8 * i)));
        // Twenty zero bytes fill the registration key field.
        b.insert(b.end(), 20, 0);
        b.push_back(static_cast<uint8_t>(id.size()));
        b.insert(b.end(), id.begin(), id.end());
        b.insert(b.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // expiration, pool, receipt length
        // The length counts every byte after the length byte itself. For ID "T1" the poll is 6 +
        // 15 + 1 + 4 + 20 + 1 + 2 + 7 = 56 bytes, so the length is 53.
        b[2] = static_cast<uint8_t>(b.size() - 3);
        return b;
    }
    // Accepts a request as the protocol engine does (answer sent) and
    // returns the stored transfer text.
    std::string Queue(const Bytes& request) {
        // Only an accepted request (status 0x40) goes further. Its answer is then reported as
        // sent, after which AFT_TRANSFER_STATUS reads 1 and the transfer text is stored for
        // ProcessTransaction or the worker.
        Bytes a = Ask(request);
        EXPECT_GE(a.size(), 5u);
        EXPECT_EQ(a[4], 0x40) << "transfer not accepted";
        TSASPoll sent;
        sent.Init(nullptr);
        sent.Clear();
        for (uint8_t b : a)
            sent.AppendChar(b);
        // The answer's own bytes, CRC included, are fed back as the frame that was sent.
        aft->AnswerSent(&sent);
        return Get("AFT_CURRENT_TRANSACTION");
    }
    // Index 0 gives the transfer in progress when there is one, otherwise the newest history
    // entry. After a finished transfer the current text is empty, so this reads the entry just
    // committed.
    TSASAftTransaction Newest() {
        TSASAftTransaction r;
        EXPECT_TRUE(TSASAftHistoryBuf::GetTransaction(0, &r));
        return r;
    }
    // Waits up to 1000 for the text to appear, then counts every occurrence, so the "logged
    // exactly once" checks also catch repeats.
    size_t Logged(const std::string& text) {
        app->WaitLogged(text, 1000);
        return app->CountLogged(text);
    }
};

// The text form of a default-constructed record: nineteen fields separated by '|', the last three
// empty.
const char* kFresh =
    "00|00|FF|FF|00|0000000000|0000000000|0000000000|00|0|00|00000000000000000000|00000000|000000|00000000|0|||";
}  // namespace

// ---- record and history ----

TEST_F(Aft, FreshRecordTextFormRoundTrips) {
    TSASAftTransaction r;
    TString t;
    r.ToStr(&t);
    EXPECT_STREQ(t.c_str(), kFresh);
    // back starts with nonzero fields, so the round trip shows that FromStr overwrites every
    // field, not only those the text sets.
    TSASAftTransaction back;
    back.TransferStatus = 0x12;
    back.CumulativeCashable = "77";
    ASSERT_TRUE(back.FromStr(t));
    TString again;
    back.ToStr(&again);
    EXPECT_STREQ(again.c_str(), kFresh);

    // A record with many kinds of field changed must survive the trip to text and back unchanged,
    // including the asset number.
    r.TransferCode = 1;
    r.TransferType = 0x80;
    r.CashableAmount = "500";
    r.AssetNumber = 1234;
    r.TransactionID = "abc";
    r.PoolID = 7;
    r.CumulativeRestricted = "9";
    r.ToStr(&t);
    ASSERT_TRUE(back.FromStr(t));
    back.ToStr(&again);
    EXPECT_STREQ(again.c_str(), t.c_str());
    EXPECT_EQ(back.AssetNumber, 1234u);
}

TEST_F(Aft, DamagedTextsAreRefusedAndLogged) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"100|00|FF|FF|00|0|0|0|00|0|00|X|00000000|000000|00000000|0|||", false},  // three-digit byte
        {"|00|FF|FF|00|0|0|0|00|0|00|X|00000000|000000|00000000|0|||", false},     // empty byte
        {"00|00|FF|FF|00|0|0|0|00|x|00|X|00000000|000000|00000000|0|||", false},   // asset not a number
        {"00|00|FF|FF|00|0|0|0|00|0|00|X|00000000|000000|00000000|0|", false},     // 17 fields
        {"00|00|FF|FF|00|0|0|0|00|0|00|X|00000000|000000|00000000|0|1|2", true},   // 18 fields
        {"", false},
    };
    // Each text is parsed into a fresh record. Only the 18-field text passes, and its missing
    // nineteenth field then reads as empty; a 17-field text is refused, and fresh records write 19
    // fields.
    for (const Case& c : cases) {
        TSASAftTransaction r;
        EXPECT_EQ(r.FromStr(TString(c.text)), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(r.CumulativeNonRestricted.c_str(), "");
        }
    }
    // Only the first case starts with this prefix; one log line for it shows that the refusal of
    // the three-digit byte is logged once.
    EXPECT_EQ(Logged("ERROR: AFT transaction string invalid: 100|00"), 1u);
}

TEST_F(Aft, HistoryWrapsAfterSeventyAndIndexesCountBack) {
    // With the pointer at the last slot, 70, the next commit wraps round to slot 1.
    Set("AFT_CURRENT", "70");
    TSASAftTransaction r;
    r.TransactionID = "W";
    // The commit also sets AFT_TRANSFER_STATUS to 2 and records the slot number in BufferPosition.
    EXPECT_EQ(TSASAftHistoryBuf::CommitToBuffer(&r, nullptr, 1, 0), 1);
    EXPECT_EQ(Get("AFT_CURRENT"), "1");
    EXPECT_EQ(r.BufferPosition, 1);
    EXPECT_EQ(Get("AFT_TRANSFER_STATUS"), "2");
    TSASAftTransaction one;
    // Index 255 counts back from the newest entry: 255 is the newest (slot 1) and 254 the one
    // before it (slot 70, after the wrap).
    ASSERT_TRUE(TSASAftHistoryBuf::GetTransaction(255, &one));
    EXPECT_STREQ(one.TransactionID.c_str(), "W");
    EXPECT_EQ(one.BufferPosition, 1);

    Set("AFT_HISTORY_70", "00|46|00|FF|00|0|0|0|00|1|01|S|00000000|000000|00000000|0|||");
    TSASAftTransaction seventy;
    ASSERT_TRUE(TSASAftHistoryBuf::GetTransaction(254, &seventy));
    EXPECT_STREQ(seventy.TransactionID.c_str(), "S");
    TSASAftTransaction none;
    // 71 is past the last of the 70 slots, and 128 is refused as well.
    EXPECT_FALSE(TSASAftHistoryBuf::GetTransaction(71, &none));
    EXPECT_FALSE(TSASAftHistoryBuf::GetTransaction(128, &none));
    TString last;
    // The ID comes from the slot that AFT_CURRENT points at, which is slot 1 after the wrap.
    ASSERT_TRUE(TSASAftHistoryBuf::GetLastTransactionID(&last));
    EXPECT_STREQ(last.c_str(), "W");

    // the transfer in progress answers index 0, a history index its entry
    Set("AFT_CURRENT_TRANSACTION", "00|00|40|FF|00|0|0|0|00|1|01|P|00000000|000000|00000000|0|||");
    TSASAftTransaction cur;
    ASSERT_TRUE(TSASAftHistoryBuf::GetTransaction(0, &cur));
    EXPECT_STREQ(cur.TransactionID.c_str(), "P");
    // Index 1 still reads slot 1 directly while a transfer is in progress.
    ASSERT_TRUE(TSASAftHistoryBuf::GetTransaction(1, &cur));
    EXPECT_STREQ(cur.TransactionID.c_str(), "W");

    // A pointer that is not a number makes the lookup fail.
    Set("AFT_CURRENT", "x");
    EXPECT_FALSE(TSASAftHistoryBuf::GetTransaction(1, &none));
}

TEST_F(Aft, EventTextFlagsAndUnknownStatusText) {
    TSASAftTransaction r;
    // Type 0x80 prints the direction and the cashable amount in currency (500 cents as 5.00 EUR);
    // type 0x20 prints neither, only the ID.
    r.TransferType = 0x80;
    r.CashableAmount = "500";
    r.TransactionID = "ID9";
    EXPECT_STREQ(r.FormatAftTransferEvent().c_str(), "from gaming machine:  cashable:5.00 EUR TransactionID=ID9");
    r.TransferType = 0x20;
    EXPECT_STREQ(r.FormatAftTransferEvent().c_str(), " TransactionID=ID9");
    // A code with no text gets a generated one that names the code in decimal: 0x42 is 66.
    EXPECT_STREQ(GetAFTTransferStatusCodesTxt(0x42), "INVALID TEXT NUM 66");
    // With every bit of AFT_TRANSFER_FLAGS set and the record's flags at 0, UpdateTransferFlag
    // leaves 0x4B, not 0xFF.
    Set("AFT_TRANSFER_FLAGS", "255");
    r.TransferFlags = 0;
    r.UpdateTransferFlag();
    EXPECT_EQ(r.TransferFlags, 0x4B);
}

// ---- acceptance and long polls ----

TEST_F(Aft, RefusalsComeInTheirFixedOrder) {
    // Each row breaks its own rule and every later one; the first rule wins.
    struct Row {
        // Each row holds the expected status byte, then transfer type, flags, whether AFT is
        // disabled, AFT_TRANSFER_STATUS, asset and transaction index.
        uint8_t expect;
        uint8_t type, flags;
        bool disabled;
        const char* status;
        unsigned asset;
        uint8_t index;
    } rows[] = {
        {0xC1, 0x21, 0x81, true, "1", 0, 1},  {0x90, 0x00, 0x81, true, "1", 0, 1},
        {0x87, 0x00, 0x00, true, "1", 0, 1},  {0x87, 0x00, 0x00, false, "2", 0, 1},
        {0x93, 0x00, 0x00, false, "0", 0, 1}, {0x93, 0x00, 0x00, false, "0", 5, 1},
        {0x82, 0x00, 0x00, false, "0", 1, 1}, {0x81, 0x00, 0x00, false, "0", 1, 0},
    };
    // History slot 1 holds ID T1, the same ID every row sends. A row that passes the earlier rules
    // therefore meets the ID checks: 0x82 with index 1, 0x81 with index 0.
    Set("AFT_CURRENT", "1");
    Set("AFT_HISTORY_1", "00|01|00|FF|00|0|0|0|00|1|02|T1|00000000|000000|00000000|0|||");
    // Going down the rows: 0xC1 for type 0x21; 0x90 from flags 0x81 once the type is 0; 0x87 while
    // AFT is disabled or AFT_TRANSFER_STATUS is 2; 0x93 for asset 0 or 5 against the configured 1.
    for (const Row& r : rows) {
        if (r.disabled)
            module->DisableAFTTransactions();
        else
            module->EnableAFTTransactions();
        Set("AFT_TRANSFER_STATUS", r.status);
        Bytes a = Ask(Transfer(0x00, r.type, 100, 0, 0, r.flags, r.asset, "T1", r.index));
        ASSERT_GE(a.size(), 5u);
        EXPECT_EQ(a[4], r.expect) << "row expecting " << int(r.expect);
    }
    // No refused request leaves a transfer queued.
    EXPECT_FALSE(aft->transferQueued);
    // a fresh ID passes every rule
    Bytes a = Ask(Transfer(0x00, 0x00, 100, 0, 0, 0, 1, "T2"));
    // T2 is new to the history and passes every rule; the request is queued, though the answer has
    // not been reported as sent.
    EXPECT_EQ(a[4], 0x40);
    EXPECT_TRUE(aft->transferQueued);
    // type rules: bonus off, restricted off
    Set("AFT_RESTRICTED_ENABLED", "0");
    // Cleared by hand before the next two requests, which must both be refused with 0xC1: type
    // 0x11, and type 0 carrying a restricted amount while restricted transfers are off.
    aft->transferQueued = false;
    EXPECT_EQ(Ask(Transfer(0x00, 0x11, 100, 0, 0))[4], 0xC1);
    EXPECT_EQ(Ask(Transfer(0x00, 0x00, 100, 100, 0))[4], 0xC1);
}

// An unknown transfer code, 0x05, gets a two-byte answer that echoes the index 0x03 with status
// 0xC1. An interrogation before any transfer gets index 0 with 0xFF in both status and receipt.
TEST_F(Aft, TransferAnswerGoldenBytes) {
    // unsupported transfer code
    EXPECT_EQ(Ask({0x01, 0x72, 0x02, 0x05, 0x03}), sashost::WithCrc({0x01, 0x72, 0x02, 0x03, 0xC1}));
    // interrogation before any transfer
    EXPECT_EQ(Ask({0x01, 0x72, 0x02, 0xFF, 0x00}), sashost::WithCrc({0x01, 0x72, 0x03, 0x00, 0xFF, 0xFF}));
    // an accepted request echoes the record form
    Bytes a = Ask(Transfer(0x00, 0x00, 12345, 0, 0, 0x00, 1, "AB"));
    // An accepted request is answered with position 0, status 0x40, receipt 0xFF and the record
    // fields: 12345 cents as 00 00 01 23 45, asset 01 00 00 00, and the ID as its length followed
    // by its bytes.
    Bytes want = {0x01, 0x72, 0x00, 0x00, 0x40, 0xFF, 0x00,  // position, status, receipt, type
                  0x00, 0x00, 0x01, 0x23, 0x45,              // cashable
                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00,                                      // flags
                  0x01, 0x00, 0x00, 0x00,                    // asset
                  0x02, 'A',  'B',                           // id
                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // date, time
                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // expiration, pool
                  0x00, 0x00, 0x00};                         // empty cumulative meters
    // The length byte counts what follows it, without the CRC, which WithCrc appends.
    want[2] = static_cast<uint8_t>(want.size() - 3);
    EXPECT_EQ(a, sashost::WithCrc(want));
    // AFT off: no answer to any of the three
    Set("AFT_SUPPORTED", "0");
    // With AFT_SUPPORTED set to 0, the builder sends nothing to 0x72, 0x73 or 0x74.
    EXPECT_TRUE(Ask({0x01, 0x72, 0x02, 0xFF, 0x00}).empty());
    EXPECT_TRUE(Ask({0x01, 0x74, 0xFF, 0x00, 0x00, 0x00}).empty());
    EXPECT_TRUE(Ask({0x01, 0x73, 0x01, 0xFF}).empty());
}

// Interrogates history index 1. The date 12312026 and time 235959 go out as BCD 12 31 20 26 and 23
// 59 59. Each cumulative meter is one 0x00 byte when its text is empty and seven bytes when set,
// so only the cashable 1500 takes the long form here.
TEST_F(Aft, InterrogationSendsCumulativeMetersOnlyWhenSet) {
    Set("AFT_CURRENT", "1");
    Set("AFT_HISTORY_1", "00|01|00|FF|00|500|0|0|00|1|01|Z|12312026|235959|00000000|0|1500||");
    Bytes a = Ask({0x01, 0x72, 0x02, 0xFF, 0x01});
    Bytes want = {0x01, 0x72, 0x00, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 'Z',  0x12, 0x31, 0x20, 0x26, 0x23,
                  0x59, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00};
    want[2] = static_cast<uint8_t>(want.size() - 3);
    EXPECT_EQ(a, sashost::WithCrc(want));
    // An index that holds no entry gets the same short answer as an interrogation before any
    // transfer.
    EXPECT_EQ(Ask({0x01, 0x72, 0x02, 0xFF, 0x05}), sashost::WithCrc({0x01, 0x72, 0x03, 0x05, 0xFF, 0xFF}));
}

// With all three amounts and meters set, each lands in its own field in order: 500, 300 and 200
// cents as 5.00, 3.00 and 2.00, then the cumulative 1500, 900 and 600.
TEST_F(Aft, InterrogationKeepsEachAmountAndMeterInItsOwnField) {
    Set("AFT_CURRENT", "1");
    Set("AFT_HISTORY_1", "00|01|00|FF|00|500|300|200|00|1|01|Z|12312026|235959|00000000|0|1500|900|600|");
    Bytes want = {0x01, 0x72, 0x00, 0x01, 0x00, 0xFF, 0x00,   // position, status, receipt, type
                  0x00, 0x00, 0x00, 0x05, 0x00,               // cashable 5.00
                  0x00, 0x00, 0x00, 0x03, 0x00,               // restricted 3.00
                  0x00, 0x00, 0x00, 0x02, 0x00,               // nonrestricted 2.00
                  0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 'Z',    // flags, asset, id
                  0x12, 0x31, 0x20, 0x26, 0x23, 0x59, 0x59,   // date, time
                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00,         // expiration, pool
                  0x06, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00,   // cumulative cashable
                  0x06, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00,   // cumulative restricted
                  0x06, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00};  // cumulative nonrestricted
    want[2] = static_cast<uint8_t>(want.size() - 3);
    EXPECT_EQ(Ask({0x01, 0x72, 0x02, 0xFF, 0x01}), sashost::WithCrc(want));
}

TEST_F(Aft, RegistrationStoresAndAnswers) {
    Bytes key;
    for (int i = 0; i < 20; i++)
        key.push_back(static_cast<uint8_t>(0xA0 + i));
    // Code 0x01 registers asset 1234, little-endian D2 04 00 00, followed by a 20-byte key and
    // four zero bytes; the length 0x1D is those 29 bytes.
    Bytes reg = {0x01, 0x73, 0x1D, 0x01, 0xD2, 0x04, 0x00, 0x00};  // asset 1234
    reg.insert(reg.end(), key.begin(), key.end());
    reg.insert(reg.end(), {0, 0, 0, 0});
    Bytes want = {0x01, 0x73, 0x1D, 0x01, 0xD2, 0x04, 0x00, 0x00};
    want.insert(want.end(), key.begin(), key.end());
    want.insert(want.end(), {0, 0, 0, 0});
    EXPECT_EQ(Ask(reg), sashost::WithCrc(want));
    // Registration raises exception 0x6D once and stores the asset number together with a
    // registration status of 1.
    EXPECT_EQ(module->exceptions, std::vector<int>{0x6D});
    EXPECT_EQ(Get("AFT_ASSET_NUMBER"), "1234");
    EXPECT_EQ(Get("AFT_REGISTRATION_STATUS"), "1");
    // A read (code 0xFF) answers with what was stored, the same bytes as the registration answer.
    EXPECT_EQ(Ask({0x01, 0x73, 0x01, 0xFF}), sashost::WithCrc(want));

    // a code 0 answers the stored asset number, not the request's
    reg[3] = 0x00;
    reg[4] = 0x09;
    Bytes a = Ask(reg);
    ASSERT_EQ(a.size(), 34u);
    EXPECT_EQ(a[3], 0x00);
    EXPECT_EQ(a[4], 0xD2);
    // a damaged stored key reads as twenty zero bytes
    Set("AFT_REGISTRATION_KEY", "123");
    a = Ask({0x01, 0x73, 0x01, 0xFF});
    EXPECT_EQ(Bytes(a.begin() + 8, a.begin() + 28), Bytes(20, 0));
    EXPECT_EQ(Get("AFT_REGISTRATION_KEY"), std::string(40, '0'));
}

TEST_F(Aft, LockAndStatusAnswerGoldenBytes) {
    module->MeterCacheSet(METER_CREDIT, 1000);
    module->MeterCacheSet(METER_RESTRICTED_CREDIT, 200);
    module->MeterCacheSet(METER_NONRESTRICTED_CREDIT, 300);
    module->BaseAccountUnitSet(5);
    Set("AFT_IN_LIMIT", "100");
    Set("PREV_RESTRICTED_EXPIRATION", "12312027");
    Set("PREV_POOL_ID", "258");
    Set("AFT_REGISTRATION_STATUS", "1");
    TString c, r, n, l;
    // With 5 cents a credit: cashable is (1000 - 200 - 300) × 5 = 2500 cents, restricted 200 × 5 =
    // 1000, non-restricted 300 × 5 = 1500. The room left under the 100.00 limit is 10000 - 1000 ×
    // 5 = 5000 cents.
    aft->GetCurrentAmounts(&c, &r, &n, &l);
    EXPECT_STREQ(c.c_str(), "2500");
    EXPECT_STREQ(r.c_str(), "1000");
    EXPECT_STREQ(n.c_str(), "1500");
    EXPECT_STREQ(l.c_str(), "5000");

    // Lock code 0x00 with condition 0x03; the time-out bytes set lockTimeout to 5000.
    Bytes a = Ask({0x01, 0x74, 0x00, 0x03, 0x05, 0x00});  // lock, to and from, 5 s
    // The answer carries the asset, lock status 0x00, three status bytes and 0x46 (70) as the
    // highest history index. Then come the four amounts as five BCD bytes each,
    // PREV_RESTRICTED_EXPIRATION in BCD, and PREV_POOL_ID 258 little-endian as 02 01.
    Bytes want = {0x01, 0x74, 0x23, 0x01, 0x00, 0x00, 0x00,
                  0x00,                                 // locked
                  0x03, 0x03, 0x98,                     // transfers, cash-out, AFT status
                  0x46,                                 // max buffer index
                  0x00, 0x00, 0x00, 0x25, 0x00,         // cashable 2500
                  0x00, 0x00, 0x00, 0x10, 0x00,         // restricted 1000
                  0x00, 0x00, 0x00, 0x15, 0x00,         // nonrestricted 1500
                  0x00, 0x00, 0x00, 0x50, 0x00,         // limit 5000
                  0x12, 0x31, 0x20, 0x27, 0x02, 0x01};  // expiration, pool 258
    EXPECT_EQ(a, sashost::WithCrc(want));
    // Three header bytes, 35 data bytes (the length 0x23) and two CRC bytes.
    EXPECT_EQ(a.size(), 3u + 35 + 2);
    EXPECT_EQ(aft->lockTimeout.load(), 5000u);
    // The lock request raises exception 0x6F.
    EXPECT_EQ(module->exceptions, std::vector<int>{0x6F});

    // in-house off: zeros in the three status bytes, index still 70
    Set("AFT_INHOUSE_ENABLED", "0");
    // Code 0xFF only reads, so the lock status stays 0x00. With in-house transfers off, the three
    // status bytes read 0 while the history index stays at 70.
    a = Ask({0x01, 0x74, 0xFF, 0x00, 0x00, 0x00});
    EXPECT_EQ(a[8], 0x00);
    EXPECT_EQ(a[9], 0x00);
    EXPECT_EQ(a[10], 0x00);
    EXPECT_EQ(a[11], 0x46);
    EXPECT_EQ(a[7], 0x00);  // interrogation leaves the lock
    // cancel
    a = Ask({0x01, 0x74, 0x80, 0x00, 0x00, 0x00});
    // Code 0x80 cancels the lock, and the lock status byte becomes 0xFF.
    EXPECT_EQ(a[7], 0xFF);
}

TEST_F(Aft, LockGrantRulesAndWorkerTimeOut) {
    // The fake clock drives the worker's timing, so the lock time-out is reached by advancing the
    // clock rather than by waiting.
    velmo::FakeClock clock;
    clock.Install();
    TString t("0000");
    // "0000" is the time-out text passed with every request below.
    aft->LockRequest(0x04, &t);  // printer only: never
    EXPECT_FALSE(module->IsAFTLock());
    // With AFT_TRANSFER_STATUS at 2, condition 0x01 is refused.
    Set("AFT_TRANSFER_STATUS", "2");
    aft->LockRequest(0x01, &t);
    EXPECT_FALSE(module->IsAFTLock());
    Set("AFT_TRANSFER_STATUS", "0");
    // With a bet value set, condition 0x02 is refused while 0x03 is granted.
    module->SetCurrentBetValue(5);
    aft->LockRequest(0x02, &t);
    EXPECT_FALSE(module->IsAFTLock());
    aft->LockRequest(0x03, &t);
    EXPECT_TRUE(module->IsAFTLock());
    // The grant sets only the module's lock; lockActive and the "please wait" message appear only
    // when a worker cycle picks it up.
    aft->WorkCycle();  // takes it up
    EXPECT_TRUE(aft->lockActive);
    ASSERT_FALSE(module->messages.empty());
    EXPECT_EQ(module->messages.back().first, "Electronic money transfer. Please wait.");
    // The lock asked with "0000" expires as soon as the clock moves, so a single tick is enough.
    clock.Advance(1);
    aft->WorkCycle();  // time-out 0 ms has passed
    EXPECT_FALSE(module->IsAFTLock());
    EXPECT_FALSE(aft->lockActive);
}

// ---- processing ----

TEST_F(Aft, PartialTransferInIsCutToTheCreditLimit) {
    Set("AFT_IN_LIMIT", "100");  // 100.00: room 10000 cents with no credit
    // A partial transfer in (code 0x01) of 25000 cents, with 10000 cents of room, is cut to 10000.
    // That books 100 credits, 100 on the electronic-in meter, and 10000 cents with quantity 1 on
    // the in-house cashable meters.
    std::string text = Queue(Transfer(0x01, 0x00, 25000, 0, 0));
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ACK");
    EXPECT_EQ(module->Meter(METER_CREDIT), 100u);
    EXPECT_EQ(module->Meter(METER_TOTAL_ELECTONIC_TRANSFERS_TO_GM), 100u);
    EXPECT_EQ(module->Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS), 10000u);
    EXPECT_EQ(module->Meter(METER_IN_HOUSE_CASHABLE_TO_GM_QTY), 1u);
    TSASAftTransaction r = Newest();
    // The record is committed with status 0x01 and the cut amount, cumulative cashable 10000, in
    // slot 1. The transfer status then reads 2 and no transfer is left in progress.
    EXPECT_EQ(r.TransferStatus, 0x01);
    EXPECT_STREQ(r.CashableAmount.c_str(), "10000");
    EXPECT_STREQ(r.CumulativeCashable.c_str(), "10000");
    EXPECT_EQ(r.BufferPosition, 1);
    EXPECT_EQ(Get("AFT_TRANSFER_STATUS"), "2");
    EXPECT_EQ(Get("AFT_CURRENT_TRANSACTION"), "");
}

TEST_F(Aft, FullTransferOverTheLimitIsRefusedWithAPlayerMessage) {
    Set("AFT_IN_LIMIT", "100");
    std::string text = Queue(Transfer(0x00, 0x00, 25000, 0, 0));
    // A full transfer (code 0x00) is never cut. 25000 cents against 10000 of room is refused with
    // 0x84: nothing is booked and the amount is recorded as 0. The player is shown the message
    // once with value 6000, and it is logged once.
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ERR_ACK");
    EXPECT_EQ(module->Meter(METER_CREDIT), 0u);
    TSASAftTransaction r = Newest();
    EXPECT_EQ(r.TransferStatus, 0x84);
    EXPECT_STREQ(r.CashableAmount.c_str(), "0");
    ASSERT_EQ(module->messages.size(), 1u);
    EXPECT_EQ(module->messages[0].first, "Transfer limit reached");
    EXPECT_EQ(module->messages[0].second, 6000);
    EXPECT_EQ(Logged("Transfer limit reached"), 1u);
}

// The limits themselves are allowed, a cent more is not: the credit limit of
// a transfer in, the pay-out limit of a transfer to the host.
TEST_F(Aft, LimitEdgesTable) {
    module->BaseAccountUnitSet(1);  // credits of one cent: a cent over is a whole credit over
    Set("AFT_IN_LIMIT", "100");     // 100.00
    Set("AFT_MAX_PAY_OUT", "3");    // 3.00
    struct Case {
        uint8_t code, type;
        unsigned long long credit, amount;
        const char* result;
        uint8_t status;
        unsigned long long creditAfter;
    } cases[] = {
        {0x00, 0x00, 0, 10000, "ACK", 0x00, 10000},       // full, exactly the limit
        {0x00, 0x00, 0, 10001, "ERR_ACK", 0x84, 0},       // a cent over
        {0x00, 0x00, 4000, 6000, "ACK", 0x00, 10000},     // with credit on the terminal
        {0x00, 0x00, 4000, 6001, "ERR_ACK", 0x84, 4000},  //
        {0x01, 0x00, 9999, 5, "ACK", 0x01, 10000},        // partial: cut to the last cent
        {0x01, 0x00, 10000, 5, "ERR_ACK", 0x84, 10000},   // partial: no room left
        {0x00, 0x80, 300, 300, "ACK", 0x00, 0},           // to the host: exactly the pay-out limit
        {0x00, 0x80, 301, 301, "ERR_ACK", 0x84, 301},     // a cent over
        {0x01, 0x80, 301, 301, "ACK", 0x01, 1},           // partial: cut to the limit
    };
    // Each case resets AFT_TRANSFER_STATUS to 0, since status 2 from the previous case would
    // refuse the request with 0x87. Each case also uses its own ID (L0, L1, ...), so no request
    // repeats one already in the history.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Set("AFT_TRANSFER_STATUS", "0");
        module->MeterCacheSet(METER_CREDIT, c.credit);
        // Partial rows as worked: 9999 credit plus 5 cents leaves 1 cent of room, so 1 is taken
        // and credit ends at 10000. To the host, a partial 301 against the 300-cent cap takes 300
        // and leaves 1.
        std::string text = Queue(Transfer(c.code, c.type, c.amount, 0, 0, 0, 1, "L" + std::to_string(n++)));
        EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), c.result);
        EXPECT_EQ(Newest().TransferStatus, c.status);
        EXPECT_EQ(module->Meter(METER_CREDIT), c.creditAfter);
    }
}

// Each kind of transfer in goes to its own meters and its own part of the
// terminal's credit: in-house cashable, restricted and non-restricted, and
// the bonus (paid by the machine: also counted as paid out).
TEST_F(Aft, TransferInMetersByKind) {
    // Turns on AFT_BONUS_ENABLED, which SetUp leaves at 0, for the bonus case below.
    Set("AFT_BONUS_ENABLED", "1");
    struct Case {
        uint8_t type;
        unsigned long long ca, re, nr;
        unsigned paid[3];  // credits handed to the terminal: cashable, restricted, non-restricted
        // Meter ids are globals, so each is named by its address, and the maps below are keyed on
        // that address too. In the first case, 500/200/300 cents give 5, 2 and 3 credits and 10 on
        // the total-in meter. In the bonus case, 400 + 100 cents count 5 credits both as bonus win
        // and as total out.
        std::vector<std::pair<uint16_t*, unsigned long long>> meters;  // every meter that moves
    } cases[] = {
        {0x00,
         500,
         200,
         300,
         {5, 2, 3},
         {{&METER_TOTAL_ELECTONIC_TRANSFERS_TO_GM, 10},
          {&METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, 500},
          {&METER_IN_HOUSE_CASHABLE_TO_GM_QTY, 1},
          {&METER_IN_HOUSE_RESTRICTED_TO_GM_CENTS, 200},
          {&METER_IN_HOUSE_RESTRICTED_TO_GM_QTY, 1},
          {&METER_IN_HOUSE_NONRESTRICTED_TO_GM_CENTS, 300},
          {&METER_IN_HOUSE_NONRESTRICTED_TO_GM_QTY, 1}}},
        {0x00, 0, 0, 700, {0, 0, 7}, {{&METER_TOTAL_ELECTONIC_TRANSFERS_TO_GM, 7},
                                       {&METER_IN_HOUSE_NONRESTRICTED_TO_GM_CENTS, 700},
                                       {&METER_IN_HOUSE_NONRESTRICTED_TO_GM_QTY, 1}}},
        {0x10,
         400,
         0,
         100,
         {4, 0, 1},
         {{&METER_TOTAL_MACHINE_PAID_EXTERNAL_BONUS_WIN, 5},
          {&METER_TOTAL_OUT, 5},
          {&METER_BONUS_CASHABLE_TO_GM_CENTS, 400},
          {&METER_BONUS_CASHABLE_TO_GM_QTY, 1},
          {&METER_BONUS_NONRESTRICTED_TO_GM_CENTS, 100},
          {&METER_BONUS_NONRESTRICTED_TO_GM_QTY, 1}}},
    };
    // Every meter a transfer in might move; a meter not listed for a case must stay where it was.
    uint16_t* watched[] = {&METER_TOTAL_ELECTONIC_TRANSFERS_TO_GM,
                           &METER_TOTAL_MACHINE_PAID_EXTERNAL_BONUS_WIN,
                           &METER_TOTAL_OUT,
                           &METER_IN_HOUSE_CASHABLE_TO_GM_CENTS,
                           &METER_IN_HOUSE_CASHABLE_TO_GM_QTY,
                           &METER_IN_HOUSE_RESTRICTED_TO_GM_CENTS,
                           &METER_IN_HOUSE_RESTRICTED_TO_GM_QTY,
                           &METER_IN_HOUSE_NONRESTRICTED_TO_GM_CENTS,
                           &METER_IN_HOUSE_NONRESTRICTED_TO_GM_QTY,
                           &METER_BONUS_CASHABLE_TO_GM_CENTS,
                           &METER_BONUS_CASHABLE_TO_GM_QTY,
                           &METER_BONUS_NONRESTRICTED_TO_GM_CENTS,
                           &METER_BONUS_NONRESTRICTED_TO_GM_QTY};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Set("AFT_TRANSFER_STATUS", "0");
        // Differences are taken against values read before each case, so meters moved by earlier
        // cases do not affect later checks.
        std::map<uint16_t*, unsigned long long> before;
        for (uint16_t* id : watched)
            before[id] = module->Meter(*id);
        const unsigned long long credit = module->Meter(METER_CREDIT);
        const unsigned paidBefore[3] = {module->paidIn[0], module->paidIn[1], module->paidIn[2]};
        std::string text = Queue(Transfer(0x00, c.type, c.ca, c.re, c.nr, 0, 1, "K" + std::to_string(n++)));
        ASSERT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ACK");
        EXPECT_EQ(Newest().TransferStatus, 0x00);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(module->paidIn[i] - paidBefore[i], c.paid[i]) << "part " << i;
        // METER_CREDIT grows by the whole sum in credits, for example (500 + 200 + 300) / 100 = 10
        // in the first case.
        EXPECT_EQ(module->Meter(METER_CREDIT) - credit, (c.ca + c.re + c.nr) / 100);
        std::map<uint16_t*, unsigned long long> want;
        for (const auto& m : c.meters)
            want[m.first] = m.second;
        for (uint16_t* id : watched)
            EXPECT_EQ(module->Meter(*id) - before[id], want.count(id) ? want[id] : 0u) << "meter " << *id;
    }
}

TEST_F(Aft, PartialCutsTable) {
    struct Case {
        unsigned long long ca, re, nr, credit;
        const char* result;
        uint8_t status;
        const char *wantCa, *wantRe, *wantNr;
    } cases[] = {
        {150, 0, 0, 0, "ACK", 0x01, "100", "0", "0"},
        {0, 50, 500, 0, "ERR_ACK", 0x85, "0", "0", "0"},
        {500, 50, 0, 0, "ACK", 0x01, "500", "0", "0"},
        {300, 0, 0, 0, "ACK", 0x01, "0000000300", "0000000000", "0000000000"},
        {100, 0, 0, 0, "ACK", 0x01, "0000000100", "0000000000", "0000000000"},  // exactly one credit
        {99, 0, 0, 0, "ERR_ACK", 0x85, "0", "0", "0"},
    };
    // Partial transfers in, with no credit on the terminal. 150 cents is cut to 100, one whole
    // credit; 99 cents is less than a credit and is refused with 0x85. Amounts left as requested
    // keep the request's ten-digit text, such as 0000000300; amounts the cut changed are written
    // plainly, as "100" or "0".
    int n = 0;
    for (const Case& c : cases) {
        Set("AFT_TRANSFER_STATUS", "0");
        module->MeterCacheSet(METER_CREDIT, c.credit);
        std::string text = Queue(Transfer(0x01, 0x00, c.ca, c.re, c.nr, 0, 1, "P" + std::to_string(n++)));
        EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), c.result);
        TSASAftTransaction r = Newest();
        EXPECT_EQ(r.TransferStatus, c.status);
        EXPECT_STREQ(r.CashableAmount.c_str(), c.wantCa);
        EXPECT_STREQ(r.RestrictedAmount.c_str(), c.wantRe);
        EXPECT_STREQ(r.NonRestrictedAmount.c_str(), c.wantNr);
    }
}

TEST_F(Aft, FullTransferToTheHostTakesEveryPart) {
    // 10 credits, 2 restricted and 3 non-restricted, at 100 cents a credit make 500 cashable, 200
    // restricted and 300 non-restricted cents. That is exactly what the request names, so all 10
    // credits go.
    module->MeterCacheSet(METER_CREDIT, 10);
    module->MeterCacheSet(METER_RESTRICTED_CREDIT, 2);
    module->MeterCacheSet(METER_NONRESTRICTED_CREDIT, 3);
    Set("PREV_RESTRICTED_EXPIRATION", "01012030");
    Set("PREV_POOL_ID", "9");
    std::string text = Queue(Transfer(0x00, 0x80, 500, 200, 300));
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ACK");
    EXPECT_EQ(module->Meter(METER_CREDIT), 0u);
    EXPECT_EQ(module->Meter(METER_RESTRICTED_CREDIT), 0u);
    EXPECT_EQ(module->Meter(METER_TOTAL_ELECTONIC_TRANSFERS_TO_HOST), 10u);
    EXPECT_EQ(module->Meter(METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS), 500u);
    EXPECT_EQ(module->Meter(METER_IN_HOUSE_RESTRICTED_TO_HOST_CENTS), 200u);
    EXPECT_EQ(module->Meter(METER_IN_HOUSE_NONRESTRICTED_TO_HOST_CENTS), 300u);
    // Once the restricted part leaves, the stored expiration is cleared and the pool ID reset to
    // 0; the record keeps the values they had before.
    EXPECT_EQ(Get("PREV_RESTRICTED_EXPIRATION"), "");
    EXPECT_EQ(Get("PREV_POOL_ID"), "0");
    TSASAftTransaction r = Newest();
    EXPECT_EQ(r.TransferStatus, 0x00);
    EXPECT_STREQ(r.Expiration.c_str(), "01012030");
    EXPECT_EQ(r.PoolID, 9u);
    // A finished transfer to the host leaves no AFT lock behind.
    EXPECT_FALSE(module->IsAFTLock());
}

TEST_F(Aft, MismatchedFullTransferToTheHostNamesBothAmounts) {
    module->MeterCacheSet(METER_CREDIT, 10);
    module->MeterCacheSet(METER_RESTRICTED_CREDIT, 2);
    module->MeterCacheSet(METER_NONRESTRICTED_CREDIT, 3);
    // The terminal holds 500 cashable cents but only 400 are asked for. The request is refused
    // with 0x86, nothing is taken, and the log names both amounts in currency.
    std::string text = Queue(Transfer(0x00, 0x80, 400, 200, 300));
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ERR_ACK");
    EXPECT_EQ(Newest().TransferStatus, 0x86);
    EXPECT_EQ(module->Meter(METER_CREDIT), 10u);
    EXPECT_EQ(Logged("Credit on GM (5.00 EUR) greater than the requested amount to transfer to host (4.00 EUR)."), 1u);
}

TEST_F(Aft, PartialTransferToTheHostKeepsToThePayoutLimit) {
    module->MeterCacheSet(METER_CREDIT, 10);
    Set("AFT_MAX_PAY_OUT", "3");
    // A partial transfer to the host of 1000 cents, against AFT_MAX_PAY_OUT 3.00, takes 300 cents
    // (3 credits) and leaves 7.
    std::string text = Queue(Transfer(0x01, 0x80, 1000, 0, 0));
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ACK");
    EXPECT_EQ(module->Meter(METER_CREDIT), 7u);
    TSASAftTransaction r = Newest();
    EXPECT_STREQ(r.CashableAmount.c_str(), "300");
    EXPECT_EQ(r.TransferStatus, 0x01) << "a partial transfer is reported as partial";
}

TEST_F(Aft, WinRulesAndEmptyTransferToTheHost) {
    // A waiting win of 5 credits blocks a transfer in, and the log says why.
    Set("AFT_WIN_CREDITS_TO_PAY", "5");
    std::string text = Queue(Transfer(0x00, 0x00, 100, 0, 0, 0, 1, "A"));
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ERR_ACK");
    EXPECT_EQ(Logged("Win from game is waiting to be paid"), 1u);
    Set("AFT_TRANSFER_STATUS", "0");
    // A partial type 0x90 transfer for 100 cents, while the win is 5 credits, is refused.
    text = Queue(Transfer(0x01, 0x90, 100, 0, 0, 0, 1, "B"));
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ERR_ACK");
    EXPECT_EQ(Logged("Cannot transfer just a part of win from game"), 1u);

    Set("AFT_WIN_CREDITS_TO_PAY", "0");
    Set("AFT_TRANSFER_STATUS", "0");
    std::string current = Get("AFT_CURRENT");
    // A partial transfer to the host of nothing succeeds, but adds no history entry and leaves
    // AFT_TRANSFER_STATUS unchanged.
    text = Queue(Transfer(0x01, 0x80, 0, 0, 0, 0, 1, "C"));
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ACK");
    EXPECT_EQ(Get("AFT_CURRENT"), current);  // no history entry
    EXPECT_EQ(Get("AFT_TRANSFER_STATUS"), "0");
}

// A win from the game goes to the host whole: exactly the win is taken, in
// full or as a partial transfer; a part of it is refused.
TEST_F(Aft, WinToTheHostIsTakenWhole) {
    struct Case {
        uint8_t code;
        unsigned long long ca;
        const char* result;
        uint8_t status;
        unsigned long long creditAfter;
    } cases[] = {
        {0x00, 500, "ACK", 0x00, 3},
        {0x01, 500, "ACK", 0x01, 3},
        {0x01, 400, "ERR_ACK", 0x9F, 8},
    };
    // With 8 credits on the terminal and a win of 5 (500 cents), taking 500 leaves 3 and meters
    // 500 cents. Asking for 400 is refused with 0x9F and leaves all 8.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Set("AFT_TRANSFER_STATUS", "0");
        Set("AFT_WIN_CREDITS_TO_PAY", "5");
        module->MeterCacheSet(METER_CREDIT, 8);
        const unsigned long long cents = module->Meter(METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS);
        std::string text = Queue(Transfer(c.code, 0x90, c.ca, 0, 0, 0, 1, "W" + std::to_string(n++)));
        EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), c.result);
        EXPECT_EQ(Newest().TransferStatus, c.status);
        EXPECT_EQ(module->Meter(METER_CREDIT), c.creditAfter);
        // The in-house cashable-to-host meter moves by exactly 500 in the cases that leave 3
        // credits, and by nothing otherwise.
        EXPECT_EQ(module->Meter(METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS) - cents, c.creditAfter == 3 ? 500u : 0u);
    }
}

TEST_F(Aft, FailedPayInLeavesNoMoneyBooked) {
    // Every pay call fails, so the transfer ends as 0x9F and neither the electronic-in meter nor
    // the in-house cashable meter moves.
    module->failPayAt = 1;
    std::string text = Queue(Transfer(0x00, 0x00, 500, 0, 0));
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ERR_ACK");
    EXPECT_EQ(Newest().TransferStatus, 0x9F);
    EXPECT_EQ(module->Meter(METER_TOTAL_ELECTONIC_TRANSFERS_TO_GM), 0u);
    EXPECT_EQ(module->Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS), 0u);
}

// A booking whose outcome is not known yet leaves the transfer pending to
// the host (and its journal kept) until the terminal tells; then it ends as
// told: booked (metered, in the history with its amount) or failed (0).
TEST_F(Aft, TransferWhoseBookingIsNotKnownYetStaysPendingUntilItIsTold) {
    // Runs twice on one fixture: first with the booking later found made, then found not made. The
    // in-house cashable meter carries over between runs, which is why the second run's checks read
    // the 500 booked in the first.
    for (int decided : {1, 0}) {
        SCOPED_TRACE(decided ? "found booked" : "found not booked");
        const std::string id = "N" + std::to_string(decided);
        Queue(Transfer(0x00, 0x00, 500, 0, 0, 0, 1, id));
        // From here on, pay-ins with an amount fail and the outcome stays unknown, so each worker
        // cycle leaves the transfer pending.
        module->refuseBookings = true;
        module->known = false;
        module->decided = decided;
        for (int i = 0; i < 3; i++) {
            aft->WorkCycle();
            EXPECT_EQ(Get("AFT_TRANSFER_STATUS"), "1");
            TSASAftTransaction now;
            ASSERT_TRUE(TSASAftHistoryBuf::GetTransaction(0, &now));
            EXPECT_EQ(now.TransactionID.c_str(), id);
            EXPECT_EQ(now.TransferStatus, AFT_PENDING);
            // In the first run nothing is metered until the outcome is known; in the second run
            // the 500 come from the first run.
            EXPECT_EQ(module->Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS), decided ? 0u : 500u);
        }
        EXPECT_TRUE(aft->Undecided());
        struct stat st;
        // While the outcome is open, the journal file stays on disk.
        EXPECT_EQ(stat((dir + "/AFT_transfer.db").c_str(), &st), 0) << "the journal is kept";
        // Once the outcome is known, one cycle finishes the transfer. The transfer in progress is
        // cleared, and the history gets AFT_FULL_OK with 500 cents or AFT_UNEXPECTED with none.
        module->known = true;
        aft->WorkCycle();
        EXPECT_FALSE(aft->Undecided());
        EXPECT_EQ(Get("AFT_CURRENT_TRANSACTION"), "");
        const TSASAftTransaction done = Newest();
        EXPECT_EQ(done.TransactionID.c_str(), id);
        EXPECT_EQ(done.TransferStatus, decided ? AFT_FULL_OK : AFT_UNEXPECTED);
        EXPECT_EQ(done.GetAmountsSum(), decided ? 500u : 0u);
        EXPECT_EQ(module->Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS), 500u);
        module->refuseBookings = false;
        // the host reads the result: the next transfer may come
        Set("AFT_TRANSFER_STATUS", "0");
    }
}

// ---- worker ----

TEST_F(Aft, WorkerCarriesOutAQueuedTransferAndReminds) {
    velmo::FakeClock clock;
    clock.Install();
    // One worker cycle carries out the queued 500-cent transfer: 5 credits, exception 0x69, the
    // "Transferred" message in currency, the card flag set and AFT_AUTO_CASHOUT_STATE at 1.
    aft->WorkerStart();
    Queue(Transfer(0x00, 0x00, 500, 0, 0));
    aft->WorkCycle();
    EXPECT_EQ(module->Meter(METER_CREDIT), 5u);
    EXPECT_EQ(module->exceptions.back(), 0x69);
    EXPECT_EQ(module->messages.back().first, "Transferred: 5.00 EUR");
    EXPECT_TRUE(module->IsAFTCardPresent());
    EXPECT_EQ(Get("AFT_AUTO_CASHOUT_STATE"), "1");
    aft->WorkCycle();  // booked once: the transfer is gone
    EXPECT_EQ(module->Meter(METER_CREDIT), 5u);
    module->exceptions.clear();
    // After 15001 more on the fake clock, with the result still unread, the worker raises 0x69
    // again, once.
    clock.Advance(15001);
    aft->WorkCycle();
    EXPECT_EQ(module->exceptions, std::vector<int>{0x69});
    // the host reads the result: transfers are possible again
    TSASPoll ack;
    ack.Init(nullptr);
    ack.Clear();
    for (uint8_t b : {0x01, 0x72, 0x02, 0xFF, 0x00})
        ack.AppendChar(b);
    aft->PollAcknowledged(&ack);
    EXPECT_EQ(Get("AFT_TRANSFER_STATUS"), "0");
}

// A restart finds a transfer the host was told is pending: the worker
// carries it out once.  Not when the journal left by the last run cannot be
// read (its money may have moved), nor when the history's newest entry is
// that transfer already: then it is dropped and the log says why.
TEST_F(Aft, RestartCarriesOutATransferThatWasPendingOnce) {
    struct Case {
        const char* name;
        const char* journal;  // head of the journal the last run left; nullptr: none
        bool inHistory;       // its entry stored, its clearing not
        bool carriedOut;
        const char* logged;  // after "AFT: transfer <id>"
    } cases[] = {
        {"never started", nullptr, false, true, ", answered pending before this start, is carried out now"},
        {"cut before its money moved", "paying 0 5 100 0 1 1", false, true,
         " was cut before its money moved; it is carried out again"},
        {"its journal damaged", "booked 3", false, false,
         ", answered pending before this start, is dropped: the transfer journal could not be read"},
        {"finished already", nullptr, true, false, " is in the history already; nothing more is done"},
    };
    // A restart rebuilds TSASAft in this order: journal recovery first, then Init, then the worker
    // and one cycle, the cycle that carries out a pending transfer.
    auto restart = [&] {
        ch->aft.reset(new TSASAft(ch.get()));
        aft = ch->aft.get();
        aft->RecoverJournal();
        aft->Init(false);
        aft->WorkerStart();
        aft->WorkCycle();
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "R" + std::to_string(++n);
        Set("AFT_CURRENT", "0");
        Set("AFT_HISTORY_1", "");
        Set("AFT_TRANSFER_STATUS", "0");
        module->MeterCacheSet(METER_CREDIT, 0);
        // Each case queues a fresh ID on an empty history with status 0 and stops before
        // processing, so the text remains the transfer in progress with status 1.
        const std::string text = Queue(Transfer(0x00, 0x00, 500, 0, 0, 0, 1, id));
        ASSERT_EQ(Get("AFT_TRANSFER_STATUS"), "1");
        // The finished case also stores the same text in slot 1 while the transfer stays in
        // progress, so the restart finds it in both places.
        if (c.inHistory) {
            Set("AFT_HISTORY_1", text.c_str());
            Set("AFT_CURRENT", "1");
        }
        // The journal's first line is the stage and its numbers; the second line is the transfer
        // text.
        if (c.journal) {
            FILE* f = fopen((dir + "/AFT_transfer.db").c_str(), "w");
            ASSERT_NE(f, nullptr);
            fprintf(f, "%s\n%s\n", c.journal, text.c_str());
            fclose(f);
        }
        restart();
        // A transfer carried out means 5 credits booked, status 2 and AFT_FULL_OK in the history.
        // A dropped transfer leaves credit 0 and status 0. Either way, the transfer in progress is
        // cleared.
        EXPECT_EQ(module->Meter(METER_CREDIT), c.carriedOut ? 5u : 0u);
        EXPECT_EQ(Get("AFT_CURRENT_TRANSACTION"), "");
        EXPECT_EQ(Get("AFT_TRANSFER_STATUS"), c.carriedOut ? "2" : "0");
        if (c.carriedOut) {
            const TSASAftTransaction done = Newest();
            EXPECT_EQ(done.TransactionID.c_str(), id);
            EXPECT_EQ(done.TransferStatus, AFT_FULL_OK);
        }
        EXPECT_EQ(Logged("AFT: transfer " + id + c.logged), 1u);
        // The next start does nothing more.
        restart();
        // A second restart must not book the transfer again.
        EXPECT_EQ(module->Meter(METER_CREDIT), c.carriedOut ? 5u : 0u);
    }
    // No case may end with only the general message about a non-empty AFT_CURRENT_TRANSACTION;
    // each must log the reason checked above.
    EXPECT_EQ(Logged("AFT_CURRENT_TRANSACTION is not empty"), 0u) << "none dropped unsaid";
}

// A restart after a transfer was cut: the journal decides whether the host is
// told that it was made.
TEST_F(Aft, RestartRestoresTheRecordOfACutTransferOnlyWhenItsMoneyMoved) {
    const std::string path = dir + "/AFT_transfer.db";
    auto journal = [&](const std::string& text) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    };
    // One finished transfer in, of 500 cents with ID J1: the record that every journal below
    // carries.
    TSASAftTransaction rec;
    rec.TransferType = 0x00;
    rec.TransferStatus = AFT_FULL_OK;
    rec.CashableAmount = "500";
    rec.TransactionIDLength = 2;
    rec.TransactionID = "J1";
    TString text;
    rec.ToStr(&text);
    // Each journal line reads: stage, the credit before (3), the credits the transfer adds (5),
    // then further numbers. The logged "neither 3 before nor 8 after" bears out the first two.
    struct Case {
        const char* stage;
        unsigned long long creditNow;  // before: 3 credits; the transfer adds 5
        bool restored;
        unsigned long long meteredCents;  // added by the recovery
    } cases[] = {
        {"paying", 20, false, 0},  // neither: logged, taken as not made
        {"paying", 3, false, 0},   // the booking was not made
        {"paying", 8, true, 500},  // it was
        {"booked", 8, true, 500}, {"metered", 8, true, 0},
    };
    // At "paying" the credit decides the outcome. 8 = 3 + 5 means the booking was made, so the
    // record is restored with 500 cents metered; 3 means it was not; 20 matches neither and is
    // taken as not made. At "booked" the metering is added, and at "metered" it was already done.
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.stage) + " " + std::to_string(k.creditNow));
        Set("AFT_CURRENT", "0");
        Set("AFT_HISTORY_1", "");
        Set("AFT_TRANSFER_STATUS", "0");
        module->MeterCacheSet(METER_CREDIT, k.creditNow);
        module->MeterCacheSet(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, 0);
        module->exceptions.clear();
        journal(std::string(k.stage) + " 3 5 100 0 1 1\n" + text.c_str() + "\n");
        aft->RecoverJournal();
        // Recovery deletes the journal in every case.
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "the journal is done with";
        TString last;
        const bool have = TSASAftHistoryBuf::GetLastTransactionID(&last);
        EXPECT_EQ(have && last.Compare("J1") == 0, k.restored);
        EXPECT_EQ(module->Meter(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS), k.meteredCents);
        // Recovery only restores records and meters; the credit stays as the case set it.
        EXPECT_EQ(module->Meter(METER_CREDIT), k.creditNow) << "no money moves on recovery";
        if (k.restored) {
            EXPECT_EQ(Get("AFT_TRANSFER_STATUS"), "2") << "finished, for the host to read";
            EXPECT_EQ(module->exceptions, std::vector<int>{0x69});
        }
    }

    // The history already holds it (the last case): nothing is added again.
    module->exceptions.clear();
    // The last case left J1 as the newest entry, so a booked journal for it adds no entry and
    // raises no exception, and AFT_CURRENT stays at 1.
    journal(std::string("booked 3 5 100 0 1 1\n") + text.c_str() + "\n");
    aft->RecoverJournal();
    EXPECT_TRUE(module->exceptions.empty());
    EXPECT_EQ(Get("AFT_CURRENT"), "1");

    // A record line that does not parse: the journal is deleted and the damage logged. The
    // "neither" message checked below comes from the first case.
    journal("booked 3\nnot a record\n");
    aft->RecoverJournal();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(app->WaitLogged("the transfer journal is damaged", 1000));
    EXPECT_TRUE(app->WaitLogged("is neither 3 before nor 8 after it", 1000));
}

// A transfer in leaves its journal until the next start finds it in the history.
TEST_F(Aft, TransferKeepsItsJournalUntilTheHistoryHoldsIt) {
    std::string text = Queue(Transfer(0x00, 0x00, 500, 0, 0, 0, 1, "JX"));
    EXPECT_STREQ(aft->ProcessTransaction(TString(text.c_str())).c_str(), "ACK");
    FILE* f = fopen((dir + "/AFT_transfer.db").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char head[64] = {0};
    ASSERT_NE(fgets(head, sizeof head, f), nullptr);
    fclose(f);
    // After ProcessTransaction the journal remains, with stage "metered".
    EXPECT_EQ(std::string(head).substr(0, 8), "metered ");
    module->exceptions.clear();
    // Recovery finds JX already the newest history entry, so it deletes the file and raises
    // nothing.
    aft->RecoverJournal();
    EXPECT_TRUE(module->exceptions.empty());
    EXPECT_NE(access((dir + "/AFT_transfer.db").c_str(), F_OK), 0);
}

TEST_F(Aft, UnansweredPlayerCashoutBecomesHandpay) {
    velmo::FakeClock clock;
    clock.Install();
    // 10 credits wait for a player cash-out. With no host answer, one worker cycle turns them into
    // a hand-pay: the credits drop to 0, the lock is held, and 0x6A is raised at least twice.
    module->AFTCashoutCreditsSet(10);
    aft->WorkCycle();
    EXPECT_EQ(module->AFTCashoutCreditsGet(), 0u);
    EXPECT_TRUE(module->IsAFTLock());  // the hand-pay holds the lock
    int requests = 0;
    for (int c : module->exceptions)
        requests += c == 0x6A;
    EXPECT_GE(requests, 2);
}
