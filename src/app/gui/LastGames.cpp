// "LastGames1": capture, storage and viewer of the pictures of the last games.
#include "app/gui/LastGames.h"

#include <SDL/SDL_rotozoom.h>

#include <SDL_image.h>
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/gui/SystemGUI.h"
#include "board/TBoardGraphics.h"
#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"
#include "game/GameClient.h"
#include "gui/comp/GuiBridge.h"

// ---------------------------------------------------------------- ring and folder helpers

namespace lastgames {

// Returns slot when n is positive and slot lies in [0, n), else 0; CheckedSlot(4000, 4000) gives
// 0.
int CheckedSlot(int slot, int n) {
    return n >= 1 && slot >= 0 && slot < n ? slot : 0;
}

int NextSlot(int lastSaveIx, int n) {
    if (n < 1)
        return 0;
    // An index read back from the database is checked before any sum with it.
    if (lastSaveIx < 0 || lastSaveIx >= n)
        return 0;
    // With n = 4000, index 3999 wraps to 0 and index 10 gives 11.
    return (lastSaveIx + 1) % n;
}

// Index is the 0-based slot and number the 1-based count shown to the user; both step down and
// wrap. With n = 4, index 0 and number 1 become 3 and 4, and an out-of-range number also becomes
// n.
void Prev(int* index, int* number, int n) {
    if (n < 1)
        return;
    *index = CheckedSlot(*index, n);
    *number = *number < 2 || *number > n ? n : *number - 1;
    *index = *index < 1 ? n - 1 : *index - 1;
}

// With n = 4, index 3 and number 4 become 0 and 1; a number out of range is taken as n and so also
// becomes 1.
void Next(int* index, int* number, int n) {
    if (n < 1)
        return;
    *index = (CheckedSlot(*index, n) + 1) % n;
    *number = (*number < 1 || *number > n ? n : *number) % n + 1;
}

void Prev10(int* index, int* number, int n) {
    // Ten single steps, so each one applies the range checks and the wrap again.
    for (int i = 0; i < 10; ++i)
        Prev(index, number, n);
}

// Adds ten in one step; with n = 4000, index 3995 and number 3996 become 5 and 6.
void Next10(int* index, int* number, int n) {
    if (n < 1)
        return;
    *index = (CheckedSlot(*index, n) + 10) % n;
    *number = ((*number < 1 || *number > n ? n : *number) + 9) % n + 1;
}

// Creates each prefix that ends before a slash and then the whole path; the result is decided by a
// final stat that finds a directory. For "/a/b" the search starts at 1, so the leading slash is
// skipped and "/a" and then "/a/b" are made.
int MakeDirs(const std::string& dir) {
    if (dir.empty())
        return -1;
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        path = dir.substr(0, pos);
        if (path.empty())
            continue;
        // Any mkdir failure other than EEXIST stops at once with -1.
        if (mkdir(path.c_str(), 0775) != 0 && errno != EEXIST)
            return -1;
    }
    struct stat st;
    return (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}

// symlink fails on an existing name, so a file or link already there is unlinked first; lstat also
// finds a dangling link. A directory at path is left in place and -1 returned.
int ReplaceLink(const std::string& target, const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return -1;
        unlink(path.c_str());
    }
    return symlink(target.c_str(), path.c_str()) == 0 ? 0 : -1;
}

// Deletes the non-directory entries named G<gameId>_*.png and returns how many went; a folder that
// can't be opened gives 0. For game 12, G12_0.png matches but G120_0.png does not, since the
// prefix ends with the underscore.
int RemoveGameLinks(const std::string& dir, long gameId) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return 0;
    const std::string prefix = "G" + std::to_string(gameId) + "_";
    const std::string suffix = ".png";
    int removed = 0;
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // The length test keeps the suffix comparison from starting before the name.
        if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat looks at a link itself, so a link that points to a directory is still unlinked.
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (unlink(path.c_str()) == 0)
            ++removed;
    }
    closedir(d);
    return removed;
}

}  // namespace lastgames

// ---------------------------------------------------------------- module

