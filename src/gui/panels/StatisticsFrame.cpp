// The statistics window: wheel chart, last numbers, hot and cold numbers.
#include "gui/panels/StatisticsFrame.h"

#include <cstdio>
#include <vector>

#include "framework/Application.h"
#include "gui/comp/CircleBar.h"
#include "gui/comp/NumberBlock.h"

namespace {

gcn::Image* LoadPicture(const std::string& file) {
    try {
        return gcn::Image::load(file, true);
    } catch (const gcn::Exception& e) {
        std::printf("Error loading: %s\n", file.c_str());
        return nullptr;
    }
}

gcn::Font* LoadFont(const std::string& file, int size) {
    try {
        return new gcn::SDLTrueTypeFont(file, size);
    } catch (const gcn::Exception&) {
        std::printf("Error loading: %s\n", file.c_str());
        return nullptr;
    }
}

// Reads an integer from the application's general parameters; without an application it gives 0,
// so the window takes the large layout, a single-zero wheel and a hidden position of y = 0.
long AppInt(const char* name) {
    return velmo::pApp ? velmo::pApp->GetParam("", name, false)->AsInteger() : 0;
}

}  // namespace

// Records a loaded picture so the destructor deletes it, and passes it on so a load can be wrapped
// in place; a null from a failed load is not recorded.
gcn::Image* TStatisticsFrame::Keep(gcn::Image* picture) {
    if (picture)
        OwnedPictures.push_back(picture);
    return picture;
}

TStatisticsFrame::TStatisticsFrame(gcn::Container* parent, const std::string& imageFolder, int x, int y, int width,
                                   int height, int memorySize)
    : TPanelBase(parent, x, y, width, height), MemorySize(memorySize), ShownTop(y), ImageFolder(imageFolder) {
    setFocusable(false);
    setTabInEnabled(false);

    // Only a screen exactly 1024 wide takes the small coordinates; every other width uses the
    // large ones.
    const bool small = AppInt("ScreenW") == 1024;
    const bool doubleZero = AppInt("IS_DOUBLE_ZERO") != 0;
    const std::string appDir = velmo::pApp ? velmo::pApp->GetParam("", "ImageDir", false)->AsString() : ImageDir;
    // Pictures come from ImageDir when that is set, otherwise from the application's ImageDir
    // parameter; the fonts always come from the application's folder.
    const std::string pics = ImageDir.empty() ? appDir : ImageDir;

    // one font of its own for each number block; the wheel takes the panel's
    for (gcn::Font*& f : pFonts)
        f = LoadFont(appDir + "AppFont.ttf", 27);

    // The window draws the wheel itself, after its background and blocks
    // (the wheel draws at its own position in the window's coordinates).
    if (small)
        pWheel = new TStyleCircleBar(nullptr, 291, 97, 303, 303, doubleZero ? 1 : 0, getFont());
    else
        pWheel = new TStyleCircleBar(nullptr, 391, 130, 400, 400, doubleZero ? 1 : 0, getFont());
    // The wheel has no parent, so it is not a child widget: draw() paints it explicitly and the
    // destructor deletes it.
    pWheel->SetMemorySize(MemorySize);
    pWheel->SetNumbersCount(doubleZero ? 38 : 37);

    SetBackGroundOnShow(ImageFolder + (doubleZero ? "00_StatisticsWindow.png" : "StatisticsWindow.png"), 0, 0);

    // Columns as wide as a number tile (38 px of badge): 3 in the 127 px
    // column, 2 in the small screen's 97 px, so that no two tiles overlap.
    if (small)
        pLastNumbers = new TStyleNumberBlock(this, 41, 26, 97, 445, 2, pFonts[0]);
    else
        pLastNumbers = new TStyleNumberBlock(this, 57, 40, 127, 592, 3, pFonts[0]);
    pLastNumbers->SetBlkImage(Keep(LoadPicture(pics + "BlkNum.png")));
    pLastNumbers->SetRedImage(Keep(LoadPicture(pics + "RedNum.png")));
    pLastNumbers->SetGrnImage(Keep(LoadPicture(pics + "GrnNum.png")));
    pLastNumbers->SetBlkImageL(Keep(LoadPicture(pics + "BlkNumL.png")));
    pLastNumbers->SetRedImageL(Keep(LoadPicture(pics + "RedNumL.png")));
    pLastNumbers->SetGrnImageL(Keep(LoadPicture(pics + "GrnNumL.png")));
    pLastNumbers->PlacesCount = 73;
    pLastNumbers->Grid = true;
    pLastNumbers->ItemSpacing = -15;
    pLastNumbers->LastSpacing = 17;  // the first row clear of the large tile
    pLastNumbers->TextOffsetY = 2;
    pLastNumbers->TextColor = gcn::Color(255, 255, 173, 255);

    // Builds the hot row (r = 0) and the cold row (r = 1) with the same layout, 53 px apart in the
    // large layout (112, 165) and 47 px apart in the small one (75, 122); pFonts[1] and pFonts[2]
    // serve them.
    TStyleNumberBlock** rows[2] = {&pHotNumbers, &pColdNumbers};
    const char* rowPics[2] = {"HotNum.png", "ColdNum.png"};
    for (int r = 0; r < 2; ++r) {
        TStyleNumberBlock* b = small ? new TStyleNumberBlock(this, 660, r == 0 ? 75 : 122, 212, 44, 1, pFonts[1 + r])
                                     : new TStyleNumberBlock(this, 910, r == 0 ? 112 : 165, 240, 44, 1, pFonts[1 + r]);
        // One picture is given to all three colour setters, so every tile of a row looks alike
        // whatever the number's colour; Keep records it once, so the destructor deletes it once.
        gcn::Image* pic = Keep(LoadPicture(pics + rowPics[r]));
        b->SetBlkImage(pic);
        b->SetRedImage(pic);
        b->SetGrnImage(pic);
        b->SetEmptyImage(Keep(LoadPicture(pics + "EmptyNum.bmp")));
        b->PlacesCount = 10;
        b->Grid = false;
        b->ItemSpacing = 2;
        b->LastSpacing = 1;
        b->TextOffsetY = 2;
        b->TextColor = gcn::Color(255, 255, 173, 255);
        *rows[r] = b;
    }

    // Starts hidden and parked at y = ScreenH, below the screen; show() brings it back to
    // ShownTop.
    setVisible(false);
    Shown = false;
    setY((int)AppInt("ScreenH"));
}

