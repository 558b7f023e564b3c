// Base of the panels: shared module pointers, currency, image folder and button sets.
#include "gui/comp/PanelBase.h"
#include <algorithm>
#include <cstdio>
#include "gui/comp/GuiBridge.h"

// Shared by every panel; they stay null until a panel constructor runs LookUpModules.
TGameClient* TPanelBase::pClient = nullptr;
TLangMessages* TPanelBase::pLangMessages = nullptr;
TAdminKeySystem* TPanelBase::pAdminKeySystem = nullptr;
TDBPilot* TPanelBase::DBPilot = nullptr;
TGameDBSrv* TPanelBase::pDBSrv = nullptr;
TCounterSystem* TPanelBase::pCounterSys = nullptr;
TJackpotClient* TPanelBase::pJackpotClient = nullptr;
TMoneyAcceptor* TPanelBase::pMoneyAcceptor = nullptr;
THumanInputDevices* TPanelBase::pHID = nullptr;
TBets* TPanelBase::pBets = nullptr;
std::string TPanelBase::Currency;
std::string TPanelBase::ImageDir;
int TPanelBase::InstanceCount = 0;
gcn::SDLImage* TPanelBase::pimgNormal = nullptr;
gcn::SDLImage* TPanelBase::pimgHover = nullptr;
gcn::SDLImage* TPanelBase::pimgDisable = nullptr;
gcn::SDLImage* TPanelBase::pimgNormalTrack = nullptr;
gcn::SDLImage* TPanelBase::pimgHoverTrack = nullptr;
gcn::SDLImage* TPanelBase::pimgDisableTrack = nullptr;
TPanelButtonImages* TPanelBase::pPanelButtons = nullptr;
TPanelButtonImages* TPanelBase::pPanelBigButtons = nullptr;
bool TPanelBase::RleKeyedCuts = true;

// With a button, the caption is shown on it at once; a null button just keeps the text.
TValueDesc::TValueDesc(int id, int value, std::string caption, gcn::Button* button)
    : Value(value), Id(id), Caption(std::move(caption)), pButton(button) {
    if (pButton)
        pButton->setCaption(Caption);
}

void TValueDesc::setCaption(std::string caption) {
    Caption = std::move(caption);
    if (pButton)
        pButton->setCaption(Caption);
}

// Widgets and pictures a panel made through its factories; released with the
// panel unless the owner deleted a widget earlier.
struct TPanelBase::TOwned : public gcn::DeathListener {
    std::vector<gcn::Widget*> Widgets;
    std::vector<gcn::Image*> Images;
    // Drops a widget that was deleted elsewhere, so the panel's destructor does not delete it a
    // second time.
    void death(const gcn::Event& event) override {
        auto it = std::find(Widgets.begin(), Widgets.end(), event.getSource());
        if (it != Widgets.end())
            Widgets.erase(it);
    }
};

// ImageDir, the skins, the button sets and InstanceCount are kept. The next panel constructor
// finds null pointers and looks the modules up again.
void TPanelBase::ResetModuleStatics() {
    pClient = nullptr;
    pLangMessages = nullptr;
    pAdminKeySystem = nullptr;
    DBPilot = nullptr;
    pDBSrv = nullptr;
    pCounterSys = nullptr;
    pJackpotClient = nullptr;
    pMoneyAcceptor = nullptr;
    pHID = nullptr;
    pBets = nullptr;
    Currency.clear();
    // The widgets' own pointers to the texts go with the module they found.
    TStyleLabel::pLangMessages = nullptr;
    TStyleButton2::pLangMessages = nullptr;
}

// Each module is found by its fixed name and cast without a type check. Currency is read last so
// that it uses the pDBSrv just found.
void TPanelBase::LookUpModules() {
    pLangMessages = static_cast<TLangMessages*>(guicomp::FindModule("LangMessages1"));
    pAdminKeySystem = static_cast<TAdminKeySystem*>(guicomp::FindModule("AdminKeySystem1"));
    pClient = static_cast<TGameClient*>(guicomp::FindModule("GameClient1"));
    pJackpotClient = static_cast<TJackpotClient*>(guicomp::FindModule("JackpotClient1"));
    DBPilot = static_cast<TDBPilot*>(guicomp::FindModule("DBPilot1"));
    pDBSrv = static_cast<TGameDBSrv*>(guicomp::FindModule("GameDBSrv1"));
    pCounterSys = static_cast<TCounterSystem*>(guicomp::FindModule("CounterSystem1"));
    pMoneyAcceptor = static_cast<TMoneyAcceptor*>(guicomp::FindModule("MoneyAcceptor1"));
    pHID = static_cast<THumanInputDevices*>(guicomp::FindModule("HID1"));
    pBets = static_cast<TBets*>(guicomp::FindModule("Bets1"));
    Currency = guicomp::StationParamFromDB(pDBSrv, "BILL_CURRENCY");
}

