// The betting-time bar.
#pragma once
// Progress bar from an empty and a full picture of the same size.
#include <guichan.hpp>

class TStyleTimeBar : public gcn::Container {
public:
    gcn::Image* EmptyImage = nullptr;
    gcn::Image* FullImage = nullptr;
    int Max = 100;
    int Position = 50;
    int Direction = 0;  // 0 none, 1 run to the left, 2 run to the right

    TStyleTimeBar();

    void SetPosition(int percent) { Position = percent; }
    void SetMax(int) {}
    void SetFullImage(gcn::Image* i) { FullImage = i; }
    void SetEmptyImage(gcn::Image* i) { EmptyImage = i; }
    void SetRunToLeft() { Direction = 1; }
    void SetRunToRight() { Direction = 2; }

    void draw(gcn::Graphics* g) override;
    // The split point a of the drawing (the fill is w - a wide).
    int SplitAt() const;
};
