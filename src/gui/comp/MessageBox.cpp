// The three-line message box with its showing time.
#include "gui/comp/MessageBox.h"

#include <algorithm>
#include <vector>

namespace {
// Every box alive, for the rule that one box hides the others it overlaps.
std::vector<TMessageBox*>& Boxes() {
    static std::vector<TMessageBox*> boxes;
    return boxes;
}
}  // namespace

TMessageBox::TMessageBox(gcn::Container* parent, int x, int y, int w, int h, int cols, int rows, gcn::Image* background,
                         gcn::Font* font, int extraHeight)
    : TStyleListBox(parent, x, y, w, h, cols, rows, extraHeight) {
    SetBackGroundImage(background, 0, 0);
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

void TMessageBox::HideBoxesUnder(gcn::Widget* panel) {
    if (!panel)
        return;
    int px = 0, py = 0;
    panel->getAbsolutePosition(px, py);
    for (TMessageBox* box : Boxes()) {
        if (!box->isVisible())
            continue;
        int bx = 0, by = 0;
        box->getAbsolutePosition(bx, by);
        if (px < bx + box->getWidth() && bx < px + panel->getWidth() && py < by + box->getHeight() &&
            by < py + panel->getHeight())
            box->HideMessage();
    }
}

bool TMessageBox::Overlaps(TMessageBox* other) {
    int ax = 0, ay = 0, bx = 0, by = 0;
    getAbsolutePosition(ax, ay);
    other->getAbsolutePosition(bx, by);
    return ax < bx + other->getWidth() && bx < ax + getWidth() && ay < by + other->getHeight() && by < ay + getHeight();
}

int TMessageBox::ShowMessage(std::string line1, std::string line2, std::string line3, int showForMs, int message1,
                             int message2, int message3) {
    SetCellCaption(0, 1, line1, message1);
    SetCellCaption(0, 2, line2, message2);
    SetCellCaption(0, 3, line3, message3);
    for (TMessageBox* other : Boxes())
        if (other != this && other->isVisible() && Overlaps(other))
            other->HideMessage();
    ShowForTime(showForMs);
    requestMoveToTop();
    return 0;
}

int TMessageBox::HideMessage() {
    NHide();
    return 0;
}
