// The engine's internals, shared by its source files: the table and index
// records behind the handles, the compiled expressions, the file helpers and
// the byte-level NDX block accessors.
//
// FILE LAYOUTS (dBASE III PLUS). All integers are little-endian and
// unsigned; offsets are in bytes from the start of the file or block.
//
// .DBF table
//   Header, 32 bytes:
//     0      version: 03h, or 83h when a .DBT goes with the table (bit 7);
//            the low 3 bits are the level and must be 3 (dBASE IV's 04h is
//            refused)
//     1-3    date of the last update: year - 1900, month, day, one byte each
//     4-7    record count
//     8-9    header length: the offset of record 1
//     10-11  record length: 1 (the deletion flag) + the fields' lengths
//     12-13  reserved (zero in III PLUS files); ours keeps the pack
//            generation here: 0 until a pack of ours has run, then counted up
//            by each pack (build.cpp)
//     14-31  reserved: written as zeros, never read
//   Field descriptors, 32 bytes each, from offset 32:
//     0-10   name, at most 10 characters, NUL-padded; compared in any case
//     11     type: C, N, D, L or M (F, dBASE IV's float, is read as N)
//     12-15  a stale in-memory address in most writers: ignored
//     16     length; for C the length is the 16-bit word 16-17, so that wide
//            character fields from Clipper and FoxPro read right (a III PLUS
//            file has byte 17 = 0 there)
//     17     decimal places (N only)
//     18-31  reserved and work-area bytes, whatever a writer left: ignored
//   Then one 0Dh. What we write ends the header there (length 32 + 32n + 1);
//   older writers add a 00h (32n + 34), so the fields are counted by
//   scanning to the 0Dh and the header length alone says where records start.
//   Records follow, each reclen bytes: the flag (20h live, 2Ah '*' deleted)
//   and the fields in descriptor order, nothing between them. One 1Ah
//   follows the last record. A file shorter than header + count x reclen is
//   damaged; whole records past the count (an append cut short) are ignored.
//
// Field values, as text in the record:
//   C  left-aligned, blank-padded; all blanks is the empty text
//   N  right-aligned, leading blanks, '-' just before the first digit,
//      exactly `decimals` digits after a point (no point for 0), rounded;
//      all blanks reads as 0; a value that does not fit is refused (other
//      programs may have stored '*', read as 0)
//   D  8 digits CCYYMMDD; 8 blanks (or 00000000) is the blank date. A D
//      field of any other width is refused at open (it would be read past
//      the record).
//   L  T t Y y are true; F f N n false, and so are '?' and blank (not
//      set); we write T or F
//   M  10 characters: the number of the text's first .DBT block,
//      right-aligned; 10 blanks for no text
//
// .DBT memo file: 512-byte blocks. Block 0 holds the next free block number
// in bytes 0-3 and 03h in byte 16. A text starts at the start of its block
// and ends with 1Ah 1Ah; it may run over as many blocks as it needs. A
// changed text is appended and the old blocks are never reused (memo.cpp).
//
// .NDX index: 512-byte blocks, block n at n x 512.
//   Header, block 0:
//     0-3    root block
//     4-7    blocks in the file, block 0 included: also the next to allocate
//     8-11   reserved, written 0
//     12-13  key length (1-100)
//     14-15  keys per block: floor(508 / entry size)
//     16-17  key type: 0 character, 1 numeric or date (the expression's type
//            tells those two apart)
//     18-19  entry size: key length + 8, rounded up to a multiple of 4
//     20-22  reserved, written 0
//     23     unique flag, 0 or 1
//     24-    the key expression, NUL-terminated (at most 487 characters kept;
//            dBASE leaves garbage after the NUL); parsed in any case with
//            trailing blanks cut, and written back as it was found
//     456-503  when the expression leaves room: the table's state the tree
//            agrees with (stamp.cpp): "CRST", the record count (4), and the
//            .DBF's size, modification time and change time (8 each, the
//            times in nanoseconds), the sum over the records of a hash of
//            each record's number and bytes (8), and a counter (8) moved on
//            by every stamp written (a change counter: a block cache may
//            compare it to tell whether the table changed since it looked).
//            Our own writes keep it current (a run of appends under the
//            whole lock writes it when the lock goes, and size -1 meanwhile:
//            stamp.cpp); an index whose stamp no longer
//            names the table as it is was left behind by another program's
//            write (or one of ours that did not have it open) and is rebuilt
//            when opened.
//     504-511  when the expression leaves room: "CRGN" and the table's pack
//            generation the tree was built for. Against a table whose
//            generation is not 0, an index without the same stamp is out of
//            date and is rebuilt when opened (ndx.cpp).
//   Node, blocks 1 and up:
//     0-3    number of keys n (a 32-bit count)
//     4 + i x entry size: entry i = left child block (4), record number (4),
//            key (key length), padding up to the entry size
//     A leaf's entries all have child 0 and a record number from 1. A
//     branch's have non-zero children and record 0, and it has n + 1
//     children: the last is the child slot of the uncounted entry n. Bytes
//     past the counted entries are stale and never read.
//   Keys: C keys are the value blank-padded or cut to the key length and
//   compared as unsigned bytes; N and D keys are an 8-byte IEEE double (a D
//   key the Julian day number, 1E+100 for the blank date) compared as
//   numbers. Blocks may lie in any order; nothing lists free blocks.
//   A bulk build writes the leaves in key order, in blocks 1, 2, ..., each
//   with room left for about a fifth more keys (TreeWriter);
//   each branch level above shares its children out evenly (at most
//   keys-per-block + 1 a node), and the root comes last.
//
// Locks (POSIX locks standing in for DOS region locks, past the data so
// that reads never wait): on the .DBF, the whole table at 1,000,000,000 for
// 1,000,000,000 bytes, record n at 1,000,000,000 + n for 1 byte, appends at
// 1,000,000,000 for 1 byte; an .NDX and a .DBT are locked at the same
// whole-file range of their own while they change.
//
// INVARIANTS the engine keeps and relies on (a checker tests them: check.cpp):
//   - count x reclen + header length <= file size; one 1Ah after the last
//     record once a writer has finished.
//   - In an index: 1 <= root < block count, file size >= block count x 512;
//     every node holds 0 to keys-per-block keys; every child lies in
//     [1, block count); all leaves are at one depth and no block is reached
//     twice.
//   - Keys never decrease along a node or along the leaves in order; equal
//     keys are ordered by record number; branch key i is the largest key in
//     child i's subtree.
//   - Every record of the table, deleted ones included, is in each of its
//     indexes exactly once with the key its expression gives on that record
//     (a unique index holds only the first record of each key).
//   - Root and block count both 0 in an index header mark a rebuild that did
//     not finish: the index is rebuilt from its expression when it is next
//     opened.
//
// Invariant relied on across files: a table's `rec` buffer always holds the
// record numbered `recno` (or a blank record when recno is 0) plus any
// changes made through fld_put_*; `changed` says whether it differs from the
// file. Index caches and the record cache are trusted across calls while
// the table is locked whole by this process; otherwise each top-level
// operation first looks at the files (one fstat each) and keeps only what
// it read from a file that is as it last saw it (seen.cpp).
//
// What survives a killed process: a record write commits when the record
// reaches the table (for an append, with the count in the header). A write
// that changes index entries first writes its write-ahead record (the
// record image and every changed block, wal.cpp) to "<table file>.wal",
// which no dBASE reader looks at; the .DBF and .NDX files only ever hold
// standard bytes. Invariants of that record: it is pending from before the
// first block is written in place until all are; its writer holds its lock
// all that while, so a pending record without a holder was left by a
// killed program; it is settled (finished when the table holds its record
// image at its place, else dropped, whole either way) before anything reads
// the indexes in shared mode, whenever the table is newly locked whole, at
// every open, before any write takes its place and before a rebuild; it is
// replayed only over an index whose header still says the root and block
// count from before or after it and whose listed blocks each hold their old
// content (by checksum) or their new image, and only while the table holds
// its record image with the count it names: a record from another state of
// the files (an old .wal copied back) is never replayed. Its checksum
// covers every byte but itself, the state word too; marking it done zeroes
// both, and its length. The pack journal (build.cpp) names the table state it was made
// from (count, generation, the header's checksum, a checksum of each
// 512-byte sector of its records) and carries checksums of its own parts; a complete one that does
// not match the table as it stands, or is damaged, is never carried out:
// it is renamed "<journal>.bad" (or .bad1, ...), reported (120), and the
// table is left as it is.
//
// What survives a power cut: each of these steps is synced (plat_sync,
// platform/fileio.h) before the next begins, so that the disk never holds a
// later step without the earlier: a write-ahead record before the table's
// record, an appended record before the count that takes it in, the table
// before the index blocks, a rebuild's mark before its blocks and its
// blocks before its header, a pack journal's records before its head and
// closing mark, the journal before the first record moves, the moved
// records before the lowered count, a memo text before the record that
// names it. A rewrite of a record that a power cut left torn in the table
// (its sectors reaching the disk apart) is put back from the write-ahead
// record, which keeps the record's old image too. A new side file's directory entry is
// synced when it is made, and a pack journal's removal once the pack is
// done. Side files (.wal, .pack) are opened through open_side_file: never
// through a symbolic link, with the table's permissions. Older builds' per-index logs past the end
// of an .NDX are still finished or dropped when the index is opened
// (ndx.cpp). A pack runs only while no other program has the table
// open, moves records only from a complete journal, and drops the journal
// once the indexes it has open are rebuilt; the pack generation it writes
// into the header marks every other index out of date (build.cpp). A
// rebuild marks the index (root and block count 0) until its header is
// written, and so does a bulk append before it counts its records.
// Opening a table or an index finishes or drops each, and rebuilds an
// index that is out of date.
// A memo text reaches the .DBT, and block 0 its next free block, before the
// record that names the text is written (memo.cpp): a kill leaves at most
// blocks that nothing names. db_zap marks the indexes as being rebuilt
// before it cuts the table (zap.cpp).
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbase/dbase.h"
#include "dbase/slot_map.h"
#include "platform/fileio.h"
#include "platform/date.h"

