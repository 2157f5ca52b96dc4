// dbutil: the command-line database utility. Each command works on tables
// and indexes named as the programs name them (".DBF"/".NDX" added, found in
// the current directory or the path given, without regard to case):
//
//   create  TABLE SCHEMA          a new empty table from a schema text
//   index   TABLE INDEX EXPR      a new index from a key expression
//   check   TABLE [INDEX...]      validate a table and its indexes
//   export  TABLE [INDEX...]...   the records as CSV, JSON Lines, a SQL
//                                 script or into a SQLite database (export.cpp)
//   import  TABLE CSV [INDEX...]  append CSV rows (all or none), keeping
//                                 indexes current; --replace in place of all
//   reindex TABLE INDEX...        rebuild indexes
//   pack    TABLE [INDEX...]      drop deleted records, rebuild indexes
//   info    TABLE                 the table's fields, count and date
//   repair  TABLE                 fit a record count the file cannot hold
//   codepage TABLE [CODEPAGE]     show or set the code page the header names
//
// Exit status: 0 done (check: sound), 1 problems found or failed, 2 usage.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands.h"
#include "csv.h"
#include "dialects.h"
#include "import_options.h"
#include "progress.h"
#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/usage.h"

namespace {

int print_error(int number, const char* const* lines, int count) {
    progress_wipe();
    std::fprintf(stderr, "dbutil: %s\n", db_error_line(number, lines, count).c_str());
    return 0;
}

// Notices (indexes rebuilt because another program changed their table)
// on standard error, as the errors are.
int print_notice(const char* const* lines, int count) {
    progress_wipe();
    std::fprintf(stderr, "dbutil:");
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, " %s", lines[i] ? lines[i] : "");
    std::fprintf(stderr, "\n");
    return 0;
}

#ifndef DBUTIL_VERSION
#define DBUTIL_VERSION "1.0.0"
#endif

const char* kVersion = "dbutil (Costrel) " DBUTIL_VERSION "\n";

const char* kUsage =
    "usage: dbutil COMMAND ARGUMENTS  (dbutil COMMAND --help for one command)\n"
    "commands: create, index, check, export, import, reindex, pack, info, repair, codepage\n";

// What dbutil --help prints.
const char* kAbout =
    "dbutil: the database utility of jobcost and timecost. It creates, checks,\n"
    "exports, imports, reindexes, packs and repairs dBASE III PLUS tables (.DBF,\n"
    "with their memo files .DBT) and indexes (.NDX); it exports to CSV, JSON,\n"
    "SQL and SQLite, and reads FoxPro, Visual FoxPro and dBASE IV tables too.\n"
    "It works on the tables and indexes in the current folder, named without\n"
    ".DBF or .NDX, in any case.\n"
    "\n"
    "usage: dbutil COMMAND ARGUMENTS   dbutil COMMAND --help   dbutil --version\n"
    "  create  TABLE SCHEMA [--force]       a new empty table from a schema text\n"
    "  index   TABLE INDEX EXPR [--unique]  a new index from a key expression\n"
    "  check   TABLE [INDEX...]             validate a table and its indexes\n"
    "  export  TABLE... [--format csv|json|sql|sqlite] [-o FILE] [--fields A,B]\n"
    "          [--where EXPR] [--deleted]   the records as CSV, JSON Lines, a SQL\n"
    "                                       script or into a SQLite database\n"
    "  import  TABLE CSV [INDEX...] [--replace]  add CSV rows (all or none)\n"
    "  reindex TABLE INDEX...               rebuild indexes\n"
    "  pack    TABLE [INDEX...]             drop deleted records, rebuild indexes\n"
    "  info    TABLE [INDEX...] | INDEX     fields, counts, code page; an index's key\n"
    "  repair  TABLE                        fit a record count the file cannot hold\n"
    "  codepage TABLE [CODEPAGE]            show or set the code page a table names\n"
    "\n";
const char* kAboutEnd =
    "\n"
    "Exit status: 0 done (check: sound), 1 problems found or failed, 2 usage.\n";

// The folders of the spare and example sets that belong to this dbutil
// (installed beside it, or the build tree's), as the programs' --help names them.
std::string data_set_folders() {
    const std::string spare_jobcost = plat_data_set_folder("spare", "jobcost");
    return "Spare (empty) tables:  " + spare_jobcost + "\n" + "                       " +
           plat_data_set_folder("spare", "timecost") + "\n" +
           "Example tables:        " + plat_data_set_folder("example", "jobcost") + "\n" +
           "                       " + plat_data_set_folder("example", "timecost") + "\n" +
           "To start a new folder: cp " + plat_shell_word(spare_jobcost) + "* .\n";
}

struct Help {
    const char* cmd;
    const char* text;
};

