// The player's bottom bar: displays, chip and game keys, message line and status.
#include "gui/panels/BottomPanel.h"

#include <algorithm>

#include <cstdio>

#include "db/GameDBSrv.h"
#include "db/LangMessages.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"
#include "game/Bets.h"
#include "game/GameClient.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/NumberBar.h"
#include "gui/comp/TimeBar.h"
#include "gui/panels/PanelActions.h"
#include "gui/panels/StatisticsFrame.h"
#include "gui/panels/VirtualCreditSelect.h"
#include "link/zqclientdrv.h"
#include "station/JackpotClient.h"

// Set to the bar in Build and cleared by the destructor only while it still points at this bar.
TBottomPanel* pPanelBottomGlobal = nullptr;
// DriverHandle prefers this handle and falls back to the jackpot client's; when both are absent
// the null handle is passed to zqclientdrv as it is.
void* TBottomPanel::hClientDriver = nullptr;

namespace {

const gcn::Color kCream(255, 255, 214), kGrey(138, 152, 143), kWhite(255, 255, 255), kBlack(0, 0, 0),
    kPaleYellow(255, 255, 173);
const int kStatusFontSize = 15;  // the status line at the foot of the screen
// One rectangle shared by the three jackpot strips; JackpotRefresh's conditions keep at most one
// of them visible at a time.
const int kJackpotX = 5, kJackpotY = 743, kJackpotW = 440, kJackpotH = 66;
// Also the Y that OnTableTrackToggle puts the phase line back to.
const int kPhaseX = 450, kPhaseY = 744, kPhaseW = 729, kPhaseH = 36;

std::string Msg(int id, const std::string& text) {
    return guicomp::LangText(TPanelBase::pLangMessages, id, text, -1);
}

// Both helpers give 0 or an empty string when there is no application object; otherwise the
// parameter's value comes back through AsInteger or AsString.
long AppInt(const char* name) {
    return velmo::pApp ? velmo::pApp->GetParam("", name, false)->AsInteger() : 0;
}
std::string AppText(const char* name) {
    return velmo::pApp ? velmo::pApp->GetParam("", name, false)->AsString() : "";
}

void* DriverHandle() {
    if (TBottomPanel::hClientDriver)
        return TBottomPanel::hClientDriver;
    return TPanelBase::pJackpotClient ? TPanelBase::pJackpotClient->hClientDriver : nullptr;
}

// Prints the file and returns nullptr on a guichan exception; the strips then get a null
// background, and KeepPicture stores only non-null images.
gcn::Image* LoadPicture(const std::string& file) {
    try {
        return gcn::Image::load(file, true);
    } catch (const gcn::Exception&) {
        std::printf("Error loading: %s\n", file.c_str());
        return nullptr;
    }
}

// The record other modules raise their player messages with.
struct TPlayerMessage {
    std::string Text;
    int ShowTimeMs;
};

}  // namespace

// ------------------------------------------------------------------ texts

std::string bottombar::PotText(int potCents, int decimalPlaces, const std::string& currency) {
    // The currency prefix is left out above 999999 cents; e.g. 1234 cents gives "<currency>
    // 12.34", 5 cents "<currency> 0.05", 123456789 cents "1234567.89", and with decimalPlaces
    // other than 2 the cents are dropped, 12399 giving "<currency> 123".
    std::string out;
    if (potCents <= 999999)
        out = currency + " ";
    if (decimalPlaces == 2) {
        const int cents = potCents % 100;
        out += std::to_string(potCents / 100) + (cents > 9 ? "." : ".0") + std::to_string(cents);
    } else {
        out += std::to_string(potCents / 100);
    }
    return out;
}

int bottombar::TimeBarPosition(int phase, int timeLeftPercent) {
    // The bar fills as the betting time runs out (at 0 % left it is full);
    // 100 % left shows none of it, which is what closed bets show.
    if (phase < 21 || phase > 24)  // bets are open in phases 21 to 24 only
        return 100;
    // Clamped to 0..100, e.g. phase 22 with 130 % left gives 100 and with -5 gives 0.
    return timeLeftPercent < 0 ? 0 : timeLeftPercent > 100 ? 100 : timeLeftPercent;
}

// byCount lists numbers by rising hit count; repeated and out-of-range numbers are dropped,
// keeping the first appearance. E.g. 37 wheel numbers, places 2 and byCount {5, 9, 0, 17}: hot is
// 17 then 0 (taken from the end), cold is 1 and 2 (never drawn); 5 and 9 would follow only when
// fewer than places numbers never came.
bottombar::THotCold bottombar::HotAndCold(const std::vector<int>& byCount, int wheelNumbers, int places) {
    std::vector<int> drawn;  // the numbers that came, fewest hits first
    // With a negative wheelNumbers the vector is empty and every n fails the range test, so both
    // rows stay empty.
    std::vector<bool> came(static_cast<size_t>(std::max(0, wheelNumbers)), false);
    for (int n : byCount)
        if (n >= 0 && n < wheelNumbers && !came[static_cast<size_t>(n)]) {
            came[static_cast<size_t>(n)] = true;
            drawn.push_back(n);
        }
    THotCold out;
    if (drawn.empty() || places <= 0)
        return out;
    // Hot: the most frequent numbers that came, the most frequent first.
    const size_t hot = std::min(static_cast<size_t>(places), drawn.size());
    for (size_t i = 0; i < hot; ++i)
        out.Hot.push_back(drawn[drawn.size() - 1 - i]);
    // Cold: the numbers that never came (in wheel-number order), then those
    // that came least; none of them hot.
    std::vector<int> cold;
    for (int n = 0; n < wheelNumbers; ++n)
        if (!came[static_cast<size_t>(n)])
            cold.push_back(n);
    // i + hot < size stops before the hot numbers at the end of drawn, so no number lands in both
    // rows.
    for (size_t i = 0; i + hot < drawn.size(); ++i)
        cold.push_back(drawn[i]);
    for (size_t i = 0; i < cold.size() && i < static_cast<size_t>(places); ++i)
        out.Cold.push_back(cold[i]);
    return out;
}

// Always prefixed and always two decimals, e.g. 150005 cents gives "<currency> 1500.05" and 7
// cents "<currency> 0.07".
std::string bottombar::JackpotWinText(int cents, const std::string& currency) {
    const int c = cents % 100;
    return currency + " " + std::to_string(cents / 100) + (c > 9 ? "." : ".0") + std::to_string(c);
}

// Mode 0 shows the currency text in the lucky slot; otherwise an active lucky number is shown (37
// as "00"), and a hidden one or -1 shows "?" or nothing depending on questionMark.
std::string bottombar::LuckyText(int mode, bool active, int lucky, bool questionMark, const std::string& currency) {
    if (mode == 0)
        return currency;
    if (active && lucky != -1)
        return lucky == 37 ? "00" : std::to_string(lucky);
    return questionMark ? "?" : "";
}

// Floor division, not truncation: 7 credits at coefficient 5 give 1, and -7 give -2 (C++ yields -1
// with remainder -2, then one is taken off); a coefficient below 1 counts as 1.
long bottombar::WholeVirtualCredits(long credits, int coeff) {
    if (coeff < 1)
        coeff = 1;
    long q = credits / coeff;
    if (credits % coeff != 0 && credits < 0)
        --q;
    return q;
}

// A function-local static shared by every bar and built on first use; each member is optional, and
// the bar falls back to zqclientdrv or a fixed text wherever one is empty.
TBottomBarSources& TBottomPanel::Sources() {
    static TBottomBarSources s;
    return s;
}

// ------------------------------------------------------------ construction

gcn::Font* TBottomPanel::LoadFont(const std::string& file, int size) {
    try {
        gcn::Font* f = new gcn::SDLTrueTypeFont(file, size);
        Fonts.push_back(f);
        return f;
    } catch (const gcn::Exception&) {
        std::printf("Error loading: %s\n", file.c_str());
        return nullptr;
    }
}

// Fonts for fitting are cached per size in FitFonts and loaded on demand from AppFont.ttf; a
// failed load caches nullptr and is tried again on the next call. The label keeps its font when
// FittingFont returns nothing.
void TBottomPanel::Fit(TStyleLabel* label, int size) {
    if (!label)
        return;
    auto fontOfSize = [this](int s) {
        gcn::Font*& f = FitFonts[s];
        if (!f)
            f = LoadFont(AppText("ImageDir") + "AppFont.ttf", s);
        return f;
    };
    if (gcn::Font* f = guicomp::FittingFont(fontOfSize, size, label->getCaption(), label->getWidth()))
        label->setFont(f);
}

