// TSASModule: load/open/close, the callback rendezvous, the requests run on
// the main thread, settings, parameters, clock, meters and the queue file.
#include "sas/SASModule.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "framework/Application.h"
#include "framework/LogManager.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"
#include "framework/TaskMan.h"
#include "sas/SASAft.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASTicketing.h"

using velmo::logman::WriteLog;

// Meters read before Load (MeterGet, MeterEqual) see 0, never leftover values.
TSASModule::TSASModule() {
    for (auto& m : meters_)
        m = 0;
}

// Unload runs first: Close inside it stops the protocol thread and the workers, which could
// otherwise still call back into this object while it is being destroyed.
TSASModule::~TSASModule() {
    Unload();
    // The AFT engine's module is never one that is gone.
    if (sasaft::pSASModule == this)
        sasaft::pSASModule = nullptr;
}

// Null when there is no application, when no module is registered as "SAS1", or when that module
// is not a TSASModule (the dynamic_cast fails).
TSASModule* TSASModule::Find() {
    if (!velmo::pApp)
        return nullptr;
    return dynamic_cast<TSASModule*>(velmo::pApp->GetModuleByName("SAS1"));
}

// Each default On... handler below calls the matching member of this set when it is set; otherwise
// it logs or prints a placeholder and returns its default.
void TSASModule::SetTerminal(const TSASTerminal& terminal) {
    terminal_ = terminal;
}

// ---- life cycle ----

int TSASModule::Load(void* pInitData) {
    // failed_ makes Open, queueRequest, ensureRequestTask and the _X calls that go through the
    // gate refuse or skip their work until a Load succeeds.
    if (!pInitData) {
        failed_ = true;
        WriteLog(1029, 0, "SAS module not loaded: no configuration");
        return -1;
    }
    // The caller must pass a block at least as large as config_; the port name is then forced to
    // end inside its array, so a name that fills the array completely cannot run past it.
    memcpy(&config_, pInitData, sizeof config_);
    config_.portName[sizeof config_.portName - 1] = 0;
    // The address is an int8_t, so it can never exceed 127; this test rejects 0 and every negative
    // value.
    if (config_.address < 1) {  // int8_t: 1 to 127
        failed_ = true;
        WriteLog(1029, 0, "SAS module not loaded: network address %d is outside 1 to 127", config_.address);
        return -1;
    }
    failed_ = false;
    // The main thread holds gate_ from Load onward, and workers get it only while Poll releases
    // it. gateHeld_ keeps a second Load from locking the recursive mutex twice, which Unload's
    // single unlock would not undo.
    if (!gateHeld_) {
        gate_.lock();
        gateHeld_ = true;
    }
    // The thread that calls Load becomes the main thread for OnMainThread, so Load must run on the
    // same thread that later calls Poll and Unload.
    mainThread_ = std::this_thread::get_id();
    waiting_ = 0;
    {
        std::lock_guard<TSASLock> lock(meterLock_);
        for (auto& m : meters_)
            m = 0;
    }
    {
        // Every setting returns to its default on each Load, under the same lock the getters take.
        std::lock_guard<TSASLock> lock(stateLock_);
        handPayCredits_ = 0;
        lastBill_ = 0;
        currencyCountry_ = 39;
        snprintf(serial_, sizeof serial_, "%s", "no-serial");
        baseDenomi_ = currentDenomi_ = 1;
        memset(enabledDenomi_, 0, sizeof enabledDenomi_);
        enabledDenomi_[0] = 1;
        maxBetStraight_ = 10;
        payback_ = 1000;
        aftLock_ = false;
        aftAllowed_ = true;
        acceptorTicket_ = 0;
    }
    // loaded_ must be true before any request can be queued or any callback can enter the gate;
    // the setters that follow do not depend on it.
    loaded_ = true;
    BaseAccountUnitSet(1);
    SetCurrentBetValue(0);
    AFTCashoutCreditsSet(0);
    TICKETCashoutCreditsSet(0);
    return 0;
}

// Close runs first, so that no SAS thread can queue a request after the queue below has been
// cleared.
int TSASModule::Unload() {
    Close();
    // Requests still queued for the main thread must not outlive the module.
    if (velmo::taskman::pDefInst) {
        // Every timed task registered for this module is removed, including the endless
        // runRequests task, so none of them can run against a module that is gone.
        while (velmo::TTimedTaskHandler* t = velmo::taskman::GetTimedTask(this))
            velmo::taskman::RemoveTimedTask(t, true);
    }
    {
        std::lock_guard<std::mutex> lock(requestTaskLock_);
        // Cleared so that the next Open registers the request task again through
        // ensureRequestTask.
        requestTaskAdded_ = false;
    }
    {
        std::lock_guard<TSASLock> lock(requestLock_);
        requests_.clear();
    }
    // A mutex may only be unlocked by the thread that locked it, so off the main thread the gate
    // stays held and gateHeld_ stays true.
    if (gateHeld_ && OnMainThread()) {
        gate_.unlock();
        gateHeld_ = false;
    }
    loaded_ = false;
    return 0;
}

int TSASModule::Open() {
    if (!loaded_ || failed_) {
        WriteLog(1029, 0, "SAS module not opened: it was not loaded with a valid configuration");
        return 0;
    }
    // Opening again first closes the running channel and its threads.
    if (channel_)
        Close();
    setRXTXLog(false);
    // What the protocol thread reads is in the copy before it runs, and its
    // requests have their task.
    params_.Refresh(true);
    ensureRequestTask();
    // The lambdas below capture the raw channel pointer. They are valid only while the channel
    // lives, which is why Close clears onTicketIn before it frees the channel.
    std::unique_ptr<TSASChannel> ch(new TSASChannel(this));
    ch->exceptions.Init(this);
    TSASChannel* raw = ch.get();
    ch->ticketing.reset(new TSASTicketing(this, raw));
    ch->onTicketValidationRead = [raw](const TString& code) { raw->ticketing->TicketInAfter070(code); };
    channel_ = std::move(ch);
    onTicketIn = [raw](TString barCode) { raw->ticketing->TicketIn(barCode); };
    WriteLog(1025, 0, "SAS_6.0.2 with network address=%d on %s", config_.address, config_.portName);
    channel_->SetSerialDeviceFileName(config_.portName);
    channel_->SetSerialDeviceSpeed(static_cast<unsigned long>(config_.speed));
    // Load has already checked the range 1 to 127, so this narrowing to uint8_t keeps the value
    // unchanged.
    channel_->address = static_cast<uint8_t>(config_.address);
    channel_->aft.reset(new TSASAft(channel_.get()));
    // AFT is on only when the parameter's text is exactly "1"; a missing parameter reads as empty
    // text and turns AFT off.
    const bool aftOn = ParamEqual(TString("AFT_SUPPORTED"), TString("1"));
    // A transfer answered pending whose record the database did not get
    // before the last stop is taken up again, and a transfer cut by the
    // last stop gets its record, before the host can ask for them.
    if (aftOn) {
        channel_->aft->RecoverPending();
        channel_->aft->RecoverJournal();
    }
    // The AFT worker runs only for a terminal with AFT on when it opens.  Its
    // start is done before the protocol thread can accept a transfer that
    // the worker is to carry out.
    channel_->aft->Init(aftOn);
    // The hook runs after the AFT worker has been set up and before the channel's Load starts the
    // protocol thread.
    if (aftStarted)
        aftStarted();
    // This comes last: from here on the protocol thread can call back into the module, so
    // everything it uses has to be in place already.
    channel_->Load();
    return 0;
}

