// A small setup page declared by tables, as the real pages are: one chooser,
// one number field, one text field and a "save for all" key; plus the
// environment every setup test needs (module look-up, parameters, texts).
#pragma once

#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "gui/setup/SetupBase.h"

namespace setuptest {

static const TChoice kFontSizes[] = {{"S", 13}, {"M", 15}, {"L", 16}};
static const TEditorRow kDemoEditors[] = {
    {kSelect, "Global Font", "APP_FONT_SIZE", kStation, 40, 120, 300, 40, kFontSizes},
    {kEdit, "Pay-in alarm", "PAY_IN_ALARM", kStation, 340, 190, 200, 30},
    {kText, "Mail sender", "MAIL_FROM", kStation, 340, 250, 400, 30},
};
static const TKeyRow kDemoKeys[] = {
    {"btnPay", 634, "Save4all", "[ PAY ]", 252, 648, 80, 54, "menu_validate.wav"},
};

class TDemoSetupPage : public TSetupBase {
public:
    std::string Refusal;  // what BeforeSaveData answers
    int AfterSaves = 0;

    TDemoSetupPage(gcn::Container* parent, bool keypad) : TSetupBase(parent, 0, 0, 820, 710, keypad) {
        SetCaption("Demo setup");
        AddEditors(kDemoEditors);
        AddKeys(kDemoKeys);
    }
    std::string BeforeSaveData() override { return Refusal; }
    void AfterSaveData() override { ++AfterSaves; }
    using TSetupBase::action;
    void action(const std::string& name, gcn::Widget* w) override {
        if (name == "btnPay")
            SaveForAll();
        else
            TSetupBase::action(name, w);
    }
};

// Module look-up and parameters for the panels; the pilot given is "DBPilot1".
inline void InstallEnvironment(void* pilot, const std::string& station, const std::string& imageDir) {
    TPanelBase::ResetModuleStatics();
    TPanelBase::ImageDir = imageDir;
    guicomp::Hooks().FindModule = [pilot](const std::string& n) -> void* { return n == "DBPilot1" ? pilot : nullptr; };
    guicomp::Hooks().AppParam = [station, imageDir](const std::string& n) {
        if (n == "ClientIP")
            return station;
        if (n == "RouletteIP")
            return std::string("192.168.0.0");
        if (n == "PLAYSTATION_NUMBER")
            return station.substr(station.rfind('.') + 1);
        if (n == "ImageDir")
            return imageDir;
        return std::string();
    };
    guicomp::Hooks().LangText = [](int, const std::string& text, int) { return text; };
    guicomp::Hooks().DBParam = [](const std::string&) { return std::string(); };
    guicomp::Hooks().PlaySound = [](const std::string&) {};
}

inline void RemoveEnvironment() {
    TPanelBase::ResetModuleStatics();
    TPanelBase::ImageDir.clear();
    guicomp::Hooks() = guicomp::TBridgeHooks();
}

}  // namespace setuptest
