// db/create.sh: creates, keeps a good database, recreates after a change.
#include "SchemaTest.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>

namespace rttest {
namespace {

class CreateScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = FbServer::FromEnvironment();
        if (!server_.Usable())
            GTEST_SKIP() << "no database credentials in the environment";
        std::string tag = std::to_string(getpid()) + "_" +
                          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
        central_ = server_.dataDir + "/rt_cs_c_" + tag + ".fdb";
    }
    void TearDown() override {
        if (!central_.empty())
            DropDatabase(server_, central_);
    }
    SqlOutput Create(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{"bash", std::string(RT_SOURCE_ROOT) + "/db/create.sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> vars{"RT_CENTRAL_DB=" + central_, "RT_FB_HOST=" + server_.host,
                                      "ISC_USER=" + server_.user, "ISC_PASSWORD=" + server_.password};
        vars.insert(vars.end(), env.begin(), env.end());
        return RunProgram(argv, vars, "", 300000);
    }
    std::string Link(const std::string& name) {
        return Q(central_,
                 "set heading off;\nselect '=' || STR_VALUE from CONFIGURATION where CLIENT_IP = "
                 "'192.168.0.0' and ATTR_NAME = '" +
                     name + "';\n");
    }
    std::string Q(const std::string& path, const std::string& sql) {
        return RunIsql(server_, {"-q", server_.host + ":" + path}, sql, 30000).text;
    }
    FbServer server_;
    std::string central_;
};

TEST_F(CreateScriptTest, SecondRunKeepsTheDatabasesAndAChangeRebuildsThem) {
    SqlOutput r = Create({});
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(r.text.find("central database " + central_ + " created"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find(server_.password), std::string::npos);
    // The table's jackpot is on the central database, where a station looks for it by default.
    EXPECT_NE(Q(central_, "select RES_POT_VALUE_CENTS, RES_JACKPOT_STATUS from J_STATUS('GOLD');").find("COUNTING"),
              std::string::npos);

    // Data written between runs survives a second run.
    Q(central_, "insert into LOG (LOG_ID, LOG_MESSAGE) values (-1, 'kept');\ncommit;\n");
    r = Create({});
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(r.text.find("central database " + central_ + " is up to date"), std::string::npos) << r.text;
    EXPECT_NE(Q(central_, "select LOG_MESSAGE from LOG where LOG_ID=-1;").find("kept"), std::string::npos);

    // A database built from other scripts (its stored checksum differs) is rebuilt.
    Q(central_, "update CONFIGURATION set STR_VALUE='0' where CLIENT_IP='schema';\ncommit;\n");
    r = Create({});
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(r.text.find("central database " + central_ + " created"), std::string::npos) << r.text;
    EXPECT_EQ(Q(central_, "select LOG_MESSAGE from LOG where LOG_ID=-1;").find("kept"), std::string::npos);

    r = Create({"--recreate"});
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(r.text.find("central database " + central_ + " created"), std::string::npos) << r.text;
}

// The terminal joins the simulator that the scripts start, wherever it listens.
TEST_F(CreateScriptTest, TheTablesLinkIsTheSimulatorsAddressAndPort) {
    SqlOutput r = Create({}, {"RT_GAMEMASTER_PORT=7123"});
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(Link("RPC_PORT_RNG1").find("=7123"), std::string::npos);
    EXPECT_NE(Link("RPC_SRV_RNG1").find("=127.0.0.1"), std::string::npos);
    // A second run with the database up to date still moves the link.
    r = Create({}, {"RT_GAMEMASTER_PORT=7124", "RT_GAMEMASTER_HOST=localhost"});
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(Link("RPC_PORT_RNG1").find("=7124"), std::string::npos);
    EXPECT_NE(Link("RPC_SRV_RNG1").find("=localhost"), std::string::npos);
    // Only a port number and a host name get into the table.
    r = Create({}, {"RT_GAMEMASTER_PORT=7125'; drop table LOG; --"});
    EXPECT_EQ(r.status, 1) << r.text;
    EXPECT_NE(r.text.find("is not a port number"), std::string::npos) << r.text;
    EXPECT_NE(Link("RPC_PORT_RNG1").find("=7124"), std::string::npos);
}

TEST_F(CreateScriptTest, FailsWithOneClearLine) {
    SqlOutput r = Create({"--bogus"});
    EXPECT_EQ(r.status, 2);
    // No server answers on this port: one line, and nothing is dropped.
    SqlOutput down = RunProgram({"bash", std::string(RT_SOURCE_ROOT) + "/db/create.sh"},
                                {"RT_CENTRAL_DB=" + central_, "RT_FB_HOST=127.0.0.1/1",
                                 "ISC_USER=" + server_.user, "ISC_PASSWORD=" + server_.password},
                                "", 120000);
    EXPECT_EQ(down.status, 1) << down.text;
    EXPECT_NE(down.text.find("create.sh: cannot reach the Firebird server"), std::string::npos) << down.text;
    // A path the server may not create: one line naming the database.
    central_ = "/nonexistent_dir/rt_cs.fdb";
    r = Create({});
    EXPECT_EQ(r.status, 1) << r.text;
    EXPECT_NE(r.text.find("creating /nonexistent_dir/rt_cs.fdb failed"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find(server_.password), std::string::npos);
    central_.clear();
}

// Two runs of the suite may share one server (two checkouts, or CI beside a
// developer's run): a run sweeps the leftovers of its own dead programs and
// never another run's databases, whose programs it may not be able to see.
TEST(TestDatabaseSweep, DropsOnlyThisRunsLeftovers) {
    FbServer server = FbServer::FromEnvironment();
    ASSERT_TRUE(server.Usable()) << "no database credentials in the environment";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);  // a pid that is surely gone
    const std::string dead = std::to_string(child);
    const std::string mine = server.dataDir + "/rt_t_" + TestRunTag() + "_" + dead + "_1_sweep.fdb";
    const std::string other = server.dataDir + "/rt_t_" + TestRunTag() + "x_" + dead + "_1_sweep.fdb";
    const std::string live = server.dataDir + "/rt_t_" + TestRunTag() + "_" + std::to_string(getpid()) + "_77_sweep.fdb";
    for (const auto& p : {mine, other, live}) {
        SqlOutput r = RunIsql(server, {"-q"}, "CREATE DATABASE " + SqlQuote(server.host + ":" + p) + ";\n", 60000);
        ASSERT_TRUE(r.Ok()) << p << ": " << r.text;
    }
    // Other test programs of this run sweep at their start and may hold the
    // orphan for a moment: this sweep tries each one a few times.
    SweepOrphans(server, 10);
    struct stat sb;
    EXPECT_NE(stat(mine.c_str(), &sb), 0) << "this run's leftover of a dead program was not dropped";
    EXPECT_EQ(stat(other.c_str(), &sb), 0) << "another run's database was dropped";
    EXPECT_EQ(stat(live.c_str(), &sb), 0) << "a database of a live program was dropped";
    EXPECT_TRUE(DropDatabase(server, other));
    EXPECT_TRUE(DropDatabase(server, live));
}

}  // namespace
}  // namespace rttest
