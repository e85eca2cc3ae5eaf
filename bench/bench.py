#!/usr/bin/env python3
"""Runs the benchmark on inputs made by run.sh and prints its tables.

Every command is started through bench_measure (wall time, peak RSS of that
child alone). Per set, the commands run in interleaved rounds after a warm-up
round; the last outputs are checked; ratios are taken round by round. toxps
runs twice: as shipped, syncing, and with its syncs made no-ops from outside
by libeatmydata, so that each is set against the copy that does the same.
"""
import argparse
import collections
import ctypes.util
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

MIB = 1024 * 1024
SETS = ["A", "B", "C", "D", "Dm", "P", "H"]
# The pictures of a set: JPEG files, set D's TIFF scans, set P's GIF, BMP,
# WebP and tiled TIFF files and set H's HEIC photos, which are decoded and
# stored as PNG (a tiled photo both readers draw as it is: a TIFF around its
# tiles).
PICTURES = (".jpg", ".tif", ".gif", ".bmp", ".webp", ".heic")
# Sets whose pictures are decoded: no copy (cat) to be set against; their
# memory is held to what a third of their pages takes, and set P's documents
# to img2pdf's size.
DECODED = ("P", "H")
# Set H is set against ImageMagick's convert (img2pdf reads no HEIC), which
# takes about 2 s a 12-megapixel photo: fewer rounds, no warm-up (its files
# were just made, so they are in the page cache) and no run without helpers.
SLOW = {"H": 3}
Run = collections.namedtuple("Run", "wall rss status cpu")  # seconds, KiB, exit status, seconds
# argv, file standing for the command's standard output (None: /dev/null),
# what it writes, variables added to its environment, and whether its
# standard output is a pipe copied on to that file (`| cat > stdout`).
Cmd = collections.namedtuple("Cmd", "argv stdout output env piped", defaults=(False,))
ORDER = ["toxps", "toxps-nosync", "toxps-t0", "toxps-pipe", "toxps-file", "toxps-third", "cat", "cat+sync",
         "img2pdf", "convert"]

# What the writer is judged by. toxps-nosync/cat within NOSYNC_RATIO and
# toxps/cat+sync within DURABLE_RATIO; img2pdf must take at least
# IMG2PDF_RATIO times as long as toxps (as shipped, syncing), and convert as
# long on set H.
NOSYNC_RATIO = {"A": 1.0, "B": 1.0, "C": 1.3, "D": 1.0, "Dm": 1.0}
DURABLE_RATIO = {"A": 0.9, "B": 0.9, "C": 2.0, "D": 1.5, "Dm": 1.5}
IMG2PDF_RATIO = 3.0
SIZE_OF_IMG2PDF = 1.10  # set P's document at most this times img2pdf's PDF
RSS_GROWTH_P = 1.25     # set P's peak at most this times its first third's
RSS_C_MIB = 12          # set C's peak, toxps as shipped
RSS_D_MIB = 16          # sets D and Dm: a file of many pages holds no more than its pages one a file
# What the central directory's records and the pages' plan add per page, in
# bytes: the peak's growth from GROWTH_FROM to GROWTH_TO pages of set C's files.
GROWTH_BYTES = 200
GROWTH_FROM, GROWTH_TO = 10000, 100000
# The document into a pipe (`toxps -o - ... | cat > /dev/null`) against the
# same written to a file by name, both unsynced, on these sets: the stream has
# no spool file, so it costs what the pipe costs. The pipe's reader keeps
# nothing while timed: writing the stream on to a file would add a second
# program's write of every byte (`cat | cat > f` takes twice `cat > f`), which
# is the reader's cost, not the stream's; one more run after the rounds keeps
# it, for the byte check.
PIPE_SETS = ("A", "B")
PIPE_RATIO = 1.05
# Start-up: the median of START_RUNS runs of `xpshost -e 'x=1'` over that of
# as many of `lua5.1 -e 'x=1'` (the interpreter alone, so that the ratio
# does not move with the machine), at most what the last build with libzip
# (1.7, which loads libcrypto and libbz2) had: 7.50, the median of 15
# batches of 21 runs each on the 15-CPU AMD EPYC VM (7.24 to 7.89; load 4
# to 7), the build of the commit before the package's own ZIP writer in
# Release.
START_RUNS = 21
START_RATIO = 7.50
START_SCRIPT = "x=1"

