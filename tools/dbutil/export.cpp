// dbutil export: the records of tables as CSV, JSON Lines, a SQL script or
// a SQLite database.
//
// Each record is read into typed cells (a number, a date, a logical, text
// still in the table's code page, or null) by a record source, then written
// by the sink of the chosen format, which converts the text to its own code
// page (UTF-8 unless --encoding names another). The names on the command
// line are tables, each followed by the indexes of it to carry over as
// SQL indexes (sql and sqlite formats).
#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codepage.h"
#include "commands.h"
#include "csv.h"
#include "dialects.h"
#include "record.h"
#include "progress.h"
#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "platform/fileio.h"

// Turns dBASE-family tables into CSV, JSON Lines, a SQL script or a SQLite database. cmd_export
// parses the options, groups the names into tables with their indexes, opens one Sink and runs the
// groups through Exporter::table, where a RecordSource fills a row of cells, a Transcoder converts
// the text and the sink writes the row. One sink serves the whole run, so begin_table, row and
// end_table repeat per table and finish comes once, also after a table fails. Until then the
// result is provisional, in a temporary file or an open SQLite transaction; output to standard
// output cannot be taken back.
const char* const kExportHelp =
    "usage: dbutil export TABLE [INDEX...] [TABLE [INDEX...]...] [options]\n"
    "Writes the records of the tables. Deleted records are left out unless\n"
    "--deleted is given, which adds a DELETED column.\n"
    "  --format csv      CSV (RFC 4180) with a first row of field names (the default)\n"
    "  --format json     JSON Lines: one object a record; numbers as numbers, blank\n"
    "                    numbers, dates and logicals as null, dates as YYYY-MM-DD\n"
    "  --format sql      a script that psql and the sqlite3 shell both load: one\n"
    "                    transaction dropping and creating each table, its rows,\n"
    "                    then its indexes\n"
    "  --format sqlite   into the SQLite database -o names (made when missing), in\n"
    "                    one transaction: one table per .DBF, replacing a table of\n"
    "                    that name; each index named after its table becomes a SQLite\n"
    "                    index when its key maps onto columns (STR(PROJ_NO,4)+REF:\n"
    "                    proj_no, ref). Columns: C and M TEXT, N INTEGER (REAL with\n"
    "                    decimals), D TEXT YYYY-MM-DD, L 0 or 1, blanks NULL.\n"
    "  -o FILE           the file to write (standard output when not given)\n"
    "  --fields A,B,...  only these fields, in this order\n"
    "  --where EXPR      only the records for which the dBASE expression is true,\n"
    "                    e.g. 'PROJ_NO = 101 .AND. ACT_COST > 0'\n"
    "  --encoding CP     the code page written (csv and sql; utf-8 by default): cp437,\n"
    "                    cp850, cp852, cp866, cp1250, cp1251, cp1252, iso-8859-1, utf-8\n"
    "  --table-encoding CP  the tables' code page, when their header's byte 29 does\n"
    "                    not name it (cp437 then)\n"
    "  --replace-unmappable  a character the code page written cannot hold becomes\n"
    "                    ? (counted on standard error) instead of stopping the export\n"
    "  --delimiter D     csv: , (the default), ; or tab\n"
    "  --bom             csv: start with the UTF-8 byte order mark (for Excel)\n"
    "  --dates iso|dbase csv: dates as YYYY-MM-DD (the default) or as CCYYMMDD\n"
    "Text keeps its leading blanks and loses its trailing ones. CSV logicals are T,\n"
    "F or nothing (unknown). Memo fields are written as their text. FoxPro, Visual\n"
    "FoxPro and dBASE IV tables are read too.\n";

namespace {

// ---------------------------------------------------------------- options

enum class Format { Csv, Json, Sql, Sqlite };

// Filled by parse_options and only read afterwards. CsvSink and Exporter keep references to it, so
// it must outlive them; cmd_export holds it on its stack for the whole run.
struct Options {
    Format format = Format::Csv;
    std::string output;
    bool deleted = false;
    std::vector<std::string> fields; // upper case
    std::string where;
    std::string encoding = "utf-8";
    std::string table_encoding; // "" from each table's byte 29
    bool replace_unmappable = false;
    char delimiter = ',';
    bool bom = false;
    bool iso_dates = true;
    std::vector<std::string> names;
};

// Changes ASCII letters only, whatever the locale, so bytes of 80h and above in a table's code
// page pass through untouched.
std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// The ASCII-only counterpart of upper; SQL names and format words go through it.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// Text of nothing but blanks gives "", which the --fields loop relies on to refuse an empty name.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Returns 2, the exit status for a usage error, so that a caller can say the error and leave in
// one statement.
int bad_usage(const char* what, const std::string& arg) {
    std::fprintf(stderr, "dbutil export: %s \"%s\"\n", what, arg.c_str());
    std::fputs(kExportHelp, stderr);
    return 2;
}

// 0 parsed; 2 a usage error (said).
int parse_options(int argc, char** argv, Options* o) {
    bool have_encoding = false;
    // The words after the command name start at argv[2]; options and table names may be mixed in
    // any order.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next word as the option's value and moves i past it, so the loop does not see
        // that word again. It is taken even when it begins with a dash; false means the command
        // line ended.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--deleted") {
            o->deleted = true;
        } else if (a == "--bom") {
            o->bom = true;
        } else if (a == "--replace-unmappable") {
            o->replace_unmappable = true;
        } else if (a == "--format") {
            if (!value(&v)) return bad_usage("no value after", a);
            v = lower(v);
            if (v == "csv")
                o->format = Format::Csv;
            else if (v == "json" || v == "jsonl")
                o->format = Format::Json;
            else if (v == "sql")
                o->format = Format::Sql;
            else if (v == "sqlite" || v == "sqlite3")
                o->format = Format::Sqlite;
            else
                return bad_usage("unknown format", v);
        } else if (a == "-o" || a == "--output") {
            if (!value(&o->output)) return bad_usage("no file after", a);
        } else if (a == "--fields") {
            if (!value(&v)) return bad_usage("no fields after", a);
            size_t at = 0;
            for (;;) {
                // With "A, b" the first pass finds the comma at 1 and stores A, the second starts
                // at 2, finds no comma and stores B. There comma - at is a huge count, which
                // substr cuts to the end of the string.
                size_t comma = v.find(',', at);
                std::string f = upper(trim(v.substr(at, comma - at)));
                if (f.empty()) return bad_usage("an empty field name in", v);
                // Names are appended, so a second --fields adds to the first instead of replacing
                // it.
                o->fields.push_back(f);
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        } else if (a == "--where") {
            if (!value(&o->where)) return bad_usage("no expression after", a);
        } else if (a == "--encoding" || a == "--table-encoding") {
            if (!value(&v)) return bad_usage("no code page after", a);
            // The name codepage_name returns is kept in place of the user's spelling, because
            // later tests compare the encoding with exactly "utf-8".
            std::string cp = codepage_name(v);
            if (cp.empty()) {
                std::fprintf(stderr, "dbutil export: unknown code page \"%s\" (known: %s)\n",
                             v.c_str(), codepage_list());
                return 2;
            }
            if (a == "--encoding") {
                o->encoding = cp;
                have_encoding = true;
            } else {
                o->table_encoding = cp;
            }
        } else if (a == "--delimiter") {
            if (!value(&v)) return bad_usage("no delimiter after", a);
            if (v == "," || v == ";")
                o->delimiter = v[0];
            else if (v == "tab" || v == "\t" || v == "\\t")
                o->delimiter = '\t';
            else
                return bad_usage("the delimiter is , ; or tab, not", v);
        } else if (a == "--dates") {
            if (!value(&v)) return bad_usage("no value after", a);
            if (v == "iso")
                o->iso_dates = true;
            else if (v == "dbase")
                o->iso_dates = false;
            else
                return bad_usage("--dates takes iso or dbase, not", v);
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short for this branch and is taken as a table name.
            return bad_usage("unknown argument", a);
        } else {
            o->names.push_back(a);
        }
    }
    if (o->names.empty()) {
        std::fputs(kExportHelp, stderr);
        return 2;
    }
    if (o->format == Format::Sqlite && o->output.empty()) {
        std::fprintf(stderr, "dbutil export: --format sqlite needs -o FILE, the database\n");
        return 2;
    }
    // Naming utf-8 explicitly is accepted for these formats, since it asks for what they write
    // anyway; another code page is refused instead of being silently ignored.
    if ((o->format == Format::Json || o->format == Format::Sqlite) && have_encoding &&
        o->encoding != "utf-8") {
        std::fprintf(stderr, "dbutil export: %s is always UTF-8; --encoding is for csv and sql\n",
                     o->format == Format::Json ? "JSON" : "SQLite");
        return 2;
    }
    if (o->format == Format::Json || o->format == Format::Sqlite) o->encoding = "utf-8";
    return 0;
}

