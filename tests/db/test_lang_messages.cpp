// "LangMessages1": loading languages and texts, fallbacks, the one-time
// insertion of missing base-language texts, language cycling, picture texts.
#include <algorithm>

#include "ServiceFixture.h"
#include "db/LangMessages.h"

using namespace dbtest;

namespace {

// Fixture on top of ServiceTest that adds test languages and texts, then runs Init on the
// TLangMessages object. Each test calls Load itself.
class LangTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // If ServiceTest could not build the database, nothing below can work.
        ASSERT_FALSE(HasFatalFailure()) << "the test database could not be made";
        // The rows set up the cases the tests need. Language 14 is visible and 15 is hidden. Text
        // 5000 exists only in base language 11. Text 5001 is "?" in 12 but real in 11. Text 3 in
        // 12 is shadowed by the caption, and text 2 in 14 overrides the currency. "update or
        // insert ... matching" lets the setup run again without adding duplicates.
        ASSERT_TRUE(
            Db().RunSql(
                    "update or insert into LANGUAGES (LANG_ID, LANG_CAPTION, VISIBLE) values (14, 'Hrvatski', 1) "
                    "matching (LANG_ID);\n"
                    "update or insert into LANGUAGES (LANG_ID, LANG_CAPTION, VISIBLE) values (15, 'Hidden', 0) "
                    "matching (LANG_ID);\n"
                    "update or insert into LANG_MESSAGES (LANG_MSG_ID, LANG_MSG_SUB_ID, LANG_ID, LANG_MESSAGE) values "
                    "(5000, 0, 11, 'BaseOnly') matching (LANG_ID, LANG_MSG_ID, LANG_MSG_SUB_ID);\n"
                    "update or insert into LANG_MESSAGES (LANG_MSG_ID, LANG_MSG_SUB_ID, LANG_ID, LANG_MESSAGE) values "
                    "(5001, 0, 12, '?') matching (LANG_ID, LANG_MSG_ID, LANG_MSG_SUB_ID);\n"
                    "update or insert into LANG_MESSAGES (LANG_MSG_ID, LANG_MSG_SUB_ID, LANG_ID, LANG_MESSAGE) values "
                    "(5001, 0, 11, 'FromBase') matching (LANG_ID, LANG_MSG_ID, LANG_MSG_SUB_ID);\n"
                    "update or insert into LANG_MESSAGES (LANG_MSG_ID, LANG_MSG_SUB_ID, LANG_ID, LANG_MESSAGE) values "
                    "(3, 0, 12, 'not the caption') matching (LANG_ID, LANG_MSG_ID, LANG_MSG_SUB_ID);\n"
                    "update or insert into LANG_MESSAGES (LANG_MSG_ID, LANG_MSG_SUB_ID, LANG_ID, LANG_MESSAGE) values "
                    "(2, 0, 14, 'kn') matching (LANG_ID, LANG_MSG_ID, LANG_MSG_SUB_ID);\n")
                .Ok());
        // Message 2 returns this currency unless the language stores its own text 2.
        app.SetParam("", "BILL_CURRENCY", "EUR", false);
        ASSERT_EQ(0, lm.Init(&app, "LangMessages1", nullptr));
    }
    // Counts the rows of a text id in language 11 and returns them as a string, such as "0" or
    // "1".
    std::string Inserted(int id) {
        return Scalar("select count(*) from LANG_MESSAGES where LANG_ID = 11 and LANG_MSG_ID = " + std::to_string(id) +
                      ";");
    }
    TLangMessages lm;
};

TEST_F(LangTest, LoadAndLookups) {
    ASSERT_EQ(0, lm.Load(nullptr));
    EXPECT_EQ(11, lm.CurrentLangID);  // DEF_LANGUAGE of the table
    ASSERT_NE(nullptr, lm.GetDescriptor(12));
    EXPECT_EQ(nullptr, lm.GetDescriptor(15));  // not visible
    EXPECT_EQ("Kredit", lm.GetMessage(709, 12));
    // With no language given, the lookup uses CurrentLangID 11.
    EXPECT_EQ("Credit", lm.GetMessage(709));
    EXPECT_EQ("BaseOnly", lm.GetMessage(5000, 12));  // base-language fallback
    EXPECT_EQ("FromBase", lm.GetMessage(5001, 12));  // a stored "?" counts as missing
    EXPECT_EQ("FromBase", lm.GetMessage2(5001, "dflt", 12));
    // When an id is missing in both the asked language and the base language, GetMessage returns
    // "?".
    EXPECT_EQ("?", lm.GetMessage(4999, 12));
    EXPECT_EQ("Deutsch", lm.GetMessage(3, 12));  // the caption, not the row 3
    EXPECT_EQ("EUR", lm.GetMessage(2, 12));      // the currency
    EXPECT_EQ("kn", lm.GetMessage(2, 14));       // unless the table has its own 2
    // A negative id gives an empty string, whether or not a default is passed.
    EXPECT_EQ("", lm.GetMessage(-5, 12));
    EXPECT_EQ("", lm.GetMessage2(-5, "dflt", 12));
    EXPECT_EQ("Deutsch", lm.GetLangCaption(12));
    // An unknown language has an empty caption.
    EXPECT_EQ("", lm.GetLangCaption(77));
}

