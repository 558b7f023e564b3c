// The setup page frame end to end against the Firebird stand-in: a demo page
// declared by tables is shown, edited, saved (for the station and for the
// table), refreshed and reset to its defaults.
#include <memory>

#include "DBWidgetsFixture.h"
#include "DemoSetupPage.h"

using dbwtest::Db;

namespace {
struct SetupPage : public dbwtest::TPilotFixture {
    gcn::Container top;
    guitest::TFakeFont font{16};
    std::unique_ptr<TMessageBox> box;
    std::unique_ptr<setuptest::TDemoSetupPage> page;

    // Install the environment first, with the fixture's station address and a directory that does
    // not exist, then the font, the message box and last the page, which is built on top of all
    // three.
    void SetUp() override {
        dbwtest::TPilotFixture::SetUp();
        setuptest::InstallEnvironment(&pilot, station, "/nonexistent/");
        gcn::Widget::setGlobalFont(&font);
        top.setSize(1024, 768);
        // The box is published as TMenuPanelBase::pMessageBox so the page's save messages land in
        // it, where Box() reads them back.
        box.reset(new TMessageBox(&top, 0, 0, 858, 189, 1, 5, nullptr, &font, 10));
        TMenuPanelBase::pMessageBox = box.get();
        page.reset(new setuptest::TDemoSetupPage(&top, true));
    }
    // Undoes SetUp in reverse order: the page is removed from top before it is destroyed, and the
    // box pointer is cleared before the box goes.
    void TearDown() override {
        top.remove(page.get());
        page.reset();
        TMenuPanelBase::pMessageBox = nullptr;
        top.remove(box.get());
        box.reset();
        gcn::Widget::setGlobalFont(nullptr);
        setuptest::RemoveEnvironment();
    }
    // Editors are found by parameter name and cast to the widget type the demo page gives that
    // parameter.
    TParamSlideValue* Font() { return page->EditorAs<TParamSlideValue>("APP_FONT_SIZE"); }
    TDBEdit* Alarm() { return page->EditorAs<TDBEdit>("PAY_IN_ALARM"); }
    // Rows 1 to 3 of column 0 hold the title and the two text lines, e.g. {"PARAMETERS SAVED!",
    // "You must restart the playboard", "for the changes to take effect."}.
    std::vector<std::string> Box() {
        return {box->GetCell(0, 1)->getCaption(), box->GetCell(0, 2)->getCaption(), box->GetCell(0, 3)->getCaption()};
    }
    std::string Stored(const std::string& address, const std::string& name, const char* column = "NUM_VALUE") {
        const auto rows = Query(std::string("select ") + column + " V, AUTHOR from CONFIGURATION where CLIENT_IP = '" +
                                address + "' and ATTR_NAME = '" + name + "';");
        return rows.empty() ? std::string("<none>") : rows[0]["V"];
    }
};
}  // namespace