namespace {

velmo::TApplication* App() {
    return velmo::pApp;
}

// Narrows to the 16-bit fields of the SDL rectangle; width and height 0 are used where only the
// blit position matters.
void Rect(SDL_Rect* r, int x, int y, int w, int h) {
    r->x = (Sint16)x;
    r->y = (Sint16)y;
    r->w = (Uint16)w;
    r->h = (Uint16)h;
}

// A pointer to one of the six button rectangles plus the second label line; Poll walks kButtons in
// this order and picks the first line by comparing the pointer.
struct TButtonDef {
    SDL_Rect TLastGames::*Rect;
    const char* Line2;
};
const TButtonDef kButtons[] = {
    {&TLastGames::rcPrev10, "[ EVN ]"}, {&TLastGames::rcPrev, "[ RED ]"}, {&TLastGames::rcExit, "[ CLR ]"},
    {&TLastGames::rcSwitch, "[ RPT ]"}, {&TLastGames::rcNext, "[ BLK ]"}, {&TLastGames::rcNext10, "[ ODD ]"},
};

// A value that is not positive, or no application, falls back to 1280 by 1024.
void ScreenSize(int* w, int* h) {
    long sw = App() ? App()->GetParam("ScreenW", false)->AsInteger() : 0;
    long sh = App() ? App()->GetParam("ScreenH", false)->AsInteger() : 0;
    *w = sw > 0 ? (int)sw : 1280;
    *h = sh > 0 ? (int)sh : 1024;
}

// Frees and nulls through the reference, so a second call on the same pointer does nothing.
void FreeSurface(SDL_Surface*& s) {
    if (s)
        SDL_FreeSurface(s);
    s = nullptr;
}

}  // namespace

// The button rectangles are relative to the panel, which sits at (30, 844) and is 852 by 183;
// Ioctl subtracts that origin before hit-testing. The text colour is white.
TLastGames::TLastGames() {
    Visible = 0;
    Rect(&rcPrev10, 66, 69, 80, 53);
    Rect(&rcPrev, 159, 69, 80, 53);
    Rect(&rcExit, 302, 69, 80, 53);
    Rect(&rcSwitch, 395, 69, 80, 53);
    Rect(&rcNext, 535, 69, 80, 53);
    Rect(&rcNext10, 634, 69, 80, 53);
    Rect(&rcPanel, 30, 844, 852, 183);
    TextColor.r = TextColor.g = TextColor.b = 255;
    TextColor.unused = 0;
}

TLastGames::~TLastGames() {
    Unload();
}

// The key under which per-client settings and the save index are read, taken from ClientIP; empty
// without an application.
std::string TLastGames::Address() {
    return App() ? App()->GetParam("ClientIP", false)->AsString() : std::string();
}

int TLastGames::Load(void*) {
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (!app)
        return -1;
    // All four modules are required; if any is missing, Load fails before any listener, font or
    // thread is set up.
    pGameDBSrv = static_cast<TGameDBSrv*>(app->GetModuleByName("GameDBSrv1"));
    pGameClient = static_cast<TGameClient*>(app->GetModuleByName("GameClient1"));
    pSystemGUI = static_cast<TSystemGUI*>(app->GetModuleByName("GUI1"));
    pBoardGraphics = static_cast<TBoardGraphics*>(app->GetModuleByName("BoardGraphics1"));
    if (!pGameDBSrv || !pGameClient || !pSystemGUI || !pBoardGraphics)
        return -1;

    ShownIndex = 0;
    HistoryDir = app->GetParam("OldGamesDir", false)->AsString();
    // Registered before the fonts are opened; Unload removes it whether or not the rest of Load
    // ran.
    app->AddActionListener("OnAdminKeyOut", new velmo::TahMember<TLastGames, void>(this, &TLastGames::OnAdminKeyOut,
                                                                                   velmo::ahtExecuteEndless));

    const std::string table = app->GetParam("RouletteIP", false)->AsString();
    const std::string author = app->GetParam("PlaystationName", false)->AsString();
    // A default is stored only where the database answered (no row, or no
    // usable value); one not read is used for this run and stored nowhere.
    auto setting = [&](const char* name, long def) {
        long v = 0;
        // The value is read under Address() but a default is written under RouletteIP and
        // PlaystationName. For example, NUMBER_OF_LAST_GAMES read as 0 stores and returns 4000,
        // and a failed read returns 4000 without storing.
        const int r = pGameDBSrv->ReadParamInt(Address(), name, &v);
        if (r >= 0 && v < 1)
            pGameDBSrv->_SetParam(table, author, name, def, nullptr, nullptr, nullptr, 11, false);
        return static_cast<int>(r >= 0 && v >= 1 ? v : def);
    };
    NumberOfLastGames = setting("NUMBER_OF_LAST_GAMES", 4000);
    IdleSaveLimit = setting("AFTER_PLAYER_IDLE_HISTORY_SAVE", 2);
    // Starting one past the limit makes the first captures count as idle, so none is saved until a
    // player is seen or ForceSave is set.
    IdleCaptures = IdleSaveLimit + 1;

    const std::string dir = app->GetParam("ImageDir", false)->AsString();
    // The viewer's panel pictures are read when it is shown (see Show).
    PanelDir = dir;
    NoGameFile = dir + "/NoLastGame.png";

    const int appFontSize = pGameDBSrv->GetParamIntForIP(Address(), "APP_FONT_SIZE");
    // A font size of 4 or less falls back to 15.
    pFont = TTF_OpenFont((dir + "/AppFont.ttf").c_str(), appFontSize > 4 ? appFontSize : 15);
    // Each font is opened only after the one before it, so one error message covers all three;
    // fonts already opened stay open until Unload closes them.
    pCaptionFont = pFont ? TTF_OpenFont((dir + "/AppFont.ttf").c_str(), 20) : nullptr;
    pEventFont = pCaptionFont ? TTF_OpenFont((dir + "/AppFontSlim.ttf").c_str(), 12) : nullptr;
    if (!pFont || !pCaptionFont || !pEventFont) {
        printf("***********TTF Open Error:%s\n", TTF_GetError());
        return -1;
    }

    CaptionTitle.clear();
    pTmpImage = nullptr;
    app->AddActionListener(
        "ForceHistoryImageInCurrentGame",
        new velmo::TahMember<TLastGames, void>(this, &TLastGames::OnHistoryImageForce, velmo::ahtExecuteEndless));
    app->AddActionListener("ClientAfterBet", new velmo::TahMember<TLastGames, void>(this, &TLastGames::OnBetsClose,
                                                                                    velmo::ahtExecuteEndless));
    app->AddActionListener("SACalculateWinsExit", new velmo::TahMember<TLastGames, void>(
                                                      this, &TLastGames::AfterCalculateWins, velmo::ahtExecuteEndless));
    pShownImage = nullptr;
    ScreenshotCounter = 0;

    // Failures are not checked here; the history folder and its byGID folder are both created when
    // missing.
    lastgames::MakeDirs(HistoryDir);
    lastgames::MakeDirs(HistoryDir + "/byGID");

    LastGameID = -1;
    GameImageSeq = 0;
    ShowingCylinder = 0;
    // The writer thread starts last, once every member it reads has been set.
    StartWriter();
    return 0;
}

