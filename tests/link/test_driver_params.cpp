// The driver's access code comes from the table's parameter, else the default.
#include <gtest/gtest.h>

#include "link/DriverParams.h"
#include "support/ModuleTestApp.h"

using namespace linktest;

TEST(DriverParams, AccessCodeFromTheTableParameterOrTheDefault) {
    LinkTestApp app;
    // With no row for this host, and also with no app at all, the default code comes back.
    EXPECT_EQ(zqclientdrv::kDefaultAccessCode, zqclientdrv::AccessCodeFromParams(&app, "192.168.0.0"));
    EXPECT_EQ(zqclientdrv::kDefaultAccessCode, zqclientdrv::AccessCodeFromParams(nullptr, "192.168.0.0"));
    app.rows[{"192.168.0.0", zqclientdrv::kAccessCodeParam}] = "k3y0f5it";
    EXPECT_EQ("k3y0f5it", zqclientdrv::TerminalDriverOptions(&app, "192.168.0.0").accessCode);
    // After a poll, no log line may carry the code in plain text.
    app.Poll();
    for (auto& l : app.lines)
        EXPECT_EQ(std::string::npos, l.message.find("k3y0f5it"));
}
