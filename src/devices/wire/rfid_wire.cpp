// ACORN RFID answer decoding.
#include "devices/wire/rfid_wire.h"

#include <cstring>

namespace RFID_drv {

uint8_t AsciiToHex(uint8_t low, uint8_t high) {
    if (low < 0x30 || high < 0x30)
        return 0;
    // The high character supplies the upper four bits: high '3' (0x33) and low '5' (0x35) give
    // 0x330 | 0x05 = 0x335, masked to 0x35.
    return static_cast<uint8_t>(((high << 4) | (low & 0x0F)) & 0xFF);
}

uint8_t DecodeAnswer(const uint8_t* answer, int len, uint8_t code[8]) {
    if (!answer || len < kAnswerLength || answer[0] != kAnswerStart)
        return 0;
    for (int j = 0; j < kWholeCodeBytes; j++)
        code[j] = AsciiToHex(answer[2 + 2 * j], answer[3 + 2 * j]);
    code[7] = 0;
    return answer[1];
}

int CardIndex(const uint8_t (*table)[8], const uint8_t code[8]) {
    if (!table)
        return 0;
    for (int i = 0; i < 10; i++)
        if (std::memcmp(table[i], code, kWholeCodeBytes) == 0)
            return i + 1;
    return 0;
}

}  // namespace RFID_drv