gcn::Image* TBottomPanel::KeepPicture(gcn::Image* picture) {
    if (picture)
        Pictures.push_back(picture);
    return picture;
}

// The label goes onto parent, outside the bar, so it is recorded in ScreenWidgets for the
// destructor; alignment 0 is left, 1 centre and any other value right.
TStyleLabel* TBottomPanel::ScreenLabel(gcn::Container* parent, const std::string& caption, int x, int y, int w, int h,
                                       gcn::Color colour, int alignment) {
    auto* l = new TStyleLabel(caption, colour);
    l->setSize(w, h);
    l->setAlignment(alignment == 0 ? gcn::Graphics::LEFT
                                   : (alignment == 1 ? gcn::Graphics::CENTER : gcn::Graphics::RIGHT));
    parent->add(l, x, y);
    ScreenWidgets.push_back(l);
    return l;
}

// Without a parent nothing is built and pPanelBottomGlobal is left as it was.
TBottomPanel::TBottomPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TPanelBase(parent, x, y, w, h), Life(this) {
    if (!parent) {
        std::printf("I need a parent!\n");
        return;
    }
    Build(parent, w, h);
}

void TBottomPanel::Build(gcn::Container* parent, int w, int h) {
    pPanelBottomGlobal = this;
    pStatistics = nullptr;
    BetValueToDisplay = WinValueToDisplay = 0;
    IsDoubleZero = (int)AppInt("IS_DOUBLE_ZERO");
    const std::string appDir = AppText("ImageDir");
    // A non-empty ImageDir on the bar overrides the application's directory for pictures; fonts
    // are always loaded from the application's directory.
    const std::string pics = ImageDir.empty() ? appDir : ImageDir;
    const std::string roulette = AppText("RouletteIP");

    // 0 keeps the denomination keys off in logic(), and 2 makes the pay key open the denomination
    // choice instead of the payout page in action().
    AllowDenomiWhilePlaying =
        (int)panels::StationParam("ALLOW_DENOMINATION_SELECT_WHILE_PLAYING", 1, "AllowDenominationSelectWhilePlaying",
                                  "Ali lahko igralec menja denominacijo(vitual credit coefficient) med igro.");

    // denomination selector and cash-out page
    pDenomiSelect = new TVirtualCreditSelect(this, 210, 438, 858, 189, AllowDenomiWhilePlaying != 0);
    pDenomiSelect->SetSharedBackGround(pics + "/MsgPanel.png", 0, 0);
    pDenomiSelect->Hide();
    pDenomiSelect->setFocusable(false);
    // The payout page exists only when a factory is set; it is built on the parent, centred as 300
    // x 500 at (w/2 - 150, h/2 - 250), and action() routes every key to it while it is visible.
    if (Sources().MakePayoutPanel) {
        pPayoutPage = Sources().MakePayoutPanel(parent, w / 2 - 150, h / 2 - 250, 300, 500);
        if (pPayoutPage) {
            pPayoutPage->SetBackGroundOnShow(pics + "PayPanel.png", 0, 0);
            pPayoutPage->Hide();
        }
    }

    // Table A: denomination
    gcn::Font* denomiFont = LoadFont(appDir + "AppFont.ttf", 26);
    // Placeholder; logic() writes the money value of one virtual credit here each frame.
    pDenomiLabel = AddLabel("EUR 0.05", 218, 916, 148, 26, kCream);
    pDenomiLabel->setAlignment(gcn::Graphics::CENTER);
    if (denomiFont)
        pDenomiLabel->setFont(denomiFont);
    // LoadFont only creates SDLTrueTypeFont objects, so this cast holds; a failed load passes
    // nullptr on.
    auto* dfont = static_cast<gcn::SDLTrueTypeFont*>(denomiFont);
    pDenomiPlus = AddButton("btnDenomiPlus", "", 293, 950, 91, 48, "", dfont, 0, 0, kBlack);
    pDenomiMinus = AddButton("btnDenomiMinus", "", 198, 950, 91, 48, "", dfont, 0, 0, kBlack);

    // Table B: jackpot, one strip between the board's last row of fields
    // (ends at y 740) and the chip keys (from y 811): it covers no field.
    pJackpotPanel = new TPanelBase(parent, kJackpotX, kJackpotY, kJackpotW, kJackpotH);
    // Three strips on the same rectangle, for the live pot, the pot while the lucky number is
    // hidden, and the switched-off notice; all start hidden.
    pJackpotPanel->SetBackGroundImage(LoadPicture(pics + "JackpotBack.png"), 0, 0);
    pJackpotPanel->setVisible(false);
    ScreenWidgets.push_back(pJackpotPanel);
    pJackpotOffPanel = new TPanelBase(parent, kJackpotX, kJackpotY, kJackpotW, kJackpotH);
    pJackpotOffPanel->SetBackGroundImage(LoadPicture(pics + "JackpotBackDisabled.png"), 0, 0);
    pJackpotOffPanel->setVisible(false);
    ScreenWidgets.push_back(pJackpotOffPanel);
    // The jackpot switched off for the table: a strip that says so, no pot.
    pJackpotSwitchedOffPanel = new TPanelBase(parent, kJackpotX, kJackpotY, kJackpotW, kJackpotH);
    pJackpotSwitchedOffPanel->SetBackGroundImage(LoadPicture(pics + "JackpotBackOff.png"), 0, 0);
    pJackpotSwitchedOffPanel->setVisible(false);
    ScreenWidgets.push_back(pJackpotSwitchedOffPanel);
    // Covers the whole bar as its child and is deleted directly by the destructor; while visible
    // it swallows keys and makes isReadyForNewGame return 0.
    pJackpotWinPanel = new TPanelBase(this, 0, 0, getWidth(), getHeight());
    pJackpotWinPanel->SetBackGroundOnShow(pics + "JackpotWin.png", 0, 0);
    pJackpotWinPanel->setVisible(false);
    pJackpotWinLabel = pJackpotWinPanel->AddLabel("INIT", 12, 637, 1000, 100, kWhite);
    pJackpotWinLabel->setAlignment(gcn::Graphics::CENTER);
    if (gcn::Font* f = LoadFont(appDir + "AppFont.ttf", 100))
        pJackpotWinLabel->setFont(f);
    gcn::Font* jp32 = LoadFont(appDir + "AppFont.ttf", 32);
    pLuckyLabel = pJackpotPanel->AddLabel("", 131, 9, 38, 36, kCream);
    pLuckyLabel->setAlignment(gcn::Graphics::CENTER);
    pPotLabel = pJackpotPanel->AddLabel("999999", 182, 5, 246, 36, kCream);
    pPotLabel->setAlignment(gcn::Graphics::RIGHT);
    pPotOffLabel = pJackpotOffPanel->AddLabel("999999", 182, 5, 246, 36, kWhite);
    pPotOffLabel->setAlignment(gcn::Graphics::RIGHT);
    // each label its own font
    if (jp32)
        pLuckyLabel->setFont(jp32);
    if (gcn::Font* f = LoadFont(appDir + "AppFont.ttf", 32))
        pPotLabel->setFont(f);
    if (gcn::Font* f = LoadFont(appDir + "AppFont.ttf", 32))
        pPotOffLabel->setFont(f);
    // Without an application object 2 is used; PotText shows cents only for 2, so any other value
    // shows whole units.
    PotDecimalPlaces = velmo::pApp ? (int)velmo::pApp
                                         ->GetOrSetParam(roulette, "JACKPOT_POT_VALUE_DECIMAL_PLACES", "2", true,
                                                         "Pot value decimal plces",
                                                         "Koliko decimalnih mest prikazujemo na display-u za POT "
                                                         "Value. Podprte vrednosti so 0 in 2",
                                                         false)
                                         ->AsInteger()
                                   : 2;
    pJackpotBetLabel =
        pJackpotPanel->AddLabel(MyUtils::ToUppercase("Jackpot Bet: 100 credits"), 180, 45, 250, 16, kGrey);
    pJackpotBetLabel->setAlignment(gcn::Graphics::RIGHT);
    if (gcn::Font* f = LoadFont(appDir + "AppFont.ttf", 14))
        pJackpotBetLabel->setFont(f);
    // False without an application object, otherwise whether the parameter's integer is non-zero.
    QuestionMarkWhenHidden =
        velmo::pApp && velmo::pApp
                               ->GetOrSetParam(roulette, "JACKPOT_QUESTIONMARK_WHEN_HIDEN", "0", true,
                                               "Show questionmark when Lucky hidden",
                                               "Ali prikazujemo ? ko je skrt Lucky number - npr. ce je "
                                               "J_GOLD_LUCKY_WHILE_BETS_OPEN=false",
                                               false)
                               ->AsInteger() != 0;

    // Table C: group-bet and neighbour keys
    pLockKey = AddButton("btnLock", "", 0, 0, 0, 0, "", nullptr, 0, 0, kWhite);
    pZeroGameKey = AddButton("btnZerroGame", "", 34, 96, 140, 70, "", nullptr, 0, 0, kWhite);
    pBigSeriesKey = AddButton("btnBigSeries", "", 180, 21, 140, 70, "", nullptr, 0, 0, kWhite);
    pOrphansKey = AddButton("btnOrphans", "", 180, 96, 140, 70, "", nullptr, 0, 0, kWhite);
    pSeries58Key = AddButton("btnSeries58", "", 34, 21, 140, 70, "", nullptr, 0, 0, kWhite);
    pNeighbKey = AddButton("btnNeighb1", "", 1041, 97, 197, 72, "", nullptr, 0, 0, kWhite);
    // An empty Sound mutes these group and neighbour keys.
    for (TStyleButton2* b : {pZeroGameKey, pBigSeriesKey, pOrphansKey, pSeries58Key, pNeighbKey})
        if (b)
            b->Sound = "";
    // The four width keys form one radio group; action() sets NeighbourWidth to the digit ending
    // the id, e.g. btnSetNeighbWide3 gives 3.
    static const int wideX[4] = {1041, 1091, 1140, 1189};
    for (int i = 0; i < 4; ++i)
        pNeighbWideKeys[i] = AddRadioButton("btnSetNeighbWide" + std::to_string(i + 1), "", "grpNeighboursWide",
                                            wideX[i], 22, 48, 68, nullptr, 0, 0, kWhite);
    // Width 2 pairs with the second key (index 1) marked, so the marked key matches the width in
    // use.
    NeighbourWidth = 2;
    for (int i = 0; i < 4; ++i)
        if (pNeighbWideKeys[i])
            pNeighbWideKeys[i]->setMarked(i == 1);

    // time bar
    pTimeBar = new TStyleTimeBar();
    // The empty and full images are cut from the hover and normal sheets at the bar's own
    // rectangle (351, 100, 595 x 39), so the bar lines up with the drawn artwork; KeepPicture
    // keeps them for deletion.
    pTimeBar->setSize(595, 39);
    pTimeBar->SetPosition(0);
    if (pimgHover)
        pTimeBar->SetEmptyImage(KeepPicture(SubImage(pimgHover->getSurface(), 351, 100, 595, 39)));
    if (pimgNormal)
        pTimeBar->SetFullImage(KeepPicture(SubImage(pimgNormal->getSurface(), 351, 100, 595, 39)));
    pTimeBar->SetRunToRight();
    add(pTimeBar, 351, 100);

    // Table D: message line and credit displays
    // The phase line: large and light, between the board's last row and the
    // gold divider (y 783), beside the jackpot strip.
    pMessageLine = AddLabel("", kPhaseX, kPhaseY, kPhaseW, kPhaseH, kCream);
    pMessageLine->setAlignment(gcn::Graphics::CENTER);
    if (gcn::Font* f = LoadFont(appDir + "AppFont.ttf", 25))
        pMessageLine->setFont(f);
    pMessageLine->UpperCase = true;
    gcn::Font* capFont = LoadFont(appDir + "AppFont.ttf", 18);
    gcn::Font* valFont = LoadFont(appDir + "AppFont.ttf", 27);
    // Starts from the station parameter; the toggle key flips it at run time, and FormatAmount and
    // SetBalanceCaption both read it.
    ShowBalanceInCredit = (int)panels::StationParam(
        "SHOW_MAIN_BALANCE_IN_CREDIT", 0, "ShowMainBalanceInCredit",
        "Ali naj bo stanje v glavnem okencu prikazano v kreditih 1, ce 0 bo prikazano v denarju.");
    // slots: balance, win, bet, last bet, last win, max win
    struct {
        // slot indexes pCaptions and pValues (0 balance, 1 win, 2 bet, 3 last bet, 4 last win, 5
        // max win); cx and vx are the caption and value x, cw the caption width.
        int slot;
        int msg;
        const char* text;
        int cx, vx, cw;
    } rows[] = {
        {0, 1011, "Credit", 387, 382, 133},     {2, 1013, "BET", 681, 676, 133},
        {3, 1014, "LAST BET", 829, 824, 133},   {1, 1012, "WIN", 974, 970, 133},
        {4, 1010, "LAST WIN", 1118, 1116, 140}, {5, 1016, "MAX WIN", 533, 529, 133},
    };
    for (const auto& r : rows) {
        std::string caption = MyUtils::ToUppercase(Msg(r.msg, r.text));
        // In money mode the balance caption is the currency name instead of "Credit".
        if (r.slot == 0 && !ShowBalanceInCredit)
            caption = Currency;
        pCaptions[r.slot] = AddLabel(caption, r.cx, 825, r.cw, 15, kGrey);
        pCaptions[r.slot]->setAlignment(gcn::Graphics::CENTER);
        if (capFont)
            pCaptions[r.slot]->setFont(capFont);
        Fit(pCaptions[r.slot], 18);
        pValues[r.slot] = AddLabel("", r.vx, 844, 142, 27, kCream);
        pValues[r.slot]->setAlignment(gcn::Graphics::CENTER);
        if (valFont)
            pValues[r.slot]->setFont(valFont);
    }
    // Read once here; the toggle key's enabled state follows it, both below and in ShowKeysLocked.
    AllowBalanceToggle = (int)panels::StationParam("ALLOW_MAIN_BALANCE_TOGGLE", 1, "AllowMainBalanceToggle",
                                                   "Ali dovolimo spreminjanje pogleda med krediti in denarjem.");

    // Table E: bottom row
    pCreditToggle = AddButton("btnCreditDisplayToggle", "", 381, 816, 880, 68, nullptr, "", kWhite);
    if (pCreditToggle) {
        pCreditToggle->setEnabled(AllowBalanceToggle != 0);
        pCreditToggle->setVisible(true);
    }
    pPayKey = AddButton("btnPay", "", 23, 905, 169, 94, "", nullptr, 0, 0, kWhite);
    pStatisticsKey = AddButton("btnStatistics", "", 392, 907, 163, 88, "", nullptr, 0, 0, kWhite);
    // The track key comes as two twins at the same place; logic() enables each by its own bit of
    // the compatibility result, and OnTableTrackToggle shows one at a time.
    pTrackTrackKey = AddButtonFromTrack("btnTrack", "", 563, 905, 169, 94, "", nullptr, 0, 0, kWhite);
    if (pTrackTrackKey)
        pTrackTrackKey->setVisible(false);
    pTrackKey = AddButton("btnTrack", "", 563, 905, 169, 94, "", nullptr, 0, 0, kWhite);
    // The clear key's mark decides in action() between erasing the bet at the current field and
    // clearing all bets; OnUnlockClearButton removes the mark.
    pClearKey = AddRadioButton("btnClear", "", "grpCLEAR", 738, 905, 169, 94, nullptr, 0, 0, kWhite);
    if (pClearKey) {
        pClearKey->MarkOnPress = false;
        pClearKey->UnmarkOnClick = true;
        pClearKey->setMarked(false);
    }
    pRepeatKey = AddButton("btnRepeat", "", 913, 905, 169, 94, "", nullptr, 0, 0, kWhite);
    if (pRepeatKey)
        pRepeatKey->Sound = "";
    // Twin of the repeat key; logic() shows this one while a bet is on the table and the plain one
    // otherwise.
    pRepeatTrackKey = AddButtonFromTrack("btnRepeat", "", 913, 905, 169, 94, "", nullptr, 0, 0, kWhite);
    if (pRepeatTrackKey)
        pRepeatTrackKey->setVisible(false);
    pStartKey = AddButton("btnStart", "", 1088, 905, 169, 94, "", nullptr, 0, 0, kWhite);

    // the start key's blink task, then the start key disabled
    auto* blink =
        new velmo::TtthMemberLarge<TBottomPanel, void>(this, &TBottomPanel::BtnStartBlik, 500, velmo::ENDLESS, nullptr);
    // Runs BtnStartBlik every 500 ms for the bar's lifetime; Life holds the task and pBlinkTask
    // only refers to it.
    blink->Enabled = 1;
    blink->ExecutionCounter = 0;
    blink->LastExecuted = velmo::GetTicks();
    pBlinkTask = Life.AddTask(blink);
    // The start key stays off until OnBetsOpen sets StartOpen.
    if (pStartKey)
        pStartKey->setEnabled(false);

    // Table F: chip keys
    ChipValues[0] = 1;
    // Only four chip keys exist; slots 4 and 5 hold 0, which the btnChip cycle skips and btnChip5
    // or btnChip6 would select as a zero stake.
    ChipValues[1] = 5;
    ChipValues[2] = 10;
    ChipValues[3] = 25;
    ChipValues[4] = 0;
    ChipValues[5] = 0;
    // Slot 1 (value 5) is the starting chip, and the loop below marks its key to match.
    ChipIndex = 1;
    auto* chipFont = static_cast<gcn::SDLTrueTypeFont*>(LoadFont(appDir + "PlayChipFont.ttf", 24));
    static const int chipX[4] = {29, 111, 192, 273};
    for (int i = 0; i < 4; ++i)
        pChipKeys[i] = AddRadioButton("btnChip" + std::to_string(i + 1), "", "grpCHIPS", chipX[i], 811, 82, 81,
                                      chipFont, 43, 29, kBlack);
    ChipIndex = 1;
    for (int i = 0; i < 4; ++i)
        if (pChipKeys[i])
            pChipKeys[i]->setMarked(i == 1);
    // Without a client nothing is set here, and the btnChip2 action at the end of Build also
    // returns early.
    if (pClient)
        pClient->SetBettingChipValue(ChipValues[ChipIndex]);

    // Table G: status line
    const std::string version = Sources().VersionText ? Sources().VersionText() : AppText("Version");
    ScreenLabel(parent, version, 1120, 1003, 120, 20, kCream, 2);
    // Placeholder; logic() replaces it with "LINK OK." or "NETWORK ERROR!" on the first visible
    // frame, since it matches neither.
    pNetworkLabel = ScreenLabel(parent, "Network error!", 17, 1003, 140, 20, kCream, 1);
    pBoardLabel = ScreenLabel(parent, "BOARD: " + AppText("PLAYSTATION_NUMBER"), 900, 1003, 120, 20, kCream, 2);
    pGameLabel = AddLabel("", 660, 1003, 171, 20, kCream);
    pGameLabel->setAlignment(gcn::Graphics::CENTER);
    pMalfunctionLabel =
        ScreenLabel(parent, Msg(765, "Malfunction voids all plays and pays"), 12, 7, 450, 16, kCream, 0);
    pMalfunctionLabel->setVisible(false);
    Fit(pMalfunctionLabel, 14);
    // The status line, left to right: link, bill, ticket, game, board, version;
    // each text within its own stretch (a long one is drawn smaller).
    pBillLabel = ScreenLabel(parent, "", 165, 1003, 245, 20, kCream, 0);
    pTicketLabel = ScreenLabel(parent, "", 415, 1003, 240, 20, kCream, 0);

    // statistics window and number bar
    pStatistics = new TStatisticsFrame(this, pics, 46, 226, 1185, 662, 100);
    // The bar holds 17 places, with badges from three colour images in two sizes each, all kept
    // for deletion.
    pNumberBar = new TStyleNumberBar(this, 347, 18, 665, 64, LoadFont(appDir + "AppFont.ttf", 27));
    pNumberBar->SetBlkImage(KeepPicture(LoadPicture(pics + "BlkNum.png")));
    pNumberBar->SetRedImage(KeepPicture(LoadPicture(pics + "RedNum.png")));
    pNumberBar->SetGrnImage(KeepPicture(LoadPicture(pics + "GrnNum.png")));
    pNumberBar->SetBlkImageL(KeepPicture(LoadPicture(pics + "BlkNumL.png")));
    pNumberBar->SetRedImageL(KeepPicture(LoadPicture(pics + "RedNumL.png")));
    pNumberBar->SetGrnImageL(KeepPicture(LoadPicture(pics + "GrnNumL.png")));
    pNumberBar->Vertical = false;
    pNumberBar->PlacesCount = 17;
    pNumberBar->LastSpacing = 7;
    pNumberBar->ItemSpacing = -2;  // a gap of 5 px between the 38 px badges
    pNumberBar->TextOffsetY = 2;
    pNumberBar->ColorShift = 10;
    pNumberBar->TextColor = kPaleYellow;
    // Loads the stored history once here, before the listeners below are registered.
    RefreshWinNumberHistory();

    setOpaque(false);
    LockPending = false;

    // The message box sits on the parent, centred horizontally (858 wide at w/2 - 429), and is
    // deleted as a screen widget.
    pMessageBox =
        new TMessageBox(parent, w / 2 - 429, 736, 858, 189, 1, 5, nullptr, LoadFont(appDir + "AppFont.ttf", 22), 10);
    pMessageBox->SetSharedBackGround(pics + "MsgPanel.png", 0, 0);
    ScreenWidgets.push_back(pMessageBox);

    // The width btnNeighb passes to Lateral.
    LateralBetMaxWidth =
        (int)panels::StationParam("LATERAL_BET_MAX_WIDTH", 4, "LateralBetMaxWidth",
                                  "Koliko najvec v sirino dovolimo pri prisiku na tipko Lateral. Max=10!");

    // Every listener is registered through Life, which also holds the bar's timed tasks.
    auto Listen = [this](const std::string& name, std::function<void(const std::string&, void*)> f) {
        Life.Listen(name, std::move(f));
    };
    Listen("SAOpenBetsEnter", [this](const std::string&, void*) { OnBetsOpen(); });
    Listen("SACloseBetsEnter", [this](const std::string&, void*) { OnBetsClosed(); });
    Listen("SACalculateWinsCreate", [this](const std::string& n, void* d) { OnCalculateWins(n, d, nullptr); });
    Listen("OnClientLock", [this](const std::string&, void*) { OnClientLock(); });
    Listen("OnClientUnlock", [this](const std::string&, void*) { OnClientUnlock(); });
    Listen("ClientClearBet", [this](const std::string&, void*) { OnClearBetValueToDisplay(); });
    // These five events share ShowMessageToPlayer, which tells them apart by name.
    for (const char* name : {"SAPrepareClientRecoverBets", "OnVirtualCreditCoefficientSet", "ShowAFTMessage",
                             "ShowBillMessage", "ShowTicketMessage"})
        Listen(name, [this](const std::string& n, void* d) { ShowMessageToPlayer(n, d, nullptr); });
    Listen("HideAFTMessage", [this](const std::string&, void*) {
        if (pMessageBox)
            pMessageBox->HideMessage();
    });
    Listen("JackpotWon", [this](const std::string& n, void* d) { OnJackpotWon(n, d, nullptr); });
    Listen("OnScreenSaverShow", [this](const std::string&, void*) { OnScreensaverShow(); });
    Listen("OnTableTrackToggle", [this](const std::string& n, void* d) { OnTableTrackToggle(n, d, nullptr); });
    Listen("ClientClearEmptyBet", [this](const std::string&, void*) { OnUnlockClearButton(); });

    // A screen widget on the parent; logic() moves it to the top each frame and treats it as a
    // lock while it is visible.
    pLockPicture = new TStyleContainer(parent, 312, 232, 722, 665, nullptr);
    pLockPicture->setVisible(false);
    pLockPicture->SetBackGroundOnShow(pics + "ClientLock.png", 0, 0);
    pLockPicture->setFocusable(false);
    ScreenWidgets.push_back(pLockPicture);

    // Selects chip slot 1 through the normal key path; action() ignores it when there is no client
    // or the client is locked.
    action("btnChip2", nullptr);
}