// ---------------------------------------------------------------- one table

struct Group {
    // Both members keep the names as typed, with or without folder and extension; the functions
    // that open them do the lookup.
    std::string table;
    std::vector<std::string> indexes;
};

// The names as tables, each with the indexes named after it. A name is a
// table when a .DBF of that name exists, else an index when a .NDX does.
bool group_names(const Options& o, std::vector<Group>* groups) {
    for (const std::string& n : o.names) {
        // Only a dot after the last slash counts, so "data.old/PROJ" has no extension. When there
        // is no slash, npos + 1 wraps to 0 and the search covers the whole name.
        const bool has_ext = n.find('.', n.find_last_of('/') + 1) != std::string::npos;
        std::string ext = has_ext ? upper(n.substr(n.find_last_of('.'))) : "";
        // A name with an extension is classed by that extension alone, without looking for the
        // file; a missing one is reported when it is opened. A bare name is looked up, and the
        // .DBF wins when both a .DBF and an .NDX exist.
        bool table = has_ext ? ext != ".NDX" : !db_file_path(n.c_str(), ".DBF").empty();
        bool index = has_ext ? ext == ".NDX" : !table && !db_file_path(n.c_str(), ".NDX").empty();
        if (index) {
            if (groups->empty()) {
                std::fprintf(stderr, "dbutil: %s is an index; name its table before it\n",
                             db_file_name(n.c_str(), ".NDX").c_str());
                return false;
            }
            // An index belongs to the table named last before it, so the order on the command line
            // matters: A X B Y gives X to A and Y to B.
            groups->back().indexes.push_back(n);
        } else if (table || has_ext) {
            groups->push_back({n, {}});
        } else {
            std::fprintf(stderr, "dbutil: no table or index named %s here\n", n.c_str());
            return false;
        }
    }
    // A CSV has a single header row and JSON Lines carry no table name, so the rows of several
    // tables could not be told apart in one stream.
    if (groups->size() > 1 && o.format != Format::Sql && o.format != Format::Sqlite) {
        std::fprintf(stderr, "dbutil: csv and json take one table; sql and sqlite take several\n");
        return false;
    }
    return true;
}

// Reads the records of one table through the engine: a dBASE III PLUS
// table, filtered with the engine's own expressions.
class EngineSource : public RecordSource {
  public:
    // Must succeed before next, deleted or cell is used: it fills fields, offsets_ and refs_, and
    // chooses between the two ways of reading.
    bool open(const std::string& name, const std::string& where);
    int next() override;
    // Byte 0 of a record is its deletion flag; rec_ points at the same layout in both ways of
    // reading.
    bool deleted() const override { return rec_[0] == '*'; }
    // In bulk reading done_ has already been raised for the record in hand, so it is that record's
    // number counted from 1.
    long recno() const override { return bulk_ ? long(done_) : db_recno(); }
    bool cell(int i, Cell* out) override;
    ~EngineSource() override {
        if (h_ >= 0) db_close(h_);
    }
    int handle() const { return h_; }

  private:
    int h_ = -1;
    bool first_ = true;
    // Sized to one whole record, flag included. Bulk reading never fills it but takes the record
    // length from its size, so it must not be resized after open.
    std::vector<char> image_;
    const char* rec_ = nullptr; // the record read: in image_ or chunk_
    // Without memos or a filter the records are read from the file in
    // chunks, past the engine, which reads them one at a time; the engine
    // has opened the table first (and finished any update a killed program
    // left half done).
    bool bulk_ = false;
    // A descriptor of its own, read with pread, so bulk reading does not depend on a file
    // position.
    FileHandle fd_;
    long long hdrlen_ = 0;
    std::vector<char> chunk_;
    // Both count records, not bytes: how many chunk_ holds and which one comes next. Both start at
    // 0, so the first call of next reads a chunk.
    size_t in_chunk_ = 0, chunk_at_ = 0;
    unsigned long done_ = 0;
    // Runs parallel to fields and refs_: entry i of each describes the same field.
    std::vector<int> offsets_;
    std::vector<FieldRef> refs_;
    std::string where_;
    long total_ = 0;
};

// The engine's reports of an expression that does not compile, passed on
// as usual, the number kept for saying where it went wrong.
DbErrorHook g_passed_hook = nullptr;
int g_where_error = 0;
// Hands the report on to the hook that was installed before and returns its answer, or 0 when
// there was none. An error hook is a plain function with no context argument, which is why its
// state is global.
int where_hook(int number, const char* const* lines, int count) {
    g_where_error = number;
    return g_passed_hook ? g_passed_hook(number, lines, count) : 0;
}

