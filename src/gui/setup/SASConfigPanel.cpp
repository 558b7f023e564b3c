// SAS setup page: 23 settings in station or table rows, the per-frame status
// lines and visibility, the expiration in force, and the page's commands.
#include "gui/setup/SASConfigPanel.h"

#include <SDL/SDL_ttf.h>

#include <ctime>

#include "devices/MoneyAcceptor.h"
#include "devices/drivers/PrinterCommon.h"
#include "framework/AppModule.h"
#include "framework/Application.h"
#include "framework/Seams.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/setup/PageLayout.h"
#include "sas/SASModuleIF.h"

namespace {

// Yes/no choices stored as "0" and "1"; UpdateVisibility compares against "1" for AFT, redemption
// and validation.
const TChoice kNoYes[] = {{"NO", 0, "0"}, {"YES", 1, "1"}};
// "YES" carries SASOnlineType; UpdateVisibility treats any stored value other than "0" as SAS
// enabled.
const TChoice kSASEnabled[] = {{"NO", 0, "0"}, {"YES", TSASConfigPanel::SASOnlineType, "2101248"}};
// Stored as text; UpdateVisibility shows the handpay receipt and the refresh key only for
// "ENHANCED".
const TChoice kValidationType[] = {{"ENHANCED", 0, "ENHANCED"}, {"SYSTEM", 1, "SYSTEM"}};
// Ten expiration periods in days. FollowExpiration adds a choice when the value in force is not
// among them.
const TChoice kExpiration[] = {{"1 day", 1, "1"},       {"5 days", 5, "5"},       {"10 days", 10, "10"},
                               {"15 days", 15, "15"},   {"20 days", 20, "20"},    {"30 days", 30, "30"},
                               {"60 days", 60, "60"},   {"120 days", 120, "120"}, {"150 days", 150, "150"},
                               {"180 days", 180, "180"}};

// Label of the choice FollowExpiration adds when no expiration is known, so the selector never
// offers "0 days".
const char* const kExpirationNotSet = "Not set";

// The settings in the order the page reads and saves them.
const TEditorRow kSettings[] = {
    {kSelect, "SAS Enabled", "ONLINE_SYSTEM_TYPE", kTable, 30, 100, 200, 30, kSASEnabled, false, 1503},
    {kEdit, "SAS Net Address", "ONLINE_SYSTEM_ADDRESS", kStation, 180, 140, 200, 25},
    {kText, "Asset Number", "AFT_ASSET_NUMBER", kStation, 180, 170, 200, 25},
    {kText, "Machine serial number", "SERIAL_NUMBER", kStation, 180, 200, 200, 25, nullptr, false, 799},
    {kSelectText, "AFT Enabled", "AFT_SUPPORTED", kTable, 30, 260, 200, 30, kNoYes, false, 1504},
    {kSelectText, "AFT InHouseEnabled", "AFT_INHOUSE_ENABLED", kTable, 30, 290, 200, 30, kNoYes, false, 1505},
    {kSelectText, "AFT BonusEnabled", "AFT_BONUS_ENABLED", kTable, 30, 320, 200, 30, kNoYes, false, 1506},
    {kSelectText, "AFT Enable Restricted", "AFT_RESTRICTED_ENABLED", kTable, 30, 350, 200, 30, kNoYes, false, 1507},
    {kText, "AFTPayin Limit[$]", "AFT_IN_LIMIT", kTable, 180, 390, 200, 25, nullptr, false, 1510},
    {kText, "AFTPayout Limit[$]", "AFT_MAX_PAY_OUT", kTable, 180, 420, 200, 25, nullptr, false, 1511},
    {kSelectText, "Ticket Redemption", "TICKET_REDEMPTION", kTable, 440, 100, 200, 30, kNoYes},
    {kSelectText, "Ticket Validation", "TICKET_VALIDATION", kTable, 440, 130, 200, 30, kNoYes},
    {kSelectText, "Ticket Validation Type", "TICKET_VALIDATION_TYPE", kTable, 440, 160, 200, 30, kValidationType},
    {kSelectText, "Promo Redemption", "TICKET_PROMO_REDEMPTION", kTable, 440, 190, 200, 30, kNoYes},
    {kSelectText, "Promo Validation", "TICKET_PROMO_PRINT", kTable, 440, 220, 200, 30, kNoYes},
    {kSelectText, "Ticket Expiration", "TICKET_EXPIRATION", kTable, 440, 250, 200, 30, kExpiration},
    {kSelectText, "Print Handpay Receipt", "TICKET_PRINT_HANDPAY_RECEIPT", kTable, 440, 280, 200, 30, kNoYes},
    {kText, "Ticket Title", "TICKET_LOCATION", kTable, 590, 320, 200, 25},
    {kText, "Ticket Address 1", "TICKET_ADDRESS_1", kTable, 590, 350, 200, 25},
    {kText, "Ticket Address 2", "TICKET_ADDRESS_2", kTable, 590, 380, 200, 25},
    {kText, "Ticket Payin Limit[$]", "TICKET_IN_LIMIT", kTable, 590, 410, 200, 25},
    {kText, "Ticket Payout Limit[$]", "TICKET_OUT_LIMIT", kTable, 590, 440, 200, 25},
    {kSelectText, "Update printer templates", "TICKET_UPDATE_TEMPLATES", kTable, 440, 470, 200, 30, kNoYes},
};

// Command keys 20 to 26. action() maps each id to a console, print or queue command, and keys 24
// to 26 only act while they are shown.
const TKeyRow kCommandKeys[] = {
    {"btn20", 0, "Show Con", "[ 20 ]", 12, 538},    {"btn21", 0, "Hide Con", "[ 21 ]", 92, 538},
    {"btn22", 0, "rxtx ON", "[ 22 ]", 252, 538},    {"btn23", 0, "rxtx OFF", "[ 23 ]", 332, 538},
    {"btn24", 0, "PrintTEST", "[ 24 ]", 412, 538},  {"btn25", 0, "Print Last", "[ 25 ]", 492, 538},
    {"btn26", 0, "ClearQueue", "[ 26 ]", 572, 538},
};

// Captions stand left of their editors, in small print, with room for the
// longest ("Update printer templates") in the column at the right.
const int kLeftCaptionWidth = 160;
// Used for any editor at x 400 or more; the rest use kLeftCaptionWidth.
const int kRightCaptionWidth = 185;
// Point size of the small font for captions and command keys.
const int kSmallPrint = 12;

// The three settings of kSettings owned by the station. SaveForAllStations drops each one it has
// stored for the table.
const char* const kStationRows[] = {"ONLINE_SYSTEM_ADDRESS", "AFT_ASSET_NUMBER", "SERIAL_NUMBER"};
// Printed first and again near the end of the test ticket, and shown in the test print boxes.
const char* const kValidationNumber = "010123456789098769";

// Reads the application's value under an empty address; with no application the text is empty.
std::string AppText(const std::string& name) {
    return velmo::pApp ? velmo::pApp->GetParam(std::string(), name, false)->AsString() : std::string();
}
// Same lookup as AppText, but as a number, and 0 with no application.
long AppNumber(const std::string& name) {
    return velmo::pApp ? velmo::pApp->GetParam(std::string(), name, false)->AsInteger() : 0;
}
// Sets the application's value under an empty address; ClearQueue and RefreshValidation then push
// it with StoreCommand.
void SetAppText(const std::string& name, const std::string& value) {
    if (velmo::pApp)
        velmo::pApp->SetParam(std::string(), name, value, true, "", "", false);
}
// Finds the console by its module name. A missing module, or one that is not a TAppGuiModule,
// gives nullptr, and Console then does nothing.
velmo::TAppGuiModule* FindConsole() {
    return velmo::pApp ? dynamic_cast<velmo::TAppGuiModule*>(velmo::pApp->GetModuleByName("GUIConsole1")) : nullptr;
}

}  // namespace

