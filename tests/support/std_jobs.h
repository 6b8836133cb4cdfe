// The two services of implode_pipelined() from the standard library, for the
// tests and the benchmark that run the pipeline in their own process: one
// lock with two signals, and a batch of jobs each on a thread of its own.
#ifndef ZORBEK_TEST_STD_JOBS_H
#define ZORBEK_TEST_STD_JOBS_H

#include "implode/implode.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace test {

// One lock and its two signals for every pipeline of the process.
struct std_sync_state {
    std::mutex lock;
    std::condition_variable signals[2];
};
inline std_sync_state std_sync_shared;

inline void std_sync_lock(void*) { std_sync_shared.lock.lock(); }
inline void std_sync_unlock(void*) { std_sync_shared.lock.unlock(); }
inline void std_sync_wait(void*, unsigned signal) {
    std::unique_lock<std::mutex> held(std_sync_shared.lock, std::adopt_lock);
    std_sync_shared.signals[signal].wait(held);
    held.release();
}
inline void std_sync_wake(void*, unsigned signal, bool all) {
    if (all)
        std_sync_shared.signals[signal].notify_all();
    else
        std_sync_shared.signals[signal].notify_one();
}
inline const implode::parallel_sync STD_SYNC{nullptr, std_sync_lock, std_sync_unlock, std_sync_wait,
                                             std_sync_wake};

// Job 0 here, every other on a thread of its own.
inline void run_on_threads(unsigned count, implode::job_fn job, void* context) {
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < count; ++i)
        workers.emplace_back(job, context, i);
    job(context, 0);
    for (std::thread& w : workers)
        w.join();
}

} // namespace test

#endif
