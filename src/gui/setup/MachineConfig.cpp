// Roulette setup page: languages, audio and money of the table; money checks
// and the rebuild of the money-conversion rows.
#include "gui/setup/MachineConfig.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "db/GameDBSrv.h"
#include "db/LangMessages.h"
#include "gui/comp/GuiBridge.h"
#include "gui/dbwidgets/DBPilot.h"
#include "gui/setup/PageLayout.h"

namespace {
const TChoice kSpeechVersion[] = {{"CIRC", -2}, {"RAND", -1}, {"1", 0}, {"2", 1}, {"3", 2}, {"4", 3}, {"5", 4}};
const TChoice kVolume[] = {{"MUTE", 0}, {"10", 10}, {"20", 20}, {"30", 30}, {"40", 40},  {"50", 50},
                           {"60", 60},  {"70", 70}, {"80", 80}, {"90", 90}, {"100", 100}};
const TChoice kCurrency[] = {{"EUR", 1},  {"USD", 2},
                             {"CSD", 3},  {"GBP", 4},
                             {"RUR", 6},  {"RON", 7},
                             {"BAM", 8},  {"BGN", 9},
                             {"MKD", 10}, {"KZT", 11},
                             {"PLN", 12}, {"CHF", 14},
                             {"BYR", 15}, {"HRK", 16},
                             {" $ ", 17}, {"ALL", 18},
                             {"NTD", 19}, {" \xC2\xA5 ", 20},
                             {"TWD", 21}, {"PHP", 22},
                             {"NT$", 23}, {" \xE2\x82\xAC ", 24},
                             {"KM ", 25}, {"RSD", 26}};
// The third field is the value text stored for each denomination, the same as its caption.
const TChoice kDenomination[] = {{"1", 1, "1"},    {"2", 2, "2"},      {"4", 4, "4"},    {"5", 5, "5"},
                                 {"10", 10, "10"}, {"15", 15, "15"},   {"20", 20, "20"}, {"25", 25, "25"},
                                 {"50", 50, "50"}, {"100", 100, "100"}};
const TChoice kHotChange[] = {{"NO", 0, "denied"}, {"YES", 1, "allowed"}, {"PAY", 2, "allowed"}};
const TChoice kBalanceUnit[] = {{"MONEY", 0, "Money"}, {"CREDIT", 1, "Credit"}};

// No value is a multiple of a conversion below 1 (and nothing is divided by it).
bool Dividable(long value, long conversion) {
    // The conversion > 0 test comes first so the modulo never divides by zero. Dividable(100, 5)
    // is true and Dividable(100, 0) is false.
    return conversion > 0 && value % conversion == 0;
}

// The constructor finds these editors again by their parameter names, so a name changed here must
// also change there.
const TEditorRow kLanguageRows[] = {
    {kSelect, "Text lang", "DEF_LANGUAGE", kTable, 170, 60, 300, 30, nullptr, false, 751},
    {kSelect, "Speech lang", "AUDIO_LANG", kMaster, 170, 95, 300, 30, nullptr, false, 752},
    {kSelect, "Speech version", "PLAYBACK_VOICE_VERSION_INDEX", kMaster, 170, 130, 300, 30, kSpeechVersion, false, 792},
    {kSelect, "Lang by player", "CLIENT_DEFINE_AUDIO", kTable, 170, 165, 300, 30, nullptr, false, 753},
    {kSelect, "Audio volume", "PLAYBACK_VOLUME", kMaster, 170, 200, 300, 30, kVolume, false, 756},
};
const TEditorRow kConversionRows[] = {
    {kEdit, "Conversion", "BILL_CURRENCY_TO_CREDIT", kTable, 240, 280, 60, 25, nullptr, false, 757},
    {kSelectText, "", "BILL_CURRENCY", kTable, 155, 277, 140, 30, kCurrency},
};
const TEditorRow kMoneyRows[] = {
    {kSelect, "Denomi Hot Change", "ALLOW_DENOMINATION_SELECT_WHILE_PLAYING", kTable, 438, 320, 170, 30, kHotChange,
     false, 796},
    {kSelect, "Balance Unit", "SHOW_MAIN_BALANCE_IN_CREDIT", kTable, 438, 350, 170, 30, kBalanceUnit, false, 798},
    {kEdit, "Key Payin Max", "ATTENDANT_MAX_PAYIN", kTable, 590, 380, 90, 25, nullptr, false, 795},
    {kEdit, "Bill Channel 1", "BILL_1_VALUE", kTable, 240, 430, 90, 25},
    {kEdit, "Bill Channel 2", "BILL_2_VALUE", kTable, 240, 460, 90, 25},
    {kEdit, "Bill Channel 3", "BILL_3_VALUE", kTable, 240, 490, 90, 25},
    {kEdit, "Bill Channel 4", "BILL_4_VALUE", kTable, 240, 520, 90, 25},
    {kEdit, "Bill Channel 5", "BILL_5_VALUE", kTable, 590, 430, 90, 25},
    {kEdit, "Bill Channel 6", "BILL_6_VALUE", kTable, 590, 460, 90, 25},
    {kEdit, "Bill Channel 7", "BILL_7_VALUE", kTable, 590, 490, 90, 25},
    {kEdit, "Bill Channel 8", "BILL_8_VALUE", kTable, 590, 520, 90, 25},
    {kEdit, "Bill Channel 9", "BILL_9_VALUE", kTable, 590, 550, 90, 25},
};
// Descriptions of the six fixed rows, written with ids 1001 to 1006 in this order.
const char* const kFixedKinds[6] = {"Key Playable", "Key Cashable",    "AFT Playable",
                                    "AFT Cashable", "Ticket Playable", "Ticket Cashable"};

// Parses base 10. Text without leading digits gives 0, which the money checks treat as not above
// 0.
long Number(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}
}  // namespace

