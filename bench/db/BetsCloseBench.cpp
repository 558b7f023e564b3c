// Bets-close bookings on the loopback Firebird server (a fresh stand-in
// central database): two credit transfers and the saved layout in one
// transaction.
//   BM_BetsCloseBooking     one booking; median and p99 over the repetitions
//   BM_TwentyStations/...   twenty stations booking at once, each on its own
//                           connection, against the same bookings one after
//                           another on one connection.
// A booking that meets a conflict is rolled back and repeated, as the game
// client must do; the counter "repeats" says how often that happened (the
// stand-in database shares no row between the stations of a table, so it
// stays 0 unless that changes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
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

void BM_BetsCloseBooking(benchmark::State& state) {
    if (!Db().Ok()) {
        state.SkipWithError(Db().Error().c_str());
        return;
    }
    BenchSrv s(Db(), StationAddress(1));
    if (!Fund(s)) {
        state.SkipWithError("could not fund the station");
        return;
    }
    std::atomic<long> repeats{0};
    for (auto _ : state) {
        if (!Book(s, ++gGame, repeats))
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

std::vector<std::unique_ptr<BenchSrv>>& Stations() {
    static std::vector<std::unique_ptr<BenchSrv>> v;
    if (v.empty() && Db().Ok()) {
        for (int i = 0; i < 20; ++i) {
            v.emplace_back(new BenchSrv(Db(), StationAddress(i + 2)));
            Fund(*v.back());
        }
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
    for (const std::string& a : addr) {
        s.ClientIP = a;
        Fund(s);
    }
    std::atomic<long> repeats{0}, failed{0};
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

}  // namespace

// In the sanitizer build: the Firebird client keeps some one-time allocations
// until the process ends; they are not ours (the same list as the tests').
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\nleak:libtommath.so\n";
}

BENCHMARK_MAIN();
