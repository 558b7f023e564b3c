// Answers to long polls: dispatch through the table's builders, the
// host-sets requests, multi-part meter polls and real-time events.
#include "sas/SASAnswers.h"

#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASPoll.h"

namespace {
// Clears the answer first, so a rejected poll, or a row without a builder, leaves nothing to send.
// Returns 0 only for a missing poll or channel or a poll under two bytes; otherwise it returns 1,
// with the row chosen by the command byte data[1].
int dispatch(TSASPoll& answer, const TSASPoll* poll, TSASChannel* channel, int* realTime) {
    answer.Clear();
    if (!poll || poll->length < 2 || !channel)
        return 0;
    const TLongPollDesc& row = locLongPolls[poll->data[1]];
    if (row.answer)
        row.answer(answer, *poll, *channel, realTime);
    return 1;
}

// The common reply of the host-set builders; RealTimeEvents uses Build(1) instead when it cannot
// act.
int ack(TSASPoll& answer, TSASChannel& ch) {
    return answer.Build(2, &ch);
}

// Game number field of a multi-part poll: only game 0000 is answered.
bool gameZero(const TSASPoll& poll, int pos) {
    // Also returns false when the two BCD bytes cannot be read.
    TString game;
    return poll.GetBCDAsStr(pos, 2, &game) && game == "0000";
}

// Fewer than three bytes means at most the address and command were written, so the answer is
// dropped rather than sent with a CRC. Returns 1 either way, so builders report success even when
// nothing goes out.
int closeAnswer(TSASPoll& answer) {
    if (answer.length < 3) {
        answer.Clear();
        return 1;
    }
    answer.AppendCrc();
    return 1;
}
}  // namespace

// Only this entry passes realTime, so only here can RealTimeEvents change the reporting mode;
// through the R and M entries it replies with Build(1).
int TSASPoll::BuildSLongPollResponse(const TSASPoll* poll, TSASChannel* channel, int* realTime) {
    return dispatch(*this, poll, channel, realTime);
}
int TSASPoll::BuildRLongPollResponse(const TSASPoll* poll, TSASChannel* channel) {
    return dispatch(*this, poll, channel, nullptr);
}
int TSASPoll::BuildMLongPollResponse(const TSASPoll* poll, TSASChannel* channel) {
    return dispatch(*this, poll, channel, nullptr);
}

// The frame is the address (0 without a channel), 0xFF, the event code, code-specific fields taken
// from "#"-separated data, then the CRC. Missing fields stay 0. For example, 0x7E with
// "100#5000#2" appends 100 as 2 BCD bytes, 5000 as 4 BCD bytes, byte 2 and a 0x00. Codes outside
// the switch send only the header and CRC.
int TSASPoll::BuildRealTimeEventResponse(unsigned char code, TString data, TSASChannel* channel) {
    Clear();
    AppendChar(channel ? channel->address.load() : 0);
    AppendChar(0xFF);
    AppendChar(code);
    data.GetBuffer(0);
    TString field;
    switch (code) {
        case 0x7E: {
            unsigned int wagered = 0, wagerType = 0;
            unsigned long long coinIn = 0;
            if (data.Subtract("#", &field))
                field.GetUnsignedInt(&wagered);
            if (data.Subtract("#", &field))
                field.GetUnsignedInt64(&coinIn);
            if (data.Subtract("#", &field))
                field.GetUnsignedInt(&wagerType);
            AppendBCD(static_cast<unsigned long long>(wagered), 2);
            AppendBCD(coinIn, 4);
            AppendChar(static_cast<unsigned char>(wagerType));
            AppendChar(0x00);
            break;
        }
        case 0x7F: {
            unsigned int win = 0;
            if (data.Subtract("#", &field))
                field.GetUnsignedInt(&win);
            AppendBCD(static_cast<unsigned long long>(win), 4);
            break;
        }
        case 0x88: {
            if (data.Length > 0) {
                unsigned int reel = 0, stop;
                if (data.Subtract("#", &field))
                    field.GetUnsignedInt(&reel);
                // If the second field is missing, the stop stays equal to the reel number.
                stop = reel;
                if (data.Subtract("#", &field))
                    field.GetUnsignedInt(&stop);
                AppendChar(static_cast<unsigned char>(reel));
                AppendChar(static_cast<unsigned char>(stop));
            }
            break;
        }
        default:
            break;
    }
    AppendCrc();
    return 1;
}

