// Running the dbutil program (and other commands) from a test: the exit
// status and everything it wrote, standard error with standard output.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tst {

struct Outcome {
    int rc;
    std::string out;
};

// Runs a shell command, standard error with standard output.
inline Outcome run_shell(const std::string& command) {
    std::string cmd = command + " 2>&1";
    Outcome r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int status = pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// dbutil with the arguments as a shell would split them.
inline Outcome dbutil(const std::string& args) {
    return run_shell(std::string(COSTREL_BINARY_DIR) + "/tools/dbutil/dbutil " + args);
}

} // namespace tst
