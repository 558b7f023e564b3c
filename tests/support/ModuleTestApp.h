// A bare application for module tests: captures the
// log lines, runs framework turns on demand, gives a scratch folder.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/Application.h"

namespace linktest {

struct LoggedLine {
    uint32_t type;
    unsigned long gameId;
    std::string message;
};

class TempDir {
public:
    TempDir() {
        char t[] = "/tmp/linktestXXXXXX";
        path_ = mkdtemp(t);
    }
    ~TempDir() { RemoveAll(path_); }
    const std::string& Path() const { return path_; }
    static void RemoveAll(const std::string& p) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            if (DIR* d = opendir(p.c_str())) {
                while (dirent* e = readdir(d)) {
                    std::string n = e->d_name;
                    if (n != "." && n != "..")
                        RemoveAll(p + "/" + n);
                }
                closedir(d);
            }
            chmod(p.c_str(), 0700);
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path);
    f << text;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class LinkTestApp : public velmo::TApplication {
public:
    TempDir logDir;
    std::vector<LoggedLine> lines;

    LinkTestApp() { TLogManager::Init(logDir.Path() + "/test.log"); }
    ~LinkTestApp() override { TLogManager::Destroy(); }
    int Init() override { return 0; }
    void Destroy() override {}
    void Run() override {}
    void OnWriteLog(velmo::TLogEntry* e) override { lines.push_back({e->LogType, e->GameId, e->Message}); }

    // Rows of a pretend database, by address and name, answered on a cache
    // miss; a name in unanswered gets no answer (a read that failed).
    std::map<std::pair<std::string, std::string>, std::string> rows;
    std::set<std::string> unanswered;
    bool OnRequestValue(std::string address, std::string name, std::string& value, std::string& caption,
                        std::string& description) override {
        if (unanswered.count(name)) {
            RequestFailed();
            return false;
        }
        auto it = rows.find({address, name});
        if (it == rows.end())
            return false;
        value = it->second;
        caption.clear();
        description.clear();
        return true;
    }

    // Lines whose text (after the time stamp and label) is exactly text.
    size_t CountLines(const std::string& text, uint32_t type) const {
        size_t n = 0;
        for (auto& l : lines) {
            if (l.type != type)
                continue;
            if (l.message.size() >= text.size() &&
                l.message.compare(l.message.size() - text.size(), text.size(), text) == 0 &&
                (l.message.size() == text.size() || l.message[l.message.size() - text.size() - 1] == ' '))
                ++n;
        }
        return n;
    }
    bool HasLine(const std::string& text, uint32_t type) const { return CountLines(text, type) > 0; }
};

// A module that is only there to be found by name.
class NamedModule : public velmo::TAppModule {
public:
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

}  // namespace linktest