// Says where --where's expression went wrong, under the engine's report.
void say_where_fails(const std::string& where) {
    // The offset counts from 0 and is negative when no place is known. An offset of 10 is shown as
    // character 11, and the %*s pads 10 blanks so that the caret stands under that character of
    // the expression printed above it.
    int at = expr_error_offset();
    if (at < 0) return;
    std::fprintf(stderr,
                 "dbutil: --where: the expression goes wrong at character %d:\n  %s\n  %*s^\n",
                 at + 1, where.c_str(), at, "");
}

// Opens the table, describes its fields, decides whether the bulk path may be used and tries the
// filter once. After false the destructor still closes the table if db_open had succeeded.
bool EngineSource::open(const std::string& name, const std::string& where) {
    db_lock_mode(2);
    h_ = db_open(name.c_str());
    if (h_ < 0) return false;
    ndx_select(-1);
    file = db_name();
    std::string path = db_file_path(name.c_str(), ".DBF");
    // The header as stored: the language driver, and the fields' type
    // letters (an F field, dBASE IV's floating point, is read as N).
    DbfHeadInfo hdr;
    db_header_info(name.c_str(), &hdr);
    driver = hdr.language;
    hdrlen_ = hdr.header_length;
    // Field data starts at 1, after the deletion flag. When the loop ends, off is the full record
    // length: fields of 4 and 20 bytes lie at 1 and 5 and make a record of 25.
    int off = 1;
    bool memos = false;
    for (int i = 1; i <= fld_count(); ++i) {
        FieldRef f = fld_by_number(i);
        const size_t k = size_t(i - 1);
        // fld_by_number counts from 1 and stored_types from 0. Should the header list fewer types
        // than the engine has fields, 0 stands in and the engine's own type is used.
        const char stored = k < hdr.stored_types.size() ? hdr.stored_types[k] : 0;
        memos = memos || fld_type(f) == 'M';
        Field fd;
        fd.name = fld_name(f);
        fd.type = (stored == 'F' || stored == 'f') ? 'F' : char(fld_type(f));
        fd.len = fld_len(f);
        fd.dec = fld_decimals(f);
        fields.push_back(fd);
        refs_.push_back(f);
        offsets_.push_back(off);
        off += fd.len;
    }
    // Blank bytes also mean "not deleted", so rec_ points at a valid record before the first read.
    image_.assign(size_t(off), ' ');
    rec_ = image_.data();
    total_ = db_reccount();
    where_ = where;
    // A memo is fetched and a filter evaluated on the engine's current record, which bulk reading
    // does not move, so either one rules it out. The length test makes sure that the offsets
    // worked out here match the records in the file.
    if (where_.empty() && !memos && hdrlen_ > 0 && hdr.record_length == off) {
        fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // A failed open is no error: bulk_ stays false and next goes through the engine.
        bulk_ = fd_ >= 0;
    }
    if (!where_.empty()) {
        // Compiled once on a blank record first, so that a bad expression
        // is refused before anything is written.
        db_go(0);
        g_where_error = 0;
        // The hook is in place just for this one evaluation and the earlier one is put back
        // straight after, before the result is looked at, so that no return path leaves where_hook
        // installed.
        g_passed_hook = db_set_error_hook(where_hook);
        ExprValue v;
        int r = expr_eval(where_.c_str(), &v);
        db_set_error_hook(g_passed_hook);
        if (r != 0) {
            say_where_fails(where_);
            return false;
        }
        // next reads v.logical without checking the type again, so an expression giving anything
        // but a logical has to be refused here.
        if (v.type != 'L') {
            std::fprintf(stderr, "dbutil: --where %s gives %s, not true or false\n", where_.c_str(),
                         v.type == 'N'   ? "a number"
                         : v.type == 'D' ? "a date"
                                         : "a text");
            return false;
        }
    }
    return true;
}

// Returns 1 with a record in rec_, 0 at the end and -1 on a failure. Deleted records are returned
// too; Exporter::table decides about them.
int EngineSource::next() {
    if (bulk_) {
        if (done_ >= (unsigned long)total_) return 0;
        if (chunk_at_ >= in_chunk_) {
            const size_t reclen = image_.size();
            // The last chunk is cut to what remains: 10000 records are read as 4096, 4096 and
            // 1808. The count was taken at open, so records appended since are not read.
            in_chunk_ = std::min<size_t>(4096, size_t(total_) - done_);
            chunk_.resize(in_chunk_ * reclen);
            // With a header of 194 bytes, records of 50 and 4096 done, the next chunk starts at
            // 194 + 4096 * 50 = 204994. The sum is made in long long so that it does not overflow
            // in a large file.
            const off_t at = off_t(hdrlen_ + (long long)done_ * (long long)reclen);
            size_t got = 0;
            while (got < chunk_.size()) {
                // pread may return fewer bytes than asked, hence the loop. A result of 0 means
                // that the file ends before the counted records do, and is treated as a failure
                // like an error.
                ssize_t n = ::pread(fd_, chunk_.data() + got, chunk_.size() - got, at + off_t(got));
                if (n <= 0) {
                    progress_wipe();
                    // Names the first record not read whole: with 4096 done, records of 50 bytes
                    // and 120 bytes got, two are complete and record 4099 is named.
                    std::fprintf(stderr, "dbutil: %s: cannot read record %lu\n", file.c_str(),
                                 done_ + got / reclen + 1);
                    return -1;
                }
                got += size_t(n);
            }
            chunk_at_ = 0;
            progress_show("writing records", (long long)done_, total_);
        }
        // Points into chunk_ without copying, so rec_ holds until the next chunk is read over it.
        rec_ = chunk_.data() + chunk_at_++ * image_.size();
        ++done_;
        return 1;
    }
    for (;;) {
        // The first call goes to the top and later ones step by one. first_ is cleared before the
        // result is tested, and a record the filter rejects comes round here again and is skipped
        // past.
        int rc = first_ ? db_top() : db_skip(1);
        first_ = false;
        // Codes 1 and 3 count as the end of the records; any other nonzero code is passed up as a
        // failure.
        if (rc != 0) return rc == 3 || rc == 1 ? 0 : -1;
        progress_show("writing records", db_recno(), total_);
        // The image is copied before the filter runs, so cell and deleted work on the same record
        // the filter was evaluated on.
        if (db_record_image(image_.data(), int(image_.size())) < 0) return -1;
        if (!where_.empty()) {
            ExprValue v;
            if (expr_eval(where_.c_str(), &v) != 0) return -1;
            if (!v.logical) continue;
        }
        return 1;
    }
}

