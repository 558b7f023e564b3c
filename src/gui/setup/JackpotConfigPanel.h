// The jackpot setup page: the table's jackpot settings, its live state, and
// the reset and set-to-value commands confirmed by a second press.
#pragma once

#include <cstdint>

#include <memory>
#include <string>

#include "gui/setup/SetupBase.h"

class TJackpotConfigPanel : public TSetupBase {
public:
    // The largest whole amount the pot can be set to (its hundredths fit 32 bits).
    static const long MaxSetAmount = 21474836;
    static const int PendingMs = 4000;

    TDBEdit* pResetToValue = nullptr;
    TParamSlideValue* pJackpotEnable = nullptr;
    TParamSlideValue* pJackpotMode = nullptr;
    TParamSlideValue* pJackpotAutoReset = nullptr;
    TParamSlideValue* pLuckyBetThreshold = nullptr;
    TParamSlideValue* pIncrementPercent = nullptr;
    TParamSlideValue* pReloadPotPercent = nullptr;
    TParamSlideValue* pReloadFixedInit = nullptr;
    TParamSlideValue* pFrequency = nullptr;
    TParamSlideValue* pMinPot = nullptr;
    TParamSlideValue* pMaxPot = nullptr;
    TParamSlideValue* pMinPlayers = nullptr;
    TParamSlideValue* pEveryMin = nullptr;
    TParamSlideValue* pEveryMax = nullptr;
    TParamSlideValue* pLuckyWhileBetsOpen = nullptr;
    TStyleLabel* pPotLabel = nullptr;
    TStyleLabel* pStateLabel = nullptr;
    TStyleLabel* pTotalPercentLabel = nullptr;
    TStyleLabel* pReloadCautionLabel = nullptr;
    TStyleLabel* pEveryHintLabel1 = nullptr;
    TStyleLabel* pEveryHintLabel2 = nullptr;
    TStyleButton2* pPayButton = nullptr;
    TStyleButton2* pMaxButton = nullptr;
    bool btnPayPending = false;
    bool btnMaxPending = false;
    bool JackpotController = true;
    std::string JackpotDBServer;
    // The amount (and its text) that the set-to-value prompt showed.
    long PendingAmount = 0;
    std::string PendingText;
    // The interval bounds as the last frame saw them.
    int EveryMinSeen = 0;
    int EveryMaxSeen = 0;

    TJackpotConfigPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TJackpotConfigPanel() override;

    void logic() override;
    using TSetupBase::action;
    void action(const std::string& eventName, gcn::Widget* widget) override;
    int OnShow() override { return 0; }
    // Switches the jackpot on or off in the central database.
    void AfterSaveData() override;
    // Reads the page; rows the database answered missing show the jackpot
    // client's defaults.
    int Refresh() override;

    // The timer of a first press closes the window only when it is that
    // press's own: a timer left by an earlier request never cuts a later one short.
    void ResetbtnPayPending();
    void ResetbtnMaxPending();
    uint32_t PayArmedAt = 0;  // the first touch of the pending request
    uint32_t MaxArmedAt = 0;

    // The text of an amount as the prompts show it ("150.00 EUR").
    static std::string AmountText(long amount);
    // The pot line: "PotValue: 12,05       Lucky Number: -1".
    std::string PotLine() const;

private:
    std::unique_ptr<gcn::Font> pSmallFont;
    // Reads JACKPOT_DB_SRV and stores the table's default only when the
    // database answered that the row is missing and nobody declared it yet.
    void StoreJackpotServerWhenMissing();  // the notes' small print (none without the font file)
    void AddChoices();
    void AddMoneyChoices(TParamSlideValue* chooser, const long* credits, size_t n, bool withOff);
    void AddWholeAmounts(TParamSlideValue* chooser, const long* amounts, size_t n, const long* tested, size_t nTested);
    bool CreditValueUsable() const;
    void CoupleInterval();
    void Message(const std::string& a, const std::string& b, const std::string& c, int ms);
    long TypedAmount() const;
};
