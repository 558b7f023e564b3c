// The SAS, AFT and ticketing setup page: the link's settings, the state of
// the link and of the ticket printer, and the console, trace, ticket and
// queue commands.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/setup/SetupBase.h"

class TSASModuleIF;

namespace velmo {
class TAppGuiModule;
}

class TSASConfigPanel : public TSetupBase {
public:
    // The device type number of the SAS online system ("SAS Enabled" YES).
    static const int SASOnlineType = 0x201000;

    TDBEdit* pSerialNumberEdit = nullptr;
    TDBEdit* pSASAddressEdit = nullptr;
    TDBEdit* pAssetNumberEdit = nullptr;
    TSASModuleIF* pSASModule = nullptr;
    TStyleLabel* pSASStatusLabel = nullptr;
    TParamSlideValue* pSASEnabledSelect = nullptr;
    TParamSlideValue* pAFTEnabledSelect = nullptr;
    TParamSlideValue* pAFTInHouseSelect = nullptr;
    TParamSlideValue* pAFTBonusSelect = nullptr;
    TParamSlideValue* pAFTRestrictedSelect = nullptr;
    TParamSlideValue* pTicketRedemptionSelect = nullptr;
    TParamSlideValue* pTicketValidationSelect = nullptr;
    TParamSlideValue* pValidationTypeSelect = nullptr;
    TParamSlideValue* pPromoRedemptionSelect = nullptr;
    TParamSlideValue* pPromoPrintSelect = nullptr;
    TParamSlideValue* pExpirationSelect = nullptr;
    TParamSlideValue* pHandpayReceiptSelect = nullptr;
    TParamSlideValue* pUpdateTemplatesSelect = nullptr;
    TDBEdit* pAFTInLimitEdit = nullptr;
    TDBEdit* pAFTOutLimitEdit = nullptr;
    TDBEdit* pTicketTitleEdit = nullptr;
    TDBEdit* pTicketAddress1Edit = nullptr;
    TDBEdit* pTicketAddress2Edit = nullptr;
    TDBEdit* pTicketInLimitEdit = nullptr;
    TDBEdit* pTicketOutLimitEdit = nullptr;
    TStyleButton2* pPrintTestButton = nullptr;
    TStyleButton2* pClearQueueButton = nullptr;
    TStyleButton2* pPrintLastButton = nullptr;
    TStyleLabel* pPrinterStatusLabel = nullptr;
    TStyleButton2* pRefreshValidationButton = nullptr;

    // What the printer reports, as the status line reads it.
    struct TPrinterState {
        bool connected = false, ready = false, low = false, headUp = false, chassisOpen = false, paperLoaded = true,
             jam = false;
        bool comError = false;  // the printer does not answer its driver
    };
    // The printer line for a state; `last` when the state changes nothing.
    static std::string PrinterLine(const TPrinterState& s, const std::string& last);

    // The shell's console: runs one command line in it (the trace commands
    // "sas rxtx 1" and "sas rxtx 0" among them). Unset: the commands are lost.
    static std::function<void(velmo::TAppGuiModule* console, const std::string& line)> ConsoleCommand;

    TSASConfigPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TSASConfigPanel() override;

    int OnShow() override;
    int OnHide() override { return 0; }
    void logic() override;
    using TSetupBase::action;
    void action(const std::string& eventName, gcn::Widget* widget) override;

    // The fifteen texts of the test ticket at this moment (date and time local).
    static std::vector<std::string> TestTicket();

    // A command's values set in the terminal whose store the database has
    // not answered yet: kept in the parameter manager's queue, and told done
    // once stored.
    struct TPendingStore {
        unsigned long mark;  // the parameter manager's store mark after the values were set
        std::string done[3];
        int ms;
        std::string what;
    };
    std::vector<TPendingStore> PendingStores;
    // The test ticket is with the printer: the box tells its end.
    bool TestPrintUnderWay = false;
    static const int kTestPrintBoxMs = 30000;  // the box while it prints, longer than any print

protected:
    // The ticket texts saved are the terminal's at once: its tickets print
    // them and the page, which shows the terminal's texts, reads them back.
    std::string BeforeSaveData() override;
    void AfterSaveData() override;

private:
    std::vector<std::pair<std::string, std::string>> SavedTicketTexts;  // key, text being saved
    // Stores what a command set now, and shows `done` once it is stored.
    void StoreCommand(const std::string& what, const std::string& done1, const std::string& done2,
                      const std::string& done3, int ms, const std::string& notYet);
    void FollowPendingStores();
    void FollowTestPrint();
    TPrinterState ReadPrinter() const;
    void UpdateVisibility();
    void MirrorTicketTexts();
    void FollowExpiration();
    void SaveForAllStations();
    void Console(bool show, const char* command);
    void PrintTest();
    void PrintLast();
    void ClearQueue();
    void RefreshValidation();
    void Message(const std::string& a, const std::string& b, const std::string& c, int ms);
    std::unique_ptr<gcn::Font> pSmallFont;  // captions and key captions (none without the font file)
};