// Optional hook for sending a command to the console; while it is empty, Console only shows or
// hides it.
std::function<void(velmo::TAppGuiModule*, const std::string&)> TSASConfigPanel::ConsoleCommand;

TSASConfigPanel::TSASConfigPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TSetupBase(parent, x, y, w, h, true) {
    SetCaption(Text(929, "SAS Configuration utility"));
    // Every setting row is built first; each pointer below is then looked up by its row name.
    AddEditors(kSettings);
    pSASEnabledSelect = EditorAs<TParamSlideValue>("ONLINE_SYSTEM_TYPE");
    // The first field to get focus is the SAS Enabled selector.
    pFocusWidget = pSASEnabledSelect;
    pSASAddressEdit = EditorAs<TDBEdit>("ONLINE_SYSTEM_ADDRESS");
    pAssetNumberEdit = EditorAs<TDBEdit>("AFT_ASSET_NUMBER");
    pSerialNumberEdit = EditorAs<TDBEdit>("SERIAL_NUMBER");
    pAFTEnabledSelect = EditorAs<TParamSlideValue>("AFT_SUPPORTED");
    pAFTInHouseSelect = EditorAs<TParamSlideValue>("AFT_INHOUSE_ENABLED");
    pAFTBonusSelect = EditorAs<TParamSlideValue>("AFT_BONUS_ENABLED");
    pAFTRestrictedSelect = EditorAs<TParamSlideValue>("AFT_RESTRICTED_ENABLED");
    pAFTInLimitEdit = EditorAs<TDBEdit>("AFT_IN_LIMIT");
    pAFTOutLimitEdit = EditorAs<TDBEdit>("AFT_MAX_PAY_OUT");
    pTicketRedemptionSelect = EditorAs<TParamSlideValue>("TICKET_REDEMPTION");
    pTicketValidationSelect = EditorAs<TParamSlideValue>("TICKET_VALIDATION");
    pValidationTypeSelect = EditorAs<TParamSlideValue>("TICKET_VALIDATION_TYPE");
    pPromoRedemptionSelect = EditorAs<TParamSlideValue>("TICKET_PROMO_REDEMPTION");
    pPromoPrintSelect = EditorAs<TParamSlideValue>("TICKET_PROMO_PRINT");
    pExpirationSelect = EditorAs<TParamSlideValue>("TICKET_EXPIRATION");
    pHandpayReceiptSelect = EditorAs<TParamSlideValue>("TICKET_PRINT_HANDPAY_RECEIPT");
    pTicketTitleEdit = EditorAs<TDBEdit>("TICKET_LOCATION");
    pTicketAddress1Edit = EditorAs<TDBEdit>("TICKET_ADDRESS_1");
    pTicketAddress2Edit = EditorAs<TDBEdit>("TICKET_ADDRESS_2");
    pTicketInLimitEdit = EditorAs<TDBEdit>("TICKET_IN_LIMIT");
    pTicketOutLimitEdit = EditorAs<TDBEdit>("TICKET_OUT_LIMIT");
    pUpdateTemplatesSelect = EditorAs<TParamSlideValue>("TICKET_UPDATE_TEMPLATES");

    AddKeys(kCommandKeys);
    // These keys are kept because logic() changes their visibility and action() checks it before
    // acting.
    pPrintTestButton = Key("btn24");
    pPrintLastButton = Key("btn25");
    pClearQueueButton = Key("btn26");

    const gcn::Color white(0xFFFFFF);
    // The printer line sits just above the print keys at y 538; logic() rewrites it every frame.
    pPrinterStatusLabel = AddLabel("Printer ready.", 412, 516, 240, 20, white);
    pPrinterStatusLabel->setAlignment(gcn::Graphics::LEFT);
    // The SAS channel line sits above the SAS Enabled selector; logic() fills it from the SAS
    // module.
    pSASStatusLabel = AddLabel("SAS Disabled", 180, 73, 200, 20, white);
    pSASStatusLabel->setAlignment(gcn::Graphics::LEFT);
    pSASModule = nullptr;
    // Key 27 is a wider button of its own rather than a row of kCommandKeys; UpdateVisibility
    // shows it only for enhanced validation.
    pRefreshValidationButton =
        AddButton("btn27", "Refresh TITO Enh.", 672, 538, 140, 54, pPanelBigButtons, "Validation [ 27 ]", white);
    // Left out of tab-key focus.
    pRefreshValidationButton->setTabInEnabled(false);

    // The small font is loaded only when SDL_ttf is running; a load failure leaves pSmallFont
    // empty, and every caption keeps its default font.
    if (TTF_WasInit()) {
        try {
            pSmallFont.reset(new gcn::SDLTrueTypeFont(ImageDir + "AppFont.ttf", kSmallPrint));
        } catch (const gcn::Exception&) {
            pSmallFont.reset();
        }
    }
    // Each caption is placed to the left of its editor, using the width of the editor's column.
    // For example, an edit at x 180 gets a caption at x 20, 160 wide, and one at x 440 gets it at
    // x 255, 185 wide.
    for (const TEditorRef& e : Editors) {
        gcn::Widget* label = nullptr;
        if (auto* c = dynamic_cast<TParamSlideValue*>(e.widget))
            label = c->pCaptionLabel;
        else if (auto* f = dynamic_cast<TDBEdit*>(e.widget))
            label = f->pCaptionLabel;
        // Editors without a caption label are skipped.
        if (!label)
            continue;
        const int width = e.widget->getX() < 400 ? kLeftCaptionWidth : kRightCaptionWidth;
        label->setX(e.widget->getX() - width);
        label->setWidth(width);
        if (pSmallFont)
            label->setFont(pSmallFont.get());
    }
    // Each command key is found again by its id to take the small font.
    if (pSmallFont)
        for (const TKeyRow& k : kCommandKeys)
            Key(k.id)->setFont(pSmallFont.get());
    if (pSmallFont)
        pRefreshValidationButton->setFont(pSmallFont.get());
}