// Builds four file names from ImageDir and the prefix, e.g. "smallButton" gives ImageDir +
// "smallButtonH.png", "…P.png", "…N.png" and "…D.png". A picture that fails to load is reported
// and left null, but the set is still returned. FreeButtonSet releases it.
TPanelButtonImages* TPanelBase::LoadButtonSet(const std::string& prefix) {
    auto* set = new TPanelButtonImages();
    auto load = [](const std::string& file) -> gcn::Image* {
        try {
            return gcn::Image::load(file, true);
        } catch (const gcn::Exception& e) {
            std::printf("Error loading: %s (%s)\n", file.c_str(), e.getMessage().c_str());
            return nullptr;
        }
    };
    set->pHigh = load(ImageDir + prefix + "H.png");
    set->pDown = load(ImageDir + prefix + "P.png");
    set->pNormal = load(ImageDir + prefix + "N.png");
    set->pDisabled = load(ImageDir + prefix + "D.png");
    return set;
}

// Takes the pointer by reference so the shared static is reset to null.
void TPanelBase::FreeButtonSet(TPanelButtonImages*& set) {
    if (!set)
        return;
    delete set->pNormal;
    delete set->pHigh;
    delete set->pDown;
    delete set->pDisabled;
    delete set;
    set = nullptr;  // a later panel loads the set again
}

TPanelBase::TPanelBase(gcn::Container* parent, int x, int y, int w, int h)
    : TStyleContainer(parent, x, y, w, h, nullptr), pOwned(new TOwned()) {
    // A single null pointer makes every lookup run again, on each new panel.
    if (!pClient || !pLangMessages || !pAdminKeySystem || !DBPilot || !pDBSrv || !pCounterSys || !pJackpotClient ||
        !pMoneyAcceptor || !pHID || !pBets)
        LookUpModules();
    ++InstanceCount;
    // ImageDir must be set before the button sets load, because their file names are built from
    // it.
    if (ImageDir.empty())
        ImageDir = guicomp::AppParam("ImageDir");
    // The screen skins are only checked here. They must be set from outside before the cut-button
    // factories can produce pictures.
    if (!pimgNormal || !pimgHover || !pimgDisable)
        std::printf("Images not loaded\n");
    if (!pPanelButtons)
        pPanelButtons = LoadButtonSet("smallButton");
    if (!pPanelBigButtons)
        pPanelBigButtons = LoadButtonSet("bigButton");
    // By default Show focuses the panel itself. A subclass points this at a widget to focus that
    // widget instead.
    pFocusWidget = this;
    setVisible(false);
    setFocusable(true);
    setTabInEnabled(false);
}

TPanelBase::~TPanelBase() {
    --InstanceCount;
    // The last live panel frees the shared button sets, and the next panel loads them again. The
    // count is clamped so it never goes below zero.
    if (InstanceCount <= 0) {
        InstanceCount = 0;
        FreeButtonSet(pPanelBigButtons);
        FreeButtonSet(pPanelButtons);
    }
    for (TValueDesc* v : Values)
        delete v;
    Values.clear();
    // Widgets the factories made and nobody deleted yet, then their cut pictures.
    std::vector<gcn::Widget*> widgets;
    // Each listener is removed before its delete, so death() does not edit the list during the
    // loop. The cut pictures are deleted only after the buttons that draw them.
    widgets.swap(pOwned->Widgets);
    for (gcn::Widget* w : widgets) {
        w->removeDeathListener(pOwned);
        delete w;
    }
    for (gcn::Image* img : pOwned->Images)
        delete img;
    delete pOwned;
}

void TPanelBase::Own(gcn::Widget* widget) {
    pOwned->Widgets.push_back(widget);
    // The panel hears about the widget's deletion, so the widget can be deleted by someone else at
    // any time.
    widget->addDeathListener(pOwned);
}

