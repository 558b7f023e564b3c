// The keyboard layer's CRC routine names over the serial floor's routines.
#include "devices/wire/keasyserial.h"
#include "serial/Crc.h"

namespace keasyserial {

uint16_t Crc_16(uint16_t start, const uint8_t* data, short length) {
    return serial::Crc_16(start, data, length);
}
uint16_t Crc_CCITT(uint16_t start, const uint8_t* data, short length) {
    return serial::Crc_CCITT(start, data, length);
}
uint16_t Crc_CCITT_jcm(uint16_t start, const uint8_t* data, short length) {
    return serial::Crc_CCITT_jcm(start, data, length);
}
uint32_t Crc_32(uint32_t start, const uint8_t* data, short length) {
    return serial::Crc_32(start, data, length);
}

}  // namespace keasyserial
