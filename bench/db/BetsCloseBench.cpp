// Bets-close bookings on the loopback Firebird server (a fresh stand-in
// central database): two credit transfers and the saved layout in one
// transaction.
//   BM_BetsCloseBooking     one booking on a warm, long-lived connection;
//                           median and p99 over the repetitions
//   BM_OneWriteCommit       one credit transfer and its commit on the same
//                           connection: the server's synchronous commit;
//                           twenty of them one after another are the floor
//                           of twenty stations booking at once unless the
//                           server makes their commits together
//   BM_TwentyStations/...   twenty stations booking at once, each on its own
//                           connection, against the same bookings one after
//                           another on one connection; every connection has
//                           made one untimed round of bookings first.
// Prints `name value` lines after the table (ms; the twenty stations beside
// their floor of twenty commits).
// A booking that meets a conflict is rolled back and repeated, as the game
// client must do; the counter "repeats" says how often that happened (the
// stand-in database shares no row between the stations of a table, so it
// stays 0 unless that changes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/GameDBSrv.h"
#include "framework/Seams.h"
#include "support/TestDatabase.h"

namespace {

const char* kTable = "192.168.0.0";

class StubBets : public velmo::TAppModule {
public:
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

int BetOnCell(velmo::TAppModule*, int x, int y) {
    return (x == 3 && y == 4) ? 10 : (x == 7 && y == 1 ? 5 : 0);
}

class BenchSrv : public TGameDBSrvObject {
public:
    explicit BenchSrv(const rttest::TestDatabase& db, const std::string& station) {
        DBServer = db.Host();
        DBPath = db.Path();
        DBUser = db.User();
        DBPass = db.Password();
        ClientIP = station;
        RouletteIP = kTable;
        pBets = &bets_;
        ReadBet = &BetOnCell;
    }
    StubBets bets_;
};

rttest::TestDatabase& Db() {
    static rttest::TestDatabase db(rttest::TestDatabase::Kind::Central);
    return db;
}

std::string StationAddress(int n) {
    return "192.168.0." + std::to_string(n);
}

// Gives a station plenty of credit.
bool Fund(BenchSrv& s) {
    int id = s.ClientMoneyIN(s.ClientIP, 1, 1002, 100000.0, 1, nullptr);
    int id2 = s.ClientMoneyIN(s.ClientIP, 1, 1001, 100000.0, 1, nullptr);
    return id >= 0 && id2 >= 0;
}

// One bets close; true when booked. repeats counts the rolled-back tries.
bool Book(BenchSrv& s, long game, std::atomic<long>& repeats) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        s.StartTransaction();
        bool ok = s.ClientCreditTransfer(s.ClientIP, game, s.ClientIP, kTable, 10, 1, false) == 0 &&
                  s.ClientCreditTransfer(s.ClientIP, game, s.ClientIP, kTable, 5, 0, false) == 0 &&
                  s.SaveClientBets(s.ClientIP, static_cast<int>(game), 1000) == 0;
        if (ok) {
            s.CommitTransaction();
            if (!s.InTransaction())
                return true;
        }
        s.RollbackTransaction();
        ++repeats;
        velmo::Delay(100 + static_cast<uint32_t>(velmo::Random(400)));
    }
    return false;
}

std::atomic<long> gGame{100000};

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The station of the single bookings: one connection for the whole run,
// funded and warmed by one booking before any is timed.
BenchSrv* WarmStation() {
    Db();  // made first, so it is dropped after the station's connection closed
    static std::unique_ptr<BenchSrv> s;
    if (!s && Db().Ok()) {
        s.reset(new BenchSrv(Db(), StationAddress(1)));
        std::atomic<long> repeats{0};
        if (!Fund(*s) || !Book(*s, ++gGame, repeats))
            s.reset();
    }
    return s.get();
}

