// Golden bytes of the read, ticket and feature long polls, and the cash-out
// choice of the module (AFT, ticket or hand-pay) with its limits.
#include <gtest/gtest.h>

#include <vector>

#include "SASTestApp.h"
#include "sas/SASChannel.h"
#include "sas/SASLongPolls.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASPoll.h"

namespace {
typedef std::vector<uint8_t> Bytes;

// Builds the poll as the host would send it: the bytes in order, with the CRC appended only when
// asked. The request is initialised without a module; only the answer built in Ask gets one.
TSASPoll msg(const Bytes& bytes, bool crc) {
    TSASPoll p;
    p.Init(nullptr);
    p.Clear();
    for (uint8_t b : bytes)
        p.AppendChar(b);
    if (crc)
        p.AppendCrc();
    return p;
}

// Each test gets a fresh channel at address 1 on the fixture's module. Polls addressed to 1 are
// answered; the broadcast address 0 in TicketDataAndExpirations gets no answer.
struct Answers : SASAppTest {
    std::unique_ptr<TSASChannel> ch;
    void SetUp() override {
        SASAppTest::SetUp();
        ch.reset(new TSASChannel(module));
        ch->address = 1;
        // Ask reads each poll's type from locLongPolls, so the table is filled here before any
        // test asks.
        sas_PopulateLongPollsDesc();
    }
    void TearDown() override {
        // The channel was made from the fixture's module, so it is released before the base
        // fixture tears down.
        ch.reset();
        SASAppTest::TearDown();
    }
    // Settings go straight into the application's parameters, which the answer builders read on
    // each Ask. A Set between two Asks therefore changes the second answer.
    void Set(const char* name, const char* value) { app->SetParam(std::string(), name, value, false); }
    // The answer to a poll (CRC added to S and M polls), as bytes.
    Bytes Ask(const Bytes& poll) {
        // poll[0] is the address and poll[1] the command code, so every poll passed here needs at
        // least two bytes.
        const char type = locLongPolls[poll[1]].type;
        // S and M polls carry a CRC and R polls do not, so the request is built to match its type.
        TSASPoll p = msg(poll, type != 'R');
        TSASPoll a;
        a.Init(module);
        // Only the S builder takes this out-parameter; its value is not checked here.
        int realTime = 0;
        if (type == 'S')
            a.BuildSLongPollResponse(&p, ch.get(), &realTime);
        else if (type == 'M')
            a.BuildMLongPollResponse(&p, ch.get());
        else
            a.BuildRLongPollResponse(&p, ch.get());
        // A poll the module leaves unanswered yields an empty vector, which the tests check with
        // empty().
        return Bytes(a.data, a.data + a.length);
    }
    // The golden bodies are written without their CRC, and this appends it.
    Bytes Answer(const Bytes& body) { return sashost::WithCrc(body); }
};
}  // namespace

