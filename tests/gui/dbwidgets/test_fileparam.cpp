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
struct FileParam : public ::testing::Test {
    std::string dir;
    std::vector<std::string> commands;
    TStyleContainer page{nullptr, 0, 0, 800, 600, nullptr};
    guitest::TFakeFont font{12};

    void SetUp() override {
        char tmpl[] = "/tmp/rt_fileparam_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        gcn::Widget::setGlobalFont(&font);
        TFileParamEdit::RunScript = [this](const std::string& c) {
            commands.push_back(c);
            rttest::SqlOutput out = rttest::RunProgram({"/bin/bash", "-c", c}, {"LC_ALL=C"}, "", 60000);  // bounded, with room for a busy machine
            return out.status == 0 ? out.text : std::string("!Error3!");
        };
    }
    void TearDown() override {
        TFileParamEdit::RunScript = nullptr;
        rttest::RunProgram({"/bin/rm", "-rf", dir}, {}, "", 5000);
        gcn::Widget::setGlobalFont(nullptr);
    }
    std::string Write(const std::string& name, const std::string& content) {
        std::ofstream(dir + "/" + name) << content;
        return dir + "/" + name;
    }
    std::string Read(const std::string& name) {
        std::ifstream f(dir + "/" + name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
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
    EXPECT_EQ(1, f.Save());  // unchanged
    f.setText("");
    EXPECT_EQ(1, f.Save());  // never saved empty
    const size_t run = commands.size();
    f.setText("10.1.2.3");
    ASSERT_EQ(0, f.Save());
    EXPECT_EQ(run + 1, commands.size());
    EXPECT_EQ("DEVICE=eth1\nIPADDR=10.1.2.3\nNETMASK=255.0.0.0\n", Read("ifcfg"));
    EXPECT_FALSE(Exists("ifcfg_NEW"));
    EXPECT_EQ(f.getText(), f.LoadedText);
}

TEST_F(FileParam, TheFileIsReplacedOnlyByAWholeNewContent) {
    // A sed that fails (as on a full disk) or a copy that cannot be written
    // leaves the file as it was and the field marked failed; a save that
    // succeeds keeps the file's mode.
    ASSERT_EQ(0, mkdir((dir + "/bin").c_str(), 0755));
    std::ofstream(dir + "/bin/sed") << "#!/bin/sh\nexit 4\n";
    ASSERT_EQ(0, chmod((dir + "/bin/sed").c_str(), 0755));
    enum TFault { kNone, kSedFails, kCopyIsAFolder };
    struct Case {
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " fault " + std::to_string(c.fault));
        const std::string file = Write("secret", c.content);
        ASSERT_EQ(0, chmod(file.c_str(), 0600));
        rttest::RunProgram({"/bin/rm", "-rf", file + "_NEW"}, {}, "", 5000);
        if (c.fault == kCopyIsAFolder) {
            ASSERT_EQ(0, mkdir((file + "_NEW").c_str(), 0755));
        }
        const std::string path = c.fault == kSedFails ? "PATH=" + dir + "/bin:$PATH; " : std::string();
        TFileParamEdit::RunScript = [&](const std::string& command) {
            rttest::SqlOutput out = rttest::RunProgram({"/bin/bash", "-c", path + command}, {"LC_ALL=C"}, "", 5000);
            return out.status == 0 ? out.text : std::string("!Error3!");
        };
        TFileParamEdit f(&page, 200, 10, 200, 30, file, c.key, c.mode, "Secret");
        ASSERT_EQ(0, f.Reload());
        f.setText("9876");
        EXPECT_EQ(c.fault == kNone ? 0 : -1, f.Save());
        EXPECT_EQ(c.fault != kNone, f.Failed);
        EXPECT_EQ(c.after, Read("secret"));
        struct stat st;
        ASSERT_EQ(0, stat(file.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        if (c.fault != kCopyIsAFolder) {
            EXPECT_FALSE(Exists("secret_NEW"));
        }
    }
}

TEST_F(FileParam, OperatorTextNeverReachesTheShellAsCommands) {
    const char* texts[] = {"a b.c", "x'; touch PWNED; '", "$(touch PWNED)", "`touch PWNED`", "a/b&c\\d", "\"q\" ;|<>"};
    for (const char* text : texts) {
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
    TFileParamEdit quoted(&page, 200, 10, 200, 30, file, "FROM=", 1, "From");
    ASSERT_EQ(0, quoted.Reload());
    EXPECT_EQ("old name", quoted.getText());
    quoted.setText("it's new");
    ASSERT_EQ(0, quoted.Save());
    EXPECT_EQ("FROM=\"it's new\"\n", Read("mail"));

    const std::string whole = Write("motd", "x\n");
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
    std::string answer = "!Error1!";
    TFileParamEdit::RunScript = [&](const std::string& c) {
        commands.push_back(c);
        return answer;
    };
    EXPECT_EQ(-1, f.Reload());
    EXPECT_EQ("", f.getText());
    EXPECT_TRUE(f.Failed);
    answer = "!NoData!";
    EXPECT_EQ(0, f.Reload());
    EXPECT_EQ("", f.getText());
    EXPECT_FALSE(f.Failed);
    f.setText("new");
    answer = "!timeout!";
    EXPECT_EQ(-1, f.Save());
    EXPECT_NE(f.getText(), f.LoadedText);  // still shown as changed
    TRecGraphics g;
    f.draw(&g);
    EXPECT_EQ(0xFC1111, dbwtest::Rgb(f.getBackgroundColor()));

    const size_t run = commands.size();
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
    EXPECT_EQ(std::string::npos, f.Printable("abcd").find("abcd"));
    TRecGraphics g;
    f.draw(&g);
    ASSERT_FALSE(g.Texts.empty());
    EXPECT_EQ("***d", g.Texts[0].text);
    EXPECT_EQ("abcd", f.getText());
    f.setText("z");
    g.Clear();
    f.draw(&g);
    EXPECT_EQ("z", g.Texts[0].text);
}
