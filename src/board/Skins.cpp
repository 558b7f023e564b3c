// The shared holder of the six full-screen skins.
#include "board/Skins.h"

#include <SDL_image.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "framework/AppModule.h"

namespace skins {
namespace {

struct TLookFile {
    const char* Kind;
    const char* Look;
};
// Entries follow TLook's order, so a look is its index: FileOf("img/", true, "1280", Hover) gives
// "img/00_Screen1280_hover.png".
const TLookFile kFiles[LookCount] = {
    {"Screen", "_normal.png"}, {"Screen", "_hover.png"}, {"Screen", "_disable_win.png"},
    {"Track", "_normal.png"},  {"Track", "_hover.png"},  {"Track", "_disable_win.png"},
};

SDL_Surface* gPicture[LookCount] = {};
// Pictures put in by Set keep this false, so Set and Release free only what Acquire loaded.
bool gLoaded[LookCount] = {};  // loaded (and so freed) by the holder
// Counts Acquire and Hold calls not yet matched by a Release.
int gUsers = 0;

std::string FileOf(const std::string& imageDir, bool doubleZero, const std::string& width, int look) {
    return imageDir + (doubleZero ? "00_" : "") + kFiles[look].Kind + width + kFiles[look].Look;
}

// The files read ahead: by the reader thread until it is joined, then by the holder.
struct TPrefetch {
    std::thread Reader;
    // Stop is checked only between files, so a file being read is always finished.
    std::atomic<bool> Stop{false};
    // Empty when there is nothing to take.
    std::string Key;  // folder, table kind and width
    SDL_Surface* Read[LookCount] = {};
} gPrefetch;

std::string KeyOf(const std::string& imageDir, bool doubleZero, const std::string& width) {
    return imageDir + "|" + (doubleZero ? "00" : "0") + "|" + width;
}

// Waits for the reader (it ends after the file it reads) and frees what no
// one took.
void EndPrefetch(bool keep) {
    // After the join only this thread touches Read; with keep, the surfaces stay there for Acquire
    // to take.
    if (gPrefetch.Reader.joinable())
        gPrefetch.Reader.join();
    if (keep)
        return;
    for (SDL_Surface*& s : gPrefetch.Read) {
        if (s)
            SDL_FreeSurface(s);
        s = nullptr;
    }
    gPrefetch.Key.clear();
}

}  // namespace

void Prefetch(const std::string& imageDir, bool doubleZero, const std::string& width) {
    if (gUsers == 0)
        return;  // read ahead only for a holder (its Release ends the reading)
    // A previous read-ahead is waited for and its unused surfaces freed before a new one starts.
    EndPrefetch(false);
    gPrefetch.Stop = false;
    gPrefetch.Key = KeyOf(imageDir, doubleZero, width);
    std::vector<std::string> files;
    for (int i = 0; i < LookCount; ++i)
        files.push_back(gPicture[i] ? std::string() : FileOf(imageDir, doubleZero, width, i));
    gPrefetch.Reader = std::thread([files] {
        for (int i = 0; i < LookCount && !gPrefetch.Stop; ++i)
            if (!files[i].empty())
                gPrefetch.Read[i] = IMG_Load(files[i].c_str());
    });
}

SDL_Surface* Get(TLook look) {
    return look >= 0 && look < LookCount ? gPicture[look] : nullptr;
}

void Set(TLook look, SDL_Surface* picture) {
    if (look < 0 || look >= LookCount)
        return;
    if (gLoaded[look] && gPicture[look])
        SDL_FreeSurface(gPicture[look]);
    gPicture[look] = picture;
    gLoaded[look] = false;
}

int Acquire(const std::string& imageDir, bool doubleZero, const std::string& width, bool keyed, bool report) {
    ++gUsers;
    // Surfaces read ahead for another folder, table kind or width are freed unused by
    // EndPrefetch(false).
    const bool prefetched = !gPrefetch.Key.empty() && gPrefetch.Key == KeyOf(imageDir, doubleZero, width);
    EndPrefetch(prefetched);
    int present = 0;
    for (int i = 0; i < LookCount; ++i) {
        SDL_Surface* read = nullptr;
        // The swap moves each read surface out of the read-ahead slot, leaving that slot null.
        if (prefetched)
            std::swap(read, gPrefetch.Read[i]);
        if (!gPicture[i]) {
            const std::string file = FileOf(imageDir, doubleZero, width, i);
            const int key = keyed ? 1 : 0;
            // Both paths get the same arguments, so a read-ahead picture ends up like one loaded
            // from its file.
            gPicture[i] = read ? velmo::TAppGuiModule::ConvertLoadedImage(read, 0, key, 255, 0, 255)
                               : velmo::TAppGuiModule::LoadImage(file.c_str(), 0, key, 255, 0, 255);
            // Cleared so that a surface just handed over is not freed below.
            read = nullptr;
            gLoaded[i] = gPicture[i] != nullptr;
            if (!gPicture[i] && report)
                printf("Can not load image file %s\n", file.c_str());
        }
        // A surface read for a look that was already present is freed here.
        if (read)
            SDL_FreeSurface(read);
        if (gPicture[i])
            ++present;
    }
    // The count includes looks that were present before the call, such as pictures put in by Set.
    return present;
}

void Hold() {
    ++gUsers;
}

void Release() {
    // A Release without a user does nothing, and only the one that brings the count to zero frees
    // anything.
    if (gUsers == 0 || --gUsers > 0)
        return;
    gPrefetch.Stop = true;
    EndPrefetch(false);
    for (int i = 0; i < LookCount; ++i) {
        // Pictures put in by Set stay in place; only the loaded flags of those looks are reset.
        if (gLoaded[i] && gPicture[i]) {
            SDL_FreeSurface(gPicture[i]);
            gPicture[i] = nullptr;
        }
        gLoaded[i] = false;
    }
}

}  // namespace skins
