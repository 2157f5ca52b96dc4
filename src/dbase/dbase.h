// The database engine's interface: dBASE III PLUS tables (.DBF) with
// single-key B-tree indexes (.NDX), dBASE expressions, and region locks.
//
// Everything is addressed by small integer handles. One table is current; it
// is ordered by its selected index, or by record number when none is selected.
// Each open table has one record buffer; field references read and write that
// buffer. A changed buffer is written back before the engine moves the table
// to another record or closes it.
//
// Order of calls: db_init once, then db_open (and ndx_open for each index of
// the table just opened), then f4ref for the fields used; everything else
// after that. db_close_all at the end rewrites the header (update date and
// record count) of each table changed in the run.
//
// Results: 0 or a positive status on success; a negative value on failure,
// which has already been reported through db_error (dbase/error_hook.h).
// File names are taken as given, in the current directory, with ".DBF" or
// ".NDX" added when there is no extension; when the exact name does not exist
// a name that differs only in case is used.
#pragma once

#include <string>
#include <vector>

// One field of one open table. The default value is invalid.
struct FieldRef {
    int table = -1; // table handle
    int field = -1; // position from 0 in the table's fields
};
inline bool fld_valid(FieldRef r) {
    return r.table >= 0 && r.field >= 0;
}
constexpr FieldRef FIELD_NONE{};

// ---------------------------------------------------------------- tables

// Starting capacities: tables, indexes, index blocks (each pool grows by 5),
// expression area bytes and buffer bytes. The engine allocates as it goes,
// so the figures are accepted and not needed. Returns 0.
int db_init(int tables, int indexes, int blocks, int expr_bytes, long buffer_bytes);

// Opens a table (".DBF" added when missing) shared and makes it current; an
// already open table is only made current. In lock mode -1 (the default)
// the table is also locked whole, waiting until no other program holds a
// lock on it; in modes 1 and 2 it is not. While another program has the
// table alone (db_lock_exclusive: a pack), the open waits until it is done;
// a pack that a killed program left half done is finished first. A file that may only be read is
// opened for reading. Returns the handle, or -1 (error 120 missing, 200 not
// a table or damaged: header longer than the file, a record count the file
// cannot hold, descriptors without their 0x0D, a field of a type other
// than C, N, F (read as N), D, L and M, or a D field narrower than 8).
int db_open(const char* name);

// Makes table h current; returns the previous current handle (-1 none).
int db_select(int h);
// The current table's handle, or -1.
int db_current();

// Writes any changed buffer, rewrites the header (update date, count) of
// each table changed, releases the locks and closes every table and index.
// Returns 0.
int db_close_all();
// Closes one table and its indexes. Returns 0, or -1.
int db_close(int h);

// Positioning on the current table, in the selected index's order.
//  0 positioned; 1 stopped at the top (db_skip backwards past the first);
//  3 past the end, buffer blank (eof set); -3 the record is not in the index;
//  negative on other failures.
int db_top();
int db_bottom();
int db_skip(long n);
// Reads record n; n <= 0 blanks the buffer (recno 0) and returns 1; n beyond
// the count gives 3 with a blank buffer and eof set.
int db_go(long n);

int db_eof();       // 1 after moving past the end
int db_bof();       // 1 after moving before the start
long db_recno();    // current record number, 0 none
long db_reccount(); // records in the current table

// 1 when the buffer's record is marked deleted.
int db_deleted();
// Mark record n deleted / live and rewrite it (n 0: the current record).
int db_delete(long n);
int db_recall(long n);

