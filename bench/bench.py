#!/usr/bin/env python3
"""Times parex unpacking, packing and selecting against cp, tar, bsdtar and cat.

Every input is made in a scratch folder by the project's make_archive: the
archive, the files parex unpacks from it, and an uncompressed tar of those
files. The commands of each part then run in turn, interleaved, in an order
shuffled anew for each round. Each time is the wall time of the whole
process, from its start to its exit as reaped by wait4, so all carry the
same start-up cost. The figures printed are the median time of each command and, for each
ratio, the median over rounds of the ratio within a round, beside the
targets they are checked against. The machine may be shared: a ratio within
a round holds better than a ratio of medians when its speed drifts.

Nothing around the timed runs is timed: making the folder, writing back
(sync) what earlier runs left, and releasing a run's output afterwards. That
release cuts the output files to length 0 and leaves them in place until the
end: it frees their data at once, but no inode is freed while runs go on. A
file system without a journal (ext4 in that mode) checks every recently
freed inode before it reuses one, so deleting thousands of files between
runs would make each later file creation slower, for parex and tar alike,
which no user unpacking an archive meets.

The parts:

- unpacking (workloads a, b, c, g, h, i): parex unpacking the archive into
  a new empty folder, against cp of the archive file, dd bs=1M of it, tar -xf
  and bsdtar -xf of the same files, the floor (--floor: a program that
  creates and writes the same files from memory) and, with --baseline,
  another build of parex. Entries
  of g and h start off a page (16 bytes into one, or 32 bytes further for
  each entry, the layout parex -c writes for files of such sizes).
- over existing files (workloads a, b, c, i): the same archives unpacked
  again into a folder that already holds their files, each command in a
  folder of its own that its previous run left: parex against tar -xf,
  bsdtar -xf and, with --baseline, the other build.
- in parallel (workloads b, h, i, c): parex -j 8 unpacking into a new empty
  folder, against cp of the archive and the one-thread parex.
- to standard output (workloads a, b, h): parex -O into a pipe that cat
  empties, against cat of the archive and tar -xOf of the tar into the same
  pipe; and parex -O against cat, each into the null device; on (a), 50
  runs of parex -O into cat in a row, whose slowest are shown.
- the library (workloads c, i, b): the C client (--client, --client-static:
  open, one parex_extract per entry, close) and the Python module against
  the program, each into a new empty folder; the module against the
  program plus the interpreter's own start; and each client only opening
  and closing the archive, the library's start.
- packing (workloads d, e): parex -c of the files that the archive of b or c
  unpacks to, against tar -cf of the same files into an uncompressed tar,
  against tar -cf followed by sync of the tar (parex -c writes its archive
  through to the disk before it renames it into place; tar does not, so the
  third command shows what that flush costs) and, with --baseline, the
  other build.
- selecting (workload f): parex -l of an archive whose 255 names are all
  made of brackets, with no pattern, with one long --exclude whose '[' never
  close, and with 15 of them. The patterns exclude nothing, so every name is
  matched against every one; an --include is matched the same way.
- memory: the peak resident set of parex unpacking one entry of 1 MiB and
  of 512 MiB (and of 512 MiB off a page), and of parex -c packing one file of
  those sizes, as /usr/bin/time reports it; and of parex -j 8 unpacking the
  archive of b.

A command that is not installed (bsdtar: Debian's libarchive-tools) is left
out of its columns.

Usage: python3 bench/bench.py --parex PATH --make-archive PATH [--runs N]
       --floor PATH [--client PATH --client-static PATH] [--only abcdefghi]
       [--parts unpack,existing,jobs,stdout,library,pack,select,memory,edit]
       [--scratch DIR] [--keep] [--baseline PATH]
(bash bench/run.sh builds them all and passes their paths, and points the
Python module at the library it built.)
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
KIB = 1024

# label -> (entry count, entry size, gap before the first entry)
LAYOUTS = {
    "a": ("(a) 1 x 512 MiB", 1, 512 * MIB, 0),
    "b": ("(b) 255 x 2 MiB", 255, 2 * MIB, 0),
    "c": ("(c) 255 x 4 KiB", 255, 4 * KIB, 0),
    "g": ("(g) 1 x 512 MiB +16", 1, 512 * MIB, 16),
    "h": ("(h) 255 x 2105376 B", 255, 2 * MIB + 8224, 0),
    "i": ("(i) 255 x 64 KiB", 255, 64 * KIB, 0),
}

# Unpacking into an empty folder: workload -> {other command: target for parex/other}.
# "dd" is dd bs=1M of the archive into one file, "floor" the small C program
# that creates and writes the same files from memory (bench/floor.c).
UNPACK_TARGETS = {
    "a": {"cp": 0.95, "dd": 1.00, "tar": 0.80, "floor": None},
    "g": {"cp": 1.00, "dd": 1.00, "tar": 0.80, "floor": None},
    "b": {"cp": 0.95, "dd": 1.00, "tar": 0.80, "floor": None},
    "h": {"cp": 1.00, "dd": 1.00, "tar": 0.80, "floor": None},
    "i": {"tar": 0.80, "floor": None},
    "c": {"tar": 0.75, "floor": None, "baseline": 1.00},
}

# Unpacking over the files a run before left.
EXISTING_TARGETS = {
    "a": {"tar": 0.80, "bsdtar": 1.00, "baseline": 1.00},
    "b": {"tar": 0.80, "bsdtar": 1.00, "baseline": 1.00},
    "i": {"tar": 0.80, "bsdtar": 1.00, "baseline": 1.00},
    "c": {"tar": 1.00, "bsdtar": 1.00, "baseline": 1.00},
}

# parex -j 8 into an empty folder against cp and the one-thread run.
JOBS = 8
JOBS_TARGETS = {
    "b": {"cp": 0.30},
    "h": {"cp": 0.30},
    "i": {"cp": 0.60},
    "c": {},
}

# parex -O against cat of the archive and tar -xOf of the same files, into a
# pipe that cat empties, and against cat into the null device.
STDOUT_TARGETS = {
    "a": {"cat |": 1.00, "tar -xOf |": 0.50, "cat >null": None},
    "b": {"cat |": 1.00, "tar -xOf |": 0.50, "cat >null": None},
    "h": {"cat |": 1.00, "tar -xOf |": 0.50, "cat >null": None},
}

# Runs of parex -O into cat in a row, whose slowest are shown: a rare stall
# shows only over many runs.
STDOUT_TAIL_RUNS = 50

# The library against the program, each unpacking into a new empty folder:
# the C client (bench/extract_all.c) linked to the shared library and to the
# static one, and the Python module, whose target is against the program plus
# the interpreter's own start (python3 -c pass).
LIBRARY_TARGETS = {
    "c": {"C client": 1.05, "C static": None, "Python": 1.05},
    "i": {"C client": 1.05, "C static": None, "Python": 1.05},
    "b": {"C client": None, "C static": None, "Python": None},
}

# Extracts every entry of the archive argv[1] into the current folder
# through the Python module.
PYTHON_EXTRACT = ("import sys, parex\n"
                  "with parex.Archive(sys.argv[1]) as archive:\n"
                  "    for entry in archive:\n"
                  "        archive.extract(entry, None)\n")

# Packing: (label, entry count, entry size, {other command: target}).
CREATE_WORKLOADS = {
    "d": ("(d) 255 x 2 MiB", 255, 2 * MIB, {"tar": 0.50, "tar+sync": 0.70, "baseline": 1.00}),
    "e": ("(e) 255 x 4 KiB", 255, 4 * KIB, {"tar": 1.00, "tar+sync": None, "baseline": 1.00}),
}

# The selecting workload: 255 names of eight brackets each, and patterns of
# a '*' and 130,000 '[' that no ']' closes (as long as Linux lets one
# argument be), given once and 15 times.
SELECT_LABEL = "(f) 255 x 8 brackets"
SELECT_PATTERN = "*" + "[" * 130000
SELECT_COMMANDS = {"no pattern": 0, "1 pattern": 1, "15 patterns": 15}

PARTS = ["unpack", "existing", "jobs", "stdout", "library", "pack", "select", "memory", "edit"]

# Largest allowed growth of parex's peak memory from a 1 MiB to a 512 MiB entry.
MEMORY_TARGET_KIB = 256

# Largest allowed peak memory of parex -j 8.
JOBS_MEMORY_TARGET_KIB = 16 * 1024


def run(argv, cwd=None):
    """Runs argv to its end; returns (wall seconds, peak resident KiB)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stderr = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"bench: {' '.join(argv)} failed ({child.returncode}): "
                 f"{stderr.decode(errors='replace')}")
    return elapsed, usage.ru_maxrss


