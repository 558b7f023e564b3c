// The SAS setup page on a fresh central database: where each setting is
// stored, what is offered for which choices, the expiration in force, the
// ticket texts, the printer line and the page's commands (test ticket fields,
// queue, validation flag, console, save for all stations).
#include <cstdlib>
#include <ctime>
#include <thread>

#include "PagesFixture.h"
#include "devices/MoneyAcceptor.h"
#include "devices/drivers/PrinterCommon.h"
#include "devices/drivers/gen2drv.h"
#include "framework/AppModule.h"
#include "framework/Seams.h"
#include "gui/setup/SASConfigPanel.h"
#include "sas/SASModule.h"
#include "sim/devices/Gen2Sim.h"
#include "sim/sashost/SASRig.h"

using namespace pagetest;

namespace {

// The money module with a printer whose jobs are recorded instead of printed
// (they end as `outcome` tells), or, with a driver, go to the driver.
class RecordingPrinter : public TMoneyAcceptor {
public:
    bool connected = true;
    bool accept = true;
    bool driver = false;  // hTicketPrinter prints
    int outcome = printercommon::kJobPrinted;
    std::vector<std::vector<std::string>> jobs;  // layout, then the fifteen texts
    bool IsTicketPrinterConnected() override { return connected; }
    int PrintTicket(int layout, std::string s1, std::string s2, std::string s3, std::string s4, std::string s5,
                    std::string s6, std::string s7, std::string s8, std::string s9, std::string s10, std::string s11,
                    std::string s12, std::string s13, std::string s14, std::string s15) override {
        jobs.push_back({std::to_string(layout), s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15});
        if (driver)
            return TMoneyAcceptor::PrintTicket(layout, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14,
                                               s15);
        return accept;
    }
    int TicketPrintOutcome() override { return driver ? TMoneyAcceptor::TicketPrintOutcome() : outcome; }
};

// The console as the page sees it: shown or hidden.
class ConsoleModule : public velmo::TAppGuiModule {
public:
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

struct SASPage : TPagesFixture {
    RecordingPrinter printer;
    std::unique_ptr<TSASConfigPanel> page;
    std::vector<std::string> commands;

