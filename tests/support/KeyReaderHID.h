// "HID1" as the admin key system asks it in tests: the key reader's index and
// the code of the key it holds (none while the code is empty); no other device.
#pragma once

#include <algorithm>
#include <vector>

#include "devices/HumanInputDevices.h"

namespace rttest {

class TKeyReaderHID : public THumanInputDevices {
public:
    std::vector<unsigned char> code;
    short index = 1;
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
    int GetKeyCode(short* keyIndex, unsigned char* keyCode) override {
        if (code.empty())
            return -1;
        *keyIndex = index;
        std::copy(code.begin(), code.end(), keyCode);
        return 0;
    }
    int Beep(int) override { return 0; }
    void SetAutoBeep(bool) override {}
    int StartTouchCalibration() override { return 0; }
    int PeriodicalTouchReset() override { return 0; }
    int SaveCalibration() override { return 0; }
    int CancelCalibration() override { return 0; }
    int OpenSmallDoor() override { return 0; }
    int OpenBigDoor() override { return 0; }
    int ThirdChannelKeyboard() override { return 0; }
    int GetKeyboardType() override { return 0; }
};

}  // namespace rttest