namespace dbi {

// ------------------------------------------------------------ files and locks

constexpr long long kLockBase = 1000000000LL;

// Finds a file in the current directory: the name as given, else one that
// differs only in case. Returns the name to open, or "" when absent.
std::string find_file(const std::string& name);
// Adds ext (".DBF") when name has no extension.
std::string with_ext(const std::string& name, const char* ext);

bool read_at(int fd, void* buf, size_t n, long long off); // whole or false
bool write_at(int fd, const void* buf, size_t n, long long off);
long long file_size(int fd);

// Region locks on open-file descriptions. 0 granted (or no locking support),
// -2 held elsewhere (when not waiting), -1 other failure or a wait given up
// (reported as 400). Waiting retries each second, as the DOS programs did,
// and tells the wait hook (error_hook.h) so the user sees it and can give up;
// the engine's own short-lived locks (blocking: index, append) are retried
// soon (every 1 ms, then 10 ms) instead, since their holders let go within
// milliseconds.
int lock_region(int fd, long long start, long long len, bool wait, bool blocking = false);
void unlock_region(int fd, long long start, long long len);
// The same as a shared (read) lock, which a file open only for reading can
// hold: a reader that must see no write half done (dbutil check) takes it
// where the writers take theirs.
int lock_region_read(int fd, long long start, long long len, bool wait, bool blocking = false);
// True when another open file description holds a lock on the region.
bool region_held(int fd, long long start, long long len);

// Every program that has a table open holds a shared lock on the byte just
// below the lock region (kOpenMark) for as long as it has it open; work
// that needs the table alone (a pack, replacing the table) holds it
// exclusively. So a pack never runs while another program has the table
// open, and a program opening the table waits until the pack is over.
// lock_open_mark takes the shared lock (exclusive false) or turns this
// description's lock exclusive: 0 granted, -2 held elsewhere (when not
// waiting), -1 a wait given up or another failure (reported as 400). A
// wait is shown through the wait hook, as lock_region's are.
constexpr long long kOpenMark = kLockBase - 1;
int lock_open_mark(int fd, bool exclusive, bool wait);
// Takes a table file exclusively, without waiting: the open mark
// exclusively, then the whole-table lock. 0, or -2 when another program has
// the table open or locked (nothing is taken then, nothing reported).
int lock_table_alone(int fd);

// Right-aligns a number in 10 characters, as context lines show them.
std::string num10(long long n);

// ------------------------------------------------------------ dates

// The calendar is the platform's (platform/date.h), shared with the toolkit.
// CCYYMMDD text (its first 8 characters; a shorter text is not a date) to a
// day number; the blank date (8 blanks or 8 zeros) gives 1E+100; false when
// bad.
bool dtos_to_julian(const char* s, double* out);
// A day number as CCYYMMDD ("        " for 1E+100 and for a number with no
// date in years 1 to 9999).
std::string julian_to_dtos(double jd);
constexpr double kBlankDate = kPlatBlankDay;

// ------------------------------------------------------------ file views

// A read-only mapping of a table or index file for point reads while the
// table is locked whole (view.cpp). read copies n bytes at off of the file
// open as fd into buf, once the reads come back to their part of the file;
// false when it does not (the first read there, the file is shorter, cannot
// be mapped, or was cut short under the mapping), and the caller then reads
// them with a call, which reports what is wrong. read_now copies them
// wherever they lie. drop gives the mapping up.
class FileView {
  public:
    FileView() = default;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    ~FileView();
    bool read(int fd, void* buf, size_t n, long long off);
    bool read_now(int fd, void* buf, size_t n, long long off);
    // Asks the processor to bring n bytes at off into its cache when they
    // lie in windows mapped already; false (nothing done) otherwise.
    bool prefetch(long long off, size_t n) const;
    void drop();

