// The key programming page with the real admin key system on a fresh central
// database: rights rows to text and back, opening by right, programming,
// confirmed deletes of one key and of all keys, and leaving the page.
#include <functional>

#include "PagesFixture.h"
#include "devices/AdminKeySystem.h"
#include "framework/Seams.h"
#include "gui/setup/KeyProgramm.h"
#include "support/KeyReaderHID.h"
#include "support/StallingRelay.h"

using namespace pagetest;

namespace {

const std::string kKeyA = "11-22-33-44-55-66-77";
const std::string kKeyB = "101-102-103-104-105-106-107";
const std::string kAllRights(41, 'y');
// Every right but the master's (30).
const std::string kNoMaster = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyynyyyyyyyyyy";

// The real key system, counting how often it reads the keys.
struct TCountingKeys : TAdminKeySystemObject {
    int loads = 0;
    int LoadKeys() override {
        ++loads;
        return TAdminKeySystemObject::LoadKeys();
    }
};

struct KeyPage : TPagesFixture {
    TCountingKeys* keys = nullptr;  // registered in the application
    std::unique_ptr<TKeyProgramm> page;
    std::vector<std::string> raised;
    int keyIns = 0;

    void SetUp() override {
        TPagesFixture::SetUp();
        ASSERT_TRUE(Central()
                        .RunSql("delete from CONFIGURATION where ATTR_NAME starting with 'KEY' or ATTR_NAME starting "
                                "with 'OWNER_KEY_' or ATTR_NAME starting with 'MASTER_KEY_';")
                        .Ok());
        (new rttest::TKeyReaderHID())->Init(app, "HID1", nullptr);
        (new TGameClientObject())->Init(app, "GameClient1", nullptr);
        keys = new TCountingKeys();
        keys->Init(app, "AdminKeySystem1", nullptr);
        ASSERT_EQ(0, keys->Load(nullptr));
        modules["AdminKeySystem1"] = static_cast<TAdminKeySystem*>(keys);
        app->AddActionListener("OnAdminKeyIn", velmo::MakeHandler([this](const std::string&, void*) { ++keyIns; }));
        guicomp::Hooks().RaiseAction = [this](const std::string& name, void*) { raised.push_back(name); };
        TPanelBase::ResetModuleStatics();
        page.reset(new TKeyProgramm(&top, 0, 0, 820, 710));
    }
    void TearDown() override {
        if (page)
            top.remove(page.get());
        page.reset();
        TPagesFixture::TearDown();
    }
    void Frame() { page->logic(); }
    TParamSlideValue* RowOf(const std::string& caption) {
        for (TParamSlideValue* r : page->pRightsRows)
            if (r && r->pCaptionLabel && static_cast<gcn::Label*>(r->pCaptionLabel)->getCaption() == caption)
                return r;
        return nullptr;
    }
    std::string StoredText(const std::string& name) { return Stored(kTableIP, name, "STR_VALUE"); }
    // From now on the database refuses every write of a parameter named in a
    // row of the address "REFUSE" (RefuseWrites), as a trigger of the site may.
    void RefuseMarkedWrites() {
        ASSERT_TRUE(
            Central()
                .RunSql("create or alter exception E_REFUSED_MARKED 'write refused';\nset term ^ ;\n"
                        "create or alter trigger T_REFUSE_MARKED for CONFIGURATION before insert or update as begin\n"
                        "  if (new.CLIENT_IP <> 'REFUSE' and exists (select 1 from CONFIGURATION where "
                        "CLIENT_IP = 'REFUSE' and ATTR_NAME = new.ATTR_NAME)) then exception E_REFUSED_MARKED;\nend^\n"
                        "set term ; ^\ncommit;\n")
                .Ok());
        srv->DBDisconnect();  // the next write comes on a connection that knows the trigger
    }
    void RefuseWrites(const std::string& name) { Row("REFUSE", name, "0", ""); }
    void AllowWrites() { ASSERT_TRUE(Central().RunSql("delete from CONFIGURATION where CLIENT_IP = 'REFUSE';").Ok()); }
    // The page is up with key 1 (every right) programmed, writes can be
    // refused, and the unknown key B is in the reader with free slot 3 chosen.
    void UnknownKeyAtFreeSlot3() {
        ASSERT_NO_FATAL_FAILURE(InsertProgrammed(kAllRights));
        ASSERT_EQ(0, page->Show());
        ASSERT_NO_FATAL_FAILURE(RefuseMarkedWrites());
        keys->KeyOut();
        keys->KeyIn(kKeyB);
        page->action("btn18", nullptr);  // slot 3, free
        Frame();
    }
    // Key 1 with the given rights is programmed and in the reader.
    void InsertProgrammed(const std::string& rights) {
        ASSERT_EQ(0, keys->ProgramKey(1, kKeyA, rights, 2, "Boss"));
        ASSERT_EQ(0, keys->KeyIn(kKeyA));
        ASSERT_EQ(1, keys->GetCurrentKeyNumber());
    }
};

}  // namespace

