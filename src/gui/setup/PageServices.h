// What the wheel, station and network pages reach outside the GUI: the
// central-server driver handle, the inserted admin key's rights, another
// station's credit and its money value. The shell sets the handle; tests
// replace the others through Hooks().
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace gcn {
class Container;
class Font;
class Image;
class Widget;
}  // namespace gcn

namespace pages {

// The central-server driver handle the application keeps (null without a
// driver); read again at every call.
extern void* hClientDriver;

struct THooks {
    std::function<bool(short position)> HasRight;
    // 0 and the two credits, or a negative value when nothing was read.
    std::function<int(const std::string& address, long* playable, long* cashable)> ClientCredit;
    std::function<double(long credits)> CreditToMoney;
    // The setup menu's neighbours: the inserted key's counter id, the
    // keyboard type of "HID1", its door motors and its touch calibration.
    std::function<int()> KeyCounterID;
    std::function<int()> KeyboardType;
    std::function<int(bool big)> OpenDoor;
    std::function<int()> StartTouchCalibration;
    // The last `count` winning numbers, oldest first (the game database
    // service's list after its load; the list is kept when the load fails).
    std::function<int(int count, std::vector<int>* numbers)> LoadWinNums;
};
THooks& Hooks();

// The inserted admin key has "y" at this position of its rights (false
// without a key or without the key system).
bool HasRight(short position);
int ClientCredit(const std::string& address, long* playable, long* cashable);
double CreditToMoney(long credits);
int KeyCounterID();           // 0 without a key or key system
int KeyboardType();           // 0 without "HID1"
int OpenDoor(bool big);       // -1 without "HID1"
int StartTouchCalibration();  // -1 without "HID1"
int LoadWinNums(int count, std::vector<int>* numbers);
// This station's parameter as text, and its leading decimal number (0 when none).
std::string Param(const std::string& name);
long ParamInt(const std::string& name);

// The narrow font of these pages' keys, labels and fields ("AppFontSlim.ttf"
// of the image folder, loaded once; null when it cannot be opened).
static const int kSlimFontSize = 13;
gcn::Font* SlimFont();
// Gives every widget of the page (and of its containers) the narrow font,
// but not `except` (the title).
void UseSlimFont(gcn::Container* page, gcn::Widget* except);
// Only the page's own keys and labels (not the pages inside it).
void UseSlimFontOnKeys(gcn::Container* page, gcn::Widget* except);
// A picture drawn at w x h: a scaled copy (new, *made set, for the caller to
// own), or the picture itself when it has that size or cannot be scaled.
gcn::Image* FitImage(gcn::Image* image, int w, int h, bool* made);

}  // namespace pages
