// Wheel control page: command keys, second press of restart and reset, wheel
// status table, console strip of the central server's log history.
#include "gui/setup/CylinderControl.h"

#include <SDL_console.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "gui/comp/FrameGraphics.h"
#include "gui/comp/GuiBridge.h"
#include "gui/setup/PageServices.h"
#include "link/zqclientdrv.h"

namespace zq = zqclientdrv;

// Shared by every page. Both must be set before a page is built: without a host no console panel
// is made, and without a surface no console is created and the warning is printed.
gcn::Container* TCylinderControl::pConsoleHost = nullptr;
SDL_Surface* TCylinderControl::pConsoleSurface = nullptr;

namespace {

const gcn::Color kWhite(0xFFFFFF);

// Cover keys first (their fields), then the wheel and game keys, then the
// motor speeds, whose digit is appended to the translated caption.
const TKeyRow kKeys[] = {
    {"btn3", 604, "C Open", "[ 3 ]", 50, 100},      {"btn2", 657, "C Stop", "[ 2 ]", 50, 170},
    {"btn1", 603, "C Close", "[ 1 ]", 50, 240},     {"btn6", 658, "Swallow", "[ 6 ]", 140, 100},
    {"btn5", 659, "Blow", "[ 5 ]", 140, 170},       {"btn9", 630, "G Pause", "[ 9 ]", 320, 100},
    {"btn8", 629, "G Resume", "[ 8 ]", 320, 170},   {"btn15", 607, "Continue", "[ 15 ]", 410, 100},
    {"btn20", 661, "Reset SA", "[ 20 ]", 410, 170}, {"btn13", 656, "MS", "[ 13 ]", 50, 310},
    {"btn16", 656, "MS", "[ 16 ]", 140, 310},       {"btn19", 656, "MS", "[ 19 ]", 230, 310},
    {"btn22", 656, "MS", "[ 22 ]", 320, 310},       {"btn25", 656, "MS", "[ 25 ]", 50, 364},
    {"btn28", 656, "MS", "[ 28 ]", 140, 364},       {"btn31", 656, "MS", "[ 31 ]", 230, 364},
    {"btn34", 656, "MS", "[ 34 ]", 320, 364},
};
// Position n in this array is the speed index that action sends. For example, btn22 is n=3.
const char* const kMotorKeys[8] = {"btn13", "btn16", "btn19", "btn22", "btn25", "btn28", "btn31", "btn34"};

// Row r of the status table takes these three labels in columns 0, 2 and 4. Its values go in
// columns 1, 3 and 5.
const char* const kLabels[4][3] = {
    {"BLOW:", "SLOT :", "WIN NUM:"},
    {"BALL:", "SLOT/S:", "SPINS:"},
    {"COVER:", "M.REG:", "ERROR:"},
    {"DOOR:", "M.SPEED:", "SERIAL:"},
};
// The starting text of column 1 for rows 1 to 4, until logic writes the driver's state.
const char* const kFirstValues[4] = {"OFF", "IN EJECT", "CLOSED", "CLOSED"};

// A cover command needs right 7 of the inserted key, also from the board.
const int kCoverRight = 7;

}  // namespace

// ---------------------------------------------------------------------------

TTmpPanel::TTmpPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TStyleContainer(parent, x, y, w, h, nullptr) {
    // A transparent holder that cannot take focus. It only carries the console drawing.
    setOpaque(false);
    setFocusable(false);
}

// Both surfaces are freed here and their pointers nulled before CON_Destroy. This way the library
// finds nothing left to free twice, and the prompt buffer is released the same way.
TTmpPanel::~TTmpPanel() {
    if (pConsole) {
        // The library's own clean-up keeps its surfaces and the prompt.
        if (pConsole->ConsoleSurface) {
            SDL_FreeSurface(pConsole->ConsoleSurface);
            pConsole->ConsoleSurface = nullptr;
        }
        if (pConsole->InputBackground) {
            SDL_FreeSurface(pConsole->InputBackground);
            pConsole->InputBackground = nullptr;
        }
        free(pConsole->Prompt);
        pConsole->Prompt = nullptr;
        CON_Destroy(pConsole);
        pConsole = nullptr;
    }
}