// Widgets are deleted before the fonts and pictures they may draw with; screen widgets live on the
// parent and are deleted with the bar.
TBottomPanel::~TBottomPanel() {
    pBlinkTask = nullptr;  // removed with the bar's other tasks by Life
    for (gcn::Widget* w : {static_cast<gcn::Widget*>(pStatistics), static_cast<gcn::Widget*>(pNumberBar),
                           static_cast<gcn::Widget*>(pTimeBar), static_cast<gcn::Widget*>(pDenomiSelect),
                           static_cast<gcn::Widget*>(pJackpotWinPanel)})
        delete w;
    for (gcn::Widget* w : ScreenWidgets)
        delete w;
    ScreenWidgets.clear();
    if (pPayoutPage)
        delete pPayoutPage;
    for (gcn::Font* f : Fonts)
        delete f;
    Fonts.clear();
    for (gcn::Image* i : Pictures)
        delete i;
    Pictures.clear();
    if (pPanelBottomGlobal == this)
        pPanelBottomGlobal = nullptr;
}

int TBottomPanel::OnShow() {
    return 0;
}

// ---------------------------------------------------------------- display

std::string TBottomPanel::FormatAmount(long credits) {
    // Without a client the raw count is shown; in credit mode e.g. 12 credits at coefficient 5
    // show "2"; otherwise the client's money value is shown as text.
    if (!pClient)
        return std::to_string(credits);
    if (ShowBalanceInCredit) {
        // Whole virtual credits, rounded down when the coefficient does not divide the amount.
        return std::to_string(bottombar::WholeVirtualCredits(credits, pClient->GetVirtualCreditCoefficient()));
    }
    return MyUtils::CurrencyToString(pClient->CreditToMoney(credits));
}

