// Tests of named actions: queueing, delivery by prefix, handlers.
#include "framework/ActionMan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace velmo;

namespace {

// Appends "tag:name" to the shared journal on each call and keeps each data pointer, so one
// journal shows the order across listeners and the name each handler was given.
struct Listener {
    std::string tag;
    std::vector<std::string>* journal;
    std::vector<void*> data;
    void OnAction(std::string name, void* d) {
        journal->push_back(tag + ":" + name);
        data.push_back(d);
    }
    void OnLarge(std::string name, void* d, void* user) {
        journal->push_back(tag + ":" + name + ":" + static_cast<const char*>(user));
        data.push_back(d);
    }
};

}  // namespace

// A raised name reaches every listener whose registered name is a prefix of it, in registration
// order, and the handler receives the registered name. "ClientClearBets" therefore reaches both
// listeners, while "ClientClearBet" reaches only the shorter one. A name shorter than every
// registration, or one nobody hears, is dropped and leaves the queue empty.
TEST(Actions, PrefixDeliveryInListOrder) {
    TActionMan man;
    std::vector<std::string> j;
    Listener a{"bet", &j, {}}, b{"bets", &j, {}};
    man.AddActionListener("ClientClearBet", new TahMember<Listener>(&a, &Listener::OnAction));
    man.AddActionListener("ClientClearBets", new TahMember<Listener>(&b, &Listener::OnAction));

    man.GenerateAction("ClientClearBets", nullptr);
    man.ProcessActions();
    EXPECT_EQ(j, (std::vector<std::string>{"bet:ClientClearBet", "bets:ClientClearBets"}));

    j.clear();
    man.GenerateAction("ClientClearBet", nullptr);
    man.ProcessActions();
    EXPECT_EQ(j, (std::vector<std::string>{"bet:ClientClearBet"}));

    j.clear();
    man.GenerateAction("Client", nullptr);  // shorter than any registered name
    man.GenerateAction("Nobody", nullptr);  // nobody hears it: dropped
    man.ProcessActions();
    EXPECT_TRUE(j.empty());
    EXPECT_EQ(man.GetQueuedActionCount(), 0u);
}

TEST(Actions, PrefixFamiliesAndEmptyName) {
    TActionMan man;
    std::vector<std::string> j;
    Listener err{"err", &j, {}}, all{"all", &j, {}};
    man.AddActionListener("SAEnterError", new TahMember<Listener>(&err, &Listener::OnAction));
    // An empty registered name is a prefix of every action, so it hears both and receives "" as
    // the name.
    man.AddActionListener("", new TahMember<Listener>(&all, &Listener::OnAction));
    man.GenerateAction("SAEnterErrorGameID", nullptr);
    man.GenerateAction("SAExitErrorGameID", nullptr);
    man.ProcessActions();
    EXPECT_EQ(j, (std::vector<std::string>{"err:SAEnterError", "all:", "all:"}));
}

TEST(Actions, DataPointerArrivesUnchanged) {
    TActionMan man;
    std::vector<std::string> j;
    Listener a{"a", &j, {}}, b{"b", &j, {}};
    man.AddActionListener("X", new TahMember<Listener>(&a, &Listener::OnAction));
    man.AddActionListener("X", new TahMember<Listener>(&b, &Listener::OnAction));
    // Both handlers of one action get each raised pointer unchanged, in raise order, including
    // nullptr.
    static int payload = 5;
    man.GenerateAction("X", &payload);
    man.GenerateAction("X", nullptr);
    man.ProcessActions();
    EXPECT_EQ(a.data, (std::vector<void*>{&payload, nullptr}));
    EXPECT_EQ(b.data, (std::vector<void*>{&payload, nullptr}));
}

TEST(Actions, RunOnceAndEndlessHandlers) {
    TActionMan man;
    std::vector<std::string> j;
    Listener once{"once", &j, {}}, always{"always", &j, {}};
    // ahtExecuteOnce removes the handler after its first run: after three rounds it ran once and
    // one handler remains on "Go".
    man.AddActionListener("Go", new TahMember<Listener>(&once, &Listener::OnAction, ahtExecuteOnce));
    man.AddActionListener("Go", new TahMember<Listener>(&always, &Listener::OnAction));
    for (int i = 0; i < 3; i++) {
        man.GenerateAction("Go", nullptr);
        man.ProcessActions();
    }
    EXPECT_EQ(once.data.size(), 1u);
    EXPECT_EQ(always.data.size(), 3u);
    EXPECT_EQ(man.GetAction("Go")->GetHandlersCount(), 1);
}