    void SetUp() override {
        TPagesFixture::SetUp();
        modules["MoneyAcceptor1"] = static_cast<TMoneyAcceptor*>(&printer);
        TSASConfigPanel::ConsoleCommand = [this](velmo::TAppGuiModule*, const std::string& line) {
            commands.push_back(line);
        };
        TPanelBase::ResetModuleStatics();
        page.reset(new TSASConfigPanel(&top, 0, 0, 820, 710));
    }
    void TearDown() override {
        TSASConfigPanel::ConsoleCommand = nullptr;
        if (page)
            top.remove(page.get());
        page.reset();
        velmo::ResetNowSource();
        TPagesFixture::TearDown();
    }
    void Frame() { page->logic(); }
    // Steps a chooser as its arrows would (shown for the moment: a hidden one ignores them).
    void Choose(TParamSlideValue* c, const std::string& value) {
        const bool shown = c->isVisible();
        c->setVisible(true);
        for (size_t i = 0; i < c->Values.size() && c->GetstrValue() != value; ++i)
            c->action("btnBlack", nullptr);
        c->setVisible(shown);
        ASSERT_EQ(value, c->GetstrValue());
    }
    void TicketsOn() {
        Choose(page->pSASEnabledSelect, "2101248");
        Choose(page->pTicketValidationSelect, "1");
    }
};

}  // namespace

TEST_F(SASPage, EachSettingLivesInItsStationOrTableRow) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"ONLINE_SYSTEM_TYPE", kTableIP},
        {"ONLINE_SYSTEM_ADDRESS", kStationIP},
        {"AFT_ASSET_NUMBER", kStationIP},
        {"SERIAL_NUMBER", kStationIP},
        {"AFT_SUPPORTED", kTableIP},
        {"AFT_INHOUSE_ENABLED", kTableIP},
        {"AFT_BONUS_ENABLED", kTableIP},
        {"AFT_RESTRICTED_ENABLED", kTableIP},
        {"AFT_IN_LIMIT", kTableIP},
        {"AFT_MAX_PAY_OUT", kTableIP},
        {"TICKET_REDEMPTION", kTableIP},
        {"TICKET_VALIDATION", kTableIP},
        {"TICKET_VALIDATION_TYPE", kTableIP},
        {"TICKET_PROMO_REDEMPTION", kTableIP},
        {"TICKET_PROMO_PRINT", kTableIP},
        {"TICKET_EXPIRATION", kTableIP},
        {"TICKET_PRINT_HANDPAY_RECEIPT", kTableIP},
        {"TICKET_LOCATION", kTableIP},
        {"TICKET_ADDRESS_1", kTableIP},
        {"TICKET_ADDRESS_2", kTableIP},
        {"TICKET_IN_LIMIT", kTableIP},
        {"TICKET_OUT_LIMIT", kTableIP},
        {"TICKET_UPDATE_TEMPLATES", kTableIP},
    };
    EXPECT_EQ(rows, Rows(*page));
    EXPECT_EQ((std::vector<int>{1, 5, 10, 15, 20, 30, 60, 120, 150, 180}), Ids(page->pExpirationSelect));
    EXPECT_EQ((std::vector<TSeen>{{"ENHANCED", "ENHANCED", 0}, {"SYSTEM", "SYSTEM", 1}}),
              Choices(page->pValidationTypeSelect));

    // SAS on is stored by id (the online system's type), the rest by value.
    page->Show();
    Choose(page->pSASEnabledSelect, "2101248");
    Choose(page->pAFTEnabledSelect, "1");
    Choose(page->pValidationTypeSelect, "SYSTEM");
    Choose(page->pExpirationSelect, "60");
    Type(page->pAssetNumberEdit, "A-17");
    Type(page->pSASAddressEdit, "12");
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ("2101248", Stored(kTableIP, "ONLINE_SYSTEM_TYPE"));
    EXPECT_EQ("2101248", Stored(kTableIP, "ONLINE_SYSTEM_TYPE", "STR_VALUE"));
    EXPECT_EQ("1", Stored(kTableIP, "AFT_SUPPORTED"));
    EXPECT_EQ("SYSTEM", Stored(kTableIP, "TICKET_VALIDATION_TYPE", "STR_VALUE"));
    EXPECT_EQ("60", Stored(kTableIP, "TICKET_EXPIRATION", "STR_VALUE"));
    EXPECT_EQ("A-17", Stored(kStationIP, "AFT_ASSET_NUMBER", "STR_VALUE"));
    EXPECT_EQ("<none>", Stored(kTableIP, "AFT_ASSET_NUMBER"));
    EXPECT_EQ("12", Stored(kStationIP, "ONLINE_SYSTEM_ADDRESS"));
    EXPECT_EQ(0, page->pSASAddressEdit->pParam->Modified());

    // The address field keeps digits only (its type); the asset number takes any text.
    EXPECT_EQ(0, page->pSASAddressEdit->StringType);
    EXPECT_NE(0, page->pAssetNumberEdit->StringType);
}

