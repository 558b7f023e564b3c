// Playboard setup page: 30 rows of this station, "Defaults" and "Save4all".
#include "gui/setup/PlayBoardConfig.h"

#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/KeptFile.h"
#include "framework/Seams.h"
#include "gui/setup/PageLayout.h"

namespace {
// Choices for every chip selector: 22 entries, each with a shown label, a number and the text form
// of that number. "MAX" carries 33333 and "CLR" carries 0, while the others carry the number on
// their label.
const TChoice kChips[] = {
    {"1", 1, "1"},           {"2", 2, "2"},          {"3", 3, "3"},          {"4", 4, "4"},
    {"5", 5, "5"},           {"10", 10, "10"},       {"15", 15, "15"},       {"20", 20, "20"},
    {"25", 25, "25"},        {"50", 50, "50"},       {"100", 100, "100"},    {"150", 150, "150"},
    {"200", 200, "200"},     {"250", 250, "250"},    {"500", 500, "500"},    {"1000", 1000, "1000"},
    {"1500", 1500, "1500"},  {"2000", 2000, "2000"}, {"2500", 2500, "2500"}, {"5000", 5000, "5000"},
    {"MAX", 33333, "33333"}, {"CLR", 0, "0"}};
// Global font sizes. Unlike the chip choices, these entries leave their third field empty, so only
// the label and the number are given.
const TChoice kAppFont[] = {{"XXS", 11, ""}, {"XS", 12, ""}, {"S", 13, ""},  {"M", 15, ""},
                            {"L", 16, ""},   {"XL", 17, ""}, {"XXL", 18, ""}};
// Chip font sizes. The seven steps run from 20 to 29, well above the global font's 11 to 18.
const TChoice kChipFont[] = {{"XS", 20, ""}, {"S", 22, ""},   {"M", 25, ""},   {"L", 26, ""},
                             {"XL", 27, ""}, {"XXL", 28, ""}, {"XXXL", 29, ""}};
// Balance font scale. kFontRows also uses it for the message box font, so both selectors offer the
// same seven sizes from 13 to 22.
const TChoice kBalanceFont[] = {{"XS", 13, ""}, {"S", 14, ""},   {"M", 15, ""},   {"L", 16, ""},
                                {"XL", 18, ""}, {"XXL", 20, ""}, {"XXXL", 22, ""}};
// Status font scale, from 14 to 24.
const TChoice kStatusFont[] = {{"XS", 14, ""}, {"S", 15, ""},   {"M", 16, ""},   {"L", 18, ""},
                               {"XL", 20, ""}, {"XXL", 22, ""}, {"XXXL", 24, ""}};

// Six chip selectors owned by this station, in two columns at x 0 and x 390 and rows at y 60, 90
// and 120; chips 1 to 3 go on the left and 4 to 6 on the right.
const TEditorRow kChipRows[] = {
    {kSelect, "        CHIP 1 Credits", "CHIP_1_VALUE", kStation, 0, 60, 210, 30, kChips},
    {kSelect, "        CHIP 2 Credits", "CHIP_2_VALUE", kStation, 0, 90, 210, 30, kChips},
    {kSelect, "        CHIP 3 Credits", "CHIP_3_VALUE", kStation, 0, 120, 210, 30, kChips},
    {kSelect, "        CHIP 4 Credits", "CHIP_4_VALUE", kStation, 390, 60, 210, 30, kChips},
    {kSelect, "        CHIP 5 Credits", "CHIP_5_VALUE", kStation, 390, 90, 210, 30, kChips},
    {kSelect, "        CHIP 6 Credits", "CHIP_6_VALUE", kStation, 390, 120, 210, 30, kChips},
};
// Font selectors, all owned by the station. The left column sits at y 190 and 220; the right
// column starts higher, at y 160.
const TEditorRow kFontRows[] = {
    {kSelect, "       Global Font", "APP_FONT_SIZE", kStation, 0, 190, 210, 30, kAppFont},
    {kSelect, "       Chip Font", "CHIP_FONT_SIZE", kStation, 0, 220, 210, 30, kChipFont},
    {kSelect, "          Balance Font", "BALANCE_FONT_SIZE", kStation, 390, 160, 210, 30, kBalanceFont},
    {kSelect, "          Message Font", "MESSAGE_BOX_FONT_SIZE", kStation, 390, 190, 210, 30, kBalanceFont},
    {kSelect, "          Status Font", "GAME_MESSAGE_FONT_SIZE", kStation, 390, 220, 210, 30, kStatusFont},
};
// The two alarms come first; their captions are joined by hand.
const TEditorRow kLimitRows[] = {
    {kEdit, "Min 35 to 1 Credits", "MIN_BET_35_1", kStation, 196, 320, 200, 25},
    {kEdit, "Min 17 to 1 Credits", "MIN_BET_17_1", kStation, 196, 350, 200, 25},
    {kEdit, "Min 11 to 1 Credits", "MIN_BET_11_1", kStation, 196, 380, 200, 25},
    {kEdit, "Min 8 to 1 Credits", "MIN_BET_8_1", kStation, 196, 410, 200, 25},
    {kEdit, "Min 5 to 1 Credits", "MIN_BET_5_1", kStation, 196, 440, 200, 25},
    {kEdit, "Min 2 to 1 Credits", "MIN_BET_2_1", kStation, 196, 470, 200, 25},
    {kEdit, "Min 1 to 1 Credits", "MIN_BET_1_1", kStation, 196, 500, 200, 25},
    {kEdit, "Max 35 to 1 Credits", "MAX_BET_35_1", kStation, 587, 320, 200, 25},
    {kEdit, "Max 17 to 1 Credits", "MAX_BET_17_1", kStation, 587, 350, 200, 25},
    {kEdit, "Max 11 to 1 Credits", "MAX_BET_11_1", kStation, 587, 380, 200, 25},
    {kEdit, "Max 8 to 1 Credits", "MAX_BET_8_1", kStation, 587, 410, 200, 25},
    {kEdit, "Max 5 to 1 Credits", "MAX_BET_5_1", kStation, 587, 440, 200, 25},
    {kEdit, "Max 2 to 1 Credits", "MAX_BET_2_1", kStation, 587, 470, 200, 25},
    {kEdit, "Max 1 to 1 Credits", "MAX_BET_1_1", kStation, 587, 500, 200, 25},
    {kEdit, "Table Min [Credit]", "BET_MIN_PB", kStation, 196, 530, 200, 25},
    {kEdit, "Table Max [Credit]", "BET_MAX_PB", kStation, 196, 560, 200, 25},
    {kEdit, "Max Chips Positions", "MAX_BETS_COUNT_ON_TABLE", kStation, 587, 540, 100, 25},
};
// The page's two keys. action() sends "btnChip" (caption "Defaults") to SetDefaults and "btnPay"
// (caption "Save4all") to SaveForAllAndReset; only "btnPay" has a sound.
const TKeyRow kKeys[] = {
    {"btnChip", 633, "Defaults", "[ CHIP ]", 172, 648, 80, 54, nullptr},
    {"btnPay", 634, "Save4all", "[ PAY ]", 252, 648, 80, 54, "menu_validate.wav"},
};

// The record: the station's address, then the names of its rows to drop.
struct TDropRecord {
    // First line of the record; it must equal OwnerKey(kStation) before the page or the start acts
    // on the record.
    std::string station;
    // Names of the station's own rows to drop, one per line after the station; a readable record
    // holds at least one.
    std::vector<std::string> names;
};

// Every line ends in '\n', which ReadRecord requires of the last line too; for example station
// "S1" with names A and B gives "S1\nA\nB\n".
std::string RecordText(const TDropRecord& r) {
    std::string text = r.station + "\n";
    for (const std::string& n : r.names)
        text += n + "\n";
    return text;
}

// 1 read, 0 none there, -1 not readable or not a record (why).
int ReadRecord(TDropRecord* r, std::string* why) {
    std::string text;
    // A result of 0 or -1 from the kept file passes straight through, with why filled in by the
    // reader; only 1 goes on to the parsing below.
    const int got = velmo::ReadKeptFile(velmo::HistoryFile(velmo::pApp, TPlayBoardConfig::DefaultsRecord), &text, why);
    if (got <= 0)
        return got;
    // Splits the text into lines at each '\n'; trailing text with no '\n' after it stops the loop,
    // so from stays short of the end.
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find('\n', from);
        if (end == std::string::npos)
            break;  // a line cut short: the record is not whole
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    // A whole record ends exactly on a newline and has the station plus at least one name. For
    // example, "S1\nA\n" gives lines S1 and A with from == 5 == size, while "S1\nA" stops at from
    // == 3 of 4 and is rejected.
    bool whole = from == text.size() && lines.size() >= 2;
    // Any empty line, such as the middle one in "S1\n\nA\n", also rejects the record, so neither
    // the station nor a name can be blank.
    for (const std::string& l : lines)
        whole = whole && !l.empty();
    if (!whole) {
        *why = "not a record of rows to drop";
        return -1;
    }
    // The first line is the station and every line after it is a name, in the order RecordText
    // wrote them.
    r->station = lines[0];
    r->names.assign(lines.begin() + 1, lines.end());
    return 1;
}

// The level is OR'd into the setup log category; with no application object the line is silently
// dropped.
void SetupLog(uint32_t level, const std::string& text) {
    if (velmo::pApp)
        velmo::pApp->WriteLog(TSetupBase::kLogSetup | level, 0, text);
}
}  // namespace

