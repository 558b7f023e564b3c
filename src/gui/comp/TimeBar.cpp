// The betting-time bar.
#include "gui/comp/TimeBar.h"

TStyleTimeBar::TStyleTimeBar() {
    setFocusable(false);
    setTabInEnabled(false);
}

// Position is taken as a percent of the width and multiplied in 64 bits so it cannot overflow;
// Position 25 on a 200-pixel bar gives 50. A result above w is cut to w, and one below 1 (a
// negative Position) to 0.
int TStyleTimeBar::SplitAt() const {
    const int w = getWidth();
    int a;
    if (Position == 0)
        a = 0;
    else if (Position == 100)
        a = w;
    else
        a = static_cast<int>(static_cast<long long>(Position) * w / 100);
    if (a > w)
        a = w;
    if (a < 1)
        a = 0;
    return a;
}

void TStyleTimeBar::draw(gcn::Graphics* g) {
    if (!g)
        return;
    const int w = getWidth();
    const int a = SplitAt();
    if (!isOpaque())
        return;
    if (EmptyImage)
        g->drawImage(EmptyImage, 0, 0);
    if (!FullImage)
        return;
    // Direction 2 draws the full picture from a to the right edge and Direction 1 from the left
    // edge, both w - a wide, so the fill shrinks as Position rises; Direction 0 shows only the
    // empty picture.
    if (Direction == 2)
        g->drawImage(FullImage, a, 0, a, 0, w - a, FullImage->getHeight());
    else if (Direction == 1)
        g->drawImage(FullImage, 0, 0, 0, 0, w - a, FullImage->getHeight());
}
