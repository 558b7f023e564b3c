// Setup menu: header, headings, keys by rights, the pages it builds and how
// it opens them (deferred behind "Please wait..." or at once), touch
// calibration, door openers and the assistance calls.
#include "gui/setup/SetupPanel.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "framework/TaskMan.h"
#include "gui/comp/GuiBridge.h"
#include "gui/dbwidgets/DBParam.h"
#include "gui/setup/BonusSpinConfigPanel.h"
#include "gui/setup/CreditLogPanel.h"
#include "gui/setup/CylinderControl.h"
#include "gui/setup/EventLogPanel.h"
#include "gui/setup/GPRSConfig.h"
#include "gui/setup/GameConfig.h"
#include "gui/setup/GamesLogPanel.h"
#include "gui/setup/JackpotConfigPanel.h"
#include "gui/setup/KeyProgramm.h"
#include "gui/setup/MachineConfig.h"
#include "gui/setup/MoneyLogPanel.h"
#include "gui/setup/OperatorLog.h"
#include "gui/setup/PBTotalLogPanel.h"
#include "gui/setup/PageServices.h"
#include "gui/setup/ParamLogPanel.h"
#include "gui/setup/PlayBoardConfig.h"
#include "gui/setup/RouletteLogPanel.h"
#include "gui/setup/SASConfigPanel.h"
#include "gui/setup/SASLog.h"
#include "gui/setup/StatisticsPanel.h"
#include "gui/setup/TicketsLog.h"
#include "link/zqclientdrv.h"

// A deferred opening: shows the page when due, but only while the menu that
// queued it is still open (a page never opens inside a closed menu).
class TDeferredShow : public velmo::TTimedTaskHandler {
public:
    // pMenu becomes null once the task is forgotten, and that null is what makes execute do
    // nothing.
    TSetupPanel* pMenu;
    TPanelBase* pPage;
    TDeferredShow(TSetupPanel* menu, TPanelBase* page)
        : velmo::TTimedTaskHandler(TSetupPanel::kDeferMs, velmo::EXECUTE_ONCE), pMenu(menu), pPage(page) {}
    // Leaving Pending on destruction keeps the menu from holding a pointer to a deleted task.
    ~TDeferredShow() override { Forget(); }
    // Removes this task from the menu's Pending and drops the menu pointer. A second call returns
    // at once because pMenu is already null.
    void Forget() {
        if (!pMenu)
            return;
        auto& v = pMenu->Pending;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == this) {
                v.erase(v.begin() + static_cast<long>(i));
                break;
            }
        pMenu = nullptr;
    }
    // The menu is copied before Forget clears pMenu, so Pending shrinks as the task runs. The page
    // is then opened only if the task is still enabled (the menu destructor clears Enabled) and
    // has a page.
    void execute(void*) override {
        TSetupPanel* menu = pMenu;
        Forget();
        if (!menu || !Enabled || !pPage)
            return;
        if (menu->isVisible())
            pPage->Show();
        else
            std::printf("Page not opened: the setup menu was closed\n");
    }
};

namespace {
const gcn::Color kWhite(0xFFFFFF);
}

