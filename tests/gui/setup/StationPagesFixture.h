// Shared set-up of the wheel, station and network page tests: an application
// that captures log lines, a fake clock, parameters and key rights of our
// own, the shared message box, and the game-master simulator with a driver.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestSupport.h"
#include "SimProcess.h"
#include "framework/Seams.h"
#include "gui/comp/MenuPanelBase.h"
#include "gui/comp/MessageBox.h"
#include "gui/setup/PageServices.h"
#include "link/zqclientdrv.h"
#include "support/ModuleTestApp.h"

namespace pagestest {

inline uint32_t RealTicks(void*) {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
inline void RealSleep(void*, uint32_t us) {
    ::usleep(us);
}
// A clock at a quarter of the real speed: the driver's bound of 5 s on a
// waited-for call lasts 20 s, for lines that bash runs on a loaded machine.
inline uint32_t SlowTicks(void*) {
    return RealTicks(nullptr) / 4;
}
inline void NoLog(void*, int, const char*) {}

inline bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

// "i:5", "s:text" for each parameter of a recorded call.
inline std::vector<std::string> Describe(XmlRpc::XmlRpcValue& params) {
    std::vector<std::string> out;
    for (int i = 0; i < params.size(); ++i) {
        XmlRpc::XmlRpcValue& v = params[i];
        if (v.getType() == XmlRpc::XmlRpcValue::TypeInt)
            out.push_back("i:" + std::to_string(static_cast<int>(v)));
        else if (v.getType() == XmlRpc::XmlRpcValue::TypeString)
            out.push_back("s:" + static_cast<std::string>(v));
        else
            out.push_back("?");
    }
    return out;
}

struct TCall {
    std::string method;
    std::vector<std::string> params;
    bool operator==(const TCall& o) const { return method == o.method && params == o.params; }
};
inline std::ostream& operator<<(std::ostream& os, const TCall& c) {
    os << c.method << "(";
    for (auto& p : c.params)
        os << p << " ";
    return os << ")";
}

struct TPagesFixture : ::testing::Test {
    velmo::FakeClock clock;
    std::unique_ptr<linktest::LinkTestApp> app;
    guitest::THooksGuard hooksGuard;
    gcn::Container top;
    guitest::TFakeFont font{16};
    std::unique_ptr<TMessageBox> box;
    std::map<std::string, std::string> params;
    std::set<short> rights;

    void SetUp() override {
        ASSERT_EQ(0, velmo::InitSDLForTests(false));
        clock.Install();
        app.reset(new linktest::LinkTestApp());
        TPanelBase::ResetModuleStatics();
        guicomp::Hooks().AppParam = [this](const std::string& n) {
            auto it = params.find(n);
            return it == params.end() ? std::string() : it->second;
        };
        guicomp::Hooks().LangText = [](int, const std::string& text, int) { return text; };
        guicomp::Hooks().DBParam = [](const std::string&) { return std::string(); };
        guicomp::Hooks().PlaySound = [](const std::string&) {};
        guicomp::Hooks().FindModule = [](const std::string&) -> void* { return nullptr; };
        pages::Hooks().HasRight = [this](short p) { return rights.count(p) > 0; };
        gcn::Widget::setGlobalFont(&font);
        top.setSize(1280, 1024);
        box.reset(new TMessageBox(&top, 0, 0, 858, 189, 1, 5, nullptr, &font, 10));
        TMenuPanelBase::pMessageBox = box.get();
    }
    void TearDown() override {
        TMenuPanelBase::pMessageBox = nullptr;
        top.remove(box.get());
        box.reset();
        gcn::Widget::setGlobalFont(nullptr);
        pages::Hooks() = pages::THooks();
        pages::hClientDriver = nullptr;
        TPanelBase::ResetModuleStatics();
    }
    std::vector<std::string> Box() {
        return {box->GetCell(0, 1)->getCaption(), box->GetCell(0, 2)->getCaption(), box->GetCell(0, 3)->getCaption()};
    }
    // Log lines of a type, the text after the time stamp and label.
    std::vector<std::string> Logged(uint32_t type) {
        app->Poll();
        std::vector<std::string> out;
        for (auto& l : app->lines)
            if (l.type == type)
                out.push_back(l.message);
        return out;
    }
    bool LoggedEnding(uint32_t type, const std::string& text) {
        app->Poll();
        return app->HasLine(text, type);
    }
};

// The game-master simulator and a driver handle on it, in real time.
struct TSimDriver {
    simtest::SimProcess sim;
    std::unique_ptr<simtest::Client> control;
    void* handle = nullptr;
    uint32_t (*ticks)(void*) = &RealTicks;
    unsigned callTimeoutMs = 2000;

    bool Start(const std::vector<std::string>& options = {}, const std::vector<std::string>& extraEnv = {}) {
        if (!sim.Start(options, extraEnv))
            return false;
        control.reset(new simtest::Client(sim.Port()));
        zqclientdrv::TDriverOptions o;
        o.log = &NoLog;
        o.ticks = ticks;
        o.sleep = &RealSleep;
        o.callTimeoutMs = callTimeoutMs;
        handle = zqclientdrv::Init("127.0.0.1", sim.Port(), o);
        return handle != nullptr;
    }
    ~TSimDriver() {
        if (handle)
            zqclientdrv::Destroy(handle);
    }
    // Calls recorded by the simulator, of the given methods, in order.
    std::vector<TCall> Calls(const std::set<std::string>& methods) {
        std::vector<TCall> out;
        XmlRpc::XmlRpcValue calls = control->Must("SimCalls", XmlRpc::XmlRpcValue());
        for (int i = 0; i < calls.size(); ++i) {
            const std::string m = calls[i]["method"];
            if (methods.count(m))
                out.push_back({m, Describe(calls[i]["params"])});
        }
        return out;
    }
    void Answer(const std::string& script, const std::string& output, int status = 0) {
        control->Must("SimScriptAnswer", simtest::Params({script, status, output}));
    }
};

}  // namespace pagestest
