// File value field: read and write command lines, quoting, answers, drawing.
#include "gui/dbwidgets/FileParamEdit.h"

#include <cstdio>

std::function<std::string(const std::string&)> TFileParamEdit::RunScript;
const char* const TFileParamEdit::kNotWritten = "!NotWritten!";

namespace {
std::string Call(const std::string& command) {
    if (command.empty() || !TFileParamEdit::RunScript)
        return std::string();
    return TFileParamEdit::RunScript(command);
}
}  // namespace

TFileParamEdit::TFileParamEdit(TStyleContainer* parent, int x, int y, int w, int h, std::string fileName,
                               std::string key, int mode, std::string caption)
    : gcn::TextField(""), Mode(mode), FileName(std::move(fileName)), Key(std::move(key)) {
    pCaptionLabel = new TStyleLabel(caption, gcn::Color(0xFFFFFF));
    if (parent)
        parent->add(pCaptionLabel, x - 150, y);
    setSize(w, h);
    setVisible(true);
    setFocusable(true);
    addFocusListener(this);
    if (parent) {
        parent->add(this, x, y);
        addActionListener(parent);
        addKeyListener(parent);
    }
}

TFileParamEdit::~TFileParamEdit() {
    removeFocusListener(this);
    if (gcn::Widget* p = pCaptionLabel->getParent())
        static_cast<gcn::Container*>(p)->remove(pCaptionLabel);
    delete pCaptionLabel;
}