// The fields are id, board name, message id, caption, big, x, y, right, action and actsHidden. The
// rows are grouped so that the constructor's ranges 0-6, 6-10, 10-18 and 18-26 fall under the
// logs, credit logs, setup and misc headings. Keys, Key() and action rely on this row order.
// "btn22" has right -1, so it is never shown.
const TSetupPanel::TKey TSetupPanel::kKeys[] = {
    {"btn3", "[ 3 ]", 682, "General", false, 90, 90, 15, kLog, false},
    {"btn6", "[ 6 ]", 683, "Param`s", false, 198, 90, 16, kLog, false},
    {"btn9", "[ 9 ]", 684, "Games", false, 306, 90, 17, kLog, false},
    {"btn12", "[ 12 ]", 679, "Ticket&Bill", false, 414, 90, 15, kLog, true},
    {"btn15", "[ 15 ]", 680, "Attendant", false, 522, 90, 15, kLog, true},
    {"btn18", "[ 18 ]", 681, "SAS", false, 630, 90, 26, kLog, true},
    {"btn2", "[ 2 ]", 616, "PB Credits", true, 90, 190, 18, kLog, false},
    {"btn5", "[ 5 ]", 617, "PB Money", true, 250, 190, 19, kLog, false},
    {"btn8", "[ 8 ]", 618, "PB Totals", true, 410, 190, 20, kLog, false},
    {"btn11", "[ 11 ]", 619, "Totals", true, 570, 190, 21, kLog, false},
    {"btn1", "[ 1 ]", 620, "PB Setup", true, 90, 290, 22, kDirect, false},
    {"btn4", "[ 4 ]", 621, "Roulette Setup", true, 250, 290, 23, kDirect, false},
    {"btn7", "[ 7 ]", 622, "Game Setup", true, 410, 290, 24, kDirect, false},
    {"btn10", "[ 10 ]", 662, "Master Config", true, 570, 290, 25, kDeferred, false},
    {"btn13", "[ 13 ]", 670, "SAS Config", true, 90, 390, 26, kDirect, false},
    {"btn16", "[ 16 ]", 672, "Touch Calibration", true, 250, 390, 27, kCalibrate, false},
    {"btn19", "[ 19 ]", 674, "Jackpot Config", true, 410, 390, 28, kDirect, false},
    {"btn22", "[ 22 ]", 678, "Bonus Spin Config", true, 570, 390, -1, kDirect, false},
    {"btn14", "[ 14 ]", 626, "Key program", true, 90, 490, 29, kDirect, false},
    {"btn20", "[ 20 ]", 623, "Game Control", true, 410, 490, 32, kDirect, false},
    {"btn23", "[ 23 ]", 624, "Statistics", true, 570, 490, 33, kDeferred, false},
    {"btnClear", "[ CLR ]", 608, "Exit", false, 12, 648, 0, kExit, false},
    {"btnHelp", "[ Help ]", 671, "Assitance1", false, 180, 648, 34, kAssist1, true},
    {"btnPay", "[ Pay ]", 673, "Assitance2", false, 260, 648, 35, kAssist2, true},
    {"btnSeries58", "[S.Series]", 0, "Small Door", false, 12, 555, 32, kSmallDoor, false},
    {"btnBigSeries", "[B.Series]", 0, "Big Door", false, 92, 555, 32, kBigDoor, false},
};
// There are 26 rows.
const size_t TSetupPanel::kKeyCount = sizeof(TSetupPanel::kKeys) / sizeof(TSetupPanel::kKeys[0]);

// An id with no translation, or an empty one, gives the fallback text.
std::string TSetupPanel::Text(int id, const std::string& fallback) const {
    const std::string t = guicomp::LangText(pLangMessages, id, fallback, -1);
    return t.empty() ? fallback : t;
}

// Each page covers the whole menu area at 0,0, is owned by the menu and stays hidden until a key
// opens it. A failure is logged and yields null, and PageOf then hands that null to Defer or the
// direct opening, which both skip it.
template <class T>
T* TSetupPanel::Build(const char* name) {
    // A page that cannot be built (its font missing) leaves its key without a page.
    try {
        T* page = new T(this, 0, 0, W, H);
        Own(page);
        page->setVisible(false);
        return page;
    } catch (const std::exception& e) {
        std::printf("Setup menu: page %s not built (%s)\n", name, e.what());
    } catch (...) {
        std::printf("Setup menu: page %s not built\n", name);
    }
    return nullptr;
}

// Reads one named parameter for the given client key through the shared DBPilot connection. It
// returns the string value, which is empty when nothing was read.
static std::string ParamOf(const std::string& clientKey, const std::string& name) {
    TDBParam p(name, TPanelBase::DBPilot);
    p.Read(clientKey, 11);
    return p.StrValue;
}

