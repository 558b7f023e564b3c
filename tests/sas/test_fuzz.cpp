// Bounded fuzz runs: the frame cutter over random byte streams and gaps, and
// the message checks and answer builders over random polls and texts.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sas/SASChannel.h"
#include "sas/SASExceptions.h"
#include "sas/SASLongPolls.h"
#include "sas/SASModule.h"

// Each frame must be 1 to 256 bytes. While the bytes fed since the last frame number 256 or fewer,
// the frame must match them exactly, so no byte is lost, reordered or added.
TEST(SASFuzz, FrameCutterLosesAndInventsNothing) {
    sas_PopulateLongPollsDesc();
    std::mt19937 rng(20240612);
    TSASChannel ch(nullptr);
    ch.address = 1;
    TSASFramer framer(&ch);
    TSASPoll frame;
    std::vector<uint8_t> fed;
    uint32_t now = 1000;
    unsigned long frames = 0;
    auto check = [&](const TSASPoll& f) {
        ASSERT_GE(f.length, 1);
        ASSERT_LE(f.length, 256);
        if (fed.size() <= 256) {
            ASSERT_EQ(static_cast<size_t>(f.length), fed.size());
            ASSERT_TRUE(std::equal(fed.begin(), fed.end(), f.data));
        }
        fed.clear();
        frames++;
    };
    for (int i = 0; i < 200000; i++) {
        // Mostly plausible traffic: addresses, general polls, table codes, noise.
        uint8_t b;
        // A quarter of the bytes are 0x80 to 0x83, a quarter are 0 to 2, and half are random.
        switch (rng() % 4) {
            case 0:
                b = static_cast<uint8_t>(0x80 | (rng() % 4));
                break;
            case 1:
                b = static_cast<uint8_t>(rng() % 3);
                break;
            default:
                b = static_cast<uint8_t>(rng());
                break;
        }
        // Silence before the byte: the receiver tests the gap while it waits.
        now += rng() % 8 == 0 ? rng() % 30 : 0;
        if (framer.Gap(now, frame))
            check(frame);
        fed.push_back(b);
        if (framer.Byte(b, now, frame)) {
            ASSERT_EQ(frame.IsComplete(&ch), 1);
            check(frame);
        }
        // A failed ASSERT inside the lambda returns only from the lambda, so the loop must check
        // for failure and stop here itself.
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(frames, 1000u);
    // Bytes fed since the last frame are still pending, capped at 256.
    EXPECT_EQ(static_cast<size_t>(framer.Pending().length), std::min<size_t>(fed.size(), 256));
}

TEST(SASFuzz, BuildersAndChecksOnRandomPolls) {
    sas_PopulateLongPollsDesc();
    std::mt19937 rng(7);
    TSASModule module;
    TSASChannel ch(&module);
    ch.address = 1;
    const uint8_t codes[] = {0x01, 0x0E, 0x2D, 0x2F, 0x52, 0x6F, 0xAF, 0x7F, 0x1F, 0x72, 0x09, 0xA0};
    for (int i = 0; i < 20000; i++) {
        TSASPoll poll, answer;
        poll.Init(&module);
        answer.Init(&module);
        poll.Clear();
        // The address is 0 for a third of the polls, otherwise 1. The body is 0 to 39 bytes,
        // mostly below 0x30, and half of the polls get a CRC.
        poll.AppendChar(rng() % 3 == 0 ? 0 : 1);
        poll.AppendChar(codes[rng() % sizeof codes]);
        int n = static_cast<int>(rng() % 40);
        for (int k = 0; k < n; k++)
            poll.AppendChar(static_cast<uint8_t>(rng() % 5 == 0 ? rng() : rng() % 0x30));
        if (rng() % 2)
            poll.AppendCrc();
        // These calls run only to exercise the checks on malformed polls; their results are not
        // used.
        poll.IsComplete(&ch);
        poll.GetType(&ch);
        int realTime = 0;
        char type = poll.GetType(&ch);
        if (type == 'S')
            answer.BuildSLongPollResponse(&poll, &ch, &realTime);
        else if (type == 'R')
            answer.BuildRLongPollResponse(&poll, &ch);
        else
            answer.BuildMLongPollResponse(&poll, &ch);
        ASSERT_LE(answer.length, 256);
        // A non-empty 'M' answer must have at least 5 bytes and a valid CRC.
        if (type == 'M' && answer.length > 0) {
            ASSERT_GE(answer.length, 5);
            ASSERT_EQ(answer.IsCrcOK(), 1) << poll.GetAsStr();
        }
        std::string text;
        int len = static_cast<int>(rng() % 12);
        for (int k = 0; k < len; k++)
            text += "0123456789##a"[rng() % 13];
        // Event answers for codes 0x88, 0x7E or 0x7F with random text, including '#' and
        // non-digits, must always carry a valid CRC.
        answer.BuildRealTimeEventResponse(static_cast<uint8_t>(rng() % 3 == 0 ? 0x88 : (rng() % 2 ? 0x7E : 0x7F)),
                                          TString(text.c_str()), &ch);
        ASSERT_EQ(answer.IsCrcOK(), 1);
    }
}

// Random text of up to 699 characters never gives more than 32 records. Writing the records back
// and parsing them again gives the same count.
TEST(SASFuzz, QueueTextParserOnRandomText) {
    std::mt19937 rng(99);
    TSASExceptions q;
    for (int i = 0; i < 5000; i++) {
        std::string text;
        int len = static_cast<int>(rng() % 700);
        for (int k = 0; k < len; k++)
            text += "0123456789abcdefXz##"[rng() % 20];
        q.ExcToArray(TString(text.c_str()));
        ASSERT_LE(q.RecordCount(), 32);
        TString back;
        q.ArrayToExc(&back);
        TSASExceptions again;
        again.ExcToArray(back);
        ASSERT_EQ(again.RecordCount(), q.RecordCount());
    }
}
