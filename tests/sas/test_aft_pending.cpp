// The pending-transfer journal across starts: a station on the stand-in
// database and its SAS bridge on a pseudo-terminal polled by the host
// simulator, stopped and started again as a new process is (a new station
// and bridge; the database's AFT rows and the state folder carried over, a
// default used for a row not read never stored).  A transfer is paid once:
// a journal that cannot be written refuses it, an answer that never left
// removes its journal, so does a transfer that ended once its records are
// stored, a journal naming a transfer of the history (the
// newest or an older one) is removed at the start, one whose history entry
// cannot be read is kept and decides nothing, and a damaged one is moved
// aside.  After each start the books, the meters, the history and what the
// host reads are checked.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AftHost.h"
#include "MoneyStation.h"
#include "SASHost.h"
#include "framework/Seams.h"
#include "sas/SASAft.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/bridge/SystemDevices.h"
#include "sim/devices/Pty.h"

using namespace moneytest;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& path) {
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

bool WriteFile(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The station's books: its balance (meters 10 and 11, credits of a cent),
// its AFT money (kinds 1003 and 1004, in less out) and the bridge's meter
// of the cashable cents moved to the machine.
struct Books {
    long balance = 0, aft = 0;
    unsigned long long toMachine = 0;
    bool operator==(const Books& o) const { return balance == o.balance && aft == o.aft && toMachine == o.toMachine; }
};

std::ostream& operator<<(std::ostream& os, const Books& b) {
    return os << "balance " << b.balance << ", AFT money " << b.aft << ", meter to the machine " << b.toMachine;
}

// One station's runs on one line: Start and Stop as a process's start and
// stop; the host's end of the line stays.
const char* const kTaken = "taken from the pending-transfer journal";
const char* const kCarriedOut = "answered pending before this start, is carried out now";

struct AftRuns {
    simdev::TPty line;
    sashost::THost host{line.Master()};
    sashost::TAftHost aft;
    std::string ip, dir, journal;
    std::map<std::string, std::string> rows;  // the database's AFT rows between runs
    std::unique_ptr<Station> s;
    std::unique_ptr<rttest::StubModule> money;
    TlyraSAS* sas = nullptr;

    explicit AftRuns(std::string address) : ip(std::move(address)) {
        char tmpl[] = "/tmp/sasaftpendingXXXXXX";
        if (mkdtemp(tmpl))
            dir = tmpl;
        journal = dir + "/AFT_pending.db";
    }
    ~AftRuns() {
        Stop();
        RemoveTree(dir);
    }
    AftRuns(const AftRuns&) = delete;
    AftRuns& operator=(const AftRuns&) = delete;

    // When the reads of the rows named fail in a run: from its start (the
    // bridge's load reads them first), or from the bridge's opening on,
    // once the load has read them (the database falls silent or refuses
    // them between the two).
    enum TFailFrom { FromTheStart, FromTheOpening };

    // A start: the station loaded, its bridge opened on the line (the
    // pending journal's decision is taken there), the link up.  The reads
    // of the rows named in readFails get no answer in this run, from `from`.
    ::testing::AssertionResult Start(std::set<std::string> readFails = {}, TFailFrom from = FromTheStart) {
        const int loaded = Load(readFails, from);
        if (loaded == -100)
            return ::testing::AssertionFailure() << "no folder or no line, or the station did not start";
        if (loaded != 0)
            return ::testing::AssertionFailure() << "the bridge did not load: " << loaded;
        if (from == FromTheOpening)
            s->app.readFails = std::move(readFails);
        sas->Open();
        bool up = false;
        AsHost([&] {
            for (int i = 0; i < 200 && !up; i++) {
                host.Sync();
                up = aft.Status(host, 1).ok;
            }
        });
        if (!up)
            return ::testing::AssertionFailure() << "the link did not come up";
        return ::testing::AssertionSuccess();
    }
    // A start whose bridge is not loaded: its load's answer (the station
    // stays started, without the bridge).
    int StartNotLoaded(std::set<std::string> readFails) {
        const int loaded = Load(std::move(readFails), FromTheStart);
        if (s)
            s->app.TLogManager::Poll();  // its lines written out
        return loaded;
    }

    // The stop: the bridge closed; what the run stored stays as the
    // database's rows (a row whose read failed kept as it was).
    void Stop() {
        if (!sas) {
            money.reset();
            s.reset();
            return;
        }
        sas->Close();
        std::vector<std::pair<std::string, std::string>> all;
        s->app.CopyValues(&all);
        for (const auto& kv : all) {
            if (kv.first.rfind("AFT_", 0) != 0 || s->app.readFails.count(kv.first))
                continue;
            TString v;
            if (sas->ParamGet(TString(kv.first.c_str()), &v))
                rows[kv.first] = v.c_str();
        }
        sas->Destroy();
        sas = nullptr;
        money.reset();
        s.reset();
    }

    // The station started and the bridge loaded (not opened): the load's
    // answer; a bridge not loaded is destroyed as the system devices do.
    int Load(const std::set<std::string>& readFails, TFailFrom from) {
        Stop();
        if (dir.empty() || !line.Ok())
            return -100;
        s.reset(new Station(ip));
        for (const auto& kv : rows)
            s->app.values[kv.first] = kv.second;
        for (const auto& kv : std::vector<std::pair<const char*, std::string>>{
                 {"OldGamesDir", dir}, {"AFT_SUPPORTED", "1"}, {"AFT_INHOUSE_ENABLED", "1"}})
            s->app.values[kv.first] = kv.second;
        if (from == FromTheStart)
            s->app.readFails = readFails;
        // The connect is not what is tested: it may take what a loaded machine needs.
        s->db.ConnectTimeout = 120;
        if (!s->Start())
            return -100;
        money.reset(new rttest::StubModule);
        money->Init(&s->app, "MoneyAcceptor1", nullptr);
        sas = new TlyraSAS;
        TSASModuleConfig cfg{};
        snprintf(cfg.portName, sizeof cfg.portName, "%s", line.SlavePath().c_str());
        cfg.speed = 19200;
        cfg.address = 1;
        const int loaded = sas->Init(&s->app, "SAS1", &cfg);
        if (loaded != 0) {
            sas->Destroy();
            sas = nullptr;
        }
        return loaded;
    }

    // The main loop's turns until the condition holds or the limit passes.
    bool Turn(const std::function<bool()>& until, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            s->app.Poll();
            sas->Poll();
            if (until())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return until();
    }
    // f on a thread of its own as the host, while the main loop turns.
    void AsHost(const std::function<void()>& f) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            f();
            done = true;
        });
        Turn([&] { return done.load(); }, 600s);
        t.join();
    }

    // A transfer sent as a host does: an answer lost on the line is
    // followed by interrogations, and the request is sent again only when
    // the newest record is not this transfer.
    sashost::TAftRecord Send(const sashost::TAftTransfer& t) {
        sashost::TAftRecord r;
        AsHost([&] {
            for (int i = 0; i < 20 && !r.ok; i++) {
                host.Sync();
                r = aft.Transfer(host, 1, t);
                for (int j = 0; j < 40 && !r.ok; j++) {
                    const sashost::TAftRecord q = aft.Interrogate(host, 1);
                    if (q.ok && q.id == t.id)
                        r = q;
                    else if (q.ok)
                        break;
                }
            }
        });
        return r;
    }
    // The newest record the host reads (the transfer in progress first),
    // once its status is final.
    sashost::TAftRecord Newest() {
        sashost::TAftRecord r;
        AsHost([&] {
            host.Sync();
            for (int i = 0; i < 40 && !r.ok; i++)
                r = aft.Interrogate(host, 1);
            if (r.ok && r.status == 0x40)
                r = aft.WaitFinal(host, 1, r.id, 60);
        });
        return r;
    }
    // A transfer to the machine, answered pending and read final.
    ::testing::AssertionResult PayIn(const std::string& id, uint64_t cents) {
        const sashost::TAftRecord r = Send(Transfer(id, cents));
        if (!r.ok || (r.status != 0x40 && r.status != 0x00))
            return ::testing::AssertionFailure() << id << ": answered " << (r.ok ? int(r.status) : -1);
        sashost::TAftRecord last;
        AsHost([&] { last = aft.WaitFinal(host, 1, id, 60); });
        if (!last.ok || last.status != 0x00 || last.cashable != cents)
            return ::testing::AssertionFailure() << id << ": final status " << int(last.status);
        return ::testing::AssertionSuccess();
    }
    static sashost::TAftTransfer Transfer(const std::string& id, uint64_t cents) {
        sashost::TAftTransfer t;
        t.type = 0x00;
        t.cashable = cents;
        t.asset = 1;
        t.id = id;
        return t;
    }

    // The station's balance and AFT money as the database holds them.
    std::pair<long, long> DatabaseBooks() {
        const Books b = Read();
        return {b.balance, b.aft};
    }
    Books Read() {
        Books b;
        const std::string q = rttest::SqlQuote(ip);
        b.balance =
            std::atol(s->Scalar("select coalesce(sum(COUNTER_VALUE), 0) from DIGITAL_COUNTERS where CLIENT_IP = " + q +
                                " and COUNTER_INDEX in (10, 11);")
                          .c_str());
        b.aft = std::atol(s->Scalar("select coalesce(sum(case when MON_OPERATION_TYPE = 'IN' then MON_CREDIT_VALUE "
                                    "else -MON_CREDIT_VALUE end), 0) from MONETARY where CLIENT_IP = " +
                                    q + " and MON_C_ID in (1003, 1004) and CONFIRMED = 1;")
                              .c_str());
        if (sas)
            sas->MeterGet(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, &b.toMachine);
        return b;
    }
    // How many entries of the AFT history hold the transfer.
    int InHistory(const std::string& id) {
        int n = 0;
        for (int e = 1; e <= kAftHistorySize; e++) {
            TString text;
            TSASAftTransaction r;
            if (sas->ParamGet(TString(("AFT_HISTORY_" + std::to_string(e)).c_str()), &text) && text.Length > 0 &&
                r.FromStr(text) && id == r.TransactionID.c_str())
                n++;
        }
        return n;
    }
    // The journal a transfer of the history had while it was pending (as a
    // copy kept from then would hold it); empty when no entry holds it.
    std::string JournalOf(const std::string& id) {
        for (int e = 1; e <= kAftHistorySize; e++) {
            TString text;
            TSASAftTransaction r;
            if (sas->ParamGet(TString(("AFT_HISTORY_" + std::to_string(e)).c_str()), &text) && text.Length > 0 &&
                r.FromStr(text) && id == r.TransactionID.c_str()) {
                r.TransferStatus = AFT_PENDING;
                TString pending;
                r.ToStr(&pending);
                return TSASAft::PendingJournalText(pending);
            }
        }
        return "";
    }
    // A transfer that ended leaves no journal once its records are stored.
    bool JournalGone() {
        return Turn([&] { return !Exists(journal); }, 60s);
    }
    // Lines of this run's log holding the text.
    // A start that took and carried out nothing from a journal: the host
    // reads the transfer `newestId` finished and the books are `books`.
    void ExpectNothingTaken(const std::string& newestId, const Books& books) {
        EXPECT_EQ(Lines(kTaken), 0u);
        EXPECT_EQ(Lines(kCarriedOut), 0u);
        const sashost::TAftRecord newest = Newest();
        EXPECT_TRUE(newest.ok);
        EXPECT_EQ(newest.id, newestId);
        EXPECT_EQ(newest.status, 0x00);
        EXPECT_EQ(Read(), books);
    }
    size_t Lines(const std::string& part) { return s->app.Lines(part).size(); }
    unsigned long JournalWrites() {
        TSASChannel* ch = sas->getChannelHND();
        return ch && ch->aft ? ch->aft->pendingWrites.load() : 0;
    }
};


}  // namespace

