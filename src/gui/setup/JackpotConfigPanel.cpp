// Jackpot setup page: fourteen choosers of the table, the live pot line, the
// warning colours, the interval coupling and the two confirmed commands.
#include "gui/setup/JackpotConfigPanel.h"

#include <SDL/SDL_ttf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "db/GameDBSrv.h"
#include "devices/AdminKeySystem.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "framework/TaskMan.h"
#include "game/GameClient.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/setup/PageLayout.h"
#include "station/JackpotClient.h"

namespace {
// Log code written by AfterSaveData when switching the jackpot on or off fails.
const uint32_t kLogJackpotError = 0x905;

const TChoice kOnOff[] = {{"OFF", 0, "0"}, {"ON", 1, "1"}};
const TChoice kMode[] = {{"Lucky Number", 1, "1"}, {"Frequency(Random)", 0, "0"}};
const TChoice kLuckyWhileOpen[] = {{"Hide Lucky Number", 0, "0"}, {"Show Lucky Number", 1, "1"}};
// Minimal player counts: 0, then 2 to 10, then even counts to 20; no entry stores 1.
const TChoice kMinPlayers[] = {{"0", 0},   {"2", 2},   {"3", 3},   {"4", 4},   {"5", 5},
                               {"6", 6},   {"7", 7},   {"8", 8},   {"9", 9},   {"10", 10},
                               {"12", 12}, {"14", 14}, {"16", 16}, {"18", 18}, {"20", 20}};

// The choosers in the order they are made; computed lists are added after.
const TEditorRow kChoosers[] = {
    {kSelectText, "Jakpot Enable", "JACKPOT_ENABLE", kTable, 155, 60, 280, 30, kOnOff},
    {kSelectText, "Jakpot Mode", "JACKPOT_MODE", kTable, 155, 100, 280, 30, kMode},
    {kSelectText, "Auto Reset", "JACKPOT_AUTO_RESET", kTable, 155, 140, 280, 30, kOnOff},
    {kSelect, "Increment percent", "J_GOLD_INCREMENT_PERCENT_CENTS", kTable, 155, 200, 280, 30},
    {kSelect, "Reload pot percent", "J_GOLD_RELOAD_POT_PERCENT_CENTS", kTable, 155, 240, 280, 30},
    {kSelect, "+Reload fixed init", "J_GOLD_POT_RELOAD_INIT_CENTS", kTable, 155, 280, 280, 30},
    {kSelect, "Frequency 1:X", "J_GOLD_FREQUENCY", kTable, 155, 360, 280, 30},
    {kSelect, "While Bets Open", "J_GOLD_LUCKY_WHILE_BETS_OPEN", kTable, 155, 360, 280, 30, kLuckyWhileOpen},
    {kSelect, "Minimal POT", "J_GOLD_MIN_POT", kTable, 155, 400, 280, 30},
    {kSelect, "                         TO", "J_GOLD_EVERY_MAX", kTable, 357, 400, 135, 30},
    {kSelect, "Play Jackpot   FROM", "J_GOLD_EVERY_MIN", kTable, 155, 400, 135, 30},
    {kSelect, "Maximum POT", "J_GOLD_MAX_POT", kTable, 155, 440, 280, 30},
    {kSelect, "Minimal players", "J_GOLD_MIN_PLAYERS", kTable, 155, 480, 280, 30, kMinPlayers},
};

// Reload amounts in credits; AddMoneyChoices turns each into hundredths of money through the game
// client when the page is built.
const long kReloadCredits[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 100, 500, 1000, 5000, 10000, 50000, 100000};
// Minimum pot amounts in whole money units; the ones also listed in kMinPotTested are offered only
// when they are worth a whole number of credits.
const long kMinPotAmounts[] = {0,     100,   200,    500,    1000,   2000,   5000,   10000,
                               20000, 50000, 100000, 150000, 200000, 500000, 1000000};
const long kMinPotTested[] = {100, 200, 500, 1000, 2000, 5000};
// Maximum pot amounts in whole money units; only the three in kMaxPotTested are checked against
// the credit value.
const long kMaxPotAmounts[] = {0,       1000,     2000,     5000,     10000,    20000,   50000,
                               100000,  150000,   200000,   500000,   1000000,  2000000, 5000000,
                               7500000, 10000000, 12500000, 15000000, 17500000, 20000000};
const long kMaxPotTested[] = {1000, 2000, 5000};

const gcn::Color kRed(255, 0, 0), kYellow(255, 255, 0), kWhite(255, 255, 255);

// The id counts hundredths of a percent: 5 gives "0,05%" and 125 gives "1,25%".
std::string Percent(int id) {
    char caption[16];
    std::snprintf(caption, sizeof caption, "%d,%02d%%", id / 100, id % 100);
    return caption;
}
// Pads to three digits: 5 gives "005", while 1000 stays "1000".
std::string ThreeDigits(int id) {
    char value[16];
    std::snprintf(value, sizeof value, "%03d", id);
    return value;
}
// Adds one choice for each id from `from` to `to` inclusive; for example 0 to 95 in steps of 5
// adds 20 choices, each stored as the padded text with the id as its number.
void AddPercent(TSetupBase* page, TParamSlideValue* c, int from, int to, int step) {
    for (int id = from; id <= to; id += step)
        page->AddValue2ValueSelect(c, Percent(id), ThreeDigits(id), id);
}
// Caption and stored text are the same decimal count.
void AddCounts(TSetupBase* page, TParamSlideValue* c, int from, int to, int step) {
    for (int v = from; v <= to; v += step)
        page->AddValue2ValueSelect(c, std::to_string(v), std::to_string(v), v);
}
bool DoubleZero() {
    // The parameter is read as a base-10 number; text that is not a number gives 0, which means
    // single zero.
    return std::strtol(guicomp::AppParam("IS_DOUBLE_ZERO").c_str(), nullptr, 10) != 0;
}
// Prefers the game client of the jackpot client and falls back to the page's own client; the
// result may be null, so callers check it.
TGameClient* MoneyClient() {
    TJackpotClient* jc = TPanelBase::pJackpotClient;
    return jc && jc->pClient ? jc->pClient : TPanelBase::pClient;
}
// The money value of n credits in hundredths, cut (not rounded); -1 when it
// does not fit 32 bits.
long Cents(TGameClient* client, long credits) {
    // Computed in long double, then range-checked before the cast drops the fraction: 3 credits
    // worth 0.125 each give 37.5, stored as 37.
    const long double cents = static_cast<long double>(client->CreditToMoney(credits)) * 100.0L;
    if (!std::isfinite(static_cast<double>(cents)) || cents > INT32_MAX || cents < INT32_MIN)
        return -1;
    return static_cast<long>(cents);
}
}  // namespace

