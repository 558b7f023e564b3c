// A container with a background picture and the betting-keyboard key table.
#pragma once
// Styled container: base of every panel, page and composite widget of the
// terminal. Adds an optional background picture and the betting-keyboard
// key table that turns a keyboard key into a board button name.
#include <guichan.hpp>
#include <memory>
#include <string>

// Releases a picture's pixels and the picture object, each exactly once.
void ReleaseImage(gcn::Image* image);

class TStyleContainer : public gcn::Container, public gcn::ActionListener, public gcn::KeyListener {
public:
    int BackGroundX = 0;
    int BackGroundY = 0;
    gcn::Image* pBackGroundImage = nullptr;

    TStyleContainer(gcn::Container* parent, int x, int y, int w, int h, gcn::Font* font);
    ~TStyleContainer() override;

    // The container owns its background picture: setting another one (or null)
    // releases the previous picture, pixels and object, once.
    void SetBackGroundImage(gcn::Image* image, int x, int y);
    // A background rarely on screen: read from its file when the container is
    // drawn, let go by ReleaseHiddenPictures once it is not on screen; the
    // containers showing one file share its picture.
    void SetBackGroundOnShow(const std::string& file, int x, int y);
    const std::string& BackGroundFile() const { return OnShowFile; }
    // A background read now and shared with the other containers of that
    // file (the message boxes' panel), kept while the container has it.
    void SetSharedBackGround(const std::string& file, int x, int y);
    // The picture of an on-show background, read now when it is not there
    // (null when the file cannot be read).
    gcn::Image* LoadBackGround();
    // Lets go of the on-show backgrounds of containers that are not on screen
    // (hidden, or inside a hidden one), and of what they read with them
    // (OffScreen): the GUI calls it after each frame.
    static void ReleaseHiddenPictures();

protected:
    // A container with an on-show background is off the screen: it lets go
    // of the other pictures it reads when drawn.
    virtual void OffScreen() {}

public:
    void SetChildrenFocusable(bool on);
    void SetChildrenEnabled(bool on);
    void SetChildrenTabInEnabled(bool on);
    void SetChildrenVisible(bool on);

    // Page hooks: a touched button and the matching keyboard key both land in action().
    virtual void action(const std::string& eventId, gcn::Widget* widget);
    virtual void keyPress(const gcn::Key& key);

    // guichan adapters
    void action(const gcn::ActionEvent& event) override;
    void keyPressed(gcn::KeyEvent& event) override;

    void draw(gcn::Graphics* g) override;
    void drawFrame(gcn::Graphics*) override {}
    void gotFocus() {}
    void lostFocus() {}

    // Direct children in child order (test and layout helper).
    const std::list<gcn::Widget*>& Children() const { return mWidgets; }

    // The betting-keyboard table: names for (row, column), empty when the key is not
    // in the table. (217, 217) gives two names.
    static int KeyNames(unsigned row, unsigned column, std::string names[2]);
    // The key is one of the betting keyboard's (it has a name in the table).
    static bool IsBoardKey(const gcn::Key& key);

private:
    std::string OnShowFile;
    std::shared_ptr<gcn::Image> OnShowPicture;
    bool OnShowMissing = false;  // the file could not be read: not tried again each frame
    void DropOnShowPicture();
};
