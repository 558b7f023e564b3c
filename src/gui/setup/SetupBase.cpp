// Setup page base: frame, editors bound to handles, saving, refresh, defaults.
#include "gui/setup/SetupBase.h"

#include <algorithm>
#include <cstdio>

#include "framework/Application.h"
#include "gui/dbwidgets/DBPilot.h"
#include "gui/comp/FitText.h"
#include "gui/comp/GuiBridge.h"
#include "gui/dbwidgets/DBPilot.h"
#include "gui/setup/PageLayout.h"

namespace {
// Forwards a keypad press to the application's event queue; with no application object the press
// is dropped.
void PostToApplication(bool pressed, int key, int modifiers) {
    if (velmo::pApp)
        velmo::pApp->PostSDLKeyboardEvent(pressed, static_cast<SDLKey>(key), static_cast<SDLMod>(modifiers));
}
}  // namespace

// The static pointer is shared by every page, so setting it redirects the keys of all setup pages
// at once.
void (*TSetupBase::PostKey)(bool, int, int) = &PostToApplication;
// Left null, EndUnit commits without calling anything first.
void (*TSetupBase::BeforeUnitCommit)() = nullptr;

// An empty translation counts as missing, so a message whose text is blank still shows the
// fallback rather than an empty caption.
std::string TSetupBase::Text(int id, const std::string& fallback) const {
    const std::string t = guicomp::LangText(pLangMessages, id, fallback, -1);
    return t.empty() ? fallback : t;
}

TSetupBase::TSetupBase(gcn::Container* parent, int x, int y, int w, int h, bool keypad)
    : TMenuPanelBase(parent, x, y, w, h) {
    // The title and the red not-read label share one rectangle; ShowReadState hands both to
    // pagelayout::NotReadLine, and the red label starts hidden.
    const gcn::Color white(0xFFFFFF);
    pTitle = AddLabel("SETUP MENU", 25, 22, w - 50, 23, white);
    pTitle->setAlignment(gcn::Graphics::CENTER);
    pNotReadLabel = AddLabel("", 25, 22, w - 50, 23, gcn::Color(0xFF3030));
    pNotReadLabel->setAlignment(gcn::Graphics::CENTER);
    pNotReadLabel->setVisible(false);
    pFocusWidget = this;
    setFocusable(true);
    SetBackGroundOnShow(ImageDir + "SetupPanel.png", 0, 0);
    if (keypad) {
        // Indexed by the digit, not the column: the loop runs i = 1..10 and digit = i % 10, so
        // keys 1 to 9 fill x = 12..652 and key 0 lands in the tenth column at x = 12 + 80 * 9 =
        // 732 with the "_" line.
        static const char* const second[10] = {"_", "_@/", "abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz"};
        for (int i = 1; i <= 10; ++i) {
            const int digit = i % 10;
            AddButton("btn" + std::to_string(digit), std::to_string(digit), 12 + 80 * (i - 1), 593, 80, 54,
                      pPanelButtons, second[digit], white);
        }
    }
    // The navigation keys keep arrow captions; only their second lines name the betting keys.
    pEvenButton = AddButton("btnEven", "<<-", 492, 648, 80, 54, pPanelButtons, "[ EVN ]", white);
    pOddButton = AddButton("btnOdd", "->>", 732, 648, 80, 54, pPanelButtons, "[ ODD ]", white);
    pRedButton = AddButton("btnRed", "<-", 572, 648, 80, 54, pPanelButtons, "[ RED ]", white);
    pBlackButton = AddButton("btnBlack", "->", 652, 648, 80, 54, pPanelButtons, "[ BLK ]", white);
    // Exit and Save carry the event ids "btnClear" and "btnRepeat", so Key must be asked for those
    // ids, not for the translated captions.
    pExitButton = AddButton("btnClear", Text(608, "Exit"), 12, 648, 80, 54, pPanelButtons, "[ CLR ]", white);
    pExitButton->Sound = "menu_back.wav";
    pSaveButton = AddButton("btnRepeat", Text(635, "Save"), 92, 648, 80, 54, pPanelButtons, "[ RPT ]", white);
    pSaveButton->Sound = "menu_validate.wav";
    // Without the keypad no mode key is made and pModeButton stays null.
    if (keypad)
        pModeButton = AddButton("btn1st12", "123", 172, 648, 80, 54, pPanelButtons, "[ 1st12 ]", white);
    SetNavVisible(true);
    // A translated caption too wide for its key takes a smaller size.
    for (gcn::Widget* child : Children())
        if (auto* key = dynamic_cast<TStyleButton2*>(child))
            guicomp::FitCaption(key);
    // Tab moves only between the editors the page adds later.
    for (gcn::Widget* child : Children())
        child->setTabInEnabled(false);
}

