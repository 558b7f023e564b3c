// The statistics window and the denomination selector.
#include "PanelFixture.h"

#include <algorithm>
#include <map>

#include "gui/comp/CircleBar.h"
#include "gui/comp/NumberBlock.h"
#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleLabel.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"

using namespace paneltest;

namespace {

class StatisticsTest : public PanelFixture {};

TEST_F(StatisticsTest, LayoutFollowsTheScreenWidthAndTableKind) {
    {
        // Built in an inner scope so this frame is destroyed before ScreenW and IS_DOUBLE_ZERO are
        // changed for the second frame.
        TStatisticsFrame big(&screen, kSkin, 46, 226, 1185, 662, 100);
        // With the default screen the wheel starts at x 391 and is 400 wide; a single-zero wheel
        // has 37 numbers, 0 to 36.
        EXPECT_EQ(391, big.GetWheel()->getX());
        EXPECT_EQ(400, big.GetWheel()->getWidth());
        EXPECT_EQ(37, big.GetWheel()->NumbersCount);
        EXPECT_NE(nullptr, big.LoadBackGround());
        EXPECT_FALSE(big.isVisible());
        // Constructed hidden: the top is 1024, not the 226 passed in, which is the top it takes
        // when shown.
        EXPECT_EQ(1024, big.getY());  // parked below the screen
    }
    // These parameters are set before the second frame is built, so only that frame sees a
    // 1024-wide screen and a double-zero wheel.
    app.SetParam("", "ScreenW", "1024", false);
    app.SetParam("", "IS_DOUBLE_ZERO", "1", false);
    TStatisticsFrame small(&screen, kSkin, 46, 226, 900, 500, 100);
    // The narrower screen moves the wheel from x 391 to 291 and shrinks it from 400 to 303 pixels.
    EXPECT_EQ(291, small.GetWheel()->getX());
    EXPECT_EQ(303, small.GetWheel()->getWidth());
    small.addNumber(37);  // "00" counts on a double-zero wheel
    EXPECT_EQ(1u, small.GetWheel()->Memory.size());
}

TEST_F(StatisticsTest, ShowHideAndAnyActionToggles) {
    TStatisticsFrame f(&screen, kSkin, 46, 226, 1185, 662, 100);
    // The action's name is not checked: this first action shows the frame at its top of 226, and
    // the next one hides it.
    f.action("btnRepeat", nullptr);
    EXPECT_TRUE(f.IsShown());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(226, f.getY());
    f.action("anything", nullptr);
    EXPECT_FALSE(f.IsShown());
    EXPECT_EQ(226, f.getY());  // hide keeps the shown top
    // A show after a hide brings the frame back to the shown state without moving it.
    f.show();
    EXPECT_EQ(226, f.getY());
    EXPECT_TRUE(f.IsShown());
}

TEST_F(StatisticsTest, LastNumbersKeepTheNewestFirst) {
    TStatisticsFrame f(&screen, kSkin, 46, 226, 1185, 662, 100);
    // 74 numbers, 0 to 36 twice, oldest first, so the newest is 73 % 37 = 36.
    for (int i = 0; i < 74; ++i)
        f.addNumber(i % 37);
    EXPECT_EQ(73 % 37, f.GetLastNumbers()->Numbers[0].Number);
    // PlacesCount is 73, one less than the 74 numbers added.
    EXPECT_EQ(73, f.GetLastNumbers()->PlacesCount);
    // On a single-zero wheel 37 is refused, so Memory keeps its 74 entries, one per earlier
    // number.
    f.addNumber(37);  // not on a single-zero wheel
    EXPECT_EQ(74u, f.GetWheel()->Memory.size());
    // The hot row has 10 places, and the memory size is the 100 given to the constructor.
    EXPECT_EQ(10, f.GetHotPlaces());
    EXPECT_EQ(100, f.GetMemorySize());
}

TEST_F(StatisticsTest, SlideStepsBetweenTheShownTopAndTheBottom) {
    TStatisticsFrame f(&screen, kSkin, 46, 224, 1185, 662, 100);
    // The task carries only the executions limit and counter that moveDown and moveUp read; the
    // test calls the moves itself instead of running it.
    velmo::TtthMemberLarge<TStatisticsFrame, void> task(&f, &TStatisticsFrame::moveDown, 10, velmo::EXECUTE_COUNT);
    task.SetExecutionsLimit(4);
    task.ExecutionCounter = 0;
    // Each step places the frame from the counter: with a limit of 4, step counter+1 covers
    // (counter+1)/4 of the 800 pixels between 224 and 1024, so counter 0 gives 424 and counter 3
    // reaches 1024.
    f.moveDown(&task, nullptr);
    EXPECT_EQ(224 + 200, f.getY());  // a quarter of the 800 pixels to the bottom
    task.ExecutionCounter = 3;
    f.moveDown(&task, nullptr);
    EXPECT_EQ(1024, f.getY());
    // With the counter still at 3 this is the last step up, so it lands exactly on the shown top
    // of 224.
    f.moveUp(&task, nullptr);
    EXPECT_EQ(224, f.getY());
    task.ExecutionCounter = 1;
    // Counter 1 going up is the second quarter: 2 × 200 = 400 pixels above the bottom, so y is
    // 624.
    f.moveUp(&task, nullptr);
    EXPECT_EQ(1024 - 400, f.getY());
}

// The window's rows and wheel from a history of numbers drawn, as the bar
// feeds them from the database's two views of it: the last numbers, and the
// numbers that came in the counted games by how often, fewest first (equal
// counts by number here; the database gives them in some order). HOT are the
// most frequent, the most frequent first; COLD are the numbers that never came
// (by number), then the rarest that are not hot; a number's share on the wheel
// is its count over the most frequent number's count. The same comes out when
// the last number arrives as a game's result after the bar was built.
TEST_F(StatisticsTest, HotColdAndSharesFollowTheNumbersDrawn) {
    // Fills the database as the bar reads it: LastNumbers gets the whole history, and HotColdList
    // gets each number seen in the newest 100 draws, ordered by count with the fewest first;
    // numbers never drawn are left out of it.
    auto store = [this](const std::vector<int>& history) {
        db.LastNumbers = history;
        std::map<int, int> count;
        // Only the last 100 entries are counted; a shorter history starts at 0, so size() - 100
        // never underflows.
        for (size_t i = history.size() > 100 ? history.size() - 100 : 0; i < history.size(); ++i)
            ++count[history[i]];
        std::vector<std::pair<int, int>> byCount;  // (count, number)
        for (const auto& c : count)
            byCount.emplace_back(c.second, c.first);
        // Sorting (count, number) pairs puts the fewest first and, among equal counts, the lower
        // number first.
        std::sort(byCount.begin(), byCount.end());
        db.HotColdList.clear();
        for (const auto& c : byCount)
            db.HotColdList.push_back(c.second);
    };
    // Collects the first ten places of a row and skips places whose Number is negative.
    auto row = [](TStyleNumberBlock* b) {
        std::vector<int> v;
        for (int i = 0; i < 10; ++i)
            if (b->Numbers[i].Number >= 0)
                v.push_back(b->Numbers[i].Number);
        return v;
    };
    // For example, in the third case 7 came four times, so it has share 1.0; 32 came three times,
    // giving 3/4 = 0.75; 0 and 15 came twice, giving 2/4 = 0.5.
    const struct {
        const char* what;
        bool doubleZero;
        std::vector<int> history;  // oldest first
        std::vector<int> hot, cold;
        std::map<int, double> shares;
    } cases[] = {
        {"no game yet", false, {}, {}, {}, {{0, 0.0}, {17, 0.0}}},
        {"twelve numbers once, 25 never",
         false,
         {5, 17, 32, 1, 9, 26, 14, 20, 3, 31, 8, 11},
         {32, 31, 26, 20, 17, 14, 11, 9, 8, 5},
         {0, 2, 4, 6, 7, 10, 12, 13, 15, 16},
         {{5, 1.0}, {32, 1.0}, {0, 0.0}, {36, 0.0}}},
        {"7 four times, 32 three, 0 and 15 twice, nine once, 24 never",
         false,
         {7, 32, 15, 0, 19, 4, 21, 7, 2, 25, 17, 32, 34, 6, 7, 27, 0, 15, 32, 7},
         {7, 32, 15, 0, 34, 27, 25, 21, 19, 17},
         {1, 3, 5, 8, 9, 10, 11, 12, 13, 14},
         {{7, 1.0}, {32, 0.75}, {0, 0.5}, {15, 0.5}, {4, 0.25}, {1, 0.0}}},
        {"every number came: the rarest are cold",
         false,
         {36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
          14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  36, 35, 36, 34, 35, 36},
         {36, 35, 34, 33, 32, 31, 30, 29, 28, 27},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {{36, 1.0}, {35, 0.75}, {34, 0.5}, {0, 0.25}}},
        {"00 on a double-zero wheel",
         true,
         {37, 0, 37, 5},
         {37, 5, 0},
         {1, 2, 3, 4, 6, 7, 8, 9, 10, 11},
         {{37, 1.0}, {0, 0.5}, {5, 0.5}, {36, 0.0}}},
    };
    for (const auto& c : cases) {
        // Set anew for every case, before the bar is built in either pass.
        app.SetParam("", "IS_DOUBLE_ZERO", c.doubleZero ? "1" : "0", false);
        // Built on the whole history, then built without its last number and given it as a result.
        for (bool lastAsResult : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (lastAsResult ? ", the last as a result" : ""));
            // With an empty history there is no last number to hand over, so the second pass is
            // skipped.
            if (lastAsResult && c.history.empty())
                continue;
            std::vector<int> history = c.history;
            if (lastAsResult)
                history.pop_back();
            // In the second pass the bar is built on the history without its last number.
            store(history);
            TBottomPanel bar(&screen, 0, 0, 1280, 1024);
            if (lastAsResult) {
                // The database is brought up to the full history before the result is announced;
                // both passes must then give the same rows and shares.
                store(c.history);
                // The result number travels as the action's pointer argument, cast through
                // intptr_t, and Poll lets the action be handled before the rows are read.
                app.GenerateAction("SACalculateWinsCreate", reinterpret_cast<void*>((intptr_t)c.history.back()));
                app.Poll();
            }
            TStatisticsFrame* window = bar.pStatistics;
            ASSERT_NE(nullptr, window);
            EXPECT_EQ(c.hot, row(window->GetHotNumbers()));
            EXPECT_EQ(c.cold, row(window->GetColdNumbers()));
            // EXPECT_DOUBLE_EQ is used because the shares are quotients such as 3/4.
            for (const auto& share : c.shares)
                EXPECT_DOUBLE_EQ(share.second, window->GetWheel()->getNumberPercentange(share.first))
                    << "number " << share.first;
        }
    }
}

