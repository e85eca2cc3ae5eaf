"""Ctrl-C during a long call of a binding: a SIGINT sent while a call of
100,000 pages (one small JPEG named 100,000 times) is planned, and one sent
while it is written, each ends the call within half a second with the
language's own interruption (KeyboardInterrupt, Lua's "interrupted!"), no
document and nothing left in TMPDIR.

  interrupt.py python|lua5.1|luajit MODULE_DIR PICTURE"""
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

PYTHON_CHILD = r'''
import sys, time, toxps
names = [sys.argv[1]] * 100000
print("go", flush=True)
try:
    toxps.convert(names, sys.argv[2])
except KeyboardInterrupt:
    print("interrupted", flush=True)
else:
    print("finished", flush=True)
'''

LUA_CHILD = r'''
package.cpath = arg[3] .. "/?.so;" .. package.cpath
local toxps = require "toxps"
local names = {}
for i = 1, 100000 do names[i] = arg[1] end
io.write("go\n") io.flush()
-- The interpreter's hook raises at the next call, return or instruction:
-- in write's return (lua5.1) or the instruction after it (LuaJIT).
local ok, why = pcall(function()
  local written, reason = toxps.write(arg[2], names)
  return reason
end)
if not ok and tostring(why):find("interrupted") then io.write("interrupted\n")
else io.write("finished " .. tostring(ok) .. " " .. tostring(why) .. "\n") end
io.flush()
'''


def writing(pid, scratch):
    """Whether the process holds a file in `scratch` open: the archive, unnamed
    beside the destination or in a private folder of TMPDIR."""
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(str(scratch) + "/"):
                return True
        except OSError:
            pass
    return False


def run(kind, module_dir, picture, when):
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        tmp = scratch / "tmp"
        tmp.mkdir()
        out = scratch / "out.xps"
        env = dict(os.environ, TMPDIR=str(tmp), PYTHONPATH=module_dir)
        if kind == "python":
            argv = [sys.executable, "-c", PYTHON_CHILD, picture, str(out)]
        else:
            # The script from standard input ("-"); arg[1..] are the words after it.
            argv = [kind, "-", picture, str(out), module_dir]
        child = subprocess.Popen(argv, stdin=subprocess.PIPE if kind != "python" else None,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        if kind != "python":
            child.stdin.write(LUA_CHILD)
            child.stdin.close()
        assert child.stdout.readline() == "go\n", child.stderr.read()
        if when == "planned":
            time.sleep(0.1)
            # The archive is opened once every page is planned.
            assert not writing(child.pid, scratch), "the call was past its plan before the signal"
        else:
            deadline = time.monotonic() + 60
            while not writing(child.pid, scratch):
                assert time.monotonic() < deadline and child.poll() is None, "never written"
                time.sleep(0.002)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        said = child.stdout.read()
        child.wait()
        took = time.monotonic() - sent
        errors = child.stderr.read()
        assert said == "interrupted\n", f"{kind}, {when}: {said!r} {errors!r}"
        assert took < 0.5, f"{kind}, {when}: {took:.3f} s from the signal to the end"
        assert sorted(scratch.iterdir()) == [tmp], f"{kind}, {when}: {list(scratch.iterdir())}"
        assert not any(tmp.iterdir()), f"{kind}, {when}: left in TMPDIR: {list(tmp.iterdir())}"
        print(f"{kind}, {when}: ended {took:.3f} s after the signal")


def main():
    kind, module_dir, picture = sys.argv[1:4]
    for when in ("planned", "written"):
        run(kind, module_dir, picture, when)


if __name__ == "__main__":
    main()
