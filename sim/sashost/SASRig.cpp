// The module-on-a-pseudo-terminal rig.
#include "SASRig.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sas/SASChannel.h"

namespace sashost {

// Only names in values are known; an unknown name returns false and leaves value as it was.
bool TRigApp::OnRequestValue(std::string, std::string name, std::string& value, std::string&, std::string&) {
    auto it = values.find(name);
    if (it == values.end())
        return false;
    value = it->second;
    return true;
}

void TRigApp::OnStoreValue(std::string address, std::string name, std::string value, std::string caption,
                           std::string description, bool quiet) {
    // onStore is given the name alone; the value, caption and description are dropped.
    if (onStore)
        onStore(name);
    else
        velmo::TApplication::OnStoreValue(address, name, value, caption, description, quiet);
}

void TRigApp::OnWriteLog(velmo::TLogEntry* entry) {
    // linesLock_ guards lines_, which Lines copies under the same lock.
    std::lock_guard<std::mutex> lock(linesLock_);
    lines_.push_back(entry->Message);
}

std::vector<std::string> TRigApp::Lines() {
    std::lock_guard<std::mutex> lock(linesLock_);
    return lines_;
}

// Counts the lines that hold text anywhere, not only exact matches.
size_t TRigApp::CountLogged(const std::string& text) {
    size_t n = 0;
    for (const std::string& l : Lines())
        if (l.find(text) != std::string::npos)
            n++;
    return n;
}

bool TRigApp::WaitLogged(const std::string& text, unsigned waitMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Each round runs a framework turn, which hands pending log lines to OnWriteLog, before
        // checking; the deadline is checked afterwards, so even waitMs 0 gets one try.
        Poll();
        if (CountLogged(text))
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TRig::TRig(int address, TSASModule* module) : module_(module ? module : new TSASModule) {
    // The rig's own application is made and set as the global only when none is set; the
    // destructor clears the global again.
    if (!velmo::pApp) {
        ownApp_.reset(new TRigApp);
        velmo::pApp = ownApp_.get();
    }
    char tmpl[] = "/tmp/sasrigXXXXXX";
    // mkdtemp fills in the six X's; when it fails, folder_ stays empty and Ok() is false.
    if (mkdtemp(tmpl))
        folder_ = tmpl;
    velmo::pApp->SetParam(std::string(), "OldGamesDir", folder_, false);
    if (ownApp_)
        ownApp_->TLogManager::Init(folder_ + "/sas.log");
    int fl = fcntl(pty_.Master(), F_GETFL);
    // With the master non-blocking, Discard's read loop ends once input runs out.
    fcntl(pty_.Master(), F_SETFL, fl | O_NONBLOCK);
    host_.reset(new THost(pty_.Master()));
    // Host and module share the address, so polls to it expect answers.
    host_->SetMachineAddress(static_cast<uint8_t>(address));
    TSASModuleConfig cfg{};
    // snprintf cuts a path longer than portName rather than writing past it.
    snprintf(cfg.portName, sizeof cfg.portName, "%s", pty_.SlavePath().c_str());
    cfg.speed = 19200;
    cfg.address = static_cast<int8_t>(address);
    module_->Init(velmo::pApp, "SAS1", &cfg);
}

TRig::~TRig() {
    // The module is stopped before its exception file and log are removed; rmdir then removes the
    // folder only when nothing else is left in it.
    module_->Destroy();
    if (!folder_.empty()) {
        for (const char* name : {"/SAS_exceptions.db", "/sas.log"}) {
            std::string f = folder_ + name;
            unlink(f.c_str());
        }
        rmdir(folder_.c_str());
    }
    if (ownApp_) {
        // The global is cleared before the application goes, so it never points at a deleted
        // object.
        velmo::pApp = nullptr;
        ownApp_.reset();
    }
}

bool TRig::Ok() const {
    return pty_.Ok() && !folder_.empty() && strlen(pty_.SlavePath().c_str()) < 20;
}

int TRig::Open() {
    return module_->Open();
}

void TRig::Turn() {
    if (velmo::pApp)
        velmo::pApp->Poll();
    module_->Poll();
}

bool TRig::BringUp() {
    // Up to 50 sync polls, each waiting about 25 ms, so over a second in all.
    for (int i = 0; i < 50; i++) {
        host_->Sync();
        TSASChannel* ch = module_->getChannelHND();
        // A null channel counts as not up yet.
        if (ch && ch->link.linkUp.load())
            return true;
    }
    return false;
}

}  // namespace sashost
