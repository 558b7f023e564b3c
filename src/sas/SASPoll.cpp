// TSASPoll: message buffer, BCD codec, SAS CRC, classification and text form.
#include "sas/SASPoll.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASChannel.h"
#include "sas/SASLongPolls.h"
#include "sas/SASModule.h"
#include "serial/Crc.h"

// running is cleared while the fields change and set again last.
void TSASTimer::Start(uint32_t ms) {
    running = 0;
    stamp = velmo::GetTicks();
    interval = ms;
    start = stamp;
    running = 1;
}

void TSASTimer::Stop() {
    running = 0;
    stamp = velmo::GetTicks();
}

// If start is ahead of the tick, the tick has wrapped, and the interval restarts from now. Because
// the test is strict, start 1000 with interval 50 tests true from tick 1051.
bool TSASTimer::Test() {
    uint32_t now = velmo::GetTicks();
    if (start > now)
        start = now;
    return running && now > start + interval;
}

void TSASTimer::Stamp() {
    stamp = velmo::GetTicks();
}

// Tick 100 with now 350 gives 250. A tick ahead of now is reset, and the result is 0.
uint32_t SASElapsed(uint32_t& tick) {
    uint32_t now = velmo::GetTicks();
    if (tick > now || now - tick > 0x7FFFFFFFu)
        tick = now;
    return now - tick;
}

TSASPoll::TSASPoll() : length(0), rxTimer{0, 0, 0, 0}, marker(-1), module(nullptr) {
    memset(data, 0, sizeof data);
}

void TSASPoll::Init(TSASModule* m) {
    length = 0;
    marker = -1;
    module = m ? m : TSASModule::Find();
}

void TSASPoll::Clear() {
    memset(data, 0, sizeof data);
    length = 0;
    marker = -1;
    rxTimer.running = 0;
    rxSeen = 0;
}

// This can fill all 256 bytes. Bytes beyond that are dropped, but the loop still runs every count
// and the result becomes 0.
int TSASPoll::AppendChar(unsigned char c, int n) {
    int ok = 1;
    for (int i = 0; i < n; i++) {
        if (length >= 256) {
            ok = 0;
            continue;
        }
        data[length++] = c;
    }
    return ok;
}

// Low byte first: 0x1234 is stored as 34 12.
int TSASPoll::AppendShort(unsigned short v) {
    if (length > 253)
        return 0;
    data[length++] = static_cast<uint8_t>(v & 0xFF);
    data[length++] = static_cast<uint8_t>(v >> 8);
    return 1;
}

int TSASPoll::AppendBuf(const unsigned char* p, int n) {
    if (n < 0 || length + n > 255)
        return 0;
    if (n > 0)
        memcpy(data + length, p, static_cast<size_t>(n));
    length += n;
    return 1;
}

// The n low bytes go in low byte first: 0x01020304 with n=3 gives 04 03 02. An n of zero or less
// appends nothing and reports success.
int TSASPoll::AppendInt(unsigned int v, int n) {
    if (n <= 0)
        return 1;
    if (length + n > 255 || n > 4)
        return 0;
    for (int i = 0; i < n; i++)
        data[length++] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
    return 1;
}

// The digits are right-aligned with the most significant first, and any beyond 2n are lost from
// the top. 1234 in 3 bytes gives 00 12 34, and 123456789 in 2 bytes gives 67 89.
int TSASPoll::ToBCD(unsigned long long v, unsigned char* out, int n) {
    memset(out, 0, static_cast<size_t>(n));
    for (int k = 0; k < 2 * n && v; k++, v /= 10) {
        int digit = static_cast<int>(v % 10);
        unsigned char& b = out[n - 1 - k / 2];
        b = static_cast<unsigned char>(k % 2 == 0 ? (b | digit) : (b | digit << 4));
    }
    return 1;
}

int TSASPoll::AppendBCD(unsigned long long v, int n) {
    if (n < 1)
        return 1;
    if (length + n > 255)
        return 0;
    ToBCD(v, data + length, n);
    length += n;
    return 1;
}

int TSASPoll::AppendCounter(unsigned short meter, int n) {
    if (n < 1)
        return 1;
    if (length + n > 255)
        return 0;
    unsigned long long v = 0;
    if (!module || module->MeterGet(meter, &v) != 0)
        v = 0;
    return AppendBCD(v, n);
}