void TPanelBase::OwnImage(gcn::Image* image) {
    if (image)
        pOwned->Images.push_back(image);
}

void TPanelBase::Park() {
    // Only a panel that is on screen is parked, so Resume brings back only what was really up.
    if (Parked || !isVisible())
        return;
    Parked = true;
    setVisible(false);
}

void TPanelBase::Resume() {
    if (!Parked)
        return;
    Parked = false;
    setVisible(true);
    requestMoveToTop();
}

// Show clears Parked, so a later Resume does nothing. OnShow runs before the panel becomes
// visible, and AfterShow runs after focus is set.
int TPanelBase::Show() {
    Parked = false;
    OnShow();
    setVisible(true);
    requestMoveToTop();
    if (pFocusWidget && pFocusWidget != this && pFocusWidget->isFocusable()) {
        // Focus is requested only once the widget belongs to a focus handler, that is, once it has
        // been added to the GUI.
        if (pFocusWidget->_getFocusHandler())
            pFocusWidget->requestFocus();
        // The listeners are removed before being added, so repeated Show calls do not register the
        // panel twice.
        pFocusWidget->removeActionListener(this);
        pFocusWidget->addActionListener(this);
        pFocusWidget->removeKeyListener(this);
        pFocusWidget->addKeyListener(this);
    } else if (_getFocusHandler()) {
        requestFocus();
    }
    AfterShow();
    return 0;
}

int TPanelBase::Hide() {
    Parked = false;
    OnHide();
    setVisible(false);
    // Focus goes back to the parent, so key input does not stay on a hidden panel.
    gcn::Widget* parent = getParent();
    if (parent && parent->_getFocusHandler())
        parent->requestFocus();
    return 0;
}

// Returns a new picture holding the w×h rectangle at (x, y) of src, in the same pixel format. It
// returns null for a null source, a size of zero or less, or a failed surface creation.
gcn::Image* TPanelBase::SubImage(SDL_Surface* src, int x, int y, int w, int h) {
    if (!src || w <= 0 || h <= 0)
        return nullptr;
    SDL_PixelFormat* f = src->format;
    SDL_Surface* dst = SDL_CreateRGBSurface(src->flags, w, h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
    if (!dst)
        return nullptr;
    // Copy the pixels as they are: no blending into the empty new surface.
    const Uint32 flags = src->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY);
    const Uint32 srcRle = (src->flags & SDL_RLEACCELOK) ? SDL_RLEACCEL : 0;
    const Uint8 alpha = f->alpha;
    const Uint32 key = f->colorkey;
    // With alpha and colour key off, an RGBA blit copies the alpha channel too, instead of
    // blending it onto the blank surface.
    SDL_SetAlpha(src, 0, alpha);
    SDL_SetColorKey(src, 0, key);
    // Palettes are copied so that 8-bit pixel indices keep their colours in the cut.
    if (f->palette && dst->format->palette)
        SDL_SetColors(dst, f->palette->colors, 0, f->palette->ncolors);
    SDL_Rect from;
    // SDL_Rect holds 16-bit fields, so the coordinates are narrowed to that range.
    from.x = static_cast<Sint16>(x);
    from.y = static_cast<Sint16>(y);
    from.w = static_cast<Uint16>(w);
    from.h = static_cast<Uint16>(h);
    SDL_BlitSurface(src, &from, dst, nullptr);
    // The source gets its flags back: alpha as before, and its colour key with RLE only if it had
    // RLE before. The cut inherits the same alpha and key.
    if (flags & SDL_SRCALPHA) {
        SDL_SetAlpha(src, SDL_SRCALPHA, alpha);
        SDL_SetAlpha(dst, SDL_SRCALPHA, alpha);
    }
    if (flags & SDL_SRCCOLORKEY) {
        SDL_SetColorKey(src, SDL_SRCCOLORKEY | srcRle, key);
        // The cut is run-length coded only when it has a colour key, no surface alpha, and
        // RleKeyedCuts is set.
        const bool rle = RleKeyedCuts && !(flags & SDL_SRCALPHA);
        SDL_SetColorKey(dst, SDL_SRCCOLORKEY | (rle ? SDL_RLEACCEL : 0), key);
    }
    // The true argument lets the guichan image free the surface when it is deleted.
    return new gcn::SDLImage(dst, true);
}