TSetupPanel::TSetupPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TMenuPanelBase(parent, x, y, w, h), W(w), H(h) {
    // The placeholder serial is replaced on every OnShow.
    pSerialLabel = AddLabel("Serial number: XXXXXX", 480, 665, 350, 54, kWhite);
    // An unset MASTER_IP reads with an empty key. The version is fetched once, here, and shows
    // "ERROR FETCHING" when empty.
    const char* master = std::getenv("MASTER_IP");
    const std::string version = ParamOf(master ? master : "", "SOFTWARE_VERSION");
    pVersionLabel = AddLabel("Master ver.: " + (version.empty() ? std::string("ERROR FETCHING") : version), 480, 605,
                             350, 54, kWhite);
    pFingerprintLabel = AddLabel("FW fingerprint: " + pages::Param("FirmwareFingerprint"), 12, 620, 600, 20, kWhite);
    pTitleLabel = AddLabel(Text(907, "Roulette setup menu"), 25, 22, w - 50, 23, kWhite);
    pTitleLabel->setAlignment(gcn::Graphics::CENTER);

    auto heading = [&](int message, const char* text, int yy) {
        TStyleLabel* l = AddLabel(Text(message, text), 0, yy, w, 23, kWhite);
        l->setAlignment(gcn::Graphics::CENTER);
        return l;
    };
    // Big keys use the big-button pictures fitted to 140 x 54. Only the images FitImage reports as
    // newly made are owned by the menu. Without a big set, big stays null and big keys get no
    // images.
    TPanelButtonImages* big = nullptr;
    if (pPanelBigButtons) {
        big = &BigKeyImages;
        // Pointers to members let one loop fit all four button states.
        gcn::Image* TPanelButtonImages::*parts[4] = {&TPanelButtonImages::pNormal, &TPanelButtonImages::pHigh,
                                                     &TPanelButtonImages::pDown, &TPanelButtonImages::pDisabled};
        for (auto part : parts) {
            bool made = false;
            big->*part = pages::FitImage(pPanelBigButtons->*part, 140, 54, &made);
            if (made)
                OwnImage(big->*part);
        }
    }
    // Adds rows [from, to) in table order, so Keys[i] always matches kKeys[i]. Big keys are 140
    // wide and the others 80. The exit key gets the back sound, and keys with a negative right
    // start hidden.
    auto keys = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const TKey& k = kKeys[i];
            const std::string caption = k.message ? Text(k.message, k.caption) : std::string(k.caption);
            TStyleButton2* b =
                AddButton(k.id, caption, k.x, k.y, k.big ? 140 : 80, 54, k.big ? big : pPanelButtons, k.second, kWhite);
            if (k.does == kExit)
                b->Sound = "menu_back.wav";
            if (k.right < 0)
                b->setVisible(false);
            Keys.push_back(b);
        }
    };
    // Each heading is added just before its range of keys, at y 60, 160, 260 and 460.
    pLogsHeading = heading(933,
                           "--------------------------------------------------LOGS-------------------------------------"
                           "--------------",
                           60);
    keys(0, 6);
    pCreditLogsHeading = heading(910,
                                 "-----------------------------------------------CREDIT LOGS-------------------------"
                                 "----------------------",
                                 160);
    keys(6, 10);
    pSetupHeading = heading(911,
                            "--------------------------------------------------SETUP-----------------------------------"
                            "---------------",
                            260);
    keys(10, 18);
    pMiscHeading = heading(912,
                           "---------------------------------------------MISC------------------------------------------"
                           "------",
                           460);
    keys(18, kKeyCount);
    pages::UseSlimFontOnKeys(this, pTitleLabel);

    // Every page is built once, here. Any of them may be null.
    pEventLogPanel = Build<TEventLogPanel>("TEventLogPanel");
    pCreditLogPanel = Build<TCreditLogPanel>("TCreditLogPanel");
    pRouletteLogPanel = Build<TRouletteLogPanel>("TRouletteLogPanel");
    pTicketsLog = Build<TTicketsLog>("TTicketsLog");
    pOperatorLog = Build<TOperatorLog>("TOperatorLog");
    pSASLog = Build<TSASLog>("TSASLog");
    pGamesLogPanel = Build<TGamesLogPanel>("TGamesLogPanel");
    pParamLogPanel = Build<TParamLogPanel>("TParamLogPanel");
    pMoneyLogPanel = Build<TMoneyLogPanel>("TMoneyLogPanel");
    pPBTotalLogPanel = Build<TPBTotalLogPanel>("TPBTotalLogPanel");
    pPlayBoardConfig = Build<TPlayBoardConfig>("TPlayBoardConfig");
    pGameConfig = Build<TGameConfig>("TGameConfig");
    pMachineConfig = Build<TMachineConfig>("TMachineConfig");
    pCylinderControl = Build<TCylinderControl>("TCylinderControl");
    pSASConfigPanel = Build<TSASConfigPanel>("TSASConfigPanel");
    pJackpotConfigPanel = Build<TJackpotConfigPanel>("TJackpotConfigPanel");
    pBonusSpinConfigPanel = Build<TBonusSpinConfigPanel>("TBonusSpinConfigPanel");
    pKeyProgramm = Build<TKeyProgramm>("TKeyProgramm");
    pStatisticsPanel = Build<TStatisticsPanel>("TStatisticsPanel");
    pGPRSConfig = Build<TGPRSConfig>("TGPRSConfig");
    pFocusWidget = this;
    LastAssistanceCall = 0;
}

