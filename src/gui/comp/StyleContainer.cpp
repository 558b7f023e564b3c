// A container with a background picture and the betting-keyboard key table.
#include "gui/comp/StyleContainer.h"
#include <guichan/sdl/sdlimage.hpp>

#include <cstdio>
#include <map>
#include <set>
#include "gui/comp/StyleButton2.h"

// The container listens to its own keys and actions, so keyPressed and action reach its own hooks;
// with a parent it is added at (x, y), otherwise only positioned.
TStyleContainer::TStyleContainer(gcn::Container* parent, int x, int y, int w, int h, gcn::Font* font) {
    if (font)
        setFont(font);
    pBackGroundImage = nullptr;
    setBackgroundColor(gcn::Color(255, 0, 255));
    addKeyListener(this);
    addActionListener(this);
    setVisible(true);
    setWidth(w);
    setHeight(h);
    setBaseColor(gcn::Color(0));
    if (parent)
        parent->add(this, x, y);
    else
        setPosition(x, y);
    setFocusable(false);
}

namespace {
// guichan's SDL picture frees its surface again in its destructor when it owns
// it, so free() followed by delete would free the pixels twice.
struct TSDLImagePeek : public gcn::SDLImage {
    // A pointer to member taken through the derived class reaches the protected mAutoFree, and
    // image->*owns reads it on any SDLImage, not only on a TSDLImagePeek.
    static bool OwnsSurface(gcn::SDLImage* image) {
        bool gcn::SDLImage::*owns = &TSDLImagePeek::mAutoFree;
        return image->*owns;
    }
};
}  // namespace

// Null does nothing; an SDL picture that owns its surface skips free() because its delete frees
// the pixels, any other picture is freed and then deleted.
void ReleaseImage(gcn::Image* image) {
    if (!image)
        return;
    auto* sdl = dynamic_cast<gcn::SDLImage*>(image);
    if (!sdl || !TSDLImagePeek::OwnsSurface(sdl))
        image->free();
    delete image;
}

namespace {
// The containers with a background read on show, and the pictures of those
// files while a container shows one.
std::set<TStyleContainer*>& OnShowContainers() {
    static std::set<TStyleContainer*> containers;
    return containers;
}
// The weak pointers do not keep pictures alive: a picture goes when its last holder lets go, and
// an expired entry is reloaded by the next lookup of that file.
std::map<std::string, std::weak_ptr<gcn::Image>>& SharedPictures() {
    static std::map<std::string, std::weak_ptr<gcn::Image>> pictures;
    return pictures;
}

std::shared_ptr<gcn::Image> SharedPicture(std::string file) {
    // Collapses doubled slashes; the search resumes at the same index, so "a///b" becomes "a//b"
    // and then "a/b".
    for (size_t i = file.find("//"); i != std::string::npos; i = file.find("//", i))
        file.erase(i, 1);  // one picture whichever way its folder was joined
    // operator[] inserts an empty slot for a new name; a failed load erases it again so failed
    // names do not accumulate.
    std::weak_ptr<gcn::Image>& slot = SharedPictures()[file];
    std::shared_ptr<gcn::Image> picture = slot.lock();
    if (picture)
        return picture;
    gcn::Image* image = nullptr;
    try {
        // A load exception is printed and turned into a null result.
        image = gcn::Image::load(file, true);
    } catch (const gcn::Exception& e) {
        std::printf("Error loading: %s (%s)\n", file.c_str(), e.getMessage().c_str());
    }
    if (!image) {
        SharedPictures().erase(file);
        return nullptr;
    }
    // The deleter makes the last holder release pixels and object through ReleaseImage, once.
    picture = std::shared_ptr<gcn::Image>(image, [](gcn::Image* i) { ReleaseImage(i); });
    slot = picture;
    return picture;
}

// Only on screen when the widget and every ancestor are visible.
bool OnScreen(gcn::Widget* widget) {
    for (gcn::Widget* w = widget; w; w = w->getParent())
        if (!w->isVisible())
            return false;
    return true;
}
}  // namespace

// Releases an owned background and unregisters the container from the on-show set.
TStyleContainer::~TStyleContainer() {
    SetBackGroundImage(nullptr, 0, 0);
}

void TStyleContainer::DropOnShowPicture() {
    // pBackGroundImage is cleared only when it points at the shared picture, so it never dangles
    // after the reset below deletes a picture this container held last.
    if (OnShowPicture && pBackGroundImage == OnShowPicture.get())
        pBackGroundImage = nullptr;
    OnShowPicture.reset();
}

