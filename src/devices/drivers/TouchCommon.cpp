// Touch events and the driver-side calibration walk of the serial touch drivers.
#include "devices/drivers/TouchCommon.h"

#include <SDL.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "devices/wire/TouchMath.h"
#include "framework/Seams.h"

namespace touchcommon {

namespace {
std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<std::function<void(bool, int, int)>>& Hook() {
    static std::shared_ptr<std::function<void(bool, int, int)>> h;
    return h;
}
}  // namespace

void SetMouseHook(std::function<void(bool, int, int)> hook) {
    std::lock_guard<std::mutex> g(HookMutex());
    Hook() = std::make_shared<std::function<void(bool, int, int)>>(std::move(hook));
}

void ResetMouseHook() {
    std::lock_guard<std::mutex> g(HookMutex());
    Hook().reset();
}

void PushMouse(bool down, int x, int y) {
    std::shared_ptr<std::function<void(bool, int, int)>> hook;
    {
        std::lock_guard<std::mutex> g(HookMutex());
        hook = Hook();
    }
    if (hook) {
        (*hook)(down, x, y);
        return;
    }
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.type = e.type;
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<Uint16>(x);
    e.button.y = static_cast<Uint16>(y);
    SDL_PushEvent(&e);
}

int CollectTwoPoints(devcore::TDriverCore& core, const TReceive& receive, unsigned pauseMs, uint32_t limitMs,
                     int evSecondPoint, int p[4]) {
    for (int point = 0; point < 2; point++) {
        uint64_t sumX = 0, sumY = 0;
        uint32_t count = 0;
        const uint32_t start = velmo::GetTicks();
        for (;;) {
            if (core.StopRequested())
                return -2;
            if (velmo::GetTicks() - start > limitMs)
                return -1;
            const TSample s = receive(core);
            if (s.report) {
                sumX += static_cast<uint32_t>(s.x);
                sumY += static_cast<uint32_t>(s.y);
                count++;
                if (s.liftOff) {
                    p[2 * point] = static_cast<int>(sumX / count);
                    p[2 * point + 1] = static_cast<int>(sumY / count);
                    break;
                }
            }
            velmo::Delay(pauseMs);
        }
        if (point == 0)
            core.Post(evSecondPoint);
    }
    return touchmath::Usable(p[0], p[1], p[2], p[3]) ? 0 : -3;
}

}  // namespace touchcommon
