// TSASExceptions: the exception queue of one channel: 15 priority codes
// held in memory and up to 32 coded records persisted in "SAS_exceptions.db".
//
// The file holds the queue: every thread but the protocol thread takes in
// what it holds before it changes the queue (when nothing of the memory is
// still unwritten) and writes it back before it returns.  The protocol
// thread never reads or writes the file, nor waits for a thread that does:
// it works on the records in memory, and what it changed is written by the
// queue's own writer thread right after.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sas/SASParams.h"

#include "sas/SASPoll.h"
#include "sas/TString.h"

class TSASModule;

struct structExcStr {
    unsigned char code;
    TString data;
};

class TSASExceptions {
public:
    static constexpr int kMaxRecords = 32;
    static constexpr int kFileSize = 8192;
    static constexpr int kPriorityCount = 15;
    static const unsigned char kPriorityCodes[kPriorityCount];

    TSASExceptions();
    ~TSASExceptions();

    int Init(TSASModule* module = nullptr);
    // Writes what is still unwritten and stops the writer thread.
    int Close();
    // Reads the file into memory (before the protocol thread first needs it).
    void Preload();
    // Changes of the protocol thread not yet in the file.
    bool Unwritten();

    void AddException(unsigned char code, TString data, int front);
    void AddException(structExcStr rec, int front);
    int GetException(structExcStr* out, char mode);

    int IsPriorityExc(unsigned char code) const;
    int FindPriorityExc(unsigned char code) const;
    int AddPriorityExc(unsigned char code);
    int RemovePriorityExc(unsigned char code);
    int GetPriorityExc(structExcStr* out, char mode);

    int ArrayAdd(unsigned char code, TString data, int front);
    int ArrayGet(structExcStr* out, char mode);
    void ArrayToExc(TString* out);
    void ExcToArray(TString text);

    uint8_t LastReelStop() const { return lastReelStop_.load(); }
    int RecordCount() const { return recordCount_; }
    const structExcStr& Record(int i) const { return records_[i]; }

private:
    bool usable() const { return module_ != nullptr && ready_; }
    bool onAnswerThread() const;
    // The file into memory when nothing of the memory is unwritten; false
    // when it could not be read.  With fileLock_ held, not mutex_.
    bool takeInFile();
    // Writes the queue as it is now (with fileLock_ held, not mutex_).
    void writeNow();
    void writerLoop();
    // Serialises the records into buf (kFileSize bytes, zero filled);
    // drops the oldest records while the text does not fit.
    void serialise(char* buf);

    TSASLock mutex_;        // the memory below; never held across input or output
    std::mutex fileLock_;   // one reader or writer of the file at a time
    std::atomic<bool> ready_{false};
    std::atomic<bool> loaded_{false};  // the records were read from the file once
    unsigned long changed_ = 0;      // generation of the records in memory
    unsigned long written_ = 0;      // generation last written (or tried)
    std::thread writer_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    TSASTimer overflowTimer_{0, 0, 0, 0};
    std::atomic<uint8_t> lastReelStop_{255};
    std::atomic<uint8_t> marks_[kPriorityCount];
    int recordCount_ = 0;
    structExcStr records_[kMaxRecords];
    TSASModule* module_ = nullptr;
};
