// A parameter store and log for the printer driver tests.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/drivers/PrinterCommon.h"

class TTestPrinterHost {
public:
    TTestPrinterHost() {
        printercommon::TPrinterHost h;
        h.GetParam = [this](const std::string& n) {
            std::lock_guard<std::mutex> g(m_);
            return params_[n];
        };
        h.SetParam = [this](const std::string& n, const std::string& v) {
            std::lock_guard<std::mutex> g(m_);
            params_[n] = v;
        };
        h.Log = [this](unsigned type, const std::string& text) {
            std::lock_guard<std::mutex> g(m_);
            log_.push_back(std::to_string(type) + " " + text);
        };
        h.Flush = [this] {
            std::lock_guard<std::mutex> g(m_);
            return stores_;
        };
        printercommon::SetPrinterHost(h);
    }
    ~TTestPrinterHost() { printercommon::ResetPrinterHost(); }
    std::string Param(const std::string& n) {
        std::lock_guard<std::mutex> g(m_);
        return params_[n];
    }
    void SetParam(const std::string& n, const std::string& v) {
        std::lock_guard<std::mutex> g(m_);
        params_[n] = v;
    }
    // Whether what the driver must store before it goes on gets stored (off:
    // the database does not answer).
    void SetStores(bool on) {
        std::lock_guard<std::mutex> g(m_);
        stores_ = on;
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> g(m_);
        return log_;
    }
    // Some line holds the text (a whole validation number must be in none).
    bool InLog(const std::string& text) {
        for (const auto& l : Log())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool Logged(const std::string& line) {
        for (const auto& l : Log())
            if (l == line)
                return true;
        return false;
    }

private:
    std::mutex m_;
    std::map<std::string, std::string> params_;
    std::vector<std::string> log_;
    bool stores_ = true;
};

// Waits for what an event of the driver or the simulator makes true; the
// bound only ends a failing test.
template <class P>
bool WaitUntil(P p, int ms = 6000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (p())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return p();
}