def release(folder):
    """Frees the data of every file under `folder` but keeps the files (see above)."""
    for parent, _, names in os.walk(folder):
        for name in names:
            os.truncate(os.path.join(parent, name), 0)


class Scratch:
    """The scratch folder: hands out new, empty folders in it."""

    def __init__(self, parent):
        self.root = tempfile.mkdtemp(prefix="parex-bench-", dir=parent)
        self.made = 0

    def new_folder(self):
        self.made += 1
        path = os.path.join(self.root, f"f{self.made}")
        os.mkdir(path)
        return path


def interleave(commands, time_one, runs):
    """One warm-up round, then `runs` rounds, each in an order of its own.

    The order is shuffled (the same way in every run of the benchmark), not
    rotated: what a command leaves to the system (blocks still being freed
    and discarded, write-back) slows the one after it, and in a rotation
    each command would mostly follow the same other. Returns the times of
    each command, round by round.
    """
    order = random.Random(19)
    times = {c: [] for c in commands}
    for c in commands:
        time_one(c)
    for _ in range(runs):
        for c in order.sample(commands, len(commands)):
            times[c].append(time_one(c))
    return times


def summary(times, others):
    """The median time of each command, and parex's ratio to each of `others`."""
    medians = {c: statistics.median(t) for c, t in times.items()}
    ratios = {c: statistics.median(p / o for p, o in zip(times["parex"], times[c]))
              for c in others}
    return medians, ratios