// Writes the buffer to record n (0 appends) and updates every open index of
// the table (a changed key moves its entry). When the buffer holds record n
// as read and another program has rewritten the record since, the fields
// this buffer leaves as they were read (and the deletion flag) take the
// other program's values: only the fields changed here are written over.
// Returns 0 or -1.
int db_write(long n);
// Before db_write(n) of a buffer that holds record n as it was read: the
// fields (numbers from 1) that another program has changed since and that
// the buffer changes too, to another value (the write would put this
// buffer's value over the other program's), with the other program's
// stored text of each in *theirs. Fields only one side changed are merged
// by the write and are not listed. Called with record n locked, the answer
// holds for the write that follows. The count of such fields, or -1
// (reported).
int db_write_conflicts(long n, std::vector<int>* fields, std::vector<std::string>* theirs);
// Appends the buffer as a new record (it becomes current). Returns 0 or -1.
int db_append();
// Blanks the buffer of the current table (for a new record before append).
int db_blank();
// The current table's record buffer as stored (its record length in bytes,
// the deletion flag first): db_record_image copies it out and returns the
// length; db_put_record_image copies len bytes back in (len must be the
// record length) and returns 0. -1 on failure (260 a length that is not
// the record's), reported.
int db_record_image(char* out, int size);
int db_put_record_image(const char* image, int len);
// 1 when the 8 characters at s are a date as the engine stores and reads
// it (CCYYMMDD naming a real day, or blanks or zeros for no date), else 0.
int db_date_valid(const char* s);

// Appending many records at once to the current table. After db_bulk_begin
// the table is locked whole (waiting for other programs' locks), and each
// db_append only adds the buffer's record beyond the record count, where no
// other program sees it; the record does not become current, cannot be read
// back, and the open indexes do not hold it yet (db_delete(0) and
// db_recall(0) mark the record last appended). db_bulk_end(1) then counts
// every record appended since and brings the table's open indexes up to
// date the faster way for that many records: entering each new key, or
// rebuilding each index once (the trees are then what ndx_reindex writes).
// db_bulk_end(0) drops them all. It is all or nothing: a program killed at
// any moment has added none of them or all, with indexes that agree with
// the table once it is next opened; a db_bulk_end that fails (-1: a full
// disk, memory) has added none and left the table, its memo file and its
// indexes byte for byte as they were at db_bulk_begin.
// Closing the table ends a bulk append as db_bulk_end(1) does. Both return
// 0 or -1.
int db_bulk_begin();
int db_bulk_end(int keep);
// A bulk append that replaces every record of the current table: the table
// is taken alone first (db_lock_exclusive; 400 when another program has it
// open), the records appended go to a new file beside it, and db_bulk_end(1)
// puts that file in the table's place in one step, with the open indexes
// rebuilt for it and every other index out of date, as after a pack. Until
// then the table holds its old records, whatever happens to the program;
// db_bulk_end(0), or a failure before that step, leaves every file as it
// was. Returns 0 or -1.
int db_bulk_begin_replace();
// During a bulk append: n record images (the table's record length each,
// one after another, the deletion flag first: '*' or blank) appended as
// that many db_append calls would, in large writes. Returns 0 or -1.
int db_bulk_append_images(const char* images, size_t n);

// Writes changed buffers and the header of table h (-1: all). Returns 0.
int db_flush(int h);
// Forgets the changes made to the record buffer of table h (-1: all) since
// it was last read or written, so that moving or closing writes nothing.
// A program ended by a signal in the middle of an edit calls it before
// closing its tables: the half-edited record is not the user's to keep.
// Returns 0.
int db_drop_changes(int h);
// Releases the locks held on table h (-1: all) and its indexes. Returns 0.
int db_unlock(int h);
// Locks record n of the current table (-1: the whole table). wait != 0
// retries each second until granted. 0 granted, -2 held elsewhere.
int db_lock(long n, int wait);
// Takes the current table for this program alone, without waiting: locked
// whole, and no other program has it open meanwhile (each program that
// opens a table marks it open until it closes it, and waits while another
// has it alone). 0 taken; -2 another program has the table open or locked
// (nothing reported, nothing taken). db_unlock gives the table back.
int db_lock_exclusive();
// -1: lock the table on each read; 1: lock each record read (the lock of
// the record read before is let go); 2: no locks. Returns the previous mode.
// Whatever the mode, a write takes the locks it needs (the record's, the
// append lock, each index's) for its own duration.
int db_lock_mode(int mode);

// The current table's file name as opened (e.g. "WIP1.DBF"), "" when none.
const char* db_name();

// ---------------------------------------------------------------- fields

