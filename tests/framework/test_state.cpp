// Tests of the state automaton.
#include "framework/Seams.h"
#include "framework/StateAutomat.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace velmo;

namespace {

// Fixture-owned list that JState appends "tag:hook" lines to; null switches journaling off.
std::vector<std::string>* gJournal = nullptr;
// Counts JState destructions, to show when the automaton frees states it owns.
int gDeleted = 0;

// Each hook notes its own name and returns 0.
class JState : public TSAState {
public:
    std::string tag;
    JState(TStateAutomat* sa, std::string t) : TSAState(sa), tag(std::move(t)) {}
    ~JState() override { gDeleted++; }
    int OnCreate() override {
        note("create");
        return 0;
    }
    int OnEnter() override {
        note("enter");
        return 0;
    }
    int OnExit() override {
        note("exit");
        return 0;
    }
    int OnExecute() override {
        note("exec");
        return 0;
    }
    void note(const char* what) {
        if (gJournal)
            gJournal->push_back(tag + ":" + what);
    }
};

class Automat : public TStateAutomat {
public:
    // A nonzero holdChanges makes Poll do nothing at all. A nonzero refuseSetNext makes SetNext
    // return 2 and leave the state with the caller.
    int holdChanges = 0;
    int refuseSetNext = 0;
    int BeforeStateChange() override { return holdChanges; }
    int BeforeSetNext() override { return refuseSetNext; }
    void* GetDerived_this() override { return this; }
};

class StateTest : public ::testing::Test {
protected:
    std::vector<std::string> j;
    void SetUp() override {
        gJournal = &j;
        gDeleted = 0;
    }
    void TearDown() override { gJournal = nullptr; }
};

}  // namespace

TEST_F(StateTest, IdleStateRunsFirst) {
    Automat sa;
    // A new automaton already runs an idle state. Poll executes it without OnCreate or OnEnter,
    // and there is no previous or next state.
    TSAState* idle = sa.GetCurrentState();
    ASSERT_NE(idle, nullptr);
    sa.Poll();
    EXPECT_EQ(idle->OnExecuteCounter, 1u);
    EXPECT_EQ(idle->OnEnterCounter, 0u);
    EXPECT_FALSE(idle->OnCreateExecuted);
    EXPECT_EQ(sa.GetPreviousState(), nullptr);
    EXPECT_EQ(sa.GetNextState(), nullptr);
}

TEST_F(StateTest, ChangeTakesOnePollThenExecutes) {
    Automat sa;
    TSAState* idle = sa.GetCurrentState();
    auto* a = new JState(&sa, "A");
    // SetNext returns 0 when accepted and -1 for null. The following Poll exits idle, then creates
    // and enters A without executing it; execution starts on the next Poll.
    EXPECT_EQ(sa.SetNext(a), 0);
    EXPECT_EQ(a->GetDerivedSA(), &sa);
    sa.Poll();
    EXPECT_EQ(idle->OnExitCounter, 1u);
    EXPECT_EQ(j, (std::vector<std::string>{"A:create", "A:enter"}));
    EXPECT_EQ(a->OnExecuteCounter, 0u);
    sa.Poll();
    EXPECT_EQ(a->OnExecuteCounter, 1u);
    EXPECT_EQ(j.back(), "A:exec");
    EXPECT_EQ(sa.SetNext(nullptr), -1);
}

TEST_F(StateTest, SeveralSetNextBeforeAPollExitEveryStatePassed) {
    Automat sa;
    auto* a = new JState(&sa, "A");
    auto* b = new JState(&sa, "B");
    auto* z = new JState(&sa, "Z");
    sa.SetNext(z);
    sa.Poll();
    j.clear();
    sa.SetNext(a);
    sa.SetNext(b);
    sa.Poll();
    // A was passed over before any Poll: it gets OnExit but never OnCreate or OnEnter.
    EXPECT_EQ(j, (std::vector<std::string>{"Z:exit", "A:exit", "B:create", "B:enter"}));
    EXPECT_EQ(a->OnExitCounter, 1u);
    EXPECT_EQ(a->OnEnterCounter, 0u);
}

