#!/usr/bin/env python3
"""Every system call fails in turn.

Packing and unpacking runs of the built program (in a plain directory, with a
stale TEMPFILE and lower-case names, with a FIFO as the INFILE of an unpacking
run, packing into the OUTFILE just created, and unpacking into an OUTFILE in a
subdirectory) are first traced once each
with strace, with stack traces, to list the system calls they make after main
has started (the first call made from the program's own code, other than from
its entry point; what the dynamic loader and the C library do before is
outside the program). Then each of those
calls is made to fail by strace's fault injection, once (when=N) and from then
on (when=N+), with EIO, and with ENOSPC and EINTR where the call can meet them
(EINTR once only: without a signal it never repeats, and a retry loop would
spin on a persistent one; a wait from then on only at its first, middle and
last occurrence, since a persistent failure makes its caller spin). Each
failing run must end in one of two ways:

  status 1: OUTFILE gone, INFILE and every other file unchanged, TEMPFILE
            absent or holding a prefix of the compressed data, the last line
            on standard output an "Error:" line;
  status 0: OUTFILE exactly the expected package (executable) or the original
            data, and no TEMPFILE unless a call of its final deletion failed.

When a stat keeps failing, the check that OUTFILE is still the run's own file
cannot succeed, and when unlink keeps failing, nothing can delete it: in both
cases OUTFILE may be left behind with status 1.

Usage: syscall_sweep.py --program ZORBEK [--jobs N] [--env NAME=VALUE]...
The --env settings go into the environment of every run of the program but
the plain runs that make the expected packages: packing on threads must write
the serial package.
A missing strace is a failure, not a reason to skip.

Usage: ... [--input-size BYTES]: the size of the packed data (some 40 KB by
default); packing on threads (--env ZORBEK_THREADS=3) wants several segments
of the stream, so that the worker threads start at all. With --workers, a
packing run of the data that starts no thread fails the sweep.

strace counts a call's occurrences per thread, and when=N fails the Nth call
of each thread. The main thread's calls are counted apart from the others',
so that its when=N numbers are its own; each call a worker thread makes is
then failed at every occurrence up to the most one worker makes, or at a
spread of them as for the main thread's calls when there are many (which fails
the main thread's call of that number too, a case of its own).
"""

import argparse
import collections
import concurrent.futures
import os
import random
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

# Calls that have no error to inject. exit and exit_group end the process, so
# no program looks at a result. umask always succeeds. brk reports a failure
# by returning the old break, never an error number, and the C library would
# take -EIO for the new break: a heap that cannot grow shows as a failed
# allocation, which the allocation sweep of the preloaded shim covers.
# munmap of a whole mapping, all the C library ever asks, cannot fail: it
# aborts when a thread's stack will not go, and a heap block that will not is
# left in place.
NOT_INJECTED = {"exit", "exit_group", "umask", "brk", "munmap"}
# Every call can fail with EIO; these can also meet a full disk or a signal.
COPY_CALLS = {"copy_file_range", "sendfile", "splice"}
ENOSPC_CALLS = {"write", "pwrite64", "writev", "openat", "open", "creat", "ftruncate",
                "fallocate", "fsync", "fdatasync", "close"} | COPY_CALLS
EINTR_CALLS = {"read", "pread64", "readv", "write", "pwrite64", "writev", "openat", "open",
               "close", "flock", "fcntl", "ftruncate", "fsync", "fdatasync"} | COPY_CALLS
# Waiting for a thread can't meet EIO (the C library aborts on an error the
# kernel never gives); it can return early, at once or again and again.
WAIT_CALLS = {"futex": ("EAGAIN", "EINTR")}
STAT_CALLS = {"newfstatat", "fstat", "lstat", "stat", "statx", "fstatat64"}
UNLINK_CALLS = {"unlink", "unlinkat"}
# The scenarios that pack the data, and so start threads when asked to.
WORKING_MODES = {"packing", "packing-stale", "packing-via-loader"}
# The calls by which the final deletion of TEMPFILE looks at it and removes it.
DELETION_CALLS = STAT_CALLS | UNLINK_CALLS

