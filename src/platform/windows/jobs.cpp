// Jobs on Windows: the processors the process may use, threads for jobs, and
// the lock and signals through which jobs wait for one another.
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/windows/system.h"

namespace platform {

unsigned online_cpus() {
    // The processors of the process's affinity mask, as start /affinity sets it.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1)
            ++n;
        return n;
    }
    const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n >= 1 ? static_cast<unsigned>(n) : 1u;
}

namespace {

DWORD WINAPI run_job_call(LPVOID arg) {
    const auto& call = *static_cast<const os::job_call*>(arg);
    call.job(call.context, call.index);
    return 0;
}

// The stack a POSIX thread gets by default, reserved rather than committed.
constexpr SIZE_T JOB_STACK_SIZE = 8u << 20;

} // namespace

bool os::start_thread(job_call* call, thread* started) {
    const HANDLE h = CreateThread(nullptr, JOB_STACK_SIZE, run_job_call, call,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == nullptr)
        return false;
    *started = reinterpret_cast<thread>(h);
    return true;
}

void os::join_thread(thread t) {
    const auto h = reinterpret_cast<HANDLE>(t);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

namespace {

SRWLOCK jobs_mutex = SRWLOCK_INIT;
CONDITION_VARIABLE jobs_signals[2] = {CONDITION_VARIABLE_INIT, CONDITION_VARIABLE_INIT};

} // namespace

void jobs_lock(void*) { AcquireSRWLockExclusive(&jobs_mutex); }
void jobs_unlock(void*) { ReleaseSRWLockExclusive(&jobs_mutex); }
void jobs_wait(void*, unsigned signal) {
    SleepConditionVariableSRW(&jobs_signals[signal & 1u], &jobs_mutex, INFINITE, 0);
}
void jobs_wake(void*, unsigned signal, bool all) {
    if (all)
        WakeAllConditionVariable(&jobs_signals[signal & 1u]);
    else
        WakeConditionVariable(&jobs_signals[signal & 1u]);
}

} // namespace platform