TJackpotConfigPanel::TJackpotConfigPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TSetupBase(parent, x, y, w, h, true) {
    SetCaption(Text(934, "Jackpot Configuration utility"));
    // Every station may change the pot settings.
    JackpotController = true;
    StoreJackpotServerWhenMissing();

    AddEditors(kChoosers);
    pJackpotEnable = EditorAs<TParamSlideValue>("JACKPOT_ENABLE");
    pJackpotMode = EditorAs<TParamSlideValue>("JACKPOT_MODE");
    pJackpotAutoReset = EditorAs<TParamSlideValue>("JACKPOT_AUTO_RESET");
    pIncrementPercent = EditorAs<TParamSlideValue>("J_GOLD_INCREMENT_PERCENT_CENTS");
    pReloadPotPercent = EditorAs<TParamSlideValue>("J_GOLD_RELOAD_POT_PERCENT_CENTS");
    pReloadFixedInit = EditorAs<TParamSlideValue>("J_GOLD_POT_RELOAD_INIT_CENTS");
    pFrequency = EditorAs<TParamSlideValue>("J_GOLD_FREQUENCY");
    pLuckyWhileBetsOpen = EditorAs<TParamSlideValue>("J_GOLD_LUCKY_WHILE_BETS_OPEN");
    pMinPot = EditorAs<TParamSlideValue>("J_GOLD_MIN_POT");
    pEveryMax = EditorAs<TParamSlideValue>("J_GOLD_EVERY_MAX");
    pEveryMin = EditorAs<TParamSlideValue>("J_GOLD_EVERY_MIN");
    pMaxPot = EditorAs<TParamSlideValue>("J_GOLD_MAX_POT");
    pMinPlayers = EditorAs<TParamSlideValue>("J_GOLD_MIN_PLAYERS");
    // Made outside kChoosers because its caption carries the currency; it sits on the same row as
    // Minimal players, and logic shows it only in lucky mode while Minimal players shows only in
    // random mode.
    pLuckyBetThreshold = AddValueSelect("Jackpot Min Bet[" + Currency + "]", "LUCKY_BET_TRESHOLD_CENTS",
                                        OwnerKey(kTable), 155, 480, 280, 30, false, true);
    pFocusWidget = pJackpotEnable;
    // Fills the lists through the chooser pointers, so it needs every lookup above to have run
    // first.
    AddChoices();
    // Room for the longer captions; the upper bound's caption is its place holder.
    for (const TEditorRef& e : Editors)
        if (e.widget != pEveryMax)
            pagelayout::ChooserCaption(dynamic_cast<TParamSlideValue*>(e.widget), 185);

    const gcn::Color white(0xFFFFFF);
    // The caption is set by logic on each frame from the two percent choosers.
    pTotalPercentLabel = AddLabel("", 380, 175, 210, 23, white);
    pTotalPercentLabel->setAlignment(gcn::Graphics::LEFT);
    pReloadCautionLabel =
        AddLabel("CAUTION when setting +ReloadFixedInit too high. If not sure, select OFF.", 155, 312, 550, 23, white);
    pReloadCautionLabel->setAlignment(gcn::Graphics::LEFT);
    pEveryHintLabel1 = AddLabel("ex: 3 TO 5 => jackpot game", 625, 434, 180, 17, white);
    pEveryHintLabel2 = AddLabel("every 3 or 4 or 5 games", 625, 451, 180, 17, white);
    // The notes are small print beside the rows they speak of.
    if (TTF_WasInit()) {
        try {
            pSmallFont.reset(new gcn::SDLTrueTypeFont(ImageDir + "AppFont.ttf", 11));
        } catch (const gcn::Exception&) {
            pSmallFont.reset();
        }
    }
    if (pSmallFont)
        for (TStyleLabel* l : {pReloadCautionLabel, pEveryHintLabel1, pEveryHintLabel2})
            l->setFont(pSmallFont.get());
    pPayButton = AddButton("btnPay", "Reset Jackpot", 645, 60, 155, 54, pPanelBigButtons, "[ PAY ]", white);
    // The amount that a MAX press sets, in whole money units; it starts at "1".
    pResetToValue = AddTextEdit("", "LAST_RESET_TO_VALUE", OwnerKey(kStation), 655, 234, 135, 25, 1);
    pResetToValue->setText("1");
    pResetToValue->setVisible(JackpotController);
    pMaxButton = AddButton("btnMax", "Set To This Value", 645, 175, 155, 54, pPanelBigButtons, "[ MAX ]", white);
    pMaxButton->setVisible(JackpotController);
    // Neither confirming press is armed when the page is made.
    btnPayPending = false;
    btnMaxPending = false;
    pPotLabel = AddLabel("", 5, 530, 810, 23, white);
    pPotLabel->setAlignment(gcn::Graphics::CENTER);
    pStateLabel = AddLabel("", 5, 560, 810, 23, white);
    pStateLabel->setAlignment(gcn::Graphics::CENTER);
}