TEST_F(Answers, MeterPollsSendBCDOfTheirMeters) {
    module->MeterCacheSet(METER_CREDIT, 123456789);
    module->MeterCacheSet(METER_TOTAL_IN, 1234);
    module->MeterCacheSet(METER_TOTAL_OUT, 5678);
    module->MeterCacheSet(METER_TOTAL_DROP, 9);
    module->MeterCacheSet(METER_JACKPOT, 10);
    module->MeterCacheSet(METER_GAMES_PLAYED, 42);
    module->MeterCacheSet(METER_GAMES_SINCE_LAST_POWER_UP, 12345);
    module->MeterCacheSet(METER_GAMES_SINCE_LAST_SLOT_DOOR_CLOSURE, 7);
    module->MeterCacheSet(METER_TOTAL_BILLS_500, 3);
    // The answers are BCD of the cached meters. For 0x19, total in 1234 becomes 00 00 12 34, drop
    // 9 becomes 00 00 00 09 and games played 42 becomes 00 00 00 42. 0x16 answers zeros because no
    // meter it reports was set.
    struct Case {
        Bytes poll, body;
    } cases[] = {
        // the leading digit of a value too wide for its field is lost
        {{0x01, 0x1A}, {0x01, 0x1A, 0x23, 0x45, 0x67, 0x89}},
        {{0x01, 0x18}, {0x01, 0x18, 0x23, 0x45, 0x00, 0x07}},
        {{0x01, 0x11}, {0x01, 0x11, 0x00, 0x00, 0x12, 0x34}},
        {{0x01, 0x19}, {0x01, 0x19, 0, 0, 0x12, 0x34, 0, 0, 0x56, 0x78, 0, 0, 0, 0x09, 0, 0, 0, 0x10, 0, 0, 0, 0x42}},
        {{0x01, 0x38}, {0x01, 0x38, 0, 0, 0, 0x03}},
        {{0x01, 0x16}, {0x01, 0x16, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(c.poll), Answer(c.body)) << std::hex << int(c.poll[1]);
    // every meter poll of the table answers address, code, fields and CRC
    for (uint8_t code : {0x0F, 0x10, 0x12, 0x13, 0x14, 0x15, 0x17, 0x1C, 0x1E, 0x20,
                         0x2A, 0x2B, 0x2C, 0x31, 0x3C, 0x3E, 0x45, 0x46, 0x49, 0x4A}) {
        // At least eight bytes: address, code, a field of four or more bytes, and two CRC bytes.
        Bytes a = Ask({0x01, code});
        ASSERT_GE(a.size(), 8u) << std::hex << int(code);
        EXPECT_EQ(a[1], code);
        // This checks the trailing CRC against the rest of the answer without knowing what the
        // fields hold.
        EXPECT_EQ(a, sashost::WithCrc(Bytes(a.begin(), a.end() - 2)));
    }
    // Address and code, 32 bytes of fields, then the CRC; 0x0F below carries 24 bytes of fields.
    EXPECT_EQ(Ask({0x01, 0x1C}).size(), 2u + 32 + 2);
    EXPECT_EQ(Ask({0x01, 0x0F}).size(), 2u + 24 + 2);
}

TEST_F(Answers, IdentificationHandpayAndSerial) {
    module->BaseDenomiCodeSet(0x01);
    module->MaxBetOnStraightupSet(300);
    module->TheoreticalPaybackSet(975);
    EXPECT_EQ(Ask({0x01, 0x1F}), Answer({0x01, 0x1F, 'Q', 'K', 'Z', 'R', 'V', 0x01, 0xFF, 0x00, 0x00,
                                         0x00, '0',  '0', '0', '0', '0', '0', '9',  '7',  '5',  0x00}));
    module->MaxBetOnStraightupSet(35);
    module->TheoreticalPaybackSet(9730);
    // Byte 8 is the maximum bet. 300 does not fit in a byte and answered 0xFF above, while 35 is
    // sent as it stands.
    Bytes id = Ask({0x01, 0x1F});
    EXPECT_EQ(id[8], 35);
    // The four bytes from offset 18 carry the payback as ASCII digits: 9730 becomes
    // '9','7','3','0'.
    EXPECT_EQ(Bytes(id.begin() + 18, id.begin() + 22), (Bytes{'9', '7', '3', '0'}));

    module->HandPayCreditsSet(1234);
    // The 1234 hand-pay credits appear as the BCD bytes 12 34 inside the amount field.
    EXPECT_EQ(Ask({0x01, 0x1B}), Answer({0x01, 0x1B, 0x00, 0x80, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00,
                                         0x00, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0}));

    module->MachineSerialNumberSet("ABC123456");
    // The length byte 12 counts what follows it: three leading characters and the nine of
    // "ABC123456".
    EXPECT_EQ(Ask({0x01, 0x54}), Answer({0x01, 0x54, 12, '6', '0', '2', 'A', 'B', 'C', '1', '2', '3', '4', '5', '6'}));
    EXPECT_EQ(Ask({0x01, 0x51}), Answer({0x01, 0x51, 0x00, 0x00}));
}

TEST_F(Answers, LastBillClockReelAndDenominations) {
    module->CurrencyCountryCodeSet(39);
    // Country code 39 is sent as BCD 0x39. With no bill accepted yet, the bill code and the four
    // count bytes are zero.
    EXPECT_EQ(Ask({0x01, 0x48}), Answer({0x01, 0x48, 0x39, 0x00, 0, 0, 0, 0}));
    module->LastAcceptedBillValueSet(500);
    module->MeterCacheSet(METER_TOTAL_BILLS_500, 17);
    // A last bill of 500 is answered with code 0x10, and its count comes from
    // METER_TOTAL_BILLS_500: 17 becomes 00 00 00 17.
    EXPECT_EQ(Ask({0x01, 0x48}), Answer({0x01, 0x48, 0x39, 0x10, 0, 0, 0, 0x17}));
    module->LastAcceptedBillValueSet(3);  // no SAS code: 00 and the count of id 0
    EXPECT_EQ(Ask({0x01, 0x48})[3], 0x00);

    // Seven bytes of date and time. Only the four date bytes are compared, against the module's
    // own date turned into BCD.
    Bytes clock = Ask({0x01, 0x7E});
    ASSERT_EQ(clock.size(), 2u + 7 + 2);
    TString date, time;
    module->GetTime(&date, &time);
    unsigned char d[4];
    StrToBCD(date, d, 4);
    EXPECT_EQ(Bytes(clock.begin() + 2, clock.begin() + 6), Bytes(d, d + 4));

    EXPECT_EQ(Ask({0x01, 0x8F}), Answer({0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    module->CurrentDenomiCodeSet(0x02);
    EXPECT_EQ(Ask({0x01, 0xB1}), Answer({0x01, 0xB1, 0x02}));
    const unsigned char codes[] = {0x01, 0x02, 0x05, 0x00};
    // Only the first three codes are enabled, so the trailing 0x00 is not sent. The length 0x04
    // covers the count byte and three codes.
    module->EnabledDenomiSet(codes, 3);
    EXPECT_EQ(Ask({0x01, 0xB2}), Answer({0x01, 0xB2, 0x04, 0x03, 0x01, 0x02, 0x05}));
}

TEST_F(Answers, TicketPollsFollowTheValidationSettings) {
    Set("TICKET_VALIDATION_TYPE", "NONE");
    Set("PRINTED_VALIDATION_NUM", "001234567890123456");
    Set("PRINTED_TICKET_AMOUNT", "2500");
    // Under NONE, 0x3D answers with the last eight digits of the printed number as BCD (90 12 34
    // 56) and the amount 2500 as 00 00 00 25 00. Under SYSTEM it gets no answer.
    EXPECT_EQ(Ask({0x01, 0x3D}), Answer({0x01, 0x3D, 0x90, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x25, 0x00}));
    EXPECT_TRUE(Ask({0x01, 0x57}).empty());
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    EXPECT_TRUE(Ask({0x01, 0x3D}).empty());

    // 0x58: nothing waiting -> 0x80; a refusal (ID 0) -> 0x00 and status 4
    Bytes number{0x01, 0x58, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56};
    EXPECT_EQ(Ask(number), Answer({0x01, 0x58, 0x80}));
    ch->ticket.sysValStatus = 1;
    EXPECT_EQ(Ask(number), Answer({0x01, 0x58, 0x00}));
    EXPECT_EQ(ch->ticket.sysValStatus.load(), 4);
    ch->ticket.sysValStatus = 2;
    number[2] = 0x07;
    // Here ID byte 0x07 with status 2 leads to status 5. The sixteen BCD digits that follow are
    // stored as sysValNumber.
    EXPECT_EQ(Ask(number), Answer({0x01, 0x58, 0x00}));
    EXPECT_EQ(ch->ticket.sysValStatus.load(), 5);
    EXPECT_STREQ(ch->ticket.sysValNumber.c_str(), "1234567890123456");

    ch->ticket.sysValKind = 0;
    ch->ticket.sysValAmount = "1500";
    // Kind 0 and amount "1500" are answered as the BCD bytes 00 00 00 15 00. Reading the answer
    // moves the status to 2.
    EXPECT_EQ(Ask({0x01, 0x57}), Answer({0x01, 0x57, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00}));
    EXPECT_EQ(ch->ticket.sysValStatus.load(), 2);

    Set("TICKET_REDEMPTION", "0");
    EXPECT_TRUE(Ask({0x01, 0x70}).empty());
    Set("TICKET_REDEMPTION", "1");
    // With redemption on and no ticket in escrow, the answer is the two bytes 01 FF.
    EXPECT_EQ(Ask({0x01, 0x70}), Answer({0x01, 0x70, 0x01, 0xFF}));
    ch->ticket.ticketInEscrow = "123456789012345678";
    Bytes held = Ask({0x01, 0x70});
    ASSERT_EQ(held.size(), 2u + 17 + 2);
    // The escrowed 18-digit number ends the 17 data bytes as nine BCD bytes.
    EXPECT_EQ(Bytes(held.begin() + 2, held.end() - 2),
              (Bytes{0x10, 0x00, 0, 0, 0, 0, 0, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78}));

    // validation meters: a known type answers count (4) and amount (5); 0x40 none
    module->MeterCacheSet(METER_HANDPAY_RECEIPT_QTY, 2);
    module->MeterCacheSet(METER_HANDPAY_RECEIPT_CENTS, 12345);
    // The hand-pay receipt meters answer with count 2 as 00 00 00 02 and amount 12345 as 00 00 01
    // 23 45.
    EXPECT_EQ(Ask({0x01, 0x50, 0x10}), Answer({0x01, 0x50, 0x10, 0, 0, 0, 0x02, 0, 0, 0x01, 0x23, 0x45}));
    EXPECT_TRUE(Ask({0x01, 0x50, 0x40}).empty());
}

TEST_F(Answers, TicketDataAndExpirations) {
    for (auto kv : {std::make_pair("TICKET_DATA_STATUS_FLAG", "0"), std::make_pair("EXPIRATION_7B", ""),
                    std::make_pair("RESTRICTED_EXPIRATION_7B", "30"), std::make_pair("TICKET_EXPIRATION", "15"),
                    std::make_pair("AFT_ASSET_NUMBER", "258"), std::make_pair("TICKET_REDEMPTION", "1"),
                    std::make_pair("VALIDATION_CONF_SET", "0"), std::make_pair("TICKET_LOCATION", "World")})
        Set(kv.first, kv.second);
    // 0x7C with only an unknown element stores nothing and answers flag 0
    EXPECT_EQ(Ask({0x01, 0x7C, 0x04, 0x20, 0x02, 'x', 'y'}), Answer({0x01, 0x7C, 0x00}));
    // An unknown element leaves the location unchanged.
    EXPECT_STREQ(app->GetParam("TICKET_LOCATION")->AsString().c_str(), "World");
    // The length byte 5 covers element 0x00, its length 3 and "Bar". A known element is stored and
    // answers flag 1.
    EXPECT_EQ(Ask({0x01, 0x7C, 0x05, 0x00, 0x03, 'B', 'a', 'r'}), Answer({0x01, 0x7C, 0x01}));
    EXPECT_STREQ(app->GetParam("TICKET_LOCATION")->AsString().c_str(), "Bar");
    // 0x7D answers flag 1 and clears it; a following 0x7C without known elements answers 0
    EXPECT_EQ(Ask({0x01, 0x7D, 0x06, 0x07, 0x00, 0x20, 0x02, 'C', 'C'}), Answer({0x01, 0x7D, 0x01}));
    // In 0x7D, the bytes 07 00 become HOST_ID 7, byte 0x20 becomes an expiration of 32, and 02 'C'
    // 'C' becomes the location.
    EXPECT_STREQ(app->GetParam("HOST_ID")->AsString().c_str(), "7");
    EXPECT_STREQ(app->GetParam("TICKET_EXPIRATION")->AsString().c_str(), "32");
    EXPECT_STREQ(app->GetParam("TICKET_LOCATION")->AsString().c_str(), "CC");
    EXPECT_EQ(Ask({0x01, 0x7C, 0x02, 0x20, 0x00}), Answer({0x01, 0x7C, 0x00}));

    // 0x7B: cashable 0030 set, restricted 0000 kept; status bits from the settings
    module->SetTicketCanPrint(false);
    EXPECT_EQ(Ask({0x01, 0x7B, 0x08, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00}),
              Answer({0x01, 0x7B, 0x0A, 0x02, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x30, 0x00, 0x30}));
    // The cashable expiration bytes 00 30 are stored as "30".
    EXPECT_STREQ(app->GetParam("EXPIRATION_7B")->AsString().c_str(), "30");
    // a broadcast changes the expirations and is not answered
    EXPECT_TRUE(Ask({0x00, 0x7B, 0x08, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x45, 0x00, 0x07}).empty());
    // The restricted expiration bytes 00 07 are stored as "7", although nothing was answered.
    EXPECT_STREQ(app->GetParam("RESTRICTED_EXPIRATION_7B")->AsString().c_str(), "7");
}

TEST_F(Answers, SecureEnhancedValidationId) {
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    // Under SYSTEM validation, 0x4C gets no answer at all.
    EXPECT_TRUE(Ask({0x01, 0x4C, 0x01, 0x02, 0x03, 0x05, 0x00, 0x00}).empty());
    Set("TICKET_VALIDATION_TYPE", "ENHANCED");
    Set("MACHINE_VALIDATION_ID", "0");
    Set("VALIDATION_SEQ_NUM", "0");
    Set("VALIDATION_CONF_SET", "0");
    // ID 0: the host only reads
    EXPECT_EQ(Ask({0x01, 0x4C, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}), Answer({0x01, 0x4C, 0, 0, 0, 0, 0, 0}));
    EXPECT_STREQ(app->GetParam("VALIDATION_CONF_SET")->AsString().c_str(), "0");
    const Bytes set{0x01, 0x4C, 0x01, 0x02, 0x03, 0x05, 0x00, 0x00};
    // The ID bytes 01 02 03 are stored as 197121, which is 0x030201, and the answer echoes the ID
    // and the sequence 5.
    EXPECT_EQ(Ask(set), Answer({0x01, 0x4C, 0x01, 0x02, 0x03, 0x05, 0x00, 0x00}));
    EXPECT_STREQ(app->GetParam("MACHINE_VALIDATION_ID")->AsString().c_str(), "197121");
    EXPECT_STREQ(app->GetParam("VALIDATION_CONF_SET")->AsString().c_str(), "1");
    // the same pair again after the terminal's sequence moved past it: not applied
    Set("VALIDATION_SEQ_NUM", "9");
    EXPECT_EQ(Ask(set), Answer({0x01, 0x4C, 0x01, 0x02, 0x03, 0x09, 0x00, 0x00}));
}

TEST_F(Answers, EnabledFeatures) {
    Set("TICKET_VALIDATION_TYPE", "SYSTEM");
    Set("TICKET_REDEMPTION", "1");
    Set("AFT_SUPPORTED", "1");
    Set("AFT_BONUS_ENABLED", "1");
    EXPECT_EQ(Ask({0x01, 0xA0, 0x00, 0x00}), Answer({0x01, 0xA0, 0x00, 0x00, 0xB2, 0x4D, 0x01, 0x00, 0x00, 0x00}));
    Set("TICKET_VALIDATION_TYPE", "NONE");
    Set("TICKET_REDEMPTION", "0");
    Set("AFT_SUPPORTED", "0");
    EXPECT_EQ(Ask({0x01, 0xA0, 0x00, 0x00}), Answer({0x01, 0xA0, 0x00, 0x00, 0x10, 0x0D, 0x01, 0x00, 0x00, 0x00}));
    // The same poll with a nonzero last byte gets no answer.
    EXPECT_TRUE(Ask({0x01, 0xA0, 0x00, 0x01}).empty());
}

TEST_F(Answers, PollsWithoutAnswer) {
    for (uint8_t code : {0x47, 0x55, 0xB3})
        EXPECT_TRUE(Ask({0x01, code}).empty()) << std::hex << int(code);
    EXPECT_TRUE(Ask({0x01, 0x56, 0x00}).empty());
    EXPECT_TRUE(Ask({0x01, 0x09, 0x00, 0x00}).empty());
}

// ---- cash-out choice ----

struct Cashout : SASAppTest {
    // The parameters are written directly, as in Answers. SetUp gives each test an AFT payout
    // limit of 5 and a ticket-out limit of 0; the table in
    // TicketOutLimitHoldsToTheCreditAtEachAccountUnit shows that 0 puts no cap on tickets.
    void Set(const char* name, const char* value) { app->SetParam(std::string(), name, value, false); }
    void SetUp() override {
        SASAppTest::SetUp();
        for (auto kv : {std::make_pair("AFT_SUPPORTED", "1"), std::make_pair("AFT_INHOUSE_ENABLED", "1"),
                        std::make_pair("AFT_MAX_PAY_OUT", "5"), std::make_pair("AFT_WIN_CREDITS_TO_PAY", "0"),
                        std::make_pair("TICKET_VALIDATION", "1"), std::make_pair("TICKET_OUT_LIMIT", "0")})
            Set(kv.first, kv.second);
    }
};

TEST_F(Cashout, WithoutChannelNoMoneyLeavesByAFT) {
    // the module is loaded but not open: no channel
    EXPECT_FALSE(module->AFTIsCashoutPossible(0));
    EXPECT_FALSE(module->AFTHostWinCashoutCreditsSet(0));
    EXPECT_EQ(module->Ticket_BA_Inserted(TString("123")), 0);
}

TEST_F(Cashout, LimitsInCreditsAndAZeroAccountUnit) {
    module->setRXTXLog(false);
    ASSERT_EQ(module->Open(), 0);  // a channel (the port does not exist)
    module->BaseAccountUnitSet(1);
    // At one cent a credit, 1000 credits are 10.00. That is over an AFT limit of 5 and within a
    // limit of 10.
    EXPECT_FALSE(module->AFTIsCashoutPossible(1000));
    Set("AFT_MAX_PAY_OUT", "10");
    EXPECT_TRUE(module->AFTIsCashoutPossible(1000));
    // The cash-out starts, returning 1, and its credits are recorded for AFT.
    EXPECT_EQ(module->StartCashout(1000), 1);
    EXPECT_EQ(module->AFTCashoutCreditsGet(), 1000u);

    // host win: a second one is refused while the first waits; 0 clears it
    EXPECT_TRUE(module->AFTHostWinCashoutCreditsSet(200));
    EXPECT_FALSE(module->AFTHostWinCashoutCreditsSet(300));
    EXPECT_EQ(module->AFTHostWinCashoutCreditsGet(), 200u);
    // While the host win of 200 waits, this cash-out is not started and returns 0.
    EXPECT_EQ(module->StartCashout(50), 0);
    EXPECT_TRUE(module->AFTHostWinCashoutCreditsSet(0));

    // an account unit of 0: no AFT, no ticket (hand-pay), logged once
    module->BaseAccountUnitSet(0);
    module->SetTicketCanPrint(true);
    EXPECT_FALSE(module->AFTIsCashoutPossible(10));
    EXPECT_FALSE(module->TICKETIsCashoutPossible(10));
    EXPECT_TRUE(app->WaitLogged("No account unit"));
    // Both refusals above hit the missing account unit, yet the message is logged a single time.
    EXPECT_EQ(app->CountLogged("No account unit"), 1u);
    module->Close();
}

TEST_F(Cashout, TicketWayNeedsPrinterAndNoTicketInEscrow) {
    Set("AFT_INHOUSE_ENABLED", "0");
    module->SetTicketCanPrint(false);
    EXPECT_FALSE(module->TICKETIsCashoutPossible(500));
    module->SetTicketCanPrint(true);
    EXPECT_TRUE(module->TICKETIsCashoutPossible(500));
    Set("TICKET_OUT_LIMIT", "2");  // 200 credits at one cent a credit
    // A limit of 2 units is 200 credits at one cent, so 500 credits are refused.
    EXPECT_FALSE(module->TICKETIsCashoutPossible(500));
    Set("TICKET_OUT_LIMIT", "0");
    module->SetTicketWaitingInBA(2);
    // With a ticket waiting in the bill acceptor, the cash-out still starts but books no ticket
    // credits. The waiting ticket stays reported as 2.
    EXPECT_EQ(module->StartCashout(500), 1);
    EXPECT_EQ(module->TICKETCashoutCreditsGet(), 0u);
    EXPECT_EQ(module->IsTicketWaitingInBA(true), 2);
    module->SetTicketWaitingInBA(0);
    EXPECT_EQ(module->StartCashout(500), 1);
    EXPECT_EQ(module->TICKETCashoutCreditsGet(), 500u);
}

TEST_F(Cashout, TicketOutLimitHoldsToTheCreditAtEachAccountUnit) {
    Set("AFT_INHOUSE_ENABLED", "0");
    module->SetTicketCanPrint(true);
    struct Case {
        const char* limit;  // whole money units
        unsigned unit;      // cents a credit
        unsigned credits;
        bool ticket;
    } cases[] = {
        {"2", 1, 200, true}, {"2", 1, 201, false}, {"2", 5, 40, true}, {"2", 5, 41, false}, {"0", 1, 100000, true},
    };
    for (const Case& c : cases) {
        Set("TICKET_OUT_LIMIT", c.limit);
        module->BaseAccountUnitSet(c.unit);
        EXPECT_EQ(module->TICKETIsCashoutPossible(c.credits), c.ticket)
            << "limit " << c.limit << ", " << c.unit << " cents a credit, " << c.credits << " credits";
    }
}

// A hand-pay without a receipt is counted in cents, whatever a credit is worth.
TEST_F(Cashout, HandpayWithoutReceiptIsMeteredInCents) {
    Set("TICKET_VALIDATION_TYPE", "ENHANCED");
    Set("TICKET_PRINT_HANDPAY_RECEIPT", "1");
    Set("TICKET_VALIDATION", "0");
    struct Case {
        unsigned unit, credits;
        unsigned long long cents;
    } cases[] = {{1, 300, 300}, {5, 300, 1500}, {100, 7, 700}};
    // Both meters accumulate across the cases. The amount runs 300, then 1800 (300 × 5 added),
    // then 2500 (7 × 100 added), and the count runs 1, 2, 3.
    unsigned long long total = 0, count = 0;
    for (const Case& c : cases) {
        module->BaseAccountUnitSet(c.unit);
        module->HandPayCreditsSet(c.credits);
        EXPECT_EQ(module->HandpayFinished(), 1);
        total += c.cents;
        ++count;
        unsigned long long v = 0;
        ASSERT_EQ(module->MeterGet(METER_HANDPAY_FROM_CASHOUT_NORECEIPT, &v), 0);
        EXPECT_EQ(v, total) << c.credits << " credits at " << c.unit << " cents";
        ASSERT_EQ(module->MeterGet(METER_HANDPAY_FROM_CASHOUT_NORECEIPT_QTY, &v), 0);
        EXPECT_EQ(v, count);
    }
}