def verdict(value, target, form="{:.2f}"):
    """'<= TARGET met' or '<= TARGET NOT MET'; empty without a target."""
    if target is None:
        return ""
    return f"<= {form.format(target)} {'met' if value <= target else 'NOT MET'}"


def print_table(label, commands, medians, ratios, targets):
    """One line: the median of each command, then each ratio with its verdict."""
    cells = "".join(f"{medians[c]:>11.4f}" for c in commands)
    shown = "".join(f"{ratios[c]:>15.3f} {verdict(ratios[c], targets.get(c)):<15}"
                    for c in commands if c in ratios)
    print(f"{label:<22}{cells}  {shown}".rstrip(), flush=True)


def print_heading(title, commands, compared=None):
    """The heading of a table: a time column for each of `commands`, a ratio
    column for each of `compared` (by default every command but parex)."""
    compared = [c for c in commands if c != "parex"] if compared is None else compared
    heads = "".join(f"{c + ' s':>11}" for c in commands)
    ratios = "".join(f"{'parex/' + c:>15} {'':<15}" for c in compared)
    print()
    print(f"{title:<22}{heads}  {ratios}")


class Inputs:
    """The archive of one layout, the files it unpacks to and their tar."""

    def __init__(self, scratch, tools, layout):
        _, count, size, gap = LAYOUTS[layout]
        self.count, self.size = count, size
        self.folder = scratch.new_folder()
        self.archive = os.path.join(self.folder, "input.par")
        self.tar = os.path.join(self.folder, "input.tar")
        gap_option = ["--gap", str(gap)] if gap else []
        run([tools.make_archive] + gap_option + [self.archive, str(count), str(size)])
        files = scratch.new_folder()
        run([tools.parex, self.archive], cwd=files)
        self.names = sorted(os.listdir(files))
        if len(self.names) != count or any(
                os.path.getsize(os.path.join(files, n)) != size for n in self.names):
            sys.exit(f"bench: parex did not unpack {count} files of {size} bytes")
        run([tools.tar, "-cf", self.tar, "-C", files, "--"] + self.names)
        release(files)


