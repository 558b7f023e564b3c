// Exception queue: priority marks, the first-in first-out records and
// their file form ("%02x" code, hex data, '#').
#include "sas/SASExceptions.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASModule.h"

// Keeps a channel's exception queue in two forms. Fifteen priority codes are flags in marks_, set,
// taken or cleared without a lock. Up to 32 coded records in memory mirror the exceptions file.
// GetException serves the priority marks first, in the order of kPriorityCodes, and then the
// oldest record. A thread other than the protocol thread locks fileLock_, takes in the file,
// changes the records under mutex_ and writes them back at once. The protocol thread, once the
// file was loaded, changes only memory, bumps changed_ and wakes the writer thread, which writes
// while changed_ differs from written_.
const unsigned char TSASExceptions::kPriorityCodes[kPriorityCount] = {0x57, 0x67, 0x68, 0x3F, 0x6A, 0x6B, 0x6F, 0x3D,
                                                                      0x3E, 0x69, 0x6C, 0x6D, 0x51, 0x52, 0x70};

TSASExceptions::TSASExceptions() {
    for (auto& m : marks_)
        m.store(0);
}

TSASExceptions::~TSASExceptions() {
    Close();
}

// Returns -4 without a module. The overflow timer starts with a 1 ms interval, so the first
// overflow is reported almost at once. The writer is started only once; a second Init clears the
// marks but keeps the records in memory.
int TSASExceptions::Init(TSASModule* module) {
    module_ = module ? module : TSASModule::Find();
    if (!module_)
        return -4;
    {
        std::lock_guard<TSASLock> lock(mutex_);
        overflowTimer_.Start(1);
        lastReelStop_.store(255);
        for (auto& m : marks_)
            m.store(0);
        ready_ = true;
    }
    if (!writer_.joinable()) {
        stop_ = false;
        writer_ = std::thread([this] { writerLoop(); });
    }
    return 1;
}

// stop_ is set under wakeLock_, so the writer cannot miss it between its predicate check and its
// wait. The writer's last pass writes what is still unwritten before join returns.
int TSASExceptions::Close() {
    if (writer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(wakeLock_);
            stop_ = true;
        }
        wake_.notify_all();
        writer_.join();
    }
    std::lock_guard<TSASLock> lock(mutex_);
    ready_ = false;
    return 1;
}

bool TSASExceptions::onAnswerThread() const {
    return module_ && module_->OnAnswerThread();
}

bool TSASExceptions::Unwritten() {
    std::lock_guard<TSASLock> lock(mutex_);
    return changed_ != written_;
}

// The writer: what the protocol thread changed goes to the file at once
// after (it wakes the writer), and all of it before the queue closes.
void TSASExceptions::writerLoop() {
    for (;;) {
        bool stopping;
        {
            std::unique_lock<std::mutex> lock(wakeLock_);
            // Wakes on a notify or a stop, or after a second at most. The predicate guards against
            // spurious and missed wakeups.
            wake_.wait_for(lock, std::chrono::milliseconds(1000), [this] { return stop_.load() || Unwritten(); });
            stopping = stop_.load();
        }
        if (Unwritten() && module_) {
            std::lock_guard<std::mutex> file(fileLock_);
            // Looked at again: a thread that held the file meanwhile wrote it.
            if (Unwritten())
                writeNow();
        }
        if (stopping)
            return;
    }
}

// Copies the records and their generation under mutex_ and then stores the file without it, so
// mutex_ is held only for the copy and not during the store.
void TSASExceptions::writeNow() {
    char buf[kFileSize];
    unsigned long generation;
    {
        std::lock_guard<TSASLock> lock(mutex_);
        serialise(buf);
        generation = changed_;
    }
    module_->ExceptionsStore(buf, kFileSize);
    // Tried: a file that cannot be written is read back as it is, as before.
    std::lock_guard<TSASLock> lock(mutex_);
    // written_ only goes up: a write of generation 5 that finishes after one of generation 6
    // leaves 6.
    if (generation > written_)
        written_ = generation;
}

// Returns false when the file cannot be read. The file replaces memory only when everything in
// memory is written or nothing was loaded yet, so unwritten changes are not overwritten by an
// older file.
bool TSASExceptions::takeInFile() {
    char buf[kFileSize + 1];
    if (module_->ExceptionsLoad(buf, kFileSize) != 0)
        return false;
    // The read fills at most kFileSize bytes; the extra byte ends the text.
    buf[kFileSize] = 0;
    TString text(buf);
    std::lock_guard<TSASLock> lock(mutex_);
    if (changed_ == written_ || !loaded_)
        ExcToArray(text);
    loaded_ = true;
    return true;
}

