// The file calls that change what is on disk, in one place: writes at an
// offset, cutting a file, removing and renaming, creating, and syncing to
// the disk. The engine makes every such call through these, so that a test
// can watch them (plat_set_io_hook) and work out what a power cut at any
// moment of a run could leave on the disk.
//
// Syncing. plat_sync waits until the file's data (and its size) are on the
// disk, plat_sync_dir until a directory's entries are (a file created,
// renamed or removed). Writers call them at their commit points. With the
// environment variable COSTREL_SYNC=off both return at once: a killed
// program still loses nothing, but a power cut or a system crash may leave
// any of the writes since the last sync the system made unwritten.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <string>

// What the hook is told, after each call that succeeded.
enum class PlatIoKind { Write, Truncate, Sync, SyncDir, Create, Remove, Rename, Read };
struct PlatIoEvent {
    PlatIoKind kind;
    int fd;                  // Write, Truncate, Sync, Create: the descriptor
    const char* path;        // Create, Remove, Rename (from), SyncDir: the name
    const char* to;          // Rename: the new name
    long long offset;        // Write, Read: where; Truncate: the new size
    const void* data;        // Write: the bytes written; Read: the bytes read
    size_t len;              // Write, Read: how many
    bool more;               // Write: a later piece of the same vectored write
};
using PlatIoHook = void (*)(const PlatIoEvent& event);
// Installs a hook (null: none); returns the previous one.
PlatIoHook plat_set_io_hook(PlatIoHook hook);

// Opens a file as open(2) does; a file it creates or empties (O_CREAT,
// O_TRUNC) is told to the hook.
int plat_open(const char* path, int flags, mode_t mode = 0);
// Writes all n bytes at off (retried after a signal or a short write):
// true, or false with errno set.
bool plat_pwrite(int fd, const void* buf, size_t n, long long off);
// Reads as pread(2) and preadv(2) do (retried after a signal), each call
// that read something told to the hook as one Read.
ssize_t plat_pread(int fd, void* buf, size_t n, long long off);
ssize_t plat_preadv(int fd, const iovec* iov, int count, long long off);
// The same for the pieces of one vectored write, in order from off.
bool plat_pwritev(int fd, const iovec* iov, int count, long long off);
int plat_ftruncate(int fd, long long size);
int plat_unlink(const char* path);
int plat_rename(const char* from, const char* to);
// 0, or -1 with errno set; 0 at once when syncing is off.
int plat_sync(int fd);
// Syncs the directory that holds the file named path.
int plat_sync_dir(const std::string& path);
// False when COSTREL_SYNC=off (read once), or after plat_set_sync(false).
bool plat_sync_enabled();
// Turns syncing on or off for the rest of the run (a benchmark compares).
void plat_set_sync(bool on);

// An open descriptor that closes itself: one owner, moved and never copied.
// Closing lets go of every lock taken through the descriptor too.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
    FileHandle& operator=(FileHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }
    // The descriptor (-1 while none), for the calls that take one.
    int get() const { return fd_; }
    operator int() const { return fd_; }
    // Closes the one held, if any, and holds fd.
    void reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Opens an existing file for reading and writing, or for reading only when
// the user may not write it (EACCES, EROFS): the handle, empty on failure
// with errno set.
FileHandle plat_open_rw_or_ro(const std::string& path);
