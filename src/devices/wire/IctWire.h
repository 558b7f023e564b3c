// ICT bill acceptor framing: every message is one byte, sent and received unchanged.
#pragma once

#include "serial/Wire.h"

namespace ict {

int Frame(const serial::TMessage& msg, uint8_t* out, int cap);
int Complete(const uint8_t* in, int len);
int Check(const uint8_t* frame, int len);
int Unframe(const uint8_t* frame, int len, serial::TMessage& msg);

// 9600 baud, 8 data bits, even parity, 1 stop bit.
extern const serial::TWire kWire;

}  // namespace ict