# The calls that make data durable; libeatmydata turns each of them into a no-op.
SYNC_CALLS = "fsync,fdatasync,sync_file_range,syncfs,sync,msync"

# `cat ... > f && sync f`: sh is given the output first, then the files.
CAT_SYNC = 'out=$1; shift; cat "$@" >"$out" && sync "$out"'


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--xpshost", required=True)
    p.add_argument("--cli", help="the toxps command, for the run without helper threads")
    p.add_argument("--tools", required=True, help="folder with bench_measure, bench_probe_cost, bench_zip_floor")
    p.add_argument("--cache", required=True, help="folder holding A/ B/ C/ probe/")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--warmup", type=int, default=1)
    p.add_argument("--scaling", default="0,1000,2000,5000,10000,100000",
                   help="page counts; set C's names are repeated past its last file")
    p.add_argument("--probe-calls", type=int, default=2000)
    p.add_argument("--sets", help="comma-separated sets to run, default all; with some only, their"
                   " own targets alone (the sync proof with set A, the page-count series and memory"
                   " targets with set C, the probe only with all)")
    p.add_argument("--start-runs", type=int, default=START_RUNS)
    p.add_argument("--smoke", action="store_true")
    p.add_argument("--check", action="store_true", help="exit 1 when a target is missed")
    p.add_argument("--results", required=True, help="markdown file the tables go to")
    args = p.parse_args()
    if args.smoke and args.check:
        p.error("a smoke run checks no targets")
    chosen = args.sets.split(",") if args.sets else SETS
    unknown = [n for n in chosen if n not in SETS]
    if unknown:
        p.error("no set %s (sets: %s)" % (", ".join(unknown), ", ".join(SETS)))
    args.sets = [n for n in SETS if n in chosen]
    for name in ("xpshost", "tools", "cache", "results"):  # commands run inside the set folders
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.cli:
        args.cli = os.path.abspath(args.cli) if os.path.exists(args.cli) else None
    return args