const Help kHelp[] = {
    {"create", "usage: dbutil create TABLE SCHEMA [--force]\n"
               "Creates an empty dBASE III PLUS table. An existing table of that name is\n"
               "only replaced with --force (its records are then lost), and not while\n"
               "another program has it open.\n"
               "SCHEMA is a text file (or - for standard input) with one field a line:\n"
               "  NAME TYPE [WIDTH [DECIMALS]]\n"
               "TYPE is C (text), N (number), D (date), L (logical) or M (memo, its\n"
               "texts in a .DBT file of the same name); D, L and M take their fixed\n"
               "widths. Blank lines and lines starting with # are skipped.\n"
               "Example:  REF C 6   /   PROJ_NO N 4 0   /   DATE D   /   NOTES M\n"},
    {"index", "usage: dbutil index TABLE INDEX EXPRESSION [--unique]\n"
              "Creates (or overwrites) INDEX.NDX for TABLE, keyed on the dBASE\n"
              "expression, e.g. 'STR(PROJ_NO,4)+STR(COST_NO,4)+REF', and builds it.\n"
              "With --unique only the first record of each key is entered.\n"},
    {"check", "usage: dbutil check TABLE [INDEX...]\n"
              "Validates the table (header against the file size, field descriptors,\n"
              "field contents, memo fields naming blocks inside the memo file .DBT)\n"
              "and each index (block numbers in range, no cycles, keys in order, every\n"
              "record present exactly once with the key its expression gives). Prints\n"
              "what is wrong and exits 1; prints \"ok\" and exits 0 when all is\n"
              "sound. Remarks that do not make the files unsound are printed as notes.\n"
              "It only reads, and waits while another program is writing the table: an\n"
              "index out of date (left out of a pack, or built before another program\n"
              "changed the table) is named as such, and a write or pack that a killed\n"
              "program left half done is noted; the next program to open the table\n"
              "mends them, and dbutil reindex rebuilds an index out of date.\n"},
    {"export", kExportHelp},
    {"codepage", kCodepageHelp},
    {"import", "usage: dbutil import TABLE CSVFILE [INDEX...] [--replace] [options]\n"
               "Appends the rows of CSVFILE (- for standard input) to TABLE, keeping\n"
               "the named indexes up to date. The first row names the fields (any\n"
               "order, any case, or as LibreOffice writes them: NAME,C,20; fields not\n"
               "named are left blank; a DELETED column marks rows with *).\n"
               "Numbers are stored at the field's width and decimals; dates as\n"
               "CCYYMMDD or CCYY-MM-DD; logicals T, Y, TRUE, yes, 1 (true), F, N,\n"
               "FALSE, no, 0 (false) in any case, blank or ? (unknown); memo text goes\n"
               "to the memo file .DBT.\n"
               "Every row is checked first: when one does not fit, its line and field\n"
               "are shown and nothing is added. --replace puts the file's rows in\n"
               "place of the table's (its fields and indexes stay), so they are all it\n"
               "holds; it needs the table alone and changes nothing while another\n"
               "program has it open.\n"
               "All or nothing: until every row is in place (and its indexes rebuilt)\n"
               "the table keeps its old rows, whether dbutil is stopped, killed or\n"
               "fails (a full disk, memory); one that fails leaves the table, its memo\n"
               "file and its indexes as they were.\n"
               "  --delimiter D     , ; or tab between the fields (found from the header\n"
               "                    line when not given)\n"
               "  --date-order dmy|mdy  also read dates as DD/MM/YYYY or MM/DD/YYYY\n"
               "  --encoding CP     the file's code page (utf-8 by default): cp437, cp850,\n"
               "                    cp852, cp866, cp1250, cp1251, cp1252, iso-8859-1, utf-8\n"
               "  --table-encoding CP  the table's code page, when its header's byte 29\n"
               "                    does not name it (cp437 then)\n"
               "  --replace-unmappable  a character the table's code page cannot hold is\n"
               "                    stored as ? (counted) instead of refusing the file\n"},
    {"reindex", "usage: dbutil reindex TABLE INDEX...\n"
                "Rebuilds each index from the table, with its stored key expression,\n"
                "whatever its tree holds (a file cut short, a root out of range...).\n"
                "An index that cannot be rebuilt (no readable key expression) does not\n"
                "stop the others; each is named at the end, and the exit status is 1.\n"},
    {"pack", "usage: dbutil pack TABLE [INDEX...]\n"
             "Removes the records marked deleted, shortens the file and rebuilds the\n"
             "named indexes. Indexes not named are marked out of date and are rebuilt\n"
             "when a program next opens them. The records kept keep their memo texts.\n"
             "Refused, with nothing changed, while another program has the table\n"
             "open. A pack cut short is finished when the table is next opened.\n"},
    {"info", "usage: dbutil info TABLE [INDEX...]   or   dbutil info INDEX [TABLE]\n"
             "Prints the table's record count, last update date, code page, deleted\n"
             "records, memo file, pack generation and fields, and whether each index\n"
             "named is in step with it or out of date. For an index: its key\n"
             "expression, key type and length, unique flag, number of keys and depth,\n"
             "and whether it matches its table (the one named, or the one table\n"
             "beside it that has the fields its key names). Only reads the files.\n"},
    {"repair", "usage: dbutil repair TABLE\n"
               "When the header counts more records than the file holds (a file cut\n"
               "short), sets the count to the whole records there, drops a partial\n"
               "last record and ends the file with 0x1A. Nothing else is changed;\n"
               "reindex the table's indexes afterwards. A sound table is left alone.\n"
               "Refused, with nothing changed, while another program has it open.\n"},
};

bool wants_help(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
    return false;
}

int usage(const char* cmd) {
    for (const auto& h : kHelp)
        if (!std::strcmp(h.cmd, cmd)) {
            std::fputs(h.text, stderr);
            return 2;
        }
    std::fputs(kUsage, stderr);
    return 2;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Opens a table for changing it: locked whole, after saying so when another
// program holds it.
int open_locked(const char* table) {
    int mode = db_lock_mode(2);
    int h = db_open(table);
    db_lock_mode(mode);
    if (h < 0) return -1;
    if (db_lock(-1, 0) == -2) {
        std::fprintf(stderr, "dbutil: %s is in use by another program; waiting for it...\n",
                     db_name());
        if (db_lock(-1, 1) != 0) return -1;
    }
    return h;
}

// Opens a table only to read it: no locks, so a table another program holds
// can still be read.
int open_reading(const char* table) {
    db_lock_mode(2);
    return db_open(table);
}

int open_with(const char* table, const std::vector<std::string>& indexes) {
    int h = open_locked(table);
    if (h < 0) return -1;
    for (const auto& i : indexes)
        if (ndx_open(i.c_str()) < 0) return -1;
    return h;
}

// Names on standard error the indexes that agreed with the table before a
// change (in_step, from db_indexes_in_step) and that the change did not keep
// up to date (not among those named): they are out of date now, and are
// rebuilt when a program next opens them.
void say_left_behind(const char* table, const std::vector<std::string>& in_step,
                     const std::vector<std::string>& named) {
    std::string left, bare;
    for (const std::string& n : in_step) {
        bool kept = false;
        for (const std::string& k : named)
            kept = kept || ::strcasecmp(db_file_name(k.c_str(), ".NDX").c_str(), n.c_str()) == 0;
        if (kept) continue;
        left += " " + n;
        bare += " " + n.substr(0, n.size() - 4);
    }
    if (left.empty()) return;
    progress_wipe();
    std::fprintf(stderr,
                 "dbutil: out of date now, as they were not named:%s (rebuilt when a program "
                 "next opens them, or by dbutil reindex %s%s)\n",
                 left.c_str(), table, bare.c_str());
}

// Says that a command that needs the table alone changed nothing.
void say_in_use(const std::string& table) {
    std::fprintf(stderr, "dbutil: %s is in use by another program; nothing changed\n",
                 table.c_str());
}

// Opens a table for work that needs it alone (pack, replacing its records):
// the table is taken exclusively, or, when another program has it open,
// that is said and -1 returned with nothing changed. Then the indexes are
// opened. Returns the table's handle or -1.
int open_exclusive(const char* table, const std::vector<std::string>& indexes) {
    int mode = db_lock_mode(2);
    int h = db_open(table);
    db_lock_mode(mode);
    if (h < 0) return -1;
    int r = db_lock_exclusive();
    if (r == -2) say_in_use(db_name());
    if (r != 0) return -1;
    for (const auto& i : indexes)
        if (ndx_open(i.c_str()) < 0) return -1;
    return h;
}

// Says why a table file could not be taken alone (db_file_in_use's and
// db_repair's -1 and -2); 1.
int say_not_alone(const std::string& name, int r) {
    if (r == -2)
        say_in_use(name);
    else
        std::fprintf(stderr, "dbutil: cannot open %s\n", name.c_str());
    return 1;
}

std::string read_all(const char* path, bool* ok) {
    std::FILE* f = std::strcmp(path, "-") ? std::fopen(path, "rb") : stdin;
    *ok = f != nullptr;
    std::string s;
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    if (f != stdin) std::fclose(f);
    return s;
}

int cmd_create(int argc, char** argv) {
    bool force = false;
    std::vector<char*> a;
    for (int i = 0; i < argc; ++i) {
        if (i >= 2 && !std::strcmp(argv[i], "--force"))
            force = true;
        else
            a.push_back(argv[i]);
    }
    argc = int(a.size());
    argv = a.data();
    if (argc != 4) return usage("create");
    {
        // A table holds the user's records: never replaced by accident.
        std::string name = db_file_name(argv[2], ".DBF");
        std::string path = db_file_path(argv[2], ".DBF");
        if (!force && !path.empty()) {
            std::fprintf(stderr,
                         "dbutil: %s exists; give --force to replace it (its records are lost)\n",
                         name.c_str());
            return 1;
        }
        // Refused at once when another program has the table open (the
        // engine takes it alone again as it replaces it).
        if (int r = db_file_in_use(argv[2]); r != 0) return say_not_alone(name, r);
    }
    bool ok;
    std::string text = read_all(argv[3], &ok);
    if (!ok) {
        std::fprintf(stderr, "dbutil: cannot read %s\n", argv[3]);
        return 1;
    }
    std::vector<FieldSpec> fields;
    std::istringstream in(text);
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        FieldSpec f;
        std::string type, extra;
        ls >> f.name >> type;
        if (type.size() != 1) {
            std::fprintf(stderr, "dbutil: %s line %d: expected NAME TYPE [WIDTH [DECIMALS]]\n",
                         argv[3], lineno);
            return 1;
        }
        f.type = char(std::toupper((unsigned char)type[0]));
        f.len = f.type == 'D' ? 8 : f.type == 'L' ? 1 : f.type == 'M' ? 10 : 0;
        if (!(ls >> f.len) && (f.type == 'C' || f.type == 'N')) {
            std::fprintf(stderr, "dbutil: %s line %d: field %s needs a width\n", argv[3], lineno,
                         f.name.c_str());
            return 1;
        }
        ls.clear();
        ls >> f.dec;
        ls.clear();
        if (ls >> extra) {
            std::fprintf(stderr, "dbutil: %s line %d: unexpected \"%s\"\n", argv[3], lineno,
                         extra.c_str());
            return 1;
        }
        fields.push_back(f);
    }
    int h = db_create(argv[2], fields);
    if (h < 0) return 1;
    db_close_all();
    return 0;
}

