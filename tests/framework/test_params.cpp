// Tests of parameters and their hooks.
#include "framework/Application.h"
#include "framework/ParamMan.h"
#include "framework/Seams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

using namespace velmo;

namespace {

// A parameter store behind the hooks, as the terminal's database would be.
class FakeStoreMan : public TParamMan {
public:
    struct Row {
        std::string value, caption, description;
    };
    std::map<std::pair<std::string, std::string>, Row> rows;  // (address, name)
    struct Stored {
        std::string address, name, value, caption, description;
        bool quiet;
    };
    std::vector<Stored> stored;
    std::vector<std::string> requests;
    std::vector<std::thread::id> requestThreads;
    std::mutex m;
    bool throwOnRequest = false;
    bool failOnRequest = false;  // no answer from the database
    bool throwOnStore = false;

    bool OnRequestValue(std::string addr, std::string name, std::string& v, std::string& c, std::string& d) override {
        std::lock_guard<std::mutex> g(m);
        requests.push_back(addr + "/" + name);
        requestThreads.push_back(std::this_thread::get_id());
        if (throwOnRequest)
            throw std::runtime_error("db down");
        if (failOnRequest) {
            RequestFailed();
            return false;
        }
        auto it = rows.find({addr, name});
        if (it == rows.end())
            return false;
        v = it->second.value;
        c = it->second.caption;
        d = it->second.description;
        return true;
    }
    void OnStoreValue(std::string addr, std::string name, std::string v, std::string c, std::string d,
                      bool quiet) override {
        if (throwOnStore)
            throw std::runtime_error("db down");
        stored.push_back({addr, name, v, c, d, quiet});
    }
};

}  // namespace

TEST(AppParam, NumberReading) {
    struct Case {
        const char* text;
        long i;
        double f;
    } cases[] = {
        {" 42", 42, 42},   {"-7x", -7, -7}, {"x7", 0, 0},    {"", 0, 0},
        {"12abc", 12, 12}, {"+5", 5, 5},    {"2.5", 2, 2.5}, {"1e3", 1, 1000},
    };
    for (const auto& c : cases) {
        TAppParam p;
        p.SetValue(std::string(c.text));
        EXPECT_EQ(p.AsInteger(), c.i) << c.text;
        EXPECT_DOUBLE_EQ(p.AsFloat(), c.f) << c.text;
    }
}

TEST(AppParam, NewAndSetValues) {
    TAppParam p;
    EXPECT_EQ(p.ParamName, "NULL");
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.AsString(), "");
    EXPECT_EQ(p.SetValue(0.5), 0);
    EXPECT_EQ(p.AsString(), "0.5");
    EXPECT_FALSE(p.IsNull());
    p.SetValue(1000000.0);
    EXPECT_EQ(p.AsString(), "1e+06");
    p.SetValue(-12L);
    EXPECT_EQ(p.AsString(), "-12");
}

TEST(Params, MissIsVoidAndNotCached) {
    FakeStoreMan man;
    TAppParam* p = man.GetParam("Missing");
    EXPECT_EQ(p, man.GetVoidParam());
    EXPECT_EQ(p->ParamName, "NULL");
    EXPECT_EQ(p->AsInteger(), 0);
    EXPECT_TRUE(p->IsNull());
    man.GetParam("Missing");
    EXPECT_EQ(man.requests.size(), 2u);  // asked again: nothing was cached
    EXPECT_EQ(man.GetParam(""), man.GetVoidParam());
    EXPECT_EQ(man.requests.size(), 2u);
}

TEST(Params, HitIsCachedWithCaption) {
    FakeStoreMan man;
    man.rows[{"", "TIMEOUT"}] = {"300", "Timeout", "Seconds"};
    TAppParam* p = man.GetParam("TIMEOUT");
    EXPECT_EQ(p->AsInteger(), 300);
    EXPECT_EQ(p->Caption, "Timeout");
    EXPECT_EQ(man.GetParam("TIMEOUT"), p);
    EXPECT_EQ(man.requests.size(), 1u);
    man.Poll();
    EXPECT_TRUE(man.stored.empty());  // a read is never stored back
}

