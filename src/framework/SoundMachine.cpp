// The sound player: short effects through SDL_mixer.
#include "framework/SoundMachine.h"

#include <cstdio>

namespace velmo {

// The machine whose OpenAudio last succeeded; channel_finished reads it to find the effect list.
// CloseAudio clears it only when that same machine is closing, so closing a second machine does
// not cut off the first one's callback.
TSoundMachine* pDefInst = nullptr;

// ---------------- TSoundEffect ----------------

TSoundEffect::TSoundEffect(const std::string& Name)
    : FileName(Name),
      pChunk(nullptr),
      LoopCount(0),
      MultiChannelPlay(false),
      pMutex(SDL_CreateMutex()),
      isPlaying(false) {}

// Frees only the sample. Callers stop the channels that play it before this runs:
// RemoveSoundEffect calls haltChunk, and the machine's destructor halts every channel.
TSoundEffect::~TSoundEffect() {
    if (pChunk) {
        Mix_FreeChunk(pChunk);
        pChunk = nullptr;
    }
    SDL_DestroyMutex(pMutex);
}

// The flag sits behind the effect's own mutex because channel_finished writes it from the audio
// thread while PlaySound reads it on the caller's thread.
bool TSoundEffect::IsPlaying() {
    LockObject();
    bool p = isPlaying;
    UnlockObject();
    return p;
}

void TSoundEffect::SetPlaying(bool Playing) {
    LockObject();
    isPlaying = Playing;
    UnlockObject();
}

// ---------------- TSoundMachine ----------------

TSoundMachine::TSoundMachine() : Muted(false), pSoundEffectsMutex(SDL_CreateMutex()) {}

TSoundMachine::~TSoundMachine() {
    // Halting the channels runs channel_finished, which still finds us.
    if (audioOpen_)
        Mix_HaltChannel(-1);
    // The list is emptied under its mutex so no GetSoundEffect from a late callback walks it while
    // the effects are being deleted.
    SDL_mutexP(pSoundEffectsMutex);
    for (auto* e : SoundEffects)
        delete e;
    SoundEffects.clear();
    SDL_mutexV(pSoundEffectsMutex);
    // Runs after the effects are deleted; it unregisters the callback and clears pDefInst if that
    // points at this machine.
    CloseAudio();
    SDL_DestroyMutex(pSoundEffectsMutex);
}

bool TSoundMachine::OpenAudio() {
    if (audioOpen_)
        return true;
    // audioSubsystemStarted_ records that this machine started the subsystem, so CloseAudio quits
    // only a subsystem it started itself.
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
            audioSubsystemStarted_ = true;
    }
    printf("Opening audio device...\n");
    // Checked again so that a failed SDL_InitSubSystem is caught here.
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        printf("Can not init SDL_AUDIO subsystem. Audio won't be available.\n");
        return false;
    }
    const SDL_version* v = Mix_Linked_Version();
    // A different linked version only prints a warning; opening goes on.
    if (v && (v->major != 1 || v->minor != 2 || v->patch != 8)) {
        printf("SDL_MIXER WARINING:");
        printf("**compiled with SDL_mixer version: %d.%d.%d", 1, 2, 8);
        printf("  **running with SDL_mixer version: %d.%d.%d\n", v->major, v->minor, v->patch);
    }
    // 22050 Hz, signed 16-bit samples in the system's byte order, 2 output channels, and a
    // 512-sample buffer.
    if (Mix_OpenAudio(22050, AUDIO_S16SYS, 2, 512) < 0) {
        printf("Could not open audio device.: %s\n", SDL_GetError());
        return false;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    // The low byte of an SDL audio format holds its bit size, so AUDIO_S16SYS prints 16.
    printf("Opened audio at %d Hz %d bit %s\n", rate, format & 0xFF,
           channels > 2   ? "surround"
           : channels > 1 ? "stereo"
                          : "mono");
    // pDefInst is set before the callback is registered, so the first callback already finds this
    // machine.
    pDefInst = this;
    Mix_ChannelFinished(channel_finished);
    audioOpen_ = true;
    return true;
}

