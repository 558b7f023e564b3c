// The sound player: short WAV effects by file name through SDL_mixer,
// bound to named actions ("PlaySound" plays the file named in its data).
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_mutex.h>
#include <list>
#include <string>

namespace velmo {

class TSoundEffect {
public:
    std::string FileName;
    Mix_Chunk* pChunk;
    int LoopCount;
    bool MultiChannelPlay;
    SDL_mutex* pMutex;
    bool isPlaying;

    explicit TSoundEffect(const std::string& Name);
    virtual ~TSoundEffect();
    TSoundEffect(const TSoundEffect&) = delete;
    TSoundEffect& operator=(const TSoundEffect&) = delete;

    void LockObject() { SDL_mutexP(pMutex); }
    void UnlockObject() { SDL_mutexV(pMutex); }
    bool IsPlaying();
    void SetPlaying(bool Playing);
};

class TSoundMachine {
public:
    TSoundMachine();
    virtual ~TSoundMachine();
    TSoundMachine(const TSoundMachine&) = delete;
    TSoundMachine& operator=(const TSoundMachine&) = delete;

    bool OpenAudio();
    void CloseAudio();
    bool IsAudioOpen() const { return audioOpen_; }
    bool LoadSoundEffect(const char* FileName, int LoopCount, bool MultiChannelPlay);
    // LoopCount -1: the effect's own loop count.  True when the sample was
    // handed to the mixer.
    bool PlaySound(const char* FileName, int LoopCount = -1);
    // Bound with TahMemberLarge<TSoundMachine>: plays the handler's text
    // (hUserData) or else the action's text (hActionData).
    void ActionPlay(std::string ActionName, void* hActionData, void* hUserData);
    TSoundEffect* GetSoundEffect(const char* FileName);
    TSoundEffect* GetSoundEffect(Mix_Chunk* pChunk);
    // False when an effect of that name was removed, true when none has it,
    // false for an empty name.
    bool RemoveSoundEffect(const char* FileName);
    void Mute() { Muted = true; }
    void Unmute() { Muted = false; }
    bool IsMuted() const { return Muted; }
    void SetAudioPath(std::string Path) { AudioPath = Path; }
    std::string GetAudioPath() const { return AudioPath; }

protected:
    // Hands a sample to the mixer on the first free channel; the channel, or
    // -1 when none was free.  Tests override it to watch the calls.
    virtual int PlayChunk(Mix_Chunk* pChunk, int Loops);

    bool Muted;
    std::string AudioPath;
    std::list<TSoundEffect*> SoundEffects;
    SDL_mutex* pSoundEffectsMutex;

private:
    void haltChunk(Mix_Chunk* pChunk);
    bool audioOpen_ = false;
    bool audioSubsystemStarted_ = false;
};

extern TSoundMachine* pDefInst;
void channel_finished(int Channel);

}  // namespace velmo
