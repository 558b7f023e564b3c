// The bonus-spin setup page: the on/off selector, four rows of on/off keys
// (chance, multiplier, week day, day hour) and the hold choice, stored as
// colon-separated lists for the whole table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/setup/SetupBase.h"

class TBonusSpinConfigPanel : public TSetupBase {
public:
    enum TList { kChance, kMultiplier, kWeekDay, kHour, kListCount };
    // The parameters of the four lists, then of the hold choice.
    static const char* const ListKeys[kListCount];
    static const char* const HoldKey;

    TParamSlideValue* pEnableSelect = nullptr;
    TStyleRadioButton* pChanceButtons[6] = {};      // left to right
    TStyleRadioButton* pMultiplierButtons[6] = {};  // left to right
    TStyleRadioButton* pWeekDayButtons[7] = {};     // MONDAY to SUNDAY
    TStyleRadioButton* pHourButtons[24] = {};       // hour 0 to 23
    TStyleLabel* pRowLabels[5] = {};
    TDBEdit* pHoldAmountEdit = nullptr;
    TStyleRadioButton* pHoldButtons[3] = {};  // DAY, WEEK, MONTH

    TBonusSpinConfigPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TBonusSpinConfigPanel() override;

    int OnShow() override;
    std::string BeforeSaveData() override;
    void AfterSaveData() override {}
    void logic() override;
    using TSetupBase::action;
    void action(const std::string& eventName, gcn::Widget* widget) override;

    // A list's tokens (":50:") and keys, in the order the list is written.
    static std::vector<std::string> Tokens(int list);
    std::vector<TStyleRadioButton*> ListButtons(int list) const;
    // The marks of a list as its text (each marked token once, in order).
    static std::string EncodeList(const std::vector<std::string>& tokens, const std::vector<bool>& marked);
    // Which tokens a stored text holds (exact tokens only: ":11:" is not ":1:").
    static std::vector<bool> DecodeList(const std::vector<std::string>& tokens, const std::string& text);
    std::string ListText(int list) const;
    void MarkList(int list, const std::string& text);
    std::string HoldText() const;
    void MarkHold(const std::string& text);
    // Every widget that follows the on/off selector.
    std::vector<gcn::Widget*> RowWidgets() const;

private:
    std::unique_ptr<gcn::Font> pSmallFont;  // row labels and week days (none without the font file)
};