// Forget removes the back task from Pending, so the loop ends when the vector is empty. Clearing
// Enabled makes a task that the application still runs later do nothing.
TSetupPanel::~TSetupPanel() {
    // Deferred openings still queued must not reach a menu that is gone.
    while (!Pending.empty()) {
        TDeferredShow* t = Pending.back();
        t->Forget();
        t->Enabled = 0;
    }
}

// Searches ids in kKeys and returns the button at the same index. An unknown id gives null.
TStyleButton2* TSetupPanel::Key(const std::string& id) const {
    for (size_t i = 0; i < Keys.size(); ++i)
        if (id == kKeys[i].id)
            return Keys[i];
    return nullptr;
}

// The mapping goes by id alone and does not follow the captions, so it must be kept in step with
// kKeys. For example, "btn10" opens pGPRSConfig, and keys like "btn16" or "btnClear" give null.
TPanelBase* TSetupPanel::PageOf(const std::string& id) const {
    if (id == "btn3")
        return pEventLogPanel;
    if (id == "btn6")
        return pParamLogPanel;
    if (id == "btn9")
        return pGamesLogPanel;
    if (id == "btn12")
        return pTicketsLog;
    if (id == "btn15")
        return pOperatorLog;
    if (id == "btn18")
        return pSASLog;
    if (id == "btn2")
        return pCreditLogPanel;
    if (id == "btn5")
        return pMoneyLogPanel;
    if (id == "btn8")
        return pPBTotalLogPanel;
    if (id == "btn11")
        return pRouletteLogPanel;
    if (id == "btn1")
        return pPlayBoardConfig;
    if (id == "btn4")
        return pMachineConfig;
    if (id == "btn7")
        return pGameConfig;
    if (id == "btn10")
        return pGPRSConfig;
    if (id == "btn13")
        return pSASConfigPanel;
    if (id == "btn19")
        return pJackpotConfigPanel;
    if (id == "btn22")
        return pBonusSpinConfigPanel;
    if (id == "btn14")
        return pKeyProgramm;
    if (id == "btn20")
        return pCylinderControl;
    if (id == "btn23")
        return pStatisticsPanel;
    return nullptr;
}

// The serial is read again on every show from CLIENT_IP. Each log page's list is reset to its
// first row at the top.
int TSetupPanel::OnShow() {
    const char* client = std::getenv("CLIENT_IP");
    const std::string serial = ParamOf(client ? client : "", "SERIAL_NUMBER");
    pSerialLabel->setCaption(Text(799, "Serial no.:") + " " + (serial.empty() ? std::string("XXXXXX") : serial), 0);
    for (TLogBase* p : {pEventLogPanel, pParamLogPanel, pGamesLogPanel, pTicketsLog, pOperatorLog, pSASLog,
                        pCreditLogPanel, pMoneyLogPanel, pRouletteLogPanel, pPBTotalLogPanel}) {
        if (p && p->pGrid && p->pGrid->pListBox) {
            p->pGrid->pListBox->setSelected(0);
            p->pGrid->pListBox->TopRow = 0;
        }
    }
    const int counter = pages::KeyCounterID();
    // The credit-log heading appears for counter 2 or above 5 (for example 6) and is deleted for
    // 0, 1, 3, 4 and 5. After deletion it is rebuilt on the next show, and the slim font is set
    // here because the constructor's font pass ran before it existed.
    if (counter == 2 || counter > 5) {
        if (!pCreditLogsHeading) {
            pCreditLogsHeading = AddLabel(Text(910,
                                               "-----------------------------------------------CREDIT LOGS------------"
                                               "-----------------------------------"),
                                          0, 160, W, 23, kWhite);
            pCreditLogsHeading->setAlignment(gcn::Graphics::CENTER);
            if (gcn::Font* f = pages::SlimFont())
                pCreditLogsHeading->setFont(f);
        }
    } else if (pCreditLogsHeading) {
        remove(pCreditLogsHeading);
        delete pCreditLogsHeading;
        pCreditLogsHeading = nullptr;
    }
    return 0;
}

