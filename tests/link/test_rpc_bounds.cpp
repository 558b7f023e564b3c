// Answers bounded in size and nesting before they are parsed.
#include "DriverFixture.h"
#include "link/RpcCommand.h"

using namespace linktest;
namespace zq = zqclientdrv;

TEST(XmlNesting, DepthOfTexts) {
    struct {
        const char* xml;
        size_t depth;
    } cases[] = {
        {"", 0},
        {"plain text", 0},
        {"<a/>", 0},
        {"<a></a>", 1},
        {"<?xml version=\"1.0\"?><a><b><c/></b></a>", 2},
        {"<a><!-- <b><c><d> --></a>", 1},
        {"<a><![CDATA[<b><c>]]></a>", 1},
        {"<a><b></b><b><c>x</c></b></a>", 3},
        {"</a></a><a>", 1},  // stray closings never go below zero
        {"<a><b", 1},        // cut off inside a tag
    };
    for (auto& k : cases)
        EXPECT_EQ(k.depth, zq::XmlNestingDepth(k.xml)) << k.xml;
    EXPECT_EQ(300000u, zq::XmlNestingDepth(NestedValue(100000)) - 2);  // value + int inside the innermost
}

TEST(BoundedClient, RefusesDeepAndLargeAnswersAndServesTheNextCall) {
    RawServer raw(ResponseBody(NestedValue(100000)));
    zq::TBoundedClient client("127.0.0.1", raw.Port());
    XmlRpc::XmlRpcValue none, result;
    EXPECT_FALSE(zq::CallBounded(&client, "GetGameState", none, result, 3000));
    EXPECT_NE(std::string::npos, client.Refusal().find("bytes")) << client.Refusal();  // 3.5 MB: too large first

    raw.SetBody(ResponseBody(NestedValue(1000)));  // 40 kB, within the size bound
    EXPECT_FALSE(zq::CallBounded(&client, "GetGameState", none, result, 3000));
    EXPECT_NE(std::string::npos, client.Refusal().find("answer nested 3005 deep (at most 32)")) << client.Refusal();

    raw.SetBody(ResponseBody("<value><string>" + std::string(300 * 1024, 'x') + "</string></value>"));
    EXPECT_FALSE(zq::CallBounded(&client, "GetGameState", none, result, 3000));
    EXPECT_NE(std::string::npos, client.Refusal().find("bytes (at most 262144)")) << client.Refusal();

    raw.SetBody(ResponseBody(NestedValue(3)));  // whole again
    ASSERT_TRUE(zq::CallBounded(&client, "GetGameState", none, result, 3000));
    EXPECT_TRUE(client.Refusal().empty());
    ASSERT_EQ(XmlRpc::XmlRpcValue::TypeArray, result.getType());
    EXPECT_EQ(4, raw.Requests());
}

TEST(BoundedClient, TheDriverSurvivesANestedAnswerAndCountsItAsNoAnswer) {
    Sink sink;
    RawServer raw(ResponseBody(NestedValue(100000)));
    // The call's own bound is not what is tried here: a loaded machine may
    // take longer than the usual half second to refuse 3.5 MB, and a call
    // that timed out would be a failed request, not a refused answer.
    Driver d(raw.Port(), Options(sink, 20000));
    zq::SetGamePollTime(d, 150);
    auto refusals = [&] {
        size_t n = 0;
        for (const std::string& line : sink.Logs())
            n += line.find("zqclient: GetGameState() answer refused: answer of ") == 0;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return refusals() > 0; }, 60000)) << (sink.Logs().empty() ? "" : sink.Logs().back());
    EXPECT_EQ(0, zq::GetGameResponseSize(d));
    // The error comes after a run of refused polls, each of which reads and
    // refuses 3.5 MB: waited for while the refusals keep coming (a minute
    // without a new one ends the wait), not for a fixed time.
    bool error = false;
    for (size_t seen = refusals(), round = 0; !error && round < 10; ++round) {
        error = WaitFor([&] { return sink.HasLog("zqclient: Communication error!"); }, 60000);
        if (!error && refusals() == seen)
            break;
        seen = refusals();
    }
    ASSERT_TRUE(error) << refusals() << " polls refused, no communication error";
    EXPECT_FALSE(zq::IsServerCommunicationOK(d));
    EXPECT_EQ(0u, sink.CountLog("zqclient: XMLRPC GetGameState() request failed."));
}
