// Setup keypad: the page's keys (and the betting keyboard's names) become key
// presses for the focused editor; letters by repeated taps as on a phone.
#include <cstring>

#include "gui/comp/GuiBridge.h"
#include "gui/setup/SetupBase.h"

namespace {
// Key codes posted to the focused editor; kRightShift is passed as the modifiers of the Tab that
// "btnEven" posts.
const int kBackspace = 8;
const int kTab = 9;
const int kRight = 275;  // SDLK_RIGHT
const int kRightShift = 2;
// A second tap on the same key within 1000 ms replaces the character just typed instead of adding
// a new one.
const uint32_t kRepeatMs = 1000;

// The printable characters, space to "~": what "btn1" steps through.
const char* Printable() {
    // The 95 characters from 32 to 126 fill slots 0 to 94, and slot 95 stays zero as the
    // terminator. The table is filled on the first call only, since slot 0 then holds a space and
    // is no longer zero.
    static char all[96] = {0};
    if (!all[0])
        for (int c = 32; c <= 126; ++c)
            all[c - 32] = static_cast<char>(c);
    return all;
}

// index picks the LastTap slot that times repeats, and letters marks groups that mode 1 turns into
// lower case.
struct TTapKey {
    const char* name;
    int index;
    const char* group;  // null: the printable characters
    bool letters;
    int digit;  // what mode 0 posts
};

// "btn0" and "btn11" share slot 0 with the "btn2to1_3" key, so taps on any of them within a second
// count as repeats of one another.
const TTapKey kTapKeys[] = {
    {"btn1", 1, nullptr, false, '1'}, {"btn2", 2, "ABC", true, '2'},  {"btn3", 3, "DEF", true, '3'},
    {"btn4", 4, "GHI", true, '4'},    {"btn5", 5, "JKL", true, '5'},  {"btn6", 6, "MNO", true, '6'},
    {"btn7", 7, "PQRS", true, '7'},   {"btn8", 8, "TUV", true, '8'},  {"btn9", 9, "WXYZ", true, '9'},
    {"btn0", 0, " 0", false, '0'},    {"btn11", 0, " 0", false, '0'},
};

struct TCharKey {
    const char* name;
    int code;
};

// These keys post a fixed code in every input mode.
const TCharKey kCharKeys[] = {{"btn10", '*'},     {"btn12", '#'},     {"btn13", '.'},        {"btn14", ','},
                              {"btn15", '-'},     {"btn16", '+'},     {"btn17", '/'},        {"btn18", '\\'},
                              {"btn2to1_1", '@'}, {"btn2to1_2", '#'}, {"btnRed", kBackspace}};
}  // namespace

// Each key is posted as a press followed by a release. Nothing is posted while no PostKey handler
// is set.
void TSetupBase::Post(int key, int modifiers) {
    if (!PostKey)
        return;
    PostKey(true, key, modifiers);
    PostKey(false, key, modifiers);
}

// Cycles through group on repeated taps. For "ABC", the first tap posts 'A'. A tap within a second
// posts Backspace and then 'B', the next Backspace and 'C'. The one after that wraps: 'C' sits at
// offset 2, and 2 + 1 < 3 fails, so 'A' comes back.
void TSetupBase::Tap(int index, const char* group, bool letters) {
    if (!group)
        group = Printable();
    const size_t n = std::strlen(group);
    const uint32_t now = guicomp::Ticks();
    // A LastTap of 0 means the slot was never tapped. The unsigned difference stays right across a
    // wrap of the tick counter.
    if (LastTap[index] != 0 && now - LastTap[index] < kRepeatMs) {
        Post(kBackspace);
        // The TapChar guard keeps strchr from matching the terminator. A TapChar not found in this
        // group restarts the cycle at the group's first character.
        const char* at = TapChar ? std::strchr(group, TapChar) : nullptr;
        if (at && static_cast<size_t>(at - group) + 1 < n)
            TapChar = at[1];
        else
            TapChar = group[0];
    } else {
        TapChar = group[0];
    }
    LastTap[index] = now;
    int code = static_cast<unsigned char>(TapChar);
    // In mode 1 letters are lowered: 'A' (65) + 32 gives 'a' (97). Groups with letters false, such
    // as " 0", are never changed.
    if (letters && InputMode == 1)
        code += 32;
    Post(code);
}

void TSetupBase::NextInputMode() {
    // The modes go 0, 1, 2 and back to 0. Mode 0 posts digits, mode 1 lower-case letters and mode
    // 2 upper-case letters, and the button caption shows the new mode.
    InputMode = InputMode >= 2 ? 0 : InputMode + 1;
    if (pModeButton)
        pModeButton->setCaption(InputMode == 1 ? "abc" : InputMode == 2 ? "ABC" : "123", 0);
}

// Events are ignored while the page is hidden. Tap keys are checked first, then the
// fixed-character keys, then the named keys, so a name in an earlier table wins. In mode 0, "btn1"
// posts '1'; in the other modes it steps through all printable characters.
void TSetupBase::action(const std::string& name, gcn::Widget*) {
    if (!isVisible())
        return;
    for (const TTapKey& k : kTapKeys) {
        if (name != k.name)
            continue;
        if (InputMode == 0)
            Post(k.digit);
        else
            Tap(k.index, k.group, k.letters);
        return;
    }
    for (const TCharKey& k : kCharKeys) {
        if (name == k.name) {
            Post(k.code);
            return;
        }
    }
    if (name == "btn2to1_3")
        Tap(0, nullptr, false);  // space upward, back to space after "~"
    else if (name == "btnBlack")
        Post(kRight);
    else if (name == "btnOdd")
        Post(kTab);
    else if (name == "btnEven")
        Post(kTab, kRightShift);
    else if (name == "btn1st12")
        NextInputMode();
    else if (name == "btnRepeat")
        Save();
    else if (name == "btnClear")
        Hide();
}
