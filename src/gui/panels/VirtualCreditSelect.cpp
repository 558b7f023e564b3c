// The denomination selector and its rules.
#include "gui/panels/VirtualCreditSelect.h"

#include <cstdio>

#include "db/GameDBSrv.h"
#include "framework/MyUtils.h"
#include "game/GameClient.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleButton2.h"
#include "gui/panels/PanelActions.h"

// Stores and reads the parameter under this station's ClientIP parameter, or under an empty
// address when there is no application. The default is passed both as a number and as text.
long panels::StationParam(const char* name, long def, const char* caption, const char* description) {
    TGameDBSrv* db = TPanelBase::pDBSrv;
    if (!db)
        return def;
    const std::string address = velmo::pApp ? velmo::pApp->GetParam("", "ClientIP", false)->AsString() : "";
    char key[TGameDBSrv::PARAM_NAME_MAX + 1];
    // A name longer than PARAM_NAME_MAX is cut to that length by snprintf.
    std::snprintf(key, sizeof key, "%s", name);
    char defText[32];
    std::snprintf(defText, sizeof defText, "%ld", def);
    long value = def;
    // A negative result counts as a failure, and the default is used.
    if (db->ReadOrAddParamPS(address, key, &value, nullptr, def, defText, caption, description, 14) < 0)
        value = def;
    return value;
}

TVirtualCreditSelect::TVirtualCreditSelect(gcn::Container* parent, int x, int y, int width, int height,
                                           bool selectWhilePlaying)
    : TPanelBase(parent, x, y, width, height), WhilePlaying(selectWhilePlaying), Life(this) {
    static const char* const keys[3] = {"VIRTUAL_CREDIT_COEFF_1", "VIRTUAL_CREDIT_COEFF_2", "VIRTUAL_CREDIT_COEFF_3"};
    static const char* const captions[3] = {"VirtualCreditCoefficient1", "VirtualCreditCoefficient2",
                                            "VirtualCreditCoefficient3"};
    static const char* const descriptions[3] = {
        "Koeficient, s katerim se pomnozijo osnovni krediti za prvo denominacijo.",
        "Koeficient, s katerim se pomnozijo osnovni krediti za drugo denominacijo.",
        "Koeficient, s katerim se pomnozijo osnovni krediti za tretjo denominacijo."};
    // Each of the three coefficients defaults to 1, and anything below 1 becomes 1; this keeps the
    // balance % Coeff tests in IsAvailable and SetValidDenomi from dividing by zero.
    for (int i = 0; i < 3; ++i) {
        const long c = panels::StationParam(keys[i], 1, captions[i], descriptions[i]);
        Coeff[i] = c < 1 ? 1 : (int)c;
    }
    SetCoefficient(Coeff[0]);

    static const char* const ids[3] = {"btn1st12", "btn2nd12", "btn3rd12"};
    static const char* const second[3] = {"[ 1st12 ]", "[ 2nd12 ]", "[ 3rd12 ]"};
    // Keys of the bar's key size (the big key pictures), under the choice's title.
    static const int pos[3][2] = {{110, 70}, {345, 70}, {580, 70}};
    pTitle = AddLabel(MyUtils::ToUppercase(guicomp::LangText(pLangMessages, 797, "Denomination", -1)), 20, 22,
                      width - 40, 30, gcn::Color(255, 255, 214));
    pTitle->setAlignment(gcn::Graphics::CENTER);
    if (gcn::Font* f = FontOfSize(24))
        pTitle->setFont(f);
    const std::string credit = guicomp::LangText(pLangMessages, 709, "Credit", -1);
    for (int i = 0; i < 3; ++i) {
        // The caption is the money value of one virtual credit at this coefficient
        // (VirtualCreditToCredit, then CreditToMoney); without a client it shows only the
        // currency.
        std::string caption = "1" + credit + " = ";
        if (pClient)
            caption += MyUtils::CurrencyToString(pClient->CreditToMoney(pClient->VirtualCreditToCredit(Coeff[i])));
        caption += Currency;
        pKeys[i] = AddButton(ids[i], caption, pos[i][0], pos[i][1], 169, 94, pPanelBigButtons, second[i],
                             gcn::Color(255, 255, 255));
        if (pKeys[i]) {
            pKeys[i]->Sound = "menu_validate.wav";
            FitKeyCaption(pKeys[i]);
        }
    }

    // Registered through Life, so the listeners stop reaching the selector once it is destroyed;
    // both bets opening and a payout run OnBetsOpen.
    Life.Listen("VirtualCreditSelectShow", [this](const std::string&, void*) { ShowMe(); });
    Life.Listen("SAOpenBetsEnter", [this](const std::string&, void*) { OnBetsOpen(); });
    Life.Listen("OnPayOUT", [this](const std::string&, void*) { OnBetsOpen(); });
}