// The text is cut to its last 2n digits or left-padded with '0'. "123" with n=2 becomes "0123",
// which gives 01 23. A pair that is not digits gives byte 0, and the result becomes 0, but the
// rest is still written.
int TSASPoll::AppendBCD(TString digits, int n) {
    if (n < 1)
        return 1;
    digits.GetBuffer(0);
    if (digits.Length > 2 * n) {
        TString tail = digits.Mid(digits.Length - 2 * n, -1);
        digits = tail;
    } else if (digits.Length < 2 * n) {
        digits.AppendToFront("0", 2 * n - digits.Length);
    }
    int ok = 1;
    for (int i = 0; i < n; i++) {
        TString pair = digits.Mid(2 * i, 2);
        unsigned int v = 0;
        if (pair.pText && pair.pText[0] >= '0' && pair.pText[0] <= '9' && pair.GetUnsignedInt(&v)) {
            AppendChar(static_cast<unsigned char>((v / 10) << 4 | (v % 10)));
        } else {
            AppendChar(0);
            ok = 0;
        }
    }
    return ok;
}

// a*16+b-0x30 puts 0x300 above the two nibbles, which the cast drops: "12" gives 0x12. n counts
// characters, characters missing past the text count as '0', and an odd n writes one more byte.
int TSASPoll::AppendStrAsBin(TString* digits, int n) {
    if (length + n > 255)
        return 0;
    for (int i = 0; i < n; i += 2) {
        int a = i < digits->Length ? digits->pText[i] : '0';
        int b = i + 1 < digits->Length ? digits->pText[i + 1] : '0';
        AppendChar(static_cast<unsigned char>(a * 16 + b - 0x30));
    }
    return 1;
}

// The CRC covers every byte so far and is appended low byte first, which is the order IsCrcOK
// reads back.
int TSASPoll::AppendCrc() {
    return AppendShort(CcittCrc(data, length, 0));
}

// Reading at length is allowed, and gives the byte Clear left there. Position 256 gives 0 only
// when the buffer is full, and any other out-of-range position gives -1.
int TSASPoll::GetByte(int pos) const {
    if (pos < 0 || pos > length || pos >= 256)
        return pos == 256 && length == 256 ? 0 : -1;
    return data[pos];
}

int TSASPoll::SetByte(int pos, unsigned char v) {
    if (pos < 0 || pos > length || pos >= 256)
        return 0;
    data[pos] = v;
    return 1;
}

int TSASPoll::GetBuf(char* dst, int pos, int n) const {
    if (pos < 0 || n < 0 || pos + n > length)
        return -1;
    memcpy(dst, data + pos, static_cast<size_t>(n));
    return 1;
}

// out is zeroed before the checks, so a failed read leaves 0. Bytes are combined low byte first.
int TSASPoll::GetInt(int pos, int n, unsigned int* out) const {
    *out = 0;
    if (pos < 0 || n < 0 || pos + n > length || n > 4)
        return 0;
    unsigned int v = 0;
    for (int i = 0; i < n; i++)
        v |= static_cast<unsigned int>(data[pos + i]) << (8 * i);
    *out = v;
    return 1;
}

int TSASPoll::GetStr(int pos, int n, TString* out) const {
    out->SetValue("");
    if (pos < 0 || n < 0 || pos + n > length)
        return 0;
    for (int i = 0; i < n; i++)
        out->Append(static_cast<char>(data[pos + i]));
    return 1;
}

// Each nibble becomes '0' plus its value unchecked, so a nibble above 9 gives a character past
// '9'.
int TSASPoll::GetBCDAsStr(int pos, int n, TString* out) const {
    out->SetValue("");
    if (pos < 0 || n < 0 || pos + n > length)
        return 0;
    for (int i = 0; i < n; i++) {
        out->Append(static_cast<char>('0' + (data[pos + i] >> 4)));
        out->Append(static_cast<char>('0' + (data[pos + i] & 0x0F)));
    }
    return 1;
}

int TSASPoll::GetBinAsStr(int pos, int n, TString* out) const {
    out->SetValue("");
    if (pos < 0 || n < 0 || pos + n > length)
        return 0;
    for (int i = 0; i < n; i++) {
        out->Append(static_cast<char>('0' + data[pos + i] / 16));
        out->Append(static_cast<char>('0' + data[pos + i] % 16));
    }
    return 1;
}

// The size check comes before out is touched. Bytes 12 34 with n=2 need a size of at least 5 and
// give "1234".
int TSASPoll::GetBCDAsStr(int pos, int n, char* out, int size) const {
    if (size < 2 * n + 1)
        return 0;
    out[0] = 0;
    if (pos < 0 || n < 0 || pos + n > length)
        return 0;
    for (int i = 0; i < n; i++) {
        out[2 * i] = static_cast<char>('0' + (data[pos + i] >> 4));
        out[2 * i + 1] = static_cast<char>('0' + (data[pos + i] & 0x0F));
    }
    out[2 * n] = 0;
    return 1;
}

