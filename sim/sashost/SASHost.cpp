// SAS host simulator: exchanges, timing, recording and the script runner.
#include "SASHost.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>
#include <thread>

#include "serial/Crc.h"

namespace sashost {

namespace {
using Clock = std::chrono::steady_clock;
// Milliseconds since t as a fraction, so that answer times below a millisecond stay visible.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}
}  // namespace

bool RaiseCallerPriority() {
    sched_param param{};
    // SCHED_FIFO at priority 30; without the privilege for it the call fails, false is returned
    // and the thread keeps its old policy.
    param.sched_priority = 30;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

double WireMs(size_t bytes, unsigned baud) {
    // E.g. 10 bytes at 19200 baud: 10 * 11 * 1000 / 19200 = 5.73 ms.
    return static_cast<double>(bytes) * 11.0 * 1000.0 / baud;
}

uint16_t Crc(const std::vector<uint8_t>& bytes) {
    // The CRC is seeded with 0 and runs over every byte given.
    return serial::Crc_CCITT_jcm(0, bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<uint8_t> WithCrc(std::vector<uint8_t> bytes) {
    uint16_t c = Crc(bytes);
    bytes.reserve(bytes.size() + 2);
    // The CRC goes low byte first: a CRC of 0x1234 appends 34 12.
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
    return bytes;
}

std::string BcdDigits(const std::vector<uint8_t>& bytes, size_t from, size_t n) {
    std::string out;
    // Two digits per byte, high nibble first; it stops at the end of bytes, so a short vector
    // gives fewer digits.
    for (size_t i = from; i < from + n && i < bytes.size(); i++) {
        out += static_cast<char>('0' + (bytes[i] >> 4));
        out += static_cast<char>('0' + (bytes[i] & 0x0F));
    }
    return out;
}

std::vector<uint8_t> Bcd(const std::string& digits, size_t n) {
    std::string d = digits;
    // Pads to 2n digits, then keeps the last 2n: Bcd("12345", 2) keeps "2345" and gives 23 45.
    while (d.size() < 2 * n)
        d = "0" + d;
    d = d.substr(d.size() - 2 * n);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; i++)
        out.push_back(static_cast<uint8_t>((d[2 * i] - '0') << 4 | (d[2 * i + 1] - '0')));
    return out;
}

bool GoodCrc(const std::vector<uint8_t>& a) {
    // Rebuilds the frame from all but its last two bytes and compares the whole; frames of two
    // bytes or fewer fail.
    return a.size() > 2 && WithCrc(std::vector<uint8_t>(a.begin(), a.end() - 2)) == a;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        // Four chars hold two hex digits and the terminator.
        snprintf(b, sizeof b, "%02X", bytes[i]);
        if (i)
            s += ' ';
        s += b;
    }
    return s;
}

THost::THost(int fd) : fd_(fd) {}

void THost::Discard() {
    uint8_t buf[256];
    // Reads until read returns 0 or an error; on the non-blocking master that TRig sets up, this
    // happens as soon as no input is waiting.
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
}

namespace {
bool crcAt(const std::vector<uint8_t>& b, size_t from, size_t to) {
    // Needs at least one byte besides the two CRC bytes; the CRC covers [from, to - 2) and is
    // stored low byte first.
    if (to < from + 3)
        return false;
    const uint16_t c = serial::Crc_CCITT_jcm(0, b.data() + from, static_cast<int>(to - from - 2));
    return b[to - 2] == (c & 0xFF) && b[to - 1] == (c >> 8);
}
}  // namespace

bool FitsAnswer(const std::vector<uint8_t>& poll, const std::vector<uint8_t>& b, size_t from, size_t to,
                uint8_t machine) {
    if (poll.empty() || to <= from || to > b.size())
        return false;
    const size_t n = to - from;
    // A lone 0x80 is the sync poll, which is neither kind, so nothing fits it.
    const bool general = poll.size() == 1 && (poll[0] & 0x80) && poll[0] != 0x80;
    const bool isLong = poll.size() >= 2 && !(poll[0] & 0x80);
    if (!general && !isLong)
        return false;
    // The address an answer must start with: the general poll's low seven bits, or the long poll's
    // address, where 0 stands for the machine's own.
    const uint8_t a = general ? static_cast<uint8_t>(poll[0] & 0x7F) : (poll[0] ? poll[0] : machine);
    const uint8_t nack = static_cast<uint8_t>(a | 0x80);
    if (n == 1)
        return general ? b[from] != a && b[from] != nack : b[from] == a || b[from] == nack;
    // A real-time event stands in for either kind of answer.
    const bool framed = b[from] == a && (b[from + 1] == 0xFF || (isLong && b[from + 1] == poll[1]));
    if (n < 5 || !framed || !crcAt(b, from, to))
        return false;
    // Two frames one after the other end in a good CRC too: one frame has
    // no good CRC before its end that another frame of this machine follows.
    for (size_t k = from + 5; k + 5 <= to; k++)
        if (b[k] == a && crcAt(b, from, k))
            return false;
    return true;
}

size_t AnswerStart(const std::vector<uint8_t>& poll, const std::vector<uint8_t>& b,
                   const std::vector<std::vector<uint8_t>>& givenUp, uint8_t machine, bool expectAnswer) {
    const size_t n = b.size();
    // The usual case: everything read is this poll's answer.
    if (n == 0 || (expectAnswer && FitsAnswer(poll, b, 0, n, machine)))
        return 0;
    // reach[i][k]: bytes [0, i) divide into chirps and answers to the first
    // k polls given up on, each answered at most once and in their order.
    const size_t g = givenUp.size();
    // reach has (n + 1) x (g + 1) cells, and each step tries every end j, so the work grows as n
    // squared times g.
    std::vector<std::vector<bool>> reach(n + 1, std::vector<bool>(g + 1, false));
    reach[0][0] = true;
    for (size_t i = 0; i < n; i++)
        for (size_t k = 0; k <= g; k++) {
            if (!reach[i][k])
                continue;
            if (b[i] == machine)
                reach[i + 1][k] = true;  // a chirp
            // p may pass over given-up polls and leave them unanswered, but it never goes back to
            // an earlier one.
            for (size_t p = k; p < g; p++)
                for (size_t j = i + 1; j <= n; j++)
                    if (!reach[j][p + 1] && FitsAnswer(givenUp[p], b, i, j, machine))
                        reach[j][p + 1] = true;
        }
    auto apart = [&](size_t i) {
        for (size_t k = 0; k <= g; k++)
            if (reach[i][k])
                return true;
        return false;
    };
    // The earliest split wins: the first s whose prefix divides and whose remaining bytes fit this
    // poll.
    if (expectAnswer)
        for (size_t s = 1; s < n; s++)
            if (apart(s) && FitsAnswer(poll, b, s, n, machine))
                return s;
    // n means every byte is stale and none of this answer has come yet; 0 means the bytes do not
    // divide and are taken whole as the answer.
    return apart(n) ? n : 0;
}

void THost::Collect(TFrame& f, std::chrono::steady_clock::time_point sent, std::vector<uint8_t> got,
                    unsigned waitMs, unsigned gapMs) {
    // Times are relative to `from`; bytes handed in (by AwaitAnswer) count as read at 0.
    std::vector<double> at(got.size(), 0.0);  // when each byte was read
    size_t start = got.empty() ? 0 : AnswerStart(f.poll, got, givenUp_, machine_, f.expectAnswer);
    const Clock::time_point from = Clock::now();
    for (;;) {
        double elapsed = msSince(from);
        // Until this poll's answer is there the wait goes on (bytes of
        // earlier answers do not end it); then while bytes keep coming.
        const bool answered = !got.empty() && start < got.size();
        // With no bytes it waits waitMs. Once the answer has begun it stops gapMs after the last
        // byte. With only stale bytes it waits for the later of waitMs and gapMs after the last
        // byte. E.g. waitMs 60 and gap 3 with an answer ending at 12 ms stop at 15 ms.
        double limit = got.empty() ? waitMs : (answered ? at.back() + gapMs : std::max<double>(waitMs, at.back() + gapMs));
        if (elapsed >= limit)
            break;
        pollfd p{fd_, POLLIN, 0};
        // The +1 keeps the cut to whole milliseconds from waking just before the limit.
        int timeout = static_cast<int>(limit - elapsed) + 1;
        if (::poll(&p, 1, timeout) <= 0)
            continue;
        uint8_t buf[256];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0)
            continue;
        const double t = msSince(from);
        for (ssize_t i = 0; i < n; i++) {
            got.push_back(buf[i]);
            at.push_back(t);
        }
        // New bytes can change how the whole buffer divides, so the start is found again over all
        // of it.
        start = AnswerStart(f.poll, got, givenUp_, machine_, f.expectAnswer);
    }
    // Byte times are moved by the time between sending and the start of collecting.
    const double offset = std::chrono::duration<double, std::milli>(from - sent).count();
    f.stale.assign(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(start));
    f.answer.assign(got.begin() + static_cast<std::ptrdiff_t>(start), got.end());
    if (!f.answer.empty()) {
        f.firstByteMs = offset + at[start];
        f.lastByteMs = offset + at.back();
    }
}

bool THost::AwaitAnswer(TFrame& f, unsigned waitMs) {
    if (!f.answer.empty())
        return true;
    // The poll was given up on when the exchange ended: its own answer is
    // what is awaited now.
    if (!givenUp_.empty() && givenUp_.back() == f.poll)
        givenUp_.pop_back();
    std::vector<uint8_t> before = f.stale;
    // The stale bytes are read again together with the new ones, since they may now divide
    // differently; the gap is 3 ms.
    Collect(f, Clock::now(), before, waitMs, 3);
    if (!f.answer.empty())
        givenUp_.clear();
    else
        givenUp_.push_back(f.poll);
    return !f.answer.empty();
}

TFrame THost::Exchange(const std::vector<uint8_t>& poll, bool expectAnswer, unsigned waitMs, unsigned gapMs,
                       unsigned quietMs) {
    TFrame f;
    f.poll = poll;
    f.expectAnswer = expectAnswer;
    if (waitMs == 0)
        waitMs = expectAnswer ? answerWaitMs_ : 60;
    Discard();
    for (;;) {
        pollfd q{fd_, POLLIN, 0};
        // Waits until quietMs pass with no input, throwing away what arrives, so that earlier
        // bytes are not read as this answer.
        if (::poll(&q, 1, static_cast<int>(quietMs)) <= 0)
            break;
        Discard();
    }
    size_t off = 0;
    while (off < poll.size()) {
        // A short write, or one refused on the non-blocking descriptor, is tried again after 200
        // microseconds until every byte is out.
        ssize_t n = ::write(fd_, poll.data() + off, poll.size() - off);
        if (n > 0)
            off += static_cast<size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // sent is taken after the write loop, so the times start once the poll's last byte was handed
    // to the descriptor.
    Collect(f, Clock::now(), {}, waitMs, gapMs);
    stats_.polls++;
    if (!f.stale.empty())
        stats_.stale++;
    if (!f.answer.empty()) {
        if (expectAnswer)
            stats_.answered++;
        else
            stats_.unexpected++;
        if (f.Early())
            stats_.early++;
        if (f.Late())
            stats_.late++;
    } else if (expectAnswer) {
        stats_.missing++;
    }
    // Answers come in the order of the polls: once this one's is there, no
    // earlier one can follow.
    if (expectAnswer && !f.answer.empty())
        givenUp_.clear();
    else if (expectAnswer) {
        // Only polls that expect an answer are kept, at most kGivenUpKept (8), and the oldest is
        // dropped.
        givenUp_.push_back(poll);
        if (givenUp_.size() > kGivenUpKept)
            givenUp_.erase(givenUp_.begin());
    }
    if (record_)
        frames_.push_back(f);
    return f;
}

TFrame THost::GeneralPoll(uint8_t address) {
    // Only a general poll to the machine's own address expects an answer.
    return Exchange({static_cast<uint8_t>(0x80 | address)}, address == machine_);
}

TFrame THost::LongPoll(uint8_t address, uint8_t code, const std::vector<uint8_t>& data, bool crc) {
    std::vector<uint8_t> p;
    p.reserve(data.size() + 4);
    p.push_back(address);
    p.push_back(code);
    for (uint8_t b : data)
        p.push_back(b);
    if (crc)
        p = WithCrc(p);
    // Address 0 expects an answer too.
    return Exchange(p, address == machine_ || address == 0);
}

TFrame THost::Sync() {
    // The lone 0x80 expects nothing and waits 25 ms.
    return Exchange({0x80}, false, 25);
}

std::vector<uint8_t> THost::Listen(unsigned ms) {
    std::vector<uint8_t> got;
    Clock::time_point start = Clock::now();
    while (msSince(start) < ms) {
        pollfd p{fd_, POLLIN, 0};
        // The +1 is as in Collect; a failing read adds no bytes.
        int left = static_cast<int>(ms - msSince(start)) + 1;
        if (::poll(&p, 1, left) <= 0)
            continue;
        uint8_t buf[256];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        for (ssize_t i = 0; i < n; i++)
            got.push_back(buf[i]);
    }
    return got;
}

int THost::RunScript(std::istream& in, std::ostream& out) {
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        lineNo++;
        std::istringstream words(line);
        std::string cmd;
        // Empty lines and lines whose first word starts with '#' are skipped.
        if (!(words >> cmd) || cmd[0] == '#')
            continue;
        std::vector<unsigned> args;
        std::string w;
        while (words >> w)
            args.push_back(static_cast<unsigned>(std::stoul(w, nullptr, cmd == "wait" || cmd == "listen" ? 10 : 16)));
        auto bytes = [&](size_t from) {
            std::vector<uint8_t> b;
            for (size_t i = from; i < args.size(); i++)
                b.push_back(static_cast<uint8_t>(args[i]));
            return b;
        };
        TFrame f;
        if (cmd == "address" && args.size() == 1) {
            SetMachineAddress(static_cast<uint8_t>(args[0]));
            continue;
        } else if (cmd == "gp" && args.size() == 1) {
            f = GeneralPoll(static_cast<uint8_t>(args[0]));
        } else if ((cmd == "lp" || cmd == "lpc") && args.size() >= 2) {
            f = LongPoll(static_cast<uint8_t>(args[0]), static_cast<uint8_t>(args[1]), bytes(2), cmd == "lpc");
        } else if (cmd == "sync") {
            f = Sync();
        } else if (cmd == "raw" && !args.empty()) {
            f = Exchange(bytes(0), true);
        } else if (cmd == "wait" && args.size() == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(args[0]));
            continue;
        } else if (cmd == "listen" && args.size() == 1) {
            out << "heard " << Hex(Listen(args[0])) << "\n";
            continue;
        } else {
            // An unknown command or a wrong argument count stops the script, and its line number
            // is returned.
            return lineNo;
        }
        char ms[32];
        // Prints -1.00 when no answer came.
        snprintf(ms, sizeof ms, "%.2f", f.firstByteMs);
        out << "poll " << Hex(f.poll) << " answer " << (f.answer.empty() ? "-" : Hex(f.answer)) << " ms " << ms
            << (f.Late() ? " LATE" : "") << (f.Early() ? " EARLY" : "") << (f.Missing() ? " MISSING" : "") << "\n";
    }
    return 0;
}

TFrame Ask(THost& host, uint8_t address, uint8_t code, const std::vector<uint8_t>& data, bool crc) {
    TFrame f;
    for (int i = 0; i < 3; i++) {
        f = host.LongPoll(address, code, data, crc);
        // A one-byte ACK or NACK and an empty answer fail GoodCrc as well, so each of them is
        // asked again.
        if (GoodCrc(f.answer))
            return f;
        // A sync poll goes between tries, as the AFT calls do after their polls.
        host.Sync();
    }
    return f;
}

}  // namespace sashost