// A panel with no console draws nothing.
void TTmpPanel::draw(gcn::Graphics* graphics) {
    if (!pConsole)
        return;
    // The console blends straight onto the target, past the graphics object:
    // a frame with it is drawn whole, and only when drawn for real.
    if (auto* frame = dynamic_cast<guicomp::TFrameGraphics*>(graphics); frame && frame->Noting()) {
        // The frame records that this content cannot be noted, then returns without drawing.
        frame->NoteUnnotable();
        return;
    }
    CON_DrawConsole(pConsole);
}

// ---------------------------------------------------------------------------

TCylinderControl::TCylinderControl(gcn::Container* parent, int x, int y, int w, int h)
    : TSetupBase(parent, x, y, w, h, false) {
    // The console strip at the right edge of the screen.
    int host[4];
    // A 1280-wide screen gets the wider 1024-high strip, and any other width gets the 768-high
    // layout. In both layouts the console rectangle starts 30 pixels right of the host panel, for
    // example 730 against 700.
    if (pages::ParamInt("ScreenW") == 1280) {
        const int a[4] = {700, 0, 580, 1024}, r[4] = {730, 0, 550, 1024};
        std::copy(a, a + 4, host), std::copy(r, r + 4, ConsoleRect);
    } else {
        const int a[4] = {574, 0, 450, 768}, r[4] = {604, 0, 420, 768};
        std::copy(a, a + 4, host), std::copy(r, r + 4, ConsoleRect);
    }
    // The console panel is made hidden. OnShowDelayed shows it and moves it to the top of its
    // host.
    if (pConsoleHost) {
        pConsolePanel = new TTmpPanel(pConsoleHost, host[0], host[1], host[2], host[3]);
        pConsolePanel->setVisible(false);
    }
    // The console library converts its font to the display format: it needs the video mode set.
    if (pConsolePanel && pConsoleSurface && SDL_GetVideoSurface()) {
        const std::string font = pages::Param("ImageDir") + "/ConsoleFont.bmp";
        SDL_Rect rect;
        rect.x = static_cast<Sint16>(ConsoleRect[0]);
        rect.y = static_cast<Sint16>(ConsoleRect[1]);
        rect.w = static_cast<Uint16>(ConsoleRect[2]);
        rect.h = static_cast<Uint16>(ConsoleRect[3]);
        pConsolePanel->pConsole = CON_Init(font.c_str(), pConsoleSurface, 100, rect);
    }
    // Only an initialised console gets the empty prompt and the blend. Either missing piece leaves
    // the page without its log strip.
    if (pConsolePanel && pConsolePanel->pConsole) {
        char prompt[] = "";
        CON_SetPrompt(pConsolePanel->pConsole, prompt);
        // The strip only shows lines: it never takes the keyboard from the
        // service console (the library keeps one topmost console per process).
        CON_Alpha(pConsolePanel->pConsole, 200);
    } else {
        std::printf("WARNING: Can not load GUI console!\n");
    }

    // The task calls FetchLogHistory every kHistoryMs, endlessly. If the application is present it
    // holds the task. Otherwise taskOwnedHere_ makes the destructor delete it.
    pLogHistoryTask = new velmo::TtthMember<TCylinderControl, void>(this, &TCylinderControl::FetchLogHistory,
                                                                    kHistoryMs, velmo::ENDLESS);
    if (velmo::pApp)
        velmo::pApp->AddTimedTask(pLogHistoryTask);
    else
        taskOwnedHere_ = true;
    // Created disabled, so no history is fetched until OnShow enables it.
    pLogHistoryTask->Enabled = 0;

    SetCaption(Text(916, "Game Control"));
    AddLabel(Text(915, "....Game control...."), 0, 60, 400, 30, kWhite)->setAlignment(gcn::Graphics::CENTER);
    AddKeys(kKeys);
    // The eight motor keys share message 656. Each gets its index appended, showing "MS 0" to "MS
    // 7", which is the speed that action sends.
    for (int n = 0; n < 8; ++n)
        Key(kMotorKeys[n])->setCaption(Text(656, "MS") + " " + std::to_string(n), 0);
    // Kept so OnShow can show or hide the three cover keys according to right 7.
    pBtnCoverOpen = Key("btn3");
    pBtnCoverStop = Key("btn2");
    pBtnCoverClose = Key("btn1");
    AddLabel(Text(913, "....Cylinder status...."), 0, 430, 400, 30, kWhite)->setAlignment(gcn::Graphics::CENTER);
    // The page sends commands directly and has nothing to save.
    pSaveButton->setVisible(false);

    pCylinderStatus = new TStyleListBox(this, 20, 450, 500, 100, 6, 5, 1);
    Own(pCylinderStatus);
    pCylinderStatus->Show();
    // Rows 1 to 4 are filled. For example, row 2 holds BALL:, SLOT/S: and SPINS: in columns 0, 2
    // and 4, with "IN EJECT", "0" and "0" in columns 1, 3 and 5.
    for (int row = 1; row <= 4; ++row) {
        for (int c = 0; c < 3; ++c) {
            pCylinderStatus->SetCellCaption(2 * c, row, kLabels[row - 1][c], 0);
            pCylinderStatus->SetCellAligment(2 * c, row, 0);
            pCylinderStatus->SetCellAligment(2 * c + 1, row, 1);
        }
        pCylinderStatus->SetCellCaption(1, row, kFirstValues[row - 1], 0);
        pCylinderStatus->SetCellCaption(3, row, "0", 0);
        pCylinderStatus->SetCellCaption(5, row, "0", 0);
    }
    pCylinderStatus->setOpaque(false);

    pages::UseSlimFont(this, pTitle);
    SetNavVisible(false);
    // Neither two-press command starts out armed.
    RestartPressed = ResetPressed = false;
    LastPressTime = 0;
}

