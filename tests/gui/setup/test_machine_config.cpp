// The roulette page: its rows and lists, the money checks in their order,
// and the money-conversion rows it rebuilds (in one unit of work).
#include "PagesFixture.h"
#include "gui/setup/MachineConfig.h"

using namespace pagetest;

namespace {
// Fixture: each test gets a fresh roulette page on `top` after two extra language descriptors are
// added, id 25 inside the listed range and id 50 outside it, so ChoiceLists can show that only one
// of them appears.
struct MachinePage : TPagesFixture {
    std::unique_ptr<TMachineConfig> page;
    void SetUp() override {
        TPagesFixture::SetUp();
        lang.AddDescriptor(25, "Srpski");
        lang.AddDescriptor(50, "Fifty");
        page.reset(new TMachineConfig(&top, 0, 0, 820, 710));
    }
    void TearDown() override {
        // The page is taken off `top` before the unique_ptr deletes it, so the container keeps no
        // pointer to a destroyed widget.
        if (page)
            top.remove(page.get());
        page.reset();
        TPagesFixture::TearDown();
    }
    // MONETARY_CONVERSION as "id coefficient 'description' value 'currency'", by id.
    std::vector<std::string> Money() {
        std::vector<std::string> out;
        // Only ids below 3000 are read, ordered by id, so two calls over the same table give equal
        // vectors and `before`/after comparisons are exact.
        for (auto& r : Central().Query("select MON_C_ID, MON_C_COEFFICIENT, MON_DESCRIPTION, MON_VALUE, MON_CURRENCY "
                                       "from MONETARY_CONVERSION where MON_C_ID < 3000 order by MON_C_ID;"))
            out.push_back(r["MON_C_ID"] + " " + r["MON_C_COEFFICIENT"] + " '" + r["MON_DESCRIPTION"] + "' " +
                          r["MON_VALUE"] + " '" + r["MON_CURRENCY"] + "'");
        return out;
    }
    std::string MoneyRow(int id) {
        for (const std::string& r : Money())
            if (r.compare(0, 5, std::to_string(id) + " ") == 0)
                return r;
        return "<none>";
    }
};
}  // namespace

TEST_F(MachinePage, RowsAndTheirOwners) {
    // Each setting paired with the client key it is stored under: the speech language, voice
    // version and volume go under the master address, everything else under the table address.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DEF_LANGUAGE", kTableIP},
        {"AUDIO_LANG", kMasterIP},
        {"PLAYBACK_VOICE_VERSION_INDEX", kMasterIP},
        {"CLIENT_DEFINE_AUDIO", kTableIP},
        {"PLAYBACK_VOLUME", kMasterIP},
        {"BILL_CURRENCY_TO_CREDIT", kTableIP},
        {"BILL_CURRENCY", kTableIP},
        {"BILL_CREDIT_TO_CURRENCY", kTableIP},
        {"VIRTUAL_CREDIT_COEFF_1", kTableIP},
        {"VIRTUAL_CREDIT_COEFF_2", kTableIP},
        {"VIRTUAL_CREDIT_COEFF_3", kTableIP},
        {"ALLOW_DENOMINATION_SELECT_WHILE_PLAYING", kTableIP},
        {"SHOW_MAIN_BALANCE_IN_CREDIT", kTableIP},
        {"ATTENDANT_MAX_PAYIN", kTableIP},
        {"BILL_1_VALUE", kTableIP},
        {"BILL_2_VALUE", kTableIP},
        {"BILL_3_VALUE", kTableIP},
        {"BILL_4_VALUE", kTableIP},
        {"BILL_5_VALUE", kTableIP},
        {"BILL_6_VALUE", kTableIP},
        {"BILL_7_VALUE", kTableIP},
        {"BILL_8_VALUE", kTableIP},
        {"BILL_9_VALUE", kTableIP},
    };
    EXPECT_EQ(expected, Rows(*page));
    EXPECT_EQ(page->pTextLang, page->pFocusWidget);
    EXPECT_EQ("Roulette setup", page->pTitle->getCaption());
    // The currency slide is built with a zero-width caption label, so no caption text takes space
    // beside its values.
    EXPECT_EQ(0, page->pCurrency->pCaptionLabel->getWidth());
}

