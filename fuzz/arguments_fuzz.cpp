// Fuzz target: the command line on arbitrary words.
//
// Input: up to 6 words separated by zero bytes (an argument can't hold one).
//
// In process, for every word: upcase_in_place, classify_argument and
// match_keyword against a reference written here, for every word they return
// on (a name longer than MAX_NAME_LENGTH ends the run, so such a word is
// predicted, not called); and resolve_name on each name, inside a scratch
// tree, against a reference resolver that reads the directories itself.
//
// In a child process, in the scratch tree: process_arguments on the whole
// list. It ends the run on most lists, so the child reports back through its
// exit status and standard output: status 0 with both files open, or status
// 1 with exactly one message line, one the list allows at the point where it
// went wrong. The parent then checks the tree: a failed run leaves it as it
// was (an OUTFILE it created is deleted), a successful one adds exactly one
// empty file. A sanitizer report in the child is status 77, and a finding.
// Lists with an absolute name are not run: they would reach outside the tree.
#include "fuzz_support.h"

#include "driver/arguments.h"
#include "failure/failure.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

namespace fs = std::filesystem;
using driver::MAX_NAME_LENGTH;

inline constexpr std::size_t MAX_WORDS = 6;
inline constexpr int SANITIZER_DIED = 77;

// ---- References -------------------------------------------------------------

std::string reference_upcase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

struct classified {
    driver::argument_kind kind = driver::ARG_OTHER;
    std::string name; // what follows the keyword
};

classified reference_classify(const std::string& word) {
    const std::string upper = reference_upcase(word);
    for (const auto& [keyword, kind] : {std::pair{std::string("INFILE="), driver::ARG_INFILE},
                                        std::pair{std::string("OUTFILE="), driver::ARG_OUTFILE}})
        if (upper.compare(0, keyword.size(), keyword) == 0)
            return {kind, upper.substr(keyword.size())};
    return {};
}

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// How a name is resolved: each component that is not empty, "." or ".." is
// looked up in the directory resolved so far; the entry spelled as typed wins,
// then the one spelled in upper case, then the only entry that equals it but
// for the case of ASCII letters; with none of these, or several such entries,
// it stays in upper case.
std::string reference_resolve(const std::string& name, const std::string& typed) {
    std::string resolved = name;
    std::size_t start = 0;
    while (start < resolved.size()) {
        std::size_t end = resolved.find('/', start);
        if (end == std::string::npos)
            end = resolved.size();
        const std::string part = resolved.substr(start, end - start);
        const std::string typed_part = typed.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") {
            const std::string dir = start == 0 ? "." : start == 1 ? "/" : resolved.substr(0, start - 1);
            bool as_typed = false, as_upper = false;
            std::vector<std::string> variants;
            if (DIR* d = ::opendir(dir.c_str())) {
                while (const dirent* e = ::readdir(d)) {
                    const std::string entry = e->d_name;
                    as_typed = as_typed || entry == typed_part;
                    as_upper = as_upper || entry == part;
                    if (entry.size() != part.size())
                        continue;
                    bool same = true;
                    for (std::size_t i = 0; i < part.size() && same; ++i)
                        same = fold(entry[i]) == fold(part[i]);
                    if (same)
                        variants.push_back(entry);
                }
                ::closedir(d);
            }
            if (as_typed)
                resolved.replace(start, part.size(), typed_part);
            else if (!as_upper && variants.size() == 1)
                resolved.replace(start, part.size(), variants[0]);
        }
        start = end + 1;
    }
    return resolved;
}

// ---- The scratch tree -------------------------------------------------------

// root/out, root/err: the child's standard output and error.
// root/l1/l2/l3/l4/work: its current directory, deep enough that no name of
// MAX_NAME_LENGTH bytes ("../../../../") climbs out of root/l1.
struct scratch_tree {
    std::string root;
    std::string top;  // root/l1: everything a run may touch
    std::string work;
};

