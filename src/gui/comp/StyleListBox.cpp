// The sliding list box of timed cells.
#include "gui/comp/StyleListBox.h"
#include "gui/comp/GuiBridge.h"

TLBCell::TLBCell(const std::string& caption, int width, int height, int column, int row)
    : TStyleLabel(caption, gcn::Color(0xFFFFFF)), Column(column), Row(row) {
    setSize(width, height);
    setFocusable(false);
}

TLBCell::~TLBCell() = default;

TStyleListBox::TStyleListBox(gcn::Container* parent, int x, int y, int w, int h, int cols, int rows, int extraHeight)
    : TStyleContainer(parent, x, y, w, h, nullptr) {
    setFocusable(false);
    setTabInEnabled(false);
    setBackgroundColor(gcn::Color(0xFF00FF));
    // Cells are w/cols wide and h/rows high, each 10 pixels narrower and inset 5, and extraHeight
    // taller, so they can overlap the next row; e.g. w 300, cols 3 places 90-wide cells at x 5,
    // 105, 205. Zero or negative cols or rows builds no cells.
    if (cols > 0 && rows > 0) {
        int cw = w / cols;
        int rh = h / rows;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                TLBCell* cell = new TLBCell("", cw - 10, rh + extraHeight, c, r);
                cell->setAlignment(gcn::Graphics::CENTER);
                cell->setForegroundColor(gcn::Color(0xFFFFFF));
                cell->PictureX = 0;
                cell->PictureY = 7;
                Cells.push_back(cell);
                add(cell, cw * c + 5, rh * r);
            }
        }
    }
    SlideIn = false;
    SlideOut = false;
    setVisible(false);
    ShowForMs = 0;
}

TStyleListBox::~TStyleListBox() {
    for (TLBCell* cell : Cells)
        delete cell;  // the cell's death takes it out of the container
    Cells.clear();
}

void TStyleListBox::NShow() {
    Parked = false;
    setVisible(true);
}

void TStyleListBox::NHide() {
    // Stops any timeout and clears the park and first-frame states.
    WaitsFirstFrame = false;
    Parked = false;
    setVisible(false);
    ShowForMs = 0;
}

void TStyleListBox::ShowForTime(int ms) {
    // 0 means no timeout, since logic() checks ShowForMs before comparing.
    ShowForMs = static_cast<uint32_t>(ms);
    ShowStart = guicomp::Ticks();
    WaitsFirstFrame = false;
    NShow();
}

void TStyleListBox::CountFromFirstFrame() {
    // Moves the timeout's start to the first draw after this call; it has effect only while
    // visible or parked, since a hidden box is not drawn.
    WaitsFirstFrame = isVisible() || Parked;
}

void TStyleListBox::draw(gcn::Graphics* g) {
    if (WaitsFirstFrame && isVisible()) {
        WaitsFirstFrame = false;
        ShowStart = guicomp::Ticks();
    }
    TStyleContainer::draw(g);
}

void TStyleListBox::Park() {
    // Records how long it has been shown so far and hides; Resume moves ShowStart back by that
    // much. E.g. ShowForMs 3000 parked after 1200 and resumed at T ends at T + 1800.
    if (Parked || !isVisible())
        return;
    Parked = true;
    // Not drawn yet: none of its time has run.
    ParkedShown = WaitsFirstFrame ? 0u : static_cast<uint32_t>(guicomp::Ticks() - ShowStart);
    setVisible(false);
}

void TStyleListBox::Resume() {
    if (!Parked)
        return;
    Parked = false;
    ShowStart = guicomp::Ticks() - ParkedShown;
    setVisible(true);
}

void TStyleListBox::Show() {
    // Show and Hide slide rather than switch: Hide leaves the box visible until logic() has moved
    // it off the left edge.
    setVisible(true);
    SlideOut = false;
    SlideIn = true;
}

void TStyleListBox::Hide() {
    WaitsFirstFrame = false;
    Parked = false;
    SlideIn = false;
    SlideOut = true;
    ShowForMs = 0;
}

TLBCell* TStyleListBox::GetCell(int column, int row) {
    // Linear search returning the first cell at that column and row; the setters below change
    // every matching cell and do nothing when none matches.
    for (TLBCell* cell : Cells)
        if (cell->Column == column && cell->Row == row)
            return cell;
    return nullptr;
}

void TStyleListBox::SetCellCaption(int column, int row, const std::string& text, int messageNumber) {
    for (TLBCell* cell : Cells)
        if (cell->Column == column && cell->Row == row)
            cell->setCaption(text, messageNumber);
}

void TStyleListBox::SetCellX(int column, int row, int x) {
    for (TLBCell* cell : Cells)
        if (cell->Column == column && cell->Row == row)
            cell->setX(x);
}

void TStyleListBox::SetCellY(int column, int row, int y) {
    for (TLBCell* cell : Cells)
        if (cell->Column == column && cell->Row == row)
            cell->setY(y);
}

void TStyleListBox::SetCellWidth(int column, int row, int width) {
    for (TLBCell* cell : Cells)
        if (cell->Column == column && cell->Row == row)
            cell->setWidth(width);
}

void TStyleListBox::SetCellAligment(int column, int row, int alignment) {
    for (TLBCell* cell : Cells)
        if (cell->Column == column && cell->Row == row)
            cell->setAlignment(static_cast<gcn::Graphics::Alignment>(alignment));
}

void TStyleListBox::SetCellFont(int column, int row, gcn::Font* font) {
    for (TLBCell* cell : Cells)
        if (cell->Column == column && cell->Row == row)
            cell->setFont(font);
}

void TStyleListBox::logic() {
    if (!isVisible())
        return;
    if (SlideIn) {
        // Sliding in: from x 0 or less it jumps 25 per frame, from 1 to 24 it steps by 1, and it
        // stops above 24; e.g. -60 goes -35, -10, 15, 16 and on to 25.
        int x = getX();
        if (x > 24)
            SlideIn = false;
        else
            setX(x < 1 ? x + 25 : x + 1);
    } else if (SlideOut) {
        int x = getX();
        // Sliding out moves 25 left per frame and hides the box once x is below -(width + 25).
        if (x < -getWidth() - 25) {
            SlideOut = false;
            setVisible(false);
        } else {
            setX(x - 25);
        }
    }
    // The timeout is checked while sliding too, and is held off until the first draw when
    // WaitsFirstFrame is set.
    if (ShowForMs != 0 && !WaitsFirstFrame && static_cast<uint32_t>(guicomp::Ticks() - ShowStart) > ShowForMs)
        NHide();
    logicChildren();
}