TEST_F(StateTest, BackAndForwardReenterWithoutSecondCreate) {
    Automat sa;
    auto* a = new JState(&sa, "A");
    auto* b = new JState(&sa, "B");
    sa.SetNext(a);
    sa.Poll();
    sa.SetNext(b);
    sa.Poll();
    j.clear();
    EXPECT_EQ(sa.GetPreviousState(), a);
    // Back makes A current at once and leaves B as next. The next Poll exits B and re-enters A
    // without a second OnCreate, bringing A's enter count to 2.
    EXPECT_EQ(sa.Back(), 0);
    EXPECT_EQ(sa.GetCurrentState(), a);
    EXPECT_EQ(sa.GetNextState(), b);
    sa.Poll();
    EXPECT_EQ(j, (std::vector<std::string>{"B:exit", "A:enter"}));
    EXPECT_EQ(a->OnEnterCounter, 2u);

    j.clear();
    EXPECT_EQ(sa.Forward(), 0);
    sa.Poll();
    EXPECT_EQ(j, (std::vector<std::string>{"A:exit", "B:enter"}));
    // Forward and Back return 0 while they can move and 2 at either end of the history.
    EXPECT_EQ(sa.Forward(), 2);  // already the newest
    EXPECT_EQ(sa.Back(), 0);
    EXPECT_EQ(sa.Back(), 0);  // down to the idle state
    EXPECT_EQ(sa.Back(), 2);  // nothing older
}

TEST_F(StateTest, SetNextAfterBackDiscardsNewerStates) {
    Automat sa;
    auto* a = new JState(&sa, "A");
    auto* b = new JState(&sa, "B");
    auto* c = new JState(&sa, "C");
    sa.SetNext(a);
    sa.Poll();
    sa.SetNext(b);
    sa.Poll();
    sa.Back();
    sa.Poll();      // A current again, B newer
    sa.SetNext(c);  // B moves to the delete queue
    // B is not freed when discarded; it waits in a queue that a later SetNext empties. With B gone
    // from history, Forward has nowhere to go.
    EXPECT_EQ(gDeleted, 0);
    EXPECT_EQ(sa.Forward(), 2);
    sa.Poll();
    auto* d = new JState(&sa, "D");
    sa.SetNext(d);  // the queue is emptied now
    EXPECT_EQ(gDeleted, 1);
    EXPECT_EQ(sa.GetHistorySize(), 4u);  // idle, A, C, D
}

TEST_F(StateTest, SetNextWhileBackPendingKeepsRunningStateUntilItsExit) {
    Automat sa;
    auto* a = new JState(&sa, "A");
    auto* b = new JState(&sa, "B");
    sa.SetNext(a);
    sa.Poll();
    sa.SetNext(b);
    sa.Poll();                         // B runs
    sa.Back();                         // pending: back to A
    sa.SetNext(new JState(&sa, "C"));  // B (still running) is discarded
    sa.SetNext(new JState(&sa, "D"));  // must not delete B yet
    EXPECT_EQ(gDeleted, 0);
    j.clear();
    sa.Poll();
    // B is still current when Poll runs, so it gets the exit. C, replaced by D before any Poll,
    // leaves no journal line.
    EXPECT_EQ(j, (std::vector<std::string>{"B:exit", "D:create", "D:enter"}));
    sa.SetNext(new JState(&sa, "E"));  // now B goes
    EXPECT_EQ(gDeleted, 1);
}