void TBottomPanel::logic() {
    if (!isVisible())
        return;
    TBottomBarSources& src = Sources();
    void* h = DriverHandle();

    // Raised every frame so the lock picture stays over anything shown after it.
    if (pLockPicture)
        pLockPicture->requestMoveToTop();
    // The phase is narrowed to int16_t, so a driver value of 65535 reads as -1, which
    // TimeBarPosition treats as bets closed.
    const int phase = (int16_t)(src.GamePhase ? src.GamePhase() : zqclientdrv::GamePhase(h));
    if (pMessageLine) {
        pMessageLine->setCaption("", phase);
        // a picture text stands in the middle of the line, as a drawn one does
        if (const gcn::Image* pic = pMessageLine->Picture) {
            // E.g. a 329 px picture in the 729 px line starts at x 200.
            pMessageLine->PictureX = (pMessageLine->getWidth() - pic->getWidth()) / 2;
            pMessageLine->PictureY = (pMessageLine->getHeight() - pic->getHeight()) / 2;
        }
    }
    if (pTimeBar)
        pTimeBar->SetPosition(bottombar::TimeBarPosition(
            phase, (int16_t)(src.TimeLeftPercent ? src.TimeLeftPercent() : zqclientdrv::TimeLeftPercent(h))));
    const bool linkOK = src.ServerOK ? src.ServerOK() : zqclientdrv::IsServerCommunicationOK(h);
    // Caption and Fit change only when the link state flips, not on every frame.
    if (pNetworkLabel && pNetworkLabel->getCaption() != (linkOK ? "LINK OK." : "NETWORK ERROR!")) {
        pNetworkLabel->setCaption(linkOK ? "LINK OK." : "NETWORK ERROR!");
        Fit(pNetworkLabel, 15);
    }
    // Between games the station is registered in none (id 0): the line keeps
    // the last real game, and says nothing before the first.
    if (pClient && pClient->RegisteredGameID > 0)
        LastGameID = pClient->RegisteredGameID;
    if (pGameLabel)
        pGameLabel->setCaption(LastGameID > 0 ? MyUtils::ToUppercase(Msg(768, "Game")) + ": " + std::to_string(LastGameID)
                                              : std::string());
    // Re-shown every frame while the link is down, each time with a 500 ms showing time.
    if (!linkOK && pMessageBox)
        pMessageBox->ShowMessage("CRITICAL ERROR:", "Communication error with central computer.", "Please wait...", 500,
                                 0, 0, 0);
    const std::string bill = MyUtils::ToUppercase("Bill: " + (src.BillStatus ? src.BillStatus() : "Not ready"));
    if (pBillLabel && pBillLabel->getCaption() != bill) {
        pBillLabel->setCaption(bill);
        Fit(pBillLabel, kStatusFontSize);
    }
    // "Ticket low" wins only when the printer reads "Ready"; otherwise a ticket waiting to be
    // taken overrides the printer's own status text.
    const std::string printer = src.TicketStatus ? src.TicketStatus() : "Not ready";
    std::string ticket = printer;
    if (printer == "Ready" && src.TicketLow && src.TicketLow())
        ticket = "Ticket low";
    else if (src.TicketReadyToBeTaken && src.TicketReadyToBeTaken())
        ticket = "Take ticket";
    if (pTicketLabel) {
        // Shown when no PrinterConfigured source is set or when it reports a printer.
        pTicketLabel->setVisible(!src.PrinterConfigured || src.PrinterConfigured());
        const std::string line = MyUtils::ToUppercase("Ticket: " + ticket);
        if (pTicketLabel->getCaption() != line) {
            pTicketLabel->setCaption(line);
            Fit(pTicketLabel, kStatusFontSize);
        }
    }

    if (pClient) {
        if (pValues[0])
            pValues[0]->setCaption(FormatAmount(pClient->GetClientPlayCredit()));
        // The bet and win shown keep their last non-zero value; OnClearBetValueToDisplay zeroes
        // them, on ClientClearBet and 3 s after bets open.
        if (pClient->GetClientBetCredit() != 0)
            BetValueToDisplay = pClient->GetClientBetCredit();
        if (pClient->GetClientWinCredit() != 0)
            WinValueToDisplay = pClient->GetClientWinCredit();
        if (pValues[2])
            pValues[2]->setCaption(FormatAmount(BetValueToDisplay));
        if (pValues[1])
            pValues[1]->setCaption(FormatAmount(WinValueToDisplay));
        if (pValues[3])
            pValues[3]->setCaption(FormatAmount(pClient->GetClientLastBet()));
        if (pValues[4])
            pValues[4]->setCaption(FormatAmount(pClient->GetClientLastWin()));
        if (pValues[5])
            pValues[5]->setCaption(FormatAmount(pClient->GetClientMaxPossibleWin()));
        if (pDenomiLabel)
            pDenomiLabel->setCaption(
                Currency + " " + MyUtils::CurrencyToString(pClient->CreditToMoney(pClient->VirtualCreditToCredit(1))));

        // The plus and minus keys need the setting, no bet on the table and a coefficient not
        // already equal to the select's third (plus) or first (minus) value.
        const bool noBet = pClient->GetClientBetCredit() <= 0;
        const int coeff = pClient->GetVirtualCreditCoefficient();
        if (pDenomiPlus)
            pDenomiPlus->setEnabled(AllowDenomiWhilePlaying != 0 && noBet && pDenomiSelect &&
                                    coeff != pDenomiSelect->GetThird());
        if (pDenomiMinus)
            pDenomiMinus->setEnabled(AllowDenomiWhilePlaying != 0 && noBet && pDenomiSelect &&
                                     coeff != pDenomiSelect->GetFirst());
        // The same rule the btnPay handler checks: credit, no lock and nothing bet.
        if (pPayKey)
            pPayKey->setEnabled(pClient->GetClientPlayCredit() > 0 && pClient->GetClientLock() == 0 &&
                                pClient->GetClientBetCredit() == 0);
        // Bit 0 of the compatibility result enables the track-track key and bit 1 the track key;
        // both also need bets allowed or no last bet.
        const int compat = pClient->CheckBetsBoardCompatibility();
        const bool viewFree = pClient->AreBetsAllowed() || pClient->GetClientLastBet() == 0;
        if (pTrackTrackKey)
            pTrackTrackKey->setEnabled((compat & 1) && viewFree);
        if (pTrackKey)
            pTrackKey->setEnabled((compat & 2) && viewFree);
        // The repeat twins swap on whether credits are bet: the track twin shows with a bet, the
        // plain key without.
        const bool betOnTable = pClient->GetClientBetCredit() > 0;
        if (pRepeatTrackKey)
            pRepeatTrackKey->setVisible(betOnTable);
        if (pRepeatKey)
            pRepeatKey->setVisible(!betOnTable);
        const bool allowed = pClient->AreBetsAllowed();
        if (pRepeatTrackKey)
            pRepeatTrackKey->setEnabled(allowed);
        if (pRepeatKey)
            pRepeatKey->setEnabled(allowed);
        if (pClearKey)
            pClearKey->setEnabled(allowed);
        // The same test as plainNumber in action(): the current bet position must be of bet type
        // 1.
        if (pNeighbKey)
            pNeighbKey->setEnabled(pBets &&
                                   pBets->getBetType(pClient->GetCurrentBetX(), pClient->GetCurrentBetY()) == 1);
    }
    // Runs after every key above got its state for this frame, so a lock overrides those states.
    ShowKeysLocked(pClient && (pClient->GetClientLock() != 0 || (pLockPicture && pLockPicture->isVisible())));
    JackpotRefresh();
    logicChildren();
}