TMachineConfig::TMachineConfig(gcn::Container* parent, int x, int y, int w, int h)
    : TSetupBase(parent, x, y, w, h, true) {
    SetCaption(Text(921, "Roulette setup"));
    AddEditors(kLanguageRows);
    pTextLang = EditorAs<TParamSlideValue>("DEF_LANGUAGE");
    pSpeechLang = EditorAs<TParamSlideValue>("AUDIO_LANG");
    pSpeechVersion = EditorAs<TParamSlideValue>("PLAYBACK_VOICE_VERSION_INDEX");
    pLangByPlayer = EditorAs<TParamSlideValue>("CLIENT_DEFINE_AUDIO");
    pVolume = EditorAs<TParamSlideValue>("PLAYBACK_VOLUME");
    AddLanguages(pTextLang);
    AddLanguages(pSpeechLang);
    AddValue2ValueSelect(pLangByPlayer, Text(754, "NO"), "0", 0);
    AddValue2ValueSelect(pLangByPlayer, Text(755, "YES"), "1", 1);
    pFocusWidget = pTextLang;

    // The money block: conversion, currency and credits read as one line.
    AddEditors(kConversionRows);
    pConversion = EditorAs<TDBEdit>("BILL_CURRENCY_TO_CREDIT");
    pCurrency = EditorAs<TParamSlideValue>("BILL_CURRENCY");
    if (pCurrency->pCaptionLabel)
        pCurrency->pCaptionLabel->setWidth(0);  // it would lie over the conversion field
    // The caption starts with "=" so that conversion, currency and credits read as one equation.
    pCredits =
        AddTextEdit("=   " + Text(709, "Credits"), "BILL_CREDIT_TO_CURRENCY", OwnerKey(kTable), 600, 280, 90, 25, 0);
    // Three choosers, VIRTUAL_CREDIT_COEFF_1 to _3, stacked 30 apart, each offering the ten
    // denominations.
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        pDenomination[i] = AddValueSelect(Text(797, "Denomination") + " " + n, "VIRTUAL_CREDIT_COEFF_" + n,
                                          OwnerKey(kTable), 88, 320 + 30 * i, 140, 30, false, false);
        for (const TChoice& c : kDenomination)
            AddValue2ValueSelect(pDenomination[i], c.caption, c.value, c.id);
    }
    AddEditors(kMoneyRows);
    pHotChange = EditorAs<TParamSlideValue>("ALLOW_DENOMINATION_SELECT_WHILE_PLAYING");
    pBalanceUnit = EditorAs<TParamSlideValue>("SHOW_MAIN_BALANCE_IN_CREDIT");
    pAttendantPayin = EditorAs<TDBEdit>("ATTENDANT_MAX_PAYIN");
    pagelayout::ChooserCaption(pHotChange, 175);
    pagelayout::ChooserCaption(pBalanceUnit, 175);
    // pBill[0] holds channel 1, up to pBill[8] for channel 9.
    for (int n = 1; n <= 9; ++n)
        pBill[n - 1] = EditorAs<TDBEdit>("BILL_" + std::to_string(n) + "_VALUE");
}