TSASConfigPanel::~TSASConfigPanel() = default;

int TSASConfigPanel::OnShow() {
    // A UserValue of -1 makes FollowExpiration take the value in force afresh each time the page
    // is shown.
    pExpirationSelect->UserValue = -1;
    return 0;
}

// The checks run in order: a COM error first, then ready (with a low-ticket warning), head up,
// chassis open, paper jam and paper out. When paper is loaded with no jam, the old line (last) is
// kept, and a ready printer never reports its head or chassis.
std::string TSASConfigPanel::PrinterLine(const TPrinterState& s, const std::string& last) {
    if (s.comError)
        return "Printer error: COM ERROR";
    if (s.ready)
        return s.low ? "Printer warning: Ticket LOW" : "Printer Ready";
    if (s.headUp)
        return "Printer error: Head is UP";
    if (s.chassisOpen)
        return "Printer error: Chasis is OPEN";
    if (s.paperLoaded)
        return s.jam ? "Printer error: Paper JAM!" : last;
    return s.low ? "Printer error: Paper OUT" : "Printer error: Paper not loaded";
}

// With no money acceptor, the state is returned exactly as constructed.
TSASConfigPanel::TPrinterState TSASConfigPanel::ReadPrinter() const {
    TPrinterState s;
    TMoneyAcceptor* m = pMoneyAcceptor;
    if (!m)
        return s;  // no money module: no printer
    s.connected = m->IsTicketPrinterConnected();
    // The module's last word on the printer's line (the status bar's text).
    s.comError = s.connected && m->TicketStatusText == "COM ERROR";
    s.ready = m->IsTicketPrinterReady();
    s.low = m->IsTicketLow();
    s.headUp = m->IsTicketHeadUp();
    s.chassisOpen = m->IsTicketChasisOpen();
    s.paperLoaded = m->IsTicketPaperLoaded();
    s.jam = m->IsTicketPaperJam();
    return s;
}

