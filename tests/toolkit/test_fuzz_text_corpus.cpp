// Every input kept in fuzz/corpus/text run through the text fuzz target's
// steps, so the sanitizer build replays the faults found there without
// clang or libFuzzer (the engine's corpora are replayed in tests/dbase).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "../../fuzz/fuzz_text_input.h"
#include "platform/clock.h"

TEST(FuzzCorpus, Texts) {
    const PlatTime t{2026, 3, 5, 9, 7, 3};
    plat_set_clock(&t);
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(
             std::filesystem::path(COSTREL_SOURCE_DIR) / "fuzz" / "corpus" / "text"))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        std::ifstream in(f, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string s = bytes.str();
        fuzz_text_input(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    plat_set_clock(nullptr);
}
