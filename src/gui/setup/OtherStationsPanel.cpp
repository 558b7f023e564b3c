// Other stations page: station keys from the shared folder tree, credit of
// the chosen station, five commands confirmed by a second press and written
// as command files.
#include "gui/setup/OtherStationsPanel.h"

#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "gui/comp/GuiBridge.h"
#include "gui/setup/PageServices.h"

namespace {

const gcn::Color kWhite(0xFFFFFF);

// Board button id and second caption line of one station key; entry n-1 belongs to station n.
struct TStationKey {
    const char* id;
    const char* second;
};
// Stations 1 to 20; the board buttons in the second lines mark them.
const TStationKey kStationKeys[20] = {
    {"btn3", "[ 3 ]"},   {"btn6", "[ 6 ]"},   {"btn9", "[ 9]"},    {"btn12", "[ 12 ]"}, {"btn15", "[ 15 ]"},
    {"btn18", "[ 18 ]"}, {"btn21", "[ 21 ]"}, {"btn24", "[ 24 ]"}, {"btn27", "[ 27 ]"}, {"btn30", "[ 30 ]"},
    {"btn2", "[ 2 ]"},   {"btn5", "[ 5 ]"},   {"btn8", "[ 8 ]"},   {"btn11", "[ 11 ]"}, {"btn14", "[ 14 ]"},
    {"btn17", "[ 17 ]"}, {"btn20", "[ 20 ]"}, {"btn23", "[ 23 ]"}, {"btn26", "[ 26 ]"}, {"btn29", "[ 29 ]"},
};

// One command key: the id that action matches, its caption and second line, its position, the key
// right that gates it, and the word written into the command file.
struct TCommandKey {
    const char* id;
    const char* caption;
    const char* second;
    int x, y;
    int right;  // 0: no right needed
    const char* word;
};
const TCommandKey kCommands[5] = {
    {"btn1st12", "Payout", "[ 1st12 ]", 280, 250, 2, "PAYOUT"},
    {"btn2nd12", "Touch Calibrate", "[ 2nd12 ]", 280, 490, 27, "TOUCH_CALIB"},
    {"btn3rd12", "Restart Station", "[ 3rd12 ]", 500, 490, 9, "RESTART"},
    {"btnRed", "Out of Order Lock", "[ RED ]", 280, 410, 0, "OUT_OF_ORDER_LOCK"},
    {"btnBlack", "Unlock", "[ BLACK ]", 500, 410, 0, "OUT_OF_ORDER_UNLOCK"},
};

// True only for a non-empty text made of nothing but digits and dots. CommandFolder relies on
// this, so the network part brings no other characters into the folder path.
bool DigitsAndDots(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!(c >= '0' && c <= '9') && c != '.')
            return false;
    return true;
}

// Shows a three-line message box for ms milliseconds, and does nothing when there is no message
// box.
void Box(const std::string& a, const std::string& b, const std::string& c, int ms) {
    if (TMenuPanelBase::pMessageBox)
        TMenuPanelBase::pMessageBox->ShowMessage(a, b, c, ms, 0, 0, 0);
}

}  // namespace

