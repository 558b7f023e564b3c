// Data grid over a result set: columns, selection and paging, drawing, touch.
#include "gui/dbwidgets/DBGrid.h"

#include "gui/dbwidgets/DBButton.h"
#include "gui/dbwidgets/DBDataSet.h"

// Headers stay out of keyboard focus and tab order, so key handling on the page never lands on a
// column title.
THeaderButton::THeaderButton(std::string caption, std::string fieldName)
    : gcn::Button(caption), FieldName(std::move(fieldName)) {
    setFocusable(false);
    setTabInEnabled(false);
    setTabOutEnabled(false);
}

THeaderButton::~THeaderButton() = default;

// Fills the whole header with one fixed colour and draws the caption in black over it, offset by
// DrawButtonCaption when the button is pressed.
void THeaderButton::draw(gcn::Graphics* g) {
    const int w = getWidth();
    const int h = getHeight();
    g->setColor(gcn::Color(0x569200));
    g->fillRectangle(gcn::Rectangle(0, 0, w, h));
    g->setColor(gcn::Color(0x000000));
    DrawButtonCaption(g, *this, w, h, isPressed());
}

// The grid arrives as void* and is cast to TDBGrid*, so callers must pass the owning grid. The box
// starts at zero size, and TDBGrid's constructor sizes it.
TDBGridListBox::TDBGridListBox(TDBGridListModel* model, TDBDataSet* set, void* grid)
    : gcn::ListBox(model), pModel(model), pDataSet(set), pGrid(static_cast<TDBGrid*>(grid)) {
    setMyHeight(0);
    setWidth(0);
    setFocusable(false);
    setTabInEnabled(false);
    setTabOutEnabled(false);
}

TDBGridListBox::~TDBGridListBox() {
    for (TRowColor* r : Rules)
        delete r;
}

// Lines is the number of whole rows that fit: MyHeight 100 with RowHeight 24 gives 4. A negative
// height still becomes MyHeight, but the widget itself gets 0.
void TDBGridListBox::setMyHeight(int h) {
    MyHeight = h;
    Lines = RowHeight > 0 ? MyHeight / RowHeight : 0;
    gcn::Widget::setHeight(h > 0 ? h : 0);
}

// Clamping to 1 keeps the divisions here, in setMyHeight and in mousePressed from dividing by
// zero.
void TDBGridListBox::setRowHeight(int h) {
    if (h < 1)
        h = 1;
    RowHeight = h;
    Lines = MyHeight / RowHeight;
}

void TDBGridListBox::setSelected(int s) {
    if (!pDataSet || s < 0 || s >= pDataSet->Count())
        return;
    if (s - TopRow > Lines + 1)
        return;
    if (s < mSelected && s == TopRow - 1)
        TopRow = s;
    else if (s >= mSelected && s >= TopRow + Lines)
        TopRow += 1;
    mSelected = s;
    pDataSet->First();
    for (int i = 0; i < s; ++i)
        pDataSet->Next();
    SelectedKeyField = pDataSet->GetFieldByName(pDataSet->KeyFieldName);
    pDataSet->Next();
    if (OnSelect)
        OnSelect(OnSelectContext, SelectedKeyField);
}

void TDBGridListBox::PullBack(int count) {
    if (mSelected > count) {
        // The window's top never goes above the first row.
        TopRow = count - Lines;
        if (TopRow < 0)
            TopRow = 0;
        mSelected = count - 1;
    }
}

// The list box owns the rules and frees them in its destructor. draw checks them in the order they
// were added.
void TDBGridListBox::addRowColorRule(std::string fieldName, std::string value, gcn::Color colour) {
    auto* r = new TRowColor();
    r->FieldName = std::move(fieldName);
    r->Value = std::move(value);
    r->Colour = colour;
    Rules.push_back(r);
}

// The clicked row is y / RowHeight + TopRow. With RowHeight 20, TopRow 5 and y 45 this is 2 + 5 =
// 7. The action event is sent even when setSelected refuses the row.
void TDBGridListBox::mousePressed(gcn::MouseEvent& e) {
    if (e.getButton() != gcn::MouseEvent::LEFT)
        return;
    setSelected(static_cast<int>(e.getY() / RowHeight + TopRow));
    distributeActionEvent();
    e.consume();
}