void TSoundMachine::CloseAudio() {
    if (audioOpen_) {
        Mix_HaltChannel(-1);
        Mix_ChannelFinished(nullptr);
        Mix_CloseAudio();
        audioOpen_ = false;
    }
    if (SDL_WasInit(SDL_INIT_AUDIO) && audioSubsystemStarted_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioSubsystemStarted_ = false;
    }
    if (pDefInst == this)
        pDefInst = nullptr;
}

// The mixer's callback (channel_finished) runs on the audio thread with the
// audio lock held and takes the effect list mutex; so no mixer call that
// takes the audio lock is ever made while the list mutex is held.

void TSoundMachine::haltChunk(Mix_Chunk* pChunk) {
    if (!pChunk || !audioOpen_)
        return;
    // Mix_AllocateChannels(-1) only reports the channel count. Each channel still holding this
    // sample is halted.
    for (int ch = 0, n = Mix_AllocateChannels(-1); ch < n; ch++)
        if (Mix_GetChunk(ch) == pChunk && Mix_Playing(ch))
            Mix_HaltChannel(ch);
}

bool TSoundMachine::LoadSoundEffect(const char* FileName, int LoopCount, bool MultiChannelPlay) {
    if (!FileName || !*FileName)
        return false;
    Mix_Chunk* old = nullptr;
    SDL_mutexP(pSoundEffectsMutex);
    TSoundEffect* e = nullptr;
    for (auto* s : SoundEffects)
        if (s->FileName == FileName) {
            e = s;
            break;
        }
    if (e) {
        // The old sample is detached under the lock but halted and freed after the lock is
        // released, keeping the locking rule above.
        old = e->pChunk;  // reloaded: the old sample goes
        e->pChunk = nullptr;
    } else {
        e = new TSoundEffect(FileName);
        SoundEffects.push_back(e);
    }
    e->LoopCount = LoopCount;
    e->MultiChannelPlay = MultiChannelPlay;
    SDL_mutexV(pSoundEffectsMutex);

    if (old) {
        haltChunk(old);  // never free a sample a channel still plays
        Mix_FreeChunk(old);
    }

    // The name is tried as given first, then under AudioPath. If both fail, the entry stays with
    // no sample, and PlaySound then refuses it.
    Mix_Chunk* chunk = nullptr;
    if (SDL_RWops* rw = SDL_RWFromFile(FileName, "rb"))
        chunk = Mix_LoadWAV_RW(rw, 1);
    std::string second = AudioPath + "/" + FileName;
    if (!chunk) {
        if (SDL_RWops* rw = SDL_RWFromFile(second.c_str(), "rb"))
            chunk = Mix_LoadWAV_RW(rw, 1);
    }
    if (!chunk) {
        printf("Can not load %s(tried also %s).\n", FileName, second.c_str());
        return false;
    }
    // The sample is set under the lock so that GetSoundEffect(Mix_Chunk*) on the audio thread
    // reads a whole pointer.
    SDL_mutexP(pSoundEffectsMutex);
    e->pChunk = chunk;
    SDL_mutexV(pSoundEffectsMutex);
    return true;
}

int TSoundMachine::PlayChunk(Mix_Chunk* pChunk, int Loops) {
    return Mix_PlayChannel(-1, pChunk, Loops);
}