// The field of the current table named name (up to 10 characters, any case);
// invalid (and error 270, or 240 with no table) when absent.
FieldRef f4ref(const char* name);
// The n-th field (from 1) of the current table; invalid when out of range.
FieldRef fld_by_number(int n);
// Number of fields of the current table (0 none).
int fld_count();
const char* fld_name(FieldRef f); // upper-case name as stored
int fld_type(FieldRef f);         // 'C', 'N', 'D', 'L' or 'M'; 0 invalid
                                  // (dBASE IV's F fields are read as N)
int fld_len(FieldRef f);
int fld_decimals(FieldRef f);

// The field's text as stored (at most 256 characters), in one buffer shared
// by all calls: copy it before the next call.
const char* fld_str(FieldRef f);
// The field's value as a number: N parsed (blank is 0); D its Julian day
// number, 1E+100 when blank; C parsed as a number; L 1 or 0.
double fld_double(FieldRef f);
long fld_long(FieldRef f);

// Stores text, blank-padded or cut to the width. On an N field, a number
// (blanks, an optional sign, digits, at most one point) is stored at the
// field's width and decimals, more decimals rounded half away from zero;
// one whose digits do not fit the width, or that needs more than 15
// significant digits, is refused (540, the field and the value reported)
// and -1 returned, the field unchanged.
int fld_put_str(FieldRef f, const char* text);
// Stores a number at the field's width and decimals (rounded at the
// decimals, and to 15 significant digits, what a double holds); on an N
// field one that does not fit, or is not finite, is refused as above. A D
// field takes a Julian day number (1E+100 or less than 1 blanks it).
int fld_put_double(FieldRef f, double value);
// Whether number text fits N field f as fld_put_str stores it: 0 it fits;
// -1 it is not a number as above (a sign, digits, one point, blanks
// around); -2 its digits at the field's decimals are wider than the field;
// -3 it needs more than 15 significant digits. Nothing is reported.
int fld_number_check(FieldRef f, const char* text);
// Stores number text in N field f when it fits as fld_number_check says
// (0), in the form fld_put_str gives it; otherwise returns what
// fld_number_check does and leaves the field unchanged. Nothing is
// reported: for callers that say themselves what is wrong (an import).
int fld_put_number_text(FieldRef f, const char* text);
// fld_put_number_text's work on a record image in place of the record
// buffer: the text laid out in N field `spot` (of `decimals` decimals, as
// fld_decimals gives them) of image rec (the deletion flag first), with the
// same results. Touches nothing else, so it may run on any thread once the
// spot is taken (see fld_spot).
struct FieldSpot;
int fld_put_number_text_at(const FieldSpot& spot, int decimals, const char* text, char* rec);

// ---------------------------------------------------------------- memos

// The text of M field f in the record buffer, from the table's memo file
// (the table's name with .DBT): "" when the field is blank. 0, or -1 (120
// no memo file, 140 the field names no block inside it).
int fld_memo(FieldRef f, std::string* text);
// Gives M field f the text: a changed text is appended at the end of the
// memo file (made when missing, and the header's version byte then says
// that there is one) and the buffer's field names its block; the record is
// stored as usual by db_write or db_append. An unchanged text stays where
// it is; "" blanks the field. 0, or -1 (640 longer than 32767 bytes, 620
// the text holds 1Ah, which ends a text, or the file is of dBASE IV).
int fld_put_memo(FieldRef f, const std::string& text);

// ---------------------------------------------------------------- indexes

