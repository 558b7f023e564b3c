// Data grid: a title bar of column headers over the rows of a result set,
// paging, a kept selection, touch rows and row colour rules.
#pragma once

#include <guichan.hpp>
#include <string>
#include <vector>

#include "gui/comp/StyleContainer.h"

class TDBDataSet;
class TDBField;
class TDBGrid;

class THeaderButton : public gcn::Button {
public:
    std::string FieldName;
    THeaderButton(std::string caption, std::string fieldName);
    ~THeaderButton() override;
    void draw(gcn::Graphics* g) override;
    void setHeight(int h) { gcn::Widget::setHeight(h); }
    void adjustSize() {}
};

struct TCell {
    int Width = 0;
    std::string Caption;
    std::string FieldName;
    unsigned Alignment = 0;  // 0 left, 1 centre, 2 right
    THeaderButton* Header = nullptr;
};

struct TRowColor {
    std::string FieldName;
    std::string Value;
    gcn::Color Colour;
};

class TDBGridListModel : public gcn::ListModel {
public:
    explicit TDBGridListModel(TDBDataSet* set) : pDataSet(set) {}
    int getNumberOfElements() override { return pDataSet ? 1000 : 0; }
    std::string getElementAt(int) override { return std::string(); }
    TDBDataSet* pDataSet;
};

class TDBGridListBox : public gcn::ListBox {
public:
    TDBGridListModel* pModel;
    TDBDataSet* pDataSet;
    TDBGrid* pGrid;
    int MyHeight = 0;
    long long TopRow = 0;
    long long Lines = 1;
    int RowHeight = 1;
    std::vector<TRowColor*> Rules;
    int (*OnSelect)(void*, void*) = nullptr;
    void* OnSelectContext = nullptr;
    TDBField* SelectedKeyField = nullptr;

    TDBGridListBox(TDBGridListModel* model, TDBDataSet* set, void* grid);
    ~TDBGridListBox() override;

    void setMyHeight(int h);
    int getHeight() const { return MyHeight; }
    void setRowHeight(int h);
    int getSelected() const { return mSelected; }
    // Refused (nothing changes) outside the rows or too far below the window.
    void setSelected(int s);
    void addRowColorRule(std::string fieldName, std::string value, gcn::Color colour);
    void draw(gcn::Graphics* g) override;
    void logic() override {}
    void mousePressed(gcn::MouseEvent& e) override;
    void keyPressed(gcn::KeyEvent&) override {}
    void mouseWheelMovedUp(gcn::MouseEvent&) override {}
    void mouseWheelMovedDown(gcn::MouseEvent&) override {}
    void mouseDragged(gcn::MouseEvent&) override {}
    // Refresh's pull-back of the window (kept at row 0 or below the top).
    void PullBack(int count);
};

class TDBGrid : public TStyleContainer {
public:
    TDBDataSet* pDataSet;                  // not owned
    TDBGridListBox* pListBox = nullptr;    // owned
    TStyleContainer* pTitleBar = nullptr;  // owned
    std::vector<TCell*> Columns;           // owned
    int AutoColumns = 0;

    TDBGrid(TDBDataSet* set, int titleBarHeight, int rowHeight, gcn::Container* parent, int x, int y, int w, int h,
            gcn::Font* font);
    ~TDBGrid() override;

    int AddTitleColumn(std::string caption, std::string fieldName, int width, unsigned alignment);
    int AddRowColorRule(std::string fieldName, std::string value, gcn::Color colour);
    int Open();
    int Close() { return 0; }
    // Reads the rows again: 0, or -1 when the read failed (no rows shown).
    int Refresh();
    int Next();
    int Previous();
    int PageDown();
    int PageUp();
    void setRowsHeight(int h);
    void setTitleBarHeight(int h);
    void setNLines(int n);
    void setOnSelectFunction(int (*f)(void*, void*), void* context);
    void draw(gcn::Graphics* g) override;

private:
    gcn::ListModel* pModel = nullptr;
};