  private:
    bool remap(int fd, long long need);
    bool copy(int fd, void* buf, size_t n, long long off, bool always);
    enum : unsigned char { kUntouched, kReadOnce, kMapped };
    const char* base_ = nullptr;
    long long len_ = 0;  // bytes mapped, past the file's end too
    long long size_ = 0; // the file's size when last taken: reads stay below
    int fd_ = -1;        // the descriptor mapped
    std::vector<unsigned char> windows_; // by 64 KB window of the file
    std::vector<uint32_t> ring_;         // windows in the order mapped
    size_t oldest_ = 0;                  // ring_'s oldest, once it is full
    size_t last_ = 0;                    // the window of the last read's end
    unsigned onward_ = 0; // reads running on into the next window
};

// ------------------------------------------------------------ tables

struct Field {
    std::string name; // upper case
    char type = 'C';
    int len = 0;
    int dec = 0;
    int offset = 0; // from the start of the record (flag byte is 0)
};

struct Table;

// Parses a numeric field's text leniently (blanks, '*' read as 0).
double parse_number(const char* s, int len);
// A number's text in a numeric field of width and dec decimals,
// right-aligned, rounded half away from zero at the decimals. It fits when
// those digits fit the width and need at most 15 significant digits (what
// a double holds). number_text_field reads text (blanks, an optional sign,
// digits, at most one point) and rounds its decimal digits exactly;
// number_field takes a double's digits rounded to 15 significant ones.
// Returns one of the kNumber values; *out is set only when it fits.
enum { kNumberFits = 0, kNumberNotANumber = -1, kNumberTooWide = -2, kNumberTooPrecise = -3 };
constexpr size_t kMaxDigits = 15;
int number_text_field(const char* text, int width, int dec, std::string* out);
// The same into the width bytes at out (left as they were unless it fits).
int number_text_into(const char* text, int width, int dec, char* out);
int number_field(double v, int width, int dec, std::string* out);

// ------------------------------------------------------------ expressions

struct Value {
    char type = 'C'; // C N D L
    std::string s;   // C
    double n = 0;    // N, D (day number)
    bool l = false;  // L
};

struct Node;
struct Expr {
    std::shared_ptr<Node> root;
    std::string text;
    char type = 0; // result type, from a trial evaluation
};

// Compiles text against table t (may be null: no fields). Reports errors
// 510-595 and returns false.
bool expr_compile(const char* text, Table* t, Expr* out);
// A key expression reduced to simple steps on the record bytes, for the
// common shapes (a field; fields joined by "+" with STR, DTOS, UPPER or
// SUBSTR of a field with constant arguments). Filled by expr_key_plan.
struct KeyPart {
    enum Kind { Copy, Upper, StrInt, Dtos, Number, Date } kind = Copy;
    int offset = 0; // field offset in the record
    int len = 0;    // bytes taken from the field (Copy, Upper)
    int width = 0;  // STR width
};
// True when e has such a plan (C keys: parts joined; N and D keys: one part).
bool expr_key_plan(const Expr& e, Table* t, std::vector<KeyPart>* plan);
// Runs a plan; false when a value does not allow the short cut (the caller
// then evaluates the expression).
bool run_key_plan(const std::vector<KeyPart>& plan, const char* rec, char* key, int keylen,
                  double* num);

// Evaluates on a record image (flag byte first) of table t with record
// number recno. Reports and returns false on a run-time error.
bool expr_run(const Expr& e, Table* t, const char* rec, long recno, Value* out);

// ------------------------------------------------------------ indexes

constexpr int kBlock = 512;

struct Block {
    unsigned char b[kBlock];
    bool dirty = false;
    // Passes of the clock hand the block outlives unused: set when it is
    // looked at, more for a branch than for a leaf (a branch stands over
    // many leaves and is looked at again sooner), counted down by each pass.
    uint8_t lives = 0;
    uint32_t n = kNoBlock; // the block it holds
    uint32_t pos = 0;      // its place in the pool
    // The checksum (block_sum) of what the file holds at this block, known
    // once the block was read or written in place: the write-ahead record
    // names the state it is made from without reading the block again.
    bool sum_known = false;
    uint64_t disk_sum = 0;
    static constexpr uint32_t kNoBlock = 0xFFFFFFFF;
};

// A file as this program last looked at it (seen.cpp): what it keeps read
// from the file (a table's count and record pages, an index's header and
// blocks) is used again only while the file is still as seen.
struct FileSeen {
    bool known = false;   // looked at, and the caches hold only what it held then
    bool present = false; // the file existed (a write-ahead record may not yet)
    bool recent = false;  // changed within the clock tick of the look: the times alone cannot tell
    int64_t size = 0, mtime = 0, ctime = 0; // bytes; nanoseconds
};

// The state of a table file an index agrees with (its stamp, stamp.cpp).
struct TableState {
    uint32_t count = 0;
    int64_t size = 0, mtime = 0, ctime = 0; // bytes; nanoseconds
    uint64_t sum = 0;                       // of record_hash over the records
    uint64_t serial = 0;                    // moved on by each stamp written
};

struct Index {
    std::string name; // as opened, e.g. "WIP3.NDX"
    // Where the last damage reported for this index was found: the check's
    // routine and line in ndx.cpp (empty while none was found). The report
    // itself names only the file, as the error window shows it.
    mutable std::string damage;
    std::string path; // the file actually opened
    FileHandle fd;
    int table = -1;        // owning table handle
    std::string expr_text; // as stored (kept when rewriting)
    Expr expr;
    std::vector<KeyPart> plan; // empty: evaluate the expression
    char ktype = 'C';          // C N D
    int keylen = 0;
    int esize = 0;
    int maxkeys = 0;
    bool unique = false;
    uint32_t root = 0;
    uint32_t nblocks = 0;
    bool header_dirty = false;
    uint32_t disk_root = 0, disk_nblocks = 0; // the header on disk, while header_dirty
    bool interrupted = false;                 // found with a rebuild cut short
    bool marked = false; // the header on disk says "being rebuilt" (ndx_mark_rebuilding)
    // A rebuild for a bulk append leaves the mark on the disk and its new
    // header to be written once the records are counted (table.cpp).
    bool defer_header = false;
    // The table's pack generation the tree was built for, kept in block 0
    // after the key expression's NUL (bytes 504-511: "CRGN" and the
    // number), where other readers see only the expression's padding.
    // Unstamped: built by another program, or before any pack of ours.
    bool stamped = false;
    uint16_t stamp = 0;
    // The table state the tree agrees with (block 0 bytes 456-503), when the
    // index carries one; follows: the table was in that state before the
    // write under way, so the write moves the stamp on with it.
    bool has_state = false;
    TableState state;
    bool follows = false;
    // Its stamp moved on by a write and not yet written (stamp_advance).
    bool stamp_due = false;
    // Moved on by appends under the whole lock, in memory only: block 0
    // holds the held mark until stamp_release writes it (stamp.cpp).
    bool stamp_held = false;
    // Block 0 as the file holds it, once read or written whole: the header
    // with root, block count and stamp goes out in one write, keeping the
    // bytes between (the expression and what follows it) as they are.
    bool head_known = false;
    unsigned char head[kBlock];
    FileSeen seen; // the file as its header and blocks were read (seen.cpp)
    bool read_only = false;   // the file could only be opened for reading
    bool unusable = false;    // out of date and not rebuilt: never read
    bool left_behind = false; // its table was changed without it

