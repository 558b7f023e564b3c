// "LastGames1": the picture history of the games played at this station
// (a capture at bets close and after the wins, stored as PNG files in a ring
// below the history folder, with links by game id and to the wheel camera's
// shot), the full-screen viewer the operator menu opens, and the F6
// screenshot.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "framework/AppModule.h"

class TGameDBSrv;
class TGameClient;
class TSystemGUI;
class TBoardGraphics;

// Ring and viewer arithmetic (N = the ring size, at least 1).
namespace lastgames {
// Slot after the stored index; 0 when that is negative.
// A slot of a ring of n pictures: the slot when it is 0 to n-1, else 0.
int CheckedSlot(int slot, int n);
int NextSlot(int lastSaveIx, int n);
void Prev(int* index, int* number, int n);
void Next(int* index, int* number, int n);
void Prev10(int* index, int* number, int n);
void Next10(int* index, int* number, int n);
// Makes dir (and its parents) without a shell; 0 when it exists afterwards.
int MakeDirs(const std::string& dir);
// Replaces the symbolic link path with one to target; 0 on success.
int ReplaceLink(const std::string& target, const std::string& path);
// Removes dir/G<gameId>_*.png (links, not what they lead to); the number removed.
int RemoveGameLinks(const std::string& dir, long gameId);
}  // namespace lastgames

class TLastGames : public velmo::TAppGuiModule {
public:
    bool ForceSave = false;
    SDL_Rect rcPrev10, rcPrev, rcNext, rcNext10, rcExit, rcSwitch;
    SDL_Surface* pTmpImage = nullptr;
    TGameDBSrv* pGameDBSrv = nullptr;
    TGameClient* pGameClient = nullptr;
    TSystemGUI* pSystemGUI = nullptr;
    TBoardGraphics* pBoardGraphics = nullptr;
    SDL_Surface* pButtonImage = nullptr;
    SDL_Surface* pPanel = nullptr;
    SDL_Surface* pPanelBackground = nullptr;
    SDL_Surface* pShownImage = nullptr;
    SDL_Surface* pNoGameImage = nullptr;  // read on Show, freed on hide
    std::string NoGameFile;
    std::string PanelDir;  // where the viewer's panel pictures are
    // The shown picture made small enough to stand above the control panel, so
    // that the panel never covers the captured bottom bar; made once per picture.
    SDL_Surface* pFittedImage = nullptr;
    SDL_Surface* pFittedFrom = nullptr;
    SDL_Rect rcPanel;
    TTF_Font* pFont = nullptr;
    TTF_Font* pCaptionFont = nullptr;
    TTF_Font* pEventFont = nullptr;
    SDL_Color TextColor;
    std::string HistoryDir;
    int ShownIndex = 0;
    int NumberOfLastGames = 4000;
    int ShownNumber = 0;
    std::string CaptionTitle;
    int IdleSaveLimit = 2;
    // The history's last slot as last read or written (-1: not known yet).
    long LastSaveIx = -1;
    // LAST_G_SAVE_IX, or the slot last known when the database does not
    // answer: false when neither is known.
    bool ReadLastSaveIx(long* ix);
    int IdleCaptures = 3;
    int ScreenshotCounter = 0;
    int LastGameID = -1;
    short GameImageSeq = 0;
    int ShowingCylinder = 0;

    TLastGames();
    ~TLastGames() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;
    void OnShow() override;
    void OnHide() override;
    void Show() override;

    // Viewer steps (nothing while hidden).
    void Prev();
    void Next();
    void Prev10();
    void Next10();
    void SwitchCylinderPlayboard();
    SDL_Surface* GetImage(int slot);

    // Capture.
    void OnBetsClose(std::string, void*);
    void AfterCalculateWins(std::string, void*);
    void OnHistoryImageForce(std::string, void*) { ForceSave = true; }
    void OnAdminKeyOut(std::string, void*) { Hide(); }
    int SavePlayerScreenToTmp();
    void AddGameEventsToTmp(bool popEvents);
    int SaveTmpToGameHistory(bool commitIndex);
    int DelayedSaveScreen() { return SaveTmpToGameHistory(false); }
    int DelayedSaveScreenIncremented() { return SaveTmpToGameHistory(true); }

    // Blocks until every picture handed to the writer is on disk.
    void WaitForWrites();

private:
    void Capture(bool afterWins);
    void Leave();
    void LoadShown(SDL_Surface* picture);
    void DrawText(SDL_Surface* dst, TTF_Font* font, const std::string& text, SDL_Color colour, int x, int y,
                  bool centreInBox, int boxW, int boxH);
    std::string Address();

    // PNG encoding runs on a writer thread so that a capture never stalls a frame.
    struct TWriteJob {
        SDL_Surface* pImage;
        std::string Path;
    };
    std::thread Writer;
    std::mutex WriterMutex;
    std::condition_variable WriterWake;
    std::condition_variable WriterIdle;
    std::deque<TWriteJob> WriteQueue;
    bool WriterStop = false;
    bool WriterBusy = false;
    void WriterLoop();
    void StartWriter();
    void StopWriter();
};