# A call made up to this many times after main fails at every occurrence.
EVERY_OCCURRENCE_UP_TO = 48
# Beyond that: the first and last occurrence of each call site (the same stack
# of return addresses), the first and last occurrence overall, and this many
# more spread evenly. Sound because occurrences from one call site run the
# same code and meet their failure with the same check; what differs between
# them is only how far the data has got, and the states that matter there
# (nothing yet moved, the end of a file, the last flush) are the first and
# the last occurrence, which are always among the cases.
SPREAD = 16

KEEP_NAME = "KEEP"
KEEP_DATA = b"a bystander file that no run may touch\n"
OTHER_INFILE = b"other"
BANNER = ("zorbek: self-extracting file packer, version 1.0. "
          "Packs one file; a package unpacks itself.\n\n")
PACKED_OUT = BANNER + "Compressing file ...\nDone compressing.\n"
UNPACKED_OUT = BANNER + "Decompressing file ...\nDone Decompressing.\n"

CALL_LINE = re.compile(r"^(?:\[pid\s+)?(\d+)\]?\s+([a-z_0-9]+)\((.*)$")


def input_data(size):
    # Some 40 KB by default: text that compresses and random bytes that do not, so the
    # copies and the compression go through several blocks and buffer flushes.
    rng = random.Random(12)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"packing", b"sweep", b"\n"]
    parts = []
    total = 0
    while total < size:
        if rng.random() < 0.7:
            parts.append(b" ".join(rng.choice(words) for _ in range(rng.randint(5, 40))))
        else:
            parts.append(bytes(rng.getrandbits(8) for _ in range(rng.randint(50, 900))))
        total += len(parts[-1])
    return b"".join(parts)


def run(cmd, cwd, env, timeout=60):
    # In a session of its own, so that a run past the limit goes with all it
    # started: killing strace alone would leave the traced program running on.
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         start_new_session=True)
    try:
        out, err = p.communicate(timeout=timeout)
        return p.returncode, out.decode("latin-1"), err.decode("latin-1")
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        return None, out.decode("latin-1"), err.decode("latin-1")


FIFO = None  # in a scenario's files: a FIFO, which no run may read or replace
DIRECTORY = ()  # a directory, which holds nothing but the OUTFILE of a run


def prepare_dir(path, files):
    os.makedirs(path)
    for name, content in files.items():
        if content is FIFO:
            os.mkfifo(os.path.join(path, name))
            continue
        if content is DIRECTORY:
            os.mkdir(os.path.join(path, name))
            continue
        with open(os.path.join(path, name), "wb") as f:
            f.write(content)


def unchanged(path, content):
    if content is FIFO:
        return os.path.exists(path) and stat.S_ISFIFO(os.lstat(path).st_mode)
    if content is DIRECTORY:
        return os.path.isdir(path) and not os.path.islink(path)
    return os.path.isfile(path) and read(path) == content


def read(path):
    with open(path, "rb") as f:
        return f.read()


