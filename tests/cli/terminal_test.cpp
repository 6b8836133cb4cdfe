// The status line on a terminal: the built zorbek with its standard streams
// on a pseudo-terminal, its reads slowed by strace (or its INFILE a FIFO fed
// slowly) so that a run takes a few seconds. A long run shows the line, every
// line of the run takes it away first, and the screen ends as it would
// without it; pipes, quick runs and ZORBEK_PROGRESS=0 never see it.
#include "cli_harness.h"
#include "datagen.h"
#include "lines.h"
#include "same_bytes.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <thread>

#include <sys/stat.h>

namespace {

using bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

const std::string STRACE = "/usr/bin/strace";
using namespace test::lines;

// Two MB read 32 KiB at a time, each read held back 50 ms: some 3 s of
// compression or expansion.
const bytes& data() {
    static const bytes d = test::datagen(2 << 20, test::data_kind::random, 17);
    return d;
}

// The package of data(), made by a plain run; the runs here must give the same.
const test::fs::path& reference_package() {
    static test::scratch_dir store;
    static const test::fs::path path = [] {
        test::write_file(store / "IN", data());
        const test::run_result r = test::run_in(store.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=PKG"});
        EXPECT_EQ(r.out, PACKED);
        return store / "PKG";
    }();
    return path;
}

// Runs program in dir with every read it makes held back 50 ms.
test::run_result run_slowed(const test::fs::path& dir, const std::string& program, test::run_options options) {
    options.environment.push_back("ASAN_OPTIONS=detect_leaks=0"); // the leak check can't work under a tracer
    return test::run_in(dir, STRACE,
                        {"-qq", "-f", "-o", "/dev/null", "-e", "trace=read", "-e", "inject=read:delay_exit=50000",
                         program, "INFILE=IN", "OUTFILE=OUT"},
                        options);
}

// The status lines the terminal received: what stands between a CR and the
// next CR or LF, when it begins with the program's name (a blank erasure
// does not).
struct drawing {
    std::string text;    // without the blanks that cover a longer line before
    std::size_t columns; // with them
    milliseconds at;     // when it arrived
};
std::vector<drawing> drawings(const test::pseudo_terminal& t) {
    std::vector<drawing> found;
    const std::string& s = t.received;
    for (std::size_t at = s.find("\rzorbek: "); at != std::string::npos; at = s.find("\rzorbek: ", at + 1)) {
        const std::size_t end = s.find_first_of("\r\n", at + 1);
        std::string text = s.substr(at + 1, end - at - 1);
        const std::size_t columns = text.size();
        text.erase(text.find_last_not_of(' ') + 1);
        found.push_back({text, columns, t.arrived[at]});
    }
    return found;
}

// Reading a status line, part by part. Each take_ moves `at` past what it
// took, and only when the whole part is there.
bool take(const std::string& s, std::size_t& at, const std::string& word) {
    if (s.compare(at, word.size(), word) != 0)
        return false;
    at += word.size();
    return true;
}
bool take_number(const std::string& s, std::size_t& at, double* value) {
    std::size_t end = at;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
        ++end;
    if (end == at)
        return false;
    if (end + 1 < s.size() && s[end] == '.' && std::isdigit(static_cast<unsigned char>(s[end + 1])))
        for (++end; end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]));)
            ++end;
    *value = std::stod(s.substr(at, end - at));
    at = end;
    return true;
}
// "2.09 MB" and the like, in bytes.
bool take_size(const std::string& s, std::size_t& at, double* size) {
    std::size_t end = at;
    if (!take_number(s, end, size) || !take(s, end, " "))
        return false;
    const std::size_t unit = end < s.size() ? std::string("KMGTPE").find(s[end]) : std::string::npos;
    if (unit != std::string::npos) {
        ++end;
        for (std::size_t power = unit + 1; power > 0; --power)
            *size *= 1000;
    }
    if (!take(s, end, "B"))
        return false;
    at = end;
    return true;
}
// Whether the text is a whole status line, or one cut after a part: with a
// total "zorbek: 41% of 1.02 GB, 18 s left" (or "3 min left"), without one
// "zorbek: 5.24 MB so far". *value: the percentage, or the bytes so far.
bool parse_status(const std::string& s, bool with_total, double* value) {
    std::size_t at = 0;
    double ignored = 0;
    if (!take(s, at, "zorbek: "))
        return false;
    if (!with_total)
        return take_size(s, at, value) && (at == s.size() || (take(s, at, " so far") && at == s.size()));
    if (!take_number(s, at, value) || !take(s, at, "%"))
        return false;
    if (at == s.size())
        return true;
    if (!take(s, at, " of ") || !take_size(s, at, &ignored))
        return false;
    if (at == s.size())
        return true;
    return take(s, at, ", ") && take_number(s, at, &ignored) &&
           (take(s, at, " s left") || take(s, at, " min left")) && at == s.size();
}