TEST(Params, SetParamPersistenceAndCaptionRules) {
    FakeStoreMan man;
    TAppParam* p = man.SetParam("", "A", "1", false, "Cap", "Desc", false);
    man.Poll();
    EXPECT_TRUE(man.stored.empty());

    EXPECT_EQ(man.SetParam("10.0.0.5", "A", "2", true, "", "", true), p);
    EXPECT_EQ(p->Caption, "Cap");  // empty caption keeps the old one
    EXPECT_EQ(p->UserAddress, "10.0.0.5");
    man.SetParam("10.0.0.5", "A", "3", false, "NewCap", "", false);
    EXPECT_EQ(p->Caption, "NewCap");
    man.Poll();
    // Stored once, with the value of store time and the queued entry's flags.
    ASSERT_EQ(man.stored.size(), 1u);
    EXPECT_EQ(man.stored[0].value, "3");
    EXPECT_EQ(man.stored[0].address, "10.0.0.5");
    EXPECT_EQ(man.stored[0].caption, "NewCap");
    man.Poll();
    EXPECT_EQ(man.stored.size(), 1u);

    man.SetParam("", "A", "4", true);
    man.SetParam("", "A", "5", true);
    man.Poll();
    ASSERT_EQ(man.stored.size(), 3u);  // queued twice, stored twice
    EXPECT_EQ(man.stored[1].value, "5");
    EXPECT_EQ(man.stored[2].value, "5");
}

TEST(Params, TypedShortcuts) {
    FakeStoreMan man;
    EXPECT_EQ(man.SetParam<int>("N", 42, true)->AsString(), "42");
    EXPECT_EQ(man.SetParam<std::string>("S", "txt")->AsString(), "txt");
    const char* nothing = nullptr;
    EXPECT_EQ(man.SetParam<const char*>("C", nothing, true), man.GetVoidParam());
    EXPECT_EQ(man.GetParamFromCache("C"), man.GetVoidParam());
    char buf[] = "abc";
    EXPECT_EQ(man.SetParam<char*>("C", buf)->AsString(), "abc");
    man.Poll();
    ASSERT_EQ(man.stored.size(), 1u);
    EXPECT_EQ(man.stored[0].name, "N");
    EXPECT_EQ(man.GetOrSetParam<std::string>("G", "dflt", true)->AsString(), "dflt");
}

TEST(Params, GetOrSetParam) {
    FakeStoreMan man;
    man.rows[{"", "HAVE"}] = {"x", "c", "d"};
    TAppParam* p = man.GetOrSetParam("192.168.0.0", "HAVE", "default", true, "C2", "D2", false);
    EXPECT_EQ(p->AsString(), "x");
    EXPECT_EQ(p->Caption, "c");
    man.Poll();
    EXPECT_TRUE(man.stored.empty());

    p = man.GetOrSetParam("192.168.0.0", "NEW", "8000", true, "Cap", "Desc", false);
    EXPECT_EQ(p->AsInteger(), 8000);
    // Looked up for this station, stored under the given address.
    EXPECT_EQ(man.requests.back(), "/NEW");
    man.Poll();
    ASSERT_EQ(man.stored.size(), 1u);
    EXPECT_EQ(man.stored[0].address, "192.168.0.0");
    EXPECT_EQ(man.stored[0].value, "8000");
    EXPECT_EQ(man.GetOrSetParam("192.168.0.0", "NEW", "1", true), p);
}