TEST_F(SASPage, OnlyTheSettingsThatApplyAreOffered) {
    page->Show();
    using W = gcn::Widget*;
    // Rows that depend on the choices, in the order of the cases' columns.
    const std::vector<W> rows = {
        page->pAFTEnabledSelect,      page->pSASStatusLabel,          page->pAFTInHouseSelect,
        page->pAFTOutLimitEdit,       page->pSASAddressEdit,          page->pTicketValidationSelect,
        page->pValidationTypeSelect,  page->pPromoRedemptionSelect,   page->pExpirationSelect,
        page->pHandpayReceiptSelect,  page->pRefreshValidationButton, page->pTicketTitleEdit,
        page->pUpdateTemplatesSelect, page->pClearQueueButton};
    struct Case {
        const char *sas, *aft, *redemption, *validation, *type;
        const char* shown;  // one letter per row above
    };
    const Case cases[] = {
        {"0", "1", "1", "1", "ENHANCED", "nnnnnnnnnnnnnn"},
        {"2101248", "0", "0", "0", "ENHANCED", "yynnyynnnnnnnn"},
        {"2101248", "1", "0", "0", "ENHANCED", "yyyyyynnnnnnnn"},
        {"2101248", "0", "1", "0", "ENHANCED", "yynnyynynnnnnn"},
        {"2101248", "0", "0", "1", "SYSTEM", "yynnyyynynnyyy"},
        {"2101248", "0", "0", "1", "ENHANCED", "yynnyyynyyyyyy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sas) + c.aft + c.redemption + c.validation + c.type);
        Choose(page->pSASEnabledSelect, c.sas);
        Choose(page->pAFTEnabledSelect, c.aft);
        Choose(page->pTicketRedemptionSelect, c.redemption);
        Choose(page->pTicketValidationSelect, c.validation);
        Choose(page->pValidationTypeSelect, c.type);
        Frame();
        std::string seen, captions;
        for (W w : rows) {
            seen += w->isVisible() ? 'y' : 'n';
            gcn::Widget* caption = nullptr;
            if (auto* sel = dynamic_cast<TParamSlideValue*>(w))
                caption = sel->pCaptionLabel;
            else if (auto* f = dynamic_cast<TDBEdit*>(w))
                caption = f->pCaptionLabel;
            captions += caption ? (caption->isVisible() ? 'y' : 'n') : (w->isVisible() ? 'y' : 'n');
        }
        EXPECT_EQ(c.shown, seen);
        EXPECT_EQ(c.shown, captions);  // a caption goes with its editor
        // Never hidden: the selector itself and the console keys; the print keys follow the printer.
        EXPECT_TRUE(page->pSASEnabledSelect->isVisible());
        EXPECT_TRUE(page->Key("btn20")->isVisible());
        EXPECT_TRUE(page->pPrintTestButton->isVisible());
    }
    printer.connected = false;
    Frame();
    EXPECT_FALSE(page->pPrintTestButton->isVisible());
    EXPECT_FALSE(page->pPrintLastButton->isVisible());
    EXPECT_FALSE(page->pPrinterStatusLabel->isVisible());
}

TEST_F(SASPage, TheExpirationFollowsTheHostUntilTheOperatorMovesIt) {
    app->SetParam("", "TICKET_EXPIRATION", "60", false);
    page->Show();
    TicketsOn();
    Frame();
    EXPECT_EQ(60, page->pExpirationSelect->GetintValue());
    EXPECT_TRUE(page->pExpirationSelect->isEnabled());

    // The host's expiration is added once and locks the selector.
    app->SetParam("", "EXPIRATION_7B", "7", false);
    Frame();
    EXPECT_EQ("7 days", page->pExpirationSelect->CurrentChoice()->Caption);
    EXPECT_FALSE(page->pExpirationSelect->isEnabled());
    page->Hide();
    page->Show();
    Frame();
    EXPECT_EQ(11u, page->pExpirationSelect->Values.size());
    EXPECT_EQ(0, page->pExpirationSelect->pParam->Modified());  // showing writes nothing
}

// No expiration known: the selector says "Not set", never "0 days"; once one
// is stored it shows that.
TEST_F(SASPage, AnUnknownExpirationReadsAsNotSet) {
    for (const char* stored : {"0", ""}) {
        SCOPED_TRACE(std::string("TICKET_EXPIRATION '") + stored + "'");
        app->SetParam("", "TICKET_EXPIRATION", stored, false);
        page->Hide();
        page->Show();
        TicketsOn();
        Frame();
        ASSERT_NE(nullptr, page->pExpirationSelect->CurrentChoice());
        EXPECT_EQ("Not set", page->pExpirationSelect->CurrentChoice()->Caption);
        EXPECT_EQ(0, page->pExpirationSelect->pParam->Modified());
    }
    app->SetParam("", "TICKET_EXPIRATION", "20", false);
    Frame();
    EXPECT_EQ("20 days", page->pExpirationSelect->CurrentChoice()->Caption);
}

TEST_F(SASPage, AnOperatorsChoiceOfExpirationStands) {
    app->SetParam("", "TICKET_EXPIRATION", "30", false);
    page->Show();
    TicketsOn();
    Frame();
    page->pExpirationSelect->action("btnBlack", nullptr);  // 60 days
    app->SetParam("", "TICKET_EXPIRATION", "120", false);
    Frame();
    EXPECT_EQ(60, page->pExpirationSelect->GetintValue());
}

TEST_F(SASPage, TicketTextsFollowTheTerminalExceptWhileTyped) {
    app->SetParam("", "TICKET_LOCATION", "Casino Nord", false);
    app->SetParam("", "TICKET_ADDRESS_1", "Main street 1", false);
    page->Show();
    Frame();
    EXPECT_EQ("Casino Nord", page->pTicketTitleEdit->getText());
    EXPECT_EQ("Main street 1", page->pTicketAddress1Edit->getText());
    EXPECT_EQ("", page->pTicketAddress2Edit->getText());

    Type(page->pTicketTitleEdit, "Casino S");
    app->SetParam("", "TICKET_LOCATION", "From host", false);
    app->SetParam("", "TICKET_ADDRESS_1", "Host street", false);
    Frame();
    EXPECT_EQ("Casino S", page->pTicketTitleEdit->getText());
    EXPECT_EQ("Host street", page->pTicketAddress1Edit->getText());
}

// A title saved on the page is what the page shows when opened again, and
// what the terminal prints.
TEST_F(SASPage, ASavedTicketTitleComesBackWhenThePageIsOpenedAgain) {
    app->SetParam("", "TICKET_LOCATION", "", false);  // the terminal's title, emptied by the host
    page->Show();
    TicketsOn();
    Frame();
    Type(page->pTicketTitleEdit, "Worl");
    EXPECT_EQ(0, page->Save());
    EXPECT_EQ("Worl", Stored(kTableIP, "TICKET_LOCATION", "STR_VALUE"));
    page->Hide();
    page->Show();
    Frame();
    EXPECT_EQ("Worl", page->pTicketTitleEdit->getText());
    Frame();  // and on the next frames
    EXPECT_EQ("Worl", page->pTicketTitleEdit->getText());
    EXPECT_EQ("Worl", app->GetParam("", "TICKET_LOCATION", false)->AsString());
    // An address line not touched keeps the terminal's text.
    EXPECT_EQ("", page->pTicketAddress2Edit->getText());
}

TEST_F(SASPage, ThePrinterLineReadsTheFirstRuleThatApplies) {
    using S = TSASConfigPanel::TPrinterState;
    auto state = [](bool ready, bool low, bool head, bool chassis, bool loaded, bool jam) {
        S s;
        s.connected = true;
        s.ready = ready;
        s.low = low;
        s.headUp = head;
        s.chassisOpen = chassis;
        s.paperLoaded = loaded;
        s.jam = jam;
        return s;
    };
    struct Case {
        S s;
        const char* line;
    };
    const Case cases[] = {
        {state(true, false, false, false, true, false), "Printer Ready"},
        {state(true, true, true, false, true, false), "Printer warning: Ticket LOW"},
        {state(false, true, true, false, false, false), "Printer error: Head is UP"},
        {state(false, false, false, true, true, true), "Printer error: Chasis is OPEN"},
        {state(false, false, false, false, true, true), "Printer error: Paper JAM!"},
        {state(false, false, false, false, true, false), "previous"},
        {state(false, true, false, false, false, false), "Printer error: Paper OUT"},
        {state(false, false, false, false, false, false), "Printer error: Paper not loaded"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, TSASConfigPanel::PrinterLine(c.s, "previous"));

    // A configured printer of no known type reads as ready.
    page->Show();
    Frame();
    EXPECT_EQ("Printer Ready", page->pPrinterStatusLabel->getCaption());

    // The printer's line lost: the page says so, whatever it said before.
    printer.TicketStatusText = "COM ERROR";
    Frame();
    EXPECT_EQ("Printer error: COM ERROR", page->pPrinterStatusLabel->getCaption());
    printer.TicketStatusText = "Ready";
    Frame();
    EXPECT_EQ("Printer Ready", page->pPrinterStatusLabel->getCaption());
}

TEST_F(SASPage, TheTestTicketCarriesItsFifteenFields) {
    setenv("TZ", "UTC", 1);
    tzset();
    velmo::SetNowSource([] { return static_cast<time_t>(2100000000); });
    page->Show();
    Frame();
    printer.outcome = printercommon::kJobUnderWay;
    page->action("btn24", nullptr);
    ASSERT_EQ(1u, printer.jobs.size());
    EXPECT_EQ((std::vector<std::string>{"0", "010123456789098769", "DEMO TICKET", "Ticket Address 1",
                                        "Ticket Address 2", "VOID  DEMO  VOID", "VOID 00000 EUR", "", "2036-07-18",
                                        "13:20", "Test ticket", "15 days", "Gamble or die.", "010123456789098769",
                                        "VALIDATION", "Ticket void after"}),
              printer.jobs[0]);
    // The box tells how the print ended once the printer's job ends.
    EXPECT_EQ((std::vector<std::string>{"Printing TEST ticket", "010123456789098769", "Printing..."}), Box());
    Frame();
    EXPECT_EQ((std::vector<std::string>{"Printing TEST ticket", "010123456789098769", "Printing..."}), Box());
    struct End {
        int outcome;
        std::vector<std::string> box;
    } ends[] = {
        {printercommon::kJobPrinted, {"Printing TEST ticket", "010123456789098769", "TAKE TICKET"}},
        {printercommon::kJobNotRecorded,
         {"Printing TEST ticket", "ERROR!!!", "Not printed: the database did not answer"}},
        {printercommon::kJobFailed, {"Printing TEST ticket", "ERROR!!!", "Is printer connected? Is paper loaded?"}},
        {printercommon::kJobNone, {"Printing TEST ticket", "ERROR!!!", "Is driver running?"}},
    };
    for (const End& e : ends) {
        if (e.outcome != ends[0].outcome) {
            printer.outcome = printercommon::kJobUnderWay;
            page->action("btn24", nullptr);
            Frame();
        }
        printer.outcome = e.outcome;
        Frame();
        EXPECT_EQ(e.box, Box()) << e.outcome;
    }

    printer.accept = false;
    page->action("btn24", nullptr);
    EXPECT_EQ((std::vector<std::string>{"Printing TEST ticket", "ERROR!!!", "Is printer connected? Is paper loaded?"}),
              Box());
    // Without a driver the last ticket cannot be printed again.
    page->action("btn25", nullptr);
    EXPECT_EQ((std::vector<std::string>{"Printing LAST ticket", "ERROR!!!", "Is driver running?"}), Box());

    // A hidden key does nothing at all.
    printer.connected = false;
    Frame();
    const size_t jobs = printer.jobs.size();
    page->action("btn24", nullptr);
    EXPECT_EQ(jobs, printer.jobs.size());
}

// The database does not answer while the test ticket is to be stored as the
// ticket sent: the printer gets nothing, the box says that the print failed,
// and the record is not stored for the unsent ticket when the database answers.
TEST_F(SASPage, TestTicketThatCannotBeRecordedIsNotPrintedAndTheBoxSaysSo) {
    simdev::TGen2Sim sim;
    ASSERT_TRUE(sim.Start());
    printer.hTicketPrinter = gen2drv::Init(sim.Path().c_str(), 9600, false, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(nullptr, printer.hTicketPrinter);
    printer.TicketPrinterType = money::PRINTER_GEN2;
    printer.driver = true;
    auto until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            app->Poll();
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return gen2drv::IsPrinterReady(printer.hTicketPrinter) == 1; }));
    page->Show();
    Frame();
    app->silent = true;
    page->action("btn24", nullptr);
    EXPECT_EQ((std::vector<std::string>{"Printing TEST ticket", "010123456789098769", "Printing..."}), Box());
    ASSERT_TRUE(until([&] { return app->StorePending("TICKET_PRINT_TRY"); }));  // the driver records the ticket
    velmo::FakeClock clock(velmo::GetTicks());
    clock.Install();  // the store's bound and the job's time run out at once
    EXPECT_TRUE(until([&] { return Box()[2] != "Printing..."; }));
    EXPECT_EQ((std::vector<std::string>{"Printing TEST ticket", "ERROR!!!", "Not printed: the database did not answer"}),
              Box());
    EXPECT_TRUE(sim.Prints().empty());

    app->silent = false;
    EXPECT_TRUE(until([&] { return app->StoreQueued(); }));
    for (const auto& row : app->stored)
        EXPECT_FALSE(row[1] == "TICKET_PRINT_TRY" && row[2] == "010123456789098769") << "stored for a ticket never sent";
    printer.Unload();
}