TVirtualCreditSelect::~TVirtualCreditSelect() = default;

// A long currency or translation: the key's caption in a smaller size of the
// application font rather than cut at both ends.
void TVirtualCreditSelect::FitKeyCaption(TStyleButton2* key) {
    gcn::Font* font = key->getFont();
    // Nothing changes when the caption plus a 10 px margin fits. Otherwise FittingFont is asked
    // for a size that fits within the width less 8 px, and the current font stays when none is
    // found.
    if (!font || font->getWidth(key->getCaption()) + 10 <= key->getWidth())
        return;
    auto fontOfSize = [this](int size) { return FontOfSize(size); };
    if (gcn::Font* f = guicomp::FittingFont(fontOfSize, 15, key->getCaption(), key->getWidth() - 8))
        key->setFont(f);
}

gcn::Font* TVirtualCreditSelect::FontOfSize(int size) {
    // Fonts are cached per size and owned by KeyFonts. A failed load leaves the entry empty and
    // returns null, so a later call for that size tries again.
    std::unique_ptr<gcn::Font>& f = KeyFonts[size];
    if (!f) {
        try {
            f.reset(new gcn::SDLTrueTypeFont(guicomp::AppParam("ImageDir") + "AppFont.ttf", size));
        } catch (const gcn::Exception&) {
            return nullptr;
        }
    }
    return f.get();
}

void TVirtualCreditSelect::SetCoefficient(int c) {
    if (pClient)
        pClient->SetVirtualCreditCoefficient(c);
}

bool TVirtualCreditSelect::IsAvailable(int i) const {
    if (i < 0 || i > 2)
        return false;
    // With ALLOW_MAIN_BALANCE_TOGGLE at 0, or without an application, every denomination is
    // offered. Otherwise only those whose coefficient divides the play balance are offered: a
    // balance of 50 with coefficients 1, 5 and 20 rules out the third (50 % 20 = 10).
    const long toggle = velmo::pApp ? velmo::pApp->GetParam("", "ALLOW_MAIN_BALANCE_TOGGLE", false)->AsInteger() : 0;
    if (toggle == 0)
        return true;
    const int balance = pClient ? pClient->GetClientPlayCredit() : 0;
    return balance % Coeff[i] == 0;
}

void TVirtualCreditSelect::ShowMe() {
    Show();
}

int TVirtualCreditSelect::OnShow() {
    // A message on show stays: the screen keeps the choice waiting until it has gone.
    requestMoveToTop();
    return 0;
}

int TVirtualCreditSelect::AfterShow() {
    // Closes at once when selection while playing is set or a bet is on the table. It also closes
    // when all three coefficients are equal (there is no choice) and when no key is enabled; in
    // both of those cases it applies the first coefficient.
    if (WhilePlaying || (pClient && pClient->GetClientBetCredit() != 0)) {
        Hide();
    } else if (Coeff[0] == Coeff[1] && Coeff[1] == Coeff[2]) {
        SetCoefficient(Coeff[0]);
        Hide();
    } else if ((pKeys[0] && pKeys[0]->Enabled) || (pKeys[1] && pKeys[1]->Enabled) || (pKeys[2] && pKeys[2]->Enabled)) {
        // stays open for the player's choice
    } else {
        SetCoefficient(Coeff[0]);
        Hide();
    }
    return 0;
}

int TVirtualCreditSelect::Hide() {
    // Resume runs before the hide, so a game step kept waiting on the choice carries on.
    Resume();  // a choice that waited is over too
    OnHide();
    setVisible(false);
    return 0;
}

