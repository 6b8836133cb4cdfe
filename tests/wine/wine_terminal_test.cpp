// zorbek.exe's status line in a console window: under Wine on a
// pseudo-terminal, whose console draws on it with a few escape sequences of
// its own. Reads of INFILE are held back by strace, so that packing takes
// seconds; the line must show and go, and leave the screen as a run
// without it does.
#include "cli_harness.h"
#include "datagen.h"
#include "same_bytes.h"
#include "terminal.h"

#include <gtest/gtest.h>

namespace {

const std::string STRACE = "/usr/bin/strace";

struct console_run {
    test::run_result result;
    std::string received; // what the terminal got
};

// Packs IN in dir with zorbek.exe, its lines on a terminal of 80 columns
// and its standard error there too or on a pipe.
console_run pack_on_console(const test::fs::path& dir, const std::vector<std::string>& env, bool error_on_terminal) {
    test::pseudo_terminal terminal(80);
    test::run_options options;
    options.environment = {"WINEPREFIX=" ZORBEK_WINE_PREFIX, "WINEDEBUG=-all"};
    options.environment.insert(options.environment.end(), env.begin(), env.end());
    options.output_fd = terminal.slave;
    options.error_fd = error_on_terminal ? terminal.slave : -1;
    options.while_running = [&](pid_t) { terminal.read_until_closed(); };
    const std::string in = (dir / "IN").string();
    console_run run;
    run.result = test::run_in(dir, STRACE,
                              {"-qq", "-f", "-o", "/dev/null", "-P", in, "-e", "trace=read,pread64", "-e",
                               "inject=read,pread64:delay_exit=50000", ZORBEK_WINE, ZORBEK_WINDOWS_EXE,
                               "INFILE=IN", "OUTFILE=OUT.EXE"},
                              options);
    run.received = terminal.received;
    return run;
}

TEST(ConsoleStatus, ShowsOnALongRunAndLeavesTheScreenAsWithout) {
    const auto data = test::datagen(2 << 20, test::data_kind::random, 23);
    test::scratch_dir shown_dir, quiet_dir, piped_dir;
    for (const test::scratch_dir* d : {&shown_dir, &quiet_dir, &piped_dir})
        test::write_file(d->path / "IN", data);
    const console_run shown = pack_on_console(shown_dir.path, {}, true);
    const console_run quiet = pack_on_console(quiet_dir.path, {"ZORBEK_PROGRESS=0"}, true);
    const console_run piped = pack_on_console(piped_dir.path, {}, false);
    for (const console_run* run : {&shown, &quiet, &piped})
        EXPECT_EQ(run->result.status, 0);
    EXPECT_NE(shown.received.find("% of 2.09 MB"), std::string::npos) << shown.received;
    for (const console_run* run : {&quiet, &piped})
        EXPECT_EQ(run->received.find("% of"), std::string::npos) << run->received;
    EXPECT_EQ(piped.result.err, "");
    std::size_t stray = 0;
    const auto screen = test::screen_rows(shown.received, 80, &stray, true);
    EXPECT_EQ(stray, 0u) << shown.received;
    EXPECT_EQ(screen, test::screen_rows(quiet.received, 80, nullptr, true));
    EXPECT_EQ(screen, test::screen_rows(piped.received, 80, nullptr, true));
    EXPECT_TRUE(test::same_bytes(test::read_file(quiet_dir / "OUT.EXE"), test::read_file(shown_dir / "OUT.EXE")));
}

} // namespace
