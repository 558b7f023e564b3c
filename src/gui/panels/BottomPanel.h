// The player's bottom bar: credit displays, chip and game keys, message line,
// status line, winning-number history, time bar, jackpot display and the
// overlays that open over the player screen.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/comp/PanelBase.h"
#include "gui/panels/PanelActions.h"

class TMessageBox;
class TStyleRadioButton;
class TStyleButton2;
class TStyleLabel;
class TStyleNumberBar;
class TStyleTimeBar;
class TStyleContainer;
class TStatisticsFrame;
class TVirtualCreditSelect;
namespace velmo {
class TTimedTaskHandler;
}

class TBottomPanel;
extern TBottomPanel* pPanelBottomGlobal;

// Texts of the bar that follow fixed rules (kept apart so they can be checked
// without a screen).
namespace bottombar {
// Pot in cents already rounded down to whole credits -> shown text.
std::string PotText(int potCents, int decimalPlaces, const std::string& currency);
// Amounts read with the decimal point of the bar's other amounts (one money
// format on the screen). Jackpot win amount in cents -> "EUR 1.50".
std::string JackpotWinText(int cents, const std::string& currency);
// Lucky-number label.
std::string LuckyText(int mode, bool active, int lucky, bool questionMark, const std::string& currency);
// Whole virtual credits of `credits` (rounded down) for coefficient `coeff`.
long WholeVirtualCredits(long credits, int coeff);
// The betting-time bar's position: the time left while bets are open
// (phases 21 to 24); otherwise 100, which shows the bar empty.
int TimeBarPosition(int phase, int timeLeftPercent);
// The statistics window's rows from the numbers that came in the counted games
// (fewest hits first, as the database lists them) on a wheel of wheelNumbers:
// up to `places` hot numbers, the most frequent first, and up to `places`
// cold numbers, the coldest first (those that never came before those that
// came least). Both empty while no number came.
struct THotCold {
    std::vector<int> Hot, Cold;
};
THotCold HotAndCold(const std::vector<int>& byCount, int wheelNumbers, int places);
}  // namespace bottombar

// What the bar reads of the central-server driver and of the money module;
// the defaults read the real ones, tests set their own.
struct TBottomBarSources {
    std::function<int()> GamePhase;
    std::function<int()> TimeLeftPercent;
    std::function<bool()> ServerOK;
    std::function<int()> StartPressedByOther;
    std::function<int()> GameStart;
    std::function<std::string()> BillStatus;
    std::function<std::string()> TicketStatus;
    std::function<bool()> TicketLow;
    std::function<bool()> TicketReadyToBeTaken;
    // Whether the station has a ticket printer configured; without one the
    // ticket status is not shown. Unset: shown.
    std::function<bool()> PrinterConfigured;
    // The player's cash-out page (an operator-menu page) and its mode.
    std::function<TPanelBase*(gcn::Container* parent, int x, int y, int w, int h)> MakePayoutPanel;
    std::function<void(TPanelBase* page, int mode)> SetPayoutMode;
    // The program's version text for the status line (the application
    // object's); without it the station parameter "Version" is shown.
    std::function<std::string()> VersionText;
};

class TBottomPanel : public TPanelBase {
public:
    // The central-server driver handle; the jackpot client's when not set.
    static void* hClientDriver;
    static TBottomBarSources& Sources();

    TBottomPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TBottomPanel() override;

    void logic() override;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;

    int isReadyForNewGame();
    void OnBetsOpen();
    void OnBetsClosed();
    void OnClearBetValueToDisplay();
    void OnClientLock();
    // Shows every key of the bar disabled while the station is locked.
    void ShowKeysLocked(bool locked);
    void OnClientUnlock();
    void OnTableTrackToggle(std::string name, void* data, void* userData);
    void OnScreensaverShow();
    void OnUnlockClearButton();
    void OnCalculateWins(std::string name, void* data, void* userData);
    void AddNewWinNumberToHistory(std::string name, void* data, void* userData);
    void RefreshWinNumberHistory();
    void BtnStartBlik(velmo::TTimedTaskHandler* task, void* userData);
    void ShowMessageToPlayer(std::string name, void* data, void* userData);
    void OnJackpotWon(std::string name, void* data, void* userData);
    void OnJackpotWinShow(velmo::TTimedTaskHandler* task, void* userData);
    void OnJackpotWinHide();
    void ShowNoCreditWarning();
    void myLock();
    TBottomPanel* ResetLockPending();