TEST(Actions, LargeHandlerGetsItsUserData) {
    TActionMan man;
    std::vector<std::string> j;
    Listener s{"snd", &j, {}};
    static const char file1[] = "intro.wav";
    static const char file2[] = "bill.wav";
    // The third constructor argument reaches OnLarge as its user pointer on every call, separately
    // for each registration.
    man.AddActionListener("PowerUP", new TahMemberLarge<Listener>(&s, &Listener::OnLarge, (void*)file1));
    man.AddActionListener("BillStacked", new TahMemberLarge<Listener>(&s, &Listener::OnLarge, (void*)file2));
    man.GenerateAction("PowerUP", nullptr);
    man.GenerateAction("BillStacked", nullptr);
    man.ProcessActions();
    EXPECT_EQ(j, (std::vector<std::string>{"snd:PowerUP:intro.wav", "snd:BillStacked:bill.wav"}));
}

TEST(Actions, DisabledOrUnboundHandlersDoNothing) {
    TActionMan man;
    std::vector<std::string> j;
    Listener a{"a", &j, {}};
    auto* h = new TahMember<Listener>(&a, &Listener::OnAction);
    // A disabled handler and a handler bound to nullptr both do nothing, and while the action
    // itself is disabled even enabled handlers stay silent. After the action is re-enabled only h
    // runs, since the other handler has no object.
    h->Disable();
    man.AddActionListener("X", h);
    man.AddActionListener("X", new TahMember<Listener>(nullptr, &Listener::OnAction));
    man.GenerateAction("X", nullptr);
    man.ProcessActions();
    EXPECT_TRUE(j.empty());

    h->Enable();
    man.GetAction("X")->Disable();  // a disabled action runs no handler
    man.GenerateAction("X", nullptr);
    man.ProcessActions();
    EXPECT_TRUE(j.empty());
    man.GetAction("X")->Enable();
    man.GenerateAction("X", nullptr);
    man.ProcessActions();
    EXPECT_EQ(j.size(), 1u);
}

namespace {
// Handlers that change the manager while an action is delivered.
struct Mutator {
    // Each handler alters the manager from inside a delivery, to check which changes take effect
    // in that same delivery.
    TActionMan* man;
    std::vector<std::string> log;
    void AddSame(std::string n, void*) {
        log.push_back("addSame");
        man->AddActionListener(n, new TahMember<Mutator>(this, &Mutator::Plain));
    }
    void AddLater(std::string, void*) {
        log.push_back("addLater");
        man->AddActionListener("ZZ", new TahMember<Mutator>(this, &Mutator::Plain));
    }
    void Plain(std::string n, void*) { log.push_back("plain:" + n); }
    void RaiseMore(std::string, void*) {
        log.push_back("raise");
        man->GenerateAction("Second", nullptr);
    }
    void RemoveSelf(std::string n, void*) {
        log.push_back("removeSelf");
        man->GetAction(n)->UnregisterActionHandlerByRelatedObject(this, true);
    }
    void DropAction(std::string n, void*) {
        log.push_back("drop");
        man->UnregisterAction(n, true);
    }
};
}  // namespace

// A handler added to the action being delivered does not run in that delivery. On the next one the
// once-handler is gone and only the added one runs.
TEST(Actions, HandlerAddedToSameActionRunsNextDelivery) {
    TActionMan man;
    Mutator m{&man, {}};
    man.AddActionListener("A", new TahMember<Mutator>(&m, &Mutator::AddSame, ahtExecuteOnce));
    man.GenerateAction("A", nullptr);
    man.ProcessActions();
    EXPECT_EQ(m.log, (std::vector<std::string>{"addSame"}));
    man.GenerateAction("A", nullptr);
    man.ProcessActions();
    EXPECT_EQ(m.log, (std::vector<std::string>{"addSame", "plain:A"}));
}

// A newly registered name that is a prefix of the raised name does run in the current delivery,
// after the handler that registered it.
TEST(Actions, NewMatchingNameRegisteredDuringDeliveryRunsInIt) {
    TActionMan man;
    Mutator m{&man, {}};
    man.AddActionListener("Z", new TahMember<Mutator>(&m, &Mutator::AddLater, ahtExecuteOnce));
    man.GenerateAction("ZZ", nullptr);
    man.ProcessActions();
    EXPECT_EQ(m.log, (std::vector<std::string>{"addLater", "plain:ZZ"}));
}

// An action raised inside a handler is delivered in the same ProcessActions call only while other
// actions are still queued. In that case it comes after them.
TEST(Actions, RaisedInsideHandlerDeliveredSameTurnOnlyWhileQueueNonEmpty) {
    TActionMan man;
    Mutator m{&man, {}};
    man.AddActionListener("First", new TahMember<Mutator>(&m, &Mutator::RaiseMore));
    man.AddActionListener("Second", new TahMember<Mutator>(&m, &Mutator::Plain));
    man.AddActionListener("Other", new TahMember<Mutator>(&m, &Mutator::Plain));

    // Another action still queued: "Second" comes in the same turn.
    man.GenerateAction("First", nullptr);
    man.GenerateAction("Other", nullptr);
    man.ProcessActions();
    EXPECT_EQ(m.log, (std::vector<std::string>{"raise", "plain:Other", "plain:Second"}));

    // Raised by the last queued action: it waits for the next turn.
    m.log.clear();
    man.GenerateAction("First", nullptr);
    man.ProcessActions();
    EXPECT_EQ(m.log, (std::vector<std::string>{"raise"}));
    man.ProcessActions();
    EXPECT_EQ(m.log, (std::vector<std::string>{"raise", "plain:Second"}));
}

