// Key programming page: slots, rights rows, and the program and delete
// commands carried out through the admin key system and the database service.
#include "gui/setup/KeyProgramm.h"

#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <initializer_list>

#include "db/GameDBSrv.h"
#include "devices/AdminKeySystem.h"
#include "framework/Application.h"
#include "framework/TaskMan.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/setup/PageLayout.h"

namespace {

// One rights row: its caption, the position it sets and its column (1 to 3).
struct TRightsRow {
    const char* caption;
    int position;
    int column;
};

// In page order: each column from the top.
const TRightsRow kRightsRows[] = {
    {"PayIN", 1, 1},
    {"PayOUT", 2, 1},
    {"View games history", 3, 1},
    {"Personal counters", 4, 1},
    {"Reset Personal counter", 6, 1},
    {"Total counters", 5, 1},
    {"Coupola open/close", 7, 1},
    {"Power options", 9, 1},
    {"Money Colect Mode", 10, 1},
    {"Win Jackpot reset", 11, 1},
    {"Count Jackpot reset", 12, 1},
    {"Game Continue", 13, 1},
    {"Other Stations", 8, 1},
    {"Unlock station", 14, 1},
    {"Event log", 15, 2},
    {"Param Changes log", 16, 2},
    {"Old Games log", 17, 2},
    {"PB Credits log", 18, 2},
    {"PB Money log", 19, 2},
    {"PB Totals log", 20, 2},
    {"Totals log", 21, 2},
    {"PB Setup", 22, 2},
    {"Roulette Setup", 23, 2},
    {"Game Setup", 24, 2},
    {"Master Config", 25, 2},
    {"SAS Config", 26, 2},
    {"Touch Calibration", 27, 2},
    {"Jackpot Config", 28, 2},
    {"Bonus Spin Config", 28, 2},
    {"Key Program", 29, 3},
    {"Key Program-Master", 30, 3},
    {"Game Control", 32, 3},
    {"Statistics", 33, 3},
    {"Assistance 1", 34, 3},
    {"Assistance 2", 35, 3},
};

const int kColumnX[3] = {22, 285, 548};
// A row's caption and chooser share the column's 260 pixels; in the rows'
// small print the longest caption and "YES" between the arrows both fit.
const int kRowCaptionWidth = 132;
const int kRowChooserWidth = 128;
const int kRowFontSize = 10;

const char* const kSlotSecond[TKeyProgramm::SlotCount] = {"[ 12 ]", "[ 15 ]", "[ 18 ]", "[ 21 ]", "[ 24 ]",
                                                          "[ 27 ]", "[ 30 ]", "[ 33 ]", "[ 36 ]", "[ 2to1 ]"};

// The actions a key taken out or put in raises; silenced while the page is shown.
const char* const kKeyActions[] = {"OnAdminKeyIn", "OnAdminKeyOut", "HideAdminMenu"};

TAdminKeySystem* KeySystem() {
    return TPanelBase::pAdminKeySystem;
}

// Key codes are shown with all but their last group masked.
std::string Shown(const std::string& code) {
    return adminkey::MaskKeyCode(code);
}

}  // namespace

const char* const TKeyProgramm::KeyListName = "admin keys";

const char* const TKeyProgramm::SlotIds[TKeyProgramm::SlotCount] = {"btn12", "btn15", "btn18", "btn21", "btn24",
                                                                    "btn27", "btn30", "btn33", "btn36", "btn2to1_1"};

