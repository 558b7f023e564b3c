// TSASPoll: one SAS message (poll or answer) with its append, read, BCD and
// CRC operations, the poll classification and the answer builders; TSASTimer.
#pragma once

#include <cstdint>

#include "sas/TString.h"

class TSASModule;
class TSASChannel;

// Millisecond timer over the tick seam; see Start/Stop/Test.
struct TSASTimer {
    uint8_t running;
    uint32_t start;
    uint32_t interval;
    uint32_t stamp;

    void Start(uint32_t ms);
    void Stop();
    // True when running and the interval has passed.
    bool Test();
    void Stamp();
};

// Milliseconds since a stored tick; a tick in the future (or wrapped more
// than 2^31 ms ago) is first replaced by now.
uint32_t SASElapsed(uint32_t& tick);

class TSASPoll {
public:
    uint8_t data[256];
    int32_t length;
    TSASTimer rxTimer;  // stamp: the earliest tick the poll can have arrived at
    // The tick at which the link found it (later than the stamp when its
    // bytes waited at the port unseen; 0 when not known): the window's start
    // is counted from here, its end from the stamp.
    uint32_t rxSeen = 0;
    int32_t marker;
    TSASModule* module;

    TSASPoll();
    void Init(TSASModule* m = nullptr);
    void Clear();

    int AppendChar(unsigned char c, int n = 1);
    int AppendShort(unsigned short v);
    int AppendBuf(const unsigned char* p, int n);
    int AppendInt(unsigned int v, int n);
    int AppendBCD(unsigned long long v, int n);
    int AppendCounter(unsigned short meter, int n);
    int AppendBCD(TString digits, int n);
    int AppendStrAsBin(TString* digits, int n);
    int AppendCrc();

    int GetByte(int pos) const;
    int SetByte(int pos, unsigned char v);
    int GetBuf(char* dst, int pos, int n) const;
    int GetInt(int pos, int n, unsigned int* out) const;
    int GetStr(int pos, int n, TString* out) const;
    int GetBCDAsStr(int pos, int n, TString* out) const;
    int GetBinAsStr(int pos, int n, TString* out) const;
    int GetBCDAsStr(int pos, int n, char* out, int size) const;

    static int ToBCD(unsigned long long v, unsigned char* out, int n);
    static unsigned short CcittCrc(const unsigned char* p, int count, unsigned short seed);
    int IsCrcOK() const;
    int operator==(const TSASPoll& o) const;

    int Build(int kind, TSASChannel* channel);
    int BuildGeneralPollResponse(unsigned char code, TSASChannel* channel);

    // Classification relative to the channel's address (see the long-poll table).
    int IsSync80() const;
    int IsGeneralPoll(int kind, const TSASChannel* channel) const;
    int IsLongPoll(int kind, const TSASChannel* channel) const;
    int IsGlobalBroadcast() const { return 0; }
    int IsComplete(const TSASChannel* channel) const;
    char GetType(const TSASChannel* channel) const;

    // Answer builders, called on the answer message.
    int BuildSLongPollResponse(const TSASPoll* poll, TSASChannel* channel, int* realTime);
    int BuildRLongPollResponse(const TSASPoll* poll, TSASChannel* channel);
    int BuildMLongPollResponse(const TSASPoll* poll, TSASChannel* channel);
    int BuildRealTimeEventResponse(unsigned char code, TString data, TSASChannel* channel);

    // Text form "|1 1f " (per-thread area, valid until the thread's next call).
    const char* GetAsStr() const;
    void LogPoll() const;
};

void sas_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