// i indexes fields, not the columns written. A memo's text is fetched through the engine; the
// other types are decoded from the bytes of rec_ at the field's offset.
bool EngineSource::cell(int i, Cell* out) {
    const Field& fd = fields[size_t(i)];
    if (fd.type == 'M') {
        out->kind = Cell::Text;
        if (fld_memo(refs_[size_t(i)], &out->text) < 0) return false;
        return true;
    }
    cell_from_stored(fd, rec_ + offsets_[size_t(i)], out);
    return true;
}

// ---------------------------------------------------------------- sinks

// The column names of a SQL table: the field names in lower case.
std::string sql_ident(const std::string& name) {
    // Quoting lets a field name that is a SQL keyword serve as a column name; a quote inside the
    // name is doubled, as SQL requires.
    std::string out = "\"";
    for (char c : lower(name)) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

// Doubling the apostrophe is the one escape a standard SQL string needs: O'Brien becomes
// 'O''Brien'. Line breaks in memo text stay as they are inside the literal.
std::string sql_text(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    return out + "'";
}

// The table name in SQL: the file's name without its folder and extension.
std::string sql_table_name(const std::string& file) {
    // Without a slash npos + 1 wraps to 0 and the whole name is kept. "data/PROJ.DBF" gives
    // PROJ.DBF here and proj in the end.
    std::string base = file.substr(file.find_last_of('/') + 1);
    size_t dot = base.find_last_of('.');
    return lower(dot == std::string::npos ? base : base.substr(0, dot));
}

// One column of the output. Its position in the vector is the position of its cell in every row,
// and fd supplies the type from which the SQL sinks declare the column.
struct Column {
    int field; // in the source, -1 the deletion mark
    std::string name;
    Field fd;
};

// An index whose key was found to be a list of columns, ready for CREATE INDEX; the order of the
// columns is that of the key.
struct SqlIndex {
    std::string name;
    std::vector<std::string> columns; // lower case
};

// What Exporter and cmd_export need of an output format. For each table begin_table comes first,
// then row for each record, then end_table; the cells of a row match the columns given to
// begin_table in number and order. false from a call stops the export.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual bool begin_table(const RecordSource& src, const std::vector<Column>& cols) = 0;
    // One record's cells, text already in the sink's code page.
    virtual bool row(const std::vector<Cell>& cells) = 0;
    // Called after the last row of a table and not when a row failed; CSV and JSON have no use for
    // the indexes.
    virtual bool end_table(const std::vector<SqlIndex>& indexes) = 0;
    // Ends the export: ok false drops what was written.
    virtual bool finish(bool ok) = 0;
};

// A text file written in one go: to a temporary file beside the one named,
// renamed over it at the end, so that a failed export leaves no half file.
class TextOut {
  public:
    bool open(const std::string& path) {
        path_ = path;
        if (path.empty()) {
            f_ = stdout;
            return true;
        }
        // The temporary file goes in the target's own folder because rename cannot move a file
        // from one file system to another. mkstemp replaces the six X's in place, so tmp_ then
        // holds the real name.
        tmp_ = path + ".dbutil-XXXXXX";
        FileHandle fd(::mkstemp(tmp_.data()));
        if (fd >= 0) f_ = ::fdopen(fd, "wb");
        if (!f_) {
            std::fprintf(stderr, "dbutil: cannot write %s\n", path.c_str());
            tmp_.clear();
            return false;
        }
        fd.release(); // the stream's now
        return true;
    }
    std::FILE* file() const { return f_; }
    // Ends the output and may be called again: f_ is null after the first call and when nothing
    // was opened, as in a SQLite export, and then ok comes back unchanged. The destructor's
    // close(false) therefore matters just on paths that left the file open.
    bool close(bool ok) {
        if (!f_) return ok;
        if (f_ == stdout) {
            // Standard output is flushed, not closed. The flush stands first in the && chain so
            // that it happens even when ok is already false.
            ok = std::fflush(stdout) == 0 && !std::ferror(stdout) && ok;
            f_ = nullptr;
            return ok;
        }
        // The stream's error flag stays set once a write fails, so this also catches the fputs and
        // fprintf calls in the sinks whose results are not looked at. It must be read before
        // fclose, which ends the stream and whose own result covers the last buffered bytes.
        ok = !std::ferror(f_) && ok;
        ok = std::fclose(f_) == 0 && ok;
        f_ = nullptr;
        // Rename replaces an existing file in one step, so a reader finds the old contents or the
        // complete new ones. If the export or the rename failed, the temporary file is removed and
        // the old target stays.
        if (ok && std::rename(tmp_.c_str(), path_.c_str()) != 0) {
            std::fprintf(stderr, "dbutil: cannot write %s\n", path_.c_str());
            ok = false;
        }
        if (!ok) std::remove(tmp_.c_str());
        return ok;
    }
    ~TextOut() { close(false); }

  private:
    std::string path_, tmp_;
    std::FILE* f_ = nullptr;
};

class CsvSink : public Sink {
  public:
    CsvSink(const Options& o, TextOut* out) : o_(o), out_(out) {}
    bool begin_table(const RecordSource&, const std::vector<Column>& cols) override {
        // The mark is left out for any other encoding, where its three bytes would be read as
        // characters of the first field name.
        if (o_.bom && o_.encoding == "utf-8") std::fputs("\xEF\xBB\xBF", out_->file());
        line_.clear();
        for (size_t i = 0; i < cols.size(); ++i)
            put(cols[i].name, i == 0);
        std::fprintf(out_->file(), "%s\r\n", line_.c_str());
        return true;
    }
    bool row(const std::vector<Cell>& cells) override {
        line_.clear();
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell& c = cells[i];
            switch (c.kind) {
            case Cell::Null:
                put("", i == 0);
                break;
            case Cell::Bool:
                put(c.number ? "T" : "F", i == 0);
                break;
            case Cell::Date:
                // A Date cell holds eight digits, CCYYMMDD: 19980315 becomes 1998-03-15, or goes
                // out unchanged with --dates dbase.
                put(o_.iso_dates ? c.text.substr(0, 4) + "-" + c.text.substr(4, 2) + "-" +
                                       c.text.substr(6, 2)
                                 : c.text,
                    i == 0);
                break;
            default:
                put(c.text, i == 0);
            }
        }
        line_ += "\r\n";
        return std::fwrite(line_.data(), 1, line_.size(), out_->file()) == line_.size();
    }
    bool end_table(const std::vector<SqlIndex>&) override { return true; }
    bool finish(bool ok) override { return ok; }

  private:
    // Adds one field to line_. first suppresses the delimiter, so it must be true for the first
    // field of a line and false for the others.
    void put(const std::string& v, bool first) {
        if (o_.delimiter == ',') {
            csv_put(&line_, v, first);
            return;
        }
        // Another delimiter: quoted when the field holds it, as a comma is.
        if (!first) line_.push_back(o_.delimiter);
        // A leading or trailing blank also forces quotes, since some readers strip blanks from a
        // bare field.
        bool quote = v.find_first_of(std::string("\"\r\n") + o_.delimiter) != std::string::npos ||
                     (!v.empty() && (v.front() == ' ' || v.back() == ' '));
        if (!quote) {
            line_ += v;
            return;
        }
        line_.push_back('"');
        // With ; as delimiter the value a;"b" is written as "a;""b""": each inner quote doubled,
        // then the closing one.
        for (char c : v) {
            if (c == '"') line_.push_back('"');
            line_.push_back(c);
        }
        line_.push_back('"');
    }
    const Options& o_;
    TextOut* out_;
    std::string line_;
};

