// Result set held in memory: reading a SELECT through "DBPilot1", typed fields.
#include "gui/dbwidgets/DBDataSet.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "framework/MyUtils.h"
#include "gui/dbwidgets/DBPilot.h"

namespace {
// Zero-padded to two digits: 7 gives "07".
std::string Two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}
// Date parts are joined by colons: month 3 and day 9 give the year followed by ":03:09".
std::string DatePart(const rtdb::Timestamp& t) {
    return std::to_string(t.year) + ":" + Two(t.month) + ":" + Two(t.day);
}
// The leading space joins date and time in a timestamp; a TIME field shown alone keeps that space.
std::string TimePart(const rtdb::Timestamp& t) {
    return " " + Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}
// A whole number prints whole (no exponent) as far as a double holds it
// exactly; fractions keep every digit a double carries.
std::string DoubleText(double v) {
    char b[64];
    // Examples: 12.0 prints "12" and 0.1 prints "0.1", while 1e20 is past 2^53 and prints "1e+20".
    const double exact = 9007199254740992.0;  // 2^53
    if (std::fabs(v) < exact && v == std::trunc(v))
        std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
    else
        std::snprintf(b, sizeof b, "%.15g", v);
    return b;
}
}  // namespace

// Money values go through MyUtils::CurrencyToString. Type 9 and any unknown type give an empty
// string.
std::string TDBField::asString() const {
    switch (FieldType) {
        case 1:
            return Text;
        case 2:
            return std::to_string(IntValue);
        case 3:
            return MyUtils::CurrencyToString(FloatValue);
        case 4:
            return std::to_string(LongValue);
        case 5:
            return DoubleText(DoubleValue);
        case 6:
            return DatePart(TimestampValue) + TimePart(TimestampValue);
        case 7:
            return DatePart(DateValue);
        case 8:
            return TimePart(TimeValue);
        default:
            return std::string();
    }
}

int64_t TDBField::asLong() const {
    switch (FieldType) {
        // Text converts only when it is all decimal digits. An empty text, a sign or a space gives
        // -1, so that result cannot be told apart from a stored -1. "99999999999" gives
        // 2147483647.
        case 1: {
            if (Text.empty())
                return -1;
            long v = 0;
            for (char c : Text) {
                if (c < '0' || c > '9')
                    return -1;
                v = v * 10 + (c - '0');
                if (v > INT32_MAX)
                    v = INT32_MAX;  // saturates as a 32-bit long would
            }
            return v;
        }
        case 2:
            return IntValue;
        case 4:
            return LongValue;
        default:
            return -1;
    }
}