TStyleButton2* TPanelBase::AddButton(std::string id, std::string caption, int x, int y, int w, int h,
                                     TPanelButtonImages* images, std::string caption2, gcn::Color colour) {
    // The panel listens to the button's keys and actions. The button is placed at (x, y) in panel
    // coordinates and released with the panel.
    auto* b = new TStyleButton2(caption, colour, "");
    b->Sound = "button_press.wav";
    b->addKeyListener(this);
    b->addActionListener(this);
    b->setSize(w, h);
    b->setVisible(true);
    b->setEnabled(true);
    if (images) {
        b->setHighImage(images->pHigh);
        b->setDownImage(images->pDown);
        b->setNormalImage(images->pNormal);
        b->setDisabledImage(images->pDisabled);
    }
    b->SecondLine = caption2;
    b->setActionEventId(id);
    b->setVisible(true);
    add(b, x, y);
    Own(b);
    return b;
}

TStyleRadioButton* TPanelBase::AddRadioButton(std::string id, std::string caption, std::string group, int x, int y,
                                              int w, int h, TPanelButtonImages* images, gcn::Color colour) {
    auto* r = new TStyleRadioButton(caption, colour, 1);
    r->addKeyListener(this);
    r->addActionListener(this);
    r->setSize(w, h);
    if (images) {
        r->setHighImage(images->pHigh);
        r->setDownImage(images->pDown);
        r->setNormalImage(images->pNormal);
        r->setDisabledImage(images->pDisabled);
    }
    r->setActionEventId(id);
    r->setGroup(group);
    r->setVisible(true);
    add(r, x, y);
    Own(r);
    return r;
}

// The same rectangle is cut from each skin in screen coordinates. The result is then placed
// relative to the panel: a panel at (100,50) and a rectangle at (130,80) put the button at
// (30,30). No hover picture is set.
TStyleButton2* TPanelBase::AddCutButton(std::string id, std::string caption, int x, int y, int w, int h,
                                        std::string caption2, gcn::SDLTrueTypeFont* font, gcn::Color colour,
                                        gcn::SDLImage* normal, gcn::SDLImage* pressed, gcn::SDLImage* disabled) {
    TPanelButtonImages tmp;
    tmp.pNormal = SubImage(normal ? normal->getSurface() : nullptr, x, y, w, h);
    tmp.pHigh = nullptr;
    tmp.pDown = SubImage(pressed ? pressed->getSurface() : nullptr, x, y, w, h);
    tmp.pDisabled = SubImage(disabled ? disabled->getSurface() : nullptr, x, y, w, h);
    // The button gets the cut pictures from the temporary set, and the panel owns them and deletes
    // them after its widgets.
    OwnImage(tmp.pNormal);
    OwnImage(tmp.pDown);
    OwnImage(tmp.pDisabled);
    TStyleButton2* b = AddButton(id, caption, x - getX(), y - getY(), w, h, &tmp, caption2, colour);
    if (b && font)
        b->setFont(font);
    return b;
}

TStyleRadioButton* TPanelBase::AddCutRadioButton(std::string id, std::string caption, std::string group, int x, int y,
                                                 int w, int h, gcn::SDLTrueTypeFont* font, int textX, int textY,
                                                 gcn::Color colour, gcn::Image* normal, gcn::Image* pressed) {
    // Only the normal and pressed pictures are used; the high and disabled pictures stay null.
    TPanelButtonImages tmp;
    tmp.pNormal = normal;
    tmp.pDown = pressed;
    TStyleRadioButton* r = AddRadioButton(id, caption, group, x - getX(), y - getY(), w, h, &tmp, colour);
    if (r) {
        r->TextX = textX;
        r->TextY = textY;
        if (font)
            r->setFont(font);
    }
    return r;
}

// The pressed picture is cut from the hover skin. The two unnamed ints are not used.
TStyleButton2* TPanelBase::AddButton(std::string id, std::string caption, int x, int y, int w, int h,
                                     std::string caption2, gcn::SDLTrueTypeFont* font, int, int, gcn::Color colour) {
    return AddCutButton(id, caption, x, y, w, h, caption2, font, colour, pimgNormal, pimgHover, pimgDisable);
}

