// A report's output file written whole or not at all (output_file.h).
#include "app/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The file a name stands for, through any links, even when the last of them
// names a file that is not there yet (which the report then makes).
std::string through_links(std::string name) {
    // Forty hops is the bound that ends a ring of links; the name reached by then is returned as
    // it stands.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        // One byte more than the link's stated size lets a target that has grown since lstat show
        // itself by filling the buffer, which ends the walk. A stated size of 0 gets 4096.
        std::string target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size()) break;
        target.resize(size_t(n));
        // A relative target counts from the link's own folder: out/r.pdf linking to new.pdf gives
        // out/new.pdf.
        const size_t slash = name.find_last_of('/');
        name = target[0] == '/' || slash == std::string::npos ? target
                                                              : name.substr(0, slash + 1) + target;
    }
    return name;
}

} // namespace

bool output_file_open(OutputFile& out, const std::string& named, std::string* reason) {
    out = OutputFile{};
    const std::string name = through_links(named);
    struct stat st {};
    const bool exists = ::stat(name.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Neither O_CREAT nor O_TRUNC is needed here. out.path stays empty, which tells
        // output_file_finish that nothing is to be renamed.
        out.fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
        if (out.fd < 0) {
            *reason = "cannot write " + named + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    out.path = name;
    if (char* real = ::realpath(name.c_str(), nullptr)) {
        out.path = real;
        std::free(real);
    }
    // The same folder means the same file system, which rename needs. mkostemp overwrites the X's,
    // so out.temp then holds the real name.
    out.temp = out.path + ".XXXXXX";
    out.fd = mkostemp(out.temp.data(), O_CLOEXEC);
    if (out.fd < 0) {
        *reason = "cannot create " + named + ": " + std::strerror(errno);
        out.path.clear();
        return false;
    }
    // umask can be read only by setting it, so it is put back at once. With umask 022 a new file
    // gets 0644 instead of mkostemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out.fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
    return true;
}

bool output_file_finish(OutputFile& out, bool ok, const std::string& name, std::string* reason) {
    auto failed = [&](const char* what) {
        if (ok) *reason = std::string(what) + name + ": " + std::strerror(errno);
        ok = false;
    };
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (ok && !out.path.empty() && ::fsync(out.fd) != 0) failed("cannot write ");
    if (out.fd >= 0 && ::close(out.fd) != 0) failed("cannot write ");
    out.fd = -1;
    if (out.path.empty()) return ok;
    if (ok && std::rename(out.temp.c_str(), out.path.c_str()) != 0) failed("cannot write ");
    if (!ok) ::unlink(out.temp.c_str());
    return ok;
}