// Params owns its handles; the editor widgets were handed to the panel through Own and are not
// deleted here.
TSetupBase::~TSetupBase() {
    // The editors (released by the panel) keep no reference into the handles
    // once they are destroyed, so the handles may go first.
    for (TDBParam* p : Params)
        delete p;
    // Emptied so nothing walks the deleted handles afterwards.
    Params.clear();
}

int TSetupBase::SetCaption(std::string caption) {
    pTitle->setCaption(caption, 0);
    return 0;
}

int TSetupBase::SetNavVisible(bool visible) {
    // Null entries are skipped, so the call is harmless before a key exists.
    for (TStyleButton2* b : {pOddButton, pEvenButton, pBlackButton, pRedButton})
        if (b)
            b->setVisible(visible);
    return 0;
}

// kStation and any other value fall to the station's own "ClientIP".
std::string TSetupBase::OwnerKey(TOwner owner) {
    switch (owner) {
        case kTable:
            return guicomp::AppParam("RouletteIP");
        case kMaster:
            return guicomp::AppParam("MasterIP");
        default:
            return guicomp::AppParam("ClientIP");
    }
}

// The caption label is 150 wide at (x, y) and the chooser sits right after it; the handle is
// appended to Params and the pair to Editors in the same call, so both lists keep the page's order
// of declaration.
TParamSlideValue* TSetupBase::AddValueSelect(std::string caption, std::string attrName, std::string clientKey, int x,
                                             int y, int w, int h, bool vertical, bool byString) {
    TStyleLabel* label = AddLabel(caption, x, y, 150, 23, gcn::Color(0xFFFFFF));
    label->setAlignment(gcn::Graphics::LEFT);
    auto* param = new TDBParam(attrName, DBPilot);
    param->ClientKey = clientKey;
    param->Mode = ParamMode;
    Params.push_back(param);
    auto* chooser = new TParamSlideValue(this, x + 150, y, w, h, param, vertical, byString);
    Own(chooser);
    chooser->pCaptionLabel = label;
    chooser->addActionListener(this);
    chooser->addKeyListener(this);
    Editors.push_back({param, chooser});
    return chooser;
}

// The selector is taken as untyped; null gives -1, anything else must be a TParamSlideValue.
int TSetupBase::AddValue2ValueSelect(void* selector, std::string caption, std::string value, int id) {
    if (!selector)
        return -1;
    static_cast<TParamSlideValue*>(selector)->AddValue(std::move(caption), std::move(value), id);
    return 0;
}

// The caption is optional and sits 150 to the left of (x, y); any nonzero stringType becomes 1,
// the free-text mode, and 0 keeps the digits-only field.
TDBEdit* TSetupBase::AddTextEdit(std::string caption, std::string attrName, std::string clientKey, int x, int y, int w,
                                 int h, int stringType) {
    TStyleLabel* label = nullptr;
    if (!caption.empty()) {
        label = AddLabel(caption, x - 150, y, 150, 23, gcn::Color(0xFFFFFF));
        label->setAlignment(gcn::Graphics::LEFT);
    }
    auto* param = new TDBParam(attrName, DBPilot);
    param->ClientKey = clientKey;
    param->Mode = ParamMode;
    Params.push_back(param);
    auto* edit = new TDBEdit(param);
    edit->pCaptionLabel = label;
    edit->SetStringType(stringType ? 1 : 0);
    edit->setHeight(h);
    edit->setWidth(w);
    edit->addKeyListener(this);
    edit->addActionListener(this);
    edit->setTabInEnabled(true);
    // The position is set again after add, so the field stands at (x, y) whatever add did with it.
    add(edit, x, y);
    edit->setX(x);
    edit->setY(y);
    Own(edit);
    Editors.push_back({param, edit});
    return edit;
}

