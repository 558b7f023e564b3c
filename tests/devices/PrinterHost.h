// A parameter store and log for the printer driver tests.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>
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
            unstored_.insert(n);
            StoreLocked();
        };
        h.Log = [this](unsigned type, const std::string& text) {
            std::lock_guard<std::mutex> g(m_);
            log_.push_back(std::to_string(type) + " " + text);
        };
        h.Flush = [this] {
            std::lock_guard<std::mutex> g(m_);
            return StoreLocked();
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
        StoreLocked();
    }
    // The same for one parameter only.
    void HoldStores(const std::string& name, bool held) {
        std::lock_guard<std::mutex> g(m_);
        if (held)
            held_.insert(name);
        else
            held_.erase(name);
        StoreLocked();
    }
    // A kill of the program: what was set and not stored is lost.
    void Kill() {
        std::lock_guard<std::mutex> g(m_);
        for (const auto& n : unstored_)
            params_.erase(n);
        for (const auto& kv : stored_)
            params_[kv.first] = kv.second;
        unstored_.clear();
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
    // Stores what may be stored; true when nothing set waits.
    bool StoreLocked() {
        for (auto i = unstored_.begin(); i != unstored_.end();) {
            if (!stores_ || held_.count(*i) != 0) {
                ++i;
                continue;
            }
            stored_[*i] = params_[*i];
            i = unstored_.erase(i);
        }
        return unstored_.empty();
    }
    std::mutex m_;
    std::map<std::string, std::string> params_, stored_;  // as the program and as the database hold them
    std::set<std::string> unstored_, held_;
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