// The settings form a chain: SAS gates AFT, redemption and validation, and validation gates the
// enhanced type. For example, SAS yes, validation yes and type SYSTEM show the ticket texts and
// expiration but hide the handpay receipt and key 27.
void TSASConfigPanel::UpdateVisibility() {
    const bool sas = pSASEnabledSelect->GetstrValue() != "0";
    const bool aft = sas && pAFTEnabledSelect->GetstrValue() == "1";
    const bool redemption = sas && pTicketRedemptionSelect->GetstrValue() == "1";
    const bool validation = sas && pTicketValidationSelect->GetstrValue() == "1";
    const bool enhanced = validation && pValidationTypeSelect->GetstrValue() == "ENHANCED";

    // The SAS Enabled selector itself is never hidden.
    pagelayout::SetShown(pAFTEnabledSelect, sas);
    pagelayout::SetShown(pSASStatusLabel, sas);
    for (gcn::Widget* w : std::initializer_list<gcn::Widget*>{pAFTInHouseSelect, pAFTBonusSelect, pAFTRestrictedSelect,
                                                              pAFTInLimitEdit, pAFTOutLimitEdit})
        pagelayout::SetShown(w, aft);
    for (gcn::Widget* w : std::initializer_list<gcn::Widget*>{pSASAddressEdit, pSerialNumberEdit, pAssetNumberEdit,
                                                              pTicketRedemptionSelect, pTicketValidationSelect})
        pagelayout::SetShown(w, sas);
    pagelayout::SetShown(pValidationTypeSelect, validation);
    pagelayout::SetShown(pPromoRedemptionSelect, redemption);
    pagelayout::SetShown(pPromoPrintSelect, validation);
    pagelayout::SetShown(pExpirationSelect, validation);
    pagelayout::SetShown(pHandpayReceiptSelect, enhanced);
    pagelayout::SetShown(pRefreshValidationButton, enhanced);
    for (gcn::Widget* w :
         std::initializer_list<gcn::Widget*>{pTicketTitleEdit, pTicketAddress1Edit, pTicketAddress2Edit,
                                             pTicketInLimitEdit, pTicketOutLimitEdit, pUpdateTemplatesSelect})
        pagelayout::SetShown(w, validation);
}

