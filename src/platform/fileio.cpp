// File calls that change the disk, and reads, each told to the I/O hook
// once it has succeeded (fileio.h).
#include "platform/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Atomic, so that one thread may swap the hook while another reports a call.
std::atomic<PlatIoHook> g_hook{nullptr};

void tell(PlatIoKind kind, int fd, const char* path = nullptr, const char* to = nullptr,
          long long offset = 0, const void* data = nullptr, size_t len = 0, bool more = false) {
    // The pointer is loaded once and called through the copy, so a hook removed between the test
    // and the call cannot become a null call. A hook just replaced may therefore still receive one
    // last event.
    if (PlatIoHook h = g_hook.load())
        h(PlatIoEvent{kind, fd, path, to, offset, data, len, more});
}

} // namespace

PlatIoHook plat_set_io_hook(PlatIoHook hook) {
    return g_hook.exchange(hook);
}

namespace {
std::atomic<int> g_sync{-1}; // -1: as the environment says
} // namespace

bool plat_sync_enabled() {
    // Initialised on the first call and kept, so later changes to the environment have no effect.
    // Only the exact value "off" disables syncing.
    static const bool env_on = [] {
        const char* v = std::getenv("COSTREL_SYNC");
        return !(v && std::strcmp(v, "off") == 0);
    }();
    const int set = g_sync.load();
    return set < 0 ? env_on : set == 1;
}

void plat_set_sync(bool on) {
    g_sync.store(on ? 1 : 0);
}

int plat_open(const char* path, int flags, mode_t mode) {
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    // With O_TRUNC alone a Create event is sent too, ahead of the Truncate. It pairs the name with
    // the descriptor, which is all that later Write and Truncate events carry.
    if (fd >= 0 && (flags & (O_CREAT | O_TRUNC))) {
        tell(PlatIoKind::Create, fd, path);
        if (flags & O_TRUNC) tell(PlatIoKind::Truncate, fd, nullptr, nullptr, 0);
    }
    return fd;
}

// Each piece the system accepts is reported separately: 10 bytes at offset 0, taken as 6 and then
// 4, give events at offsets 0 and 6. When it returns false, earlier pieces may already be written
// and reported. With n of 0 it succeeds without a call.
bool plat_pwrite(int fd, const void* buf, size_t n, long long off) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r = ::pwrite(fd, p, n, off);
        if (r < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so one is supplied for the caller to read.
        if (r == 0) errno = ENOSPC;
        if (r <= 0) return false;
        tell(PlatIoKind::Write, fd, nullptr, nullptr, off, p, size_t(r));
        p += r;
        n -= size_t(r);
        off += r;
    }
    return true;
}

ssize_t plat_pread(int fd, void* buf, size_t n, long long off) {
    ssize_t r;
    do
        r = ::pread(fd, buf, n, off);
    while (r < 0 && errno == EINTR);
    // End of file (0) and errors are not reported.
    if (r > 0) tell(PlatIoKind::Read, fd, nullptr, nullptr, off, buf, size_t(r));
    return r;
}

ssize_t plat_preadv(int fd, const iovec* iov, int count, long long off) {
    ssize_t r;
    do
        r = ::preadv(fd, iov, count, off);
    while (r < 0 && errno == EINTR);
    if (r > 0) {
        // The event carries the first buffer's address but the total length over all buffers, so a
        // hook may not read len bytes from data when count is above 1.
        const void* first = count > 0 ? iov[0].iov_base : nullptr;
        tell(PlatIoKind::Read, fd, nullptr, nullptr, off, first, size_t(r));
    }
    return r;
}

bool plat_pwritev(int fd, const iovec* iov, int count, long long off) {
    for (int i = 0; i < count;) {
        // The system refuses more than IOV_MAX pieces in one call, so longer lists go out in
        // batches. With a limit of 1024, 2500 pieces go as 1024, 1024 and 452.
        int cnt = count - i < IOV_MAX ? count - i : IOV_MAX;
        size_t want = 0;
        for (int k = 0; k < cnt; ++k)
            want += iov[i + k].iov_len;
        ssize_t r = ::pwritev(fd, iov + i, cnt, off);
        if (r == ssize_t(want)) {
            long long o = off;
            for (int k = 0; k < cnt; ++k) {
                // The first piece of a batch has more false and the rest have it true, so a hook
                // can group them; every batch starts a new group.
                tell(PlatIoKind::Write, fd, nullptr, nullptr, o, iov[i + k].iov_base,
                     iov[i + k].iov_len, k > 0);
                o += (long long)iov[i + k].iov_len;
            }
        } else {
            // Interrupted or short: the pieces again, one by one.
            long long o = off;
            // Starts again from the batch's first piece. Offsets are absolute, so bytes already
            // written are just overwritten with the same values, and a lasting error shows up
            // again here with its errno.
            for (int k = 0; k < cnt; ++k) {
                if (!plat_pwrite(fd, iov[i + k].iov_base, iov[i + k].iov_len, o)) return false;
                o += (long long)iov[i + k].iov_len;
            }
        }
        off += (long long)want;
        i += cnt;
    }
    return true;
}

int plat_ftruncate(int fd, long long size) {
    int r;
    do
        r = ::ftruncate(fd, size);
    while (r != 0 && errno == EINTR);
    if (r == 0) tell(PlatIoKind::Truncate, fd, nullptr, nullptr, size);
    return r;
}

int plat_unlink(const char* path) {
    int r = ::unlink(path);
    if (r == 0) tell(PlatIoKind::Remove, -1, path);
    return r;
}

int plat_rename(const char* from, const char* to) {
    int r = ::rename(from, to);
    if (r == 0) tell(PlatIoKind::Rename, -1, from, to);
    return r;
}

int plat_sync(int fd) {
    if (!plat_sync_enabled()) return 0;
    int r;
    do
        r = ::fdatasync(fd);
    while (r != 0 && errno == EINTR);
    // A file system that cannot sync (a pipe, some special files) has
    // nothing more to give.
    if (r != 0 && (errno == EINVAL || errno == EROFS)) r = 0;
    if (r == 0) tell(PlatIoKind::Sync, fd);
    return r;
}

int plat_sync_dir(const std::string& path) {
    if (!plat_sync_enabled()) return 0;
    size_t slash = path.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/", and a name without a slash gives the current directory.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    // Has to come before the close, which may change errno.
    if (r != 0 && (errno == EINVAL || errno == EROFS)) r = 0;
    ::close(fd);
    if (r == 0) tell(PlatIoKind::SyncDir, -1, dir.c_str());
    return r;
}

void FileHandle::reset(int fd) {
    // Resetting to the descriptor already held must not close it, or the handle would keep a dead
    // number.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

FileHandle plat_open_rw_or_ro(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Only a refused write access leads to the second try; a missing file, for one, fails at once
    // with the first open's errno.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return FileHandle(fd);
}
