// The cache's key-to-position map against a plain map: random puts, finds
// and erases, with keys chosen to crowd a few homes (so that runs wrap past
// the end of the places and erasing moves entries back), through growth
// and a clear.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "dbase/slot_map.h"

TEST(SlotMap, AgreesWithAPlainMapThroughGrowthWrapAndErase) {
    for (const uint64_t spread : {40ull, 5000ull, 1ull << 40}) {
        SCOPED_TRACE(spread);
        dbi::SlotMap m(16);
        std::map<uint64_t, int> want;
        std::mt19937_64 rng(spread);
        for (int step = 0; step < 20000; ++step) {
            const uint64_t key = 1 + rng() % spread;
            switch (rng() % 3) {
            case 0: {
                const int slot = int(rng() % 100000);
                m.put(key, slot);
                want[key] = slot;
                break;
            }
            case 1:
                m.erase(key);
                want.erase(key);
                break;
            default: {
                auto it = want.find(key);
                ASSERT_EQ(m.find(key), it == want.end() ? -1 : it->second) << "step " << step;
            }
            }
            if (step == 15000) {
                m.clear();
                want.clear();
                ASSERT_TRUE(m.empty());
            }
        }
        for (uint64_t key = 1; key <= std::min<uint64_t>(spread, 6000); ++key) {
            auto it = want.find(key);
            ASSERT_EQ(m.find(key), it == want.end() ? -1 : it->second) << key;
        }
        EXPECT_EQ(m.empty(), want.empty());
    }
}
