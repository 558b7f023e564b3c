// Value chooser: steps through a fixed list of choices with two arrow keys
// (or the red and black keys) and writes the chosen one into a bound handle.
#pragma once

#include <string>
#include <vector>

#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleContainer.h"

class TDBParam;

struct TValueDescriptor {
    std::string Caption;
    std::string Value;
    int Id = 0;
};

class TParamSlideValue : public TStyleContainer {
public:
    int ByValueText;
    gcn::Widget* pCaptionLabel = nullptr;  // shown and hidden with the chooser; not owned
    TDBParam* pParam;                      // not owned
    int Memo = 0;
    // A value of the owner's own, never read or written by the chooser.
    int UserValue = 0;
    int WindowSize = 0;
    bool Vertical;
    TStyleButton2* pNextButton;
    TStyleButton2* pPrevButton;
    size_t Current = 0;
    std::vector<TValueDescriptor*> Values;  // owned

    TParamSlideValue(gcn::Container* parent, int x, int y, int w, int h, TDBParam* param, bool vertical,
                     bool byValueText);
    ~TParamSlideValue() override;

    int AddValue(std::string caption, std::string value, int id);
    int SetValue(std::string value, int id);  // 0 found, -1 not (selection unchanged)
    std::string GetstrValue();
    int GetintValue();
    int PrevValue();
    int NextValue();
    int getValueDB(void*);
    static int __TSVRefresh(void* chooser, void* handle);
    const TValueDescriptor* CurrentChoice() const { return Values.empty() ? nullptr : Values[Current]; }

    using TStyleContainer::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    void setVisible(bool visible);
    void draw(gcn::Graphics* g) override;
    void drawFrame(gcn::Graphics*) override {}

private:
    void WriteCurrent();
};
