// The station's configuration from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/RouletteClient.h"

namespace {

// Every variable the tests touch; SetUp and TearDown unset all of them so nothing from the process
// environment or an earlier test carries over.
const char* const kVars[] = {"CLIENT_IP", "MASTER_IP", "ROULETTE_IP", "WORKING_DIR",  "OLD_GAMES_DIR",       "DB_SRV",
                             "DB_PATH",   "DB_UNAME",  "DB_PASS",     "LOG_FILENAME", "FIRMWARE_FINGERPRINT"};

class Environment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVars)
            unsetenv(v);
        // All required variables are set; FIRMWARE_FINGERPRINT is optional and stays unset unless
        // a test sets it.
        setenv("CLIENT_IP", "10.20.30.7", 1);
        setenv("MASTER_IP", "127.0.0.1", 1);
        setenv("ROULETTE_IP", "192.168.0.0", 1);
        setenv("WORKING_DIR", "/tmp/wd", 1);
        setenv("OLD_GAMES_DIR", "/tmp/og", 1);
        setenv("DB_SRV", "127.0.0.1", 1);
        setenv("DB_PATH", "/x.fdb", 1);
        setenv("DB_UNAME", "u", 1);
        setenv("DB_PASS", "p", 1);
        setenv("LOG_FILENAME", "/tmp/l.log", 1);
    }
    void TearDown() override {
        for (const char* v : kVars)
            unsetenv(v);
    }
    // The parameter's value as a string.
    std::string P(TRouletteClientObject& app, const char* name) { return app.GetParam(name)->AsString(); }
};

TEST_F(Environment, StationDataDerivedFromTheAddress) {
    struct {
        const char* clientIp;
        const char* number;
        const char* network;
    } cases[] = {
        {"10.20.30.7", "7", "10.20.30."},
        {"192.168.0.12", "12", "192.168.0."},
        {" 172.16.1.254 ", "254", "172.16.1."},  // trimmed
        {"10.0.0.1", "1", "10.0.0."},
    };
    for (const auto& c : cases) {
        setenv("CLIENT_IP", c.clientIp, 1);
        TRouletteClientObject app;
        ASSERT_EQ(0, app.LoadEnvironmentVariables()) << c.clientIp;
        EXPECT_EQ(c.number, P(app, "PLAYSTATION_NUMBER")) << c.clientIp;
        EXPECT_EQ(c.network, P(app, "NETWORK_ADDR_WITHOUT_NUMBER")) << c.clientIp;
        EXPECT_EQ(std::string("Playboard ") + c.number, P(app, "PlaystationName")) << c.clientIp;
        EXPECT_EQ(std::string("192.168.0.") + c.number, P(app, "ClientIP")) << c.clientIp;
        EXPECT_EQ(std::string("192.168.0.") + c.number, app.ClientIP) << c.clientIp;
    }
}

// The last part must be all digits and between 1 and 254: letters, a sign, an empty part, a
// missing dot, 0, 255, 1000 and longer digit runs are all refused. Reading returns -1 with a
// message naming the address.
TEST_F(Environment, AnAddressWithoutAStationNumberStopsTheReading) {
    for (const char* bad : {"192.168.0.abcde", " 172.16.1.123456 ", "station9", "10.0.0.0", "10.0.0.255", "10.0.0.",
                            "10.0.0.-1", "10.0.0.1a", "10.0.0.1000"}) {
        setenv("CLIENT_IP", bad, 1);
        TRouletteClientObject app;
        testing::internal::CaptureStdout();
        EXPECT_EQ(-1, app.LoadEnvironmentVariables()) << bad;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find("PARAMS ERROR: CLIENT_IP '")) << out;
        EXPECT_NE(std::string::npos, out.find("' does not end in a station number from 1 to 254")) << out;
        EXPECT_TRUE(app.ClientIP.empty() || app.ClientIP == "192.168.0.249") << bad;  // no address made up
    }
}

// Only whole decimal strings from 1024 to 65535 are accepted; blanks, trailing text, values below
// 1024 and values past 65535 give -1.
TEST(PortNumber, OnlyPortsTheDriverTakes) {
    struct {
        const char* text;
        int port;
    } cases[] = {{"6666", 6666}, {"1024", 1024}, {"65535", 65535}, {"1023", -1},  {"65536", -1}, {"-1", -1},
                 {"abc", -1},    {"", -1},       {"66 66", -1},    {"6666x", -1}, {"0", -1},     {"999999", -1}};
    for (auto& c : cases)
        EXPECT_EQ(c.port, rtapp::PortNumber(c.text)) << c.text;
}

// realClientIP keeps the address exactly as given, while ClientIP holds the rebuilt one. ScreenW
// and ScreenH are set to 1280 and 1024 even though no variable names them.
TEST_F(Environment, VariablesBecomeParameters) {
    setenv("FIRMWARE_FINGERPRINT", "abc", 1);
    TRouletteClientObject app;
    ASSERT_EQ(0, app.LoadEnvironmentVariables());
    EXPECT_EQ("10.20.30.7", P(app, "realClientIP"));
    EXPECT_EQ("127.0.0.1", P(app, "MasterIP"));
    EXPECT_EQ("127.0.0.1", app.MasterIP);
    EXPECT_EQ("192.168.0.0", app.RouletteIP);
    EXPECT_EQ("/tmp/wd", P(app, "WorkingDir"));
    EXPECT_EQ("/tmp/og", P(app, "OldGamesDir"));
    EXPECT_EQ("/x.fdb", P(app, "DBPath"));
    EXPECT_EQ("u", P(app, "DBUser"));
    EXPECT_EQ("p", P(app, "DBPass"));
    EXPECT_EQ("/tmp/l.log", P(app, "LogFilename"));
    EXPECT_EQ("abc", P(app, "FirmwareFingerprint"));
    EXPECT_EQ(1280, app.GetParam("ScreenW")->AsInteger());
    EXPECT_EQ(1024, app.GetParam("ScreenH")->AsInteger());
}

TEST_F(Environment, OptionalFingerprintMayBeMissing) {
    TRouletteClientObject app;
    EXPECT_EQ(0, app.LoadEnvironmentVariables());
    // When the fingerprint is missing, its parameter stays void and reading still succeeds.
    EXPECT_TRUE(app.IsVoid(app.GetParam("FirmwareFingerprint")));
}

// Variables are read in order and reading stops at the first missing one: CLIENT_IP comes before
// MASTER_IP, so it has been read, while the ones after are still void.
TEST_F(Environment, FirstMissingVariableStopsTheReading) {
    unsetenv("MASTER_IP");
    TRouletteClientObject app;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, app.LoadEnvironmentVariables());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("PARAMS ERROR: Please set 'MASTER_IP' environment variable"));
    EXPECT_EQ("10.20.30.7", P(app, "realClientIP"));
    // Nothing after it was read.
    EXPECT_TRUE(app.IsVoid(app.GetParam("RouletteIP")));
    EXPECT_TRUE(app.IsVoid(app.GetParam("LogFilename")));
}

}  // namespace
