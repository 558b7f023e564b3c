// Test support for widgets: a recording graphics object and a headless screen.
#pragma once
// Test doubles for the widget tests: a graphics object that records what is
// drawn, pictures and a font of known sizes, a scripted guichan input, and a
// tiny application object for the framework services.
#include <deque>
#include <guichan.hpp>
#include <string>
#include <vector>
#include "framework/Application.h"
#include "gui/comp/GuiBridge.h"

namespace guitest {

struct TDrawn {
    enum Kind { Image, Text } kind;
    const gcn::Image* image;  // Image
    int srcX, srcY, x, y, w, h;
    std::string text;  // Text
    int align;
    gcn::Color colour;
};

// Records drawImage and drawText calls in widget coordinates (the coordinates
// the widget passed, before any clip offset).
class TRecordingGraphics : public gcn::Graphics {
public:
    std::vector<TDrawn> Calls;
    gcn::Color Colour;

    void drawImage(const gcn::Image* image, int srcX, int srcY, int dstX, int dstY, int width, int height) override {
        Calls.push_back({TDrawn::Image, image, srcX, srcY, dstX, dstY, width, height, "", 0, Colour});
    }
    void drawText(const std::string& text, int x, int y, Alignment alignment) override {
        Calls.push_back({TDrawn::Text, nullptr, 0, 0, x, y, 0, 0, text, alignment, Colour});
    }
    void drawPoint(int, int) override {}
    void drawLine(int, int, int, int) override {}
    void drawRectangle(const gcn::Rectangle&) override {}
    void fillRectangle(const gcn::Rectangle&) override {}
    void setColor(const gcn::Color& c) override { Colour = c; }
    const gcn::Color& getColor() const override { return Colour; }

    std::vector<TDrawn> Images() const {
        std::vector<TDrawn> v;
        for (const auto& c : Calls)
            if (c.kind == TDrawn::Image)
                v.push_back(c);
        return v;
    }
    std::vector<TDrawn> Texts() const {
        std::vector<TDrawn> v;
        for (const auto& c : Calls)
            if (c.kind == TDrawn::Text)
                v.push_back(c);
        return v;
    }
};

// A picture of a given size; counts free().
class TFakeImage : public gcn::Image {
public:
    TFakeImage(int w, int h, int* freed = nullptr) : W(w), H(h), Freed(freed) {}
    void free() override {
        if (Freed)
            ++*Freed;
    }
    int getWidth() const override { return W; }
    int getHeight() const override { return H; }
    gcn::Color getPixel(int, int) override { return gcn::Color(); }
    void putPixel(int, int, const gcn::Color&) override {}
    void convertToDisplayFormat() override {}
    int W, H;
    int* Freed;
};

// A font of fixed height; every character 10 pixels wide.
class TFakeFont : public gcn::Font {
public:
    explicit TFakeFont(int h) : H(h) {}
    int getWidth(const std::string& text) const override { return 10 * static_cast<int>(text.size()); }
    int getHeight() const override { return H; }
    void drawString(gcn::Graphics*, const std::string&, int, int) override {}
    int H;
};

// Scripted mouse and key input for a gcn::Gui.
class TScriptInput : public gcn::Input {
public:
    std::deque<gcn::MouseInput> Mouse;
    std::deque<gcn::KeyInput> Keys;
    int Time = 1000;

    bool isKeyQueueEmpty() override { return Keys.empty(); }
    gcn::KeyInput dequeueKeyInput() override {
        gcn::KeyInput k = Keys.front();
        Keys.pop_front();
        return k;
    }
    bool isMouseQueueEmpty() override { return Mouse.empty(); }
    gcn::MouseInput dequeueMouseInput() override {
        gcn::MouseInput m = Mouse.front();
        Mouse.pop_front();
        return m;
    }
    void _pollInput() override {}

    void Press(int x, int y) {
        Mouse.push_back(gcn::MouseInput(gcn::MouseInput::EMPTY, gcn::MouseInput::MOVED, x, y, Time += 10));
        Mouse.push_back(gcn::MouseInput(gcn::MouseInput::LEFT, gcn::MouseInput::PRESSED, x, y, Time += 10));
    }
    void Release(int x, int y) {
        Mouse.push_back(gcn::MouseInput(gcn::MouseInput::LEFT, gcn::MouseInput::RELEASED, x, y, Time += 10));
    }
    void Key(int value) { Keys.push_back(gcn::KeyInput(gcn::Key(value), gcn::KeyInput::PRESSED)); }
};

// A GUI around a top container, with recording graphics and scripted input.
struct TTestGui {
    gcn::Gui Gui;
    gcn::Container Top;
    TRecordingGraphics Graphics;
    TScriptInput Input;
    TFakeFont Font{20};

    TTestGui() {
        Top.setDimension(gcn::Rectangle(0, 0, 1280, 1024));
        Top.setOpaque(false);
        Gui.setTop(&Top);
        Gui.setGraphics(&Graphics);
        Gui.setInput(&Input);
        gcn::Widget::setGlobalFont(&Font);
    }
    ~TTestGui() { gcn::Widget::setGlobalFont(nullptr); }
    void Click(int x, int y) {
        Input.Press(x, y);
        Input.Release(x, y);
        Gui.logic();
    }
};

// The application object the framework services need.
class TTestApp : public velmo::TApplication {
public:
    TTestApp() { velmo::pApp = this; }
    ~TTestApp() override {
        if (velmo::pApp == this)
            velmo::pApp = nullptr;
    }
    int Init() override { return 0; }
    void Destroy() override {}
    void Run() override {}
};

// Resets the bridge hooks when a test ends.
struct THooksGuard {
    ~THooksGuard() { guicomp::Hooks() = guicomp::TBridgeHooks(); }
};

// An action listener that records event ids.
struct TEventLog : public gcn::ActionListener {
    std::vector<std::string> Ids;
    void action(const gcn::ActionEvent& e) override { Ids.push_back(e.getId()); }
};

}  // namespace guitest
