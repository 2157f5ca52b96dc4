// The table files for a utility: their names and paths, whether another
// program has a table open, mending a record count the file cannot hold,
// and an index file's header and tree as they stand.
//
// db_repair works on the file itself, not through an open table: the engine
// refuses to open a table whose header counts more records than the file
// holds.
#include "dbase/dbase.h"
#include "dbase/internal.h"
#include "platform/fileio.h"

#include <fcntl.h>
#include <algorithm>
#include <set>
#include <unistd.h>

using namespace dbi;

namespace {

// The table file opened for reading and writing and taken alone: 0 taken
// (*fd open), else db_file_in_use's and db_repair's -1 or -2.
int take_alone(const std::string& path, FileHandle* fd) {
    fd->reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (*fd < 0) return -1;
    if (lock_table_alone(*fd) != 0) {
        fd->reset();
        return -2;
    }
    return 0;
}

} // namespace

std::string db_file_name(const char* name, const char* ext) {
    return with_ext(name ? name : "", ext);
}

std::string db_file_path(const char* name, const char* ext) {
    return find_file(db_file_name(name, ext));
}

int db_file_in_use(const char* name) {
    const std::string path = db_file_path(name, ".DBF");
    if (path.empty()) return 0;
    FileHandle fd;
    return take_alone(path, &fd);
}

int db_repair(const char* name, long* before, long* after) {
    const std::string path = db_file_path(name, ".DBF");
    if (path.empty()) return -1;
    FileHandle fd;
    if (int r = take_alone(path, &fd); r != 0) return r;
    // The counts lie in the first 12 bytes; a shorter head reads as zeros.
    unsigned char h[32] = {};
    const long long size = file_size(fd);
    if (size < 12 || !read_at(fd, h, size_t(std::min<long long>(size, 32)), 0)) return -3;
    DbfHeader dh;
    dbf_decode_head(h, size, &dh);
    if (!dh.problems.empty()) return -4;
    const uint32_t count = dh.count;
    const int hdrlen = dh.hdrlen, reclen = dh.reclen;
    const long long whole = (size - hdrlen) / reclen;
    if (before) *before = long(count);
    if (after) *after = long(count);
    if ((long long)count <= whole) return 0;
    unsigned char c[4];
    put32(c, uint32_t(whole));
    const unsigned char eofb = 0x1A;
    const long long end = hdrlen + whole * reclen;
    if (!write_at(fd, c, 4, 4) || plat_ftruncate(fd, end) != 0 || !write_at(fd, &eofb, 1, end))
        return -5;
    if (after) *after = long(whole);
    return 1;
}

int db_set_language_driver(const char* name, int id) {
    const std::string path = db_file_path(name, ".DBF");
    if (path.empty() || id < 0 || id > 255) return -1;
    FileHandle fd;
    if (int r = take_alone(path, &fd); r != 0) return r;
    unsigned char h[32];
    if (file_size(fd) < 32 || !read_at(fd, h, 32, 0)) return -3;
    if (h[0] != 0x03 && h[0] != 0x83) return -3;
    const unsigned char b = (unsigned char)id;
    if (h[29] == b) return 0;
    return write_at(fd, &b, 1, 29) ? 1 : -5;
}

int ndx_file_info(const std::string& path, NdxFileInfo* out) {
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd < 0) return -1;
    unsigned char h[kBlock];
    const long long size = file_size(fd);
    if (size < kBlock || !read_at(fd, h, kBlock, 0)) return -2;
    NdxHeader d;
    ndx_decode_header(h, size, &d);
    *out = NdxFileInfo{};
    out->root = d.root;
    out->blocks = d.nblocks;
    out->keylen = d.keylen;
    out->maxkeys = d.maxkeys;
    out->type = d.type;
    out->unique = d.unique_byte != 0;
    out->expr = d.expr;
    while (!out->expr.empty() && out->expr.back() == ' ')
        out->expr.pop_back();
    // The walk takes the layout from the key length alone: the header's
    // keys per block may be what is wrong.
    const int entry = d.esize, fit = (kBlock - 4) / entry;
    std::vector<uint32_t> level{d.root};
    std::set<uint32_t> seen;
    unsigned char b[kBlock];
    while (!level.empty()) {
        ++out->depth;
        std::vector<uint32_t> below;
        bool leaves = false;
        for (uint32_t n : level) {
            if (n < 1 || n >= d.nblocks || !seen.insert(n).second ||
                !read_at(fd, b, kBlock, (long long)n * kBlock)) {
                out->problem = "block " + std::to_string(n) + " cannot be reached";
                return 0;
            }
            const NdxNode nd = ndx_decode_node(b, entry, fit, d.nblocks, n == d.root);
            if (nd.problem == NdxNode::TooManyKeys) {
                out->problem = "block " + std::to_string(n) + " counts too many keys";
                return 0;
            }
            // A child out of range is found on the level below, as the root.
            if (nd.leaf || nd.count == 0) {
                leaves = true;
                out->keys += long(nd.count) * (nd.leaf ? 1 : 0);
                continue;
            }
            for (uint32_t i = 0; i <= nd.count && 4 + size_t(i) * size_t(entry) + 4 <= kBlock; ++i)
                below.push_back(get32(b + 4 + size_t(i) * size_t(entry)));
        }
        if (leaves) break;
        level.swap(below);
    }
    return 0;
}

std::string fld_text(FieldRef f) {
    const Table* t = table(f.table);
    if (!t || f.field < 0 || size_t(f.field) >= t->fields.size()) return "";
    const Field& p = t->fields[size_t(f.field)];
    return std::string(t->rec.data() + p.offset, size_t(p.len));
}
