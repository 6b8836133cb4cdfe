// Runs DOS programs in DOSBox from the host's tests: a batch of runs in one
// headless DOSBox start (a start costs about 0.6 s, a run a few ms), each run
// in a directory of its own on drive C: or on a FAT12 disk image of its own,
// where a full disk gives real short writes. A session is a scratch
// directory with its own DOSBox configuration, so sessions run in parallel.
// RUNNER.EXE (tools/dos) starts each program with its standard output and
// error on files and standard input on an empty file, and keeps its exit
// code. DOSBox is killed at the batch's time limit, so a program that hangs
// (a console read, an instruction the emulated 386 lacks) fails its test
// instead of holding up the suite.
//
// Needs ZORBEK_DOSBOX (the dosbox program), ZORBEK_DOS_RUNNER (RUNNER.EXE),
// ZORBEK_MKFS_FAT (dosfstools' mkfs.fat), ZORBEK_MCOPY and ZORBEK_MMD
// (mtools' mcopy and mmd) defined.
#ifndef ZORBEK_TEST_DOSBOX_H
#define ZORBEK_TEST_DOSBOX_H

#include "cli_harness.h"
#include "files.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace dosbox {

namespace fs = std::filesystem;

struct run_case {
    fs::path program;                         // a DOS program of the host's file system
    std::string command_line;                 // what follows the program's name
    std::map<std::string, std::string> files; // the run's directory before it: name -> bytes
    // 0: the directory is C:\Tnnn. Otherwise the run's directory is the root
    // of a new FAT12 disk image of this many KiB (160, 180, 320, 360, 720,
    // 1200 or 1440: sizes DOSBox knows a floppy geometry for). One such run
    // at most in a batch: DOSBox 0.74's FAT driver keeps one sector cache
    // for all its disks, so a second image sees the first one's FAT (a disk
    // that the first run filled is full on the second as well).
    unsigned image_kib = 0;
    std::vector<std::string> directories; // made in the run's directory before it (and before files)
};

struct run_result {
    bool ran = false;             // DOS started it and it ended
    std::string out;              // standard output, as written (CR LF)
    std::string err;              // standard error
    int termination = -1;         // DOS's type: 0 normal, 1 Ctrl-C, 2 critical error, 3 resident
    int status = -1;              // the exit code
    int exec_error = 0;           // the DOS error when DOS could not start it
    std::map<std::string, std::string> files; // the directory afterwards: name -> bytes
};

struct batch_result {
    std::vector<run_result> runs;
    bool finished = false;  // the runner went through the whole list
    bool timed_out = false; // DOSBox was killed at the time limit
    std::string log;        // what DOSBox printed
};

namespace detail {

inline std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// 001, 002, ...: names of a run's directory and results.
inline std::string number(std::size_t i) {
    std::string text = std::to_string(i + 1);
    return std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
}

inline std::string slurp(const fs::path& path) {
    if (!fs::exists(path))
        return {};
    const std::vector<std::uint8_t> bytes = test::read_file(path);
    return {bytes.begin(), bytes.end()};
}

// Runs a tool of the host to completion; false unless it exits with 0.
inline bool tool(const fs::path& dir, const std::vector<std::string>& args) {
    test::run_options options;
    options.environment = {"MTOOLS_SKIP_CHECK=1"};
    options.time_limit = std::chrono::seconds(30);
    const test::run_result r = test::run_in(dir, args[0], {args.begin() + 1, args.end()}, options);
    return r.started && r.status == 0;
}

} // namespace detail

