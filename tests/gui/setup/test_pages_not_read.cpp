// The setup and log pages after an outage of the database: a page whose read
// got no answer says NOT READ with the reason for as long as it shows what it
// could not read, refuses to save and stores or switches nothing; once the
// database answers again the pages' connection is in service before any page
// reads, and the next show reads everything.
#include <SDL/SDL_ttf.h>

#include <cstdlib>
#include <functional>
#include <guichan/sdl.hpp>

#include "KeyRights.h"
#include "PagesFixture.h"
#include "ShotScreen.h"
#include "framework/Seams.h"
#include "gui/setup/BonusSpinConfigPanel.h"
#include "gui/setup/GameConfig.h"
#include "gui/setup/JackpotConfigPanel.h"
#include "gui/setup/MachineConfig.h"
#include "gui/setup/MoneyLogPanel.h"
#include "gui/setup/PlayBoardConfig.h"
#include "gui/setup/SASConfigPanel.h"
#include "station/JackpotClient.h"
#include "support/StallingRelay.h"

using namespace pagetest;

namespace {

const char* const kNoAnswer = "The database does not answer";

struct PagesAfterOutage : TPagesFixture {
    rttest::TStallingRelay relay;
    velmo::FakeClock clock;
    TKeyRights keys;
    TJackpotClient* jc = nullptr;