int TSASModule::Close() {
    if (!channel_)
        return 0;
    // Stamps the start of the stop. JoinWorker measures its budget from this stamp, and
    // acceptorWait stops waiting for a handed-back ticket once closing_ is set.
    BeginStop();
    // The protocol thread first: it hands the workers their work (an AFT
    // transfer it accepts after the AFT worker ended would wait for the next
    // start).
    const std::thread::id protocolThread = channel_->ProtocolThreadId();
    channel_->UnLoad();
    onTicketIn = nullptr;
    // This hook runs after the protocol thread has stopped and before the AFT and ticketing
    // workers are closed.
    if (stopBetween)
        stopBetween();
    // Each worker's id is taken before its Close for the same reason as the protocol thread's id.
    const std::thread::id aftWorker = channel_->aft ? channel_->aft->WorkerId() : std::thread::id();
    if (channel_->aft)
        channel_->aft->Close();
    const bool aftLeft = channel_->aft && channel_->aft->LeftBehind();
    const std::thread::id ticketingWorker =
        channel_->ticketing ? channel_->ticketing->WorkerId() : std::thread::id();
    if (channel_->ticketing)
        channel_->ticketing->Close();
    const bool ticketingLeft = channel_->ticketing && channel_->ticketing->LeftBehind();
    if (channel_->LeftBehind() || aftLeft || ticketingLeft) {
        // A thread left behind still runs on the channel or what hangs on it
        // (AFT engine, ticketing, link, queue): all kept for the process's
        // life, and whatever that thread asks of the module is refused.
        {
            std::lock_guard<std::mutex> lock(leftLock_);
            if (channel_->LeftBehind())
                leftThreads_.push_back(protocolThread);
            if (aftLeft)
                leftThreads_.push_back(aftWorker);
            if (ticketingLeft)
                leftThreads_.push_back(ticketingWorker);
            anyLeft_ = true;
        }
        channel_->exceptions.Close();
        // The vector is made once with new and never freed, so the channels it holds outlive even
        // static destruction, as any thread still running on them needs.
        static std::vector<TSASChannel*>* kept = new std::vector<TSASChannel*>;
        kept->push_back(channel_.release());
        EndStop();
        return 0;
    }
    // On the normal path, ticketing and AFT are destroyed before the channel, since both were
    // built on the raw channel pointer.
    channel_->ticketing.reset();
    channel_->aft.reset();
    channel_->exceptions.Close();
    channel_.reset();
    EndStop();
    return 0;
}

void TSASModule::BeginStop() {
    closeStart_ = velmo::GetTicks();
    closing_ = true;
}

void TSASModule::EndStop() {
    closing_ = false;
    leaving_ = false;
    refusedLogged_ = false;
}

// ---- rendezvous ----

