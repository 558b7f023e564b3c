// Every screen of the tour is pixel for pixel what it was: the sums of the
// display's pixels at 16 and 32 bits a pixel against the sums kept in
// screen_checksums.txt (RT_WRITE_SCREEN_CHECKSUMS=FILE writes them anew).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ScreensScript.h"

namespace {

// FNV-1a over the visible bytes of every row.
std::string PixelSum(SDL_Surface* s) {
    uint64_t h = 1469598103934665603ull;
    if (SDL_MUSTLOCK(s))
        SDL_LockSurface(s);
    const size_t row = (size_t)s->w * s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y) {
        const auto* p = static_cast<const unsigned char*>(s->pixels) + (size_t)y * s->pitch;
        for (size_t i = 0; i < row; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    char text[17];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
    return text;
}

std::map<std::string, std::string> Tour(int bpp) {
    std::map<std::string, std::string> sums;
    boardtest::Screen(bpp);
    // The date on the pages follows the fake clock: every tour shows the same.
    velmo::SetNowSource([] { return (time_t)2100000000 + (time_t)(velmo::GetTicks() / 1000); });
    const int failures = screensworld::PlayScreens([&](screensworld::World& w, const std::string& name) {
        w.Frame();
        SDL_Surface* display = SDL_GetVideoSurface();
        SDL_BlitSurface(w.TopSurface(), nullptr, display, nullptr);
        SDL_Flip(display);
        sums[std::to_string(display->format->BitsPerPixel) + "/" + name] = PixelSum(display);
        return 0;
    });
    velmo::ResetNowSource();
    EXPECT_EQ(0, failures);
    return sums;
}

TEST(ScreensUnchanged, EveryScreenShowsThePixelsItShowedBefore) {
    std::map<std::string, std::string> got;
    for (int bpp : {16, 32})
        for (auto& kv : Tour(bpp))
            got.insert(kv);
    if (const char* out = std::getenv("RT_WRITE_SCREEN_CHECKSUMS")) {
        std::ofstream f(out);
        for (auto& kv : got)
            f << kv.first << ' ' << kv.second << '\n';
        GTEST_SKIP() << "sums written to " << out;
    }
    std::map<std::string, std::string> kept;
    std::ifstream f(std::string(RT_SOURCE_ROOT) + "/tests/app/gui/screen_checksums.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string name, sum;
        if (in >> name >> sum)
            kept[name] = sum;
    }
    ASSERT_FALSE(kept.empty()) << "no kept sums";
    for (auto& kv : kept) {
        auto it = got.find(kv.first);
        if (it == got.end())
            ADD_FAILURE() << kv.first << ": not shown by the tour";
        else
            EXPECT_EQ(kv.second, it->second) << kv.first << " changed";
    }
    for (auto& kv : got)
        EXPECT_TRUE(kept.count(kv.first)) << kv.first << ": no kept sum";
}

}  // namespace