def unpack_argv(tools, inputs, command, out, jobs=None):
    """The argv that unpacks `inputs` into the folder `out` (its cwd); parex with -j `jobs`."""
    if command == "parex":
        return [tools.parex, inputs.archive] + ([f"-j{jobs}"] if jobs else [])
    if command == "1 thread":
        return [tools.parex, inputs.archive]
    if command == "baseline":
        return [tools.baseline, inputs.archive]
    if command == "cp":
        return [tools.cp, inputs.archive, os.path.join(out, "copy.par")]
    if command == "dd":
        return [tools.dd, f"if={inputs.archive}", f"of={os.path.join(out, 'copy.par')}", "bs=1M",
                "status=none"]
    if command == "floor":
        return [tools.floor, str(inputs.count), str(inputs.size)]
    if command == "C client":
        return [tools.client, inputs.archive]
    if command == "C static":
        return [tools.client_static, inputs.archive]
    if command == "Python":
        return [tools.python, "-c", PYTHON_EXTRACT, inputs.archive]
    if command == "python3 -c pass":
        return [tools.python, "-c", "pass"]
    if command == "import parex":
        return [tools.python, "-c", "import parex"]
    if command == "tar":
        return [tools.tar, "-xf", inputs.tar]
    return [tools.bsdtar, "-xf", inputs.tar]


def measure_unpacking(scratch, tools, inputs, commands, runs, jobs=None):
    """Each command into a new empty folder."""
    def time_one(command):
        out = scratch.new_folder()
        # Write back what earlier runs left, so no flush lands in a timed run.
        os.sync()
        elapsed = run(unpack_argv(tools, inputs, command, out, jobs), cwd=out)[0]
        release(out)
        return elapsed
    return interleave(commands, time_one, runs)


def measure_existing(scratch, tools, inputs, commands, runs):
    """Each command over the files its own previous run left."""
    folders = {c: scratch.new_folder() for c in commands}
    for c, folder in folders.items():
        run(unpack_argv(tools, inputs, c, folder), cwd=folder)

    def time_one(command):
        os.sync()
        return run(unpack_argv(tools, inputs, command, folders[command]),
                   cwd=folders[command])[0]
    times = interleave(commands, time_one, runs)
    for folder in folders.values():
        release(folder)
    return times


def measure_stdout(tools, inputs, commands, runs):
    """parex -O and cat of the archive, into a pipe that cat empties or the null device."""
    pipe = '"$0" "$@" | cat > /dev/null'
    null = 'exec "$0" "$@" > /dev/null'
    argvs = {
        "parex": ["sh", "-c", pipe, tools.parex, "-O", inputs.archive],
        "cat |": ["sh", "-c", pipe, tools.cat, inputs.archive],
        "tar -xOf |": ["sh", "-c", pipe, tools.tar, "-xOf", inputs.tar],
        "parex >null": ["sh", "-c", null, tools.parex, "-O", inputs.archive],
        "cat >null": ["sh", "-c", null, tools.cat, inputs.archive],
    }

    def time_one(command):
        return run(argvs[command])[0]
    return interleave(commands, time_one, runs)


class CreateWorkload:
    """The files of one packing workload and the three commands that are timed."""

    def __init__(self, scratch, tools, count, size):
        self.scratch = scratch
        self.tools = tools
        inputs = scratch.new_folder()
        archive = os.path.join(inputs, "input.par")
        run([tools.make_archive, archive, str(count), str(size)])
        self.files = scratch.new_folder()
        run([tools.parex, archive], cwd=self.files)
        os.truncate(archive, 0)
        self.names = sorted(os.listdir(self.files))

    def time_one(self, command):
        """Times one run of `command` writing into a new folder."""
        out = self.scratch.new_folder()
        os.sync()
        if command in ("parex", "baseline"):
            program = self.tools.parex if command == "parex" else self.tools.baseline
            argv = [program, "-c", os.path.join(out, "new.par")] + self.names
        elif command == "tar":
            argv = [self.tools.tar, "-cf", os.path.join(out, "new.tar"), "--"] + self.names
        else:
            argv = ["sh", "-c", 'tar -cf "$0" -- "$@" && exec sync "$0"',
                    os.path.join(out, "new.tar")] + self.names
        elapsed = run(argv, cwd=self.files)[0]
        release(out)
        return elapsed


class SelectWorkload:
    """The archive of bracket names and the parex -l runs that are timed."""

    def __init__(self, scratch, tools):
        self.tools = tools
        files = scratch.new_folder()
        names = ["".join("[]"[(i >> bit) & 1] for bit in range(7, -1, -1)) for i in range(255)]
        for name in names:
            with open(os.path.join(files, name), "wb") as f:
                f.write(b"x" * 16)
        self.archive = os.path.join(scratch.new_folder(), "brackets.par")
        run([tools.parex, "-c", self.archive] + names, cwd=files)

    def time_one(self, command):
        """Times one parex -l with the patterns of `command` (a SELECT_COMMANDS key)."""
        patterns = ["--exclude=" + SELECT_PATTERN] * SELECT_COMMANDS[command]
        return run([self.tools.parex, "-l"] + patterns + [self.archive])[0]


