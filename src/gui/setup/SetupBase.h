// Base of every setup page: title, background, standard keys, an optional
// phone keypad, and editors bound to stored configuration values; pages
// declare their editors and extra keys as tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/comp/MenuPanelBase.h"
#include "gui/dbwidgets/DBButton.h"
#include "gui/dbwidgets/DBEdit.h"
#include "gui/dbwidgets/DBParam.h"
#include "gui/dbwidgets/ParamSlideValue.h"

// One choice of a chooser row: the caption shown, its id, and the value text
// stored by a chooser that works by text (the caption when none is given).
struct TChoice {
    const char* caption = nullptr;
    int id = 0;
    const char* value = nullptr;
};

struct TChoices {
    const TChoice* items = nullptr;
    size_t count = 0;
    constexpr TChoices() = default;
    constexpr TChoices(std::nullptr_t) {}
    template <size_t N>
    constexpr TChoices(const TChoice (&a)[N]) : items(a), count(N) {}
};

enum TEditorKind {
    kSelect,      // chooser storing the choice's id; caption at (x, y), chooser at (x + 150, y)
    kSelectText,  // chooser storing the choice's value text
    kEdit,        // digits-only text field at (x, y), caption at (x - 150, y)
    kText,        // free text field
    kCheck        // ON/OFF check button (1/0); caption at (x, y), button at (x + 100, y)
};

// Who owns the stored row: this station ("ClientIP"), the table every station
// of it shares ("RouletteIP"), or the game master ("MasterIP").
enum TOwner { kStation, kTable, kMaster };

// One editor of a page. The rows' order is the order in which the page
// reads, saves and resets them.
struct TEditorRow {
    TEditorKind kind = kEdit;
    const char* caption = nullptr;
    const char* param = nullptr;
    TOwner owner = kStation;
    int x = 0, y = 0, w = 0, h = 0;
    TChoices choices = nullptr;
    bool vertical = false;  // choosers only
    int message = 0;        // above 0: the caption is this message's text, `caption` its default
};

// One extra key of a page: event name, caption (a message number and its
// default text), second line, place, size and click sound.
struct TKeyRow {
    const char* id = nullptr;
    int message = 0;
    const char* caption = nullptr;
    const char* second = nullptr;
    int x = 0, y = 0, w = 80, h = 54;
    const char* sound = nullptr;
};

class TSetupBase : public TMenuPanelBase {
public:
    TStyleLabel* pTitle = nullptr;
    TStyleButton2* pSaveButton = nullptr;
    TStyleButton2* pExitButton = nullptr;
    TStyleButton2* pOddButton = nullptr;
    TStyleButton2* pEvenButton = nullptr;
    TStyleButton2* pBlackButton = nullptr;
    TStyleButton2* pRedButton = nullptr;
    TStyleButton2* pModeButton = nullptr;  // null on a page without keypad
    int InputMode = 0;                     // 0 digits, 1 lower-case, 2 upper-case letters
    std::vector<TDBParam*> Params;         // one handle per editor, in order (owned)
    char TapChar = 0;
    uint32_t LastTap[10] = {0};

    static const int ParamMode = 11;
    // Log type of the setup pages' own lines (| 3 info, | 4 warning, | 5 error).
    static const uint32_t kLogSetup = 0xA00;

    TSetupBase(gcn::Container* parent, int x, int y, int w, int h, bool keypad);
    ~TSetupBase() override;

    // Editors by hand (the tables below call these).
    TParamSlideValue* AddValueSelect(std::string caption, std::string attrName, std::string clientKey, int x, int y,
                                     int w, int h, bool vertical, bool byString);
    int AddValue2ValueSelect(void* selector, std::string caption, std::string value, int id);
    TDBEdit* AddTextEdit(std::string caption, std::string attrName, std::string clientKey, int x, int y, int w, int h,
                         int stringType);
    TDBButton* AddCheckBox(std::string caption, std::string attrName, std::string clientKey, int x, int y, int w,
                           int h);

    // Editors and keys from tables.
    int AddEditors(const TEditorRow* rows, size_t n);
    template <size_t N>
    int AddEditors(const TEditorRow (&rows)[N]) {
        return AddEditors(rows, N);
    }
    int AddKeys(const TKeyRow* rows, size_t n);
    template <size_t N>
    int AddKeys(const TKeyRow (&rows)[N]) {
        return AddKeys(rows, N);
    }
    // The client key of an owner (the station's, the table's or the master's address).
    static std::string OwnerKey(TOwner owner);
    // Found by attribute name / event name; null when the page has none.
    TDBParam* Param(const std::string& attrName) const;
    gcn::Widget* Editor(const std::string& attrName) const;
    template <class T>
    T* EditorAs(const std::string& attrName) const {
        return dynamic_cast<T*>(Editor(attrName));
    }
    TStyleButton2* Key(const std::string& id) const;

