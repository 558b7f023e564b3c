// Tests of timed tasks.
#include "framework/Seams.h"
#include "framework/TaskMan.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace velmo;

namespace {

// Poll records the fake tick of each call; Large records the user pointer it receives.
struct Worker {
    std::vector<Uint32> calls;
    int Poll() {
        calls.push_back(GetTicks());
        return 0;
    }
    std::vector<void*> users;
    void Large(TTimedTaskHandler* self, void* user) {
        (void)self;
        users.push_back(user);
    }
};

class TaskTest : public ::testing::Test {
protected:
    // The fake clock is installed before each test builds its manager, so every task measures from
    // tick 100000.
    FakeClock clock{100000};
    void SetUp() override { clock.Install(); }
};

}  // namespace

TEST_F(TaskTest, OneShotRunsOnceAfterIntervalThenIsGone) {
    TTaskMan man;
    Worker w;
    // A task runs only once more than its interval has passed since it was built. 1000 ms is not
    // enough; 1001 is, so the call comes at 101001, and the one-shot task is then removed.
    auto* t = man.AddTimedTask(new TtthMember<Worker>(&w, &Worker::Poll, 1000, EXECUTE_ONCE));
    clock.Advance(1000);
    man.ProcessTasks();
    EXPECT_TRUE(w.calls.empty());  // exactly the interval: not yet
    EXPECT_TRUE(man.IsTimedTaskValid(t));
    clock.Advance(1);
    man.ProcessTasks();
    ASSERT_EQ(w.calls.size(), 1u);
    EXPECT_EQ(w.calls[0], 101001u);
    EXPECT_FALSE(man.IsTimedTaskValid(t));
    clock.Advance(5000);
    man.ProcessTasks();
    EXPECT_EQ(w.calls.size(), 1u);
}

TEST_F(TaskTest, CountedTaskRunsItsLimitThenIsDeleted) {
    TTaskMan man;
    Worker w;
    auto* t = new TtthMember<Worker>(&w, &Worker::Poll, 10, EXECUTE_COUNT);
    // Each pass advances 11 ms against an interval of 10, so every pass runs the task once. Of 40
    // passes only 26 run it before it is deleted.
    t->SetExecutionsLimit(26);
    man.AddTimedTask(t);
    for (int i = 0; i < 40; i++) {
        clock.Advance(11);
        man.ProcessTasks();
    }
    EXPECT_EQ(w.calls.size(), 26u);
    EXPECT_FALSE(man.IsTimedTaskValid(t));

    // A limit of 0 behaves as 1.
    auto* z = new TtthMember<Worker>(&w, &Worker::Poll, 0, EXECUTE_COUNT);
    man.AddTimedTask(z);
    clock.Advance(1);
    man.ProcessTasks();
    clock.Advance(1);
    man.ProcessTasks();
    EXPECT_EQ(w.calls.size(), 27u);
    EXPECT_FALSE(man.IsTimedTaskValid(z));
}

TEST_F(TaskTest, EndlessTaskCountsFromLateCall) {
    TTaskMan man;
    Worker w;
    man.AddTimedTask(new TtthMember<Worker>(&w, &Worker::Poll, 300, ENDLESS));
    clock.Advance(350);  // 50 ms late
    man.ProcessTasks();
    ASSERT_EQ(w.calls.size(), 1u);
    clock.Advance(300);  // 300 after the late call: not yet (strictly more)
    man.ProcessTasks();
    EXPECT_EQ(w.calls.size(), 1u);
    clock.Advance(1);
    man.ProcessTasks();
    EXPECT_EQ(w.calls.size(), 2u);
    // The next due time counts from the late call at 100350, so the second call comes at 100651:
    // 301 ms later.
    EXPECT_EQ(w.calls[1] - w.calls[0], 301u);
}

TEST_F(TaskTest, DisabledTaskIsKeptAndRunsWhenEnabled) {
    TTaskMan man;
    Worker w;
    auto* t = man.AddTimedTask(new TtthMember<Worker>(&w, &Worker::Poll, 100, EXECUTE_ONCE));
    // A disabled task is kept but skipped. Once enabled, the next pass runs it at once because it
    // is overdue.
    t->Disable();
    clock.Advance(1000);
    man.ProcessTasks();
    man.ProcessTasks();
    EXPECT_TRUE(w.calls.empty());
    EXPECT_TRUE(man.IsTimedTaskValid(t));
    t->Enable();
    man.ProcessTasks();
    EXPECT_EQ(w.calls.size(), 1u);
    EXPECT_FALSE(man.IsTimedTaskValid(t));
}

