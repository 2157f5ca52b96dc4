// Handle 4, the printer: destinations, the checks on every job, the reasons
// told, the encodings, and the waits for a slow command.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// What the hooks heard, as "error|destination|reason" and the wait states.
std::vector<std::string> g_reports;
std::vector<int> g_states;
int g_give_up_after = -1; // ticks of a wait before giving it up; -1 never

void record_report(int error, const char* destination, const char* reason) {
    g_reports.push_back(std::to_string(error) + "|" + destination + "|" + reason);
}

bool record_wait(const char*, int state) {
    g_states.push_back(state);
    if (state != 0 || g_give_up_after < 0) return false;
    return g_give_up_after-- == 0;
}

class Printer : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = ::testing::TempDir() + "printer-" + std::to_string(getpid());
        std::string mk = "mkdir -p '" + dir_ + "'";
        ASSERT_EQ(std::system(mk.c_str()), 0);
        g_reports.clear();
        g_states.clear();
        g_give_up_after = -1;
        PrinterHooks hooks;
        hooks.report = record_report;
        hooks.waiting = record_wait;
        plat_set_printer_hooks(hooks);
        plat_printer_wait_delay(0);
        plat_printer_forget_encoding_note();
        unsetenv("PRN_ENCODING");
    }
    void TearDown() override {
        plat_close_handle(4);
        plat_set_printer_hooks(PrinterHooks{});
        plat_printer_wait_delay(500);
        unsetenv("PRN");
        unsetenv("PRN_ENCODING");
        std::filesystem::remove_all(dir_);
    }
    // One print job of the text to the destination.
    void print(const std::string& prn, const std::string& text) {
        setenv("PRN", prn.c_str(), 1);
        plat_write(4, text.data(), static_cast<int>(text.size()));
        plat_close_handle(4);
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// The shell's own words for a command it cannot find, as this system's
// /bin/sh puts them.
std::string shell_says_not_found(const std::string& command) {
    std::string out;
    FILE* p = popen(("sh -c '" + command + "' 2>&1").c_str(), "r");
    char line[256];
    if (p && std::fgets(line, sizeof line, p)) out = line;
    if (p) pclose(p);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST_F(Printer, FilesAndCommandsReceiveEachJobWhole) {
    const std::string file = path("out.txt");
    print(file, "page 1\f");
    print(file, "page 2"); // appended by the next job
    EXPECT_EQ(slurp(file), "page 1\fpage 2");

    const std::string piped = path("piped.txt");
    const std::string big(100000, 'x'); // more than a pipe holds
    print("|cat > '" + piped + "'", big);
    EXPECT_EQ(slurp(piped), big);
    EXPECT_EQ(g_reports, std::vector<std::string>{});
}

// Each failure is told once for its job, with the destination and the
// reason; the bytes after it are dropped.
TEST_F(Printer, EveryKindOfFailureIsToldOnceWithItsReason) {
    const std::string missing = path("no such folder/PRN.TXT");
    const std::string fifo = path("unread-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string prn;
        std::string expected;
    } cases[] = {
        {"/dev/full", "160|/dev/full|No space left on device"},
        {missing, "120|" + missing + "|No such file or directory"},
        {fifo, "120|" + fifo + "|No such device or address"}, // nobody reads it
        {dir_, "120|" + dir_ + "|Is a directory"},
        {"|nosuchcmd-h8", "120||nosuchcmd-h8|" + shell_says_not_found("nosuchcmd-h8")},
        {"|false", "160||false|the command ended with exit status 1"},
        {"|cat > /dev/full", "160||cat > /dev/full|cat: write error: No space left on device"},
        {"|echo '  ' >&2; echo Printer out of paper >&2; exit 2",
         "160||echo '  ' >&2; echo Printer out of paper >&2; exit 2|Printer out of paper"},
        {"|kill -9 $$", "160||kill -9 $$|the command was ended by signal 9 (Killed)"},
        {"|  ", "120||  |no command after the |"},
        {"|echo caf\xC3\xA9 \xE2\x82\xAC >&2; exit 1", "160||echo caf\x82 ? >&2; exit 1|caf\x82 ?"},
    };
    const std::string line(100, 'x');
    for (const Case& c : cases) {
        g_reports.clear();
        setenv("PRN", c.prn.c_str(), 1);
        for (int i = 0; i < 200; ++i) // 20,000 bytes: past the buffer and the pipe
            plat_write(4, line.data(), static_cast<int>(line.size()));
        plat_close_handle(4);
        EXPECT_EQ(g_reports, std::vector<std::string>{c.expected}) << c.prn;
    }
}

TEST_F(Printer, ACommandThatStopsReadingWithSuccessHasChosenTo) {
    const std::string big(100000, 'x');
    print("|head -c 10 > /dev/null", big);
    print("|true", big);
    EXPECT_EQ(g_reports, std::vector<std::string>{});
}

// The command has nothing of ours but its input, and SIGPIPE at its default
// even when the program ignores it.
TEST_F(Printer, TheCommandGetsOnlyItsOwnDescriptorsAndSignals) {
    const int leaked = ::open("/dev/null", O_RDONLY); // not close-on-exec
    ASSERT_GE(leaked, 3);
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    const std::string out = path("fds.txt");
    print("|ls /proc/$$/fd > '" + out + "'; grep SigIgn /proc/$$/status >> '" + out + "'", "x");
    std::signal(SIGPIPE, previous);
    ::close(leaked);
    std::istringstream lines(slurp(out));
    std::vector<std::string> fds;
    std::string ignored;
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("SigIgn:", 0) == 0)
            ignored = l;
        else
            fds.push_back(l);
    // (The shell keeps descriptors of its own from 10 up.)
    EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(leaked)), 0) << leaked;
    for (const char* own : {"0", "1", "2"})
        EXPECT_EQ(std::count(fds.begin(), fds.end(), own), 1) << own;
    const unsigned long long mask =
        std::stoull(ignored.substr(ignored.find_first_not_of("SigIgn:\t ")), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

TEST_F(Printer, EncodingsAndAnUnknownOneToldOnce) {
    const std::string text = "Caf\x82 \x9c"
                             "5 \xC9\xCD\xBB\r\n\f";
    const std::string as_utf8 = "Caf\xC3\xA9 \xC2\xA3"
                                "5 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\n\f";
    struct Case {
        const char* encoding;
        std::string printed;
    } cases[] = {
        {nullptr, text},    {"cp437", text},   {"IBM437", text}, {"utf-8", as_utf8},
        {"UTF-8", as_utf8}, {"utf8", as_utf8}, {"latin1", text}, {"koi8", text},
    };
    const std::string file = path("enc.txt");
    for (const Case& c : cases) {
        std::remove(file.c_str());
        if (c.encoding)
            setenv("PRN_ENCODING", c.encoding, 1);
        else
            unsetenv("PRN_ENCODING");
        print(file, text);
        EXPECT_EQ(slurp(file), c.printed) << (c.encoding ? c.encoding : "unset");
    }
    EXPECT_EQ(g_reports,
              std::vector<std::string>{"120|" + file +
                                       "|PRN_ENCODING=latin1 is not known: printing in cp437"});
}

TEST_F(Printer, ASlowCommandIsWaitedForWithTheWaitTold) {
    const std::string out = path("slow.txt");
    print("|sleep 0.3; cat > '" + out + "'", "late but whole");
    EXPECT_EQ(slurp(out), "late but whole");
    ASSERT_GE(g_states.size(), 3u);
    EXPECT_EQ(g_states.front(), 1);
    EXPECT_EQ(g_states.back(), -1);
    EXPECT_EQ(std::vector<int>(g_states.begin() + 1, g_states.end() - 1),
              std::vector<int>(g_states.size() - 2, 0));
    EXPECT_EQ(g_reports, std::vector<std::string>{});
}

// Giving the wait up ends the command, while the program waits for it to end
// and while it waits for it to take its input; nothing is reported.
TEST_F(Printer, AWaitGivenUpEndsTheCommand) {
    for (size_t bytes : {size_t{10}, size_t{1000000}}) {
        g_states.clear();
        g_give_up_after = 2;
        print("|sleep 20", std::string(bytes, 'x'));
        EXPECT_EQ(g_states, (std::vector<int>{1, 0, 0, 0, -1})) << bytes;
        EXPECT_EQ(g_reports, std::vector<std::string>{});
    }
}

} // namespace

namespace {

// A program that ends in the middle of a report (a fatal error) hands over
// what it has written so far.
TEST_F(Printer, AnEndInTheMiddleOfAJobHandsOverWhatWasWritten) {
    const std::string file = path("cut.txt");
    EXPECT_EXIT(
        {
            setenv("PRN", file.c_str(), 1);
            plat_write(4, "half a report", 13);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(slurp(file), "half a report");
}

} // namespace