// With a count of zero or less, the seed comes back unchanged.
unsigned short TSASPoll::CcittCrc(const unsigned char* p, int count, unsigned short seed) {
    if (count <= 0)
        return seed;
    return serial::Crc_CCITT_jcm(seed, p, count);
}

int TSASPoll::IsCrcOK() const {
    if (length < 2)
        return 0;
    unsigned short crc = CcittCrc(data, length - 2, 0);
    return (data[length - 2] | data[length - 1] << 8) == crc ? 1 : 0;
}

int TSASPoll::operator==(const TSASPoll& o) const {
    return length == o.length && memcmp(data, o.data, static_cast<size_t>(length)) == 0;
}

// kind 2 starts the message with the plain address, and kind 1 with the address plus the top bit.
// Any other kind leaves the message empty. A null channel uses address 0.
int TSASPoll::Build(int kind, TSASChannel* channel) {
    Clear();
    unsigned char address = channel ? channel->address.load() : 0;
    if (kind == 2)
        AppendChar(address);
    else if (kind == 1)
        AppendChar(static_cast<unsigned char>(address | 0x80));
    return 1;
}

int TSASPoll::BuildGeneralPollResponse(unsigned char code, TSASChannel*) {
    Clear();
    AppendChar(code);
    return 1;
}

int TSASPoll::IsSync80() const {
    return length == 1 && data[0] == 0x80;
}

// A general poll is one byte with the top bit set, excluding 0x80 itself. For address 1: kind 0
// accepts only 0x81, kind 1 accepts any such byte, and kind 2 accepts any except 0x81.
int TSASPoll::IsGeneralPoll(int kind, const TSASChannel* channel) const {
    if (length != 1 || !(data[0] & 0x80) || IsSync80())
        return 0;
    unsigned char own = static_cast<unsigned char>((channel ? channel->address.load() : 0) | 0x80);
    switch (kind) {
        case 0:
            return data[0] == own;
        case 1:
            return 1;
        case 2:
            return data[0] != own;
        default:
            return 0;
    }
}

// A long poll has at least two bytes, and its first byte has no top bit. kind 3 matches only
// address 0.
int TSASPoll::IsLongPoll(int kind, const TSASChannel* channel) const {
    if (length < 2 || (data[0] & 0x80))
        return 0;
    unsigned char own = channel ? channel->address.load() : 0;
    switch (kind) {
        case 0:
            return data[0] == own;
        case 1:
            return 1;
        case 2:
            return data[0] != own;
        case 3:
            return data[0] == 0;
        default:
            return 0;
    }
}

// The command byte selects the table row. A positive length must match exactly. -1 means variable
// length: with data[2]=4, the message is complete at 9 bytes.
int TSASPoll::IsComplete(const TSASChannel* channel) const {
    if (length == 1 && (data[0] & 0x80))
        return 1;
    if (!IsLongPoll(1, channel))
        return 0;
    const TLongPollDesc& row = locLongPolls[data[1]];
    if (row.length > 0)
        return length == row.length;
    if (row.length == -1 && length > 2)
        return length == data[2] + 5;
    return 0;
}

char TSASPoll::GetType(const TSASChannel* channel) const {
    if (!IsLongPoll(1, channel))
        return ' ';
    return locLongPolls[data[1]].type;
}

namespace {
// The buffer is per thread, so threads do not overwrite each other's text. A thread's next call
// overwrites its own earlier result.
char* textArea() {
    static thread_local char area[1536];
    return area;
}
}  // namespace

// Each byte is printed in hex with a trailing space, and the marker byte gets a leading '|'. Bytes
// 01 1f with marker 0 give "|1 1f ". Output stops when fewer than 8 characters of room remain.
const char* TSASPoll::GetAsStr() const {
    char* area = textArea();
    size_t used = 0;
    area[0] = 0;
    for (int i = 0; i < length && used + 8 < 1536; i++) {
        int n = snprintf(area + used, 1536 - used, i == marker ? "|%x " : "%x ", data[i]);
        if (n < 0)
            break;
        used += static_cast<size_t>(n);
    }
    return area;
}

void TSASPoll::LogPoll() const {
    velmo::logman::WriteLog(1024, 0, "Poll content: %s", GetAsStr());
}

// Text longer than 4095 characters is cut by vsnprintf before it is written.
void sas_printf(const char* fmt, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fputs(text, stdout);
}
