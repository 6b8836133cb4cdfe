/*
 * Lets pklib's callback interface work on whole buffers. Each wrapper points a pipe_state at the
 * input and at the result's data, then makes one call; pklib pulls input through read_cb and
 * pushes output through write_cb, and both find the state through param.
 */
#include "pklib_peer.h"

#include <algorithm>
#include <cstring>

// pklib's raw entry points: exported by libstorm, declared in none of its
// headers. Their callbacks carry the caller's `param`.
extern "C" {
unsigned int implode(unsigned int (*read_buf)(char* buf, unsigned int* size, void* param),
                     void (*write_buf)(char* buf, unsigned int* size, void* param),
                     char* work_buf, void* param, unsigned int* type, unsigned int* dsize);
unsigned int explode(unsigned int (*read_buf)(char* buf, unsigned int* size, void* param),
                     void (*write_buf)(char* buf, unsigned int* size, void* param),
                     char* work_buf, void* param);
}

namespace interop {
namespace {

constexpr std::size_t work_size = 64 * 1024; // more than either operation needs

// Owns nothing: input and output must outlive the pklib call.
struct pipe_state {
    const bytes* input;
    std::size_t position;
    bytes* output;
};

// Gives at most what is left and moves the position on. With 10 bytes left and 4096 asked for it
// returns 10, then 0 from there on, which tells pklib that the input has ended.
unsigned int read_cb(char* buf, unsigned int* size, void* param) {
    auto* state = static_cast<pipe_state*>(param);
    const std::size_t left = state->input->size() - state->position;
    const std::size_t n = std::min<std::size_t>(*size, left);
    // An empty vector's data() may be null, which memcpy must not be given.
    if (n != 0)
        std::memcpy(buf, state->input->data() + state->position, n);
    state->position += n;
    return static_cast<unsigned int>(n);
}

void write_cb(char* buf, unsigned int* size, void* param) {
    auto* state = static_cast<pipe_state*>(param);
    const auto* first = reinterpret_cast<const std::uint8_t*>(buf);
    state->output->insert(state->output->end(), first, first + *size);
}

} // namespace

pklib_coded pklib_implode(const bytes& input, unsigned type, unsigned dsize) {
    pklib_coded coded;
    std::vector<char> work(work_size, 0);
    pipe_state state{&input, 0, &coded.data};
    // pklib takes both settings by pointer, so it gets local copies.
    unsigned int t = type;
    unsigned int d = dsize;
    coded.result = ::implode(read_cb, write_cb, work.data(), &state, &t, &d);
    return coded;
}

pklib_coded pklib_explode(const bytes& stream) {
    pklib_coded coded;
    std::vector<char> work(work_size, 0);
    pipe_state state{&stream, 0, &coded.data};
    // No type or dsize here: explode takes them from the stream's header.
    coded.result = ::explode(read_cb, write_cb, work.data(), &state);
    return coded;
}

} // namespace interop