class DenominationTest : public PanelFixture {
protected:
    // The three coefficients are written into db.Params before construction, so the new selector
    // is built with them.
    std::unique_ptr<TVirtualCreditSelect> Make(long c1, long c2, long c3, bool whilePlaying) {
        db.Params["VIRTUAL_CREDIT_COEFF_1"] = c1;
        db.Params["VIRTUAL_CREDIT_COEFF_2"] = c2;
        db.Params["VIRTUAL_CREDIT_COEFF_3"] = c3;
        std::unique_ptr<TVirtualCreditSelect> s(new TVirtualCreditSelect(&screen, 210, 438, 858, 189, whilePlaying));
        return s;
    }
    // Polls the app so that the actions the selector raised are handled and can be counted.
    void Raised() { app.Poll(); }
};

TEST_F(DenominationTest, CaptionsAndDefaults) {
    TPanelBase::Currency = "EUR";
    // With no parameters stored, the constructor falls back to a first coefficient of 1 and adds
    // the three coefficients to the database.
    db.Params.clear();
    TVirtualCreditSelect s(&screen, 210, 438, 858, 189, true);
    EXPECT_EQ(1, s.GetFirst());
    EXPECT_EQ(3u, db.Added.size());  // the three coefficients stored with their default
    // At coefficient 1, one credit is shown as 0.05 in the panel currency.
    EXPECT_EQ("1Credit = 0.05EUR", s.GetKey(0)->getCaption());
    // A coefficient of -5 and one of 0 both come back as 1.
    auto neg = Make(1, -5, 0, true);
    EXPECT_EQ(1, neg->GetSecond());
    EXPECT_EQ(1, neg->GetThird());
}

