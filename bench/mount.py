#!/usr/bin/env python3
"""Reading a 512 MiB entry through parex-mount, side by side with reading
the same bytes from a plain file (the entry as `parex -d` unpacked it), as
interleaved rounds: the median time of each and the median of the ratio
within a round. bench/mount.sh builds what it runs.

- first read: a new mount each round (mounting and unmounting untimed), so
  every byte comes through parex-mount from the archive;
- again: one mount read once before, so the kernel serves it from the
  cache it keeps of the folder's files (parex-mount lets it: the files
  never change while mounted);
each into the null device (`cat F >/dev/null`: the read alone) and into a
pipe that a second `cat` empties (what a program that takes the bytes
gets). Both files, the archive and the plain file, are in the system's
page cache throughout: the figures are of the read, not of the disk.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ENTRY_SIZE = 512 * 1024 * 1024


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True)
    return time.perf_counter() - start


def mount(program, archive, point):
    # Without -f it returns once the folder is mounted.
    subprocess.run([program, archive, point], check=True)


def unmount(point):
    subprocess.run(["fusermount3", "-u", point], check=True)


def compare(name, rounds, through_mount, plain, before_round=None, after_round=None):
    mounted_times, plain_times, ratios = [], [], []
    for _ in range(rounds):
        if before_round:
            before_round()
        a = timed(through_mount)
        if after_round:
            after_round()
        b = timed(plain)
        mounted_times.append(a)
        plain_times.append(b)
        ratios.append(a / b)
    print(f"{name:<34} {statistics.median(mounted_times) * 1000:9.1f} ms "
          f"{statistics.median(plain_times) * 1000:9.1f} ms "
          f"{statistics.median(ratios):7.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mount", required=True, help="parex-mount")
    parser.add_argument("--parex", required=True)
    parser.add_argument("--make-archive", required=True)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--scratch", default=None, help="folder for the inputs (default: a temporary one)")
    options = parser.parse_args()
    if shutil.which("fusermount3") is None:
        sys.exit("mount.py: fusermount3 is not installed (Debian: fuse3)")

    scratch = tempfile.mkdtemp(prefix="parex-mount-bench-", dir=options.scratch)
    archive = os.path.join(scratch, "big.par")
    point = os.path.join(scratch, "mnt")
    os.mkdir(point)
    mounted_now = False
    try:
        subprocess.run([options.make_archive, archive, "1", str(ENTRY_SIZE)], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([options.parex, "-q", "-d", os.path.join(scratch, "plain"), archive],
                       check=True)
        plain_file = os.path.join(scratch, "plain", "FILE0000.BIN")
        mounted_file = os.path.join(point, "FILE0000.BIN")
        # Both in the page cache before any round.
        for path in (archive, plain_file):
            subprocess.run(["cat", path], check=True, stdout=subprocess.DEVNULL)

        to_null = lambda path: ["sh", "-c", 'exec cat "$0" >/dev/null', path]
        to_pipe = lambda path: ["sh", "-c", 'cat "$0" | cat >/dev/null', path]
        print(f"{'512 MiB entry, ' + str(options.runs) + ' rounds':<34} {'mount':>12} "
              f"{'plain file':>12} {'ratio':>8}")

        def fresh_mount():
            nonlocal mounted_now
            mount(options.mount, archive, point)
            mounted_now = True

        def end_mount():
            nonlocal mounted_now
            unmount(point)
            mounted_now = False

        for name, form in (("first read, into the null device", to_null),
                           ("first read, into a pipe", to_pipe)):
            compare(name, options.runs, form(mounted_file), form(plain_file),
                    before_round=fresh_mount, after_round=end_mount)
        fresh_mount()
        subprocess.run(["cat", mounted_file], check=True, stdout=subprocess.DEVNULL)
        for name, form in (("again, into the null device", to_null),
                           ("again, into a pipe", to_pipe)):
            compare(name, options.runs, form(mounted_file), form(plain_file))
        end_mount()
    finally:
        if mounted_now:
            subprocess.run(["fusermount3", "-u", "-z", point])
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