int TLastGames::Unload() {
    // StopWriter writes out the queued pictures and joins the thread before anything else is torn
    // down.
    StopWriter();
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (app) {
        for (const char* name :
             {"OnAdminKeyOut", "ForceHistoryImageInCurrentGame", "ClientAfterBet", "SACalculateWinsExit"})
            if (velmo::TAction* a = app->GetAction(name))
                while (a->UnregisterActionHandlerByRelatedObject(static_cast<void*>(this), true) == 0) {
                }
        // Removes every timed task tied to this object, such as the delayed saves Capture
        // schedules, so none runs after Unload.
        while (velmo::TTimedTaskHandler* t = app->GetTimedTask(static_cast<void*>(this)))
            app->RemoveTimedTask(t, true);
    }
    FreeSurface(pTmpImage);
    FreeSurface(pButtonImage);
    FreeSurface(pPanel);
    FreeSurface(pPanelBackground);
    FreeSurface(pShownImage);
    FreeSurface(pNoGameImage);
    FreeSurface(pFittedImage);
    // Only a marker of which picture was fitted, so it is cleared, not freed.
    pFittedFrom = nullptr;
    FreeSurface(pMySurface);
    for (TTF_Font** f : {&pFont, &pCaptionFont, &pEventFont}) {
        // A font is closed only while TTF is still initialised; the pointer is nulled either way.
        if (*f && TTF_WasInit())
            TTF_CloseFont(*f);
        *f = nullptr;
    }
    return 0;
}

// ---------------------------------------------------------------- capture

void TLastGames::OnBetsClose(std::string, void*) {
    Capture(false);
}

void TLastGames::AfterCalculateWins(std::string, void*) {
    Capture(true);
}

// A repeated game ID counts up GameImageSeq, so both captures of one game get their own byGID
// names: game 57 gives G57_0 after bets close, then G57_1 after wins.
void TLastGames::Capture(bool afterWins) {
    CaptionTitle = afterWins ? "After game finish" : "After bets close";
    const int id = pGameClient ? (int)pGameClient->RegisteredGameID : 0;
    if (id == LastGameID) {
        ++GameImageSeq;
    } else {
        LastGameID = id;
        GameImageSeq = 0;
    }
    SavePlayerScreenToTmp();
    AddGameEventsToTmp(afterWins);
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    // The save runs once after a random delay of 0 to 3999; afterWins chooses which delayed save
    // method runs.
    if (app)
        app->AddTimedTask(new velmo::TtthMember<TLastGames, int>(
            this, afterWins ? &TLastGames::DelayedSaveScreenIncremented : &TLastGames::DelayedSaveScreen,
            (Uint32)(velmo::Random(4000) % 4000), velmo::EXECUTE_ONCE));
}

