// The three-line message box with its showing time.
#pragma once
// Three centred lines on a background picture, shown for a time.
#include "gui/comp/StyleListBox.h"

class TMessageBox : public TStyleListBox {
public:
    // `background` becomes the box's own (released with it); the font is not owned.
    TMessageBox(gcn::Container* parent, int x, int y, int w, int h, int cols, int rows, gcn::Image* background,
                gcn::Font* font, int extraHeight);
    ~TMessageBox() override;

    // Shows the three lines; any other box on show that this one would cover
    // (or that would cover it) is hidden: one message at a time, the latest wins.
    int ShowMessage(std::string line1, std::string line2, std::string line3, int showForMs, int message1, int message2,
                    int message3);
    int HideMessage();
    // A panel that opens over the screen (the denomination selector) hides
    // every message box it would overlap.
    static void HideBoxesUnder(gcn::Widget* panel);

private:
    bool Overlaps(TMessageBox* other);
};
