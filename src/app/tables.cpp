// Opening tables with their indexes and fields, and rebuilding indexes.
#include "app/tables.h"

bool open_table(const char* table, std::initializer_list<const char*> indexes,
                std::initializer_list<FieldBinding> fields) {
    if (db_open(table) < 0) return false;
    for (const char* index : indexes)
        ndx_open(index);
    for (const FieldBinding& f : fields)
        *f.ref = f4ref(f.name);
    return true;
}

void reindex_table(const char* table, std::initializer_list<const char*> indexes) {
    if (db_open(table) < 0) return;
    for (const char* index : indexes) {
        ndx_open(index);
        ndx_reindex(-1);
    }
}