// A read that got no answer is not a missing row: neither GetOrSetParam nor
// ReadParam takes it for one, and no default reaches the store.
TEST(Params, AReadThatFailedIsNotAMissingRow) {
    struct Case {
        const char* what;
        bool fail, throws;
        TParamRead read;
        size_t stored;
    };
    const Case cases[] = {
        {"missing", false, false, TParamRead::Missing, 1},
        {"no answer", true, false, TParamRead::Failed, 0},
        {"the hook threw", false, true, TParamRead::Failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStoreMan man;
        man.failOnRequest = c.fail;
        man.throwOnRequest = c.throws;
        std::string value = "untouched";
        EXPECT_EQ(c.read, man.ReadParam("192.168.0.0", "ROW", &value));
        EXPECT_EQ("untouched", value);
        // The default serves this run either way; it is stored only for a missing row.
        EXPECT_EQ("30", man.GetOrSetParam("192.168.0.0", "ROW", "30", true)->AsString());
        man.Poll();
        EXPECT_EQ(c.stored, man.stored.size());
    }
    FakeStoreMan man;
    man.rows[{"192.168.0.0", "ROW"}] = {"7", "", ""};
    std::string value;
    EXPECT_EQ(TParamRead::Found, man.ReadParam("192.168.0.0", "ROW", &value));
    EXPECT_EQ("7", value);
}

TEST(Params, DisableCacheReadReplacesCachedEntry) {
    FakeStoreMan man;
    man.rows[{"", "LANG"}] = {"1", "", ""};
    man.rows[{"192.168.0.0", "LANG"}] = {"2", "", ""};
    EXPECT_EQ(man.GetParam("LANG")->AsInteger(), 1);
    // Without DisableCache another address is answered from the cache.
    EXPECT_EQ(man.GetParam("192.168.0.0", "LANG", false)->AsInteger(), 1);
    EXPECT_EQ(man.GetParam("192.168.0.0", "LANG", true)->AsInteger(), 2);
    EXPECT_EQ(man.GetParam("LANG")->AsInteger(), 2);
    EXPECT_EQ(man.GetParam("LANG")->UserAddress, "192.168.0.0");
}

TEST(Params, HookExceptionsAreSwallowed) {
    FakeStoreMan man;
    man.throwOnRequest = true;
    EXPECT_EQ(man.GetParam("X"), man.GetVoidParam());
    man.throwOnStore = true;
    man.SetParam("", "Y", "1", true);
    man.SetParam("", "Z", "1", true);
    EXPECT_EQ(man.Poll(), 0);
    // Nothing is left queued after a failing store.
    man.throwOnStore = false;
    man.Poll();
    EXPECT_TRUE(man.stored.empty());
}

TEST(Params, AddDropAndCacheLookups) {
    FakeStoreMan man;
    auto* p = new TAppParam();
    p->ParamName = "P";
    EXPECT_EQ(man.AddParam(p), 0);
    auto* dup = new TAppParam();
    dup->ParamName = "P";
    EXPECT_EQ(man.AddParam(dup), -2);
    delete dup;
    EXPECT_EQ(man.AddParam(nullptr), -1);
    EXPECT_EQ(man.GetParamFromCache("P"), p);
    EXPECT_EQ(man.GetParamFromCache(p), p);
    EXPECT_EQ(man.GetParamFromCache(static_cast<TAppParam*>(nullptr)), nullptr);
    EXPECT_EQ(man.GetParamFromCache(""), man.GetVoidParam());

    man.AddToStoreQueue(p);
    EXPECT_EQ(man.DropParam("P"), 0);  // also leaves the store queue
    man.Poll();
    EXPECT_TRUE(man.stored.empty());
    EXPECT_EQ(man.DropParam("P"), -2);
    EXPECT_EQ(man.DropParam(""), -1);
    EXPECT_EQ(man.DropParam(static_cast<TAppParam*>(nullptr)), -1);
    TAppParam stranger;
    EXPECT_EQ(man.DropParam(&stranger), -2);
}

TEST(Params, LoadFromEnvironment) {
    FakeStoreMan man;
    unsetenv("RT_TEST_UNSET_VAR");
    testing::internal::CaptureStdout();
    EXPECT_EQ(man.LoadParamFromEnvironment("RT_TEST_UNSET_VAR", "X"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PARAMS ERROR: Please set 'RT_TEST_UNSET_VAR' environment variable\n");
    setenv("RT_TEST_SET_VAR", "  value \t ", 1);
    EXPECT_EQ(man.LoadParamFromEnvironment("RT_TEST_SET_VAR", "Y"), 0);
    EXPECT_EQ(man.GetParam("Y")->AsString(), "value \t");
    setenv("RT_TEST_EMPTY_VAR", "", 1);
    EXPECT_EQ(man.LoadParamFromEnvironment("RT_TEST_EMPTY_VAR", "Z"), 0);
    EXPECT_NE(man.GetParamFromCache("Z"), man.GetVoidParam());
    EXPECT_EQ(man.GetParamFromCache("Z")->AsString(), "");
    man.Poll();
    EXPECT_TRUE(man.stored.empty());
}

TEST(Params, OtherThreadReadWaitsForMainThreadPoll) {
    FakeStoreMan man;  // constructed here: this thread is the main thread
    man.rows[{"", "REMOTE"}] = {"77", "", ""};
    std::atomic<bool> done{false};
    long got = -1;
    std::thread t([&] {
        got = man.GetParam("REMOTE")->AsInteger();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());  // the main loop has not polled yet
    for (int i = 0; i < 200 && !done; i++) {
        man.Poll();
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    EXPECT_EQ(got, 77);
    ASSERT_EQ(man.requestThreads.size(), 1u);
    EXPECT_NE(man.requestThreads[0], std::this_thread::get_id());
    // Cached now: the main thread reads it without the hook.
    EXPECT_EQ(man.GetParam("REMOTE")->AsInteger(), 77);
    EXPECT_EQ(man.requests.size(), 1u);
}

TEST(Params, SeveralWaitingThreadsAreAllServed) {
    FakeStoreMan man;
    for (int i = 0; i < 4; i++)
        man.rows[{"", "P" + std::to_string(i)}] = {std::to_string(i), "", ""};
    std::atomic<int> done{0};
    std::vector<long> got(4, -1);
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; i++)
        ts.emplace_back([&, i] {
            got[i] = man.GetParam("P" + std::to_string(i))->AsInteger();
            done++;
        });
    // Let every thread reach the request mutex; then each Poll opens the window.
    for (int i = 0; i < 500 && done < 4; i++) {
        man.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(done.load(), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(got[i], i);
}

TEST(Params, MainThreadMissAnswersAtOnce) {
    FakeStoreMan man;
    man.rows[{"", "LOCAL"}] = {"5", "", ""};
    EXPECT_EQ(man.GetParam("LOCAL")->AsInteger(), 5);  // no Poll needed
    EXPECT_EQ(man.requestThreads[0], std::this_thread::get_id());
}

TEST(Params, ConcurrentSettersNeverLoseTheEntry) {
    FakeStoreMan man;
    std::vector<std::thread> ts;
    std::atomic<int> voids{0};
    for (int i = 0; i < 8; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 200; k++)
                if (man.SetParam("", "SHARED", std::to_string(k), false) == man.GetVoidParam())
                    voids++;
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(voids.load(), 0);
    EXPECT_NE(man.GetParamFromCache("SHARED"), man.GetVoidParam());
}

// The queue is stored without the list lock: while a store is under way
// another thread sets and reads parameters at once.  A store the hook
// reports failed keeps its value and every one after it, in order, and is
// tried again after the retry time (nothing is stored before it).
TEST(Params, StoresWithoutTheListLockAndKeepAFailedStoreInOrder) {
    struct Man : TParamMan {
        std::vector<std::string> stored;
        int failures = 0;
        bool otherThreadWaited = false;
        std::vector<std::thread> others;  // joined by the test, after its stores
        void OnStoreValue(std::string, std::string name, std::string value, std::string, std::string, bool) override {
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> set = done->get_future();
            others.emplace_back([this, done] {
                SetParam("", "OTHER", "x", false);
                GetParamFromCache("OTHER");
                done->set_value();
            });
            if (set.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
                otherThreadWaited = true;
            if (failures > 0) {
                failures--;
                StoreFailed();
                return;
            }
            stored.push_back(name + "=" + value);
        }
    } man;
    FakeClock clock(5000);
    clock.Install();
    man.SetParam("", "A", "1", true);
    man.SetParam("", "B", "2", true);
    man.failures = 1;
    man.Poll();
    EXPECT_TRUE(man.stored.empty());
    man.SetParam("", "C", "3", true);
    clock.Advance(TParamMan::kStoreRetryMs - 1);
    man.Poll();
    EXPECT_TRUE(man.stored.empty()) << "tried again before the retry time";
    clock.Advance(1);
    man.Poll();
    EXPECT_EQ(man.stored, (std::vector<std::string>{"A=1", "B=2", "C=3"}));
    EXPECT_FALSE(man.otherThreadWaited);
    for (std::thread& t : man.others)
        t.join();
}

namespace {
// A store hook that fails while the database does not answer.
struct OutageMan : TParamMan {
    bool answers = false;
    int tries = 0;
    std::vector<std::string> stored;
    void OnStoreValue(std::string address, std::string name, std::string value, std::string, std::string,
                      bool) override {
        tries++;
        if (!answers) {
            StoreFailed();
            return;
        }
        stored.push_back(address + "/" + name + "=" + value);
    }
};
}  // namespace

// A thread that must not go on before its value is stored waits for the mark
// it took: reached once every persistent value set before it was stored, not
// while a store fails or waits for its retry.
TEST(Params, AStoreMarkIsReachedOnlyOnceItsValuesAreStored) {
    OutageMan man;
    man.answers = true;
    FakeClock clock(5000);
    clock.Install();
    man.SetParam("", "A", "1", true);
    const unsigned long first = man.StoreMark();
    EXPECT_FALSE(man.StoredUpTo(first));
    man.SetParam("", "Q", "x", false);  // not persistent: nothing to store
    EXPECT_EQ(man.StoreMark(), first);
    man.Poll();
    EXPECT_TRUE(man.StoredUpTo(first));

    man.answers = false;
    man.SetParam("", "B", "2", true);
    const unsigned long second = man.StoreMark();
    man.Poll();
    EXPECT_FALSE(man.StoredUpTo(second)) << "the store failed";
    man.answers = true;
    man.Poll();
    EXPECT_FALSE(man.StoredUpTo(second)) << "waits for its retry";
    clock.Advance(TParamMan::kStoreRetryMs);
    man.Poll();
    EXPECT_TRUE(man.StoredUpTo(second));
    EXPECT_EQ(man.stored, (std::vector<std::string>{"/A=1", "/B=2"}));
}

// While the database does not answer, the changes of a parameter wait as one
// store with its latest value, at the place of its first change (a name
// first changed during the outage comes after the others); when it answers,
// each reaches it once, in that order.
TEST(Params, AnOutageKeepsOneStorePerParameterWithItsLatestValue) {
    OutageMan man;
    FakeClock clock(5000);
    clock.Install();
    const std::string table = "192.168.0.0";
    for (int round = 0; round < 200; round++) {
        const std::string v = std::to_string(round);
        if (round == 0) {
            man.SetParam("", "B", v, true);
            man.SetParam("", "A", v, true);
        }
        man.SetParam(table, "C", v, true);
        if (round >= 100)
            man.SetParam("", "D", v, true);
        man.SetParam("", "A", v, true);
        man.SetParam("", "B", v, true);
        man.Poll();
        clock.Advance(TParamMan::kStoreRetryMs / 4);
    }
    EXPECT_GT(man.tries, 40) << "tried again every second";
    EXPECT_TRUE(man.stored.empty());
    man.answers = true;
    clock.Advance(TParamMan::kStoreRetryMs);
    EXPECT_TRUE(man.StoreQueued());
    EXPECT_EQ(man.stored, (std::vector<std::string>{"/B=199", "/A=199", table + "/C=199", "/D=199"}));
    man.stored.clear();
    man.Poll();
    EXPECT_TRUE(man.stored.empty()) << "stored once";
}

namespace {
// A store that the test's clock sees taking perStoreMs for each value (a
// slow database), or failing while the database does not answer.
struct SlowStoreMan : TParamMan {
    FakeClock* clock = nullptr;
    uint32_t perStoreMs = 0;
    bool answers = true;
    std::function<void(size_t)> afterStore;  // with the number stored so far
    std::vector<FakeStoreMan::Stored> stored;
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& s : stored)
            out.push_back(s.name);
        return out;
    }
    void OnStoreValue(std::string address, std::string name, std::string value, std::string caption,
                      std::string description, bool quiet) override {
        if (!answers) {
            StoreFailed();
            return;
        }
        if (clock)
            clock->Advance(perStoreMs);
        stored.push_back({address, name, value, caption, description, quiet});
        if (afterStore)
            afterStore(stored.size());
    }
};

// A folder of the test's own for the keep file.
struct KeepFolder {
    std::string dir;
    KeepFolder() {
        char t[] = "/tmp/rt_keepXXXXXX";
        dir = mkdtemp(t) ? t : "";
    }
    ~KeepFolder() {
        for (const char* f : {"/kept", "/kept.new", "/kept.unreadable"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
    std::string File() const { return dir + "/kept"; }
    bool Exists(const char* suffix = "") const { return access((File() + suffix).c_str(), F_OK) == 0; }
};
}  // namespace

// The queue is handed over with the values set first, in their order, and
// the defaults written back for parameters that had no row after them: when
// time runs short, a start writes those again, while a value set is the
// terminal's own.
TEST(Params, ValuesSetAreStoredBeforeTheDefaultsWrittenBack) {
    SlowStoreMan man;
    man.GetOrSetParam("192.168.0.0", "DEFAULT_A", "1", true);
    man.SetParam("", "SET_B", "2", true);
    man.GetOrSetParam("", "DEFAULT_C", "3", true);
    man.SetParam("", "SET_D", "4", true);
    man.GetOrSetParam("", "SET_LATER", "5", true);
    man.SetParam("", "SET_LATER", "6", true);  // set since: a value of its own
    EXPECT_TRUE(man.StoreQueued());
    EXPECT_EQ(man.Names(), (std::vector<std::string>{"SET_B", "SET_D", "SET_LATER", "SET_LATER", "DEFAULT_A",
                                                     "DEFAULT_C"}));
}

// The stop's stores have kStopStoreMs in all, however slow each is: what is
// not stored by then is kept in the keep file (written whole), and the next
// start takes it back before anything else: cached with its values, stored
// ahead of what was queued before, and the file goes once they are stored.
TEST(Params, TheStopStoresWithinItsBoundAndKeepsTheRestForTheNextStart) {
    KeepFolder folder;
    ASSERT_FALSE(folder.dir.empty());
    FakeClock clock(5000);
    clock.Install();
    std::vector<FakeStoreMan::Stored> wanted;
    {
        SlowStoreMan man;
        man.SetKeepFile(folder.File());
        man.clock = &clock;
        man.perStoreMs = 400;
        for (int i = 0; i < 20; i++) {
            const std::string name = "P" + std::to_string(i);
            if (i % 5 == 4)
                man.GetOrSetParam("192.168.0.0", name, "default " + std::to_string(i), true, "Cap", "Desc", false);
            else
                man.SetParam(i % 2 ? "10.0.0.7" : "", name, "v" + std::to_string(i), true, "", "", i % 3 == 0);
        }
        // Texts that cross lines and fields, as data.
        man.SetParam("", "P_ODD", "a\tb\\nc\nd\r\\", true, "tab\there", "line\nbreak", true);
        man.BeginStop();
        clock.Advance(1000);  // the modules' stops took their share
        EXPECT_FALSE(man.StoreQueued());
        // 2000 ms were left: five stores of 400 ms.
        EXPECT_EQ(man.Names(), (std::vector<std::string>{"P0", "P1", "P2", "P3", "P5"}));
        man.SetParam("", "P_STOP", "set by the stop", true);
        EXPECT_FALSE(man.StoreQueued()) << "stored after the stop's time for stores";
        EXPECT_EQ(man.stored.size(), 5u);
        std::string names;
        EXPECT_EQ(man.KeepUnstored(&names), 17);
        EXPECT_EQ(names.substr(0, 16), "P6, P7, P8, P10,");
        EXPECT_NE(names.find("P_ODD"), std::string::npos);
        EXPECT_EQ(names.find("v6"), std::string::npos) << "names only, no values";
        EXPECT_TRUE(folder.Exists());
        EXPECT_FALSE(folder.Exists(".new"));
        for (int i = 6; i < 20; i++) {
            const std::string name = "P" + std::to_string(i);
            TAppParam* p = man.GetParamFromCache(name);
            wanted.push_back({p->UserAddress, name, p->String, p->Caption, p->Description, p->QuietSave});
        }
    }
    clock.Uninstall();

    SlowStoreMan next;
    next.SetParam("", "EARLY", "queued before", true);
    next.SetKeepFile(folder.File());
    EXPECT_EQ(next.TakeKept(), 17);
    EXPECT_TRUE(next.KeptStored());
    EXPECT_FALSE(folder.Exists()) << "the file outlives the stores of its values";
    ASSERT_EQ(next.stored.size(), 18u);
    EXPECT_EQ(next.stored.back().name, "EARLY") << "the kept values go first";
    // In the order the stop would have stored them (its batch: the values
    // set, then the defaults; then what was set after it), each whole.
    std::vector<std::string> order;
    for (size_t i = 0; i + 1 < next.stored.size(); i++)
        order.push_back(next.stored[i].name);
    EXPECT_EQ(order, (std::vector<std::string>{"P6", "P7", "P8", "P10", "P11", "P12", "P13", "P15", "P16", "P17",
                                               "P18", "P_ODD", "P4", "P9", "P14", "P19", "P_STOP"}));
    auto stored = [&](const std::string& name) {
        for (const auto& s : next.stored)
            if (s.name == name)
                return s;
        return FakeStoreMan::Stored{};
    };
    for (const auto& w : wanted) {
        const auto s = stored(w.name);
        EXPECT_EQ(s.address, w.address) << w.name;
        EXPECT_EQ(s.value, w.value) << w.name;
        EXPECT_EQ(s.caption, w.caption) << w.name;
        EXPECT_EQ(s.description, w.description) << w.name;
        EXPECT_EQ(s.quiet, w.quiet) << w.name;
    }
    const auto odd = stored("P_ODD");
    EXPECT_EQ(odd.value, "a\tb\\nc\nd\r\\");
    EXPECT_EQ(odd.caption, "tab\there");
    EXPECT_EQ(odd.description, "line\nbreak");
    EXPECT_TRUE(odd.quiet);
    EXPECT_EQ(next.GetParamFromCache("P_STOP")->AsString(), "set by the stop") << "read as kept";
    next.Poll();
    EXPECT_EQ(next.stored.size(), 18u) << "stored once";
}

// Kept values the next start cannot store (the database does not answer)
// wait as any failed store, read as kept meanwhile; the file stays until
// they are stored, and a stop before then keeps them again.
TEST(Params, KeptValuesStayKeptUntilTheyAreStored) {
    KeepFolder folder;
    ASSERT_FALSE(folder.dir.empty());
    {
        SlowStoreMan man;
        man.SetKeepFile(folder.File());
        man.answers = false;
        man.SetParam("", "K", "kept", true);
        man.BeginStop();
        man.StoreQueued();
        ASSERT_EQ(man.KeepUnstored(), 1);
    }
    FakeClock clock(5000);
    clock.Install();
    {
        SlowStoreMan start;
        start.answers = false;
        start.SetKeepFile(folder.File());
        EXPECT_EQ(start.TakeKept(), 1);
        EXPECT_FALSE(start.KeptStored());
        EXPECT_TRUE(folder.Exists());
        EXPECT_EQ(start.GetParam("K")->AsString(), "kept");
        start.BeginStop();
        EXPECT_EQ(start.KeepUnstored(), 1) << "kept again by a stop before they were stored";
    }
    {
        SlowStoreMan start;
        start.answers = false;
        start.SetKeepFile(folder.File());
        EXPECT_EQ(start.TakeKept(), 1);
        start.answers = true;
        start.Poll();
        EXPECT_TRUE(folder.Exists()) << "waits for the retry time";
        clock.Advance(TParamMan::kStoreRetryMs);
        start.Poll();
        EXPECT_EQ(start.Names(), (std::vector<std::string>{"K"}));
        EXPECT_TRUE(start.KeptStored());
        EXPECT_FALSE(folder.Exists());
        start.BeginStop();
        EXPECT_EQ(start.KeepUnstored(), 0);
        EXPECT_FALSE(folder.Exists());
    }
}

// A keep file this program did not write whole is put aside, never taken
// for values (nor for none): the start goes on with nothing taken.
TEST(Params, AKeepFileNotWrittenWholeIsPutAside) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {{"another program's", "A=1\n"},
                 {"cut in its line", "kept parameters 1\n\tA\t0\tx\t\t"},
                 {"fields missing", "kept parameters 1\n\tA\t0\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepFolder folder;
        {
            std::ofstream out(folder.File());
            out << c.text;
        }
        SlowStoreMan man;
        man.SetKeepFile(folder.File());
        EXPECT_EQ(man.TakeKept(), -1);
        EXPECT_FALSE(folder.Exists());
        EXPECT_TRUE(folder.Exists(".unreadable"));
        EXPECT_EQ(man.GetParamFromCache("A"), man.GetVoidParam());
        man.Poll();
        EXPECT_TRUE(man.stored.empty());
    }
}

// A stop asked for by a signal ends the store under way at its next value
// (the stop stores the rest at once, without the retry wait); once the stop
// has begun, a signal cuts nothing, and a store deadline ends the stores
// within its scope.
TEST(Params, ASignalCutsTheStoreUnderWayAndTheStopGoesOn) {
    FakeClock clock(5000);
    clock.Install();
    SlowStoreMan man;
    for (int i = 0; i < 6; i++)
        man.SetParam("", "S" + std::to_string(i), "x", true);
    man.afterStore = [](size_t n) {
        if (n == 2)
            Terminate = 1;
    };
    EXPECT_FALSE(man.StoreQueued());
    EXPECT_EQ(man.Names(), (std::vector<std::string>{"S0", "S1"}));
    man.BeginStop();
    man.afterStore = nullptr;
    man.clock = &clock;
    man.perStoreMs = 100;
    {
        TParamMan::TStoreDeadline outer(&man, clock.Now() + 200);
        TParamMan::TStoreDeadline inner(&man, clock.Now() + 5000);  // the earlier end stays
        EXPECT_FALSE(man.StoreQueued());
    }
    EXPECT_EQ(man.Names(), (std::vector<std::string>{"S0", "S1", "S2", "S3"}));
    EXPECT_TRUE(man.StoreQueued()) << "the signal cuts nothing in the stop";
    EXPECT_EQ(man.stored.size(), 6u);
    Terminate = 0;
}
