// Tests of the sound player.
#include "framework/ActionMan.h"
#include "framework/Seams.h"
#include "framework/SoundMachine.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace velmo;

namespace {

// A 16-bit stereo PCM WAV of the given length in milliseconds.
void WriteWav(const std::string& path, int ms) {
    // The same format OpenAudio reports in the fixture: 22050 Hz, 16-bit stereo.
    const uint32_t rate = 22050, channels = 2, bits = 16;
    // 3000 ms gives 66150 frames and 264600 data bytes; 20 ms gives 441 frames and 1764 bytes.
    const uint32_t frames = rate * (uint32_t)ms / 1000;
    const uint32_t dataBytes = frames * channels * bits / 8;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 8 + 16 for the fmt
    // chunk, the 8-byte data header, and the samples (36 + data).
    u32(36 + dataBytes);
    f.write("WAVE", 4);
    f.write("fmt ", 4);
    // The fmt chunk body is 16 bytes, and format tag 1 is plain PCM.
    u32(16);
    u16(1);
    u16((uint16_t)channels);
    u32(rate);
    // Byte rate 22050 * 4 = 88200; the block align that follows is 4 bytes per stereo frame.
    u32(rate * channels * bits / 8);
    u16((uint16_t)(channels * bits / 8));
    u16((uint16_t)bits);
    f.write("data", 4);
    u32(dataBytes);
    // Silence is enough, because the tests care only about how long a sample lasts.
    std::vector<char> zeros(dataBytes, 0);
    f.write(zeros.data(), (std::streamsize)zeros.size());
}

// Records the loop count given to each PlayChunk call and the channel it returned, so tests see
// which plays really reached the mixer.
class WatchedPlayer : public TSoundMachine {
public:
    std::vector<int> loops;
    std::vector<int> channels;
    int PlayChunk(Mix_Chunk* c, int l) override {
        loops.push_back(l);
        int ch = TSoundMachine::PlayChunk(c, l);
        channels.push_back(ch);
        return ch;
    }
};

// Each test gets a fresh temp directory holding a 3 s sample, which stays playing through a test,
// and a 20 ms one.
class SoundTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        ASSERT_EQ(InitSDLForTests(false, false), 0);
        char tmpl[] = "/tmp/fwsnd_XXXXXX";
        dir = mkdtemp(tmpl);
        WriteWav(dir + "/long.wav", 3000);
        WriteWav(dir + "/short.wav", 20);
    }
    void TearDown() override {
        unlink((dir + "/long.wav").c_str());
        unlink((dir + "/short.wav").c_str());
        rmdir(dir.c_str());
    }
    // Stdout is captured so the announced format is checked whenever the open succeeds.
    bool Open(TSoundMachine& p) {
        testing::internal::CaptureStdout();
        bool ok = p.OpenAudio();
        std::string out = testing::internal::GetCapturedStdout();
        if (ok) {
            EXPECT_NE(out.find("Opened audio at 22050 Hz 16 bit stereo\n"), std::string::npos) << out;
        }
        return ok;
    }
};

}  // namespace

TEST_F(SoundTest, ClosedOrMutedPlaysNothingAndLoadsNothing) {
    WatchedPlayer p;
    EXPECT_FALSE(p.PlaySound((dir + "/short.wav").c_str(), -1));  // mixer not open
    ASSERT_TRUE(Open(p));
    // An open player becomes the default instance; CloseAudio clears it again.
    EXPECT_EQ(pDefInst, &p);
    p.Mute();
    std::string f = dir + "/long.wav";
    // While muted, PlaySound fails without loading the effect or calling PlayChunk. Empty and null
    // names are refused too.
    EXPECT_FALSE(p.PlaySound(f.c_str(), -1));
    EXPECT_EQ(p.GetSoundEffect(f.c_str()), nullptr);
    EXPECT_TRUE(p.loops.empty());
    EXPECT_FALSE(p.PlaySound("", -1));
    EXPECT_FALSE(p.PlaySound(nullptr, -1));
    p.CloseAudio();
    EXPECT_EQ(pDefInst, nullptr);
}

TEST_F(SoundTest, SingleChannelEffectIsNotDoubledUntilFinished) {
    WatchedPlayer p;
    ASSERT_TRUE(Open(p));
    p.Unmute();
    std::string f = dir + "/long.wav";
    // Loaded with false, the effect plays on one channel only. A second PlaySound while it sounds
    // returns false and reaches no PlayChunk.
    ASSERT_TRUE(p.LoadSoundEffect(f.c_str(), 0, false));
    EXPECT_TRUE(p.PlaySound(f.c_str(), -1));
    EXPECT_FALSE(p.PlaySound(f.c_str(), -1));
    EXPECT_EQ(p.loops.size(), 1u);
    EXPECT_TRUE(p.GetSoundEffect(f.c_str())->IsPlaying());
    Mix_HaltChannel(-1);  // the channel finishes: callback clears the mark
    EXPECT_FALSE(p.GetSoundEffect(f.c_str())->IsPlaying());
    EXPECT_TRUE(p.PlaySound(f.c_str(), -1));
    EXPECT_EQ(p.loops.size(), 2u);
    p.CloseAudio();
}

TEST_F(SoundTest, OnDemandEffectsPlayOnSeveralChannels) {
    WatchedPlayer p;
    ASSERT_TRUE(Open(p));
    p.Unmute();
    std::string f = dir + "/long.wav";
    // An effect never loaded is loaded on demand with MultiChannelPlay set, so two plays take two
    // different channels.
    EXPECT_TRUE(p.PlaySound(f.c_str(), -1));
    EXPECT_TRUE(p.PlaySound(f.c_str(), -1));
    ASSERT_EQ(p.channels.size(), 2u);
    EXPECT_NE(p.channels[0], p.channels[1]);
    EXPECT_TRUE(p.GetSoundEffect(f.c_str())->MultiChannelPlay);
    // GetSoundEffect also finds an effect by its chunk pointer, giving the same object as the name
    // lookup.
    EXPECT_EQ(p.GetSoundEffect(p.GetSoundEffect(f.c_str())->pChunk), p.GetSoundEffect(f.c_str()));
    p.CloseAudio();
}

