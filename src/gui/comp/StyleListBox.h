// The sliding list box of timed cells.
#pragma once
// Grid of text cells that can show for a time and slide in and out from the left.
#include <cstdint>
#include <vector>
#include "gui/comp/StyleContainer.h"
#include "gui/comp/StyleLabel.h"

class TLBCell : public TStyleLabel {
public:
    int Column = 0;
    int Row = 0;
    TLBCell(const std::string& caption, int width, int height, int column, int row);
    ~TLBCell() override;
};

class TStyleListBox : public TStyleContainer {
public:
    bool SlideIn = false;
    bool SlideOut = false;
    std::vector<TLBCell*> Cells;  // owned; row 0 first
    uint32_t ShowForMs = 0;
    uint32_t ShowStart = 0;

    TStyleListBox(gcn::Container* parent, int x, int y, int w, int h, int cols, int rows, int extraHeight);
    ~TStyleListBox() override;

    void NShow();
    void NHide();
    void ShowForTime(int ms);
    // The showing time of what shows now runs from the first frame that draws
    // the box, not from the call (the first frames of a busy start come late).
    void CountFromFirstFrame();
    // Taken off the screen while another panel stands where it shows, its
    // showing time held; Resume shows it again for the time it had left.
    void Park();
    void Resume();
    bool IsParked() const { return Parked; }
    void Show();
    void Hide();

    void SetCellCaption(int column, int row, const std::string& text, int messageNumber);
    void SetCellX(int column, int row, int x);
    void SetCellY(int column, int row, int y);
    void SetCellWidth(int column, int row, int width);
    void SetCellAligment(int column, int row, int alignment);
    void SetCellFont(int column, int row, gcn::Font* font);

    // The cell at (column, row), null when there is none.
    TLBCell* GetCell(int column, int row);

    void logic() override;
    void draw(gcn::Graphics* g) override;

private:
    bool WaitsFirstFrame = false;  // the showing time starts at the next draw
    bool Parked = false;
    uint32_t ParkedShown = 0;  // how long it had shown when parked
};
