#!/usr/bin/env python3
"""Input latency from the viewer to the showing desktop, on loopback.

Starts an Xvfb, a relay, a master (vqr-master) and a customer (vqr_k /console) that shows the
Xvfb to the master, and `input_probe watch`, an X client whose window covers that Xvfb and stamps
each press and release it receives. Two ways in, one at a time, at random intervals:

- command: the master's "click X Y" and "key VK" commands; the latency of each is the time from
  writing the command to the master until the probe receives the press (and the release);
- window: the master runs with its viewer window (--gui) on a second Xvfb, and
  `input_probe inject` clicks into that window and types a key there through XTest, as a hand
  would; the latency runs from that press to the probe's.

Both ends use the monotonic clock. Prints the median and the largest for presses and releases of
each kind, and the load average.

    bench/input_latency/run.py [BUILD_DIR] [COUNT] [WAYS]

BUILD_DIR (default: build) holds bin/{vqr-relay,vqr-master,vqr_k} and bench/input_probe; COUNT
clicks and COUNT keys (default 50); WAYS "command window" (default both). Needs Xvfb and xwininfo.
Everything listens on 127.0.0.1; every process started is stopped by its process ID.
"""
import os
import queue
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


class Lines:
    """The output lines of a process, each with the monotonic time it was read."""

    def __init__(self, stream, log_path):
        self.queue = queue.Queue()
        self.log = open(log_path, "w")
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in iter(stream.readline, ""):
            self.log.write(line)
            self.log.flush()
            self.queue.put((time.monotonic(), line.rstrip("\n")))

    def wait_for(self, pattern, seconds):
        """The first match of `pattern` among the lines to come, with its time; None on timeout."""
        end = time.monotonic() + seconds
        regex = re.compile(pattern)
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            try:
                stamp, line = self.queue.get(timeout=left)
            except queue.Empty:
                return None
            m = regex.search(line)
            if m:
                return stamp, line, m


