// implode: a coder for the implode stream format (the fixed-code LZ77 format
// with 1, 2 or 4 KiB dictionaries and binary or ASCII literals).
//
// The library allocates nothing, prints nothing and keeps no global state:
// every byte of an operation's state lives in a work area that the caller
// provides, so any number of operations may run at once, each with its own
// work area. It comes in three forms:
//
//   - streaming with a context: implode_with_context() and
//     explode_with_context() pull input through a read callback and push
//     output through a write callback, both handed the caller's context
//     pointer; explode also reports where its stream ended;
//   - one-shot, buffer to buffer: implode_buffer() and explode_buffer();
//   - the classic streaming calls implode() and explode(), whose callbacks get
//     no context (kept for existing callers; each is a thin wrapper).
//
// All forms write and read the same streams: for the same input bytes, literal
// mode and dictionary size, every form of implode gives the same bytes. That
// includes implode_pipelined(), which codes the same stream on several
// threads.
//
// Three coders write the stream, each with its own calls and work area, for
// the same decoders:
//   - the standard coder, implode_with_context() and the other forms without
//     a coder's name: close to the shortest stream, and fast;
//   - the smallest coder, implode_smallest_with_context() and
//     implode_smallest_buffer(): the shortest stream there is (see
//     implode_smallest_with_context()), a few times slower, in a larger
//     work area;
//   - the compact coder, for small memory (see "The compact pair" below): a
//     work area of 35,256 bytes, a little larger streams, made faster.
// implode_pipelined() runs any of them on threads. The compact pair's
// decoder, in 12,574 bytes, reads every stream of every coder, and both
// decoders give the same results for any input.
//
// The stream is coded in segments of IMPLODE_SEGMENT_SIZE input bytes. Each
// segment's copies may reach into the 4096 bytes before it, but its choice of
// copies depends on nothing else, and the codes are fixed, so the segments'
// bits can be coded apart and joined at any bit offset.
//
// The library is built both static and shared (libimplode.so.1). Every
// constant, enum and struct in this header belongs to the shared library's
// binary interface, as does every entry point's signature: changing any of
// them, or dropping an entry point, gives the library a new major version and
// SONAME. A new entry point, kind or constant is an addition and keeps it.
#ifndef IMPLODE_IMPLODE_H
#define IMPLODE_IMPLODE_H

#include <cstddef>
#include <cstdint>

// The entry points. The shared library exports these and nothing else; its
// own inner functions stay hidden, so they can change freely.
#if defined(__GNUC__) && !defined(_WIN32)
#define IMPLODE_API __attribute__((visibility("default")))
#else
#define IMPLODE_API
#endif