int TVirtualCreditSelect::OnHide() {
    return 0;
}

void TVirtualCreditSelect::action(const std::string& eventId, gcn::Widget*) {
    // Keys are ignored while the selector is hidden; btnClear closes it without changing the
    // coefficient.
    if (!isVisible())
        return;
    if (eventId == "btn1st12") {
        SetCoefficient(Coeff[0]);
        Hide();
    } else if (eventId == "btn2nd12") {
        SetCoefficient(Coeff[1]);
        Hide();
    } else if (eventId == "btn3rd12") {
        SetCoefficient(Coeff[2]);
        Hide();
    } else if (eventId == "btnClear") {
        Hide();
    }
}

void TVirtualCreditSelect::logic() {
    if (!isVisible())
        return;
    // Runs every frame while visible: all keys are disabled first, then only the available ones
    // are enabled again.
    for (int i = 0; i < 3; ++i)
        if (pKeys[i])
            pKeys[i]->setEnabled(false);
    for (int i = 0; i < 3; ++i)
        if (pKeys[i] && IsAvailable(i))
            pKeys[i]->setEnabled(true);
}

void TVirtualCreditSelect::SetValidDenomi(int k) {
    // Tries k, k+1 and k+2 modulo 3 and applies the first available one; a negative k maps to 0.
    // If the balance is divisible by none of the coefficients, the first is applied. The change
    // action is sent on every try before the check. For example, k = 2, coefficients 1, 5, 10 and
    // balance 7: index 2 fails (7 % 10) and index 0 is taken.
    for (int step = 0; step < 3; ++step, ++k) {
        int wanted = k % 3;
        if (wanted < 0)
            wanted = 0;
        const int balance = pClient ? pClient->GetClientPlayCredit() : 0;
        if (balance % Coeff[0] != 0 && balance % Coeff[1] != 0 && balance % Coeff[2] != 0) {
            SetCoefficient(Coeff[0]);
            return;
        }
        if (velmo::pApp)
            velmo::pApp->GenerateAction("VirtualCreditDenomiChanged", nullptr);
        if (IsAvailable(wanted)) {
            SetCoefficient(Coeff[wanted]);
            return;
        }
    }
}

int TVirtualCreditSelect::HotChange() {
    // Steps on cyclically: from the first coefficient to the second, from the second to the third,
    // and from any other value back to the first.
    if (!WhilePlaying || !pClient)
        return 0;
    const int c = pClient->GetVirtualCreditCoefficient();
    if (c == Coeff[0])
        SetValidDenomi(1);
    else if (c == Coeff[1])
        SetValidDenomi(2);
    else
        SetValidDenomi(0);
    return 0;
}

int TVirtualCreditSelect::DenomiPlus() {
    // Goes from the first coefficient to the second, returning 1, or from the second to the third,
    // returning 0; at the third nothing changes.
    if (!WhilePlaying || !pClient)
        return 0;
    const int c = pClient->GetVirtualCreditCoefficient();
    if (c == Coeff[0]) {
        SetValidDenomi(1);
        return 1;
    }
    if (c == Coeff[1])
        SetValidDenomi(2);
    return 0;
}

int TVirtualCreditSelect::DenomiMinus() {
    // Goes from the third coefficient to the second, returning 1, or from the second to the first,
    // returning 0; at the first nothing changes.
    if (!WhilePlaying || !pClient)
        return 0;
    const int c = pClient->GetVirtualCreditCoefficient();
    if (c == Coeff[2]) {
        SetValidDenomi(1);
        return 1;
    }
    if (c == Coeff[1])
        SetValidDenomi(0);
    return 0;
}

void TVirtualCreditSelect::OnBetsOpen() {
    const int balance = pClient ? pClient->GetClientPlayCredit() : 0;
    // An empty play balance closes the selector; if the last bet was also 0, the first coefficient
    // is restored. With any balance the choice is left as it is.
    if (balance == 0)
        Hide();
    if (balance != 0)
        return;
    if (pClient && pClient->GetClientLastBet() != 0)
        return;
    SetCoefficient(Coeff[0]);
}
