// Every text of the player screen fits its widget, in English and in German, with the longest values shown.
#include <gtest/gtest.h>

#include "ScreensWorld.h"
#include "TextFit.h"
#include "framework/Seams.h"
#include "gui/comp/MessageBox.h"
#include "gui/menu/CountersPanel.h"
#include "gui/menu/PanelMenu.h"
#include "gui/menu/PayoutEnd.h"
#include "gui/menu/PayoutPanel.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"
#include "gui/setup/OtherStationsPanel.h"
#include "gui/setup/SetupPanel.h"

namespace {

std::string Join(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines)
        all += "\n  " + l;
    return all;
}

// The game phases whose texts only the message line shows; every other text of
// the table may be a row of a message box (52, 100, 101 and 106 are both).
bool LineOnly(int n) {
    return (n >= 10 && n <= 99 && n != 52) || n == 102 || n == 103 || n == 110 || n == 120 || n == 121;
}

std::vector<int> BoxNumbers(TLangMessages& lang) {
    std::vector<int> numbers;
    if (TLangDescriptor* d = lang.GetDescriptor(11))
        for (TLangMessage* m : d->Messages)
            // (The setup page's dashed headings join the table when it is built; they are no box's row.)
            if (m->MsgID > 3 && !LineOnly(m->MsgID) && m->Message.rfind("-----", 0) != 0)
                numbers.push_back(m->MsgID);
    return numbers;
}

class TextFit : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { clock.Install(); }
    void TearDown() override { TBottomPanel::Sources() = TBottomBarSources(); }
    velmo::FakeClock clock{100000};
};

TEST_P(TextFit, PlayerScreenBottomBarStatisticsSelectorAndHistory) {
    screensworld::World w(0, GetParam());
    ASSERT_NE(nullptr, w.gui.pBottomPanel);
    TBottomPanel* bar = w.gui.pBottomPanel;
    // The player's screens; the operator's menu and its pages (the cash-out
    // page among them) are not walked here.
    const std::vector<gcn::Widget*> operatorPages = {w.gui.pAdminMenu, bar->pPayoutPage};
    auto Problems = [&](gcn::Widget* only = nullptr) { return textfit::Problems(only, operatorPages); };
    int phase = 0;
    bool link = false;
    TBottomPanel::Sources().GamePhase = [&] { return phase; };
    TBottomPanel::Sources().ServerOK = [&] { return link; };
    TBottomPanel::Sources().BillStatus = [] { return std::string("Not ready"); };
    TBottomPanel::Sources().TicketStatus = [] { return std::string("Not ready"); };
    // The longest values: a five-figure balance and win, a long game id.
    w.client.MoneyPerCredit = 0.01;
    w.client.PlayCredit = 9999999;
    w.client.BetCredit = 9999999;
    w.client.WinCredit = 9999999;
    w.client.LastBet = 9999999;
    w.client.LastWin = 9999999;
    w.client.MaxWin = 9999999;
    w.client.RegisteredGameID = 99999999;
    // The jackpot with the longest pot that still shows its currency.
    w.jackpot.JackpotEnabled = true;
    w.jackpot.Connected = true;
    w.jackpot.LuckyNumberVisible = true;
    w.jackpot.LastPotValueCents = 999999;
    w.Frame();
    EXPECT_EQ("", Join(Problems())) << "with the link down";
    link = true;
    w.Frame();
    EXPECT_EQ("", Join(Problems())) << "with the link up";

    // The message line: every game phase the table reports.
    std::vector<int> phases = {10, 20, 21, 22, 23, 24, 30, 31, 35, 40, 100, 101, 102, 103, 106, 110, 120, 121};
    for (int p = 51; p <= 99; ++p)
        phases.push_back(p);
    for (int p : phases) {
        phase = p;
        w.Frame();
        EXPECT_EQ("", Join(Problems(bar))) << "phase " << phase;
    }
    phase = 22;

    // Both message boxes, every text of the table in each row.
    TMessageBox* boxes[] = {w.gui.pMsgBox, bar->pMessageBox};
    for (TMessageBox* box : boxes) {
        ASSERT_NE(nullptr, box);
        for (int n : BoxNumbers(w.lang)) {
            box->ShowMessage("", "", "", 1000, n, n, n);
            EXPECT_EQ("", Join(Problems(box))) << "message " << n;
        }
    }
    // The bar's own messages: a denomination, a recovered game, device messages.
    for (const char* name : {"OnVirtualCreditCoefficientSet", "SAPrepareClientRecoverBets"}) {
        w.app.GenerateAction(name, reinterpret_cast<void*>(99999999));
        w.app.Poll();
        EXPECT_EQ("", Join(Problems(bar->pMessageBox))) << name;
    }

    // The statistics window and the denomination selector, open.
    w.app.GenerateAction("ShowStatistics");
    w.app.Poll();
    w.Frame();
    if (bar->pDenomiSelect)
        bar->pDenomiSelect->ShowMe();
    w.Frame();
    EXPECT_EQ("", Join(Problems())) << "statistics and selector open";

    // The history viewer: its keys' two lines and the longest counter, drawn by
    // the viewer itself in its font.
    w.history.Show();
    w.Frame();
    EXPECT_EQ("", Join(Problems())) << "history viewer";
    ASSERT_NE(nullptr, w.history.pFont);
    struct {
        const SDL_Rect* rect;
        const char* lines[2];
    } keys[] = {{&w.history.rcPrev10, {"<<", "[ EVN ]"}},    {&w.history.rcPrev, {"<", "[ RED ]"}},
                {&w.history.rcExit, {"EXIT", "[ CLR ]"}},    {&w.history.rcSwitch, {"CAMERA", "[ RPT ]"}},
                {&w.history.rcSwitch, {"BOARD", "[ RPT ]"}}, {&w.history.rcNext, {">", "[ BLK ]"}},
                {&w.history.rcNext10, {">>", "[ ODD ]"}}};
    for (const auto& k : keys) {
        int tw = 0, th = 0;
        for (int row = 0; row < 2; ++row) {
            ASSERT_EQ(0, TTF_SizeUTF8(w.history.pFont, k.lines[row], &tw, &th));
            EXPECT_LE(tw, k.rect->w) << k.lines[row];
            const int top = row == 0 ? th / 2 : (int)(th * 1.5);
            EXPECT_LE(top + th, k.rect->h) << k.lines[row];
        }
    }
    int tw = 0, th = 0;
    ASSERT_EQ(0, TTF_SizeUTF8(w.history.pFont, "Game 4000 of 4000", &tw, &th));
    EXPECT_LE(tw, 852 - 20);
    w.history.Hide();
}