// Runs every frame while the page is visible.
void TSASConfigPanel::MirrorTicketTexts() {
    // The terminal's ticket texts, which the host may change at any time; a
    // field the operator is typing into keeps what is typed.
    const std::pair<TDBEdit*, const char*> fields[] = {{pTicketTitleEdit, "TICKET_LOCATION"},
                                                       {pTicketAddress1Edit, "TICKET_ADDRESS_1"},
                                                       {pTicketAddress2Edit, "TICKET_ADDRESS_2"}};
    for (const auto& f : fields) {
        // A field that has focus, or whose value is changed but not yet saved, is left alone.
        if (f.first->isFocused() || (f.first->pParam && f.first->pParam->Modified()))
            continue;
        f.first->setText(AppText(f.second));
    }
}

// The changed ticket texts are copied before the save, because a stored value no longer counts as
// modified afterwards.
std::string TSASConfigPanel::BeforeSaveData() {
    SavedTicketTexts.clear();
    for (const char* key : {"TICKET_LOCATION", "TICKET_ADDRESS_1", "TICKET_ADDRESS_2"})
        if (TDBParam* p = Param(key); p && p->Modified())
            SavedTicketTexts.emplace_back(key, p->NewStrValue);
    return std::string();
}

// Each text saved before goes to the application under the address it already holds, and the list
// is emptied for the next save.
void TSASConfigPanel::AfterSaveData() {
    // The row is written; the terminal's copy follows it (kept under the
    // address it has, not stored again).
    if (velmo::pApp)
        for (const auto& [key, text] : SavedTicketTexts) {
            const std::string address = velmo::pApp->GetParam(std::string(), key, false)->UserAddress;
            velmo::pApp->SetParam(address, key, text, false, "", "", true);
        }
    SavedTicketTexts.clear();
}