TEST_F(LangTest, MissingBaseTextIsInsertedOnce) {
    ASSERT_EQ(0, lm.Load(nullptr));
    EXPECT_EQ("Kredit", lm.GetMessage2(709, "Kredit?", 12));
    EXPECT_EQ("BaseOnly", lm.GetMessage2(5000, "Default", 12));  // in the base: nothing inserted
    EXPECT_EQ("0", Inserted(6011));
    // Three requests in a row still leave exactly one inserted row, as the count checked next
    // shows.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ("Player's credit", lm.GetMessage2(6011, "Player's credit", 12));
    EXPECT_EQ("1", Inserted(6011));
    EXPECT_EQ("Player's credit",
              Scalar("select LANG_MESSAGE from LANG_MESSAGES where LANG_ID = 11 and LANG_MSG_ID = 6011;"));
    // a language that is not loaded gives the default and inserts nothing
    EXPECT_EQ("dflt", lm.GetMessage2(6012, "dflt", 77));
    EXPECT_EQ("?", lm.GetMessage(6012, 77));
    EXPECT_EQ("0", Inserted(6012));
}

TEST_F(LangTest, CurrentLanguageNotLoaded) {
    // DEF_LANGUAGE is changed before Load, so that Load leaves CurrentLangID at 0, which matches
    // no loaded descriptor.
    ASSERT_GE(srv._SetParam(Station(), "T", "DEF_LANGUAGE", 0L, nullptr, nullptr, nullptr, 11, false), 0);
    ASSERT_EQ(0, lm.Load(nullptr));
    EXPECT_EQ(0, lm.CurrentLangID);
    // With no current language, GetMessage gives "?", GetMessage2 gives its default, and nothing
    // is inserted.
    EXPECT_EQ("?", lm.GetMessage(709));
    EXPECT_EQ("dflt", lm.GetMessage2(6013, "dflt"));
    EXPECT_EQ("0", Inserted(6013));
    // From a current language that is not loaded, the next one is the first descriptor.
    EXPECT_EQ(lm.Descriptors.front()->LangID, lm.GetNextLangID());
    EXPECT_EQ(0, lm.NextLanguage());
    EXPECT_EQ(lm.Descriptors.front()->LangID, lm.CurrentLangID);
}

TEST_F(LangTest, NextLanguageCycles) {
    ASSERT_EQ(0, lm.Load(nullptr));
    std::vector<int> loaded;
    for (TLangDescriptor* d : lm.Descriptors)
        loaded.push_back(d->LangID);
    // Only the three visible languages are loaded; the hidden one is left out.
    ASSERT_EQ(3u, loaded.size());
    std::vector<int> seen = {lm.CurrentLangID};
    for (int i = 0; i < 3; ++i) {
        int next = lm.GetNextLangID();
        EXPECT_EQ(0, lm.NextLanguage());
        EXPECT_EQ(next, lm.CurrentLangID);
        seen.push_back(lm.CurrentLangID);
    }
    // Three steps through three languages end where they started.
    EXPECT_EQ(seen.front(), seen.back());  // back where it started after all three
    // The last entry repeats the first, so only the others are sorted. The unique count must equal
    // 3, which means each language was visited once.
    std::sort(seen.begin(), seen.end() - 1);
    EXPECT_EQ(loaded.size(), static_cast<size_t>(std::unique(seen.begin(), seen.end() - 1) - seen.begin()));
    TLangMessages fresh;
    // A TLangMessages that was never loaded has no descriptors and returns -1 from both calls.
    EXPECT_EQ(-1, fresh.NextLanguage());
    EXPECT_EQ(-1, fresh.GetNextLangID());
}

TEST_F(LangTest, PictureTexts) {
    ASSERT_EQ(0, lm.Load(nullptr));
    // The image folder does not exist, so every picture load fails and logs "Can not load:".
    lm.ImageDir = "/nonexistent-image-dir";
    EXPECT_EQ(nullptr, lm.GetImgMessage(1200, 12));
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, lm.GetImgMessage(805, 12));
    EXPECT_EQ(nullptr, lm.GetImgMessage(805, 12));
    EXPECT_EQ(nullptr, lm.GetImgMessage(805, 22));  // same cache row (id modulo 10)
    std::string out = testing::internal::GetCapturedStdout();
    // Only one "Can not load:" line appears for the three 805 requests, so the failed lookup was
    // not retried.
    EXPECT_EQ(1u, [&] {
        size_t n = 0;
        for (size_t p = out.find("Can not load:"); p != std::string::npos; p = out.find("Can not load:", p + 1))
            ++n;
        return n;
    }());
    // The logged path is ImageDir/TextImages/<language>/<id>.png.
    EXPECT_NE(std::string::npos, out.find("/nonexistent-image-dir/TextImages/12/805.png"));
}

// Load returns -1 when pApplication is a bare TestApp rather than the service fixture's
// application.
TEST_F(LangTest, LoadNeedsTheService) {
    TestApp other;
    TLangMessages lone;
    lone.pApplication = &other;
    EXPECT_EQ(-1, lone.Load(nullptr));
}

}  // namespace