void TBottomPanel::ShowKeysLocked(bool locked) {
    // Under a lock no key of the bar acts, so none looks as if it would. The
    // keys whose state the frame works out anew are only switched off here;
    // the others get their own state back when the lock goes.
    if (pStartKey)
        pStartKey->setEnabled(StartOpen && !locked);
    // After one unlocked frame KeysLocked is false, and later unlocked frames stop here, leaving
    // the states logic() set.
    if (!locked && !KeysLocked)
        return;
    // On unlock these are re-enabled once here, since logic() does not set them each frame.
    TStyleButton2* fixed[] = {pStatisticsKey, pZeroGameKey, pBigSeriesKey, pOrphansKey, pSeries58Key};
    for (TStyleButton2* k : fixed)
        if (k)
            k->setEnabled(!locked);
    for (TStyleRadioButton* k : pNeighbWideKeys)
        if (k)
            k->setEnabled(!locked);
    // On unlock the toggle returns to the station setting, not simply to enabled.
    if (pCreditToggle)
        pCreditToggle->setEnabled(!locked && AllowBalanceToggle != 0);
    for (TStyleRadioButton* k : pChipKeys)
        if (k)
            k->setEnabled(!locked);
    if (locked) {
        TStyleButton2* framed[] = {pPayKey,    pTrackKey,  pTrackTrackKey, pRepeatKey,
                                   pRepeatTrackKey, pNeighbKey, pDenomiPlus, pDenomiMinus};
        for (TStyleButton2* k : framed)
            if (k)
                k->setEnabled(false);
        if (pClearKey)
            pClearKey->setEnabled(false);
    }
    // Remembered so that the first unlocked frame knows it must undo the lock.
    KeysLocked = locked;
}

