#include "run/load.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stop_token>
#include <thread>

#include "run/spin.h"
#include "units.h"

namespace {

constexpr std::uint64_t WORDS_PER_LINE = LINE_BYTES / sizeof(std::uint64_t);
// Lines between two looks at the level: few enough that a change is taken up within
// microseconds at full speed, enough that the look and the counter's update cost nothing.
constexpr std::int64_t CHUNK_LINES = 32;
// At long delays a chunk of lines would take milliseconds: a look comes at least every so
// many iterations of the spin loop too, a few microseconds.
constexpr std::int64_t LOOK_SPINS = 4096;
// How long an idle thread sleeps between looks at the level.
constexpr std::chrono::microseconds IDLE_POLL{150};

bool level_changed(const Load& load, const std::stop_token& stop, std::int64_t delay)
{
    return stop.stop_requested() || load.delay.load(std::memory_order_relaxed) != delay;
}

// Spins `delay` iterations, looking at the level every LOOK_SPINS; false when it changed.
bool spin_delay(const Load& load, const std::stop_token& stop, std::int64_t delay)
{
    std::int64_t left = delay;
    for (; left > LOOK_SPINS; left -= LOOK_SPINS) {
        spin(LOOK_SPINS);
        if (level_changed(load, stop, delay))
            return false;
    }
    spin(left);
    return true;
}

// Where a thread's stream stands: the next line of its region, and the sum of what it read.
struct Stream {
    std::uint64_t* words = nullptr;
    std::uint64_t lines = 0;  // of the region that is read or written; half the buffer for copy
    std::uint64_t next = 0;
    std::uint64_t sum = 0;
};

// One line of the kind's work at the stream's position.
void do_line(LoadKind kind, Stream& stream)
{
    std::uint64_t* line = stream.words + stream.next * WORDS_PER_LINE;
    switch (kind) {
        case LoadKind::read:
            stream.sum += line[0];
            break;
        case LoadKind::write:
            for (std::uint64_t w = 0; w < WORDS_PER_LINE; ++w)
                line[w] = stream.next + w;
            break;
        case LoadKind::copy:
            std::memcpy(line + stream.lines * WORDS_PER_LINE, line, LINE_BYTES);
            break;
    }
    stream.next = stream.next + 1 == stream.lines ? 0 : stream.next + 1;
}

// Up to CHUNK_LINES lines at a delay; returns how many were done before the level changed.
std::int64_t do_chunk(const Load& load, const std::stop_token& stop, Stream& stream,
                      std::int64_t delay)
{
    for (std::int64_t done = 0; done < CHUNK_LINES; ++done) {
        do_line(load.kind, stream);
        if (!spin_delay(load, stop, delay))
            return done + 1;
    }
    return CHUNK_LINES;
}

// Written, so that every page is backed by memory of its own before the first level, rather
// than all of them by the one page of zeros; on the thread's own CPU, so that the pages lie on
// its memory node where the system places pages at their first touch.
void write_buffer(const Load& load, std::size_t index)
{
    const Allocation& buffer = load.buffers[index];
    std::memset(buffer.bytes, 1, buffer.mapped_bytes);
}

void run_load_thread(Load& load, const std::stop_token& stop, std::size_t index)
{
    const Allocation& buffer = load.buffers[index];
    Stream stream;
    stream.words = reinterpret_cast<std::uint64_t*>(buffer.bytes);
    stream.lines = buffer.mapped_bytes / LINE_BYTES / (load.kind == LoadKind::copy ? 2 : 1);
    const std::uint64_t line_bytes = load_line_bytes(load.kind);
    std::atomic<std::uint64_t>& counter = load.counters[index].bytes;
    std::uint64_t bytes = 0;
    while (!stop.stop_requested()) {
        const std::int64_t delay = load.delay.load(std::memory_order_relaxed);
        if (delay == NO_LOAD) {
            std::this_thread::sleep_for(IDLE_POLL);
            continue;
        }
        bytes += static_cast<std::uint64_t>(do_chunk(load, stop, stream, delay)) * line_bytes;
        // This thread alone writes its counter: a plain store, no locked addition.
        counter.store(bytes, std::memory_order_relaxed);
    }
    // Kept, so that the reads are not optimised away.
    asm volatile("" : : "r"(stream.sum));
}

}  // namespace

Load::~Load()
{
    stop_load(*this);
}

std::string start_load(Load& load, const LoadRequest& request)
{
    stop_load(load);
    // A copy needs a line in each half; allocate_buffer rounds anything else up to pages.
    if (request.buffer_bytes == 0)
        return "the load's buffers cannot be empty";
    load.kind = request.kind;
    for (int cpu : request.cpus) {
        Allocation buffer = allocate_buffer(request.buffer_bytes, PageSize::small);
        if (buffer.bytes == nullptr) {
            const std::string error = "cannot allocate the load's " +
                                      size_text(request.buffer_bytes) + " buffer for CPU " +
                                      std::to_string(cpu) + ": " + buffer.error;
            stop_load(load);
            return error;
        }
        load.buffers.push_back(buffer);
    }
    load.counters = std::vector<LoadCounter>(request.cpus.size());
    ThreadWork work;
    work.what = "a load thread";
    work.setup = [&load](std::size_t index) { write_buffer(load, index); };
    work.body = [&load](std::stop_token stop, std::size_t index) {
        run_load_thread(load, stop, index);
    };
    const std::string error = start_pinned_threads(load.pinned, request.cpus, work);
    if (!error.empty())
        stop_load(load);
    return error;
}

void set_load_delay(Load& load, std::int64_t delay)
{
    load.delay.store(delay, std::memory_order_relaxed);
}

std::uint64_t load_bytes_done(const Load& load)
{
    std::uint64_t bytes = 0;
    for (const LoadCounter& counter : load.counters)
        bytes += counter.bytes.load(std::memory_order_relaxed);
    return bytes;
}

void stop_load(Load& load)
{
    stop_pinned_threads(load.pinned);
    for (Allocation& buffer : load.buffers)
        release_buffer(buffer);
    load.buffers.clear();
    load.counters.clear();
    load.delay.store(NO_LOAD, std::memory_order_relaxed);
}