// A journal naming a transfer the history holds is that transfer's, left
// in place or put back from before later transfers (a restored disk, a
// file copied back): the start removes it and pays nothing.  While an
// entry of the history cannot be read nothing is decided and the journal
// stays for the next start.
TEST(AftPendingJournal, AJournalNamingAFinishedTransferIsRemovedAtTheStartAndNothingIsPaidAgain) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    AftRuns run("192.168.0.190");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.PayIn("J-1", 500));
    EXPECT_TRUE(run.JournalGone()) << "the journal of a transfer that ended";
    const std::string first = run.JournalOf("J-1");
    ASSERT_NE(std::string::npos, first.find("|J-1|")) << "the journal of the transfer: " << first;
    ASSERT_TRUE(run.PayIn("J-2", 1000));
    EXPECT_TRUE(run.JournalGone()) << "the journal of a transfer that ended";
    const std::string last = run.JournalOf("J-2");
    ASSERT_NE(std::string::npos, last.find("|J-2|"));
    const Books books = run.Read();
    EXPECT_EQ(books.balance, 1500);
    EXPECT_EQ(books.aft, 1500);
    EXPECT_EQ(books.toMachine, 1500u);

    // What a start is checked by: nothing taken or carried out, the books
    // and the history as they were (where the start read the history
    // whole), and the host reads J-2 finished.
    auto nothingPaid = [&](const char* when, bool historyRead = true) {
        SCOPED_TRACE(when);
        run.ExpectNothingTaken("J-2", books);
        if (historyRead) {
            EXPECT_EQ(run.InHistory("J-1"), 1);
            EXPECT_EQ(run.InHistory("J-2"), 1);
        }
    };

    // A new start with the journal put in place.
    auto startWith = [&](const std::string& journal) {
        run.Stop();
        if (!WriteFile(run.journal, journal))
            return ::testing::AssertionFailure() << "the journal could not be put in place";
        return run.Start();
    };

    // The journal of the last transfer, left by a stop that came before
    // its removal: it names the newest entry.
    ASSERT_TRUE(startWith(last));
    EXPECT_EQ(run.Lines("AFT: the pending-transfer journal names transfer J-2, which is finished (the AFT history's "
                        "entry 2): the journal is removed and nothing is carried out"),
              1u);
    EXPECT_FALSE(Exists(run.journal));
    nothingPaid("the journal names the newest entry");

    // A copy from before the last transfer put back: it names an older entry.
    ASSERT_TRUE(startWith(first));
    EXPECT_EQ(run.Lines("AFT: the pending-transfer journal names transfer J-1, which is finished (the AFT history's "
                        "entry 1)"),
              1u);
    EXPECT_FALSE(Exists(run.journal));
    nothingPaid("the journal names an older entry");

    // Put back again, with that entry not read at the start: the bridge is
    // not loaded (no empty entry in its place), the journal kept, nothing
    // decided or paid; removed at the next start that reads it.
    run.Stop();
    ASSERT_TRUE(WriteFile(run.journal, first));
    EXPECT_EQ(TlyraSAS::kRowsNotRead, run.StartNotLoaded({"AFT_HISTORY_1"}));
    EXPECT_EQ(run.Lines("SAS link not loaded: its rows could not be read (AFT_HISTORY_1: the database refused the "
                        "read or did not answer)."),
              1u);
    EXPECT_EQ(ReadFile(run.journal), first);
    EXPECT_EQ(run.Lines(kTaken), 0u);
    EXPECT_EQ(run.DatabaseBooks(), std::make_pair(books.balance, books.aft));
    run.Stop();
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(run.Lines("AFT: the pending-transfer journal names transfer J-1, which is finished"), 1u);
    EXPECT_FALSE(Exists(run.journal));
    nothingPaid("the entry read again");
}