// Runs every case in one DOSBox start, each in turn, and gives what each did.
inline batch_result run_batch(const std::vector<run_case>& cases,
                              std::chrono::milliseconds time_limit = std::chrono::seconds(120)) {
    using detail::number;
    if (std::count_if(cases.begin(), cases.end(), [](const run_case& rc) { return rc.image_kib != 0; }) > 1) {
        batch_result refused;
        refused.log = "run_batch: more than one disk image in a batch";
        return refused;
    }
    test::scratch_dir session;
    const fs::path c = session / "C";
    fs::create_directories(c / "BIN");
    fs::create_directories(c / "RES");
    fs::copy_file(ZORBEK_DOS_RUNNER, c / "BIN" / "RUNNER.EXE");
    std::string list;
    std::string mounts;
    std::vector<fs::path> images(cases.size());
    char next_drive = 'E';
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const run_case& rc = cases[i];
        const std::string program = detail::upper(rc.program.filename().string());
        if (!fs::exists(c / "BIN" / program))
            fs::copy_file(rc.program, c / "BIN" / program);
        std::string directory;
        if (rc.image_kib == 0) {
            fs::create_directory(c / ("T" + number(i)));
            for (const std::string& name : rc.directories)
                fs::create_directories(c / ("T" + number(i)) / name);
            for (const auto& [name, bytes] : rc.files)
                test::write_file(c / ("T" + number(i)) / name, bytes);
            directory = "C:\\T" + number(i);
        } else {
            const char drive = next_drive++;
            images[i] = session / (std::string(1, drive) + ".IMG");
            if (!detail::tool(session.path, {ZORBEK_MKFS_FAT, "-C", images[i].string(),
                                             std::to_string(rc.image_kib)}))
                return {};
            for (const std::string& name : rc.directories)
                if (!detail::tool(session.path, {ZORBEK_MMD, "-i", images[i].string(), "::" + name}))
                    return {};
            for (const auto& [name, bytes] : rc.files) {
                test::write_file(session / "upload", bytes);
                if (!detail::tool(session.path,
                                  {ZORBEK_MCOPY, "-i", images[i].string(), "upload", "::" + name}))
                    return {};
            }
            mounts += "imgmount " + std::string(1, drive) + " \"" + images[i].string() + "\" -t floppy\n";
            directory = std::string(1, drive) + ":\\";
        }
        list += number(i) + " " + directory + " C:\\BIN\\" + program + " " + rc.command_line + "\r\n";
    }
    test::write_file(c / "CASES.TXT", list);
    const fs::path config = session / "dosbox.conf";
    test::write_file(config, "[sdl]\noutput=surface\n"
                             "[dosbox]\nmemsize=16\ncaptures=" + (session / "captures").string() + "\n"
                             "[cpu]\ncore=dynamic\ncputype=386\ncycles=fixed 1000000\n"
                             "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                             "[autoexec]\nmount c \"" + c.string() + "\"\n" + mounts +
                             "c:\nC:\\BIN\\RUNNER.EXE C:\\CASES.TXT C:\\RES\nexit\n");
    // env sets these in place of the inherited values: DOSBox keeps its own
    // files under HOME, which is the session's.
    test::run_options options;
    options.time_limit = time_limit;
    const test::run_result dosbox =
        test::run_in(session.path, "/usr/bin/env",
                     {"HOME=" + session.path.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                      ZORBEK_DOSBOX, "-conf", config.string()},
                     options);
    batch_result batch;
    batch.timed_out = dosbox.timed_out;
    batch.log = dosbox.out + dosbox.err;
    batch.finished = fs::exists(c / "RES" / "DONE");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        run_result r;
        const fs::path result = c / "RES" / number(i);
        std::istringstream status(detail::slurp(result.string() + ".ST"));
        std::string first;
        if (status >> first) {
            if (first == "exec") {
                status >> r.exec_error;
            } else {
                r.ran = true;
                r.termination = std::stoi(first);
                status >> r.status;
            }
        }
        r.out = detail::slurp(result.string() + ".OUT");
        r.err = detail::slurp(result.string() + ".ERR");
        if (cases[i].image_kib == 0) {
            r.files = test::listing(c / ("T" + number(i)));
        } else {
            const fs::path out = session / ("image" + number(i));
            fs::create_directory(out);
            if (detail::tool(session.path, {ZORBEK_MCOPY, "-s", "-i", images[i].string(), "::*", out.string()}))
                r.files = test::listing(out);
        }
        batch.runs.push_back(r);
    }
    return batch;
}

// Every line end of a text as DOS writes it.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

} // namespace dosbox

#endif
