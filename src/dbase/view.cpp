// Point reads of table and index files through a read-only mapping.
//
// A seek reads one record and, now and then, an index block that the block
// cache does not hold: a read call each. While a table is locked whole by
// this process those bytes are copied out of a shared mapping of the file
// instead, with no call at all. The mapping shows the file's pages as the
// system holds them, so it sees every write, ours through pwrite and other
// programs' alike, as soon as it is made; nothing cached here goes stale.
// Without the whole-table lock the files are read with calls: on a file
// server only those are sure to see another machine's writes.
//
// What a mapping cannot do by itself is survive a file cut short under it:
// touching a page past the end raises SIGBUS. Reads stay below the file
// size last seen (taken again, and the mapping made larger, when a read
// goes past it), and the copy itself runs under a handler that turns a
// SIGBUS (a program that ignores the locks cut the file meanwhile) into a
// failed read: the mapping is given up and the read made with a call,
// which reports what the file now holds.
//
// A page is mapped into the process when it is first touched, and with it
// the other pages of its 64 KB window that the system holds (it maps them
// all at once): a fault costs more than a read call, and every page mapped
// counts towards the process's resident size though it takes no memory of
// its own. So the first read in a window is left to a call, and only a
// second one maps the window, where a seek comes back (the index's upper
// blocks, the records of a small table); reads that never come back to a
// window cost what they cost without the view, and reads that go on
// through the file let go of each window behind them. At most a bounded
// number of windows is mapped: past it the one mapped longest ago is let go
// (its pages stay in the system's cache), so the resident size stays
// bounded whatever the file's size.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dbase/internal.h"

