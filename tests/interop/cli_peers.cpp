#include "cli_peers.h"

#include <stdexcept>

namespace interop {
namespace {

// Generous: they are there to stop a peer that hangs, not to time it, and
// the suite may run many tests at once on a small machine.
constexpr std::chrono::milliseconds native_time{20000};
constexpr std::chrono::milliseconds node_time{60000};
// 1 MiB on top of the expected size, so output that runs a little too long is still written and
// shows up as a byte difference. With max_output 0 the limit is 1048576 bytes.
constexpr std::uint64_t slack = 1u << 20;

// Runs argv[0] (an absolute path) in dir, within the time, and every file it
// writes within file_size bytes.
peer_output run_and_collect(const std::vector<std::string>& argv, const test::scratch_dir& dir,
                            const std::filesystem::path& out_file, std::chrono::milliseconds time,
                            std::uint64_t file_size) {
    test::run_options options;
    options.time_limit = time;
    options.file_size_limit = file_size;
    peer_output result;
    result.run = test::run_in(dir.path, argv[0], {argv.begin() + 1, argv.end()}, options);
    std::error_code error;
    result.has_output = std::filesystem::is_regular_file(out_file, error);
    if (result.has_output)
        result.data = read_file(out_file);
    return result;
}

const char* mode_flag(unsigned literal_mode) {
    switch (literal_mode) {
    case 0: return "--binary";
    case 1: return "--ascii";
    }
    throw std::invalid_argument("literal mode");
}

const char* size_flag(unsigned dictionary_size) {
    switch (dictionary_size) {
    case 1024: return "--small";
    case 2048: return "--medium";
    case 4096: return "--large";
    }
    throw std::invalid_argument("dictionary size");
}

} // namespace

std::string peer_output::describe() const {
    std::string text = test::describe(run);
    if (!has_output)
        text += "; it wrote no output file";
    return text;
}

peer_output dynamite_explode(const bytes& stream, std::uint64_t max_output) {
    test::scratch_dir dir;
    write_file(dir / "in.imp", stream);
    return run_and_collect({ZORBEK_DYNAMITE, (dir / "in.imp").string(), (dir / "out").string()},
                           dir, dir / "out", native_time, max_output + slack);
}

peer_output blast_explode(const bytes& stream, std::uint64_t max_output) {
    test::scratch_dir dir;
    write_file(dir / "in.imp", stream);
    // It reads standard input, which the runner gives /dev/null: a shell
    // puts the stream there.
    return run_and_collect({"/bin/sh", "-c", "exec \"$0\" < in.imp > out", ZORBEK_BLAST}, dir, dir / "out",
                           native_time, max_output + slack);
}

peer_output node_pkware_explode(const bytes& stream, std::uint64_t max_output) {
    test::scratch_dir dir;
    write_file(dir / "in.imp", stream);
    return run_and_collect({ZORBEK_NODE, ZORBEK_NODE_PKWARE_EXPLODE, (dir / "in.imp").string(),
                            "--output=" + (dir / "out").string()},
                           dir, dir / "out", node_time, max_output + slack);
}

peer_output node_pkware_implode(const bytes& input, unsigned literal_mode, unsigned dictionary_size) {
    test::scratch_dir dir;
    write_file(dir / "in", input);
    return run_and_collect({ZORBEK_NODE, ZORBEK_NODE_PKWARE_IMPLODE, (dir / "in").string(),
                            mode_flag(literal_mode), size_flag(dictionary_size),
                            "--output=" + (dir / "out.imp").string()},
                           dir, dir / "out.imp", node_time, 2 * input.size() + slack);
}

} // namespace interop