void json_string(std::string* out, const std::string& s) {
    out->push_back('"');
    // The unsigned type matters: with a signed char the bytes of a multi-byte UTF-8 character
    // would be negative, pass the c < 0x20 test below and be escaped one by one.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            *out += "\\\"";
            break;
        case '\\':
            *out += "\\\\";
            break;
        case '\n':
            *out += "\\n";
            break;
        case '\r':
            *out += "\\r";
            break;
        case '\t':
            *out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04x", c);
                *out += b;
            } else {
                out->push_back(char(c));
            }
        }
    }
    out->push_back('"');
}

// Expects the eight digits of a Date cell; substr throws on a string too short to reach the month
// or day.
std::string iso_date(const std::string& dtos) {
    return dtos.substr(0, 4) + "-" + dtos.substr(4, 2) + "-" + dtos.substr(6, 2);
}

class JsonSink : public Sink {
  public:
    explicit JsonSink(TextOut* out) : out_(out) {}
    bool begin_table(const RecordSource&, const std::vector<Column>& cols) override {
        keys_.clear();
        for (const Column& c : cols) {
            std::string k;
            json_string(&k, c.name);
            // The quoted name and its colon are prepared once per table, as they are the same for
            // every record.
            keys_.push_back(k + ":");
        }
        return true;
    }
    bool row(const std::vector<Cell>& cells) override {
        line_ = "{";
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) line_.push_back(',');
            line_ += keys_[i];
            const Cell& c = cells[i];
            switch (c.kind) {
            case Cell::Null:
                line_ += "null";
                break;
            case Cell::Bool:
                line_ += c.number ? "true" : "false";
                break;
            case Cell::Number:
                // The number's text is written instead of the double, so the decimals appear as
                // the source gave them and no rounding creeps in.
                line_ += c.text;
                break;
            case Cell::Date:
                json_string(&line_, iso_date(c.text));
                break;
            default:
                json_string(&line_, c.text);
            }
        }
        line_ += "}\n";
        return std::fwrite(line_.data(), 1, line_.size(), out_->file()) == line_.size();
    }
    bool end_table(const std::vector<SqlIndex>&) override { return true; }
    bool finish(bool ok) override { return ok; }

  private:
    TextOut* out_;
    std::vector<std::string> keys_;
    std::string line_;
};

// The SQL type of a column: what PostgreSQL keeps exactly and SQLite gives
// the right affinity (NUMERIC and BIGINT are numbers, DATE and VARCHAR text
// as SQLite stores them).
std::string sql_type(const Field& f) {
    char b[40];
    switch (f.type) {
    case 'C':
        std::snprintf(b, sizeof b, "VARCHAR(%d)", f.len);
        return b;
    case 'N':
        if (f.dec > 0) {
            // The field length also counts the decimal point and a sign, so it is at least as
            // large as the number of digits: a width of 8 with 2 decimals holds at most 12345.67,
            // seven digits, and NUMERIC(8,2) takes it.
            std::snprintf(b, sizeof b, "NUMERIC(%d,%d)", f.len, f.dec);
            return b;
        }
        // Nine digits fit a 32-bit integer (999999999 is below 2147483647) but ten may not;
        // eighteen digits fit a 64-bit one, whose largest value has nineteen.
        return f.len <= 9 ? "INTEGER" : f.len <= 18 ? "BIGINT" : "NUMERIC(19,0)";
    case 'F':
    case 'B':
        return "DOUBLE PRECISION";
    case 'I':
        return "INTEGER";
    case 'Y':
        return "NUMERIC(19,4)";
    case 'D':
        return "DATE";
    case 'T':
        return "TIMESTAMP";
    case 'L':
        return "BOOLEAN";
    default:
        return "TEXT";
    }
}

class SqlSink : public Sink {
  public:
    explicit SqlSink(TextOut* out) : out_(out) {}
    bool begin_table(const RecordSource& src, const std::vector<Column>& cols) override {
        std::FILE* f = out_->file();
        // BEGIN is written with the first table alone, so that all tables of the run share one
        // transaction.
        if (!begun_) std::fputs("BEGIN;\n", f);
        begun_ = true;
        table_ = sql_ident(sql_table_name(src.file));
        std::fprintf(f, "DROP TABLE IF EXISTS %s;\nCREATE TABLE %s (", table_.c_str(),
                     table_.c_str());
        for (size_t i = 0; i < cols.size(); ++i)
            std::fprintf(f, "%s%s %s", i ? ", " : "", sql_ident(cols[i].name).c_str(),
                         cols[i].field < 0 ? "BOOLEAN" : sql_type(cols[i].fd).c_str());
        std::fputs(");\n", f);
        return true;
    }
    bool row(const std::vector<Cell>& cells) override {
        // No column list is given, so the values must follow the order of the columns in CREATE
        // TABLE; both come from the same cols.
        line_ = "INSERT INTO " + table_ + " VALUES (";
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) line_ += ", ";
            const Cell& c = cells[i];
            switch (c.kind) {
            case Cell::Null:
                line_ += "NULL";
                break;
            case Cell::Bool:
                line_ += c.number ? "TRUE" : "FALSE";
                break;
            case Cell::Number:
                line_ += c.text;
                break;
            case Cell::Date:
                line_ += sql_text(iso_date(c.text));
                break;
            default:
                line_ += sql_text(c.text);
            }
        }
        line_ += ");\n";
        return std::fwrite(line_.data(), 1, line_.size(), out_->file()) == line_.size();
    }
    bool end_table(const std::vector<SqlIndex>& indexes) override {
        // An index name is unique in the whole schema, not per table, so the DROP also clears an
        // index of that name which an earlier load left on another table.
        for (const SqlIndex& x : indexes) {
            std::string cols;
            for (const auto& c : x.columns)
                cols += (cols.empty() ? "" : ", ") + sql_ident(c);
            std::fprintf(out_->file(), "DROP INDEX IF EXISTS %s;\nCREATE INDEX %s ON %s (%s);\n",
                         sql_ident(x.name).c_str(), sql_ident(x.name).c_str(), table_.c_str(),
                         cols.c_str());
        }
        return true;
    }
    bool finish(bool ok) override {
        // COMMIT goes out only after success. On standard output a failed export thus leaves a
        // script with its transaction open, which the loading program does not commit.
        if (ok && begun_) std::fputs("COMMIT;\n", out_->file());
        return ok;
    }

  private:
    TextOut* out_;
    std::string table_, line_;
    bool begun_ = false;
};