void TLastGames::DrawText(SDL_Surface* dst, TTF_Font* font, const std::string& text, SDL_Color colour, int x, int y,
                          bool centreInBox, int boxW, int boxH) {
    // Nothing is drawn when the target, font or text is missing, or when rendering fails.
    if (!dst || !font || text.empty())
        return;
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text.c_str(), colour);
    if (!rendered)
        return;
    SDL_Rect at;
    // The text's midpoint is put at the box centre: text 200 wide in the 679-wide band at x 342
    // starts at 342 + 339 − 100 = 581.
    if (centreInBox)
        Rect(&at, x + boxW / 2 - rendered->w / 2, y + boxH / 2 - rendered->h / 2, 0, 0);
    else
        Rect(&at, x, y, 0, 0);
    SDL_BlitSurface(rendered, nullptr, dst, &at);
    SDL_FreeSurface(rendered);
}

int TLastGames::SavePlayerScreenToTmp() {
    // Without TTF the caption can't be drawn, so no capture is taken and -1 is returned.
    if (!TTF_WasInit()) {
        if (App())
            App()->WriteLog(5, 0, std::string("LastGames: TTF was not init."));
        return -1;
    }
    // A capture from an earlier call that has not been queued yet is dropped here.
    FreeSurface(pTmpImage);
    if (pGameClient && pGameClient->IsPlayerPresent())
        IdleCaptures = 0;
    else
        ++IdleCaptures;
    // With the default limit of 2, the first two captures after the player leaves are still saved
    // and the third is skipped; the counter is held at limit + 1, so it stops growing.
    if (!ForceSave && IdleCaptures > IdleSaveLimit) {
        IdleCaptures = IdleSaveLimit + 1;
        // A skipped capture still empties the game events, so they don't pile up into the next
        // saved picture.
        if (pGameClient)
            while (pGameClient->PopGameEvent() == 1) {
            }
        return 0;
    }
    // The board and player screen are drawn first so that the copy shows the current state; with
    // no visible GUI surface nothing is kept.
    SDL_Surface* gui = (pSystemGUI && pSystemGUI->Visible) ? pSystemGUI->pMySurface : nullptr;
    if (pBoardGraphics)
        pBoardGraphics->drawBoard(gui);
    if (pSystemGUI)
        pSystemGUI->DrawPlayerScreen();
    if (!gui)
        return 0;
    // One copy of the GUI surface in its own format (what a new layer of the
    // screen's size with the surface blitted into it holds, at a third of the cost).
    pTmpImage = SDL_ConvertSurface(gui, gui->format, SDL_SWSURFACE);
    if (!pTmpImage)
        return 0;
    SDL_Rect band;
    // A red band, 679 by 60 at (342, 147), with the caption centred in it, such as "After bets
    // close, Game=57 Time=…".
    Rect(&band, 342, 147, 679, 60);
    SDL_FillRect(pTmpImage, &band, SDL_MapRGB(pTmpImage->format, 255, 0, 0));
    const SDL_Color black = {0, 0, 0, 0};
    DrawText(pTmpImage, pCaptionFont,
             CaptionTitle + ", Game=" + std::to_string(LastGameID) + " Time=" + MyUtils::GetCurrentTimeStampString(),
             black, 342, 147, true, 679, 60);
    return 0;
}

void TLastGames::AddGameEventsToTmp(bool popEvents) {
    if (!pTmpImage)
        return;
    SDL_Rect box;
    // A red box, 369 by 305 at (911, 745), with one event per 13-pixel line. It counts as crowded
    // from 24 events on (24 × 13 = 312 > 305), and then blank entries are skipped.
    Rect(&box, 911, 745, 369, 305);
    SDL_FillRect(pTmpImage, &box, SDL_MapRGB(pTmpImage->format, 255, 0, 0));
    if (!pGameClient)
        return;
    const int n = pGameClient->CountGameEvents();
    const bool crowded = n * 13 > 305;
    const SDL_Color black = {0, 0, 0, 0};
    int line = 0;
    std::string text;
    void* data = nullptr;
    int value = 0;
    // GetGameEvent reads without removing, so the events stay for the next capture until a call
    // with popEvents set empties them.
    for (int i = 0; pGameClient->GetGameEvent(i, &text, &data, &value) == 1; ++i) {
        if (crowded && text.empty())
            continue;
        DrawText(pTmpImage, pEventFont, text, black, 916, 748 + 13 * line, false, 0, 0);
        ++line;
    }
    if (popEvents)
        while (pGameClient->PopGameEvent() == 1) {
        }
}

