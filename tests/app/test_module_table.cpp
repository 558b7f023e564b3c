// The modules the main loop needs before it starts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/ModuleTable.h"

namespace {

struct Present : velmo::TAppModule {
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

// The finder returns the stub for any name in the table. Removing one required name at a time,
// FirstMissingForRun reports it only if the table has a row with that name and a Create; otherwise
// it returns "". Given no finder at all, it reports GameClient1 first.
TEST(RunRequires, AModuleThatFailedToLoadStopsTheLoopAMissingRowDoesNot) {
    Present present;
    std::set<std::string> known;
    for (const rtapp::TModuleSpec& row : rtapp::ModuleTable())
        known.insert(row.Name);
    auto find = [&](const std::string& name) -> velmo::TAppModule* { return known.count(name) ? &present : nullptr; };
    EXPECT_EQ("", rtapp::FirstMissingForRun(find));
    for (const std::string& name : rtapp::RunRequires()) {
        known.erase(name);
        bool built = false;
        for (const rtapp::TModuleSpec& row : rtapp::ModuleTable())
            built = built || (name == row.Name && row.Create);
        EXPECT_EQ(built ? name : std::string(), rtapp::FirstMissingForRun(find)) << name;
        known.insert(name);
    }
    EXPECT_EQ("GameClient1", rtapp::FirstMissingForRun(nullptr));
}

}  // namespace