int cmd_index(int argc, char** argv) {
    bool unique = false;
    std::vector<const char*> a;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--unique"))
            unique = true;
        else
            a.push_back(argv[i]);
    }
    if (a.size() != 3) return usage("index");
    if (open_locked(a[0]) < 0) return 1;
    int h = ndx_create(a[1], a[2], unique);
    db_close_all();
    return h < 0 ? 1 : 0;
}

int cmd_check(int argc, char** argv) {
    if (argc < 3) return usage("check");
    std::vector<std::string> idx(argv + 3, argv + argc);
    std::vector<std::string> problems, notes;
    int r;
    if (int dialect = dialect_of(argv[2])) {
        if (!idx.empty()) {
            std::fprintf(stderr, "dbutil: %s is %s, whose indexes are not .NDX files\n",
                         db_file_name(argv[2], ".DBF").c_str(), dialect_name(dialect));
            return 1;
        }
        r = dialect_check(argv[2], &problems);
    } else {
        r = db_check(argv[2], idx, &problems, &notes);
    }
    progress_end();
    for (const auto& n : notes)
        std::printf("note: %s\n", n.c_str());
    for (const auto& p : problems)
        std::printf("%s\n", p.c_str());
    if (r == 0) std::printf("ok\n");
    return r == 0 ? 0 : 1;
}

