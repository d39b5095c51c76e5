#!/usr/bin/env python3
# Times a fresh clone to the title screen: clones the checkout named by the
# first argument (default: the one this script is in) to a new folder, runs `make run` there in a
# pseudo-terminal and reports the seconds until the title's "Please Wait....."
# is drawn, then ends the program. The folder is removed afterwards.
import os, pty, select, shutil, signal, subprocess, sys, tempfile, time

repo = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
work = tempfile.mkdtemp(prefix="talvorin-clone-")
start = time.monotonic()
subprocess.run(["git", "clone", "-q", repo, work + "/talvorin"], check=True)
cloned = time.monotonic()
pid, fd = pty.fork()
if pid == 0:
    os.chdir(work + "/talvorin")
    os.environ["TERM"] = "xterm-256color"
    os.execvp("make", ["make", "run"])
seen = b""
titled = None
while titled is None:
    ready, _, _ = select.select([fd], [], [], 120)
    if not ready:
        break
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    if b"Please Wait....." in seen:
        titled = time.monotonic()
os.killpg(os.getpgid(pid), signal.SIGTERM) if titled else None
try:
    os.kill(pid, signal.SIGTERM)
except ProcessLookupError:
    pass
os.waitpid(pid, 0)
shutil.rmtree(work, ignore_errors=True)
steps = [l for l in seen.decode("utf-8", "replace").splitlines() if l.strip() and "\x1b" not in l]
print("\n".join(steps[:12] + ["..."] + steps[-4:]))
if titled is None:
    print("the title never came"); sys.exit(1)
print(f"clone {cloned - start:.1f} s, clone to title {titled - start:.1f} s")
