// A SAS module on a pseudo-terminal with a host simulator on the other end:
// the rig the soak program, the tests and the benchmark share.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SASHost.h"
#include "framework/Application.h"
#include "sas/SASModule.h"
#include "sim/devices/Pty.h"

namespace sashost {

// An application whose parameters are a plain map (unknown names are missing).
class TRigApp : public velmo::TApplication {
public:
    std::map<std::string, std::string> values;
    int Init() override { return 0; }
    void Destroy() override {}
    void Run() override {}
    bool OnRequestValue(std::string, std::string name, std::string& value, std::string&, std::string&) override;
    // Called for each value stored (when set; otherwise the framework's own
    // store, which prints it).
    std::function<void(const std::string& name)> onStore;
    void OnStoreValue(std::string address, std::string name, std::string value, std::string caption,
                      std::string description, bool quiet) override;
    // Every log line handed over by a framework turn.
    void OnWriteLog(velmo::TLogEntry* entry) override;
    std::vector<std::string> Lines();
    // Framework turns until a line holding the text was logged, up to waitMs.
    bool WaitLogged(const std::string& text, unsigned waitMs = 2000);
    size_t CountLogged(const std::string& text);

private:
    std::mutex linesLock_;
    std::vector<std::string> lines_;
};

class TRig {
public:
    // Makes the application (when none runs), a temporary folder for the
    // exception file, the pseudo-terminal and the module "SAS1" at address.
    explicit TRig(int address = 1, TSASModule* module = nullptr);
    ~TRig();

    bool Ok() const;
    int Open();  // opens the module (channel, threads)
    TSASModule& Module() { return *module_; }
    THost& Host() { return *host_; }
    simdev::TPty& Pty() { return pty_; }
    const std::string& Folder() const { return folder_; }
    // One framework turn and the module's rendezvous, as the main loop does.
    void Turn();
    // Host polls until the link is up (a sync poll); true when it answered.
    bool BringUp();
    TRigApp* App() { return static_cast<TRigApp*>(velmo::pApp); }

private:
    std::unique_ptr<TRigApp> ownApp_;
    simdev::TPty pty_;
    std::string folder_;
    TSASModule* module_;
    std::unique_ptr<THost> host_;
};

}  // namespace sashost