void BM_BetsCloseBooking(benchmark::State& state) {
    BenchSrv* s = WarmStation();
    if (!s) {
        state.SkipWithError(Db().Ok() ? "could not fund the station" : Db().Error().c_str());
        return;
    }
    std::atomic<long> repeats{0};
    for (auto _ : state) {
        if (!Book(*s, ++gGame, repeats))
            state.SkipWithError("booking failed");
    }
    state.counters["repeats"] = static_cast<double>(repeats.load());
}
BENCHMARK(BM_BetsCloseBooking)
    ->Iterations(1)
    ->Repetitions(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("p99", [](const std::vector<double>& v) { return Percentile(v, 0.99); })
    ->ReportAggregatesOnly(true);

void BM_OneWriteCommit(benchmark::State& state) {
    BenchSrv* s = WarmStation();
    if (!s) {
        state.SkipWithError("no station");
        return;
    }
    for (auto _ : state) {
        s->StartTransaction();
        const long game = ++gGame;
        if (s->ClientCreditTransfer(s->ClientIP, game, s->ClientIP, kTable, 1, 1, false) != 0) {
            s->RollbackTransaction();
            state.SkipWithError("transfer refused");
            break;
        }
        s->CommitTransaction();
    }
}
BENCHMARK(BM_OneWriteCommit)
    ->Iterations(1)
    ->Repetitions(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);

// Twenty stations, each on its own connection, funded and warmed by one
// round of bookings at once before any round is timed (a terminal's
// connection has booked many games before the one that counts).
std::vector<std::unique_ptr<BenchSrv>>& Stations() {
    Db();  // made first, so it is dropped after the stations' connections closed
    static std::vector<std::unique_ptr<BenchSrv>> v;
    if (v.empty() && Db().Ok()) {
        for (int i = 0; i < 20; ++i) {
            v.emplace_back(new BenchSrv(Db(), StationAddress(i + 2)));
            Fund(*v.back());
        }
        std::atomic<long> repeats{0};
        const long game = gGame += 20;
        std::vector<std::thread> threads;
        for (auto& s : v)
            threads.emplace_back([&, game] { Book(*s, game, repeats); });
        for (auto& t : threads)
            t.join();
    }
    return v;
}

void BM_TwentyStations_Parallel(benchmark::State& state) {
    auto& st = Stations();
    if (st.size() != 20) {
        state.SkipWithError("no database");
        return;
    }
    std::atomic<long> repeats{0}, failed{0};
    for (auto _ : state) {
        long game = gGame += 20;
        std::vector<std::thread> threads;
        for (auto& s : st)
            threads.emplace_back([&, game] {
                if (!Book(*s, game, repeats))
                    ++failed;
            });
        for (auto& t : threads)
            t.join();
    }
    state.counters["repeats"] = static_cast<double>(repeats.load());
    state.counters["failed"] = static_cast<double>(failed.load());
}
BENCHMARK(BM_TwentyStations_Parallel)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwentyStations_OneConnection(benchmark::State& state) {
    if (!Db().Ok()) {
        state.SkipWithError("no database");
        return;
    }
    // one connection books for all twenty stations, one after another
    BenchSrv s(Db(), StationAddress(30));
    std::vector<std::string> addr;
    for (int i = 0; i < 20; ++i)
        addr.push_back(StationAddress(i + 30));
    std::atomic<long> repeats{0}, failed{0};
    {
        // funded and warmed by one untimed round, as the twenty above
        const long game = gGame += 20;
        for (const std::string& a : addr) {
            s.ClientIP = a;
            Fund(s);
            Book(s, game, repeats);
        }
        repeats = 0;
    }
    for (auto _ : state) {
        long game = gGame += 20;
        for (const std::string& a : addr) {
            s.ClientIP = a;
            if (!Book(s, game, repeats))
                ++failed;
        }
    }
    state.counters["repeats"] = static_cast<double>(repeats.load());
    state.counters["failed"] = static_cast<double>(failed.load());
}
BENCHMARK(BM_TwentyStations_OneConnection)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the median (and p99) of every benchmark for the summary lines.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}  // no colour codes before the summary lines
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string name = r.run_name.function_name;
            if (r.aggregate_name.empty() || r.aggregate_name == "median")
                Median[name] = r.GetAdjustedRealTime();
            else if (r.aggregate_name == "p99")
                P99[name] = r.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> Median, P99;
};

}  // namespace

// In the sanitizer build: the Firebird client keeps some one-time allocations
// until the process ends; they are not ours (the same list as the tests').
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\nleak:libtommath.so\n";
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector c;
    benchmark::RunSpecifiedBenchmarks(&c);
    benchmark::Shutdown();
    auto line = [](const char* name, std::map<std::string, double>& m, const char* key) {
        if (m.count(key))
            printf("%s %.3f\n", name, m[key]);
    };
    line("bets_close_booking_median_ms", c.Median, "BM_BetsCloseBooking");
    line("bets_close_booking_p99_ms", c.P99, "BM_BetsCloseBooking");
    line("one_write_commit_median_ms", c.Median, "BM_OneWriteCommit");
    line("twenty_stations_at_once_ms", c.Median, "BM_TwentyStations_Parallel");
    line("twenty_stations_one_after_another_one_connection_ms", c.Median, "BM_TwentyStations_OneConnection");
    if (c.Median.count("BM_OneWriteCommit")) {
        // the floor if the server made the twenty commits one after another
        const double floor = 20 * c.Median["BM_OneWriteCommit"];
        printf("twenty_single_commits_ms %.3f\n", floor);
        if (c.Median.count("BM_TwentyStations_Parallel") && floor > 0)
            printf("twenty_stations_at_once_over_twenty_single_commits %.2f\n",
                   c.Median["BM_TwentyStations_Parallel"] / floor);
    }
    return 0;
}
