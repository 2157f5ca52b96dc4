// A power cut simulated: every write, cut, sync, creation, removal and
// rename the engine makes in the current directory during a run is recorded
// through the platform's I/O hook, with the files as they were before it.
// From the record, the disk a power cut could leave after any call is built:
// what each file had synced, plus any chosen part of what was written to it
// since (the system may have written some of it, in any order, or none,
// each 512-byte sector of a write whole or not at all);
// directory entries changed since the directory's last sync stand or fall
// as a prefix, in order, as a journalling file system commits them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "support.h"

namespace crash {

struct Op {
    PlatIoKind kind;
    std::string name; // the file (Rename: from), by its name in the directory
    std::string to;   // Rename
    long long off = 0;
    std::string data;
    bool dir = false; // a directory entry change (Create, Remove, Rename)
};

struct Run {
    std::map<std::string, std::string> start; // the directory before the run
    std::vector<Op> ops;
    std::vector<size_t> marks; // ops recorded before each mark() call
};

constexpr long long kSector = 512;

inline Run*& current() {
    static Run* r = nullptr;
    return r;
}

// A name in the current directory, or "" for a file elsewhere (a scratch
// file, one already removed).
inline std::string local_name(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::path(path).is_absolute() ? fs::path(path) : fs::current_path() / path;
    fs::path dir = p.parent_path();
    if (fs::equivalent(dir, fs::current_path(), ec) && !ec) return p.filename().string();
    return "";
}

inline std::string fd_name(int fd) {
    char link[64], buf[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string p(buf, size_t(n));
    if (p.size() > 10 && p.compare(p.size() - 10, 10, " (deleted)") == 0) return "";
    return local_name(p);
}

inline void hook(const PlatIoEvent& e) {
    // Index rebuilds write from threads of their own.
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    Run* r = current();
    if (!r) return;
    Op op{e.kind, "", "", e.offset, "", false};
    switch (e.kind) {
    case PlatIoKind::Write:
        op.data.assign(static_cast<const char*>(e.data), e.len);
        [[fallthrough]];
    case PlatIoKind::Truncate:
    case PlatIoKind::Sync:
        op.name = fd_name(e.fd);
        break;
    case PlatIoKind::Create:
        op.name = fd_name(e.fd);
        op.dir = true;
        break;
    case PlatIoKind::Remove:
        op.name = local_name(e.path);
        op.dir = true;
        break;
    case PlatIoKind::Rename:
        op.name = local_name(e.path);
        op.to = local_name(e.to);
        op.dir = true;
        break;
    case PlatIoKind::SyncDir:
        if (!local_name(std::string(e.path) + "/x").empty()) op.name = ".";
        break;
    case PlatIoKind::Read: // changes nothing on the disk
        return;
    }
    if (op.name.empty()) return;
    // A disk writes whole sectors: a write reaches it sector by sector, in
    // any order, each piece whole or not at all.
    if (op.kind == PlatIoKind::Write && op.data.size() > 0) {
        const std::string data = std::move(op.data);
        const long long end = op.off + (long long)data.size();
        for (long long at = op.off; at < end;) {
            long long next = std::min(end, (at / kSector + 1) * kSector);
            Op piece = op;
            piece.off = at;
            piece.data = data.substr(size_t(at - op.off), size_t(next - at));
            r->ops.push_back(std::move(piece));
            at = next;
        }
        return;
    }
    r->ops.push_back(std::move(op));
}

// Starts recording in the current directory.
inline void begin(Run& r) {
    r = Run{};
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.is_regular_file()) r.start[e.path().filename().string()] = tst::slurp(e.path());
    current() = &r;
    plat_set_io_hook(hook);
}

inline void mark(Run& r) {
    r.marks.push_back(r.ops.size());
}

inline void end() {
    plat_set_io_hook(nullptr);
    current() = nullptr;
}

inline void apply(std::string& s, const Op& op) {
    if (op.kind == PlatIoKind::Write) {
        size_t end = size_t(op.off) + op.data.size();
        if (s.size() < end) s.resize(end, '\0');
        std::memcpy(s.data() + op.off, op.data.data(), op.data.size());
    } else if (op.kind == PlatIoKind::Truncate) {
        s.resize(size_t(op.off), '\0');
    }
}

// The files a power cut after the first `point` calls could leave. keep
// says, for each call since its file's last sync (and each directory change
// since the directory's), whether it reached the disk; it is called in
// order, and directory changes stop at the first one it drops.
template <class Keep>
std::map<std::string, std::string> disk_after(const Run& r, size_t point, Keep keep) {
    // The last sync of each file, and of the directory, before the point.
    std::map<std::string, size_t> synced;
    size_t dir_synced = 0;
    for (size_t i = 0; i < point; ++i) {
        if (r.ops[i].kind == PlatIoKind::Sync) synced[r.ops[i].name] = i + 1;
        if (r.ops[i].kind == PlatIoKind::SyncDir) dir_synced = i + 1;
    }
    std::map<std::string, std::string> files = r.start;
    bool dir_on = true;
    for (size_t i = 0; i < point; ++i) {
        const Op& op = r.ops[i];
        if (op.dir) {
            if (i >= dir_synced && dir_on && !keep()) dir_on = false;
            if (!dir_on) continue;
            if (op.kind == PlatIoKind::Create)
                files.emplace(op.name, "");
            else if (op.kind == PlatIoKind::Remove)
                files.erase(op.name);
            else if (op.kind == PlatIoKind::Rename && files.count(op.name)) {
                files[op.to] = files[op.name];
                files.erase(op.name);
            }
            continue;
        }
        if (op.kind == PlatIoKind::Sync || op.kind == PlatIoKind::SyncDir) continue;
        auto f = files.find(op.name);
        if (f == files.end()) continue; // its entry did not survive
        auto s = synced.find(op.name);
        bool durable = s != synced.end() && i < s->second;
        if (durable || keep()) apply(f->second, op);
    }
    return files;
}

// Writes a disk state into the current directory, emptied first.
inline void lay_out(const std::map<std::string, std::string>& files) {
    for (const auto& e : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(e.path());
    for (const auto& [name, bytes] : files)
        tst::spit(name, bytes);
}

// The crash states tried for a run: for each point (after each call, or a
// spread of them when there are many, and the calls on either side of each
// sync), the synced files alone, then everything written, then random
// choices in between, until `want` distinct states have been tried (more
// when the points alone are more). visit(point, files) checks one.
template <class Visit>
size_t each_state(const Run& r, size_t want, unsigned seed, Visit visit) {
    std::mt19937 rng(seed);
    std::vector<size_t> points;
    const size_t n = r.ops.size();
    const size_t spread = std::min<size_t>({n + 1, 120, std::max<size_t>(want / 2, 8)});
    for (size_t k = 0; k < spread; ++k)
        points.push_back(spread == 1 ? 0 : k * n / (spread - 1));
    // Around every sync, where the order of the disk's writes matters most.
    for (size_t i = 0; i < n; ++i)
        if (r.ops[i].kind == PlatIoKind::Sync || r.ops[i].kind == PlatIoKind::SyncDir) {
            points.push_back(i);
            points.push_back(i + 1);
        }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::set<size_t> seen;
    size_t tried = 0;
    for (int round = 0; tried < want && round < 64; ++round)
        for (size_t p : points) {
            std::map<std::string, std::string> files;
            if (round == 0)
                files = disk_after(r, p, [] { return false; });
            else if (round == 1)
                files = disk_after(r, p, [] { return true; });
            else
                files = disk_after(r, p, [&] { return rng() % 2 == 0; });
            size_t h = std::hash<size_t>()(p);
            for (const auto& [name, bytes] : files)
                h = h * 31 + std::hash<std::string>()(name) * 7 + std::hash<std::string>()(bytes);
            if (!seen.insert(h).second) continue;
            visit(p, files);
            ++tried;
            if (round > 0 && tried >= want) return tried;
            if (::testing::Test::HasFatalFailure()) return tried;
        }
    return tried;
}

} // namespace crash
