#include "converter/parallel_walk.hpp"

#include "converter/usable_cpus.hpp"

namespace {

// Below this a chunk costs more in threads than its checks take.
constexpr std::size_t MIN_CHUNK_RECORDS = 1024;
// Chunks per thread, so that a thread held up elsewhere does not hold up
// the walk.
constexpr std::size_t CHUNKS_PER_THREAD = 16;

}  // namespace

unsigned walk_threads(const WalkWorkers& workers) {
    if (workers.threads > 0) return workers.threads;
    return std::clamp(usable_cpus(), 1u, MAX_WALK_THREADS);
}

std::size_t walk_chunk_records(const WalkWorkers& workers, std::size_t records, unsigned threads) {
    if (workers.chunk_records > 0) return workers.chunk_records;
    std::size_t chunks = std::size_t{threads} * CHUNKS_PER_THREAD;
    return std::max(MIN_CHUNK_RECORDS, (records + chunks - 1) / chunks);
}
