// The key programming page: ten admin-key slots, the code line, the slot's
// description and one NO/YES row per right; program, delete one key or all
// keys (each confirmed by a second press), set every row at once.
#pragma once

#include <cstdint>

#include <memory>
#include <string>

#include "gui/setup/SetupBase.h"

class TKeyProgramm : public TSetupBase {
public:
    static const int SlotCount = 10;
    static const int RightsCount = 37;  // positions 0 to 36 of a programmed rights text
    static const int DeleteConfirmMs = 3000;
    static const int DeleteAllConfirmMs = 2000;
    static const int RightToOpen = 29;
    static const int RightToDeleteAll = 30;
    // The slot keys' event names, slot 1 first.
    static const char* const SlotIds[SlotCount];

    bool DeletePending = false;
    bool DeleteAllPending = false;
    uint32_t DeleteArmedAt = 0;  // the first touch of the pending request
    uint32_t DeleteAllArmedAt = 0;
    int CurrentSlot = 1;
    TStyleRadioButton* pSlotButtons[SlotCount] = {};
    TDBEdit* pDescriptionEdit = nullptr;
    TStyleLabel* pCodeLabel = nullptr;
    TParamSlideValue* pRightsRows[RightsCount] = {};
    TStyleButton2* pDeleteButton = nullptr;
    TStyleButton2* pProgramButton = nullptr;
    TStyleButton2* pClearAllButton = nullptr;
    TStyleButton2* pSetAllButton = nullptr;
    TStyleButton2* pDeleteAllButton = nullptr;
    // Seen in the Delete key's place while that key is hidden.
    TStyleLabel* pNotProgrammedLabel = nullptr;
    // The rights of the key that opened the page.
    std::string OwnRights;

    TKeyProgramm(gcn::Container* parent, int x, int y, int w, int h);
    ~TKeyProgramm() override;

    // Shown only to a key with the right to program keys (-1 otherwise, and
    // the page stays hidden).
    int Show() override;
    int OnShow() override;
    int OnHide() override;
    void logic() override;
    using TSetupBase::action;
    void action(const std::string& eventName, gcn::Widget* widget) override;

    void ShowKey(int slot);
    void ClearKeypress();

    // The rows as a rights text: one letter per position 0 to 36, "y" where a
    // row of that position stands at YES.
    std::string RightsFromRows() const;
    // A rights text onto the rows (YES where the text has "y"); an empty text
    // leaves the rows as they are.
    void RowsFromRights(const std::string& rights);
    void SetAllRows(bool yes);
    // Slot n (1 to 10) of an event name; 0 for any other name.
    static int SlotOf(const std::string& eventName);
    // What the page lists as not read while the key system's list is not read.
    static const char* const KeyListName;
    // The page shows the key list as read (slots, rows and keys) or says
    // NOT READ with the key system's reason and acts on nothing.
    bool KeyListRead() const { return listRead_; }
    // A program or delete whose commit got no answer: until the rows tell
    // what became of it, the page says its outcome is not known yet, writes
    // nothing more, and every RetryMs reads the keys again once no write of
    // them is on its way; the first such read tells it.
    bool StoreOutcomeKnown() const { return unknown_.kind == TUnknownStore::None; }
    uint32_t RetryMs = 3000;

private:
    void ChooseSlot(int slot);
    void DeleteOne();
    void DeleteAll();
    void Program();
    void BlockKeyActions(bool block);
    // Takes the key system's list as it stands after a read of it: read, or
    // not read (the page then says so and hides what belongs to the slots).
    void TakeKeyList();
    void ShowSlotContent(bool shown);
    void Message(const std::string& a, const std::string& b, const std::string& c, int ms);
    struct TUnknownStore {
        enum TKind { None, Program, Delete, DeleteAll } kind = None;
        int slot = 0;
        std::string code, rights, description;
        std::string what;  // as the box names it
    };
    // The command's commit got no answer: said, and followed from now on.
    void StoreNotKnown(const TUnknownStore& store);
    void SayNotKnown();
    void FollowUnknownStore();
    TUnknownStore unknown_;
    uint32_t lastTry_ = 0;
    bool blocked_ = false;
    bool listRead_ = true;
    std::unique_ptr<gcn::Font> pRowFont;  // the rights rows' small print (none without the font file)
};