    void SetUp() override {
        TPagesFixture::SetUp();
        jc = AddJackpotClient(&keys);
        TPanelBase::ResetModuleStatics();
        clock.Install();
        // The pages' connection goes through the relay; the station's own
        // database service does not.
        ASSERT_TRUE(relay.StartToServer(Central().Host()));
        ASSERT_EQ(0, pilot.LoadWith({relay.Server(), Central().Path(), Central().User(), Central().Password(),
                                     rttest::kSetUpConnectSec}));
        ASSERT_EQ(1, pilot.Check());
        pilot.Database()->SetCallBound(rttest::kSetUpCallMs);
    }
    void TearDown() override {
        relay.CutAll();
        pilot.Unload();
        clock.Uninstall();
        if (jc && !jc->pApplication)
            delete jc;
        TPagesFixture::TearDown();
    }
    // The server falls silent: the first read waits out a short bound, the
    // rest fail at once; the station's own parameter reads get no answer either.
    void Silence() {
        pilot.Database()->SetCallBound(400);
        pilot.Database()->SetConnectTimeout(1);
        relay.Stall();
        app->unanswered = true;
    }
    // The server answers again. Nothing but the application's task turn runs
    // (no page reads): true once the pages' connection is in service again.
    // The reads after it have the set-up's bounds (a loaded machine may be
    // slow to answer them).
    bool AnswersAgain() {
        pilot.Database()->SetCallBound(rttest::kSetUpCallMs);
        pilot.Database()->SetConnectTimeout(rttest::kSetUpConnectSec);
        relay.Resume(false);
        app->unanswered = false;
        for (int turn = 0; turn < 20 && pilot.OutOfService(); ++turn) {
            for (int k = 0; k < 1000 && pilot.ConnectingAside(); ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            clock.Advance(TDBPilot::kAsideAgainMs);
            app->ProcessTasks();
        }
        return !pilot.OutOfService();
    }
    // The rows of the table and the station, as they stand.
    std::string Rows() {
        std::string all;
        for (const auto& r : Central().Query("select CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE from CONFIGURATION "
                                             "where CLIENT_IP in ('" +
                                             kTableIP + "', '" + kStationIP + "') order by CLIENT_IP, ATTR_NAME;"))
            all += r["CLIENT_IP"] + " " + r["ATTR_NAME"] + "=" + r["NUM_VALUE"] + "/" + r["STR_VALUE"] + "\n";
        return all;
    }
    std::string Switch() {
        return Central().Scalar("select ENABLED from JACKPOT_SWITCH where JACKPOT_ID = 'GOLD';");
    }
};

}  // namespace

TEST_F(PagesAfterOutage, APageNotReadSaysSoRefusesToSaveAndReadsOnceTheDatabaseAnswers) {
    // The table's jackpot is on, in its rows and in its switch.
    Row(kTableIP, "JACKPOT_ENABLE", "1", "1");
    ASSERT_TRUE(Central()
                    .RunSql("update or insert into JACKPOT_SWITCH (JACKPOT_ID, ENABLED) values ('GOLD', 1) "
                            "matching (JACKPOT_ID);")
                    .Ok());
    Row(kTableIP, "BILL_CURRENCY_TO_CREDIT", "1", "1");
    Row(kTableIP, "BILL_CREDIT_TO_CURRENCY", "100", "100");
    Row(kTableIP, "BONUSSPIN_CHANCE", "NULL", ":50:");
    // The station's own rows, which the save-for-all keys drop after their save.
    Row(kStationIP, "CHIP_1_VALUE", "5", "5");
    Row(kStationIP, "ONLINE_SYSTEM_ADDRESS", "3", "3");
    app->rows[{kTableIP, "BONUSSPIN_CHANCE"}] = ":50:";

    struct Case {
        const char* name;
        std::function<TSetupBase*(gcn::Container*)> make;
    };
    const Case cases[] = {
        {"jackpot", [](gcn::Container* p) { return new TJackpotConfigPanel(p, 0, 0, 820, 710); }},
        {"roulette", [](gcn::Container* p) { return new TMachineConfig(p, 0, 0, 820, 710); }},
        {"playboard", [](gcn::Container* p) { return new TPlayBoardConfig(p, 0, 0, 820, 710); }},
        {"game", [](gcn::Container* p) { return new TGameConfig(p, 0, 0, 820, 710); }},
        {"sas", [](gcn::Container* p) { return new TSASConfigPanel(p, 0, 0, 820, 710); }},
        {"bonus spin", [](gcn::Container* p) { return new TBonusSpinConfigPanel(p, 0, 0, 820, 710); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TSetupBase> page(c.make(&top));
        const std::string title = page->pTitle->getCaption();
        const std::string rows = Rows();
        app->Poll();
        app->stored.clear();

        Silence();
        page->Show();  // the first show after the station started: what it shows was never read
        EXPECT_FALSE(page->ReadComplete());
        EXPECT_TRUE(page->pNotReadLabel->isVisible());
        EXPECT_EQ(std::string("NOT READ: ") + kNoAnswer, page->pNotReadLabel->getCaption());
        EXPECT_FALSE(page->pTitle->isVisible());
        page->logic();
        // Save, as the key and as the board's button: refused, with the reason.
        EXPECT_EQ(-1, page->Save());
        EXPECT_EQ((std::vector<std::string>{"NOT SAVED: values not read", kNoAnswer,
                                            "Leave the page and open it again."}),
                  Box());
        box->HideMessage();
        page->action("btnRepeat", nullptr);
        EXPECT_EQ("NOT SAVED: values not read", Box()[0]);
        EXPECT_EQ(-1, page->SaveForAll());
        // The word stays on the page after the box is gone.
        EXPECT_TRUE(page->pNotReadLabel->isVisible());
        app->Poll();
        EXPECT_TRUE(app->stored.empty());

        ASSERT_TRUE(AnswersAgain());
        // The database answers, but the page still shows what it did not
        // read: still nothing is saved, and the save-for-all keys, which
        // drop this station's rows after their save, drop nothing.
        EXPECT_EQ(-1, page->Save());
        if (std::string(c.name) == "playboard" || std::string(c.name) == "sas")
            page->action("btnPay", nullptr);
        EXPECT_EQ(rows, Rows());
        EXPECT_EQ("1", Switch());
        page->Hide();
        page->Show();  // the first show after the outage reads everything
        EXPECT_TRUE(page->ReadComplete());
        EXPECT_FALSE(page->pNotReadLabel->isVisible());
        EXPECT_TRUE(page->pTitle->isVisible());
        EXPECT_EQ(title, page->pTitle->getCaption());
        top.remove(page.get());
    }
}

TEST_F(PagesAfterOutage, ALogPageKeepsItsNotReadWordUntilARefreshReads) {
    ASSERT_EQ(0, velmo::InitSDLForTests(true, false));
    if (!TTF_WasInit()) {
        ASSERT_EQ(0, TTF_Init());
    }
    app->SetParam("", "ImageDir", std::string(RT_ASSET_DIR) + "/SKIN1/", false);
    guicomp::Hooks().AppParam = [this](const std::string& n) { return app->GetParam(n, false)->AsString(); };
    TMoneyLogPanel log(&top, 0, 0, 820, 710);
    log.Show();
    ASSERT_FALSE(log.pNotReadLabel->isVisible());

    Silence();
    EXPECT_EQ(-1, log.Reload());
    EXPECT_EQ("LOG NOT READ:", Box()[1]);
    box->HideMessage();
    EXPECT_TRUE(log.pNotReadLabel->isVisible());
    EXPECT_EQ(std::string("LOG NOT READ: ") + kNoAnswer, log.pNotReadLabel->getCaption());
    EXPECT_FALSE(log.pTitleLabel->isVisible());

    ASSERT_TRUE(AnswersAgain());
    EXPECT_EQ(0, log.Reload());  // the first refresh after the outage reads
    EXPECT_FALSE(log.pNotReadLabel->isVisible());
    EXPECT_TRUE(log.pTitleLabel->isVisible());
    top.remove(&log);
}

// A page left not read tells the reason of its last read: once the database
// answers again, a read refused for another reason says so, and a read that
// gets no answer after that says that.
TEST_F(PagesAfterOutage, APageNotReadGivesTheReasonOfItsLastRead) {
    guicomp::Hooks().AppParam = [this](const std::string& n) { return app->GetParam(n, false)->AsString(); };
    std::unique_ptr<TMachineConfig> page(new TMachineConfig(&top, 0, 0, 820, 710));
    const TDBParam* first = page->Params.front();
    Silence();
    page->Show();
    EXPECT_EQ(std::string("NOT READ: ") + kNoAnswer, page->pNotReadLabel->getCaption());
    ASSERT_TRUE(AnswersAgain());
    // A number that no text of ten characters takes: the database refuses
    // the read of this row, and of no other.
    Row(first->ClientKey, first->AttrName, "99999999999", "");
    EXPECT_EQ(-1, page->Refresh());
    EXPECT_EQ(std::vector<std::string>{first->AttrName}, page->Unread);
    EXPECT_EQ("NOT READ: The database refused the query", page->pNotReadLabel->getCaption());
    EXPECT_EQ(-1, page->Save());
    EXPECT_EQ("The database refused the query", Box()[1]);
    Silence();
    EXPECT_EQ(-1, page->Refresh());
    EXPECT_EQ(std::string("NOT READ: ") + kNoAnswer, page->pNotReadLabel->getCaption());
    top.remove(page.get());
}

// Pictures of the pages as the operator sees them after an outage (written
// into RT_PAGES_SHOT_DIR when set): the jackpot and roulette pages not read,
// the refused save, the money log not read, and each once it reads. The
// word fits its place and meets no other text.
TEST_F(PagesAfterOutage, PicturesOfPagesNotReadAndReadAgain) {
    ASSERT_EQ(0, velmo::InitSDLForTests(true, false));
    if (!TTF_WasInit()) {
        ASSERT_EQ(0, TTF_Init());
    }
    const std::string skin = std::string(RT_ASSET_DIR) + "/SKIN1/";
    Row(kTableIP, "JACKPOT_ENABLE", "1", "1");
    Row(kTableIP, "J_GOLD_EVERY_MIN", "NULL", "30");
    Row(kTableIP, "BILL_CURRENCY_TO_CREDIT", "1", "1");
    Row(kTableIP, "BILL_CREDIT_TO_CURRENCY", "100", "100");
    app->SetParam("", "ImageDir", skin, false);
    guicomp::Hooks().AppParam = [this](const std::string& n) { return app->GetParam(n, false)->AsString(); };
    std::unique_ptr<gcn::SDLImageLoader> loader(new gcn::SDLImageLoader());
    gcn::Image::setImageLoader(loader.get());
    TPanelBase::ImageDir = skin;
    TPanelBase::ResetModuleStatics();
    {
        setuptest::TShotScreen shot(skin + "AppFont.ttf", 15);
        ASSERT_NE(nullptr, shot.screen);
        TMessageBox shotBox(&shot.top, 83, 290, 858, 189, 1, 5, nullptr, &shot.font, 10);
        shotBox.setVisible(false);
        TMenuPanelBase::pMessageBox = &shotBox;
        auto save = [&](gcn::Widget* page, const std::string& name) {
            page->setPosition(102, 29);
            const char* dir = std::getenv("RT_PAGES_SHOT_DIR");
            const std::string out = (dir ? std::string(dir) + "/" : ::testing::TempDir()) + name + ".bmp";
            EXPECT_EQ(0, shot.Save(out));
            std::printf("%s written to %s\n", name.c_str(), out.c_str());
        };
        // The word stands in the title's place, inside the page, over no other text.
        auto fits = [](TMenuPanelBase* page, TStyleLabel* word) {
            ASSERT_TRUE(word->isVisible());
            const int ink = word->getFont()->getWidth(word->getCaption());
            EXPECT_LE(ink, word->getWidth()) << word->getCaption();
            const gcn::Rectangle r(word->getX() + (word->getWidth() - ink) / 2, word->getY(), ink, word->getHeight());
            for (gcn::Widget* w : page->Children()) {
                if (w == word || !w->isVisible())
                    continue;
                const gcn::Rectangle o = w->getDimension();
                const bool meets = r.x < o.x + o.width && o.x < r.x + r.width && r.y < o.y + o.height && o.y < r.y + r.height;
                EXPECT_FALSE(meets) << "meets a widget at " << o.x << "," << o.y;
            }
        };
        struct Page {
            const char* name;
            std::function<TSetupBase*(gcn::Container*)> make;
        };
        const Page pages[] = {
            {"jackpot", [](gcn::Container* p) { return new TJackpotConfigPanel(p, 0, 0, 820, 710); }},
            {"roulette", [](gcn::Container* p) { return new TMachineConfig(p, 0, 0, 820, 710); }},
        };
        for (const Page& pg : pages) {
            SCOPED_TRACE(pg.name);
            std::unique_ptr<TSetupBase> page(pg.make(&shot.top));
            ASSERT_NE(nullptr, page->LoadBackGround());
            Silence();
            page->Show();
            shotBox.setVisible(false);
            fits(page.get(), page->pNotReadLabel);
            save(page.get(), std::string("pageread-") + pg.name + "-not-read");
            page->Save();
            save(page.get(), std::string("pageread-") + pg.name + "-save-refused");
            ASSERT_TRUE(AnswersAgain());
            shotBox.setVisible(false);
            page->Hide();
            page->Show();
            EXPECT_FALSE(page->pNotReadLabel->isVisible());
            save(page.get(), std::string("pageread-") + pg.name + "-read");
            shot.top.remove(page.get());
        }
        {
            TMoneyLogPanel log(&shot.top, 0, 0, 820, 710);
            Silence();
            log.Show();
            shotBox.setVisible(false);
            fits(&log, log.pNotReadLabel);
            save(&log, "pageread-money-log-not-read");
            ASSERT_TRUE(AnswersAgain());
            log.Reload();
            save(&log, "pageread-money-log-read");
            shot.top.remove(&log);
        }
        TMenuPanelBase::pMessageBox = box.get();
        shot.top.remove(&shotBox);
    }
    gcn::Widget::setGlobalFont(&font);
    gcn::Image::setImageLoader(nullptr);
    TPanelBase::ImageDir = "/nonexistent/";
    TPanelBase::ResetModuleStatics();
}
