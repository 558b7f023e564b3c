// A key system of which only the inserted key's rights matter.
#pragma once

#include <string>

#include "gui/menu/MenuPorts.h"

namespace menutest {

// Permission p is granted only when rights holds 'y' at index p: with rights "ny", p 1 gives 1,
// while p 0, p 2 and any negative p give 0.
class TRightsKeys : public menu::TAttendantKeys {
public:
    std::string rights;
    int KeyHasPermissionFor(short p, int) override {
        return p >= 0 && p < static_cast<short>(rights.size()) && rights[p] == 'y';
    }
    // A fixed key 1 with counter id 2, the counter id that MenuWorld::Program also uses by
    // default.
    long GetCurrentKeyNumber() override { return 1; }
    long GetCurrentKeyCounterID() override { return 2; }
    std::string GetCurrentKeyDescription() override { return std::string(); }
    long GetPayoutCredit() override { return 0; }
    long GetPayoutCreditC() override { return 0; }
    long GetPayoutCreditP() override { return 0; }
    int ClearPayoutCredit() override { return 0; }
    // Adding payout credit and committing a pay-in report -1; every other sum call reports 0 and
    // keeps nothing.
    int IncPayoutCredit(long) override { return -1; }
    int PreparePayoutCredit() override { return 0; }
    int PayoutCommit() override { return 0; }
    int PayoutCancel() override { return 0; }
    double GetPayinMoneyValue() override { return 0; }
    int ClearPayinMoneyValue() override { return 0; }
    int IncPayinMoneyValue(double) override { return 0; }
    int PayinCommit() override { return -1; }
};

}  // namespace menutest
