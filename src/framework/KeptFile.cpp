// Records kept in the history folder across a stop.
#include "framework/KeptFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/Application.h"

namespace velmo {

namespace {

// Reads errno as it is now, so it must be called right after the failing call, before anything
// else can change errno.
std::string ErrnoText(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

void SetWhy(std::string* why, const std::string& text) {
    if (why)
        *why = text;
}

// The folder's entry (a rename, a removal) on the disk too.
void SyncFolder(const std::string& path) {
    // The folder is the part before the last slash: "a/b" gives "a", "/b" gives "/", and a bare
    // "b" gives ".". A folder that cannot be opened, or a failing fsync, is passed over silently.
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

// A null application or an empty "OldGamesDir" gives an empty path. WriteKeptFile refuses that
// path, and ReadKeptFile and RemoveKeptFile take it as no record.
std::string HistoryFile(TApplication* app, const std::string& name) {
    const std::string dir = app ? app->GetParam("OldGamesDir", false)->AsString() : std::string();
    return dir.empty() ? std::string() : dir + "/" + name;
}

bool WriteKeptFile(const std::string& path, const std::string& text, std::string* why) {
    if (path.empty()) {
        SetWhy(why, "no history folder");
        return false;
    }
    const std::string copy = path + ".new";
    // O_TRUNC drops any copy left behind by an earlier write that stopped, and O_NOFOLLOW refuses
    // a symbolic link at that name.
    const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetWhy(why, ErrnoText(copy));
        return false;
    }
    bool ok = true;
    size_t done = 0;
    // Loops over short writes and retries on EINTR; a write of 0 bytes counts as a failure.
    while (ok && done < text.size()) {
        const ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok)
            done += static_cast<size_t>(w);
    }
    // The copy is synced before the rename, so the record's name never points at data not yet on
    // the disk.
    ok = ok && fsync(fd) == 0;
    if (!ok)
        SetWhy(why, ErrnoText(copy));
    if (close(fd) != 0 && ok) {
        SetWhy(why, ErrnoText(copy));
        ok = false;
    }
    if (ok && rename(copy.c_str(), path.c_str()) != 0) {
        SetWhy(why, ErrnoText(path));
        ok = false;
    }
    if (!ok) {
        // The copy is removed on any failure. The rename was not done, so the record keeps its old
        // content.
        unlink(copy.c_str());
        return false;
    }
    SyncFolder(path);
    return true;
}

int ReadKeptFile(const std::string& path, std::string* text, std::string* why) {
    if (text)
        text->clear();
    if (path.empty())
        return 0;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return 0;
        SetWhy(why, ErrnoText(path));
        return -1;
    }
    std::string got;
    char buf[512];
    ssize_t n;
    // Reads to the end of the file, retrying on EINTR; any other read error leaves n negative.
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
    if (n < 0)
        SetWhy(why, ErrnoText(path));
    close(fd);
    if (n < 0)
        return -1;
    // text gets the content only on full success, and after -1 it stays empty.
    if (text)
        text->swap(got);
    return 1;
}

bool RemoveKeptFile(const std::string& path, std::string* why) {
    if (path.empty())
        return true;
    if (unlink(path.c_str()) != 0) {
        if (errno == ENOENT)
            return true;
        SetWhy(why, ErrnoText(path));
        return false;
    }
    SyncFolder(path);
    return true;
}

}  // namespace velmo
