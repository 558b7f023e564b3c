// Game-timing setup page: seven choosers under the game master's address.
#include "gui/setup/GameConfig.h"

#include <cstdlib>

namespace {
// "FOREVER" is a translated text: it is appended to the demo list by hand.
const TChoice kDemoTime[] = {{"1min", 60, "60"},      {"2min", 120, "120"},    {"5min", 300, "300"},
                             {"15min", 900, "900"},   {"30min", 1800, "1800"}, {"60min", 3600, "3600"},
                             {"120min", 7200, "7200"}};
// Game times from 20 to 60 seconds; each choice's number and stored text hold the same count of
// seconds.
const TChoice kGameTime[] = {{"20s", 20, "20"}, {"25s", 25, "25"}, {"30s", 30, "30"}, {"35s", 35, "35"},
                             {"40s", 40, "40"}, {"50s", 50, "50"}, {"60s", 60, "60"}};
// The random addition to the game time, up to 20 seconds; OFF is stored as 0 like the other
// counts.
const TChoice kGameRandom[] = {
    {"OFF", 0, "0"}, {"+5s", 5, "5"}, {"+10s", 10, "10"}, {"+15s", 15, "15"}, {"+20s", 20, "20"}};
// Bet times of 2 to 20 seconds, with OFF stored as 0.
const TChoice kBetTime[] = {{"OFF", 0, "0"},   {"2s", 2, "2"},    {"3s", 3, "3"},    {"5s", 5, "5"},
                            {"7s", 7, "7"},    {"10s", 10, "10"}, {"12s", 12, "12"}, {"14s", 14, "14"},
                            {"16s", 16, "16"}, {"18s", 18, "18"}, {"20s", 20, "20"}};
// The random addition to the bet time, 1 to 8 seconds, or 0 for OFF.
const TChoice kBetRandom[] = {{"OFF", 0, "0"}, {"+1s", 1, "1"}, {"+2s", 2, "2"}, {"+3s", 3, "3"}, {"+4s", 4, "4"},
                              {"+5s", 5, "5"}, {"+6s", 6, "6"}, {"+7s", 7, "7"}, {"+8s", 8, "8"}};
// The preset stores 0, 1, 2 or 4; no choice stores 3.
const TChoice kBlowTimes[] = {{"SHORT", 0, "0"}, {"MEDIUM", 1, "1"}, {"LONG", 2, "2"}, {"ALL", 4, "4"}};
// Counts 1 to 10 keep their plain caption; from 11 the captions carry the AUTO_ prefix, and after
// 12 the steps widen to 2.
const TChoice kBallOut[] = {{"OFF", 0, "0"},       {"1", 1, "1"},         {"2", 2, "2"},         {"3", 3, "3"},
                            {"4", 4, "4"},         {"5", 5, "5"},         {"6", 6, "6"},         {"7", 7, "7"},
                            {"8", 8, "8"},         {"9", 9, "9"},         {"10", 10, "10"},      {"AUTO_11", 11, "11"},
                            {"AUTO_12", 12, "12"}, {"AUTO_14", 14, "14"}, {"AUTO_16", 16, "16"}, {"AUTO_18", 18, "18"},
                            {"AUTO_20", 20, "20"}};

// Kept apart from the other rows so the constructor can append FOREVER to this chooser's list
// before the remaining rows are added.
const TEditorRow kDemoRow[] = {
    {kSelect, "Demo time", "DEMO_TIME", kMaster, 80, 60, 500, 30, kDemoTime, false, 745},
};
const TEditorRow kTimeRows[] = {
    {kSelect, "Game time", "GAME_TIME", kMaster, 80, 100, 500, 30, kGameTime, false, 744},
    {kSelect, "+ Random", "GAME_TIME_RANDOM", kMaster, 80, 132, 500, 30, kGameRandom, false, 741},
    {kSelect, "Bet time", "BET_PLACED_TIME", kMaster, 80, 170, 500, 30, kBetTime, false, 742},
    {kSelect, "+ Random", "BET_PLACED_TIME_RANDOM", kMaster, 80, 202, 500, 30, kBetRandom, false, 741},
    {kSelect, "Blow times", "BLOW_TIMES_PRESET", kMaster, 80, 240, 500, 30, kBlowTimes, false, 740},
    {kSelect, "Blow before", "BALL_OUT_TIME", kMaster, 80, 280, 500, 30, kBallOut, false, 739},
};
}  // namespace

TGameConfig::TGameConfig(gcn::Container* parent, int x, int y, int w, int h) : TSetupBase(parent, x, y, w, h, false) {
    SetCaption(Text(918, "Game configuration"));
    AddEditors(kDemoRow);
    pDemoTime = EditorAs<TParamSlideValue>("DEMO_TIME");
    // FOREVER stores 0 and is appended after the table's entries, so it is the last entry, after
    // 120min.
    AddValue2ValueSelect(pDemoTime, Text(743, "FOREVER"), "0", 0);
    pFocusWidget = pDemoTime;
    AddEditors(kTimeRows);
    // Each lookup names an attribute of kTimeRows, so these lookups work only after
    // AddEditors(kTimeRows) has run.
    pGameTime = EditorAs<TParamSlideValue>("GAME_TIME");
    pGameTimeRandom = EditorAs<TParamSlideValue>("GAME_TIME_RANDOM");
    pBetTime = EditorAs<TParamSlideValue>("BET_PLACED_TIME");
    pBetTimeRandom = EditorAs<TParamSlideValue>("BET_PLACED_TIME_RANDOM");
    pBlowTimes = EditorAs<TParamSlideValue>("BLOW_TIMES_PRESET");
    pBallOut = EditorAs<TParamSlideValue>("BALL_OUT_TIME");
}

TGameConfig::~TGameConfig() = default;

// Any message still showing is hidden first, then the saved notice stays for 2000 ms; the message
// box may be absent, so both uses check it.
void TGameConfig::AfterSaveData() {
    if (pMessageBox)
        pMessageBox->HideMessage();
    const std::string next = Text(734, "They will become active in next game.");
    const std::string saved = Text(738, "PARAMETERS SAVED!");
    if (pMessageBox)
        pMessageBox->ShowMessage(saved, next, "", 2000, 0, 0, 0);
}