namespace hostsets {

// Each host-set builder asks the module for its action when the channel has one, and acknowledges
// either way.
int Shutdown(TSASPoll& answer, const TSASPoll&, TSASChannel& ch, int*) {
    if (ch.module)
        ch.module->_PlaystationLockRequest();
    return ack(answer, ch);
}
int Startup(TSASPoll& answer, const TSASPoll&, TSASChannel& ch, int*) {
    if (ch.module)
        ch.module->_PlaystationUnlockRequest();
    return ack(answer, ch);
}
int SoundOff(TSASPoll& answer, const TSASPoll&, TSASChannel& ch, int*) {
    if (ch.module)
        ch.module->_SoundDisable();
    return ack(answer, ch);
}
int SoundOn(TSASPoll& answer, const TSASPoll&, TSASChannel& ch, int*) {
    if (ch.module)
        ch.module->_SoundEnable();
    return ack(answer, ch);
}
int EnableBillAcceptor(TSASPoll& answer, const TSASPoll&, TSASChannel& ch, int*) {
    if (ch.module)
        ch.module->_BillAcceptorEnable();
    return ack(answer, ch);
}
int DisableBillAcceptor(TSASPoll& answer, const TSASPoll&, TSASChannel& ch, int*) {
    if (ch.module)
        ch.module->_BillAcceptorDisable();
    return ack(answer, ch);
}

// Byte 2 equal to 1 turns reporting on; any other value turns it off.
int RealTimeEvents(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int* realTime) {
    if (!realTime)
        return answer.Build(1, &ch);
    *realTime = poll.GetByte(2) == 0x01 ? 1 : 0;
    return ack(answer, ch);
}

// The clock is set on the main thread once the acknowledgement has gone out
// (or at once for a broadcast, which gets no answer).
int SetDateTime(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    TString date, time;
    // The date is 4 BCD bytes from position 2 and the time is 3 BCD bytes from position 6.
    poll.GetBCDAsStr(2, 4, &date);
    poll.GetBCDAsStr(6, 3, &time);
    // Address 0 is a broadcast: the clock is set now, and the answer, already cleared by dispatch,
    // stays empty.
    if (poll.data[0] == 0) {
        if (ch.module)
            ch.module->RequestSetTime(date.c_str(), time.c_str());
        return 1;
    }
    ch.pendingClockDate = date;
    ch.pendingClockTime = time;
    ch.clockPending = true;
    return ack(answer, ch);
}

}  // namespace hostsets

namespace multipart {

// Answers only for game 0000 with a readable meter. The reply is the address, 0x2D, the two-byte
// game number 0000, and the meter as 4 BCD bytes.
int HandPaidCancelledCredits(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    unsigned long long v = 0;
    if (!gameZero(poll, 2) || !ch.module || ch.module->MeterGet(METER_TOTAL_HAND_PAY_CANCELED_CREDIT, &v) != 0)
        return 1;
    answer.AppendChar(ch.address.load());
    answer.AppendChar(0x2D);
    answer.AppendChar(0, 2);
    answer.AppendBCD(v, 4);
    return closeAnswer(answer);
}

int SelectedMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    answer.AppendChar(ch.address.load());
    answer.AppendChar(0x2F);
    // n is the poll's length byte, counted from the game number on; below 2, even the game number
    // is missing.
    int n = poll.GetByte(2);
    if (n < 2 || !gameZero(poll, 3)) {
        answer.Clear();
        return 1;
    }
    // The length byte is written as 0 here and patched once the meters are counted; count starts
    // at 2 for the game number.
    int lengthPos = answer.length;
    answer.AppendChar(0);
    answer.AppendChar(0, 2);
    int count = 2;
    // Meter codes start at position 5 and end at n + 2, never reaching the two CRC bytes. For
    // example, n = 4 holds the game number and codes at 5 and 6. Codes unknown to GetMeterID,
    // other than 0x7F, are left out; a known one adds 1 plus its size to count.
    for (int pos = 5; pos < n + 3 && pos < poll.length - 2; pos++) {
        unsigned char code = poll.data[pos];
        unsigned short id;
        unsigned char size;
        if (GetMeterID(code, &id, &size)) {
            answer.AppendChar(code);
            answer.AppendCounter(id, size);
            count += 1 + size;
        } else if (code == 0x7F) {
            answer.AppendChar(code);
            answer.AppendBCD(static_cast<unsigned long long>(ch.module ? ch.module->TheoreticalPaybackGet() : 0), 4);
            count += 5;
        }
    }
    answer.SetByte(lengthPos, static_cast<unsigned char>(count));
    return closeAnswer(answer);
}

// A fixed reply for game 0000: the address, 0x52, the game number and four 4-byte counters, with
// no length byte.
int GameMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    if (!gameZero(poll, 2))
        return 1;
    answer.AppendChar(ch.address.load());
    answer.AppendChar(0x52);
    answer.AppendChar(0, 2);
    answer.AppendCounter(METER_TOTAL_IN, 4);
    answer.AppendCounter(METER_TOTAL_OUT, 4);
    answer.AppendCounter(METER_JACKPOT, 4);
    answer.AppendCounter(METER_GAMES_PLAYED, 4);
    return closeAnswer(answer);
}

// Echoes the poll's own command byte. Each requested meter takes two bytes in the poll, of which
// only the first is read, and at most 12 are answered (positions 5 to 27).
int ExtendedMeters(TSASPoll& answer, const TSASPoll& poll, TSASChannel& ch, int*) {
    int n = poll.GetByte(2);
    if (n < 2 || !gameZero(poll, 3))
        return 1;
    answer.AppendChar(ch.address.load());
    answer.AppendChar(poll.data[1]);
    int lengthPos = answer.length;
    answer.AppendChar(0);
    answer.AppendChar(0, 2);
    int count = 2;
    // pos + 1 must stay before the two CRC bytes so that both code bytes lie inside the poll.
    for (int pos = 5; pos < n + 3 && pos <= 27 && pos + 1 < poll.length - 2 + 1; pos += 2) {
        unsigned char code = poll.data[pos];
        unsigned short id;
        unsigned char size;
        // A known meter answers with the code, 0x00, size 6 and six counter bytes (9 bytes); an
        // unknown one answers with the code, 0x00 and size 0 (3 bytes).
        answer.AppendChar(code);
        answer.AppendChar(0x00);
        if (GetMeterID(code, &id, &size)) {
            answer.AppendChar(0x06);
            answer.AppendCounter(id, 6);
            count += 9;
        } else {
            answer.AppendChar(0x00);
            count += 3;
        }
    }
    answer.SetByte(lengthPos, static_cast<unsigned char>(count));
    return closeAnswer(answer);
}

}  // namespace multipart