void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Built on first use and never destroyed: the exit handler that removes it
// runs after static destructors would have.
const scratch_tree& tree() {
    static const scratch_tree& t = *[] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/zorbek-arguments-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "mkdtemp %s", pattern.c_str());
        auto* made = new scratch_tree{pattern, pattern + "/l1", pattern + "/l1/l2/l3/l4/work"};
        const scratch_tree& s = *made;
        std::error_code ec;
        fs::create_directories(s.work + "/SUB", ec);
        fs::create_directories(s.work + "/DIR", ec);
        FUZZ_CHECK(!ec, "can't make %s", s.work.c_str());
        write_file(s.work + "/DATA", "upper");
        write_file(s.work + "/data", "lower");
        write_file(s.work + "/Mixed", "mixed");
        write_file(s.work + "/EMPTY", "");
        write_file(s.work + "/SUB/inner", "inner");
        write_file(s.work + "/SUB/TempFile", "not this run's");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(tree().root, ignored);
        });
        return made;
    }();
    return t;
}

using listing = std::map<std::string, std::uintmax_t>; // path → size (directories: -1)

listing list_tree() {
    listing l;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tree().top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const bool dir = it->is_directory(ec);
        l[it->path().string()] = dir ? static_cast<std::uintmax_t>(-1) : it->file_size(ec);
    }
    FUZZ_CHECK(!ec, "can't list %s", tree().top.c_str());
    return l;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- In process -------------------------------------------------------------

// A heap buffer of exactly the size the program gives its name buffer.
struct name_buffer {
    std::unique_ptr<char[]> bytes{new char[MAX_NAME_LENGTH + 1]};
};

void check_pure_parts(const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string copy = word;
        driver::upcase_in_place(copy.data());
        FUZZ_CHECK(copy == reference_upcase(word), "upcase_in_place of word %zu", i);

        const classified want = reference_classify(word);
        if (want.kind == driver::ARG_OTHER || want.name.size() <= MAX_NAME_LENGTH) {
            name_buffer buffer;
            copy = word;
            const driver::argument_kind kind = driver::classify_argument(copy.data(), buffer.bytes.get());
            FUZZ_CHECK(kind == want.kind, "word %zu classified %d, expected %d", i, kind, want.kind);
            FUZZ_CHECK(copy == reference_upcase(word), "word %zu not upcased in place", i);
            if (kind != driver::ARG_OTHER)
                FUZZ_CHECK(want.name == buffer.bytes.get(), "word %zu gave name '%s', expected '%s'",
                           i, buffer.bytes.get(), want.name.c_str());
        }

        // Any other word as the keyword, kept as it is.
        const std::string& keyword = words[(i + 1) % words.size()];
        const bool matches = word.compare(0, keyword.size(), keyword) == 0;
        if (!matches || word.size() - keyword.size() <= MAX_NAME_LENGTH) {
            name_buffer buffer;
            const bool got = driver::match_keyword(word.c_str(), keyword.c_str(), buffer.bytes.get());
            FUZZ_CHECK(got == matches, "match_keyword of word %zu gave %d", i, got);
            if (matches)
                FUZZ_CHECK(word.substr(keyword.size()) == buffer.bytes.get(), "match_keyword name");
        }

        // Too small a buffer is refused without a look at the disk.
        char small[MAX_NAME_LENGTH + 1];
        if (word.size() <= MAX_NAME_LENGTH)
            FUZZ_CHECK(!platform::resolve_name(word.c_str(), small, word.size()), "resolve_name fit");

        // The name as the program would resolve it, from inside the tree.
        const std::string name = want.kind == driver::ARG_OTHER ? word : want.name;
        const std::string typed = want.kind == driver::ARG_OTHER ? word : word.substr(word.size() - name.size());
        if (name.size() <= MAX_NAME_LENGTH && !name.empty() && name[0] != '/') {
            const std::string full = tree().work + "/" + name;
            const std::string typed_full = tree().work + "/" + typed;
            char resolved[platform::MAX_PATH_BYTES];
            FUZZ_CHECK(platform::resolve_name(full.c_str(), resolved, sizeof resolved, typed_full.c_str()),
                       "resolve_name");
            const std::string want_resolved = reference_resolve(full, typed_full);
            FUZZ_CHECK(want_resolved == resolved, "resolve_name gave '%s', expected '%s'", resolved,
                       want_resolved.c_str());
        }
    }
}

// ---- In a child -------------------------------------------------------------

