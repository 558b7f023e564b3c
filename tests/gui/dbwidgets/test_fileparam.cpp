// File value field: its command lines run by a real shell on files of a
// temporary folder (as the central server runs them), answers and marks.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "DBWidgetsFixture.h"
#include "gui/dbwidgets/FileParamEdit.h"

using dbwtest::TRecGraphics;

namespace {
// Each test gets a fresh folder from mkdtemp and a fake global font, and RunScript is replaced by
// a hook that records every command line and runs it through bash. The field's real command lines
// therefore act on real files in that folder.
struct FileParam : public ::testing::Test {
    std::string dir;
    // Every line the field sent, in order; tests compare its size before and after a call to prove
    // how many lines a call sent.
    std::vector<std::string> commands;
    TStyleContainer page{nullptr, 0, 0, 800, 600, nullptr};
    guitest::TFakeFont font{12};

    void SetUp() override {
        char tmpl[] = "/tmp/rt_fileparam_XXXXXX";
        // mkdtemp rewrites the XXXXXX in place and returns null on failure; the assertion stops
        // SetUp before dir is set to a template that names no folder.
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        gcn::Widget::setGlobalFont(&font);
        // A nonzero exit status becomes the "!Error3!" mark instead of the output, so the field
        // sees a failed shell line as a failure and never as a value. LC_ALL=C keeps the tools'
        // behaviour independent of the machine's locale.
        TFileParamEdit::RunScript = [this](const std::string& c) {
            commands.push_back(c);
            rttest::SqlOutput out = rttest::RunProgram({"/bin/bash", "-c", c}, {"LC_ALL=C"}, "",
                                                       60000);  // bounded, with room for a busy machine
            return out.status == 0 ? out.text : std::string("!Error3!");
        };
    }
    void TearDown() override {
        // The hook captures this fixture, so it must not be left behind once the fixture is gone.
        TFileParamEdit::RunScript = nullptr;
        // Removes the folder with everything a test left in it, including _NEW entries, planted
        // folders and links.
        rttest::RunProgram({"/bin/rm", "-rf", dir}, {}, "", 5000);
        gcn::Widget::setGlobalFont(nullptr);
    }
    // Creates or truncates the file under dir and answers its full path, which is what the field
    // is given.
    std::string Write(const std::string& name, const std::string& content) {
        std::ofstream(dir + "/" + name) << content;
        return dir + "/" + name;
    }
    // A file that cannot be opened reads as "", because nothing comes from the unopened stream
    // buffer.
    std::string Read(const std::string& name) {
        std::ifstream f(dir + "/" + name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // stat follows links, so a dangling link counts as absent; any other kind of entry counts as
    // present.
    bool Exists(const std::string& name) {
        struct stat st;
        return stat((dir + "/" + name).c_str(), &st) == 0;
    }
};
}  // namespace

TEST_F(FileParam, AKeyLineIsReadAndRewrittenInPlace) {
    const std::string file = Write("ifcfg", "DEVICE=eth1\nIPADDR=10.0.0.1\nNETMASK=255.0.0.0\n");
    TFileParamEdit f(&page, 200, 10, 200, 30, file, "IPADDR=", 0, "Address");
    ASSERT_EQ(0, f.Reload());
    EXPECT_EQ("/bin/echo -n `/bin/cat " + file + " | grep \"IPADDR=\" | cut -d \\= -f 2`", commands.back());
    EXPECT_EQ("10.0.0.1", f.getText());
    // Save answers 1 when it writes nothing, both for unchanged text and for empty text, and 0
    // once the file is written.
    EXPECT_EQ(1, f.Save());  // unchanged
    f.setText("");
    EXPECT_EQ(1, f.Save());  // never saved empty
    // Taken so the check below proves that one successful save sends exactly one command line,
    // with the edit and the replacement done inside it.
    const size_t run = commands.size();
    f.setText("10.1.2.3");
    ASSERT_EQ(0, f.Save());
    EXPECT_EQ(run + 1, commands.size());
    EXPECT_EQ("DEVICE=eth1\nIPADDR=10.1.2.3\nNETMASK=255.0.0.0\n", Read("ifcfg"));
    // The _NEW copy is gone after a successful save; only the rewritten file remains.
    EXPECT_FALSE(Exists("ifcfg_NEW"));
    // LoadedText takes the saved text, so the field no longer counts as changed.
    EXPECT_EQ(f.getText(), f.LoadedText);
}

TEST_F(FileParam, TheFileIsReplacedOnlyByAWholeNewContent) {
    // A sed that fails (as on a full disk) or a copy that cannot be written
    // leaves the file as it was and the field marked failed; a save that
    // succeeds keeps the file's mode.
    // A folder per failing command, put first on the PATH of the line.
    for (const char* cmd : {"sed", "sync"}) {
        const std::string bin = dir + "/bin_" + cmd;
        ASSERT_EQ(0, mkdir(bin.c_str(), 0755));
        std::ofstream(bin + "/" + cmd) << "#!/bin/sh\nexit 4\n";
        ASSERT_EQ(0, chmod((bin + "/" + cmd).c_str(), 0755));
    }
    // kCopyIsAFolder plants a folder where the file_NEW copy would go, so the copy cannot be
    // written.
    enum TFault { kNone, kSedFails, kCopyIsAFolder, kFlushFails };
    struct Case {
        // The field's mode as these cases use it: 0 a key line, 1 a double-quoted value after the
        // key, 2 the whole file.
        int mode;
        const char* key;
        const char* content;
        TFault fault;
        const char* after;  // the file afterwards
    };
    const Case cases[] = {
        {0, "PIN=", "PIN=1234\nX=1\n", kNone, "PIN=9876\nX=1\n"},
        {0, "PIN=", "PIN=1234\nX=1\n", kSedFails, "PIN=1234\nX=1\n"},
        {0, "PIN=", "PIN=1234\nX=1\n", kCopyIsAFolder, "PIN=1234\nX=1\n"},
        {1, "PASS=", "PASS=\"1234\"\n", kNone, "PASS=\"9876\"\n"},
        {1, "PASS=", "PASS=\"1234\"\n", kSedFails, "PASS=\"1234\"\n"},
        {2, "", "1234\n", kNone, "9876\n"},
        {2, "", "1234\n", kCopyIsAFolder, "1234\n"},
        // A copy that cannot be flushed never replaces the file.
        {0, "PIN=", "PIN=1234\nX=1\n", kFlushFails, "PIN=1234\nX=1\n"},
        {2, "", "1234\n", kFlushFails, "1234\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " fault " + std::to_string(c.fault));
        const std::string file = Write("secret", c.content);
        // Set to 0600 before every save, so the check below proves that the mode is kept after
        // successful and failed saves alike.
        ASSERT_EQ(0, chmod(file.c_str(), 0600));
        // Clears what an earlier case left at file_NEW, such as the planted folder, so each case
        // starts alone.
        rttest::RunProgram({"/bin/rm", "-rf", file + "_NEW"}, {}, "", 5000);
        if (c.fault == kCopyIsAFolder) {
            ASSERT_EQ(0, mkdir((file + "_NEW").c_str(), 0755));
        }
        // The prefix goes before every line the field runs, reads included; Reload must still
        // answer 0, so the read does not depend on the failing tool.
        const std::string path = c.fault == kSedFails     ? "PATH=" + dir + "/bin_sed:$PATH; "
                                 : c.fault == kFlushFails ? "PATH=" + dir + "/bin_sync:$PATH; "
                                                          : std::string();
        // Captures path by reference, and is replaced on each pass before the field is built.
        TFileParamEdit::RunScript = [&](const std::string& command) {
            rttest::SqlOutput out = rttest::RunProgram({"/bin/bash", "-c", path + command}, {"LC_ALL=C"}, "", 5000);
            return out.status == 0 ? out.text : std::string("!Error3!");
        };
        TFileParamEdit f(&page, 200, 10, 200, 30, file, c.key, c.mode, "Secret");
        ASSERT_EQ(0, f.Reload());
        f.setText("9876");
        // Each fault makes Save answer -1 and sets Failed; only kNone answers 0.
        EXPECT_EQ(c.fault == kNone ? 0 : -1, f.Save());
        EXPECT_EQ(c.fault != kNone, f.Failed);
        EXPECT_EQ(c.after, Read("secret"));
        struct stat st;
        ASSERT_EQ(0, stat(file.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        // The folder planted for kCopyIsAFolder stays where it is; every other case must leave no
        // copy behind.
        if (c.fault != kCopyIsAFolder) {
            EXPECT_FALSE(Exists("secret_NEW"));
        }
    }
}

TEST_F(FileParam, AFileThatIsALinkKeepsItsLinkAndItsTargetIsRewritten) {
    // The field names a link (relative, or through a second link, or to a
    // target not there yet): the target gets the new content with its mode,
    // and the link stays as it was.
    struct Case {
        const char* what;
        int mode;
        const char* key;
        // Made in order; a target starting with '/' is placed under dir, so "/real/conf" becomes
        // dir + "/real/conf".
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        const char* target;                                      // under dir, read after the save
        const char* content;                                     // the target before (null: not there)
        const char* after;
    };
    const std::vector<Case> cases = {
        {"a key line", 0, "PIN=", {{"conf", "real/conf"}}, "real/conf", "PIN=1234\nX=1\n", "PIN=9876\nX=1\n"},
        {"a quoted value through two links",
         1,
         "PASS=",
         {{"conf", "conf.link"}, {"conf.link", "real/conf"}},
         "real/conf",
         "PASS=\"1234\"\n",
         "PASS=\"9876\"\n"},
        {"a whole file", 2, "", {{"conf", "real/conf"}}, "real/conf", "1234\n", "9876\n"},
        {"a whole file whose target is not there yet", 2, "", {{"conf", "real/conf"}}, "real/conf", nullptr, "9876\n"},
        {"a link by an absolute path", 0, "PIN=", {{"conf", "/real/conf"}}, "real/conf", "PIN=1\n", "PIN=9876\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // rm -rf on a link removes the link itself, so each case starts without the earlier case's
        // links or targets.
        rttest::RunProgram({"/bin/rm", "-rf", dir + "/real", dir + "/conf", dir + "/conf.link"}, {}, "", 5000);
        ASSERT_EQ(0, mkdir((dir + "/real").c_str(), 0755));
        const std::string target = dir + "/" + c.target;
        // With null content only the folder exists, so the field reads through a dangling link and
        // the save creates the target.
        if (c.content) {
            Write(c.target, c.content);
            ASSERT_EQ(0, chmod(target.c_str(), 0640));
        }
        for (const auto& l : c.links)
            ASSERT_EQ(0,
                      symlink((l.second[0] == '/' ? dir + l.second : l.second).c_str(), (dir + "/" + l.first).c_str()));
        TFileParamEdit f(&page, 200, 10, 200, 30, dir + "/conf", c.key, c.mode, "Linked");
        ASSERT_EQ(0, f.Reload());
        f.setText("9876");
        EXPECT_EQ(0, f.Save());
        EXPECT_EQ(c.after, Read(c.target));
        for (const auto& l : c.links) {
            char to[4096] = {0};
            // readlink does not end the text with a zero; the buffer is zeroed and one byte is
            // held back. It answers -1 when the entry is no longer a link.
            ASSERT_GT(readlink((dir + "/" + l.first).c_str(), to, sizeof to - 1), 0) << l.first << " is no link";
            EXPECT_EQ(l.second[0] == '/' ? dir + l.second : l.second, std::string(to));
        }
        struct stat st;
        ASSERT_EQ(0, stat(target.c_str(), &st));
        // A target created by the save had no mode before, so only existing targets are checked
        // for 0640.
        if (c.content) {
            EXPECT_EQ(0640u, st.st_mode & 0777);
        }
        // No copy is left, either beside the target or beside the link.
        EXPECT_FALSE(Exists(std::string(c.target) + "_NEW"));
        EXPECT_FALSE(Exists("conf_NEW"));
    }
}

TEST_F(FileParam, OperatorTextNeverReachesTheShellAsCommands) {
    // Each text mixes quotes, substitutions, separators and redirections; all of them must land in
    // the file as the value, byte for byte.
    const char* texts[] = {"a b.c", "x'; touch PWNED; '", "$(touch PWNED)", "`touch PWNED`", "a/b&c\\d", "\"q\" ;|<>"};
    for (const char* text : texts) {
        // Rewritten on each pass, so every text replaces "old" in the same starting file.
        const std::string file = Write("conf", "NAME=old\nOTHER=1\n");
        TFileParamEdit f(&page, 200, 10, 200, 30, file, "NAME=", 0, "Name");
        f.Reload();
        f.setText(text);
        ASSERT_EQ(0, f.Save()) << text;
        EXPECT_EQ(std::string("NAME=") + text + "\nOTHER=1\n", Read("conf")) << text;
        EXPECT_FALSE(Exists("PWNED")) << text;
    }
}

TEST_F(FileParam, QuotedValuesAndWholeFiles) {
    const std::string file = Write("mail", "FROM=\"old name\"\n");
    // Mode 1 strips the double quotes when reading and puts them back when writing; the apostrophe
    // is kept as typed.
    TFileParamEdit quoted(&page, 200, 10, 200, 30, file, "FROM=", 1, "From");
    ASSERT_EQ(0, quoted.Reload());
    EXPECT_EQ("old name", quoted.getText());
    quoted.setText("it's new");
    ASSERT_EQ(0, quoted.Save());
    EXPECT_EQ("FROM=\"it's new\"\n", Read("mail"));

    const std::string whole = Write("motd", "x\n");
    // Mode 2 reads "x\n" as "x", dropping the final newline, and the save adds one back. The text
    // "-n $HOME 'q'" is written as it stands: not taken as an option and not expanded.
    TFileParamEdit all(&page, 200, 50, 200, 30, whole, "", 2, "Text");
    ASSERT_EQ(0, all.Reload());
    EXPECT_EQ("x", all.getText());
    all.setText("-n $HOME 'q'");
    ASSERT_EQ(0, all.Save());
    EXPECT_EQ("-n $HOME 'q'\n", Read("motd"));
}

TEST_F(FileParam, FailuresStayMarkedAndMarksNeverBecomeValues) {
    const std::string file = Write("conf", "NAME=old\n");
    TFileParamEdit f(&page, 200, 10, 200, 30, file, "NAME=", 0, "Name");
    // The hook answers marks only. "!Error1!" fails the read: -1, empty text and Failed set.
    std::string answer = "!Error1!";
    TFileParamEdit::RunScript = [&](const std::string& c) {
        commands.push_back(c);
        return answer;
    };
    EXPECT_EQ(-1, f.Reload());
    EXPECT_EQ("", f.getText());
    EXPECT_TRUE(f.Failed);
    // "!NoData!" counts as a successful read of nothing: 0, empty text and Failed cleared.
    answer = "!NoData!";
    EXPECT_EQ(0, f.Reload());
    EXPECT_EQ("", f.getText());
    EXPECT_FALSE(f.Failed);
    f.setText("new");
    answer = "!timeout!";  // the write and its read back unanswered: not known
    // When both the write and its read back go unanswered, the result is -2 and LoadedText keeps
    // the old text.
    EXPECT_EQ(-2, f.Save());
    EXPECT_NE(f.getText(), f.LoadedText);  // still shown as changed
    TRecGraphics g;
    f.draw(&g);
    EXPECT_EQ(0xFC1111, dbwtest::Rgb(f.getBackgroundColor()));

    const size_t run = commands.size();
    // A newline and a text of 1100 characters are both refused with -1 before any line is sent.
    f.setText("two\nlines");
    EXPECT_EQ(-1, f.Save());
    f.setText(std::string(1100, 'x'));
    EXPECT_EQ(-1, f.Save());
    EXPECT_EQ(run, commands.size());  // neither was sent
}

TEST_F(FileParam, AMaskedFieldHidesItsValueOnScreenAndInPrintedCommands) {
    const std::string file = Write("mail", "PASS=\"secret1\"\n");
    TFileParamEdit f(&page, 200, 10, 200, 30, file, "PASS=", 1, "Password");
    f.Mask = "*";
    ASSERT_EQ(0, f.Reload());
    f.setText("abcd");
    // Printable is the form used for printed command lines; it must not contain the value.
    EXPECT_EQ(std::string::npos, f.Printable("abcd").find("abcd"));
    TRecGraphics g;
    f.draw(&g);
    ASSERT_FALSE(g.Texts.empty());
    // Every character but the last is masked: "abcd" is drawn as "***d", and a single character
    // "z" is drawn as it is.
    EXPECT_EQ("***d", g.Texts[0].text);
    EXPECT_EQ("abcd", f.getText());
    f.setText("z");
    // Cleared so that Texts[0] comes from the second draw.
    g.Clear();
    f.draw(&g);
    EXPECT_EQ("z", g.Texts[0].text);
}

TEST_F(FileParam, AFileWithoutItsKeyLineIsNotWritten) {
    // Only a line commented out holds the key: the value typed has no line
    // to go to: not saved, the file as it was.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // The key appears only in the line starting with '#', so no line can take the value in
        // either mode.
        const std::string file = Write("conf", "OTHER=1\n#PIN=1234\n");
        TFileParamEdit f(&page, 200, 10, 200, 30, file, "PIN=", mode, "Pin");
        ASSERT_EQ(0, f.Reload());
        f.setText("9876");
        EXPECT_EQ(-1, f.Save());
        EXPECT_TRUE(f.Failed);
        EXPECT_EQ("OTHER=1\n#PIN=1234\n", Read("conf"));
        EXPECT_FALSE(Exists("conf_NEW"));
    }
}

TEST_F(FileParam, AWriteWithoutAnswerIsDecidedByReadingTheFileBack) {
    // The write's answer is lost (it came late): the file read back tells
    // whether it was written; a read back that fails too leaves it not known.
    struct Case {
        const char* what;
        bool runs;       // the write reaches the file
        bool readFails;  // the read back is not answered either
        int result;
        const char* after;
    };
    const Case cases[] = {
        {"written, answer late", true, false, 0, "PIN=9876\nX=1\n"},
        {"not written", false, false, -1, "PIN=1234\nX=1\n"},
        {"written, nothing answers", true, true, -2, "PIN=9876\nX=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Write("conf", "PIN=1234\nX=1\n");
        TFileParamEdit f(&page, 200, 10, 200, 30, file, "PIN=", 0, "Pin");
        ASSERT_EQ(0, f.Reload());
        // ReadCommand is the exact line the field reads with, so the hook below tells reads from
        // writes by comparing with it.
        const std::string read = f.ReadCommand();
        TFileParamEdit::RunScript = [this, read, c](const std::string& command) {
            commands.push_back(command);
            // The read back is refused when the case says so, and the write is refused without
            // being run when it must not reach the file.
            if (command == read && c.readFails)
                return std::string("!timeout!");
            if (command != read && !c.runs)
                return std::string("!timeout!");
            const rttest::SqlOutput out = rttest::RunProgram({"/bin/bash", "-c", command}, {"LC_ALL=C"}, "", 60000);
            // Even a write that ran answers "!timeout!", so every save in this test has to decide
            // its result from the read back.
            return command == read ? out.text : std::string("!timeout!");
        };
        f.setText("9876");
        // The result is 0 when the read back shows "9876", -1 when it shows "1234", and -2 when it
        // is unanswered. In that last case LoadedText stays "1234" although the file holds "9876".
        EXPECT_EQ(c.result, f.Save());
        EXPECT_EQ(read, commands.back());  // the read back was the last look
        EXPECT_EQ(c.result != 0, f.Failed);
        EXPECT_EQ(c.result == 0 ? "9876" : "1234", f.LoadedText);
        EXPECT_EQ(c.after, Read("conf"));
    }
}
