// Tests of the application object and the module registry.
#include "TestApp.h"

#include "framework/Seams.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

using namespace velmo;
using fwtest::RecModule;
using fwtest::TestApp;

namespace {

// Each test starts with SDL set up for tests and an empty event queue. Several tests assert that
// ProcessNextEvent returns 0 once their own events are used up, and events left over from an
// earlier test would break that.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The setup call must return 0 or the test stops here. Its two flags are passed as they
        // stand.
        ASSERT_EQ(InitSDLForTests(true, false), 0);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
};

// Copies ModuleList before walking it, because Destroy takes a module out of the registry
// (ModuleInitLoadAndDestroy shows the lookup failing afterwards). Walking the live list would mean
// iterating a container that shrinks underneath the loop.
void DestroyAll(TestApp& app) {
    std::vector<TAppModule*> mods(app.ModuleList.begin(), app.ModuleList.end());
    for (auto* m : mods) {
        // The listener is removed first so the application keeps no listener entry for a module
        // that Destroy deletes.
        app.RemoveEventListener(m);
        m->Destroy();
    }
}

// Builds a RecModule that writes to journal j and answers Ioctl with result, then registers it
// under name through Init. Init's return value is ignored here. Until Destroy is called, the
// caller owns the module. A result of -1 lets events pass on; only 1 consumes them.
RecModule* Registered(TestApp& app, const std::string& name, std::vector<std::string>* j = nullptr, int result = -1) {
    auto* m = new RecModule(j, result);
    m->Init(&app, name, nullptr);
    return m;
}

}  // namespace

// Terminate is set to 1 first so the test can show that construction clears it. The inner scope
// lets the last check confirm that destruction resets pApp to nullptr.
TEST_F(AppTest, ConstructionSetsGlobalsAndSignals) {
    Terminate = 1;
    {
        TestApp app;
        EXPECT_EQ(pApp, &app);
        EXPECT_EQ(Terminate, 0);
        EXPECT_EQ(app.hdApplication, static_cast<void*>(&app));
        struct sigaction sa;
        for (int sig : {SIGTERM, SIGINT, SIGABRT, SIGQUIT}) {
            // Passing a null new action to sigaction only reads the current handler, so this loop
            // checks that each of the four signals is routed to QuitSignalHandler without changing
            // anything.
            sigaction(sig, nullptr, &sa);
            EXPECT_EQ(sa.sa_handler, &QuitSignalHandler) << sig;
        }
    }
    EXPECT_EQ(pApp, nullptr);
}

TEST_F(AppTest, SignalPrintsAndSetsFlagOnly) {
    TestApp app;
    testing::internal::CaptureStdout();
    // raise runs the handler in this thread before it returns. That lets the captured output, with
    // SIGTERM's number 15, and the flag be checked straight away. Turning the flag into events
    // happens later, in ProcessNextEvent.
    raise(SIGTERM);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Signal 15 received. Exiting...\n");
    EXPECT_EQ(Terminate, 1);
}

TEST_F(AppTest, TerminateFlagTurnsIntoQuitAndEscape) {
    TestApp app;
    std::vector<std::string> j;
    auto* l = Registered(app, "L1", &j);
    app.AddEventListener(l);
    // With Terminate set, the first ProcessNextEvent clears the flag and delivers SDL_QUIT to the
    // listeners (L1 logs one entry). The second call yields an Escape key press. The third returns
    // 0 because nothing else is queued, so the flag produces exactly two events.
    Terminate = 1;
    EXPECT_EQ(app.ProcessNextEvent(), 1);
    EXPECT_EQ(Terminate, 0);
    EXPECT_EQ(app.LastEvent.type, SDL_QUIT);
    EXPECT_EQ(j, (std::vector<std::string>{"L1:1"}));
    EXPECT_EQ(app.ProcessNextEvent(), 1);
    EXPECT_EQ(app.LastEvent.type, SDL_KEYDOWN);
    EXPECT_EQ(app.LastEvent.key.keysym.sym, SDLK_ESCAPE);
    EXPECT_EQ(app.LastEvent.key.state, SDL_PRESSED);
    EXPECT_EQ(app.ProcessNextEvent(), 0);
    app.RemoveEventListener(l);
    l->Destroy();
}