def free_display():
    for n in range(140, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise RuntimeError("no free display number")


def summary(values):
    return f"{statistics.median(values):.1f} / {max(values):.1f}"


class Run:
    """The processes of one way in; stop() ends them all."""

    def __init__(self, build, work):
        self.build, self.work, self.procs = build, work, []

    def start(self, args, env=None, **kw):
        p = subprocess.Popen(args, env=env, text=True, **kw)
        self.procs.append(p)
        return p

    def xvfb(self, size):
        number = free_display()
        self.start(["Xvfb", f":{number}", "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
            time.sleep(0.1)
        time.sleep(0.3)
        return f":{number}"

    def session(self, viewer_display):
        """Relay, master (with its windows on `viewer_display` unless None) and customer on a new
        Xvfb with the watching probe; returns (command function, probe lines)."""
        build, work = self.build, self.work
        display = self.xvfb("1280x800")
        relay = self.start([f"{build}/bin/vqr-relay", "--bind", "127.0.0.1", "--direct-port", "0",
                            "--http-port", "0", "--threads", "2", "--data", f"{work}/relay"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        found = Lines(relay.stdout, f"{work}/relay.log").wait_for(
            r"direct port (\d+), HTTP port (\d+)", 10)
        if not found:
            sys.exit("the relay did not start")
        direct, http = found[2].group(1), found[2].group(2)
        env = dict(os.environ, HOME=work, XDG_STATE_HOME=f"{work}/state")
        args = [f"{build}/bin/vqr-master", "--relay", f"127.0.0.1:{direct}:{http}",
                "--password", "lat1", "--name", "Sup"]
        master_env = dict(env)
        if viewer_display:
            args.append("--gui")
            master_env["DISPLAY"] = viewer_display
        master = self.start(args, env=master_env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        master_lines = Lines(master.stdout, f"{work}/master.log")
        found = master_lines.wait_for(r"^session (\d+)$", 20)
        if not found:
            sys.exit("the master made no session")
        sid = found[2].group(1)
        customer_env = dict(env, DISPLAY=display, VQR_DIRECTION_WAIT_MS="20000")
        self.start([f"{build}/bin/vqr_k", "/console", f"/sid:{sid}", "/pwd:lat1",
                    "/username:Anna", f"/server:127.0.0.1:{direct}:{http}"], env=customer_env,
                   stdout=open(f"{work}/customer.log", "w"), stderr=subprocess.STDOUT)
        if not master_lines.wait_for(r"^joined 2", 60):
            sys.exit("the customer did not join")

        def command(text):
            master.stdin.write(text + "\n")
            master.stdin.flush()

        probe = self.start([f"{build}/bench/input_probe", "watch", display],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        probe_lines = Lines(probe.stdout, f"{work}/probe.log")
        if not probe_lines.wait_for(r"^ready$", 10):
            sys.exit("input_probe did not start")
        command("support")
        if not master_lines.wait_for(r"^update ", 60):
            sys.exit("no picture arrived")
        time.sleep(2.0)  # the first pictures
        return command, probe_lines

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs = []


def measure(count, probe_lines, kind, send):
    """COUNT inputs of `kind` ("click" or "key"): `send()` returns the monotonic time of the
    press; returns the press and release latencies in milliseconds."""
    prefix = "button" if kind == "click" else "key"
    rng = random.Random(26)
    presses, releases = [], []
    for _ in range(count):
        time.sleep(rng.uniform(0.15, 0.35))
        sent = send()
        press = probe_lines.wait_for(rf"^{prefix} press \d+ ([0-9.]+)$", 5)
        release = probe_lines.wait_for(rf"^{prefix} release \d+ ([0-9.]+)$", 5)
        if not press or not release:
            sys.exit(f"a {kind} did not arrive")
        presses.append((float(press[2].group(1)) - sent) * 1000)
        releases.append((float(release[2].group(1)) - sent) * 1000)
    return presses, releases


def viewer_window(display, root_size):
    """The largest window on `display` smaller than its screen, as (x, y, width, height): the
    viewer window, which shows the customer's screen at its size (the session window is smaller)."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"],
                          capture_output=True, text=True).stdout
    best = None
    for m in re.finditer(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)", tree):
        w, h, x, y = int(m[1]), int(m[2]), int(m[5]), int(m[6])
        if (w, h) != root_size and (best is None or w * h > best[2] * best[3]):
            best = (x, y, w, h)
    return best


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    ways = (sys.argv[3] if len(sys.argv) > 3 else "command window").split()
    for p in ("bin/vqr-relay", "bin/vqr-master", "bin/vqr_k", "bench/input_probe"):
        if not os.access(os.path.join(build, p), os.X_OK):
            sys.exit(f"missing {build}/{p}: build it first")
    rows = []
    for way in ways:
        work = tempfile.mkdtemp(prefix=f"vqr-input-{way}-")
        run = Run(build, work)
        try:
            if way == "command":
                command, probe_lines = run.session(None)

                def send(text):
                    sent = time.monotonic()
                    command(text)
                    return sent

                for kind, text in (("click", "click 300 200"), ("key", "key 65")):
                    presses, releases = measure(count, probe_lines, kind, lambda: send(text))
                    rows.append((way, kind, presses, releases))
                command("quit")
            else:
                viewer_display = run.xvfb("1600x1000")
                command, probe_lines = run.session(viewer_display)
                window = viewer_window(viewer_display, (1600, 1000))
                if window is None:
                    sys.exit("no viewer window")
                hand = run.start([f"{build}/bench/input_probe", "inject", viewer_display],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
                hand_lines = Lines(hand.stdout, f"{work}/hand.log")
                x, y, w, h = window
                target = (x + w // 2, y + h // 2)

                def inject(text):
                    hand.stdin.write(text + "\n")
                    hand.stdin.flush()
                    found = hand_lines.wait_for(r"^sent ([0-9.]+)$", 5)
                    if not found:
                        sys.exit("input_probe inject did not answer")
                    return float(found[2].group(1))

                # A first click gives the viewer window the keyboard.
                inject(f"click {target[0]} {target[1]}")
                time.sleep(1.0)
                while probe_lines.wait_for(r".", 0.2):
                    pass
                for kind, text in (("click", f"click {target[0]} {target[1]}"), ("key", "key 38")):
                    presses, releases = measure(count, probe_lines, kind, lambda: inject(text))
                    rows.append((way, kind, presses, releases))
                command("quit")
            time.sleep(0.5)
        finally:
            run.stop()
            if os.environ.get("KEEP") is None:
                shutil.rmtree(work, ignore_errors=True)
            else:
                print(f"kept {work}")

    load = open("/proc/loadavg").read().split()[:3]
    print(f"input latency to an X client on the showing Xvfb, {count} of each, "
          f"load average {' '.join(load)}")
    print("| way in | input | press median / max ms | release median / max ms |")
    print("|---|---|---:|---:|")
    for way, kind, presses, releases in rows:
        print(f"| {way} | {kind} | {summary(presses)} | {summary(releases)} |")


if __name__ == "__main__":
    main()
