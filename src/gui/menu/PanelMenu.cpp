// The operator menu.
#include "gui/menu/PanelMenu.h"

#include <cstdio>
#include <ctime>

#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/Seams.h"
#include "game/GameClient.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/menu/CountersPanel.h"
#include "gui/menu/CreditPanel.h"
#include "gui/menu/MenuPorts.h"
#include "gui/menu/PayoutPanel.h"
#include "gui/menu/PowerMenuPanel.h"
#include "gui/panels/BottomPanel.h"
#include "gui/setup/OtherStationsPanel.h"
#include "gui/setup/SetupPanel.h"
#include "station/JackpotClient.h"

namespace {

// When a key is shown: always, by its right alone, or by its right and a
// further condition.
enum TShownBy { kAlways, kRight, kRightAndPayin, kRightAndJackpotWin, kRightAndPrinter };

// One entry per menu key: its look and place, the rights position Granted checks, the rule that
// decides when it is shown, and the TPanelMenu member that receives the created button. A null
// member marks the Exit key. KeyOf and UpdateKeys skip it, so it is never hidden, and action
// handles it by name before any key lookup.
struct TMenuKey {
    menu::TKey key;
    short right;
    TShownBy shownBy;
    TStyleButton2* TPanelMenu::*member;
};

// The keys in the order they are added; the rights positions are the
// inserted admin key's.
const TMenuKey kKeys[] = {
    {{"btn3", 637, "PayIN", "[ 3 ]", 285, 130, "menu_select.wav"}, 1, kRightAndPayin, &TPanelMenu::pPayINButton},
    {{"btn6", 638, "G_Hist", "[ 6 ]", 373, 130, "menu_select.wav"}, 3, kRight, &TPanelMenu::pGHistButton},
    {{"btn9", 639, "PayOUT", "[ 9 ]", 460, 130, "menu_select.wav"}, 2, kRight, &TPanelMenu::pPayOUTButton},
    {{"btn2", 601, "Counter", "[ 2 ]", 285, 205, "menu_select.wav"}, 4, kRight, &TPanelMenu::pCounterButton},
    {{"btn5", 602, "Total", "[ 5 ]", 373, 205, "menu_select.wav"}, 5, kRight, &TPanelMenu::pTotalButton},
    {{"btn8", 636, "Setup", "[ 8 ]", 460, 205, "menu_select.wav"}, -1, kAlways, &TPanelMenu::pSetupButton},
    {{"btn7", 645, "Power", "[ 7 ]", 460, 280, "menu_select.wav"}, 9, kRight, &TPanelMenu::pPowerButton},
    {{"btn1", 0, "Stations", "[ 1 ]", 285, 280, "menu_select.wav"}, 8, kRight, &TPanelMenu::pStationsButton},
    {{"btnPay", 675, "Reset Jack", "[ PAY ]", 373, 355, "menu_select.wav"},
     11,
     kRightAndJackpotWin,
     &TPanelMenu::pResetJackButton},
    {{"btnMax", 0, "Print Ticket", "[ MAX ]", 460, 355, "menu_select.wav"},
     2,
     kRightAndPrinter,
     &TPanelMenu::pPrintTicketButton},
    {{"btn0", 607, "Continue", "[ 0 ]", 460, 421, "menu_validate.wav"}, 13, kRight, &TPanelMenu::pContinueButton},
    {{"btnClear", 608, "Exit", "[ CLR ]", 285, 421, "menu_back.wav"}, -1, kAlways, nullptr},
    {{"btnRepeat", 759, "Unlock", "[ RPT ]", 373, 421, "menu_select.wav"}, 14, kRight, &TPanelMenu::pUnlockButton},
};

// Sub-pages: place and background picture.
const int kSmallX = 260, kSmallY = 60;

// True only when a key system is present and reports exactly 1 for this position on the inserted
// key (index 0). With no key system, every right is refused, so only keys marked kAlways remain
// shown.
bool Granted(short right) {
    menu::TAttendantKeys* keys = menu::Keys();
    return keys && keys->KeyHasPermissionFor(right, 0) == 1;
}

}  // namespace

