// The console, interrupts and the process on DOS: the system error line, the
// Ctrl-C and critical-error handlers, and the parts of the interface that a
// system of one program on one thread has little of (the environment, jobs).
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"

#include <cerrno>
#include <cstdio>

namespace platform {
namespace dos {
namespace {

volatile bool interrupt_seen = false;

// A run that must end at once: what is open is closed as it stands, and the
// OUTFILE it created is deleted. TEMPFILE stays, as after any failure.
void end_at_once() {
    platform::abandon_all_streams(release_file);
    remove_output();
}

// Ctrl-C. The first asks the run to end, as a signal does on the other
// systems: the run meets it at its next step, deletes OUTFILE and fails with
// "Error: Interrupted". A run held inside DOS (a console read, which DOS
// resumes after the handler) doesn't get there, so a second Ctrl-C ends it
// at once, with status 1.
bool on_break() {
    if (!interrupt_seen) {
        interrupt_seen = true;
        return true;
    }
    end_at_once();
    return false;
}

} // namespace
} // namespace dos

bool init_process() {
    // A critical error (no disk in the drive, a write-protected disk) fails
    // the call that met it, which reports it as any other failure.
    dos::install_handlers(dos::on_break);
    // An overrun stack or a write through a null pointer ends the run with a
    // line of its own: OUTFILE goes first.
    dos::set_fault_hook(dos::end_at_once);
    return true;
}

void print_system_error(const char* prefix) {
    const int e = errno;
    const char* text = dos::error_text(e);
    if (text == nullptr)
        text = "Unknown error";
    // One write, as every console line is (platform/dos/libc.cpp).
    if (prefix != nullptr && prefix[0] != '\0')
        std::fprintf(stderr, "%s: %s\n", prefix, text);
    else
        std::fprintf(stderr, "%s\n", text);
    errno = e;
}

bool interrupted() { return dos::interrupt_seen; }

// The settings read from the environment choose a coder and threads, of
// which DOS has one each.
const char* environment(const char*) { return nullptr; }

unsigned online_cpus() { return 1; }

// One thread: every job runs on the caller, in turn (platform/jobs.cpp).
bool os::start_thread(job_call*, thread*) { return false; }
void os::join_thread(thread) {}

// With one thread nothing waits for anything.
void jobs_lock(void*) {}
void jobs_unlock(void*) {}
void jobs_wait(void*, unsigned) {}
void jobs_wake(void*, unsigned, bool) {}

} // namespace platform