TEST_F(KeyPage, RowsBecomeTheThirtySevenLetterTextAndBack) {
    EXPECT_EQ("", page->pCodeLabel->getCaption());  // no built-in key code before a key is read
    page->setVisible(true);
    EXPECT_EQ(std::string(37, 'n'), page->RightsFromRows());
    page->action("btn34", nullptr);  // Set All
    EXPECT_EQ("nyyyyyyyyyyyyyyyyyyyyyyyyyyyyyynyyyyn", page->RightsFromRows());
    page->action("btn31", nullptr);  // Clear All
    EXPECT_EQ(std::string(37, 'n'), page->RightsFromRows());

    // Either row of position 28 sets it; the text shows both at YES.
    RowOf("Bonus Spin Config")->SetValue("1", 1);
    const std::string t = page->RightsFromRows();
    EXPECT_EQ('y', t[28]);
    EXPECT_EQ(std::string(28, 'n') + "y" + std::string(8, 'n'), t);
    page->RowsFromRights(t);
    EXPECT_EQ(1, RowOf("Jackpot Config")->GetintValue());

    // Per position as the rows read a text: short texts, capitals, other letters.
    struct Case {
        std::string text;
        const char* row;
        int shown;
    };
    const Case cases[] = {
        {std::string(29, 'n') + "y", "Key Program", 1},         // 30 letters, "y" at 29
        {std::string(29, 'n') + "y", "Key Program-Master", 0},  // 30 is past the end
        {std::string(20, 'y'), "Totals log", 0},                // position 21 of a 20-letter text
        {std::string(20, 'y'), "PB Money log", 1},              // position 19
        {std::string(37, 'Y'), "PayIN", 0},                     // a capital grants nothing
        {"n1yyy", "PayIN", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.row);
        page->SetAllRows(c.shown == 0);
        page->RowsFromRights(c.text);
        EXPECT_EQ(c.shown, RowOf(c.row)->GetintValue());
    }
    // An empty text leaves the rows as they are.
    page->SetAllRows(true);
    page->RowsFromRights("");
    EXPECT_EQ("nyyyyyyyyyyyyyyyyyyyyyyyyyyyyyynyyyyn", page->RightsFromRows());
}