// The file name only; HistoryFile places it in the application's history folder each time it is
// used.
const char* const TPlayBoardConfig::DefaultsRecord = "PLAYBOARD_defaults.db";

TPlayBoardConfig::TPlayBoardConfig(gcn::Container* parent, int x, int y, int w, int h)
    : TSetupBase(parent, x, y, w, h, true) {
    SetCaption(Text(922, "Playboard setup"));
    AddEditors(kChipRows);
    // Focus goes to the first chip selector, fetched right after the chip rows exist.
    pFocusWidget = Editor("CHIP_1_VALUE");
    AddEditors(kFontRows);
    // The two alarms are added one by one, because their captions join a fixed "Credits " to
    // translated text; both rows are the station's own.
    AddTextEdit("Credits " + Text(703, "Pay in alarm:"), "PAY_IN_ALARM", OwnerKey(kStation), 196, 280, 200, 25, 0);
    AddTextEdit("Credits " + Text(704, "Pay out alarm:"), "PAY_OUT_ALARM", OwnerKey(kStation), 587, 280, 200, 25, 0);
    AddEditors(kLimitRows);
    AddKeys(kKeys);
    // "Defaults" stands on the input-mode key; the betting keyboard still switches the mode.
    if (pModeButton)
        pModeButton->setVisible(false);
    // Each chooser and each edit gets a 190-wide caption; other widget types are left as they are.
    for (const TEditorRef& e : Editors) {
        if (auto* c = dynamic_cast<TParamSlideValue*>(e.widget))
            pagelayout::ChooserCaption(c, 190);
        else if (auto* f = dynamic_cast<TDBEdit*>(e.widget))
            pagelayout::EditCaption(f, 190);
    }
    // A drop the start could not make yet is this page's to make.
    TDropRecord kept;
    std::string why;
    // A record left for this station makes the drop pending, so logic() retries it after RetryMs;
    // recorded_ lets the successful drop remove that record. A record for another station is
    // ignored and left in place.
    if (ReadRecord(&kept, &why) == 1 && kept.station == OwnerKey(kStation)) {
        DefaultsPending = true;
        recorded_ = true;
    }
}