TEST_F(SoundTest, LoopCounts) {
    WatchedPlayer p;
    ASSERT_TRUE(Open(p));
    p.Unmute();
    std::string f = dir + "/short.wav";
    // Loop count 2: PlaySound with -1 uses the effect's own count, while an explicit 0 overrides
    // it for that call.
    ASSERT_TRUE(p.LoadSoundEffect(f.c_str(), 2, true));
    p.PlaySound(f.c_str(), -1);  // the effect's own count: 3 plays
    p.PlaySound(f.c_str(), 0);   // once
    EXPECT_EQ(p.loops, (std::vector<int>{2, 0}));
    // Loaded on demand with an explicit count, that count becomes its own.
    std::string g = dir + "/long.wav";
    p.PlaySound(g.c_str(), 4);
    EXPECT_EQ(p.GetSoundEffect(g.c_str())->LoopCount, 4);
    p.CloseAudio();
}

TEST_F(SoundTest, AudioPathIsTriedSecondAndShortNameKept) {
    WatchedPlayer p;
    ASSERT_TRUE(Open(p));
    // A name is tried as given first, then under the audio path, and the effect stays keyed by the
    // short name.
    p.SetAudioPath(dir);
    EXPECT_TRUE(p.LoadSoundEffect("short.wav", 0, false));
    ASSERT_NE(p.GetSoundEffect("short.wav"), nullptr);
    EXPECT_NE(p.GetSoundEffect("short.wav")->pChunk, nullptr);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(p.LoadSoundEffect("missing.wav", 0, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can not load missing.wav(tried also " + dir + "/missing.wav).\n");
    // The effect stays known, without a sample, and plays nothing.
    ASSERT_NE(p.GetSoundEffect("missing.wav"), nullptr);
    EXPECT_EQ(p.GetSoundEffect("missing.wav")->pChunk, nullptr);
    p.Unmute();
    EXPECT_FALSE(p.PlaySound("missing.wav", -1));
    EXPECT_TRUE(p.loops.empty());

    // Reloading replaces the sample.
    EXPECT_TRUE(p.LoadSoundEffect("short.wav", 1, true));
    EXPECT_EQ(p.GetSoundEffect("short.wav")->LoopCount, 1);
    p.CloseAudio();
}

TEST_F(SoundTest, ActionPlayPrefersBoundFile) {
    WatchedPlayer p;
    ASSERT_TRUE(Open(p));
    p.Unmute();
    std::string bound = dir + "/short.wav";
    std::string data = dir + "/long.wav";
    TActionMan actions;
    // This listener is bound to the short file, so the action's own data is ignored. Only
    // short.wav gets loaded, as the next two checks show.
    actions.AddActionListener("PowerUP",
                              new TahMemberLarge<TSoundMachine>(&p, &TSoundMachine::ActionPlay, (void*)bound.c_str()));
    // With nothing bound, the action's data names the file. Empty and null data play nothing, so
    // the two plays are short.wav and long.wav.
    actions.AddActionListener("PlaySound", new TahMemberLarge<TSoundMachine>(&p, &TSoundMachine::ActionPlay, nullptr));
    actions.GenerateAction("PowerUP", (void*)data.c_str());
    actions.ProcessActions();
    EXPECT_NE(p.GetSoundEffect(bound.c_str()), nullptr);
    EXPECT_EQ(p.GetSoundEffect(data.c_str()), nullptr);

    actions.GenerateAction("PlaySound", (void*)data.c_str());
    actions.GenerateAction("PlaySound", (void*)"");
    actions.GenerateAction("PlaySound", nullptr);
    actions.ProcessActions();
    EXPECT_NE(p.GetSoundEffect(data.c_str()), nullptr);
    EXPECT_EQ(p.loops.size(), 2u);
    p.CloseAudio();
}

TEST_F(SoundTest, RemoveSoundEffectKeepsItsOddResult) {
    WatchedPlayer p;
    ASSERT_TRUE(Open(p));
    std::string f = dir + "/short.wav";
    // RemoveSoundEffect returns false after removing an effect and true when none exists. An empty
    // name gives false, and loading one fails.
    p.LoadSoundEffect(f.c_str(), 0, false);
    EXPECT_FALSE(p.RemoveSoundEffect(f.c_str()));  // removed
    EXPECT_EQ(p.GetSoundEffect(f.c_str()), nullptr);
    EXPECT_TRUE(p.RemoveSoundEffect(f.c_str()));  // no such effect
    EXPECT_FALSE(p.RemoveSoundEffect(""));
    EXPECT_FALSE(p.LoadSoundEffect("", 0, false));
    p.CloseAudio();
}

TEST_F(SoundTest, PlayingEffectCanBeRemovedAndPlayerDestroyed) {
    auto* p = new WatchedPlayer();
    ASSERT_TRUE(Open(*p));
    p->Unmute();
    std::string f = dir + "/long.wav";
    p->PlaySound(f.c_str(), -1);
    EXPECT_FALSE(p->RemoveSoundEffect(f.c_str()));  // its channel is stopped first
    // The removed effect is loaded again on demand and is still playing when the player is
    // deleted.
    p->PlaySound(f.c_str(), -1);
    delete p;  // closes the device
    EXPECT_EQ(pDefInst, nullptr);
}