void TJackpotConfigPanel::StoreJackpotServerWhenMissing() {
    if (!velmo::pApp) {
        // Without the application object nothing is written; the member only copies the
        // application parameter.
        JackpotDBServer = guicomp::AppParam("JACKPOT_DB_SRV");
        return;
    }
    // The row of this very address, past the cache.
    std::string server;
    switch (velmo::pApp->ReadParam(std::string(), "JACKPOT_DB_SRV", &server)) {
        case velmo::TParamRead::Found:
            JackpotDBServer = server;
            return;
        case velmo::TParamRead::Failed:
            // Not read is not missing: the table's row (its own jackpot
            // server, maybe) stays as it is.
            std::printf("Jackpot page: JACKPOT_DB_SRV could not be read; no default is stored\n");
            return;
        case velmo::TParamRead::Missing:
            break;
    }
    // The jackpot client declares the row first when the jackpot is on: its
    // default may wait for the store, and the row is written once.
    if (velmo::pApp->StorePending("JACKPOT_DB_SRV"))
        return;
    // The stored default is the DBServer parameter, written under the RouletteIP address.
    velmo::pApp->SetParam(guicomp::AppParam("RouletteIP"), "JACKPOT_DB_SRV", guicomp::AppParam("DBServer"), true, "",
                          "", false);
}