int32_t TDBField::asInteger() const {
    const int64_t v = asLong();  // a big integer saturates rather than wraps
    // Example: a LongValue of 5000000000 gives INT32_MAX, while -1 passes through unchanged.
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Only integer and money fields convert; every other type, double and big integer included, gives
// -1.
float TDBField::asFloat() const {
    switch (FieldType) {
        case 2:
            return static_cast<float>(IntValue);
        case 3:
            return static_cast<float>(FloatValue);
        default:
            return -1.0f;
    }
}

// Text, date and time fields give -1.
double TDBField::asDouble() const {
    switch (FieldType) {
        case 2:
            return IntValue;
        case 3:
            return FloatValue;
        case 4:
            return static_cast<double>(LongValue);
        case 5:
            return DoubleValue;
        default:
            return -1.0;
    }
}

std::string asString(const TDBField* f) {
    return f ? f->asString() : std::string();
}

int32_t asInteger(const TDBField* f) {
    return f ? f->asInteger() : -1;
}

TDBDataSet::TDBDataSet() = default;

TDBDataSet::~TDBDataSet() {
    FreeRows();
    for (TDBFieldCaption* c : Captions)
        delete c;
    Captions.clear();
}

// Frees the fields only. The row object and its place in Rows stay with the caller; FreeRows
// deletes the row right after.
void TDBDataSet::DeleteRow(TDBRow* row) {
    if (!row)
        return;
    for (TDBField* f : row->Fields)
        delete f;
    row->Fields.clear();
}

// Also resets the cursor, so the cursor does not point past the rows.
void TDBDataSet::FreeRows() {
    for (TDBRow* r : Rows) {
        DeleteRow(r);
        delete r;
    }
    Rows.clear();
    CurrentRow = 0;
}

// Captions survive Close and later Opens, so a column key keeps the index it was first given.
void TDBDataSet::Close() {
    FreeRows();
    Active = 0;
}

int TDBDataSet::Open() {
    // Needs a pilot and SQL text. A statement that fails to run is destroyed, and the rows held
    // before stay.
    if (!pDBPilot || SQLText.empty())
        return -1;
    void* h = pDBPilot->dbCreateStatement();
    if (pDBPilot->dbExecuteSQL(SQLText, h, Params) != 0) {
        pDBPilot->dbDestroyStatement(h);
        return -1;
    }
    // A second Open without Close must not leak the rows it replaces.
    FreeRows();
    rtdb::Statement* st = TDBPilot::StatementOf(h);
    int n = 0;
    bool failed = false;
    // RowLimit is tested after a successful fetch, so one extra row is fetched and dropped. A
    // RowLimit of 0 keeps no rows, yet Open still returns 0.
    while (n < MaxRows) {
        if (pDBPilot->dbFetch(h) != 1) {
            // The end of the rows, or a fetch that failed (a silent server,
            // a lost connection).
            failed = st->LastError().Failed();
            break;
        }
        if (RowLimit != -1 && n >= RowLimit)
            break;
        auto* row = new TDBRow();
        const int cols = st->Columns();
        // Columns count from 1. A key already in Captions, as Name or Alias, reuses its index, and
        // a new key is appended. A field's FieldIx is therefore its caption index, not its
        // position in the row.
        for (int c = 1; c <= cols; ++c) {
            auto* f = new TDBField();
            const std::string key = st->ColumnName(c);
            int ix = GetFieldIxByName(key);
            if (ix == -1) {
                auto* cap = new TDBFieldCaption();
                cap->Name = key;
                cap->Alias = key;
                Captions.push_back(cap);
                ix = static_cast<int>(Captions.size()) - 1;
            }
            f->FieldIx = static_cast<int16_t>(ix);
            // A NULL value keeps FieldType 9 with its FieldIx set, so it is found by name but
            // converts to "" or -1.
            if (!st->IsNull(c)) {
                bool ok = true;
                // A non-zero scale marks a NUMERIC with decimals, which is read as a double
                // whatever its integer storage.
                const bool scaled = st->ColumnScale(c) != 0;
                switch (st->ColumnType(c)) {
                    case rtdb::ColType::Char:
                    case rtdb::ColType::Varchar:
                        ok = st->Get(c, f->Text);
                        f->FieldType = 1;
                        break;
                    case rtdb::ColType::Smallint:
                    case rtdb::ColType::Integer:
                        if (scaled) {  // NUMERIC with decimals: held as a double
                            ok = st->Get(c, f->DoubleValue);
                            f->FieldType = 5;
                        } else {
                            ok = st->Get(c, f->IntValue);
                            f->FieldType = 2;
                        }
                        break;
                    case rtdb::ColType::Float:
                        ok = st->Get(c, f->FloatValue);
                        f->FieldType = 3;
                        break;
                    case rtdb::ColType::Bigint:
                        if (!scaled) {  // ids and counters: whole, at any size
                            ok = st->Get(c, f->LongValue);
                            f->FieldType = 4;
                            break;
                        }
                        ok = st->Get(c, f->DoubleValue);
                        f->FieldType = 5;
                        break;
                    case rtdb::ColType::Double:
                        ok = st->Get(c, f->DoubleValue);
                        f->FieldType = 5;
                        break;
                    case rtdb::ColType::Timestamp:
                        ok = st->Get(c, f->TimestampValue);
                        f->FieldType = 6;
                        break;
                    case rtdb::ColType::Date:
                        ok = st->Get(c, f->DateValue);
                        f->FieldType = 7;
                        break;
                    case rtdb::ColType::Time:
                        ok = st->Get(c, f->TimeValue);
                        f->FieldType = 8;
                        break;
                    // Column types not listed here stay type 9.
                    default:
                        break;
                }
                // A failed read prints the driver's message and leaves the field as type 9; the
                // row is still kept.
                if (!ok) {
                    std::printf("%s\n", st->LastError().message.c_str());
                    f->FieldType = 9;
                }
            }
            row->Fields.push_back(f);
        }
        Rows.push_back(row);
        ++n;
    }
    // Commit, close and destroy run on success and on failure alike, so no path out of the loop
    // leaves the statement open.
    CurrentRow = 0;
    pDBPilot->dbCommitTR();
    st->Close();
    pDBPilot->dbDestroyStatement(h);
    if (failed) {
        FreeRows();
        return -1;
    }
    Active = 1;
    return 0;
}

int TDBDataSet::Count() {
    return static_cast<int>(Rows.size());
}

int TDBDataSet::Empty() {
    return Rows.empty() ? 1 : 0;
}

int TDBDataSet::First() {
    CurrentRow = 0;
    return 0;
}

// Returns 1 after moving and 0 on the last row or an empty set, so a while loop over Next stops
// there.
int TDBDataSet::Next() {
    if (Rows.empty() || CurrentRow + 1 >= Rows.size())
        return 0;
    ++CurrentRow;
    return 1;
}

int TDBDataSet::Prev() {
    if (Rows.empty() || CurrentRow == 0)
        return 0;
    --CurrentRow;
    return 1;
}

// Returns the row count rather than a move flag.
int TDBDataSet::Last() {
    if (!Rows.empty())
        CurrentRow = Rows.size() - 1;
    return Count();
}

// Taken from the first row; every row of one Open has the same column count.
int TDBDataSet::ColumnsCount() {
    return Rows.empty() ? 0 : static_cast<int>(Rows.front()->Fields.size());
}

// Matches either Name or Alias; the first caption matching either one wins.
int TDBDataSet::GetFieldIxByName(std::string name) {
    for (size_t i = 0; i < Captions.size(); ++i)
        if (Captions[i]->Name == name || Captions[i]->Alias == name)
            return static_cast<int>(i);
    return -1;
}

TDBField* TDBDataSet::GetFieldByName(std::string name) {
    if (Rows.empty() || CurrentRow >= Rows.size() || Rows[CurrentRow]->Fields.empty())
        return nullptr;
    const int ix = GetFieldIxByName(name);
    if (ix < 0)
        return nullptr;
    return GetFieldByIndex(ix);
}

// Searched by FieldIx rather than by position, because captions kept from earlier queries can put
// a column's index away from its place in the row.
TDBField* TDBDataSet::GetFieldByIndex(int ix) {
    if (ix < 0 || Rows.empty() || CurrentRow >= Rows.size())
        return nullptr;
    for (TDBField* f : Rows[CurrentRow]->Fields)
        if (f->FieldIx == ix)
            return f;
    return nullptr;
}

// Walk the captions by calling ResetFieldsIx, then FetchField until it returns null. Returns -1
// when no query has added captions yet.
int TDBDataSet::ResetFieldsIx() {
    if (Captions.empty())
        return -1;
    CurrentCaption = 0;
    return 0;
}

TDBFieldCaption* TDBDataSet::FetchField() {
    if (Captions.empty() || CurrentCaption >= Captions.size())
        return nullptr;
    return Captions[CurrentCaption++];
}
