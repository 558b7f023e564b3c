// Text field for a setting kept in a text file on the central server: read
// and rewritten by command lines that the central server runs ("RunScript").
#pragma once

#include <functional>
#include <guichan.hpp>
#include <string>

#include "gui/comp/StyleContainer.h"
#include "gui/comp/StyleLabel.h"

class TFileParamEdit : public gcn::TextField, public gcn::FocusListener {
public:
    // Runs one command line on the central server and gives its answer (the
    // wiring installs the central-server driver's script call; without it
    // every call answers "").
    static std::function<std::string(const std::string& command)> RunScript;
    static const size_t CommandCapacity = 1024;  // bytes, terminator included
    // What a write line answers when the file was left as it was (a step failed).
    static const char* const kNotWritten;

    std::string Mask;  // drawn masked when not empty (a password)
    TStyleLabel* pCaptionLabel;
    std::string Command;  // the last command line formatted
    int Mode;             // 0 key and delimiter, 1 quoted value, 2 whole file
    std::string FileName;
    std::string Key;
    std::string LoadedText;
    std::string FieldList = "2";
    std::string Suffix;
    std::string Prefix;
    std::string ClearText;
    // The last Reload or Save failed: the field stays marked until one succeeds.
    bool Failed = false;

    TFileParamEdit(TStyleContainer* parent, int x, int y, int w, int h, std::string fileName, std::string key, int mode,
                   std::string caption);
    ~TFileParamEdit() override;

    // Reads the value: 0, or -1 when the read failed (the field is then
    // empty, marked failed, and not counted as changed).
    int Reload();
    // 1 nothing to write, 0 written, -1 refused (a control character, a line
    // too long) or failed (the field stays changed); -2 not known: the write
    // got no answer and the file could not be read back. A write without an
    // answer counts as made when the file read back holds the text.
    int Save();
    virtual void BeforeSave(gcn::TextField*) {}

    virtual void gotFocus();
    virtual void lostFocus();
    void focusGained(const gcn::Event&) override { gotFocus(); }
    void focusLost(const gcn::Event&) override { lostFocus(); }
    // A key of the betting keyboard is no typing: it goes on to the page.
    void keyPressed(gcn::KeyEvent& event) override;
    void draw(gcn::Graphics* g) override;

    // The command lines (empty when a part cannot be put in safely or the
    // line would not fit).
    std::string ReadCommand() const;
    std::string WriteCommand(const std::string& text) const;
    // The command as it may be printed: the value masked on a masked field.
    std::string Printable(const std::string& text) const;

    // One single-quoted shell word.
    static std::string ShellWord(const std::string& text);
    // Text for the replacement part of a sed s command (\ & / escaped).
    static std::string SedReplacement(const std::string& text);
    static bool HasControl(const std::string& text);
    static bool IsErrorAnswer(const std::string& answer);
};