TEST_F(SASPage, QueueAndValidationFlagAreClearedOnlyWhileOffered) {
    app->SetParam("", "TICKETS_TO_PRINT", "1#2#", false);
    app->SetParam("", "TICKET_REC_TO_PRINT", "4", false);
    app->SetParam("", "VALIDATION_CONF_SET", "1", false);
    page->Show();
    Frame();  // SAS off: neither key is offered
    page->action("btn26", nullptr);
    page->action("btn27", nullptr);
    EXPECT_EQ("1#2#", app->GetParam("", "TICKETS_TO_PRINT", false)->AsString());
    EXPECT_EQ("1", app->GetParam("", "VALIDATION_CONF_SET", false)->AsString());

    TicketsOn();
    Choose(page->pValidationTypeSelect, "ENHANCED");
    Frame();
    page->action("btn26", nullptr);
    EXPECT_EQ((std::vector<std::string>{"", "Print QUEUE cleared.", ""}), Box());
    page->action("btn27", nullptr);
    EXPECT_EQ(" - CONFIRMATION - ", Box()[0]);
    EXPECT_EQ("", app->GetParam("", "TICKETS_TO_PRINT", false)->AsString());
    EXPECT_EQ("", app->GetParam("", "TICKET_REC_TO_PRINT", false)->AsString());
    EXPECT_EQ("0", app->GetParam("", "VALIDATION_CONF_SET", false)->AsString());
    app->Poll();  // stored for this station in the framework turn
    EXPECT_EQ((std::vector<std::vector<std::string>>{
                  {"", "TICKET_REC_TO_PRINT", ""}, {"", "TICKETS_TO_PRINT", ""}, {"", "VALIDATION_CONF_SET", "0"}}),
              app->stored);
}