def peak_memory(scratch, tools, argv, runs=9):
    """The median peak resident set (KiB) of `argv` over `runs` runs, each in a new folder.

    A child forked from this interpreter starts as a copy of it, and its peak
    counts that copy; /usr/bin/time forks from a small program instead, so its
    figure (the child's ru_maxrss from wait4) is the command's own. The peak of
    one run wanders by a few hundred KiB with where the system places the
    program's mappings, so one run says little.
    """
    peaks = []
    for _ in range(runs):
        out = scratch.new_folder()
        report = os.path.join(out, "maxrss")
        run([tools.time, "-f", "%M", "-o", report, "--"] + argv, cwd=out)
        with open(report, encoding="ascii") as f:
            peaks.append(int(f.read().split()[-1]))
        release(out)
    return statistics.median(peaks)


def parex_peak_memory(scratch, tools, size, gap=0):
    """parex's peak resident set (KiB) unpacking an archive of one entry of `size` bytes."""
    inputs = scratch.new_folder()
    archive = os.path.join(inputs, "input.par")
    gap_option = ["--gap", str(gap)] if gap else []
    run([tools.make_archive] + gap_option + [archive, "1", str(size)])
    peak = peak_memory(scratch, tools, [tools.parex, archive])
    release(inputs)
    return peak


def parex_create_peak_memory(scratch, tools, size):
    """parex -c's peak resident set (KiB) packing one file of `size` bytes."""
    inputs = scratch.new_folder()
    with open(os.path.join(inputs, "DATA.BIN"), "wb") as f:
        f.truncate(size)
    out = scratch.new_folder()
    peak = peak_memory(scratch, tools, [tools.parex, "-c", os.path.join(out, "new.par"),
                                        os.path.join(inputs, "DATA.BIN")])
    release(inputs)
    return peak


def timed_part(scratch, tools, args, title, commands, table, measure):
    """Each workload of `table` ({layout: targets}) timed by `measure(inputs)` for `commands`."""
    print_heading(title, commands)
    for layout, targets in table.items():
        if layout not in args.only:
            continue
        inputs = Inputs(scratch, tools, layout)
        os.sync()
        times = measure(inputs)
        medians, ratios = summary(times, commands[1:])
        print_table(LAYOUTS[layout][0], commands, medians, ratios, targets)
        release(inputs.folder)


def unpack_part(scratch, tools, args):
    commands = ["parex", "cp", "dd", "tar", "floor"] + [
        c for c in ("bsdtar", "baseline") if getattr(tools, c)]
    timed_part(scratch, tools, args, "unpacking", commands, UNPACK_TARGETS,
               lambda inputs: measure_unpacking(scratch, tools, inputs, commands, args.runs))


def jobs_part(scratch, tools, args):
    commands = ["parex", "cp", "1 thread"]
    timed_part(scratch, tools, args, f"parex -j {JOBS}", commands, JOBS_TARGETS,
               lambda inputs: measure_unpacking(scratch, tools, inputs, commands, args.runs,
                                                jobs=JOBS))


def existing_part(scratch, tools, args):
    commands = ["parex", "tar"] + [c for c in ("bsdtar", "baseline") if getattr(tools, c)]
    timed_part(scratch, tools, args, "over existing", commands, EXISTING_TARGETS,
               lambda inputs: measure_existing(scratch, tools, inputs, commands, args.runs))


