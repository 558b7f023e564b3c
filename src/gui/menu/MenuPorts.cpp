// The operator pages' neighbours, texts, log lines and amount formats.
#include "gui/menu/MenuPorts.h"
#include "gui/menu/KeySystemPort.h"

#include <cstdio>
#include <cstdlib>

#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "game/GameClient.h"
#include "gui/comp/FitText.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/MenuPanelBase.h"

namespace menu {

// A function-local static, built on first use and shared by every page.
TMenuPorts& Ports() {
    static TMenuPorts ports;
    return ports;
}

// An installed port takes precedence. Otherwise a single static adapter is rebound to the current
// admin key system on each call, and null is returned when there is none.
TAttendantKeys* Keys() {
    if (Ports().Keys)
        return Ports().Keys;
    static TKeySystemPort port(nullptr);
    port.pKeys = TPanelBase::pAdminKeySystem;
    return port.pKeys ? &port : nullptr;
}

// Same rule as Keys(), for the money acceptor.
TAttendantMoney* Money() {
    if (Ports().Money)
        return Ports().Money;
    static TMoneyPort port(nullptr);
    port.pMoney = TPanelBase::pMoneyAcceptor;
    return port.pMoney ? &port : nullptr;
}

// An empty translation falls back to the given English text.
std::string Msg(int id, const std::string& fallback) {
    const std::string t = guicomp::LangText(TPanelBase::pLangMessages, id, fallback, -1);
    return t.empty() ? fallback : t;
}

// Does nothing when no application exists.
void Log(uint32_t type, const std::string& text) {
    if (velmo::pApp)
        velmo::pApp->WriteLog(type, 0, text);
}

// Without a message box, nothing is shown.
void Show3(const std::string& l1, const std::string& l2, const std::string& l3, int ms) {
    if (TMenuPanelBase::pMessageBox)
        TMenuPanelBase::pMessageBox->ShowMessage(l1, l2, l3, ms, 0, 0, 0);
}

void Show3ClearOf(const std::vector<gcn::Widget*>& keys, const std::string& l1, const std::string& l2,
                  const std::string& l3, int ms) {
    if (TMenuPanelBase::pMessageBox)
        TMenuPanelBase::pMessageBox->ShowMessageClearOf(keys, l1, l2, l3, ms);
}

std::string CreditText(long long credits) {
    TGameClient* c = TPanelBase::pClient;
    // Converted to virtual credits when a game client exists, otherwise shown as raw credits.
    return std::to_string(c ? c->CreditToVirtualCredit(static_cast<long>(credits)) : credits);
}

std::string MoneyText(long long credits) {
    TGameClient* c = TPanelBase::pClient;
    // Money formatting with the currency name appended, or the raw credit count formatted as money
    // without a client.
    const double money = c ? c->CreditToMoney(static_cast<long>(credits)) : static_cast<double>(credits);
    return MyUtils::CurrencyToString(money) + " " + TPanelBase::Currency;
}

}  // namespace menu

