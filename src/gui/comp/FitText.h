// Captions that are too wide for their key or label take a smaller size of the terminal's font.
#pragma once

class TStyleButton2;
class TStyleLabel;

namespace guicomp {

// A key whose caption does not fit its width (less a margin of 6 pixels)
// takes the largest size of "AppFont.ttf" of the image folder, from 15
// points down, at which it does; nothing changes while it fits.
void FitCaption(TStyleButton2* key);
// A label likewise; a label lower than 19 pixels starts at its height less 2.
void FitCaption(TStyleLabel* label);

}  // namespace guicomp
