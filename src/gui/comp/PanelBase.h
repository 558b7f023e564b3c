// Base of the panels: shared module pointers, currency, image folder and button sets.
#pragma once
// Base of every panel: shared module pointers, Show/Hide with hooks, button and
// radio-button factories in the terminal's look, shared button skins, value table.
#include <SDL/SDL.h>
#include <guichan/sdl.hpp>
#include <string>
#include <vector>
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleContainer.h"
#include "gui/comp/StyleLabel.h"
#include "gui/comp/StyleRadioButton.h"

class TGameClient;
class TLangMessages;
class TAdminKeySystem;
class TDBPilot;
class TGameDBSrv;
class TCounterSystem;
class TJackpotClient;
class TMoneyAcceptor;
class THumanInputDevices;
class TBets;

// The four pictures of one button; any may be null.
struct TPanelButtonImages {
    gcn::Image* pNormal = nullptr;
    gcn::Image* pHigh = nullptr;
    gcn::Image* pDown = nullptr;
    gcn::Image* pDisabled = nullptr;
};

// One entry of a panel's value table.
class TValueDesc {
public:
    int Value;
    int Id;
    std::string Caption;
    gcn::Button* pButton;

    TValueDesc(int id, int value, std::string caption, gcn::Button* button);
    int getValue() const { return Value; }
    void setValue(int v) { Value = v; }
    void setCaption(std::string caption);
};

class TPanelBase : public TStyleContainer {
    bool Parked = false;

public:
    gcn::Widget* pFocusWidget = nullptr;
    std::vector<TValueDesc*> Values;  // owned by the panel

    static TGameClient* pClient;
    static TLangMessages* pLangMessages;
    static TAdminKeySystem* pAdminKeySystem;
    static TDBPilot* DBPilot;
    static TGameDBSrv* pDBSrv;
    static TCounterSystem* pCounterSys;
    static TJackpotClient* pJackpotClient;
    static TMoneyAcceptor* pMoneyAcceptor;
    static THumanInputDevices* pHID;
    static TBets* pBets;
    static std::string Currency;
    static std::string ImageDir;
    static int InstanceCount;
    static gcn::SDLImage* pimgNormal;
    static gcn::SDLImage* pimgHover;
    static gcn::SDLImage* pimgDisable;
    static gcn::SDLImage* pimgNormalTrack;
    static gcn::SDLImage* pimgHoverTrack;
    static gcn::SDLImage* pimgDisableTrack;
    static TPanelButtonImages* pPanelButtons;
    static TPanelButtonImages* pPanelBigButtons;

    // Colour-keyed cut pictures without surface alpha are run-length coded
    // (same pixels, blitted faster); false keeps them plain (the reference).
    static bool RleKeyedCuts;

    // Value GetValue answers for an id that is not in the table.
    static constexpr int UnknownValue = 0;

    TPanelBase(gcn::Container* parent, int x, int y, int w, int h);
    ~TPanelBase() override;

    virtual int Show();
    virtual int Hide();
    // Off the screen while a panel of the screen's higher rank is up (a lock
    // over a message, a message over a choice): Resume brings it back as it
    // was, unless it was shown or hidden for itself meanwhile.
    void Park();
    void Resume();
    bool IsParked() const { return Parked; }
    virtual int OnShow() { return 0; }
    virtual int AfterShow() { return 0; }
    virtual int OnHide() { return 0; }
    virtual gcn::Image* SubImage(SDL_Surface* src, int x, int y, int w, int h);

    virtual TStyleRadioButton* AddRadioButtonCustom(std::string id, std::string caption, std::string group, int x,
                                                    int y, int w, int h, TPanelButtonImages* images,
                                                    gcn::SDLTrueTypeFont* font, int textX, int textY,
                                                    gcn::Color colour);
    // Cut from the screen skins; rectangle in screen coordinates.
    virtual TStyleRadioButton* AddRadioButton(std::string id, std::string caption, std::string group, int x, int y,
                                              int w, int h, gcn::SDLTrueTypeFont* font, int textX, int textY,
                                              gcn::Color colour);
    virtual TStyleRadioButton* AddRadioButtonFromTrack(std::string id, std::string caption, std::string group, int x,
                                                       int y, int w, int h, gcn::SDLTrueTypeFont* font, int textX,
                                                       int textY, gcn::Color colour);
    // With an image set; rectangle in panel coordinates.
    virtual TStyleRadioButton* AddRadioButton(std::string id, std::string caption, std::string group, int x, int y,
                                              int w, int h, TPanelButtonImages* images, gcn::Color colour);
    // Cut from the screen skins; rectangle in screen coordinates.
    virtual TStyleButton2* AddButton(std::string id, std::string caption, int x, int y, int w, int h,
                                     std::string caption2, gcn::SDLTrueTypeFont* font, int unused1, int unused2,
                                     gcn::Color colour);
    virtual TStyleButton2* AddButtonFromTrack(std::string id, std::string caption, int x, int y, int w, int h,
                                              std::string caption2, gcn::SDLTrueTypeFont* font, int unused1,
                                              int unused2, gcn::Color colour);
    // With an image set; rectangle in panel coordinates.
    virtual TStyleButton2* AddButton(std::string id, std::string caption, int x, int y, int w, int h,
                                     TPanelButtonImages* images, std::string caption2, gcn::Color colour);

    using TStyleContainer::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;

    TStyleLabel* AddLabel(std::string caption, int x, int y, int w, int h, gcn::Color colour);
    int AddValue(int id, int value, std::string caption, gcn::Button* button);
    int GetValue(int id);  // UnknownValue for an id not in the table
    void SetValue(int id, int value);
    void SetValueCaption(int id, std::string caption);
    gcn::Widget* GetCurrentFocusedWidget();

    // Forgets the module pointers (for tests and a restart of the GUI).
    static void ResetModuleStatics();

protected:
    struct TOwned;
    TOwned* pOwned;
    // The panel releases the widgets and cut pictures its factories made.
    void Own(gcn::Widget* widget);
    void OwnImage(gcn::Image* image);
    static void LookUpModules();
    static TPanelButtonImages* LoadButtonSet(const std::string& prefix);
    static void FreeButtonSet(TPanelButtonImages*& set);
    TStyleButton2* AddCutButton(std::string id, std::string caption, int x, int y, int w, int h, std::string caption2,
                                gcn::SDLTrueTypeFont* font, gcn::Color colour, gcn::SDLImage* normal,
                                gcn::SDLImage* pressed, gcn::SDLImage* disabled);
    TStyleRadioButton* AddCutRadioButton(std::string id, std::string caption, std::string group, int x, int y, int w,
                                         int h, gcn::SDLTrueTypeFont* font, int textX, int textY, gcn::Color colour,
                                         gcn::Image* normal, gcn::Image* pressed);
};
