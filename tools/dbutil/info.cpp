// dbutil info: what a table or an index holds, read from the files.
//
// info TABLE [INDEX...]  the record count and how many are deleted, the last
//                        update, the code page, the memo file, the pack
//                        generation, the fields, and for each index named
//                        whether it is in step with the table;
// info INDEX [TABLE]     the key expression, key type and length, the
//                        unique flag, the number of keys and the tree's
//                        depth, and whether it matches its table (the one
//                        named, or the one table beside it whose fields the
//                        key expression names).
// Nothing is changed: the files are only read.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "dbase/dbase.h"
#include "dbase/error_hook.h"
#include "platform/date.h"
#include "platform/fileio.h"

namespace {

// Set while tables are tried out, so that an expression that does not fit one of them prints no
// error.
int quiet_hook(int, const char* const*, int) {
    return 0;
}

std::string plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Looks for the dot only after the last slash, so the dots of a folder do not count: "../COSTS"
// has no extension, "../COSTS.NDX" has one.
bool has_extension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    return name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

// The tables beside an index on which its key expression can be read.
std::vector<std::string> tables_for(const std::string& index_path, const std::string& expr) {
    const size_t slash = index_path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : index_path.substr(0, slash);
    std::vector<std::string> found;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return found;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        // The length test leaves out a file named just ".DBF".
        if (n.size() > 4 && ::strcasecmp(n.c_str() + n.size() - 4, ".DBF") == 0) names.push_back(n);
    }
    ::closedir(d);
    // readdir gives names in no set order; sorting makes the result the same from run to run.
    std::sort(names.begin(), names.end());
    // The hook is put back after the loop, so a return added in between would leave errors
    // silenced for the rest of the run.
    DbErrorHook was = db_set_error_hook(quiet_hook);
    for (const std::string& n : names) {
        const std::string path = dir == "." ? n : dir + "/" + n;
        // Tables are opened one at a time and closed before the next, so the expression is tried
        // against a single table's fields. One that cannot be opened is passed over.
        int h = open_for_reading(path.c_str());
        if (h < 0) continue;
        db_go(0);
        ExprValue v;
        // A table qualifies when the expression evaluates on it to something other than a logical,
        // which is not a key type here.
        if (expr_eval(expr.c_str(), &v) == 0 && v.type != 'L') found.push_back(path);
        db_close(h);
    }
    db_set_error_hook(was);
    return found;
}

// Fails with 1 only when the index is not found or cannot be read as one. A damaged tree, no
// single table to compare with, or a mismatch is part of the report, and the status is still 0.
int info_index(const std::string& index, const char* table) {
    const std::string name = db_file_name(index.c_str(), ".NDX");
    const std::string path = db_file_path(index.c_str(), ".NDX");
    NdxFileInfo t;
    if (path.empty() || ndx_file_info(path, &t) != 0) {
        std::fprintf(stderr, "dbutil: %s: %s\n", name.c_str(),
                     path.empty() ? "not found" : "too short to be an index");
        return 1;
    }
    const std::string& expr = t.expr;
    const int keylen = t.keylen, maxkeys = t.maxkeys, type = t.type;
    const uint32_t blocks = t.blocks;
    std::vector<std::string> tables;
    if (table)
        tables.push_back(table);
    else
        tables = tables_for(path, expr);
    char kind = type == 0 ? 'C' : 'N';
    bool known = type == 0; // N and D keys are told apart by the expression
    // The index's type alone separates text from the rest, so a date key is recognised by
    // evaluating the expression on the table. With no single table, or one that does not open, the
    // line says "number or date".
    if (tables.size() == 1) {
        DbErrorHook was = db_set_error_hook(quiet_hook);
        if (open_for_reading(tables[0].c_str()) >= 0) {
            db_go(0);
            ExprValue v;
            // A text result is ignored, so the type read from the index stands when the two
            // disagree.
            if (expr_eval(expr.c_str(), &v) == 0 && (v.type == 'D' || v.type == 'N')) {
                kind = char(v.type);
                known = true;
            }
        }
        // Closes the table opened for the trial before db_check is given the same one by name.
        db_close_all();
        db_set_error_hook(was);
    }
    std::printf("%s: key %s\n", name.c_str(), expr.c_str());
    std::printf("key type %c (%s), length %d, %d keys a block\n", kind,
                !known        ? "number or date"
                : kind == 'C' ? "text"
                : kind == 'D' ? "date"
                              : "number",
                keylen, maxkeys);
    std::printf("unique %s\n", t.unique ? "yes: only the first record of each key" : "no");
    // The key count and depth are printed only for a tree read without a problem; otherwise the
    // problem takes their place.
    if (t.problem.empty())
        std::printf("%s, depth %d, %s in the file\n", plural(t.keys, "key", "keys").c_str(),
                    t.depth, plural(long(blocks), "block", "blocks").c_str());
    else
        std::printf("tree damaged: %s (dbutil reindex rebuilds it)\n", t.problem.c_str());
    // A table named on the command line makes exactly one, so this is reached only when the search
    // beside the index found none or several.
    if (tables.size() != 1) {
        std::printf("table: %s\n", tables.empty()
                                       ? "none here has the fields its key names"
                                       : "several here have the fields its key names; give it "
                                         "(dbutil info INDEX TABLE)");
        return 0;
    }
    std::vector<std::string> problems, notes;
    const int r = db_check(tables[0].c_str(), {index}, &problems, &notes);
    const std::string tname = db_file_name(tables[0].c_str(), ".DBF");
    if (r == 0)
        std::printf("matches %s: every record once, with the key its expression gives\n",
                    tname.c_str());
    else
        std::printf("does not match %s: %s\n", tname.c_str(),
                    problems.empty() ? "it cannot be read" : problems.front().c_str());
    return 0;
}

} // namespace