// The task is disabled and its object cleared before removal, so a run still queued cannot call
// into this page. It is deleted here only when no application holds it.
TCylinderControl::~TCylinderControl() {
    if (pLogHistoryTask) {
        pLogHistoryTask->Enabled = 0;
        pLogHistoryTask->pObject = nullptr;
        if (taskOwnedHere_)
            delete pLogHistoryTask;
        else if (velmo::pApp)
            velmo::pApp->RemoveTimedTask(pLogHistoryTask, true);
        pLogHistoryTask = nullptr;
    }
    // The console panel lives in the shared host, not in this page. It is detached from its parent
    // before deletion so the host keeps no dangling child.
    if (pConsolePanel) {
        if (gcn::Widget* p = pConsolePanel->getParent())
            static_cast<gcn::Container*>(p)->remove(pConsolePanel);
        delete pConsolePanel;
        pConsolePanel = nullptr;
    }
}

// An empty string when the table has no such cell.
std::string TCylinderControl::Cell(int column, int row) {
    TLBCell* c = pCylinderStatus->GetCell(column, row);
    return c ? c->getCaption() : std::string();
}

// Polling is requested on every frame while shown. The unsigned tick difference stays correct
// across a counter wrap. Once kSecondPressMs passes without a second press, both armed commands
// are dropped.
void TCylinderControl::logic() {
    if (!isVisible())
        return;
    void* h = pages::hClientDriver;
    zq::SetCylinderPollTime(h, kShownPollMs);
    if (static_cast<uint32_t>(guicomp::Ticks() - LastPressTime) > kSecondPressMs) {
        RestartPressed = ResetPressed = false;
        LastPressTime = 0;
    }
    TStyleListBox* t = pCylinderStatus;
    t->SetCellCaption(1, 1, zq::IsBlowEnabled(h) ? "ON" : "OFF", 0);
    // The ball checks run in order, so a later true result overwrites an earlier one. If none is
    // true, the previous text stays.
    if (zq::IsBallReady(h))
        t->SetCellCaption(1, 2, "IN EJECT", 0);
    if (zq::IsBallRotating(h))
        t->SetCellCaption(1, 2, "ROTATING", 0);
    if (zq::IsBallOnWheel(h))
        t->SetCellCaption(1, 2, "ON WHEEL", 0);
    t->SetCellCaption(1, 3, zq::IsCoverOpen(h) ? "OPENED" : "CLOSED", 0);
    t->SetCellCaption(1, 4, zq::IsDoorOpen(h) ? "OPENED" : "CLOSED", 0);
    // Each reading is narrowed before it is formatted. For example, a 16-bit value of 65535 shows
    // as -1 through int16_t, while the uint8_t fields show 0 to 255.
    t->SetCellCaption(3, 1, MyUtils::itoa(static_cast<int16_t>(zq::CurrentSlot(h)), 10), 0);
    t->SetCellCaption(3, 2, MyUtils::itoa(static_cast<int16_t>(zq::WheelSpeed(h)), 10), 0);
    t->SetCellCaption(5, 1, MyUtils::itoa(static_cast<int16_t>(zq::CurrentWinNumber(h)), 10), 0);
    t->SetCellCaption(5, 2, MyUtils::itoa(static_cast<int16_t>(zq::CyclesInGame(h)), 10), 0);
    t->SetCellCaption(3, 3, MyUtils::itoa(static_cast<uint8_t>(zq::MotorSpeedRegister(h)), 10), 0);
    t->SetCellCaption(3, 4, MyUtils::itoa(static_cast<uint8_t>(zq::MotorSpeedIndex(h)), 10), 0);
    t->SetCellCaption(5, 3, MyUtils::itoa(static_cast<uint8_t>(zq::ErrorCode(h)), 10), 0);
    t->SetCellCaption(5, 4, MyUtils::itoa(static_cast<uint16_t>(zq::SerialNumber(h)), 10), 0);
    TSetupBase::logic();
}