void TBottomPanel::JackpotRefresh() {
    TJackpotClient* jc = pJackpotClient;
    if (!jc)
        return;
    // active is whether the lucky number may be shown; shown needs the jackpot both enabled and
    // connected.
    const bool active = jc->IsLuckyNumberVisible();
    const bool shown = jc->IsJackpotEnabled() && jc->IsConnected();
    if (pLuckyLabel)
        pLuckyLabel->setCaption(
            bottombar::LuckyText(jc->GetJackpotMode(), active, jc->GetLuckyNumber(), QuestionMarkWhenHidden, Currency));
    // The pot is round-tripped through the client's whole-credit conversion and back to cents,
    // truncated toward zero by the int cast.
    int pot = jc->GetPotValueCents();
    if (pClient) {
        const int credits = pClient->MoneyToCredit(pot / 100.0);
        pot = (int)(pClient->CreditToMoney(credits) * 100);
    }
    const std::string potText = bottombar::PotText(pot, PotDecimalPlaces, Currency);
    if (pPotLabel && pPotLabel->getCaption() != potText) {
        pPotLabel->setCaption(potText);
        Fit(pPotLabel, 32);
    }
    if (pPotOffLabel && pPotOffLabel->getCaption() != potText) {
        pPotOffLabel->setCaption(potText);
        Fit(pPotOffLabel, 32);
    }
    // "OFF" only when the table's jackpot is switched off (the link to it up).
    if (pJackpotSwitchedOffPanel)
        pJackpotSwitchedOffPanel->setVisible(jc->IsConnected() && !jc->IsJackpotEnabled());
    // With the lucky number active the live strip shows; otherwise the strip with a blank lucky
    // number shows; either one only while shown holds.
    if (active) {
        if (pJackpotPanel)
            pJackpotPanel->setVisible(shown);
        if (pJackpotOffPanel)
            pJackpotOffPanel->setVisible(false);
    } else {
        if (pLuckyLabel)
            pLuckyLabel->setCaption("");
        if (pJackpotPanel)
            pJackpotPanel->setVisible(false);
        if (pJackpotOffPanel)
            pJackpotOffPanel->setVisible(shown);
    }
    if (pJackpotBetLabel && pClient) {
        // The least whole bet whose money value reaches the threshold; a
        // credit worth nothing never does, so the search is bounded.
        const int threshold = jc->GetLuckyBetTresholdCents();
        // Searches the least n from 1; e.g. one virtual credit worth 0.05 and a threshold of 100
        // cents gives 0.05 × 20 × 100 = 100, so n = 20. The 1e-9 absorbs floating error at the
        // boundary; if no n below 100000 reaches the threshold, 100000 is shown.
        int n = 1;
        for (; n < 100000; ++n)
            if (pClient->CreditToMoney(pClient->VirtualCreditToCredit(n)) * 100 + 1e-9 >= threshold)
                break;
        pJackpotBetLabel->setCaption(MyUtils::ToUppercase("Jackpot Bet: " + std::to_string(n) + " credit"));
    }
}

// ----------------------------------------------------------- game reactions

int TBottomPanel::isReadyForNewGame() {
    return (pJackpotWinPanel && pJackpotWinPanel->isVisible()) ? 0 : 1;
}

void TBottomPanel::OnBetsOpen() {
    StartOpen = true;
    // A lock in force keeps the start key off; ShowKeysLocked enables it later from StartOpen.
    if (pStartKey)
        pStartKey->setEnabled(!KeysLocked);
    // Clears the shown bet and win once, 3000 ms after bets open.
    Life.AddTask(new velmo::TtthMember<TBottomPanel, void>(this, &TBottomPanel::OnClearBetValueToDisplay, 3000,
                                                           velmo::EXECUTE_ONCE, nullptr));
}

void TBottomPanel::OnBetsClosed() {
    // Restores the chip stake and unmarks the clear key first, so a zero stake from the clear key
    // does not carry into the game.
    OnUnlockClearButton();
    StartOpen = false;
    if (pStartKey)
        pStartKey->setEnabled(false);
    // an eraser in the first slot is not kept over the game
    if (ChipIndex == 0 && ChipValues[0] == 0)
        action("btnChip2", nullptr);
}

void TBottomPanel::OnClearBetValueToDisplay() {
    BetValueToDisplay = 0;
    WinValueToDisplay = 0;
}

void TBottomPanel::OnClientLock() {
    // The amounts stay: a locked-out player still reads his balance, bet and
    // wins (the lock picture leaves the bar's row of amounts free).
    for (int i = 0; i < 4; ++i)
        if (pChipKeys[i])
            pChipKeys[i]->setEnabled(false);
    if (pLockPicture)
        pLockPicture->setVisible(true);
}

void TBottomPanel::OnClientUnlock() {
    if (pLockPicture)
        pLockPicture->setVisible(false);
    for (int i = 0; i < 4; ++i)
        if (pChipKeys[i])
            pChipKeys[i]->setEnabled(true);
}

void TBottomPanel::OnTableTrackToggle(std::string, void* data, void*) {
    // The view arrives as the data pointer's integer value: 1 shows the track key and clears the
    // wide bet, 2 shows the track-track key, and other values change nothing.
    const intptr_t view = reinterpret_cast<intptr_t>(data);
    if (view == 1) {
        if (pClient)
            pClient->SetWideBet(0);
        if (pTrackKey)
            pTrackKey->setVisible(true);
        if (pTrackTrackKey)
            pTrackTrackKey->setVisible(false);
        if (pMessageLine) {
            // The phase line comes back at its standard Y and visible, after btnTrack hid it.
            pMessageLine->setY(kPhaseY);
            pMessageLine->setVisible(true);
        }
    } else if (view == 2) {
        if (pTrackKey)
            pTrackKey->setVisible(false);
        if (pTrackTrackKey)
            pTrackTrackKey->setVisible(true);
        if (pMessageLine) {
            pMessageLine->setY(kPhaseY);
            pMessageLine->setVisible(true);
        }
    }
}

void TBottomPanel::OnScreensaverShow() {
    if (pClient)
        pClient->SetWideBet(0);
    // Passes 2 as the data pointer's value, the same encoding OnTableTrackToggle reads.
    if (velmo::pApp)
        velmo::pApp->GenerateAction("ToggleTrackMode", reinterpret_cast<void*>(2));
    // Back to the second chip; its key is marked with it, so that the stake
    // placed is the chip the player sees chosen.
    ChipIndex = 1;
    for (int i = 0; i < 4; ++i)
        if (pChipKeys[i])
            pChipKeys[i]->setMarked(i == ChipIndex);
    if (pClient)
        pClient->SetBettingChipValue(ChipValues[1]);
}

