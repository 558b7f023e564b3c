// Result set: the whole result of one SELECT in memory (at most 10,000 rows),
// with a row cursor and fields found by column key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/FbClient.h"
#include "gui/dbwidgets/DBPilot.h"

class TDBField {
public:
    // 1 text, 2 integer, 3 float, 4 big integer, 5 double, 6 timestamp, 7 date, 8 time, 9 none
    int FieldType = 9;
    std::string Text;
    int32_t IntValue = 0;
    int64_t LongValue = 0;
    double FloatValue = 0;
    double DoubleValue = 0;
    rtdb::Timestamp DateValue;
    rtdb::Timestamp TimeValue;
    rtdb::Timestamp TimestampValue;
    int16_t FieldIx = -1;

    // Each accepts a null field: "" and -1.
    std::string asString() const;
    int32_t asInteger() const;
    int64_t asLong() const;
    float asFloat() const;
    double asDouble() const;
};

// The conversions as free functions, for a field that may be missing.
std::string asString(const TDBField* f);
int32_t asInteger(const TDBField* f);

class TDBRow {
public:
    std::vector<TDBField*> Fields;  // owned, in column order
};

class TDBFieldCaption {
public:
    std::string Name;
    std::string Alias;
};

class TDBDataSet {
public:
    static const int MaxRows = 10000;

    std::vector<TDBRow*> Rows;  // owned
    size_t CurrentRow = 0;
    std::vector<TDBFieldCaption*> Captions;  // owned; only grows
    size_t CurrentCaption = 0;
    TDBPilot* pDBPilot = nullptr;
    std::string SQLText;
    TDBValues Params;  // bound to the "?" of SQLText, in order
    std::string KeyFieldName;
    int RowLimit = -1;
    int Active = 0;

    TDBDataSet();
    ~TDBDataSet();
    TDBDataSet(const TDBDataSet&) = delete;
    TDBDataSet& operator=(const TDBDataSet&) = delete;

    // -1 without pilot or text, or when the statement cannot run (the rows
    // held stay), or when a fetch failed (no row is kept: a part of the
    // result is not shown as the whole); 0 otherwise. Rows held from an
    // earlier Open are freed first.
    int Open();
    void Close();
    void DeleteRow(TDBRow* row);
    int Count();
    int Empty();
    int First();
    int Next();
    int Prev();
    int Last();
    int ColumnsCount();
    int GetFieldIxByName(std::string name);
    TDBField* GetFieldByName(std::string name);
    TDBField* GetFieldByIndex(int ix);
    int ResetFieldsIx();
    TDBFieldCaption* FetchField();
    void SetFieldValue(TDBField*) {}
    void ApplyUpdates() {}

private:
    void FreeRows();
};
