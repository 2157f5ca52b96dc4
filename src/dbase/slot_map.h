// Where each cached page or block is: a map from a key to a pool position,
// open-addressed with linear probing (key 0 marks an empty place, so no key
// is 0), kept at most a quarter full, so that probes stay short and the
// places themselves stay in the processor's cache. It grows with what is
// cached, never with the file: a cache of a few thousand blocks over an
// index of millions costs a few tens of kilobytes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dbi {

class SlotMap {
  public:
    // `places` must be a power of two.
    explicit SlotMap(size_t places = 1024) : places_(places), bits_(log2(places)) {}

    // The position kept for key, or -1.
    int find(uint64_t key) const {
        for (size_t i = home(key);; i = next(i)) {
            if (places_[i].key == key) return places_[i].slot;
            if (places_[i].key == 0) return -1;
        }
    }

    void put(uint64_t key, int slot) {
        if ((count_ + 1) * 4 > places_.size()) grow();
        size_t i = home(key);
        while (places_[i].key != 0 && places_[i].key != key)
            i = next(i);
        if (places_[i].key == 0) ++count_;
        places_[i] = {key, slot};
    }

    void erase(uint64_t key) {
        size_t i = home(key);
        while (places_[i].key != key) {
            if (places_[i].key == 0) return;
            i = next(i);
        }
        --count_;
        // Later entries of the same run move back into the hole when their
        // home lies at or before it, so that every entry stays reachable
        // from its home without crossing an empty place.
        for (size_t j = next(i); places_[j].key != 0; j = next(j)) {
            const size_t h = home(places_[j].key);
            const bool movable = i <= j ? (h <= i || h > j) : (h <= i && h > j);
            if (movable) {
                places_[i] = places_[j];
                i = j;
            }
        }
        places_[i] = {};
    }

    void clear() {
        for (Place& p : places_)
            p = {};
        count_ = 0;
    }

    bool empty() const { return count_ == 0; }

  private:
    struct Place {
        uint64_t key = 0;
        int slot = -1;
    };

    static unsigned log2(size_t n) {
        unsigned b = 0;
        while ((size_t(1) << b) < n)
            ++b;
        return b;
    }
    size_t home(uint64_t key) const {
        return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    }
    size_t next(size_t i) const { return (i + 1) & (places_.size() - 1); }

    void grow() {
        std::vector<Place> old;
        old.swap(places_);
        places_.assign(old.size() * 2, Place{});
        ++bits_;
        count_ = 0;
        for (const Place& p : old)
            if (p.key != 0) put(p.key, p.slot);
    }

    std::vector<Place> places_;
    unsigned bits_;
    size_t count_ = 0;
};

} // namespace dbi
