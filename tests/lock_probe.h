// What another program would find locked in a table's lock area: the tests
// of both programs look from their own open file description, as a second
// program in the same folder does.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

namespace lockprobe {

constexpr long long kLockBase = 1000000000LL;

// "" when nothing in the table's lock area is held by another open file
// description; else "<file> table" or "<file> record n" for each held lock,
// one per file, separated by blanks.
inline std::string locks_held(std::initializer_list<const char*> files) {
    std::string seen;
    for (const char* file : files) {
        int fd = open(file, O_RDWR);
        if (fd < 0) continue;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kLockBase;
        fl.l_len = kLockBase;
        if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) {
            if (!seen.empty()) seen += ' ';
            seen += file;
            if (fl.l_start == kLockBase && fl.l_len == kLockBase)
                seen += " table";
            else
                seen += " record " + std::to_string(fl.l_start - kLockBase);
        }
        close(fd);
    }
    return seen;
}

// Another program's hold on a whole table, through an open file
// description of its own, until let_go or the end of the scope.
struct OtherProgram {
    int fd = -1;
    bool held = false;
    explicit OtherProgram(const char* file) {
        fd = open(file, O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kLockBase;
        fl.l_len = kLockBase;
        held = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    void let_go() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~OtherProgram() { let_go(); }
};

} // namespace lockprobe