// A journal that cannot be written (a folder in the place of its copy or of
// the journal itself) refuses the transfer with "unable now" (0x87): never
// pending, nothing moved then or at the next start; sent again once the
// journal can be written, it is carried out once.
TEST(AftPendingJournal, ATransferWhoseJournalCannotBeWrittenIsAnsweredUnableNow) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    const struct {
        const char* name;
        const char* blocked;  // the path made a folder
    } cases[] = {
        {"its copy cannot be made", ".new"},
        {"its copy cannot be renamed over it", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AftRuns run("192.168.0." + std::to_string(191 + n));
        const std::string id = "U-" + std::to_string(++n);
        ASSERT_TRUE(run.Start());
        const Books before = run.Read();
        const std::string blocked = run.journal + c.blocked;
        ASSERT_EQ(0, mkdir(blocked.c_str(), 0755));

        const sashost::TAftRecord r = run.Send(AftRuns::Transfer(id, 2500));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, 0x87) << "unable now, not pending";
        EXPECT_EQ(run.JournalWrites(), 0u);

        // The next start (the folder gone): nothing taken, nothing moved.
        run.Stop();
        ASSERT_EQ(0, rmdir(blocked.c_str()));
        ASSERT_TRUE(run.Start());
        EXPECT_EQ(run.Lines(kTaken), 0u);
        EXPECT_EQ(run.Lines(kCarriedOut), 0u);
        const sashost::TAftRecord newest = run.Newest();
        EXPECT_TRUE(newest.ok);
        EXPECT_NE(newest.id, id) << "status 0x" << std::hex << int(newest.status);
        EXPECT_EQ(run.Read(), before);
        EXPECT_EQ(run.InHistory(id), 0);

        // Sent again: carried out once.
        ASSERT_TRUE(run.PayIn(id, 2500));
        Books after = before;
        after.balance += 2500;
        after.aft += 2500;
        after.toMachine += 2500;
        EXPECT_EQ(run.Read(), after);
        EXPECT_EQ(run.InHistory(id), 1);
    }
}