// The order matters: the parentless wheel goes first, then the blocks are removed from the
// container before deletion so it holds no stale pointers, and only then are the pictures and
// fonts they use deleted.
TStatisticsFrame::~TStatisticsFrame() {
    delete pWheel;
    pWheel = nullptr;
    for (gcn::Widget* w : {static_cast<gcn::Widget*>(pLastNumbers), static_cast<gcn::Widget*>(pHotNumbers),
                           static_cast<gcn::Widget*>(pColdNumbers)}) {
        if (w) {
            remove(w);
            delete w;
        }
    }
    for (gcn::Image* i : OwnedPictures)
        delete i;
    OwnedPictures.clear();
    for (gcn::Font*& f : pFonts) {
        delete f;
        f = nullptr;
    }
}

void TStatisticsFrame::show() {
    // Restores ShownTop, because the constructor and moveUp leave the window lower, then raises it
    // above its siblings.
    setY(ShownTop);
    setVisible(true);
    requestMoveToTop();
    Shown = true;
}

void TStatisticsFrame::hide() {
    setVisible(false);
    Shown = false;
}

// Any event toggles the window; the event id is not looked at.
void TStatisticsFrame::action(const std::string&, gcn::Widget*) {
    if (Shown)
        hide();
    else
        show();
}

void TStatisticsFrame::addNumber(int n) {
    // A winning number goes to the wheel and the last-numbers block only; the hot and cold rows
    // are filled separately after clearHotCold.
    if (pWheel)
        pWheel->addNumber(n);
    if (pLastNumbers)
        pLastNumbers->AddNumber(n);
}

void TStatisticsFrame::addHotNumber(int n) {
    if (pHotNumbers)
        pHotNumbers->AddNumber(n);
}

void TStatisticsFrame::clearHotCold() {
    if (pHotNumbers)
        pHotNumbers->Clear();
    if (pColdNumbers)
        pColdNumbers->Clear();
}

void TStatisticsFrame::addColdNumber(int n) {
    if (pColdNumbers)
        pColdNumbers->AddNumber(n);
}

int TStatisticsFrame::GetNumbersCount() const {
    // 37 is the fallback when there is no wheel.
    return pWheel ? pWheel->NumbersCount : 37;
}

int TStatisticsFrame::GetHotPlaces() const {
    return pHotNumbers ? pHotNumbers->PlacesCount : 0;
}

void TStatisticsFrame::draw(gcn::Graphics* graphics) {
    // The wheel is painted after the base draw so that it lies over the background and the number
    // blocks.
    TPanelBase::draw(graphics);
    if (pWheel && pWheel->isVisible())
        pWheel->draw(graphics);
}

namespace {
// The share (runs so far + 1) / run limit of the way from the shown top to the bottom.
int SlideOffset(velmo::TTimedTaskHandler* task, int top) {
    const long bottom = AppInt("ScreenH");
    // A null task or a zero run limit gives no offset, which also prevents a division by zero.
    if (!task || task->ExecutionsLimit == 0)
        return 0;
    // The step is clamped to the limit, so extra runs still end at the full distance. For example,
    // ScreenH 768, top 400, limit 10 and counter 4 give step 5, so the offset is 368 × 5 / 10 =
    // 184.
    const unsigned long step =
        task->ExecutionCounter + 1 > task->ExecutionsLimit ? task->ExecutionsLimit : task->ExecutionCounter + 1;
    return (int)((bottom - top) * (long)step / (long)task->ExecutionsLimit);
}
}  // namespace

void TStatisticsFrame::moveDown(velmo::TTimedTaskHandler* task, void*) {
    // Moves down from ShownTop; the last step reaches y = ScreenH.
    setY(ShownTop + SlideOffset(task, ShownTop));
}

void TStatisticsFrame::moveUp(velmo::TTimedTaskHandler* task, void*) {
    // Moves up from ScreenH; the last step (offset 368 with ScreenH 768 and top 400) lands exactly
    // on ShownTop.
    setY((int)AppInt("ScreenH") - SlideOffset(task, ShownTop));
}
