// SAS host simulator: polls a gaming machine over a serial line or a
// pseudo-terminal as a host does, times every answer against the 5-20 ms
// window and records every frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace sashost {

struct TFrame {
    std::vector<uint8_t> poll;
    std::vector<uint8_t> answer;
    // Bytes read after this poll that came before its answer and belong to
    // earlier polls the host had given up on (or are chirps): not this
    // poll's answer.
    std::vector<uint8_t> stale;
    bool expectAnswer = true;
    double firstByteMs = -1;  // from the poll's last byte to the answer's first byte; -1 none
    double lastByteMs = -1;
    bool Early() const { return firstByteMs >= 0 && firstByteMs < 5.0; }
    bool Late() const { return firstByteMs > 20.0; }
    bool Missing() const { return expectAnswer && answer.empty(); }
};

struct TWindowStats {
    unsigned long polls = 0, answered = 0, early = 0, late = 0, missing = 0, unexpected = 0;
    // Exchanges in which answers to earlier polls (or chirps) were read and set aside.
    unsigned long stale = 0;
};

// True when bytes [from, to) are one whole answer to the poll from the
// machine at `machine`: to a general poll one exception code (neither the
// address nor its NACK, which a chirp or an acknowledgement is) or a
// real-time event (address, FF, ... CRC); to a long poll its ACK or NACK
// byte, an answer that starts with the address and the poll's code and ends
// in its CRC, or a real-time event.  False for a poll of neither kind.
bool FitsAnswer(const std::vector<uint8_t>& poll, const std::vector<uint8_t>& bytes, size_t from, size_t to,
                uint8_t machine);
// Where this poll's answer starts in the bytes read after it: the bytes
// before it must be, one after the other, answers to the polls given up on
// (in any order) or chirps.  Returns bytes.size() when every byte read is
// such (nothing of this poll's answer is there yet), and 0 when the bytes
// cannot be divided so (they are taken whole, as the machine sent them).
size_t AnswerStart(const std::vector<uint8_t>& poll, const std::vector<uint8_t>& bytes,
                   const std::vector<std::vector<uint8_t>>& givenUp, uint8_t machine, bool expectAnswer);


// Wire time of n bytes at a bit rate, each byte 11 bits (start, 8 data,
// wake-up, stop), in milliseconds.
double WireMs(size_t bytes, unsigned baud = 19200);
// Gives the calling thread a real-time priority when allowed, so that the
// host's own timing is not what a busy machine delays.  True when raised.
bool RaiseCallerPriority();
uint16_t Crc(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> WithCrc(std::vector<uint8_t> bytes);
std::string Hex(const std::vector<uint8_t>& bytes);
// Packed BCD bytes as decimal digits, and decimal digits as n packed bytes
// (zeros in front, the highest digits cut off).
std::string BcdDigits(const std::vector<uint8_t>& bytes, size_t from, size_t n);
std::vector<uint8_t> Bcd(const std::string& digits, size_t n);
// True when the frame ends in the CRC of what comes before.
bool GoodCrc(const std::vector<uint8_t>& frame);

class THost {
public:
    // fd: the host's end (a pseudo-terminal master, or an open serial port).
    explicit THost(int fd);

    void SetRecording(bool on) { record_ = on; }
    // Writes the poll and collects the answer: waits up to waitMs (0: the
    // host's answer wait, see SetAnswerWait) for it, then while bytes keep
    // coming within gapMs.  Input is let settle for quietMs first.  An answer
    // to an earlier poll that the host gave up on, or a chirp, may still come
    // after the poll is written (the machine or the line held it up): such
    // bytes before this poll's answer are set aside (TFrame::stale), and the
    // wait goes on for the answer itself.
    TFrame Exchange(const std::vector<uint8_t>& poll, bool expectAnswer, unsigned waitMs = 0, unsigned gapMs = 3,
                    unsigned quietMs = 2);
    // How long a poll that expects an answer waits for it (60 ms unless set;
    // polls that expect none wait 60 ms).
    void SetAnswerWait(unsigned ms) { answerWaitMs_ = ms; }
    // Goes on reading for the answer of an exchange that ended without one
    // (the machine wrote it, the line has not handed it over yet), up to
    // waitMs.  True when it came (f then holds it; its times are from the
    // moment this wait began).
    bool AwaitAnswer(TFrame& f, unsigned waitMs);
    TFrame GeneralPoll(uint8_t address);
    TFrame LongPoll(uint8_t address, uint8_t code, const std::vector<uint8_t>& data = {}, bool crc = false);
    TFrame Sync();
    // Reads what the machine sends on its own (chirps) for ms milliseconds.
    std::vector<uint8_t> Listen(unsigned ms);
    void Discard();

    // The address the general and long polls of Exchange count as "this machine".
    void SetMachineAddress(uint8_t a) { machine_ = a; }
    const std::vector<TFrame>& Frames() const { return frames_; }
    void ClearFrames() { frames_.clear(); }
    TWindowStats Stats() const { return stats_; }
    void ResetStats() { stats_ = TWindowStats(); }

    // Runs a script (one command a line; see the simulator's usage) and
    // writes one line per exchange.  0, or the line number of a bad command.
    int RunScript(std::istream& in, std::ostream& out);

private:
    void Collect(TFrame& f, std::chrono::steady_clock::time_point sent, std::vector<uint8_t> got, unsigned waitMs,
                 unsigned gapMs);
    int fd_;
    uint8_t machine_ = 1;
    bool record_ = true;
    std::vector<TFrame> frames_;
    TWindowStats stats_;
    unsigned answerWaitMs_ = 60;
    // Polls since the last answer that went without one: their answers may
    // still come, before any later poll's.
    std::vector<std::vector<uint8_t>> givenUp_;
    static constexpr size_t kGivenUpKept = 8;
};

// A long poll asked again, as a host does, while the answer is missing or
// damaged (a busy machine can miss its answer window).
TFrame Ask(THost& host, uint8_t address, uint8_t code, const std::vector<uint8_t>& data = {}, bool crc = false);

}  // namespace sashost
