// The library's context-carrying and one-shot forms: what they report, and
// that they give the same streams as the classic entry points. Each runs for
// the default pair and for the compact one.
#include <datagen.h>
#include <gtest/gtest.h>
#include <implode/implode.h>
#include <same_bytes.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using implode::result;

// Context of the streaming calls: one input buffer and one output buffer,
// with reads cut to `step` bytes so that no call depends on the read sizes.
struct memory_io {
    // Borrowed, not copied: the vector has to outlive every call that is given this context.
    const bytes* in;
    std::size_t pos = 0;
    // Upper limit for a single read. A test may lower it between creating the context and making
    // the call.
    std::size_t step = 4096;
    bytes out{};
};

// Hands out the smallest of what the library asks for, `step` and what is left, and moves `pos` on
// by that much. With 16 bytes of input, a step of 7 and a larger `count`, successive calls return
// 7, 7, 2 and then 0, which marks the end of the input.
std::size_t memory_read(void* context, void* buffer, std::size_t count) {
    auto& m = *static_cast<memory_io*>(context);
    std::size_t n = std::min({count, m.step, m.in->size() - m.pos});
    // An empty vector may have a null data(), which memcpy must not be given even for a count of
    // zero.
    if (n != 0)
        std::memcpy(buffer, m.in->data() + m.pos, n);
    m.pos += n;
    return n;
}

// Appends, so `out` collects everything written through one context. Each library call therefore
// needs a fresh memory_io, or its output lands behind that of the call before.
void memory_write(void* context, const void* buffer, std::size_t count) {
    auto& m = *static_cast<memory_io*>(context);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    m.out.insert(m.out.end(), p, p + count);
}

// A coder and decoder pair: its work sizes and its calls.
struct pair {
    const char* name;
    std::size_t implode_work, explode_work;
    result (*implode_with_context)(implode::context_read_fn, implode::context_write_fn, void*, void*, unsigned,
                                   unsigned);
    result (*implode_buffer)(const void*, std::size_t, void*, std::size_t, std::size_t*, void*, unsigned, unsigned);
    result (*explode_with_context)(implode::context_read_fn, implode::context_write_fn, void*, void*,
                                   implode::explode_totals*);
    result (*explode_buffer)(const void*, std::size_t, void*, std::size_t, std::size_t*, std::size_t*, void*);
};

const pair pairs[] = {
    {"standard", implode::IMPLODE_WORK_SIZE, implode::EXPLODE_WORK_SIZE, implode::implode_with_context,
     implode::implode_buffer, implode::explode_with_context, implode::explode_buffer},
    {"compact", implode::IMPLODE_COMPACT_WORK_SIZE, implode::EXPLODE_COMPACT_WORK_SIZE,
     implode::implode_compact_with_context, implode::implode_compact_buffer, implode::explode_compact_with_context,
     implode::explode_compact_buffer},
};

class Forms : public testing::TestWithParam<pair> {};
class ExplodeTotals : public testing::TestWithParam<pair> {};
class OneShot : public testing::TestWithParam<pair> {};

bytes compress(const pair& p, const bytes& data, unsigned mode = implode::LITERALS_BINARY, unsigned dict = 4096) {
    std::vector<char> work(p.implode_work);
    memory_io m{&data};
    EXPECT_EQ(p.implode_with_context(memory_read, memory_write, &m, work.data(), mode, dict), result::ok);
    return m.out;
}

struct sample {
    // Used only to label a failure through SCOPED_TRACE.
    const char* name;
    bytes data;
};

std::vector<sample> samples() {
    using k = test::data_kind;
    return {{"empty", {}},
            {"one byte", {0x41}},
            {"text", test::datagen(20000, k::text, 3)},
            {"random", test::datagen(9000, k::random, 4)},
            {"mixed", test::datagen(70000, k::mixed, 5)}};
}