// Once the operator has picked a value other than the one last followed, the selector is left
// alone until OnShow resets UserValue.
void TSASConfigPanel::FollowExpiration() {
    TParamSlideValue* c = pExpirationSelect;
    if (c->UserValue != -1 && c->UserValue != c->GetintValue())
        return;
    // The host's value takes precedence when it is 1 or more, and then the selector is disabled;
    // otherwise the stored setting is used.
    long n = AppNumber("EXPIRATION_7B");
    if (n < 1)
        n = AppNumber("TICKET_EXPIRATION");
    else
        c->setEnabled(false);  // the host has set it
    // No expiration known (none stored, or 0): the selector says so rather
    // than offering "0 days" as if tickets expired at once.
    const int days = n < 1 ? 0 : static_cast<int>(n);
    const std::string t = std::to_string(days);
    // A non-zero result means the value is not among the choices, so it is added first. For
    // example, a host value of 45 adds "45 days" with text "45", and 0 adds "Not set".
    if (c->SetValue(t, days) != 0) {
        c->AddValue(days ? t + " days" : std::string(kExpirationNotSet), t, days);
        c->SetValue(t, days);
    }
    // The value just followed becomes the one the operator's later pick is compared against.
    c->UserValue = c->GetintValue();
}

void TSASConfigPanel::logic() {
    // Pending stores and the test print are followed even while the page is hidden, so their log
    // lines are written; their boxes appear only when it is visible.
    FollowPendingStores();
    FollowTestPrint();
    if (!isVisible())
        return;
    // The SAS module is looked up on every visible frame until it is found.
    if (!pSASModule && velmo::pApp)
        pSASModule = dynamic_cast<TSASModuleIF*>(velmo::pApp->GetModuleByName("SAS1"));
    if (pSASModule) {
        const char* text = nullptr;
        pSASModule->ChannelStateGet(&text);
        // A null status text leaves the last line shown.
        if (text)
            pSASStatusLabel->setCaption(text, 0);
    }
    UpdateVisibility();
    MirrorTicketTexts();
    FollowExpiration();

    const TPrinterState printer = ReadPrinter();
    // The same SAS and validation tests as UpdateVisibility, applied here to the command keys.
    const bool sas = pSASEnabledSelect->GetstrValue() != "0";
    const bool validation = sas && pTicketValidationSelect->GetstrValue() == "1";
    // The print keys and the printer line exist only while a printer is connected.
    pPrintTestButton->setVisible(printer.connected);
    pClearQueueButton->setVisible(validation);
    pPrintLastButton->setVisible(printer.connected);
    pPrinterStatusLabel->setVisible(printer.connected);
    // The current caption is passed as the old line, so the paper-loaded, no-jam case keeps it
    // unchanged.
    pPrinterStatusLabel->setCaption(PrinterLine(printer, pPrinterStatusLabel->getCaption()), 0);
    TSetupBase::logic();
}

// Without a message box, nothing is shown.
void TSASConfigPanel::Message(const std::string& a, const std::string& b, const std::string& c, int ms) {
    if (pMessageBox)
        pMessageBox->ShowMessage(a, b, c, ms, 0, 0, 0);
}

void TSASConfigPanel::SaveForAllStations() {
    // A page not read saves nothing (the save says so): this station's rows stay too.
    if (!ReadComplete()) {
        // Called anyway so the save reports the unread page itself; nothing is dropped.
        SaveForAll();
        return;
    }
    // The station's own values that this save moves into the table's row;
    // the others (its serial number, say) stay the station's own.
    std::vector<TDBParam*> moving;
    bool edited = false;
    for (TDBParam* p : Params)
        edited = edited || (p && p->Modified());
    // With no change, nothing is saved or dropped, and the box says so.
    if (!edited) {
        Message("NOTHING SAVED:", "no value was changed;", "the station's own rows are kept.", 4000);
        return;
    }
    // Station rows are noted before the save, because a row stored by the save stops counting as
    // modified.
    for (const char* name : kStationRows)
        if (TDBParam* p = Param(name); p && p->Modified())
            moving.push_back(p);
    SaveForAll();
    // A row is dropped only once its value is stored for the table.
    std::vector<TDBParam*> moved;
    // Only rows the save actually stored are dropped. For example, if the address and serial
    // number were edited but only the address was taken, only the address row goes.
    for (TDBParam* p : moving)
        if (!p->Modified())
            moved.push_back(p);
    // Nothing stored means nothing is dropped and no box is shown.
    if (moved.empty())
        return;
    const TStoreOutcome outcome = DeleteRows(moved);
    if (outcome != kStoreDone) {
        ShowStoreFailure("STATION ROWS DROP", outcome, "The station keeps its own rows; PAY again.");
        return;
    }
    // The page reads again so it shows the table's values in place of the dropped rows.
    Refresh();
}