// The pending answer not sent (too late, or its write failed): the host was
// told nothing, so the journal written for it goes, and the next start
// carries out nothing.
TEST(AftPendingJournal, APendingAnswerNotSentLeavesNoJournalForTheNextStart) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    // The clock jumps a second once the journal of the transfer is written
    // (a new file renamed into place): its answer is then too late.
    struct Jump {
        std::string journal;
        std::atomic<bool> armed{false};
        std::atomic<ino_t> before{0};
        std::atomic<uint32_t> offset{0};
    };
    auto jump = std::make_shared<Jump>();
    velmo::SetTickSource([jump] {
        if (jump->armed.load()) {
            struct stat st;
            if (stat(jump->journal.c_str(), &st) == 0 && st.st_ino != jump->before.load() &&
                jump->armed.exchange(false))
                jump->offset += 1000;
        }
        return SDL_GetTicks() + jump->offset.load();
    });
    struct Reset {
        ~Reset() { velmo::ResetTickSource(); }
    } reset;

    const struct {
        const char* name;
        bool late;  // else the line takes no byte: the answer's write fails
    } cases[] = {
        {"the answer too late", true},
        {"the answer's write failed", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AftRuns run("192.168.0." + std::to_string(193 + n));
        const std::string id = "N-" + std::to_string(++n);
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.PayIn("N-0", 700));
        const Books before = run.Read();
        const unsigned long writes = run.JournalWrites();

        // One request, no second try: the host gives up on it.
        const std::vector<uint8_t> data = sashost::AftTransferData(AftRuns::Transfer(id, 2500));
        if (c.late) {
            struct stat st;
            jump->journal = run.journal;
            jump->before = stat(run.journal.c_str(), &st) == 0 ? st.st_ino : 0;
            jump->armed = true;
            run.AsHost([&] {
                run.host.Sync();
                const sashost::TFrame f = run.host.LongPoll(0x01, 0x72, data, true);
                EXPECT_TRUE(f.answer.empty()) << "answered although late";
            });
            EXPECT_FALSE(jump->armed.load()) << "the journal was written";
        } else {
            // What the machine writes fills the line until the host reads:
            // the answer's bytes find no room.
            run.AsHost([&] { run.host.Sync(); });
            const int fd = open(run.line.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            // Full once a round (in blocks, then byte by byte, after the
            // kernel moved what it could to the host's side) takes nothing.
            // A sync poll each round keeps the link up meanwhile: a link
            // found down takes no long poll before a sync.
            const std::string fill(4096, '\x55');
            const uint8_t sync = 0x80;
            for (bool took = true; took;) {
                took = false;
                for (size_t size : {fill.size(), size_t(1)})
                    while (write(fd, fill.data(), size) > 0)
                        took = true;
                if (write(run.line.Master(), &sync, 1) != 1)
                    ADD_FAILURE() << "the sync poll";
                std::this_thread::sleep_for(50ms);
            }
            close(fd);

            std::vector<uint8_t> request = {0x01, 0x72};
            request.insert(request.end(), data.begin(), data.end());
            request = sashost::WithCrc(request);
            ASSERT_EQ(static_cast<ssize_t>(request.size()), write(run.line.Master(), request.data(), request.size()));
        }
        EXPECT_TRUE(run.Turn([&] { return run.JournalWrites() > writes; }, 60s)) << "the journal was written";
        // Gone once the answer was found not sent (the machine's next turns).
        EXPECT_TRUE(run.Turn([&] { return !Exists(run.journal); }, 10s)) << "the journal of an answer not sent";
        run.AsHost([&] {
            for (int i = 0; i < 100 && run.line.WaitInput(50); i++)
                run.host.Discard();
            run.host.Sync();
        });

        run.Stop();
        ASSERT_TRUE(run.Start());
        run.ExpectNothingTaken("N-0", before);
        EXPECT_EQ(run.InHistory(id), 0);
    }
}