// True for "" and for CCYYMMDD digits naming a real day (00000000 is the
// blank date): the dates STOD accepts.
bool is_dtos_date(const std::string& t) {
    if (t.empty()) return true;
    if (t.size() != 8 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    return db_date_valid(t.c_str()) == 1;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text without the blanks and line ends around it, as trim.
std::string_view trim_view(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// What a field's bytes hold that asks for more than taking them as they
// are: a NUL, or bytes past ASCII.
struct Bytes {
    bool nul = false, ascii = true;
};
Bytes bytes_of(std::string_view s) {
    unsigned char any = 0;
    bool nul = false;
    for (unsigned char c : s) {
        any |= c;
        nul |= c == 0;
    }
    return {nul, any < 0x80};
}

// The rows of a CSV file as record images. Each row is checked field by
// field and laid out in an image of its own, starting from the blank
// record; nothing touches the engine's record buffer, so rows may be
// converted on several threads, each with an Importer of its own. Every
// refusal names the line and the column (by number and by the header's
// name) in `message`, for the caller to say.
struct Importer {
    const char* file = nullptr; // as named on the command line
    std::vector<FieldRef> cols; // FieldRef{-2, -2}: the DELETED column
    std::vector<FieldSpot> spots; // where each column's field lies in an image
    std::vector<int> types, lens, decs; // each column's field type, width, decimals
    std::vector<std::string> names;     // each column's field name
    const std::vector<char>* blank = nullptr; // the blank record's image
    Transcoder* tc = nullptr;   // the CSV's text to the table's code page;
                                // null: UTF-8 to code page 437
    char date_order = 0;        // import_date's
    // When set, the memo texts of the row converted last, by column.
    std::vector<std::pair<size_t, std::string>>* memos = nullptr;
    std::string message; // why the row converted last was refused
    std::string text, bad; // room for one field, kept from row to row
    bool put_row(const std::vector<std::string_view>& row, long line, char* image, bool* del);
    bool table_text(std::string_view raw, bool ascii, long line, size_t column,
                    std::string_view* v);
    bool put_field(size_t column, std::string_view v, long line, char* image);
    bool fail(long line, size_t column, const std::string& what) {
        message = "dbutil: " + std::string(file) + " line " + std::to_string(line) + ", column " +
                  std::to_string(column + 1) + " (" +
                  (column < names.size() ? names[column] : std::string()) + "): " + what + "\n";
        return false;
    }
};

// A row with no field holding anything but blanks.
bool all_blank(const std::vector<std::string_view>& row) {
    for (std::string_view v : row)
        for (char c : v)
            if (c != ' ' && c != '\t') return false;
    return true;
}

bool Importer::put_row(const std::vector<std::string_view>& row, long line, char* image,
                       bool* del) {
    if (row.size() != cols.size()) {
        message = "dbutil: " + std::string(file) + " line " + std::to_string(line) + ": " +
                  std::to_string(row.size()) + " fields, the header has " +
                  std::to_string(cols.size()) + "\n";
        return false;
    }
    if (all_blank(row)) {
        message = "dbutil: " + std::string(file) + " line " + std::to_string(line) +
                  ": every field is empty\n";
        return false;
    }
    std::memcpy(image, blank->data(), blank->size());
    if (memos) memos->clear();
    *del = false;
    for (size_t i = 0; i < cols.size(); ++i) {
        const Bytes b = bytes_of(row[i]);
        if (b.nul) return fail(line, i, "a NUL byte");
        if (cols[i].table == -2) {
            const std::string t(trim_view(row[i]));
            if (t != "*" && !t.empty()) return fail(line, i, "\"" + t + "\" is not * or blank");
            *del = t == "*";
            continue;
        }
        std::string_view v;
        if (!table_text(row[i], b.ascii, line, i, &v) || !put_field(i, v, line, image))
            return false;
    }
    return true;
}

// A field's text in the table's code page. Plain ASCII from UTF-8 into code
// page 437 is the same bytes, and is taken as it is.
bool Importer::table_text(std::string_view raw, bool ascii, long line, size_t column,
                          std::string_view* v) {
    if (!tc && ascii) {
        *v = raw;
        return true;
    }
    const std::string in(raw);
    if (tc) {
        if (!tc->run(in, &text, &bad)) {
            std::string shown;
            Transcoder to_utf8;
            if (to_utf8.open(tc->from(), "utf-8", true)) to_utf8.run(bad, &shown, &bad);
            return fail(line, column,
                        "\"" + shown + "\" has no " + tc->to() +
                            " character (--replace-unmappable stores ? for it)");
        }
    } else if (!utf8_to_cp437(in, &text, &bad)) {
        return fail(line, column, bad);
    }
    *v = text;
    return true;
}

// Text laid out in a field of width len as the engine stores text: cut at
// the width, blank-padded.
void put_text(char* to, std::string_view s, int len) {
    const size_t n = std::min(s.size(), size_t(len));
    std::memcpy(to, s.data(), n);
    std::memset(to + n, ' ', size_t(len) - n);
}

// One field's text v (in the table's code page) checked against the
// column's field and laid out in the image.
bool Importer::put_field(size_t column, std::string_view v, long line, char* image) {
    const FieldSpot& spot = spots[column];
    const std::string_view tv = trim_view(v);
    const int type = types[column];
    if (type == 'D') {
        const std::string t(tv);
        std::string d, why;
        if (!import_date(t, date_order, &d, &why) || !is_dtos_date(d))
            return fail(line, column,
                        "\"" + t + "\" is not a date" + (why.empty() ? "" : " (" + why + ")"));
        put_text(image + spot.offset, d, spot.len);
    } else if (type == 'N') {
        // The same rule as every store of a number: the digits at the
        // field's decimals fit its width, at most 15 significant digits.
        if (tv.empty()) return true; // blank, as in the blank record
        // The text as the engine takes it, NUL-ended: on the stack when short.
        char num[64];
        std::string longer;
        const char* text = num;
        if (tv.size() < sizeof num) {
            std::memcpy(num, tv.data(), tv.size());
            num[tv.size()] = '\0';
        } else {
            longer.assign(tv);
            text = longer.c_str();
        }
        const int r = fld_put_number_text_at(spot, decs[column], text, image);
        if (r == 0) return true;
        const std::string t(tv);
        switch (r) {
        case -2:
            return fail(line, column,
                        t + " does not fit in " + std::to_string(lens[column]) + " characters" +
                            (decs[column] > 0 ? " at " + std::to_string(decs[column]) + " decimals"
                                              : std::string()));
        case -3:
            return fail(line, column, t + " needs more than 15 significant digits");
        default:
            return fail(line, column, "\"" + t + "\" is not a number");
        }
    } else if (type == 'L') {
        const std::string t(tv);
        const char l = import_logical(t);
        if (!l)
            return fail(line, column,
                        "\"" + t + "\" is not T, F, Y, N, TRUE, FALSE, yes, no, 1, 0 or ?");
        put_text(image + spot.offset, std::string_view(&l, 1), spot.len);
    } else if (type == 'M') {
        // Memo text is kept as given, line breaks and blanks included.
        if (v.size() > 32767)
            return fail(line, column, "text longer than 32767 bytes, a memo's limit");
        if (v.find('\x1a') != std::string_view::npos)
            return fail(line, column, "text holds the character that ends a memo (\xe2\x86\x92)");
        if (memos) memos->emplace_back(column, std::string(v));
    } else {
        if (int(v.size()) > lens[column] && int(tv.size()) > lens[column])
            return fail(line, column,
                        "text longer than " + std::to_string(lens[column]) + " characters");
        // Leading blanks are kept; trailing ones are padding anyway.
        const size_t e = v.find_last_not_of(' ');
        put_text(image + spot.offset, v.substr(0, e == std::string_view::npos ? 0 : e + 1),
                 spot.len);
    }
    return true;
}

// Rows read from the CSV file, gathered for conversion on another thread:
// their fields' bytes one after another, where each field and each row
// ends, and each row's line. Once converted, the record images of the
// rows taken (the deletion flag '*' from the DELETED column) and, when a
// row was refused, why (the rows before it taken).
struct RowBatch {
    std::vector<char> bytes;
    std::vector<uint32_t> field_end; // in bytes
    std::vector<uint32_t> row_end;   // in field_end
    std::vector<long> lines;
    std::vector<char> entries;
    std::string message;
    bool out_of_memory = false;
    bool done = false;
    size_t rows() const { return lines.size(); }
    // A batch holds far fewer than 4 GB: a row is at most the fields of
    // the table and DELETED, each bounded by the reader.
    void add(const std::vector<std::string_view>& row, long line) {
        size_t at = bytes.size(), n = at;
        for (std::string_view v : row)
            n += v.size();
        bytes.resize(n);
        for (std::string_view v : row) {
            if (!v.empty()) std::memcpy(bytes.data() + at, v.data(), v.size());
            at += v.size();
            field_end.push_back(uint32_t(at));
        }
        row_end.push_back(uint32_t(field_end.size()));
        lines.push_back(line);
    }
    void clear() {
        bytes.clear();
        field_end.clear();
        row_end.clear();
        lines.clear();
        entries.clear();
        message.clear();
        out_of_memory = done = false;
    }
    // Every row converted by imp into a record image of `size` bytes, up to
    // the first refused.
    void convert(Importer& imp, size_t size) {
        std::vector<std::string_view> row;
        size_t field = 0, at = 0;
        try {
            entries.resize(rows() * size);
            for (size_t r = 0; r < rows(); ++r) {
                row.clear();
                for (; field < row_end[r]; ++field) {
                    row.emplace_back(bytes.data() + at, field_end[field] - at);
                    at = field_end[field];
                }
                bool del = false;
                char* rec = entries.data() + r * size;
                if (!imp.put_row(row, lines[r], rec, &del)) {
                    message = imp.message;
                    entries.resize(r * size);
                    return;
                }
                rec[0] = del ? '*' : ' ';
            }
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
            entries.clear();
        }
    }
};

// The threads an import converts rows on besides the one reading them:
// COSTREL_THREADS less one when set (1: none, every row converted where it
// is read), else the processors less one, at most 4 (one reader keeps
// about that many busy).
size_t convert_threads() {
    long n = 0;
    if (const char* e = std::getenv("COSTREL_THREADS")) n = std::atol(e);
    if (n <= 0) n = long(std::thread::hardware_concurrency());
    return size_t(std::clamp(n - 1, 0L, 4L));
}

// Batches of rows converted on worker threads, each with an Importer of
// its own, and handed back in the order they were given. The reader fills
// filling(), submit()s it, and takes the converted batches with
// wait_next() and release(), at most slots() of them given and not yet
// taken; without workers each batch is converted as it is submitted.
class ConvertPool {
  public:
    // imps: one for each worker, or one to convert with when there are none.
    ConvertPool(std::vector<Importer> imps, size_t workers, size_t entry_size)
        : imps_(std::move(imps)), size_(entry_size) {
        workers = std::min(workers, imps_.size());
        slots_.resize(std::max<size_t>(1, 2 * workers));
        try {
            for (size_t w = 0; w < workers; ++w)
                threads_.emplace_back([this, w] { work(imps_[w]); });
        } catch (const std::exception&) {
            // Short of threads: those started do the work.
        }
        if (threads_.empty()) slots_.resize(1);
    }
    ~ConvertPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_cv_.notify_all();
        for (auto& t : threads_)
            t.join();
    }
    ConvertPool(const ConvertPool&) = delete;
    ConvertPool& operator=(const ConvertPool&) = delete;

    RowBatch& filling() { return slots_[submitted_ % slots_.size()]; }
    bool pending() const { return taken_ < submitted_; }
    bool full() const { return submitted_ - taken_ == slots_.size(); }
    void submit() {
        const size_t s = submitted_++ % slots_.size();
        if (threads_.empty()) {
            slots_[s].convert(imps_[0], size_);
            slots_[s].done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(s);
        }
        work_cv_.notify_one();
    }
    RowBatch& wait_next() {
        RowBatch& b = slots_[taken_ % slots_.size()];
        std::unique_lock<std::mutex> lock(mutex_);
        done_cv_.wait(lock, [&] { return b.done; });
        return b;
    }
    void release() { slots_[taken_++ % slots_.size()].clear(); }

  private:
    void work(Importer& imp) {
        for (;;) {
            size_t s;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                s = queue_.front();
                queue_.pop_front();
            }
            slots_[s].convert(imp, size_);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slots_[s].done = true;
            }
            done_cv_.notify_all();
        }
    }
    std::vector<Importer> imps_;
    size_t size_;
    std::vector<RowBatch> slots_;
    size_t submitted_ = 0, taken_ = 0;
    std::mutex mutex_;
    std::condition_variable work_cv_, done_cv_;
    std::deque<size_t> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The checked rows of an import as record images, each with its deletion
// flag: in memory up to a budget, the rest in a temporary file, read back
// in the order they were added.
struct RowImages {
    size_t budget = 0;
    size_t size = 0; // bytes of one record
    std::vector<char> mem;
    std::FILE* spill = nullptr;
    size_t read_at = 0;       // in mem
    std::vector<char> back;   // room for records read back from the file
    ~RowImages() { release(); }
    // n records, one after another.
    bool add(const char* recs, size_t n) {
        const size_t fit = std::min(n, (budget - std::min(budget, mem.size())) / size);
        if (fit > 0) {
            if (mem.size() + fit * size > mem.capacity()) // never past the budget
                mem.reserve(std::min(budget, std::max({mem.capacity() * 2, size * 64,
                                                       mem.size() + fit * size})));
            mem.insert(mem.end(), recs, recs + fit * size);
        }
        if (fit == n) return true;
        if (!spill && !(spill = std::tmpfile())) return false;
        const size_t rest = (n - fit) * size;
        return std::fwrite(recs + fit * size, 1, rest, spill) == rest;
    }
    bool rewind() {
        read_at = 0;
        return !spill || (std::fflush(spill) == 0 && std::fseek(spill, 0, SEEK_SET) == 0);
    }
    // The next records, about a megabyte of them (at most `most`): where
    // they are, and how many (0 when they cannot be read).
    size_t next(size_t most, const char** recs) {
        const size_t per = std::min(most, std::max<size_t>(1, (size_t(1) << 20) / size));
        if (read_at < mem.size()) {
            const size_t n = std::min(per, (mem.size() - read_at) / size);
            *recs = mem.data() + read_at;
            read_at += n * size;
            return n;
        }
        back.resize(per * size);
        const size_t n = spill ? std::fread(back.data(), size, per, spill) : 0;
        *recs = back.data();
        return n;
    }
    // Gives their memory and file back (before the indexes are rebuilt).
    void release() {
        std::vector<char>().swap(mem);
        std::vector<char>().swap(back);
        if (spill) std::fclose(spill);
        spill = nullptr;
    }
};

// The input of an import, read twice: once to check every row, once to
// store them. Standard input and pipes are copied to a temporary file, so
// the file returned is never stdin itself and is always closed.
std::FILE* open_rereadable(const char* path) {
    std::FILE* in = std::strcmp(path, "-") ? std::fopen(path, "rb") : stdin;
    if (!in) return nullptr;
    if (in != stdin && std::fseek(in, 0, SEEK_SET) == 0) return in;
    std::FILE* tmp = std::tmpfile();
    if (tmp) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            if (std::fwrite(buf, 1, n, tmp) != n) {
                std::fclose(tmp);
                tmp = nullptr;
                break;
            }
        if (tmp && (std::ferror(in) || std::fseek(tmp, 0, SEEK_SET) != 0)) {
            std::fclose(tmp);
            tmp = nullptr;
        }
    }
    if (in != stdin) std::fclose(in);
    return tmp;
}

