// Opening tables with their indexes and fields, and rebuilding indexes.
#include "app/tables.h"

#include "app/report.h"
#include "platform/video.h"
#include "toolkit/w4.h"

int open_table(const ProgramTable& table, std::initializer_list<int*> index_handles,
               const std::vector<FieldBinding>& fields) {
    // Set before the open, so the early return leaves them at -1, as does a handle given beyond
    // the table's last index.
    for (int* h : index_handles)
        *h = -1;
    const int handle = db_open(table.name);
    if (handle < 0) return -1;
    const auto handles = index_handles.begin();
    // Ends at the first null name or after four. An index without a handle is still opened: with
    // three names and one handle, only the first number is kept.
    for (size_t i = 0; i < std::size(table.indexes) && table.indexes[i]; ++i) {
        const int index = ndx_open(table.indexes[i]);
        if (i < index_handles.size()) *handles[i] = index;
    }
    for (const FieldBinding& f : fields)
        *f.ref = f4ref(f.name);
    return handle;
}

std::vector<FieldBinding> options_bindings(OptionsFields& fields, const char* from_name,
                                           const char* to_name) {
    // The bindings point into the caller's `fields`, which must outlive them.
    return {{&fields.option, "OPTION"},   {&fields.from_number, from_name},
            {&fields.to_number, to_name}, {&fields.page, "PAGE"},
            {&fields.pause, "PAUSE"},     {&fields.reptype, "REPTYPE"},
            {&fields.yourn, "YOURN"}};
}

void reindex_tables(std::span<const ProgramTable> tables) {
    // Nothing waits for a key here: the cleared screen and each table's
    // note are sent to the terminal before its rebuild starts, or the user
    // would look at the old menu until the rebuilds were all done.
    w4clear(-1);
    plat_refresh();
    for (const ProgramTable& table : tables) {
        if (table.reindex_note) {
            w4say(w4row() + 2, 1, table.reindex_note);
            plat_refresh();
        }
        if (db_open(table.name) < 0) continue;
        for (const char* index : table.indexes) {
            if (!index) break;
            // A damaged index is mended when its key expression is readable.
            ndx_open_rebuilt(index);
            ndx_reindex(-1);
        }
    }
    close_selected_window();
}

bool table_ready(int handle, int (*opener)()) {
    if (handle < 0) handle = opener();
    return handle >= 0;
}