void TSASExceptions::Preload() {
    if (!usable())
        return;
    std::lock_guard<std::mutex> file(fileLock_);
    takeInFile();
}

int TSASExceptions::IsPriorityExc(unsigned char code) const {
    return FindPriorityExc(code) >= 0 ? 1 : 0;
}

// Returns four times the code's index, or -1, and callers divide by 4 to reach its mark. Example:
// 0x51 is at index 12, so it gives 48 and marks_[12].
int TSASExceptions::FindPriorityExc(unsigned char code) const {
    for (int i = 0; i < kPriorityCount; i++)
        if (kPriorityCodes[i] == code)
            return 4 * i;
    return -1;
}

int TSASExceptions::AddPriorityExc(unsigned char code) {
    int pos = FindPriorityExc(code);
    if (pos >= 0)
        marks_[pos / 4].store(1);
    return pos;
}

int TSASExceptions::RemovePriorityExc(unsigned char code) {
    int pos = FindPriorityExc(code);
    if (pos >= 0)
        marks_[pos / 4].store(0);
    return pos;
}

// Mode 1 takes the first set mark with a compare-exchange, so two threads never both take it;
// other modes only report it. Priority codes carry no data.
int TSASExceptions::GetPriorityExc(structExcStr* out, char mode) {
    for (int i = 0; i < kPriorityCount; i++) {
        if (!marks_[i].load())
            continue;
        if (mode == 1) {
            uint8_t expected = 1;
            if (!marks_[i].compare_exchange_strong(expected, 0))
                continue;  // taken by another thread meanwhile
        }
        out->code = kPriorityCodes[i];
        out->data.SetValue("");
        return 1;
    }
    return 0;
}

void TSASExceptions::AddException(structExcStr rec, int front) {
    AddException(rec.code, rec.data, front);
}

// Priority codes only set their mark and never reach the records or the file. Code 0 and an
// unusable queue are ignored. front puts the record before the others, as for an exception put
// back.
void TSASExceptions::AddException(unsigned char code, TString data, int front) {
    if (IsPriorityExc(code)) {
        AddPriorityExc(code);
        return;
    }
    if (code == 0 || !usable())
        return;
    const bool answer = onAnswerThread() && loaded_;
    std::unique_lock<std::mutex> file(fileLock_, std::defer_lock);
    if (!answer) {
        file.lock();
        if (!takeInFile())
            return;
    }
    {
        std::lock_guard<TSASLock> lock(mutex_);
        ArrayAdd(code, data, front);
        // At 32 records, the 0x70 mark and the log are raised at most once per 15 seconds. A start
        // in the future, as after a tick wrap, is pulled back to now.
        if (recordCount_ == kMaxRecords) {
            uint32_t now = velmo::GetTicks();
            if (overflowTimer_.start > now)
                overflowTimer_.start = now;
            if (overflowTimer_.running && now > overflowTimer_.start + overflowTimer_.interval) {
                AddPriorityExc(0x70);
                velmo::logman::WriteLog(1024, 0, "Online events buffer full");
                overflowTimer_.Start(15000);
            }
        }
        changed_++;
    }
    // The protocol thread leaves the write to the writer thread; any other thread writes now,
    // still holding fileLock_.
    if (answer)
        wake_.notify_one();
    else
        writeNow();
}

// Returns 1 with code 0 when the queue is empty, and 0 only when the queue is unusable or its file
// unreadable. Mode 1 removes the record and counts as a change to write; other modes only look at
// it.
int TSASExceptions::GetException(structExcStr* out, char mode) {
    if (GetPriorityExc(out, mode))
        return 1;
    if (!usable())
        return 0;
    const bool answer = onAnswerThread() && loaded_;
    std::unique_lock<std::mutex> file(fileLock_, std::defer_lock);
    if (!answer) {
        file.lock();
        if (!takeInFile())
            return 0;
    }
    bool taken = false;
    {
        std::lock_guard<TSASLock> lock(mutex_);
        if (recordCount_ == 0) {
            out->code = 0;
            out->data.SetValue("");
            return 1;
        }
        ArrayGet(out, mode);
        // For code 0x88, the second field that two Subtract calls on '#' give, masked to 8 bits,
        // becomes the last reel stop. The stop is 255 when that field is missing or not a number.
        if (out->code == 0x88) {
            uint8_t stop = 255;
            TString rest(out->data.c_str());
            TString field;
            if (rest.Subtract("#", &field) && rest.Subtract("#", &field)) {
                unsigned int v = 0;
                if (field.GetUnsignedInt(&v))
                    stop = static_cast<uint8_t>(v & 0xFF);
            }
            lastReelStop_.store(stop);
        }
        if (mode == 1) {
            changed_++;
            taken = true;
        }
    }
    if (taken) {
        if (answer)
            wake_.notify_one();
        else
            writeNow();
    }
    return 1;
}

