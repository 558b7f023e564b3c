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
// The hook lives behind a shared_ptr guarded by HookMutex. PushMouse takes its own copy, so a
// reset during a delivery does not destroy the function being run.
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
    // The hook runs outside the lock, so it may itself install or reset a hook without
    // deadlocking.
    if (hook) {
        (*hook)(down, x, y);
        return;
    }
    // Without a hook, the touch becomes a left-button SDL event for mouse 0. The event is zeroed
    // first, so its unused fields are 0.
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
        // Each point gets its own limitMs, counted from its first receive. The unsigned difference
        // stays right when the tick counter wraps.
        const uint32_t start = velmo::GetTicks();
        for (;;) {
            if (core.StopRequested())
                return -2;
            if (velmo::GetTicks() - start > limitMs)
                return -1;
            const TSample s = receive(core);
            // Every report, the lift-off included, counts in the average. Reports at x 100, 102
            // and 104, with the lift-off last, give p[0] = 102.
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
        // The second-point event goes out once, after point 1 is stored and before point 2's timer
        // starts.
        if (point == 0)
            core.Post(evSecondPoint);
    }
    return touchmath::Usable(p[0], p[1], p[2], p[3]) ? 0 : -3;
}

TTouchCore::TTouchCore(const TTouchSettings& s, const int defaults[4]) : TTouchSettings(s) {
    for (int i = 0; i < 4; ++i)
        Calib[i] = Defaults[i] = defaults[i];
}

bool TTouchCore::TakePending() {
    devcore::TState next = nullptr;
    {
        // Taking and clearing the request under DataMutex runs it only once. SetNextState is
        // called after the lock is released.
        std::lock_guard<std::mutex> g(DataMutex);
        next = pfPendingState;
        pfPendingState = nullptr;
    }
    if (!next)
        return false;
    SetNextState(next);
    return true;
}

int Request(void* h, devcore::TState state) {
    TTouchCore* d = devcore::Handle<TTouchCore>(h);
    if (!d)
        return -1;
    std::lock_guard<std::mutex> g(d->DataMutex);
    // A waiting request is never replaced; the second caller gets -2.
    if (d->pfPendingState)
        return -2;
    d->pfPendingState = state;
    return 0;
}

int SetCalibrationData(void* h, int x1, int y1, int x2, int y2, devcore::TState resetState) {
    TTouchCore* d = devcore::Handle<TTouchCore>(h);
    if (!d)
        return -1;
    int v[4] = {x1, y1, x2, y2};
    // Zeros are replaced one by one. With defaults {10, 20, 900, 700}, the call (0, 50, 800, 0)
    // stores {10, 50, 800, 700}. The axis check runs before anything is stored.
    for (int i = 0; i < 4; i++)
        if (v[i] == 0)
            v[i] = d->Defaults[i];
    if (v[0] == v[2] || v[1] == v[3])
        return -1;  // one point twice on an axis: no calibration
    {
        std::lock_guard<std::mutex> g(d->DataMutex);
        std::memcpy(d->Calib, v, sizeof v);
    }
    // The points are already stored when the reset is asked for, so they stay even when Request
    // answers -2.
    return Request(h, resetState);
}

int GetCalibrationData(void* h, int* x1, int* y1, int* x2, int* y2) {
    return devcore::Read<TTouchCore>(h, [&](TTouchCore& d) {
        int* out[4] = {x1, y1, x2, y2};
        // Null pointers are skipped, so a caller may ask for only some of the four values.
        for (int i = 0; i < 4; ++i)
            if (out[i])
                *out[i] = d.Calib[i];
        return 0;
    });
}

void EndCalibration(TTouchCore& d, int r, const int p[4], devcore::TState next) {
    // A stopping driver gets no event and no next state.
    if (r == -2)
        return;
    if (r == 0) {
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            std::memcpy(d.Calib, p, sizeof d.Calib);
        }
        d.Post(d.EvCalOK);
    } else {
        d.Post(d.EvCalErr);
    }
    d.SetNextState(next);
    velmo::Delay(1000);
}

}  // namespace touchcommon
