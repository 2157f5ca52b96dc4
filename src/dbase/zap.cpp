// Emptying a table in place (db_zap): the header and the field descriptors
// stay, the records and memo texts go, and the open indexes are rebuilt
// empty.
//
// Order, so that a killed process leaves nothing that disagrees unseen:
// each open index is first marked as being rebuilt (root and block count 0,
// which the next open takes for a rebuild cut short and does again), then
// the table's count is set to 0 and the file cut after its header, then the
// memo file is emptied, and last the indexes are built.
#include <unistd.h>

#include <algorithm>

#include "dbase/error_hook.h"
#include "dbase/internal.h"
#include "platform/clock.h"

using namespace dbi;

int db_zap() {
    Table* t = table(db_current());
    if (!t) {
        db_error(240);
        return -1;
    }
    if (db_flush(db_current()) != 0) return -1;
    bool took = false;
    if (!t->locked_whole) {
        if (lock_region(t->fd, kLockBase, kLockBase, true) != 0) return -1;
        took = true;
        t->locked_whole = true;
    }
    // A write left half done is settled before the table is cut.
    t->wal_dirty = true;
    wal_settle(*t);
    struct Release {
        Table& t;
        bool took;
        ~Release() {
            if (!took) return;
            t.locked_whole = false;
            cache_drop(t);
            unlock_region(t.fd, kLockBase, kLockBase);
        }
    } release{*t, took};
    for (int h : t->indexes) {
        Index* x = index(h);
        if (!x) continue;
        unsigned char zero[8] = {};
        ndx_drop_cache(*x);
        if (!write_at(x->fd, zero, 8, 0)) {
            db_error(300, {x->name.c_str()});
            return -1;
        }
    }
    cache_drop(*t);
    unsigned char h[8];
    h[0] = t->version;
    PlatTime now = plat_now();
    h[1] = (unsigned char)std::clamp(now.year - 1900, 0, 255);
    h[2] = (unsigned char)now.month;
    h[3] = (unsigned char)now.day;
    put32(h + 4, 0);
    unsigned char eofb = 0x1A;
    if (!write_at(t->fd, h, 8, 0) || !write_at(t->fd, &eofb, 1, t->hdrlen) ||
        ::ftruncate(t->fd, t->hdrlen + 1) != 0) {
        db_error(160, {t->name.c_str()});
        return -1;
    }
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
