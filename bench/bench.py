#!/usr/bin/env python3
"""Runs the benchmark on inputs made by run.sh and prints its tables.

Every command is started through bench_measure (wall time, peak RSS of that
child alone). Per set, the three commands run in interleaved rounds after a
warm-up round whose outputs are checked; ratios are taken round by round.
"""
import argparse
import collections
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

MIB = 1024 * 1024
SETS = ["A", "B", "C"]
Run = collections.namedtuple("Run", "wall rss status cpu")  # seconds, KiB, exit status, seconds


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--xpshost", required=True)
    p.add_argument("--tools", required=True, help="folder with bench_measure, bench_probe_cost")
    p.add_argument("--cache", required=True, help="folder holding A/ B/ C/ probe/")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--warmup", type=int, default=1)
    p.add_argument("--scaling", default="0,1000,2000,5000,10000")
    p.add_argument("--probe-calls", type=int, default=2000)
    p.add_argument("--smoke", action="store_true")
    p.add_argument("--results", required=True, help="markdown file the tables go to")
    args = p.parse_args()
    for name in ("xpshost", "tools", "cache", "results"):  # commands run inside the set folders
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return args


class Bench:
    def __init__(self, args):
        self.args = args
        self.measure = os.path.join(args.tools, "bench_measure")
        self.out = os.path.join(args.cache, "out")
        os.makedirs(self.out, exist_ok=True)
        self.has_img2pdf = shutil.which("img2pdf") is not None
        self.lines = []
        self.failures = []

    def say(self, text=""):
        print(text, flush=True)
        self.lines.append(text)

    def run(self, argv, cwd, stdout=None):
        """What one command cost, as a Run."""
        check_arg_space(argv)
        cmd = [self.measure] + (["--stdout", stdout] if stdout else []) + ["--"] + argv
        done = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        wall, rss, status, cpu = done.stdout.split()
        if int(status) != 0:
            sys.stderr.write(done.stderr.decode(errors="replace")[-2000:])
            self.failures.append("%s exited with %s" % (argv[0], status))
        return Run(float(wall), int(rss), int(status), float(cpu))

    # ---- the three commands on one set

    def commands(self, name, files):
        base = os.path.join(self.out, name)
        tools = {
            "toxps": ([self.args.xpshost, "convert", base + ".xps"] + files, None, base + ".xps"),
            "cat": (["cat"] + files, base + ".bin", base + ".bin"),
        }
        if self.has_img2pdf:
            tools["img2pdf"] = (["img2pdf", "-S", "A4", "-b", "7.5", "-o", base + ".pdf"] + files,
                                None, base + ".pdf")
        return tools

    def one(self, tool, cwd):
        argv, stdout, output = tool
        if os.path.exists(output):
            os.remove(output)
        return self.run(argv, cwd, stdout)

    def bench_set(self, name):
        folder = os.path.join(self.args.cache, name)
        files = sorted(f for f in os.listdir(folder) if f.endswith(".jpg"))
        tools = self.commands(name, files)
        order = [t for t in ("toxps", "img2pdf", "cat") if t in tools]
        for _ in range(self.args.warmup):
            for t in order:
                self.one(tools[t], folder)
        runs = {t: [] for t in order}
        for r in range(self.args.rounds):
            for t in order[r % len(order):] + order[:r % len(order)]:  # rotate who goes first
                runs[t].append(self.one(tools[t], folder))
        self.check_outputs(name, folder, files, tools)
        insize = sum(os.path.getsize(os.path.join(folder, f)) for f in files)
        sizes = {t: os.path.getsize(tools[t][2]) for t in order}
        return {"name": name, "count": len(files), "in": insize, "runs": runs, "sizes": sizes}

    def check_outputs(self, name, folder, files, tools):
        """The last outputs must be what each command promises."""
        xps = tools["toxps"][2]
        try:
            with zipfile.ZipFile(xps) as z:
                images = [i for i in z.infolist() if i.filename.startswith("Documents/1/Resources/Images/")]
                pages = [i for i in z.infolist() if i.filename.endswith(".fpage")]
                if len(images) != len(files) or len(pages) != len(files):
                    self.failures.append("set %s: %d images, %d pages for %d files" %
                                         (name, len(images), len(pages), len(files)))
                for i, f in zip(sorted(images, key=lambda i: int(i.filename.rsplit("/", 1)[1].split(".")[0])), files):
                    if i.file_size != os.path.getsize(os.path.join(folder, f)):
                        self.failures.append("set %s: %s does not hold %s" % (name, i.filename, f))
                        break
                bad = z.testzip()
                if bad:
                    self.failures.append("set %s: bad CRC in %s" % (name, bad))
        except (OSError, zipfile.BadZipFile) as e:
            self.failures.append("set %s: %s is not a package: %s" % (name, xps, e))
        if os.path.getsize(tools["cat"][2]) != sum(os.path.getsize(os.path.join(folder, f)) for f in files):
            self.failures.append("set %s: cat wrote a different size" % name)
        if "img2pdf" in tools:
            with open(tools["img2pdf"][2], "rb") as f:
                if f.read(5) != b"%PDF-":
                    self.failures.append("set %s: img2pdf wrote no PDF" % name)

    # ---- toxps alone: time and memory against the page count

    def conversion(self, out, files):
        """xpshost writing `out` from `files`; with none, the empty document
        through ToXPS itself, as convert needs at least one picture."""
        if not files:
            return ([self.args.xpshost, "-e", "ToXPS(..., {})", out], None, out)
        return ([self.args.xpshost, "convert", out] + files, None, out)

    def scaling(self):
        folder = os.path.join(self.args.cache, "C")
        files = sorted(f for f in os.listdir(folder) if f.endswith(".jpg"))
        counts = [int(c) for c in self.args.scaling.split(",") if int(c) <= len(files)]
        out = os.path.join(self.out, "scaling.xps")
        runs = {n: [] for n in counts}
        for _ in range(self.args.warmup):
            for n in counts:
                self.one(self.conversion(out, files[:n]), folder)
        for r in range(self.args.rounds):
            for n in counts[r % len(counts):] + counts[:r % len(counts)]:
                runs[n].append(self.one(self.conversion(out, files[:n]), folder))
        return runs

    def probe(self):
        folder = os.path.join(self.args.cache, "probe")
        files = sorted((f for f in os.listdir(folder) if f.endswith(".jpg")),
                       key=lambda f: os.path.getsize(os.path.join(folder, f)))
        tool = os.path.join(self.args.tools, "bench_probe_cost")
        done = subprocess.run([tool, str(self.args.probe_calls)] + files, cwd=folder,
                              stdout=subprocess.PIPE, check=True)
        return [tuple(int(float(v)) for v in line.split()) for line in done.stdout.decode().splitlines()]


