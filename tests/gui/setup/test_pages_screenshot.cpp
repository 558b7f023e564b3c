// The setup pages drawn with the generated skins and the terminal's font on
// a software surface: every text fits its box, no two texts overlap, every
// chooser and field shows something; each picture is written for a look
// (into RT_PAGES_SHOT_DIR when set).
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <guichan/sdl.hpp>
#include <memory>
#include <thread>

#include "DemoSetupPage.h"
#include "KeyRights.h"
#include "ShotScreen.h"
#include "db/LangMessages.h"
#include "devices/MoneyAcceptor.h"
#include "framework/Application.h"
#include "game/GameClientObject.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/setup/BonusSpinConfigPanel.h"
#include "gui/setup/GameConfig.h"
#include "gui/setup/JackpotConfigPanel.h"
#include "gui/setup/KeyProgramm.h"
#include "gui/setup/MachineConfig.h"
#include "gui/setup/PlayBoardConfig.h"
#include "gui/setup/SASConfigPanel.h"
#include "support/ModuleTestApp.h"

namespace {
// Skin folder that every page and shot here loads its font and pictures from; the trailing slash
// lets file names be appended directly.
const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

void Stored(TDBParam* p, const std::string& num, const std::string& text) {
    p->NumValue = p->NewNumValue = num;
    p->StrValue = p->NewStrValue = text;
    p->RollActions(0);
}

// One text of a page and the rectangle it covers on screen; the overlap check compares these
// pairwise.
struct TInk {
    std::string text;
    gcn::Rectangle r;
};

// Where a widget's text stands (labels: the text itself, leading blanks left out).
bool InkOf(gcn::Widget* w, TInk* ink) {
    // A label yields only the rectangle of its visible text, and returns false when it is all
    // blanks or zero wide, so it is skipped. Every other widget counts, with its whole box as the
    // rectangle and its caption, current choice or field text as the text.
    gcn::Font& font = *w->getFont();
    if (auto* l = dynamic_cast<gcn::Label*>(w)) {
        const std::string& t = l->getCaption();
        // Leading blanks are measured but not inked. For caption "  Demo", start is 2, lead is the
        // width of the two blanks, and the rectangle begins lead pixels right of the label's x and
        // is only as wide as "Demo".
        const size_t start = t.find_first_not_of(' ');
        if (start == std::string::npos || w->getWidth() == 0)
            return false;
        const int lead = font.getWidth(t.substr(0, start)), width = font.getWidth(t.substr(start));
        int x = w->getX() + lead;
        // A centered label centers the whole caption, then adds the lead. With label x 100, width
        // 200 and caption width 80, x = 100 + 60 + lead.
        if (l->getAlignment() == gcn::Graphics::CENTER)
            x = w->getX() + (w->getWidth() - font.getWidth(t)) / 2 + lead;
        *ink = {t, gcn::Rectangle(x, w->getY(), width, font.getHeight())};
        return true;
    }
    *ink = {"", w->getDimension()};
    if (auto* b = dynamic_cast<gcn::Button*>(w))
        ink->text = b->getCaption();
    else if (auto* r = dynamic_cast<gcn::RadioButton*>(w))
        ink->text = r->getCaption();
    else if (auto* c = dynamic_cast<TParamSlideValue*>(w))
        ink->text = c->CurrentChoice() ? c->CurrentChoice()->Caption : "";
    else if (auto* e = dynamic_cast<gcn::TextField*>(w))
        ink->text = e->getText();
    return true;
}

bool Overlap(const gcn::Rectangle& a, const gcn::Rectangle& b) {
    // Edges that only touch do not overlap: a rectangle ending at x 100 and one starting at x 100
    // fail the first test.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Builds a page, gives it stored values, checks and draws it.
void Shoot(const std::string& name, const std::function<TSetupBase*(gcn::Container*)>& make,
           const std::function<void(TSetupBase*)>& fill) {
    // Every failure below carries the page name, since all page tests share this routine.
    SCOPED_TRACE(name);
    {
        setuptest::TShotScreen shot(kSkin + "AppFont.ttf", 15);
        ASSERT_NE(shot.screen, nullptr);
        gcn::Container& top = shot.top;
        std::unique_ptr<TSetupBase> page(make(&top));
        // A null background stops this shot, since ASSERT returns from Shoot.
        ASSERT_NE(nullptr, page->LoadBackGround());
        page->setVisible(true);
        // fill runs after the page is visible and before the single logic pass, so that pass
        // follows the stored values before anything is measured.
        fill(page.get());
        shot.gui.logic();

        std::vector<TInk> inks;
        // Each visible child except the title is measured; the title takes part in neither the fit
        // nor the overlap check.
        for (gcn::Widget* w : page->Children()) {
            if (!w->isVisible() || w == page->pTitle)
                continue;
            TInk ink;
            if (!InkOf(w, &ink))
                continue;
            // Text fields may be empty; every other box must show some text.
            const bool field = dynamic_cast<gcn::TextField*>(w) != nullptr;
            if (!field) {
                EXPECT_FALSE(ink.text.empty()) << "an empty box at " << w->getX() << "," << w->getY();
            }
            // Choosers keep 100 pixels of their width apart from the caption, so a 300 wide
            // chooser allows 200 pixels of text.
            const int room = dynamic_cast<TParamSlideValue*>(w) ? w->getWidth() - 100 : w->getWidth();
            EXPECT_LE(w->getFont()->getWidth(ink.text), room) << "'" << ink.text << "' does not fit";
            EXPECT_LE(ink.r.x + ink.r.width, page->getWidth()) << "'" << ink.text << "' leaves the page";
            inks.push_back(ink);
        }
        // Each pair is compared once, with j starting past i: n texts give n*(n-1)/2 checks.
        for (size_t i = 0; i < inks.size(); ++i)
            for (size_t j = i + 1; j < inks.size(); ++j)
                EXPECT_FALSE(Overlap(inks[i].r, inks[j].r))
                    << "'" << inks[i].text << "' overlaps '" << inks[j].text << "'";

        const char* dir = std::getenv("RT_PAGES_SHOT_DIR");
        // A slash is added to RT_PAGES_SHOT_DIR; gtest's TempDir already ends with a separator and
        // is used as it comes.
        const std::string out = (dir ? std::string(dir) + "/" : ::testing::TempDir()) + name + ".bmp";
        EXPECT_EQ(0, shot.Save(out));
        std::printf("%s written to %s\n", name.c_str(), out.c_str());
        // The page leaves the top container before the unique_ptr deletes it, so the container
        // never points at a freed widget.
        top.remove(page.get());
    }
}

// Fixture shared by every test here: the language list, money module and key rights that the
// FindModule hook hands to pages by name.
struct PagesScreenshot : ::testing::Test {
    // Declared first, so it is destroyed last, after the members the hooks below point at.
    guitest::THooksGuard guard;
    std::unique_ptr<gcn::SDLImageLoader> loader;
    TLangMessages lang;
    TGameClientObject money;  // a credit is one cent
    pagetest::TKeyRights keys;

    void SetUp() override {
        ASSERT_EQ(velmo::InitSDLForTests(true, false), 0);
        // TTF is started once per process; later tests find it already running.
        if (!TTF_WasInit()) {
            ASSERT_EQ(TTF_Init(), 0);
        }
        loader.reset(new gcn::SDLImageLoader());
        // The loader is set globally and cleared in TearDown before the fixture frees it.
        gcn::Image::setImageLoader(loader.get());
        setuptest::InstallEnvironment(nullptr, "192.168.0.9", kSkin);
        lang.AddDescriptor(11, "English");
        lang.AddDescriptor(12, "Deutsch");
        money.CurrencyToCredit = 1;
        money.CreditToCurrency = 100;
        // Pages find modules by name through this hook, and any other name gets nullptr. Tests
        // below wrap it, keep the previous function and hand every other name to it.
        guicomp::Hooks().FindModule = [this](const std::string& n) -> void* {
            if (n == "GameClient1")
                return static_cast<TGameClient*>(&money);
            if (n == "AdminKeySystem1")
                return static_cast<TAdminKeySystem*>(&keys);
            return n == "LangMessages1" ? &lang : nullptr;
        };
        // Only BILL_CURRENCY gets a value here; every other parameter read through this hook is
        // empty.
        guicomp::Hooks().DBParam = [](const std::string& n) { return n == "BILL_CURRENCY" ? "EUR" : ""; };
    }
    void TearDown() override {
        // The global loader pointer is cleared before the unique_ptr member frees the loader.
        gcn::Image::setImageLoader(nullptr);
        setuptest::RemoveEnvironment();
    }
};
}  // namespace

TEST_F(PagesScreenshot, GameSetup) {
    // Each test passes a maker that builds the page at 820 by 710 on the top container, and a
    // filler that sets its stored values.
    Shoot(
        "game_setup", [](gcn::Container* top) { return new TGameConfig(top, 0, 0, 820, 710); },
        [](TSetupBase* p) {
            Stored(p->Param("DEMO_TIME"), "300", "300");
            Stored(p->Param("GAME_TIME"), "35", "35");
            Stored(p->Param("BALL_OUT_TIME"), "14", "14");
        });
}

TEST_F(PagesScreenshot, RouletteSetup) {
    Shoot(
        "roulette_setup", [](gcn::Container* top) { return new TMachineConfig(top, 0, 0, 820, 710); },
        [](TSetupBase* p) {
            Stored(p->Param("BILL_CURRENCY_TO_CREDIT"), "1", "1");
            Stored(p->Param("BILL_CREDIT_TO_CURRENCY"), "100", "100");
            Stored(p->Param("ATTENDANT_MAX_PAYIN"), "500", "500");
            const char* bills[9] = {"5", "10", "20", "50", "100", "200", "500", "0", "0"};
            // n runs from 1 to 9, giving BILL_1_VALUE to BILL_9_VALUE and indexing bills at n - 1;
            // the last two slots get "0".
            for (int n = 1; n <= 9; ++n)
                Stored(p->Param("BILL_" + std::to_string(n) + "_VALUE"), bills[n - 1], bills[n - 1]);
            Stored(p->Param("VIRTUAL_CREDIT_COEFF_2"), "5", "5");
            Stored(p->Param("VIRTUAL_CREDIT_COEFF_3"), "10", "10");
            // The stored value of this bill stays "20" from the loop, so this is the one field
            // whose new value differs.
            p->Param("BILL_3_VALUE")->setNumValue("25");  // one modified value: red, old value shown
            p->Param("BILL_3_VALUE")->RollActions(0);
        });
}

TEST_F(PagesScreenshot, PlayboardSetup) {
    Shoot(
        "playboard_setup", [](gcn::Container* top) { return new TPlayBoardConfig(top, 0, 0, 820, 710); },
        [](TSetupBase* p) {
            const char* values[][2] = {{"CHIP_1_VALUE", "1"},
                                       {"CHIP_2_VALUE", "5"},
                                       {"CHIP_3_VALUE", "25"},
                                       {"CHIP_4_VALUE", "100"},
                                       {"CHIP_5_VALUE", "500"},
                                       {"CHIP_6_VALUE", "33333"},
                                       {"APP_FONT_SIZE", "15"},
                                       {"PAY_IN_ALARM", "100000"},
                                       {"PAY_OUT_ALARM", "50000"},
                                       {"MIN_BET_35_1", "1"},
                                       {"MAX_BET_35_1", "30"},
                                       {"BET_MAX_PB", "1500"},
                                       {"MAX_BETS_COUNT_ON_TABLE", "70"}};
            // Each name gets the same string as both number and text.
            for (auto& v : values)
                Stored(p->Param(v[0]), v[1], v[1]);
        });
}

TEST_F(PagesScreenshot, JackpotSetupLuckyNumber) {
    Shoot(
        "jackpot_setup_lucky", [](gcn::Container* top) { return new TJackpotConfigPanel(top, 0, 0, 820, 710); },
        [](TSetupBase* p) {
            Stored(p->Param("JACKPOT_ENABLE"), "1", "1");
            // The two jackpot tests differ in JACKPOT_MODE, 1 here and 0 below, and each fills its
            // own set of parameters.
            Stored(p->Param("JACKPOT_MODE"), "1", "1");
            Stored(p->Param("J_GOLD_INCREMENT_PERCENT_CENTS"), "130", "130");
            Stored(p->Param("J_GOLD_RELOAD_POT_PERCENT_CENTS"), "20", "20");
            Stored(p->Param("J_GOLD_EVERY_MIN"), "30", "30");
            Stored(p->Param("J_GOLD_EVERY_MAX"), "50", "50");
            // The number is empty while the text is "150", so here the two are not the same.
            Stored(p->Param("LAST_RESET_TO_VALUE"), "", "150");
            Stored(p->Param("LUCKY_BET_TRESHOLD_CENTS"), "100", "100");
        });
}

TEST_F(PagesScreenshot, JackpotSetupRandom) {
    Shoot(
        "jackpot_setup_random", [](gcn::Container* top) { return new TJackpotConfigPanel(top, 0, 0, 820, 710); },
        [](TSetupBase* p) {
            Stored(p->Param("JACKPOT_ENABLE"), "1", "1");
            Stored(p->Param("JACKPOT_MODE"), "0", "0");
            Stored(p->Param("J_GOLD_INCREMENT_PERCENT_CENTS"), "150", "150");
            Stored(p->Param("J_GOLD_RELOAD_POT_PERCENT_CENTS"), "50", "50");
            Stored(p->Param("J_GOLD_POT_RELOAD_INIT_CENTS"), "50000", "50000");
            Stored(p->Param("J_GOLD_FREQUENCY"), "5000", "5000");
            Stored(p->Param("J_GOLD_MIN_POT"), "1000", "1000");
            Stored(p->Param("J_GOLD_MAX_POT"), "20000", "20000");
            Stored(p->Param("J_GOLD_MIN_PLAYERS"), "2", "2");
        });
}

namespace {
// An unknown key in the reader; slots 1 and 2 hold keys, the opening key had every right.
struct TShotKeys : pagetest::TKeyRights {
    int GetCurrentKeyNumber() override { return -2; }
    std::string GetCurrentKeyCode() override { return "11-22-33-44-55-66-77"; }
    // Any n up to 2 gets a code, so 2 gives "1-2-3-4-5-6-2"; 3 and above give empty.
    std::string GetCodeByKeyNumber(int n) override { return n <= 2 ? "1-2-3-4-5-6-" + std::to_string(n) : ""; }
    std::string GetDescriptionByKeyNumber(int n) override { return n == 1 ? "Floor manager" : ""; }
    // Only key 1 has a description and rights; every other number gets empty strings.
    std::string GetRightsByKeyNumber(int n) override { return n == 1 ? "nyyyyyyyynnnnyyyyynnnnnnnnnnnyynnnnn" : ""; }
    // By permission number, only 29 is granted, whatever the second argument.
    bool KeyHasPermissionFor(short p, int) override { return p == 29; }
    bool KeyHasPermissionFor(std::string r, short p) override {
        // Position p of the rights string must be 'y'; a negative p or one past the end denies.
        return p >= 0 && p < static_cast<short>(r.size()) && r[p] == 'y';
    }
};
// A configured printer of no known type: reported ready.
struct TShotPrinter : TMoneyAcceptor {
    bool IsTicketPrinterConnected() override { return true; }
};
}  // namespace

TEST_F(PagesScreenshot, KeyProgramming) {
    TShotKeys shotKeys;
    // The fixture's hook is copied before it is replaced, so names other than AdminKeySystem1
    // still reach the fixture's modules. The lambda captures the copy and shotKeys by reference,
    // and both live until the test ends.
    auto find = guicomp::Hooks().FindModule;
    guicomp::Hooks().FindModule = [&](const std::string& n) -> void* {
        return n == "AdminKeySystem1" ? static_cast<TAdminKeySystem*>(&shotKeys) : find(n);
    };
    Shoot(
        "key_programming", [](gcn::Container* top) { return new TKeyProgramm(top, 0, 0, 820, 710); },
        [](TSetupBase* p) {
            auto* page = static_cast<TKeyProgramm*>(p);
            // The page's own rights are set to 41 'y' characters before any key is shown.
            page->OwnRights = std::string(41, 'y');
            // Slot 1 is the only one with a description and rights.
            page->ShowKey(1);
            page->action("btn15", nullptr);  // slot 2: in use by another key
        });
}

// The same page while its key list is not read: the word and its reason in
// the title's place, the slot keys and the code line, nothing of any slot.
TEST_F(PagesScreenshot, KeyProgrammingNotRead) {
    struct TNotRead : TShotKeys {
        bool KeysRead() override { return false; }
        std::string KeysNotReadWhy() override { return "The database refused the query"; }
    } shotKeys;
    auto find = guicomp::Hooks().FindModule;
    guicomp::Hooks().FindModule = [&](const std::string& n) -> void* {
        return n == "AdminKeySystem1" ? static_cast<TAdminKeySystem*>(&shotKeys) : find(n);
    };
    Shoot(
        "key_programming_not_read", [](gcn::Container* top) { return new TKeyProgramm(top, 0, 0, 820, 710); },
        [](TSetupBase* p) {
            auto* page = static_cast<TKeyProgramm*>(p);
            page->OwnRights = std::string(41, 'y');
            // One logic pass runs before the checks. The expected caption joins "NOT READ: " with
            // the reason given by KeysNotReadWhy.
            page->logic();
            EXPECT_FALSE(page->KeyListRead());
            EXPECT_EQ("NOT READ: The database refused the query", page->pNotReadLabel->getCaption());
        });
}

TEST_F(PagesScreenshot, SASConfiguration) {
    // The app, and the ticket header values it holds, live until Shoot has finished.
    linktest::LinkTestApp app;
    app.SetParam("", "TICKET_LOCATION", "Casino Nord", false);
    app.SetParam("", "TICKET_ADDRESS_1", "Main street 1", false);
    app.SetParam("", "TICKET_ADDRESS_2", "1000 Town", false);
    app.SetParam("", "TICKET_EXPIRATION", "30", false);
    TShotPrinter printer;
    auto find = guicomp::Hooks().FindModule;
    // Only MoneyAcceptor1 is redirected to the printer that always reports itself connected.
    guicomp::Hooks().FindModule = [&](const std::string& n) -> void* {
        return n == "MoneyAcceptor1" ? static_cast<TMoneyAcceptor*>(&printer) : find(n);
    };
    Shoot(
        "sas_config", [](gcn::Container* top) { return new TSASConfigPanel(top, 0, 0, 820, 710); },
        [](TSetupBase* p) {
            Stored(p->Param("ONLINE_SYSTEM_TYPE"), "2101248", "2101248");
            Stored(p->Param("ONLINE_SYSTEM_ADDRESS"), "1", "1");
            Stored(p->Param("AFT_ASSET_NUMBER"), "", "A-1007");
            Stored(p->Param("SERIAL_NUMBER"), "", "RT-0000712");
            Stored(p->Param("AFT_SUPPORTED"), "1", "1");
            Stored(p->Param("AFT_INHOUSE_ENABLED"), "1", "1");
            Stored(p->Param("AFT_IN_LIMIT"), "", "1000");
            Stored(p->Param("AFT_MAX_PAY_OUT"), "", "5000");
            Stored(p->Param("TICKET_REDEMPTION"), "1", "1");
            Stored(p->Param("TICKET_VALIDATION"), "1", "1");
            Stored(p->Param("TICKET_PROMO_REDEMPTION"), "1", "1");
            Stored(p->Param("TICKET_IN_LIMIT"), "", "2000");
            Stored(p->Param("TICKET_OUT_LIMIT"), "", "3000");
            // OnShow runs after every value is stored.
            static_cast<TSASConfigPanel*>(p)->OnShow();
        });
}

TEST_F(PagesScreenshot, BonusSpinConfiguration) {
    linktest::LinkTestApp app;
    // Rows are keyed by station and parameter name, and hold colon-delimited lists.
    app.rows[{"192.168.0.0", "BONUSSPIN_CHANCE"}] = ":100::250:";
    app.rows[{"192.168.0.0", "BONUSSPIN_MULTIPLIER"}] = ":20:";
    app.rows[{"192.168.0.0", "BONUSSPIN_DAYS"}] = ":0::5::6:";
    app.rows[{"192.168.0.0", "BONUSSPIN_HOURS"}] = ":18::19::20::21::22:";
    app.rows[{"192.168.0.0", "BONUSSPIN_HOLD_AMOUNT"}] = "WEEK";
    // RouletteIP names the same station that the rows above are keyed by.
    app.SetParam("", "RouletteIP", "192.168.0.0", false);
    Shoot(
        "bonus_spin_config", [](gcn::Container* top) { return new TBonusSpinConfigPanel(top, 0, 0, 820, 710); },
        [](TSetupBase* p) {
            Stored(p->Param("BONUSSPIN_ENABLE"), "1", "1");
            // The text "WEEK" matches the BONUSSPIN_HOLD_AMOUNT row, while the number is 500.
            Stored(p->Param("BONUSSPIN_HOLD_AMOUNT"), "500", "WEEK");
            p->OnShow();
        });
}

namespace {
// A printer whose line the money module reports lost.
struct TLostPrinter : TMoneyAcceptor {
    // The status text is set at construction, so the SAS page's label reads "Printer error: COM
    // ERROR".
    TLostPrinter() { TicketStatusText = "COM ERROR"; }
    bool IsTicketPrinterConnected() override { return true; }
};
// The parameter stores of the test, answered or left without answer.
struct TStoresApp : linktest::LinkTestApp {
    // While silent is true, every store reports failure through StoreFailed; while false, a store
    // does nothing here.
    bool silent = false;
    void OnStoreValue(std::string, std::string, std::string, std::string, std::string, bool) override {
        if (silent)
            StoreFailed();
    }
};

// The operator menu's box (its font and picture, in the middle of the menu)
// over a page on the shot's screen; each shot checks that its texts fit.
struct TBoxShot {
    setuptest::TShotScreen& shot;
    // Font of the box, at 22, apart from the shot's font at 15. It must be declared before box,
    // which is built with its address.
    gcn::SDLTrueTypeFont font{kSkin + "AppFont.ttf", 22};
    TMessageBox box{&shot.top, 83, 290, 858, 189, 1, 5, nullptr, &font, 10};
    explicit TBoxShot(setuptest::TShotScreen& s) : shot(s) {
        box.SetSharedBackGround(kSkin + "MsgPanel.png", 0, 0);
        box.setVisible(false);
        // The static pointer sends every page's messages to this box. The destructor clears it, so
        // only one TBoxShot may exist at a time.
        TMenuPanelBase::pMessageBox = &box;
    }
    ~TBoxShot() {
        TMenuPanelBase::pMessageBox = nullptr;
        // The box leaves the top container before it is destroyed.
        shot.top.remove(&box);
    }
    std::string Row(int row) { return box.GetCell(0, row)->getCaption(); }
    void Shoot(const std::string& name) {
        // Rows 1 to 3 are checked against the whole box width; row 0 is not checked.
        for (int row = 1; row <= 3; ++row) {
            gcn::Widget* cell = box.GetCell(0, row);
            EXPECT_LE(cell->getFont()->getWidth(Row(row)), box.getWidth()) << "'" << Row(row) << "' does not fit";
        }
        shot.top.moveToTop(&box);  // the box stands over the page, as the menu's does
        const char* dir = std::getenv("RT_PAGES_SHOT_DIR");
        const std::string out = (dir ? std::string(dir) + "/" : ::testing::TempDir()) + name + ".bmp";
        EXPECT_EQ(0, shot.Save(out));
        std::printf("%s written to %s\n", name.c_str(), out.c_str());
    }
};

// A page where the operator menu shows it, under the menu's box.
template <class TPage>
struct TPageUnderBox {
    // Declared in this order, so the page is built on the shot's top and the box over it. The
    // destructor body removes the page first, then the box, the page and the screen are destroyed
    // in reverse order.
    setuptest::TShotScreen shot{kSkin + "AppFont.ttf", 15};
    TPage page{&shot.top, 0, 0, 820, 710};
    TBoxShot box{shot};
    TPageUnderBox() {
        // The page is placed where the operator menu puts it, with the box in the middle of the
        // menu above it.
        page.setPosition(102, 29);
        page.setVisible(true);
    }
    ~TPageUnderBox() { shot.top.remove(&page); }
};
}  // namespace

// The SAS page with its printer's line lost, under the boxes of a command
// whose store is not known yet, done, and not done: each text fits the box.
TEST_F(PagesScreenshot, SASCommandBoxesAndALostPrinter) {
    TStoresApp app;
    TLostPrinter printer;
    auto find = guicomp::Hooks().FindModule;
    guicomp::Hooks().FindModule = [&](const std::string& n) -> void* {
        return n == "MoneyAcceptor1" ? static_cast<TMoneyAcceptor*>(&printer) : find(n);
    };
    // Runs after the MoneyAcceptor1 hook is replaced and before the page is built.
    TPanelBase::ResetModuleStatics();
    TPageUnderBox<TSASConfigPanel> under;
    ASSERT_NE(under.shot.screen, nullptr);
    TSASConfigPanel& page = under.page;
    TBoxShot& box = under.box;
    ASSERT_NE(nullptr, page.LoadBackGround());
    Stored(page.Param("ONLINE_SYSTEM_TYPE"), "2101248", "2101248");
    Stored(page.Param("TICKET_VALIDATION"), "1", "1");
    Stored(page.Param("TICKET_VALIDATION_TYPE"), "SYSTEM", "SYSTEM");
    page.OnShow();
    under.shot.gui.logic();
    EXPECT_EQ("Printer error: COM ERROR", page.pPrinterStatusLabel->getCaption());
    EXPECT_LE(page.pPrinterStatusLabel->getFont()->getWidth(page.pPrinterStatusLabel->getCaption()),
              page.pPrinterStatusLabel->getWidth());
    // With the store left silent, the clear command's result is not known, and row 1 of the box
    // says so.
    app.silent = true;
    page.action("btn26", nullptr);
    EXPECT_EQ("NOT KNOWN YET:", box.Row(1));
    box.Shoot("sas_clear_queue_not_known_yet");
    app.silent = false;
    // Waits at most 100 times 50 ms, that is 5 seconds, for the store to be queued; a logic pass
    // then updates the box.
    for (int i = 0; i < 100 && !app.StoreQueued(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    under.shot.gui.logic();
    EXPECT_EQ("Print QUEUE cleared.", box.Row(2));
    box.Shoot("sas_clear_queue_done");
    // A store failure is shown directly with kStoreNotDone; row 2 joins the name with " NOT
    // DONE:".
    page.ShowStoreFailure("STATION ROWS DROP", TSetupBase::kStoreNotDone, "");
    EXPECT_EQ("STATION ROWS DROP NOT DONE:", box.Row(2));
    box.Shoot("sas_station_rows_not_done");
    // The hook is restored only here, so an ASSERT that stops the test earlier leaves the wrapper
    // in place.
    guicomp::Hooks().FindModule = find;
}

// The playboard page under the box of "Defaults" not known yet: with its
// drop recorded, and with none (no history folder): each text fits the box.
TEST_F(PagesScreenshot, PlayboardDefaultsNotKnownYet) {
    // The app lives until the test ends, across both boxes.
    linktest::LinkTestApp app;
    TPageUnderBox<TPlayBoardConfig> under;
    ASSERT_NE(under.shot.screen, nullptr);
    ASSERT_NE(nullptr, under.page.LoadBackGround());
    under.shot.gui.logic();
    const struct {
        const char* name;
        const char* hint;
    } cases[] = {{"playboard_defaults_not_known_yet", "They are set again when it answers."},
                 {"playboard_defaults_not_known_yet_unrecorded", "Set again when it answers; lost at a stop."}};
    // Both cases expect the same row 2 whatever the hint; each call overwrites the same box before
    // its shot.
    for (const auto& c : cases) {
        under.page.ShowStoreFailure("DEFAULTS", TSetupBase::kStoreNotKnown, c.hint);
        EXPECT_EQ("DEFAULTS: the database did not answer", under.box.Row(2));
        under.box.Shoot(c.name);
    }
}

// The key programming page under the box of a key store whose commit got no
// answer: the box says it is not known yet, and each text fits it.
TEST_F(PagesScreenshot, KeyProgrammingStoreNotKnown) {
    struct TNotKnown : TShotKeys {
        // Every attempt to program a key answers PROGRAM_NOT_KNOWN_YET, whatever its arguments.
        int ProgramCurrentKey(int, std::string, int, std::string) override {
            return TAdminKeySystem::PROGRAM_NOT_KNOWN_YET;
        }
    } shotKeys;
    auto find = guicomp::Hooks().FindModule;
    guicomp::Hooks().FindModule = [&](const std::string& n) -> void* {
        return n == "AdminKeySystem1" ? static_cast<TAdminKeySystem*>(&shotKeys) : find(n);
    };
    TPanelBase::ResetModuleStatics();
    {
        TPageUnderBox<TKeyProgramm> under;
        ASSERT_NE(under.shot.screen, nullptr);
        TKeyProgramm& page = under.page;
        ASSERT_NE(nullptr, page.LoadBackGround());
        page.OwnRights = std::string(41, 'y');
        page.ShowKey(1);
        page.action("btn18", nullptr);  // slot 3, free
        under.shot.gui.logic();
        // The program button must be visible after choosing the free slot, or the repeat action
        // below is not tested.
        ASSERT_TRUE(page.pProgramButton->isVisible());
        // The repeat action reaches ProgramCurrentKey, whose answer fills rows 1 and 2 with the
        // slot number 3.
        page.action("btnRepeat", nullptr);
        EXPECT_EQ("NOT KNOWN YET:", under.box.Row(1));
        EXPECT_EQ("Key 3: the database did not answer", under.box.Row(2));
        under.shot.gui.logic();
        under.box.Shoot("keypage_not_known");
    }
    guicomp::Hooks().FindModule = find;
}