// A damaged journal (its check does not hold) is moved aside and nothing is
// taken from it, though the transfer it names is none of the history's.
TEST(AftPendingJournal, ADamagedJournalIsMovedAsideAndNothingIsTaken) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    AftRuns run("192.168.0.195");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.PayIn("D-1", 900));
    const Books books = run.Read();
    // The journal as written: its header line and its record.
    const std::string written = run.JournalOf("D-1");
    const size_t eol = written.find('\n');
    ASSERT_NE(std::string::npos, eol) << written;
    const std::string head = written.substr(0, eol + 1);
    std::string record = written.substr(eol + 1);
    ASSERT_TRUE(!record.empty() && record.back() == '\n') << written;
    record.pop_back();
    // The record of another transfer, D-7: one byte changed.
    std::string other = record;
    const size_t at = other.find("|D-1|");
    ASSERT_NE(std::string::npos, at) << record;
    other[at + 3] = '7';
    auto check = [](const std::string& text) {
        uint32_t h = 2166136261u;
        for (unsigned char ch : text) {
            h ^= ch;
            h *= 16777619u;
        }
        char hex[16];
        snprintf(hex, sizeof hex, "%08x", h);
        return std::string(hex);
    };
    ASSERT_EQ(head, "AFTPENDING " + std::to_string(record.size()) + " " + check(record) + "\n")
        << "the header as the journal's reader takes it";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"one byte of the record changed", head + other + "\n"},
        // the check right for what the length takes in (the record and its line end)
        {"a wrong length",
         "AFTPENDING " + std::to_string(other.size() + 1) + " " + check(other + "\n") + "\n" + other + "\n"},
        {"a cut header", "AFTPENDING " + std::to_string(other.size()) + "\n" + other + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run.Stop();
        ASSERT_TRUE(WriteFile(run.journal, c.text));
        ASSERT_TRUE(run.Start());
        EXPECT_EQ(run.Lines("AFT: the pending-transfer journal is damaged; nothing is taken from it (kept as '" +
                            run.journal + ".unreadable')"),
                  1u);
        EXPECT_FALSE(Exists(run.journal));
        EXPECT_EQ(ReadFile(run.journal + ".unreadable"), c.text);
        run.ExpectNothingTaken("D-1", books);
        EXPECT_EQ(run.InHistory("D-7"), 0);
        ASSERT_EQ(0, unlink((run.journal + ".unreadable").c_str()));
    }
}