int TJackpotConfigPanel::Refresh() {
    // The base reload runs first, and its result is returned unchanged after the overlays below.
    const int r = TSetupBase::Refresh();
    // A row the database answered missing shows what the table works with:
    // the jackpot client's default; the upper bound of the interval, which
    // the client never reads, is the lower one (a jackpot game every FROM
    // games). Shown only: the handles stay unmodified, so a save without an
    // edit writes nothing.
    for (const TEditorRef& e : Editors) {
        auto* c = dynamic_cast<TParamSlideValue*>(e.widget);
        const char* value = TJackpotClient::DefaultOf(e.param->AttrName);
        // Skips widgets that are not choosers, attributes without a jackpot-client default, and
        // rows that were found or failed to read.
        if (!c || !value || e.param->ReadState != TDBParam::kAbsent)
            continue;
        // The default's leading digits give the number, for example "30" gives 30.
        c->SetValue(value, std::atoi(value));
    }
    const TDBParam* from = Param("J_GOLD_EVERY_MIN");
    // A stored FROM whose leading integer is 0 or negative shows 30; an absent FROM already took
    // its default in the loop above.
    if (from->ReadState == TDBParam::kFound && TDBParam::LeadingInteger(from->NumValue) < 1)
        pEveryMin->SetValue("30", 30);  // the client works with 30 then
    // TO copies FROM only after FROM's overrides above, so a FROM of 0 makes both show 30.
    if (Param("J_GOLD_EVERY_MAX")->ReadState == TDBParam::kAbsent)
        pEveryMax->SetValue(std::to_string(pEveryMin->GetintValue()), pEveryMin->GetintValue());
    return r;
}

TJackpotConfigPanel::~TJackpotConfigPanel() {
    // A waiting second press must not call into a page that is gone.
    if (velmo::pApp)
        while (velmo::TTimedTaskHandler* t = velmo::pApp->GetTimedTask(this))
            velmo::pApp->RemoveTimedTask(t, true);
}

bool TJackpotConfigPanel::CreditValueUsable() const {
    // A conversion factor of 0 makes a credit worth nothing (or no number):
    // the lists computed from it are left out.
    TGameClient* client = MoneyClient();
    if (!client)
        return false;
    // A null client or a credit worth nothing, not a number or negative makes the lists computed
    // from credits stay empty.
    const double one = client->CreditToMoney(1);
    return std::isfinite(one) && one > 0;
}

void TJackpotConfigPanel::AddMoneyChoices(TParamSlideValue* chooser, const long* credits, size_t n, bool withOff) {
    // OFF is added before the check, so with no usable credit value the reload chooser offers only
    // OFF and the threshold chooser offers nothing.
    if (withOff)
        AddValue2ValueSelect(chooser, "OFF", "0", 0);
    if (!CreditValueUsable())
        return;
    for (size_t i = 0; i < n; ++i) {
        const long c = Cents(MoneyClient(), credits[i]);
        if (c < 0)
            continue;
        // The caption shows money units and the stored text is the hundredths: 1 credit worth 0.25
        // gives value "25" and number 25.
        AddValue2ValueSelect(chooser, MyUtils::CurrencyToString(c / 100.0), MyUtils::itoa2(c, 10), static_cast<int>(c));
    }
}