// Every drawing is a well-formed status line within the width, with the
// percentage (or the count) going only up, drawn at most five times a second
// and not before the run has taken about a second. Returns the drawings.
std::vector<drawing> check_drawings(const test::pseudo_terminal& t, unsigned columns, bool percent) {
    const std::vector<drawing> found = drawings(t);
    EXPECT_FALSE(found.empty()) << "no status line on the terminal";
    const std::size_t width = std::min(columns - 1, 60u);
    double last = -1;
    for (const drawing& d : found) {
        double value = 0;
        EXPECT_TRUE(parse_status(d.text, percent, &value)) << d.text;
        EXPECT_LE(d.columns, width) << d.text;
        EXPECT_GE(value, last) << d.text;
        last = value;
    }
    if (!found.empty()) {
        EXPECT_GE(found.front().at, milliseconds(900)) << "shown before the run took a second";
        const auto span = found.back().at - found.front().at;
        EXPECT_LE(found.size(), static_cast<std::size_t>(span.count() / 200 + 2)) << "redrawn too often";
    }
    return found;
}

// The screen the run leaves, and the same for the program's lines alone.
void expect_screen_as_today(const test::pseudo_terminal& t, unsigned columns, const std::string& lines) {
    std::size_t stray = 0;
    EXPECT_EQ(test::screen_rows(t.received, columns, &stray),
              test::screen_rows(test::crlf(lines), columns));
    EXPECT_EQ(stray, 0u) << "control characters other than CR and LF";
}

struct shown_case {
    const char* name;
    bool unpacking;
    unsigned short columns;
    std::vector<std::string> env;
    bool output_on_terminal; // else standard output is a pipe, standard error alone the terminal
    bool time_left;          // the line is wide enough to say how long the rest takes
};

class StatusShown : public testing::TestWithParam<shown_case> {};