TKeyProgramm::TKeyProgramm(gcn::Container* parent, int x, int y, int w, int h) : TSetupBase(parent, x, y, w, h, true) {
    const gcn::Color white(0xFFFFFF);
    SetCaption(Text(919, "Key programing utility"));

    for (int n = 1; n <= SlotCount; ++n) {
        TStyleRadioButton* b = AddRadioButton(SlotIds[n - 1], "Key " + std::to_string(n), "grpKeyProgram",
                                              12 + 80 * (n - 1), 70, 80, 54, pPanelButtons, white);
        b->SecondLine = kSlotSecond[n - 1];
        pSlotButtons[n - 1] = b;
    }
    pSlotButtons[0]->setMarked(true);

    AddLabel("Key Code", 22, 140, 80, 23, white)->setAlignment(gcn::Graphics::LEFT);
    // The code line starts empty: it shows the reader's key once the page is shown.
    pCodeLabel = AddLabel("", 170, 140, 450, 23, white);
    pCodeLabel->setAlignment(gcn::Graphics::LEFT);

    pDescriptionEdit = AddTextEdit("Key Description", "", "", 172, 170, 230, 25, 1);

    int next = 0;
    int inColumn[3] = {0, 0, 0};
    for (const TRightsRow& r : kRightsRows) {
        const int k = ++inColumn[r.column - 1];
        int y = 220 + 24 * (k - 1);
        if (r.column == 1 && k >= 8)
            ++y;
        TParamSlideValue* row =
            AddValueSelect(r.caption, "", "", kColumnX[r.column - 1], y, kRowChooserWidth, 24, false, false);
        pagelayout::ChooserCaption(row, kRowCaptionWidth);
        AddValue2ValueSelect(row, "NO", "0", 0);
        AddValue2ValueSelect(row, "YES", "1", 1);
        row->UserValue = r.position;
        pRightsRows[next++] = row;
    }
    pProgramButton =
        AddButton("btnRepeat", Text(631, "Program"), 412, 145, 140, 54, pPanelBigButtons, "[ RPT ]", white);
    pNotProgrammedLabel = AddLabel("Key not programmed.", 652, 170, 140, 23, white);
    pDeleteButton = AddButton("btn0", Text(632, "Delete key"), 652, 145, 140, 54, pPanelBigButtons, "[ 0 ]", white);
    pDeleteAllButton = AddButton("btnChip", "DeleteALL", 252, 648, 80, 54, pPanelButtons, "[ CHIP ]", white);
    pClearAllButton = AddButton("btn31", "Clear All", 652, 530, 80, 54, pPanelButtons, "[ 31 ]", white);
    pSetAllButton = AddButton("btn34", "Set All", 732, 530, 80, 54, pPanelButtons, "[ 34 ]", white);
    for (TStyleButton2* b : {pProgramButton, pDeleteButton}) {
        b->setEnabled(true);
        b->setVisible(false);
    }
    OwnRights = std::string(adminkey::kRightsLength, 'n');
    CurrentSlot = 1;
    DeletePending = DeleteAllPending = false;
    SetNavVisible(true);

    if (TTF_WasInit()) {
        try {
            pRowFont.reset(new gcn::SDLTrueTypeFont(ImageDir + "AppFont.ttf", kRowFontSize));
        } catch (const gcn::Exception&) {
            pRowFont.reset();
        }
    }
    if (pRowFont) {
        // Texts that the terminal's font draws wider than their boxes.
        pNotProgrammedLabel->setFont(pRowFont.get());
        pDeleteAllButton->setFont(pRowFont.get());
    }
    if (pRowFont)
        for (TParamSlideValue* row : pRightsRows)
            if (row) {
                row->setFont(pRowFont.get());
                row->pCaptionLabel->setFont(pRowFont.get());
            }
}

TKeyProgramm::~TKeyProgramm() {
    // A waiting confirmation must not call into a page that is gone.
    if (velmo::pApp)
        while (velmo::TTimedTaskHandler* t = velmo::pApp->GetTimedTask(this))
            velmo::pApp->RemoveTimedTask(t, true);
    if (blocked_)
        BlockKeyActions(false);
}

int TKeyProgramm::SlotOf(const std::string& eventName) {
    for (int n = 1; n <= SlotCount; ++n)
        if (eventName == SlotIds[n - 1])
            return n;
    return 0;
}

std::string TKeyProgramm::RightsFromRows() const {
    std::string rights;
    for (int p = 0; p < RightsCount; ++p) {
        bool yes = false;
        for (TParamSlideValue* row : pRightsRows)
            if (row && row->UserValue == p && row->GetintValue() > 0)
                yes = true;
        rights += yes ? 'y' : 'n';
    }
    return rights;
}

void TKeyProgramm::RowsFromRights(const std::string& rights) {
    if (rights.empty())
        return;
    for (TParamSlideValue* row : pRightsRows) {
        if (!row)
            continue;
        const int p = row->UserValue;
        const bool yes = p >= 0 && p < static_cast<int>(rights.size()) && rights[p] == 'y';
        row->SetValue(yes ? "1" : "0", yes ? 1 : 0);
    }
}

