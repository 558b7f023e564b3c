// The statistics window and the denomination selector.
#include "PanelFixture.h"

#include "gui/comp/CircleBar.h"
#include "gui/comp/NumberBlock.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"

using namespace paneltest;

namespace {

class StatisticsTest : public PanelFixture {};

TEST_F(StatisticsTest, LayoutFollowsTheScreenWidthAndTableKind) {
    {
        TStatisticsFrame big(&screen, kSkin, 46, 226, 1185, 662, 100);
        EXPECT_EQ(391, big.GetWheel()->getX());
        EXPECT_EQ(400, big.GetWheel()->getWidth());
        EXPECT_EQ(37, big.GetWheel()->NumbersCount);
        EXPECT_NE(nullptr, big.LoadBackGround());
        EXPECT_FALSE(big.isVisible());
        EXPECT_EQ(1024, big.getY());  // parked below the screen
    }
    app.SetParam("", "ScreenW", "1024", false);
    app.SetParam("", "IS_DOUBLE_ZERO", "1", false);
    TStatisticsFrame small(&screen, kSkin, 46, 226, 900, 500, 100);
    EXPECT_EQ(291, small.GetWheel()->getX());
    EXPECT_EQ(303, small.GetWheel()->getWidth());
    small.addNumber(37);  // "00" counts on a double-zero wheel
    EXPECT_EQ(1u, small.GetWheel()->Memory.size());
}

TEST_F(StatisticsTest, ShowHideAndAnyActionToggles) {
    TStatisticsFrame f(&screen, kSkin, 46, 226, 1185, 662, 100);
    f.action("btnRepeat", nullptr);
    EXPECT_TRUE(f.IsShown());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(226, f.getY());
    f.action("anything", nullptr);
    EXPECT_FALSE(f.IsShown());
    EXPECT_EQ(226, f.getY());  // hide keeps the shown top
    f.show();
    EXPECT_EQ(226, f.getY());
    EXPECT_TRUE(f.IsShown());
}

TEST_F(StatisticsTest, LastNumbersKeepTheNewestFirst) {
    TStatisticsFrame f(&screen, kSkin, 46, 226, 1185, 662, 100);
    for (int i = 0; i < 74; ++i)
        f.addNumber(i % 37);
    EXPECT_EQ(73 % 37, f.GetLastNumbers()->Numbers[0].Number);
    EXPECT_EQ(73, f.GetLastNumbers()->PlacesCount);
    f.addNumber(37);  // not on a single-zero wheel
    EXPECT_EQ(74u, f.GetWheel()->Memory.size());
    EXPECT_EQ(10, f.GetHotPlaces());
    EXPECT_EQ(100, f.GetMemorySize());
}

TEST_F(StatisticsTest, SlideStepsBetweenTheShownTopAndTheBottom) {
    TStatisticsFrame f(&screen, kSkin, 46, 224, 1185, 662, 100);
    velmo::TtthMemberLarge<TStatisticsFrame, void> task(&f, &TStatisticsFrame::moveDown, 10, velmo::EXECUTE_COUNT);
    task.SetExecutionsLimit(4);
    task.ExecutionCounter = 0;
    f.moveDown(&task, nullptr);
    EXPECT_EQ(224 + 200, f.getY());  // a quarter of the 800 pixels to the bottom
    task.ExecutionCounter = 3;
    f.moveDown(&task, nullptr);
    EXPECT_EQ(1024, f.getY());
    f.moveUp(&task, nullptr);
    EXPECT_EQ(224, f.getY());
    task.ExecutionCounter = 1;
    f.moveUp(&task, nullptr);
    EXPECT_EQ(1024 - 400, f.getY());
}

class DenominationTest : public PanelFixture {
protected:
    std::unique_ptr<TVirtualCreditSelect> Make(long c1, long c2, long c3, bool whilePlaying) {
        db.Params["VIRTUAL_CREDIT_COEFF_1"] = c1;
        db.Params["VIRTUAL_CREDIT_COEFF_2"] = c2;
        db.Params["VIRTUAL_CREDIT_COEFF_3"] = c3;
        std::unique_ptr<TVirtualCreditSelect> s(new TVirtualCreditSelect(&screen, 210, 438, 858, 189, whilePlaying));
        return s;
    }
    void Raised() { app.Poll(); }
};

TEST_F(DenominationTest, CaptionsAndDefaults) {
    TPanelBase::Currency = "EUR";
    db.Params.clear();
    TVirtualCreditSelect s(&screen, 210, 438, 858, 189, true);
    EXPECT_EQ(1, s.GetFirst());
    EXPECT_EQ(3u, db.Added.size());  // the three coefficients stored with their default
    EXPECT_EQ("1Credit = 0.05EUR", s.GetKey(0)->getCaption());
    auto neg = Make(1, -5, 0, true);
    EXPECT_EQ(1, neg->GetSecond());
    EXPECT_EQ(1, neg->GetThird());
}

TEST_F(DenominationTest, AvailabilityAndTheValidDenominationSearch) {
    struct Case {
        int balance, c1, c2, c3, toggle, k;
        bool keys[3];
        int raised, coefficient;
    } cases[] = {
        {150, 1, 10, 100, 1, 2, {true, true, false}, 2, 1},
        {150, 1, 10, 100, 0, 2, {true, true, true}, 1, 100},
        {0, 1, 10, 100, 1, 1, {true, true, true}, 1, 10},
        {7, 2, 4, 6, 1, 1, {false, false, false}, 0, 2},
    };
    for (const auto& c : cases) {
        actions.clear();
        client.PlayCredit = c.balance;
        client.Coefficient = 1;
        app.SetParam("", "ALLOW_MAIN_BALANCE_TOGGLE", std::to_string(c.toggle), false);
        auto s = Make(c.c1, c.c2, c.c3, true);
        s->setVisible(true);
        s->logic();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.keys[i], s->GetKey(i)->Enabled) << c.balance << " key " << i;
        Raised();
        actions.clear();
        s->SetValidDenomi(c.k);
        Raised();
        EXPECT_EQ(c.raised, Count("VirtualCreditDenomiChanged")) << c.balance << "/" << c.toggle;
        EXPECT_EQ(c.coefficient, client.Coefficient) << c.balance << "/" << c.toggle;
    }
}