    int SetCaption(std::string caption);
    int SetNavVisible(bool visible);

    // What the page could not read at its last show (parameter names) and
    // why. While anything is listed the page shows values that stand for
    // nothing known: it says "NOT READ" with the reason in its title's place
    // and refuses to save (a value not read is never stored and never drives
    // a command).
    std::vector<std::string> Unread;
    std::string UnreadWhy;
    TStyleLabel* pNotReadLabel = nullptr;
    bool ReadComplete() const { return Unread.empty(); }
    // A page's own reads (on show) report here what they could not read; the
    // reason defaults to what the pages' connection tells. The reason shown
    // is that of the last read tried: the first failure of a read (later
    // ones may only tell that the connection went silent on it) replaces
    // what an earlier read left.
    void NotRead(const std::string& name, const std::string& why = std::string());
    // The text of the refusal: "NOT SAVED" with the names not read.
    std::string NotReadRefusal() const;
    // A save on a page not read is refused with its box: true when refused.
    bool RefuseUnread();
    // The steps before a save writes anything: the refusal of a page not read
    // (code -1), then the page's own BeforeSaveData, refused with its "ERROR"
    // box (code 0). True, with the save's code, when the save stops here.
    bool RefusedBeforeSave(int* code);

    int Show() override;
    using TMenuPanelBase::action;
    // The keypad and the standard keys (also the betting keyboard's names).
    void action(const std::string& eventName, gcn::Widget* widget) override;

    virtual std::string BeforeSaveData() { return std::string(); }
    // Runs after a save only when no write was refused: a page's own message
    // or follow-up never hides the error box nor acts on an unsaved value.
    virtual void AfterSaveData() {}
    // 0 after a refused or completed save, -1 when nothing was modified, a
    // value could not be written (the error box then names it) or the page's
    // values were not all read (nothing is written).
    virtual int Save();
    virtual int SaveForAll();
    // Reads every editor's value again; one that cannot be read is listed
    // in Unread (and one read now leaves the list). 0, or -1 when some value
    // was not read.
    virtual int Refresh();
    virtual int Defaults();

    // Where the keypad's key presses go (the application's event queue unless
    // set; tests record them).
    static void (*PostKey)(bool pressed, int key, int modifiers);

    // What became of a command's store: done, not done (refused, or never
    // sent because the database does not answer), or not known yet (its
    // commit went out and got no answer).
    enum TStoreOutcome { kStoreDone, kStoreNotDone, kStoreNotKnown };
    // Called right before the commit of a page's own unit of work (tests
    // silence the database there); null unless set.
    static void (*BeforeUnitCommit)();
    // Deletes the rows of the handles, each under its own client key, in one
    // unit of work: all of them or none.
    TStoreOutcome DeleteRows(const std::vector<TDBParam*>& params);
    // The box of a command whose store did not end done: what the command
    // was ("DEFAULTS", say), what became of it, and what the operator may do.
    void ShowStoreFailure(const std::string& what, TStoreOutcome outcome, const std::string& hint);

protected:
    // A new read of the page's values begins (Show and Refresh begin one; a
    // page that reads again by itself does too): its first failure gives
    // the reason.
    void BeginRead() { whyOfThisRead_ = false; }
    int SaveUnder(bool forAll);
    void Post(int key, int modifiers = 0);
    void ShowReadState();
    void Tap(int index, const char* group, bool letters);
    void NextInputMode();
    std::string Text(int id, const std::string& fallback) const;
    // Begins a unit of work of the page's connection: a fresh transaction
    // (the connection made again when it was lost) that the unit's
    // statements (dbExecuteInTR) join; null when it could not begin.
    void* BeginUnit();
    // Ends a unit of work of the page's connection begun by BeginUnit:
    // commits it when ok, else rolls it back; silentBefore tells whether the
    // database was out of service before the unit began.
    TStoreOutcome EndUnit(void* statement, bool ok, bool silentBefore);

    struct TEditorRef {
        TDBParam* param;
        gcn::Widget* widget;
    };
    std::vector<TEditorRef> Editors;
    std::vector<TStyleButton2*> Keys;

private:
    bool whyOfThisRead_ = false;  // UnreadWhy was given by the read under way
    bool readingOnShow_ = false;  // Show's read runs (its Refresh is part of it)
};
