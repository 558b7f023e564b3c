// Win-number statistics page: the wheel key, the wedges and their reload.
#include "gui/setup/StatisticsPanel.h"

#include <cstdio>
#include <vector>

#include "framework/MyUtils.h"
#include "gui/comp/GuiBridge.h"
#include "gui/setup/PageServices.h"

// The whole wheel is a 557 x 557 key with the id "btnRepeat", so tapping it refreshes the page.
// The double-zero parameter picks both the wheel picture and the circle bar's layout. The circle
// bar is placed at an offset from the page origin passed in.
TStatisticsPanel::TStatisticsPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TSetupBase(parent, x, y, w, h, false) {
    SetCaption(Text(914, "WIN NUMBER PERCENTAGE"));
    SetNavVisible(false);
    pWheelKey = AddButton("btnRepeat", "", 132, 73, 557, 557, nullptr, "", gcn::Color(0xFFFFFF));
    const bool doubleZero = pages::ParamInt("IS_DOUBLE_ZERO") != 0;
    WheelFile = ImageDir + (doubleZero ? "/00_StatisticsWheel.png" : "/StatisticsWheel.png");
    pCircleBar = new TStyleCircleBar(this, x + 233, y + 173, 356, 356, doubleZero ? 1 : 0, getFont());
    Own(pCircleBar);
    pCircleBar->SetMemorySize(kResults);
    pCircleBar->DrawAtOrigin = true;
    pSaveButton->setCaption(Text(611, "Refresh"), 0);
    // A load time of 0 makes the first logic call while visible load the numbers.
    LastLoadTime = 0;
}

// Releases the wheel image if it is still loaded.
TStatisticsPanel::~TStatisticsPanel() {
    OffScreen();
}

// All four button states get the same image. A null image clears the key.
void TStatisticsPanel::ShowWheel(gcn::Image* wheel) {
    if (!pWheelKey)
        return;
    pWheelKey->setNormalImage(wheel);
    pWheelKey->setHighImage(wheel);
    pWheelKey->setDownImage(wheel);
    pWheelKey->setDisabledImage(wheel);
}

// The wheel image is loaded on the first draw. A failure sets WheelMissing, so the load is not
// retried on every frame.
void TStatisticsPanel::draw(gcn::Graphics* g) {
    if (!pWheel && !WheelMissing) {
        try {
            pWheel = gcn::Image::load(WheelFile, true);
        } catch (const gcn::Exception& e) {
            std::printf("Error loading: %s (%s)\n", WheelFile.c_str(), e.getMessage().c_str());
        }
        WheelMissing = !pWheel;
        ShowWheel(pWheel);
    }
    TSetupBase::draw(g);
}

// The image is detached from the key before it is released, so the key never draws a freed image.
void TStatisticsPanel::OffScreen() {
    if (!pWheel)
        return;
    ShowWheel(nullptr);
    ReleaseImage(pWheel);
    pWheel = nullptr;
}

void TStatisticsPanel::logic() {
    if (!isVisible())
        return;
    // A time of 0 (never loaded, or the refresh key) loads at once.
    const uint32_t now = guicomp::Ticks();
    // The unsigned difference stays right across a wrap of the tick counter. A reload happens once
    // more than kReloadMs has passed.
    if (LastLoadTime == 0 || static_cast<uint32_t>(now - LastLoadTime) > kReloadMs) {
        // A tick value of 0 would read as "never loaded", so it is stored as 1.
        LastLoadTime = now ? now : 1;
        std::vector<int> numbers;
        // The bar's memory is resized to the count actually returned, and the caption shows it: 37
        // numbers give "(Based on last 37 results.)".
        pages::LoadWinNums(kResults, &numbers);
        pCircleBar->Memory.clear();
        pCircleBar->SetMemorySize(static_cast<int>(numbers.size()));
        for (int n : numbers)
            pCircleBar->addNumber(n);
        SetCaption(Text(914, "WIN NUMBER PERCENTAGE") + " (Based on last " +
                   MyUtils::itoa2(static_cast<long>(numbers.size()), 10) + " results.)");
    }
    TSetupBase::logic();
}

void TStatisticsPanel::action(const std::string& id, gcn::Widget*) {
    if (!isVisible())
        return;
    // Clearing the time makes the next logic call reload, while the message box covers the wait.
    if (id == "btnRepeat") {
        LastLoadTime = 0;
        if (pMessageBox)
            pMessageBox->ShowMessage("", Text(787, "Please wait..."), "", 100, 0, 0, 0);
    } else if (id == "btnClear") {
        Hide();
    }
}