// A device that floods the queue (touches from a line of garbage) neither
// holds a stop back behind its events nor, with the queue full, drops it.
TEST_F(AppTest, TheQuitComesBeforeEverythingQueuedEvenWithTheQueueFull) {
    // Runs twice. In the first pass ten mouse events are queued; in the second, pushing stops only
    // when SDL refuses an event or after 100000 tries. In both cases the quit must be the very
    // next event out, ahead of everything already queued.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "queue full" : "ten events queued");
        TestApp app;
        std::vector<std::string> j;
        auto* l = Registered(app, "L1", &j);
        app.AddEventListener(l);
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_MOUSEBUTTONDOWN;
        // The loop ends at the first push that SDL_PushEvent rejects, which is how the second pass
        // fills the queue to its limit.
        for (int n = 0; n < (full ? 100000 : 10) && SDL_PushEvent(&e) == 0; ++n) {
        }
        Terminate = 1;
        EXPECT_EQ(app.ProcessNextEvent(), 1);
        EXPECT_EQ(app.LastEvent.type, SDL_QUIT);
        EXPECT_EQ(j, (std::vector<std::string>{"L1:1"}));
        EXPECT_EQ(Terminate, 0);
        // Drains the queued mouse events so the next pass and the next test start with an empty
        // queue.
        while (SDL_PollEvent(&e)) {
        }
        app.RemoveEventListener(l);
        l->Destroy();
    }
}

// Listeners receive an event in list order, and dispatch stops at the first one whose Ioctl
// returns 1. ProcessNextEvent returns 1 for a processed event whether or not any listener consumed
// it.
TEST_F(AppTest, ListenersInOrderUntilOneConsumes) {
    TestApp app;
    std::vector<std::string> j;
    // A1 answers 1 and so consumes the event; B1 answers -1 and lets it pass.
    auto* a = Registered(app, "A1", &j, 1);
    auto* b = Registered(app, "B1", &j, -1);
    app.AddEventListener(a);
    app.AddEventListener(b);
    app.PostSDLUserEvent(5, nullptr, nullptr);
    EXPECT_EQ(app.ProcessNextEvent(), 1);
    EXPECT_EQ(j, (std::vector<std::string>{"A1:1"}));

    j.clear();
    a->ioctlResult = 0;  // anything but 1 passes the event on
    app.PostSDLUserEvent(5, nullptr, nullptr);
    EXPECT_EQ(app.ProcessNextEvent(), 1);
    EXPECT_EQ(j, (std::vector<std::string>{"A1:1", "B1:1"}));

    j.clear();
    // Adding a module that is already listed, with the front flag, moves it to the front. The
    // journal shows each listener once, so no second entry is created.
    app.AddEventListener(b, true);  // moved to the front, not doubled
    a->ioctlResult = -1;
    app.PostSDLUserEvent(5, nullptr, nullptr);
    EXPECT_EQ(app.ProcessNextEvent(), 1);  // nobody consumed it: still processed
    EXPECT_EQ(j, (std::vector<std::string>{"B1:1", "A1:1"}));
    // Each step posts exactly one event, so the queue is now empty and the call returns 0.
    EXPECT_EQ(app.ProcessNextEvent(), 0);
    app.RemoveEventListener(a);
    app.RemoveEventListener(b);
    a->Destroy();
    b->Destroy();
}

namespace {
// A listener that changes the listener list from inside its Ioctl.
class Meddler : public RecModule {
public:
    TestApp* app = nullptr;
    RecModule* victim = nullptr;
    bool deleteVictim = false;
    bool addVictimAgain = false;
    // Logs the event through the base class, then rearranges the list while the application is
    // still dispatching. It removes the victim, then either deletes it with Destroy or appends it
    // again at the back. Finally it moves itself to the front. It returns 0 so the event carries
    // on to the remaining listeners.
    int Ioctl(unsigned int Id, unsigned long Param) override {
        RecModule::Ioctl(Id, Param);
        if (victim) {
            app->RemoveEventListener(victim);
            if (deleteVictim) {
                victim->Destroy();
                victim = nullptr;
            } else if (addVictimAgain) {
                app->AddEventListener(victim, false);
            }
        }
        // Moving itself to the front during its own turn checks that the walk does not hand M1 the
        // same event a second time; the journal shows M1 once.
        app->RemoveEventListener(this);
        app->AddEventListener(this, true);
        return 0;
    }
};
}  // namespace

