// Jobs, on every system: a batch of jobs spread over threads of their own,
// each system giving only the start and the end of a thread (platform/os.h).
#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

void run_jobs(unsigned count, job_fn job, void* context) {
    os::job_call calls[MAX_THREADS];
    os::thread threads[MAX_THREADS];
    bool started[MAX_THREADS] = {};
    const unsigned spread = count < MAX_THREADS ? count : MAX_THREADS;
    for (unsigned i = 1; i < spread; ++i) {
        calls[i] = {job, context, i};
        started[i] = os::start_thread(&calls[i], &threads[i]);
    }
    job(context, 0);
    // A thread that could not be started costs speed only: its job runs here.
    for (unsigned i = 1; i < count; ++i)
        if (i >= spread || !started[i])
            job(context, i);
    for (unsigned i = 1; i < spread; ++i)
        if (started[i])
            os::join_thread(threads[i]);
}

} // namespace platform