TEST_P(StatusShown, WhileASlowRunWorksAndIsGoneAfterwards) {
    const shown_case& c = GetParam();
    test::scratch_dir dir;
    test::write_file(dir / "IN", c.unpacking ? bytes{'x'} : data());
    test::pseudo_terminal terminal(c.columns);
    test::run_options options;
    options.environment = c.env;
    options.error_fd = terminal.slave;
    options.output_fd = c.output_on_terminal ? terminal.slave : -1;
    options.while_running = [&](pid_t) { terminal.read_until_closed(); };
    const test::run_result r =
        run_slowed(dir.path, c.unpacking ? reference_package().string() : ZORBEK_EXE, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string lines = c.unpacking ? UNPACKED : PACKED;
    EXPECT_EQ(r.out, c.output_on_terminal ? "" : lines);
    const std::vector<drawing> found = check_drawings(terminal, c.columns, true);
    const bool time_left = std::any_of(found.begin(), found.end(),
                                       [](const drawing& d) { return d.text.find(" left") != std::string::npos; });
    EXPECT_EQ(time_left, c.time_left) << terminal.received;
    expect_screen_as_today(terminal, c.columns, c.output_on_terminal ? lines : "");
    if (c.unpacking)
        EXPECT_TRUE(test::same_bytes(data(), test::read_file(dir / "OUT")));
    else
        EXPECT_TRUE(test::same_bytes(test::read_file(reference_package()), test::read_file(dir / "OUT")));
    EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, StatusShown,
    testing::Values(shown_case{"packing", false, 80, {}, true, true},
                    shown_case{"packing_narrow", false, 30, {}, true, false},
                    shown_case{"packing_on_threads", false, 80, {"ZORBEK_THREADS=2"}, true, true},
                    shown_case{"packing_lines_to_a_pipe", false, 80, {}, false, true},
                    shown_case{"unpacking", true, 80, {}, true, true},
                    shown_case{"unpacking_narrow", true, 25, {"ZORBEK_PROGRESS=1"}, true, false}),
    [](const testing::TestParamInfo<shown_case>& p) { return std::string(p.param.name); });

// A FIFO for INFILE, fed a piece every 100 ms by a thread of the test until
// `stop` or the reader has gone (SIGPIPE ignored: the write then fails).
struct slow_fifo {
    test::fs::path path;
    std::atomic<bool> stop{false};
    std::thread writer;
    slow_fifo(const test::fs::path& fifo, const bytes& content, std::size_t piece) : path(fifo) {
        std::signal(SIGPIPE, SIG_IGN);
        if (mkfifo(path.c_str(), 0600) != 0)
            std::abort();
        writer = std::thread([this, &content, piece] {
            const int fd = open(path.c_str(), O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < content.size() && !stop; at += piece) {
                const std::size_t n = std::min(piece, content.size() - at);
                if (write(fd, content.data() + at, n) != static_cast<ssize_t>(n))
                    break;
                std::this_thread::sleep_for(milliseconds(100));
            }
            if (fd >= 0)
                close(fd);
        });
    }
    ~slow_fifo() {
        // A writer still waiting for a reader gets one, and stops.
        stop = true;
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (fd >= 0)
            close(fd);
    }
};

// A FIFO has no size: the line counts the bytes, without a percentage.
TEST(StatusFromAFifo, CountsTheBytesSoFar) {
    test::scratch_dir dir;
    const bytes content(data().begin(), data().begin() + (1 << 20));
    test::pseudo_terminal terminal(80);
    test::run_options options;
    options.output_fd = options.error_fd = terminal.slave;
    test::run_result r;
    {
        slow_fifo fifo(dir / "IN", content, 1 << 16);
        options.while_running = [&](pid_t) { terminal.read_until_closed(); };
        r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
    }
    EXPECT_EQ(r.status, 0);
    check_drawings(terminal, 80, false);
    expect_screen_as_today(terminal, 80, PACKED);
    test::write_file(dir / "DATA", content);
    chmod((dir / "DATA").c_str(), 0600); // the FIFO's mode, which the package records
    const test::run_result plain = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=DATA", "OUTFILE=PLAIN"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(test::same_bytes(test::read_file(dir / "PLAIN"), test::read_file(dir / "OUT")));
}

// An interrupt while the line is shown: it goes before "Error: Interrupted".
TEST(StatusAtAFailure, IsGoneBeforeTheInterruptLine) {
    test::scratch_dir dir;
    test::pseudo_terminal terminal(80);
    test::run_options options;
    options.output_fd = options.error_fd = terminal.slave;
    test::run_result r;
    {
        slow_fifo fifo(dir / "IN", data(), 1 << 14);
        options.while_running = [&](pid_t pid) {
            bool sent = false;
            terminal.read_until_closed([&] {
                if (!sent && terminal.received.find("\rzorbek: ") != std::string::npos)
                    sent = kill(pid, SIGINT) == 0;
            });
            EXPECT_TRUE(sent) << "no status line to interrupt";
        };
        r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
        fifo.stop = true;
    }
    EXPECT_EQ(r.status, 1);
    check_drawings(terminal, 80, false);
    expect_screen_as_today(terminal, 80, BANNER + "Compressing file ...\nError: Interrupted\n");
    EXPECT_FALSE(test::fs::exists(dir / "OUT"));
}

// A full disk while the line is shown: it goes before the system error line.
TEST(StatusAtAFailure, IsGoneBeforeTheSystemErrorLine) {
    test::scratch_dir dir;
    test::write_file(dir / "IN", test::datagen(2 << 20, test::data_kind::random, 18));
    test::pseudo_terminal terminal(80);
    test::run_options options;
    options.output_fd = options.error_fd = terminal.slave;
    options.file_size_limit = 1536 << 10; // TEMPFILE reaches it after some 2.5 s
    options.while_running = [&](pid_t) { terminal.read_until_closed(); };
    const test::run_result r = run_slowed(dir.path, ZORBEK_EXE, options);
    EXPECT_EQ(r.status, 1);
    check_drawings(terminal, 80, true);
    expect_screen_as_today(terminal, 80,
                           BANNER + "Compressing file ...\nzorbek : File too large\nError: Internal error\n");
    EXPECT_FALSE(test::fs::exists(dir / "OUT"));
}

// Where no one watches, or no one wants it, or the run is quick, the
// terminal gets exactly the program's lines and nothing else.
struct quiet_case {
    const char* name;
    bool slow; // else a small INFILE, packed in moments
    bool error_on_terminal;
    std::vector<std::string> env;
};

class StatusNotShown : public testing::TestWithParam<quiet_case> {};

TEST_P(StatusNotShown, TheTerminalGetsTheLinesAlone) {
    const quiet_case& c = GetParam();
    test::scratch_dir dir;
    test::write_file(dir / "IN", c.slow ? data() : test::datagen(50000, test::data_kind::text, 19));
    test::pseudo_terminal terminal(80);
    test::run_options options;
    options.environment = c.env;
    options.output_fd = terminal.slave;
    options.error_fd = c.error_on_terminal ? terminal.slave : -1;
    options.while_running = [&](pid_t) { terminal.read_until_closed(); };
    const test::run_result r = c.slow ? run_slowed(dir.path, ZORBEK_EXE, options)
                                      : test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(terminal.received, test::crlf(PACKED));
    EXPECT_EQ(test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=PLAIN"}).status, 0);
    EXPECT_TRUE(test::same_bytes(test::read_file(dir / "PLAIN"), test::read_file(dir / "OUT")));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, StatusNotShown,
    testing::Values(quiet_case{"turned_off", true, true, {"ZORBEK_PROGRESS=0"}},
                    quiet_case{"errors_to_a_pipe", true, false, {}},
                    quiet_case{"quick_run", false, true, {}}),
    [](const testing::TestParamInfo<quiet_case>& p) { return std::string(p.param.name); });

} // namespace
