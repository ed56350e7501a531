// The ways mlp-map reads and writes the lines of a buffer, from the first cache level to far
// beyond the last: the chase at K = 1, one read waiting on the one before; the reads in the
// chase cycle's random order, every address known in advance from the index array and each line
// prefetched ahead; the streaming read in address order, in every vector form this processor
// runs, with the hardware's prefetchers alone and with its own; and the writes:
// plain and non-temporal stores of every form in address order, and one store a line in the
// cycle's order. Beside them, two references written apart from the kernels: a plain loop
// summing the buffer's 8-byte words, for one core's read bandwidth, and a gather of the same
// random order. Each reports the bytes of the lines it reads or writes a second, and the time
// a line; the buffer is on 4 KiB pages.
//
//   mlp_benchmarks_line_reads --benchmark_filter=1GiB --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "chase_chains.h"
#include "chase_cycle.h"
#include "line_reads.h"
#include "line_sweeps.h"
#include "vector_forms.h"

namespace {

constexpr std::uint64_t SEED = 1;

// The buffer of one size laid out as the chase cycle, with the cycle's order. The benchmarks
// of a size run one after another and share it: the layout takes seconds at 1 GiB.
struct LaidBuffer {
    std::size_t bytes = 0;
    unsigned char* lines = nullptr;
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> ahead;  // the order READ_AHEAD_LINES positions on, going round
};

const LaidBuffer& laid_buffer(std::size_t bytes)
{
    static LaidBuffer buffer;
    if (buffer.bytes != bytes) {
        if (buffer.lines != nullptr) {
            ::operator delete (buffer.lines, std::align_val_t{SMALL_PAGE_BYTES});
        }
        buffer.lines =
            static_cast<unsigned char*>(::operator new (bytes, std::align_val_t{SMALL_PAGE_BYTES}));
        buffer.bytes = bytes;
        // Every page written before the layout, so that no read meets an untouched page.
        std::memset(buffer.lines, 0, bytes);
        buffer.order = lay_chase_cycle(buffer.lines, bytes, SEED);
        buffer.ahead.resize(buffer.order.size());
        for (std::size_t i = 0; i < buffer.order.size(); ++i)
            buffer.ahead[i] = buffer.order[(i + READ_AHEAD_LINES) % buffer.order.size()];
    }
    return buffer;
}

// Each iteration reads every line of the buffer once, as `read_lines` does.
template <class ReadLines>
void read_every_line(benchmark::State& state, std::size_t bytes, ReadLines read_lines)
{
    const LaidBuffer& buffer = laid_buffer(bytes);
    const std::uint64_t lines = bytes / LINE_BYTES;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_lines(buffer, lines));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["time_per_line"] =
        benchmark::Counter(static_cast<double>(state.iterations() * lines),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each iteration writes every line of the buffer once, as `write_lines` does; then the chase
// addresses are written back, outside the timing, for the benchmarks that follow on the buffer.
template <class WriteLines>
void write_every_line(benchmark::State& state, std::size_t bytes, WriteLines write_lines)
{
    const LaidBuffer& buffer = laid_buffer(bytes);
    const std::uint64_t lines = bytes / LINE_BYTES;
    for (auto _ : state) {
        write_lines(buffer, lines);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["time_per_line"] =
        benchmark::Counter(static_cast<double>(state.iterations() * lines),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    restore_chase_lines(buffer.lines, successors_of(buffer.order).data(), 0, lines);
}

std::uint64_t chase(const LaidBuffer& buffer, std::uint64_t lines)
{
    const std::uint64_t start = std::uint64_t{buffer.order[0]} * LINE_BYTES;
    return run_chase_chains<1>(buffer.lines, &start, static_cast<std::uint32_t>(lines));
}

std::uint64_t reads_in_order(const LaidBuffer& buffer, std::uint64_t lines)
{
    return read_lines_in_order(buffer.lines, buffer.order.data(), buffer.ahead.data(), lines);
}

// The reference for the streaming read: the words of the buffer summed one by one.
std::uint64_t word_loop(const LaidBuffer& buffer, std::uint64_t)
{
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < buffer.bytes; at += sizeof sum) {
        std::uint64_t word;
        std::memcpy(&word, buffer.lines + at, sizeof word);
        sum += word;
    }
    return sum;
}

// The reference for the reads in order: the first word of each line in the cycle's order,
// four to a pass with a sum each, from the buffer seen as words.
std::uint64_t gather(const LaidBuffer& buffer, std::uint64_t lines)
{
    constexpr std::size_t WORDS_PER_LINE = LINE_BYTES / sizeof(std::uint64_t);
    const auto word = [&buffer](std::uint32_t line) {
        std::uint64_t value;
        std::memcpy(&value, buffer.lines + std::size_t{line} * WORDS_PER_LINE * sizeof value,
                    sizeof value);
        return value;
    };
    const std::uint32_t* order = buffer.order.data();
    std::uint64_t sums[4] = {};
    std::uint64_t i = 0;
    for (; i + 4 <= lines; i += 4) {
        sums[0] += word(order[i]);
        sums[1] += word(order[i + 1]);
        sums[2] += word(order[i + 2]);
        sums[3] += word(order[i + 3]);
    }
    for (; i < lines; ++i) {
        sums[0] += word(order[i]);
    }
    return sums[0] + sums[1] + sums[2] + sums[3];
}

// A cache level's worth and beyond: L1, L2, the last-level cache, and main memory twice.
const struct {
    const char* name;
    std::size_t bytes;
} SIZES[] = {
    {"32KiB", std::size_t{32} << 10}, {"1MiB", std::size_t{1} << 20},
    {"8MiB", std::size_t{8} << 20},   {"256MiB", std::size_t{256} << 20},
    {"1GiB", std::size_t{1} << 30},
};

const struct {
    const char* name;
    std::uint64_t (*read_lines)(const LaidBuffer&, std::uint64_t);
} READS[] = {
    {"chase_K1", chase},
    {"reads_in_order", reads_in_order},
    {"gather", gather},
    {"word_loop", word_loop},
};

}  // namespace

int main(int argc, char** argv)
{
    // By size first, so that each buffer is laid out once.
    for (const auto& size : SIZES) {
        for (const auto& read : READS) {
            const std::string name = std::string(read.name) + "/" + size.name;
            benchmark::RegisterBenchmark(name.c_str(), [&size, &read](benchmark::State& state) {
                read_every_line(state, size.bytes, read.read_lines);
            })->UseRealTime();
        }
        // The streaming reads of every form, with the hardware's prefetchers alone and with the
        // reads' own prefetches.
        for (VectorForm form : runnable_vector_forms()) {
            for (const auto& kind :
                 {std::pair{"streaming_read_", stream_reads(form)},
                  std::pair{"prefetched_streaming_read_", prefetched_stream_reads(form)}}) {
                const std::string name =
                    kind.first + std::string(vector_form_name(form)) + "/" + size.name;
                const StreamReads stream = kind.second;
                benchmark::RegisterBenchmark(name.c_str(), [&size,
                                                            stream](benchmark::State& state) {
                    read_every_line(state, size.bytes,
                                    [stream](const LaidBuffer& buffer, std::uint64_t lines) {
                                        return stream(buffer.lines, lines);
                                    });
                })->UseRealTime();
            }
        }
        // The write ceilings: the stores of every form, plain and non-temporal, and one store
        // a line in the cycle's order.
        for (VectorForm form : runnable_vector_forms()) {
            for (const auto& kind :
                 {std::pair{"streaming_write_", stream_writes(form)},
                  std::pair{"nontemporal_write_", stream_writes_nontemporal(form)}}) {
                const StreamWrites write = kind.second;
                if (write == nullptr)
                    continue;
                const std::string name =
                    kind.first + std::string(vector_form_name(form)) + "/" + size.name;
                benchmark::RegisterBenchmark(name.c_str(), [&size, write](benchmark::State& state) {
                    write_every_line(state, size.bytes,
                                     [write](const LaidBuffer& buffer, std::uint64_t lines) {
                                         write(buffer.lines, lines, 0);
                                     });
                })->UseRealTime();
            }
        }
        const std::string name = std::string("line_writes/") + size.name;
        benchmark::RegisterBenchmark(name.c_str(), [&size](benchmark::State& state) {
            write_every_line(state, size.bytes, [](const LaidBuffer& buffer, std::uint64_t lines) {
                write_lines_in_order(buffer.lines, buffer.order.data(), buffer.ahead.data(), lines,
                                     0);
            });
        })->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
