// A block of number tiles in rows and columns.
#pragma once
// Up to 250 winning numbers in a grid of rows or in columns.
#include "gui/comp/NumberBar.h"

class TStyleNumberBlock : public TNumberPictures<250> {
public:
    bool Grid = false;
    int Columns = 1;

    TStyleNumberBlock(gcn::Container* parent, int x, int y, int w, int h, int columns, gcn::Font* font);

    void draw(gcn::Graphics* g) override;
};
