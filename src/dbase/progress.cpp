// Progress of the engine's long work, for a tool that shows it: each piece
// of work (packing, building indexes, checking) is a ProgressScope with its
// total; the loops doing it add what they have done, from whichever thread
// does it, and the hook is told the running figure. A scope opened inside
// another is shown while it lasts, then the outer one again. Scopes are
// opened and closed by the thread that calls the engine; worker threads
// only add.
#include <algorithm>
#include <atomic>

#include "dbase/internal.h"

namespace {

std::atomic<DbProgressHook> g_hook{nullptr};

} // namespace

namespace dbi {

struct ProgressScope::Work {
    const char* what;
    long long total;
    std::atomic<long long> done{0};
    Work* outer;
};

namespace {
std::atomic<ProgressScope::Work*> g_work{nullptr};

void tell(const ProgressScope::Work& w, long long done) {
    if (DbProgressHook h = g_hook.load()) h(w.what, std::min(done, w.total), w.total);
}
} // namespace

ProgressScope::ProgressScope(const char* what, long long total) {
    if (!g_hook.load()) return;
    work_ = new Work{what, std::max(total, 0LL), {0}, g_work.load()};
    g_work = work_;
    tell(*work_, 0);
}

ProgressScope::~ProgressScope() {
    if (!work_) return;
    tell(*work_, work_->total);
    g_work = work_->outer;
    if (work_->outer) tell(*work_->outer, work_->outer->done);
    delete work_;
}

void progress_add(long long n) {
    ProgressScope::Work* w = g_work.load(std::memory_order_acquire);
    if (w) tell(*w, w->done.fetch_add(n) + n);
}

} // namespace dbi

DbProgressHook db_set_progress_hook(DbProgressHook hook) {
    return g_hook.exchange(hook);
}