def check_arg_space(argv):
    """A command line must fit the kernel's limit with the environment beside it."""
    need = sum(len(a.encode()) + 1 + 8 for a in argv)
    need += sum(len(k) + len(v) + 2 + 8 for k, v in os.environ.items())
    if need + 4096 > os.sysconf("SC_ARG_MAX"):
        sys.exit("bench: %d bytes of arguments exceed ARG_MAX %d" % (need, os.sysconf("SC_ARG_MAX")))


def med(values):
    return statistics.median(values)


def mib(kib):
    return kib / 1024.0


def set_table(b, results):
    b.say("%-4s %-8s %10s %10s %10s %10s %13s %11s" % (
        "set", "command", "median s", "min s", "max s", "CPU s", "peak RSS MiB", "output MB"))
    for s in results:
        for t, runs in s["runs"].items():
            walls = [r.wall for r in runs]
            b.say("%-4s %-8s %10.3f %10.3f %10.3f %10.3f %13.1f %11.2f" % (
                s["name"], t, med(walls), min(walls), max(walls), med([r.cpu for r in runs]),
                mib(max(r.rss for r in runs)), s["sizes"][t] / 1e6))
    b.say()
    b.say("%-4s %-28s %14s %10s" % ("set", "inputs", "toxps/img2pdf", "toxps/cat"))
    for s in results:
        b.say("%-4s %-28s %14s %10s" % (
            s["name"], "%d files, %.1f MB" % (s["count"], s["in"] / 1e6),
            ratio_text(s, "img2pdf"), ratio_text(s, "cat")))
    b.say("(ratios: median of the per-round ratios of wall times)")


def pair_ratio(s, other):
    if other not in s["runs"]:
        return None
    return med([a.wall / o.wall for a, o in zip(s["runs"]["toxps"], s["runs"][other])])


def ratio_text(s, other):
    r = pair_ratio(s, other)
    return "skipped" if r is None else "%.2f" % r


def scaling_table(b, runs):
    """Prints the series; gives (pages, wall us/page, CPU us/page) above the smallest run."""
    b.say("%-6s %10s %10s %12s %12s %13s %14s" % (
        "pages", "median s", "CPU s", "us/page", "CPU us/page", "peak RSS MiB", "KiB/page"))
    least = min(runs)
    base_wall = med([r.wall for r in runs[least]])
    base_cpu = med([r.cpu for r in runs[least]])
    base_rss = max(r.rss for r in runs[least])
    marginal = []
    for n in sorted(runs):
        wall, cpu = med([r.wall for r in runs[n]]), med([r.cpu for r in runs[n]])
        rss = max(r.rss for r in runs[n])
        if n == least:
            b.say("%-6d %10.3f %10.3f %12s %12s %13.1f %14s" % (n, wall, cpu, "-", "-", mib(rss), "-"))
            continue
        per = [(wall - base_wall) / (n - least) * 1e6, (cpu - base_cpu) / (n - least) * 1e6]
        marginal.append((n, per[0], per[1]))
        b.say("%-6d %10.3f %10.3f %12.1f %12.1f %13.1f %14.2f" % (
            n, wall, cpu, per[0], per[1], mib(rss), (rss - base_rss) / (n - least)))
    b.say("(per page: above the run with %d pages)" % least)
    return marginal