// A failed read keeps the cached LastSaveIx. Without a database r is 1, so v = 0 is taken as read.
// The result is true only when the index is not negative, and *ix gets 0 for a negative one.
bool TLastGames::ReadLastSaveIx(long* ix) {
    long v = 0;
    const int r = pGameDBSrv ? pGameDBSrv->ReadParamInt(Address(), "LAST_G_SAVE_IX", &v) : 1;
    if (r >= 0)
        LastSaveIx = v;
    *ix = LastSaveIx < 0 ? 0 : LastSaveIx;
    return LastSaveIx >= 0;
}

int TLastGames::SaveTmpToGameHistory(bool commitIndex) {
    if (!pTmpImage)
        return 0;
    long last = 0;
    if (!ReadLastSaveIx(&last)) {
        // Saved at a slot guessed, it would overwrite another game's picture.
        if (App())
            App()->WriteLog(4, 0, "Game history picture not saved: its slot could not be read from the database.");
        FreeSurface(pTmpImage);
        return -1;
    }
    // The next slot follows the last committed one: with 4000 slots and LAST_G_SAVE_IX 3999, the
    // picture goes to 0.png.
    const int n = lastgames::NextSlot(static_cast<int>(last), NumberOfLastGames);
    const std::string path = HistoryDir + "/" + std::to_string(n) + ".png";
    if (App())
        App()->WriteLog(0, 0, "Saving image to file %s", path.c_str());
    {
        std::lock_guard<std::mutex> lock(WriterMutex);
        // The surface goes to the writer thread inside the job, and the writer frees it.
        WriteQueue.push_back(TWriteJob{pTmpImage, path});
    }
    WriterWake.notify_one();
    pTmpImage = nullptr;  // the writer frees it

    char buf[64];
    // The target is relative to the link's folder and need not exist yet.
    snprintf(buf, sizeof buf, "./../cylinder_shoots/game_%d_%d.png", LastGameID, 1);
    lastgames::ReplaceLink(buf, HistoryDir + "/cyl_shoot_" + std::to_string(n) + ".png");
    // byGID/G<game>_<seq>.png points back to the slot picture, so a game's pictures can be found
    // by its ID.
    lastgames::ReplaceLink("./../" + std::to_string(n) + ".png", HistoryDir + "/byGID/G" + std::to_string(LastGameID) +
                                                                     "_" + std::to_string(GameImageSeq) + ".png");
    // With 4000 slots, saving a picture of game 4057 removes every G57_*.png link.
    if ((unsigned)LastGameID > (unsigned)NumberOfLastGames)
        lastgames::RemoveGameLinks(HistoryDir + "/byGID", (long)LastGameID - NumberOfLastGames);

    // A save without a commit leaves the index as it was, so the next save picks the same slot and
    // replaces its picture.
    if (commitIndex) {
        if (pGameDBSrv && App())
            if (pGameDBSrv->_SetParam(Address(), App()->GetParam("PlaystationName", false)->AsString(),
                                      "LAST_G_SAVE_IX", (long)n, nullptr, nullptr, nullptr, 11, true) >= 0)
                LastSaveIx = n;
        ForceSave = false;
    }
    return 0;
}

// ---------------------------------------------------------------- PNG writer

void TLastGames::StartWriter() {
    // A second start while the thread runs does nothing.
    if (Writer.joinable())
        return;
    WriterStop = false;
    Writer = std::thread(&TLastGames::WriterLoop, this);
}

void TLastGames::StopWriter() {
    if (!Writer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(WriterMutex);
        // WriterStop is set under the mutex, so the writer can't miss the wakeup between its check
        // and its wait.
        WriterStop = true;
    }
    WriterWake.notify_all();
    // The writer finishes the pictures already queued (a few at most) and ends.
    Writer.join();
}

void TLastGames::WaitForWrites() {
    std::unique_lock<std::mutex> lock(WriterMutex);
    // Blocks until the queue is empty and no job is being written; WriterBusy covers a job that
    // has already been popped.
    WriterIdle.wait(lock, [this] { return WriteQueue.empty() && !WriterBusy; });
}