void TSASConfigPanel::Console(bool show, const char* command) {
    velmo::TAppGuiModule* console = FindConsole();
    if (!console)
        return;
    // Shown or hidden first; the command, if any, follows through the ConsoleCommand hook.
    if (show)
        console->Show();
    else
        console->Hide();
    if (command && ConsoleCommand)
        ConsoleCommand(console, command);
}

std::vector<std::string> TSASConfigPanel::TestTicket() {
    // The date (%F) and time (%R) come from local time at the moment of printing.
    const time_t now = velmo::Now();
    struct tm local;
    localtime_r(&now, &local);
    char date[50] = {0}, clock[50] = {0};
    std::strftime(date, sizeof date, "%F", &local);
    std::strftime(clock, sizeof clock, "%R", &local);
    // Fifteen strings, in the order PrintTest passes them to PrintTicket; the date and time land
    // at indices 7 and 8.
    return {kValidationNumber,
            "DEMO TICKET",
            "Ticket Address 1",
            "Ticket Address 2",
            "VOID  DEMO  VOID",
            "VOID 00000 EUR",
            "",
            date,
            clock,
            "Test ticket",
            "15 days",
            "Gamble or die.",
            kValidationNumber,
            "VALIDATION",
            "Ticket void after"};
}

void TSASConfigPanel::PrintTest() {
    const std::vector<std::string> t = TestTicket();
    TMoneyAcceptor* m = pMoneyAcceptor;
    // The print counts as taken only when a money acceptor exists and accepts the job.
    const bool taken = m && m->PrintTicket(0, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11],
                                           t[12], t[13], t[14]);
    // While this is set, FollowTestPrint checks the job every frame and replaces the "Printing..."
    // box with the result.
    TestPrintUnderWay = taken;
    if (taken)  // the box tells how it ended (FollowTestPrint)
        Message("Printing TEST ticket", kValidationNumber, "Printing...", kTestPrintBoxMs);
    else
        Message("Printing TEST ticket", "ERROR!!!", "Is printer connected? Is paper loaded?", 7000);
}

void TSASConfigPanel::FollowTestPrint() {
    if (!TestPrintUnderWay)
        return;
    // With no money acceptor the outcome is kJobNone, which ends up in the "driver" message.
    const int outcome = pMoneyAcceptor ? pMoneyAcceptor->TicketPrintOutcome() : printercommon::kJobNone;
    if (outcome == printercommon::kJobUnderWay)
        return;
    // Tracking stops at any final outcome; on a hidden page no box is shown for it.
    TestPrintUnderWay = false;
    if (!isVisible())
        return;
    switch (outcome) {
        case printercommon::kJobPrinted:
            Message("Printing TEST ticket", kValidationNumber, "TAKE TICKET", 8000);
            break;
        case printercommon::kJobNotRecorded:
            // The printer takes no ticket that is not stored as sent first.
            Message("Printing TEST ticket", "ERROR!!!", "Not printed: the database did not answer", 7000);
            break;
        case printercommon::kJobFailed:
            Message("Printing TEST ticket", "ERROR!!!", "Is printer connected? Is paper loaded?", 7000);
            break;
        default:
            Message("Printing TEST ticket", "ERROR!!!", "Is driver running?", 7000);
    }
}

void TSASConfigPanel::PrintLast() {
    // With no money acceptor, the result is treated as -1, the "driver" message.
    const int r = pMoneyAcceptor ? pMoneyAcceptor->PrintLastTicket() : -1;
    switch (r) {
        case 0:
            Message("Printing LAST ticket", "", "OK", 6000);
            break;
        case -1:
            Message("Printing LAST ticket", "ERROR!!!", "Is driver running?", 5000);
            break;
        case -2:
            Message("Printing LAST ticket", "ERROR!!!", "Is printer connected? Is paper loaded?", 5000);
            break;
        case -3:
            Message("Printing LAST ticket", "ERROR!!!", "There is no last ticket to print", 5000);
            break;
        default:
            Message("Printing LAST ticket", "ERROR!!!", "", 5000);
    }
}