// The choice on the bar: a title in the player's language over its keys, and
// keys of the bar's own key size, all within the choice.
TEST_F(DenominationTest, OnTheBarTheChoiceHasATitleOverKeysOfTheBarsKeySize) {
    // Only text id 797 is translated; the title is expected in upper case, STUECKELUNG.
    guicomp::Hooks().LangText = [](int id, const std::string& text, int) {
        return id == 797 ? std::string("Stueckelung") : text;
    };
    TBottomPanel bar(&screen, 0, 0, 1280, 1024);
    bar.setVisible(true);
    TVirtualCreditSelect* choice = bar.pDenomiSelect;
    ASSERT_NE(nullptr, choice);
    choice->setVisible(true);
    // Uses absolute positions, so nested widgets can be compared with the choice's box.
    auto place = [](gcn::Widget* w) {
        int x = 0, y = 0;
        w->getAbsolutePosition(x, y);
        return gcn::Rectangle(x, y, w->getWidth(), w->getHeight());
    };
    // True when in lies wholly inside out; shared edges count as inside.
    auto within = [](const gcn::Rectangle& in, const gcn::Rectangle& out) {
        return in.x >= out.x && in.y >= out.y && in.x + in.width <= out.x + out.width &&
               in.y + in.height <= out.y + out.height;
    };
    const gcn::Rectangle box = place(choice);
    ASSERT_NE(nullptr, choice->pTitle);
    EXPECT_TRUE(choice->pTitle->isVisible());
    EXPECT_EQ("STUECKELUNG", choice->pTitle->getCaption());
    const gcn::Rectangle title = place(choice->pTitle);
    EXPECT_TRUE(within(title, box));
    ASSERT_NE(nullptr, bar.pPayKey);
    // The bar's pay key is 169 by 94, the size every key of the choice must match.
    EXPECT_EQ(169, bar.pPayKey->getWidth());
    EXPECT_EQ(94, bar.pPayKey->getHeight());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TStyleButton2* key = choice->GetKey(i);
        ASSERT_NE(nullptr, key);
        EXPECT_TRUE(key->isVisible());
        EXPECT_EQ(bar.pPayKey->getWidth(), key->getWidth());
        EXPECT_EQ(bar.pPayKey->getHeight(), key->getHeight());
        const gcn::Rectangle k = place(key);
        EXPECT_TRUE(within(k, box));
        EXPECT_GE(k.y, title.y + title.height);  // under the title
    }
}