void TStyleContainer::SetBackGroundImage(gcn::Image* image, int x, int y) {
    // The shared picture is dropped first so pBackGroundImage no longer points at it and it is
    // never passed to ReleaseImage; re-setting the same picture keeps it instead of releasing it.
    DropOnShowPicture();
    if (!OnShowFile.empty()) {
        OnShowFile.clear();
        OnShowContainers().erase(this);
    }
    if (pBackGroundImage && pBackGroundImage != image) {
        // The container owns its background: pixels and object go together, once.
        ReleaseImage(pBackGroundImage);
    }
    pBackGroundImage = image;
    BackGroundX = x;
    BackGroundY = y;
}

void TStyleContainer::SetBackGroundOnShow(const std::string& file, int x, int y) {
    // The picture is not read here; LoadBackGround reads it when the container is drawn. An empty
    // file leaves the container unregistered.
    SetBackGroundImage(nullptr, x, y);
    OnShowFile = file;
    OnShowMissing = false;
    if (!file.empty())
        OnShowContainers().insert(this);
}

void TStyleContainer::SetSharedBackGround(const std::string& file, int x, int y) {
    // Not registered in the on-show set, so ReleaseHiddenPictures never drops it; a failed load
    // leaves pBackGroundImage null.
    SetBackGroundImage(nullptr, x, y);
    OnShowPicture = SharedPicture(file);
    pBackGroundImage = OnShowPicture.get();
}

gcn::Image* TStyleContainer::LoadBackGround() {
    // Reads only when nothing is shown, a file is set and no earlier read failed; OnShowMissing is
    // cleared again only by SetBackGroundOnShow.
    if (!pBackGroundImage && !OnShowFile.empty() && !OnShowMissing) {
        OnShowPicture = SharedPicture(OnShowFile);
        OnShowMissing = !OnShowPicture;
        pBackGroundImage = OnShowPicture.get();
    }
    return pBackGroundImage;
}

void TStyleContainer::ReleaseHiddenPictures() {
    for (TStyleContainer* c : OnShowContainers())
        if (c->OnShowPicture && !OnScreen(c)) {
            // OnShowFile stays, so the next draw reads the picture again through LoadBackGround.
            c->DropOnShowPicture();
            c->OffScreen();
        }
}

void TStyleContainer::SetChildrenFocusable(bool on) {
    for (gcn::Widget* w : mWidgets)
        w->setFocusable(on);
}

void TStyleContainer::SetChildrenEnabled(bool on) {
    for (gcn::Widget* w : mWidgets) {
        // Image buttons keep their own enabled state (they must still deliver clicks).
        if (auto* b = dynamic_cast<TStyleButton2*>(w))
            b->setEnabled(on);
        else
            w->setEnabled(on);
    }
}

void TStyleContainer::SetChildrenTabInEnabled(bool on) {
    for (gcn::Widget* w : mWidgets)
        w->setTabInEnabled(on);
}

void TStyleContainer::SetChildrenVisible(bool on) {
    for (gcn::Widget* w : mWidgets)
        w->setVisible(on);
}

void TStyleContainer::action(const std::string&, gcn::Widget*) {}

void TStyleContainer::action(const gcn::ActionEvent& event) {
    action(event.getId(), event.getSource());
}

void TStyleContainer::keyPressed(gcn::KeyEvent& event) {
    // A key one page took is not for the containers behind it.
    if (event.isConsumed())
        return;
    keyPress(event.getKey());
}

bool TStyleContainer::IsBoardKey(const gcn::Key& key) {
    // The key value holds the row in its upper 16 bits and the column in the lower 16; e.g.
    // 0x00020003 is row 2, column 3, named "btn2".
    const unsigned value = static_cast<unsigned>(key.getValue());
    std::string names[2];
    return KeyNames(value >> 16, value & 0xFFFF, names) > 0;
}

void TStyleContainer::draw(gcn::Graphics* g) {
    if (!g)
        return;
    // Only opaque containers draw the background, and drawing is what triggers the read of an
    // on-show file.
    if (isOpaque() && LoadBackGround())
        g->drawImage(pBackGroundImage, BackGroundX, BackGroundY);
    g->setFont(getFont());
    drawChildren(g);
}