void TKeyProgramm::SetAllRows(bool yes) {
    for (TParamSlideValue* row : pRightsRows)
        if (row)
            row->SetValue(yes ? "1" : "0", yes ? 1 : 0);
}

void TKeyProgramm::BlockKeyActions(bool block) {
    blocked_ = block;
    if (!velmo::pApp)
        return;
    for (const char* name : kKeyActions)
        if (velmo::TAction* a = velmo::pApp->GetAction(name))
            a->Enabled = block ? 0 : 1;
}

int TKeyProgramm::Show() {
    // Without the right the page does not open at all.
    if (!KeySystem() || !KeySystem()->KeyHasPermissionFor(RightToOpen, 0))
        return -1;
    return TSetupBase::Show();
}

int TKeyProgramm::OnShow() {
    if (!KeySystem() || !KeySystem()->KeyHasPermissionFor(RightToOpen, 0))
        return -1;
    OwnRights = KeySystem()->GetCurrentKeyRights();
    BlockKeyActions(true);
    KeySystem()->LoadKeys();
    TakeKeyList();
    ChooseSlot(1);
    return 0;
}

void TKeyProgramm::TakeKeyList() {
    TAdminKeySystem* keys = KeySystem();
    const bool read = keys && keys->KeysRead();
    if (!read) {
        // Each read of the list is a read of its own: its reason is the one shown.
        BeginRead();
        const std::string why = keys ? keys->KeysNotReadWhy() : std::string();
        NotRead(KeyListName, why.empty() ? std::string("The admin keys could not be read") : why);
    } else if (std::find(Unread.begin(), Unread.end(), KeyListName) != Unread.end()) {
        Unread.erase(std::remove(Unread.begin(), Unread.end(), KeyListName), Unread.end());
        ShowReadState();
    }
    if (read == listRead_)
        return;
    listRead_ = read;
    ShowSlotContent(read);
    if (read)
        ShowKey(CurrentSlot);
}

void TKeyProgramm::ShowSlotContent(bool shown) {
    // A list not read tells nothing of a slot: neither its description nor
    // its rights are shown (nor the current key's in their place).
    pDescriptionEdit->setVisible(shown);
    for (TParamSlideValue* row : pRightsRows)
        if (row)
            row->setVisible(shown);
    pClearAllButton->setVisible(shown);
    pSetAllButton->setVisible(shown);
}

int TKeyProgramm::OnHide() {
    BlockKeyActions(false);
    return 0;
}

void TKeyProgramm::ChooseSlot(int slot) {
    if (slot < 1 || slot > SlotCount)
        return;
    // A waiting delete belongs to the slot it was asked for.
    if (slot != CurrentSlot)
        DeletePending = false;
    CurrentSlot = slot;
    pSlotButtons[slot - 1]->setMarked(true);
    ShowKey(slot);
}

void TKeyProgramm::ShowKey(int slot) {
    TAdminKeySystem* keys = KeySystem();
    if (!keys)
        return;
    std::string description = keys->GetDescriptionByKeyNumber(slot);
    if (description.empty())
        description = keys->GetCurrentKeyDescription();
    if (description.empty())
        description = "-SLOT EMTPY-";
    pDescriptionEdit->setText(description);
    std::string rights = keys->GetRightsByKeyNumber(slot);
    if (rights.empty())
        rights = keys->GetCurrentKeyRights();
    RowsFromRights(rights);
}

void TKeyProgramm::ClearKeypress() {
    // Only the timer of the pending request's own first press closes its
    // window: one left by an earlier request never cuts a later one short.
    const uint32_t now = guicomp::Ticks();
    if (now - DeleteArmedAt >= static_cast<uint32_t>(DeleteConfirmMs))
        DeletePending = false;
    if (now - DeleteAllArmedAt >= static_cast<uint32_t>(DeleteAllConfirmMs))
        DeleteAllPending = false;
}

