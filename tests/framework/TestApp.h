// A bare application for the framework tests.
#pragma once

#include "framework/Application.h"

#include <string>
#include <vector>

namespace fwtest {

// Init reports success and the other hooks do nothing, so framework code can be driven without a
// real application.
class TestApp : public velmo::TApplication {
public:
    int Init() override { return 0; }
    void Destroy() override {}
    void Run() override {}
};

// A module that records what the framework calls on it.
class RecModule : public velmo::TAppGuiModule {
public:
    // When journal is set, every Ioctl appends "ModuleName:Id" to it. Load returns loadResult and
    // Ioctl returns ioctlResult, so a test can choose success or failure for each.
    std::vector<std::string>* journal = nullptr;
    int ioctlResult = -1;
    int loadResult = 0;
    int loads = 0, unloads = 0, onEnable = 0, onDisable = 0, onShow = 0, onHide = 0;
    // Stays -1 until OnEnable first runs, then holds Enabled as seen inside the hook, so a test
    // can tell whether the flag is set before or after the call.
    int seenEnabledInOnEnable = -1;
    bool* destroyedFlag = nullptr;

    RecModule() = default;
    explicit RecModule(std::vector<std::string>* j, int result = -1) : journal(j), ioctlResult(result) {}
    // Lets a test learn when whoever owns the module deletes it, since the flag outlives the
    // object.
    ~RecModule() override {
        if (destroyedFlag)
            *destroyedFlag = true;
    }

    int Load(void*) override {
        loads++;
        return loadResult;
    }
    int Unload() override {
        unloads++;
        return 0;
    }
    int Ioctl(unsigned int Id, unsigned long Param) override {
        (void)Param;
        if (journal)
            journal->push_back(ModuleName + ":" + std::to_string(Id));
        return ioctlResult;
    }
    void OnEnable() override {
        onEnable++;
        seenEnabledInOnEnable = Enabled;
    }
    void OnDisable() override { onDisable++; }
    void OnShow() override { onShow++; }
    void OnHide() override { onHide++; }
};

}  // namespace fwtest
