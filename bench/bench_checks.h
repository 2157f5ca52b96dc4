// What the walk and the seeks of the benchmark check, the same for every
// side that runs them (bench_fair's and bench_floor's): the walk's count,
// sums and key order, and which keys the seeks look up and what they find.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

// FNV-1a over what a check folds in.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    void num(long long v) { bytes(&v, sizeof v); }
};

inline long long cents(double v) {
    return std::llround(v * 100);
}

inline uint64_t mix(uint64_t x) { // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// What a walk in WIP3 order checks: the count, the sums of every number
// (amounts in cents) and the order of the keys met.
struct WalkCheck {
    long n = 0;
    long long sum = 0;
    Hash order;
    void add(const char* ref, int proj, int cost, int supp, const char* date, const double* v) {
        ++n;
        sum += proj + cost + supp + ref[0] + date[7];
        for (int i = 0; i < 6; ++i)
            sum += cents(v[i]);
        order.num(proj);
        order.num(cost);
        order.bytes(ref, 6);
    }
    void print() const {
        std::printf("@check records=%ld sum=%lld order=%016llx\n", n, sum,
                    (unsigned long long)order.h);
    }
};

// The supplier numbers the seeks look up, some beyond the numbers in use.
inline std::vector<int> seek_keys(bool random) {
    std::vector<int> keys(10000);
    const int range = random ? 10500 : 210;
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = 1 + int(mix(i + 77) % uint64_t(range));
    return keys;
}

// What the seeks found: each hit adds its record number, its reference's
// first byte and its actual cost in cents.
struct SeekCheck {
    long found = 0;
    long long sum = 0;
    void add(long recno, char ref0, double act_cost) {
        ++found;
        sum += recno + ref0 + cents(act_cost);
    }
    void print() const { std::printf("@check found=%ld sum=%lld\n", found, sum); }
};
