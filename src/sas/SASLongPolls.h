// The long-poll table: for every long-poll code its answer path, its length
// and the builder of its answer, as rows of data.
#pragma once

#include <cstdint>

class TSASPoll;
class TSASChannel;

// Builds the answer to a poll into `answer` (already cleared); realTime is
// the channel's real-time events field (S polls only).
typedef int (*TAnswerFn)(TSASPoll& answer, const TSASPoll& poll, TSASChannel& channel, int* realTime);

struct TLongPollRow {
    uint8_t code;
    char type;         // 'S' data and CRC, 'R' read, 'M' multi-part
    int8_t length;     // whole poll in bytes; -1: byte 2 counts the bytes up to the CRC
    TAnswerFn answer;  // null: the poll gets no answer
    const char* description;
};

// Row per code as the receiver and the engine use it ('\0'-free description).
struct TLongPollDesc {
    char type;  // ' ' for a code without row
    int32_t length;
    char description[128];
    TAnswerFn answer;
};

extern const TLongPollRow kLongPollRows[];
extern const int kLongPollRowCount;
extern TLongPollDesc locLongPolls[256];

// Fills locLongPolls from the rows; returns 1.  Filling twice gives the same table.
int sas_PopulateLongPollsDesc();
