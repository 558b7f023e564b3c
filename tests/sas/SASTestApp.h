// Test fixture: an application with map parameters, its log captured, a
// temporary folder for the exception file and a loaded module "SAS1".
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "SASRig.h"
#include "sas/SASModule.h"

// Each test gets a new temporary directory, application and module "SAS1". The module is created
// in SetUp and destroyed in TearDown before the application it was initialized against is
// released.
struct SASAppTest : ::testing::Test {
    std::unique_ptr<sashost::TRigApp> app{new sashost::TRigApp};
    std::string dir;
    TSASModule* module = nullptr;

    void SetUp() override {
        char tmpl[] = "/tmp/sastestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // OldGamesDir points at the temporary directory, where QueueFile and TearDown expect the
        // exception file to lie.
        app->SetParam(std::string(), "OldGamesDir", dir, false);
        app->TLogManager::Init(dir + "/test.log");
        module = new TSASModule;
        TSASModuleConfig cfg{};
        // snprintf keeps the port name within the fixed buffer of the config.
        snprintf(cfg.portName, sizeof cfg.portName, "%s", "/dev/null-sas");
        cfg.speed = 19200;
        cfg.address = 1;
        ASSERT_EQ(module->Init(app.get(), "SAS1", &cfg), 0);
    }
    void TearDown() override {
        // The module is destroyed only if SetUp got far enough to create it.
        if (module)
            module->Destroy();
        app.reset();
        std::string cmd = dir;
        // Only these two files are removed; rmdir succeeds only on an empty directory.
        for (const char* f : {"/SAS_exceptions.db", "/test.log"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
    std::string QueueFile() const { return dir + "/SAS_exceptions.db"; }
    std::string ReadQueueFile() const {
        // A missing or empty file reads as an empty string.
        std::ifstream in(QueueFile(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void WriteQueueFile(const std::string& bytes) const {
        // The file is truncated first, so its content becomes exactly the given bytes.
        std::ofstream out(QueueFile(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
};