    // Block cache: a pool of at most cache_cap blocks (more only while that
    // many are dirty), found by block number + 1 through `slots` (its pool
    // position); a clock hand evicts clean blocks not looked
    // at since it last passed. Dirty blocks are written at the end of each
    // operation. Blocks never move in memory while cached.
    std::vector<std::unique_ptr<Block[]>> chunks;
    std::vector<Block*> pool;
    std::vector<Block*> spare; // pool blocks holding nothing
    SlotMap slots;
    size_t hand = 0;
    std::vector<uint32_t> dirty; // blocks changed since the last commit
    size_t cache_cap = 256;

    // Cursor: path of (block, entry) from the root to a leaf entry.
    std::vector<std::pair<uint32_t, int>> cursor;
    bool path_valid = false;
    int locks = 0; // nesting of the index region lock
    FileView view; // block reads while its table is locked whole
    bool listing = false; // the walk read-ahead is stepping through it
    bool walked_ahead = false; // a long walk in its order was read ahead
    // Blocks read in one call while listing, from run_first on: the leaves
    // of an index built in key order lie one after another in the file.
    std::vector<unsigned char> run;
    uint32_t run_first = 0, run_count = 0;
    uint32_t run_used = 0;  // of them asked for so far
    uint32_t run_strays = 0; // blocks read apart from it since
    uint32_t run_span = 8;  // blocks the next such read takes
};

// Byte-level block accessors.
inline uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t get16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline void put32(unsigned char* p, uint32_t v) {
    p[0] = v & 255;
    p[1] = (v >> 8) & 255;
    p[2] = (v >> 16) & 255;
    p[3] = (v >> 24) & 255;
}
inline void put16(unsigned char* p, uint16_t v) {
    p[0] = v & 255;
    p[1] = (v >> 8) & 255;
}

// The key of a record image for an index: C keys blank-padded to keylen, N
// and D keys as 8 bytes of a little-endian double.
bool make_key(Index& x, Table* t, const char* rec, long recno, std::string* key);
// The same into key (keylen bytes, or 8 for N and D).
bool make_key(Index& x, Table* t, const char* rec, long recno, char* key);
// Compares two keys of index x (bytes, or doubles for N and D).
int key_cmp(const Index& x, const unsigned char* a, const unsigned char* b);

// How this program holds a table, and the bulk work under way on it: one
// state, checked wherever it changes.
//   hold            Shared: no whole-table lock; each call takes the record,
//                   append and index locks it needs, and keeps what it read
//                   before only where the files are as it saw them (seen.cpp).
//                   Whole: the whole-table lock (db_open in lock mode -1,
//                   db_lock(-1), a read in lock mode -1, a rebuild, a bulk
//                   append): no other program writes; the caches are trusted.
//                   Alone: locked whole, and the open mark held exclusively
//                   (db_lock_exclusive): no other program has the table open.
//   bulk            a bulk append is under way (db_bulk_begin)
//   bulk_replace    its records go to a new file that replaces the table
//                   (db_bulk_begin_replace)
//   bulk_took_lock  the bulk append took the whole lock and lets it go at
//                   its end
//   wal_held        the write-ahead record's lock is kept from one write to
//                   the next, until the whole lock goes (wal.cpp)
// Legal: a bulk append and a kept write-ahead lock only while the table is
// locked whole (a replace only while it is held alone), and a bulk append
// that took the lock itself holds it Whole, never Alone.
struct TableLock {
    enum Hold : uint8_t { Shared, Whole, Alone };
    Hold hold = Shared;
    bool bulk = false;
    bool bulk_replace = false;
    bool bulk_took_lock = false;
    bool wal_held = false;
    bool whole() const { return hold != Shared; }
    bool alone() const { return hold == Alone; }
    bool legal() const {
        return (!bulk || whole()) && (!bulk_replace || alone()) &&
               (!bulk_took_lock || hold == Whole) && (!wal_held || whole());
    }
    void check() const { assert(legal()); }
    void set(Hold h) {
        hold = h;
        check();
    }
};

struct Table {
    std::string name; // as opened, e.g. "WIP1.DBF"
    std::string path;
    FileHandle fd;
    unsigned char version = 3;
    uint32_t count = 0;
    int hdrlen = 0;
    int reclen = 0;
    std::vector<Field> fields;
    std::vector<char> rec; // record buffer
    long recno = 0;
    bool eof = false, bof = false;
    bool changed = false;
    bool header_dirty = false;
    std::vector<int> indexes; // open index handles, in opening order
    int selected = -1;
    int last_opened = -1;
    TableLock lock;
    std::vector<long> rec_locks; // records locked one by one (any hold)
    // The pack generation in header bytes 12-13 (reserved in every dBASE
    // version, 0 in files no pack of ours has touched). Each pack moves it
    // on; an index records the generation it was built for (ndx.cpp), so an
    // index a pack did not rebuild is known to be out of date.
    uint16_t generation = 0;
    // The record as it was read from the file (record base_recno): a write
    // of that record keeps what another program changed since in the fields
    // this buffer leaves as they were (write_image).
    std::vector<char> base;
    long base_recno = 0;
    // Names this table's pages in the record cache (cache.cpp); unique for
    // each table opened in the run.
    uint32_t serial = 0;
    long long last_miss = -2; // page of the last cache miss (read-ahead)
    bool last_hit = false;    // the last record read came from the cache
    // The records an index walk is about to reach (cache.cpp); shared_ptr
    // so that the record may stay incomplete here.
    std::shared_ptr<struct WalkAhead> ahead;
    FileView view; // point reads of records while locked whole
    // A bulk append (lock.bulk): the records appended since lie beyond
    // `count`, the first bulk_written of them in the file, the rest in
    // bulk_buf.
    uint32_t bulk_added = 0;
    uint32_t bulk_written = 0;
    std::vector<char> bulk_buf;
    // What the bulk append may change, as it was at db_bulk_begin, so that
    // one that fails before its commit puts every byte back: the table
    // file's size, its first 32 bytes and what followed its records; the
    // memo file's size and block 0 (memo_size -1: there was none).
    long long bulk_dbf_size = 0;
    std::string bulk_dbf_head, bulk_dbf_tail;
    long long bulk_memo_size = -1;
    std::string bulk_memo_head;
    // A replace (lock.bulk_replace): the records go to a new file (bulk_fd,
    // named bulk_path), renamed over the table at the commit.
    FileHandle bulk_fd;
    std::string bulk_path;
    // The write-ahead record (wal.cpp): its file once opened, and whether
    // it may hold a pending record this program has not settled.
    FileHandle wal_fd;
    bool wal_dirty = true;
    // A record whose write is complete but not yet marked done: while the
    // lock is kept, the mark waits for the next record (which overwrites
    // it) or for the lock to go (wal_release, wal_settle, wal_close).
    bool wal_done_due = false;
    std::vector<unsigned char> wal_buf; // the record being written
    FileHandle memo_fd;                 // the memo file, once a memo call opened it
    // Set while work of many records writes them one by one (write_image):
    // no sync per record; the work syncs at its own commit points.
    bool defer_sync = false;
    // The last sum of the records worked out by reading them all, and the
    // file state it was taken in (stamp.cpp).
    bool scanned = false;
    TableState scan;
    bool told_changed = false; // the user was told its indexes are rebuilt
    // The file state our last write left (stamp_advance took it), kept
    // while the table stays locked whole: no other program writes the table
    // meanwhile, so the next write starts from it without looking again.
    // Forgotten with every other write of the file (cache_forget, which
    // each write calls) and when the whole-table lock goes (cache_drop,
    // wal_release).
    bool left_known = false;
    TableState left;
    // The table file as its count and record pages were read, and the
    // write-ahead record as it was last settled (seen.cpp).
    FileSeen seen, wal_seen;
};

// Registry of open tables and indexes (handles index these vectors).
extern std::vector<std::unique_ptr<Table>> g_tables;
extern std::vector<std::unique_ptr<Index>> g_indexes;
extern int g_current;
extern int g_lock_mode;

Table* table(int h);
Index* index(int h);

// Reads record n of t into buf (reclen bytes); false and reported on error.
// While t is locked whole: from the walk read-ahead, the file's view or the
// record cache.
bool read_record(Table& t, long n, char* buf);

// The record cache (cache.cpp): a bounded pool of pages of table files,
// trusted while the table is locked whole by this process, and in shared
// mode while its file is as last seen (seen.cpp).
// cached_read reads n bytes at off through it (false when the file does not
// hold them); cache_forget drops the pages a write to off..off+len-1 of the
// file touches, and must come with every such write; cache_drop drops every
// page of t, whenever the file is found changed by another program and
// when the table closes or is cut short.
bool cached_read(Table& t, char* buf, size_t n, long long off);
void cache_forget(Table& t, long long off, long long len);
// A write of ours of len bytes at off has reached the file: the pages
// cached over it take the bytes (in place of cache_forget, after the write).
void cache_update(Table& t, const void* data, long long off, long long len);
void cache_drop(Table& t);
// Asks the processor to bring n bytes at off of t into its cache when the
// page holding them is cached; nothing otherwise.
void cache_prefetch(Table& t, long long off, size_t n);
// The read-ahead of an index walk (cache.cpp), while t is locked whole:
// walk_ahead is called by a one-record step in index x (in direction dir,
// inside the step's index guard) that has brought the cursor to record
// next. Once steps keep coming, it lists the records the next steps will
// reach and reads them in file order, a run of neighbours with one call;
// read_record then takes each from there while the walk reaches them in
// the order listed. cache_forget and cache_drop forget them with the pages.
void walk_ahead(Table& t, Index& x, int dir, uint32_t next);
// Below this many bytes of records a walk's lists are read on its own
// thread (tests lower it to have small tables read by threads).
extern long long g_threaded_table;
// At most this many bytes of records, a walk is not read ahead: its
// records and leaves come through the files' views (tests set it to 0 to
// have small tables read ahead).
extern long long g_mapped_table;
// Copies record n into buf when it is the one the walk is listed to reach
// next; false otherwise (the caller reads it itself).
bool walk_read(Table& t, long n, char* buf);
// Whether a long walk of t in x's order is read ahead: its steps read
// the leaves the listing left cached, and the few not cached with calls,
// not through the index's view (reading on through it, they would only
// add to the resident size).
bool walk_reading(const Table& t, const Index& x);
// Ends the read-ahead's stepping through x's leaves (ndx.cpp).
void ndx_end_listing(Index& x);
// Rereads the record count from the header when another process may have
// written the table since this one last looked (seen.cpp).
void refresh_count(Table& t);
bool shared_mode(const Table& t);

// What a program keeps of a table's files across its locks (seen.cpp). Each
// look is one fstat of a file, taken before anything is read from it and
// again after each write of ours; the caches are kept while a new look finds
// the file as seen. look_file looks at the file open as fd (or, when fd < 0,
// at path, which may not exist). as_seen compares: false when the file
// changed, was never looked at, or changed so recently that the times cannot
// tell (recent); index_as_seen settles that last case for an index whose
// lock is held by reading its block 0, where every write of ours moves the
// change counter (stamp.cpp). seen_after_write looks again after a write of
// ours to a file whose cache that write kept up to date.
FileSeen look_file(int fd, const std::string& path = std::string());
bool as_seen(const FileSeen& seen, const FileSeen& now);
bool index_as_seen(Index& x);
void seen_after_write(FileSeen& seen, int fd);
// Brings what t keeps up to date with its files: the count and record
// pages (refresh_table), the write-ahead record settled and the headers and
// blocks of the indexes xs, whose locks (or the whole table's) are held
// (refresh_indexes). Nothing is read when nothing changed. refresh_all does
// both for every index of t; see_all looks at every file again after work
// of ours that kept the caches up to date (the whole-table lock let go).
void refresh_table(Table& t);
bool refresh_indexes(Table& t, const std::vector<Index*>& xs);
bool refresh_all(Table& t);
void see_all(Table& t);
// Forgets what t keeps of its files: the next call reads them afresh.
void forget_all(Table& t);

// Progress of long work (progress.cpp), shown through db_set_progress_hook:
// a scope names a piece of work and its total (records); the loops doing it
// call progress_add, from any thread. An inner scope is shown while it
// lasts. Nothing is counted while no hook is set.
class ProgressScope {
  public:
    ProgressScope(const char* what, long long total);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    struct Work;