TEST_F(MachinePage, ChoiceLists) {
    // Languages 11 to 49 that are loaded, by id, three bytes of their names.
    for (TParamSlideValue* c : {page->pTextLang, page->pSpeechLang}) {
        // Both language slides list the same loaded languages: the caption is the first three
        // bytes of the name ("Srpski" gives "Srp") and the stored value is the id as text; "Fifty"
        // (id 50) falls outside 11 to 49 and is absent.
        EXPECT_EQ((std::vector<TSeen>{{"Eng", "11", 11}, {"Deu", "12", 12}, {"Srp", "25", 25}}), Choices(c));
    }
    EXPECT_EQ((std::vector<std::string>{"CIRC", "RAND", "1", "2", "3", "4", "5"}), Captions(page->pSpeechVersion));
    // CIRC and RAND use the negative ids -2 and -1; the numbered versions use ids 0 to 4 with the
    // caption one higher, e.g. id 0 shows "1".
    EXPECT_EQ((std::vector<int>{-2, -1, 0, 1, 2, 3, 4}), Ids(page->pSpeechVersion));
    EXPECT_EQ((std::vector<int>{0, 1}), Ids(page->pLangByPlayer));
    EXPECT_EQ((std::vector<std::string>{"NO", "YES"}), Captions(page->pLangByPlayer));
    // Volume steps by 10 from 0 to 100, and step 0 is captioned MUTE rather than "0".
    EXPECT_EQ((std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}), Ids(page->pVolume));
    EXPECT_EQ("MUTE", page->pVolume->Values[0]->Caption);
    const std::vector<std::string> currencies = {"EUR", "USD",      "CSD", "GBP", "RUR", "RON",      "BAM", "BGN",
                                                 "MKD", "KZT",      "PLN", "CHF", "BYR", "HRK",      " $ ", "ALL",
                                                 "NTD", " \u00A5 ", "TWD", "PHP", "NT$", " \u20AC ", "KM ", "RSD"};
    EXPECT_EQ(currencies, Captions(page->pCurrency));
    std::vector<std::string> stored;
    for (auto* v : page->pCurrency->Values)
        stored.push_back(v->Value);
    EXPECT_EQ(currencies, stored);
    // U+20AC takes three bytes in UTF-8, so " € " is 1 + 3 + 1 = 5 bytes.
    EXPECT_EQ(5u, page->pCurrency->Values[21]->Value.size());  // blank, three bytes of the euro sign, blank
    for (TParamSlideValue* d : page->pDenomination)
        EXPECT_EQ((std::vector<int>{1, 2, 4, 5, 10, 15, 20, 25, 50, 100}), Ids(d));
    EXPECT_EQ((std::vector<TSeen>{{"NO", "denied", 0}, {"YES", "allowed", 1}, {"PAY", "allowed", 2}}),
              Choices(page->pHotChange));
    EXPECT_EQ((std::vector<TSeen>{{"MONEY", "Money", 0}, {"CREDIT", "Credit", 1}}), Choices(page->pBalanceUnit));
}

