// Emptying a table in place (db_zap): the header and the field descriptors
// stay, the records and memo texts go, and the open indexes are rebuilt
// empty.
//
// The table is taken alone first (db_lock_exclusive), as for a pack: no
// other program may have it open while its records go. Then, so that a
// killed process leaves nothing that disagrees unseen: each open index is
// marked as being rebuilt (root and block count 0, which the next open
// takes for a rebuild cut short and does again); the count is set to 0 and
// the pack generation moved on in one header write (so an index that is
// not open now is out of date at its next open, as after a pack); the file
// is cut after its header; the memo file is emptied; and last the open
// indexes are built.
#include <unistd.h>

#include <algorithm>

#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/fileio.h"
#include "platform/clock.h"

using namespace dbi;

int db_zap() {
    Table* t = table(db_current());
    if (!t) {
        db_error(DB_ERR_NO_DATABASE);
        return -1;
    }
    if (db_flush(db_current()) != 0) return -1;
    if (int r = db_lock_exclusive(); r != 0) {
        if (r == -2) db_error(DB_ERR_LOCK, {t->name.c_str(), "In use by another program"});
        return -1;
    }
    // A write left half done is settled before the table is cut.
    t->wal_dirty = true;
    wal_settle(*t);
    for (int h : t->indexes) {
        Index* x = index(h);
        if (!x) continue;
        unsigned char zero[8] = {};
        ndx_drop_cache(*x);
        if (!write_at(x->fd, zero, 8, 0) || plat_sync(x->fd) != 0) {
            db_error(DB_ERR_INDEX_BUILD, {x->name.c_str()});
            return -1;
        }
    }
    cache_drop(*t);
    uint16_t generation = next_generation(read_generation(*t));
    unsigned char h[14];
    if (!read_at(t->fd, h, sizeof h, 0)) {
        db_error(DB_ERR_READ, {t->name.c_str()});
        return -1;
    }
    dbf_encode_count(h, t->version, 0, generation);
    unsigned char eofb = 0x1A;
    // The count of 0 on the disk before the file is cut, and the cut
    // before the indexes are built again.
    if (!write_at(t->fd, h, sizeof h, 0) || plat_sync(t->fd) != 0 ||
        !write_at(t->fd, &eofb, 1, t->hdrlen) || plat_ftruncate(t->fd, t->hdrlen + 1) != 0 ||
        plat_sync(t->fd) != 0) {
        db_error(DB_ERR_WRITE, {t->name.c_str()});
        return -1;
    }
    t->generation = generation;
    t->count = 0;
    t->recno = 0;
    t->eof = true;
    t->bof = false;
    std::fill(t->rec.begin(), t->rec.end(), ' ');
    t->changed = false;
    if (!memo_reset(*t)) return -1;
    if (!t->indexes.empty() && ndx_reindex(-1) != 0) return -1;
    return 0;
}