TPlayBoardConfig::~TPlayBoardConfig() = default;

// A failed save on a page that was fully read does not stop here; the Modified check below catches
// any value that was not stored.
int TPlayBoardConfig::SaveForAllAndReset() {
    // A page not read saves nothing: then nothing of this station is dropped either.
    if (SaveForAll() != 0 && !ReadComplete())
        return -1;
    // A value the database did not take stays modified: then nothing of this
    // station is dropped, so no setting is lost.
    for (TDBParam* p : Params)
        if (p && p->Modified())
            return -1;
    // No done box and no quiet mode: the save shows its own box, and a failed drop still reports.
    return DropOwnRows(false, false);
}

int TPlayBoardConfig::SetDefaults() {
    // Unlike a save for all, this path shows "DEFAULTS SET!" once the drop is done.
    return DropOwnRows(true, false);
}

bool TPlayBoardConfig::RecordDrop() {
    TDropRecord r;
    r.station = OwnerKey(kStation);
    // Only parameters that carry a name and whose ClientKey is this station's are listed, so table
    // rows are never named in the record.
    for (const TDBParam* p : Params)
        if (p && !p->AttrName.empty() && p->ClientKey == r.station)
            r.names.push_back(p->AttrName);
    std::string why;
    // With no station address nothing is written, and recorded_ stays false.
    recorded_ = !r.station.empty() &&
                velmo::WriteKeptFile(velmo::HistoryFile(velmo::pApp, DefaultsRecord), RecordText(r), &why);
    if (!recorded_)
        SetupLog(4, "Playboard setup: the drop of the station's own rows could not be recorded (" +
                   (r.station.empty() ? std::string("no station address") : why) +
                   "): a stop before the database answers it loses it.");
    return recorded_;
}

void TPlayBoardConfig::RemoveRecord() {
    // Only a record this page wrote, or adopted at construction, is removed.
    if (!recorded_)
        return;
    const std::string path = velmo::HistoryFile(velmo::pApp, DefaultsRecord);
    std::string why;
    if (!velmo::RemoveKeptFile(path, &why))
        SetupLog(5, "Playboard setup: the record " + path + " could not be removed (" + why +
                   "): the next start drops the station's own rows again.");
    // Cleared even when removal fails; the log line warns that the next start repeats the drop.
    recorded_ = false;
}

