// The console's command line: splitting, the commands and their replies,
// secret parameters, over-long fields.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "app/Console.h"
#include "framework/Application.h"
#include "framework/Seams.h"
#include "sas/SASLink.h"
#include "sas/SASModule.h"

namespace {

// One recorded call to OnStoreValue: the address, name, value and quiet flag.
struct Stored {
    std::string address, name, value;
    bool quiet;
};

// An application with nothing to start or run; it only records the values handed to OnStoreValue,
// ignoring that hook's two unnamed string arguments.
class ConsoleApp : public velmo::TApplication {
public:
    std::vector<Stored> stored;
    int Init() override { return 0; }
    void Destroy() override {}
    void Run() override {}
    void OnStoreValue(std::string a, std::string n, std::string v, std::string, std::string, bool q) override {
        stored.push_back({a, n, v, q});
    }
};

// The line, ParseMessage's return value, and the two strings it is expected to leave behind.
struct ParseCase {
    const char* line;
    int result;
    const char* first;
    const char* second;
};

class ParseMessage : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseMessage, SplitsNameAndValue) {
    const ParseCase c = GetParam();
    // Both outputs start as "junk", so each case shows they are always overwritten, with empty
    // strings when the parse fails.
    std::string a = "junk", b = "junk";
    EXPECT_EQ(c.result, TConsole::ParseMessage(c.line, &a, &b)) << c.line;
    EXPECT_EQ(c.first, a) << c.line;
    EXPECT_EQ(c.second, b) << c.line;
}

// The text before the first blank is the command; the name and value are split at "=" and keep
// their spaces ("A " and " 5"). If there is no "=", the value is empty. A line with no blank
// returns -1.
INSTANTIATE_TEST_SUITE_P(Lines, ParseMessage,
                         ::testing::Values(ParseCase{"setparam BET_MAX_PB=500", 0, "BET_MAX_PB", "500"},
                                           ParseCase{"getparam BET_MAX_PB", 0, "BET_MAX_PB", ""},
                                           ParseCase{"setparam A = 5", 0, "A ", " 5"},
                                           ParseCase{"setparam A=1=2", 0, "A", "2"},  // text after the last "="
                                           ParseCase{"setparam X", 0, "X", ""},
                                           ParseCase{"setparamFOO=1", -1, "", ""},  // no blank
                                           ParseCase{"", -1, "", ""}),
                         [](const ::testing::TestParamInfo<ParseCase>& i) { return "line" + std::to_string(i.index); });

class ConsoleCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL is initialised before the console, which Init ties to the app under the name
        // "GUIConsole1" with no config.
        ASSERT_EQ(0, velmo::InitSDLForTests(true));
        console = new TConsole();
        ASSERT_EQ(0, console->Init(&app, "GUIConsole1", nullptr));
        // Events queued during setup are drained, so the quit test sees only events that commands
        // post.
        while (SDL_PollEvent(&ev)) {
        }
    }
    void TearDown() override { console->Destroy(); }

    // Returns only the history lines this command added, joined by newlines with none at the end;
    // it returns "" when the command printed nothing.
    std::string Run(const std::string& line) {
        const size_t before = console->History().size();
        console->ExecuteCommand(line);
        std::string out;
        for (size_t i = before; i < console->History().size(); ++i)
            out += console->History()[i] + (i + 1 < console->History().size() ? "\n" : "");
        return out;
    }

    ConsoleApp app;
    TConsole* console = nullptr;
    SDL_Event ev;
};

// Commands must match exactly: "quit " with a trailing blank is unknown, and "setparam X=" with an
// empty value gets the usage reply.
TEST_F(ConsoleCommands, RepliesOfTheCommands) {
    struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"setparam X", "usage: setparam PARAM_NAME=VALUE[number or string]"},
        {"setparam X=", "usage: setparam PARAM_NAME=VALUE[number or string]"},
        {"setparamFOO=1", "usage: setparam PARAM_NAME=VALUE[number or string]"},
        {"getparam", "usage: getparam PARAM_NAME"},
        {"getparam NEVER_SET", "NEVER_SET is not yet defined."},
        {"quit ", "Unknown command. Try help."},
        {"hello", "Unknown command. Try help."},
        {"sas rxtx 1", ""},  // no host link: nothing happens
        {"help",
         "setparam PARAM_NAME=VALUE[number or string] - sets a parameter value\n"
         "getparam PARAM_NAME - returns a parameter value\n"
         "sas rxtx 1 - enable sas tx/rx output\n"
         "sas rxtx 0 - disable sas tx/rx output\n"
         "quit - exit application / or restart"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reply, Run(c.line)) << c.line;
    // None of these lines stores anything.
    EXPECT_TRUE(app.stored.empty());
}

TEST_F(ConsoleCommands, SasRxTxReachesTheSASModule) {
    // The module is opened on /dev/null. Once it is initialised on the same app, the console's sas
    // command toggles the flag SAS_isRXTXLog reports.
    TSASModule* sas = new TSASModule;
    TSASModuleConfig cfg{};
    snprintf(cfg.portName, sizeof cfg.portName, "%s", "/dev/null");
    cfg.speed = 19200;
    cfg.address = 1;
    ASSERT_EQ(0, sas->Init(&app, "SAS1", &cfg));
    EXPECT_EQ("sas rxtx enabled", Run("sas rxtx 1"));
    EXPECT_TRUE(SAS_isRXTXLog());
    EXPECT_EQ("sas rxtx disabled", Run("sas rxtx 0"));
    EXPECT_FALSE(SAS_isRXTXLog());
    sas->Destroy();
}