TMachineConfig::~TMachineConfig() = default;

// Probes language ids 0 to 49; each id with a descriptor adds the first three characters of its
// caption, with the id as the stored value. Without language messages the chooser stays empty.
void TMachineConfig::AddLanguages(TParamSlideValue* chooser) {
    if (!pLangMessages || !chooser)
        return;
    for (int id = 0; id < 50; ++id)
        if (TLangDescriptor* d = pLangMessages->GetDescriptor(id))
            AddValue2ValueSelect(chooser, d->LangCaption.substr(0, 3), std::to_string(id), id);
}

// Checks run in order: conversion and credits must each be at least 1, then a changed conversion
// or credit count needs a RAM-cleared machine, then divisibility. When the conversion divides the
// credits, every coefficient value*k/c is whole and the bills are not checked, e.g. conversion 5
// with credits 10 passes. With conversion 3 and credits 10, each bill must be a multiple of 3, so
// a bill of 20 is refused.
std::string TMachineConfig::BeforeSaveData() {
    const long c = Number(pConversion->getText());
    const long k = Number(pCredits->getText());
    if (c < 1)
        return "Invalid value for \"Conversion\" - it must be greater than 0.";
    if (k < 1)
        return "Invalid value for \"= Credit\" - it must be greater than 0.";
    if (pConversion->pParam->Modified() || pCredits->pParam->Modified()) {
        // Only an answer of exactly 1 counts as cleared. Having no database server counts as not
        // cleared.
        const bool cleared = pDBSrv && pDBSrv->IsMachineRamCleared() == 1;
        if (!cleared)
            return "Can not change \"" + Text(757, "Conversion") + "\" if machine is not RAM CLEARED!!!";
    }
    if (Dividable(k, c))
        return std::string();
    for (int n = 1; n <= 9; ++n)
        if (!Dividable(Number(pBill[n - 1]->getText()), c))
            return "\"Bill Channel " + std::to_string(n) + "\" must be dividable by " + pConversion->getText();
    return std::string();
}

// When none of the three denomination choosers is at 1, two parameters are written directly under
// the table's address, with this station's name as author: the balance toggle is set off and the
// balance is shown in money. Null choosers are skipped, and without a database server nothing is
// written.
void TMachineConfig::BalanceRule() {
    bool denominationOne = false;
    for (TParamSlideValue* d : pDenomination)
        if (d && d->GetintValue() == 1) {
            denominationOne = true;
            break;
        }
    if (!denominationOne && pDBSrv) {
        // Without a denomination of 1 the balance is shown in money only.
        const std::string table = guicomp::AppParam("RouletteIP");
        const std::string author = guicomp::AppParam("PlaystationName");
        pDBSrv->_SetParam(table, author, "ALLOW_MAIN_BALANCE_TOGGLE", 0L, "0", "", "", ParamMode, true);
        pDBSrv->_SetParam(table, author, "SHOW_MAIN_BALANCE_IN_CREDIT", 0L, "MONEY", "", "", ParamMode, true);
    }
}

// The balance rule goes first, then the conversion rows are rebuilt from the stored values.
void TMachineConfig::AfterSaveData() {
    BalanceRule();
    RebuildMoneyConversion();
}