struct expectation {
    std::set<std::string> messages; // lines a failing run may print
    bool may_succeed = false;
    std::string outfile;            // the OUTFILE name a successful run records
    std::string outfile_typed;      // the same name as typed
};

// Walks the list as process_arguments does: a step that depends on the file
// system may fail there with one of its messages, a step that can only fail
// one way ends the walk.
expectation expect(const std::vector<std::string>& words) {
    expectation e;
    bool infile = false, outfile = false;
    for (const std::string& word : words) {
        const classified c = reference_classify(word);
        if (c.kind != driver::ARG_OTHER && c.name.size() > MAX_NAME_LENGTH) {
            e.messages.insert(failure::MSG_NAME_TOO_LONG);
            return e;
        }
        if (c.kind == driver::ARG_OTHER || (c.kind == driver::ARG_INFILE && infile) ||
            (c.kind == driver::ARG_OUTFILE && outfile)) {
            e.messages.insert(failure::MSG_USAGE);
            return e;
        }
        if (c.kind == driver::ARG_INFILE) {
            infile = true;
            e.messages.insert({failure::MSG_INFILE_MISSING, failure::MSG_NAMES_TEMPFILE, failure::MSG_NO_MEMORY});
        } else {
            outfile = true;
            e.outfile = c.name;
            e.outfile_typed = word.substr(word.size() - c.name.size());
            e.messages.insert({failure::MSG_OUTFILE_EXISTS, failure::MSG_INTERNAL,
                               failure::MSG_NAMES_TEMPFILE, failure::MSG_NO_MEMORY});
        }
    }
    if (infile && outfile)
        e.may_succeed = true;
    else
        e.messages.insert(failure::MSG_USAGE);
    return e;
}

void child_sanitizer_died() { ::_exit(SANITIZER_DIED); }

// fatal_error ends the child with exit(1); a harness's own exit handlers
// (libFuzzer's takes an exit for a crash) must not run in it.
void leave_child(int status, void*) {
    std::fflush(stdout);
    ::_exit(status);
}