TEST_F(AppTest, ListenerListChangesDuringDispatchStayValid) {
    TestApp app;
    std::vector<std::string> j;
    auto* m = new Meddler();
    m->journal = &j;
    m->app = &app;
    m->Init(&app, "M1", nullptr);
    auto* v = Registered(app, "V1", &j);
    auto* w = Registered(app, "W1", &j);
    app.AddEventListener(m);
    app.AddEventListener(v);
    app.AddEventListener(w);

    // The victim is deleted before its turn: it is skipped, W1 still gets it.
    m->victim = v;
    // V1 is destroyed inside M1's Ioctl before its turn comes. The walk has to skip it and still
    // reach W1, as the journal "M1:1", "W1:1" shows.
    m->deleteVictim = true;
    app.PostSDLUserEvent(1, nullptr, nullptr);
    EXPECT_EQ(app.ProcessNextEvent(), 1);
    EXPECT_EQ(j, (std::vector<std::string>{"M1:1", "W1:1"}));

    // Moved to the back during the walk: offered once, not twice.
    j.clear();
    m->victim = w;
    m->deleteVictim = false;
    // W1 is removed and appended again at the back while the walk is under way. The journal shows
    // it is offered the event once, not twice.
    m->addVictimAgain = true;
    app.PostSDLUserEvent(1, nullptr, nullptr);
    // The return value is not checked here; only the journal matters for this case.
    app.ProcessNextEvent();
    EXPECT_EQ(j, (std::vector<std::string>{"M1:1", "W1:1"}));
    app.RemoveEventListener(m);
    app.RemoveEventListener(w);
    m->Destroy();
    w->Destroy();
}

TEST_F(AppTest, RegistryLookupExactThenPrefix) {
    TestApp app;
    auto* db = Registered(app, "GameDBSrv1");
    auto* gc = Registered(app, "GameClient1");
    // Lookup tries an exact name first and then a prefix. An empty name matches nothing. "Game" is
    // no exact name, so it falls back to a prefix match and returns GameDBSrv1, the
    // earlier-registered module. A query longer than every name, such as "GameClient12", finds
    // nothing.
    EXPECT_EQ(app.GetModuleByName(""), nullptr);
    EXPECT_EQ(app.GetModuleByName("Game"), db);
    EXPECT_EQ(app.GetModuleByName("GameClient"), gc);
    EXPECT_EQ(app.GetModuleByName("GameClient1"), gc);
    EXPECT_EQ(app.GetModuleByName("GameClient12"), nullptr);
    EXPECT_EQ(app.GetModuleByName("Nothing"), nullptr);

    // SAS10 is registered first, so "SAS1" is refused: it is a prefix of an existing name, the
    // case where AddModule returns -2. Init still returns 0 and only prints the message. A lookup
    // of "SAS1" then finds SAS10 by prefix.
    auto* sas10 = Registered(app, "SAS10");
    (void)sas10;
    auto* sas1 = new RecModule();
    testing::internal::CaptureStdout();
    EXPECT_EQ(sas1->Init(&app, "SAS1", nullptr), 0);  // refused, but Init does not tell
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "application::Module \"SAS1\" already exists in this application.\n");
    EXPECT_EQ(app.GetModuleByName("SAS1"), sas10);
    // sas1 was never registered, so it is deleted directly instead of going through DestroyAll.
    delete sas1;
    DestroyAll(app);
}

TEST_F(AppTest, DuplicateAndPrefixRegistration) {
    TestApp app;
    auto* sas1 = Registered(app, "SAS1");
    auto* shortName = new RecModule();
    shortName->ModuleName = "SAS";
    // AddModule refuses a name that is a prefix of a registered one. It accepts a longer name that
    // has a registered name as its prefix, such as "SAS12" over "SAS1". An exact lookup of "SAS1"
    // still returns sas1, because exact matches win.
    EXPECT_EQ(app.AddModule(shortName), -2);  // "SAS1" begins with "SAS"
    auto* longer = new RecModule();
    longer->ModuleName = "SAS12";
    testing::internal::CaptureStdout();
    EXPECT_EQ(app.AddModule(longer), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "application::Module SAS12 added.\n");
    EXPECT_EQ(app.GetModuleByName("SAS1"), sas1);
    EXPECT_EQ(app.AddModule(nullptr), -1);
    // longer is dropped from the registry before it is deleted, so DestroyAll later walks only
    // sas1. shortName was never added.
    EXPECT_EQ(app.DropModule(longer), 0);
    delete shortName;
    delete longer;
    DestroyAll(app);
}

