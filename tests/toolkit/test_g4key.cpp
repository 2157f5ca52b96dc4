// g4key over the platform: keys typed ahead come back in order, codes
// unchanged, nothing drawn.
#include <gtest/gtest.h>

#include <vector>

#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/g4key.h"

namespace {

TEST(G4Key, TypedAheadInOrderWithoutEcho) {
    plat_video_reset();
    plat_script_clear();
    const std::vector<int> keys = {K4_F1, K4_SHIFT_TAB, K4_ENTER,     K4_ESC,
                                   'a',   0x9C,         K4_CTRL_HOME, K4_PGDN};
    plat_script_keys(keys);
    for (int k : keys)
        EXPECT_EQ(g4key(), k);
    EXPECT_EQ(plat_screen_row(0), std::string(80, ' '));
    EXPECT_EQ(K4_F1, 0x3B00);
    EXPECT_EQ(K4_SHIFT_TAB, 0x0F00);
    EXPECT_EQ(g4alt_key('x'), K4_ALT_X);
}

} // namespace