// The label is 100 wide at (x, y) and the button follows at x + 100; it shows ON/OFF and stores
// "1"/"0".
TDBButton* TSetupBase::AddCheckBox(std::string caption, std::string attrName, std::string clientKey, int x, int y,
                                   int w, int h) {
    TStyleLabel* label = AddLabel(caption, x, y, 100, 23, gcn::Color(0xFFFFFF));
    label->setAlignment(gcn::Graphics::LEFT);
    auto* param = new TDBParam(attrName, DBPilot);
    param->ClientKey = clientKey;
    param->Mode = ParamMode;
    Params.push_back(param);
    auto* button = new TDBButton(param, "");
    button->SetTypeCheckValue("ON", "1", "OFF", "0");
    button->setFrameSize(2);
    button->setWidth(w);
    button->setHeight(h);
    button->addKeyListener(this);
    button->addActionListener(this);
    button->setTabInEnabled(true);
    add(button, x + 100, y);
    Own(button);
    Editors.push_back({param, button});
    return button;
}

// Rows are added in table order, which fixes the order of Params and so the order of reads, saves
// and resets; the return is the number of rows walked.
int TSetupBase::AddEditors(const TEditorRow* rows, size_t n) {
    int added = 0;
    for (size_t i = 0; i < n; ++i) {
        const TEditorRow& r = rows[i];
        const std::string key = OwnerKey(r.owner);
        // With a message number the caption is looked up and the row's caption is only its
        // default; a null caption becomes empty.
        const std::string caption =
            r.message > 0 ? Text(r.message, r.caption ? r.caption : "") : std::string(r.caption ? r.caption : "");
        const std::string param = r.param ? r.param : "";
        switch (r.kind) {
            case kSelect:
            case kSelectText: {
                TParamSlideValue* c =
                    AddValueSelect(caption, param, key, r.x, r.y, r.w, r.h, r.vertical, r.kind == kSelectText);
                for (size_t k = 0; k < r.choices.count; ++k) {
                    const TChoice& ch = r.choices.items[k];
                    const std::string cap = ch.caption ? ch.caption : "";
                    // A choice without value text stores its caption: {"Yes", 1, nullptr} stores
                    // "Yes" in a text chooser and 1 in an id chooser.
                    AddValue2ValueSelect(c, cap, ch.value ? ch.value : cap, ch.id);
                }
                break;
            }
            case kEdit:
            case kText:
                AddTextEdit(caption, param, key, r.x, r.y, r.w, r.h, r.kind == kText ? 1 : 0);
                break;
            case kCheck:
                AddCheckBox(caption, param, key, r.x, r.y, r.w, r.h);
                break;
        }
        ++added;
    }
    return added;
}

// Each key is kept out of tab order and shrunk to fit its caption, then listed in Keys.
int TSetupBase::AddKeys(const TKeyRow* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const TKeyRow& r = rows[i];
        const std::string caption =
            r.message > 0 ? Text(r.message, r.caption ? r.caption : "") : std::string(r.caption ? r.caption : "");
        TStyleButton2* b =
            AddButton(r.id, caption, r.x, r.y, r.w, r.h, pPanelButtons, r.second ? r.second : "", gcn::Color(0xFFFFFF));
        if (r.sound)
            b->Sound = r.sound;
        b->setTabInEnabled(false);
        guicomp::FitCaption(b);
        Keys.push_back(b);
    }
    return static_cast<int>(n);
}

// A linear search; when two editors share an attribute name the first declared wins.
TDBParam* TSetupBase::Param(const std::string& attrName) const {
    for (const TEditorRef& e : Editors)
        if (e.param->AttrName == attrName)
            return e.param;
    return nullptr;
}

gcn::Widget* TSetupBase::Editor(const std::string& attrName) const {
    for (const TEditorRef& e : Editors)
        if (e.param->AttrName == attrName)
            return e.widget;
    return nullptr;
}

// Searches every child, standard keys included, by event id.
TStyleButton2* TSetupBase::Key(const std::string& id) const {
    for (gcn::Widget* w : Children())
        if (auto* b = dynamic_cast<TStyleButton2*>(w))
            if (b->getActionEventId() == id)
                return b;
    return nullptr;
}

// A name is listed once however often it fails. The reason is set only by the first failure of the
// current read (or when none is kept): Refresh failing on three handles shows the first one's
// reason.
void TSetupBase::NotRead(const std::string& name, const std::string& why) {
    if (std::find(Unread.begin(), Unread.end(), name) == Unread.end())
        Unread.push_back(name);
    if (!whyOfThisRead_ || UnreadWhy.empty()) {
        // The reason is the caller's text, else the connection's failure text, else a fixed line
        // when the page has no connection.
        UnreadWhy = !why.empty() ? why
                    : DBPilot    ? DBPilot->FailureText()
                                 : std::string("No connection to the database");
        whyOfThisRead_ = true;
    }
    ShowReadState();
}