def interpreter_of(path):
    """The program interpreter (dynamic loader) named in an ELF file, or None."""
    with open(path, "rb") as f:
        elf = f.read()
    if elf[:4] != b"\x7fELF" or elf[4] != 2 or elf[5] != 1:
        return None  # only 64-bit little-endian files are looked at
    phoff, = struct.unpack_from("<Q", elf, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", elf, 0x36)
    for i in range(phnum):
        p_type, _, p_offset, _, _, p_filesz = struct.unpack_from("<IIQQQQ", elf,
                                                                   phoff + i * phentsize)
        if p_type == 3:  # PT_INTERP
            return elf[p_offset:p_offset + p_filesz].rstrip(b"\0").decode()
    return None


def entry_of(path):
    """The entry point named in an ELF file's header (64-bit little-endian)."""
    with open(path, "rb") as f:
        header = f.read(64)
    if header[:4] != b"\x7fELF" or header[4] != 2 or header[5] != 1:
        raise SystemExit("syscall_sweep: %s is no 64-bit little-endian ELF file" % path)
    return struct.unpack_from("<Q", header, 0x18)[0]


# The entry point's code, up to its call into the C library's start-up: a
# frame there is no sign of main, since everything before main runs below it.
ENTRY_CODE = 0x40
FRAME = re.compile(r"^(.*?)\((.*)\)\s+\[0x([0-9a-f]+)\]$")


def from_program(frames, program, entry):
    """Whether a stack holds a frame of the program's own code other than its
    entry point. Found by file, not by name: a release build carries no
    symbols and no unwind tables, so its stacks end at its first own frame."""
    for frame in frames:
        m = FRAME.match(frame)
        if m is None or m.group(1) != program:
            continue
        if not entry <= int(m.group(3), 16) < entry + ENTRY_CODE:
            return True
    return False


# Calls every scenario makes from main. A trace without them after the start
# has found the start wrongly, and the sweep would fail nearly nothing.
CALLS_OF_MAIN = {"openat", "read", "write"}


def parse_trace(path, program):
    """The main thread's calls after main starts, in order, each as (name,
    stack); the number of its calls of each name before it (strace counts from
    the start); and, per call name, the most calls of it that any other thread
    made."""
    program = os.path.realpath(program)
    entry = entry_of(program)
    calls = []  # (pid, name, [frames])
    with open(path, encoding="latin-1") as f:
        for line in f:
            if line.startswith(" > "):
                if calls:
                    calls[-1][2].append(line[3:].strip())
                continue
            m = CALL_LINE.match(line)
            if m is None or "resumed>" in line:
                continue
            calls.append((m.group(1), m.group(2), []))
    main_pid = calls[0][0] if calls else None
    others = collections.defaultdict(collections.Counter)
    for pid, name, _ in calls:
        if pid != main_pid:
            others[pid][name] += 1
    workers = collections.Counter()
    for counts in others.values():
        for name, n in counts.items():
            workers[name] = max(workers[name], n)
    calls = [(name, frames) for pid, name, frames in calls if pid == main_pid]
    start = None
    for i, (_, frames) in enumerate(calls):
        if from_program(frames, program, entry):
            start = i
            break
    if start is None:
        raise SystemExit("syscall_sweep: no call in the trace comes from main "
                         "(does this strace print stacks with -k?)")
    before = collections.Counter(name for name, _ in calls[:start])
    after = [(name, tuple(frames)) for name, frames in calls[start:]]
    missing = CALLS_OF_MAIN - {name for name, _ in after}
    if missing:
        raise SystemExit("syscall_sweep: the trace shows no %s after main has started; "
                         "its start was misplaced" % ", ".join(sorted(missing)))
    return after, before, workers


def final_deletion(after):
    """For each call name, the occurrence numbers (counted after main) that
    belong to the final deletion of TEMPFILE: the stats and unlinks around the
    run's last unlink. Only their failure may leave TEMPFILE after a success."""
    last = max((i for i, (name, _) in enumerate(after) if name in UNLINK_CALLS), default=None)
    if last is None:
        return {}
    first = last
    while first > 0 and after[first - 1][0] in DELETION_CALLS:
        first -= 1
    end = last
    while end + 1 < len(after) and after[end + 1][0] in DELETION_CALLS:
        end += 1
    seen = collections.Counter()
    block = collections.defaultdict(set)
    for i, (name, _) in enumerate(after):
        seen[name] += 1
        if first <= i <= end:
            block[name].add(seen[name])
    return block


def chosen_occurrences(stacks):
    """1-based occurrence numbers to fail, given the stacks of each occurrence."""
    count = len(stacks)
    if count <= EVERY_OCCURRENCE_UP_TO:
        return list(range(1, count + 1))
    chosen = {1, count}
    first_last = {}
    for i, s in enumerate(stacks, 1):
        first_last.setdefault(s, [i, i])[1] = i
    for a, b in first_last.values():
        chosen.update((a, b))
    for k in range(SPREAD):
        chosen.add(1 + (count - 1) * k // max(SPREAD - 1, 1))
    return sorted(chosen)


def onward_case(name, n, count):
    """Whether occurrence n of count is also failed from then on. A wait that
    fails at every call returns at once every time, and its caller spins: for
    waits only the first, the middle and the last occurrence are, so the
    sweep's cost stays that of a few such runs."""
    if name not in WAIT_CALLS:
        return True
    return n in {1, (count + 1) // 2, count}


def errors_for(name):
    if name in WAIT_CALLS:
        return list(WAIT_CALLS[name])
    errs = ["EIO"]
    if name in ENOSPC_CALLS:
        errs.append("ENOSPC")
    if name in EINTR_CALLS:
        errs.append("EINTR")
    return errs


class Scenario:
    """One run to sweep: the program, the files it starts with, its arguments,
    and what a successful run leaves in OUTFILE."""

    def __init__(self, name, program, files, args, out_name, expected, expected_out, executable,
                 payload):
        self.name = name
        self.payload = payload  # what TEMPFILE holds when it is complete
        self.program = program
        self.files = files
        self.args = args
        self.out_name = out_name
        self.expected = expected
        self.expected_out = expected_out
        self.executable = executable
        self.stale = files.get("TEMPFILE")
        self.deletion = {}  # filled in from the counting run
        self.launcher = []  # what the program is started through, if anything

    def command(self):
        return self.launcher + [self.program] + self.args


def check_case(mode, case_dir, name, n, onward, status, out, err):
    """What is wrong with the end of one run; empty when it ended soundly."""
    problems = []
    if status is None:
        return ["did not end within the time limit"]
    if status < 0:
        return ["killed by signal %d" % -status]
    if status not in (0, 1):
        return ["exit status %d" % status]
    entries = set(os.listdir(case_dir))
    for file_name, content in mode.files.items():
        if file_name == "TEMPFILE":
            continue
        if not unchanged(os.path.join(case_dir, file_name), content):
            problems.append("%s changed or gone" % file_name)
    for extra in sorted(entries - set(mode.files) - {mode.out_name, "TEMPFILE"}):
        problems.append("left behind: " + extra)
    has_temp = "TEMPFILE" in entries
    has_out = os.path.lexists(os.path.join(case_dir, mode.out_name))
    for file_name, content in mode.files.items():
        if content is DIRECTORY:
            inside = set(os.listdir(os.path.join(case_dir, file_name)))
            for extra in sorted(inside - {os.path.relpath(mode.out_name, file_name)}):
                problems.append("left behind: %s/%s" % (file_name, extra))
    console_whole = name != "write"  # a failed write may have cost a console line
    if status == 0:
        if not has_out:
            problems.append("status 0 without OUTFILE")
        else:
            path = os.path.join(case_dir, mode.out_name)
            if read(path) != mode.expected:
                problems.append("status 0 with a wrong OUTFILE")
            if mode.executable and not os.stat(path).st_mode & stat.S_IXUSR:
                problems.append("status 0 with a package that cannot be run")
        deletion = mode.deletion.get(name, set())
        deleting = n in deletion or (onward and deletion and n <= max(deletion))
        if has_temp and not deleting:
            problems.append("status 0 with TEMPFILE left")
        if console_whole and out != mode.expected_out:
            problems.append("status 0 with output %r" % out)
        if err != "":
            problems.append("status 0 with a system error line %r" % err)
    else:
        if has_out and not (onward and name in STAT_CALLS | UNLINK_CALLS):
            problems.append("status 1 with OUTFILE left")
        if has_temp:
            temp = read(os.path.join(case_dir, "TEMPFILE"))
            if mode.payload[:len(temp)] != temp and temp != mode.stale:
                problems.append("TEMPFILE holds something other than compressed data")
        lines = out.splitlines()
        if console_whole and (not out.startswith(BANNER) or not lines
                              or not lines[-1].startswith("Error: ")):
            problems.append("status 1 without an error line: %r" % out)
        if err.count("\n") > 1:
            problems.append("more than one system error line: %r" % err)
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True)
    # Six at most by default: on threads, each run has several threads of its own.
    ap.add_argument("--jobs", type=int, default=min(os.cpu_count() or 2, 6))
    ap.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    ap.add_argument("--input-size", type=int, default=40000, metavar="BYTES")
    ap.add_argument("--workers", action="store_true",
                    help="fail unless the packing runs of the data start threads")
    args = ap.parse_args()

    strace = shutil.which("strace")
    if strace is None:
        print("syscall_sweep: strace is not installed (scripts/install-test-deps.sh "
              "installs it); the sweep cannot run", file=sys.stderr)
        return 1
    program = os.path.abspath(args.program)
    env = dict(os.environ)
    for setting in args.env:
        key, _, value = setting.partition("=")
        env[key] = value

    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="zorbek-sweep-")
    try:
        data = input_data(args.input_size)
        pkg_dir = os.path.join(work, "package")
        # The packages as plain runs make them, of the data and of the empty
        # OUTFILE just created (whose permission bits the package records),
        # without the --env settings.
        prepare_dir(pkg_dir, {"IN": data})
        for first, second in (("INFILE=IN", "OUTFILE=PKG"), ("OUTFILE=EMPTY.PKG", "INFILE=EMPTY.PKG")):
            status, out, err = run([program, first, second], pkg_dir, dict(os.environ))
            if status != 0 or out != PACKED_OUT:
                print("syscall_sweep: the plain packing run failed: %r %r %r" %
                      (status, out, err))
                return 1
        package_path = os.path.join(pkg_dir, "PKG")
        package = read(package_path)
        own_size = os.path.getsize(program)
        payload = package[own_size + 12:]  # behind the marker
        empty_package = read(os.path.join(pkg_dir, "EMPTY.PKG"))
        # A directory as a first run finds it, and one with a stale TEMPFILE
        # of this user (replaced) and names in lower case (looked up in the
        # directory, an OUTFILE created in upper case).
        plain = ["INFILE=IN", "OUTFILE=OUT"]
        lower = ["infile=in", "outfile=out"]
        stale = b"stale data of an earlier run\n"
        modes = [
            Scenario("packing", program, {"IN": data, KEEP_NAME: KEEP_DATA}, plain, "OUT",
                     package, PACKED_OUT, True, payload),
            Scenario("unpacking", package_path, {"IN": OTHER_INFILE, KEEP_NAME: KEEP_DATA}, plain,
                     "OUT", data, UNPACKED_OUT, False, payload),
            Scenario("packing-stale", program,
                     {"in": data, KEEP_NAME: KEEP_DATA, "TEMPFILE": stale}, lower, "OUT",
                     package, PACKED_OUT, True, payload),
            Scenario("unpacking-stale", package_path,
                     {"in": OTHER_INFILE, KEEP_NAME: KEEP_DATA, "TEMPFILE": stale}, lower, "OUT",
                     data, UNPACKED_OUT, False, payload),
            # INFILE a FIFO without a writer: unpacking never reads it.
            Scenario("unpacking-fifo", package_path, {"IN": FIFO, KEEP_NAME: KEEP_DATA}, plain,
                     "OUT", data, UNPACKED_OUT, False, payload),
            # OUTFILE in a directory, which the run holds while it may
            # delete it.
            Scenario("unpacking-into-directory", package_path,
                     {"IN": OTHER_INFILE, KEEP_NAME: KEEP_DATA, "SUB": DIRECTORY},
                     ["INFILE=IN", "OUTFILE=SUB/OUT"], "SUB/OUT", data, UNPACKED_OUT, False,
                     payload),
            # OUTFILE created first and then read as INFILE: the run packs the
            # empty file it made into itself.
            Scenario("packing-into-infile", program, {KEEP_NAME: KEEP_DATA},
                     ["OUTFILE=N.PKG", "INFILE=N.PKG"], "N.PKG",
                     empty_package, PACKED_OUT, True, empty_package[own_size + 12:]),
        ]
        # Started through the dynamic loader, the program finds its own file
        # another way.
        loader = interpreter_of(program)
        if loader is not None:
            via_loader = Scenario("packing-via-loader", program, {"IN": data, KEEP_NAME: KEEP_DATA},
                                  plain, "OUT", package, PACKED_OUT, True, payload)
            via_loader.launcher = [loader]
            modes.append(via_loader)

        cases = []  # (mode, name, error, when, onward)
        for mode in modes:
            count_dir = os.path.join(work, mode.name + "-count")
            prepare_dir(count_dir, mode.files)
            trace = os.path.join(work, mode.name + ".trace")
            status, out, err = run([strace, "-f", "-k", "-qq", "-o", trace, "--"] +
                                   mode.command(), count_dir, env)
            problems = check_case(mode, count_dir, "", 0, False, status, out, err)
            if status != 0 or problems:
                print("syscall_sweep: the %s run without a fault failed: %s" %
                      (mode.name, problems or [status, out, err]))
                return 1
            after, before, workers = parse_trace(trace, mode.program)
            mode.deletion = final_deletion(after)
            stacks = collections.defaultdict(list)
            for name, frames in after:
                stacks[name].append(frames)
            summary = []
            for name in sorted(stacks):
                if name in NOT_INJECTED:
                    continue
                picked = chosen_occurrences(stacks[name])
                summary.append("%s %d/%d" % (name, len(picked), len(stacks[name])))
                for n in picked:
                    when = before[name] + n
                    if when > 65534:  # strace's limit for when=
                        raise SystemExit("syscall_sweep: %s is called too often; "
                                         "use a smaller input" % name)
                    for error in errors_for(name):
                        cases.append((mode, name, error, when, False))
                        if error != "EINTR" and onward_case(name, n, len(stacks[name])):
                            cases.append((mode, name, error, when, True))
            chosen = {(c[1], c[3]) for c in cases if c[0] is mode}
            threads = []
            for name in sorted(workers):
                if name in NOT_INJECTED:
                    continue
                threads.append("%s %d" % (name, workers[name]))
                for when in chosen_occurrences([()] * workers[name]):
                    if (name, when) in chosen:
                        continue
                    for error in errors_for(name):
                        cases.append((mode, name, error, when, False))
                        if error != "EINTR" and onward_case(name, when, workers[name]):
                            cases.append((mode, name, error, when, True))
            print("syscall_sweep: %s: calls failed/made after main: %s" %
                  (mode.name, ", ".join(summary)))
            if threads:
                print("syscall_sweep: %s: calls of the other threads, failed up to the "
                      "most one makes: %s" % (mode.name, ", ".join(threads)))
            elif args.workers and mode.name in WORKING_MODES:
                print("syscall_sweep: the %s run started no thread; the sweep would "
                      "only repeat the serial one" % mode.name)
                return 1

        def run_case(index):
            mode, name, error, when, onward = cases[index]
            case_dir = os.path.join(work, "case-%05d" % index)
            prepare_dir(case_dir, mode.files)
            spec = "%s:error=%s:when=%d%s" % (name, error, when, "+" if onward else "")
            status, out, err = run([strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name,
                                    "-e", "inject=" + spec, "--"] + mode.command(), case_dir, env,
                                   timeout=30)
            problems = check_case(mode, case_dir, name, when - before_of[mode.name][name], onward,
                                  status, out, err)
            label = "%s %s (occurrence %d after main)" % (mode.name, spec,
                                                          when - before_of[mode.name][name])
            shutil.rmtree(case_dir, ignore_errors=True)
            return label, status, out, err, problems

        before_of = {}
        for mode in modes:
            _, before, _ = parse_trace(os.path.join(work, mode.name + ".trace"), mode.program)
            before_of[mode.name] = before

        failures = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(args.jobs, 1)) as pool:
            for label, status, out, err, problems in pool.map(run_case, range(len(cases))):
                if problems:
                    failures.append((label, status, out, err, problems))
        if read(package_path) != package:
            failures.append(("the package", None, "", "", ["changed by an unpacking run"]))

        elapsed = time.monotonic() - started
        for label, status, out, err, problems in failures:
            print("FAULT %s: %s\n    status %s, stdout %r, stderr %r" %
                  (label, "; ".join(problems), status, out[len(BANNER):], err))
        print("syscall_sweep: %d cases, %d faults, %.1f s with %d jobs" %
              (len(cases), len(failures), elapsed, args.jobs))
        return 1 if failures else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("syscall_sweep: work directory kept: " + work)


if __name__ == "__main__":
    sys.exit(main())