void TKeyProgramm::logic() {
    if (!isVisible())
        return;
    if (!StoreOutcomeKnown() && guicomp::Ticks() - lastTry_ >= RetryMs)
        FollowUnknownStore();
    TAdminKeySystem* keys = KeySystem();
    if (keys && keys->KeysRead() != listRead_)
        TakeKeyList();  // the key system read its list again meanwhile
    if (keys && !listRead_) {
        // Which slots are in use is not known: none is marked, and nothing is
        // offered that would write or delete a key.
        pCodeLabel->setCaption(Shown(keys->GetCurrentKeyCode()), 0);
        for (TStyleRadioButton* b : pSlotButtons)
            b->Highlighted = false;
        for (gcn::Widget* w :
             std::initializer_list<gcn::Widget*>{pDeleteButton, pNotProgrammedLabel, pProgramButton, pDeleteAllButton})
            w->setVisible(false);
    } else if (keys) {
        pCodeLabel->setCaption(Shown(keys->GetCurrentKeyCode()), 0);
        for (int n = 1; n <= SlotCount; ++n)
            pSlotButtons[n - 1]->Highlighted = !keys->GetCodeByKeyNumber(n).empty();
        const int k = keys->GetCurrentKeyNumber();
        if (k >= 1 && k <= SlotCount && !pSlotButtons[k - 1]->isMarked())
            ChooseSlot(k);
        bool markedInUse = false;
        for (TStyleRadioButton* b : pSlotButtons)
            if (b->isMarked() && b->Highlighted)
                markedInUse = true;
        pDeleteButton->setVisible(markedInUse);
        pNotProgrammedLabel->setVisible(!markedInUse);
        if (k == adminkey::KEY_UNKNOWN) {
            pProgramButton->setVisible(!markedInUse);
            if (markedInUse)
                pCodeLabel->setCaption(
                    "Slot " + std::to_string(CurrentSlot) + " is in use by another key. Delete it first.", 0);
        } else if (k == adminkey::KEY_NONE) {
            pProgramButton->setVisible(false);
            pCodeLabel->setCaption("INSERT KEY   " + Shown(keys->GetCodeByKeyNumber(CurrentSlot)), 0);
        } else {
            pProgramButton->setVisible(true);
        }
        pDeleteAllButton->setVisible(keys->KeyHasPermissionFor(OwnRights, RightToDeleteAll));
    } else {
        pNotProgrammedLabel->setVisible(true);
        pDeleteButton->setVisible(false);
        pProgramButton->setVisible(false);
        pDeleteAllButton->setVisible(false);
    }
    TSetupBase::logic();
}

void TKeyProgramm::Message(const std::string& a, const std::string& b, const std::string& c, int ms) {
    if (!pMessageBox)
        return;
    pMessageBox->ShowMessage(a, b, c, ms, 0, 0, 0);
    // A result follows database work on this thread: its time runs from the
    // first frame that shows it, however late that frame comes.
    pMessageBox->CountFromFirstFrame();
}

void TKeyProgramm::DeleteOne() {
    // The window runs from the first touch: no timer of an earlier request can close it.
    if (!DeletePending || guicomp::Ticks() - DeleteArmedAt > static_cast<uint32_t>(DeleteConfirmMs)) {
        if (pMessageBox)
            pMessageBox->ShowMessageClearOf({pDeleteButton}, "", "Press again to delete", "", DeleteConfirmMs);
        DeletePending = true;
        DeleteArmedAt = guicomp::Ticks();
        if (velmo::pApp)
            velmo::pApp->AddTimedTask(new velmo::TtthMember<TKeyProgramm, void>(this, &TKeyProgramm::ClearKeypress,
                                                                                DeleteConfirmMs, velmo::EXECUTE_ONCE));
        return;
    }
    // A confirmed delete is done; the next one asks again.
    DeletePending = false;
    const std::string slot = std::to_string(CurrentSlot);
    const int r = pDBSrv ? pDBSrv->DeleteKey("KEY_" + slot + "_") : -1;
    if (r != 0 && pDBSrv && pDBSrv->CommitUnknown()) {
        TUnknownStore store;
        store.kind = TUnknownStore::Delete;
        store.slot = CurrentSlot;
        store.what = "Delete key " + slot;
        StoreNotKnown(store);
    } else if (r == 0)
        Message(Text(632, "Delete key"), slot, "OK", 2000);
    else
        Message(Text(632, "Delete key"), slot, "ERROR!!!", 3000);
    if (KeySystem())
        KeySystem()->LoadKeys();
    TakeKeyList();
}