// The table an import works on, for the report of memory that ran out.
const char* g_import_table = nullptr;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// One import, as its steps: the input and the table opened, the header row
// read, every row checked, then the rows stored in bulk and the outcome
// said. Each step returns 0 to go on, or the exit status, having said why.
class Import {
  public:
    explicit Import(const ImportOptions& opt) : opt_(opt) { imp_.file = file_; }
    int open();
    int read_header();
    int check_rows();
    int store_rows();

  private:
    int refuse(const std::string& what);
    int nothing_added();
    bool read_row(std::vector<std::string_view>* row) {
        return reader_->next(row, &err_, &line_);
    }
    const ImportOptions& opt_;
    const char* tname_ = opt_.args[0];
    const char* file_ = opt_.args[1];
    std::vector<std::string> idx_{opt_.args.begin() + 2, opt_.args.end()};
    std::unique_ptr<std::FILE, FileCloser> in_;
    std::unique_ptr<CsvReader> reader_;
    std::vector<std::string> in_step_;
    std::unique_ptr<Transcoder> tc_;
    Importer imp_;
    // The conversions of the rows as they are checked, a code page's on
    // each converting thread (null: none).
    std::vector<std::unique_ptr<Transcoder>> check_tc_;
    int language_ = 0; // the table's language-driver byte
    std::vector<char> blank_; // the blank record's image
    CsvLimits limits_;
    std::string err_;
    long line_ = 0;
    long rows_ = 0;
    // Without memo fields a checked row's record image is all there is to
    // store, so the rows are kept as images and the input is not read
    // again. (A memo text is written to the memo file only when stored.)
    bool images_ = true;
    RowImages kept_;
    std::vector<char> entry_ = std::vector<char>(65536);
};