// explode reports the stream's exact length whatever follows it, so a caller
// can find the bytes behind a stream; and the bytes it produced.
TEST_P(ExplodeTotals, StreamLengthAndOutputSizeWithBytesBehind) {
    const pair& p = GetParam();
    std::vector<char> work(p.explode_work);
    const bytes behind = {0x00, 0x06, 0xFF, 0x01, 0x9A};
    for (const sample& s : samples()) {
        for (unsigned mode : {implode::LITERALS_BINARY, implode::LITERALS_ASCII}) {
            for (std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{5000}}) {
                SCOPED_TRACE(testing::Message() << s.name << " mode " << mode << " tail " << tail);
                const bytes stream = compress(p, s.data, mode);
                bytes input = stream;
                for (std::size_t i = 0; i < tail; ++i)
                    input.push_back(behind[i % behind.size()]);
                for (std::size_t step : {std::size_t{4096}, std::size_t{7}}) {
                    memory_io m{&input};
                    m.step = step;
                    implode::explode_totals totals;
                    ASSERT_EQ(p.explode_with_context(memory_read, memory_write, &m, work.data(), &totals),
                              result::ok);
                    EXPECT_EQ(m.out, s.data);
                    EXPECT_EQ(totals.input_used, stream.size());
                    EXPECT_EQ(totals.output_size, s.data.size());
                }
            }
        }
    }
}

TEST_P(ExplodeTotals, TruncatedCountsEverythingRead) {
    const pair& p = GetParam();
    std::vector<char> work(p.explode_work);
    const bytes data = test::datagen(30000, test::data_kind::mixed, 8);
    const bytes stream = compress(p, data);
    const bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    memory_io m{&cut};
    implode::explode_totals totals;
    EXPECT_EQ(p.explode_with_context(memory_read, memory_write, &m, work.data(), &totals),
              result::truncated);
    EXPECT_EQ(totals.input_used, cut.size());
    EXPECT_EQ(totals.output_size, m.out.size());
    EXPECT_TRUE(test::starts_with(data, m.out));
}

// Every form writes the same stream: the classic and the one-shot ones are
// wrappers, and a caller may switch between them.
TEST_P(Forms, SameStreamFromEveryForm) {
    const pair& p = GetParam();
    std::vector<char> work(p.implode_work);
    static const bytes* current = nullptr;
    static std::size_t current_pos = 0;
    static bytes* classic_out = nullptr;
    for (const sample& s : samples()) {
        for (unsigned mode : {implode::LITERALS_BINARY, implode::LITERALS_ASCII}) {
            for (unsigned dict : {1024u, 2048u, 4096u}) {
                SCOPED_TRACE(testing::Message() << s.name << " mode " << mode << " dict " << dict);
                const bytes streamed = compress(p, s.data, mode, dict);
                if (p.implode_with_context == implode::implode_with_context) { // the default pair has a classic form
                    bytes classic;
                    current = &s.data;
                    current_pos = 0;
                    classic_out = &classic;
                    ASSERT_EQ(implode::implode(
                                  [](char* b, unsigned* n) -> unsigned {
                                      const std::size_t k =
                                          std::min<std::size_t>(*n, current->size() - current_pos);
                                      if (k != 0)
                                          std::memcpy(b, current->data() + current_pos, k);
                                      current_pos += k;
                                      return static_cast<unsigned>(k);
                                  },
                                  [](char* b, unsigned* n) -> unsigned {
                                      classic_out->insert(classic_out->end(), b, b + *n);
                                      return *n;
                                  },
                                  work.data(), mode, dict),
                              result::ok);
                    EXPECT_EQ(classic, streamed);
                }
                bytes out(implode::implode_bound(s.data.size(), mode));
                std::size_t size = 12345;
                ASSERT_EQ(p.implode_buffer(s.data.data(), s.data.size(), out.data(), out.size(), &size, work.data(),
                                           mode, dict),
                          result::ok);
                out.resize(size);
                EXPECT_EQ(out, streamed);
            }
        }
    }
}

// The bound holds where the compressor finds nothing to copy: random bytes,
// and in ASCII mode bytes of the longest literal codes.
TEST_P(OneShot, BoundHoldsForIncompressibleInput) {
    const pair& p = GetParam();
    std::vector<char> work(p.implode_work);
    bytes longest = test::datagen(50000, test::data_kind::random, 9);
    for (auto& b : longest)
        b = static_cast<std::uint8_t>(0x80 + b % 0x30); // 13-bit codes
    const bytes random = test::datagen(50000, test::data_kind::random, 10);
    const struct {
        const bytes* data;
        unsigned mode;
        bool tight; // every literal has the longest code
    } cases[] = {{&random, implode::LITERALS_BINARY, true}, {&longest, implode::LITERALS_ASCII, true},
                 {&random, implode::LITERALS_ASCII, false}};
    for (const auto& c : cases) {
        const std::size_t bound = implode::implode_bound(c.data->size(), c.mode);
        bytes out(bound);
        std::size_t size = 0;
        ASSERT_EQ(p.implode_buffer(c.data->data(), c.data->size(), out.data(), out.size(), &size, work.data(),
                                   c.mode, 4096),
                  result::ok);
        EXPECT_LE(size, bound);
        if (c.tight) {
            EXPECT_GT(size, bound * 3 / 4); // the bound is not wildly loose either
        }
    }
    EXPECT_EQ(implode::implode_bound(0, implode::LITERALS_BINARY), 4u); // header + end code
    EXPECT_EQ(implode::implode_bound(SIZE_MAX / 2, implode::LITERALS_BINARY), SIZE_MAX);
}