void TLastGames::WriterLoop() {
    for (;;) {
        TWriteJob job;
        {
            std::unique_lock<std::mutex> lock(WriterMutex);
            WriterWake.wait(lock, [this] { return WriterStop || !WriteQueue.empty(); });
            // The queue is empty here only when stopping, so every queued job is written before
            // the thread exits.
            if (WriteQueue.empty()) {
                WriterIdle.notify_all();
                return;
            }
            job = WriteQueue.front();
            WriteQueue.pop_front();
            WriterBusy = true;
        }
        // Written beside the slot and renamed over it, so that the viewer
        // never reads a half-written picture.
        const std::string tmp = job.Path + ".part";
        int result = SavePNG(job.pImage, tmp.c_str());
        // SavePNG's error code is kept; -3 marks a rename that failed after a good write.
        if (result == 0 && rename(tmp.c_str(), job.Path.c_str()) != 0)
            result = -3;
        if (result != 0) {
            unlink(tmp.c_str());
            if (App())
                App()->WriteLog(5, 0, "Error saving history image(%s)(result=%d)!", job.Path.c_str(), result);
        }
        // The surface is freed whatever the result.
        SDL_FreeSurface(job.pImage);
        {
            std::lock_guard<std::mutex> lock(WriterMutex);
            WriterBusy = false;
        }
        WriterIdle.notify_all();
    }
}

// ---------------------------------------------------------------- viewer

SDL_Surface* TLastGames::GetImage(int slot) {
    // A slot with no readable file gives null, and Poll then shows the no-game picture.
    SDL_Surface* s = IMG_Load((HistoryDir + "/" + std::to_string(slot) + ".png").c_str());
    if (!s)
        printf("IMG_Load: %s\n", IMG_GetError());
    return s;
}

void TLastGames::LoadShown(SDL_Surface* picture) {
    // The fitted copy belongs to the previous picture, so it goes first; the new picture is owned
    // from here on.
    FreeSurface(pFittedImage);
    pFittedFrom = nullptr;
    FreeSurface(pShownImage);
    pShownImage = picture;
}

void TLastGames::Show() {
    long last = 0;
    ReadLastSaveIx(&last);
    // The viewer opens on the last saved slot and labels it as number N of N.
    ShownIndex = lastgames::CheckedSlot(static_cast<int>(last), NumberOfLastGames);
    LoadShown(GetImage(ShownIndex));
    ShownNumber = NumberOfLastGames;
    // The viewer's screen layer and the no-game picture while it is shown.
    if (!pMySurface) {
        int w = 0, h = 0;
        ScreenSize(&w, &h);
        // The layer and panel pictures exist only while the viewer is shown: OnHide frees them and
        // the next Show loads them again.
        pMySurface = CreateLayer(SDL_GetVideoSurface(), w, h, 0, 0, 0, 0, 16);
    }
    if (!pNoGameImage && !NoGameFile.empty())
        pNoGameImage = LoadImageWithAlpha(NoGameFile.c_str());
    if (!pPanel && !PanelDir.empty()) {
        pButtonImage = LoadImage((PanelDir + "/smallButtonN.png").c_str());
        pPanelBackground = LoadImage((PanelDir + "/MsgPanel.png").c_str());
        if (pPanelBackground)
            SDL_SetAlpha(pPanelBackground, 0, 255);
        pPanel = LoadImage((PanelDir + "/MsgPanel.png").c_str());
    }
    // GameHistoryShow fires only when the viewer goes from hidden to shown.
    if (!Visible)
        OnShow();
    Visible = 1;
    ShowingCylinder = 0;
}

void TLastGames::OnShow() {
    if (App())
        App()->GenerateAction("GameHistoryShow", nullptr);
}

void TLastGames::OnHide() {
    // The fitted copy is dropped only if it was made from the no-game picture about to be freed.
    if (pFittedFrom && pFittedFrom == pNoGameImage) {
        FreeSurface(pFittedImage);
        pFittedFrom = nullptr;
    }
    FreeSurface(pNoGameImage);
    FreeSurface(pMySurface);
    FreeSurface(pPanel);
    FreeSurface(pPanelBackground);
    FreeSurface(pButtonImage);
    if (App())
        App()->GenerateAction("GameHistoryHide", nullptr);
}

void TLastGames::Prev() {
    if (!Visible)
        return;
    guicomp::PlaySound("menu_select.wav");
    lastgames::Prev(&ShownIndex, &ShownNumber, NumberOfLastGames);
    LoadShown(GetImage(ShownIndex));
    ShowingCylinder = 0;
}

void TLastGames::Next() {
    if (!Visible)
        return;
    guicomp::PlaySound("menu_select.wav");
    lastgames::Next(&ShownIndex, &ShownNumber, NumberOfLastGames);
    LoadShown(GetImage(ShownIndex));
    ShowingCylinder = 0;
}

