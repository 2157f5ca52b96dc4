#include "dbase/error_hook.h"

#include <cstdio>
#include <vector>

namespace {

int default_hook(int number, const char* const* lines, int count) {
    std::fprintf(stderr, "Error Number: %d\n", number);
    for (int i = 0; i < count; ++i) std::fprintf(stderr, "  %s\n", lines[i] ? lines[i] : "");
    return 0;
}

DbErrorHook g_hook = default_hook;

} // namespace

DbErrorHook db_set_error_hook(DbErrorHook hook) {
    DbErrorHook old = g_hook;
    g_hook = hook ? hook : default_hook;
    return old == default_hook ? nullptr : old;
}

int db_error(int number, std::initializer_list<const char*> lines) {
    std::vector<const char*> v(lines);
    return g_hook(number, v.data(), static_cast<int>(v.size()));
}