  private:
    Work* work_ = nullptr;
};
void progress_add(long long n);

// Memo files (memo.cpp). memo_block reads an M field's block number: 0 for
// blanks, -1 when it is not digits. memo_file_path names t's .DBT (it may
// not exist); memo_close closes it; memo_reset empties it to block 0 alone.
long memo_block(const char* s, int len);
std::string memo_file_path(const Table& t);
void memo_close(Table& t);
bool memo_open(Table& t, bool create);
bool memo_reset(Table& t);

// The journal of a pack of table t, and the completion of one cut short
// (build.cpp). pack_recover runs only while t is locked whole, after the
// open mark (so no pack is running): a complete journal is applied again,
// an incomplete one dropped. Rereads count and generation.
std::string pack_journal_name(const Table& t);
bool pack_recover(Table& t);
// Reads the pack generation from the header of t's file.
uint16_t read_generation(const Table& t);
// The generation after g (never 0, which no pack has written).
uint16_t next_generation(uint16_t g);
// True when index x of table t must be rebuilt before use: a rebuild was
// cut short, or a pack since the tree was built moved the records
// (stamp.cpp). ndx_stale_reason says why ("it predates the last pack"), or
// is null when the index is up to date.
bool ndx_out_of_date(Index& x, Table& t);
// False only to measure an open without the look at the table file's state
// (the benchmark): every stamp is then taken as it is.
extern bool g_check_stamps;
// The marks block 0 keeps after the key expression: stamp_read fills x's
// from a block-0 image (x.expr_text set first), stamp_write puts them into
// one.
void stamp_read(Index& x, const unsigned char* block0);
void stamp_write(const Index& x, unsigned char* block0);
// A record's part of a table's sum.
uint64_t record_hash(uint32_t n, const char* rec, size_t len);
// The table file's state now (its count as t holds it); false when it
// cannot be taken.
bool file_state(const Table& t, TableState* out);
// Whether index x agrees with table t as the files now stand (t.count up
// to date); "" when it does, else why not. An index without a stamp is
// taken as it is. With mend, a stamp that names the table's contents in
// another file state (a folder copied with cp -p or tar) is brought up to
// date, and an index without one is given one. x.left_behind tells that
// the reason is a write made without the index.
std::string ndx_stale_reason(Index& x, Table& t, bool mend);
// The stamps after a rebuild from the records, whose sum is given.
void stamp_built(Table& t, const std::vector<Index*>& xs, uint64_t sum);
// Around our own write of the table file: stamp_before notes which of xs
// agree with the table as it stands (follows); stamp_after moves their
// stamps to the state the write left, the sum changed by delta, and writes
// them. An index that did not agree is left behind, out of date.
void stamp_before(const Table& t, const std::vector<Index*>& xs);
void stamp_after(Table& t, const std::vector<Index*>& xs, uint64_t delta);
// stamp_after in two steps: stamp_advance moves the stamps on (stamp_due),
// stamp_put writes one that is due (ndx_commit_apply writes it with the
// header when that changes too).
// With hold (an append while the table is locked whole and its
// write-ahead record's lock kept), only the count and sum move on; the
// first such append writes each stamp with the held mark, and
// stamp_release writes them as the file then stands (when the whole lock
// goes, or before any other write).
void stamp_advance(Table& t, const std::vector<Index*>& xs, uint64_t delta, bool hold = false);
bool stamp_put(Index& x);
void stamp_release(Table& t);
// True when another program holds table t locked whole and its write-ahead
// record's lock: a run of appends under way, whose stamps follow.
bool writer_at_work(const Table& t);
// Writes the stamp into block 0 of x; false (nothing reported) when it
// cannot be.
bool stamp_store(Index& x);

// A 64-bit checksum of n bytes, continuing from h (wal.cpp).
uint64_t checksum(const void* p, size_t n, uint64_t h);
// The checksum the write-ahead record keeps of an index block's content.
uint64_t block_sum(const unsigned char* block);
// Syncs a file to the disk (plat_sync); reports 160 naming it on failure.
bool sync_file(int fd, const std::string& name);
// Opens a file that lives beside table t (its write-ahead record, its pack
// journal) for reading and writing: never through a symbolic link or onto
// anything but a plain file (-1, errno ELOOP), created (when create) with
// the table's own permissions and group where this user may give it, or
// with the group's permissions taken off where not. Empty with errno set.
FileHandle open_side_file(const Table& t, const std::string& name, bool create);
// Reports a failed open_side_file of name as error number (100 or 120).
void report_side_file(int number, const std::string& name);

// The write-ahead record of table t (wal.cpp), "<table file>.wal".
std::string wal_name(const Table& t);
// Held by each record write that changes index entries, from before its
// first change to the mark that it is done; a pending record whose writer
// lets go of the lock was left by a killed program.
// While the table is locked whole the lock is kept from the first write
// until wal_release, called wherever the whole-table lock is let go: no
// other program writes meanwhile, and one that finds the lock held leaves
// settling to its holder.
struct WalLock {
    Table& t;
    bool held = false;
    bool kept = false;
    explicit WalLock(Table& t); // reports a failure
    ~WalLock();
};
void wal_release(Table& t);
// Finishes (when the table holds its record) or drops a pending record:
// wal_settle takes the lock if one is pending; wal_settle_locked is called
// with it held. Nothing to do while the table is locked whole and settled.
bool wal_settle(Table& t);
bool wal_settle_locked(Table& t);
// True when the write-ahead record of t is pending and no writer holds it
// (a killed program left it); only reads.
bool wal_pending(const Table& t);
// Writes the write-ahead record of record n's new image img (was: the
// record as it is, null for an append) and the dirty blocks of the indexes
// xs, in one vectored write, and syncs it; wal_done marks it done once the
// table and the indexes hold it all.
bool wal_commit(Table& t, long n, const char* img, const char* was,
                const std::vector<Index*>& xs);
// now: at once even while the lock is kept (a record dropped unwritten).
bool wal_done(Table& t, bool now = false);
void wal_close(Table& t);

// Rebuilds the indexes xs of table t (build.cpp), under their locks.
// g_sort_budget: the bytes of keys a rebuild holds in memory, all its
// indexes together; past it the keys are sorted in runs and merged.
extern size_t g_sort_budget;
// The bytes of records a bulk append writes at once (table.cpp).
extern size_t g_bulk_chunk;
bool rebuild_indexes(Table& t, const std::vector<Index*>& xs);

// Index file operations (ndx.cpp).
// Loads an index's header. With mend, only its key expression need be
// readable: a damaged tree marks it for a rebuild (interrupted).
Index* ndx_load(const std::string& name, const std::string& path, FileHandle fd, int table,
                bool mend = false);
// The key length of a key expression of table t: 8 for N and D; for C the
// length of its value (errors 370 over 100, 300 empty, reported for name).
bool key_length(const Expr& e, Table* t, const std::string& name, int* keylen);
bool ndx_write_header(Index& x);
// Writes the header a deferred rebuild (defer_header) left, cuts the file
// after the new tree and syncs it.
bool ndx_finish_deferred(Index& x);
// Rereads root and block count (finishing an interrupted update first).
bool ndx_reload_header(Index& x, Table* t);
unsigned char* ndx_block(Index& x, uint32_t n); // cached, checked
// Block n when it is cached, else null (nothing is read).
const unsigned char* ndx_cached(const Index& x, uint32_t n);
// The checksum of what the file holds at block n when the block is cached
// and the cache knows it (read or written in place since it was taken) or
// can work it out from the file's view; false else.
bool ndx_disk_sum(Index& x, uint32_t n, uint64_t* sum);
void ndx_drop_cache(Index& x);
// newest: recno is above every record number in the index (an append).
bool ndx_insert(Index& x, const std::string& key, uint32_t recno, bool newest = false);
bool ndx_remove(Index& x, const std::string& key, uint32_t recno);
// Writes the dirty blocks in place, then the header's root and block count
// when they changed (the caller has logged them first: wal_commit).
bool ndx_commit_apply(Index& x);
void ndx_discard(Index& x);
// Completes or discards an interrupted update; table t's file decides.
bool ndx_recover(Index& x, Table* t);
// Positioning: returns 0 on an entry, 3 past the end; fills recno.
int ndx_first(Index& x, uint32_t* recno);
int ndx_last(Index& x, uint32_t* recno);
int ndx_step(Index& x, int dir, uint32_t* recno); // 0, or 3 end / 1 top
// The record of the entry `ahead` places from the cursor in the cursor's
// leaf, without moving; false when that lies outside the leaf or the leaf
// is not cached.
bool ndx_peek(const Index& x, int ahead, uint32_t* recno);
// Finds the entry (key, recno); true and the cursor on it when present.
bool ndx_locate(Index& x, const std::string& key, uint32_t recno);
// Seeks the first entry with key >= sought (prefix compare for C); returns
// 0 exact, 1 shorter-text match, 2 next higher, 3 past the end.
int ndx_seek(Index& x, const std::string& key, int cmp_len, uint32_t* recno);
// Bulk build: writes the tree of the entries given in order (by key, equal
// keys by record number), leaves filled to ndx_bulk_fill(maxkeys) in
// blocks 1, 2, ... and then each branch level, the root last. Reports 300
// on a failed write.
//
// The leaves keep room for a share of the keys (at least one): records
// added after a rebuild go into the leaf their key reaches, and with every
// leaf full nearly each of them would split one (two leaves and their
// parent written, where one leaf does otherwise). A leaf holding fewer
// keys than a block allows is one every reader takes as it is.
constexpr int kBulkRoomPart = 5; // a fifth of each leaf left free
int ndx_bulk_fill(int maxkeys);
class TreeWriter {
  public:
    explicit TreeWriter(Index& x);
    // Marks the index as being rebuilt; entries, the number to come, sizes
    // the buffers taken first.
    bool begin(size_t entries = 0);
    bool add(const char* key, uint32_t recno);
    bool finish(); // the branches, the header, the file cut to its blocks