int Import::refuse(const std::string& what) {
    progress_wipe();
    std::fprintf(stderr, "dbutil: %s line %ld%s\n", file_, line_, what.c_str());
    return nothing_added();
}

int Import::nothing_added() {
    std::fprintf(stderr, "dbutil: nothing added to %s\n", tname_);
    db_close_all();
    return 1;
}

// The input, the table (alone for a replace) and its indexes, and the
// conversion from the file's code page to the table's.
int Import::open() {
    if (int dialect = dialect_of(tname_)) {
        std::fprintf(stderr,
                     "dbutil: %s is %s: dbutil reads it (info, check, export) but adds nothing "
                     "to it\n",
                     db_file_name(tname_, ".DBF").c_str(), dialect_name(dialect));
        return 1;
    }
    in_.reset(open_rereadable(file_));
    if (!in_) {
        std::fprintf(stderr, "dbutil: cannot read %s\n", file_);
        return 1;
    }
    in_step_ = db_indexes_in_step(tname_);
    // Replacing the records needs the table alone: refused, with nothing
    // changed, while another program has it open.
    if ((opt_.replace ? open_exclusive(tname_, idx_) : open_with(tname_, idx_)) < 0) {
        db_close_all();
        return 1;
    }
    // The code pages: the file's as given, the table's as its header names
    // it (or as given).
    DbfHeadInfo head;
    db_header_info(tname_, &head);
    language_ = head.language;
    tc_ = import_transcoder(opt_, language_);
    imp_.tc = tc_.get();
    imp_.date_order = opt_.date_order;
    return 0;
}

// The header row: which field each column fills (DELETED the deletion
// mark), each named once.
int Import::read_header() {
    // No field of the input may be longer than the longest text the table
    // could take (in UTF-8, at most 3 bytes a character, with blanks
    // around), nor a row have more fields than the table has and DELETED:
    // such input is refused as soon as it is read, in bounded memory.
    size_t widest = 0;
    for (int i = 1; i <= fld_count(); ++i) {
        FieldRef f = fld_by_number(i);
        widest = std::max(widest, size_t(fld_type(f) == 'M' ? 32767 : fld_len(f)));
    }
    limits_.field_bytes = 3 * widest + 256;
    limits_.fields = size_t(fld_count()) + 1;
    limits_.delimiter = opt_.delimiter ? opt_.delimiter : detect_delimiter(in_.get());
    reader_ = std::make_unique<CsvReader>(in_.get(), limits_);
    std::vector<std::string_view> row;
    if (!read_row(&row)) {
        std::fprintf(stderr, "dbutil: %s is empty\n", file_);
        db_close_all();
        return 1;
    }
    if (!err_.empty()) return refuse(": " + err_);
    std::vector<std::string> names;
    for (size_t i = 0; i < row.size(); ++i) {
        std::string n(trim_view(row[i]));
        if (i == 0 && n.rfind("\xEF\xBB\xBF", 0) == 0) n = trim(n.substr(3)); // UTF-8 mark
        const std::string col = ", column " + std::to_string(i + 1);
        if (n.find('\0') != std::string::npos) return refuse(col + ": a NUL byte");
        n = header_field_name(n);
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k] == n)
                return refuse(col + ": " + n + " is named twice (column " + std::to_string(k + 1) +
                              " too)");
        names.push_back(n);
        if (n == "DELETED") {
            imp_.cols.push_back(FieldRef{-2, -2});
            imp_.spots.push_back(FieldSpot{});
            imp_.types.push_back(0);
            imp_.lens.push_back(0);
            imp_.decs.push_back(0);
            imp_.names.push_back("DELETED");
            continue;
        }
        FieldRef f;
        for (int k = 1; k <= fld_count() && !fld_valid(f); ++k)
            if (n == fld_name(fld_by_number(k))) f = fld_by_number(k);
        if (!fld_valid(f)) return refuse(": " + no_such_column(n, db_name(), limits_.delimiter));
        imp_.cols.push_back(f);
        imp_.spots.push_back(fld_spot(f));
        imp_.types.push_back(fld_type(f));
        imp_.lens.push_back(fld_len(f));
        imp_.decs.push_back(fld_decimals(f));
        imp_.names.push_back(fld_name(f));
    }
    return 0;
}