TEST_P(OneShot, ImplodeIntoTooSmallBuffer) {
    const pair& p = GetParam();
    std::vector<char> work(p.implode_work);
    const bytes data = test::datagen(40000, test::data_kind::mixed, 11);
    const bytes stream = compress(p, data);
    for (std::size_t capacity : {std::size_t{0}, std::size_t{3}, stream.size() - 1, stream.size()}) {
        SCOPED_TRACE(capacity);
        bytes out(capacity + 1, 0xEE);
        std::size_t size = 99;
        const result r = p.implode_buffer(data.data(), data.size(), out.data(), capacity, &size, work.data(), 0, 4096);
        EXPECT_EQ(out[capacity], 0xEE); // nothing past the capacity
        if (capacity == stream.size()) {
            EXPECT_EQ(r, result::ok);
            EXPECT_EQ(size, stream.size());
        } else {
            EXPECT_EQ(r, result::output_too_small);
            EXPECT_EQ(size, 0u);
        }
    }
}

TEST_P(OneShot, ExplodeIntoCallersBuffer) {
    const pair& p = GetParam();
    std::vector<char> work(p.explode_work);
    const bytes data = test::datagen(40000, test::data_kind::mixed, 12);
    bytes input = compress(p, data);
    const std::size_t stream_size = input.size();
    input.insert(input.end(), {0x01, 0x02, 0x03});
    struct row {
        const char* name;
        std::size_t out_size;
        bool want_actual_out;
        result expected;
        std::size_t produced;
    };
    const row rows[] = {
        {"exact size, known", data.size(), false, result::ok, data.size()},
        {"exact size, reported", data.size(), true, result::ok, data.size()},
        {"larger, reported", data.size() + 100, true, result::ok, data.size()},
        {"larger, said to be exact", data.size() + 1, false, result::short_output, data.size()},
        {"one byte short", data.size() - 1, true, result::output_too_small, data.size() - 1},
        {"no room", 0, true, result::output_too_small, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bytes out(r.out_size + 1, 0xEE);
        std::size_t actual_in = 0;
        std::size_t actual_out = 0;
        EXPECT_EQ(p.explode_buffer(input.data(), input.size(), out.data(), r.out_size, &actual_in,
                                   r.want_actual_out ? &actual_out : nullptr, work.data()),
                  r.expected);
        EXPECT_EQ(out[r.out_size], 0xEE);
        EXPECT_TRUE(test::starts_with(data, test::view_of(out).first(r.produced)));
        if (r.want_actual_out) {
            EXPECT_EQ(actual_out, r.produced);
        }
        if (r.expected == result::ok) {
            EXPECT_EQ(actual_in, stream_size);
        }
    }
    // A stream cut short, and a bad header, keep their results.
    bytes out(data.size());
    EXPECT_EQ(p.explode_buffer(input.data(), stream_size - 1, out.data(), out.size(), nullptr, nullptr, work.data()),
              result::truncated);
    const bytes bad = {0x00, 0x07, 0x00, 0x00, 0x00};
    EXPECT_EQ(p.explode_buffer(bad.data(), bad.size(), out.data(), out.size(), nullptr, nullptr, work.data()),
              result::bad_dictionary);
}

std::string pair_name(const testing::TestParamInfo<pair>& info_of) { return info_of.param.name; }

INSTANTIATE_TEST_SUITE_P(Pairs, Forms, testing::ValuesIn(pairs), pair_name);
INSTANTIATE_TEST_SUITE_P(Pairs, ExplodeTotals, testing::ValuesIn(pairs), pair_name);
INSTANTIATE_TEST_SUITE_P(Pairs, OneShot, testing::ValuesIn(pairs), pair_name);

} // namespace
