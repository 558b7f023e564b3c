// An admin key system that answers only the inserted key's right to reset the jackpot.
#pragma once

#include <string>

#include "devices/AdminKeySystem.h"

namespace pagetest {

// The inserted key's rights as the page asks for them; nothing else is used.
class TKeyRights : public TAdminKeySystem {
public:
    // Read only by KeyHasPermissionFor for position 12, index 0; set it to false to deny that
    // right.
    bool reset = true;
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
    int LoadKeys() override { return 0; }
    // Programming, key-in and stored-key reads fail with -1.
    int ProgramCurrentKey(int, std::string, int, std::string) override { return -1; }
    int ProgramKey(int, std::string, std::string, int, std::string) override { return -1; }
    int KeyIn(std::string) override { return -1; }
    int KeyIn(unsigned char*, short) override { return -1; }
    int KeyOut() override { return 0; }
    int GetKeyNumberByCode(std::string) override { return -1; }
    // Reports key number 1 as the current key, and KeysRead reports the keys as read.
    int GetCurrentKeyNumber() override { return 1; }
    int GetCurrentKeyCounterID() override { return 0; }
    std::string GetCurrentKeyCode() override { return ""; }
    std::string GetCurrentKeyRights() override { return ""; }
    std::string GetCurrentKeyDescription() override { return ""; }
    std::string GetRightsByKeyNumber(int) override { return ""; }
    void _SetRightsByKeyNumber(int, std::string) override {}
    int GetCounterIDByKeyNumber(int) override { return 0; }
    std::string GetCodeByKeyNumber(int) override { return ""; }
    std::string GetDescriptionByKeyNumber(int) override { return ""; }
    bool KeysRead() override { return true; }
    std::string KeysNotReadWhy() override { return ""; }
    int ReadStoredKey(int, TAdminKeyDescriptor*, std::string*) override { return -1; }
    // Answers true only for position 12 with index 0, and only while reset is true; every other
    // position or index is refused.
    bool KeyHasPermissionFor(short position, int index) override { return position == 12 && index == 0 && reset; }
    // The string-based check refuses every right.
    bool KeyHasPermissionFor(std::string, short) override { return false; }
    TAdminKeyDescriptor GetLastRemovedKey() override { return TAdminKeyDescriptor(); }
    // The pay-out and pay-in calls do nothing and return 0, and no handpay is ever pending.
    int GetPayoutCredit() override { return 0; }
    int GetPayoutCreditC() override { return 0; }
    int GetPayoutCreditP() override { return 0; }
    int ClearPayoutCredit() override { return 0; }
    int IncPayoutCredit(long) override { return 0; }
    int PreparePayoutCredit() override { return 0; }
    int PayoutCancel() override { return 0; }
    int PayoutCommit() override { return 0; }
    double GetPayinMoneyValue() override { return 0; }
    int ClearPayinMoneyValue() override { return 0; }
    int IncPayinMoneyValue(double) override { return 0; }
    int PayinCommit() override { return 0; }
    bool IsHandpayPending() override { return false; }
};

}  // namespace pagetest