// Opens an index (".NDX" added when missing) for the current table, adds it
// to the table's open indexes and selects it; an already open index is only
// returned. Returns the handle, or -1 (120 missing, 320 not an index).
int ndx_open(const char* name);
// Opens an index as ndx_open does, to rebuild it (Reindex): an index whose
// tree is damaged (the file cut short, a root or block count out of range,
// a stored key length or type that the expression does not give) is opened
// all the same when the key expression in its header is readable, and is
// rebuilt from it at once. Returns the handle, or -1 (120 missing, 320 no
// readable expression, or the rebuild's own error).
int ndx_open_rebuilt(const char* name);
// Looks again at the open indexes of table h (-1: every open table), as a
// report or a browse starts: one whose table another program has written
// since (a program that does not keep our indexes: a spreadsheet, a script)
// is rebuilt before it is used, after a notice naming the table
// (db_set_notice_hook). One that cannot be rebuilt (its file may only be
// read) is reported (330) and gives no records until it is. Costs a look
// at the table file's size and times when nothing changed. 0, or -1 when
// an index could not be brought up to date.
int ndx_verify(int h);
// Handle of the open index with that file name, else -1 (nothing reported).
int ndx_find(const char* name);
// Selects index h for the current table (-1: record-number order); returns
// the previously selected one.
int ndx_select(int h);
// The selected index of the current table, else its last opened, else -1.
int ndx_current();
// The open indexes of table h (-1: the current table) in the order they
// were opened; empty when h is no open table.
std::vector<int> ndx_list(int h);
// 'C', 'N' or 'D' (the key expression's type); 0 for a bad handle.
int ndx_key_type(int h);
// The index's file name as opened (e.g. "WIP3.NDX"), "" for a bad handle.
const char* ndx_name(int h);
// The key expression stored in the index, "" for a bad handle.
const char* ndx_expr(int h);

// Seeks in the selected index of the current table:
//  0 found; 1 found a key that starts with a shorter text; 2 positioned on
//  the next higher key; 3 past the end, buffer blank. A text on an N or D
//  index is read as a number or a CCYYMMDD date. A number sought on a 'C'
//  index gives 3 and does not move. -1 on failure (380 no index).
int ndx_seek_str(const char* text);
int ndx_seek_double(double value);

// Rebuilds index h from the table (-1: every open index of the current
// table), sorting the keys and building the tree bottom-up. An index whose
// rebuild was cut short is marked so and is rebuilt when next opened.
// 0 or -1.
int ndx_reindex(int h);

// Creates (or overwrites) an index file for the current table with the key
// expression, builds it, opens and selects it. Returns the handle or -1.
int ndx_create(const char* name, const char* expression, bool unique = false);

// ---------------------------------------------------------------- expressions

struct ExprValue {
    int type = 0;         // 'C', 'N', 'D' or 'L'
    std::string text;     // C text; D CCYYMMDD (8 blanks when empty)
    double number = 0;    // N value; D Julian day number (1E+100 blank)
    bool logical = false; // L value
};

// Evaluates a dBASE expression on the current table's record buffer.
// "date()" gives the date, "time()" "hh:mm:ss". 0, or -1 (errors 500-595).
int expr_eval(const char* text, ExprValue* out);
// The same, as text in a shared buffer: C and D as they are, N as "%g"-style
// shortest text, L "T" or "F"; null on failure.
const char* expr_text(const char* text);
// Where the last expression that failed to compile went wrong: the offset
// in its text of the token at fault (the text's length when it ended too
// soon); -1 when the last compile succeeded, though evaluating may fail.
int expr_error_offset();

// ---------------------------------------------------------------- progress

// Long work (building indexes, a pack, a check) tells the hook now and then
// what it is doing and how far it has got (done of total, in records); the
// hook may be called from the engine's worker threads and must return at
// once. Null (the default) for none. Returns the previous hook.
using DbProgressHook = void (*)(const char* what, long long done, long long total);
DbProgressHook db_set_progress_hook(DbProgressHook hook);

// ---------------------------------------------------------------- utilities

// A field of a new table.
struct FieldSpec {
    std::string name; // up to 10 characters, stored upper case
    char type = 'C';  // C N D L M
    int len = 1;      // D 8, L 1, M 10 are forced
    int dec = 0;      // N only
};

// Creates (or overwrites) an empty table, then opens it as db_open does.
// Returns the handle or -1 (100 cannot create, 260 record too long).
int db_create(const char* name, const std::vector<FieldSpec>& fields);