TEST_F(KeyPage, TheKeySystemGrantsOnlyALowerCaseYInsideTheText) {
    struct Case {
        std::string text;
        short position;
        bool granted;
    };
    const Case cases[] = {{std::string(29, 'n') + "y", 29, true},
                          {std::string(29, 'n') + "y", 30, false},
                          {"Y", 0, false},
                          {"", 0, false},
                          {"yyy", -1, false},
                          {"nny", 2, true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.granted, keys->KeyHasPermissionFor(c.text, c.position)) << c.text << " @" << c.position;
}

TEST_F(KeyPage, OpensOnlyForRight29AndSilencesTheKeyActionsWhileShown) {
    // No key in: no right, the page stays hidden and nothing is silenced.
    EXPECT_EQ(-1, page->Show());
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(1, app->GetAction("OnAdminKeyIn")->Enabled);

    InsertProgrammed(kAllRights);
    ASSERT_EQ(0, page->Show());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(kAllRights, page->OwnRights);
    EXPECT_EQ(0, app->GetAction("OnAdminKeyIn")->Enabled);
    keys->KeyOut();
    keys->KeyIn(kKeyA);
    app->ProcessActions();
    EXPECT_EQ(0, keyIns);  // dropped while the page is shown

    page->Hide();
    EXPECT_EQ(1, app->GetAction("OnAdminKeyIn")->Enabled);
    app->ProcessActions();
    EXPECT_EQ(0, keyIns);  // not repeated later
}

TEST_F(KeyPage, AnUnknownKeyIsProgrammedIntoTheChosenSlotWithTheRowsRights) {
    InsertProgrammed(kAllRights);
    ASSERT_EQ(0, page->Show());
    keys->KeyOut();
    keys->KeyIn(kKeyB);
    ASSERT_EQ(adminkey::KEY_UNKNOWN, keys->GetCurrentKeyNumber());
    page->action("btn18", nullptr);  // slot 3
    Frame();
    EXPECT_EQ(3, page->CurrentSlot);
    EXPECT_TRUE(page->pProgramButton->isVisible());
    EXPECT_FALSE(page->pDeleteButton->isVisible());
    // The code line shows the reader's key with all but its last group masked.
    EXPECT_EQ(adminkey::MaskKeyCode(kKeyB), page->pCodeLabel->getCaption());
    EXPECT_EQ(std::string::npos, page->pCodeLabel->getCaption().find("101"));

    page->action("btn31", nullptr);
    RowOf("PayOUT")->SetValue("1", 1);
    RowOf("Event log")->SetValue("1", 1);
    page->pDescriptionEdit->setText("Cashier");
    page->action("btnRepeat", nullptr);
    EXPECT_EQ((std::vector<std::string>{"Key 3  Cashier", "PROGRAMMED!", "KEY CODE: " + adminkey::MaskKeyCode(kKeyB)}),
              Box());
    EXPECT_EQ(kKeyB, StoredText("KEY_3_CODE"));
    EXPECT_EQ("nnynnnnnnnnnnnnynnnnnnnnnnnnnnnnnnnnn", StoredText("KEY_3_RIGHTS"));
    EXPECT_EQ("Cashier", StoredText("KEY_3_DESC"));
    EXPECT_EQ("2", Stored(kTableIP, "KEY_3_COUNTER_ID"));
    EXPECT_EQ(3, keys->GetCurrentKeyNumber());

    // The key now pulls the page to its slot.
    page->action("btn24", nullptr);  // slot 5 by hand
    Frame();
    EXPECT_EQ(3, page->CurrentSlot);
    EXPECT_TRUE(page->pSlotButtons[2]->isMarked());
    EXPECT_TRUE(page->pDeleteButton->isVisible());
}

TEST_F(KeyPage, AValueTheDatabaseRefusesIsNamedAndTheKeyKeepsItsStoredRights) {
    InsertProgrammed(kAllRights);
    const std::string technician = kNoMaster;
    ASSERT_EQ(0, keys->ProgramKey(2, kKeyB, technician, 2, "Technician"));
    ASSERT_EQ(0, page->Show());
    keys->KeyOut();
    keys->KeyIn(kKeyB);
    Frame();
    ASSERT_EQ(2, page->CurrentSlot);
    ASSERT_TRUE(page->pProgramButton->isVisible());
    // The database refuses every write of key 2's rights.
    ASSERT_TRUE(Central()
                    .RunSql("create exception E_REFUSED 'write refused';\nset term ^ ;\n"
                            "create trigger T_REFUSE_RIGHTS for CONFIGURATION before insert or update as begin\n"
                            "  if (new.ATTR_NAME = 'KEY_2_RIGHTS') then exception E_REFUSED;\nend^\n"
                            "set term ; ^\ncommit;\n")
                    .Ok());
    srv->DBDisconnect();  // the next write comes on a connection that knows the trigger

    page->action("btn31", nullptr);  // Clear All
    RowOf("PayOUT")->SetValue("1", 1);
    page->action("btnRepeat", nullptr);
    EXPECT_EQ((std::vector<std::string>{"Key 2  Technician", "ERROR PROGRAMMING!!!", "NOT SAVED: KEY_2_RIGHTS"}),
              Box());
    EXPECT_EQ(technician, StoredText("KEY_2_RIGHTS"));
    EXPECT_EQ(technician, keys->GetCurrentKeyRights());
    EXPECT_EQ(technician, keys->GetRightsByKeyNumber(2));

    // Once the database takes the value again, the same press programs the key.
    ASSERT_TRUE(Central().RunSql("drop trigger T_REFUSE_RIGHTS;\ncommit;\n").Ok());
    srv->DBDisconnect();
    page->action("btnRepeat", nullptr);
    EXPECT_EQ("PROGRAMMED!", Box()[1]);
    EXPECT_EQ("KEY CODE: " + adminkey::MaskKeyCode(kKeyB), Box()[2]);
    EXPECT_EQ(page->RightsFromRows(), keys->GetCurrentKeyRights());
    EXPECT_EQ(page->RightsFromRows(), StoredText("KEY_2_RIGHTS"));
}

TEST_F(KeyPage, AnUnknownKeyRefusedAnyOfItsValuesLeavesTheSlotFree) {
    keys->UnknownKeysAllowed = 0;  // the same unknown key comes many times here
    ASSERT_NO_FATAL_FAILURE(UnknownKeyAtFreeSlot3());
    ASSERT_TRUE(page->pProgramButton->isVisible());
    const char* const refused[] = {"KEY_3_RIGHTS", "KEY_3_DESC", "KEY_3_COUNTER_ID", "KEY_3_CODE"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        RefuseWrites(name);
        page->action("btnRepeat", nullptr);
        EXPECT_EQ("ERROR PROGRAMMING!!!", Box()[1]);
        EXPECT_EQ(std::string("NOT SAVED: ") + name, Box()[2]);
        // Nothing of the key is stored, not even in the change log.
        EXPECT_EQ("0", Central().Scalar("select count(*) from CONFIGURATION where ATTR_NAME starting with 'KEY_3_' and "
                                        "CLIENT_IP <> 'REFUSE';"));
        EXPECT_EQ("0",
                  Central().Scalar("select count(*) from CONFIGURATION_LOG where ATTR_NAME starting with 'KEY_3_';"));
        // The key is still unknown: no rightless "Key 3", and the slot is free.
        EXPECT_EQ(adminkey::KEY_UNKNOWN, keys->GetCurrentKeyNumber());
        EXPECT_EQ("", keys->GetCodeByKeyNumber(3));
        keys->KeyOut();
        EXPECT_EQ(1, keys->KeyIn(kKeyB));
        EXPECT_EQ(adminkey::KEY_UNKNOWN, keys->GetCurrentKeyNumber());
        Frame();
        EXPECT_FALSE(page->pSlotButtons[2]->Highlighted);
        EXPECT_TRUE(page->pProgramButton->isVisible());
        AllowWrites();
    }
    // Once the database takes every value, the same press programs the key.
    page->action("btnRepeat", nullptr);
    EXPECT_EQ("PROGRAMMED!", Box()[1]);
    EXPECT_EQ(kKeyB, StoredText("KEY_3_CODE"));
    EXPECT_EQ(3, keys->GetCurrentKeyNumber());
}

// On a busy machine the frame after a press comes late: the result is seen for
// its whole time from the first frame that shows it, and one press reads the
// keys once.
TEST_F(KeyPage, TheResultIsSeenForItsTimeFromItsFirstFrameAndEachPressReadsTheKeysOnce) {
    velmo::FakeClock clock(5000);
    clock.Install();
    guitest::TRecordingGraphics graphics;
    gcn::Gui gui;
    gui.setGraphics(&graphics);
    gui.setTop(&top);
    ASSERT_NO_FATAL_FAILURE(UnknownKeyAtFreeSlot3());
    struct Case {
        const char* refused;  // the value the database refuses, "" none
        const char* line2;
        int slot;  // the slot key to press first
    };
    const Case cases[] = {
        {"KEY_3_RIGHTS", "ERROR PROGRAMMING!!!", 3},  // an unknown key into a free slot
        {"", "PROGRAMMED!", 3},                       // the same, stored: now key 3
        {"", "PROGRAMMED!", 3},                       // key 3 again, with its rights
        {"KEY_1_DESC", "ERROR PROGRAMMING!!!", 1},    // no key in: slot 1 under its stored code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line2) + " " + c.refused);
        if (*c.refused)
            RefuseWrites(c.refused);
        if (c.slot == 1)
            keys->KeyOut();
        page->action(TKeyProgramm::SlotIds[c.slot - 1], nullptr);
        Frame();
        const int loads = keys->loads;
        page->action("btnRepeat", nullptr);
        EXPECT_EQ(loads + 1, keys->loads);
        EXPECT_EQ(c.line2, Box()[1]);
        clock.Advance(2500);  // the first frame comes late
        box->logic();
        ASSERT_TRUE(box->isVisible());
        gui.draw();
        clock.Advance(3000);
        box->logic();
        EXPECT_TRUE(box->isVisible());
        clock.Advance(1);
        box->logic();
        EXPECT_FALSE(box->isVisible());
        AllowWrites();
    }
}

TEST_F(KeyPage, AFreeSlotWithoutAKeyIsNotProgrammed) {
    InsertProgrammed(kAllRights);
    ASSERT_EQ(0, page->Show());
    keys->KeyOut();
    page->action("btn24", nullptr);  // slot 5, free
    Frame();
    EXPECT_EQ("INSERT KEY   ", page->pCodeLabel->getCaption());
    EXPECT_FALSE(page->pProgramButton->isVisible());
    EXPECT_FALSE(page->pDeleteButton->isVisible());
    page->action("btnRepeat", nullptr);  // the base's Save key
    EXPECT_EQ("ERROR PROGRAMMING!!!", Box()[1]);
    EXPECT_EQ("<none>", StoredText("KEY_5_CODE"));

    // A slot in use is stored again under its own code with the rows' rights.
    page->action("btn12", nullptr);
    Frame();
    EXPECT_EQ("INSERT KEY   " + adminkey::MaskKeyCode(kKeyA), page->pCodeLabel->getCaption());
    page->action("btn31", nullptr);
    page->action("btnRepeat", nullptr);
    EXPECT_EQ("PROGRAMMED!", Box()[1]);
    EXPECT_EQ(std::string(37, 'n'), StoredText("KEY_1_RIGHTS"));
}

// Without the table's address the store answers -1 and writes nothing: no
// way of programming shows "PROGRAMMED!", and the keys stay as stored.
TEST_F(KeyPage, AStoreThatAnswersMinusOneProgramsNothing) {
    InsertProgrammed(kAllRights);
    ASSERT_EQ(0, keys->ProgramKey(2, kKeyB, kNoMaster, 2, "Technician"));
    ASSERT_EQ(0, page->Show());
    app->SetParam("", "RouletteIP", "", false);
    ASSERT_EQ(0, keys->Load(nullptr));  // the key system reads the (empty) address again
    ASSERT_EQ(0, keys->KeyIn(kKeyA));
    Frame();
    struct Case {
        const char* name;
        const char* slotButton;  // chosen by hand, or none: the key's own slot
        bool unknownKey;         // an unknown key is in the reader
    } cases[] = {
        {"the key in the reader, its own slot", nullptr, false},
        {"a stored key's slot by hand", "btn15", false},
        {"an unknown key into a free slot", "btn18", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unknownKey) {
            keys->KeyOut();
            keys->KeyIn("1-2-3-4-5-6-7");
            Frame();
        }
        if (c.slotButton) {
            page->action(c.slotButton, nullptr);
            Frame();
        }
        page->action("btn31", nullptr);  // Clear All: other rights than stored
        page->action("btnRepeat", nullptr);
        ASSERT_EQ(3u, Box().size());
        EXPECT_EQ("ERROR PROGRAMMING!!!", Box()[1]);
        EXPECT_EQ(kAllRights, StoredText("KEY_1_RIGHTS"));
        EXPECT_EQ(kNoMaster, StoredText("KEY_2_RIGHTS"));
        EXPECT_EQ("<none>", StoredText("KEY_3_CODE"));
    }
}

TEST_F(KeyPage, DeletingOneKeyIsConfirmedWithinThreeSecondsAndKeepsKey10) {
    velmo::FakeClock clock(5000);
    clock.Install();
    InsertProgrammed(kAllRights);
    ASSERT_EQ(0, keys->ProgramKey(10, kKeyB, kAllRights, 2, "Ten"));
    ASSERT_EQ(0, page->Show());
    keys->KeyOut();
    Frame();
    ASSERT_EQ(1, page->CurrentSlot);
    ASSERT_TRUE(page->pDeleteButton->isVisible());

    // A first press only asks; the window closes after 3000 ms.
    page->action("btn0", nullptr);
    EXPECT_EQ("Press again to delete", Box()[1]);
    EXPECT_TRUE(page->DeletePending);
    clock.Advance(3000);
    app->ProcessTasks();
    EXPECT_TRUE(page->DeletePending);
    clock.Advance(1);
    app->ProcessTasks();
    EXPECT_FALSE(page->DeletePending);

    // A waiting delete is dropped when another slot is chosen.
    page->action("btn0", nullptr);
    page->action("btn2to1_1", nullptr);  // slot 10
    EXPECT_FALSE(page->DeletePending);
    page->action("btn12", nullptr);
    Frame();

    page->action("btn0", nullptr);
    page->action("btn0", nullptr);
    EXPECT_EQ((std::vector<std::string>{"Delete key", "1", "OK"}), Box());
    EXPECT_FALSE(page->DeletePending);  // the next press asks again
    EXPECT_EQ("<none>", StoredText("KEY_1_CODE"));
    EXPECT_EQ("<none>", StoredText("KEY_1_RIGHTS"));
    EXPECT_EQ(kKeyB, StoredText("KEY_10_CODE"));
    Frame();
    EXPECT_FALSE(page->pDeleteButton->isVisible());
    EXPECT_EQ("Key not programmed.", [&] {
        for (gcn::Widget* w : page->Children())
            if (auto* l = dynamic_cast<gcn::Label*>(w))
                if (l->getY() == 170 && l->getX() == 652)
                    return l->getCaption();
        return std::string();
    }());
}

TEST_F(KeyPage, DeleteAllNeedsTheOpeningKeysRight30AndKeepsKeyboardSettings) {
    velmo::FakeClock clock(5000);
    clock.Install();
    Row(kStationIP, "KEYBOARD_TYPE", "2", "2");
    Row(kTableIP, "OWNER_KEY_1_CODE", "0", "7-7-7-7-7-7-7");
    InsertProgrammed(kNoMaster);
    ASSERT_EQ(0, page->Show());
    Frame();
    EXPECT_FALSE(page->pDeleteAllButton->isVisible());
    page->action("btnChip", nullptr);  // hidden: goes to the base, nothing pending
    EXPECT_FALSE(page->DeleteAllPending);
    page->Hide();

    ASSERT_EQ(0, keys->ProgramKey(1, kKeyA, kAllRights, 2, "Boss"));
    ASSERT_EQ(0, page->Show());
    // Swapping the key keeps the opening key's offer.
    keys->KeyOut();
    keys->KeyIn(kKeyB);
    Frame();
    ASSERT_TRUE(page->pDeleteAllButton->isVisible());

    page->action("btnChip", nullptr);
    EXPECT_EQ("Press again to delete ALL Keys", Box()[1]);
    clock.Advance(2001);
    app->ProcessTasks();
    EXPECT_FALSE(page->DeleteAllPending);
    page->action("btnChip", nullptr);
    page->action("btnChip", nullptr);
    EXPECT_EQ("All keys were deleted.", Box()[1]);
    EXPECT_EQ("0", Central().Scalar("select count(*) from CONFIGURATION where ATTR_NAME starting with 'KEY_' or "
                                    "ATTR_NAME starting with 'OWNER_KEY_';"));
    EXPECT_EQ("2", Stored(kStationIP, "KEYBOARD_TYPE"));
}

TEST_F(KeyPage, ExitReturnsToTheMenuOnlyWhileAProgrammedKeyIsIn) {
    InsertProgrammed(kAllRights);
    ASSERT_EQ(0, page->Show());
    page->action("btnClear", nullptr);
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(raised.empty());

    ASSERT_EQ(0, page->Show());
    keys->KeyOut();
    page->action("btnClear", nullptr);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(std::vector<std::string>{"HideAdminMenu"}, raised);
    EXPECT_EQ(1, app->GetAction("OnAdminKeyIn")->Enabled);
}

TEST_F(KeyPage, AKeyBeyondTheTenSlotsLeavesTheChosenSlotAndOffersProgram) {
    InsertProgrammed(kAllRights);
    ASSERT_EQ(0, keys->ProgramKey(12, kKeyB, kAllRights, 2, "Twelve"));
    ASSERT_EQ(0, page->Show());
    keys->KeyOut();
    keys->KeyIn(kKeyB);
    ASSERT_EQ(12, keys->GetCurrentKeyNumber());
    page->action("btn27", nullptr);  // slot 6
    Frame();
    Frame();
    EXPECT_EQ(6, page->CurrentSlot);
    EXPECT_TRUE(page->pSlotButtons[5]->isMarked());
    EXPECT_TRUE(page->pProgramButton->isVisible());
    EXPECT_FALSE(page->pDeleteButton->isVisible());
}

namespace {

// The rows of every key slot, as the database holds them.
std::string KeyRows() {
    std::string all;
    for (const auto& r : Central().Query("select CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE from CONFIGURATION where "
                                         "ATTR_NAME starting with 'KEY_' or ATTR_NAME starting with 'OWNER_KEY_' "
                                         "order by CLIENT_IP, ATTR_NAME;"))
        all += r["CLIENT_IP"] + " " + r["ATTR_NAME"] + "=" + r["NUM_VALUE"] + "/" + r["STR_VALUE"] + "\n";
    return all;
}

// A number that GET_PARAM hands over but that no integer column takes: the
// database refuses the read of the row (and of nothing else).
const char* const kUnreadableNumber = "99999999999";

}  // namespace

// With its key list not read (the database cut, or one row's read refused)
// the page says so with the reason, marks no slot, shows neither the slot's
// description nor rights (nor the current key's in their place), and no
// command writes or deletes anything; the next show after the list reads
// again shows the slots as stored.
TEST_F(KeyPage, AKeyListNotReadIsSaidAndNothingIsWrittenOnIt) {
    ASSERT_NO_FATAL_FAILURE(InsertProgrammed(kAllRights));
    ASSERT_EQ(0, keys->ProgramKey(2, kKeyB, kNoMaster, 2, "Technician"));
    struct Case {
        const char* name;
        bool cut;  // the database does not answer; else key 2's priority cannot be read
        const char* why;
    };
    const Case cases[] = {
        {"one row's read refused", false, "The database refused the query"},
        {"the database cut", true, "The database does not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rttest::TStallingRelay relay;
        if (c.cut) {
            // The station's service goes through a relay that then falls silent.
            // Its connects keep the set-up's bound (a connect made aside is
            // bounded by the short call bound anyway).
            ASSERT_TRUE(relay.StartToServer(Central().Host()));
            srv->CallBoundMs = 400;
            srv->DBServer = relay.Server();
            ASSERT_EQ(0, srv->DBConnect(relay.Server(), srv->DBPath, srv->DBUser, srv->DBPass));
            relay.Stall();
        } else {
            Row(kTableIP, "KEY_2_PRIORITY", kUnreadableNumber, "");
        }
        const std::string rows = KeyRows();
        page->Show();
        Frame();
        ASSERT_TRUE(page->isVisible());
        EXPECT_FALSE(keys->KeysRead());
        EXPECT_FALSE(page->KeyListRead());
        EXPECT_FALSE(page->ReadComplete());
        EXPECT_TRUE(page->pNotReadLabel->isVisible());
        EXPECT_EQ(std::string("NOT READ: ") + c.why, page->pNotReadLabel->getCaption());
        EXPECT_FALSE(page->pTitle->isVisible());
        for (TStyleRadioButton* b : page->pSlotButtons)
            EXPECT_FALSE(b->Highlighted);
        EXPECT_FALSE(page->pNotProgrammedLabel->isVisible());
        EXPECT_FALSE(page->pDeleteButton->isVisible());
        EXPECT_FALSE(page->pProgramButton->isVisible());
        EXPECT_FALSE(page->pDeleteAllButton->isVisible());
        EXPECT_FALSE(page->pDescriptionEdit->isVisible());
        EXPECT_FALSE(RowOf("PayIN")->isVisible());
        EXPECT_FALSE(page->pSetAllButton->isVisible());

        // Set All sets no row; Program, Delete and Delete ALL write nothing
        // and say why.
        page->action("btn31", nullptr);
        const std::string before = page->RightsFromRows();
        page->action("btn34", nullptr);
        EXPECT_EQ(before, page->RightsFromRows());
        page->action("btnRepeat", nullptr);
        EXPECT_EQ((std::vector<std::string>{"NOT SAVED: values not read", c.why, "Leave the page and open it again."}),
                  Box());
        box->HideMessage();
        page->action("btn15", nullptr);  // slot 2, programmed
        Frame();
        for (int press = 0; press < 2; ++press) {
            page->action("btn0", nullptr);
            page->action("btnChip", nullptr);
        }
        EXPECT_EQ("NOT SAVED: values not read", Box()[0]);
        EXPECT_FALSE(page->DeletePending);
        EXPECT_FALSE(page->DeleteAllPending);
        EXPECT_EQ(rows, KeyRows());
        page->Hide();

        // The list reads again: the next show shows the slots as stored.
        if (c.cut) {
            relay.Resume(false);
            srv->DBServer = Central().Host();
            ASSERT_EQ(0, srv->DBConnect(Central().Host(), srv->DBPath, srv->DBUser, srv->DBPass));
        } else {
            Row(kTableIP, "KEY_2_PRIORITY", "0", "");
        }
        ASSERT_EQ(0, page->Show());
        Frame();  // key 1 in the reader: its slot
        EXPECT_TRUE(page->ReadComplete());
        EXPECT_FALSE(page->pNotReadLabel->isVisible());
        EXPECT_TRUE(page->pSlotButtons[0]->Highlighted);
        EXPECT_TRUE(page->pSlotButtons[1]->Highlighted);
        EXPECT_TRUE(page->pDeleteButton->isVisible());
        EXPECT_TRUE(RowOf("PayIN")->isVisible());
        EXPECT_EQ("Boss", page->pDescriptionEdit->getText());
        EXPECT_EQ(1, RowOf("Key Program-Master")->GetintValue());
        page->Hide();
        srv->DBDisconnect();  // before the relay goes
    }
}

// A store whose values all reached the database but whose list could not be
// read back says that the key is programmed, and the page then says NOT READ.
TEST_F(KeyPage, AStoreWhoseListIsNotReadBackSaysTheKeyIsProgrammed) {
    // Slot 3's priority cannot be read; it is read only once the slot holds a code.
    Row(kTableIP, "KEY_3_PRIORITY", kUnreadableNumber, "");
    ASSERT_NO_FATAL_FAILURE(InsertProgrammed(kAllRights));
    ASSERT_EQ(0, page->Show());
    ASSERT_TRUE(page->ReadComplete());
    keys->KeyOut();
    keys->KeyIn(kKeyB);
    page->action("btn18", nullptr);  // slot 3, free
    Frame();
    ASSERT_TRUE(page->pProgramButton->isVisible());
    page->pDescriptionEdit->setText("Cashier");
    page->action("btnRepeat", nullptr);
    EXPECT_EQ(
        (std::vector<std::string>{"Key 3  Cashier", "PROGRAMMED, NOT READ BACK:", "The database refused the query"}),
        Box());
    EXPECT_EQ(kKeyB, StoredText("KEY_3_CODE"));
    EXPECT_EQ("Cashier", StoredText("KEY_3_DESC"));
    Frame();
    EXPECT_EQ("NOT READ: The database refused the query", page->pNotReadLabel->getCaption());
    EXPECT_TRUE(page->pNotReadLabel->isVisible());
    EXPECT_FALSE(page->pProgramButton->isVisible());
    // A second press writes nothing more.
    const std::string rows = KeyRows();
    page->action("btn34", nullptr);
    page->action("btnRepeat", nullptr);
    EXPECT_EQ("NOT SAVED: values not read", Box()[0]);
    EXPECT_EQ(rows, KeyRows());
}

// A store whose values all reached the database and whose list reads, but
// whose own rows cannot be read back, says so with the reason: never
// "PROGRAMMED!" (nothing confirmed it) nor "ERROR PROGRAMMING!!!" (every
// value was stored). Slot 3's description under the table's address holds a
// number no integer takes (a store keeps the number it finds); the station's
// own row of it, which its list reads in its place, reads.
TEST_F(KeyPage, AStoreWhoseRowsAreNotReadBackWhileTheListReadsSaysSo) {
    Row(kTableIP, "KEY_3_DESC", kUnreadableNumber, "old");
    Row(kStationIP, "KEY_3_DESC", "0", "At the station");
    ASSERT_NO_FATAL_FAILURE(InsertProgrammed(kAllRights));
    ASSERT_EQ(0, page->Show());
    ASSERT_TRUE(page->ReadComplete());
    keys->KeyOut();
    keys->KeyIn(kKeyB);
    page->action("btn18", nullptr);  // slot 3, free
    Frame();
    ASSERT_TRUE(page->pProgramButton->isVisible());
    page->pDescriptionEdit->setText("Cashier");
    page->action("btnRepeat", nullptr);
    EXPECT_TRUE(keys->KeysRead());
    EXPECT_EQ(
        (std::vector<std::string>{"Key 3  Cashier", "PROGRAMMED, NOT READ BACK:", "The database refused the query"}),
        Box());
    EXPECT_EQ(kKeyB, StoredText("KEY_3_CODE"));
    EXPECT_EQ("Cashier", StoredText("KEY_3_DESC"));
    EXPECT_EQ(3, keys->GetCurrentKeyNumber());  // the list holds it: the key in the reader is key 3
    Frame();
    EXPECT_FALSE(page->pNotReadLabel->isVisible());
}

namespace {

// The database service with something done right before its next commit (a
// relay in front of the database told to fall silent, say).
struct TCommitHookSrv : TGameDBSrvObject {
    std::function<void()> beforeCommit;
    void CommitTransaction() override {
        if (beforeCommit) {
            std::function<void()> f;
            f.swap(beforeCommit);
            f();
        }
        TGameDBSrvObject::CommitTransaction();
    }
};

// From now on the key system and the page reach the database through the
// relay, by the service far.
void ThroughRelay(rttest::TStallingRelay& relay, TCommitHookSrv& far, TAdminKeySystemObject* keys) {
    ASSERT_TRUE(relay.StartToServer(Central().Host()));
    far.DBServer = relay.Server();
    far.DBPath = Central().Path();
    far.DBUser = Central().User();
    far.DBPass = Central().Password();
    far.ClientIP = kStationIP;
    far.RouletteIP = kTableIP;
    far.CallBoundMs = 400;  // a connect made aside is bounded by it too
    far.ConnectTimeout = rttest::kSetUpConnectSec;
    TPanelBase::pDBSrv = &far;
    keys->pDBSrv = &far;
}

}  // namespace

// A program or delete whose commit gets no answer (its answer dropped, or the
// commit held and then lost or delivered late) says that its outcome is not
// known yet, never NOT SAVED, PROGRAMMED or OK; nothing more is written
// meanwhile, and while the write may still be on its way (a new connection
// serving) it stays not known. Once the database answers, the keys are read
// again and the box says what the rows hold; the key in the reader is key 3
// only when the rows say so.
TEST_F(KeyPage, AStoreWhoseCommitGotNoAnswerIsNotKnownUntilTheRowsTell) {
    using S = rttest::TStallingRelay::TSilence;
    keys->UnknownKeysAllowed = 0;  // the same unknown key is read in many times here
    page->RetryMs = 0;             // every frame follows the store
    enum TCommand { Program, Delete, DeleteAll };
    struct Command {
        const char* name;
        TCommand command;
        const char* what;
        const char* key;  // the command's key
    } commands[] = {
        {"program an unknown key into free slot 3", Program, "Key 3", "btnRepeat"},
        {"delete key 2", Delete, "Delete key 2", "btn0"},
        {"delete ALL keys", DeleteAll, "Delete ALL keys", "btnChip"},
    };
    for (const Command& cmd : commands) {
        for (const rttest::TUnansweredCommit& c : rttest::UnansweredCommits()) {
            SCOPED_TRACE(std::string(cmd.name) + ", " + c.name);
            ASSERT_TRUE(Central().RunSql("delete from CONFIGURATION where ATTR_NAME starting with 'KEY_';").Ok());
            keys->pDBSrv = srv;
            TPanelBase::pDBSrv = srv;
            keys->KeyOut();
            ASSERT_NO_FATAL_FAILURE(InsertProgrammed(kAllRights));
            if (cmd.command != Program) {
                ASSERT_EQ(0, keys->ProgramKey(2, kKeyB, kNoMaster, 2, "Technician"));
            }

            // The key system and the page reach the database through a relay.
            rttest::TStallingRelay relay;
            TCommitHookSrv far;
            ASSERT_NO_FATAL_FAILURE(ThroughRelay(relay, far, keys));

            ASSERT_EQ(0, page->Show());
            ASSERT_TRUE(page->KeyListRead());
            if (cmd.command == Program) {
                keys->KeyIn(kKeyB);              // unknown
                page->action("btn18", nullptr);  // slot 3, free
                Frame();
                ASSERT_EQ(adminkey::KEY_UNKNOWN, keys->GetCurrentKeyNumber());
                ASSERT_TRUE(page->pProgramButton->isVisible());
                page->pDescriptionEdit->setText("Cashier");
            } else if (cmd.command == Delete) {
                keys->KeyOut();                  // else key 1 keeps its slot chosen
                page->action("btn15", nullptr);  // slot 2
                Frame();
                ASSERT_TRUE(page->pDeleteButton->isVisible());
                page->action(cmd.key, nullptr);  // asks
            } else {
                Frame();
                ASSERT_TRUE(page->pDeleteAllButton->isVisible());
                page->action(cmd.key, nullptr);  // asks
            }
            const std::string rows = KeyRows();
            far.beforeCommit = [&] { relay.SilenceOpen(c.how); };
            page->action(cmd.key, nullptr);
            const std::vector<std::string> notKnown = {
                "NOT KNOWN YET:", std::string(cmd.what) + ": the database did not answer",
                "The keys are read again when it answers."};
            EXPECT_EQ(notKnown, Box());
            EXPECT_FALSE(page->StoreOutcomeKnown());

            if (c.how == S::HoldRequests) {
                // Still on its way while a new connection serves: still not known,
                // and the key in the reader is not taken as key 3.
                bool serves = false;
                for (int i = 0; i < 200 && !serves; ++i) {
                    serves = far.IsClientInGame(kStationIP) == 0;
                    if (!serves)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                ASSERT_TRUE(serves);
                box->HideMessage();
                Frame();
                EXPECT_FALSE(page->StoreOutcomeKnown());
                EXPECT_FALSE(box->isVisible());  // nothing told meanwhile
                EXPECT_EQ(rows, KeyRows());
                if (cmd.command == Program) {
                    EXPECT_NE(3, keys->GetCurrentKeyNumber());
                }
            }
            // Nothing more is written while it is not known.
            page->action(cmd.key, nullptr);
            EXPECT_EQ(notKnown, Box());

            relay.Resume(c.deliverLate);
            for (int i = 0; i < 600 && !page->StoreOutcomeKnown(); ++i) {
                Frame();
                if (!page->StoreOutcomeKnown())
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ASSERT_TRUE(page->StoreOutcomeKnown());
            EXPECT_TRUE(page->KeyListRead());
            const bool stored = c.how == S::DropAnswers ? relay.Dropped() > 0 : c.deliverLate;
            switch (cmd.command) {
                case Program:
                    if (stored) {
                        EXPECT_EQ((std::vector<std::string>{"Key 3  Cashier", "PROGRAMMED!",
                                                            "KEY CODE: " + adminkey::MaskKeyCode(kKeyB)}),
                                  Box());
                        EXPECT_EQ(kKeyB, StoredText("KEY_3_CODE"));
                        EXPECT_EQ(3, keys->GetCurrentKeyNumber());
                    } else {
                        EXPECT_EQ((std::vector<std::string>{"Key 3  Cashier",
                                                            "NOT PROGRAMMED:", "The database did not store it."}),
                                  Box());
                        EXPECT_EQ("<none>", StoredText("KEY_3_CODE"));
                        EXPECT_EQ(adminkey::KEY_UNKNOWN, keys->GetCurrentKeyNumber());
                    }
                    break;
                case Delete:
                    EXPECT_EQ((std::vector<std::string>{"Delete key", "2", stored ? "OK" : "NOT DELETED"}), Box());
                    EXPECT_EQ(stored ? "<none>" : kKeyB, StoredText("KEY_2_CODE"));
                    EXPECT_EQ(stored ? "" : kKeyB, keys->GetCodeByKeyNumber(2));
                    break;
                case DeleteAll:
                    EXPECT_EQ(stored ? "All keys were deleted." : "The keys could not all be deleted.", Box()[1]);
                    EXPECT_EQ(stored ? "<none>" : kKeyA, StoredText("KEY_1_CODE"));
                    break;
            }
            page->Hide();
            keys->pDBSrv = srv;
            TPanelBase::pDBSrv = srv;
            far.DBDisconnect();
        }
    }
}

// The key rows live under two addresses: a store writes the table's, and the
// station's list reads the station's own rows of a key in their place. A
// store is told by the rows it wrote, answered or not: with the station's own
// rows of the slot present, a store that reached the database is PROGRAMMED
// and one that did not is NOT PROGRAMMED.
TEST_F(KeyPage, AStoreIsToldByTheRowsItWroteWhereTheStationHasRowsOfItsOwn) {
    using S = rttest::TStallingRelay::TSilence;
    page->RetryMs = 0;  // every frame follows the store
    std::vector<rttest::TUnansweredCommit> ways = {{"the commit answered", S::None, false}};
    for (const rttest::TUnansweredCommit& c : rttest::UnansweredCommits())
        ways.push_back(c);
    const std::string cashier = "nnynnnnnnnnnnnnynnnnnnnnnnnnnnnnnnnnn";
    for (const rttest::TUnansweredCommit& c : ways) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Central().RunSql("delete from CONFIGURATION where ATTR_NAME starting with 'KEY_';").Ok());
        keys->pDBSrv = srv;
        TPanelBase::pDBSrv = srv;
        keys->KeyOut();
        ASSERT_NO_FATAL_FAILURE(InsertProgrammed(kAllRights));
        // Key B is key 3 by this station's own rows only.
        Row(kStationIP, "KEY_3_CODE", "NULL", kKeyB);
        Row(kStationIP, "KEY_3_RIGHTS", "NULL", kNoMaster);
        Row(kStationIP, "KEY_3_DESC", "NULL", "Technician");
        Row(kStationIP, "KEY_3_COUNTER_ID", "2", "");

        rttest::TStallingRelay relay;
        TCommitHookSrv far;
        ASSERT_NO_FATAL_FAILURE(ThroughRelay(relay, far, keys));

        ASSERT_EQ(0, page->Show());
        keys->KeyIn(kKeyB);
        Frame();
        ASSERT_EQ(3, keys->GetCurrentKeyNumber());
        ASSERT_EQ(3, page->CurrentSlot);
        ASSERT_TRUE(page->pProgramButton->isVisible());
        page->action("btn31", nullptr);  // Clear All
        RowOf("PayOUT")->SetValue("1", 1);
        RowOf("Event log")->SetValue("1", 1);
        page->pDescriptionEdit->setText("Cashier");
        ASSERT_EQ(cashier, page->RightsFromRows());
        if (c.how != S::None)
            far.beforeCommit = [&] { relay.SilenceOpen(c.how); };
        page->action("btnRepeat", nullptr);
        if (c.how != S::None) {
            EXPECT_EQ("NOT KNOWN YET:", Box()[0]);
            relay.Resume(c.deliverLate);
            for (int i = 0; i < 600 && !page->StoreOutcomeKnown(); ++i) {
                Frame();
                if (!page->StoreOutcomeKnown())
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ASSERT_TRUE(page->StoreOutcomeKnown());
        }
        const bool stored = c.how == S::None || (c.how == S::DropAnswers ? relay.Dropped() > 0 : c.deliverLate);
        if (stored) {
            EXPECT_EQ((std::vector<std::string>{"Key 3  Cashier", "PROGRAMMED!",
                                                "KEY CODE: " + adminkey::MaskKeyCode(kKeyB)}),
                      Box());
            EXPECT_EQ(kKeyB, StoredText("KEY_3_CODE"));
            EXPECT_EQ(cashier, StoredText("KEY_3_RIGHTS"));
            EXPECT_EQ("Cashier", StoredText("KEY_3_DESC"));
        } else {
            EXPECT_EQ((std::vector<std::string>{"Key 3  Cashier", "NOT PROGRAMMED:", "The database did not store it."}),
                      Box());
            EXPECT_EQ("<none>", StoredText("KEY_3_CODE"));
        }
        // The station's own rows are as they were: its list still reads them.
        EXPECT_EQ(kNoMaster, Stored(kStationIP, "KEY_3_RIGHTS", "STR_VALUE"));
        EXPECT_EQ(kNoMaster, keys->GetRightsByKeyNumber(3));
        page->Hide();
        keys->pDBSrv = srv;
        TPanelBase::pDBSrv = srv;
        far.DBDisconnect();
    }
}