// The driver reports acceptance as 0. Only then is the text written to the log under kLogType, and
// any other result is printed with its code.
void TCylinderControl::Command(int result, const char* logText) {
    // Only a command the driver took is reported as sent.
    if (result == 0) {
        if (velmo::pApp)
            velmo::pApp->WriteLog(kLogType, 0, std::string(logText));
    } else {
        std::printf("Wheel command not queued (%d): %s\n", result, logText);
    }
}

// The first press arms this command, records the time and shows the prompt. A second press before
// logic's kSecondPressMs timeout sends the command and disarms both.
void TCylinderControl::SecondPress(bool restart) {
    bool& own = restart ? RestartPressed : ResetPressed;
    if (own) {
        void* h = pages::hClientDriver;
        if (restart)
            Command(zq::RestartGame(h), "GAME_RESTART signal sent to rotavia.");
        else
            Command(zq::ResetGame(h), "GAME_RESET_SA signal sent to rotavia.");
        RestartPressed = ResetPressed = false;
        LastPressTime = 0;
        return;
    }
    (restart ? ResetPressed : RestartPressed) = false;
    own = true;
    if (pMessageBox) {
        // The key asked for first, then the page's other keys (C Close, the motor speeds) where they can stay free.
        std::vector<gcn::Widget*> keep = {Key(restart ? "btn21" : "btn20")};
        for (TStyleButton2* k : Keys)
            if (k != keep.front())
                keep.push_back(k);
        // Each key's prompt names it: the restart's (the power page's text) and the Reset SA's own.
        const std::string prompt = restart ? Text(727, "Press again while this message is visible...")
                                           : Text(826, "Press Reset SA AGAIN to reset the wheel...");
        pMessageBox->ShowMessageClearOf(keep, "", prompt, "", kSecondPressMs);
    }
    // The window for the second press starts from this press.
    LastPressTime = guicomp::Ticks();
}

// Presses reaching a hidden page are ignored. Each key sends one driver command through Command,
// and btn21 and btn20 go through SecondPress instead.
void TCylinderControl::action(const std::string& id, gcn::Widget*) {
    if (!isVisible())
        return;
    void* h = pages::hClientDriver;
    if (id == "btn3" || id == "btn2" || id == "btn1") {
        // The board buttons reach the cover as the keys do: both need right 7.
        if (!pages::HasRight(kCoverRight)) {
            std::printf("Cover command %s refused: the key has no right %d\n", id.c_str(), kCoverRight);
            return;
        }
        if (id == "btn3")
            Command(zq::OpenCylinderCover(h), "OPEN_COUPOLA signal sent to rotavia.");
        else if (id == "btn2")
            Command(zq::StopCylinderCover(h), "STOP_COUPOLA signal sent to rotavia.");
        else
            Command(zq::CloseCylinderCover(h), "CLOSE_COUPOLA signal sent to rotavia.");
    } else if (id == "btn6") {
        Command(zq::RaiseDrum(h), "RAISE_DRUM signal sent to rotavia.");
    } else if (id == "btn5") {
        Command(zq::Blow(h, 2000, 255), "BLOW signal sent to rotavia.");
    } else if (id == "btn9") {
        Command(zq::PauseGame(h), "GAME_PAUSE signal sent to rotavia.");
    } else if (id == "btn8") {
        Command(zq::ResumeGame(h), "GAME_RESUME signal sent to rotavia.");
    } else if (id == "btn15") {
        Command(zq::ContinueGame(h), "GAME_CONTINUE signal sent to rotavia.");
    } else if (id == "btn14") {
        Command(zq::GameStart(h), "GAME_START signal sent to rotavia.");
    } else if (id == "btn21") {
        SecondPress(true);
    } else if (id == "btn20") {
        SecondPress(false);
    } else if (id == "btnClear") {
        Hide();
    } else {
        // Any other id is matched against the motor keys. For example, btn28 is position 5 and
        // sends SetMotorSpeed with 5.
        for (int n = 0; n < 8; ++n) {
            if (id == kMotorKeys[n]) {
                const std::string text = "MOTOR_SPEED_" + std::to_string(n) + " signal sent to rotavia.";
                Command(zq::SetMotorSpeed(h, static_cast<unsigned short>(n), 255), text.c_str());
                return;
            }
        }
    }
}