bool TFileParamEdit::HasControl(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

std::string TFileParamEdit::ShellWord(const std::string& text) {
    std::string r = "'";
    for (char c : text) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

std::string TFileParamEdit::SedReplacement(const std::string& text) {
    std::string r;
    for (char c : text) {
        if (c == '\\' || c == '&' || c == '/')
            r += '\\';
        r += c;
    }
    return r;
}

bool TFileParamEdit::IsErrorAnswer(const std::string& a) {
    return a == "!Error1!" || a == "!Error2!" || a == "!Error3!" || a == "!timeout!" || a == kNotWritten;
}

std::string TFileParamEdit::ReadCommand() const {
    std::string c;
    switch (Mode) {
        case 0:
            if (Key.empty())
                return std::string();
            c = "/bin/echo -n `/bin/cat " + FileName + " | grep \"" + Key + "\" | cut -d \\" + Key.back() + " -f " +
                FieldList + "`";
            break;
        case 1:
            c = "/bin/echo -n `/bin/cat " + FileName + " | grep \"" + Key + "\" | cut -d \\\" -f  " + FieldList + "`";
            break;
        case 2:
            c = "/bin/echo -n `/bin/cat " + FileName + "`";
            break;
        default:
            return std::string();
    }
    return c.size() < CommandCapacity ? c : std::string();
}

std::string TFileParamEdit::WriteCommand(const std::string& text) const {
    // The operator's text is one single-quoted shell word; in the sed
    // replacement its \ & and / are escaped. The file is taken as what it
    // names ($t: a symbolic link's target, so the link stays a link). The new
    // content is written to a copy beside it (its owner and mode kept),
    // flushed, and renamed over it only when every step succeeded: a failed
    // step leaves the file as it was and answers the mark kNotWritten, and a
    // line cut short anywhere leaves the old file or the new one. A key line
    // must be there to be rewritten (its value may be empty): a file without
    // one is not written.
    const std::string start = "{ t=$(readlink -f " + ShellWord(FileName) + ") && [ -n \"$t\" ] && ";
    const std::string keyLine = "sed -n \"s/\\(^" + Key + "\\)\\(.*$\\)/x/p\" \"$t\" | grep -q x && ";
    const std::string neu = "\"$t\"_NEW";
    const std::string moved = " > " + neu + " && sync " + neu + " && mv -f " + neu +
                              " \"$t\"; } 2>/dev/null || printf '%s' '" + kNotWritten + "'; [ -z \"$t\" ] || rm -f " +
                              neu;
    std::string c;
    switch (Mode) {
        case 0:
            c = start + keyLine + "cp -pf \"$t\" " + neu + " && sed \"s/\\(^" + Key + "\\)\\(.*$\\)/\\1\"" + Prefix +
                ShellWord(SedReplacement(text)) + Suffix + "\"/\" \"$t\"" + moved;
            break;
        case 1:
            c = start + keyLine + "cp -pf \"$t\" " + neu + " && sed \"s/\\(^" + Key + "\\)\\(.*$\\)/\\1\"\\\"" +
                Prefix + ShellWord(SedReplacement(text)) + Suffix + "\\\"\"/\" \"$t\"" + moved;
            break;
        case 2:
            // A file that is not there yet is made: its copy may fail.
            c = start + "{ cp -pf \"$t\" " + neu + " || :; } && printf '%s\\n' " + ShellWord(text) + moved;
            break;
        default:
            return std::string();
    }
    return c.size() < CommandCapacity ? c : std::string();
}

std::string TFileParamEdit::Printable(const std::string& text) const {
    if (Mask.empty())
        return WriteCommand(text);
    return WriteCommand(std::string(text.size(), '*'));
}

int TFileParamEdit::Reload() {
    Command = ReadCommand();
    const std::string answer = Call(Command);
    if (IsErrorAnswer(answer)) {
        // An error mark is never taken for the value.
        Failed = true;
        setText("");
        LoadedText.clear();
        std::printf("%s (failed: %s)\n", Command.c_str(), answer.c_str());
        return -1;
    }
    Failed = false;
    setText(answer == "!NoData!" ? std::string() : answer);
    LoadedText = getText();
    std::printf("%s\n", Command.c_str());
    return 0;
}

int TFileParamEdit::Save() {
    const std::string text = getText();
    if (text == LoadedText || text.empty())
        return 1;
    BeforeSave(this);
    Command.clear();
    if (HasControl(text)) {
        Failed = true;
        std::printf("Not saved (control characters): %s\n", FileName.c_str());
        return -1;
    }
    Command = WriteCommand(text);
    if (Command.empty()) {
        Failed = true;
        std::printf("Not saved (command line too long): %s\n", FileName.c_str());
        return -1;
    }
    const std::string answer = Call(Command);
    const std::string shown = Printable(text);
    if (answer == kNotWritten) {
        Failed = true;
        std::printf("%s (failed: %s)\n", shown.c_str(), answer.c_str());
        return -1;
    }
    if (IsErrorAnswer(answer)) {
        // No answer of the line itself (it came late, or not at all): the
        // file, read back, tells whether it was written.
        const std::string back = Call(ReadCommand());
        if (back != text) {
            Failed = true;
            const bool known = !IsErrorAnswer(back);
            std::printf("%s (failed: %s; %s)\n", shown.c_str(), answer.c_str(),
                        known ? "read back: not written" : "not known");
            return known ? -1 : -2;
        }
        std::printf("%s (answer %s; read back: written)\n", shown.c_str(), answer.c_str());
    }
    Failed = false;
    LoadedText = text;
    std::printf("%s\n", shown.c_str());
    return 0;
}

void TFileParamEdit::keyPressed(gcn::KeyEvent& event) {
    if (TStyleContainer::IsBoardKey(event.getKey()))
        return;
    gcn::TextField::keyPressed(event);
}

void TFileParamEdit::gotFocus() {
    setFrameSize(3);
    setCaretPosition(0);
}

void TFileParamEdit::lostFocus() {
    setFrameSize(2);
}

void TFileParamEdit::draw(gcn::Graphics* g) {
    if (!isEnabled())
        setBackgroundColor(gcn::Color(0xA0A0A0));
    else if (Failed || getText() != LoadedText)
        setBackgroundColor(gcn::Color(0xFC1111));
    else if (isFocused())
        setBackgroundColor(gcn::Color(0xB6B200));
    else
        setBackgroundColor(gcn::Color(0xFFFFFF));
    const std::string text = getText();
    if (!Mask.empty() && text.size() > 1) {
        ClearText = text;
        std::string shown;
        for (size_t i = 0; i + 1 < text.size(); ++i)
            shown += Mask;
        shown += text.back();
        mText = shown;
        gcn::TextField::draw(g);
        mText = ClearText;
        setCaretPosition(static_cast<unsigned>(mText.size()));
    } else {
        gcn::TextField::draw(g);
    }
    const int b = static_cast<int>(getFrameSize());
    const int W = getWidth() + 2 * b;
    const int H = getHeight() + 2 * b;
    g->drawLine(W - 5, H - 5, W - 5, H - 9);
    g->drawLine(W - 3, H - 5, W - 5, H - 9);
    g->drawLine(W - 3, H - 5, W - 3, H - 9);
}