// Amounts not in `tested` are always offered; tested ones need a usable credit value and an exact
// round trip from money to credits and back.
void TJackpotConfigPanel::AddWholeAmounts(TParamSlideValue* chooser, const long* amounts, size_t n, const long* tested,
                                          size_t nTested) {
    const bool usable = CreditValueUsable();
    for (size_t i = 0; i < n; ++i) {
        const long a = amounts[i];
        bool test = false;
        for (size_t t = 0; t < nTested; ++t)
            test = test || tested[t] == a;
        if (test) {
            // Offered only when the amount is worth a whole number of credits.
            if (!usable)
                continue;
            TGameClient* client = MoneyClient();
            const double back = client->CreditToMoney(client->MoneyToCredit(static_cast<double>(a)));
            // Written as a negated equality, so a result that is not a number also drops the
            // amount.
            if (!(back == static_cast<double>(a)))
                continue;
        }
        // Captions show 0 as "0" and other amounts with ",00"; the stored text is the plain
        // amount.
        AddValue2ValueSelect(chooser, a == 0 ? std::string("0") : std::to_string(a) + ",00", std::to_string(a),
                             static_cast<int>(a));
    }
}

void TJackpotConfigPanel::AddChoices() {
    // Increment choices from 0,00% to 0,95% in steps of 0,05, then 1,00% to 1,90% in steps of
    // 0,10, and up to 3,90% with double zero.
    AddPercent(this, pIncrementPercent, 0, 95, 5);
    AddPercent(this, pIncrementPercent, 100, 190, 10);
    if (DoubleZero())
        AddPercent(this, pIncrementPercent, 200, 390, 10);

    AddPercent(this, pReloadPotPercent, 0, 95, 5);
    if (DoubleZero())
        AddPercent(this, pReloadPotPercent, 100, 190, 10);

    AddMoneyChoices(pReloadFixedInit, kReloadCredits, sizeof kReloadCredits / sizeof kReloadCredits[0], true);

    AddCounts(this, pFrequency, 10, 100, 10);
    AddCounts(this, pFrequency, 150, 1000, 50);
    AddCounts(this, pFrequency, 2000, 10000, 1000);
    // Frequencies from 12000 to 99000 in thousands, skipping each one whose thousands count ends
    // in 1.
    for (int v = 12000; v <= 99000; v += 1000)
        if ((v / 1000) % 10 != 1)  // no 21000, 31000, ... 91000
            AddValue2ValueSelect(pFrequency, std::to_string(v), std::to_string(v), v);
    AddCounts(this, pFrequency, 100000, 100000, 1);

    AddWholeAmounts(pMinPot, kMinPotAmounts, sizeof kMinPotAmounts / sizeof kMinPotAmounts[0], kMinPotTested,
                    sizeof kMinPotTested / sizeof kMinPotTested[0]);

    AddCounts(this, pEveryMax, 1, 19, 1);
    AddCounts(this, pEveryMax, 20, 38, 2);
    AddCounts(this, pEveryMax, 30, 35, 5);
    AddCounts(this, pEveryMax, 40, 95, 5);
    AddCounts(this, pEveryMax, 100, 250, 10);

    // The FROM list runs 1 to 19, then even counts to 38, then fives to 95, then tens to 250.
    AddCounts(this, pEveryMin, 1, 19, 1);
    AddCounts(this, pEveryMin, 20, 38, 2);
    AddCounts(this, pEveryMin, 40, 95, 5);
    AddCounts(this, pEveryMin, 100, 250, 10);

    AddWholeAmounts(pMaxPot, kMaxPotAmounts, sizeof kMaxPotAmounts / sizeof kMaxPotAmounts[0], kMaxPotTested,
                    sizeof kMaxPotTested / sizeof kMaxPotTested[0]);

    // 30 entries from 1 to 30 plus 12 from 40 to 150 fill all 42 places.
    long threshold[42];
    size_t n = 0;
    for (long k = 1; k <= 30; ++k)
        threshold[n++] = k;
    for (long k = 40; k <= 150; k += 10)
        threshold[n++] = k;
    // The threshold has no OFF entry.
    AddMoneyChoices(pLuckyBetThreshold, threshold, n, false);
}