// With nothing unread the reason is dropped and an empty line is passed, which clears the warning.
void TSetupBase::ShowReadState() {
    if (Unread.empty())
        UnreadWhy.clear();
    pagelayout::NotReadLine(pTitle, pNotReadLabel, Unread.empty() ? std::string() : "NOT READ: " + UnreadWhy);
}

// At most three names then a count: unread a, b, c, d, e gives "a, b, c +2".
std::string TSetupBase::NotReadRefusal() const {
    std::string names;
    for (size_t i = 0; i < Unread.size() && i < 3; ++i)
        names += (i ? ", " : "") + Unread[i];
    if (Unread.size() > 3)
        names += " +" + std::to_string(Unread.size() - 3);
    return names;
}

int TSetupBase::Show() {
    // The list starts empty and a read begins before the panel's own show, so reads the page makes
    // while showing join this read.
    Unread.clear();
    BeginRead();
    ShowReadState();
    // The page's own reads on show and the editors' make one read.
    readingOnShow_ = true;
    TPanelBase::Show();
    const int r = Refresh();
    readingOnShow_ = false;
    return r;
}

int TSetupBase::Refresh() {
    if (!readingOnShow_)
        BeginRead();
    bool all = true;
    for (TDBParam* p : Params) {
        if (!p)
            continue;
        // A handle read now leaves Unread, so reading again after the database returns clears the
        // warning name by name.
        if (p->Read(p->ClientKey, p->Mode) == 0) {
            Unread.erase(std::remove(Unread.begin(), Unread.end(), p->AttrName), Unread.end());
            continue;
        }
        all = false;
        // The reason of the first failure; the pilot may have gone silent on it.
        NotRead(p->AttrName);
    }
    if (!all) {
        // The console gets the page's title, up to three unread names and the reason.
        std::printf("Setup page \"%s\": not read: %s (%s)\n", pTitle->getCaption().c_str(), NotReadRefusal().c_str(),
                    UnreadWhy.c_str());
    }
    ShowReadState();
    return all ? 0 : -1;
}

// Deletes each handle's row under its own key; failures are not reported and the result is always
// 0.
int TSetupBase::Defaults() {
    for (TDBParam* p : Params)
        if (p)
            p->Delete(p->ClientKey);
    return 0;
}

int TSetupBase::Save() {
    return SaveUnder(false);
}

int TSetupBase::SaveForAll() {
    return SaveUnder(true);
}

bool TSetupBase::RefuseUnread() {
    if (ReadComplete())
        return false;
    // What the page shows was not all read: saving would store stand-ins
    // for values nobody saw, and the page's own steps would act on them.
    std::printf("Setup page \"%s\": save refused, not read: %s\n", pTitle->getCaption().c_str(),
                NotReadRefusal().c_str());
    if (pMessageBox)
        pMessageBox->ShowMessage("NOT SAVED: values not read", UnreadWhy, "Leave the page and open it again.", 4000, 0,
                                 0, 0);
    return true;
}

// The unread check comes first, so BeforeSaveData never runs on a page not fully read; a page's
// own refusal returns 0 as a completed save.
bool TSetupBase::RefusedBeforeSave(int* code) {
    if (RefuseUnread()) {
        *code = -1;
        return true;
    }
    const std::string refused = BeforeSaveData();
    if (refused.empty())
        return false;
    if (pMessageBox)
        pMessageBox->ShowMessage("ERROR", "", refused, 4000, 0, 0, 0);
    *code = 0;
    return true;
}