TEST_F(SASPage, TraceKeysShowTheConsoleAndSwitchTheTrace) {
    auto* console = new ConsoleModule();
    console->Init(app, "GUIConsole1", nullptr);
    page->Show();
    page->action("btn22", nullptr);
    EXPECT_TRUE(console->Visible);
    page->action("btn23", nullptr);
    EXPECT_FALSE(console->Visible);
    page->action("btn20", nullptr);
    EXPECT_TRUE(console->Visible);
    page->action("btn21", nullptr);
    EXPECT_FALSE(console->Visible);
    EXPECT_EQ((std::vector<std::string>{"sas rxtx 1", "sas rxtx 0"}), commands);

    page->Hide();
    page->action("btn20", nullptr);  // a hidden page takes no key
    EXPECT_FALSE(console->Visible);
}

TEST_F(SASPage, TheLinkLineShowsTheSASModulesState) {
    page->Show();
    Choose(page->pSASEnabledSelect, "2101248");
    Frame();
    EXPECT_EQ("SAS Disabled", page->pSASStatusLabel->getCaption());
    (new TSASModule())->Init(app, "SAS1", nullptr);  // never opened: no channel
    Frame();
    EXPECT_EQ("not loaded", page->pSASStatusLabel->getCaption());
}

// PAY stores the edited values for the whole table and drops the station's
// own row of a value it moved there; the station's other rows (its identity)
// stay. With nothing edited nothing is stored or dropped, and the box says so.
TEST_F(SASPage, PayMovesOnlyTheEditedStationValuesToTheTable) {
    Row(kStationIP, "SERIAL_NUMBER", "0", "DEMO-1");
    Row(kStationIP, "ONLINE_SYSTEM_ADDRESS", "42", "42");
    Row(kStationIP, "AFT_ASSET_NUMBER", "777", "777");
    page->Show();
    page->action("btnPay", nullptr);
    EXPECT_EQ((std::vector<std::string>{"NOTHING SAVED:", "no value was changed;", "the station's own rows are kept."}),
              Box());
    EXPECT_EQ("DEMO-1", Stored(kStationIP, "SERIAL_NUMBER", "STR_VALUE"));
    EXPECT_EQ("42", Stored(kStationIP, "ONLINE_SYSTEM_ADDRESS"));
    EXPECT_EQ("777", Stored(kStationIP, "AFT_ASSET_NUMBER", "STR_VALUE"));

    Type(page->pSASAddressEdit, "5");
    Choose(page->pAFTEnabledSelect, "1");
    page->action("btnPay", nullptr);
    EXPECT_EQ("5", Stored(kTableIP, "ONLINE_SYSTEM_ADDRESS"));
    EXPECT_EQ("1", Stored(kTableIP, "AFT_SUPPORTED"));
    EXPECT_EQ("<none>", Stored(kStationIP, "ONLINE_SYSTEM_ADDRESS"));
    EXPECT_EQ("DEMO-1", Stored(kStationIP, "SERIAL_NUMBER", "STR_VALUE"));
    EXPECT_EQ("777", Stored(kStationIP, "AFT_ASSET_NUMBER", "STR_VALUE"));
    EXPECT_EQ("<none>", Stored(kTableIP, "SERIAL_NUMBER"));
    EXPECT_EQ(kStationIP, page->pSASAddressEdit->pParam->ClientKey);
    EXPECT_EQ("5", page->pSASAddressEdit->getText());  // read again: now the table's row
    EXPECT_EQ("DEMO-1", page->pSerialNumberEdit->getText());
    EXPECT_EQ("1", page->pAFTEnabledSelect->GetstrValue());
    EXPECT_EQ("You must restart ALL the playboards", Box()[1]);
}