TEST_F(StateTest, BeforeStateChangeHoldsTheChange) {
    Automat sa;
    auto* a = new JState(&sa, "A");
    auto* b = new JState(&sa, "B");
    sa.SetNext(a);
    sa.Poll();
    sa.SetNext(b);
    // While the change is held, three polls give no exit, no enter and not even A's execute.
    sa.holdChanges = 1;
    j.clear();
    for (int i = 0; i < 3; i++)
        sa.Poll();
    EXPECT_TRUE(j.empty());  // no exit, no enter, no execute
    sa.holdChanges = 0;
    sa.Poll();
    EXPECT_EQ(j, (std::vector<std::string>{"A:exit", "B:create", "B:enter"}));
    sa.refuseSetNext = 1;
    auto* refused = new JState(&sa, "R");
    EXPECT_EQ(sa.SetNext(refused), 2);
    delete refused;  // a refused state stays the caller's
}

TEST_F(StateTest, HistoryKeepsOneHundred) {
    Automat sa;
    gJournal = nullptr;
    for (int i = 0; i < 150; i++) {
        sa.SetNext(new JState(&sa, "S"));
        sa.Poll();
    }
    // History is capped at 100 entries, and the oldest states are deleted as newer ones arrive.
    EXPECT_EQ(sa.GetHistorySize(), 100u);
    EXPECT_EQ(gDeleted, 50);  // plus the idle state: 51 of 151
}

TEST_F(StateTest, ForceNextBlocksUntilAPollEntersIt) {
    Automat sa;
    auto* f = new JState(&sa, "F");
    // After ForceNext, SetNext, Back and Forward all return 1 until a Poll enters the forced
    // state.
    EXPECT_EQ(sa.ForceNext(f), 0);
    auto* other = new JState(&sa, "O");
    EXPECT_EQ(sa.SetNext(other), 1);
    EXPECT_EQ(sa.Back(), 1);
    EXPECT_EQ(sa.Forward(), 1);
    sa.Poll();
    EXPECT_EQ(sa.GetCurrentState(), f);
    EXPECT_EQ(sa.SetNext(other), 0);

    // A refused ForceNext keeps the block until a later one gets through.
    Automat sb;
    sb.refuseSetNext = 1;
    auto* g = new JState(&sb, "G");
    EXPECT_EQ(sb.ForceNext(g), 0);
    delete g;
    sb.refuseSetNext = 0;
    auto* h = new JState(&sb, "H");
    // G was refused, yet the block stays, even across a Poll. Only ForceNext(h) gets through, and
    // once H is entered, SetNext works again.
    EXPECT_EQ(sb.SetNext(h), 1);
    sb.Poll();
    EXPECT_EQ(sb.SetNext(h), 1);
    EXPECT_EQ(sb.ForceNext(h), 0);
    sb.Poll();
    EXPECT_EQ(sb.GetCurrentState(), h);
    auto* k = new JState(&sb, "K");
    EXPECT_EQ(sb.SetNext(k), 0);
}

TEST_F(StateTest, StateDelayStepsBackAfterItsTime) {
    FakeClock clock(1000);
    clock.Install();
    Automat sa;
    auto* a = new JState(&sa, "A");
    sa.SetNext(a);
    sa.Poll();
    // A 500 ms delay is entered at 1000. At 1500 it is still current. At 1501, more than 500 ms
    // later, it calls Back and A becomes current again.
    sa.SetNext(new TStateDelay(&sa, 500));
    sa.Poll();  // delay entered at 1000
    clock.Advance(500);
    sa.Poll();
    EXPECT_NE(sa.GetCurrentState(), a);
    clock.Advance(1);
    sa.Poll();  // due: Back() requested
    EXPECT_EQ(sa.GetCurrentState(), a);
    j.clear();
    sa.Poll();
    // The return to A re-enters it without another OnCreate.
    EXPECT_EQ(j, (std::vector<std::string>{"A:enter"}));
}