// A journal of a transfer the database never got, at a start that cannot
// read the transfer in progress (or the newest entry's number): a row not
// read is no empty row, so nothing is decided and the journal stays; the
// next start that reads them takes the transfer from it, and it is carried
// out once.
TEST(AftPendingJournal, AJournalIsKeptWhileTheTransferInProgressCannotBeRead) {
    ASSERT_TRUE(Db().Ok()) << Db().Error();
    const struct {
        const char* row;
        const char* ip;
        const char* id;  // as long as the finished transfer's id
    } cases[] = {
        {"AFT_CURRENT_TRANSACTION", "192.168.0.196", "C-2"},
        {"AFT_CURRENT", "192.168.0.197", "C-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        AftRuns run(c.ip);
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.PayIn("C-1", 700));
        const Books before = run.Read();
        // The journal of another transfer, answered pending and then cut off
        // by a kill before the database got it.
        std::string record = run.JournalOf("C-1");
        record = record.substr(record.find('\n') + 1);
        ASSERT_TRUE(!record.empty() && record.back() == '\n');
        record.pop_back();
        const size_t at = record.find("|C-1|");
        ASSERT_NE(std::string::npos, at) << record;
        record.replace(at + 1, 3, c.id);
        const std::string journal = TSASAft::PendingJournalText(TString(record.c_str()));

        run.Stop();
        ASSERT_TRUE(WriteFile(run.journal, journal));
        ASSERT_TRUE(run.Start({c.row}, AftRuns::FromTheOpening));
        EXPECT_EQ(run.Lines(std::string("AFT: transfer ") + c.id +
                            ", answered pending before the last stop: the database's AFT rows could not be read; its "
                            "journal is kept for the next start"),
                  1u);
        EXPECT_EQ(ReadFile(run.journal), journal);
        EXPECT_EQ(run.Lines(kTaken), 0u);
        EXPECT_EQ(run.Read(), before);

        run.Stop();
        ASSERT_TRUE(run.Start());
        EXPECT_EQ(run.Lines(kTaken), 1u);
        EXPECT_TRUE(run.Turn([&] { return run.InHistory(c.id) == 1; }, std::chrono::seconds(120)))
            << "carried out from the journal";
        Books after = before;
        after.balance += 700;
        after.aft += 700;
        after.toMachine += 700;
        EXPECT_TRUE(run.Turn([&] { return run.Read() == after; }, std::chrono::seconds(120)));
        EXPECT_EQ(run.Read(), after);
        EXPECT_EQ(run.InHistory(c.id), 1);
        EXPECT_EQ(run.InHistory("C-1"), 1);
    }
}
