#!/usr/bin/env python3
"""File copies with the real programs: a vqr-relay on loopback, vqr-master and a console vqr_k.

The master puts a file into the customer's folder and gets it back, for a file of random bytes
and one of text lines, and prints MB/s for each (from the command until "transfer-done"; the copy
is then compared with its source). With --screen, the customer runs on an Xvfb display that a
clock program keeps changing, and the master views it ("view" is the customer showing), so that
screen updates share the link with the file.

Usage: bench/file_transfer_programs.py BUILD_BIN_DIR [--mb N] [--screen]
"""
import argparse
import os
import pty
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Child:
    def __init__(self, argv, env, terminal=False):
        self.out = b""
        if terminal:
            self.master_fd, slave = pty.openpty()
            self.proc = subprocess.Popen(argv, env=env, stdin=slave, stdout=slave, stderr=slave,
                                         start_new_session=True)
            os.close(slave)
            self.read_fd = self.master_fd
            self.write_fd = self.master_fd
        else:
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         start_new_session=True)
            self.read_fd = self.proc.stdout.fileno()
            self.write_fd = self.proc.stdin.fileno()

    def pump(self, timeout):
        r, _, _ = select.select([self.read_fd], [], [], timeout)
        if r:
            try:
                data = os.read(self.read_fd, 65536)
            except OSError:
                data = b""
            self.out += data

    def wait_for(self, pattern, timeout=60, start=0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            m = re.compile(pattern.encode()).search(self.out, start)
            if m:
                return m
            self.pump(0.05)
        raise RuntimeError("timed out waiting for %r; output:\n%s" %
                           (pattern, self.out[-3000:].decode(errors="replace")))

    def line(self, text):
        os.write(self.write_fd, (text + "\n").encode())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def write_content(path, mb, text):
    rnd = random.Random(11 if text else 7)
    with open(path, "wb") as f:
        if not text:
            for _ in range(mb):
                f.write(rnd.randbytes(1 << 20))
            return
        syl = ["ka", "lo", "mi", "ren", "sto", "vi", "da", "pe", "tor", "ul", "xa", "be", "qui",
               "ne", "sa", "th"]
        words = ["".join(rnd.choice(syl) for _ in range(rnd.randint(1, 4))) for _ in range(4096)]
        block = []
        size = 0
        while size < 8 << 20:
            line = "2026-12-13 %02d:%02d:%02d.%03d [%5u] " % (
                rnd.randrange(24), rnd.randrange(60), rnd.randrange(60), rnd.randrange(1000),
                rnd.randrange(40000))
            line += " ".join(words[int(rnd.random() * rnd.random() * 4096)]
                             for _ in range(rnd.randint(4, 13))) + "\n"
            block.append(line)
            size += len(line)
        data = "".join(block).encode()[:8 << 20]
        # 8 MB of lines repeated: deflate's 32 KB window never sees the repeat.
        for i in range(mb // 8):
            f.write(data)
        f.write(data[:(mb % 8) << 20])


def same(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("--mb", type=int, default=200)
    ap.add_argument("--screen", action="store_true")
    ap.add_argument("--only", help="one copy: put-random, get-random, put-text or get-text")
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="vqr-ftbench-")
    env = dict(os.environ, HOME=folder, XDG_STATE_HOME=folder + "/state")
    children = []
    try:
        relay = Child([args.bin + "/vqr-relay", "--bind", "127.0.0.1", "--direct-port", "0",
                       "--http-port", "0", "--threads", "2", "--data", folder + "/relay"], env)
        children.append(relay)
        m = relay.wait_for(r"direct port (\d+), HTTP port (\d+)")
        host = "127.0.0.1:%s:%s" % (m.group(1).decode(), m.group(2).decode())
        master_env = dict(env, VQR_LEFT_WAIT_MS="500")
        master = Child([args.bin + "/vqr-master", "--relay", host, "--password", "pw1"],
                       master_env)
        children.append(master)
        sid = master.wait_for(r"session (\d+)\n").group(1).decode()
        customer_env = dict(env, VQR_DIRECTION_WAIT_MS="600000", VQR_JOIN_RETRY_MS="100")
        argv = [args.bin + "/vqr_k", "/console", "/sid:" + sid, "/pwd:pw1", "/username:Anna",
                "/server:" + host]
        if args.screen:
            xvfb_r, xvfb_w = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(xvfb_w), "-screen", "0",
                                     "1280x800x24", "-nolisten", "tcp"], pass_fds=[xvfb_w],
                                    start_new_session=True)
            os.close(xvfb_w)
            display = ":" + os.read(xvfb_r, 32).decode().strip()
            customer_env["DISPLAY"] = display
            clock = subprocess.Popen(["xclock" if not os.environ.get("NOCLOCK") else "true", "-update", "1", "-digital", "-geometry",
                                      "600x200+10+10", "-display", display],
                                     start_new_session=True)
        customer = Child(argv, customer_env, terminal=True)
        children.append(customer)
        master.wait_for("joined 2 Anna")
        print("pids: relay %d master %d customer %d" % (relay.proc.pid, master.proc.pid,
                                                        customer.proc.pid), file=sys.stderr)
        remote = folder + "/customer/"
        local = folder + "/supporter/"
        os.makedirs(remote)
        os.makedirs(local)
        if args.screen:
            master.line("support")
            master.wait_for("screen ", timeout=30)
        master.line("files 2")
        master.line("ls " + remote)
        customer.wait_for(r"\[y\]es / \[n\]o: ")
        customer.line("y")
        master.wait_for("listed " + remote)
        for text in (False, True):
            name = "file.txt" if text else "file.bin"
            write_content(local + name, args.mb, text)
            kind = "text" if text else "random"
            if args.only and not args.only.endswith(kind):
                continue
            for direction in ("put", "get"):
                if args.only and not args.only.startswith(direction):
                    continue
                if direction == "put":
                    src, dst = local + name, remote + name
                    cmd = "put %s %s" % (src, remote)
                else:
                    src, dst = remote + name, local + "back-" + name
                    os.makedirs(local + "back", exist_ok=True)
                    shutil.rmtree(local + "back")
                    os.makedirs(local + "back")
                    dst = local + "back/" + name
                    cmd = "get %s %sback" % (src, local)
                at = len(master.out)
                start = time.time()
                master.line(cmd)
                print("started %s" % cmd, file=sys.stderr, flush=True)
                master.wait_for("transfer-(done|error)", timeout=600, start=at)
                seconds = time.time() - start
                ok = same(src, dst)
                print("%s %s %d MB: %.1f MB/s (%.2f s)%s" %
                      (direction, "text" if text else "random", args.mb,
                       args.mb * 1.048576 / seconds, seconds, "" if ok else " DIFFERS"),
                      flush=True)
            os.remove(local + name)
            os.remove(remote + name)
    finally:
        for c in reversed(children):
            c.stop()
        if args.screen:
            clock.terminate()
            xvfb.terminate()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