def stdout_part(scratch, tools, args):
    print()
    print(f"{'to standard output':<22}{'parex | s':>12}{'cat | s':>12}{'tar | s':>12}"
          f"{'parex/cat':>10} {'':<15}{'parex/tar':>10} {'':<15}"
          f"{'>null: parex s':>15}{'cat s':>10}{'parex/cat':>10}")
    commands = ["parex", "cat |", "tar -xOf |", "parex >null", "cat >null"]
    for layout, targets in STDOUT_TARGETS.items():
        if layout not in args.only:
            continue
        inputs = Inputs(scratch, tools, layout)
        times = measure_stdout(tools, inputs, commands, args.runs)
        medians = {c: statistics.median(t) for c, t in times.items()}

        def ratio(a, b):
            return statistics.median(p / c for p, c in zip(times[a], times[b]))
        to_pipe, to_tar, to_null = (ratio("parex", "cat |"), ratio("parex", "tar -xOf |"),
                                    ratio("parex >null", "cat >null"))
        print(f"{LAYOUTS[layout][0]:<22}{medians['parex']:>12.4f}{medians['cat |']:>12.4f}"
              f"{medians['tar -xOf |']:>12.4f}"
              f"{to_pipe:>10.3f} {verdict(to_pipe, targets['cat |']):<15}"
              f"{to_tar:>10.3f} {verdict(to_tar, targets['tar -xOf |']):<15}"
              f"{medians['parex >null']:>15.4f}{medians['cat >null']:>10.4f}{to_null:>10.3f}",
              flush=True)
        if layout == "a":
            tail = sorted(measure_stdout(tools, inputs, ["parex"], STDOUT_TAIL_RUNS)["parex"])
            print(f"{'':<22}{STDOUT_TAIL_RUNS} runs of parex -O | cat in a row: median "
                  f"{statistics.median(tail):.4f} s, slowest "
                  + ", ".join(f"{t:.4f}" for t in tail[-3:]) + " s", flush=True)
        release(inputs.folder)


def library_part(scratch, tools, args):
    """The C client and the Python module against the program, into new empty folders."""
    if not tools.client:
        print("\nlibrary: no --client given: left out")
        return
    commands = ["parex", "C client", "C static", "Python", "python3 -c pass", "import parex"]
    print()
    print(f"{'library':<22}" + "".join(f"{c + ' s':>19}" for c in commands)
          + "".join(f"{c:>17} {'':<15}" for c in
                    ("C client/parex", "C static/parex", "Python/(parex+py)")))
    for layout, targets in LIBRARY_TARGETS.items():
        if layout not in args.only:
            continue
        inputs = Inputs(scratch, tools, layout)
        os.sync()
        times = measure_unpacking(scratch, tools, inputs, commands, args.runs)
        medians = {c: statistics.median(t) for c, t in times.items()}

        def ratio(a, b):
            return statistics.median(x / y for x, y in zip(times[a], times[b]))
        # The module against the program plus the interpreter's own start,
        # round by round.
        python = statistics.median(
            y / (p + s) for y, p, s in zip(times["Python"], times["parex"],
                                           times["python3 -c pass"]))
        shown = [("C client", ratio("C client", "parex")), ("C static", ratio("C static", "parex")),
                 ("Python", python)]
        print(f"{LAYOUTS[layout][0]:<22}" + "".join(f"{medians[c]:>19.4f}" for c in commands)
              + "".join(f"{r:>17.3f} {verdict(r, targets[c]):<15}" for c, r in shown),
              flush=True)
        release(inputs.folder)
    # The library's start: opening and closing the archive of (c) and nothing else.
    inputs = Inputs(scratch, tools, "c")
    open_only = {"C client": [tools.client, "-n", inputs.archive],
                 "C static": [tools.client_static, "-n", inputs.archive],
                 "parex -l -q": [tools.parex, "-q", "-l", inputs.archive]}
    times = interleave(list(open_only), lambda c: run(open_only[c])[0], args.runs)
    print(f"{'':<22}open and close only: " + ", ".join(
        f"{c} {statistics.median(t) * 1000:.2f} ms" for c, t in times.items()), flush=True)
    release(inputs.folder)


def pack_part(scratch, tools, args):
    commands = ["parex", "tar", "tar+sync"] + (["baseline"] if tools.baseline else [])
    print_heading("packing", commands)
    for key, (label, count, size, targets) in CREATE_WORKLOADS.items():
        if key not in args.only:
            continue
        workload = CreateWorkload(scratch, tools, count, size)
        os.sync()
        times = interleave(commands, workload.time_one, args.runs)
        release(workload.files)
        medians, ratios = summary(times, commands[1:])
        print_table(label, commands, medians, ratios, targets)