// The operator's menu, its pages and the cash-out page: every caption and the
// longest amounts fit in both languages (the setup pages have their own test).
TEST_P(TextFit, OperatorMenuAndCashOutPages) {
    // The bar's cash-out page as the terminal makes it.
    TBottomPanel::Sources().MakePayoutPanel = [](gcn::Container* parent, int x, int y, int w, int h) -> TPanelBase* {
        return new TPayoutPanel(parent, x, y, w, h);
    };
    screensworld::World w(0, GetParam());
    ASSERT_NE(nullptr, w.gui.pAdminMenu);
    ASSERT_NE(nullptr, w.gui.pBottomPanel);
    auto* menuPage = dynamic_cast<TPanelMenu*>(w.gui.pAdminMenu);
    ASSERT_NE(nullptr, menuPage);
    TPanelBase* cashOut = w.gui.pBottomPanel->pPayoutPage;
    ASSERT_NE(nullptr, cashOut);
    w.client.MoneyPerCredit = 0.01;
    w.client.PlayCredit = 9999999;
    w.client.WinCredit = 9999999;
    const std::vector<gcn::Widget*> setup = {menuPage->pSetupPanel, menuPage->pOtherStationsPanel};
    auto* payout = dynamic_cast<TPayoutPanel*>(cashOut);
    ASSERT_NE(nullptr, payout);
    ASSERT_NE(nullptr, payout->pPayoutEnd);
    for (TPanelBase* page :
         {static_cast<TPanelBase*>(menuPage), cashOut, static_cast<TPanelBase*>(payout->pPayoutEnd)}) {
        page->Show();
        w.Frame();
        EXPECT_EQ("", Join(textfit::Problems(page, setup)))
            << "page at (" << page->getX() << ", " << page->getY() << ")";
        page->Hide();
    }
}

// The meters page: every caption of both blocks at the size of its
// neighbours (none drawn smaller to fit), every caption and value whole.
TEST_P(TextFit, MetersPageCaptionsReadAtOneSize) {
    screensworld::World w(0, GetParam());
    auto* menuPage = dynamic_cast<TPanelMenu*>(w.gui.pAdminMenu);
    ASSERT_NE(nullptr, menuPage);
    TCountersPanel* meters = menuPage->pCountersPanel;
    ASSERT_NE(nullptr, meters);
    meters->Show();
    w.Frame();
    for (int i = 0; i < 5; ++i) {
        meters->pStationValues[i]->setCaption("+9999999999.00");
        meters->pTableValues[i]->setCaption("+9999999999.00");
    }
    const int height = meters->pStationCaptions[2]->getFont()->getHeight();  // "Total Bets:"
    for (TStyleLabel* const* block : {meters->pStationCaptions, meters->pTableCaptions})
        for (int i = 0; i < 5; ++i)
            if (!block[i]->getCaption().empty()) {
                EXPECT_EQ(height, block[i]->getFont()->getHeight()) << block[i]->getCaption();
            }
    EXPECT_EQ("", Join(textfit::Problems(meters, {}))) << "meters page";
    meters->Hide();
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFit, ::testing::Values(11, 12), [](const ::testing::TestParamInfo<int>& i) {
    return i.param == 11 ? std::string("English") : std::string("German");
});

}  // namespace