// Removes the deletion-marked records of the current table, shortens the
// file and rebuilds its open indexes. The table is taken alone first
// (db_lock_exclusive): when another program has it open nothing is changed
// (error 400). The records kept are first written to a journal ("<table
// file>.pack"), which stays until the open indexes are rebuilt; a pack cut
// short is finished when the table is next opened. The pack moves the
// table's generation (header bytes 12-13) on, so that every index built
// before it, named or not, is rebuilt when it is next opened. Returns the
// records kept, or -1 (1000 when memory runs out).
long db_pack();

// Empties the current table in place: its header, fields and open indexes
// stay, its records and memo texts go, and its open indexes are rebuilt
// empty; an index not open is out of date afterwards and is rebuilt when
// next opened, as after a pack. The table is taken alone first
// (db_lock_exclusive): when another program has it open nothing is changed
// (error 400). Returns 0 or -1.
int db_zap();

// Checks a table file and index files (names as for db_open / ndx_open):
// the header against the file size, the descriptors, the field contents, and
// for each index the tree's blocks, order, every record present once with
// its key equal to the expression. The files are read as they are on disk,
// apart from one change made first, as any open would: an update that a
// killed program left half done is finished or dropped. Problems go to
// *problems, remarks that do not make the files unsound (e.g. whole records
// past the header's count) to *notes. Returns 0 sound, 1 problems found,
// -1 cannot be read.
int db_check(const char* table, const std::vector<std::string>& indexes,
             std::vector<std::string>* problems, std::vector<std::string>* notes);

// ---------------------------------------------------------------- files
// For a utility that works on the files themselves, whether or not the
// engine can open them. Names as for db_open; `ext` is ".DBF" or ".NDX".

// The name with `ext` added when it has no extension ("NAMES" -> "NAMES.DBF").
std::string db_file_name(const char* name, const char* ext);
// The file the engine opens for that name (a name that differs only in case
// when the exact one does not exist); "" when there is none.
std::string db_file_path(const char* name, const char* ext);

// The head of a table's file as stored, decoded as the engine's open
// decodes it: the version byte, the record count, the date of the last
// update (the year byte as stored: years from 1900, or without a century as
// some programs write it), the header and record lengths, the pack
// generation (bytes 12-13), the language driver (byte 29: the code page of
// the table's text) and each field's type letter as stored (an F field is
// read as N but is shown as it is).
struct DbfHeadInfo {
    int version = 0;
    long count = 0;
    int year = 0, month = 0, day = 0;
    int header_length = 0, record_length = 0;
    int generation = 0;
    int language = 0;
    std::vector<char> stored_types; // one a field, in order
};
// Reads the head of table `name` (".DBF" added) into *out without opening
// the table. Nothing is reported: 0, or -1 no such file or it cannot be read.
int db_header_info(const char* name, DbfHeadInfo* out);
// The next free block of table `name`'s memo file (".DBT" added), as its
// block 0 names it (the file's length in 512-byte blocks when a program
// wrote it whole): -1 no such file or it cannot be read; nothing reported.
long db_memo_next_block(const char* name);
// Decodes the first 32 bytes of a table file (of this or an other dBASE
// dialect: the head is the same) into *out, its fields left out.
void db_decode_head(const unsigned char* head, DbfHeadInfo* out);

// An index file as its bytes stand, whether or not the engine can use it:
// its header, decoded as the engine decodes it, and its tree walked level
// by level from the root to the first level that holds leaves, each block
// number checked (for dbutil info).
struct NdxFileInfo {
    uint32_t root = 0, blocks = 0;
    int keylen = 0, maxkeys = 0;
    int type = 0; // 0 character, 1 numeric or date
    bool unique = false;
    std::string expr; // the key expression, trailing blanks cut
    long keys = 0;    // in the leaves reached
    int depth = 0;
    std::string problem; // where the walk stopped; "" when it went through
};
// 0; -1 the file cannot be opened, -2 it is shorter than one block.
int ndx_file_info(const std::string& path, NdxFileInfo* out);

// The index files beside table `name` whose stamps say that they agree with
// the table as it now stands (file names as found, e.g. "WIP3.NDX", in name
// order): those that a change of the table leaves out of date unless it
// keeps them up to date. Only reads; nothing is reported.
std::vector<std::string> db_indexes_in_step(const char* name);

