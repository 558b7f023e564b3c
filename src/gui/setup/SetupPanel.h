// The setup menu of the operator menu: a header with the master's version,
// the firmware fingerprint and the serial number, keys shown by the rights
// of the inserted admin key, and the log, statistics, setup and wheel pages
// it builds once and opens on top of itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/comp/MenuPanelBase.h"

class TLogBase;
class TSetupBase;
class TCylinderControl;
class TGPRSConfig;
class TDeferredShow;

class TSetupPanel : public TMenuPanelBase {
public:
    static const uint32_t kAssistanceMs = 60000;
    static const uint32_t kDeferMs = 30;
    static const int kDoorLogType = 2564;

    // One key of the menu and what it does.
    enum TDoes { kLog, kDeferred, kDirect, kCalibrate, kSmallDoor, kBigDoor, kExit, kAssist1, kAssist2 };
    struct TKey {
        const char* id;
        const char* second;
        int message;  // 0: the caption is not translated
        const char* caption;
        bool big;
        int x, y;
        int right;  // 0 always shown, -1 never
        TDoes does;
        bool actsHidden;  // its board key acts while the key is hidden
    };
    static const TKey kKeys[];
    static const size_t kKeyCount;

    TStyleLabel* pLogsHeading = nullptr;
    TStyleLabel* pCreditLogsHeading = nullptr;  // null while removed by OnShow
    TStyleLabel* pSetupHeading = nullptr;
    TStyleLabel* pMiscHeading = nullptr;
    TStyleLabel* pTitleLabel = nullptr;
    TStyleLabel* pVersionLabel = nullptr;
    TStyleLabel* pFingerprintLabel = nullptr;
    TStyleLabel* pSerialLabel = nullptr;
    std::vector<TStyleButton2*> Keys;  // in the order of kKeys

    // The ten log pages (null when a page could not be built).
    TLogBase* pEventLogPanel = nullptr;
    TLogBase* pParamLogPanel = nullptr;
    TLogBase* pGamesLogPanel = nullptr;
    TLogBase* pTicketsLog = nullptr;
    TLogBase* pOperatorLog = nullptr;
    TLogBase* pSASLog = nullptr;
    TLogBase* pCreditLogPanel = nullptr;
    TLogBase* pMoneyLogPanel = nullptr;
    TLogBase* pRouletteLogPanel = nullptr;
    TLogBase* pPBTotalLogPanel = nullptr;
    TCylinderControl* pCylinderControl = nullptr;
    TSetupBase* pMachineConfig = nullptr;
    TSetupBase* pPlayBoardConfig = nullptr;
    TSetupBase* pGameConfig = nullptr;
    TSetupBase* pKeyProgramm = nullptr;
    TPanelBase* pStatisticsPanel = nullptr;
    TGPRSConfig* pGPRSConfig = nullptr;
    TSetupBase* pSASConfigPanel = nullptr;
    TSetupBase* pJackpotConfigPanel = nullptr;
    TSetupBase* pBonusSpinConfigPanel = nullptr;
    int W = 0, H = 0;
    uint32_t LastAssistanceCall = 0;

    TSetupPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TSetupPanel() override;

    void logic() override;
    using TMenuPanelBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;
    int OnHide() override { return 0; }

    TStyleButton2* Key(const std::string& id) const;
    // The page a key opens (null for the other keys or a page not built).
    TPanelBase* PageOf(const std::string& id) const;
    // Deferred openings queued and not yet due.
    size_t PendingShows() const { return Pending.size(); }

private:
    friend class TDeferredShow;
    std::vector<TDeferredShow*> Pending;
    TPanelButtonImages BigKeyImages;  // the big key pictures at 140 x 54
    void Defer(TPanelBase* page);
    void Assistance(const char* line);
    bool Shown(const TKey& k) const;
    std::string Text(int id, const std::string& fallback) const;
    template <class T>
    T* Build(const char* name);
};