TOtherStationsPanel::TOtherStationsPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TSetupBase(parent, x, y, w, h, false) {
    SetCaption("Other stations menu");
    pSaveButton->setVisible(false);
    SetNavVisible(false);

    // Ten keys per row, 80 pixels apart. Station 13 gives col 2, so its key sits at x = 12 + 160 =
    // 172 and y = 124, in the second row.
    for (int n = 1; n <= kStations; ++n) {
        const int col = (n - 1) % 10;
        const int yy = n <= 10 ? 70 : 124;
        TStyleRadioButton* k = AddRadioButton(kStationKeys[n - 1].id, "Station " + std::to_string(n),
                                              "grpStationSelect", 12 + 80 * col, yy, 80, 54, pPanelButtons, kWhite);
        k->SecondLine = kStationKeys[n - 1].second;
        pStationKeys[n] = k;
    }
    // A station number above 20 has no key, so station 1 is marked. Otherwise the own key is
    // disabled when the number is at least 1, and station 2 is marked if the own station is 1,
    // else station 1. A number of 0 or below disables nothing and marks station 1.
    PlaystationNumber = static_cast<int>(pages::ParamInt("PLAYSTATION_NUMBER"));
    if (PlaystationNumber > kStations) {
        Mark(1);
    } else {
        if (PlaystationNumber >= 1)
            pStationKeys[PlaystationNumber]->setEnabled(false);
        Mark(PlaystationNumber == 1 ? 2 : 1);
    }

    struct {
        const char* caption;
        int y;
        TStyleLabel** value;
    } rows[3] = {{"Total Credit: ", 230, &pLblTotalCredit},
                 {"Play Credit: ", 255, &pLblPlayCredit},
                 {"Cash Credit: ", 280, &pLblCashCredit}};
    // Each row adds a left-aligned caption and a right-aligned value label. The value label is
    // stored through the row's pointer so that logic can update it later.
    for (auto& r : rows) {
        AddLabel(r.caption, 25, r.y, 90, 23, kWhite)->setAlignment(gcn::Graphics::LEFT);
        *r.value = AddLabel("1000,00" + Currency, 115, r.y, 120, 23, kWhite);
        (*r.value)->setAlignment(gcn::Graphics::RIGHT);
    }

    // The big key pictures at the size of these keys, owned by the page.
    TPanelButtonImages* big = nullptr;
    // Without big key pictures, big stays null and the command keys get no images. With them, each
    // of the four states is scaled to 140 x 54. A scaled copy is handed to the page to own, while
    // a state that needs no scaling keeps pointing at the shared picture.
    if (pPanelBigButtons) {
        big = &CommandKeyImages;
        gcn::Image* TPanelButtonImages::*parts[4] = {&TPanelButtonImages::pNormal, &TPanelButtonImages::pHigh,
                                                     &TPanelButtonImages::pDown, &TPanelButtonImages::pDisabled};
        for (auto part : parts) {
            bool made = false;
            big->*part = pages::FitImage(pPanelBigButtons->*part, 140, 54, &made);
            if (made)
                OwnImage(big->*part);
        }
    }
    // These pointers are in the order of kCommands, so button i belongs to command i.
    TStyleButton2** keys[5] = {&pBtnPayout, &pBtnTouchCalibrate, &pBtnRestartStation, &pBtnOutOfOrderLock, &pBtnUnlock};
    for (int i = 0; i < 5; ++i) {
        const TCommandKey& c = kCommands[i];
        *keys[i] = AddButton(c.id, c.caption, c.x, c.y, 140, 54, big, c.second, kWhite);
        (*keys[i])->Sound = "menu_select.wav";
    }
    // Every widget except the title gets the narrow font. This runs after all keys and labels
    // exist, so they are all included.
    pages::UseSlimFont(this, pTitle);
    for (uint32_t& t : LastPressTime)
        t = 0;
}

void TOtherStationsPanel::Mark(int station) {
    // Numbers outside 1 to 20, and keys not created yet, are ignored.
    if (station >= 1 && station <= kStations && pStationKeys[station])
        pStationKeys[station]->setMarked(true);
}

int TOtherStationsPanel::MarkedStation() const {
    // Scans from station 1 upward, so when several keys are marked the lowest number wins.
    for (int n = 1; n <= kStations; ++n)
        if (pStationKeys[n] && pStationKeys[n]->isMarked())
            return n;
    return 0;
}

std::string TOtherStationsPanel::CommandFolder(int station) {
    // The network part is trimmed and must be digits and dots. The station number is appended
    // directly after it, so a part ending in a dot plus station 7 names a folder ending in that
    // part and "7", one level above OldGamesDir.
    const std::string net = MyUtils::trim(pages::Param("NETWORK_ADDR_WITHOUT_NUMBER"));
    if (!DigitsAndDots(net))
        return std::string();
    return pages::Param("OldGamesDir") + "/../" + net + std::to_string(station) + "/CMD/";
}

