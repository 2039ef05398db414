#!/usr/bin/env python3
"""Whole-program comparison: KorvaneCrypt's silent job (through korvane-job)
against the tools people use instead, side by side on one mixed test file.

  bench/compare.py [--size-mib 512] [--runs 3] [--small-files 1000]
                   [--work DIR] [--build DIR] [--no-build]

Builds the Release tree (build/release, tests and windows off: a silent job
never loads the windows module), makes a file
of text with incompressible blocks, and runs encrypt and decrypt of each tool
on it. Every command's wall time, CPU seconds (user + system, children
included) and peak resident memory come from wait4(). Each figure is the best
of --runs runs: other work on the machine only ever slows a run down.
Prints a Markdown table and the ratios of the goals.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "Bench.Pass1"


def descendants(pid):
    """The process and all its descendants now running."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def high_water_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


PR_SET_CHILD_SUBREAPER = 36


def set_subreaper(on):
    """Orphans of our children come to us (and can be waited for) while on."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1 if on else 0, 0, 0, 0)


def run(argv, stdout=None, env=None, reap_orphans=False):
    """Runs argv; (wall seconds, cpu seconds, peak RSS in KiB). Fails loudly.

    Wall time ends when the command returns. CPU time comes from wait4
    (children included). Peak memory is the largest VmHWM of any process of the
    command, sampled every 10 ms: wait4's maxrss would count this script's own
    memory, which a child inherits at fork.

    reap_orphans: the command may return while a child of its own still ends
    (korvane-job returns at the job's end, the program ends after its pause);
    such a child is made ours, sampled and waited for, and its CPU time counted."""
    out = open(stdout, "wb") if stdout else subprocess.DEVNULL
    if reap_orphans:
        set_subreaper(True)
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.PIPE, env=env)
    peak = [0]
    seen = set()
    done = threading.Event()

    def sample():
        # Finding new processes reads all of /proc, which costs a noticeable
        # share of a core on a small machine and would slow the very command
        # measured: it is done every 100 ms; the known processes' high-water
        # marks are read every 10 ms.
        next_scan = 0.0
        while not done.is_set():
            now = time.monotonic()
            if now >= next_scan:
                seen.update(descendants(proc.pid))
                next_scan = now + 0.1
            for p in list(seen):
                peak[0] = max(peak[0], high_water_kib(p))
            done.wait(0.01)

    sampler = threading.Thread(target=sample)
    sampler.start()
    err = proc.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    cpu = usage.ru_utime + usage.ru_stime
    if reap_orphans:
        for p in sorted(seen - {proc.pid}):
            try:
                _, _, orphan = os.wait4(p, 0)
                cpu += orphan.ru_utime + orphan.ru_stime
            except ChildProcessError:
                pass  # not ours: reaped by the command itself
        set_subreaper(False)
    done.set()
    sampler.join()
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if stdout:
        out.close()
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(argv)}\n{err}")
    return wall, cpu, peak[0]


def make_mixed_file(path, size):
    """Text lines from a word list, with a block of random bytes in every four."""
    rng = random.Random(2026)
    words = ("the of and container archive password stream block window data file "
             "deflate cipher report invoice meeting project budget summary draft "
             "customer order shipment total account balance 2026 12 14 0.75").split()
    pool = bytearray()
    while len(pool) < 8 << 20:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(6, 14)))
        pool += line.encode() + b"\n"
    chunk = 1 << 20
    with open(path, "wb") as f:
        written = 0
        n = 0
        while written < size:
            take = min(chunk, size - written)
            if n % 4 == 3:
                f.write(os.urandom(take))
            else:
                at = rng.randrange(0, len(pool) - chunk)
                f.write(pool[at:at + take])
            written += take
            n += 1


def build(build_dir):
    env = dict(os.environ)
    ccenv = "/work/ccenv.sh"
    if os.path.exists(ccenv):
        env.setdefault("CMAKE_CXX_COMPILER_LAUNCHER", "ccache")
        env.setdefault("CMAKE_C_COMPILER_LAUNCHER", "ccache")
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DKORVANE_BUILD_TESTS=OFF",
                        "-DKORVANE_BUILD_UI=OFF",
                        # GCC 12 at -O3 warns falsely (restrict) inside std::string.
                        "-DCMAKE_CXX_FLAGS=-Wno-error=restrict"], check=True, env=env,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2),
                    "--target", "KorvaneCrypt", "korvane-job", "korvane_crypter_bench"],
                   check=True, env=env, stdout=subprocess.DEVNULL)


class Korvane:
    name = "Korvane (silent job)"

    def __init__(self, bindir, work):
        self.bindir = bindir
        self.env = dict(os.environ)
        self.env.update({
            "KORVANE_PIPE_DIR": os.path.join(work, "pipes"),
            "KORVANE_REGISTRY": os.path.join(work, "registry.db"),
            "KORVANE_PROGRAM_DIR": bindir,
        })
        os.makedirs(self.env["KORVANE_PIPE_DIR"], mode=0o700, exist_ok=True)
        self.pwfile = os.path.join(work, "password")
        with open(self.pwfile, "w") as f:
            f.write(PASSWORD + "\n")
        os.chmod(self.pwfile, 0o600)

    def job(self, op, paths, original="--delete-original"):
        argv = [os.path.join(self.bindir, "korvane-job"), "run", op]
        if op == "--encrypt":
            argv.append(original)
        argv += ["--password-file", self.pwfile,
                 "--program", os.path.join(self.bindir, "KorvaneCrypt")] + paths
        return run(argv, env=self.env, reap_orphans=True)

    def round(self, source, work):
        plain = os.path.join(work, "korvane.bin")
        container = os.path.join(work, "korvane_bin.KRVN")
        shutil.copyfile(source, plain)
        enc = self.job("--encrypt", [plain])
        size = os.path.getsize(container)
        dec = self.job("--decrypt", [container])
        same = filecmp(source, plain)
        os.remove(plain)
        return enc, dec, size, same


class Gpg:
    name = "gpg -c / -d (AES256, zlib 6)"

    def __init__(self, work):
        self.home = os.path.join(work, "gnupg")
        os.makedirs(self.home, mode=0o700, exist_ok=True)
        self.pwfile = os.path.join(work, "password")

    def base(self):
        return ["gpg", "--homedir", self.home, "--batch", "--yes", "--quiet",
                "--pinentry-mode", "loopback", "--passphrase-file", self.pwfile]

    def round(self, source, work):
        out = os.path.join(work, "gpg.gpg")
        back = os.path.join(work, "gpg.out")
        enc = run(self.base() + ["--symmetric", "--cipher-algo", "AES256",
                                 "--compress-algo", "zlib", "--compress-level", "6",
                                 "-o", out, source])
        size = os.path.getsize(out)
        dec = run(self.base() + ["-d", "-o", back, out])
        same = filecmp(source, back)
        os.remove(out)
        os.remove(back)
        return enc, dec, size, same


class Zip:
    name = "zip -6 / unzip -p"

    def round(self, source, work):
        out = os.path.join(work, "zip.zip")
        back = os.path.join(work, "zip.out")
        if os.path.exists(out):
            os.remove(out)
        enc = run(["zip", "-6", "-q", "-j", out, source])
        size = os.path.getsize(out)
        dec = run(["unzip", "-p", out], stdout=back)
        same = filecmp(source, back)
        os.remove(out)
        os.remove(back)
        return enc, dec, size, same


class Pigz:
    def __init__(self, cores):
        self.cores = cores
        self.name = f"pigz -6 -p{cores}"

    def round(self, source, work):
        out = os.path.join(work, "pigz.gz")
        back = os.path.join(work, "pigz.out")
        enc = run(["pigz", "-6", f"-p{self.cores}", "-c", source], stdout=out)
        size = os.path.getsize(out)
        dec = run(["pigz", "-d", "-c", out], stdout=back)
        same = filecmp(source, back)
        os.remove(out)
        os.remove(back)
        return enc, dec, size, same


class SevenZip:
    def __init__(self, exe):
        self.exe = exe
        self.name = f"{os.path.basename(exe)} -mx=6"

    def round(self, source, work):
        out = os.path.join(work, "seven.7z")
        back = os.path.join(work, "seven.out")
        if os.path.exists(out):
            os.remove(out)
        enc = run([self.exe, "a", "-bd", "-mx=6", out, source])
        size = os.path.getsize(out)
        dec = run([self.exe, "e", "-so", out], stdout=back)
        same = filecmp(source, back)
        os.remove(out)
        os.remove(back)
        return enc, dec, size, same


def filecmp(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def best(results):
    """Per column the best of the runs (lowest time, CPU and memory)."""
    return tuple(min(r[i] for r in results) for i in range(3))


def small_files(korvane, work, count):
    folder = os.path.join(work, "small")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    rng = random.Random(7)
    for i in range(count):
        with open(os.path.join(folder, f"file{i:04}.txt"), "wb") as f:
            f.write(os.urandom(rng.randint(200, 2000)) + b"text " * rng.randint(100, 800))
    enc = korvane.job("--encrypt", [folder])
    dec = korvane.job("--decrypt", [folder])
    shutil.rmtree(folder)
    return enc, dec


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-mib", type=int, default=512)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--small-files", type=int, default=1000)
    parser.add_argument("--work", default=None)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()

    if not args.no_build:
        build(args.build)
    bindir = os.path.join(args.build, "bin")
    work = args.work or os.path.join(os.environ.get("TMPDIR", "/tmp"), "korvane-compare")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cores = os.cpu_count() or 1

    source = os.path.join(work, "mixed.bin")
    make_mixed_file(source, args.size_mib << 20)
    size = os.path.getsize(source)
    run(["cat", source], stdout="/dev/null")  # warm cache

    korvane = Korvane(bindir, work)
    tools = [korvane, Gpg(work), Zip(), Pigz(cores)]
    seven = shutil.which("7z") or shutil.which("7zz")
    if seven:
        tools.append(SevenZip(seven))
    missing = [t for t in ("gpg", "zip", "unzip", "pigz") if not shutil.which(t)]
    if missing:
        sys.exit("missing: " + " ".join(missing) + " (apt-get install them)")

    rows = {}
    for tool in tools:
        encs, decs = [], []
        for _ in range(args.runs):
            enc, dec, outsize, same = tool.round(source, work)
            if not same:
                sys.exit(f"{tool.name}: the restored file differs")
            encs.append(enc)
            decs.append(dec)
        rows[tool.name] = (best(encs), best(decs), outsize)
        print(f"measured {tool.name}", file=sys.stderr)

    mb = size / 1e6
    print(f"File: {args.size_mib} MiB mixed (text, every fourth MiB random); "
          f"{cores} cores; best of {args.runs} runs.\n")
    print("| tool | encrypt MB/s | CPU s | peak MiB | decrypt MB/s | CPU s | peak MiB "
          "| size |")
    print("|---|---|---|---|---|---|---|---|")
    for name, (enc, dec, outsize) in rows.items():
        print(f"| {name} | {mb / enc[0]:.0f} | {enc[1]:.1f} | {enc[2] / 1024:.1f} "
              f"| {mb / dec[0]:.0f} | {dec[1]:.1f} | {dec[2] / 1024:.1f} "
              f"| {100 * outsize / size:.1f} % |")

    k = rows[korvane.name]

    def ratio(which, other):
        return rows[other][which][0] / k[which][0]

    print("\nGoals (ratios of wall-clock speed; peak memory: the largest of the job's processes):")
    print(f"- encrypt vs pigz -6 -p{cores}: {ratio(0, f'pigz -6 -p{cores}'):.2f}x (>= 0.9)")
    print(f"- encrypt vs gpg -c: {ratio(0, Gpg.name):.2f}x (>= 1.8)")
    print(f"- decrypt vs gpg -d: {ratio(1, Gpg.name):.2f}x (>= 2)")
    print(f"- decrypt vs unzip -p: {ratio(1, Zip.name):.2f}x (>= 2.5)")
    print(f"- silent peak memory: {max(k[0][2], k[1][2]) / 1024:.1f} MiB (<= 10)")

    if args.small_files > 0:
        enc, dec = small_files(korvane, work, args.small_files)
        print(f"- folder of {args.small_files} small files: encrypt "
              f"{1000 * enc[0] / args.small_files:.2f} ms a file, decrypt "
              f"{1000 * dec[0] / args.small_files:.2f} ms a file")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
