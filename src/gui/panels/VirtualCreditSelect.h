// Denomination selector: one key per denomination coefficient, and the rule
// that picks a valid denomination for the player's balance.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "gui/comp/PanelBase.h"
#include "gui/panels/PanelActions.h"

class TStyleButton2;
class TStyleLabel;

class TVirtualCreditSelect : public TPanelBase {
public:
    TVirtualCreditSelect(gcn::Container* parent, int x, int y, int width, int height, bool selectWhilePlaying);
    ~TVirtualCreditSelect() override;

    void ShowMe();
    int OnShow() override;
    int AfterShow() override;
    int Hide() override;
    int OnHide() override;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    void logic() override;

    void SetValidDenomi(int k);
    int HotChange();
    int DenomiPlus();
    int DenomiMinus();
    void OnBetsOpen();

    // Denomination i (0..2) may be chosen for the current balance.
    bool IsAvailable(int i) const;

    int GetFirst() const { return Coeff[0]; }
    int GetSecond() const { return Coeff[1]; }
    int GetThird() const { return Coeff[2]; }
    bool SelectWhilePlaying() const { return WhilePlaying; }
    TStyleButton2* GetKey(int i) const { return (i >= 0 && i < 3) ? pKeys[i] : nullptr; }
    TStyleLabel* pTitle = nullptr;

private:
    TStyleButton2* pKeys[3] = {nullptr, nullptr, nullptr};
    int Coeff[3] = {1, 1, 1};
    bool WhilePlaying;
    panels::TPanelLife Life;                             // listeners of the selector
    std::map<int, std::unique_ptr<gcn::Font>> KeyFonts;  // key captions that need a smaller size
    void SetCoefficient(int c);
    void FitKeyCaption(TStyleButton2* key);
    gcn::Font* FontOfSize(int size);  // the application font at that size, kept with the selector
};