int TPlayBoardConfig::DropOwnRows(bool doneBox, bool quietWhenNotDone) {
    // Each attempt stamps LastTry, so logic() waits a full RetryMs from the last try.
    LastTry = velmo::GetTicks();
    // Recorded before it is asked: a stop while its answer is on its way
    // leaves the drop to the next start.
    if (!DefaultsPending)
        RecordDrop();
    // DeleteRows gives three cases handled below: done, not known (commit unanswered), or refused.
    const TStoreOutcome outcome = DeleteRows(Params);
    if (outcome == kStoreDone) {
        // Pending is read before it is cleared, so a retry that succeeds still gets the box and
        // the log line.
        const bool wasPending = DefaultsPending;
        DefaultsPending = false;
        RemoveRecord();
        // The page reads again so it shows the values now in force.
        Refresh();
        if ((doneBox || wasPending) && pMessageBox)
            pMessageBox->ShowMessage("DEFAULTS SET!", Text(705, "You must restart the playboard"),
                                     Text(707, "for the changes to take effect."), 2500, 0, 0, 0);
        if (wasPending && velmo::pApp)
            velmo::pApp->WriteLog(kLogSetup | 3, 0, std::string("Playboard setup: the defaults are set now."));
        return 0;
    }
    if (outcome == kStoreNotKnown) {
        // Nothing is re-read: the page keeps what it showed, no value it
        // cannot tell is stored.
        DefaultsPending = true;
        ShowStoreFailure("DEFAULTS", outcome,
                         recorded_ ? "They are set again when it answers." : "Set again when it answers; lost at a stop.");
        SetupLog(4, "Playboard setup: the drop of the station's own rows got no answer; made again when the database "
               "answers.");
        return -1;
    }
    // A refused first attempt leaves nothing to retry, so its record goes; a refused retry keeps
    // the record and stays pending.
    if (!DefaultsPending)
        RemoveRecord();  // told not done: nothing is left to make
    // Only a retry that is still pending stays silent. For example, a logic() retry refused while
    // pending shows no box and tries again after RetryMs, while a button press always reports.
    if (!(quietWhenNotDone && DefaultsPending))
        ShowStoreFailure("DEFAULTS", outcome, "");
    return -1;
}

int TPlayBoardConfig::DropRecordedDefaults(TGameDBSrv* db) {
    const std::string path = velmo::HistoryFile(velmo::pApp, DefaultsRecord);
    TDropRecord r;
    std::string why;
    const int got = ReadRecord(&r, &why);
    // No record means there is nothing to do: 0, with nothing logged.
    if (got == 0)
        return 0;
    // An unreadable or malformed record is left on disk for the operator and reported with its
    // reason.
    if (got < 0) {
        SetupLog(5, "Playboard setup: the record " + path + " of a drop of the last run cannot be taken (" + why +
                   "); left there.");
        return -1;
    }
    // Without a database service the drop counts as not done, through the code -4.
    const int done = db ? db->DeleteParams(r.station, r.names) : -4;
    if (done != 0) {
        // Tells an unanswered commit apart from a refusal; only the log wording differs, and the
        // record is kept in both cases.
        const bool unknown = db && db->CommitUnknown();
        SetupLog(4, "Playboard setup: the drop of station " + r.station + "'s own rows recorded by the last run is " +
                   (unknown ? "not known yet (its commit got no answer)" : "not done (the database did not take it)") +
                   ": kept, made again by the playboard page or the next start.");
        return -1;
    }
    // The drop is done even when removal fails, so the result is still 0; only the log warns that
    // the next start repeats it.
    if (!velmo::RemoveKeptFile(path, &why)) {
        SetupLog(5, "Playboard setup: the record " + path + " could not be removed (" + why +
                   "): the next start drops the station's own rows again.");
    }
    SetupLog(3, "Playboard setup: the drop of station " + r.station +
               "'s own rows recorded by the last run is done: its settings are the table's.");
    return 0;
}

void TPlayBoardConfig::logic() {
    // A pending drop is retried whenever RetryMs has passed since LastTry; without that, the
    // "done" box would only come from another key press.
    if (DefaultsPending && velmo::GetTicks() - LastTry >= RetryMs)
        DropOwnRows(true, true);
    TSetupBase::logic();
}

void TPlayBoardConfig::action(const std::string& eventName, gcn::Widget* widget) {
    // Key events reach a hidden page but do nothing there.
    if (!isVisible())
        return;
    if (eventName == "btnPay") {
        SaveForAllAndReset();
    } else if (eventName == "btnChip") {
        SetDefaults();
    } else {
        TSetupBase::action(eventName, widget);
    }
}