void TSASConfigPanel::StoreCommand(const std::string& what, const std::string& done1, const std::string& done2,
                                    const std::string& done3, int ms, const std::string& notYet) {
    // With no application there is nothing to store, so the done box is shown at once.
    if (!velmo::pApp)
        return Message(done1, done2, done3, ms);
    // The values are the terminal's at once; the box tells whether the
    // database holds them too.
    const unsigned long mark = velmo::pApp->StoreMark();
    velmo::pApp->StoreQueued();
    if (velmo::pApp->StoredUpTo(mark))
        return Message(done1, done2, done3, ms);
    // Not stored yet: the entry is kept until FollowPendingStores sees the mark stored, and then
    // shows the done box.
    PendingStores.push_back({mark, {done1, done2, done3}, ms, what});
    velmo::pApp->WriteLog(kLogSetup | 4, 0,
                          "SAS setup: " + what + " is not stored yet: the database did not answer; " +
                              "it stays queued and is stored when the database answers.");
    Message("NOT KNOWN YET:", notYet + ": the database did not answer", "It is stored when the database answers.",
            6000);
}

void TSASConfigPanel::FollowPendingStores() {
    if (PendingStores.empty() || !velmo::pApp)
        return;
    // Entries finish independently; erase returns the next entry, so the loop does not skip one.
    for (auto it = PendingStores.begin(); it != PendingStores.end();) {
        if (!velmo::pApp->StoredUpTo(it->mark)) {
            ++it;
            continue;
        }
        velmo::pApp->WriteLog(kLogSetup | 3, 0, "SAS setup: " + it->what + " is stored now.");
        // An entry that completes while the page is hidden is logged and removed without a box.
        if (isVisible())
            Message(it->done[0], it->done[1], it->done[2], it->ms);
        it = PendingStores.erase(it);
    }
}

void TSASConfigPanel::ClearQueue() {
    // Both print queue values are emptied before a single store covers them.
    SetAppText("TICKET_REC_TO_PRINT", "");
    SetAppText("TICKETS_TO_PRINT", "");
    StoreCommand("the print queue's clearing", "", "Print QUEUE cleared.", "", 3000, "Print QUEUE cleared here");
}

void TSASConfigPanel::RefreshValidation() {
    // The "0" is set here, and the store below takes it to the database.
    SetAppText("VALIDATION_CONF_SET", "0");
    StoreCommand("the clearing of the TITO Enhanced validation parameters", " - CONFIRMATION - ",
                 "TITO Enhanced validation parameters were cleared.",
                 "New parameters will be fetched automaticaly from host.", 5000, "Validation cleared here");
}

void TSASConfigPanel::action(const std::string& eventName, gcn::Widget* widget) {
    if (!isVisible())
        return;
    // "btnPay" is not one of this page's command keys; here it saves for all stations and then
    // drops the moved station rows.
    if (eventName == "btnPay")
        return SaveForAllStations();
    if (eventName == "btn20")
        return Console(true, nullptr);
    if (eventName == "btn21")
        return Console(false, nullptr);
    if (eventName == "btn22")
        return Console(true, "sas rxtx 1");
    if (eventName == "btn23")
        return Console(false, "sas rxtx 0");
    // Keys 24 to 27 act only while shown, so an event from a hidden key is ignored.
    if (eventName == "btn24" && pPrintTestButton->isVisible())
        return PrintTest();
    if (eventName == "btn25" && pPrintLastButton->isVisible())
        return PrintLast();
    if (eventName == "btn26" && pClearQueueButton->isVisible())
        return ClearQueue();
    if (eventName == "btn27" && pRefreshValidationButton->isVisible())
        return RefreshValidation();
    TSetupBase::action(eventName, widget);
}