// Only modified handles are written. For all stations each is written under the table's key and
// its own key is put back at once, so later reads still use the station's row.
int TSetupBase::SaveUnder(bool forAll) {
    int refusedCode = 0;
    if (RefusedBeforeSave(&refusedCode))
        return refusedCode;
    const std::string tableKey = forAll ? guicomp::AppParam("RouletteIP") : std::string();
    int saved = 0;
    std::vector<std::string> failed;
    for (TDBParam* p : Params) {
        if (!p || !p->Modified())
            continue;
        int r;
        if (forAll) {
            const std::string own = p->ClientKey;
            p->ClientKey = tableKey;
            r = p->Write();
            p->ClientKey = own;
        } else {
            r = p->Write();
            // The console line appears for a station save only.
            std::printf("Saving %s\n", p->AttrName.c_str());
        }
        if (r == 0)
            ++saved;
        else
            failed.push_back(p->AttrName);
    }
    // Failed names use the same three-plus-count form as NotReadRefusal.
    if (!failed.empty()) {
        // The operator learns which values did not reach the database; they
        // stay modified on the page.
        std::string names;
        for (size_t i = 0; i < failed.size() && i < 3; ++i)
            names += (i ? ", " : "") + failed[i];
        if (failed.size() > 3)
            names += " +" + std::to_string(failed.size() - 3);
        if (pMessageBox)
            pMessageBox->ShowMessage("ERROR", "NOT SAVED:", names, 4000, 0, 0, 0);
    } else if (saved > 0 && pMessageBox) {
        const std::string line3 = Text(707, "for the changes to take effect.");
        const std::string line2 =
            forAll ? Text(706, "You must restart ALL the playboards") : Text(705, "You must restart the playboard");
        const std::string line1 = Text(738, "PARAMETERS SAVED!");
        pMessageBox->ShowMessage(line1, line2, line3, 2500, 0, 0, 0);
    }
    // Runs even when nothing was modified, as long as no write failed; the return is still -1
    // then.
    if (failed.empty())
        AfterSaveData();
    return (saved == 0 || !failed.empty()) ? -1 : 0;
}

// A trivial query proves the connection answers before any unit statement; on failure the
// transaction is rolled back, the statement freed and null returned.
void* TSetupBase::BeginUnit() {
    void* st = DBPilot->dbCreateStatement();
    if (st && DBPilot->dbExecuteSQL("select 1 from RDB$DATABASE", st) == 0)
        return st;
    DBPilot->dbRollbackTR();
    if (st)
        DBPilot->dbDestroyStatement(st);
    return nullptr;
}

// Not known only when the commit fails and the database went out of service during this unit; if
// it was already out before, the failure counts as not done.
TSetupBase::TStoreOutcome TSetupBase::EndUnit(void* statement, bool ok, bool silentBefore) {
    TStoreOutcome outcome = kStoreNotDone;
    if (ok) {
        if (BeforeUnitCommit)
            BeforeUnitCommit();
        if (DBPilot->dbCommitTR() == 0)
            outcome = kStoreDone;
        else if (!silentBefore && DBPilot->OutOfService())
            outcome = kStoreNotKnown;  // the commit went out and its answer never came
    }
    if (outcome == kStoreNotDone)
        DBPilot->dbRollbackTR();
    // The statement is freed on every outcome.
    if (statement)
        DBPilot->dbDestroyStatement(statement);
    return outcome;
}

// The out-of-service state is taken before BeginUnit so EndUnit can tell a database that fell
// silent during the unit.
TSetupBase::TStoreOutcome TSetupBase::DeleteRows(const std::vector<TDBParam*>& params) {
    if (!DBPilot)
        return kStoreNotDone;
    const bool silentBefore = DBPilot->OutOfService();
    void* st = BeginUnit();
    bool ok = st != nullptr;
    for (TDBParam* p : params) {
        if (!ok)
            break;
        // Handles with no name or key are skipped; the first failing delete stops the loop and
        // EndUnit rolls back the deletes already made.
        if (!p || p->AttrName.empty() || p->ClientKey.empty())
            continue;
        ok = DBPilot->dbExecuteInTR("delete from CONFIGURATION where CLIENT_IP = ? AND ATTR_NAME = ?", st,
                                    {TDBValue::Str(p->ClientKey), TDBValue::Str(p->AttrName)}) == 0;
    }
    return EndUnit(st, ok, silentBefore);
}

// Nothing is shown for a done store or when the page has no message box.
void TSetupBase::ShowStoreFailure(const std::string& what, TStoreOutcome outcome, const std::string& hint) {
    if (outcome == kStoreDone || !pMessageBox)
        return;
    if (outcome == kStoreNotKnown)
        pMessageBox->ShowMessage("NOT KNOWN YET:", what + ": the database did not answer", hint, 6000, 0, 0, 0);
    else
        pMessageBox->ShowMessage("ERROR", what + " NOT DONE:",
                                 DBPilot && DBPilot->OutOfService() ? "The database does not answer"
                                                                    : "The database refused it",
                                 5000, 0, 0, 0);
}