void TBottomPanel::OnUnlockClearButton() {
    if (pClient)
        pClient->SetBettingChipValue(ChipValues[ChipIndex]);
    if (pClearKey)
        pClearKey->setMarked(false);
}

void TBottomPanel::OnCalculateWins(std::string name, void* data, void* userData) {
    // The number arrives as the data pointer's value; values above 37 are dropped here and again
    // in AddNewWinNumberToHistory.
    if ((uintptr_t)data <= 37)
        AddNewWinNumberToHistory(name, data, userData);
}

void TBottomPanel::AddNewWinNumberToHistory(std::string, void* data, void*) {
    const uintptr_t n = (uintptr_t)data;
    if (n > 37)
        return;
    if (pNumberBar)
        pNumberBar->AddNumber((int)n);
    if (pStatistics)
        pStatistics->addNumber((int)n);
    // The hot and cold rows are worked out again after each new number.
    FeedHotCold();
}

void TBottomPanel::RefreshWinNumberHistory() {
    if (!pDBSrv)
        return;
    // Asks the data server for 80 numbers and feeds them, in the order of its WinNumbers list, to
    // both the number bar and the statistics.
    pDBSrv->LoadWinNums(80);
    const std::vector<int> numbers = pDBSrv->WinNumbers;
    for (int n : numbers) {
        if (pNumberBar)
            pNumberBar->AddNumber(n);
        if (pStatistics)
            pStatistics->addNumber(n);
    }
    FeedHotCold();
}

void TBottomPanel::FeedHotCold() {
    if (!pDBSrv || !pStatistics)
        return;
    // HotAndCold then reads pDBSrv->WinNumbers, the same field RefreshWinNumberHistory reads after
    // LoadWinNums.
    pDBSrv->LoadHotCold(pStatistics->GetMemorySize());
    const bottombar::THotCold rows =
        bottombar::HotAndCold(pDBSrv->WinNumbers, pStatistics->GetNumbersCount(), pStatistics->GetHotPlaces());
    pStatistics->clearHotCold();
    // Each row shows the number added last in front: fed towards its extreme.
    for (size_t i = rows.Hot.size(); i-- > 0;)
        pStatistics->addHotNumber(rows.Hot[i]);
    for (size_t i = rows.Cold.size(); i-- > 0;)
        pStatistics->addColdNumber(rows.Cold[i]);
}

void TBottomPanel::BtnStartBlik(velmo::TTimedTaskHandler* task, void*) {
    if (!pStartKey)
        return;
    // Undimmed first, so the key is lit whenever the blink condition fails.
    pStartKey->Dimmed = false;
    if (!pClient || !task)
        return;
    const bool player = pClient->GetClientBetCredit() > 0 || pClient->GetClientPlayCredit() > 0;
    TBottomBarSources& src = Sources();
    const int other = src.StartPressedByOther ? src.StartPressedByOther()
                                              : zqclientdrv::WasStartButtonPressedByOtherClient(DriverHandle());
    // Each 500 ms run flips the dim state by the task's counter, blinking the start key while this
    // station has credit or a bet and another client has already pressed start.
    if (player && other > 0)
        pStartKey->Dimmed = (task->ExecutionCounter % 2) == 0;
}

// --------------------------------------------------------------- messages

void TBottomPanel::ShowMessageToPlayer(std::string name, void* data, void*) {
    if (!pMessageBox)
        return;
    // E.g. "1 Credit = 0.05 <currency>" when one virtual credit is worth 0.05.
    if (name == "OnVirtualCreditCoefficientSet") {
        std::string line = "1 " + Msg(709, "Credit") + " = ";
        if (pClient)
            line += MyUtils::CurrencyToString(pClient->CreditToMoney(pClient->VirtualCreditToCredit(1)));
        line += " " + Currency;
        pMessageBox->ShowMessage("", line, "", 2000, 0, 0, 0);
    } else if (name == "SAPrepareClientRecoverBets") {
        const intptr_t game = reinterpret_cast<intptr_t>(data);
        // A game id of 0 shows no box.
        if (game == 0)
            return;
        std::string l1 = pLangMessages ? pLangMessages->GetMessage(786, -1) : "";
        std::string l3 = pLangMessages ? pLangMessages->GetMessage(787, -1) : "";
        pMessageBox->ShowMessage(l1, std::to_string(game), l3, 6000, 0, 0, 0);
    } else if (name == "ShowAFTMessage" || name == "ShowBillMessage" || name == "ShowTicketMessage") {
        // A null record shows nothing.
        if (!data)
            return;
        const auto* m = static_cast<const TPlayerMessage*>(data);
        const char* head = name == "ShowAFTMessage"    ? "Online system message:"
                           : name == "ShowBillMessage" ? "Bill acceptor message:"
                                                       : "Ticket printer message:";
        pMessageBox->ShowMessage(head, "", m->Text, m->ShowTimeMs, 0, 0, 0);
    }
}

void TBottomPanel::OnJackpotWon(std::string, void* data, void*) {
    // The cents arrive as the data pointer's value.
    const int cents = (int)reinterpret_cast<intptr_t>(data);
    const std::string text = bottombar::JackpotWinText(cents, Currency);
    if (pJackpotWinLabel)
        pJackpotWinLabel->setCaption(text);
    if (pMessageBox)
        pMessageBox->ShowMessage("********* JACKPOT *********", "YOU WIN!", text, 3000, 0, 0, 0);
    // After 3000 ms the win picture's visibility flips once and it is raised; after 15000 ms it is
    // hidden, so it shows for about 12 s and swallows keys meanwhile. A second win inside that
    // time flips it off at its own 3000 ms mark.
    Life.AddTask(new velmo::TtthMemberLarge<TBottomPanel, void>(this, &TBottomPanel::OnJackpotWinShow, 3000,
                                                                velmo::EXECUTE_ONCE, data));
    Life.AddTask(
        new velmo::TtthMember<TBottomPanel, void>(this, &TBottomPanel::OnJackpotWinHide, 15000, velmo::EXECUTE_ONCE));
}

void TBottomPanel::OnJackpotWinShow(velmo::TTimedTaskHandler*, void*) {
    if (!pJackpotWinPanel)
        return;
    pJackpotWinPanel->setVisible(!pJackpotWinPanel->isVisible());
    pJackpotWinPanel->requestMoveToTop();
}

void TBottomPanel::OnJackpotWinHide() {
    if (pJackpotWinPanel)
        pJackpotWinPanel->setVisible(false);
}

// ------------------------------------------------------------------- keys

void TBottomPanel::ShowNoCreditWarning() {
    if (!pClient || !pMessageBox)
        return;
    // Shown on any key while bets are open with neither credit nor bet, before the key itself is
    // handled.
    if (pClient->GetClientPlayCredit() < 1 && pClient->GetClientBetCredit() < 1 && pClient->AreBetsAllowed())
        pMessageBox->ShowMessage("", Msg(201, "--- INSERT CREDIT ---"), "", 3500, 0, 0, 0);
}

TBottomPanel* TBottomPanel::ResetLockPending() {
    // Returns the bar because the timed-task type is declared with a TBottomPanel* result.
    LockPending = false;
    return this;
}

// Two-press lock: the first press arms LockPending for 4000 ms and asks for a second; a second
// press inside that window locks the client.
void TBottomPanel::myLock() {
    if (!LockPending) {
        LockPending = true;
        Life.AddTask(new velmo::TtthMember<TBottomPanel, TBottomPanel*>(this, &TBottomPanel::ResetLockPending, 4000,
                                                                        velmo::EXECUTE_ONCE));
        if (pMessageBox)
            pMessageBox->ShowMessage("", "Press lock again to lock...", "", 4000, 0, 713, 0);
        return;
    }
    if (pMessageBox)
        pMessageBox->HideMessage();
    // The confirmation shows only when LockClient returns 0.
    if (pClient && pClient->LockClient(1) == 0 && pMessageBox)
        pMessageBox->ShowMessage("", "Playboard is locked", "", 4000, 0, 207, 0);
    LockPending = false;
}

void TBottomPanel::SetBalanceCaption() {
    if (!pCaptions[0])
        return;
    if (ShowBalanceInCredit)
        pCaptions[0]->setCaption(MyUtils::ToUppercase(Msg(1011, "Credit")), 0);
    else
        pCaptions[0]->setCaption(Currency, 0);
    Fit(pCaptions[0], 18);
}