def eatmydata_env():
    """The variables the eatmydata wrapper sets, without its shell start-up
    (about 2.5 ms a run); None when libeatmydata is not installed."""
    lib = ctypes.util.find_library("eatmydata")
    if lib is None:
        return None
    preload = os.environ.get("LD_PRELOAD")
    # A sanitized build wants its runtime first among the loaded libraries.
    asan = os.environ.get("ASAN_OPTIONS")
    return {"LD_PRELOAD": (preload + " " if preload else "") + lib,
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


class Bench:
    def __init__(self, args):
        self.args = args
        self.measure = os.path.join(args.tools, "bench_measure")
        self.out = os.path.join(args.cache, "out")
        os.makedirs(self.out, exist_ok=True)
        self.has_img2pdf = shutil.which("img2pdf") is not None
        self.nosync = eatmydata_env()
        self.lines = []
        self.failures = []

    def say(self, text=""):
        print(text, flush=True)
        self.lines.append(text)

    def run(self, cmd, cwd):
        """What one command cost, as a Run."""
        check_arg_space(cmd.argv, cmd.env)
        argv = [self.measure] + ([("--pipe" if cmd.piped else "--stdout"), cmd.stdout] if cmd.stdout else [])
        argv += ["--"] + cmd.argv
        env = dict(os.environ, **cmd.env) if cmd.env else None
        done = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              check=True)
        wall, rss, status, cpu = done.stdout.split()
        if int(status) != 0:
            sys.stderr.write(done.stderr.decode(errors="replace")[-2000:])
            self.failures.append("%s exited with %s" % (cmd.argv[0], status))
        return Run(float(wall), int(rss), int(status), float(cpu))

    # ---- the commands on one set

    def toxps(self, output, files, env=None):
        """xpshost writing `output` from `files`; with none, the empty document
        through ToXPS itself, as convert needs at least one picture."""
        if not files:
            return Cmd([self.args.xpshost, "-e", "ToXPS(..., {})", output], None, output, env)
        return Cmd([self.args.xpshost, "convert", output] + files, None, output, env)

    def commands(self, name, files):
        base = os.path.join(self.out, name)
        cmds = {
            "toxps": self.toxps(base + ".xps", files),
            "cat": Cmd(["cat"] + files, base + ".bin", base + ".bin", None),
            "cat+sync": Cmd(["sh", "-c", CAT_SYNC, "sh", base + "-sync.bin"] + files, None,
                            base + "-sync.bin", None),
        }
        if self.nosync:
            cmds["toxps-nosync"] = self.toxps(base + "-nosync.xps", files, self.nosync)
            if self.args.cli and name not in SLOW:  # the same work on the caller's thread alone, beside the default
                cmds["toxps-t0"] = Cmd([self.args.cli, "-q", "--threads=0", "-o", base + "-t0.xps"] + files,
                                       None, base + "-t0.xps", self.nosync)
            if self.args.cli and name in PIPE_SETS:
                # bench_measure reads the pipe as cat would; one document
                # time, so that both must give the same bytes.
                env = dict(self.nosync, SOURCE_DATE_EPOCH="1700000000")
                cmds["toxps-pipe"] = Cmd([self.args.cli, "-q", "-o", "-"] + files, os.devnull,
                                         base + "-pipe.xps", env, True)
                cmds["toxps-file"] = Cmd([self.args.cli, "-q", "-o", base + "-file.xps"] + files, None,
                                         base + "-file.xps", env)
        if name in DECODED:  # the memory of a third of the pages, beside all of them
            third = files[:max(1, len(files) // 3)]
            cmds["toxps-third"] = self.toxps(base + "-third.xps", third, self.nosync)
        if name == "H":
            # Debian's ImageMagick policy refuses the PDF coder; PDFA writes
            # the same pages. Its resource limits are raised by a policy of
            # our own, as -limit cannot pass the system's.
            policy = os.path.join(os.path.dirname(os.path.abspath(__file__)), "imagemagick")
            cmds["convert"] = Cmd(["convert"] + files + ["-compress", "Zip", "PDFA:" + base + ".pdf"],
                                  None, base + ".pdf", {"MAGICK_CONFIGURE_PATH": policy})
        elif self.has_img2pdf:
            cmds["img2pdf"] = Cmd(["img2pdf", "-S", "A4", "-b", "7.5", "-o", base + ".pdf"] + files,
                                  None, base + ".pdf", None)
        return cmds

    def one(self, cmd, cwd):
        """Runs a command on a quiet file system: its old output removed and
        everything written before it on disk, so that a sync of its own waits
        for its own data alone."""
        if os.path.exists(cmd.output):
            os.remove(cmd.output)
        os.sync()
        return self.run(cmd, cwd)

    def bench_set(self, name):
        folder = os.path.join(self.args.cache, name)
        files = sorted(f for f in os.listdir(folder) if f.endswith(PICTURES))
        cmds = self.commands(name, files)
        order = [t for t in ORDER if t in cmds]
        rounds = min(self.args.rounds, SLOW.get(name, self.args.rounds))
        for _ in range(self.args.warmup if name not in SLOW else 0):
            for t in order:
                self.one(cmds[t], folder)
        runs = {t: [] for t in order}
        for r in range(rounds):
            for t in order[r % len(order):] + order[:r % len(order)]:  # rotate who goes first
                runs[t].append(self.one(cmds[t], folder))
        if "toxps-pipe" in cmds:  # the stream kept this time, untimed
            kept = cmds["toxps-pipe"]._replace(stdout=cmds["toxps-pipe"].output)
            self.one(kept, folder)
        self.check_outputs(name, folder, files, cmds, set_pages(folder))
        insize = sum(os.path.getsize(os.path.join(folder, f)) for f in files)
        sizes = {t: os.path.getsize(cmds[t].output) for t in order}
        return {"name": name, "count": len(files), "in": insize, "runs": runs, "sizes": sizes}

    def check_package(self, what, xps, folder, files, count=None, decoded=False):
        """A page a file, each picture the file itself; or, for a set of
        multi-page files, `count` pages, each a TIFF of its own; or, for a
        set of decoded pictures, a PNG for each file (or a TIFF around the
        tiles of a tiled TIFF both readers draw as it is)."""
        try:
            with zipfile.ZipFile(xps) as z:
                images = [i for i in z.infolist() if i.filename.startswith("Documents/1/Resources/Images/")]
                pages = [i for i in z.infolist() if i.filename.endswith(".fpage")]
                want = count if count is not None else len(files)
                if len(images) != want or len(pages) != want:
                    self.failures.append("%s: %d images, %d pages for %d pages" %
                                         (what, len(images), len(pages), want))
                if decoded:
                    order = sorted(images, key=lambda i: int(i.filename.rsplit("/", 1)[1].split(".")[0]))
                    for i, f in zip(order, files):
                        head = z.open(i).read(8)
                        if head != b"\x89PNG\r\n\x1a\n" and not (f.endswith(".tif") and head[:4] in (b"II*\0", b"MM\0*")):
                            self.failures.append("%s: %s, decoded, is no PNG" % (what, i.filename))
                    files = []
                if count is not None:
                    if any(z.open(i).read(4) not in (b"II*\0", b"MM\0*") for i in images):
                        self.failures.append("%s: a page's picture is no TIFF" % what)
                    files = []
                for i, f in zip(sorted(images, key=lambda i: int(i.filename.rsplit("/", 1)[1].split(".")[0])), files):
                    if i.file_size != os.path.getsize(os.path.join(folder, f)):
                        self.failures.append("%s: %s does not hold %s" % (what, i.filename, f))
                        break
                bad = z.testzip()
                if bad:
                    self.failures.append("%s: bad CRC in %s" % (what, bad))
        except (OSError, zipfile.BadZipFile) as e:
            self.failures.append("%s: %s is not a package: %s" % (what, xps, e))

    def check_outputs(self, name, folder, files, cmds, count):
        """The last outputs must be what each command promises."""
        for t in ("toxps", "toxps-nosync", "toxps-t0", "toxps-pipe", "toxps-file"):
            if t in cmds:
                self.check_package("set %s, %s" % (name, t), cmds[t].output, folder, files, count,
                                   name in DECODED)
        if "toxps-pipe" in cmds and not same_bytes(cmds["toxps-pipe"].output, cmds["toxps-file"].output):
            self.failures.append("set %s: the document through the pipe differs from the file's" % name)
        insize = sum(os.path.getsize(os.path.join(folder, f)) for f in files)
        for t in ("cat", "cat+sync"):
            if os.path.getsize(cmds[t].output) != insize:
                self.failures.append("set %s: %s wrote a different size" % (name, t))
        for t in ("img2pdf", "convert"):
            if t in cmds:
                with open(cmds[t].output, "rb") as f:
                    if f.read(5) != b"%PDF-":
                        self.failures.append("set %s: %s wrote no PDF" % (name, t))

    # ---- which commands sync, as strace counts their calls

    def sync_calls(self, cmd, cwd):
        """{call: count} of the sync calls the command and its children made."""
        with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
            env = dict(os.environ, **(cmd.env or {}))
            # LeakSanitizer cannot run under ptrace; the measured runs still check leaks.
            env["ASAN_OPTIONS"] = (env["ASAN_OPTIONS"] + ":" if env.get("ASAN_OPTIONS") else "") + "detect_leaks=0"
            if os.path.exists(cmd.output):
                os.remove(cmd.output)
            with open(cmd.stdout or os.devnull, "w") as stdout:
                done = subprocess.run(["strace", "-f", "-c", "-o", log.name, "-e", "trace=" + SYNC_CALLS]
                                      + cmd.argv, cwd=cwd, env=env, stdout=stdout, stderr=subprocess.PIPE)
            if done.returncode != 0:
                self.failures.append("strace of %s: exit %d: %s" % (
                    cmd.argv[0], done.returncode, done.stderr.decode(errors="replace")[-500:]))
                return None
            counts = {}
            for line in log:  # "% time seconds usecs/call calls [errors] syscall"
                words = line.split()
                if len(words) >= 5 and words[-1] in SYNC_CALLS.split(",") and words[3].isdigit():
                    counts[words[-1]] = int(words[3])
            return counts

    def sync_proof(self):
        """The durable commands sync, toxps-nosync makes no sync call at all."""
        folder = os.path.join(self.args.cache, "A")
        files = sorted(f for f in os.listdir(folder) if f.endswith(".jpg"))
        if not shutil.which("strace"):
            self.failures.append("strace is missing: no proof of which commands sync")
            return
        cmds = self.commands("sync-proof", files)
        self.say("%-14s %s" % ("command", "sync calls (strace -f -c -e trace=%s)" % SYNC_CALLS))
        for t, durable in (("toxps", True), ("toxps-nosync", False), ("cat", False), ("cat+sync", True)):
            if t not in cmds:
                self.say("%-14s %s" % (t, "skipped (libeatmydata is not installed)"))
                continue
            counts = self.sync_calls(cmds[t], folder)
            if counts is None:
                continue
            self.say("%-14s %s" % (t, ", ".join("%s %d" % kv for kv in sorted(counts.items())) or "none"))
            if durable and counts.get("fsync", 0) + counts.get("fdatasync", 0) == 0:
                self.failures.append("%s made no fsync or fdatasync call" % t)
            if not durable and counts:
                self.failures.append("%s made sync calls: %s" % (t, counts))
            os.remove(cmds[t].output)

    # ---- toxps alone: time and memory against the page count

    def scaling(self):
        folder = os.path.join(self.args.cache, "C")
        files = sorted(f for f in os.listdir(folder) if f.endswith(".jpg"))
        counts = [int(c) for c in self.args.scaling.split(",")]
        out = os.path.join(self.out, "scaling.xps")
        names = {n: [files[i % len(files)] for i in range(n)] for n in counts}
        runs = {n: [] for n in counts}
        for _ in range(self.args.warmup):
            for n in counts:
                self.one(self.toxps(out, names[n]), folder)
        for r in range(self.args.rounds):
            for n in counts[r % len(counts):] + counts[:r % len(counts)]:
                runs[n].append(self.one(self.toxps(out, names[n]), folder))
                if r == self.args.rounds - 1 and n == max(counts):
                    self.check_package("scaling, %d pages" % n, out, folder, names[n])
        return runs, len(files)

    # ---- start-up against the interpreter's own

    def start(self):
        """Median wall times of xpshost and lua5.1 running the same line,
        alternating which goes first; None for lua5.1 when it is missing."""
        cmds = {"xpshost": Cmd([self.args.xpshost, "-e", START_SCRIPT], None, None, None)}
        if shutil.which("lua5.1"):
            cmds["lua5.1"] = Cmd(["lua5.1", "-e", START_SCRIPT], None, None, None)
        walls = {t: [] for t in cmds}
        order = sorted(cmds)
        for r in range(self.args.start_runs):
            for t in order[r % len(order):] + order[:r % len(order)]:
                walls[t].append(self.run(cmds[t], self.out).wall)
        return {t: med(w) for t, w in walls.items()}

    def probe(self):
        folder = os.path.join(self.args.cache, "probe")
        files = sorted((f for f in os.listdir(folder) if f.endswith(".jpg")),
                       key=lambda f: os.path.getsize(os.path.join(folder, f)))
        tool = os.path.join(self.args.tools, "bench_probe_cost")
        done = subprocess.run([tool, str(self.args.probe_calls)] + files, cwd=folder,
                              stdout=subprocess.PIPE, check=True)
        return [tuple(int(float(v)) for v in line.split()) for line in done.stdout.decode().splitlines()]


def set_pages(folder):
    """The pages of a set of multi-page files (its .pages file), else None."""
    try:
        with open(os.path.join(folder, ".pages")) as f:
            return int(f.read())
    except OSError:
        return None


def check_arg_space(argv, env):
    """A command line must fit the kernel's limit with the environment beside it."""
    need = sum(len(a.encode()) + 1 + 8 for a in argv)
    need += sum(len(k) + len(v) + 2 + 8 for k, v in dict(os.environ, **(env or {})).items())
    if need + 4096 > os.sysconf("SC_ARG_MAX"):
        sys.exit("bench: %d bytes of arguments exceed ARG_MAX %d" % (need, os.sysconf("SC_ARG_MAX")))


def same_bytes(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def med(values):
    return statistics.median(values)


def mib(kib):
    return kib / 1024.0


def pair_ratio(s, top, bottom):
    """Median over the rounds of top's wall time over bottom's in the same round."""
    if top not in s["runs"] or bottom not in s["runs"]:
        return None
    return med([a.wall / o.wall for a, o in zip(s["runs"][top], s["runs"][bottom])])


def sync_cost(s, durable, plain):
    if durable not in s["runs"] or plain not in s["runs"]:
        return "skipped"
    return "%.1f" % (1000 * med([a.wall - o.wall for a, o in zip(s["runs"][durable], s["runs"][plain])]))


def set_table(b, results):
    b.say("%-4s %-13s %10s %10s %10s %10s %13s %11s" % (
        "set", "command", "median s", "min s", "max s", "CPU s", "peak RSS MiB", "output MB"))
    for s in results:
        for t, runs in s["runs"].items():
            walls = [r.wall for r in runs]
            b.say("%-4s %-13s %10.3f %10.3f %10.3f %10.3f %13.1f %11.2f" % (
                s["name"], t, med(walls), min(walls), max(walls), med([r.cpu for r in runs]),
                mib(max(r.rss for r in runs)), s["sizes"][t] / 1e6))
    b.say("(toxps: as shipped, syncing the archive and its folder; toxps-nosync: the same")
    b.say(" command with libeatmydata preloaded; cat+sync: cat ... > f && sync f)")
    b.say()
    b.say("%-4s %-28s %22s %22s" % ("set", "inputs", "syncs cost toxps ms", "syncs cost cat ms"))
    for s in results:
        b.say("%-4s %-28s %22s %22s" % (
            s["name"], "%d files, %.1f MB" % (s["count"], s["in"] / 1e6),
            sync_cost(s, "toxps", "toxps-nosync"), sync_cost(s, "cat+sync", "cat")))
    b.say("(median of the per-round differences of wall times)")


def ratios(results):
    """(set, ratio, value or None, comparison, bound) for every ratio reported."""
    rows = []
    for s in results:
        if s["name"] in NOSYNC_RATIO:
            rows.append((s["name"], "toxps-nosync/cat", pair_ratio(s, "toxps-nosync", "cat"), "<=",
                         NOSYNC_RATIO[s["name"]]))
            rows.append((s["name"], "toxps/cat+sync", pair_ratio(s, "toxps", "cat+sync"), "<=",
                         DURABLE_RATIO[s["name"]]))
        if s["name"] in PIPE_SETS:
            rows.append((s["name"], "pipe/file", pair_ratio(s, "toxps-pipe", "toxps-file"), "<=", PIPE_RATIO))
        other = "convert" if s["name"] == "H" else "img2pdf"
        rows.append((s["name"], other + "/toxps", pair_ratio(s, other, "toxps"), ">=", IMG2PDF_RATIO))
        if s["name"] == "P":
            size = (s["sizes"]["toxps"] / s["sizes"]["img2pdf"]
                    if s["sizes"].get("img2pdf") else None)
            rows.append((s["name"], "size toxps/img2pdf", size, "<=", SIZE_OF_IMG2PDF))
        if s["name"] in DECODED:
            third = s["runs"].get("toxps-third")
            rss = (max(r.rss for r in s["runs"]["toxps-nosync"]) / max(r.rss for r in third)
                   if third and "toxps-nosync" in s["runs"] else None)
            rows.append((s["name"], "RSS all/third", rss, "<=", RSS_GROWTH_P))
    return rows


def thread_rows(results):
    """(set, ratio, value) of the run without helpers, beside the default: no targets."""
    rows = []
    for s in results:
        if "toxps-t0" not in s["runs"]:
            continue
        rows.append((s["name"], "toxps-t0/cat", pair_ratio(s, "toxps-t0", "cat")))
        rows.append((s["name"], "toxps-t0/nosync", pair_ratio(s, "toxps-t0", "toxps-nosync")))
    return rows


def holds(value, op, bound):
    return value is not None and (value <= bound if op == "<=" else value >= bound)


def ratio_table(b, rows, with_targets):
    b.say("%-4s %-18s %8s" % ("set", "ratio", "median") + ("   target  mark" if with_targets else ""))
    for name, what, value, op, bound in rows:
        text = "skipped" if value is None else "%.2f" % value
        line = "%-4s %-18s %8s" % (name, what, text)
        if with_targets:
            line += "   %s %-4.2f  %s" % (op, bound, "pass" if holds(value, op, bound) else "MISS")
        b.say(line)
    b.say("(median of the per-round ratios of wall times; toxps-nosync/cat: neither syncs,")
    b.say(" toxps/cat+sync: both sync their output, img2pdf/toxps and convert/toxps: against")
    b.say(" toxps as shipped; pipe/file: the toxps command, -o - into a pipe whose reader keeps nothing")
    b.say(" as cat would, against -o FILE, neither synced)")


def scaling_table(b, runs, distinct):
    """Prints the series, with the KiB per page above the smallest run."""
    b.say("%-7s %10s %10s %12s %12s %13s %14s" % (
        "pages", "median s", "CPU s", "us/page", "CPU us/page", "peak RSS MiB", "KiB/page"))
    least = min(runs)
    base_wall = med([r.wall for r in runs[least]])
    base_cpu = med([r.cpu for r in runs[least]])
    base_rss = max(r.rss for r in runs[least])
    growth = {}
    for n in sorted(runs):
        wall, cpu = med([r.wall for r in runs[n]]), med([r.cpu for r in runs[n]])
        rss = max(r.rss for r in runs[n])
        if n == least:
            b.say("%-7d %10.3f %10.3f %12s %12s %13.1f %14s" % (n, wall, cpu, "-", "-", mib(rss), "-"))
            continue
        growth[n] = (rss - base_rss) / (n - least)
        b.say("%-7d %10.3f %10.3f %12.1f %12.1f %13.1f %14.2f" % (
            n, wall, cpu, (wall - base_wall) / (n - least) * 1e6, (cpu - base_cpu) / (n - least) * 1e6,
            mib(rss), growth[n]))
    b.say("(per page: above the run with %d pages%s)" % (least, "; past %d pages set C's names are named again"
                                                         % distinct if max(runs) > distinct else ""))


def probe_table(b, rows):
    b.say("%-12s %-11s %10s %16s" % ("file bytes", "pixels", "us/call", "bytes read/call"))
    for size, ns, read, w, h in rows:
        b.say("%-12d %-11s %10.1f %16d" % (size, "%dx%d" % (w, h), ns / 1000.0, read))


def growth_bytes(runs):
    """Bytes of peak RSS a page from GROWTH_FROM to GROWTH_TO pages; None
    unless both were run."""
    if GROWTH_FROM not in runs or GROWTH_TO not in runs:
        return None
    peak = {n: max(r.rss for r in runs[n]) * 1024 for n in (GROWTH_FROM, GROWTH_TO)}
    return (peak[GROWTH_TO] - peak[GROWTH_FROM]) / (GROWTH_TO - GROWTH_FROM)


def memory_targets(b, results, scaling_runs):
    """Prints the memory targets of the sets run (C's with its page-count
    series) with their marks; gives how many were checked and missed."""
    checks = []
    for name, bound in (("C", RSS_C_MIB), ("D", RSS_D_MIB), ("Dm", RSS_D_MIB)):
        d = next((s for s in results if s["name"] == name), None)
        if d is None:
            continue
        rss = mib(max(x.rss for x in d["runs"]["toxps"]))
        checks.append(("peak RSS on set %s" % name, "%.1f MiB" % rss, "<= %d MiB" % bound, rss <= bound))
    if scaling_runs is not None:
        value = growth_bytes(scaling_runs)
        checks.append(("RSS growth %dk to %dk pages" % (GROWTH_FROM // 1000, GROWTH_TO // 1000),
                       "not measured" if value is None else "%.0f B/page" % value,
                       "<= %d B/page" % GROWTH_BYTES, value is not None and value <= GROWTH_BYTES))
    b.say("%-34s %12s %14s  %s" % ("target (toxps as shipped)", "measured", "bound", "mark"))
    for what, value, bound, ok in checks:
        b.say("%-34s %12s %14s  %s" % (what, value, bound, "pass" if ok else "MISS"))
    return len(checks), sum(1 for c in checks if not c[3])


def start_table(b, medians, with_target):
    """Prints the start-up ratio; gives (checked, missed)."""
    lua = medians.get("lua5.1")
    ratio = medians["xpshost"] / lua if lua else None
    b.say("xpshost -e '%s'  %.2f ms (median of %d)" % (START_SCRIPT, 1000 * medians["xpshost"], b.args.start_runs))
    b.say("lua5.1 -e '%s'   %s" % (START_SCRIPT, "%.2f ms" % (1000 * lua) if lua else "skipped (lua5.1 is missing)"))
    line = "xpshost/lua5.1     %s" % ("skipped" if ratio is None else "%.2f" % ratio)
    if with_target:
        ok = holds(ratio, "<=", START_RATIO)
        line += "   <= %.2f  %s" % (START_RATIO, "pass" if ok else "MISS")
    b.say(line)
    b.say("(bound: the ratio of the last build with libzip, measured once)")
    return (1, 0 if holds(ratio, "<=", START_RATIO) else 1) if with_target else (0, 0)


def zip_floor(b, base_kib):
    """The ZIP framing's own memory for a package's three entries a page (the
    records its central directory is written from), the peak it alone sets
    for set C above toxps with 0 pages, and its share of the growth target."""
    tool = os.path.join(b.args.tools, "bench_zip_floor")
    b.say("the ZIP writer alone (bench_zip_floor: 3 one-byte entries a page)")
    kib = {}
    for pages in (GROWTH_FROM, GROWTH_TO):
        done = subprocess.run([tool, str(3 * pages)], stdout=subprocess.PIPE, check=True)
        kib[pages] = int(done.stdout.split()[1])
        line = "  at %6d pages: %.2f KiB a page" % (pages, kib[pages] / pages)
        if pages == GROWTH_FROM and base_kib is not None:
            line += "; with toxps at 0 pages, a peak of %.1f MiB at the least" % mib(base_kib + kib[pages])
        b.say(line)
    b.say("  from %d to %d pages: %.0f B a page" % (
        GROWTH_FROM, GROWTH_TO, (kib[GROWTH_TO] - kib[GROWTH_FROM]) * 1024 / (GROWTH_TO - GROWTH_FROM)))


def version(argv):
    try:
        return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode().strip()
    except OSError:
        return "?"


def environment(b):
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    b.say("date %s; %s; %d CPUs: %s" % (time.strftime("%Y-%m-%d %H:%M"), platform.platform(),
                                        os.cpu_count(), cpu))
    b.say("convert: %s" % version(["convert", "-version"]).splitlines()[0])
    b.say("img2pdf: %s; outputs to %s; inputs read from the page cache" % (
        version(["img2pdf", "--version"]) if b.has_img2pdf else "not installed, skipped", b.out))
    b.say("toxps-nosync: %s" % ("LD_PRELOAD=%s (eatmydata %s)" % (
        b.nosync["LD_PRELOAD"], version(["dpkg-query", "-W", "-f", "${Version}", "libeatmydata1"]))
        if b.nosync else "libeatmydata is not installed, skipped"))
    b.say("load average at the start: %.1f %.1f %.1f" % os.getloadavg())


def main():
    args = parse_args()
    b = Bench(args)
    whole = args.sets == SETS  # the probe goes with all of them
    environment(b)
    b.say()
    if "A" in args.sets:
        b.say("== Which commands sync (set A)")
        b.sync_proof()
        b.say()
    b.say("== toxps, img2pdf, convert and cat on the sets (%d rounds after %d warm-up%s)" % (
        args.rounds, args.warmup, "".join("; set %s: %d rounds, none" % (n, min(args.rounds, r))
                                          for n, r in SLOW.items() if n in args.sets)))
    results = [b.bench_set(name) for name in args.sets]
    set_table(b, results)
    b.say()
    rows = ratios(results)
    ratio_table(b, rows, not args.smoke)
    b.say()
    b.say("%-4s %-18s %8s" % ("set", "threads 0", "median"))
    for name, what, value in thread_rows(results):
        b.say("%-4s %-18s %8s" % (name, what, "skipped" if value is None else "%.2f" % value))
    b.say("(toxps-t0: toxps --threads=0, every step on one thread, syncs made no-ops as for")
    b.say(" toxps-nosync; no targets: a goal of 1.3 for set A against cat; not on set H)")
    b.say()
    scaling_runs = None
    if "C" in args.sets:
        b.say("== toxps against the page count (set C's files)")
        scaling_runs, distinct = b.scaling()
        scaling_table(b, scaling_runs, distinct)
        b.say()
    if whole:
        b.say("== JPEG header probe: cost per call against file size (%d calls per batch)" % args.probe_calls)
        probe_table(b, b.probe())
        b.say()
    b.say("== Start-up")
    checked, missed = start_table(b, b.start(), not args.smoke)
    b.say()
    if args.smoke:
        b.say("smoke run: targets not checked")
    else:
        if any(n in args.sets for n in ("C", "D", "Dm")):
            b.say("== Memory")
            c, m = memory_targets(b, results, scaling_runs)
            checked, missed = checked + c, missed + m
            if scaling_runs is not None:
                zip_floor(b, max(r.rss for r in scaling_runs[0]) if 0 in scaling_runs else None)
            b.say()
        if not whole:
            b.say("sets %s alone: their targets above only" % ", ".join(args.sets))
        checked += len(rows)
        missed += sum(1 for name, what, value, op, bound in rows if not holds(value, op, bound))
        b.say("targets: %d of %d met" % (checked - missed, checked))
    b.say("load average at the end: %.1f %.1f %.1f" % os.getloadavg())
    with open(args.results, "w") as f:
        f.write("# Benchmark results\n\nMade by `bench/run.sh`%s%s.\n\n```\n" % (
            " --smoke" if args.smoke else "", "" if whole else " --sets " + ",".join(args.sets)))
        f.write("\n".join(b.lines) + "\n```\n")
    print("bench: results in %s" % args.results)
    for failure in b.failures:
        print("bench: FAILED: " + failure, file=sys.stderr)
    if b.failures:
        return 1
    if args.check and missed:
        print("bench: %d target(s) missed" % missed, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
