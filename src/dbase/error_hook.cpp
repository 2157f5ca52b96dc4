/*
 * Routes failures, lock waits and notices from the engine to three replaceable hooks, which all
 * threads share. Each slot starts with a default that prints to standard error and is never null,
 * so the hooks are called unchecked. Deferral is per thread: while a thread has a list set, its
 * failures are copied there and its waits skip the hook, but its notices still go out at once. The
 * kept failures reach the hook when the list is replayed.
 */
#include "dbase/error_hook.h"

#include <cstdio>
#include <vector>

namespace {

// Puts hook (or, for none, the default) in slot; returns the hook it held,
// or none when that was the default.
template <class Hook>
Hook replace_hook(Hook& slot, Hook hook, Hook fallback) {
    Hook old = slot;
    slot = hook ? hook : fallback;
    // Null stands for the default, so a caller can restore the earlier state by passing this
    // result back to the setter.
    return old == fallback ? nullptr : old;
}

int default_hook(int number, const char* const* lines, int count) {
    std::fprintf(stderr, "Error Number: %d\n", number);
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, "  %s\n", lines[i] ? lines[i] : "");
    return 0;
}

DbErrorHook g_hook = default_hook;

} // namespace

DbErrorHook db_set_error_hook(DbErrorHook hook) {
    return replace_hook(g_hook, hook, default_hook);
}

namespace {
// Not owned: the caller's vector must stay alive until this thread sets another list or null.
thread_local std::vector<DbDeferredError>* g_deferred = nullptr;
}

void db_defer_errors(std::vector<DbDeferredError>* into) {
    g_deferred = into;
}

void db_replay_errors(const std::vector<DbDeferredError>& errors) {
    for (const auto& e : errors) {
        std::vector<const char*> v;
        for (const auto& l : e.lines)
            v.push_back(l.c_str());
        // Calls the hook directly, since db_error would put the report back in a list if this
        // thread has one set. The pointers last only until e's turn ends.
        g_hook(e.number, v.data(), static_cast<int>(v.size()));
    }
}

int db_error(int number, std::initializer_list<const char*> lines) {
    if (g_deferred) {
        DbDeferredError e{number, {}};
        // Copied into strings, because the caller's pointers need not outlive this call. A null
        // becomes an empty text here, while the direct path below hands nulls to the hook
        // unchanged.
        for (const char* l : lines)
            e.lines.push_back(l ? l : "");
        g_deferred->push_back(std::move(e));
        return 0;
    }
    std::vector<const char*> v(lines);
    return g_hook(number, v.data(), static_cast<int>(v.size()));
}

namespace {

int default_wait_hook(const char* file, int phase) {
    if (phase == DB_WAIT_BEGIN)
        std::fprintf(stderr, "Waiting for %s, which another program has locked\n", file);
    return 0;
}

DbWaitHook g_wait_hook = default_wait_hook;

} // namespace

DbWaitHook db_set_wait_hook(DbWaitHook hook) {
    return replace_hook(g_wait_hook, hook, default_wait_hook);
}

int db_wait_notify(const char* file, int phase) {
    // 0 means keep waiting, so a deferring thread never gives up a wait from here.
    if (g_deferred) return 0;
    return g_wait_hook(file ? file : "", phase);
}

namespace {

int default_notice_hook(const char* const* lines, int count) {
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, "%s%s", i ? " " : "", lines[i] ? lines[i] : "");
    std::fprintf(stderr, "\n");
    return 0;
}

DbNoticeHook g_notice_hook = default_notice_hook;

} // namespace

DbNoticeHook db_set_notice_hook(DbNoticeHook hook) {
    return replace_hook(g_notice_hook, hook, default_notice_hook);
}

int db_notice(std::initializer_list<const char*> lines) {
    std::vector<const char*> v(lines);
    return g_notice_hook(v.data(), static_cast<int>(v.size()));
}