def select_part(scratch, tools, args):
    if "f" not in args.only:
        return
    print()
    print(f"{'selecting':<22}{'no pattern s':>13}{'1 pattern s':>13}{'15 patterns s':>15}"
          f"{'per pattern s':>15}")
    workload = SelectWorkload(scratch, tools)
    times = interleave(list(SELECT_COMMANDS), workload.time_one, args.runs)
    medians = {c: statistics.median(t) for c, t in times.items()}
    per_pattern = (medians["15 patterns"] - medians["no pattern"]) / 15
    print(f"{SELECT_LABEL:<22}{medians['no pattern']:>13.4f}{medians['1 pattern']:>13.4f}"
          f"{medians['15 patterns']:>15.4f}{per_pattern:>15.4f}", flush=True)


def memory_part(scratch, tools, args):
    print()
    small = parex_peak_memory(scratch, tools, 1 * MIB)
    large = parex_peak_memory(scratch, tools, 512 * MIB)
    unaligned = parex_peak_memory(scratch, tools, 512 * MIB, gap=16)
    floor = peak_memory(scratch, tools, ["true"])
    growth = large - small
    print(f"parex peak resident memory (median of 9 runs): {small} KiB for a 1 MiB entry, "
          f"{large} KiB for a 512 MiB entry; growth {growth} KiB "
          f"({verdict(growth, MEMORY_TARGET_KIB, '{} KiB')}); {unaligned} KiB for a 512 MiB "
          f"entry off a page; 'true' measured the same way: {floor} KiB")
    small = parex_create_peak_memory(scratch, tools, 1 * MIB)
    large = parex_create_peak_memory(scratch, tools, 512 * MIB)
    growth = large - small
    print(f"parex -c peak resident memory (median of 9 runs): {small} KiB for a 1 MiB file, "
          f"{large} KiB for a 512 MiB file; growth {growth} KiB "
          f"({verdict(growth, MEMORY_TARGET_KIB, '{} KiB')})")
    inputs = scratch.new_folder()
    archive = os.path.join(inputs, "input.par")
    _, count, size, _ = LAYOUTS["b"]
    run([tools.make_archive, archive, str(count), str(size)])
    peak = peak_memory(scratch, tools, [tools.parex, f"-j{JOBS}", archive])
    release(inputs)
    print(f"parex -j {JOBS} peak resident memory (median of 9 runs) on {LAYOUTS['b'][0]}: "
          f"{peak} KiB ({verdict(peak, JOBS_MEMORY_TARGET_KIB, '{} KiB')})")


# Editing: one entry of 4 KiB replaced in an archive of 255 entries of 8 MiB
# (parex -u) against cp of the archive, and the same change to a stored zip
# of the same files by zip and 7z where they are installed.
EDIT_COUNT, EDIT_SIZE, EDIT_ENTRY_SIZE = 255, 8 * MIB, 4096
EDIT_TARGETS = {"cp": 1.00}