namespace menu {

void FitKey(TStyleButton2* key) {
    guicomp::FitCaption(key);
}

void FitLabel(TStyleLabel* label) {
    guicomp::FitCaption(label);
}

void SetText(TStyleLabel* label, const std::string& text) {
    // A null label or an unchanged caption returns early, so refitting happens only when the text
    // changes.
    if (!label || label->getCaption() == text)
        return;
    label->setCaption(text, 0);
    FitLabel(label);
}

// Six amount keys in two rows of three. AmountIndex maps their event ids back to 0 to 5, the index
// used by GetValue.
const TKey kAmountKeys[6] = {
    {"btn3", 0, "btn3", "[ 3 ]", 25, 220, "menu_select.wav"},
    {"btn6", 0, "btn6", "[ 6 ]", 113, 220, "menu_select.wav"},
    {"btn9", 0, "btn9", "[ 9 ]", 200, 220, "menu_select.wav"},
    {"btn2", 0, "btn2", "[ 2 ]", 25, 281, "menu_select.wav"},
    {"btn5", 0, "btn5", "[ 5 ]", 113, 281, "menu_select.wav"},
    {"btn8", 0, "btn8", "[ 8 ]", 200, 281, "menu_select.wav"},
};
const TKey kExitKey = {"btnClear", 608, "Exit", "[ CLR ]", 25, 361, "menu_back.wav"};
const TKey kOKKey = {"btnRepeat", 609, "OK", "[ RPT ]", 113, 361, "menu_validate.wav"};
const TKey kClearKey = {"btn0", 610, "Clear", "[ 0 ]", 200, 361, "menu_select.wav"};

// Returns -1 for any id that is not an amount key.
int AmountIndex(const std::string& eventId) {
    for (int i = 0; i < 6; ++i)
        if (eventId == kAmountKeys[i].id)
            return i;
    return -1;
}

// Without an application, the default text is parsed directly; otherwise the value is fetched from
// the table named by RouletteIP, with its default, caption and description.
long ReadTableParam(const TParamRow& row) {
    if (!velmo::pApp)
        return std::atol(row.def);
    const std::string table = velmo::pApp->GetParam("RouletteIP", false)->AsString();
    return velmo::pApp->GetOrSetParam(table, row.name, row.def, true, row.caption, row.description, false)->AsInteger();
}

// Every key is 80 by 54 px. A message number above 0 translates the caption, and the sound is set
// only when the key has one.
TStyleButton2* AddKey(TMenuPanelBase* page, const TKey& key) {
    const std::string caption = key.message > 0 ? Msg(key.message, key.caption) : std::string(key.caption);
    TStyleButton2* b = page->AddButton(key.id, caption, key.x, key.y, 80, 54, TPanelBase::pPanelButtons, key.second,
                                       gcn::Color(0xFFFFFF));
    if (b && key.sound)
        b->Sound = key.sound;
    FitKey(b);
    return b;
}

void AddMoneyKeys(TMenuPanelBase* page, const TParamRow (&params)[6], TStyleButton2* (&amounts)[6],
                  TStyleButton2*& exitKey, TStyleButton2*& okKey, TStyleButton2*& clearKey, int allMessage,
                  const char* allCaption) {
    for (int i = 0; i < 6; ++i)
        amounts[i] = AddKey(page, kAmountKeys[i]);
    exitKey = AddKey(page, kExitKey);
    okKey = AddKey(page, kOKKey);
    clearKey = AddKey(page, kClearKey);
    for (int i = 0; i < 6; ++i) {
        const int value = static_cast<int>(ReadTableParam(params[i]));
        // An amount shows as "+value", for example 50 gives "+50". When allMessage is given, the
        // sixth key with value 0 shows that message instead.
        const std::string caption =
            (allMessage > 0 && i == 5 && value == 0) ? Msg(allMessage, allCaption) : "+" + std::to_string(value);
        // Registers the value with the page, which is what GetValue(i) returns later.
        page->AddValue(i, value, caption, amounts[i]);
        amounts[i]->setCaption(caption);
        FitKey(amounts[i]);
    }
}

TStyleLabel* AddLabelRow(TMenuPanelBase* page, const TLabelRow& row) {
    const std::string caption = row.message > 0 ? Msg(row.message, row.caption) : std::string(row.caption);
    TStyleLabel* l = page->AddLabel(caption, row.x, row.y, row.w, row.h, gcn::Color(0xFFFFFF));
    if (l) {
        // Alignment 1 is centred, 2 is right, and any other value is left.
        l->setAlignment(row.align == 1   ? gcn::Graphics::CENTER
                        : row.align == 2 ? gcn::Graphics::RIGHT
                                         : gcn::Graphics::LEFT);
        FitLabel(l);
    }
    return l;
}

void SetBackground(TMenuPanelBase* page, const std::string& file, int x, int y) {
    // The file name is taken relative to the shared image directory.
    page->SetBackGroundOnShow(TPanelBase::ImageDir + file, x, y);
}

}  // namespace menu