// The cover keys are shown only with right 7. Setting LastExecuted to now before enabling the task
// ties the history schedule to this show.
int TCylinderControl::OnShow() {
    zq::SetCylinderPollTime(pages::hClientDriver, kShownPollMs);
    const bool cover = pages::HasRight(kCoverRight);
    for (TStyleButton2* b : {pBtnCoverOpen, pBtnCoverStop, pBtnCoverClose})
        if (b)
            b->setVisible(cover);
    OnShowDelayed();
    if (pLogHistoryTask) {
        pLogHistoryTask->LastExecuted = guicomp::Ticks();
        pLogHistoryTask->Enabled = 1;
    }
    return 0;
}

// The console and history task are always stopped, but the poll time is reset only when this page
// was the one actually shown.
int TCylinderControl::OnHide() {
    OnHideDelayed();
    // Only a shown page that closes asks for the slow poll (the menu hides
    // every page, shown or not, on "HideAdminMenu").
    if (isVisible())
        zq::SetCylinderPollTime(pages::hClientDriver, 0);
    return 0;
}

// Moving the panel to the top keeps the strip above the host's other children while the page is
// open.
void TCylinderControl::OnShowDelayed() {
    if (!pConsolePanel)
        return;
    if (pConsolePanel->pConsole)
        CON_Show(pConsolePanel->pConsole);
    if (gcn::Widget* p = pConsolePanel->getParent())
        static_cast<gcn::Container*>(p)->moveToTop(pConsolePanel);
    pConsolePanel->setVisible(true);
}

// Hiding the console also disables the history task.
void TCylinderControl::OnHideDelayed() {
    if (pConsolePanel) {
        if (pConsolePanel->pConsole)
            CON_Hide(pConsolePanel->pConsole);
        pConsolePanel->setVisible(false);
    }
    if (pLogHistoryTask)
        pLogHistoryTask->Enabled = 0;
}

// Each line loses its first 26 characters and is capped at 1000. For example, a 26-character
// prefix followed by "Wheel ready\n" yields "Wheel ready". Scanning stops at a newline within the
// last two characters, and a text of 26 characters or fewer yields no lines.
std::vector<std::string> TCylinderControl::HistoryLines(const std::string& text) {
    std::vector<std::string> lines;
    if (text.size() <= 26)
        return lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        // A line without anything after its 26-character prefix is skipped.
        if (end > start + 26)
            lines.push_back(text.substr(start + 26, std::min<size_t>(end - start - 26, 1000)));
        if (nl == std::string::npos || nl >= text.size() - 2)
            break;
        start = nl + 1;
    }
    return lines;
}

void TCylinderControl::FetchLogHistory() {
    const std::string text = zq::PopLogHistory(pages::hClientDriver, 2000);
    ConsoleInformation* con = pConsolePanel ? pConsolePanel->pConsole : nullptr;
    for (const std::string& line : HistoryLines(text)) {
        if (!con)
            continue;
        // The console takes at most CON_CHARS_PER_LINE characters per call.
        for (size_t pos = 0; pos < line.size(); pos += CON_CHARS_PER_LINE)
            CON_Out(con, "%s", line.substr(pos, CON_CHARS_PER_LINE).c_str());
    }
}