// Keys are created in kKeys order and their buttons written into the members through the
// pointers-to-member. Then come the shared message box (only when none exists yet), the six
// sub-pages, the two show listeners, the clock and status labels, and the pay-in setting.
TPanelMenu::TPanelMenu(gcn::Container* parent, int x, int y, int w, int h) : TMenuPanelBase(parent, x, y, w, h) {
    BackGroundX = kSmallX;
    BackGroundY = kSmallY;
    pKeyLabel = menu::AddLabelRow(this, {0, "ADMIN MANAGER KEY INSERTED:", 285, 82, 253, 23, 1});
    TStyleButton2* exitKey = nullptr;
    for (const TMenuKey& k : kKeys) {
        TStyleButton2* b = menu::AddKey(this, k.key);
        if (k.member)
            this->*(k.member) = b;
        else
            exitKey = b;
    }
    (void)exitKey;
    // The one message box of every menu page.
    if (!pMessageBox) {
        // The font can throw a gcn::Exception; the box is then still built, with a null font.
        try {
            pBoxFont = new gcn::SDLTrueTypeFont(guicomp::AppParam("ImageDir") + "AppFont.ttf", 22);
        } catch (const gcn::Exception& e) {
            std::printf("Can not load the message box font (%s)\n", e.getMessage().c_str());
            pBoxFont = nullptr;
        }
        // The box is centred on this page: x = w/2 - 429 for a width of 858 (w = 1024 gives x =
        // 83), and y = h/2 - 94 for a height of 189.
        pOwnMessageBox = new TMessageBox(this, w / 2 - 429, h / 2 - 94, 858, 189, 1, 5, nullptr, pBoxFont, 10);
        pOwnMessageBox->SetSharedBackGround(ImageDir + "MsgPanel.png", 0, 0);
        // The box is remembered as this page's own as well as the shared one, so the destructor
        // deletes only a box this page built.
        pMessageBox = pOwnMessageBox;
    }
    // The four small pages sit at the menu's sub-page place; the setup and stations pages cover
    // the page from its origin at 820 x 710.
    pPayoutPanel = new TPayoutPanel(this, kSmallX, kSmallY, 300, 500);
    pCreditPanel = new TCreditPanel(this, kSmallX, kSmallY, 300, 500);
    pCountersPanel = new TCountersPanel(this, kSmallX, kSmallY, 300, 500);
    pPowerMenuPanel = new TPowerMenuPanel(this, kSmallX, kSmallY, 300, 500);
    pSetupPanel = new TSetupPanel(this, 0, 0, 820, 710);
    pOtherStationsPanel = new TOtherStationsPanel(this, 0, 0, 820, 710);
    const std::pair<TMenuPanelBase*, const char*> pages[] = {
        {pPayoutPanel, "PayPanel.png"},      {pCreditPanel, "PayPanel.png"},  {pCountersPanel, "CountersPanel.png"},
        {pPowerMenuPanel, "AdminPanel.png"}, {pSetupPanel, "SetupPanel.png"}, {pOtherStationsPanel, nullptr},
    };
    // Each sub-page becomes owned by the menu and starts hidden; the stations page gets no
    // background picture.
    for (const auto& p : pages) {
        Own(p.first);
        if (p.second)
            menu::SetBackground(p.first, p.second);
        p.first->Hide();
    }
    // Both actions show this page through OnShowAction; the destructor removes these handlers
    // again.
    if (velmo::pApp)
        for (const char* name : {"OnAdminKeyIn", "OnShowAdminMenu"})
            velmo::pApp->AddActionListener(name, new velmo::TahMember<TPanelMenu, void>(this, &TPanelMenu::OnShowAction,
                                                                                        velmo::ahtExecuteEndless));
    // The placeholder caption is replaced by the clock on each visible logic pass.
    pTimeLabel = menu::AddLabelRow(this, {0, "1.1.2000 00:00:00", 10, 475, w - 20, 23, 1});
    // Between the key rows (Stations/Power above, Reset Jack/Print Ticket below): clear of every key.
    pStatusLabel = menu::AddLabelRow(this, {0, "Printer ready.", 285, 335, 255, 20, 0});
    // Without a database or application, AllowPayinByAttendant stays 0, and UpdateKeys then keeps
    // the PayIN key hidden.
    if (pDBSrv && velmo::pApp) {
        char name[] = "ALLOW_PAYIN_BY_ATTENDANT";
        char text[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
        long number = 0;
        pDBSrv->ReadOrAddParamPS(velmo::pApp->GetParam("ClientIP", false)->AsString(), name, &number, text, 0, nullptr,
                                 "Allow Payin By Attendant",
                                 "Ali dovolimo attendant-u vplačila s ključem, ne glede na prioriteto ključa.", 14);
        // The value read into number decides the PayIN key: any non-zero value allows it.
        AllowPayinByAttendant = static_cast<int>(number);
    }
}

// The unregister call is repeated while it returns 0, so every handler tied to this page is
// removed and neither action can reach a deleted page.
TPanelMenu::~TPanelMenu() {
    if (velmo::pApp)
        for (const char* name : {"OnAdminKeyIn", "OnShowAdminMenu"})
            if (velmo::TAction* a = velmo::pApp->GetAction(name))
                while (a->UnregisterActionHandlerByRelatedObject(static_cast<void*>(this), true) == 0) {
                }
    // The shared pointer is cleared only while it still points at this page's own box; a box
    // installed elsewhere is left alone.
    if (pOwnMessageBox) {
        if (pMessageBox == pOwnMessageBox)
            pMessageBox = nullptr;
        delete pOwnMessageBox;
        pOwnMessageBox = nullptr;
    }
    // The font is deleted after the box that was built with it.
    delete pBoxFont;
    pBoxFont = nullptr;
}

// Linear search of kKeys. "btnClear" and unknown names both yield null, because the Exit entry has
// no member.
TStyleButton2* TPanelMenu::KeyOf(const std::string& eventId) const {
    for (const TMenuKey& k : kKeys)
        if (eventId == k.key.id && k.member)
            return this->*(k.member);
    return nullptr;
}

// A waiting hand-pay (client lock CLIENT_HANDPAY_LOCK) opens the pay-out page in mode 1 at once,
// provided the key holds right 2, the same right as the PayOUT key.
int TPanelMenu::OnShow() {
    // A hand-pay waits: the pay-out page opens at once for a key allowed to pay out.
    if (pClient && pClient->GetClientLock() == CLIENT_HANDPAY_LOCK && Granted(2)) {
        pPayoutPanel->Mode = 1;
        pPayoutPanel->Show();
    }
    return 0;
}

// The first matching fault wins: with the head up and a paper jam, only "Ticket Head is UP" is
// returned. Acceptor and low-paper texts are reached only with paper loaded. Without paper, a low
// sensor reads as paper out. The result is empty when there is no money module or nothing to
// report.
std::string TPanelMenu::StatusText() {
    menu::TAttendantMoney* m = menu::Money();
    if (!m)
        return std::string();
    if (m->IsTicketHeadUp())
        return "Ticket Head is UP";
    if (m->IsTicketChasisOpen())
        return "Ticket Chasis is OPEN";
    if (m->IsTicketPaperJam())
        return "Ticket Paper JAM!";
    if (m->IsTicketPaperLoaded()) {
        if (!m->IsAcceptorEnabled())
            return "BillAcceptor INHIBIT!";
        if (m->BillStatusText() == "STACKER FULL")
            return "Bill " + m->BillStatusText();
        if (m->IsTicketLow())
            return "Ticket paper LOW";
        return std::string();
    }
    return m->IsTicketLow() ? "Ticket Paper OUT" : "Ticket Paper not loaded";
}

// A key is shown only when it is always shown or its right is granted. The further conditions can
// only narrow this: pay-in needs AllowPayinByAttendant, Reset Jack needs the jackpot status "WIN",
// and Print Ticket needs the printer both connected and ready.
void TPanelMenu::UpdateKeys() {
    menu::TAttendantMoney* money = menu::Money();
    for (const TMenuKey& k : kKeys) {
        if (!k.member)
            continue;
        bool shown = k.shownBy == kAlways || Granted(k.right);
        if (shown && k.shownBy == kRightAndPayin)
            shown = AllowPayinByAttendant != 0;
        if (shown && k.shownBy == kRightAndJackpotWin)
            shown = pJackpotClient && pJackpotClient->GetJackpotStatus() == "WIN";
        if (shown && k.shownBy == kRightAndPrinter)
            shown = money && money->IsTicketPrinterConnected() && money->IsTicketPrinterReady();
        (this->*(k.member))->setVisible(shown);
    }
}

// Losing focus altogether, or focus landing on the global bottom panel, closes the menu before
// anything is refreshed.
void TPanelMenu::logic() {
    if (!isVisible())
        return;
    gcn::Widget* focused = GetCurrentFocusedWidget();
    if (!focused) {
        std::printf("FOCUS_NONE PanelMENU CLOSING!!!!\n");
        Exit();
        return;
    }
    if (pPanelBottomGlobal && focused == static_cast<gcn::Widget*>(pPanelBottomGlobal)) {
        std::printf("FOCUS_BOTTOM PanelMENU CLOSING!!!!\n");
        Exit();
        return;
    }
    menu::TAttendantKeys* keys = menu::Keys();
    // Without a key system, the label reads the key number -1 with an empty description.
    menu::SetText(pKeyLabel, menu::Msg(701, "Key") + " " + std::to_string(keys ? keys->GetCurrentKeyNumber() : -1) +
                                 " - " + (keys ? keys->GetCurrentKeyDescription() : std::string()));
    UpdateKeys();
    char buf[50] = {0};
    const time_t now = velmo::Now();
    struct tm t;
    localtime_r(&now, &t);
    // "%F %T" gives the local date as year-month-day and then hours:minutes:seconds, well within
    // the 50-byte buffer.
    strftime(buf, sizeof buf, "%F %T", &t);
    pTimeLabel->setCaption(buf);
    menu::TAttendantMoney* money = menu::Money();
    // The status label is shown only with a connected printer, but its text is refreshed either
    // way.
    pStatusLabel->setVisible(money && money->IsTicketPrinterConnected());
    menu::SetText(pStatusLabel, StatusText());
    logicChildren();
}

// Exit is handled first. Any other event must name a visible key, so keypad presses for keys
// hidden by the rights do nothing.
void TPanelMenu::action(const std::string& eventId, gcn::Widget*) {
    if (!isVisible())
        return;
    if (eventId == "btnClear") {
        Exit();
        return;
    }
    TStyleButton2* key = KeyOf(eventId);
    if (!key || !key->isVisible())
        return;
    menu::TMenuPorts& ports = menu::Ports();
    if (eventId == "btn3") {
        pCreditPanel->Show();
    } else if (eventId == "btn9") {
        pPayoutPanel->Mode = 1;
        pPayoutPanel->Show();
    } else if (eventId == "btn6") {
        // The menu hides itself before the "LastGames1" module is shown, when that module is a
        // TAppGuiModule.
        Hide();
        if (velmo::pApp)
            if (auto* history = dynamic_cast<velmo::TAppGuiModule*>(velmo::pApp->GetModuleByName("LastGames1")))
                history->Show();
    } else if (eventId == "btn2" || eventId == "btn5") {
        pCountersPanel->Mode = eventId == "btn2" ? 1 : 2;
        // The counters page gets the inserted key's counter id, or -1 without a key system.
        pCountersPanel->CounterID = menu::Keys() ? static_cast<int>(menu::Keys()->GetCurrentKeyCounterID()) : -1;
        pCountersPanel->Show();
    } else if (eventId == "btn8") {
        pSetupPanel->Show();
    } else if (eventId == "btn1") {
        pOtherStationsPanel->Show();
    } else if (eventId == "btn7") {
        pPowerMenuPanel->Show();
    } else if (eventId == "btnPay") {
        if (pJackpotClient)
            pJackpotClient->JackpotReset();
        Exit();
    } else if (eventId == "btnMax") {
        // -1 stands for no money module; like any result other than 0, -2 and -3, it shows no
        // message.
        const int r = menu::Money() ? menu::Money()->PrintLastTicket() : -1;
        if (r == 0)
            menu::Show3("", "Printing LAST ticket...", "", 4000);
        else if (r == -2)
            menu::Show3("ERROR:", "", "Printer is not ready", 4000);
        else if (r == -3)
            menu::Show3("ERROR:", "", "No last ticket to pring available", 4000);
    } else if (eventId == "btn0") {
        // -1 means there is no central-server driver; a full queue returns -2. Both take the
        // failure branch.
        const int r = ports.ContinueGame ? ports.ContinueGame() : -1;
        if (r != 0) {
            // Nothing was queued for the central server: the menu stays open with the error.
            menu::Log(menu::kLogFailure, "GAME_CONTINUE signal was not sent to rotavia.");
            menu::Show3("ERROR", "The command was not sent.", "The roulette server can not be reached.", 5000);
            return;
        }
        menu::Log(menu::kLogCancel, "GAME_CONTINUE signal sent to rotavia.");
        Exit();
    } else if (eventId == "btnRepeat") {
        // Unlocking clears the persisted OUT_OF_ORDER parameter, releases the client lock, hides
        // any shown message, and closes the menu.
        if (velmo::pApp)
            velmo::pApp->SetParam<int>("OUT_OF_ORDER", 0, true);
        if (pClient)
            pClient->UnlockClient();
        if (pMessageBox)
            pMessageBox->HideMessage();
        Exit();
    }
}
