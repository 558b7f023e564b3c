// TSASExceptions: the exception queue of one channel: 15 priority codes
// held in memory and up to 32 coded records persisted in "SAS_exceptions.db".
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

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
    int Close();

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
    // Serialises the records into buf (kFileSize bytes, zero filled);
    // drops the oldest records while the text does not fit.
    void serialise(char* buf);
    bool loadRecords();

    std::mutex mutex_;
    bool ready_ = false;
    TSASTimer overflowTimer_{0, 0, 0, 0};
    std::atomic<uint8_t> lastReelStop_{255};
    std::atomic<uint8_t> marks_[kPriorityCount];
    int recordCount_ = 0;
    structExcStr records_[kMaxRecords];
    TSASModule* module_ = nullptr;
};