bool TSoundMachine::PlaySound(const char* FileName, int LoopCount) {
    if (Muted || !audioOpen_ || !FileName || !*FileName)
        return false;
    TSoundEffect* e = GetSoundEffect(FileName);
    if (!e) {
        // An effect loaded on demand stores 0 for LoopCount -1 and may play on several channels at
        // once.
        if (!LoadSoundEffect(FileName, LoopCount != -1 ? LoopCount : 0, true))
            return false;
        // Looked up again because LoadSoundEffect returns only success.
        e = GetSoundEffect(FileName);
        if (!e)
            return false;
    }
    SDL_mutexP(pSoundEffectsMutex);
    Mix_Chunk* chunk = e->pChunk;
    // For example, PlaySound("x") on an effect stored with LoopCount 2 passes 2 to the mixer.
    int loops = LoopCount == -1 ? e->LoopCount : LoopCount;
    bool multi = e->MultiChannelPlay;
    bool wasPlaying = e->IsPlaying();
    // An effect without MultiChannelPlay is refused while it still plays, so it never overlaps
    // itself.
    if (!chunk || (wasPlaying && !multi)) {
        SDL_mutexV(pSoundEffectsMutex);
        return false;
    }
    // Marked before the mixer gets the sample, so that a channel finishing
    // at once (its callback clears the mark) is not overwritten afterwards.
    e->SetPlaying(true);
    SDL_mutexV(pSoundEffectsMutex);

    int ch = PlayChunk(chunk, loops);
    // If the effect was already playing on another channel, the mark stays set for that channel.
    if (ch < 0 && !wasPlaying)
        e->SetPlaying(false);
    return ch >= 0;
}

void TSoundMachine::ActionPlay(std::string ActionName, void* hActionData, void* hUserData) {
    (void)ActionName;
    const char* bound = static_cast<const char*>(hUserData);
    const char* data = static_cast<const char*>(hActionData);
    // Text bound to the handler wins over the action's own data.
    if (bound && *bound)
        PlaySound(bound, -1);
    else if (data && *data)
        PlaySound(data, -1);
}

TSoundEffect* TSoundMachine::GetSoundEffect(const char* FileName) {
    if (!FileName || !*FileName)
        return nullptr;
    TSoundEffect* found = nullptr;
    SDL_mutexP(pSoundEffectsMutex);
    for (auto* s : SoundEffects)
        if (s->FileName == FileName) {
            found = s;
            break;
        }
    SDL_mutexV(pSoundEffectsMutex);
    return found;
}

// Used by channel_finished to map a channel's sample back to its effect; the first effect holding
// that pointer is returned.
TSoundEffect* TSoundMachine::GetSoundEffect(Mix_Chunk* pChunk) {
    if (!pChunk)
        return nullptr;
    TSoundEffect* found = nullptr;
    SDL_mutexP(pSoundEffectsMutex);
    for (auto* s : SoundEffects)
        if (s->pChunk == pChunk) {
            found = s;
            break;
        }
    SDL_mutexV(pSoundEffectsMutex);
    return found;
}

bool TSoundMachine::RemoveSoundEffect(const char* FileName) {
    // The result reads the other way round from what one would expect
    // (false when removed); callers rely on nothing else, so it stays.
    if (!FileName || !*FileName)
        return false;
    SDL_mutexP(pSoundEffectsMutex);
    for (auto it = SoundEffects.begin(); it != SoundEffects.end(); ++it) {
        TSoundEffect* e = *it;
        if (e->FileName == FileName) {
            SoundEffects.erase(it);
            SDL_mutexV(pSoundEffectsMutex);
            // The effect has already left the list, so a callback can no longer find it. The halt
            // runs with the list mutex released, and then the destructor frees the sample.
            haltChunk(e->pChunk);
            delete e;
            return false;
        }
    }
    SDL_mutexV(pSoundEffectsMutex);
    return true;
}

void channel_finished(int Channel) {
    // Runs on the audio thread. After CloseAudio, pDefInst is null and the call does nothing.
    TSoundMachine* p = pDefInst;
    if (!p)
        return;
    Mix_Chunk* c = Mix_GetChunk(Channel);
    if (TSoundEffect* e = p->GetSoundEffect(c))
        e->SetPlaying(false);
}

}  // namespace velmo