[[noreturn]] void run_child(const std::vector<std::string>& words, const std::string& outfile) {
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(child_sanitizer_died);
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(30); // outlives a fuzzer's timeout, which then reports the hang
    ::on_exit(leave_child, nullptr);
    const int out = ::open((tree().root + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((tree().root + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(tree().work.c_str()) != 0)
        ::_exit(3);
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& w : copies)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char* buffer = static_cast<char*>(std::malloc(MAX_NAME_LENGTH + 1));
    const driver::open_files files =
        driver::process_arguments(argv.data(), static_cast<int>(words.size()), buffer);
    if (files.input == nullptr || files.output == nullptr) {
        std::fprintf(stderr, "process_arguments returned without both files\n");
        ::_exit(4);
    }
    if (outfile != files.output_name) {
        std::fprintf(stderr, "OUTFILE's name is '%s', expected '%s'\n", files.output_name, outfile.c_str());
        ::_exit(5);
    }
    std::fflush(stdout);
    ::_exit(0);
}

// Forking the fuzzing process itself costs milliseconds once its heap has
// grown, so a small server process, forked once at the start, forks the
// children: it reads a list, runs it in a child, and sends back the child's
// wait status. It ends with the process that started it.
struct fork_server {
    int requests = -1; // to the server
    int replies = -1;  // from it
};

// Both retry after a signal: libFuzzer's timeout alarm goes off every few
// seconds while the parent waits.
bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_string(int fd, const std::string& s) {
    const auto length = static_cast<std::uint32_t>(s.size());
    return write_all(fd, &length, sizeof length) && write_all(fd, s.data(), s.size());
}

bool receive_string(int fd, std::string& s) {
    std::uint32_t length = 0;
    if (!read_all(fd, &length, sizeof length))
        return false;
    s.resize(length);
    return read_all(fd, s.data(), length);
}

[[noreturn]] void serve(int requests, int replies) {
    for (;;) {
        std::uint32_t count = 0;
        std::string outfile;
        if (!read_all(requests, &count, sizeof count) || !receive_string(requests, outfile))
            ::_exit(0); // the fuzzing process has gone
        std::vector<std::string> words(count);
        for (std::string& w : words)
            if (!receive_string(requests, w))
                ::_exit(0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            run_child(words, outfile);
        }
        int status = -1;
        pid_t waited = -1;
        while (pid > 0 && (waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (waited != pid)
            status = -1;
        if (!write_all(replies, &status, sizeof status))
            ::_exit(0);
    }
}

const fork_server& server() {
    static const fork_server started = [] {
        tree(); // made before the fork, so the server knows it
        int to_server[2], from_server[2];
        FUZZ_CHECK(::pipe2(to_server, O_CLOEXEC) == 0 && ::pipe2(from_server, O_CLOEXEC) == 0, "pipe");
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        FUZZ_CHECK(pid >= 0, "fork");
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            std::signal(SIGALRM, SIG_DFL);
            ::close(to_server[1]);
            ::close(from_server[0]);
            serve(to_server[0], from_server[1]);
        }
        ::close(to_server[0]);
        ::close(from_server[1]);
        return fork_server{to_server[1], from_server[0]};
    }();
    return started;
}

// The wait status of a child that ran process_arguments on the words.
int run_in_child(const std::vector<std::string>& words, const std::string& outfile) {
    const fork_server& s = server();
    const auto count = static_cast<std::uint32_t>(words.size());
    bool sent = write_all(s.requests, &count, sizeof count) && send_string(s.requests, outfile);
    for (const std::string& w : words)
        sent = sent && send_string(s.requests, w);
    int status = -1;
    FUZZ_CHECK(sent && read_all(s.replies, &status, sizeof status), "the fork server has gone");
    FUZZ_CHECK(status != -1, "the fork server could not run a child");
    return status;
}

void check_process_arguments(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        const classified c = reference_classify(word);
        if (c.kind != driver::ARG_OTHER && !c.name.empty() && c.name[0] == '/')
            return;
    }
    const expectation e = expect(words);
    // Where a successful run must create OUTFILE, resolved before it exists.
    const std::string created = e.may_succeed
        ? fs::path(reference_resolve(tree().work + "/" + e.outfile, tree().work + "/" + e.outfile_typed))
              .lexically_normal()
              .string()
        : std::string();
    const listing before = list_tree();
    const int status = run_in_child(words, e.outfile);
    const std::string out = read_file(tree().root + "/out");
    const std::string err = read_file(tree().root + "/err");
    const listing after = list_tree();
    // Put the tree back for the next input before judging this one.
    for (const auto& [path, size] : after)
        if (before.count(path) == 0) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }

    FUZZ_CHECK(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1),
               "child ended with status 0x%x; its standard output:\n%s\nits standard error:\n%s",
               static_cast<unsigned>(status), out.c_str(), err.c_str());
    if (WEXITSTATUS(status) == 0) {
        FUZZ_CHECK(e.may_succeed, "a list that must fail was accepted");
        std::size_t added = 0;
        for (const auto& [path, size] : after)
            if (before.count(path) == 0) {
                ++added;
                FUZZ_CHECK(size == 0, "%s is not empty", path.c_str());
                FUZZ_CHECK(path == created, "OUTFILE made as %s, not %s", path.c_str(), created.c_str());
            }
        FUZZ_CHECK(added == 1, "%zu files made", added);
        FUZZ_CHECK(out.empty(), "a successful run printed '%s'", out.c_str());
    } else {
        const bool one_line = !out.empty() && out.find('\n') == out.size() - 1;
        FUZZ_CHECK(one_line && e.messages.count(out.substr(0, out.size() - 1)) == 1,
                   "the run failed with '%s'", out.c_str());
        FUZZ_CHECK(after == before, "a failed run left the tree changed");
    }
    for (const auto& [path, size] : before)
        FUZZ_CHECK(after.count(path) == 1 && after.at(path) == size, "%s changed or gone", path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            words.back().push_back(static_cast<char>(data[i]));
        } else if (words.size() == MAX_WORDS) {
            break;
        } else {
            words.emplace_back();
        }
    }
    if (size == 0)
        words.clear();
    if (!words.empty())
        check_pure_parts(words);
    check_process_arguments(words);
    return 0;
}
