#!/usr/bin/env python3
"""Times parex unpacking against cp of the archive and tar -xf of the same files.

Every input is made in a scratch folder by the project's make_archive: the
archive, the files parex unpacks from it, and an uncompressed tar of those
files. The three commands then run in turn, interleaved, the first of each
round rotating, each into a new empty folder. Each time is the wall time of
the whole process, from its start to its exit as reaped by wait4, so all
three carry the same start-up cost. The figures printed are the median time
of each command and, for each ratio, the median over rounds of the ratio
within a round, beside the targets they are checked against.

Nothing around the timed runs is timed: making the folder, writing back
(sync) what earlier runs left, and releasing a run's output afterwards. That
release cuts the output files to length 0 and leaves them in place until the
end: it frees their data at once, but no inode is freed while runs go on. A
file system without a journal (ext4 in that mode) checks every recently
freed inode before it reuses one, so deleting thousands of files between
runs would make each later file creation slower, for parex and tar alike,
which no user unpacking an archive meets.

A second part times packing: parex -c of the files that the archive of
workloads (b) and (c) unpacks to, against tar -cf of the same files into an
uncompressed tar, and against tar -cf followed by sync of the tar (parex -c
writes its archive through to the disk before it renames it into place; tar
does not, so the third command shows what that flush costs). The same
interleaving and medians as above.

A third part times selecting entries by pattern: parex -l of an archive
whose 255 names are all made of brackets, with no pattern, with one long
--exclude whose '[' never close, and with 15 of them. The patterns exclude
nothing, so every name is matched against every one; an --include is
matched the same way.

A fourth part runs parex on an archive of one 1 MiB entry and on one of one
512 MiB entry and prints its peak resident set size, as /usr/bin/time
reports it.

With --baseline OTHER (another build of parex, an older one say), a last
part times unpacking over existing files, the archives of workloads (b) and
(c) unpacked again into a folder that already holds their files: parex
against OTHER, each in a folder of its own that its previous run left, the
same interleaving and medians as above.

Usage: python3 bench/bench.py --parex PATH --make-archive PATH [--runs N]
       [--only abcdef] [--scratch DIR] [--keep] [--baseline PATH]
(bash bench/run.sh builds both programs and passes their paths.)
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024

# (label, entry count, entry size, target for parex/cp, target for parex/tar)
WORKLOADS = [
    ("(a) 1 x 512 MiB", 1, 512 * MIB, 1.10, 0.80),
    ("(b) 255 x 2 MiB", 255, 2 * MIB, 1.10, 0.80),
    ("(c) 255 x 4 KiB", 255, 4096, None, 0.80),
]

COMMANDS = ["parex", "cp", "tar"]

# (label, entry count, entry size, target for parex -c / tar -cf)
CREATE_WORKLOADS = [
    ("(d) 255 x 2 MiB", 255, 2 * MIB, 0.50),
    ("(e) 255 x 4 KiB", 255, 4096, 1.00),
]

CREATE_COMMANDS = ["parex", "tar", "tar+sync"]

# The selecting workload: 255 names of eight brackets each, and patterns of
# a '*' and 130,000 '[' that no ']' closes (as long as Linux lets one
# argument be), given once and 15 times.
SELECT_LABEL = "(f) 255 x 8 brackets"
SELECT_PATTERN = "*" + "[" * 130000
SELECT_COMMANDS = {"no pattern": 0, "1 pattern": 1, "15 patterns": 15}


# (label, entry count, entry size, target for parex / baseline)
EXISTING_WORKLOADS = [
    ("(b) 255 x 2 MiB", 255, 2 * MIB, 1.00),
    ("(c) 255 x 4 KiB", 255, 4096, 1.00),
]

EXISTING_COMMANDS = ["parex", "baseline"]

# Largest allowed growth of parex's peak memory from a 1 MiB to a 512 MiB entry.
MEMORY_TARGET_KIB = 256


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


class Workload:
    """The inputs of one workload and the three commands that are timed."""

    def __init__(self, scratch, tools, count, size):
        self.scratch = scratch
        self.tools = tools
        inputs = scratch.new_folder()
        self.inputs = inputs
        self.archive = os.path.join(inputs, "input.par")
        self.tar = os.path.join(inputs, "input.tar")
        run([tools.make_archive, self.archive, str(count), str(size)])
        files = scratch.new_folder()
        run([tools.parex, self.archive], cwd=files)
        names = sorted(os.listdir(files))
        if len(names) != count or any(
                os.path.getsize(os.path.join(files, n)) != size for n in names):
            sys.exit(f"bench: parex did not unpack {count} files of {size} bytes")
        run([tools.tar, "-cf", self.tar, "-C", files, "--"] + names)
        release(files)

    def time_one(self, command):
        """Times one run of `command` ('parex', 'cp' or 'tar') into a new folder."""
        out = self.scratch.new_folder()
        # Write back what earlier runs left, so no flush lands in a timed run.
        os.sync()
        if command == "parex":
            elapsed = run([self.tools.parex, self.archive], cwd=out)[0]
        elif command == "cp":
            elapsed = run([self.tools.cp, self.archive, os.path.join(out, "copy.par")])[0]
        else:
            elapsed = run([self.tools.tar, "-xf", self.tar], cwd=out)[0]
        release(out)
        return elapsed

    def measure(self, runs):
        """Interleaved rounds after one warm-up round.

        Returns the median time of each command and the median over rounds of
        parex's time divided by that of cp and of tar in the same round, which
        holds better than a ratio of medians when the machine's speed drifts.
        """
        times = {c: [] for c in COMMANDS}
        for c in COMMANDS:
            self.time_one(c)
        for r in range(runs):
            for c in COMMANDS[r % 3:] + COMMANDS[:r % 3]:
                times[c].append(self.time_one(c))
        release(self.inputs)
        medians = {c: statistics.median(t) for c, t in times.items()}
        ratios = {c: statistics.median(p / o for p, o in zip(times["parex"], times[c]))
                  for c in ("cp", "tar")}
        return medians, ratios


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
        if command == "parex":
            argv = [self.tools.parex, "-c", os.path.join(out, "new.par")] + self.names
        elif command == "tar":
            argv = [self.tools.tar, "-cf", os.path.join(out, "new.tar"), "--"] + self.names
        else:
            argv = ["sh", "-c", 'tar -cf "$0" -- "$@" && exec sync "$0"',
                    os.path.join(out, "new.tar")] + self.names
        elapsed = run(argv, cwd=self.files)[0]
        release(out)
        return elapsed

    def measure(self, runs):
        """Interleaved rounds after one warm-up round, as Workload.measure."""
        times = {c: [] for c in CREATE_COMMANDS}
        for c in CREATE_COMMANDS:
            self.time_one(c)
        for r in range(runs):
            for c in CREATE_COMMANDS[r % 3:] + CREATE_COMMANDS[:r % 3]:
                times[c].append(self.time_one(c))
        release(self.files)
        medians = {c: statistics.median(t) for c, t in times.items()}
        ratios = {c: statistics.median(p / o for p, o in zip(times["parex"], times[c]))
                  for c in ("tar", "tar+sync")}
        return medians, ratios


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

    def measure(self, runs):
        """Interleaved rounds after one warm-up round; the median time of each command."""
        commands = list(SELECT_COMMANDS)
        times = {c: [] for c in commands}
        for c in commands:
            self.time_one(c)
        for r in range(runs):
            for c in commands[r % 3:] + commands[:r % 3]:
                times[c].append(self.time_one(c))
        return {c: statistics.median(t) for c, t in times.items()}


class ExistingWorkload:
    """Unpacking over existing files: parex and the baseline build, each into its own folder."""

    def __init__(self, scratch, tools, count, size):
        self.tools = tools
        inputs = scratch.new_folder()
        self.inputs = inputs
        self.archive = os.path.join(inputs, "input.par")
        run([tools.make_archive, self.archive, str(count), str(size)])
        self.folders = {c: scratch.new_folder() for c in EXISTING_COMMANDS}
        for folder in self.folders.values():
            run([tools.parex, self.archive], cwd=folder)

    def time_one(self, command):
        """Times one run of `command` over the files its previous run left."""
        program = self.tools.parex if command == "parex" else self.tools.baseline
        os.sync()
        return run([program, self.archive], cwd=self.folders[command])[0]

    def measure(self, runs):
        """Interleaved rounds after one warm-up round, as Workload.measure."""
        times = {c: [] for c in EXISTING_COMMANDS}
        for c in EXISTING_COMMANDS:
            self.time_one(c)
        for r in range(runs):
            for c in EXISTING_COMMANDS[r % 2:] + EXISTING_COMMANDS[:r % 2]:
                times[c].append(self.time_one(c))
        for folder in [self.inputs] + list(self.folders.values()):
            release(folder)
        medians = {c: statistics.median(t) for c, t in times.items()}
        ratio = statistics.median(p / b for p, b in zip(times["parex"], times["baseline"]))
        return medians, ratio


def verdict(value, target, form="{:.2f}"):
    """'<= TARGET met' or '<= TARGET NOT MET'; empty without a target."""
    if target is None:
        return ""
    return f"<= {form.format(target)} {'met' if value <= target else 'NOT MET'}"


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


def parex_peak_memory(scratch, tools, size):
    """parex's peak resident set (KiB) unpacking an archive of one entry of `size` bytes."""
    inputs = scratch.new_folder()
    archive = os.path.join(inputs, "input.par")
    run([tools.make_archive, archive, "1", str(size)])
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--parex", required=True)
    parser.add_argument("--make-archive", required=True)
    parser.add_argument("--runs", type=int, default=15, help="timed runs of each command (>= 7)")
    parser.add_argument("--only", default="abcdef",
                        help="workloads to run, e.g. 'ab' (default abcdef)")
    parser.add_argument("--scratch", help="folder to make the scratch folder in")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--baseline",
                        help="another parex to time against over existing files")
    args = parser.parse_args()
    if args.runs < 7:
        parser.error("--runs must be at least 7")

    tools = argparse.Namespace(parex=os.path.abspath(args.parex),
                               make_archive=os.path.abspath(args.make_archive),
                               cp=shutil.which("cp"), tar=shutil.which("tar"),
                               time="/usr/bin/time",
                               baseline=args.baseline and os.path.abspath(args.baseline))
    if not tools.cp or not tools.tar:
        sys.exit("bench: cp and tar must be on PATH")
    if not os.access(tools.time, os.X_OK):
        sys.exit("bench: /usr/bin/time is needed (Debian package 'time')")
    scratch = Scratch(args.scratch)
    try:
        print(f"scratch folder {scratch.root}; {args.runs} rounds of the three commands in turn;")
        print("times: median wall time of each; ratios: median over rounds of the ratio in a round")
        print(f"{'workload':<18}{'parex s':>10}{'cp s':>10}{'tar s':>10}"
              f"{'parex/cp':>10}  {'':<14}{'parex/tar':>10}")
        for label, count, size, cp_target, tar_target in WORKLOADS:
            if label[1] not in args.only:
                continue
            workload = Workload(scratch, tools, count, size)
            os.sync()
            medians, ratios = workload.measure(args.runs)
            to_cp, to_tar = ratios["cp"], ratios["tar"]
            print(f"{label:<18}{medians['parex']:>10.4f}{medians['cp']:>10.4f}"
                  f"{medians['tar']:>10.4f}{to_cp:>10.3f}  {verdict(to_cp, cp_target):<14}"
                  f"{to_tar:>10.3f}  {verdict(to_tar, tar_target)}", flush=True)

        print()
        print(f"{'packing':<18}{'parex -c s':>11}{'tar -cf s':>11}{'+sync s':>11}"
              f"{'parex/tar':>11}  {'':<14}{'parex/(tar+sync)':>17}")
        for label, count, size, tar_target in CREATE_WORKLOADS:
            if label[1] not in args.only:
                continue
            workload = CreateWorkload(scratch, tools, count, size)
            os.sync()
            medians, ratios = workload.measure(args.runs)
            print(f"{label:<18}{medians['parex']:>11.4f}{medians['tar']:>11.4f}"
                  f"{medians['tar+sync']:>11.4f}{ratios['tar']:>11.3f}  "
                  f"{verdict(ratios['tar'], tar_target):<14}{ratios['tar+sync']:>17.3f}",
                  flush=True)

        print()
        print(f"{'selecting':<22}{'no pattern s':>13}{'1 pattern s':>13}{'15 patterns s':>15}"
              f"{'per pattern s':>15}")
        if SELECT_LABEL[1] in args.only:
            medians = SelectWorkload(scratch, tools).measure(args.runs)
            per_pattern = (medians["15 patterns"] - medians["no pattern"]) / 15
            print(f"{SELECT_LABEL:<22}{medians['no pattern']:>13.4f}{medians['1 pattern']:>13.4f}"
                  f"{medians['15 patterns']:>15.4f}{per_pattern:>15.4f}", flush=True)
        if tools.baseline:
            print()
            print(f"{'over existing':<18}{'parex s':>10}{'baseline s':>12}"
                  f"{'parex/baseline':>16}")
            for label, count, size, target in EXISTING_WORKLOADS:
                if label[1] not in args.only:
                    continue
                workload = ExistingWorkload(scratch, tools, count, size)
                os.sync()
                medians, ratio = workload.measure(args.runs)
                print(f"{label:<18}{medians['parex']:>10.4f}{medians['baseline']:>12.4f}"
                      f"{ratio:>16.3f}  {verdict(ratio, target)}", flush=True)

        small = parex_peak_memory(scratch, tools, 1 * MIB)
        large = parex_peak_memory(scratch, tools, 512 * MIB)
        floor = peak_memory(scratch, tools, ["true"])
        growth = large - small
        print(f"parex peak resident memory (median of 9 runs): {small} KiB for a 1 MiB entry, "
              f"{large} KiB for a 512 MiB entry; growth {growth} KiB "
              f"({verdict(growth, MEMORY_TARGET_KIB, '{} KiB')}); "
              f"'true' measured the same way: {floor} KiB")
        small = parex_create_peak_memory(scratch, tools, 1 * MIB)
        large = parex_create_peak_memory(scratch, tools, 512 * MIB)
        growth = large - small
        print(f"parex -c peak resident memory (median of 9 runs): {small} KiB for a 1 MiB file, "
              f"{large} KiB for a 512 MiB file; growth {growth} KiB "
              f"({verdict(growth, MEMORY_TARGET_KIB, '{} KiB')})")
    finally:
        if not args.keep:
            shutil.rmtree(scratch.root, ignore_errors=True)


if __name__ == "__main__":
    main()