TEST_F(AppTest, DropModuleByNameAndIdentity) {
    TestApp app;
    auto* a = Registered(app, "Alpha1");
    // A stack object that is never registered, so it is never passed to Destroy.
    RecModule stranger;
    stranger.ModuleName = "Stranger";
    EXPECT_EQ(app.DropModule(&stranger), -2);
    EXPECT_EQ(app.ModuleList.size(), 1u);
    // Dropping by pointer returns -1 for null and -2 for a module that is not registered. Dropping
    // by name returns -1 for an empty name, -2 unless a name matches exactly, and 0 with a printed
    // line on success. Dropping does not delete the module, which is why the test deletes a
    // itself.
    EXPECT_EQ(app.DropModule(static_cast<TAppModule*>(nullptr)), -1);
    EXPECT_EQ(app.DropModule(std::string()), -1);
    EXPECT_EQ(app.DropModule(std::string("Alpha")), -2);  // exact names only
    testing::internal::CaptureStdout();
    EXPECT_EQ(app.DropModule(std::string("Alpha1")), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "application::Dropping Module: Alpha1\n");
    EXPECT_TRUE(app.ModuleList.empty());
    delete a;
}

TEST_F(AppTest, ModuleInitLoadAndDestroy) {
    TestApp app;
    auto* m = new RecModule();
    EXPECT_EQ(m->Enabled, 0);
    EXPECT_EQ(m->pApplication, nullptr);
    // Init refuses a null application or an empty name with -1 before Load runs, so loads stays 0.
    // Destroy on a module that was never initialised returns -1 and leaves it alive, so m can
    // still be used.
    EXPECT_EQ(m->Init(nullptr, "X1", nullptr), -1);
    EXPECT_EQ(m->Init(&app, "", nullptr), -1);
    EXPECT_EQ(m->Destroy(), -1);  // never initialised: nothing deleted
    EXPECT_EQ(m->loads, 0);

    int initData = 1;
    // Init hands back Load's result, but the module is registered and enabled even when Load
    // fails.
    m->loadResult = -1;
    EXPECT_EQ(m->Init(&app, "X1", &initData), -1);  // Load's result
    EXPECT_EQ(m->loads, 1);
    EXPECT_EQ(m->Enabled, 1);
    EXPECT_EQ(app.GetModuleByName("X1"), m);

    bool gone = false;
    // gone is set once Destroy deletes m, so m is not touched after this point.
    m->destroyedFlag = &gone;
    EXPECT_EQ(m->Destroy(), 0);
    EXPECT_TRUE(gone);
    EXPECT_EQ(app.GetModuleByName("X1"), nullptr);
}

TEST_F(AppTest, ModuleDefaultsAndEnableShowHooks) {
    RecModule m;
    // The qualified TAppModule:: calls reach the base versions past RecModule's overrides.
    // Unimplemented operations return -1 and the version string is "0".
    EXPECT_EQ(m.TAppModule::Poll(), -1);
    EXPECT_EQ(m.Open(), -1);
    EXPECT_EQ(m.Close(), -1);
    EXPECT_EQ(m.Write(nullptr, 0), -1);
    EXPECT_EQ(m.Read(nullptr, 0), -1);
    EXPECT_EQ(m.TAppModule::Ioctl(1, 0), -1);
    EXPECT_EQ(m.GetVersion(), "0");
    EXPECT_EQ(m.pMySurface, nullptr);

    // Enable, Disable, Show and Hide call their hooks only when the state actually changes. A
    // second Enable or Disable adds no call, and a Hide on a module that is not yet visible calls
    // nothing. The enable hook runs before Enabled is updated, so it sees the old value, 0.
    m.Enable();
    EXPECT_EQ(m.onEnable, 1);
    EXPECT_EQ(m.seenEnabledInOnEnable, 0);  // the hook sees the old value
    m.Enable();
    EXPECT_EQ(m.onEnable, 1);
    m.Disable();
    m.Disable();
    EXPECT_EQ(m.onDisable, 1);
    EXPECT_FALSE(m.IsEnabled());

    m.Hide();
    EXPECT_EQ(m.onHide, 0);
    m.Show();
    m.Show();
    EXPECT_EQ(m.onShow, 1);
    EXPECT_TRUE(m.IsVisible());
    m.Hide();
    EXPECT_EQ(m.onHide, 1);
}

