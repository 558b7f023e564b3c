// The three-line message box with its showing time.
#include "gui/comp/MessageBox.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
// Every box alive, for the rule that one box hides the others it overlaps.
std::vector<TMessageBox*>& Boxes() {
    // The constructor adds each box and the destructor removes it, so the list holds only live
    // boxes.
    static std::vector<TMessageBox*> boxes;
    return boxes;
}
}  // namespace

TMessageBox::TMessageBox(gcn::Container* parent, int x, int y, int w, int h, int cols, int rows, gcn::Image* background,
                         gcn::Font* font, int extraHeight)
    : TStyleListBox(parent, x, y, w, h, cols, rows, extraHeight) {
    SetBackGroundImage(background, 0, 0);
    // Rows 1 to 3 of column 0 hold the three message lines, each given the same alignment and,
    // when one is passed, the same font.
    for (int row = 1; row <= 3; ++row) {
        SetCellAligment(0, row, 1);
        if (font)
            SetCellFont(0, row, font);
    }
    setFocusable(false);
    setTabInEnabled(false);
    setVisible(false);
    Boxes().push_back(this);
}

TMessageBox::~TMessageBox() {
    auto& boxes = Boxes();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
}

bool TMessageBox::Overlaps(TMessageBox* other) {
    int ax = 0, ay = 0, bx = 0, by = 0;
    getAbsolutePosition(ax, ay);
    other->getAbsolutePosition(bx, by);
    // The rectangles are half-open: two boxes that only share an edge (one ends at x 100, the
    // other starts there) do not overlap.
    return ax < bx + other->getWidth() && bx < ax + getWidth() && ay < by + other->getHeight() && by < ay + getHeight();
}

namespace {
unsigned& ParkCounter() {
    // A rising sequence stamped on each box as it is parked. ResumeWaiting sorts on it.
    static unsigned n = 0;
    return n;
}
bool OnScreen(gcn::Widget* w) {
    // A widget counts as on screen only when it and every ancestor are visible.
    for (; w; w = w->getParent())
        if (!w->isVisible())
            return false;
    return true;
}
struct TRect {
    int x, y, w, h;
    bool Meets(const TRect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};
TRect Absolute(gcn::Widget* w) {
    TRect r{0, 0, w->getWidth(), w->getHeight()};
    w->getAbsolutePosition(r.x, r.y);
    return r;
}
}  // namespace

void TMessageBox::ComeHome() {
    if (!Moved)
        return;
    setPosition(HomeX, HomeY);
    Moved = false;
}

int TMessageBox::ShowMessage(std::string line1, std::string line2, std::string line3, int showForMs, int message1,
                             int message2, int message3) {
    // A plain message first puts a box that was moved clear of keys back at its home position.
    ComeHome();
    SetCellCaption(0, 1, line1, message1);
    SetCellCaption(0, 2, line2, message2);
    SetCellCaption(0, 3, line3, message3);
    // Every other visible box this one overlaps is parked and stamped, so the one parked last
    // comes back first.
    for (TMessageBox* other : Boxes())
        if (other != this && other->isVisible() && Overlaps(other)) {
            other->Park();
            other->ParkedSeq = ++ParkCounter();
        }
    ShowForTime(showForMs);
    requestMoveToTop();
    return 0;
}

bool TMessageBox::PlaceClearOf(const std::vector<gcn::Widget*>& keep) {
    std::vector<TRect> keys;
    // Only keep widgets that are actually on screen are avoided, each taken as an absolute
    // rectangle.
    for (gcn::Widget* k : keep)
        if (k && OnScreen(k))
            keys.push_back(Absolute(k));
    // The screen: the top of the tree.
    gcn::Widget* root = this;
    while (root->getParent())
        root = root->getParent();
    int px = 0, py = 0;
    if (getParent())
        getParent()->getAbsolutePosition(px, py);
    // The column stays fixed. Candidate heights are home, 4 pixels below each key, and high enough
    // to end 4 pixels above each key. With a key at y 500, h 60 and a box 100 high, the candidates
    // are 564 and 396.
    const int x = px + getX(), home = py + getY(), h = getHeight();
    std::vector<int> heights = {home};
    for (const TRect& k : keys) {
        heights.push_back(k.y + k.h + 4);
        heights.push_back(k.y - h - 4);
    }
    bool found = false;
    int best = home;
    for (int y : heights) {
        // A candidate must lie wholly within the height of the top widget.
        if (y < 0 || y + h > root->getHeight())
            continue;
        const TRect box{x, y, getWidth(), h};
        bool free = true;
        for (const TRect& k : keys)
            free = free && !box.Meets(k);
        // The free candidate nearest home wins, and on a tie the earlier one stays. Home comes
        // first, so a free home is always kept.
        if (free && (!found || std::abs(y - home) < std::abs(best - home))) {
            best = y;
            found = true;
        }
    }
    if (!found)
        return false;
    // Home is stored in parent coordinates, and the chosen absolute height is turned back into
    // them by taking off the parent's absolute y.
    if (best != home) {
        HomeX = getX();
        HomeY = getY();
        Moved = true;
        setY(best - py);
    }
    return true;
}

void TMessageBox::StandAt(int x, int y) {
    if (getX() == x && getY() == y)
        return;
    // Home is saved only on the first move, so several StandAt calls still return to the original
    // position.
    if (!Moved) {
        HomeX = getX();
        HomeY = getY();
        Moved = true;
    }
    setPosition(x, y);
}

int TMessageBox::ShowMessageClearOf(const std::vector<gcn::Widget*>& keep, std::string line1, std::string line2,
                                    std::string line3, int showForMs) {
    ShowMessage(line1, line2, line3, showForMs, 0, 0, 0);
    // If no height keeps every key free, only the first key is avoided. If even that fails, the
    // box stays where ShowMessage left it.
    if (!PlaceClearOf(keep) && keep.size() > 1)
        PlaceClearOf({keep.front()});
    // Placed elsewhere, it may stand over another box now.
    for (TMessageBox* other : Boxes())
        if (other != this && other->isVisible() && Overlaps(other)) {
            other->Park();
            other->ParkedSeq = ++ParkCounter();
        }
    return 0;
}

void TMessageBox::ResumeWaiting() {
    std::vector<TMessageBox*> waiting;
    for (TMessageBox* box : Boxes())
        if (box->IsParked())
            waiting.push_back(box);
    // The box parked most recently is tried first.
    std::sort(waiting.begin(), waiting.end(), [](TMessageBox* a, TMessageBox* b) { return a->ParkedSeq > b->ParkedSeq; });
    for (TMessageBox* box : waiting) {
        if (!box->getParent() || !OnScreen(box->getParent()))
            continue;
        bool covered = false;
        for (TMessageBox* other : Boxes())
            covered = covered || (other != box && other->isVisible() && OnScreen(other) && box->Overlaps(other));
        if (!covered)
            box->Resume();
    }
}

int TMessageBox::HideMessage() {
    NHide();
    return 0;
}