TEST_F(SetupPage, SavedRefreshedAndResetToDefaultsEndToEnd) {
    // The table's own row is the default every station falls back to.
    ASSERT_TRUE(Db().RunSql("insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) "
                            "values ('192.168.0.0', 'APP_FONT_SIZE', 15, '15');")
                    .Ok());
    // The station has no rows yet, so the font falls back to the table's 15 and the alarm shows
    // empty.
    page->Show();
    EXPECT_EQ(15, Font()->GetintValue());
    EXPECT_EQ("", Alarm()->getText());

    // btnBlack steps the slide value up by one, 15 to 16.
    Font()->action("btnBlack", nullptr);
    EXPECT_EQ(16, Font()->GetintValue());
    // The number and the text of a value are set separately; both are written by Save.
    page->Param("PAY_IN_ALARM")->setNumValue("500");
    page->Param("PAY_IN_ALARM")->setStringValue("500");
    page->Param("MAIL_FROM")->setStringValue("it's me");

    // Save gives 0 here and also on a refusal, but -1 when nothing was modified or a write failed.
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ("16", Stored(station, "APP_FONT_SIZE"));
    EXPECT_EQ("500", Stored(station, "PAY_IN_ALARM"));
    EXPECT_EQ("it's me", Stored(station, "MAIL_FROM", "STR_VALUE"));
    EXPECT_EQ("Playboard " + station.substr(station.rfind('.') + 1), Stored(station, "MAIL_FROM", "AUTHOR"));
    EXPECT_EQ((std::vector<std::string>{"PARAMETERS SAVED!", "You must restart the playboard",
                                        "for the changes to take effect."}),
              Box());
    EXPECT_EQ(1, page->AfterSaves);
    // A white background means the editor is no longer marked modified.
    EXPECT_EQ(0xFFFFFF, dbwtest::Rgb(Alarm()->getBackgroundColor()));  // no longer modified

    page->Param("PAY_IN_ALARM")->setNumValue("999");  // dropped by the refresh
    // Refresh re-reads every value from the database, so the unsaved 999 is lost and 500 comes
    // back.
    page->Refresh();
    EXPECT_EQ("500", Alarm()->getText());
    EXPECT_EQ(16, Font()->GetintValue());

    // Defaults deletes the station's rows; the editors show the fallback values only after the
    // following Refresh.
    page->Defaults();
    EXPECT_EQ("<none>", Stored(station, "APP_FONT_SIZE"));
    EXPECT_EQ("<none>", Stored(station, "PAY_IN_ALARM"));
    page->Refresh();
    EXPECT_EQ(15, Font()->GetintValue());
    EXPECT_EQ("", Alarm()->getText());
    EXPECT_EQ("15", Stored("192.168.0.0", "APP_FONT_SIZE"));  // the table's row stays
}

TEST_F(SetupPage, SaveForAllWritesUnderTheTableAndKeepsEachKey) {
    page->Show();
    page->Param("PAY_IN_ALARM")->setNumValue("700");
    page->action("btnPay", nullptr);
    EXPECT_EQ("700", Stored("192.168.0.0", "PAY_IN_ALARM"));
    EXPECT_EQ("<none>", Stored(station, "PAY_IN_ALARM"));
    EXPECT_EQ(station, page->Param("PAY_IN_ALARM")->ClientKey);
    EXPECT_EQ("You must restart ALL the playboards", Box()[1]);
    EXPECT_EQ("700", Alarm()->getText());  // the station falls back to the table's row
}

TEST_F(SetupPage, ARefusedSaveWritesNothingAndSkipsTheAfterHook) {
    page->Show();
    page->Param("PAY_IN_ALARM")->setNumValue("1");
    // A non-empty Refusal makes the page turn the save down: nothing is written, the hook is
    // skipped and the box shows ERROR with this text.
    page->Refusal = "Pay-in alarm too low";
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ("<none>", Stored(station, "PAY_IN_ALARM"));
    EXPECT_EQ(0, page->AfterSaves);
    EXPECT_EQ((std::vector<std::string>{"ERROR", "", "Pay-in alarm too low"}), Box());
    EXPECT_TRUE(box->isVisible());
}

TEST_F(SetupPage, NothingModifiedShowsNothingButRunsTheAfterHook) {
    page->Show();
    // Nothing modified: -1, no box is shown, yet the follow-up hook still runs.
    EXPECT_EQ(-1, page->Save());
    EXPECT_EQ(1, page->AfterSaves);
    EXPECT_FALSE(box->isVisible());
}

TEST_F(SetupPage, AFailedWriteIsShownAsAnErrorNamingTheValue) {
    page->Show();
    page->Param("MAIL_FROM")->setStringValue(std::string(1500, 'x'));  // longer than the database takes
    page->Param("PAY_IN_ALARM")->setNumValue("300");
    EXPECT_EQ(-1, page->Save());
    EXPECT_EQ((std::vector<std::string>{"ERROR", "NOT SAVED:", "MAIL_FROM"}), Box());
    EXPECT_EQ("300", Stored(station, "PAY_IN_ALARM"));  // the others are written all the same
    // The value that failed stays marked modified while the others are saved.
    EXPECT_EQ(1, page->Param("MAIL_FROM")->Modified());
    EXPECT_EQ(0, page->AfterSaves);  // the page's follow-up never runs on a refused write
    EXPECT_TRUE(box->isVisible());
}