// The SQLite library, loaded when a SQLite database is written: the other
// commands do without it, and without the memory it takes.
struct SqliteLib {
// The list drives two expansions: one declares a pointer member for each call, typed from
// sqlite3.h, the other looks it up in load. A call used through sq must be added here.
#define DBUTIL_SQLITE_CALLS(X)                                                                     \
    X(sqlite3_bind_double)                                                                         \
    X(sqlite3_bind_int)                                                                            \
    X(sqlite3_bind_int64)                                                                          \
    X(sqlite3_bind_null)                                                                           \
    X(sqlite3_bind_text)                                                                           \
    X(sqlite3_busy_timeout)                                                                        \
    X(sqlite3_close)                                                                               \
    X(sqlite3_errmsg)                                                                              \
    X(sqlite3_exec)                                                                                \
    X(sqlite3_finalize)                                                                            \
    X(sqlite3_free)                                                                                \
    X(sqlite3_open_v2)                                                                             \
    X(sqlite3_prepare_v2)                                                                          \
    X(sqlite3_reset)                                                                               \
    X(sqlite3_step)
#define DBUTIL_SQLITE_POINTER(name) decltype(&::name) name = nullptr;
    DBUTIL_SQLITE_CALLS(DBUTIL_SQLITE_POINTER)
    // False, said, when the library or one of its calls is missing.
    bool load() {
        // The handle is not kept, because the library must stay loaded as long as the pointers are
        // in use.
        void* h = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        bool ok = h != nullptr;
// Once a lookup fails, ok stops the later ones, so dlerror below still tells of the first failure.
#define DBUTIL_SQLITE_LOAD(name)                                                                   \
    if (ok) ok = (name = reinterpret_cast<decltype(&::name)>(::dlsym(h, #name))) != nullptr;
        DBUTIL_SQLITE_CALLS(DBUTIL_SQLITE_LOAD)
        if (!ok) {
            const char* why = ::dlerror();
            std::fprintf(stderr, "dbutil: the SQLite library cannot be loaded: %s\n",
                         why ? why : "libsqlite3.so.0");
        }
        return ok;
    }
};
// Its pointers are null until load succeeds, so SqliteSink::open loads it before anything else.
// The sink's other uses are guarded by db_ and ins_, which stay null if loading failed.
SqliteLib sq;

class SqliteSink : public Sink {
  public:
    explicit SqliteSink(std::string path) : path_(std::move(path)) {}
    ~SqliteSink() override {
        // The statement has to be finalized first: sqlite3_close refuses to close a database that
        // still has one.
        if (ins_) sq.sqlite3_finalize(ins_);
        if (db_) sq.sqlite3_close(db_);
    }
    bool open() {
        if (!sq.load()) return false;
        if (sq.sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               nullptr) != SQLITE_OK)
            return fail();
        // Set before BEGIN IMMEDIATE, which asks for the write lock at once: another writer is
        // waited for up to 10 seconds, and a locked database is found here, not after the rows
        // have been read.
        sq.sqlite3_busy_timeout(db_, 10000);
        // The indexes are built with helper threads for the sorting (a
        // larger page cache, tried too, makes it slower).
        return exec("PRAGMA threads = 4") && exec("BEGIN IMMEDIATE");
    }
    bool begin_table(const RecordSource& src, const std::vector<Column>& cols) override {
        table_ = sql_ident(sql_table_name(src.file));
        std::string create = "CREATE TABLE " + table_ + " (";
        std::string ins = "INSERT INTO " + table_ + " VALUES (";
        for (size_t i = 0; i < cols.size(); ++i) {
            create += (i ? ", " : "") + sql_ident(cols[i].name) + " " +
                      (cols[i].field < 0 ? "INTEGER" : sqlite_type(cols[i].fd));
            ins += i ? ",?" : "?";
        }
        // Dropping the table takes its old indexes with it. This is part of the transaction, so a
        // later failure brings the old table back.
        if (!exec("DROP TABLE IF EXISTS " + table_) || !exec(create + ")")) return false;
        if (ins_) sq.sqlite3_finalize(ins_);
        ins_ = nullptr;
        // Prepared after CREATE TABLE because SQLite checks the table and the number of values
        // while preparing. One statement serves all rows of the table.
        if (sq.sqlite3_prepare_v2(db_, (ins + ")").c_str(), -1, &ins_, nullptr) != SQLITE_OK)
            return fail();
        return true;
    }
    bool row(const std::vector<Cell>& cells) override {
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell& c = cells[i];
            // SQLite numbers parameters from 1. Every cell binds its parameter in every row, which
            // matters because sqlite3_reset keeps the old bindings.
            int k = int(i) + 1;
            switch (c.kind) {
            case Cell::Null:
                sq.sqlite3_bind_null(ins_, k);
                break;
            case Cell::Bool:
                sq.sqlite3_bind_int(ins_, k, c.number ? 1 : 0);
                break;
            case Cell::Number:
                if (c.integer)
                    sq.sqlite3_bind_int64(ins_, k, (sqlite3_int64)c.number);
                else
                    sq.sqlite3_bind_double(ins_, k, c.number);
                break;
            case Cell::Date:
                // SQLITE_STATIC makes SQLite read the bytes in place, so the string must live
                // until the step below; a temporary would be gone by then. Each column has its own
                // slot because a row may hold several dates.
                iso_[i] = iso_date(c.text);
                sq.sqlite3_bind_text(ins_, k, iso_[i].data(), int(iso_[i].size()), SQLITE_STATIC);
                break;
            default:
                sq.sqlite3_bind_text(ins_, k, c.text.data(), int(c.text.size()), SQLITE_STATIC);
            }
        }
        int rc = sq.sqlite3_step(ins_);
        // Reset makes the statement ready for the next row, after a failed step too; rc was saved
        // before it.
        sq.sqlite3_reset(ins_);
        return rc == SQLITE_DONE || fail();
    }
    bool end_table(const std::vector<SqlIndex>& indexes) override {
        // Building an index after the rows lets SQLite sort the keys once instead of updating the
        // index at each insert.
        for (const SqlIndex& x : indexes) {
            std::string cols;
            for (const auto& c : x.columns)
                cols += (cols.empty() ? "" : ", ") + sql_ident(c);
            if (!exec("DROP INDEX IF EXISTS " + sql_ident(x.name)) ||
                !exec("CREATE INDEX " + sql_ident(x.name) + " ON " + table_ + " (" + cols + ")"))
                return false;
        }
        return true;
    }
    bool finish(bool ok) override {
        if (ins_) sq.sqlite3_finalize(ins_);
        ins_ = nullptr;
        if (!db_) return false;
        // A COMMIT can fail too, on a full disk for instance; ok then turns false and the
        // transaction is rolled back. The result of ROLLBACK is ignored, since there may be no
        // transaction when open itself failed.
        if (ok) ok = exec("COMMIT");
        if (!ok) sq.sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return ok;
    }
    // Makes one date slot per column. It must be called before the first row, as row indexes iso_
    // without a check.
    void cells(size_t n) { iso_.resize(n); }

  private:
    static std::string sqlite_type(const Field& f) {
        switch (f.type) {
        case 'N':
            return f.dec > 0 ? "REAL" : "INTEGER";
        case 'F':
        case 'B':
        case 'Y':
            return "REAL";
        case 'I':
        case 'L':
            return "INTEGER";
        default:
            return "TEXT";
        }
    }
    bool exec(const std::string& sql) {
        char* err = nullptr;
        if (sq.sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
        progress_wipe();
        std::fprintf(stderr, "dbutil: %s: %s\n", path_.c_str(), err ? err : "SQLite failed");
        // The message was allocated by SQLite and has to go back through its own free function,
        // which accepts null.
        sq.sqlite3_free(err);
        return false;
    }
    bool fail() {
        progress_wipe();
        std::fprintf(stderr, "dbutil: %s: %s\n", path_.c_str(),
                     db_ ? sq.sqlite3_errmsg(db_) : "cannot open the database");
        return false;
    }
    std::string path_, table_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* ins_ = nullptr;
    std::vector<std::string> iso_;
};

// ---------------------------------------------------------------- indexes

// The columns an index key maps onto, in order: each part of the key
// joined by "+" is a field, STR(field, ...) of an N field or DTOS(field)
// of a D field. False when some part is anything else.
bool key_columns(const std::string& expr, const std::vector<Field>& fields,
                 std::vector<std::string>* out) {
    // The key is first cut at each + outside parentheses: STR(PROJ_NO,4)+REF gives STR(PROJ_NO,4)
    // and REF. A + inside parentheses stays in its part, whose argument then matches no field, so
    // the key is refused.
    std::vector<std::string> parts;
    int depth = 0;
    std::string cur;
    for (char c : expr) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == '+' && depth == 0) {
            parts.push_back(trim(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    parts.push_back(trim(cur));
    for (std::string p : parts) {
        p = upper(p);
        std::string name = p;
        char want = 0;
        size_t open = p.find('(');
        if (open != std::string::npos) {
            std::string fn = trim(p.substr(0, open));
            if (p.back() != ')') return false;
            // Drops the function name and both parentheses: in STR(PROJ_NO,4), 14 characters with
            // the parenthesis at 3, it takes 14 - 3 - 2 = 9 characters, PROJ_NO,4. The text before
            // the first comma is the field.
            std::string args = p.substr(open + 1, p.size() - open - 2);
            name = trim(args.substr(0, args.find(',')));
            if (fn == "STR")
                want = 'N';
            else if (fn == "DTOS" && args.find(',') == std::string::npos)
                want = 'D';
            else
                return false;
        }
        const Field* found = nullptr;
        for (const Field& f : fields)
            if (f.name == name) found = &f;
        if (!found) return false;
        // A function must suit the type of its field: STR takes N or F, DTOS takes D. want is 0
        // for a bare name, which may be of any type.
        if (want && !(found->type == want || (want == 'N' && found->type == 'F'))) return false;
        // Columns found before a later part fails stay in *out, so the caller must discard it when
        // the result is false.
        out->push_back(lower(name));
    }
    return true;
}

// ---------------------------------------------------------------- the export

struct Exporter {
    // Lasts for the whole run, so its counts add up over all tables.
    const Options& o;
    Sink* sink;
    long replaced = 0, lost = 0;

    bool table(const Group& g);
};

// The name of index file n for messages.
std::string index_file(const std::string& n) {
    return db_file_name(n.c_str(), ".NDX");
}

// Exports one table with its indexes. Fields, indexes and code pages are settled before
// begin_table, so an error in them is found before the sink drops or creates this table. false
// means the failure has been reported and the whole export is to be given up.
bool Exporter::table(const Group& g) {
    std::unique_ptr<RecordSource> src;
    // An assignment, not a comparison: any nonzero version byte selects the dialect reader and
    // also names the program in the messages.
    if (int dialect = dialect_of(g.table)) {
        // Read apart from the engine: no expressions, no .NDX indexes.
        const std::string file = db_file_name(g.table.c_str(), ".DBF");
        if (!o.where.empty()) {
            std::fprintf(stderr, "dbutil: --where works on dBASE III PLUS tables; %s is %s\n",
                         file.c_str(), dialect_name(dialect));
            return false;
        }
        if (!g.indexes.empty()) {
            std::fprintf(stderr, "dbutil: %s is %s, whose indexes are not .NDX files\n",
                         file.c_str(), dialect_name(dialect));
            return false;
        }
        if (!(src = open_dialect(g.table))) return false;
    } else {
        auto e = std::make_unique<EngineSource>();
        if (!e->open(g.table, o.where)) return false;
        src = std::move(e);
    }
    // The columns: all fields, or those --fields names, in its order.
    std::vector<Column> cols;
    if (o.fields.empty()) {
        for (size_t i = 0; i < src->fields.size(); ++i)
            cols.push_back({int(i), src->fields[i].name, src->fields[i]});
    } else {
        for (const std::string& want : o.fields) {
            int found = -1;
            for (size_t i = 0; i < src->fields.size(); ++i)
                if (src->fields[i].name == want) found = int(i);
            if (found < 0) {
                std::string all;
                for (const Field& f : src->fields)
                    all += (all.empty() ? "" : ", ") + f.name;
                std::fprintf(stderr, "dbutil: %s has no field named %s (its fields: %s)\n",
                             src->file.c_str(), want.c_str(), all.c_str());
                return false;
            }
            cols.push_back({found, src->fields[size_t(found)].name, src->fields[size_t(found)]});
        }
    }
    // Field -1 marks the column that comes from no field; the sinks and the row loop below test
    // for it.
    if (o.deleted) cols.push_back({-1, "DELETED", Field{"DELETED", 'L', 1, 0}});
    // The indexes whose keys map onto the columns written.
    std::vector<SqlIndex> indexes;
    for (const std::string& n : g.indexes) {
        int x = ndx_open(n.c_str());
        if (x < 0) return false;
        std::string expr = ndx_expr(x);
        ndx_select(-1);
        SqlIndex si{sql_table_name(index_file(n)), {}};
        // Keys are matched against the columns being written, not all the table's fields: with
        // --fields leaving out REF, an index on REF cannot be made and is skipped with a message.
        // The DELETED column is no field and is left out.
        std::vector<Field> written;
        for (const Column& c : cols)
            if (c.field >= 0) written.push_back(c.fd);
        if (!key_columns(expr, written, &si.columns)) {
            std::fprintf(stderr,
                         "dbutil: %s: its key %s is not a list of the columns written; no "
                         "SQL index made for it\n",
                         index_file(n).c_str(), trim(expr).c_str());
            continue;
        }
        // Tables and indexes share one set of names in both SQLite and PostgreSQL, so PROJ.NDX
        // beside PROJ.DBF becomes proj_ndx.
        if (si.name == sql_table_name(src->file)) si.name += "_ndx";
        indexes.push_back(si);
    }
    // The table's code page, and the conversion of its text.
    std::string from = o.table_encoding;
    if (from.empty()) {
        // --table-encoding wins over the header's language driver byte; a driver with no known
        // code page falls back to cp437.
        const char* cp = codepage_of_driver(src->driver);
        from = cp ? cp : "cp437";
    }
    // tc converts the data. shown turns an unconvertible character into UTF-8 for the error
    // message, with replacement on.
    Transcoder tc, shown;
    if (!tc.open(from, o.encoding, o.replace_unmappable) || !shown.open(from, "utf-8", true)) {
        std::fprintf(stderr, "dbutil: cannot convert %s to %s\n", from.c_str(), o.encoding.c_str());
        return false;
    }
    if (!sink->begin_table(*src, cols)) return false;
    if (auto* s = dynamic_cast<SqliteSink*>(sink)) s->cells(cols.size());
    // One set of cells is reused for all records, so each column must have its kind and value set
    // again on every pass.
    std::vector<Cell> cells(cols.size());
    std::string bad;
    int rc;
    while ((rc = src->next()) == 1) {
        if (src->deleted() && !o.deleted) continue;
        for (size_t i = 0; i < cols.size(); ++i) {
            Cell& c = cells[i];
            if (cols[i].field < 0) {
                // CSV marks a deleted record with *, as import reads it.
                if (o.format == Format::Csv) {
                    // Going through Text keeps the mark independent of the T and F that the CSV
                    // sink writes for logicals.
                    c.kind = Cell::Text;
                    c.text = src->deleted() ? "*" : "";
                } else {
                    c.kind = Cell::Bool;
                    c.number = src->deleted() ? 1 : 0;
                }
                continue;
            }
            if (!src->cell(cols[i].field, &c)) return false;
            if (c.kind == Cell::Lost) {
                // A value the field cannot give (stars in a number, a date
                // that is none): kept as text in CSV, null elsewhere.
                if (o.format == Format::Csv) {
                    // The cell is now Text and carries on below, where it is converted like other
                    // text.
                    c.kind = Cell::Text;
                } else {
                    progress_wipe();
                    std::fprintf(stderr,
                                 "dbutil: %s record %ld: %s: \"%s\" is no %s; written as null\n",
                                 src->file.c_str(), src->recno(), cols[i].name.c_str(),
                                 c.text.c_str(), cols[i].fd.type == 'D' ? "date" : "number");
                    ++lost;
                    c.kind = Cell::Null;
                    continue;
                }
            }
            // Numbers, dates, timestamps and logicals consist of ASCII characters and need no
            // conversion.
            if (c.kind != Cell::Text) continue;
            std::string t;
            if (!tc.run(c.text, &t, &bad)) {
                std::string ch;
                shown.run(bad, &ch, &bad);
                progress_wipe();
                std::fprintf(stderr,
                             "dbutil: %s record %ld: %s: \"%s\" has no %s character; nothing "
                             "written (--replace-unmappable writes ? for it)\n",
                             src->file.c_str(), src->recno(), cols[i].name.c_str(), ch.c_str(),
                             o.encoding.c_str());
                return false;
            }
            c.text.swap(t);
        }
        if (!sink->row(cells)) return false;
    }
    // The loop ends on 0 as well as on -1; after a read failure the indexes are not made and the
    // caller drops the output.
    if (rc < 0) return false;
    // Added when a table is complete, so replacements in a table that failed are not counted.
    replaced += tc.replaced();
    return sink->end_table(indexes);
}

} // namespace

// Sets the lock mode before the open, as EngineSource::open does, and returns db_open's handle,
// negative on failure.
int open_for_reading(const char* table) {
    db_lock_mode(2);
    return db_open(table);
}

// Returns 0 when everything was written, 1 on a failure and 2 on a usage error.
int cmd_export(int argc, char** argv) {
    Options o;
    if (int r = parse_options(argc, argv, &o)) return r;
    std::vector<Group> groups;
    if (!group_names(o, &groups)) return 1;
    // Declared before sink, so it is destroyed after it: the text sinks hold a pointer to it.
    TextOut text;
    std::unique_ptr<Sink> sink;
    if (o.format == Format::Sqlite) {
        auto s = std::make_unique<SqliteSink>(o.output);
        if (!s->open()) {
            // Rolls back whatever open had begun; the sink's destructor then closes the database.
            s->finish(false);
            return 1;
        }
        sink = std::move(s);
    } else {
        if (!text.open(o.output)) return 1;
        if (o.format == Format::Csv)
            sink = std::make_unique<CsvSink>(o, &text);
        else if (o.format == Format::Json)
            sink = std::make_unique<JsonSink>(&text);
        else
            sink = std::make_unique<SqlSink>(&text);
    }
    Exporter ex{o, sink.get()};
    bool ok = true;
    for (const Group& g : groups) {
        ok = ex.table(g);
        // One failed table ends the run, since all of them share one output that is kept or
        // dropped as a whole.
        if (!ok) break;
    }
    // finish must come before close: the SQL sink still writes COMMIT to the file, which close
    // then flushes and renames. Each takes the result so far and may turn it to false.
    ok = sink->finish(ok);
    ok = text.close(ok);
    db_close_all();
    progress_end();
    if (ex.replaced > 0)
        std::fprintf(stderr, "dbutil: %ld character%s with no %s character written as ?\n",
                     ex.replaced, ex.replaced == 1 ? "" : "s", o.encoding.c_str());
    return ok ? 0 : 1;
}
