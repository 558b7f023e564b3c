// The three-line message box with its showing time.
#pragma once
// Three centred lines on a background picture, shown for a time.
#include <vector>

#include "gui/comp/StyleListBox.h"

class TMessageBox : public TStyleListBox {
public:
    // `background` becomes the box's own (released with it); the font is not owned.
    TMessageBox(gcn::Container* parent, int x, int y, int w, int h, int cols, int rows, gcn::Image* background,
                gcn::Font* font, int extraHeight);
    ~TMessageBox() override;

    // Shows the three lines; any other box on show that this one would cover
    // (or that would cover it) waits, its time held: one message at a time,
    // the latest in front, the one it covered back once it goes (ResumeWaiting).
    int ShowMessage(std::string line1, std::string line2, std::string line3, int showForMs, int message1, int message2,
                    int message3);
    // The same, the box placed so that it covers none of `keep` (the key the
    // message asks the operator to press): where it stands, else the nearest
    // height above or below the keys on the screen. When no height keeps all
    // of them free, the first (the key asked for) is kept free alone.
    int ShowMessageClearOf(const std::vector<gcn::Widget*>& keep, std::string line1, std::string line2,
                           std::string line3, int showForMs);
    int HideMessage();
    // The boxes that wait, shown again once nothing on show stands where they do.
    static void ResumeWaiting();
    // Moves the box (as it shows) to the nearest height where it covers none
    // of `keep`; false (and left where it is) when there is none.
    bool PlaceClearOf(const std::vector<gcn::Widget*>& keep);
    // Stands (as it shows) at (x, y) of its parent for this message; the next
    // plain message stands where the box belongs.
    void StandAt(int x, int y);

private:
    bool Overlaps(TMessageBox* other);
    bool Moved = false;  // placed clear of keys: back home at the next plain message
    int HomeX = 0, HomeY = 0;
    unsigned ParkedSeq = 0;  // order of waiting: the latest covered comes back first
    void ComeHome();
};
