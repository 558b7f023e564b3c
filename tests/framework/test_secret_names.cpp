// Which parameter values are never logged or shown whole: one name per
// pattern of each list, so a pattern dropped from a list leaves its name
// unmasked here (the database test holds the central schema to the lists).
#include "framework/ParamMan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velmo::TParamMan;

namespace {

struct NameCase {
    const char* name;
    const char* shown;  // ShownValue(name, "421000000000000777")
};

// Each name is caught by one pattern of its list alone.
const NameCase kSecret[] = {
    {"DBPass", "********"},               // %PASS%
    {"RPC_ACCESS_CODE", "********"},      // %ACCESS\_CODE%
    {"MY_SECRET", "********"},            // %SECRET%
    {"owner_key_3_code", "********"},     // %KEY%\_CODE
    {"AFT_REGISTRATION_KEY", "********"}, // %\_KEY
};
const NameCase kNumber[] = {
    {"TICKET_PRINT_TRY", "************0777"},                  // TICKET\_PRINT\_TRY
    {"ticket_print_done", "************0777"},                 // TICKET\_PRINT\_DONE
    {"PRINTED_VALIDATION_NUM", "************0777"},            // PRINTED\_VALIDATION\_NUM
    {"VALIDATION_NUMBER_FOR_CASHABLE", "************0777"},    // VALIDATION\_NUMBER\_FOR\_%
    {"VALIDATION_RECORD_30", "************0777"},              // VALIDATION\_RECORD\_%
    {"PRINTED_TICKET_RECORD", "************0777"},             // PRINTED\_TICKET\_RECORD
};
const NameCase kPlain[] = {
    {"KEY_1_RIGHTS", "421000000000000777"},        {"KEYBOARD_TYPE", "421000000000000777"},
    {"ACCESSXCODE", "421000000000000777"},         {"TICKET_REC_TO_PRINT", "421000000000000777"},
    {"TICKET_PRINT_TRYING", "421000000000000777"}, {"VALIDATIONXRECORD_1", "421000000000000777"},
    {"TICKET_VALIDATION_TYPE", "421000000000000777"}, {"", "421000000000000777"},
};

int Matching(const std::string& name, const std::vector<std::string>& patterns) {
    std::string up;
    for (char c : name)
        up += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    int n = 0;
    for (const auto& p : patterns)
        n += TParamMan::Like(up, p) ? 1 : 0;
    return n;
}

}  // namespace

TEST(SecretNames, EachPatternMasksItsName) {
    for (const auto& k : kSecret) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(TParamMan::IsSecretName(k.name));
        EXPECT_EQ(1, Matching(k.name, TParamMan::SecretNamePatterns()));
        EXPECT_EQ(k.shown, TParamMan::ShownValue(k.name, "421000000000000777"));
    }
    for (const auto& k : kNumber) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(TParamMan::IsSecretName(k.name));
        EXPECT_TRUE(TParamMan::IsTicketNumberName(k.name));
        EXPECT_EQ(1, Matching(k.name, TParamMan::TicketNumberNamePatterns()));
        EXPECT_EQ(k.shown, TParamMan::ShownValue(k.name, "421000000000000777"));
    }
    for (const auto& k : kPlain) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(TParamMan::IsSecretName(k.name));
        EXPECT_FALSE(TParamMan::IsTicketNumberName(k.name));
        EXPECT_EQ(k.shown, TParamMan::ShownValue(k.name, "421000000000000777"));
    }
    // Every pattern has its name above: a pattern added later gets one too.
    for (const auto& p : TParamMan::SecretNamePatterns()) {
        int names = 0;
        for (const auto& k : kSecret)
            names += Matching(k.name, {p});
        EXPECT_EQ(1, names) << p;
    }
    for (const auto& p : TParamMan::TicketNumberNamePatterns()) {
        int names = 0;
        for (const auto& k : kNumber)
            names += Matching(k.name, {p});
        EXPECT_EQ(1, names) << p;
    }
}

TEST(SecretNames, MaskShowsTheLastFourOnly) {
    struct {
        const char* value;
        const char* masked;
    } cases[] = {
        {"", ""},
        {"7", "************7"},
        {"0777", "************0777"},
        {"42-1000-0000-0000-0777", "************0777"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.masked, TParamMan::MaskNumber(c.value)) << c.value;
}