// The queue's and the validation flag's clearing is the terminal's at once;
// while the database has not answered its store, the box says so (and the
// log), and once it is stored the page tells it done.
TEST_F(SASPage, AClearingWhoseStoreGotNoAnswerIsToldNotKnownUntilStored) {
    app->SetParam("", "TICKETS_TO_PRINT", "1#2#", false);
    app->SetParam("", "VALIDATION_CONF_SET", "1", false);
    page->Show();
    TicketsOn();
    Choose(page->pValidationTypeSelect, "ENHANCED");
    Frame();
    struct Case {
        const char* key;
        std::vector<std::string> done;
        const char* notYet;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"btn26", {"", "Print QUEUE cleared.", ""}, "Print QUEUE cleared here", "TICKETS_TO_PRINT", ""},
        {"btn27",
         {" - CONFIRMATION - ", "TITO Enhanced validation parameters were cleared.",
          "New parameters will be fetched automaticaly from host."},
         "Validation cleared here",
         "VALIDATION_CONF_SET",
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        app->stored.clear();
        app->silent = true;
        page->action(c.key, nullptr);
        EXPECT_EQ((std::vector<std::string>{"NOT KNOWN YET:", std::string(c.notYet) + ": the database did not answer",
                                            "It is stored when the database answers."}),
                  Box());
        EXPECT_EQ(c.value, app->GetParam("", c.name, false)->AsString());  // the terminal's at once
        Frame();
        EXPECT_EQ("NOT KNOWN YET:", Box()[0]);
        EXPECT_TRUE(app->stored.empty());

        app->silent = false;
        for (int i = 0; i < 100 && !app->StoreQueued(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the store's retry
        Frame();
        EXPECT_EQ(c.done, Box());
        bool seen = false;
        for (const auto& st : app->stored)
            seen = seen || (st[1] == c.name && st[2] == c.value);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(page->PendingStores.empty());
    }
    // Stored at once: the box says done at once.
    page->action("btn26", nullptr);
    EXPECT_EQ((std::vector<std::string>{"", "Print QUEUE cleared.", ""}), Box());

    app->TLogManager::Poll();
    std::string log;
    for (std::string l = app->PopLogHistory(); !l.empty(); l = app->PopLogHistory())
        log += l + "\n";
    EXPECT_NE(std::string::npos, log.find("SAS setup: the print queue's clearing is not stored yet")) << log;
    EXPECT_NE(std::string::npos, log.find("SAS setup: the print queue's clearing is stored now.")) << log;
}

TEST_F(SASPage, TheLinkLineFollowsAHostOnTheLine) {
    sashost::TRig rig(1);
    ASSERT_TRUE(rig.Ok());
    page->Show();
    Choose(page->pSASEnabledSelect, "2101248");
    ASSERT_EQ(0, rig.Open());
    Frame();
    EXPECT_EQ("communication lost", page->pSASStatusLabel->getCaption());
    ASSERT_TRUE(rig.BringUp());
    Frame();
    EXPECT_EQ("communication ok", page->pSASStatusLabel->getCaption());
}