namespace dbi {

namespace {

constexpr long long kViewPage = 4096;
constexpr int kWindowShift = 16; // 64 KB, as the system maps around a fault
// Windows mapped at most through one view (128 MB) before all are let go.
constexpr unsigned kViewWindows = 2048;
// Windows moved on through one after another before each passed one is let go.
constexpr unsigned kOnwardRun = 8;
// Room mapped past the end, so that a file that grows is seen without a new
// mapping each time.
constexpr long long kViewRoom = 64ll << 20;

// The jump of the copy under way on this thread; volatile, and fenced
// around the copy, so that the compiler keeps the stores on either side of it.
thread_local sigjmp_buf* volatile t_fault = nullptr;
struct sigaction g_previous;

void on_bus(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* j = t_fault) {
        t_fault = nullptr;
        siglongjmp(*j, 1);
    }
    // Not a view's copy: as the program had it before.
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(sig, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
    } else {
        // Returning retries the access, which now ends the program.
        ::signal(SIGBUS, SIG_DFL);
    }
}

bool handler_installed() {
    static const bool ok = [] {
        struct sigaction sa {};
        sa.sa_sigaction = on_bus;
        // Not blocked while it runs: it leaves by a jump that does not
        // restore the signal mask.
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(SIGBUS, &sa, &g_previous) == 0;
    }();
    return ok;
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// A sanitizer's memcpy keeps state of its own that a jump out of it leaves
// behind: under one the bytes are copied here instead, one at a time (the
// volatile stores keep the compiler from making a memcpy of the loop).
__attribute__((no_sanitize("address", "thread"))) void copy_bytes(void* dst, const char* src,
                                                                  size_t n) {
    volatile unsigned char* d = static_cast<unsigned char*>(dst);
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<unsigned char>(src[i]);
}
#else
void copy_bytes(void* dst, const char* src, size_t n) {
    std::memcpy(dst, src, n);
}
#endif

// Copies n bytes from the mapping; false when the file no longer holds them.
// A file cut inside the page the copy ends in raises nothing there: the page
// reads as zeros from the cut to its end. So when the copy ends in a zero
// byte and so does its page, the page after it (mapped, and within the file
// as last seen, when `probe` is set) is touched too: past a cut it raises
// SIGBUS. *unsure is set when that could not tell.
bool guarded_copy(void* dst, const char* src, size_t n, bool probe, bool* unsure) {
    sigjmp_buf j;
    if (sigsetjmp(j, 0) != 0) {
        // Left by the jump: SIGBUS unblocked again, should what ran the
        // handler (a sanitizer's wrapper) have blocked it.
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        return false;
    }
    t_fault = &j;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    copy_bytes(dst, src, n);
    const uintptr_t page_end = reinterpret_cast<uintptr_t>(src + n - 1) | uintptr_t(kViewPage - 1);
    *unsure = false;
    if (src[n - 1] == 0 && *reinterpret_cast<const volatile char*>(page_end) == 0) {
        if (probe)
            (void)*reinterpret_cast<const volatile char*>(page_end + 1);
        else
            *unsure = true;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_fault = nullptr;
    return true;
}

} // namespace

void FileView::drop() {
    if (base_) ::munmap(const_cast<char*>(base_), size_t(len_));
    base_ = nullptr;
    len_ = 0;
    size_ = 0;
    fd_ = -1;
    windows_.clear();
    ring_.clear();
    oldest_ = 0;
    last_ = 0;
    onward_ = 0;
}

bool FileView::remap(int fd, long long need) {
    const long long size = file_size(fd);
    if (size < need) return false; // the call's read reports it
    if (fd == fd_ && base_ && size <= len_) {
        size_ = size;
        return true;
    }
    drop();
    if (!handler_installed()) return false;
    const long long len = (size + kViewRoom + kViewPage - 1) / kViewPage * kViewPage;
    void* p = ::mmap(nullptr, size_t(len), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    // Point reads: no reading ahead of the page touched.
    ::madvise(p, size_t(len), MADV_RANDOM);
    base_ = static_cast<const char*>(p);
    len_ = len;
    size_ = size;
    fd_ = fd;
    windows_.assign(size_t((len >> kWindowShift) + 1), 0);
    return true;
}

bool FileView::copy(int fd, void* buf, size_t n, long long off, bool always) {
    if (off < 0 || n == 0) return false;
    const long long end = off + (long long)n;
    if (fd != fd_ || end > size_) {
        if (!remap(fd, end)) return false;
    }
    const size_t first = size_t(off >> kWindowShift), last = size_t((end - 1) >> kWindowShift);
    // Reads going on through the file (a walk over leaves written in order)
    // let go of each window once they have passed it: reads that moved on
    // to the next window eight times running, which reads here and there
    // do not (look-ups in a small table go back and forth over a few
    // neighbouring windows: letting those go read them again at every
    // look-up).
    if (first == last_ + 1) {
        if (++onward_ >= kOnwardRun && windows_[last_] == kMapped) {
            ::madvise(const_cast<char*>(base_) + ((long long)last_ << kWindowShift),
                      size_t(1) << kWindowShift, MADV_DONTNEED);
            windows_[last_] = kUntouched;
        }
    } else if (first != last_) {
        onward_ = 0;
    }
    last_ = last;
    for (size_t w = first; w <= last; ++w) {
        if (windows_[w] == kMapped) continue;
        if (windows_[w] == kUntouched && !always) {
            // The first read here: by a call. A read that spans windows
            // marks them all as read once.
            for (size_t v = first; v <= last; ++v)
                if (windows_[v] == kUntouched) windows_[v] = kReadOnce;
            return false;
        }
        if (ring_.size() < kViewWindows) {
            ring_.push_back(uint32_t(w));
        } else {
            // As many mapped as may be: the one mapped longest ago is let
            // go (unless reads going on let go of it already).
            const uint32_t old = std::exchange(ring_[oldest_], uint32_t(w));
            oldest_ = (oldest_ + 1) % ring_.size();
            if (windows_[old] == kMapped) {
                ::madvise(const_cast<char*>(base_) + ((long long)old << kWindowShift),
                          size_t(1) << kWindowShift, MADV_DONTNEED);
                windows_[old] = kReadOnce;
            }
        }
        windows_[w] = kMapped;
    }
    // The page after the copy's is probed while the file as last seen goes
    // on past it; in the file's last page the file's size tells instead.
    const long long next_page = ((end - 1) / kViewPage + 1) * kViewPage;
    bool unsure = false;
    if (guarded_copy(buf, base_ + off, n, next_page < size_, &unsure) &&
        (!unsure || file_size(fd) >= end))
        return true;
    drop();
    return false;
}

bool FileView::read(int fd, void* buf, size_t n, long long off) {
    return copy(fd, buf, n, off, false);
}

bool FileView::read_now(int fd, void* buf, size_t n, long long off) {
    return copy(fd, buf, n, off, true);
}

bool FileView::prefetch(long long off, size_t n) const {
    if (!base_ || off < 0 || n == 0 || off + (long long)n > size_) return false;
    const size_t first = size_t(off >> kWindowShift);
    const size_t last = size_t((off + (long long)n - 1) >> kWindowShift);
    for (size_t w = first; w <= last; ++w)
        if (windows_[w] != kMapped) return false;
    // A prefetch never faults: a page the system has not mapped yet is
    // only not brought in.
    for (long long at = off; at < off + (long long)n; at += 64)
        __builtin_prefetch(base_ + at);
    __builtin_prefetch(base_ + off + (long long)n - 1);
    return true;
}

FileView::~FileView() {
    drop();
}

} // namespace dbi