namespace implode {

// Results. The numbers are part of the interface: programs print them.
enum class result : int {
    ok = 0,               // success; explode: the end code was reached
    bad_dictionary = 1,   // implode: dictionary size not 1024/2048/4096;
                          // explode: header byte 1 not 4, 5 or 6
    bad_literal_mode = 2, // implode: literal mode not 0 or 1;
                          // explode: header byte 0 not 0 or 1
    short_input = 3,      // explode: the input ended before 5 bytes (the
                          // complete 4-byte stream of no data excepted)
    truncated = 4,        // explode: the input ended before the end code
    output_too_small = 5, // buffer forms: the output did not fit the
                          // caller's buffer
    short_output = 6,     // explode_buffer: the stream ended before it filled
                          // a buffer that the caller said it must fill exactly
};

// Literal modes, as stored in header byte 0.
inline constexpr unsigned LITERALS_BINARY = 0;
inline constexpr unsigned LITERALS_ASCII = 1;

// Work areas of the compact pair (see "The compact pair" below).
inline constexpr std::size_t IMPLODE_COMPACT_WORK_SIZE = 35256;
inline constexpr std::size_t EXPLODE_COMPACT_WORK_SIZE = 12574;

// Work area sizes of the calls without a coder's name. Fixed, whatever the
// size of the data. The work area may have any alignment and need not be
// cleared; it must not be shared by two operations that run at the same time.
//
// A library built for small memory (IMPLODE_SMALL_MEMORY defined, as the DOS
// build does for the library and its users) has the compact pair as those
// calls, in the compact pair's work areas, and as the coder
// coder::standard: the standard pair would not fit its memory.
#ifdef IMPLODE_SMALL_MEMORY
inline constexpr std::size_t IMPLODE_WORK_SIZE = IMPLODE_COMPACT_WORK_SIZE;
inline constexpr std::size_t EXPLODE_WORK_SIZE = EXPLODE_COMPACT_WORK_SIZE;
#else
inline constexpr std::size_t IMPLODE_WORK_SIZE = 262144;
inline constexpr std::size_t EXPLODE_WORK_SIZE = 65536;
#endif

// Input bytes per segment of the stream (see above).
inline constexpr std::size_t IMPLODE_SEGMENT_SIZE = 262144;

// Work area of the smallest coder: a whole segment, its history and the
// search's tables. Same rules as IMPLODE_WORK_SIZE.
inline constexpr std::size_t IMPLODE_SMALLEST_WORK_SIZE = 2097152;

// ---- Streaming with a context --------------------------------------------

// Read callback: places up to `count` bytes (1 to 4096) in `buffer` and
// returns how many it placed; 0 means the input has ended, and the library
// does not call it again after a 0. A value above `count` is taken as
// `count`. `context` is the pointer the caller gave the operation.
//
// A read error is the caller's to record: if the callback returns 0 for it,
// the operation takes it as the end of the input (implode ends its stream
// there; explode returns truncated unless the end code was already read).
using context_read_fn = std::size_t (*)(void* context, void* buffer, std::size_t count);

// Write callback: consumes `count` bytes (0 to 4096; a count of 0 can happen)
// from `buffer`, which is valid only during the call. The library cannot be
// stopped from here: a caller that cannot store the output records that, and
// its read callback then returns 0, which ends the operation soon.
using context_write_fn = void (*)(void* context, const void* buffer, std::size_t count);

// Compresses everything the read callback gives into one implode stream,
// written through the write callback: the two header bytes, the bit stream,
// the end code, padded with zero bits to a whole byte.
//
// literal_mode: LITERALS_BINARY or LITERALS_ASCII. dictionary_size: 1024,
// 2048 or 4096. work: IMPLODE_WORK_SIZE bytes.
//
// Result: ok, or bad_dictionary (tested first) or bad_literal_mode, in which
// case nothing has been read or written. The stream depends only on the input
// bytes and the two parameters: not on the work area's old content, nor on
// how the read callback splits the input. Reads ask for 4096 bytes at the
// start of each input block, and for the rest of a block after a short count;
// writes hand over 2048 bytes at a time and the remainder last.
IMPLODE_API result implode_with_context(context_read_fn read, context_write_fn write, void* context,
                                        void* work, unsigned literal_mode, unsigned dictionary_size);

// What explode reports about the stream it read, besides its result.
struct explode_totals {
    // Result ok: the length of the stream, from the header to the byte that
    // holds the end code's last bit, so the input's next byte is the first one
    // after the stream. Any other result: every byte taken from the read
    // callback. explode reads ahead, so it may have taken more than this.
    std::uint64_t input_used = 0;
    // Bytes handed to the write callback, on every result.
    std::uint64_t output_size = 0;
};

// Expands one implode stream read through the read callback; the literal
// mode and dictionary size come from its header. work: EXPLODE_WORK_SIZE
// bytes. totals: may be null; otherwise filled in on every result.
//
// Result: ok when the end code was reached. Before anything is written the
// first 5 bytes (read in as many calls as the callback takes to give them)
// are checked for short_input, then bad_dictionary, then bad_literal_mode,
// so the result never depends on how the reads split the input. truncated: the input ended before the end code; every
// byte produced so far has been written. Bytes after the end code are not
// interpreted (but may have been read: see explode_totals::input_used).
// Reads ask for up to 4096 bytes; writes hand over up to 4096 bytes, the last
// one possibly 0.
//
// Safe for every input: damaged data never makes explode read or write
// outside the work area or loop without consuming input, and its output
// depends only on the input. A distance that reaches before the start of the
// output copies zero bytes, as if the output were preceded by 4096 zeros.
IMPLODE_API result explode_with_context(context_read_fn read, context_write_fn write, void* context,
                                        void* work, explode_totals* totals);

// implode_with_context() with the smallest coder: the same contract, the same
// reads and writes, and for the same input and parameters the shortest
// stream whose tokens end at every segment boundary (for an input of one
// segment or less, the shortest stream of all; a boundary may cost a few
// bytes over that). Each segment costs a search over all of its copies:
// two to ten times the standard coder's time, the most on long repeats.
// work: IMPLODE_SMALLEST_WORK_SIZE bytes.
IMPLODE_API result implode_smallest_with_context(context_read_fn read, context_write_fn write, void* context,
                                                 void* work, unsigned literal_mode, unsigned dictionary_size);

// ---- One-shot, buffer to buffer ------------------------------------------

// The largest stream implode can write for `input_size` bytes in the given
// literal mode (an unknown mode counts as ASCII, the larger): every byte as
// a literal, plus the header and the end code. SIZE_MAX if that does not fit
// in a size_t.
IMPLODE_API std::size_t implode_bound(std::size_t input_size, unsigned literal_mode);

// Compresses in[0, in_size) into out[0, out_capacity), as implode_with_context
// would. On ok, *out_size holds the stream's length. A capacity of at least
// implode_bound(in_size, literal_mode) always suffices; with less, the
// result may be output_too_small, and out's content is then unspecified.
// *out_size is set on every result (0 unless ok). work: IMPLODE_WORK_SIZE
// bytes. The buffers must not overlap the work area.
IMPLODE_API result implode_buffer(const void* in, std::size_t in_size, void* out,
                                  std::size_t out_capacity, std::size_t* out_size, void* work,
                                  unsigned literal_mode, unsigned dictionary_size);

// implode_buffer() with the smallest coder; work: IMPLODE_SMALLEST_WORK_SIZE
// bytes. implode_bound() holds for it too.
IMPLODE_API result implode_smallest_buffer(const void* in, std::size_t in_size, void* out,
                                           std::size_t out_capacity, std::size_t* out_size, void* work,
                                           unsigned literal_mode, unsigned dictionary_size);

// Expands the implode stream at the start of in[0, in_size) into
// out[0, out_size). work: EXPLODE_WORK_SIZE bytes.
//
// actual_out: null when the caller knows the exact output size, which the
// output must then fill (fewer bytes give short_output). Otherwise
// *actual_out receives the number of bytes produced, at most out_size.
// actual_in: may be null; otherwise on ok the stream's length in bytes, which
// may be less than in_size (what follows the stream is not interpreted).
//
// Result: as explode_with_context, plus output_too_small when the stream
// holds more than out_size bytes (out then holds the first out_size of them)
// and short_output as above. truncated: in ended before the end code.
IMPLODE_API result explode_buffer(const void* in, std::size_t in_size, void* out,
                                  std::size_t out_size, std::size_t* actual_in,
                                  std::size_t* actual_out, void* work);

// ---- The compact pair, for small memory -----------------------------------

// Work areas of the compact pair: IMPLODE_COMPACT_WORK_SIZE and
// EXPLODE_COMPACT_WORK_SIZE (above). Same rules as IMPLODE_WORK_SIZE; they
// need no 64-bit words, so the pair runs where a 64 KB segment holds the
// program's data, heap and stack.

// implode_with_context() and implode_buffer() with the compact coder, in
// IMPLODE_COMPACT_WORK_SIZE bytes of work area: the same contracts (results,
// parameter checks, reads of 4096-byte blocks, writes of 2048 bytes, a stream
// that depends only on the input and the two parameters, implode_bound()),
// and a stream of its own, segment by segment as the default coder's: each
// segment's copies depend only on it and the 4096 bytes before it.
IMPLODE_API result implode_compact_with_context(context_read_fn read, context_write_fn write, void* context,
                                                void* work, unsigned literal_mode, unsigned dictionary_size);
IMPLODE_API result implode_compact_buffer(const void* in, std::size_t in_size, void* out,
                                          std::size_t out_capacity, std::size_t* out_size, void* work,
                                          unsigned literal_mode, unsigned dictionary_size);

// explode_with_context() and explode_buffer() with the compact decoder, in
// EXPLODE_COMPACT_WORK_SIZE bytes of work area: the same contracts, and for
// every input, damaged or not, however the reads split it, the same result,
// the same bytes written and the same totals as the default decoder. Reads
// ask for 4096 bytes; writes hand over pieces of 4096 bytes and the rest
// last (maybe 0 bytes).
IMPLODE_API result explode_compact_with_context(context_read_fn read, context_write_fn write, void* context,
                                                void* work, explode_totals* totals);
IMPLODE_API result explode_compact_buffer(const void* in, std::size_t in_size, void* out, std::size_t out_size,
                                          std::size_t* actual_in, std::size_t* actual_out, void* work);

// ---- The coders ----------------------------------------------------------

// The coders, for the calls that take one.
enum class coder : unsigned {
    standard = 0, // implode_with_context()
    smallest = 1, // implode_smallest_with_context()
    compact = 2,  // implode_compact_with_context()
};

// The work area of a coder's streaming and one-shot calls; 0 for a value
// that names no coder.
constexpr std::size_t implode_work_size(coder c) {
    return c == coder::standard   ? IMPLODE_WORK_SIZE
           : c == coder::smallest ? IMPLODE_SMALLEST_WORK_SIZE
           : c == coder::compact  ? IMPLODE_COMPACT_WORK_SIZE
                                  : 0;
}

// ---- Streaming on several threads ----------------------------------------

// One job of a batch.
using job_fn = void (*)(void* context, unsigned index);

// The caller's way to run a batch of jobs: calls job(context, i) exactly once
// for each i from 0 to count - 1 and returns only once every call has
// returned, so no job outlives the batch. Which job runs on which thread is
// the caller's choice within what implode_pipelined() asks: a job that could
// not get a thread of its own runs on the calling thread, which loses speed,
// never a byte.
using run_jobs_fn = void (*)(unsigned count, job_fn job, void* context);

// The caller's way to make threads wait: one lock and two signals, which the
// operation uses only while run_jobs is running. `object` is handed to every
// call. wait: called with the lock held; releases it, sleeps until a wake of
// `signal` (0 or 1) or for no reason at all, and takes the lock again before
// it returns. wake: called with the lock held; wakes at least one thread that
// waits on `signal`, or every one with `all`. No call may fail. A spinning
// wait is allowed but wastes a processor that the coding could use.
struct parallel_sync {
    void* object;
    void (*lock)(void* object);
    void (*unlock)(void* object);
    void (*wait)(void* object, unsigned signal);
    void (*wake)(void* object, unsigned signal, bool all);
};

// Work area of one coding thread of implode_pipelined() with a coder: the
// coder's work area and two segment buffers of the ring; 0 for a value that
// names no coder. Same rules as IMPLODE_WORK_SIZE.
constexpr std::size_t implode_pipeline_work_size(coder c) {
    return implode_work_size(c) == 0
               ? 0
               : implode_work_size(c) + 2 * (IMPLODE_SEGMENT_SIZE + IMPLODE_SEGMENT_SIZE * 3 / 4 + 16384) + 16384;
}
// The same for the standard coder.
inline constexpr std::size_t IMPLODE_PIPELINE_WORK_SIZE = implode_pipeline_work_size(coder::standard);

// implode_with_context() on `threads` coding threads (1 to 64; 0 counts as 1,
// more as 64), with the reading and writing overlapping the coding: the same
// stream, byte for byte, with the same results and the same checks of the
// parameters. work: `threads` pointers, each to its own work area of
// IMPLODE_PIPELINE_WORK_SIZE bytes, not shared with any other operation.
//
// run_jobs is called once, with count = threads + 1, and must run job 0 on
// the calling thread; jobs 1 to threads code segments, job 0 reads, writes,
// and codes too while a work area has no other thread to use it. So a job
// that could not get a thread of its own may run after job 0 has returned:
// the run is then complete, and the job returns at once. No job outlives
// run_jobs, so no thread touches a work area once this function has
// returned. sync: as above, used by every job.
//
// The read and write callbacks run on the calling thread only, must not
// throw (the other jobs hold the operation's state), and come in a fixed
// order whatever the timing: the first reads fill a ring of 2 * threads
// segments, and then each segment's bits are written before the segment
// 2 * threads after it is read. Reads ask for 4096 bytes at the start of each
// block of 4096 of the input, and for the rest of a block after a short
// count; writes hand over 2048 bytes at a time and the remainder last.
//
// stop: may be null; otherwise read on the calling thread after every read
// callback and after the bits of each segment have been written. Once it is
// true the operation reads no more, makes the coding threads drop their
// segments, and returns ok once every job has returned, with the stream
// unfinished; writes of the bits of the segment at hand may still come, and
// a caller that set stop because a write failed can ignore them. So a
// callback that meets an error records it, sets *stop and returns; the
// caller acts on the error after this function has returned, when no other
// thread runs. Memory is the work areas and a few hundred bytes of stack,
// whatever the size of the input.
IMPLODE_API result implode_pipelined(context_read_fn read, context_write_fn write, void* context,
                                     void* const* work, unsigned threads, run_jobs_fn run_jobs,
                                     const parallel_sync& sync, const bool* stop,
                                     unsigned literal_mode, unsigned dictionary_size);

// implode_pipelined() with the coder `which`: the stream of that coder's
// streaming call, byte for byte, with the same reads and writes as above.
// work: `threads` pointers to work areas of implode_pipeline_work_size(which)
// bytes.
IMPLODE_API result implode_pipelined(coder which, context_read_fn read, context_write_fn write, void* context,
                                     void* const* work, unsigned threads, run_jobs_fn run_jobs,
                                     const parallel_sync& sync, const bool* stop, unsigned literal_mode,
                                     unsigned dictionary_size);

// ---- Classic streaming, without a context --------------------------------

// Read callback: place up to *count bytes (never more than 4096) in buffer and
// return how many were placed; 0 means the input has ended. *count is not to
// be changed. The library does not read again after a 0.
using read_fn = unsigned (*)(char* buffer, unsigned* count);
// Write callback: consume *count bytes (0 to 4096; 0 can happen) from buffer.
// The library does not look at the value returned.
using write_fn = unsigned (*)(char* buffer, unsigned* count);

// implode_with_context() with callbacks that get no context: a caller keeps
// what they work on in a process-wide value, and then at most one call may use
// a given pair of callbacks at a time. Same results, same stream.
IMPLODE_API result implode(read_fn read, write_fn write, void* work, unsigned literal_mode,
                           unsigned dictionary_size);

// explode_with_context() with callbacks that get no context, and no totals.
IMPLODE_API result explode(read_fn read, write_fn write, void* work);

// ---- The work areas of the library at hand -------------------------------

// The kinds of work area that work_size() reports. The numbers are part of
// the interface: a new kind gets the next number, and none is ever reused.
enum class work_kind : unsigned {
    implode = 0,                   // IMPLODE_WORK_SIZE
    explode = 1,                   // EXPLODE_WORK_SIZE
    implode_pipeline = 2,          // IMPLODE_PIPELINE_WORK_SIZE
    implode_compact = 3,           // IMPLODE_COMPACT_WORK_SIZE
    explode_compact = 4,           // EXPLODE_COMPACT_WORK_SIZE
    implode_smallest = 5,          // IMPLODE_SMALLEST_WORK_SIZE
    implode_smallest_pipeline = 6, // implode_pipeline_work_size(coder::smallest)
    implode_compact_pipeline = 7,  // implode_pipeline_work_size(coder::compact)
};

// The bytes this library, as it was built, needs for a work area of the
// given kind: for a library built from this header, the constant named
// beside the kind. 0 for a kind the library does not know (it is older than
// the caller's header).
//
// A program linked to the shared library runs with whatever build of it the
// system holds, and the constants it allocates by were fixed when it was
// compiled. Such a program can compare work_size() with its constants at
// start, or allocate what work_size() says, and so never hand a library a
// work area too small for it.
IMPLODE_API std::size_t work_size(work_kind kind);

} // namespace implode

#endif