TEST_F(TaskTest, IntervalZeroRunsOncePerTick) {
    TTaskMan man;
    Worker w;
    // Interval 0 still needs the tick to move past the last run, so each tick allows one call.
    man.AddTimedTask(new TtthMember<Worker>(&w, &Worker::Poll, 0, ENDLESS));
    man.ProcessTasks();  // same tick as construction
    EXPECT_EQ(w.calls.size(), 0u);
    clock.Advance(1);
    man.ProcessTasks();
    man.ProcessTasks();
    EXPECT_EQ(w.calls.size(), 1u);
    clock.Advance(1);
    man.ProcessTasks();
    EXPECT_EQ(w.calls.size(), 2u);
}

// Tasks queued one after the other run in that order even when the tick
// turns during a pass (here: a task between them takes a millisecond).
TEST_F(TaskTest, ATickTurningDuringAPassLetsNoLaterTaskOvertake) {
    TTaskMan man;
    std::vector<std::string> order;
    // slow is built at 100000, first and second at 100001. The pass at 100001 runs only slow,
    // which moves the tick to 100002. second is then held back like first, and the next pass runs
    // both in queue order.
    auto* slow = new TtthFunction(
        [&] {
            order.push_back("slow");
            clock.Advance(1);
        },
        0, EXECUTE_ONCE);
    clock.Advance(1);
    auto* first = new TtthFunction([&] { order.push_back("first"); }, 0, EXECUTE_ONCE);
    auto* second = new TtthFunction([&] { order.push_back("second"); }, 0, EXECUTE_ONCE);
    man.AddTimedTask(first);
    man.AddTimedTask(slow);
    man.AddTimedTask(second);
    man.ProcessTasks();
    EXPECT_EQ(order, (std::vector<std::string>{"slow"}));
    clock.Advance(1);
    man.ProcessTasks();
    EXPECT_EQ(order, (std::vector<std::string>{"slow", "first", "second"}));
}

// A timer restarted by a task during a pass is not taken for a wrap of the tick.
TEST_F(TaskTest, ATimerRestartedDuringAPassWaitsItsWholeInterval) {
    TTaskMan man;
    int runs = 0;
    // restart runs at 100001, moves the tick to 100006 and sets the timer's start there. The timer
    // waits until 100107, the first tick more than 100 ms later.
    auto* timer = new TtthFunction([&] { ++runs; }, 100, ENDLESS);
    auto* restart = new TtthFunction(
        [&] {
            clock.Advance(5);
            timer->LastExecuted = GetTicks();
        },
        0, EXECUTE_ONCE);
    clock.Advance(1);
    man.AddTimedTask(restart);
    man.AddTimedTask(timer);
    man.ProcessTasks();
    EXPECT_EQ(runs, 0);
    clock.Advance(100);
    man.ProcessTasks();
    EXPECT_EQ(runs, 0);  // 100 ms after the restart, not after the pass
    clock.Advance(1);
    man.ProcessTasks();
    EXPECT_EQ(runs, 1);
}

TEST_F(TaskTest, LargeMemberGetsTaskAndUserData) {
    TTaskMan man;
    Worker w;
    int token = 0;
    // The large form passes the task itself and the user pointer given last; 6 ms exceeds the 5 ms
    // interval.
    man.AddTimedTask(new TtthMemberLarge<Worker>(&w, &Worker::Large, 5, EXECUTE_ONCE, &token));
    clock.Advance(6);
    man.ProcessTasks();
    EXPECT_EQ(w.users, (std::vector<void*>{&token}));
}

TEST_F(TaskTest, LookupRemoveAndNulls) {
    TTaskMan man;
    Worker a, b;
    // Null is refused with a null result, and removing null does nothing.
    EXPECT_EQ(man.AddTimedTask(nullptr), nullptr);
    man.RemoveTimedTask(nullptr, true);
    auto* ta = man.AddTimedTask(new TtthMember<Worker>(&a, &Worker::Poll, 10, ENDLESS));
    auto* tb1 = man.AddTimedTask(new TtthMember<Worker>(&b, &Worker::Poll, 10, ENDLESS));
    man.AddTimedTask(new TtthMember<Worker>(&b, &Worker::Poll, 20, ENDLESS));
    // Lookup is by target object. For b's two tasks the first added is returned, and an object
    // with no task gives null.
    EXPECT_EQ(man.GetTimedTask(&a), ta);
    EXPECT_EQ(man.GetTimedTask(&b), tb1);
    EXPECT_EQ(man.GetTimedTask(&man), nullptr);
    // After removal the pointer is no longer valid, and the count falls from 3 to 2.
    man.RemoveTimedTask(ta, true);
    EXPECT_EQ(man.GetTimedTask(&a), nullptr);
    EXPECT_FALSE(man.IsTimedTaskValid(ta));
    EXPECT_FALSE(man.IsTimedTaskValid(nullptr));
    EXPECT_EQ(man.GetTimedTaskCount(), 2u);
}