class EditWorkload:
    """The archive, a stored zip of its files, and the 4 KiB file that
    replaces its middle entry in each."""

    def __init__(self, scratch, tools):
        self.tools = tools
        self.folder = scratch.new_folder()
        self.archive = os.path.join(self.folder, "input.par")
        run([tools.make_archive, self.archive, str(EDIT_COUNT), str(EDIT_SIZE)])
        files = scratch.new_folder()
        run([tools.parex, "-q", self.archive], cwd=files)
        names = sorted(os.listdir(files))
        self.name = names[len(names) // 2]
        self.zip = os.path.join(self.folder, "input.zip")
        if tools.zip:
            run([tools.zip, "-q", "-0", "-X", self.zip, "--"] + names, cwd=files)
        release(files)
        self.changed = scratch.new_folder()
        self.file = os.path.join(self.changed, self.name)
        with open(self.file, "wb") as out:
            out.write(os.urandom(EDIT_ENTRY_SIZE))
        self.copy = os.path.join(self.folder, "copy.par")

    def time_one(self, command):
        if command == "parex":
            argv = [self.tools.parex, "-q", "-u", self.archive, self.file]
        elif command in ("cp", "cp+sync"):
            argv = [self.tools.cp, self.archive, self.copy]
        elif command == "zip":
            argv = [self.tools.zip, "-q", "-0", "-X", self.zip, self.name]
        else:
            argv = [self.tools.sevenzip, "u", "-bd", "-bso0", "-mx=0", self.zip, self.name]
        elapsed, _ = run(argv, cwd=self.changed)
        if command == "cp+sync":
            # parex -u flushes the new archive to the disk before it renames
            # it, as -c does; cp leaves its copy to the write-back.
            elapsed += run([self.tools.sync, self.copy])[0]
        if command.startswith("cp"):
            os.unlink(self.copy)
        return elapsed


def edit_part(scratch, tools, args):
    commands = ["parex", "cp", "cp+sync"] + (["zip"] if tools.zip else []) + (
        ["7z"] if tools.sevenzip and tools.zip else [])
    if not tools.zip:
        print("zip is not installed (Debian: zip): its column is left out")
    if not tools.sevenzip:
        print("7z is not installed (Debian: p7zip-full): its column is left out")
    print_heading("editing", commands)
    workload = EditWorkload(scratch, tools)
    os.sync()
    times = interleave(commands, workload.time_one, args.runs)
    release(workload.folder)
    medians, ratios = summary(times, commands[1:])
    print_table(f"(j) {EDIT_COUNT} x 8 MiB, 4 KiB", commands, medians, ratios, EDIT_TARGETS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--parex", required=True)
    parser.add_argument("--make-archive", required=True)
    parser.add_argument("--runs", type=int, default=15, help="timed runs of each command (>= 7)")
    parser.add_argument("--only", default="abcdefghi",
                        help="workloads to run, e.g. 'ab' (default abcdefghi)")
    parser.add_argument("--parts", default=",".join(PARTS),
                        help="parts to run, of " + ",".join(PARTS) + " (default all)")
    parser.add_argument("--scratch", help="folder to make the scratch folder in")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--baseline", help="another parex to time against")
    parser.add_argument("--floor", help="the floor program (bench/floor.c, built)")
    parser.add_argument("--client", help="the C client (bench/extract_all.c) on the shared library")
    parser.add_argument("--client-static", help="the same C client on the static library")
    args = parser.parse_args()
    if args.runs < 7:
        parser.error("--runs must be at least 7")
    parts = args.parts.split(",")
    if any(p not in PARTS for p in parts):
        parser.error("--parts takes " + ",".join(PARTS))

    tools = {"parex": os.path.abspath(args.parex),
             "make_archive": os.path.abspath(args.make_archive),
             "cp": shutil.which("cp"), "tar": shutil.which("tar"), "cat": shutil.which("cat"),
             "bsdtar": shutil.which("bsdtar"), "time": "/usr/bin/time",
             "zip": shutil.which("zip"), "sevenzip": shutil.which("7z"),
             "sync": shutil.which("sync"),
             "baseline": args.baseline and os.path.abspath(args.baseline),
             "dd": shutil.which("dd"), "python": sys.executable,
             "floor": args.floor and os.path.abspath(args.floor),
             "client": args.client and os.path.abspath(args.client),
             "client_static": args.client_static and os.path.abspath(args.client_static)}
    tools = argparse.Namespace(**tools)
    if not tools.cp or not tools.tar or not tools.cat or not tools.dd:
        sys.exit("bench: cp, dd, tar and cat must be on PATH")
    if not tools.floor:
        parser.error("--floor is needed (bash bench/run.sh builds it)")
    if not os.access(tools.time, os.X_OK):
        sys.exit("bench: /usr/bin/time is needed (Debian package 'time')")
    if not tools.bsdtar:
        print("bsdtar is not installed (Debian: libarchive-tools): its columns are left out")
    scratch = Scratch(args.scratch)
    try:
        print(f"scratch folder {scratch.root}; {args.runs} rounds of the commands in turn;")
        print("times: median wall time of each; ratios: median over rounds of the ratio in a round")
        for part, function in [("unpack", unpack_part), ("existing", existing_part),
                               ("jobs", jobs_part),
                               ("stdout", stdout_part), ("library", library_part),
                               ("pack", pack_part),
                               ("select", select_part), ("memory", memory_part),
                               ("edit", edit_part)]:
            if part in parts:
                function(scratch, tools, args)
    finally:
        if not args.keep:
            shutil.rmtree(scratch.root, ignore_errors=True)


if __name__ == "__main__":
    main()