// Walks the data set from First. index counts rows and drawn counts painted rows, and rows before
// TopRow are skipped. The selected row's colours are set before painting and reset to the defaults
// after each painted row.
void TDBGridListBox::draw(gcn::Graphics* g) {
    if (!pDataSet || !pGrid || pDataSet->Empty())
        return;
    g->setFont(getFont());
    const int fontH = getFont() ? getFont()->getHeight() : 0;
    const int width = getWidth();
    gcn::Color text(0x000000), back(0xFCFCFC), line(0x000000);
    int y = 4;
    long long index = 0, drawn = 0;
    pDataSet->First();
    while (true) {
        if (index == mSelected) {
            back = gcn::Color(0xFFFF90);
            text = gcn::Color(0x101010);
        }
        if (index >= TopRow) {
            g->setColor(back);
            g->fillRectangle(gcn::Rectangle(0, y + 1, width, RowHeight - 1));
            // A row whose field text equals a rule's value takes that rule's text colour. A later
            // match overrides an earlier one and the selection colour. An empty field never
            // matches.
            for (TRowColor* r : Rules) {
                const std::string v = asString(pDataSet->GetFieldByName(r->FieldName));
                if (!v.empty() && v == r->Value)
                    text = r->Colour;
            }
            int x = 0;
            for (TCell* c : pGrid->Columns) {
                g->setColor(line);
                // Each column gets a separator one pixel left of its start.
                g->drawLine(x - 1, y, x - 1, y + RowHeight);
                g->setColor(text);
                const std::string v = asString(pDataSet->GetFieldByName(c->FieldName));
                const int ty = y + RowHeight / 2 - fontH / 2;
                // Placement uses the header's current width when there is a header, but x advances
                // by the column's Width. Right alignment keeps 4 pixels off the edge; centring
                // uses half the width minus 2.
                const int hw = c->Header ? c->Header->getWidth() : c->Width;
                if (c->Alignment == 2)
                    g->drawText(v, x + hw - 4, ty, gcn::Graphics::RIGHT);
                else if (c->Alignment == 1)
                    g->drawText(v, x + hw / 2 - 2, ty, gcn::Graphics::CENTER);
                else
                    g->drawText(v, x + 4, ty, gcn::Graphics::LEFT);
                x += c->Width;
            }
            y += RowHeight;
            g->setColor(line);
            g->drawLine(0, y, width, y);
            text = gcn::Color(0x000000);
            back = gcn::Color(0xFCFCFC);
            ++drawn;
        }
        // Stops at the end of the data (Next returns 0) or once Lines rows are painted.
        if (pDataSet->Next() == 0 || drawn >= Lines)
            break;
        ++index;
    }
}

// Without a data set the grid has no title bar or list box, and its methods then do nothing or
// return -1.
TDBGrid::TDBGrid(TDBDataSet* set, int titleBarHeight, int rowHeight, gcn::Container* parent, int x, int y, int w, int h,
                 gcn::Font* font)
    : TStyleContainer(parent, x, y, w, h, font), pDataSet(set) {
    if (!pDataSet)
        return;
    setFocusable(false);
    if (font)
        setFont(font);
    // The title bar and list box sit one pixel inside, leaving room for the border that draw
    // paints.
    pTitleBar = new TStyleContainer(this, 1, 1, 0, 0, font);
    pTitleBar->setWidth(w - 2);
    pTitleBar->setFocusable(false);
    pTitleBar->setOpaque(false);
    auto* model = new TDBGridListModel(pDataSet);
    pModel = model;
    pListBox = new TDBGridListBox(model, pDataSet, this);
    pListBox->setMyHeight(h - pTitleBar->getHeight());
    pListBox->setY(pTitleBar->getHeight());
    pListBox->setWidth(w - 2);
    pListBox->OnSelect = nullptr;
    pListBox->OnSelectContext = nullptr;
    if (font)
        pListBox->setFont(font);
    // The row height is set first so that setTitleBarHeight computes Lines from the list's final
    // height with the new row height.
    setRowsHeight(rowHeight);
    setTitleBarHeight(titleBarHeight);
    add(pListBox, 1, titleBarHeight);
    setBaseColor(gcn::Color(0xFEFEFE));
    pTitleBar->setBaseColor(gcn::Color(0xFEFEFE));
    setTabInEnabled(false);
    setTabOutEnabled(false);
}

// Children are removed from their containers before deletion. The model goes last, after the list
// box that refers to it.
TDBGrid::~TDBGrid() {
    if (pListBox) {
        remove(pListBox);
        delete pListBox;
    }
    for (TCell* c : Columns) {
        if (pTitleBar && c->Header)
            pTitleBar->remove(c->Header);
        delete c->Header;
        delete c;
    }
    if (pTitleBar) {
        remove(pTitleBar);
        delete pTitleBar;
    }
    delete pModel;
}