// A right of -1 hides the key and 0 shows it. Any other right must be granted. Door keys also need
// both bits of 0x20800 in the keyboard type: 0x00800 alone hides them.
bool TSetupPanel::Shown(const TKey& k) const {
    if (k.right < 0)
        return false;
    if (k.right == 0)
        return true;
    if (!pages::HasRight(static_cast<short>(k.right)))
        return false;
    if (k.does == kSmallDoor || k.does == kBigDoor)
        return (pages::KeyboardType() & 0x20800) == 0x20800;
    return true;
}

// Visibility is re-evaluated every frame, so a change of rights applies while the menu is open.
// The interval test uses a copy, so LastAssistanceCall changes only in Assistance. The two
// assistance keys stay disabled until kAssistanceMs (60 s) has passed since the last call.
void TSetupPanel::logic() {
    if (!isVisible())
        return;
    uint32_t last = LastAssistanceCall;
    const bool callable = MyUtils::IsTime(last, kAssistanceMs, false);
    for (size_t i = 0; i < Keys.size(); ++i) {
        const TKey& k = kKeys[i];
        Keys[i]->setVisible(Shown(k));
        if (k.does == kAssist1 || k.does == kAssist2)
            Keys[i]->setEnabled(callable);
    }
    TMenuPanelBase::logic();
}

// A null page (one not built) is ignored. The task is put in Pending before being handed to the
// application. Without an application, deleting the task removes it from Pending through its
// destructor. "Please wait..." is shown in both cases.
void TSetupPanel::Defer(TPanelBase* page) {
    if (!page)
        return;
    auto* task = new TDeferredShow(this, page);
    Pending.push_back(task);
    if (velmo::pApp) {
        velmo::pApp->AddTimedTask(task);
    } else {
        // Without an application nothing would run it: open at once.
        delete task;
        page->Show();
    }
    if (pMessageBox)
        pMessageBox->ShowMessage("", Text(787, "Please wait..."), "", 100, 0, 0, 0);
}

// Runs the script detached through the client driver only when IsTime reports that the 60 s
// interval since LastAssistanceCall has passed.
void TSetupPanel::Assistance(const char* line) {
    if (MyUtils::IsTime(LastAssistanceCall, kAssistanceMs, true))
        zqclientdrv::ExecuteBashScriptDetach(pages::hClientDriver, line);
}

// Only the first row whose id matches acts. A hidden key is ignored unless it acts from the board
// while hidden, has a positive right, and that right is granted.
void TSetupPanel::action(const std::string& id, gcn::Widget*) {
    if (!isVisible())
        return;
    for (size_t i = 0; i < kKeyCount; ++i) {
        const TKey& k = kKeys[i];
        if (id != k.id)
            continue;
        // A key acts while shown (its right granted); a few act from the board while hidden.
        if (!Keys[i]->isVisible() && !(k.actsHidden && k.right > 0 && pages::HasRight(static_cast<short>(k.right))))
            return;
        switch (k.does) {
            // Log pages and the deferred setup pages open after kDeferMs behind "Please wait...".
            // Direct pages open at once.
            case kLog:
            case kDeferred:
                Defer(PageOf(id));
                break;
            case kDirect:
                if (TPanelBase* p = PageOf(id))
                    p->Show();
                break;
            case kCalibrate:
                pages::StartTouchCalibration();
                break;
            case kSmallDoor:
            case kBigDoor:
                // The door opens, and a log entry of type kDoorLogType is written, only when a HID
                // device or an OpenDoor hook is present.
                if (TPanelBase::pHID || pages::Hooks().OpenDoor) {
                    pages::OpenDoor(k.does == kBigDoor);
                    if (velmo::pApp)
                        velmo::pApp->WriteLog(
                            kDoorLogType, 0,
                            std::string(k.does == kBigDoor ? "Opening Big door." : "Opening Small door."));
                }
                break;
            case kExit:
                Hide();
                break;
            case kAssist1:
                Assistance("/Rotavia/CallHome.sh;");
                break;
            case kAssist2:
                Assistance("/Rotavia/CallHome2.sh;");
                break;
        }
        return;
    }
}