def probe_table(b, rows):
    b.say("%-12s %-11s %10s %16s" % ("file bytes", "pixels", "us/call", "bytes read/call"))
    for size, ns, read, w, h in rows:
        b.say("%-12d %-11s %10.1f %16d" % (size, "%dx%d" % (w, h), ns / 1000.0, read))


def spread(values):
    return max(values) / min(values)


def targets(b, results, marginal, probe_rows):
    by = {s["name"]: s for s in results}
    checks = []
    a, c = by["A"], by["C"]
    r = pair_ratio(a, "img2pdf")
    if r is not None:
        checks.append(("A: toxps/img2pdf <= 0.5", r <= 0.5, "%.2f" % r))
    r = pair_ratio(a, "cat")
    checks.append(("A: toxps/cat <= 3", r <= 3, "%.2f" % r))
    rss = max(x.rss for x in a["runs"]["toxps"])
    checks.append(("A: toxps peak RSS <= 16 MiB", rss <= 16 * 1024, "%.1f MiB" % mib(rss)))
    rss = max(x.rss for x in c["runs"]["toxps"])
    checks.append(("C: toxps peak RSS <= 40 MiB", rss <= 40 * 1024, "%.1f MiB" % mib(rss)))
    if len(marginal) >= 2:
        # At most linear: a page of the largest run costs no more than one of a smaller run.
        cpu = [m[2] for m in marginal]
        growth = cpu[-1] / min(cpu[:-1])
        checks.append(("C: time at most linear (CPU us/page growth <= 1.25)", growth <= 1.25,
                       "%.2f; CPU us/page %s" % (growth, " / ".join("%.1f" % p for p in cpu))))
    if probe_rows:
        us = [row[1] / 1000.0 for row in probe_rows]
        reads = [row[2] for row in probe_rows]
        checks.append(("probe: us/call spread <= 1.25 over file sizes", spread(us) <= 1.25,
                       "%.2f; at most %d bytes read per call" % (spread(us), max(reads))))
    for what, ok, value in checks:
        b.say("%-48s %-5s %s" % (what, "holds" if ok else "MISS", value))


def environment(b):
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    img2pdf = "not installed"
    if shutil.which("img2pdf"):
        img2pdf = subprocess.run(["img2pdf", "--version"], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT).stdout.decode().strip()
    b.say("date %s; %s; %d CPUs: %s" % (time.strftime("%Y-%m-%d %H:%M"), platform.platform(),
                                        os.cpu_count(), cpu))
    b.say("img2pdf: %s; outputs to %s; inputs read from the page cache" % (img2pdf, b.out))
    b.say("load average at the start: %.1f %.1f %.1f" % os.getloadavg())


def main():
    args = parse_args()
    b = Bench(args)
    environment(b)
    if not b.has_img2pdf:
        b.say("img2pdf is not installed: its column is skipped")
    b.say()
    b.say("== toxps, img2pdf and cat on the three sets (%d rounds after %d warm-up)" %
          (args.rounds, args.warmup))
    results = [b.bench_set(name) for name in SETS]
    set_table(b, results)
    b.say()
    b.say("== toxps against the page count (set C, first N files)")
    scaling_runs = b.scaling()
    marginal = scaling_table(b, scaling_runs)
    b.say()
    b.say("== JPEG header probe: cost per call against file size (%d calls per batch)" % args.probe_calls)
    probe_rows = b.probe()
    probe_table(b, probe_rows)
    b.say()
    if args.smoke:
        b.say("smoke run: targets not checked")
    else:
        b.say("== targets")
        targets(b, results, marginal, probe_rows)
    b.say("load average at the end: %.1f %.1f %.1f" % os.getloadavg())
    with open(args.results, "w") as f:
        f.write("# Benchmark results\n\nMade by `bench/run.sh`%s.\n\n```\n" % (" --smoke" if args.smoke else ""))
        f.write("\n".join(b.lines) + "\n```\n")
    for failure in b.failures:
        print("bench: FAILED: " + failure, file=sys.stderr)
    return 1 if b.failures else 0


if __name__ == "__main__":
    sys.exit(main())
