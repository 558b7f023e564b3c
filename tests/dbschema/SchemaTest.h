// Shared fixture: one fresh central database (with the demo seed) per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/TestDatabase.h"

namespace rttest {

class SchemaTest : public ::testing::Test {
protected:
    virtual TestDatabase::Kind DbKind() const { return TestDatabase::Kind::Central; }
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(DbKind());
        ASSERT_TRUE(db_->Ok()) << db_->Error();
    }
    // The first row of a select; fails the test when the statement failed.
    SqlRow Row(const std::string& sql) {
        bool ok = false;
        auto rows = db_->Query(sql, &ok);
        EXPECT_TRUE(ok) << sql;
        EXPECT_FALSE(rows.empty()) << sql;
        return rows.empty() ? SqlRow{} : rows[0];
    }
    std::string Val(const std::string& sql) { return db_->Scalar(sql); }
    void Exec(const std::string& sql) {
        SqlOutput r = db_->RunSql(sql);
        ASSERT_TRUE(r.Ok()) << sql << "\n" << r.text;
    }
    long long Meter(const std::string& addr, int id) {
        std::string v =
            Val("select cast(RES_COUNTER_VALUE as BIGINT), cast(RES_COUNTING_FROM  as VARCHAR(24)) from  "
                "GET_DIGITAL_CNT('" +
                addr + "'," + std::to_string(id) + ");");
        return v.empty() ? -999999 : std::stoll(v);
    }
    std::unique_ptr<TestDatabase> db_;
};

}  // namespace rttest
