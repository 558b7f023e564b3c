// A fresh, empty database on the local Firebird server for one test program:
// created under RT_FB_DATA_DIR with a name unique to the process and dropped
// again when the object goes away.
#pragma once

#include <unistd.h>
#include <cstdlib>
#include <string>

#include "db/FbClient.h"
#include "support/TestDatabase.h"

namespace rtdbtest {

inline std::string Env(const char* n, const char* def = "") {
    const char* v = std::getenv(n);
    return v ? std::string(v) : std::string(def);
}

struct ServerSettings {
    std::string host = Env("RT_FB_HOST", "127.0.0.1");
    std::string user = Env("RT_FB_USER", Env("ISC_USER").c_str());
    std::string pass = Env("RT_FB_PASS", Env("ISC_PASSWORD").c_str());
    std::string dir = Env("RT_FB_DATA_DIR", "/var/lib/firebird/3.0/data");
    bool Usable() const { return !user.empty() && !pass.empty(); }
};

class ScratchDb {
public:
    explicit ScratchDb(const std::string& tag) {
        static int seq = 0;
        path_ = s_.dir + "/rt_dbtest_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(++seq) + ".fdb";
        rtdb::Database db(s_.host, path_, s_.user, s_.pass);
        db.SetConnectTimeout(rttest::kSetUpConnectSec);
        ok_ = db.Create(8192);
        if (!ok_)
            error_ = db.LastError().message;
    }
    ~ScratchDb() {
        rtdb::Database db(s_.host, path_, s_.user, s_.pass);
        db.SetConnectTimeout(rttest::kSetUpConnectSec);
        if (db.Connect())
            db.Drop();
    }
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    const ServerSettings& server() const { return s_; }
    // A connection of the test's own (not connected yet), with the set-up's
    // connect bound.
    rtdb::Database* Open() const {
        auto* db = new rtdb::Database(s_.host, path_, s_.user, s_.pass);
        db->SetConnectTimeout(rttest::kSetUpConnectSec);
        return db;
    }

    // Runs statements (DDL, inserts) each in its own committed transaction.
    bool Run(std::initializer_list<std::string> sqls, std::string* err = nullptr) const {
        rtdb::Database db(s_.host, path_, s_.user, s_.pass);
        db.SetConnectTimeout(rttest::kSetUpConnectSec);
        if (!db.Connect()) {
            if (err)
                *err = db.LastError().message;
            return false;
        }
        for (const std::string& q : sqls) {
            rtdb::Transaction tr(db);
            rtdb::Statement st(db, tr);
            if (!tr.Start() || !st.ExecuteImmediate(q) || !tr.Commit()) {
                if (err)
                    *err = q + ": " + st.LastError().message + tr.LastError().message;
                return false;
            }
        }
        return true;
    }

private:
    ServerSettings s_;
    std::string path_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace rtdbtest