void TLastGames::Prev10() {
    if (!Visible)
        return;
    guicomp::PlaySound("menu_select.wav");
    lastgames::Prev10(&ShownIndex, &ShownNumber, NumberOfLastGames);
    LoadShown(GetImage(ShownIndex));
    ShowingCylinder = 0;
}

void TLastGames::Next10() {
    if (!Visible)
        return;
    guicomp::PlaySound("menu_select.wav");
    lastgames::Next10(&ShownIndex, &ShownNumber, NumberOfLastGames);
    LoadShown(GetImage(ShownIndex));
    ShowingCylinder = 0;
}

void TLastGames::SwitchCylinderPlayboard() {
    if (!Visible)
        return;
    guicomp::PlaySound("menu_select.wav");
    // Leaving the camera view, one step forward and one back reload the board picture of the same
    // slot and number, each step playing the select sound again.
    if (ShowingCylinder) {
        Next();
        Prev();
        return;
    }
    // The camera picture comes through the slot's cyl_shoot link; when it can't be loaded, the
    // no-game picture is shown.
    SDL_Surface* shot = IMG_Load((HistoryDir + "/cyl_shoot_" + std::to_string(ShownIndex) + ".png").c_str());
    if (!shot)
        printf("IMG_Load: %s\n", IMG_GetError());
    LoadShown(shot);
    ShowingCylinder = 1;
}

void TLastGames::Leave() {
    Hide();
    guicomp::PlaySound("menu_back.wav");
}

int TLastGames::Poll() {
    if (!Visible || !pMySurface)
        return 0;
    // The panel is rebuilt on every poll: background, six buttons with two lines of text each, and
    // the game counter.
    if (pPanel) {
        if (pPanelBackground)
            SDL_BlitSurface(pPanelBackground, nullptr, pPanel, nullptr);
        for (const TButtonDef& b : kButtons) {
            const SDL_Rect& r = this->*(b.Rect);
            if (pButtonImage) {
                SDL_Rect at = r;
                SDL_BlitSurface(pButtonImage, nullptr, pPanel, &at);
            }
            const char* line1 = b.Rect == &TLastGames::rcPrev10   ? "<<"
                                : b.Rect == &TLastGames::rcPrev   ? "<"
                                : b.Rect == &TLastGames::rcExit   ? "EXIT"
                                : b.Rect == &TLastGames::rcSwitch ? (ShowingCylinder ? "BOARD" : "CAMERA")
                                : b.Rect == &TLastGames::rcNext   ? ">"
                                                                  : ">>";
            for (int row = 0; row < 2; ++row) {
                SDL_Surface* t = TTF_RenderUTF8_Blended(pFont, row == 0 ? line1 : b.Line2, TextColor);
                if (!t)
                    continue;
                SDL_Rect at;
                // The first line sits half a text height below the button's top and the second one
                // and a half heights down; with 18-pixel text and a button at y 69 they land at 78
                // and 96.
                Rect(&at, r.x + r.w / 2 - t->w / 2, row == 0 ? r.y + t->h / 2 : r.y + (int)(t->h * 1.5), 0, 0);
                SDL_BlitSurface(t, nullptr, pPanel, &at);
                SDL_FreeSurface(t);
            }
        }
        const std::string counter = "Game " + std::to_string(ShownNumber) + " of " + std::to_string(NumberOfLastGames);
        if (SDL_Surface* t = TTF_RenderUTF8_Blended(pFont, counter.c_str(), TextColor)) {
            SDL_Rect at;
            // The counter is centred across the 852-wide panel, 60 pixels above its bottom edge at
            // 183.
            Rect(&at, 852 / 2 - t->w / 2, 183 - 60, 0, 0);
            SDL_BlitSurface(t, nullptr, pPanel, &at);
            SDL_FreeSurface(t);
        }
    }
    SDL_Surface* picture = pShownImage ? pShownImage : pNoGameImage;
    // A picture taller than the panel's top (844) is scaled by 844 / height, so a 1280 × 1024
    // capture becomes about 1055 × 844, centred on black.
    if (picture && picture->h > rcPanel.y) {
        // A whole screen's picture: shrunk to the height above the panel and
        // centred, so that its bottom bar stays readable.
        if (pFittedFrom != picture) {
            // The zoomed copy is cached and made again only when the picture changes.
            FreeSurface(pFittedImage);
            const double zoom = (double)rcPanel.y / picture->h;
            pFittedImage = zoomSurface(picture, zoom, zoom, SMOOTHING_ON);
            pFittedFrom = picture;
        }
        SDL_FillRect(pMySurface, nullptr, SDL_MapRGB(pMySurface->format, 0, 0, 0));
        if (pFittedImage) {
            SDL_Rect at;
            Rect(&at, (pMySurface->w - pFittedImage->w) / 2, 0, 0, 0);
            SDL_BlitSurface(pFittedImage, nullptr, pMySurface, &at);
        }
    } else if (picture) {
        // A smaller picture is drawn at the top left, unscaled.
        SDL_BlitSurface(picture, nullptr, pMySurface, nullptr);
    }
    if (pPanel) {
        SDL_Rect at = rcPanel;
        SDL_BlitSurface(pPanel, nullptr, pMySurface, &at);
    }
    return 0;
}