// Removing a handler mid-delivery leaves the rest of the list running: m logs once, and other runs
// for both queued "R" actions.
TEST(Actions, RemovalDuringDeliveryStaysValid) {
    TActionMan man;
    Mutator m{&man, {}}, other{&man, {}};
    man.AddActionListener("R", new TahMember<Mutator>(&m, &Mutator::RemoveSelf));
    man.AddActionListener("R", new TahMember<Mutator>(&other, &Mutator::Plain));
    man.GenerateAction("R", nullptr);
    man.GenerateAction("R", nullptr);
    man.ProcessActions();
    EXPECT_EQ(m.log, (std::vector<std::string>{"removeSelf"}));
    EXPECT_EQ(other.log, (std::vector<std::string>{"plain:R", "plain:R"}));

    // Unregistering the whole action mid-delivery still lets the rest of that delivery run, and
    // the second queued "D" then finds no action and reaches nobody.
    man.AddActionListener("D", new TahMember<Mutator>(&m, &Mutator::DropAction));
    man.AddActionListener("D", new TahMember<Mutator>(&other, &Mutator::Plain));
    man.GenerateAction("D", nullptr);
    man.GenerateAction("D", nullptr);
    man.ProcessActions();
    EXPECT_EQ(man.GetAction("D"), nullptr);
    // The rest of the first delivery still ran; the second found no action.
    EXPECT_EQ(other.log.back(), "plain:D");
    EXPECT_EQ(std::count(other.log.begin(), other.log.end(), "plain:D"), 1);
}

TEST(Actions, RegisterAndUnregister) {
    TActionMan man;
    auto* a = new TAction("Dup");
    // A duplicate name is refused with nullptr and a message on stdout, and a null action is
    // refused too. An empty or unknown name gives nullptr from GetAction and -1 from
    // UnregisterAction.
    EXPECT_EQ(man.RegisterAction(a), a);
    TAction b("Dup");
    testing::internal::CaptureStdout();
    EXPECT_EQ(man.RegisterAction(&b), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Action registration error. Action with name Dup already exists\n");
    EXPECT_EQ(man.RegisterAction(nullptr), nullptr);
    EXPECT_EQ(man.GetAction(""), nullptr);
    EXPECT_EQ(man.UnregisterAction("", true), -1);
    EXPECT_EQ(man.UnregisterAction("Missing", true), -1);
    EXPECT_EQ(man.UnregisterAction("Dup", true), 0);
    EXPECT_EQ(man.GetAction("Dup"), nullptr);

    int obj = 0;
    TAction act("H");
    struct H : TActionHandler {
        int* o;
        explicit H(int* p) : o(p) {}
        void execute(std::string, void*) override {}
        void* GetRelatedObject() override { return o; }
    };
    act.RegisterActionHandler(new H(&obj));
    // A null handler is ignored, so the count stays 1. Removal by related object returns -1 when
    // no handler has that object and 0 when one is removed.
    act.RegisterActionHandler(nullptr);
    EXPECT_EQ(act.GetHandlersCount(), 1);
    EXPECT_EQ(act.UnregisterActionHandlerByRelatedObject(&man, true), -1);
    EXPECT_EQ(act.UnregisterActionHandlerByRelatedObject(&obj, true), 0);
    EXPECT_EQ(act.GetHandlersCount(), 0);
}

// Four threads raise actions while this thread keeps processing until all 2000 arrive. The last
// ProcessActions after the joins shows that nothing extra is delivered.
TEST(Actions, RaisedFromOtherThreadsAllDelivered) {
    TActionMan man;
    std::atomic<int> delivered{0};
    struct Counter {
        std::atomic<int>* n;
        void On(std::string, void*) { (*n)++; }
    } c{&delivered};
    man.AddActionListener("Tick", new TahMember<Counter>(&c, &Counter::On));
    const int kThreads = 4, kEach = 500;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++)
        ts.emplace_back([&] {
            for (int i = 0; i < kEach; i++)
                man.GenerateAction("Tick", nullptr);
        });
    while (delivered < kThreads * kEach) {
        man.ProcessActions();
        std::this_thread::yield();
    }
    for (auto& t : ts)
        t.join();
    man.ProcessActions();
    EXPECT_EQ(delivered.load(), kThreads * kEach);
}
