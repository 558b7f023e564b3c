// The roulette setup page: what the stations of a table share (languages,
// audio, money), with the money checks before a save and the rebuild of the
// money-conversion table after it.
#pragma once

#include <string>
#include <vector>

#include "gui/setup/SetupBase.h"

// One row of MONETARY_CONVERSION as the page writes it.
struct TMoneyKindRow {
    int id = 0;
    std::string coefficient;  // credits per unit, exact (decimal text)
    std::string description;
    long value = 0;  // money per unit
    std::string currency;
};

class TMachineConfig : public TSetupBase {
public:
    TParamSlideValue* pTextLang = nullptr;
    TParamSlideValue* pSpeechLang = nullptr;
    TParamSlideValue* pLangByPlayer = nullptr;
    TParamSlideValue* pSpeechVersion = nullptr;
    TParamSlideValue* pVolume = nullptr;
    TParamSlideValue* pCurrency = nullptr;
    TParamSlideValue* pDenomination[3] = {nullptr, nullptr, nullptr};
    TParamSlideValue* pHotChange = nullptr;
    TParamSlideValue* pBalanceUnit = nullptr;
    TDBEdit* pConversion = nullptr;
    TDBEdit* pCredits = nullptr;
    TDBEdit* pBill[9] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    TDBEdit* pAttendantPayin = nullptr;

    TMachineConfig(gcn::Container* parent, int x, int y, int w, int h);
    ~TMachineConfig() override;

    // The money checks: empty, or the reason the save is refused.
    std::string BeforeSaveData() override;
    // The balance rule and the rebuild of the money-conversion rows.
    void AfterSaveData() override;
    // The edited values and the money-conversion rows built from them are
    // stored in one unit of work: both or neither, and the box says which.
    // 0 saved, -1 nothing edited (the rows are rebuilt all the same) or not
    // saved.
    int Save() override;

    // The rows of MONETARY_CONVERSION for a conversion of c money units to k
    // credits, the bill channels' values v[0..8] and the currency, in the
    // order they are written (channels, then the fixed kinds).
    static std::vector<TMoneyKindRow> MoneyRows(long c, long k, const long v[9], const std::string& currency);
    // n * k / c exactly: whole numbers as they are, others to the full
    // precision of the column (a double).
    static std::string Coefficient(long n, long k, long c);

    // 0 rebuilt; -1 nothing changed (the reason is shown as an error).
    int RebuildMoneyConversion();

private:
    void AddLanguages(TParamSlideValue* chooser);
    void BalanceRule();
    // Writes the edited handles and rebuilds the conversion rows from what
    // the unit then holds; reason: why it was not done.
    TStoreOutcome StoreWithConversion(const std::vector<TDBParam*>& edited, std::string* reason);
};