// When the queue is full, a front add drops the newest record and a back add drops the oldest.
// Example with 32 records: a front add shifts records 0 to 30 up one, loses record 31, and the
// count stays 32.
int TSASExceptions::ArrayAdd(unsigned char code, TString data, int front) {
    if (front) {
        int keep = recordCount_ < kMaxRecords ? recordCount_ : kMaxRecords - 1;
        for (int i = keep; i > 0; i--)
            records_[i].data = records_[i - 1].data, records_[i].code = records_[i - 1].code;
        records_[0].code = code;
        records_[0].data = data;
        recordCount_ = keep + 1;
    } else {
        if (recordCount_ >= kMaxRecords) {
            for (int i = 1; i < kMaxRecords; i++)
                records_[i - 1].code = records_[i].code, records_[i - 1].data = records_[i].data;
            recordCount_ = kMaxRecords - 1;
        }
        records_[recordCount_].code = code;
        records_[recordCount_].data = data;
        recordCount_++;
    }
    if (recordCount_ > kMaxRecords)
        recordCount_ = kMaxRecords;
    return 1;
}

// An empty array gives 0 with code 0; mode 1 shifts the rest down one.
int TSASExceptions::ArrayGet(structExcStr* out, char mode) {
    if (recordCount_ == 0) {
        out->code = 0;
        out->data.SetValue("");
        return 0;
    }
    out->code = records_[0].code;
    out->data = records_[0].data;
    if (mode == 1) {
        for (int i = 1; i < recordCount_; i++)
            records_[i - 1].code = records_[i].code, records_[i - 1].data = records_[i].data;
        recordCount_--;
    }
    return 1;
}

// Each record becomes two lowercase hex digits of its code, its data in hex, then '#'. Example:
// code 0x1A with empty data gives "1a#".
void TSASExceptions::ArrayToExc(TString* out) {
    out->SetValue("");
    for (int i = 0; i < recordCount_; i++) {
        TString hex;
        hex.SetValue("");
        if (records_[i].data.Length > 0)
            hex.ToHex(records_[i].data.pText, records_[i].data.Length, 0);
        char head[4];
        snprintf(head, sizeof head, "%02x", records_[i].code);
        out->Append(head);
        out->Append(hex.c_str());
        out->Append('#');
    }
}

void TSASExceptions::serialise(char* buf) {
    TString text;
    ArrayToExc(&text);
    int dropped = 0;
    // The text must stay below kFileSize, so the zero fill leaves at least one terminating byte.
    // Each pass drops the oldest record and rebuilds the text.
    while (text.Length >= kFileSize && recordCount_ > 0) {
        structExcStr gone;
        ArrayGet(&gone, 1);
        dropped++;
        ArrayToExc(&text);
    }
    if (dropped)
        velmo::logman::WriteLog(1029, 0, "SAS exception queue does not fit its file: %d oldest records dropped",
                                dropped);
    memset(buf, 0, kFileSize);
    memcpy(buf, text.c_str(), static_cast<size_t>(text.Length));
}

// Rebuilds all records from the file text; text without '#' leaves the queue empty. Empty pieces
// are skipped. Data is decoded only for pieces of 3 to 511 characters, so any other piece keeps
// its code with empty data.
void TSASExceptions::ExcToArray(TString text) {
    recordCount_ = 0;
    text.GetBuffer(0);
    if (text.Find("#", 0) < 0)
        return;
    TString piece;
    while (text.Subtract("#", &piece)) {
        if (piece.Length == 0)
            continue;
        if (recordCount_ >= kMaxRecords) {
            // Only a foreign file holds more: keep the newest 32.
            for (int i = 1; i < kMaxRecords; i++)
                records_[i - 1].code = records_[i].code, records_[i - 1].data = records_[i].data;
            recordCount_ = kMaxRecords - 1;
        }
        unsigned char code = 0;
        piece.Get2HexAsChar(0, &code);
        structExcStr& rec = records_[recordCount_++];
        rec.code = code;
        rec.data.SetValue("");
        if (piece.Length >= 3 && piece.Length <= 511) {
            TString digits = piece.Mid(2, -1);
            char* bytes = nullptr;
            if (digits.FromHex(&bytes) && bytes)
                rec.data.SetValue(bytes);
            free(bytes);
        }
    }
}