// When RefusedBeforeSave refuses, its code is returned as it is. Only modified handles with
// ReadOnly at 0 or below are stored.
int TMachineConfig::Save() {
    int refusedCode = 0;
    if (RefusedBeforeSave(&refusedCode))
        return refusedCode;
    std::vector<TDBParam*> edited;
    for (TDBParam* p : Params)
        if (p && p->Modified() && p->ReadOnly <= 0)
            edited.push_back(p);
    std::string reason;
    const TStoreOutcome outcome = StoreWithConversion(edited, &reason);
    if (outcome == kStoreNotKnown) {
        // The handles stay edited: saving again stores the same values.
        std::printf("Roulette setup: the save's commit got no answer (values and money conversion).\n");
        if (pMessageBox)
            pMessageBox->ShowMessage("NOT KNOWN YET:", "Values and money conversion: the database did not answer",
                                     "Save again to be sure they are stored.", 6000, 0, 0, 0);
        return -1;
    }
    if (outcome != kStoreDone) {
        std::printf("Roulette setup: neither values nor money conversion saved: %s\n", reason.c_str());
        if (pMessageBox)
            pMessageBox->ShowMessage("ERROR", "NOT SAVED: values nor money conversion", reason, 5000, 0, 0, 0);
        return -1;
    }
    // Handles are marked written only after the unit is done, so a failed or unanswered save
    // leaves them edited.
    for (TDBParam* p : edited)
        p->Written();
    if (!edited.empty() && pMessageBox)
        pMessageBox->ShowMessage(Text(738, "PARAMETERS SAVED!"), Text(705, "You must restart the playboard"),
                                 Text(707, "for the changes to take effect."), 2500, 0, 0, 0);
    // The balance rule is applied after every stored save, including one with nothing edited.
    BalanceRule();
    return edited.empty() ? -1 : 0;
}

// The product is computed in 64 bits so n times k cannot overflow a 32-bit long. Coefficient(20,
// 10, 5) is 200 / 5, giving "40". For Coefficient(1, 10, 3), 15 and 16 digits do not read back as
// 10/3, so 17 digits are kept: "3.3333333333333335". A c of 0 gives "0".
std::string TMachineConfig::Coefficient(long n, long k, long c) {
    const int64_t product = static_cast<int64_t>(n) * static_cast<int64_t>(k);
    if (c != 0 && product % c == 0)
        return std::to_string(product / c);
    const double q = c != 0 ? static_cast<double>(product) / static_cast<double>(c) : 0.0;
    char buf[40];
    // The shortest text that reads back as the same double.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, q);
        if (std::strtod(buf, nullptr) == q)
            break;
    }
    return buf;
}

// Builds nine bill rows with ids 2000, 2002 up to 2016, each with coefficient value*k/c and a
// description of the currency, a space and the value. Then come six fixed rows, 1001 to 1006, with
// value 1 and coefficient k/c: 15 rows in all.
std::vector<TMoneyKindRow> TMachineConfig::MoneyRows(long c, long k, const long v[9], const std::string& currency) {
    std::vector<TMoneyKindRow> rows;
    for (int n = 1; n <= 9; ++n) {
        const long value = v[n - 1];
        rows.push_back(
            {2000 + 2 * (n - 1), Coefficient(value, k, c), currency + " " + std::to_string(value), value, currency});
    }
    for (int i = 0; i < 6; ++i)
        rows.push_back({1001 + i, Coefficient(1, k, c), kFixedKinds[i], 1, currency});
    return rows;
}

// An empty edit list makes the unit only rebuild the rows from the values already stored. An
// unanswered commit gets its own reason.
int TMachineConfig::RebuildMoneyConversion() {
    std::string reason;
    const TStoreOutcome outcome = StoreWithConversion({}, &reason);
    if (outcome == kStoreDone)
        return 0;
    if (outcome == kStoreNotKnown)
        reason = "the database did not answer; save again";
    std::printf("Money conversion not rebuilt: %s\n", reason.c_str());
    if (pMessageBox)
        pMessageBox->ShowMessage("ERROR", "Money conversion not changed:", reason, 4000, 0, 0, 0);
    return -1;
}