  private:
    static constexpr uint32_t kBatch = 256; // leaves written at once
    bool flush_batch();
    bool fail();
    Index& x;
    size_t kl;
    std::vector<unsigned char> batch; // leaves not yet written
    std::vector<char> leaf_max;       // largest key of each leaf
    uint32_t leaves = 0;              // leaves begun
    int fill;                         // entries a leaf is given
    int in_leaf = 0;                  // entries in the last leaf begun
    bool failed = false;
};
// Marks the index as being rebuilt (root and block count 0 in its header),
// so that it is rebuilt when next opened should the rebuild not finish.
bool ndx_mark_rebuilding(Index& x);
int ndx_lock(Index& x);
void ndx_unlock(Index& x);

// The .DBF header decoded (the layout at the top of this file), once for
// every reader: the engine's open, the checker and the repair. It says what
// the bytes hold and what is wrong with them; each caller decides what it
// refuses.
struct DbfField {
    Field field;                 // name and type upper-cased, F read as N
    size_t name_len = 0;         // bytes before the NUL, at most 11
    unsigned char stored_type = 0; // byte 11 as the file has it
};
struct DbfProblem {
    enum Kind {
        BadVersion,       // found: the version byte
        HeaderPastFile,   // found: header length, limit: file size
        HeaderTooShort,   // found: header length (65 holds one field)
        RecordTooShort,   // found: record length
        BadName,          // field: index; found: the name's length (0 or 11)
        UnknownType,      // field: index
        ZeroWidth,        // field: index
        WrongWidth,       // field: index; found: its width (D 8, L 1, M 10)
        TooManyDecimals,  // field: index
        NoTerminator,     // no 0Dh after the last descriptor within the header
        NoFields,
        RecordLength,     // found: record length, limit: 1 + the fields' widths
    };
    Kind kind;
    int field = -1;
    long long found = 0;
    long long limit = 0;
};
struct DbfHeader {
    int version = 0;
    uint32_t count = 0;
    int hdrlen = 0;
    int reclen = 0;
    int generation = 0;
    int language = 0;              // byte 29, the language driver
    int year = 0, month = 0, day = 0; // the last update, bytes 1-3 as stored
    std::vector<DbfField> fields;  // offsets from 1, the deletion flag's
    bool terminated = false;
    std::vector<DbfProblem> problems; // in the order the bytes are read
};
// Decodes the 32-byte head h of a file of `size` bytes into *out, its
// problems listed (the head's first, fields none).
void dbf_decode_head(const unsigned char* h, long long size, DbfHeader* out);
// Decodes the field descriptors from hd, the header's hdrlen bytes, into
// *out (whose head is decoded), adding their problems.
void dbf_decode_fields(const unsigned char* hd, DbfHeader* out);
// Encodes the part of the head that changes as records come and go: the
// version (byte 0), today's date (bytes 1-3) and the record count (4-7),
// and when `generation` is not negative the generation (12-13). The other
// bytes of h are left as they are.
void dbf_encode_count(unsigned char* h, unsigned char version, uint32_t count,
                      int generation = -1);
// Block 0 of an empty memo file (kBlock bytes): the next free block 1 and
// the version 3 in byte 16, the rest zero.
void dbt_encode_empty(unsigned char* b0);
// The next free block that block 0 of a memo file names (bytes 0-3).
uint32_t dbt_decode_next(const unsigned char* b0);
// Whether *h lists a problem of this kind (for field `field`, or any).
bool dbf_has(const DbfHeader& h, DbfProblem::Kind kind, int field = -1);

// The .NDX header (block 0) decoded, once for every reader: the engine's
// open and reload, the rebuild that mends an index, and the checker. As
// with the .DBF header, it says what the bytes hold and what is wrong; each
// caller decides what it refuses.
struct NdxProblem {
    enum Kind {              // in the order the bytes are read
        BadUnique,           // found: byte 23 (neither 0 nor 1)
        KeyLength,           // found: key length (not 1 to 100)
        EntrySize,           // found: bytes 18-19, limit: what the key length gives
        KeysPerBlock,        // found: keys per block, limit: how many fit (0 or more)
        KeyType,             // found: key type (neither 0 nor 1)
        NumericKeyLength,    // found: key length of a type-1 key (not 8)
        BlocksPastFile,      // found: block count, limit: whole blocks in the file
        LooseSize,           // found: file size, not the block count x 512 (allowed)
        RootOutOfRange,      // found: root (not in [1, block count))
        NoTerminator,        // no NUL ends the key expression within 488 bytes
    };
    Kind kind;
    long long found = 0;
    long long limit = 0;
};
struct NdxHeader {
    uint32_t root = 0;
    uint32_t nblocks = 0;
    int keylen = 0;
    int maxkeys = 0;
    int type = 0;            // 0 character, 1 numeric or date
    int esize = 0;           // what the key length gives (bytes 18-19 are not trusted)
    int unique_byte = 0;     // byte 23 as stored
    // Root and block count both 0: a rebuild cut short. Their problems are
    // then not listed (there is no tree to look at).
    bool interrupted = false;
    std::string expr;          // as stored, up to its NUL
    std::string key;           // the same with trailing blanks and tabs cut
    std::vector<NdxProblem> problems;
};
// Decodes block 0 of an index file of `size` bytes.
void ndx_decode_header(const unsigned char* h, long long size, NdxHeader* out);
// The header of a sound index of the given shape: `ktype` the key's type
// ('C', 'N' or 'D'), its entry size and keys per block those of `keylen`.
NdxHeader ndx_header_of(uint32_t root, uint32_t nblocks, int keylen, char ktype, bool unique,
                        const std::string& expr);
// Encodes `in` as block 0 (kBlock bytes, zero past the expression, which is
// cut at 487 bytes): the bytes ndx_decode_header reads back into it.
void ndx_encode_header(const NdxHeader& in, unsigned char* h);
bool ndx_has(const NdxHeader& h, NdxProblem::Kind kind);
// The entry size and keys per block of a key length.
inline int ndx_entry_size(int keylen) {
    return (keylen + 8 + 3) / 4 * 4;
}
inline int ndx_keys_per_block(int keylen) {
    return (kBlock - 4) / ndx_entry_size(keylen);
}

// A node (index block 1 and up) decoded: its count, whether it is a leaf
// (its first child is 0), and the first thing wrong with it. A count of 0
// is sound only in a root leaf (an empty index); `empty` marks any other
// (the engine reads past one, the checker reports it).
struct NdxNode {
    enum Problem {
        None,
        TooManyKeys,     // more than keys-per-block entries
        Mixed,           // at: a leaf entry with a child, or a branch child 0
        ChildOutOfRange, // at: a branch child not in [1, block count)
    };
    uint32_t count = 0;
    bool leaf = false;
    bool empty = false;
    Problem problem = None;
    uint32_t at = 0;
};
// Decodes node b of an index with entries of esize bytes, maxkeys a block,
// nblocks blocks; root: b is the root. With whole, every leaf entry is
// looked at too (the checker); a descent reads only the children it needs.
NdxNode ndx_decode_node(const unsigned char* b, int esize, int maxkeys, uint32_t nblocks,
                        bool root, bool whole = false);

} // namespace dbi
