// The child runner and its backends: see cli_harness.h.
#include "cli_harness.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

// Each child in these backends, whether a host program, Wine, DOSBox or a disk image tool, is
// started here. The argument and environment arrays are built before fork(), since the child may
// not allocate; the parent then drains both pipes until they close or the deadline passes, and
// only afterwards reaps the child. A setup step that fails in the child shows as exit status 127,
// which describe() hints at.
run_result run_in(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                  const run_options& options) {
    // Close-on-exec, so that a child another thread starts meanwhile does
    // not hold this one's pipes open and keep their reader waiting.
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        std::abort();
    // An extra entry takes the place of an inherited one of its name: the
    // C library's getenv() would find the first.
    std::vector<std::string> env_strings;
    // The comparison takes in the equals sign, so a longer name with the same beginning is kept:
    // for an extra entry HOME=/x it compares the 5 characters "HOME=", which HOMEDIR=/y does not
    // match. An extra entry without an equals sign replaces nothing.
    const auto named_again = [&](const char* entry) {
        for (const std::string& e : options.environment) {
            const std::size_t name = e.find('=');
            if (name != std::string::npos && std::strncmp(entry, e.c_str(), name + 1) == 0)
                return true;
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!named_again(*e))
            env_strings.emplace_back(*e);
    for (const std::string& e : options.environment)
        env_strings.push_back(e);
    std::vector<char*> envp;
    // The pointers are taken only once env_strings has its final size. A later push_back could
    // reallocate the vector and move the strings, and leave these pointers dangling. The same
    // holds for argv below, and both arrays must end with a null pointer for exec.
    for (std::string& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const bool limited = options.time_limit.count() > 0;
    const bool to_file = !options.output_file.empty();
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + options.time_limit;
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (limited) {
            // A group of its own lets the parent kill the child together with whatever it started,
            // by signalling -pid. Without a time limit the child stays in the caller's group.
            setpgid(0, 0);
            rlimit core{0, 0};
            setrlimit(RLIMIT_CORE, &core);
        }
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        // A given descriptor wins over a file name, and the pipe is used when neither is set. The
        // file is opened after chdir(), so a relative name lands in the run's directory. In both
        // of the first two cases nothing reaches out_pipe, and r.out stays empty.
        if (options.output_fd >= 0) {
            dup2(options.output_fd, 1);
        } else if (to_file) {
            const int out = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0)
                _exit(127);
            dup2(out, 1);
            close(out);
        } else {
            dup2(out_pipe[1], 1);
        }
        dup2(options.error_fd >= 0 ? options.error_fd : err_pipe[1], 2);
        // The copies that dup2() made on 1 and 2 do not carry close-on-exec, so they survive exec
        // while the pipe's own descriptors go. With standard input on /dev/null, a program that
        // reads it gets end of file at once instead of waiting.
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(devnull, 0);
        // An ignored signal stays ignored across exec. A write past the file size limit then fails
        // with EFBIG, which the program can report, instead of ending it by SIGXFSZ.
        signal(SIGXFSZ, SIG_IGN);
        // Set after the output file was created, so the option affects what the program creates
        // and not the mode of that file.
        umask(static_cast<mode_t>(options.umask_value));
        if (options.file_size_limit != 0) {
            rlimit limit{options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // A bare name is looked up along PATH, a name with a slash is taken as it is. Exec returns
        // only on failure, and _exit() then ends the child without running the parent's exit
        // handlers.
        if (program.find('/') == std::string::npos)
            execvpe(program.c_str(), argv.data(), envp.data());
        else
            execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent must give up its write ends: while it held them, read() would never report end of
    // file and the loop below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result r;
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return r;
    }
    r.started = true;
    if (limited)
        setpgid(pid, pid); // also done in the child: whichever runs first
    // The hook runs on this thread before anything is read from the pipes and before the deadline
    // is looked at. It must not wait for a child that may be blocked on a full pipe.
    if (options.while_running)
        options.while_running(pid);
    // Both pipes are watched together, because a child that fills one while the parent waits on
    // the other would block for good. A closed pipe gets fd -1, which poll() skips, and the loop
    // ends when both are closed.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char chunk[4096];
    while (open_count > 0) {
        int wait_ms = -1;
        if (limited) {
            // Recomputed on each pass, so steady output cannot extend the limit. The value is cut
            // to whole milliseconds: with 0.4 ms left it is 0, and the group is killed.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill(-pid, SIGKILL);
                r.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        const int ready = poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A hang-up also sets revents, so the read is tried on it too: it delivers what is still
        // buffered and then returns 0, which closes the slot.
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? r.out : r.err).append(chunk, static_cast<std::size_t>(n));
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // wait4() reports the use of this one child and of the descendants it waited for, so runs on
    // parallel threads do not mix their figures. For 1.25 s of user and 0.5 s of system time
    // cpu_seconds becomes 1.75.
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (limited)
        kill(-pid, SIGKILL); // whatever it left running in its group
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

namespace {

std::string clipped(const std::string& text, std::size_t max) {
    return text.size() > max ? text.substr(0, max) + "..." : text;
}

} // namespace

// The time limit is tested before the signal, since a run killed at its limit also ends by SIGKILL
// and would otherwise read as a crash. The 126/127 remark is only a hint, as a program may return
// these values itself.
std::string describe(const run_result& r) {
    std::ostringstream text;
    if (!r.started)
        text << "could not be started";
    else if (r.timed_out)
        text << "was killed at its time limit";
    else if (r.signal != 0)
        text << "was ended by signal " << r.signal << " (" << strsignal(r.signal) << ")";
    else
        text << "exited with status " << r.status;
    if (r.started && !r.timed_out && r.signal == 0 && (r.status == 126 || r.status == 127))
        text << " (126/127: the child's setup or exec may have failed)";
    if (!r.err.empty())
        text << "; stderr: " << clipped(r.err, 2000);
    if (!r.out.empty())
        text << "; stdout: " << clipped(r.out, 2000);
    return text.str();
}

scratch_dir::scratch_dir() {
    // mkdtemp() replaces the six X in place, so path is taken from pattern only after the call.
    std::string pattern = (fs::temp_directory_path() / "zorbek-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    path = pattern;
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    // A test may have taken the owner's rights from the directory, and remove_all() could not
    // empty it then. The error code overloads keep the destructor from throwing.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

// Links are tested first, because is_directory() follows them and would show a link to a directory
// as "<dir>". Only the top level is listed, and a file appears with its whole content.
entries listing(const fs::path& dir) {
    entries out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            out[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            out[name] = "<dir>";
        else {
            const auto bytes = read_file(entry.path());
            out[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return out;
}

// ---- Direct and Wine ---------------------------------------------------------

namespace {

void make_files(const fs::path& dir, const entries& files) {
    // A name ending in a slash makes a directory and its bytes are ignored. For a file the parents
    // are created as needed, so "D/A" works without an entry "D/".
    for (const auto& [name, bytes] : files) {
        const fs::path p = dir / name;
        if (!name.empty() && name.back() == '/') {
            fs::create_directories(p);
        } else {
            fs::create_directories(p.parent_path());
            write_file(p, bytes);
        }
    }
}

// The program a case names, as a host path for a run in dir.
std::string program_in(const backend& where, const fs::path& dir, const std::string& program) {
    if (program.empty())
        return where.program;
    if (program[0] == '/')
        return program;
    return (dir / program).string();
}

} // namespace

// Linux programs run directly and Windows ones as the first argument of Wine. A DOS backend is
// refused with an exception, as it has no single runs.
run_result run_in(const backend& where, const fs::path& dir, const std::vector<std::string>& args,
                  const run_options& options, const std::string& program) {
    const std::string path = program_in(where, dir, program);
    if (where.runs == LINUX)
        return run_in(dir, path, args, options);
    if (where.runs != WINDOWS)
        throw std::invalid_argument("DOS programs run in batches (run_batch), one DOSBox start each");
    run_options with_wine = options;
    // Put in front of the caller's entries, so that getenv() finds these first. WINEDEBUG=-all
    // silences Wine's own messages, which would otherwise mix with the standard error that tests
    // compare exactly.
    with_wine.environment.insert(with_wine.environment.begin(), {"WINEPREFIX=" + where.wine_prefix, "WINEDEBUG=-all"});
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    return run_in(dir, where.wine, all, with_wine);
}

namespace {

batch_result run_each(const backend& where, const std::vector<run_case>& cases, const batch_options& options) {
    const auto start = std::chrono::steady_clock::now();
    batch_result batch;
    // The results are sized before any thread starts, so each worker writes its own element
    // without a lock and the order is that of the cases, whichever run ends first.
    batch.runs.resize(cases.size());
    std::vector<std::unique_ptr<scratch_dir>> dirs;
    for (const run_case& c : cases) {
        dirs.push_back(std::make_unique<scratch_dir>());
        make_files(dirs.back()->path, c.files);
        // A relative program is one of the case's own files, which were written as plain data, so
        // it needs execute permission added.
        if (!c.program.empty() && c.program[0] != '/')
            fs::permissions(dirs.back()->path / c.program, fs::perms::owner_exec | fs::perms::group_exec |
                                                               fs::perms::others_exec, fs::perm_options::add);
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment hands each index to one worker. The listing is taken before inspect
        // is called, so what inspect changes in the directory is not in r.files; with several
        // workers inspect may run on several threads at once.
        for (std::size_t i = next++; i < cases.size(); i = next++) {
            const fs::path& dir = dirs[i]->path;
            run_result& r = batch.runs[i];
            r = run_in(where, dir, cases[i].args, options.run, cases[i].program);
            r.files = listing(dir);
            if (options.inspect)
                options.inspect(i, dir, r);
        }
    };
    std::vector<std::thread> threads;
    // The calling thread works too: at_once 4 starts 3 threads, and 0 or 1 starts none.
    for (unsigned t = 1; t < std::max(1u, options.at_once); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    batch.finished = true;
    batch.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return batch;
}

// ---- DOSBox -----------------------------------------------------------------
//
// A batch of runs in one headless DOSBox start (a start costs about 0.6 s, a
// run a few ms), each run in a directory of its own on drive C: or on a FAT12
// disk image of its own. A session is a scratch directory with its own DOSBox
// configuration, so sessions run in parallel. RUNNER.EXE starts each program
// with its standard output and error on files and standard input on an empty
// file, and keeps its exit code. DOSBox is killed at the batch's time limit,
// so a program that hangs (a console read, an instruction the emulated 386
// lacks) fails its test instead of holding up the suite.

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// 001, 002, ...: names of a run's directory and results.
std::string number(std::size_t i) {
    // Index 0 gives "001" and 9 gives "010"; from 999 on the text is simply longer. The runner's
    // result files carry the same number.
    std::string text = std::to_string(i + 1);
    return std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
}

std::string slurp(const fs::path& path) {
    // A missing file reads as empty, so a run that DOSBox never reached yields empty output
    // instead of an exception.
    if (!fs::exists(path))
        return {};
    const std::vector<std::uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

// Runs a tool of the host to completion; false unless it exits with 0.
bool tool(const fs::path& dir, const std::vector<std::string>& args) {
    run_options options;
    options.environment = {"MTOOLS_SKIP_CHECK=1"};
    options.time_limit = std::chrono::seconds(30);
    const run_result r = run_in(dir, args[0], {args.begin() + 1, args.end()}, options);
    return r.started && r.status == 0;
}

// Words are joined by single blanks with no quoting.
std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

// Lays out drive C: and the images, writes one line per case for RUNNER.EXE, starts DOSBox once
// and then reads the result files back. Of the options only the time limit is used, and it covers
// the whole batch.
batch_result run_in_dosbox(const backend& where, const std::vector<run_case>& cases, const run_options& options) {
    const dosbox_tools& tools = where.dos;
    // The refused batch, like one where a disk tool fails, comes back with no runs, so a caller
    // must check before it indexes them.
    if (std::count_if(cases.begin(), cases.end(), [](const run_case& rc) { return rc.image_kib != 0; }) > 1) {
        batch_result refused;
        refused.log = "run_batch: more than one disk image in a batch";
        return refused;
    }
    scratch_dir session;
    const fs::path c = session / "C";
    fs::create_directories(c / "BIN");
    fs::create_directories(c / "RES");
    fs::copy_file(tools.runner, c / "BIN" / "RUNNER.EXE");
    std::string list;
    std::string mounts;
    std::vector<fs::path> images(cases.size());
    char next_drive = 'E';
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const run_case& rc = cases[i];
        std::string directory;
        if (rc.image_kib == 0) {
            fs::create_directories(c / ("T" + number(i)));
            make_files(c / ("T" + number(i)), rc.files);
            directory = "C:\\T" + number(i);
        } else {
            const char drive = next_drive++;
            images[i] = session / (std::string(1, drive) + ".IMG");
            if (!tool(session.path, {tools.mkfs_fat, "-C", images[i].string(), std::to_string(rc.image_kib)}))
                return {};
            // A directory's name sorts before the names in it.
            for (const auto& [name, bytes] : rc.files) {
                if (name.back() == '/') {
                    const std::string directory_name = "::" + name.substr(0, name.size() - 1);
                    if (!tool(session.path, {tools.mmd, "-i", images[i].string(), directory_name}))
                        return {};
                    continue;
                }
                // One scratch file serves every upload; it is overwritten for each entry and takes
                // its real name only inside the image.
                write_file(session / "upload", bytes);
                if (!tool(session.path, {tools.mcopy, "-i", images[i].string(), "upload", "::" + name}))
                    return {};
            }
            mounts += "imgmount " + std::string(1, drive) + " \"" + images[i].string() + "\" -t floppy\n";
            directory = std::string(1, drive) + ":\\";
        }
        std::string program;
        if (!rc.program.empty() && rc.program[0] != '/') {
            // An image's directory already ends in a backslash, as in E:\, while C:\T001 needs one
            // added.
            program = directory + (directory.back() == '\\' ? "" : "\\") + upper(rc.program);
        } else {
            const fs::path host = rc.program.empty() ? fs::path(where.program) : fs::path(rc.program);
            program = upper(host.filename().string());
            // Copied once and shared by the cases that name it. Programs in BIN are told apart by
            // their upper-cased file name alone, so different ones in a batch need different
            // names.
            if (!fs::exists(c / "BIN" / program))
                fs::copy_file(host, c / "BIN" / program);
            program = "C:\\BIN\\" + program;
        }
        // The first case may read "001 C:\T001 C:\BIN\ZORBEK.EXE INFILE=A OUTFILE=B".
        list += number(i) + " " + directory + " " + program + " " + joined(rc.args) + "\r\n";
    }
    write_file(c / "CASES.TXT", list);
    const fs::path config = session / "dosbox.conf";
    // The autoexec section is the whole session: mount C: and the images, run the runner over the
    // list, leave. Without the final exit DOSBox would stay at its prompt until the time limit.
    write_file(config, "[sdl]\noutput=surface\n"
                       "[dosbox]\nmemsize=16\ncaptures=" + (session / "captures").string() + "\n"
                       "[cpu]\ncore=dynamic\ncputype=386\ncycles=fixed 1000000\n"
                       "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                       "[autoexec]\nmount c \"" + c.string() + "\"\n" + mounts +
                       "c:\nC:\\BIN\\RUNNER.EXE C:\\CASES.TXT C:\\RES\nexit\n");
    // env sets these in place of the inherited values: DOSBox keeps its own
    // files under HOME, which is the session's.
    run_options session_options;
    // A limit of 0 means none in run_in(), but here it becomes 120 seconds.
    session_options.time_limit =
        options.time_limit.count() > 0 ? options.time_limit : std::chrono::milliseconds(std::chrono::seconds(120));
    const run_result dosbox =
        run_in(session.path, "/usr/bin/env",
               {"HOME=" + session.path.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", tools.dosbox,
                "-conf", config.string()},
               session_options);
    batch_result batch;
    batch.timed_out = dosbox.timed_out;
    batch.log = dosbox.out + dosbox.err;
    batch.seconds = dosbox.seconds;
    // The runner's DONE file decides this, not DOSBox's exit status. Results of the runs before a
    // stop are still collected below.
    batch.finished = fs::exists(c / "RES" / "DONE");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        run_result r;
        const fs::path result = c / "RES" / number(i);
        // The status file holds either "exec" and an error number, or the termination kind, the
        // exit status and perhaps ticks. "0 1 5" gives termination 0, status 1 and about 0.27 s;
        // without ticks seconds is left alone.
        std::istringstream status(slurp(result.string() + ".ST"));
        std::string first;
        if (status >> first) {
            if (first == "exec") {
                status >> r.exec_error;
            } else {
                r.started = true;
                r.termination = std::stoi(first);
                status >> r.status;
                // A runner that times its runs adds the BIOS timer's ticks.
                double ticks = 0;
                if (status >> ticks)
                    r.seconds = ticks / 18.2065;
            }
        }
        r.out = slurp(result.string() + ".OUT");
        r.err = slurp(result.string() + ".ERR");
        if (cases[i].image_kib == 0) {
            r.files = listing(c / ("T" + number(i)));
        } else {
            // The image's content is copied out to a host directory so that listing() can show it
            // as it does for drive C:. If the copy fails, r.files stays empty.
            const fs::path out = session / ("image" + number(i));
            fs::create_directory(out);
            if (tool(session.path, {tools.mcopy, "-s", "-i", images[i].string(), "::*", out.string()}))
                r.files = listing(out);
        }
        batch.runs.push_back(r);
    }
    return batch;
}

} // namespace

// For DOS, at_once and inspect have no effect: the cases run one after another within a single
// start.
batch_result run_batch(const backend& where, const std::vector<run_case>& cases, const batch_options& options) {
    if (where.runs == DOS)
        return run_in_dosbox(where, cases, options.run);
    return run_each(where, cases, options);
}

} // namespace test