std::string TJackpotConfigPanel::AmountText(long amount) {
    // The amount is in whole money units, followed by the currency.
    return MyUtils::CurrencyToString(static_cast<double>(amount)) + " " + Currency;
}

long TJackpotConfigPanel::TypedAmount() const {
    // Reads leading decimal digits: "12ab" gives 12 and text with no number gives 0.
    return std::strtol(pResetToValue->getText().c_str(), nullptr, 10);
}

std::string TJackpotConfigPanel::PotLine() const {
    TJackpotClient* jc = pJackpotClient;
    TGameClient* client = MoneyClient();
    long cents = 0;
    if (jc && client) {
        // The pot is turned into credits and back, so the line shows the worth of whole credits; a
        // value that does not fit shows as 0.
        const long credits = client->MoneyToCredit(jc->GetPotValueCents() / 100.0);
        cents = Cents(client, credits);
        if (cents < 0)
            cents = 0;
    }
    const long units = cents / 100, rest = cents % 100;
    // The lucky number shows as -1 when there is no jackpot client or its number is hidden.
    const int lucky = jc && jc->IsLuckyNumberVisible() ? jc->GetLuckyNumber() : -1;
    // Hundredths below 10 get a leading zero: 1205 shows "12,05" and 1207 minus 200 (1005) shows
    // "10,05".
    return "PotValue: " + MyUtils::itoa2(units, 10) + (rest > 9 ? "," : ",0") + MyUtils::itoa2(rest, 10) +
           "       Lucky Number: " + std::to_string(lucky);
}

void TJackpotConfigPanel::CoupleInterval() {
    // Whichever bound changed since the last call wins, TO first when both did: lowering TO below
    // FROM steps FROM back, and raising FROM above TO steps TO forward.
    int from = pEveryMin->GetintValue(), to = pEveryMax->GetintValue();
    // Each loop ends within one turn of its list: both run from 1 to 250.
    if (to != EveryMaxSeen) {
        EveryMaxSeen = to;
        for (size_t i = 0; i < pEveryMin->Values.size() && pEveryMax->GetintValue() < pEveryMin->GetintValue(); ++i)
            pEveryMin->PrevValue();
        // Both seen values are set after the adjustment, so the next call sees no change.
        EveryMinSeen = pEveryMin->GetintValue();
    } else if (from != EveryMinSeen) {
        EveryMinSeen = from;
        for (size_t i = 0; i < pEveryMax->Values.size() && pEveryMax->GetintValue() < pEveryMin->GetintValue(); ++i)
            pEveryMax->NextValue();
        EveryMaxSeen = pEveryMax->GetintValue();
    }
}