// Each case runs BeforeSaveData alone and expects the first refusal in this order: conversion
// greater than 0, credits greater than 0, every bill channel divisible by the conversion, then the
// RAM-cleared check; an empty text means accepted.
TEST_F(MachinePage, SaveChecksInTheirOrder) {
    struct Case {
        const char* conversion;
        const char* credits;
        std::vector<const char*> bills;  // channels 1..
        bool meters;                     // meters 51..54 not cleared
        const char* refusal;
    };
    // Traces: "0","0" reports Conversion, not Credit, because Conversion is checked first; with
    // {"0","4","3"} and conversion 2, channels 1 and 2 pass (0 and 4) and channel 3 fails; "02" is
    // echoed as typed.
    const Case cases[] = {
        {"0", "0", {}, false, "Invalid value for \"Conversion\" - it must be greater than 0."},
        {"", "100", {}, false, "Invalid value for \"Conversion\" - it must be greater than 0."},
        {"2", "0", {}, false, "Invalid value for \"= Credit\" - it must be greater than 0."},
        {"1", "100", {"7"}, false, ""},
        {"2", "1", {"5"}, false, "\"Bill Channel 1\" must be dividable by 2"},
        {"02", "1", {"5"}, false, "\"Bill Channel 1\" must be dividable by 02"},
        {"4", "6", {"2"}, false, "\"Bill Channel 1\" must be dividable by 4"},
        {"2", "1", {"5", "4", "3"}, false, "\"Bill Channel 1\" must be dividable by 2"},
        {"2", "1", {"0", "4", "3"}, false, "\"Bill Channel 3\" must be dividable by 2"},
        {"2", "100", {}, true, "Can not change \"Conversion\" if machine is not RAM CLEARED!!!"},
        {"1", "50", {}, true, "Can not change \"Conversion\" if machine is not RAM CLEARED!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.conversion) + " = " + c.credits);
        // Either sets counter 51 to 5 for this station, so the RAM-cleared check refuses a change,
        // or clears counters 51 to 54 so it passes; the "1","50" case changes only the credits and
        // is still refused under "Conversion".
        ASSERT_TRUE(Central()
                        .RunSql(c.meters ? "update or insert into DIGITAL_COUNTERS (CLIENT_IP, COUNTER_INDEX, "
                                           "COUNTER_VALUE) values ('192.168.0.7', 51, 5) matching (CLIENT_IP, "
                                           "COUNTER_INDEX);"
                                         : "delete from DIGITAL_COUNTERS where COUNTER_INDEX between 51 and 54;")
                        .Ok());
        page->Show();
        // Channels beyond the case's list are typed as "0", so bills left by the previous case do
        // not carry over.
        for (int n = 1; n <= 9; ++n)
            Type(page->pBill[n - 1], n <= static_cast<int>(c.bills.size()) ? c.bills[n - 1] : "0");
        Type(page->pConversion, c.conversion);
        Type(page->pCredits, c.credits);
        EXPECT_EQ(c.refusal, page->BeforeSaveData());
    }
}

TEST_F(MachinePage, ARefusedSaveWritesNothingAndShowsTheReason) {
    page->Show();
    Type(page->pConversion, "2");
    Type(page->pCredits, "1");
    Type(page->pBill[0], "5");
    const auto before = Money();
    // A refused save still returns 0 here; the refusal shows only in the box, and neither the
    // stored conversion (still "1") nor the money rows change.
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ((std::vector<std::string>{"ERROR", "", "\"Bill Channel 1\" must be dividable by 2"}), Box());
    EXPECT_EQ("1", Stored(kTableIP, "BILL_CURRENCY_TO_CREDIT"));
    EXPECT_EQ(before, Money());
}

TEST_F(MachinePage, ASaveRebuildsTheMoneyConversionRows) {
    // Rows out of step with the settings, and settings nobody changes: a
    // save with nothing modified still rewrites the table from the settings.
    ASSERT_TRUE(Central()
                    .RunSql("update MONETARY_CONVERSION set MON_C_COEFFICIENT = 7 where MON_C_ID = 1006;"
                            "delete from MONETARY_CONVERSION where MON_C_ID = 2004;")
                    .Ok());
    page->Show();
    EXPECT_EQ("EUR", page->pCurrency->CurrentChoice()->Caption);
    // With nothing modified Save returns -1, yet the rows below are rebuilt from the stored
    // settings: the deleted 2004 row comes back and 1006's coefficient 7 goes back to 100.
    EXPECT_EQ(-1, page->Save());
    // Coefficient = value × credits / conversion: 20 × 100 / 1 = 2000.
    EXPECT_EQ("2004 2000.000000000000 'EUR 20' 20.00000000000000 'EUR'", MoneyRow(2004));
    EXPECT_EQ("1006 100.0000000000000 'Ticket Cashable' 1.000000000000000 'EUR'", MoneyRow(1006));
    EXPECT_EQ("2014 0.000000000000000 'EUR 0' 0.000000000000000 'EUR'", MoneyRow(2014));
    const auto rows = Money();
    ASSERT_EQ(15u, rows.size());
    EXPECT_EQ("1001 100.0000000000000 'Key Playable' 1.000000000000000 'EUR'", rows[0]);
    EXPECT_EQ("1005 100.0000000000000 'Ticket Playable' 1.000000000000000 'EUR'", rows[4]);

    // Conversion 2 and a new currency: every row follows.
    ASSERT_TRUE(Central().RunSql("delete from DIGITAL_COUNTERS where COUNTER_INDEX between 51 and 54;").Ok());
    Type(page->pConversion, "2");
    // EUR is the first currency, so one step back wraps to the last one, RSD.
    page->pCurrency->PrevValue();  // RSD
    EXPECT_EQ(0, page->Save());
    // At conversion 2 the coefficient halves: 20 × 100 / 2 = 1000, and 1 × 100 / 2 = 50 for row
    // 1003.
    EXPECT_EQ("2004 1000.000000000000 'RSD 20' 20.00000000000000 'RSD'", MoneyRow(2004));
    EXPECT_EQ("1003 50.00000000000000 'AFT Playable' 1.000000000000000 'RSD'", MoneyRow(1003));
    EXPECT_EQ("RSD", Stored(kTableIP, "BILL_CURRENCY", "STR_VALUE"));
    // The currency text goes into STR_VALUE while NUM_VALUE stays 0.
    EXPECT_EQ("0", Stored(kTableIP, "BILL_CURRENCY"));
}

TEST_F(MachinePage, CoefficientsAreExact) {
    // Coefficient(a, b, c) is a × b / c with full digits, e.g. 6 × 2 / 3 = 4 and 1 × 2 / 3 =
    // 0.6666666666666666.
    EXPECT_EQ("1500", TMachineConfig::Coefficient(15, 100, 1));  // does not fit "%.3g"
    EXPECT_EQ("4", TMachineConfig::Coefficient(6, 2, 3));
    EXPECT_EQ("0.6666666666666666", TMachineConfig::Coefficient(1, 2, 3));
    // 500000000 × 100 = 50000000000, which a 32-bit integer cannot hold.
    EXPECT_EQ("50000000000", TMachineConfig::Coefficient(500000000, 100, 1));  // beyond 32 bits
    const long v[9] = {5, 10, 20, 50, 100, 200, 500, 0, 0};
    const auto rows = TMachineConfig::MoneyRows(1, 100, v, "KM ");
    ASSERT_EQ(15u, rows.size());
    // MoneyRows' own order differs from id order: here the third row is 2004 and the last is 1006.
    EXPECT_EQ(2004, rows[2].id);
    // The description is the currency, a blank and the value: "KM " + " " + "20".
    EXPECT_EQ("KM  20", rows[2].description);  // the currency keeps its blank
    EXPECT_EQ("KM ", rows[2].currency);
    EXPECT_EQ(1006, rows[14].id);
    EXPECT_EQ("Ticket Cashable", rows[14].description);
}

TEST_F(MachinePage, ANoteIsBookedAtTheNewConversion) {
    page->Show();
    Type(page->pCredits, "50");  // one unit of money is now worth 50 credits
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ("50", Stored(kTableIP, "BILL_CREDIT_TO_CURRENCY"));
    auto r = Central().Query("select RESULT, RES_CREDIT_VALUE from C_MONEY_IN('192.168.0.7', 0, 2004, 1, 1);");
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("0", r[0]["RESULT"]);
    // A 20-unit note (row 2004) at 50 credits per unit books 20 × 50 = 1000 credits.
    EXPECT_EQ("1000", r[0]["RES_CREDIT_VALUE"]);
}

TEST_F(MachinePage, AFailedRebuildLeavesTheOldRows) {
    const auto before = Money();
    ASSERT_EQ(15u, before.size());
    page->Show();
    // A currency longer than the table's column: the inserts are refused.
    Row(kTableIP, "BILL_CURRENCY", "0", "A CURRENCY TOO LONG FOR IT");
    Type(page->pCredits, "50");
    page->Save();
    // The delete and the inserts run together, so a refused insert leaves the old rows in place.
    EXPECT_EQ(before, Money());
    EXPECT_EQ("ERROR", Box()[0]);

    // No conversion stored under the table's address: nothing is deleted.
    ASSERT_TRUE(Central().RunSql("delete from CONFIGURATION where ATTR_NAME = 'BILL_CURRENCY_TO_CREDIT';").Ok());
    Row(kTableIP, "BILL_CURRENCY", "0", "EUR");
    // Without a stored conversion for the table, the rebuild returns -1 before deleting anything.
    EXPECT_EQ(-1, page->RebuildMoneyConversion());
    EXPECT_EQ(before, Money());
}

namespace {
// Held in a global because BeforeUnitCommit is a plain function pointer and cannot capture the
// test's relay.
rttest::TStallingRelay* gRelay = nullptr;
void DropTheCommitsAnswer() {
    // Answers on the open connections are dropped, so the commit is sent but the page gets no
    // reply.
    gRelay->SilenceOpen(rttest::TStallingRelay::TSilence::DropAnswers);
}
}  // namespace

// The edited values and the conversion rows built from them are stored in
// one unit: both or neither, and the box says which; a unit whose commit got
// no answer is told not known yet and saving again stores it.
TEST_F(MachinePage, ValuesAndConversionAreStoredTogetherOrNeither) {
    rttest::TStallingRelay relay;
    // Routes the pages' connection through the relay so the test can silence it.
    PilotThrough(relay);
    const auto before = Money();
    const std::string bill8 = Stored(kTableIP, "BILL_8_VALUE");
    ASSERT_NE("1000", bill8);
    page->Show();
    // A currency longer than the table's column: the conversion's rows are refused.
    Row(kTableIP, "BILL_CURRENCY", "0", "A CURRENCY TOO LONG FOR IT");
    Type(page->pBill[7], "1000");
    EXPECT_EQ(-1, page->Save());
    EXPECT_EQ((std::vector<std::string>{"ERROR", "NOT SAVED: values nor money conversion",
                                        "the database refused the new rows"}),
              Box());
    EXPECT_EQ(bill8, Stored(kTableIP, "BILL_8_VALUE"));
    EXPECT_EQ(before, Money());
    // A refused unit leaves the bill marked modified, so the next save tries it again.
    EXPECT_EQ(1, page->pBill[7]->pParam->Modified());

    Row(kTableIP, "BILL_CURRENCY", "0", "EUR");
    gRelay = &relay;
    // The hook runs just before the unit commits; it is cleared right after so later saves commit
    // normally.
    TSetupBase::BeforeUnitCommit = &DropTheCommitsAnswer;
    EXPECT_EQ(-1, page->Save());
    TSetupBase::BeforeUnitCommit = nullptr;
    EXPECT_EQ((std::vector<std::string>{"NOT KNOWN YET:", "Values and money conversion: the database did not answer",
                                        "Save again to be sure they are stored."}),
              Box());
    EXPECT_EQ(1, page->pBill[7]->pParam->Modified());

    // Waits until the pages' connection is in service again before retrying.
    ASSERT_TRUE(PilotServes());
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ("PARAMETERS SAVED!", Box()[0]);
    EXPECT_EQ("1000", Stored(kTableIP, "BILL_8_VALUE"));
    // Bill 8 at 1000 gives row 2014 a coefficient of 1000 × 100 / 1 = 100000.
    EXPECT_EQ("2014 100000.0000000000 'EUR 1000' 1000.000000000000 'EUR'", MoneyRow(2014));
    EXPECT_EQ(0, page->pBill[7]->pParam->Modified());
    pilot.Unload();
}

TEST_F(MachinePage, NoDenominationOfOneShowsTheBalanceInMoney) {
    page->Show();
    page->pBalanceUnit->action("btnBlack", nullptr);  // CREDIT
    for (TParamSlideValue* d : page->pDenomination)
        while (d->GetintValue() == 1)
            d->action("btnBlack", nullptr);
    page->Save();
    // With no denomination of 1 the save stores the balance in MONEY and turns the toggle off,
    // although CREDIT was chosen.
    EXPECT_EQ("0", Stored(kTableIP, "ALLOW_MAIN_BALANCE_TOGGLE"));
    EXPECT_EQ("MONEY", Stored(kTableIP, "SHOW_MAIN_BALANCE_IN_CREDIT", "STR_VALUE"));
}

TEST_F(MachinePage, RamNotClearedStillSavesOtherSettings) {
    // A nonzero counter 53 means the machine is not RAM cleared.
    ASSERT_TRUE(Central()
                    .RunSql("update or insert into DIGITAL_COUNTERS (CLIENT_IP, COUNTER_INDEX, COUNTER_VALUE) "
                            "values ('192.168.0.7', 53, 1) matching (CLIENT_IP, COUNTER_INDEX);")
                    .Ok());
    page->Show();
    // One press moves the volume from 0 to 10.
    page->pVolume->action("btnBlack", nullptr);
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ("10", Stored(kMasterIP, "PLAYBACK_VOLUME"));
    // The volume is stored under the master address only, even with the conversion locked.
    EXPECT_EQ("<none>", Stored(kTableIP, "PLAYBACK_VOLUME"));
}