    // Widgets and state (read by the operator menu, the GUI module and tests).
    TMessageBox* pMessageBox = nullptr;
    TStyleRadioButton* pChipKeys[6] = {};
    TStyleButton2* pDenomiPlus = nullptr;
    TStyleButton2* pDenomiMinus = nullptr;
    TVirtualCreditSelect* pDenomiSelect = nullptr;
    TStyleNumberBar* pNumberBar = nullptr;
    TStyleLabel* pMessageLine = nullptr;
    TStyleLabel* pLuckyLabel = nullptr;
    TStyleLabel* pPotLabel = nullptr;
    TStyleLabel* pPotOffLabel = nullptr;
    int PotDecimalPlaces = 2;
    long LastGameID = 0;  // the last game this station was registered in (0: none yet)
    TStyleLabel* pJackpotBetLabel = nullptr;
    TPanelBase* pJackpotPanel = nullptr;
    TPanelBase* pJackpotOffPanel = nullptr;          // the lucky number hidden: the pot alone
    TPanelBase* pJackpotSwitchedOffPanel = nullptr;  // the jackpot switched off: "OFF", no pot
    TPanelBase* pJackpotWinPanel = nullptr;
    TStyleLabel* pJackpotWinLabel = nullptr;
    TStyleLabel* pCaptions[6] = {};  // balance, win, bet, last bet, last win, max win
    TStyleLabel* pValues[6] = {};
    TStyleButton2* pPayKey = nullptr;
    TStyleButton2* pStartKey = nullptr;
    TStyleButton2* pRepeatKey = nullptr;
    TStyleButton2* pRepeatTrackKey = nullptr;
    TStyleRadioButton* pClearKey = nullptr;
    TStyleButton2* pCreditToggle = nullptr;
    TStyleButton2* pLockKey = nullptr;
    TStyleLabel* pBoardLabel = nullptr;
    TStyleLabel* pMalfunctionLabel = nullptr;
    TStyleLabel* pNetworkLabel = nullptr;
    TStyleLabel* pGameLabel = nullptr;
    TStyleLabel* pBillLabel = nullptr;
    TStyleLabel* pTicketLabel = nullptr;
    TStyleLabel* pDenomiLabel = nullptr;
    TStyleButton2* pTrackKey = nullptr;
    TStyleButton2* pStatisticsKey = nullptr;
    TStyleButton2* pTrackTrackKey = nullptr;
    TStyleButton2* pNeighbKey = nullptr;
    TStyleButton2* pZeroGameKey = nullptr;
    TStyleButton2* pBigSeriesKey = nullptr;
    TStyleButton2* pOrphansKey = nullptr;
    TStyleButton2* pSeries58Key = nullptr;
    TStyleRadioButton* pWideBetKeys[5] = {};
    TStyleRadioButton* pNeighbWideKeys[4] = {};
    TStyleContainer* pLockPicture = nullptr;
    TStyleTimeBar* pTimeBar = nullptr;
    TStatisticsFrame* pStatistics = nullptr;
    TPanelBase* pPayoutPage = nullptr;
    bool LockPending = false;
    int ChipIndex = 1;
    int ChipValues[6] = {1, 5, 10, 25, 0, 0};
    int AllowDenomiWhilePlaying = 1;
    int ShowBalanceInCredit = 0;
    int AllowBalanceToggle = 1;
    bool StartOpen = false;   // bets are open and START not yet pressed
    bool KeysLocked = false;  // the keys are shown disabled for a lock
    bool QuestionMarkWhenHidden = false;
    int LateralBetMaxWidth = 4;
    int NeighbourWidth = 2;
    int BetValueToDisplay = 0;
    int WinValueToDisplay = 0;
    int IsDoubleZero = 0;

    std::string FormatAmount(long credits);

private:
    std::vector<gcn::Font*> Fonts;      // fonts the bar loaded
    std::vector<gcn::Image*> Pictures;  // pictures given to widgets that do not own them
    gcn::Image* KeepPicture(gcn::Image* picture);
    std::vector<gcn::Widget*> ScreenWidgets;  // widgets the bar put on its parent
    velmo::TTimedTaskHandler* pBlinkTask = nullptr;
    panels::TPanelLife Life;  // listeners and tasks of the bar
    gcn::Font* LoadFont(const std::string& file, int size);
    // A label's caption in the application font at `size` points, or smaller
    // where the text would not fit the label (a longer translation, a long amount).
    void Fit(TStyleLabel* label, int size);
    std::map<int, gcn::Font*> FitFonts;  // the fonts of Fit by size (also in Fonts)
    TStyleLabel* ScreenLabel(gcn::Container* parent, const std::string& caption, int x, int y, int w, int h,
                             gcn::Color colour, int alignment);
    void SetBalanceCaption();
    void SetCaptions();
    void FeedHotCold();
    void JackpotRefresh();
    void Build(gcn::Container* parent, int w, int h);
};