namespace {
// Even rows 2 to 24 hold three numbers each, columns 1, 3, 5 from highest to lowest: row 24 gives
// btn36, btn35, btn34. Row 0 column 3 is btn0, row 25 holds the three column bets.
const char* NumberKeyName(unsigned row, unsigned column) {
    static const char* const names[37] = {"btn0",  "btn1",  "btn2",  "btn3",  "btn4",  "btn5",  "btn6",  "btn7",
                                          "btn8",  "btn9",  "btn10", "btn11", "btn12", "btn13", "btn14", "btn15",
                                          "btn16", "btn17", "btn18", "btn19", "btn20", "btn21", "btn22", "btn23",
                                          "btn24", "btn25", "btn26", "btn27", "btn28", "btn29", "btn30", "btn31",
                                          "btn32", "btn33", "btn34", "btn35", "btn36"};
    if (row == 0)
        return column == 3 ? names[0] : nullptr;
    if (row == 25) {
        switch (column) {
            case 1:
                return "btn2to1_1";
            case 3:
                return "btn2to1_2";
            case 5:
                return "btn2to1_3";
            default:
                return nullptr;
        }
    }
    // Odd rows other than 25 and rows from 26 up have no number key.
    if (row % 2 != 0 || row > 24)
        return nullptr;
    unsigned n = row / 2;  // 1 .. 12
    switch (column) {
        case 1:
            return names[3 * n];
        case 3:
            return names[3 * n - 1];
        case 5:
            return names[3 * n - 2];
        default:
            return nullptr;
    }
}

const char* OutsideKeyName(unsigned row, unsigned column) {
    // Outside bets sit in column 7 on rows 3 to 23 in steps of 4 and in column 8 on rows 5, 13 and
    // 21.
    if (column == 7) {
        switch (row) {
            case 3:
                return "btn1-18";
            case 7:
                return "btnEven";
            case 11:
                return "btnBlack";
            case 15:
                return "btnRed";
            case 19:
                return "btnOdd";
            case 23:
                return "btn19-36";
            default:
                return nullptr;
        }
    }
    if (column == 8) {
        switch (row) {
            case 5:
                return "btn1st12";
            case 13:
                return "btn2nd12";
            case 21:
                return "btn3rd12";
            default:
                return nullptr;
        }
    }
    return nullptr;
}

// Codes of the function keys, whose row and column are both this code.
const char* FunctionKeyName(unsigned code) {
    switch (code) {
        case 110:
            return "btnHelp";
        case 112:
            return "btnPay";
        case 118:
            return "btnLang";
        case 210:
            return "btnBigSeries";
        case 212:
            return "btnOrphans";
        case 214:
            return "btnSeries58";
        case 216:
            return "btnNeighb";
        case 218:
            return "btnClear";
        case 220:
            return "btnRepeat";
        case 222:
            return "btnChip";
        case 224:
            return "btnLock";
        case 226:
            return "btnZerroGame";
        case 228:
            return "btnMem";
        case 230:
            return "btnMax";
        case 232:
            return "btnStart";
        case 233:
            return "btnBet";
        case 234:
            return "btnChip1";
        case 235:
            return "btnChip2";
        case 236:
            return "btnChip3";
        case 237:
            return "btnChip4";
        case 238:
            return "btnChip5";
        case 239:
            return "btnChip6";
        case 240:
            return "btnNeighb1";
        default:
            return nullptr;
    }
}
}  // namespace

int TStyleContainer::KeyNames(unsigned row, unsigned column, std::string names[2]) {
    // (217, 217) is the only key with two names and is answered before the table lookups.
    if (row == column && row == 217) {
        names[0] = "btnNeighb";
        names[1] = "btnNeighb1";
        return 2;
    }
    const char* name = nullptr;
    // Function keys are tried first; a row equal to its column from 100 up that is not one falls
    // through, and since its column is above 8 neither other table names it, so it gives 0. E.g.
    // (110, 110) gives btnHelp.
    if (row == column && row >= 100)
        name = FunctionKeyName(row);
    if (!name && column <= 5)
        name = NumberKeyName(row, column);
    if (!name)
        name = OutsideKeyName(row, column);
    if (!name)
        return 0;
    names[0] = name;
    return 1;
}

void TStyleContainer::keyPress(const gcn::Key& key) {
    // Each name reaches action() as if a button with that id had been clicked, with this container
    // as the source; a key not in the table does nothing.
    unsigned value = static_cast<unsigned>(key.getValue());
    unsigned row = value >> 16;
    unsigned column = value & 0xFFFF;
    std::string names[2];
    int n = KeyNames(row, column, names);
    for (int i = 0; i < n; ++i)
        action(names[i], this);
}