void TSASModule::JoinWorker(std::thread& worker, const std::atomic<bool>& finished, const char* name,
                            uint32_t boundMs) {
    // A worker that was never started, or that has already been joined or detached, needs no wait.
    if (!worker.joinable())
        return;
    const uint32_t start = velmo::GetTicks();
    // Waits until the worker has finished or ms have passed since start.
    auto waitUntil = [&](uint32_t from, uint32_t ms) {
        while (!finished.load() && velmo::GetTicks() - from < ms) {
            // Only the main thread pumps the gate and the parameter manager. Another thread
            // joining a worker just sleeps, and a callback the worker makes meanwhile waits for
            // the main thread's own Poll.
            if (OnMainThread()) {
                // The parameter stores made meanwhile (the worker's own in the
                // gate, and the queue's) end with this wait, however slow the
                // database: the stop's budget holds across them.
                velmo::TParamMan::TStoreDeadline stores(velmo::pApp, from + ms);
                // Only the rendezvous: the terminal's own Poll may reach objects
                // that are already gone at this point.
                TSASModule::Poll();
                // A parameter the worker asks for is served by the main thread.
                if (velmo::pApp)
                    static_cast<velmo::TParamMan*>(velmo::pApp)->Poll();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // First phase. During Close it ends kCloseServeMs after the stop began, not after this join
    // began: a join that starts g ms into the stop waits at most min(boundMs, kCloseServeMs − g),
    // and 0 once g ≥ kCloseServeMs. The conditional keeps the unsigned subtraction from wrapping.
    uint32_t serve = boundMs;
    if (closing_) {
        const uint32_t gone = start - closeStart_;
        serve = std::min(serve, gone < kCloseServeMs ? kCloseServeMs - gone : 0u);
    }
    // Neither wait goes past the deadline of the program's whole stop.
    serve = std::min(serve, velmo::StopLeftMs());
    waitUntil(start, serve);
    // The first worker to overrun a stop sets leaving_ and logs once; workers that overrun later
    // in the same stop find it already set and log nothing.
    if (!finished.load()) {
        if (!leaving_.exchange(true))
            WriteLog(1029, 0, "%s still busy %u ms into the stop: what it asks of the main thread is refused now", name,
                     velmo::GetTicks() - (closing_ ? closeStart_ : start));
        const uint32_t from = velmo::GetTicks();
        // Second phase: at least kCloseLastMs. During Close it is stretched to end kCloseServeMs +
        // kCloseLeaveMs after the stop began; outside Close it is at least kCloseLeaveMs. It is
        // then capped by the program's remaining stop time, but never below kCloseOverdueMs.
        uint32_t leave = kCloseLastMs;
        if (closing_) {
            const uint32_t gone = from - closeStart_;
            leave = std::max(leave, gone < kCloseServeMs + kCloseLeaveMs ? kCloseServeMs + kCloseLeaveMs - gone : 0u);
        } else {
            leave = std::max(leave, kCloseLeaveMs);
        }
        leave = std::min(leave, std::max(velmo::StopLeftMs(), kCloseOverdueMs));
        waitUntil(from, leave);
    }
    // A worker that ended is joined. One still running is detached, so Close can go on instead of
    // blocking on it without bound.
    if (finished.load()) {
        worker.join();
    } else {
        WriteLog(1029, 0, "%s did not end within the stop's bound; it is left behind", name);
        worker.detach();
    }
    if (!closing_) {
        // A worker joined outside Close: the others are served again.
        leaving_ = false;
        refusedLogged_ = false;
    }
}

// This is the main thread's turn, called from its loop. It refreshes the parameter copy, then
// opens the gate only when some worker is waiting to enter.
int TSASModule::Poll() {
    if (loaded_ && OnMainThread())
        params_.Turn();
    if (waiting_.load() == 0 || !gateHeld_ || !OnMainThread())
        return 0;
    // The entry count is taken before the gate opens; a change in it shows that a waiting thread
    // got in during this opening.
    unsigned long before = entered_.load();
    gate_.unlock();
    // Park until one waiting thread has come in, or briefly when none can.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    // The wait ends as soon as one worker has entered, when none are waiting any more, or after 5
    // ms. The lock on the next line then blocks until the entered worker has finished its
    // callback.
    while (entered_.load() == before && waiting_.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    gate_.lock();
    // A new main turn: a worker held back in rendezvous (see the check on mainTurns_ there) may
    // enter again.
    mainTurns_++;
    return 0;
}

// The worker side of the gate: f runs holding gate_, so it runs only while the main thread is
// parked in Poll, or directly when the main thread itself calls. On a refusal it returns a
// value-initialised result (false, 0 or null) and f does not run.
template <class F>
auto TSASModule::rendezvous(F f) -> decltype(f()) {
    auto refused = [this] {
        if (!refusedHere())
            return false;
        if (!refusedLogged_.exchange(true))
            WriteLog(1029, 0, "SAS: the workers' callbacks are refused from now on: the module is stopping");
        return true;
    };
    if (refused())
        return decltype(f())();
    // Back at once after its last entry: the main thread's turn comes first
    // (it is waiting for the gate); bounded, should it not come.
    // (not from within its own entry: the gate is its already)
    static thread_local int inside = 0;
    const std::thread::id me = std::this_thread::get_id();
    // A worker that was the last to enter waits until the main thread has taken a turn since that
    // entry (mainTurns_ has moved past lastEntryTurn_), for at most 100 ms. Without this, a worker
    // making one callback after another could keep the main thread from ever getting the gate
    // back.
    if (inside == 0 && gateHeld_.load() && !OnMainThread() && lastEntryThread_.load() == me) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (mainTurns_.load() == lastEntryTurn_.load() && !refusedHere() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (refused())
            return decltype(f())();
    }
    // The count goes up before blocking, so Poll sees a waiter and opens the gate for it.
    waiting_++;
    // gate_ is recursive: the main thread, which holds it from Load, and a nested entry on the
    // same thread both pass straight through.
    std::lock_guard<std::recursive_mutex> lock(gate_);
    entered_++;
    lastEntryTurn_ = mainTurns_.load();
    lastEntryThread_ = me;
    // Undoes the depth and waiting counts on every way out, including an early return below or an
    // exception thrown by f.
    struct Leave {
        std::atomic<int>& w;
        int& depth;
        ~Leave() {
            depth--;
            w--;
        }
    } leave{waiting_, ++inside};
    // A thread left behind while it waited at the gate runs nothing.
    if (anyLeft_.load() && onLeftThread())
        return decltype(f())();
    return f();
}

template <class R>
void TSASModule::queueRequest(R (TSASModule::*member)()) {
    if (failed_ || !loaded_ || !velmo::taskman::pDefInst)
        return;
    {
        std::lock_guard<TSASLock> lock(requestLock_);
        requests_.push_back([this, member] { (this->*member)(); });
    }
    // Made by Open, before any SAS thread runs: only a request of the main
    // thread before that gets here.
    if (!requestTaskAdded_.load())
        ensureRequestTask();
}

// The lock keeps two threads that both find no task from each adding an endless runRequests task.
void TSASModule::ensureRequestTask() {
    std::lock_guard<std::mutex> lock(requestTaskLock_);
    if (requestTaskAdded_.load() || !velmo::taskman::pDefInst || failed_ || !loaded_)
        return;
    velmo::taskman::AddTimedTask(
        new velmo::TtthMember<TSASModule, int>(this, &TSASModule::runRequests, 0, velmo::ENDLESS));
    requestTaskAdded_ = true;
}

// The queue is swapped out under the lock and run without it. A request that queues another
// request therefore does not block on requestLock_, and the new request runs on the next pass.
int TSASModule::runRequests() {
    std::deque<std::function<void()>> now;
    {
        std::lock_guard<TSASLock> lock(requestLock_);
        now.swap(requests_);
    }
    for (auto& request : now)
        request();
    return 0;
}

// Like the other _X forwarders below, this returns at once; the On handler runs later on the main
// thread, in the order the requests were queued.
int TSASModule::_PlaystationLockRequest() {
    queueRequest(&TSASModule::OnPlaystationLockRequest);
    return 0;
}
int TSASModule::_PlaystationUnlockRequest() {
    queueRequest(&TSASModule::OnPlaystationUnlockRequest);
    return 0;
}
int TSASModule::_SoundEnable() {
    queueRequest(&TSASModule::OnSoundEnable);
    return 0;
}
int TSASModule::_SoundDisable() {
    queueRequest(&TSASModule::OnSoundDisable);
    return 0;
}
int TSASModule::_BillAcceptorEnable() {
    queueRequest(&TSASModule::OnBillAcceptorEnable);
    return 0;
}
int TSASModule::_BillAcceptorDisable() {
    queueRequest(&TSASModule::OnBillAcceptorDisable);
    return 0;
}
// The AFT lock request is queued before the handpay, so the main thread runs the lock first, since
// requests run in queue order.
int TSASModule::_DoHandpay() {
    _AFTLock();
    queueRequest(&TSASModule::DoHandpay);
    return 1;
}
// The amount is stored first so that the handpay path can collect it with TakeHandpayRequest.
int TSASModule::_DoHandpayOf(unsigned int credits, bool playable) {
    {
        std::lock_guard<TSASLock> lock(stateLock_);
        handpayRequest_ = credits;
        handpayRequestPlayable_ = playable;
    }
    return _DoHandpay();
}
// The request is cleared on reading, so each request is taken only once; a second take returns 0
// and reports the request as not playable.
unsigned int TSASModule::TakeHandpayRequest(bool* playable) {
    std::lock_guard<TSASLock> lock(stateLock_);
    const unsigned int credits = handpayRequest_;
    if (playable)
        *playable = handpayRequestPlayable_;
    handpayRequest_ = 0;
    handpayRequestPlayable_ = false;
    return credits;
}
// The flag changes at once, while the terminal's handler runs later, so IsAFTLock reports what was
// requested, not what the terminal has done.
void TSASModule::_AFTLock() {
    queueRequest(&TSASModule::OnAFTLockRequest);
    std::lock_guard<TSASLock> lock(stateLock_);
    aftLock_ = true;
}
void TSASModule::_AFTUnlock() {
    queueRequest(&TSASModule::OnAFTUnlockRequest);
    std::lock_guard<TSASLock> lock(stateLock_);
    aftLock_ = false;
}
int TSASModule::_TicketTiltValBufferFull() {
    queueRequest(&TSASModule::OnTicketBufferFull);
    return 1;
}

// While the state reads 1 it checks up to 200 times, 100 ms apart (about 20 s). Reading with
// keep=false resets a final state 2 or 3 to 0, so each result is seen once. For example, readings
// 1, 1, 3 with wanted 3 return true, and the state becomes 0.
bool TSASModule::acceptorWait(int wanted) {
    int n = 200;
    int s = IsTicketWaitingInBA(false);
    // A ticket handed back is not waited for past the start of a stop: nobody
    // uses that answer, and the worker must end within the stop's bound.
    while (s == 1 && n > 0 && !(wanted == 3 && closing_.load())) {
        n--;
        velmo::Delay(100);
        s = IsTicketWaitingInBA(false);
    }
    return s == wanted;
}

// The default handler sets state 3 itself; a terminal handler has to set it (through
// SetTicketWaitingInBA) for the wait to end early.
bool TSASModule::_Ticket_BA_Return() {
    queueRequest(&TSASModule::OnTicket_BA_ReturnRequest);
    // On the main thread the request and the acceptor's answer can only run
    // after we return: do not wait for them.
    if (OnMainThread())
        return false;
    return acceptorWait(3);
}

bool TSASModule::_Ticket_BA_Stack() {
    queueRequest(&TSASModule::OnTicket_BA_StackRequest);
    if (OnMainThread())
        return false;
    return acceptorWait(2);
}

bool TSASModule::_AFTPayIn(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after) {
    if (failed_ || !loaded_)
        return false;
    return rendezvous([&] { return OnAFTPayIn(c, r, n, before, after); });
}

bool TSASModule::_AFTPayOut(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after) {
    if (failed_ || !loaded_)
        return false;
    // The AFT lock is released after a payout whether or not the payout succeeded, or was refused
    // at the gate.
    bool ok = rendezvous([&] { return OnAFTPayOut(c, r, n, before, after); });
    _AFTUnlock();
    return ok;
}

// The -1 up front separates "refused before asking" from a refusal at the gate later, which yields
// 0.
int TSASModule::_AFTPaymentOutcome(unsigned int* before, unsigned int* after) {
    // Without the terminal nothing can be found out now.
    if (failed_ || !loaded_ || refusedHere())
        return -1;
    return rendezvous([&] { return OnAFTPaymentOutcome(before, after); });
}

// The key is copied into the module's own booking record by ownAftBooked.
void TSASModule::AFTTransferKeySet(const std::string& key) {
    std::lock_guard<TSASLock> lock(stateLock_);
    aftKey_ = key;
}

std::string TSASModule::AFTTransferKey() {
    std::lock_guard<TSASLock> lock(stateLock_);
    return aftKey_;
}

bool TSASModule::_AFTBookedRead(TAftBookedRow* row) {
    if (failed_ || !loaded_)
        return false;
    return rendezvous([&] { return OnAFTBookedRead(row); });
}

bool TSASModule::_AFTTakeBack(bool in, unsigned int c, unsigned int r, unsigned int n, long stored) {
    if (failed_ || !loaded_)
        return false;
    return rendezvous([&] { return OnAFTTakeBack(in, c, r, n, stored); });
}

bool TSASModule::_TicketPayIn(unsigned int credits, unsigned int kind, unsigned int* before, unsigned int* after) {
    if (failed_ || !loaded_)
        return false;
    return rendezvous([&] { return OnTicketPayIn(credits, kind, before, after); });
}

bool TSASModule::_TicketPayOut(unsigned int c, unsigned int r, unsigned int* before, unsigned int* after) {
    if (failed_ || !loaded_)
        return false;
    bool ok = rendezvous([&] { return OnTicketPayOut(c, r, before, after); });
    _AFTUnlock();
    return ok;
}

bool TSASModule::_TicketCashoutPayOut(const TTicketCashoutRow& asked, unsigned int* before, unsigned int* after) {
    if (failed_ || !loaded_)
        return false;
    bool ok = rendezvous([&] { return OnTicketCashoutPayOut(asked, before, after); });
    _AFTUnlock();
    return ok;
}

bool TSASModule::_TicketPayBack(const TTicketBackRow& row, unsigned int credits, unsigned int kind,
                                unsigned int* before, unsigned int* after) {
    if (failed_ || !loaded_)
        return false;
    return rendezvous([&] { return OnTicketPayBack(row, credits, kind, before, after); });
}

bool TSASModule::_TicketCashoutRecords(TTicketCashoutRow* out, TTicketBackRow* back) {
    if (failed_ || !loaded_)
        return false;
    return rendezvous([&] { return OnTicketCashoutRecords(out, back); });
}

// On the main thread, or with the module not running, the lock and the taken callback run at once.
// Otherwise both go on the request queue, with the text copied into the request.
void TSASModule::_AttendantLock(const std::string& text, std::function<void()> taken) {
    if (OnMainThread() || failed_ || !loaded_) {
        OnAttendantLock(text);
        if (taken)
            taken();
        return;
    }
    {
        std::lock_guard<TSASLock> lock(requestLock_);
        requests_.push_back([this, text, taken] {
            OnAttendantLock(text);
            if (taken)
                taken();
        });
    }
    if (!requestTaskAdded_.load())
        ensureRequestTask();
}

bool TSASModule::_TicketPrint(TTicketData* data, TString* result) {
    if (failed_ || !loaded_)
        return false;
    return rendezvous([&] { return OnPrintTicket(data, result); });
}

// Returns 1 whether the callback ran or was refused.
int TSASModule::_AFTHostWinCashoutFailed(unsigned int credits) {
    if (failed_ || !loaded_)
        return 1;
    rendezvous([&] {
        OnAFTHostWinCashoutFailed(credits);
        return 0;
    });
    return 1;
}

// ---- default callback bodies ----

int TSASModule::OnPlaystationLockRequest() {
    if (terminal_.playstationLock)
        return terminal_.playstationLock();
    WriteLog(1024, 0, "Lock Reqest from SAS - overload this virtual function.");
    return 0;
}
int TSASModule::OnPlaystationUnlockRequest() {
    if (terminal_.playstationUnlock)
        return terminal_.playstationUnlock();
    WriteLog(1024, 0, "Unlock Reqest from SAS - overload this virtual function.");
    return 0;
}
int TSASModule::OnSoundEnable() {
    if (terminal_.soundEnable)
        return terminal_.soundEnable();
    WriteLog(1024, 0, "Sound enable from SAS - overload this virtual function.");
    return 0;
}
int TSASModule::OnSoundDisable() {
    if (terminal_.soundDisable)
        return terminal_.soundDisable();
    WriteLog(1024, 0, "Sound disable from SAS - overload this virtual function.");
    return 0;
}
int TSASModule::OnBillAcceptorEnable() {
    if (terminal_.billAcceptorEnable)
        return terminal_.billAcceptorEnable();
    WriteLog(1024, 0, "Bill acceptor enable from SAS - overload this virtual function.");
    return 0;
}
int TSASModule::OnBillAcceptorDisable() {
    if (terminal_.billAcceptorDisable)
        return terminal_.billAcceptorDisable();
    WriteLog(1024, 0, "Bill acceptor disable Reqest from SAS - overload this virtual function.");
    return 0;
}
int TSASModule::OnMeterAdd(unsigned short id, unsigned long long count) {
    if (terminal_.meterAdd)
        return terminal_.meterAdd(id, count);
    printf("Requested permanent increment for meter with ID=%d for %d counts. - PLEASE OVERLOAD THIS FUNCTION\n", id,
           static_cast<int>(count & 0xFFFFFFFFu));
    return 0;
}
int TSASModule::OnMeterReset(unsigned short id) {
    if (terminal_.meterReset)
        return terminal_.meterReset(id);
    printf("Requested reset for meter with ID=%d. - PLEASE OVERLOAD THIS FUNCTION\n", id);
    return 0;
}
void TSASModule::DoHandpay() {
    if (terminal_.doHandpay)
        return terminal_.doHandpay();
    printf("Do Handpay");
}

// Reads the credit meter, adds delta and writes the sum back into the meter cache with
// MeterCacheSet, so no OnMeterAdd callback fires. For example, credit 500 with delta -120 gives
// before 500 and after 380.
bool TSASModule::creditChange(long long delta, unsigned int* before, unsigned int* after) {
    unsigned long long c = 0;
    MeterGet(METER_CREDIT, &c);
    long long sum = static_cast<long long>(c) + delta;
    if (before)
        *before = static_cast<unsigned int>(c);
    MeterCacheSet(METER_CREDIT, static_cast<unsigned long long>(sum));
    if (after)
        *after = static_cast<unsigned int>(sum);
    return true;
}

// The terminal's handler takes the place of the crediting when it is set. The own booking record
// is written after either path succeeds.
bool TSASModule::OnAFTPayIn(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after) {
    if (terminal_.aftPayIn ? !terminal_.aftPayIn(c, r, n, before, after)
                           : !creditChange(static_cast<long long>(c) + r + n, before, after))
        return false;
    if (!terminal_.aftPayIn)
        printf("AFT PAY IN: %d \n", static_cast<int>(c + r + n));
    ownAftBooked(c, r, n);
    return true;
}
bool TSASModule::OnAFTPayOut(unsigned int c, unsigned int r, unsigned int n, unsigned int* before,
                             unsigned int* after) {
    if (terminal_.aftPayOut ? !terminal_.aftPayOut(c, r, n, before, after)
                            : !creditChange(-(static_cast<long long>(c) + r + n), before, after))
        return false;
    if (!terminal_.aftPayOut)
        printf("AFT PAY OUT: %d \n", static_cast<int>(c + r + n));
    ownAftBooked(c, r, n);
    return true;
}
// With no terminal handler, the default reports 0 and fills neither out value.
int TSASModule::OnAFTPaymentOutcome(unsigned int*, unsigned int*) {
    return 0;
}
// Without a database the row is the module's own: a payment books all its
// parts at once.
void TSASModule::ownAftBooked(unsigned int c, unsigned int r, unsigned int n) {
    std::lock_guard<TSASLock> lock(stateLock_);
    ownAft_.found = true;
    ownAft_.key = aftKey_;
    // The number of non-zero parts: c=100, r=0, n=50 gives 2.
    ownAft_.parts = (c != 0) + (r != 0) + (n != 0);
}
bool TSASModule::OnAFTBookedRead(TAftBookedRow* row) {
    std::lock_guard<TSASLock> lock(stateLock_);
    *row = ownAft_;
    return true;
}
// Undoes up to `stored` non-zero parts, taken in the order c, r, n. For example, c=100, r=0, n=50
// with stored=1 counts only c, so 100 credits are taken off for an in transfer (in=true) and added
// back for an out transfer.
bool TSASModule::OnAFTTakeBack(bool in, unsigned int c, unsigned int r, unsigned int n, long stored) {
    long long credits = 0;
    for (unsigned int part : {c, r, n})
        if (part != 0 && stored > 0) {
            credits += part;
            stored--;
        }
    creditChange(in ? -credits : credits, nullptr, nullptr);
    std::lock_guard<TSASLock> lock(stateLock_);
    ownAft_.parts = 0;
    return true;
}
int TSASModule::OnAFTLockRequest() {
    if (terminal_.aftLock)
        return terminal_.aftLock();
    WriteLog(1024, 0, "AFT lock request from SAS - overload this virtual function.");
    return 0;
}
int TSASModule::OnAFTUnlockRequest() {
    if (terminal_.aftUnlock)
        return terminal_.aftUnlock();
    WriteLog(1024, 0, "AFT unlock request from SAS - overload this virtual function.");
    return 0;
}
bool TSASModule::OnTicketPayIn(unsigned int credits, unsigned int kind, unsigned int* before, unsigned int* after) {
    if (terminal_.ticketPayIn)
        return terminal_.ticketPayIn(credits, kind, before, after);
    creditChange(credits, before, after);
    printf("TICKET PAY IN: %d \n", static_cast<int>(credits));
    return true;
}
bool TSASModule::OnTicketPayOut(unsigned int c, unsigned int r, unsigned int* before, unsigned int* after) {
    if (terminal_.ticketPayOut)
        return terminal_.ticketPayOut(c, r, before, after);
    creditChange(-(static_cast<long long>(c) + r), before, after);
    printf("TICKET PAY OUT: %d \n", static_cast<int>(c + r));
    return true;
}
// Without a terminal: the parts are paid as one and the records kept here.
bool TSASModule::OnTicketCashoutPayOut(const TTicketCashoutRow& asked, unsigned int* before, unsigned int* after) {
    if (terminal_.ticketCashoutPayOut)
        return terminal_.ticketCashoutPayOut(asked, before, after);
    if (!OnTicketPayOut(asked.cashable, asked.restricted, before, after))
        return false;
    std::lock_guard<TSASLock> lock(stateLock_);
    // The record keeps the asked amounts and marks both parts as paid in full.
    ownCashout_ = asked;
    ownCashout_.paidCashable = asked.cashable;
    ownCashout_.paidRestricted = asked.restricted;
    return true;
}
bool TSASModule::OnTicketPayBack(const TTicketBackRow& row, unsigned int credits, unsigned int kind,
                                 unsigned int* before, unsigned int* after) {
    if (terminal_.ticketPayBack)
        return terminal_.ticketPayBack(row, credits, kind, before, after);
    if (!OnTicketPayIn(credits, kind, before, after))
        return false;
    std::lock_guard<TSASLock> lock(stateLock_);
    // The own back row is kept only after the pay-in succeeded.
    ownBack_ = row;
    return true;
}
bool TSASModule::OnTicketCashoutRecords(TTicketCashoutRow* out, TTicketBackRow* back) {
    if (terminal_.ticketCashoutRecords)
        return terminal_.ticketCashoutRecords(out, back);
    std::lock_guard<TSASLock> lock(stateLock_);
    *out = ownCashout_;
    *back = ownBack_;
    return true;
}
void TSASModule::OnAttendantLock(const std::string& text) {
    if (terminal_.attendantLock)
        return terminal_.attendantLock(text);
    WriteLog(1024, 0, "Attendant lock (%s) - overload this virtual function.", text.c_str());
    OnPlaystationLockRequest();
}
bool TSASModule::OnPrintTicket(TTicketData* data, TString* result) {
    if (terminal_.printTicket)
        return terminal_.printTicket(data, result);
    if (result)
        result->SetValue("OK");
    printf("PRINT TICKET (record printed by the terminal)\n");
    return true;
}
int TSASModule::OnTicketBufferFull() {
    if (terminal_.ticketBufferFull)
        return terminal_.ticketBufferFull();
    WriteLog(1024, 0, "Ticket buffer full - TILT TILT TILT - overload this virtual function.");
    return 0;
}
// The default sets state 3 itself, so acceptorWait(3) finds it on its first reading.
bool TSASModule::OnTicket_BA_ReturnRequest() {
    if (terminal_.ticketReturn)
        return terminal_.ticketReturn();
    WriteLog(1024, 0, "Return Ticket - overload this virtual function.");
    SetTicketWaitingInBA(3);
    return false;
}
// The default sets state 2 itself, which ends acceptorWait(2) at once.
bool TSASModule::OnTicket_BA_StackRequest() {
    if (terminal_.ticketStack)
        return terminal_.ticketStack();
    WriteLog(1024, 0, "Stack Ticket - overload this virtual function.");
    SetTicketWaitingInBA(2);
    return false;
}
void TSASModule::OnAFTHostWinCashoutFailed(unsigned int credits) {
    if (terminal_.hostWinCashoutFailed)
        return terminal_.hostWinCashoutFailed(credits);
    printf("Partial transfer to HOST FAILED! Amount not transfered is %d credits. Please go into Handpay mode!!!",
           static_cast<int>(credits));
}

// ---- exceptions ----

void TSASModule::SASExceptionAdd(unsigned char code, TString data) {
    // With no channel, the exception is dropped.
    if (channel_)
        channel_->exceptions.AddException(code, data, 0);
}

void TSASModule::SASRemovePriorityException(unsigned char code) {
    if (channel_)
        channel_->exceptions.RemovePriorityExc(code);
}

// The folder comes from the OldGamesDir parameter. Without an application the folder is empty and
// the path becomes "/" plus the name.
std::string TSASModule::StateFilePath(const char* name, std::string* folder) {
    std::string dir;
    if (velmo::pApp)
        dir = velmo::pApp->GetParam(std::string(), std::string("OldGamesDir"), false)->AsString();
    if (folder)
        *folder = dir;
    return dir + "/" + name;
}

std::string TSASModule::queueFilePath(std::string* folder) {
    return StateFilePath("SAS_exceptions.db", folder);
}

// Returns -1 for no data, -2 when the copy cannot be made, written, synced, closed or renamed over
// the file (the copy is then removed), and 0 when the new queue is in place.
int TSASModule::ExceptionsStore(const char* data, unsigned short n) {
    if (!data || n == 0)
        return -1;
    std::string folder;
    const std::string path = queueFilePath(&folder), copy = path + ".new";
    // The queue goes to a copy, on the disk before it takes the file's
    // place: a stop at any moment leaves the old queue or the new one whole.
    const int file = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file == -1) {
        printf("Can not create/access '%s/SAS_exceptions.db'\n", folder.c_str());
        return -2;
    }
    size_t written = 0;
    // Short writes continue from where they stopped and EINTR retries; a write of 0 bytes or any
    // other error ends the loop, and written then falls short of n.
    while (written < n) {
        const ssize_t w = ::write(file, data + written, n - written);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        written += static_cast<size_t>(w);
    }
    bool ok = written == n && ::fsync(file) == 0;
    // The file is closed even when the write or the sync failed; ok stays true only if all three
    // succeeded.
    ok = ::close(file) == 0 && ok;
    if (!ok || ::rename(copy.c_str(), path.c_str()) != 0) {
        ::unlink(copy.c_str());
        printf("Can not create/access '%s/SAS_exceptions.db'\n", folder.c_str());
        return -2;
    }
    return 0;
}

// A file shorter than n is padded with zeros. A missing file yields n zero bytes, which are also
// written out so that the file exists from then on. Both cases return 0.
int TSASModule::ExceptionsLoad(char* buffer, unsigned short n) {
    if (!buffer || n == 0)
        return -1;
    std::string folder;
    std::string path = queueFilePath(&folder);
    // Read on every get of the queue (a general poll): one open, the reads
    // and a close, without a stream buffer.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file != -1) {
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(file, buffer + got, n - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        ::close(file);
        memset(buffer + got, 0, n - got);
        return 0;
    }
    memset(buffer, 0, n);
    if (ExceptionsStore(buffer, n) == 0)
        WriteLog(1024, 0, "%s/SAS_exceptions.db was created", folder.c_str());
    return 0;
}

// ---- meters ----

int TSASModule::MeterCacheSet(unsigned short id, unsigned long long value) {
    // Sets the cached value only: no terminal callback, and no gate.
    if (id >= kMeterCount)
        return -1;
    std::lock_guard<TSASLock> lock(meterLock_);
    meters_[id] = value;
    return 1;
}

int TSASModule::MeterAdd(unsigned short id, unsigned long long count) {
    if (id >= kMeterCount)
        return -1;
    {
        std::lock_guard<TSASLock> lock(meterLock_);
        unsigned long long old = meters_[id];
        unsigned long long sum = old + count;
        // A sum that wraps, or that does not grow (count 0), returns -2 and leaves the meter
        // unchanged. For example, old = 2^64 − 10 and count 20 wrap to 9, which is ≤ old.
        if (sum <= old || sum < count)
            return -2;
        meters_[id] = sum;
    }
    // The callback runs after meterLock_ is released, so meter readers are not blocked while this
    // thread waits at the gate.
    if (!failed_ && loaded_)
        rendezvous([&] { return OnMeterAdd(id, count); });
    return 0;
}

int TSASModule::MeterReset(unsigned short id) {
    if (id >= kMeterCount)
        return -1;
    {
        std::lock_guard<TSASLock> lock(meterLock_);
        meters_[id] = 0;
    }
    if (!failed_ && loaded_)
        rendezvous([&] { return OnMeterReset(id); });
    return 0;
}

// Returns -1 for an id out of range or a null out pointer, and 0 once the value is filled.
int TSASModule::MeterGet(unsigned short id, unsigned long long* value) {
    if (id >= kMeterCount || !value)
        return -1;
    std::lock_guard<TSASLock> lock(meterLock_);
    *value = meters_[id];
    return 0;
}

// The text is the value's decimal form, as TString::SetValue makes it.
int TSASModule::MeterGet(unsigned short id, TString* text) {
    unsigned long long v = 0;
    if (!text || MeterGet(id, &v) != 0)
        return -1;
    return text->SetValue(v) ? 0 : -1;
}

// Compares the meter's text form with the given text; a meter id out of range compares as unequal.
bool TSASModule::MeterEqual(unsigned short id, TString text) {
    TString mine;
    if (MeterGet(id, &mine) != 0)
        return false;
    return mine.Compare(text.c_str()) == 0;
}

// ---- settings ----

#define SAS_LOCKED(expr)                            \
    do {                                            \
        std::lock_guard<TSASLock> lock(stateLock_); \
        expr;                                       \
    } while (0)

void TSASModule::HandPayCreditsSet(unsigned int v) {
    // SAS_LOCKED runs its statement under stateLock_; a return inside it leaves the lock only when
    // the guard goes out of scope.
    SAS_LOCKED(handPayCredits_ = v);
}
unsigned int TSASModule::HandPayCreditsGet() {
    SAS_LOCKED(return handPayCredits_);
}
void TSASModule::LastAcceptedBillValueSet(unsigned int v) {
    SAS_LOCKED(lastBill_ = v);
}
unsigned int TSASModule::LastAcceptedBillValueGet() {
    SAS_LOCKED(return lastBill_);
}
void TSASModule::CurrencyCountryCodeSet(int v) {
    SAS_LOCKED(currencyCountry_ = v);
}
int TSASModule::CurrencyCountryCodeGet() {
    SAS_LOCKED(return currencyCountry_);
}
// A null text stores an empty string; a longer text is cut to fit serial_.
void TSASModule::MachineSerialNumberSet(const char* text) {
    SAS_LOCKED(snprintf(serial_, sizeof serial_, "%s", text ? text : ""));
}
// The caller's buffer must hold the serial plus its terminator, which is at most the size of
// serial_.
void TSASModule::MachineSerialNumberGet(char* out) {
    if (out)
        SAS_LOCKED(memcpy(out, serial_, strlen(serial_) + 1));
}
void TSASModule::BaseDenomiCodeSet(unsigned char v) {
    SAS_LOCKED(baseDenomi_ = v);
}
unsigned char TSASModule::BaseDenomiCodeGet() {
    SAS_LOCKED(return baseDenomi_);
}
void TSASModule::CurrentDenomiCodeSet(unsigned char v) {
    SAS_LOCKED(currentDenomi_ = v);
}
unsigned char TSASModule::CurrentDenomiCodeGet() {
    SAS_LOCKED(return currentDenomi_);
}
// Takes 1 to 20 codes and ends the list with a 0 after the last one. A zero code inside the list
// ends it early for EnabledDenomiGet.
void TSASModule::EnabledDenomiSet(const unsigned char* codes, unsigned long n) {
    if (!codes || n == 0 || n > 20)
        return;
    std::lock_guard<TSASLock> lock(stateLock_);
    memcpy(enabledDenomi_, codes, n);
    enabledDenomi_[n] = 0;
}
// Copies codes up to the first 0, or at most 20, and returns how many; out is not terminated.
int TSASModule::EnabledDenomiGet(unsigned char* out) {
    if (!out)
        return -1;
    std::lock_guard<TSASLock> lock(stateLock_);
    int n = 0;
    while (n < 20 && enabledDenomi_[n]) {
        out[n] = enabledDenomi_[n];
        n++;
    }
    return n;
}
void TSASModule::MaxBetOnStraightupSet(unsigned int v) {
    SAS_LOCKED(maxBetStraight_ = v);
}
unsigned int TSASModule::MaxBetOnStraightupGet() {
    SAS_LOCKED(return maxBetStraight_);
}
void TSASModule::TheoreticalPaybackSet(unsigned int v) {
    SAS_LOCKED(payback_ = v);
}
unsigned int TSASModule::TheoreticalPaybackGet() {
    SAS_LOCKED(return payback_);
}
int TSASModule::BaseAccountUnitSet(unsigned int v) {
    SAS_LOCKED(baseAccountUnit_ = v);
    return 1;
}
int TSASModule::BaseAccountUnitGet(unsigned int* out) {
    if (out)
        SAS_LOCKED(*out = baseAccountUnit_);
    return 1;
}
int TSASModule::SetCurrentBetValue(unsigned int v) {
    SAS_LOCKED(currentBet_ = v);
    return 1;
}
unsigned int TSASModule::GetCurrentBetValue() {
    SAS_LOCKED(return currentBet_);
}
void TSASModule::AFTCashoutCreditsSet(unsigned int v) {
    SAS_LOCKED(aftCashout_ = v);
}
unsigned int TSASModule::AFTCashoutCreditsGet() {
    SAS_LOCKED(return aftCashout_);
}
void TSASModule::TICKETCashoutCreditsSet(unsigned int v) {
    SAS_LOCKED(ticketCashout_ = v);
}
unsigned int TSASModule::TICKETCashoutCreditsGet() {
    SAS_LOCKED(return ticketCashout_);
}
// Reads and clears under one lock, so two takers can never both get the same credits.
unsigned int TSASModule::TICKETCashoutCreditsTake() {
    SAS_LOCKED(const unsigned int v = ticketCashout_; ticketCashout_ = 0; return v);
}
bool TSASModule::IsAFTLock() {
    SAS_LOCKED(return aftLock_);
}
// States 2 and 3 are final results and are cleared when read unless keep is set; state 1, still
// waiting, stays.
int TSASModule::IsTicketWaitingInBA(bool keep) {
    std::lock_guard<TSASLock> lock(stateLock_);
    int s = acceptorTicket_;
    if (!keep && (s == 2 || s == 3))
        acceptorTicket_ = 0;
    return s;
}
void TSASModule::SetTicketWaitingInBA(int state) {
    SAS_LOCKED(acceptorTicket_ = state);
}

// ---- channel state ----

int TSASModule::ChannelStateGet(const char** text) {
    // The value both indexes kTexts and is returned; only 2 to 5 come out of this function.
    int state;
    if (!channel_)
        state = 2;
    else if (!channel_->link.IsOpen())
        state = 3;
    else if (channel_->link.linkUp.load() == 0)
        state = 4;
    else
        state = 5;
    static const char* const kTexts[] = {
        "", "undefined", "not loaded", "error on open serial port", "communication lost", "communication ok"};
    if (text)
        *text = kTexts[state];
    return state;
}

bool TSASModule::IsLinkDown() {
    return channel_ ? channel_->IsLinkDown() != 0 : false;
}

void TSASModule::setRXTXLog(bool on) {
    SAS_setRXTXLog(on);
}

// ---- parameters ----

// Rows the ticketing makes itself on first use (the validation records, the
// record last sent to the printer): one missing is a fresh terminal, not a
// fault, and the caller makes it.
static bool MadeOnFirstUse(const char* name) {
    return strncmp(name, "VALIDATION_RECORD_", 18) == 0 || strcmp(name, "PRINTED_TICKET_RECORD") == 0;
}

bool TSASModule::ParamGet(TString name, TString* value) {
    if (!velmo::pApp)
        return false;
    std::string text;
    if (!params_.Read(name.c_str(), &text, readCopyOnly())) {
        if (!MadeOnFirstUse(name.c_str()))
            WriteLog(1029, 0, "SAS WARNING: PARAM %s does not exist", name.c_str());
        return false;
    }
    if (value)
        value->SetValue(text.c_str());
    return true;
}

// The text becomes a number through TAppParam::AsInteger, then is cast to unsigned int.
bool TSASModule::ParamGet(TString name, unsigned int* value) {
    if (!velmo::pApp)
        return false;
    std::string text;
    if (!params_.Read(name.c_str(), &text, readCopyOnly())) {
        WriteLog(1029, 0, "SAS WARNING PARAM %s does not exist", name.c_str());
        return false;
    }
    if (value) {
        velmo::TAppParam number;
        number.SetValue(text);
        *value = static_cast<unsigned int>(number.AsInteger());
    }
    return true;
}

// Always true. The last argument tells the parameter copy whether the write comes from the
// protocol thread.
bool TSASModule::ParamSet(TString name, TString value, bool persistent, bool quiet) {
    if (velmo::pApp)
        params_.Write(name.c_str(), value.c_str(), persistent, quiet, OnAnswerThread());
    return true;
}

// In a running module the write and StoreQueued run at the gate, with the main thread parked.
// Otherwise the write is made directly and nothing is stored.
bool TSASModule::ParamStore(TString name, TString value) {
    if (!velmo::pApp)
        return false;
    if (failed_ || !loaded_)
        return ParamSet(name, value, true, true);
    return rendezvous([&] {
        if (!ParamSet(name, value, true, true))
            return false;
        velmo::pApp->StoreQueued();
        return true;
    });
}

// Runs f under the gate when the module is running, and directly otherwise.
bool TSASModule::InGate(const std::function<bool()>& f) {
    if (failed_ || !loaded_)
        return f();
    return rendezvous([&] { return f(); });
}

// Three ways to read. From the copy only, a value counts as Found only when its text is non-empty;
// with ask, the application reads it; otherwise the stored value is read.
velmo::TParamRead TSASModule::ParamRead(const TString& name, TString* value, bool ask) {
    if (!velmo::pApp)
        return velmo::TParamRead::Failed;
    std::string text;
    velmo::TParamRead read;
    if (readCopyOnly())
        read = params_.Read(name.c_str(), &text, true) && !text.empty() ? velmo::TParamRead::Found
                                                                          : velmo::TParamRead::Failed;
    else if (ask)
        read = velmo::pApp->ReadParam(std::string(), name.c_str(), &text);
    else
        read = params_.ReadStored(name.c_str(), &text);
    if (read == velmo::TParamRead::Found && value)
        value->SetValue(text.c_str());
    return read;
}

// A missing parameter compares as empty text, so comparing it with "" is true.
bool TSASModule::ParamEqual(TString name, TString value) {
    std::string text;
    if (velmo::pApp && !params_.Read(name.c_str(), &text, readCopyOnly()))
        text.clear();
    return text == value.c_str();
}

velmo::TParamMan* TSASModule::parameterManager() {
    return velmo::pApp;
}

bool TSASModule::onLeftThread() const {
    std::lock_guard<std::mutex> lock(leftLock_);
    return std::find(leftThreads_.begin(), leftThreads_.end(), std::this_thread::get_id()) != leftThreads_.end();
}

bool TSASModule::OnAnswerThread() const {
    return channel_ && channel_->OnProtocolThread();
}

// ---- clock ----

void TSASModule::GetTime(TString* date, TString* time) {
    // Local time, with the date as month, day and four-digit year and the time as hours, minutes
    // and seconds, each field zero-padded.
    time_t now = velmo::Now();
    struct tm t;
    localtime_r(&now, &t);
    if (date)
        date->Format("%02d%02d%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    if (time)
        time->Format("%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

namespace {
// Reads exactly count characters starting at pos; any character that is not a digit gives false,
// and out is then left unchanged.
bool readDigits(const char* text, int pos, int count, int* out) {
    int v = 0;
    for (int i = 0; i < count; i++) {
        char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}
}  // namespace

// The date is checked as month, day and four-digit year, the time as hours, minutes and seconds,
// each at a fixed width and within its range, before any conversion.
int TSASModule::SetTime(TString date, TString time) {
    int mon, day, year, hour, min, sec;
    const char* d = date.c_str();
    const char* t = time.c_str();
    if (date.Length != 8 || time.Length != 6 || !readDigits(d, 0, 2, &mon) || !readDigits(d, 2, 2, &day) ||
        !readDigits(d, 4, 4, &year) || !readDigits(t, 0, 2, &hour) || !readDigits(t, 2, 2, &min) ||
        !readDigits(t, 4, 2, &sec) || mon < 1 || mon > 12 || day < 1 || day > 31 || year < 1970 || year > 2099 ||
        hour > 23 || min > 59 || sec > 59) {
        WriteLog(1029, 0, "SAS: clock not set, date %s time %s out of range", d, t);
        return 0;
    }
    // The host's time is local time, as /bin/date reads its argument; the
    // setting refuses what the start-up clock would refuse.
    struct tm when = {};
    when.tm_year = year - 1900;
    when.tm_mon = mon - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = min;
    when.tm_sec = sec;
    // -1 lets mktime decide whether daylight saving time applies at the given local time.
    when.tm_isdst = -1;
    const long unixTime = static_cast<long>(mktime(&when));
    if (!velmo::IsSaneClockTime(unixTime)) {
        WriteLog(1029, 0, "SAS: clock not set, date %s time %s out of range", d, t);
        return 0;
    }
    char arg[32];
    // The argument is month, day, hour, minute, year, a dot, then seconds.
    snprintf(arg, sizeof arg, "%02d%02d%02d%02d%04d.%02d", mon, day, hour, min, year, sec);
    const int rc = velmo::SetSystemClock(unixTime, arg, false);
    WriteLog(1024, 0, "SAS:TIME SET %s %s", d, t);
    // The setting is logged even when the clock call did not succeed; 1 only when SetSystemClock
    // returned 1.
    return rc == 1 ? 1 : 0;
}

// Each call queues one date and time pair and one request. Each run of the request takes the
// oldest pair, so the settings are made in the order they came.
void TSASModule::RequestSetTime(const char* date, const char* time) {
    {
        std::lock_guard<TSASLock> lock(stateLock_);
        pendingClock_.emplace_back(date ? date : "", time ? time : "");
    }
    queueRequest(&TSASModule::runPendingClock);
}

void TSASModule::runPendingClock() {
    std::pair<std::string, std::string> request;
    {
        std::lock_guard<TSASLock> lock(stateLock_);
        if (pendingClock_.empty())
            return;
        request = pendingClock_.front();
        pendingClock_.pop_front();
    }
    SetTime(TString(request.first.c_str()), TString(request.second.c_str()));
}

// ---- text helpers ----

TString TSASModule::FormatToCurrency(unsigned long long cents, bool withCurrency) {
    // Two decimals of cents/100 (12345 becomes "123.45"). With withCurrency a space and the
    // BILL_CURRENCY text follow, and the space is added even when that text is empty.
    TString out;
    out.Format("%0.2f", static_cast<double>(cents) / 100.0);
    if (withCurrency) {
        std::string cur;
        if (velmo::pApp) {
            velmo::TAppParam* p = velmo::pApp->GetParam(std::string(), std::string("BILL_CURRENCY"), false);
            if (!velmo::pApp->IsVoid(p))
                cur = p->AsString();
        }
        out.Append(' ');
        out.Append(cur.c_str());
    }
    return out;
}

TString TSASModule::TicketFormatDate(TString date) {
    TString out;
    // The first two fields swap: month-day-year text becomes day/month/year, so "03152020" gives
    // "15/03/2020".
    TString a = date.Mid(2, 2), b = date.Mid(0, 2), c = date.Mid(4, 4);
    out.Format("%s/%s/%s", a.c_str(), b.c_str(), c.c_str());
    return out;
}

int TSASModule::AmountToWords(unsigned int cents, TString* out) {
    static const struct {
        const char* code;
        const char* word;
    } kWords[] = {{"EUR", "EURO"},  {"USD", "DOLLARS"}, {"CSD", "DINARA"}, {"GPB", "POUNDS"},
                  {"RUR", "RUBLE"}, {"RON", "LEI"},     {"BAM", "MARKA"},  {"AUD", "DOLLARS"},
                  {"HRK", "KUNA"},  {" $ ", "PESOS"},   {"ALL", "LEKE"}};
    // The whole units and the leftover cents are each turned into words; 1250 cents turns "12" and
    // "50" into text.
    std::string whole = MyUtils::NumberToText(std::to_string(cents / 100));
    std::string part = MyUtils::NumberToText(std::to_string(cents % 100));
    std::string cur;
    if (velmo::pApp) {
        velmo::TAppParam* p = velmo::pApp->GetParam(std::string(), std::string("BILL_CURRENCY"), false);
        if (!velmo::pApp->IsVoid(p))
            cur = p->AsString();
    }
    // A code with no entry in kWords is used as it stands; an empty text for the cents gives "NO
    // ".
    std::string word = cur;
    for (const auto& w : kWords)
        if (cur == w.code)
            word = w.word;
    std::string text = whole + word + " AND " + (part.empty() ? "NO " : part) + "CENTS";
    if (out)
        out->SetSafe(text.c_str());
    return 1;
}

int TSASModule::DenomiToSASCode(double v) {
    static const struct {
        long k;
        int code;
    } kTable[] = {{5, 31},       {10, 30},      {20, 29},      {25, 28},       {50, 27},       {100, 1},
                  {200, 23},     {300, 24},     {500, 2},      {1000, 3},      {1500, 25},     {2000, 11},
                  {2500, 4},     {4000, 26},    {5000, 5},     {10000, 6},     {20000, 12},    {25000, 13},
                  {50000, 7},    {100000, 8},   {200000, 9},   {250000, 14},   {500000, 15},   {1000000, 10},
                  {2000000, 16}, {2500000, 17}, {5000000, 18}, {10000000, 19}, {20000000, 20}, {25000000, 21},
                  {50000000, 22}};
    // The value is scaled by 10000 and rounded, so floating error cannot miss a row. For example,
    // 0.25 gives 2500, which maps to 4; a value with no row gives 0.
    long k = std::lround(v * 10000.0);
    for (const auto& row : kTable)
        if (row.k == k)
            return row.code;
    return 0;
}

// ---- sound and messages ----

void TSASModule::PlaySound(TString name) {
    // Like the other two below, this uses the terminal's callback when it is set and otherwise
    // only prints.
    if (terminal_.playSound)
        return terminal_.playSound(name.c_str());
    printf("PLAY SOUND: %s \n", name.c_str());
}
void TSASModule::ShowMessage(TString text, int value) {
    if (terminal_.showMessage)
        return terminal_.showMessage(text.c_str(), value);
    printf("SHOW MESSAGE: %s \n", text.c_str());
}
void TSASModule::HideMessage() {
    if (terminal_.hideMessage)
        return terminal_.hideMessage();
    printf("HIDE MESSAGE \n");
}