int TLastGames::Ioctl(unsigned int Id, unsigned long Param) {
    const SDL_Event* event = (Id == 1 && Param) ? reinterpret_cast<const SDL_Event*>(Param) : nullptr;
    // F6 works even while the viewer is hidden; it saves the GUI surface as screenshoot<N>.png in
    // the history folder, with N counting from 0 after each Load.
    if (event && event->type == SDL_KEYDOWN && event->key.keysym.sym == SDLK_F6) {
        if (pSystemGUI)
            pSystemGUI->Poll();
        SDL_Surface* gui = (pSystemGUI && pSystemGUI->Visible) ? pSystemGUI->pMySurface : nullptr;
        int w = 0, h = 0;
        ScreenSize(&w, &h);
        SDL_Surface* layer = CreateLayer(gui, w, h, 0, 0, 0, 0, 16);
        if (layer)
            SDL_BlitSurface(gui, nullptr, layer, nullptr);
        const std::string path = HistoryDir + "/screenshoot" + std::to_string(ScreenshotCounter) + ".png";
        ++ScreenshotCounter;
        if (App())
            App()->WriteLog(0, 0, "Saving image to file %s", path.c_str());
        if (SavePNG(layer, path.c_str()) != 0 && App())
            App()->WriteLog(5, 0, "Error saving history image(%s)!", path.c_str());
        if (layer)
            SDL_FreeSurface(layer);
        return 1;
    }
    if (!Visible || !event)
        return 0;
    if (event->type == SDL_MOUSEBUTTONUP) {
        const int x = event->button.x;
        const int y = event->button.y;
        // A release is first tested against the panel rectangle and then turned into panel
        // coordinates; only the button row, 69 < ry < 122, is live, with strict bounds. At (200,
        // 940), rx is 170 and ry is 96, inside rcPrev (159 to 239), so Prev runs.
        if (x >= 30 && x <= 882 && y >= 844 && y <= 1027) {
            const int rx = x - 30;
            const int ry = y - 844;
            if (ry > 69 && ry < 122) {
                if (rx > rcPrev10.x && rx < rcPrev10.x + rcPrev10.w)
                    Prev10();
                else if (rx > rcPrev.x && rx < rcPrev.x + rcPrev.w)
                    Prev();
                else if (rx > rcExit.x && rx < rcExit.x + rcExit.w)
                    Leave();
                else if (rx > rcSwitch.x && rx < rcSwitch.x + rcSwitch.w)
                    SwitchCylinderPlayboard();
                else if (rx > rcNext.x && rx < rcNext.x + rcNext.w)
                    Next();
                else if (rx > rcNext10.x && rx < rcNext10.x + rcNext10.w)
                    Next10();
            }
        }
        // Every release while visible is consumed, inside the panel or not.
        return 1;
    }
    if (event->type == SDL_MOUSEBUTTONDOWN)
        return 1;
    if (event->type != SDL_USEREVENT)
        return 0;
    const int code = event->user.code;
    // Codes with all bits of 0x20001 set carry a row and column; the pairs pick the same six
    // actions as the buttons, and the event is consumed even when none matches.
    if ((code & 0x20001) == 0x20001) {
        const long row = (long)reinterpret_cast<intptr_t>(event->user.data1);
        const long col = (long)reinterpret_cast<intptr_t>(event->user.data2);
        auto is = [&](long r, long c) { return row == r && col == c; };
        if (is(7, 7))
            Prev10();
        else if (is(15, 7))
            Prev();
        else if (is(11, 7))
            Next();
        else if (is(19, 7))
            Next10();
        else if (is(218, 218))
            Leave();
        else if (is(220, 220))
            SwitchCylinderPlayboard();
        return 1;
    }
    // Other user codes are consumed when they hold both bits of 0x20002 or the 0x10000 bit; the
    // rest pass on.
    if ((code & 0x20002) == 0x20002)
        return 1;
    return (code & 0x10000) ? 1 : 0;
}