TEST_F(AppTest, PostedEvents) {
    TestApp app;
    int a = 1, b = 2;
    // Posted events come out in posting order: the user event with its code and data pointers,
    // then the key release, then the Escape press that Quit posts. A keyboard event also carries
    // the key code in the unicode field, cast to Uint16.
    app.PostSDLUserEvent(0x40001, &a, &b);
    app.PostSDLKeyboardEvent(false, SDLK_F5, KMOD_LSHIFT);
    app.Quit();
    ASSERT_EQ(app.ProcessNextEvent(), 1);
    EXPECT_EQ(app.LastEvent.type, SDL_USEREVENT);
    EXPECT_EQ(app.LastEvent.user.code, 0x40001);
    EXPECT_EQ(app.LastEvent.user.data1, &a);
    EXPECT_EQ(app.LastEvent.user.data2, &b);
    ASSERT_EQ(app.ProcessNextEvent(), 1);
    EXPECT_EQ(app.LastEvent.type, SDL_KEYUP);
    EXPECT_EQ(app.LastEvent.key.state, SDL_RELEASED);
    EXPECT_EQ(app.LastEvent.key.keysym.sym, SDLK_F5);
    EXPECT_EQ(app.LastEvent.key.keysym.mod, KMOD_LSHIFT);
    EXPECT_EQ(app.LastEvent.key.keysym.unicode, (Uint16)SDLK_F5);
    ASSERT_EQ(app.ProcessNextEvent(), 1);
    EXPECT_EQ(app.LastEvent.key.keysym.sym, SDLK_ESCAPE);
    EXPECT_EQ(app.LastEvent.type, SDL_KEYDOWN);
    testing::internal::CaptureStdout();
    app.PrintUsage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Application usage not defined. Contact vendor.\n");
}

namespace {
// Records every hook call into order, so one Poll can be checked for the order in which it runs
// actions, timed tasks, parameter stores and log lines.
class OrderApp : public TestApp {
public:
    std::vector<std::string> order;
    bool OnRequestValue(std::string, std::string, std::string&, std::string&, std::string&) override { return false; }
    void OnStoreValue(std::string, std::string name, std::string, std::string, std::string, bool) override {
        order.push_back("store:" + name);
        // A log line written by a store hook is still written in this turn.
        TLogManager::WriteLog(1, 0, std::string("stored"));
    }
    // substr(26) drops the time stamp and ": ". A stamp such as "Sat Feb  3 07:05:09 2024" is 24
    // characters, plus 2 gives 26, which leaves just "stored".
    void OnWriteLog(TLogEntry* e) override { order.push_back("log:" + e->Message.substr(26)); }
    void OnAction(std::string n, void*) {
        order.push_back("action:" + n);
        // The parameter is set from inside the action, yet the expected order puts its store after
        // the task. The store is therefore handled later in the same Poll, and the log line it
        // writes comes after it in that same Poll.
        SetParam("", "P", "1", true);
    }
    int Task() {
        order.push_back("task");
        return 0;
    }
};
}  // namespace

TEST_F(AppTest, PollRunsActionsTasksParamsLogInOrder) {
    // A fake clock is installed before the application is built, and it is moved on by 1 before
    // Poll so that the timed task is due during this Poll.
    FakeClock clock(5000);
    clock.Install();
    OrderApp app;
    testing::internal::CaptureStdout();
    // Init("") prints a warning about having no output channels; the capture throws that text
    // away.
    app.TLogManager::Init("");
    testing::internal::GetCapturedStdout();
    app.AddActionListener("Go", new TahMember<OrderApp>(&app, &OrderApp::OnAction));
    app.AddTimedTask(new TtthMember<OrderApp>(&app, &OrderApp::Task, 0, EXECUTE_ONCE));
    app.GenerateAction("Go", nullptr);
    clock.Advance(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(app.Poll(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app.order, (std::vector<std::string>{"action:Go", "task", "store:P", "log:stored"}));
    // The log manager is destroyed explicitly while app is still alive.
    app.TLogManager::Destroy();
}