void TJackpotConfigPanel::logic() {
    TSetupBase::logic();
    if (!isVisible())
        return;
    // Only mode "1" counts as lucky and only "0" as random; any other mode value hides both sets
    // of mode choosers.
    const bool enabled = pJackpotEnable->GetstrValue() == "1";
    const bool lucky = pJackpotMode->GetstrValue() == "1";
    const bool random = pJackpotMode->GetstrValue() == "0";
    const bool controller = JackpotController;

    pJackpotMode->setVisible(enabled);
    pJackpotAutoReset->setVisible(enabled);
    for (TParamSlideValue* c : {pIncrementPercent, pReloadPotPercent, pReloadFixedInit})
        c->setVisible(enabled && controller);
    pTotalPercentLabel->setVisible(enabled && controller);
    pReloadCautionLabel->setVisible(enabled && controller);
    for (TParamSlideValue* c : {pLuckyBetThreshold, pLuckyWhileBetsOpen, pEveryMin, pEveryMax})
        c->setVisible(enabled && lucky);
    // Runs each frame while the page is visible, even when the interval choosers are hidden.
    CoupleInterval();
    for (TParamSlideValue* c : {pFrequency, pMinPot, pMinPlayers})
        c->setVisible(enabled && random && controller);
    pMaxPot->setVisible(enabled && controller);
    // The pay key appears only while an admin key grants the permission asked for here.
    pPayButton->setVisible(pAdminKeySystem && pAdminKeySystem->KeyHasPermissionFor(12, 0));

    if (!enabled) {
        pPotLabel->setCaption("", 0);
        pStateLabel->setCaption("Jackpot is disabled.", 0);
    } else {
        pPotLabel->setCaption(PotLine(), 0);
        pStateLabel->setCaption("Jackpot state: " + (pJackpotClient ? pJackpotClient->GetJackpotStatus() : ""), 0);
    }

    // The sum is in hundredths of a percent: 150 and 95 give 245, shown as 2.45.
    const int t = pIncrementPercent->GetintValue() + pReloadPotPercent->GetintValue();
    pTotalPercentLabel->setCaption("Total Percent = " + MyUtils::FloatToString(MyUtils::round(t / 100.0, 2)) + " %", 0);
    const bool doubleZero = DoubleZero();
    // With single zero the total turns yellow above 1,20% and red above 1,80%; with double zero
    // the limits are 2,40% and 3,50%.
    const int redAbove = doubleZero ? 350 : 180, yellowAbove = doubleZero ? 240 : 120;
    pTotalPercentLabel->setForegroundColor(t > redAbove ? kRed : t > yellowAbove ? kYellow : kWhite);

    const int r = pReloadFixedInit->GetintValue();
    // The stored value is in hundredths of money: yellow above 100 money units, red above 1000.
    pReloadCautionLabel->setForegroundColor(r > 100000 ? kRed : r > 10000 ? kYellow : kWhite);

    pEveryHintLabel1->setVisible(enabled);
    pEveryHintLabel2->setVisible(enabled);
    const int e = pEveryMax->GetintValue();
    if (e < 30) {
        pEveryHintLabel1->setCaption("CAUTION It is not safe", 0);
        pEveryHintLabel2->setCaption("setting 'TO' value below 30.", 0);
    } else {
        pEveryHintLabel1->setCaption("ex: 3 TO 5 => jackpot game", 0);
        pEveryHintLabel2->setCaption("every 3 or 4 or 5 games", 0);
    }
    // TO of 15 or less is red, 16 to 29 yellow, 30 and above white.
    const gcn::Color& hint = e <= 15 ? kRed : e < 30 ? kYellow : kWhite;
    pEveryHintLabel1->setForegroundColor(hint);
    pEveryHintLabel2->setForegroundColor(hint);

    // MAX is usable only while the typed amount reads as a number other than 0.
    pMaxButton->setEnabled(TypedAmount() != 0);
}

void TJackpotConfigPanel::ResetbtnPayPending() {
    // A timer from an earlier arming can fire late; the flag clears only once PendingMs have
    // passed since the latest arming, and the unsigned subtraction keeps this right when the tick
    // count wraps.
    if (guicomp::Ticks() - PayArmedAt >= static_cast<uint32_t>(PendingMs))
        btnPayPending = false;
}

void TJackpotConfigPanel::ResetbtnMaxPending() {
    if (guicomp::Ticks() - MaxArmedAt >= static_cast<uint32_t>(PendingMs))
        btnMaxPending = false;
}

void TJackpotConfigPanel::Message(const std::string& a, const std::string& b, const std::string& c, int ms) {
    if (pMessageBox)
        pMessageBox->ShowMessage(a, b, c, ms, 0, 0, 0);
}