// Rewrites every caption from the message table after a language change; the value labels are
// untouched.
void TBottomPanel::SetCaptions() {
    SetBalanceCaption();
    struct {
        int slot, msg;
        const char* text;
    } rows[] = {{2, 1013, "BET"}, {3, 1014, "LAST BET"}, {1, 1012, "WIN"}, {4, 1010, "LAST WIN"}, {5, 1016, "MAX WIN"}};
    for (const auto& r : rows) {
        if (pCaptions[r.slot])
            pCaptions[r.slot]->setCaption(MyUtils::ToUppercase(Msg(r.msg, r.text)), 0);
        Fit(pCaptions[r.slot], 18);
    }
    if (pMalfunctionLabel)
        pMalfunctionLabel->setCaption(Msg(765, "Malfunction voids all plays and pays"), 0);
    Fit(pMalfunctionLabel, 14);
    if (pBoardLabel)
        pBoardLabel->setCaption("BOARD: " + AppText("PLAYSTATION_NUMBER"), 0);
}

// Keys are filtered in order: no client or a locked client drops them; a visible payout page,
// denomination select (except btnPay) or statistics window (except btnStatistics) takes them; a
// visible jackpot-win picture swallows them.
void TBottomPanel::action(const std::string& eventId, gcn::Widget* source) {
    if (!pClient)
        return;
    if (pClient->GetClientLock() != 0)
        return;
    if (pPayoutPage && pPayoutPage->isVisible()) {
        pPayoutPage->action(eventId, source);
        return;
    }
    if (pDenomiSelect && pDenomiSelect->isVisible()) {
        // CASH OUT is never held up by the choice: the first touch pays out
        // (the denomination in force stays).
        if (eventId != "btnPay") {
            pDenomiSelect->action(eventId, source);
            return;
        }
        // Pay closes the select and falls through to the normal btnPay handling below.
        pDenomiSelect->Hide();
    }
    if (pStatistics && pStatistics->isVisible() && eventId != "btnStatistics") {
        pStatistics->action(eventId, source);
        return;
    }
    if (pJackpotWinPanel && pJackpotWinPanel->isVisible())
        return;
    ShowNoCreditWarning();

    const int cx = pClient->GetCurrentBetX(), cy = pClient->GetCurrentBetY();
    // Bet type 1 at the current position gates the max and neighbour keys.
    const bool plainNumber = pBets && pBets->getBetType(cx, cy) == 1;

    if (eventId == "btnChip") {
        int slot = ChipIndex;
        // Steps forward over up to four slots to the next non-zero value, e.g. from slot 3 (25)
        // past the empty 4 and 5 to slot 0 (1); the keys' marks are not moved here.
        for (int tries = 0; tries < 4; ++tries) {
            slot = (slot + 1) % 6;
            if (ChipValues[slot] != 0)
                break;
        }
        ChipIndex = slot;
        pClient->SetBettingChipValue(ChipValues[ChipIndex]);
    } else if (eventId.size() == 8 && eventId.compare(0, 7, "btnChip") == 0 && eventId[7] >= '1' && eventId[7] <= '6') {
        // btnChip1 to btnChip6 select slots 0 to 5; only keys 1 to 4 exist, and only the chosen
        // key is marked here.
        ChipIndex = eventId[7] - '1';
        pClient->SetBettingChipValue(ChipValues[ChipIndex]);
        for (int i = 0; i < 4; ++i)
            if (pChipKeys[i] && i == ChipIndex)
                pChipKeys[i]->setMarked(true);
    } else if (eventId == "btnZerroGame") {
        pClient->ZerroGame();
    } else if (eventId == "btnBigSeries" || eventId == "btnBigSeries1") {
        pClient->BigSeries();
    } else if (eventId == "btnOrphans" || eventId == "btnOrphans1") {
        pClient->Orphans();
    } else if (eventId == "btnSeries58") {
        pClient->Serie58();
    } else if (eventId == "btnLock") {
        if (pClient->GetClientPlayCredit() > 0 || pClient->GetClientBetCredit() > 0)
            myLock();
    } else if (eventId == "btnLang") {
        if (pLangMessages)
            pLangMessages->NextLanguage();
        SetCaptions();
    } else if (eventId == "btnRepeat") {
        pClient->RepeatBets();
    } else if (eventId == "btnClear") {
        // With the clear key marked, a press removes the last bet if the current field holds one
        // and sets a zero stake; unmarked, it restores the stake and clears all bets.
        if (pClearKey && pClearKey->isMarked()) {
            if (pClient->GetBet(cx, cy) > 0)
                pClient->ClrLastBet();
            pClient->SetBettingChipValue(0);
        } else {
            OnUnlockClearButton();
            pClient->ClrBets();
        }
    } else if (eventId == "btnBet") {
        pClient->AddBet(pClient->GetLastBetX(), pClient->GetLastBetY());
    } else if (eventId == "btnMem") {
        const int r = pClient->MemoryGame();
        // MemoryGame's 1 shows the saved message and 2 the loaded one; other values show nothing.
        if (r == 1 && pMessageBox)
            pMessageBox->ShowMessage("", "SAVED TO MEMORY", "", 2500, 0, 210, 0);
        if (r == 2 && pMessageBox)
            pMessageBox->ShowMessage("", "LOADED FROM MEMORY", "", 2500, 0, 211, 0);
    } else if (eventId == "btnMax") {
        if (plainNumber)
            pClient->SetBetFull();
    } else if (eventId == "btnNeighb") {
        if (plainNumber)
            pClient->Lateral(LateralBetMaxWidth, 4);
    } else if (eventId == "btnNeighb1") {
        if (plainNumber)
            pClient->Lateral(NeighbourWidth, 6);
    } else if (eventId.size() == 17 && eventId.compare(0, 16, "btnSetNeighbWide") == 0 && eventId[16] >= '1' &&
               eventId[16] <= '4') {
        NeighbourWidth = eventId[16] - '0';
    } else if (eventId == "btnTrack") {
        pClient->SetWideBet(0);
        if (velmo::pApp)
            velmo::pApp->GenerateAction("ToggleTrackMode", nullptr);
        // The phase line stays hidden in track view until OnTableTrackToggle shows it again.
        if (pMessageLine)
            pMessageLine->setVisible(false);
    } else if (eventId == "btnStatistics") {
        if (pStatistics) {
            if (pStatistics->IsShown())
                pStatistics->hide();
            else
                pStatistics->show();
        }
    } else if (eventId == "btnStart") {
        // The start is sent once, and the key then stays off until the next OnBetsOpen.
        if (pStartKey && pStartKey->isEnabled()) {
            TBottomBarSources& src = Sources();
            if (src.GameStart)
                src.GameStart();
            else
                zqclientdrv::GameStart(DriverHandle());
            if (velmo::pApp)
                velmo::pApp->WriteLog(0, 0, "GAME_START signal sent to rotavia.");
            StartOpen = false;
            pStartKey->setEnabled(false);
        }
    } else if (eventId == "btnHelp") {
        if (velmo::pApp)
            velmo::pApp->GenerateAction("ShowHelp", nullptr);
    } else if (eventId == "btnDenomi") {
        if (pDenomiSelect)
            pDenomiSelect->HotChange();
    } else if (eventId == "btnDenomiPlus") {
        if (pDenomiSelect)
            pDenomiSelect->DenomiPlus();
    } else if (eventId == "btnDenomiMinus") {
        if (pDenomiSelect)
            pDenomiSelect->DenomiMinus();
    } else if (eventId == "btnPay") {
        if (pClient->GetClientPlayCredit() > 0 && pClient->GetClientLock() == 0 && pClient->GetClientBetCredit() == 0) {
            // Setting 2 sends the pay key to the denomination choice; otherwise the payout page
            // opens, with 0 passed to SetPayoutMode when that source is set.
            if (AllowDenomiWhilePlaying == 2) {
                if (pDenomiSelect)
                    pDenomiSelect->HotChange();
            } else if (pPayoutPage) {
                if (Sources().SetPayoutMode)
                    Sources().SetPayoutMode(pPayoutPage, 0);
                pPayoutPage->Show();
            }
        }
    } else if (eventId == "btnCreditDisplayToggle") {
        // Flips between credits and money; the values follow on the next frame through
        // FormatAmount.
        ShowBalanceInCredit = !ShowBalanceInCredit;
        SetBalanceCaption();
    }
}