// Every row is checked before any is stored: an import that fails leaves
// the table as it was. The rows checked are kept as record images when
// that is all there is to store. Rows are read here and converted on
// other threads in batches, taken back in order: the first row refused, or
// what is wrong with the file, is said as when one row is checked at a time.
int Import::check_rows() {
    for (const FieldRef& f : imp_.cols)
        images_ = images_ && (f.table == -2 || fld_type(f) != 'M');
    const char* budget = std::getenv("DBUTIL_IMPORT_MEMORY");
    kept_.budget = budget ? size_t(std::strtoull(budget, nullptr, 10)) : size_t(32) << 20;
    if (db_blank() < 0) return nothing_added();
    const int n = db_record_image(entry_.data(), int(entry_.size()));
    if (n <= 0) return nothing_added();
    blank_.assign(entry_.data(), entry_.data() + n);
    imp_.blank = &blank_;
    kept_.size = size_t(n);
    const size_t workers = convert_threads();
    std::vector<Importer> imps(std::max<size_t>(1, workers), imp_);
    for (Importer& imp : imps) {
        check_tc_.push_back(tc_ ? import_transcoder(opt_, language_) : nullptr);
        imp.tc = check_tc_.back().get();
    }
    ConvertPool pool(std::move(imps), workers, kept_.size);
    // A batch converted: its rows kept, or the row it refused said.
    auto take = [&]() {
        RowBatch& b = pool.wait_next();
        if (b.out_of_memory) throw std::bad_alloc();
        const size_t got = b.entries.size() / kept_.size;
        // Should the temporary file fail, the rows are read again.
        if (images_ && !kept_.add(b.entries.data(), got)) {
            images_ = false;
            kept_.release();
        }
        rows_ += long(got);
        int rc = 0;
        if (!b.message.empty()) {
            progress_wipe();
            std::fputs(b.message.c_str(), stderr);
            rc = nothing_added();
        }
        pool.release();
        return rc;
    };
    // Every batch given taken back, the one being filled first given.
    auto drain = [&]() {
        if (pool.filling().rows() > 0) pool.submit();
        while (pool.pending())
            if (int rc = take()) return rc;
        return 0;
    };
    constexpr size_t kBatchRows = 2048;
    struct stat st;
    const long long size = ::fstat(fileno(in_.get()), &st) == 0 ? (long long)st.st_size : 0;
    std::vector<std::string_view> row;
    long read = 0;
    // Wholly blank lines end the file; one with rows after it is refused.
    long blank_line = 0;
    while (read_row(&row)) {
        if (read % 256 == 0) progress_show("checking rows", reader_->offset(), size, false);
        if (!err_.empty()) {
            if (int rc = drain()) return rc;
            return refuse(": " + err_);
        }
        if (row.size() == 1 && trim_view(row[0]).empty()) {
            if (!blank_line) blank_line = line_;
            continue;
        }
        if (blank_line) {
            if (int rc = drain()) return rc;
            line_ = blank_line;
            return refuse(": a blank line between rows");
        }
        RowBatch& b = pool.filling();
        b.add(row, line_);
        ++read;
        if (b.rows() == kBatchRows) {
            pool.submit();
            if (pool.full())
                if (int rc = take()) return rc;
        }
    }
    if (int rc = drain()) return rc;
    if (images_ && !kept_.rewind()) images_ = false;
    return 0;
}

// The rows appended in bulk: the indexes are brought up to date once at
// the end, by rebuilding them when that is faster. All or nothing,
// whatever stops the import: a replace keeps the old rows until the new
// ones are wholly in place.
int Import::store_rows() {
    // Counted as the rows were checked.
    long replaced = 0;
    for (const auto& tc : check_tc_)
        replaced += tc ? tc->replaced() : 0;
    db_blank();
    int status = 0;
    long added = 0;
    if ((opt_.replace ? db_bulk_begin_replace() : db_bulk_begin()) < 0) status = 1;
    if (images_) {
        while (status == 0 && added < rows_) {
            progress_show("adding records", added, rows_);
            const char* recs = nullptr;
            const size_t n = kept_.next(size_t(rows_ - added), &recs);
            if (n == 0) {
                progress_wipe();
                std::fprintf(stderr, "dbutil: cannot read the checked rows back\n");
                status = 1;
            } else if (db_bulk_append_images(recs, n) < 0) {
                status = 1;
            } else {
                added += long(n);
            }
        }
    } else if (reader_->rewind()) {
        line_ = 0;
        std::vector<std::string_view> row;
        std::vector<std::pair<size_t, std::string>> memos;
        imp_.blank = &blank_;
        imp_.memos = &memos;
        bool del = false;
        read_row(&row); // the header row again
        while (status == 0 && read_row(&row)) {
            progress_show("adding records", added, rows_);
            // The blank lines at the end.
            if (row.size() == 1 && trim_view(row[0]).empty()) continue;
            if (!imp_.put_row(row, line_, entry_.data(), &del)) {
                progress_wipe();
                std::fputs(imp_.message.c_str(), stderr);
                status = 1;
                break;
            }
            bool stored = db_blank() == 0 &&
                          db_put_record_image(entry_.data(), int(blank_.size())) == 0;
            for (size_t m = 0; stored && m < memos.size(); ++m)
                stored = fld_put_memo(imp_.cols[memos[m].first], memos[m].second) >= 0;
            if (!stored || db_append() < 0 || (del && db_delete(0) < 0)) {
                status = 1;
                break;
            }
            ++added;
        }
    } else {
        status = 1;
    }
    kept_.release();
    // A failure now (a full disk) drops every row appended.
    if (db_bulk_end(status == 0 ? 1 : 0) < 0) status = 1;
    db_close_all();
    progress_end();
    if (status)
        std::fprintf(stderr, "dbutil: nothing added to %s\n", tname_);
    else
        std::fprintf(stderr, "dbutil: %ld record%s added to %s\n", added, added == 1 ? "" : "s",
                     tname_);
    if (status == 0 && replaced > 0)
        std::fprintf(stderr, "dbutil: %ld character%s with no %s character stored as ?\n", replaced,
                     replaced == 1 ? "" : "s", tc_->to().c_str());
    if (status == 0 && (added > 0 || opt_.replace)) say_left_behind(tname_, in_step_, idx_);
    return status;
}

int import_rows(int argc, char** argv) {
    ImportOptions opt;
    if (parse_import_options(argc, argv, &opt) != 0) return usage("import");
    if (opt.args.size() < 2) return usage("import");
    g_import_table = opt.args[0];
    // Blocks of a megabyte or more come from the system and go back to it
    // when freed: without this the allocator, seeing the checked rows'
    // large buffer freed, would serve the rebuild's sort buffers from its
    // heap and keep them after they are freed too, so that the rebuild's
    // memory would come on top of theirs.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    Import job(opt);
    if (int rc = job.open()) return rc;
    if (int rc = job.read_header()) return rc;
    if (int rc = job.check_rows()) return rc;
    return job.store_rows();
}

// Memory that runs out while importing is an error like any other: the
// rows appended so far are dropped and the table left as it was.
int cmd_import(int argc, char** argv) {
    try {
        return import_rows(argc, argv);
    } catch (const std::bad_alloc&) {
        progress_wipe();
        db_bulk_end(0);
        db_close_all();
        std::fprintf(stderr, "dbutil: not enough memory\ndbutil: nothing added to %s\n",
                     g_import_table ? g_import_table : "the table");
        return 1;
    }
}

