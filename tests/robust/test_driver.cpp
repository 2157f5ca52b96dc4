// The run harness itself: a child that stops reading keys is killed as
// hung, and one that crashes or fails is told apart from a good end, so a
// soak can never pass over a fault. Small shell scripts stand in for the
// program; each writes its "key reads" to the pipe descriptor the harness
// gives it (the fourth argument after --child).
#include "driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

struct Case {
    const char* label;
    const char* script; // body run by bash; $5 is the pipe descriptor
    bool ok, hung, exited;
    int code; // exit code or signal; -1 not looked at
    long reads;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label;
}

const Case kCases[] = {
    {"reads_and_ends", "printf kkk >&$5; exit 0", true, false, true, 0, 3},
    {"stops_reading", "printf k >&$5; exec sleep 30", false, true, false, -1, 1},
    {"fails", "printf kk >&$5; exit 3", false, false, true, 3, 2},
    {"crashes", "printf k >&$5; kill -SEGV $$", false, false, false, 11, 1},
};

class Harness : public ::testing::TestWithParam<Case> {};

TEST_P(Harness, TellsAGoodEndFromAFault) {
    const Case& c = GetParam();
    const std::string dir = robust::make_scratch("robust-harness");
    ASSERT_FALSE(dir.empty());
    const std::string script = dir + "/program";
    {
        std::ofstream out(script);
        out << "#!/bin/bash\n" << c.script << "\n";
    }
    chmod(script.c_str(), 0755);

    robust::RunOptions options;
    options.child = script;
    options.folder = dir;
    options.hang_seconds = 1;
    const robust::RunResult r = robust::run_program(options, {'X', 'X'});
    EXPECT_EQ(r.ok(), c.ok) << r.describe();
    EXPECT_EQ(r.hung, c.hung) << r.describe();
    EXPECT_EQ(r.exited, c.exited) << r.describe();
    if (c.code >= 0) {
        EXPECT_EQ(r.code, c.code) << r.describe();
    }
    EXPECT_EQ(r.keys_read, c.reads) << r.describe();
    robust::remove_folder(dir);
}

INSTANTIATE_TEST_SUITE_P(robust, Harness, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