namespace {
struct SelfRemover {
    TTaskMan* man;
    TTimedTaskHandler* other = nullptr;
    int runs = 0;
    void RemoveSelf(TTimedTaskHandler* self, void*) {
        runs++;
        man->RemoveTimedTask(self, true);
    }
    void RemoveOther(TTimedTaskHandler*, void*) {
        runs++;
        man->RemoveTimedTask(other, true);
    }
    void AddOne(TTimedTaskHandler*, void*) {
        runs++;
        man->AddTimedTask(new TtthMemberLarge<SelfRemover>(this, &SelfRemover::Count, 0, ENDLESS));
    }
    void Count(TTimedTaskHandler*, void*) { runs += 100; }
};
}  // namespace

TEST_F(TaskTest, TasksMayRemoveAndAddTasksDuringAPass) {
    TTaskMan man;
    SelfRemover s{&man};
    SelfRemover victim{&man};
    // In one pass the first task removes itself and the second removes the victim's task before
    // its turn. s runs twice, the victim never runs, and only RemoveOther's task remains.
    auto* self = man.AddTimedTask(new TtthMemberLarge<SelfRemover>(&s, &SelfRemover::RemoveSelf, 1, ENDLESS));
    man.AddTimedTask(new TtthMemberLarge<SelfRemover>(&s, &SelfRemover::RemoveOther, 1, ENDLESS));
    victim.other = nullptr;
    s.other = man.AddTimedTask(new TtthMemberLarge<SelfRemover>(&victim, &SelfRemover::Count, 1, ENDLESS));
    clock.Advance(2);
    man.ProcessTasks();
    EXPECT_EQ(s.runs, 2);
    EXPECT_EQ(victim.runs, 0);  // removed before its turn came
    EXPECT_FALSE(man.IsTimedTaskValid(self));
    EXPECT_EQ(man.GetTimedTaskCount(), 1u);

    // A task added during a pass runs no earlier than the next pass.
    TTaskMan man2;
    SelfRemover adder{&man2};
    // AddOne adds an endless interval-0 Count task during the pass. It runs only in the next pass,
    // giving 1 + 100 = 101.
    man2.AddTimedTask(new TtthMemberLarge<SelfRemover>(&adder, &SelfRemover::AddOne, 1, EXECUTE_ONCE));
    clock.Advance(2);
    man2.ProcessTasks();
    EXPECT_EQ(adder.runs, 1);
    clock.Advance(2);
    man2.ProcessTasks();
    EXPECT_EQ(adder.runs, 101);
}

TEST_F(TaskTest, OtherThreadsHandTasksToTheMainThread) {
    TTaskMan man;
    Worker w;
    std::vector<std::thread> ts;
    // Four threads add 50 tasks each while nothing is processing. After the joins, one pass runs
    // all 200, and being one-shot, they all leave.
    for (int i = 0; i < 4; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 50; k++)
                man.AddTimedTask(new TtthMember<Worker>(&w, &Worker::Poll, 0, EXECUTE_ONCE));
        });
    for (auto& t : ts)
        t.join();
    clock.Advance(1);
    man.ProcessTasks();
    EXPECT_EQ(w.calls.size(), 200u);
    EXPECT_EQ(man.GetTimedTaskCount(), 0u);
}

TEST_F(TaskTest, DefaultManagerIsTheFirstConstructed) {
    // The first manager constructed becomes the default, even with a second alive. The taskman
    // free functions act on it, and once it is destroyed they return null.
    ASSERT_EQ(taskman::pDefInst, nullptr);
    {
        TTaskMan first;
        TTaskMan second;
        EXPECT_EQ(taskman::pDefInst, &first);
        Worker w;
        taskman::AddTimedTask(new TtthMember<Worker>(&w, &Worker::Poll, 0, EXECUTE_ONCE));
        EXPECT_EQ(first.GetTimedTaskCount(), 1u);
        clock.Advance(1);
        taskman::ProcessTasks();
        EXPECT_EQ(w.calls.size(), 1u);
    }
    EXPECT_EQ(taskman::pDefInst, nullptr);
    EXPECT_EQ(taskman::AddTimedTask(nullptr), nullptr);
    EXPECT_EQ(taskman::GetTimedTask(nullptr), nullptr);
}