// setparam replies with nothing, and the value can be read at once. The store hook is called only
// on the next Poll, with an empty address and quiet false.
TEST_F(ConsoleCommands, SetparamStoresPersistentlyAndGetparamReadsBack) {
    EXPECT_EQ("", Run("setparam BET_MAX_PB=500"));
    EXPECT_EQ("500", app.GetParam("BET_MAX_PB")->AsString());
    app.Poll();  // the store turn hands persistent values to the hook
    ASSERT_EQ(1u, app.stored.size());
    EXPECT_EQ("", app.stored[0].address);
    EXPECT_EQ("BET_MAX_PB", app.stored[0].name);
    EXPECT_EQ("500", app.stored[0].value);
    EXPECT_FALSE(app.stored[0].quiet);
    EXPECT_EQ("BET_MAX_PB=500", Run("getparam BET_MAX_PB"));
}

// Every secret shows as "=********" whatever its length (nine and six characters here), and no
// history line ever holds the raw value.
TEST_F(ConsoleCommands, SecretParametersAreNeverShown) {
    app.SetParam("", "DBPass", "s3cr3t-pw", false);
    app.SetParam("", "RPC_ACCESS_CODE", "abc123", false);
    app.SetParam("", "KEY_3_CODE", "0A1B2C", false);
    app.SetParam("", "OWNER_KEY_1_CODE", "0A1B2C", false);
    app.SetParam("", "MASTER_KEY_2_CODE", "0A1B2C", false);
    app.SetParam("", "AFT_REGISTRATION_KEY", "abc123", false);
    for (const char* name :
         {"DBPass", "RPC_ACCESS_CODE", "KEY_3_CODE", "OWNER_KEY_1_CODE", "MASTER_KEY_2_CODE", "AFT_REGISTRATION_KEY"}) {
        const std::string out = Run(std::string("getparam ") + name);
        EXPECT_EQ(std::string(name) + "=********", out);
    }
    for (const std::string& line : console->History()) {
        EXPECT_EQ(std::string::npos, line.find("s3cr3t-pw"));
        EXPECT_EQ(std::string::npos, line.find("abc123"));
        EXPECT_EQ(std::string::npos, line.find("0A1B2C"));
    }
    // KEY_COUNT is not secret even though KEY_3_CODE is, so the test covers more than a prefix
    // match.
    EXPECT_FALSE(TConsole::IsSecretParam("BET_MAX_PB"));
    EXPECT_FALSE(TConsole::IsSecretParam("KEY_COUNT"));
}

// The rows a printed ticket leaves show the validation number's last four
// digits only; the stored value stays whole.
TEST_F(ConsoleCommands, ValidationNumbersAreShownByTheirLastFourDigits) {
    // An 18-digit number; every listed name masks it down to its last four digits "0777".
    const std::string number = "421000000000000777";
    for (const char* name : {"TICKET_PRINT_TRY", "TICKET_PRINT_DONE", "PRINTED_VALIDATION_NUM",
                             "VALIDATION_NUMBER_FOR_CASHABLE", "VALIDATION_RECORD_3"}) {
        app.SetParam("", name, number, false);
        EXPECT_EQ(std::string(name) + "=************0777", Run(std::string("getparam ") + name));
        // Masking changes only what is shown; the parameter keeps the full number.
        EXPECT_EQ(number, app.GetParam(name)->AsString());
    }
    for (const std::string& line : console->History())
        EXPECT_EQ(std::string::npos, line.find(number)) << line;
}

// A name or value of 100 characters is refused with a non-empty reply, and the parameter stays
// void.
TEST_F(ConsoleCommands, OverLongNameOrValueChangesNothing) {
    const std::string name(100, 'N');
    const std::string value(100, '7');
    EXPECT_NE("", Run("setparam " + name + "=1"));
    EXPECT_NE("", Run("setparam SHORT=" + value));
    EXPECT_TRUE(app.IsVoid(app.GetParam("SHORT")));
    EXPECT_TRUE(app.stored.empty());
    // 99 characters are still taken.
    EXPECT_EQ("", Run("setparam SHORT=" + std::string(99, '7')));
    EXPECT_EQ(std::string(99, '7'), app.GetParam("SHORT")->AsString());
}

// Both words reply with nothing and post SDL_QUIT.
TEST_F(ConsoleCommands, QuitAndExitPostAQuitEvent) {
    for (const char* line : {"quit", "exit"}) {
        EXPECT_EQ("", Run(line));
        bool quit = false;
        // Draining every event also clears the queue, so the second word's check sees only its own
        // quit event.
        while (SDL_PollEvent(&ev))
            quit = quit || ev.type == SDL_QUIT;
        EXPECT_TRUE(quit) << line;
    }
}

// Text containing printf directives is stored verbatim, both when it is written directly and when
// it is a value echoed by getparam.
TEST_F(ConsoleCommands, TextIsPrintedNotFormatted) {
    console->WriteToConsole("rate 100%s %d %n");
    EXPECT_EQ("rate 100%s %d %n", console->History().back());
    app.SetParam("", "PCT", "%s%s%s", false);
    EXPECT_EQ("PCT=%s%s%s", Run("getparam PCT"));
}

}  // namespace