// Whether another program has table `name` open, tried as db_lock_exclusive
// tries it: 0 none has (or there is no such file), -2 another program has,
// -1 the file cannot be opened. Nothing is reported.
int db_file_in_use(const char* name);

// Mends a table the engine will not open because its header counts more
// records than the file holds (a copy cut short): with the file taken
// alone, the count becomes the whole records the file holds, the part
// record after them goes and an end mark follows them. *before and *after
// receive the header's count and the count it now has. Nothing is reported:
// 1 mended, 0 the count fits already (nothing changed); -1 no such file or
// it cannot be opened, -2 another program has it open, -3 too short to be a
// table, -4 the header itself is damaged, -5 it cannot be written.
int db_repair(const char* name, long* before, long* after);

// Sets the language-driver byte (header byte 29, the code page the table's
// text is in) of table `name`, with the file taken alone. Nothing is
// reported: 1 set, 0 it was already id; -1 no such file, -2 another
// program has it open, -3 not a dBASE III PLUS table, -5 it cannot be
// written.
int db_set_language_driver(const char* name, int id);

// The whole text of field f in the record buffer, at any width (fld_str
// gives at most 256 characters).
std::string fld_text(FieldRef f);

// ---------------------------------------------------------------- parallel walks

// Where a field lies in a record image, for reading records handed on by a
// parallel walk without the record buffer. fld_spot is taken on the thread
// that has the tables open (an invalid reference gives a spot that reads
// 0); fld_double_at and fld_long_at then read a record image (the deletion
// flag first) on any thread, giving what fld_double and fld_long give for
// that record in the buffer.
struct FieldSpot {
    int offset = -1;
    int len = 0;
    char type = 0;
};
FieldSpot fld_spot(FieldRef f);
double fld_double_at(const FieldSpot& spot, const char* rec);
long fld_long_at(const FieldSpot& spot, const char* rec);

// Walks the current table in its selected index's order, from the current
// record (inclusive) to the end, reading on `threads` worker threads, in
// rounds of up to about `round` records, one round made ahead: while
// `take` runs here for one round, the workers read the next. A round has a
// slot (0 or 1, the two taking turns) where the caller keeps what it
// decodes. For each round `begin` gets its slot and the number n of
// records it holds (on a worker thread); each record is then handed to
// `record` on some worker thread, in no set order, with the slot, its
// place in the round (0 to n - 1), its image (the deletion flag first) and
// its number; `record` returning non-zero ends the walk after that record.
// Then `take` gets, here, the slot and how many of the round's places
// (from 0) the walk goes through, in index order; its returning non-zero
// ends the walk. Nothing else of the engine may be called from `begin` or
// `record`, and they touch nothing of the other slot; `take` may call the
// engine (another table's look-ups), leaving the walked table where it
// stands.
//
// Runs only while the table is locked whole by this program (as a walk in
// lock mode -1 holds it) and its index is in hand as the files hold it;
// otherwise DB_WALK_NOT_RUN, nothing handed on, the table as it was.
// DB_WALK_DONE: the walk reached the end or was ended. DB_WALK_CUT: a
// fault in the files (a damaged block, a record number the table does not
// hold, a failed read) stopped it: the table stands on the last record
// handed on, and a step from there (db_skip) meets the fault and reports
// it. A fault before any record was handed on gives DB_WALK_NOT_RUN.
// -1: the table could not be put back on that record (reported).
struct DbWalkCalls {
    void* ctx = nullptr;
    int threads = 0;
    long round = 0;
    void (*begin)(void* ctx, size_t slot, size_t n) = nullptr;
    int (*record)(void* ctx, size_t slot, size_t place, const char* rec, long recno) = nullptr;
    int (*take)(void* ctx, size_t slot, size_t n) = nullptr;
};
enum { DB_WALK_DONE = 0, DB_WALK_CUT = 1, DB_WALK_NOT_RUN = 2 };
int db_walk_parallel(const DbWalkCalls& calls);
// The parts of indexes listed by parallel walks since the program started.
long db_walk_parts();
