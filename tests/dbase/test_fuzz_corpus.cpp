// Every input kept in fuzz/corpus for the engine, run through the steps of
// its fuzz target (the text corpus is replayed in tests/toolkit):
// the seeds, and each input with which a target once found a fault (named
// for the fault). In the sanitizer build this replays every fault found so
// far, without clang or libFuzzer.
#include <algorithm>
#include <filesystem>

#include "../../fuzz/fuzz_inputs.h"
#include "platform/clock.h"
#include "support.h"

using namespace tst;

namespace {

class FuzzCorpus : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        const PlatTime t{2026, 3, 5, 9, 7, 3};
        plat_set_clock(&t);
        db_lock_mode(2);
    }
    void TearDown() override {
        plat_set_clock(nullptr);
        ScratchDir::TearDown();
    }

    void replay(const char* kind, void (*run)(const uint8_t*, size_t)) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(
                 std::filesystem::path(COSTREL_SOURCE_DIR) / "fuzz" / "corpus" / kind))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty());
        for (const auto& f : files) {
            SCOPED_TRACE(f.filename().string());
            const std::string bytes = slurp(f.string());
            reported().clear();
            run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
};

TEST_F(FuzzCorpus, Tables) {
    replay("dbf", fuzz_dbf_input);
}

TEST_F(FuzzCorpus, MemoFiles) {
    replay("dbt", fuzz_dbt_input);
}

TEST_F(FuzzCorpus, Indexes) {
    replay("ndx", fuzz_ndx_input);
}

TEST_F(FuzzCorpus, Expressions) {
    replay("expr", fuzz_expr_input);
}

} // namespace