// Everything runs in one unit from BeginUnit to EndUnit. Once ok is false every later step is
// skipped. EndUnit receives ok together with the service state taken before the unit began, and
// returns the outcome.
TSetupBase::TStoreOutcome TMachineConfig::StoreWithConversion(const std::vector<TDBParam*>& edited,
                                                              std::string* reason) {
    auto refuse = [&](const std::string& why) {
        *reason = why;
        return kStoreNotDone;
    };
    if (!DBPilot)
        return refuse("no database");
    const bool silentBefore = DBPilot->OutOfService();
    void* st = BeginUnit();
    bool ok = st != nullptr;
    // Stops at the first handle the database refuses and names it in the reason.
    for (TDBParam* p : edited) {
        if (!ok)
            break;
        ok = p->WriteInUnit(st);
        if (!ok)
            *reason = "the database refused " + p->AttrName;
    }
    // The conversion as the unit now holds it under the table's address.
    const std::string table = OwnerKey(kTable);
    // Values are read inside the same unit, so the handles just written count. Once anything has
    // failed it returns 0 without asking. A key with no row also gives 0 and leaves text
    // untouched, but does not fail the unit by itself.
    auto stored = [&](const std::string& key, std::string* text) {
        if (!ok)
            return 0L;
        // The numeric value is cast to a 12-digit whole number and then to text, which Number
        // reads back.
        ok = DBPilot->dbExecuteInTR("select cast(cast(RES_NUM_VALUE as NUMERIC(12)) as VARCHAR(10)), RES_STR_VALUE "
                                    "from GET_PARAM(?,?,?)",
                                    st, {TDBValue::Str(table), TDBValue::Str(key), TDBValue::Num(ParamMode)}) == 0;
        if (!ok) {
            *reason = "the database did not give " + key;
            return 0L;
        }
        if (DBPilot->dbFetch(st) != 1)
            return 0L;
        if (text)
            *text = DBPilot->dbGetStrValue(st, 2);
        return Number(DBPilot->dbGetStrValue(st, 1));
    };
    std::string currency;
    const long c = stored("BILL_CURRENCY_TO_CREDIT", nullptr);
    const long k = stored("BILL_CREDIT_TO_CURRENCY", nullptr);
    stored("BILL_CURRENCY", &currency);
    long v[9];
    for (int n = 1; n <= 9; ++n)
        v[n - 1] = stored("BILL_" + std::to_string(n) + "_VALUE", nullptr);
    // A conversion or credit count of 0 comes from a missing row or a stored value below 1; either
    // fails the unit instead of writing rows from it.
    if (ok && c < 1) {
        ok = false;
        *reason = "no conversion stored";
    }
    if (ok && k < 1) {
        ok = false;
        *reason = "no credits stored";
    }
    // The old rows go first, every id from 2000 to 2999 plus the six fixed ids, so only the rows
    // built below remain in those ranges.
    ok = ok && DBPilot->dbExecuteInTR("DELETE FROM MONETARY_CONVERSION where MON_C_ID>=2000 AND MON_C_ID < 3000", st,
                                      TDBValues()) == 0;
    ok = ok && DBPilot->dbExecuteInTR(
                   "DELETE FROM MONETARY_CONVERSION where MON_C_ID=1001 OR MON_C_ID=1002 OR "
                   "MON_C_ID=1003 OR MON_C_ID=1004 OR MON_C_ID=1005 OR MON_C_ID=1006",
                   st, TDBValues()) == 0;
    if (ok) {
        // Insertion stops at the first row the database refuses.
        for (const TMoneyKindRow& r : MoneyRows(c, k, v, currency)) {
            ok = DBPilot->dbExecuteInTR(
                     "INSERT INTO MONETARY_CONVERSION (MON_C_ID, MON_C_COEFFICIENT, MON_DESCRIPTION, "
                     "MON_VALUE, MON_CURRENCY) VALUES (?, ?, ?, ?, ?)",
                     st,
                     {TDBValue::Num(r.id), TDBValue::Str(r.coefficient), TDBValue::Str(r.description),
                      TDBValue::Num(r.value), TDBValue::Str(r.currency)}) == 0;
            if (!ok) {
                *reason = "the database refused the new rows";
                break;
            }
        }
    }
    const TStoreOutcome outcome = EndUnit(st, ok, silentBefore);
    // A refusal without a reason gets one from the database's current state.
    if (outcome == kStoreNotDone && reason->empty())
        *reason = DBPilot->OutOfService() ? "the database does not answer" : "the database refused the save";
    return outcome;
}