TEST_F(StateTest, IdentityAndDescriptions) {
    Automat sa;
    // Records each description change as "from>to".
    struct Desc : TSAState {
        std::vector<std::string> changes;
        explicit Desc(TStateAutomat* s) : TSAState(s) {}
        void OnDescriptionChange(std::string from, std::string to) override { changes.push_back(from + ">" + to); }
    };
    auto* s = new Desc(&sa);
    // A new state has ID -1 and knows its automaton.
    EXPECT_EQ(s->GetStateID(), -1);
    EXPECT_EQ(s->GetSA(), &sa);
    // An empty std::string sets only the ID: the description stays empty and no change is
    // reported.
    s->SetStateID(5, std::string());
    EXPECT_EQ(s->GetStateID(), 5);
    EXPECT_EQ(s->GetDescription(), "");
    s->SetStateID(6, "state %d", 6);
    EXPECT_EQ(s->GetDescription(), "state 6");
    s->SetStateID(7, "%s", "");  // formats to empty: ID only
    EXPECT_EQ(s->GetStateID(), 7);
    EXPECT_EQ(s->GetDescription(), "state 6");
    std::string longFmt(2001, 'a');
    s->SetStateID(8, longFmt.c_str());  // ignored entirely
    // A 2001-character format is refused as a whole, so the ID stays 7.
    EXPECT_EQ(s->GetStateID(), 7);
    s->SetDescription(std::string("plain"));
    s->SetDescription("%s", "");  // the printf form stores an empty text too
    EXPECT_EQ(s->GetDescription(), "");
    // SetStateID(5, "") caused no entry: only real text changes are reported.
    EXPECT_EQ(s->changes, (std::vector<std::string>{">state 6", "state 6>plain", "plain>"}));
    sa.SetNext(s);

    // States with IDs 1, 2 and 1 are each entered in turn, after s was passed over.
    for (long id : {1L, 2L, 1L}) {
        auto* x = new TSAState(&sa);
        x->SetStateID(id, std::string());
        sa.SetNext(x);
        sa.Poll();
    }
    // The second argument limits the search to the newest entries. The newest three hold IDs 1, 2,
    // 1, and the newest one alone holds 1. A window of 0 finds nothing, and s (ID 7) is still
    // found within 100.
    EXPECT_EQ(sa.CountStatesInHistory(1, 3), 2);
    EXPECT_EQ(sa.CountStatesInHistory(1, 1), 1);
    EXPECT_EQ(sa.CountStatesInHistory(2, 0), 0);
    EXPECT_EQ(sa.CountStatesInHistory(7, 100), 1);
}

TEST_F(StateTest, StatesMaySetNextFromTheirHooks) {
    Automat sa;
    struct Chain : TSAState {
        TSAState* next;
        Chain(TStateAutomat* s, TSAState* n) : TSAState(s), next(n) {}
        // A SetNext from inside OnEnter is not carried out in the same Poll; the next Poll does
        // it.
        int OnEnter() override {
            if (next)
                SetNext(next);
            // Clearing next keeps a later re-enter from asking again.
            next = nullptr;
            return 0;
        }
    };
    auto* b = new JState(&sa, "B");
    auto* a = new Chain(&sa, b);
    sa.SetNext(a);
    sa.Poll();  // enters A, which asks for B
    EXPECT_EQ(a->OnEnterCounter, 1u);
    EXPECT_EQ(b->OnEnterCounter, 0u);
    sa.Poll();
    EXPECT_EQ(b->OnEnterCounter, 1u);
    EXPECT_EQ(a->OnExitCounter, 1u);
}

TEST_F(StateTest, OtherThreadSetNextIsCarriedOutByPoll) {
    Automat sa;
    gJournal = nullptr;
    // States handed over from another thread all reach the history: idle + 50 = 51. The current
    // one has been entered exactly once.
    std::thread t([&] {
        for (int i = 0; i < 50; i++)
            sa.SetNext(new JState(&sa, "T"));
    });
    for (int i = 0; i < 200; i++)
        sa.Poll();
    t.join();
    // One more Poll after join carries out any request still pending.
    sa.Poll();
    EXPECT_EQ(sa.GetHistorySize(), 51u);
    EXPECT_EQ(sa.GetCurrentState()->OnEnterCounter, 1u);
}