int cmd_reindex(int argc, char** argv) {
    if (argc < 4) return usage("reindex");
    if (open_locked(argv[2]) < 0) {
        db_close_all();
        return 1;
    }
    // Every index named is rebuilt that can be, a damaged one too when its
    // key expression can be read; those that cannot are named at the end.
    const int n = argc - 3;
    std::vector<int> handles(size_t(n), -1);
    std::vector<char> failed(size_t(n), 0);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        handles[size_t(i)] = ndx_open_rebuilt(argv[3 + i]);
        failed[size_t(i)] = handles[size_t(i)] < 0;
        any = any || !failed[size_t(i)];
    }
    // All in one pass over the table; when that fails, one at a time, to
    // rebuild the others and find which failed.
    if (any && ndx_reindex(-1) != 0)
        for (int i = 0; i < n; ++i)
            if (handles[size_t(i)] >= 0 && ndx_reindex(handles[size_t(i)]) != 0)
                failed[size_t(i)] = 1;
    progress_end();
    db_close_all();
    int rc = 0;
    for (int i = 0; i < n; ++i)
        if (failed[size_t(i)]) {
            std::fprintf(stderr, "dbutil: %s was not rebuilt\n",
                         db_file_name(argv[3 + i], ".NDX").c_str());
            rc = 1;
        }
    return rc;
}

int cmd_pack(int argc, char** argv) {
    if (argc < 3) return usage("pack");
    std::vector<std::string> idx(argv + 3, argv + argc);
    const std::vector<std::string> in_step = db_indexes_in_step(argv[2]);
    int rc = 1;
    if (open_exclusive(argv[2], idx) >= 0) {
        long before = db_reccount();
        long kept = db_pack();
        progress_end();
        if (kept >= 0) {
            std::printf("%ld records kept, %ld removed\n", kept, before - kept);
            std::fflush(stdout);
            say_left_behind(argv[2], in_step, idx);
            rc = 0;
        }
    }
    db_close_all();
    return rc;
}

int cmd_info(int argc, char** argv) {
    if (argc < 3) return usage("info");
    if (int r = info_of_index(argc, argv); r >= 0) return r;
    if (dialect_of(argv[2])) return argc == 3 ? dialect_info(argv[2]) : usage("info");
    if (open_reading(argv[2]) < 0) return 1;
    // The header as stored: its date, and the fields' type letters (an F
    // field is read as N but is shown as it is).
    DbfHeadInfo h;
    db_header_info(argv[2], &h);
    // The header's year byte counts from 1900, but other programs write the
    // year without its century (26 for 2026): read as the dates are.
    std::printf("%s: %ld records, last updated %04d-%02d-%02d\n", db_name(), db_reccount(),
                plat_full_year(h.year), h.month, h.day);
    std::printf("code page %s\n", codepage_description(h.language).c_str());
    info_table_details(argv[2], db_reccount());
    for (int i = 1; i <= fld_count(); ++i) {
        FieldRef f = fld_by_number(i);
        const size_t k = size_t(i - 1);
        const int stored = k < h.stored_types.size() ? h.stored_types[k] : 0;
        int type = std::toupper(stored) == 'F' ? 'F' : fld_type(f);
        std::printf("%-10s %c %5d %2d\n", fld_name(f), type, fld_len(f), fld_decimals(f));
    }
    db_close_all();
    info_index_states(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    return 0;
}

// The engine mends the file itself: it will not open a table whose count
// the file cannot hold.
int cmd_repair(int argc, char** argv) {
    if (argc != 3) return usage("repair");
    const std::string name = db_file_name(argv[2], ".DBF");
    long before = 0, after = 0;
    switch (db_repair(argv[2], &before, &after)) {
    case 1:
        std::printf("%s: record count %ld set to the %ld whole records in the file; reindex its "
                    "indexes\n",
                    name.c_str(), before, after);
        return 0;
    case 0:
        std::printf("%s: the header's count of %ld fits the file; nothing to repair\n",
                    name.c_str(), before);
        return 0;
    case -2:
        return say_not_alone(name, -2);
    case -3:
        std::fprintf(stderr, "dbutil: %s is too short to be a table\n", name.c_str());
        return 1;
    case -4:
        std::fprintf(stderr, "dbutil: %s: the header itself is damaged; not repaired\n",
                     name.c_str());
        return 1;
    case -5:
        std::fprintf(stderr, "dbutil: %s cannot be written\n", name.c_str());
        return 1;
    default:
        return say_not_alone(name, -1);
    }
}

// The options each command takes; any other argument starting with "--" is
// a usage error. (A single "-" may be standard input or start an index
// expression such as -AMT.)
bool known_options(const std::string& cmd, int argc, char** argv) {
    const char* allowed = cmd == "create" ? "--force" : cmd == "index" ? "--unique" : "";
    for (int i = 2; i < argc; ++i)
        if (!std::strncmp(argv[i], "--", 2) && std::strcmp(argv[i], allowed) != 0) {
            std::fprintf(stderr, "dbutil %s: unknown argument \"%s\"\n", cmd.c_str(), argv[i]);
            return false;
        }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    db_set_error_hook(print_error);
    db_set_notice_hook(print_notice);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h") {
        std::fputs(kAbout, stdout);
        std::fputs(data_set_folders().c_str(), stdout);
        std::fputs(kAboutEnd, stdout);
        return std::ferror(stdout) ? 1 : 0;
    }
    if (cmd == "--version") {
        std::fputs(kVersion, stdout);
        return std::ferror(stdout) ? 1 : 0;
    }
    bool known = false;
    for (const auto& h : kHelp)
        known = known || cmd == h.cmd;
    if (!known) {
        if (cmd[0] == '-')
            std::fprintf(stderr, "dbutil: unknown argument \"%s\"\n%s", cmd.c_str(), kUsage);
        else
            std::fprintf(stderr, "dbutil: unknown command \"%s\"\n%s", cmd.c_str(), kUsage);
        return 2;
    }
    if (wants_help(argc, argv)) {
        for (const auto& h : kHelp)
            if (cmd == h.cmd) {
                std::fputs(h.text, stdout);
                return 0;
            }
    }
    // export reads its own options, some of which take a value.
    if (cmd != "export" && cmd != "import" && !known_options(cmd, argc, argv))
        return usage(cmd.c_str());
    db_init(4, 16, 50, 1000, 200000);
    // A progress line for the work that can be long, except for an export
    // whose records go to the same terminal.
    if (argc >= 3 && (cmd == "import" || cmd == "check" || cmd == "reindex" || cmd == "pack" ||
                      (cmd == "export" && !::isatty(STDOUT_FILENO))))
        progress_start((cmd + " " + argv[2]).c_str());
    struct End {
        ~End() { progress_end(); }
    } end;
    if (cmd == "create") return cmd_create(argc, argv);
    if (cmd == "index") return cmd_index(argc, argv);
    if (cmd == "check") return cmd_check(argc, argv);
    if (cmd == "export") return cmd_export(argc, argv);
    if (cmd == "codepage") return cmd_codepage(argc, argv);
    if (cmd == "import") return cmd_import(argc, argv);
    if (cmd == "reindex") return cmd_reindex(argc, argv);
    if (cmd == "pack") return cmd_pack(argc, argv);
    if (cmd == "info") return cmd_info(argc, argv);
    return cmd_repair(argc, argv);
}