TStyleButton2* TPanelBase::AddButtonFromTrack(std::string id, std::string caption, int x, int y, int w, int h,
                                              std::string caption2, gcn::SDLTrueTypeFont* font, int, int,
                                              gcn::Color colour) {
    return AddCutButton(id, caption, x, y, w, h, caption2, font, colour, pimgNormalTrack, pimgHoverTrack,
                        pimgDisableTrack);
}

TStyleRadioButton* TPanelBase::AddRadioButton(std::string id, std::string caption, std::string group, int x, int y,
                                              int w, int h, gcn::SDLTrueTypeFont* font, int textX, int textY,
                                              gcn::Color colour) {
    gcn::Image* normal = SubImage(pimgNormal ? pimgNormal->getSurface() : nullptr, x, y, w, h);
    gcn::Image* pressed = SubImage(pimgHover ? pimgHover->getSurface() : nullptr, x, y, w, h);
    OwnImage(normal);
    OwnImage(pressed);
    TStyleRadioButton* r = AddCutRadioButton(id, caption, group, x, y, w, h, font, textX, textY, colour, normal, pressed);
    // A disabled key looks disabled, as the skin's other keys do.
    if (r && pimgDisable) {
        gcn::Image* disabled = SubImage(pimgDisable->getSurface(), x, y, w, h);
        OwnImage(disabled);
        r->setDisabledImage(disabled);
    }
    return r;
}

TStyleRadioButton* TPanelBase::AddRadioButtonFromTrack(std::string id, std::string caption, std::string group, int x,
                                                       int y, int w, int h, gcn::SDLTrueTypeFont* font, int textX,
                                                       int textY, gcn::Color colour) {
    // The track skins give no disabled picture here, unlike AddRadioButton.
    gcn::Image* normal = SubImage(pimgNormalTrack ? pimgNormalTrack->getSurface() : nullptr, x, y, w, h);
    gcn::Image* pressed = SubImage(pimgHoverTrack ? pimgHoverTrack->getSurface() : nullptr, x, y, w, h);
    OwnImage(normal);
    OwnImage(pressed);
    return AddCutRadioButton(id, caption, group, x, y, w, h, font, textX, textY, colour, normal, pressed);
}

TStyleRadioButton* TPanelBase::AddRadioButtonCustom(std::string id, std::string caption, std::string group, int x,
                                                    int y, int w, int h, TPanelButtonImages* images,
                                                    gcn::SDLTrueTypeFont* font, int textX, int textY,
                                                    gcn::Color colour) {
    // The set's pictures are not owned by the panel; their owner must keep them alive as long as
    // the button exists.
    return AddCutRadioButton(id, caption, group, x, y, w, h, font, textX, textY, colour,
                             images ? images->pNormal : nullptr, images ? images->pDown : nullptr);
}

// Does nothing; subclasses override it to handle their button ids.
void TPanelBase::action(const std::string&, gcn::Widget*) {}

TStyleLabel* TPanelBase::AddLabel(std::string caption, int x, int y, int w, int h, gcn::Color colour) {
    auto* l = new TStyleLabel(caption, colour);
    l->setSize(w, h);
    l->setVisible(true);
    add(l, x, y);
    Own(l);
    return l;
}

// Always returns 0. A repeated id is added again: GetValue answers with the first match, and
// SetValue and SetValueCaption change every match.
int TPanelBase::AddValue(int id, int value, std::string caption, gcn::Button* button) {
    Values.push_back(new TValueDesc(id, value, caption, button));
    return 0;
}

int TPanelBase::GetValue(int id) {
    for (TValueDesc* v : Values)
        if (v && v->Id == id)
            return v->Value;
    return UnknownValue;
}

void TPanelBase::SetValue(int id, int value) {
    for (TValueDesc* v : Values)
        if (v && v->Id == id)
            v->Value = value;
}

void TPanelBase::SetValueCaption(int id, std::string caption) {
    for (TValueDesc* v : Values)
        if (v && v->Id == id)
            v->setCaption(caption);
}

gcn::Widget* TPanelBase::GetCurrentFocusedWidget() {
    // The panel's own focus handler is asked first, then the one of the GUI it belongs to; with
    // neither, the result is null.
    gcn::FocusHandler* fh = _getInternalFocusHandler();
    if (!fh)
        fh = _getFocusHandler();
    return fh ? fh->getFocused() : nullptr;
}