int TOtherStationsPanel::WriteCommandFile(int station, const std::string& word) {
    // An empty folder means the network part was rejected, and no file is created.
    const std::string folder = CommandFolder(station);
    if (folder.empty()) {
        std::printf("Command file not written: NETWORK_ADDR_WITHOUT_NUMBER is not an address part\n");
        return -1;
    }
    // Handed over whole: written under a hidden name, which the station's service never reads,
    // then renamed into place.
    const std::string path = folder + "command_file";
    // The process id in the hidden name keeps two processes from sharing one temporary file.
    // O_NOFOLLOW refuses a symbolic link at that name, and O_TRUNC empties any file left over
    // there.
    const std::string hidden = folder + ".command_file." + std::to_string(::getpid());
    const int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::printf("Command file %s not written: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    const std::string line = word + "\n";
    size_t done = 0;
    // Loops until the whole line is written, because write may accept fewer bytes than asked. An
    // interrupted call is retried; an error or a zero-byte write closes and removes the hidden
    // file and fails.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::printf("Command file %s not written: %s\n", path.c_str(), std::strerror(errno));
            ::close(fd);
            ::unlink(hidden.c_str());
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    // close can report a late write error, so it is checked before the rename. The rename replaces
    // any existing command_file in one step, and on either failure the hidden file is removed.
    if (::close(fd) != 0 || ::rename(hidden.c_str(), path.c_str()) != 0) {
        std::printf("Command file %s not written: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(hidden.c_str());
        return -1;
    }
    return 0;
}

int TOtherStationsPanel::OnShow() {
    int first = 0;
    // A station key shows only when its command folder opens as a directory. The first shown
    // station other than this one gets marked; if there is none, the earlier mark stays.
    for (int n = 1; n <= kStations; ++n) {
        const std::string folder = CommandFolder(n);
        DIR* d = folder.empty() ? nullptr : ::opendir(folder.c_str());
        const bool present = d != nullptr;
        if (d)
            ::closedir(d);
        pStationKeys[n]->setVisible(present);
        if (present && n != PlaystationNumber && !first)
            first = n;
    }
    if (first)
        Mark(first);
    // These three keys follow the rights given in kCommands. The lock and unlock keys need no
    // right and are never hidden here.
    pBtnPayout->setVisible(pages::HasRight(2));
    pBtnTouchCalibrate->setVisible(pages::HasRight(27));
    pBtnRestartStation->setVisible(pages::HasRight(9));
    return 0;
}

void TOtherStationsPanel::logic() {
    if (isVisible()) {
        long play = 0, cash = 0;
        // Credits are read only for a marked station. A failed read, or no marked station, shows
        // zero in all three labels.
        if (const int n = MarkedStation()) {
            if (pages::ClientCredit("192.168.0." + std::to_string(n), &play, &cash) != 0)
                play = cash = 0;
        }
        auto money = [](long credits) {
            return MyUtils::CurrencyToString(pages::CreditToMoney(credits)) + " " + Currency;
        };
        // The total is the sum of playable and cashable credits, and each value is converted to
        // money before formatting: play 300 and cash 200 show the money value of 500 credits.
        pLblTotalCredit->setCaption(money(play + cash), 0);
        pLblPlayCredit->setCaption(money(play), 0);
        pLblCashCredit->setCaption(money(cash), 0);
    }
    TSetupBase::logic();
}

void TOtherStationsPanel::Confirmed(int key) {
    const int n = MarkedStation();
    if (!n) {
        Box("Error:", "Please select Station with upper buttons.", "Command NOT executed.", 3000);
        return;
    }
    // key indexes kCommands, so it must be 0 to 4.
    const std::string word = kCommands[key].word;
    // Only a fully written and renamed file counts as sent. Success is also logged with kLogType,
    // the command word and the station number.
    if (WriteCommandFile(n, word) == 0) {
        Box("Information:", "OK", "Command " + word + " sent to Station" + std::to_string(n), 3000);
        if (velmo::pApp)
            velmo::pApp->WriteLog(kLogType, 0, "Command %s sent to Station%d", word.c_str(), n);
    } else {
        Box("Warning:", "", "Failed while sending command to Station" + std::to_string(n), 3000);
    }
}

void TOtherStationsPanel::action(const std::string& id, gcn::Widget* widget) {
    if (!isVisible())
        return;
    // A station board button ends the handling here, whether or not it marks a key.
    for (int n = 1; n <= kStations; ++n) {
        if (id != kStationKeys[n - 1].id)
            continue;
        // A board button marks only a key that could be touched.
        TStyleRadioButton* k = pStationKeys[n];
        if (k->isVisible() && k->isEnabled())
            k->setMarked(true);
        return;
    }
    // A command with a nonzero right is refused when the inserted key lacks that right; right 0
    // skips the check.
    for (int i = 0; i < 5; ++i) {
        if (id != kCommands[i].id)
            continue;
        // The board button of a command key needs the key's right too.
        if (kCommands[i].right && !pages::HasRight(static_cast<short>(kCommands[i].right))) {
            std::printf("%s refused: the key has no right %d\n", kCommands[i].word, kCommands[i].right);
            return;
        }
        // IsTime on this key's last press time decides whether this press opens a pair. In that
        // case a "press again" box is shown for kConfirmMs and nothing is sent.
        if (MyUtils::IsTime(LastPressTime[i], kConfirmMs, true)) {
            // The key to press again stays free of the box (the other command keys too where they can).
            TStyleButton2* keys[5] = {pBtnPayout, pBtnTouchCalibrate, pBtnRestartStation, pBtnOutOfOrderLock,
                                      pBtnUnlock};
            std::vector<gcn::Widget*> keep = {keys[i]};
            for (TStyleButton2* k : keys)
                if (k != keys[i])
                    keep.push_back(k);
            if (TMenuPanelBase::pMessageBox)
                TMenuPanelBase::pMessageBox->ShowMessageClearOf(keep, "Info:", "", "Press again to confirm....",
                                                                static_cast<int>(kConfirmMs));
            return;
        }
        // A confirmed pair sends one command: the window closes, and the next press asks again.
        LastPressTime[i] = 0;
        Confirmed(i);
        return;
    }
    // Ids that match neither kind of key go to the base page.
    TSetupBase::action(id, widget);
}