TEST_F(DenominationTest, KeysOfTheBarOnlyWhilePlayingIsAllowed) {
    client.PlayCredit = 0;
    auto locked = Make(1, 10, 100, false);
    EXPECT_EQ(0, locked->HotChange());
    EXPECT_EQ(0, locked->DenomiPlus());
    EXPECT_EQ(1, client.Coefficient);

    auto s = Make(1, 10, 100, true);
    std::vector<int> cycle;
    for (int i = 0; i < 4; ++i) {
        s->HotChange();
        cycle.push_back(client.Coefficient);
    }
    EXPECT_EQ((std::vector<int>{10, 100, 1, 10}), cycle);
    client.Coefficient = 1;
    EXPECT_EQ(1, s->DenomiPlus());
    EXPECT_EQ(10, client.Coefficient);
    EXPECT_EQ(0, s->DenomiPlus());
    EXPECT_EQ(100, client.Coefficient);
    EXPECT_EQ(0, s->DenomiPlus());  // already at the third
    EXPECT_EQ(1, s->DenomiMinus());
    EXPECT_EQ(10, client.Coefficient);
    EXPECT_EQ(0, s->DenomiMinus());
    EXPECT_EQ(1, client.Coefficient);
}

TEST_F(DenominationTest, ShowingAndChoosing) {
    client.PlayCredit = 0;
    auto same = Make(5, 5, 5, false);
    client.Coefficient = 1;
    app.GenerateAction("VirtualCreditSelectShow", nullptr);
    app.Poll();
    EXPECT_FALSE(same->isVisible());
    EXPECT_EQ(5, client.Coefficient);

    auto playing = Make(1, 10, 100, true);
    playing->ShowMe();
    EXPECT_FALSE(playing->isVisible());  // closes at once

    auto s = Make(1, 10, 100, false);
    client.PlayCredit = 150;
    s->action("btn3rd12", nullptr);  // hidden: nothing
    EXPECT_NE(100, client.Coefficient);
    s->ShowMe();
    ASSERT_TRUE(s->isVisible());
    s->logic();
    EXPECT_FALSE(s->GetKey(2)->Enabled);
    s->action("btn3rd12", nullptr);  // taken even with its key disabled
    EXPECT_EQ(100, client.Coefficient);
    EXPECT_FALSE(s->isVisible());
}

TEST_F(DenominationTest, BetsOpenWithAnEmptyBalanceReturnsToTheFirst) {
    auto s = Make(1, 10, 100, true);
    client.Coefficient = 10;
    client.PlayCredit = 0;
    client.LastBet = 5;
    s->OnBetsOpen();
    EXPECT_EQ(10, client.Coefficient);  // a bet in the last game keeps it
    client.LastBet = 0;
    app.GenerateAction("OnPayOUT", nullptr);
    app.Poll();
    EXPECT_EQ(1, client.Coefficient);
}

}  // namespace