void TKeyProgramm::DeleteAll() {
    if (!DeleteAllPending || guicomp::Ticks() - DeleteAllArmedAt > static_cast<uint32_t>(DeleteAllConfirmMs)) {
        if (pMessageBox)
            pMessageBox->ShowMessageClearOf({pDeleteAllButton}, "", "Press again to delete ALL Keys", "",
                                            DeleteAllConfirmMs);
        DeleteAllPending = true;
        DeleteAllArmedAt = guicomp::Ticks();
        if (velmo::pApp)
            velmo::pApp->AddTimedTask(new velmo::TtthMember<TKeyProgramm, void>(
                this, &TKeyProgramm::ClearKeypress, DeleteAllConfirmMs, velmo::EXECUTE_ONCE));
        return;
    }
    DeleteAllPending = false;
    bool ok = pDBSrv != nullptr;
    bool unknown = false;  // a delete's commit got no answer
    if (pDBSrv)
        for (const char* prefix : {"KEY_", "OWNER_KEY_", "MASTER_KEY_"})
            if (pDBSrv->DeleteKey(prefix) != 0) {
                ok = false;
                unknown = unknown || pDBSrv->CommitUnknown();
            }
    if (unknown) {
        TUnknownStore store;
        store.kind = TUnknownStore::DeleteAll;
        store.what = "Delete ALL keys";
        StoreNotKnown(store);
    } else if (ok)
        Message("", "All keys were deleted.", "", 2000);
    else
        Message("ERROR!!!", "The keys could not all be deleted.", "", 3000);
    if (KeySystem())
        KeySystem()->LoadKeys();
    TakeKeyList();
}

void TKeyProgramm::Program() {
    TAdminKeySystem* keys = KeySystem();
    const std::string rights = RightsFromRows();
    const std::string description = pDescriptionEdit->getText();
    int r = -1;
    std::string code;
    bool reloaded = false;  // the key system read the keys again while programming
    if (keys) {
        code = pProgramButton->isVisible() ? keys->GetCurrentKeyCode() : keys->GetCodeByKeyNumber(CurrentSlot);
        // No key to store: neither an empty code nor the reader's "no key".
        if (!code.empty() && code != "NO_KEY") {
            if (pProgramButton->isVisible())
                r = keys->ProgramCurrentKey(CurrentSlot, rights, 2, description);
            else
                r = keys->ProgramKey(CurrentSlot, code, rights, 2, description);
            reloaded = r != -1;
        }
    }
    const std::string head = Text(746, "Key") + " " + std::to_string(CurrentSlot) + "  " + description;
    if (r == TAdminKeySystem::PROGRAM_NOT_KNOWN_YET) {
        // Neither programmed nor refused: the rows tell once the database answers.
        TUnknownStore store;
        store.kind = TUnknownStore::Program;
        store.slot = CurrentSlot;
        store.code = code;
        store.rights = rights;
        store.description = description;
        store.what = Text(746, "Key") + " " + std::to_string(CurrentSlot);
        StoreNotKnown(store);
    } else if (r == 0 && keys && !keys->KeysRead()) {
        // Every value is stored; only the list could not be read back.
        Message(head, "PROGRAMMED, NOT READ BACK:", keys->KeysNotReadWhy(), 3000);
    } else {
        // Programmed when every value was stored and the slot's rows, as the
        // store wrote them, hold the key's code (a station's own rows of the
        // slot, which its list reads in their place, do not hide a store).
        TAdminKeyDescriptor written;
        std::string why;
        if (r == 0 && keys->ReadStoredKey(CurrentSlot, &written, &why) != 0) {
            Message(head, "PROGRAMMED, NOT READ BACK:", why, 3000);
        } else {
            const std::string stored = r == 0 ? written.Code : keys ? keys->GetCodeByKeyNumber(CurrentSlot) : "";
            const bool ok = r == 0 && !code.empty() && stored == code;
            // A value the database refused is named in place of the code.
            const std::string refused = keys && r != 0 ? keys->ProgramRefusedValue() : std::string();
            Message(head, ok ? "PROGRAMMED!" : "ERROR PROGRAMMING!!!",
                    refused.empty() ? "KEY CODE: " + Shown(stored) : "NOT SAVED: " + refused, 3000);
        }
    }
    // The keys are read once per press: by the programming itself, else here.
    if (keys && !reloaded)
        keys->LoadKeys();
    TakeKeyList();
}