TEST_F(DenominationTest, AvailabilityAndTheValidDenominationSearch) {
    struct Case {
        // toggle sets ALLOW_MAIN_BALANCE_TOGGLE, k is passed to SetValidDenomi, keys are the
        // expected enabled states, and raised and coefficient are the expected change count and
        // final coefficient.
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
        // Reset to 1 in every case so that each search starts from the same denomination.
        client.Coefficient = 1;
        app.SetParam("", "ALLOW_MAIN_BALANCE_TOGGLE", std::to_string(c.toggle), false);
        auto s = Make(c.c1, c.c2, c.c3, true);
        s->setVisible(true);
        s->logic();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.keys[i], s->GetKey(i)->Enabled) << c.balance << " key " << i;
        Raised();
        // Actions raised while the selector was built and first updated are handled and then
        // dropped, so only those raised by SetValidDenomi are counted.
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
    // Built with whilePlaying false: HotChange and DenomiPlus return 0 and leave the coefficient
    // at 1.
    EXPECT_EQ(0, locked->HotChange());
    EXPECT_EQ(0, locked->DenomiPlus());
    EXPECT_EQ(1, client.Coefficient);

    auto s = Make(1, 10, 100, true);
    std::vector<int> cycle;
    for (int i = 0; i < 4; ++i) {
        // HotChange steps through the three coefficients and wraps around: 1 goes to 10, then 100,
        // then back to 1.
        s->HotChange();
        cycle.push_back(client.Coefficient);
    }
    EXPECT_EQ((std::vector<int>{10, 100, 1, 10}), cycle);
    client.Coefficient = 1;
    // The return values differ by step: DenomiPlus answers 1 going from the first to the second
    // coefficient and 0 after that, while DenomiMinus answers 1 going from the third to the second
    // and 0 going on to the first.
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
    // All three coefficients are 5: the show action leaves the selector hidden but sets the
    // coefficient to 5.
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
    // A balance of 150 leads logic() to disable the third key, as in the first availability case.
    client.PlayCredit = 150;
    s->action("btn3rd12", nullptr);  // hidden: nothing
    EXPECT_NE(100, client.Coefficient);
    s->ShowMe();
    ASSERT_TRUE(s->isVisible());
    s->logic();
    EXPECT_FALSE(s->GetKey(2)->Enabled);
    s->action("btn3rd12", nullptr);  // taken even with its key disabled
    EXPECT_EQ(100, client.Coefficient);
    // Choosing a denomination closes the selector.
    EXPECT_FALSE(s->isVisible());
}

TEST_F(DenominationTest, BetsOpenWithAnEmptyBalanceReturnsToTheFirst) {
    auto s = Make(1, 10, 100, true);
    client.Coefficient = 10;
    client.PlayCredit = 0;
    client.LastBet = 5;
    // The balance is empty, but a bet in the last game keeps coefficient 10.
    s->OnBetsOpen();
    EXPECT_EQ(10, client.Coefficient);  // a bet in the last game keeps it
    client.LastBet = 0;
    // Once LastBet is 0, the pay-out action returns the coefficient to the first, 1.
    app.GenerateAction("OnPayOUT", nullptr);
    app.Poll();
    EXPECT_EQ(1, client.Coefficient);
}

}  // namespace