// A width of -1 takes the title bar's remaining width. With a 600-pixel bar and columns of 200 and
// 150, the new column gets 250. Its header is placed at the sum of the earlier widths.
int TDBGrid::AddTitleColumn(std::string caption, std::string fieldName, int width, unsigned alignment) {
    if (!pDataSet || !pTitleBar)
        return -1;
    int sum = 0;
    for (TCell* c : Columns)
        sum += c->Width;
    auto* cell = new TCell();
    cell->Width = width == -1 ? pTitleBar->getWidth() - sum : width;
    cell->Caption = caption;
    cell->FieldName = fieldName;
    cell->Alignment = alignment;
    cell->Header = new THeaderButton(caption, fieldName);
    cell->Header->setHeight(pTitleBar->getHeight());
    cell->Header->setWidth(cell->Width);
    pTitleBar->add(cell->Header, sum, 0);
    Columns.push_back(cell);
    return 0;
}

int TDBGrid::AddRowColorRule(std::string fieldName, std::string value, gcn::Color colour) {
    if (!pListBox)
        return -1;
    pListBox->addRowColorRule(std::move(fieldName), std::move(value), colour);
    return 0;
}

// With AutoColumns 1, each data set caption becomes a 200-pixel, left-aligned column whose alias
// is both caption and field name. Having no captions returns -1.
int TDBGrid::Open() {
    if (!pDataSet)
        return -1;
    if (pDataSet->Active == 0)
        pDataSet->Open();
    if (AutoColumns == 1) {
        if (pDataSet->Captions.empty())
            return -1;
        for (TDBFieldCaption* c : pDataSet->Captions)
            AddTitleColumn(c->Alias, c->Alias, 200, 0);
    }
    return 0;
}

// Reopens the data set, then pulls the selection back within the new row count. Returns the result
// of Open.
int TDBGrid::Refresh() {
    int r = -1;
    if (pDataSet) {
        pDataSet->Close();
        r = pDataSet->Open();
    }
    if (pListBox && pDataSet)
        pListBox->PullBack(pDataSet->Count());
    return r;
}

// setSelected refuses rows outside the data, so at either end this changes nothing and still
// returns 0.
int TDBGrid::Next() {
    if (pListBox)
        pListBox->setSelected(pListBox->getSelected() + 1);
    return 0;
}

int TDBGrid::Previous() {
    if (pListBox)
        pListBox->setSelected(pListBox->getSelected() - 1);
    return 0;
}

// Steps one row at a time, because setSelected scrolls the window by only one row per call.
int TDBGrid::PageDown() {
    if (!pListBox || pListBox->Lines <= 0)
        return 0;
    for (long long i = 0; i < pListBox->Lines; ++i)
        Next();
    return 0;
}

int TDBGrid::PageUp() {
    if (!pListBox || pListBox->Lines <= 0)
        return 0;
    for (long long i = 0; i < pListBox->Lines; ++i)
        Previous();
    return 0;
}

void TDBGrid::setRowsHeight(int h) {
    if (pListBox)
        pListBox->setRowHeight(h);
}

// The list takes the grid's height minus the title bar. A 300-pixel grid with a 30-pixel bar
// leaves 270, which is 11 rows of 24.
void TDBGrid::setTitleBarHeight(int h) {
    if (!pListBox || !pTitleBar)
        return;
    pTitleBar->setHeight(h);
    pListBox->setMyHeight(getHeight() - pTitleBar->getHeight());
    pListBox->setY(pTitleBar->getHeight());
}

// This overrides the computed count; the next setMyHeight or setRowHeight recomputes it.
void TDBGrid::setNLines(int n) {
    if (pListBox)
        pListBox->Lines = n;
}

void TDBGrid::setOnSelectFunction(int (*f)(void*, void*), void* context) {
    if (!pListBox)
        return;
    pListBox->OnSelect = f;
    pListBox->OnSelectContext = context;
}

// The border is drawn after the children so they cannot paint over it.
void TDBGrid::draw(gcn::Graphics* g) {
    const int w = getWidth();
    const int h = getHeight();
    g->setColor(gcn::Color(0xA3A3A3));
    g->fillRectangle(gcn::Rectangle(0, 0, w, h));
    g->setFont(getFont());
    drawChildren(g);
    g->setColor(gcn::Color(0x000000));
    g->drawLine(0, 0, 0, h);
    g->drawLine(0, 0, w, 0);
    g->drawLine(w - 1, 0, w - 1, h - 1);
    g->drawLine(0, h - 1, w - 1, h - 1);
}