void TJackpotConfigPanel::action(const std::string& eventName, gcn::Widget* widget) {
    if (!isVisible())
        return;
    if (eventName == "btnPay" && pPayButton->isVisible()) {
        // The window runs from the first touch: no timer of an earlier request can close it.
        if (!btnPayPending || guicomp::Ticks() - PayArmedAt > static_cast<uint32_t>(PendingMs)) {
            btnPayPending = true;
            PayArmedAt = guicomp::Ticks();
            if (velmo::pApp)
                velmo::pApp->AddTimedTask(new velmo::TtthMember<TJackpotConfigPanel, void>(
                    this, &TJackpotConfigPanel::ResetbtnPayPending, PendingMs, velmo::EXECUTE_ONCE));
            if (pMessageBox)
                pMessageBox->ShowMessageClearOf({pPayButton}, "", "Press lock AGAIN to reset...", "", 4000);
            return;
        }
        // The page's settings are saved before the reset is asked for; without a jackpot client
        // the reset counts as failed with -1.
        Save();
        const int r = pJackpotClient ? pJackpotClient->JackpotReset() : -1;
        btnPayPending = false;
        if (pMessageBox)
            pMessageBox->HideMessage();
        if (r == 0)
            Message("", "Jackpot was reset.", "", 1500);
        else
            Message("ERROR: Can not reset Jackpot.", "", "Please wait 1 minute and try again.", 3000);
        return;
    }
    if (eventName == "btnMax" && pMaxButton->isVisible()) {
        const std::string text = pResetToValue->getText();
        const long v = TypedAmount();
        // The amount must lie between 1 and MaxSetAmount before any prompt is shown.
        if (v <= 0 || v > MaxSetAmount) {
            Message("Invalid value", "", text, 4000);
            return;
        }
        // A changed text re-arms instead of confirming, so the second press must carry the same
        // text as the first.
        if (!btnMaxPending || text != PendingText ||
            guicomp::Ticks() - MaxArmedAt > static_cast<uint32_t>(PendingMs)) {
            // The prompt's amount is the one a second press sets.
            btnMaxPending = true;
            MaxArmedAt = guicomp::Ticks();
            if (velmo::pApp)
                velmo::pApp->AddTimedTask(new velmo::TtthMember<TJackpotConfigPanel, void>(
                    this, &TJackpotConfigPanel::ResetbtnMaxPending, PendingMs, velmo::EXECUTE_ONCE));
            PendingAmount = v;
            PendingText = text;
            if (pMessageBox)
                pMessageBox->ShowMessageClearOf({pMaxButton}, "Press lock AGAIN to Set Jackpot Value to", "",
                                                AmountText(v), 4000);
            return;
        }
        // The confirmed amount goes to the client in hundredths: 25 is sent as 2500.
        const int r = pJackpotClient ? pJackpotClient->jSetToValue(static_cast<int>(PendingAmount * 100)) : -1;
        btnMaxPending = false;
        if (pMessageBox)
            pMessageBox->HideMessage();
        if (r == 0)
            Message("OK!", "Jackpot was set to", AmountText(PendingAmount), 1500);
        else
            Message("ERROR: Can not set Jackpot value.", "Make sure jackpot is Reset and not in WIN status.",
                    "Or, wait 1 minute and try again.", 3000);
        return;
    }
    TSetupBase::action(eventName, widget);
}

void TJackpotConfigPanel::AfterSaveData() {
    // Only a controller switches the jackpot; the page sets itself as one in its constructor.
    if (!JackpotController)
        return;
    const short on = pJackpotEnable->GetstrValue() == "1" ? 1 : 0;
    TJackpotClient* jc = pJackpotClient;
    TGameDBSrv* db = jc ? jc->GetGameDBSrv() : nullptr;
    std::string caption;
    // Without a jackpot client or database server the result is -4, which counts as failed and is
    // logged like any other negative result.
    const int r = db ? db->jOnOff(jc->GetJackpotID(), on, caption) : -4;
    if (r < 0) {
        const std::string what = on ? "on" : "off";
        if (velmo::pApp)
            velmo::pApp->WriteLog(kLogJackpotError, 0,
                                  "Jackpot could not be switched " + what + " (" + std::to_string(r) + ")");
        Message("ERROR: Can not switch Jackpot " + std::string(on ? "ON." : "OFF."), "",
                "Please wait 1 minute and try again.", 3000);
    }
}