// Returns -1 when the argument is not an index, which tells cmd_info to go on and treat it as a
// table; 0 and above are exit statuses. The caller has already made sure that argv[2] exists.
int info_of_index(int argc, char** argv) {
    const std::string first = argv[2];
    // An extension decides by itself. Without one a table comes first: if both COSTS.DBF and
    // COSTS.NDX exist, "COSTS" means the table, and the index has to be asked for as COSTS.NDX.
    const bool index =
        has_extension(first)
            ? first.size() > 4 && ::strcasecmp(first.c_str() + first.size() - 4, ".NDX") == 0
            : db_file_path(first.c_str(), ".DBF").empty() &&
                  !db_file_path(first.c_str(), ".NDX").empty();
    if (!index) return -1;
    if (argc > 4) {
        std::fprintf(stderr, "usage: dbutil info INDEX [TABLE]\n");
        return 2;
    }
    return info_index(first, argc == 4 ? argv[3] : nullptr);
}

void info_table_details(const char* table, long count) {
    const std::string path = db_file_path(table, ".DBF");
    DbfHeadInfo h;
    // The file is opened only when its header could be read, since the offsets below come from h.
    const FileHandle fd(db_header_info(table, &h) == 0 ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                                                        : -1);
    long deleted = 0;
    // Kept as long long so that the offset of a record far into a large file is computed without
    // overflow.
    if (fd >= 0) {
        // The deletion flags, read a stretch of records at a time.
        const long long hdrlen = h.header_length, reclen = h.record_length;
        std::vector<char> buf;
        // About a megabyte at a time: records of 200 bytes are read 5242 together, and a record
        // longer than a megabyte by itself. A record length of 0 gives per = 0, which avoids the
        // division and skips the loop.
        const long per = reclen > 0 ? std::max<long>(1, long((1 << 20) / reclen)) : 0;
        for (long at = 0; per > 0 && at < count; at += per) {
            // The last stretch is cut to the records left, because a read that returns fewer bytes
            // than asked for ends the count.
            const long n = std::min(per, count - at);
            buf.resize(size_t(n * reclen));
            if (::pread(fd, buf.data(), buf.size(), off_t(hdrlen + at * reclen)) !=
                ssize_t(buf.size()))
                break;
            // The first byte of each record is its deletion flag, '*' when deleted.
            for (long i = 0; i < n; ++i)
                deleted += buf[size_t(i * reclen)] == '*';
        }
    }
    std::printf("%s of %s deleted\n", std::to_string(deleted).c_str(),
                plural(count, "record", "records").c_str());
    const std::string memo = db_file_path(table, ".DBT");
    const std::string base = db_file_name(table, ".DBF");
    // The high bit of the version byte says that the table has a memo file. Only then is a .DBT
    // looked for and reported missing; without the bit, one of the same name is not mentioned.
    if (h.version & 0x80) {
        if (memo.empty()) {
            // memo is empty here, so the name is made from the table's, less the four characters
            // of ".DBF".
            std::printf("memo file %s.DBT missing\n", base.substr(0, base.size() - 4).c_str());
        } else {
            const long blocks = db_memo_next_block(table);
            std::printf("memo file %s, %s of 512 bytes\n",
                        memo.substr(memo.find_last_of('/') + 1).c_str(),
                        blocks >= 0 ? plural(blocks, "block", "blocks").c_str() : "unreadable");
        }
    } else {
        std::printf("memo file none\n");
    }
    std::printf("pack generation %u\n", unsigned(h.generation));
}

// Works in two stages: the list of indexes in step is fetched once for the table, and only an
// index not on it goes through db_check, which compares its keys with the records. cmd_info closes
// the table before calling this.
void info_index_states(const char* table, const std::vector<std::string>& indexes) {
    const std::vector<std::string> in_step = db_indexes_in_step(table);
    for (const std::string& i : indexes) {
        const std::string name = db_file_name(i.c_str(), ".NDX");
        const std::string path = db_file_path(i.c_str(), ".NDX");
        // Names are compared without their folder and without regard to case. For an index that
        // was not found, path is "" and npos + 1 wraps to 0, so file is "" too.
        const std::string file = path.substr(path.find_last_of('/') + 1);
        bool found = false;
        for (const std::string& s : in_step)
            found = found || ::strcasecmp(s.c_str(), file.c_str()) == 0;
        if (path.empty())
            std::printf("%s: not found\n", name.c_str());
        else if (found)
            std::printf("%s: in step with the table\n", name.c_str());
        else {
            // Its stamp does not name the table as it is now: its keys say
            // whether it still matches.
            std::vector<std::string> problems, notes;
            if (db_check(table, {i}, &problems, &notes) == 0)
                std::printf("%s: matches the table, though its stamp names an older state of "
                            "it (a copy?)\n",
                            name.c_str());
            else if (!problems.empty())
                std::printf("%s\n", problems.front().c_str());
            else
                std::printf("%s: cannot be read; dbutil reindex rebuilds it\n", name.c_str());
        }
    }
}