void TKeyProgramm::StoreNotKnown(const TUnknownStore& store) {
    unknown_ = store;
    lastTry_ = guicomp::Ticks();
    if (velmo::pApp)
        velmo::pApp->WriteLog(kLogSetup | 4, 0,
                              "Key programming: " + store.what +
                                  ": the database did not answer; not known yet, the keys are read again when it "
                                  "answers.");
    SayNotKnown();
}

void TKeyProgramm::SayNotKnown() {
    Message("NOT KNOWN YET:", unknown_.what + ": the database did not answer",
            "The keys are read again when it answers.", 6000);
}

void TKeyProgramm::FollowUnknownStore() {
    lastTry_ = guicomp::Ticks();
    TAdminKeySystem* keys = KeySystem();
    if (!keys)
        return;
    const TUnknownStore s = unknown_;
    const int settled = keys->SettleKeys(s.kind == TUnknownStore::DeleteAll ? 0 : s.slot);
    TakeKeyList();
    if (settled != 0)
        return;  // still on its way, or the keys not read: not known yet
    unknown_ = TUnknownStore();
    const std::string slot = std::to_string(s.slot);
    bool done = false;
    switch (s.kind) {
        case TUnknownStore::Program: {
            // The rows the store wrote tell, not the station's list: a
            // station's own rows of the slot are read there in their place.
            TAdminKeyDescriptor written;
            if (keys->ReadStoredKey(s.slot, &written, nullptr) != 0) {
                unknown_ = s;  // not read: still not known
                return;
            }
            done = written.Code == s.code && written.Rights == s.rights && written.Description == s.description;
            const std::string head = Text(746, "Key") + " " + slot + "  " + s.description;
            if (done)
                Message(head, "PROGRAMMED!", "KEY CODE: " + Shown(s.code), 3000);
            else
                Message(head, "NOT PROGRAMMED:", "The database did not store it.", 3000);
            break;
        }
        case TUnknownStore::Delete:
            done = keys->GetCodeByKeyNumber(s.slot).empty();
            Message(Text(632, "Delete key"), slot, done ? "OK" : "NOT DELETED", done ? 2000 : 3000);
            break;
        case TUnknownStore::DeleteAll:
            done = true;
            for (int n = 1; n <= 20; ++n)
                if (!keys->GetCodeByKeyNumber(n).empty())
                    done = false;
            if (done)
                Message("", "All keys were deleted.", "", 2000);
            else
                Message("ERROR!!!", "The keys could not all be deleted.", "", 3000);
            break;
        case TUnknownStore::None:
            return;
    }
    if (velmo::pApp)
        velmo::pApp->WriteLog(
            kLogSetup | (done ? 3 : 4), 0,
            "Key programming: " + s.what + (done ? " is done" : " was not done") + ", as the database's rows tell.");
}

void TKeyProgramm::action(const std::string& eventName, gcn::Widget* widget) {
    if (!isVisible())
        return;
    if (!StoreOutcomeKnown() && (eventName == "btnRepeat" || eventName == "btn0" || eventName == "btnChip")) {
        // Which keys are stored is not known: nothing more is written meanwhile.
        SayNotKnown();
        return;
    }
    if (!listRead_) {
        // Nothing is written on a list not read: a command says why.
        if (eventName == "btnRepeat" || eventName == "btnChip") {
            RefuseUnread();
            return;
        }
        if (eventName == "btn31" || eventName == "btn34")
            return;  // no rights rows are shown
    }
    if (eventName == "btn31") {
        SetAllRows(false);
        return;
    }
    if (eventName == "btn34") {
        SetAllRows(true);
        return;
    }
    if (const int slot = SlotOf(eventName)) {
        ChooseSlot(slot);
        return;
    }
    if (eventName == "btn0" && pDeleteButton->isVisible()) {
        DeleteOne();
        return;
    }
    if (eventName == "btnChip" && pDeleteAllButton->isVisible()) {
        DeleteAll();
        return;
    }
    if (eventName == "btnRepeat") {
        Program();
        return;
    }
    if (eventName == "btnClear") {
        if (KeySystem() && KeySystem()->GetCurrentKeyNumber() > 0) {
            TSetupBase::action(eventName, widget);
        } else {
            Hide();
            Exit();
        }
        return;
    }
    TSetupBase::action(eventName, widget);
}
