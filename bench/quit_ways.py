#!/usr/bin/env python3
"""How the Release game ends, measured from outside (docs/PERFORMANCE.md, "Quitting"). Run as root
(namespaces, a loop mount); needs Xvfb, openbox, wmctrl, xdotool and xprop (x11-utils).

  quit_ways.py window BUILD ROUNDS
      The game in a window on Xvfb under openbox, with a configuration on 127.0.0.1 naming 8 news
      pictures (480x320 PNG). Rounds alternate between pictures that trickle in (each transfer under
      way at the quit) and pictures that arrived. Once the game has run 3 s, each way of ending it:
      the window manager's close (wmctrl -c), Alt+F4, SIGINT, SIGTERM, SIGHUP, the X server killed.
      Per way: how many rounds ended within 1 s, the slowest, the exit statuses, how many left the
      crash marker ("running.dat") and how many saved the session at the quit (the store written
      after the action).
  quit_ways.py signals BUILD ROUNDS
      The game in a window on Xvfb under openbox (no configuration), one quit delivered as two
      signals, as sessions deliver it, once the game has run 3 s: SIGTERM then SIGHUP 1 ms later (a
      desktop session's stop), SIGHUP twice 1 ms apart, the terminal closed under an interactive
      shell running the game (the shell's SIGHUP, then the kernel's), Ctrl-C on the terminal of a
      shell running the game under `timeout` (which passes the signal on). Per way: the exit
      statuses (seen through the harness as the orphan's reaper, or through the shell under
      `timeout`), how many left the crash marker and how many saved the session at the quit (the
      store written after the action, with the session's play time).
  quit_ways.py opener BUILD ROUNDS
      The game in a window, with a web address for its "w" button, a configuration on 127.0.0.1 whose
      pictures it fetches, and an `xdg-open` that returns only after 15 s (as some do when they start
      the browser). Once the button was pressed (clicked until the stand-in starts), the window is
      closed: per round, how long the game took to end while the stand-in still ran, how often its
      main thread was found waiting for a child meanwhile, the descriptors above 2 the stand-in had at
      its start (what they lead to), and the sockets it still held once the game had ended.
  quit_ways.py lookup BUILD ROUNDS
      Headless, in a network and mount namespace of its own whose name server (127.0.0.1:53) takes
      every question and never answers, the configuration named by a host name: SIGTERM 2 s after
      the launch, while the lookup runs. Per round, the time from the signal to the process's end.
  quit_ways.py frozen BUILD ROUNDS
      Headless, the documents folder (a session's store in it) on a loop-mounted ext4 file system
      that is frozen (fsfreeze) 2 s after the launch: SIGTERM, and once the game says it waits for the disk (or after 10 s) a
      second signal (SIGTERM, or SIGHUP every other round). Per round, the time from the second signal to the end of the process's main
      thread (a thread in the kernel's wait for a frozen file system ends at the thaw, not even
      SIGKILL ends it sooner), the threads left, how the process ended, and whether the store is whole
      after the thaw.
  quit_ways.py frozen-launch BUILD ROUNDS
      In a window on Xvfb (display QUIT_WAYS_DISPLAY, default 40) under openbox, the documents folder
      (a session's store, lock and marker in it, as a run before left them) on a loop-mounted ext4
      file system frozen (fsfreeze) before the launch. Per round: the seconds from the start to the
      first frame in the window (its picture no longer one colour, read with xwd), or none within
      30 s, and the main thread's state then; the file system is thawed after.
  quit_ways.py launch BUILD ROUNDS
      The game in a window on Xvfb under openbox; the X server killed 0, 100, 200 or 300 ms after the
      window manager lists the game's window, or the game's client dropped by `xkill` as it appears.
      Per way: the exit statuses (a death by a signal named), how many ended within 1 s, left the
      crash marker, what became of the store (saved after the action, an older one whole, absent) and
      how many reached the loop.
  quit_ways.py nodisplay BUILD ROUNDS
      The game with a display named that is not there: DISPLAY=:199 (no server), WAYLAND_DISPLAY naming
      no compositor, or an X server killed 20 ms after the start. The documents folder named does not
      exist before. Per way: how many ended within 5 s, the statuses, how many lines the game said
      (the first round's shown), and what the documents folder holds after (not made, empty, files).
  quit_ways.py stopped BUILD ROUNDS
      The X server stopped (SIGSTOP) "during a quit" (3 s into the game, then SIGTERM) or "at a start"
      (before the game starts; SIGTERM 2 s later). Then, once the game says the display does not
      answer (or after 10 s), a second signal (SIGTERM, or SIGINT every other round) unless it ended.
      Per round: whether the line was said, the time from the second signal to the end, how it
      ended, the crash marker, and the store (saved, an older one whole, absent, damaged).
  quit_ways.py ignored BUILD ROUNDS
      A terminate signal ignored at the game's exec: started under `nohup` in an interactive shell
      whose terminal is then closed, or as the background job of a script (`sh -c 'game & wait'`)
      whose terminal gets Ctrl-C. Per round: whether the game still runs 2 s later, and then how a
      SIGTERM ends it (status, crash marker, store).
  BENCH_DISPLAYS=LOW-HIGH (e.g. 31-39) runs every round on one of those X displays in turn.
"""
import contextlib, ctypes, functools, http.server, os, plistlib, pty, shlex, shutil, signal, socket, struct
import select, subprocess, sys, tempfile, threading, time, zlib

PICTURES = 8


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def serve(folder, trickle):
    """Serves `folder`; with `trickle`, a picture's body comes a few bytes a second after its headers."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if trickle and self.path.endswith(".png"):
                body = open(os.path.join(folder, self.path.lstrip("/")), "rb").read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    for i in range(0, len(body), 64):
                        self.wfile.write(body[i:i + 64])
                        self.wfile.flush()
                        time.sleep(0.25)
                except OSError:
                    pass
                return
            super().do_GET()

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, address):
            pass

    server = Server(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def configuration(folder, url):
    feeds = [{"Name": "feed%d" % i, "Image": url + "p%d.png" % i, "ImageFileName": "p%d.png" % i,
              "Actions": [{"Link": "noop", "TouchArea": "{{0,0},{960,640}}", "CloseOnClick": True}]}
             for i in range(PICTURES)]
    value = {"Ads": {"TemporarlyDisable": "banner"},
             "Interstitial": {"Campaigns": [{"Name": "news", "Locations": "All",
                                             "Mediation": [{"Framework": "Newsfeed"}]}],
                              "Configuration": {"Newsfeed": {"ShowDelayInSeconds": 1, "Feeds": feeds}}}}
    with open(os.path.join(folder, "appconfig_v1.0.plist"), "wb") as f:
        f.write(plistlib.dumps(value))
    for i in range(PICTURES):
        with open(os.path.join(folder, "p%d.png" % i), "wb") as f:
            f.write(png(480, 320, (40 * i % 256, 80, 160)))


def wait_for(condition, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def ended_within(process, seconds):
    """Seconds until the process ended, or None when it still runs after `seconds` (then it is killed)."""
    began = time.time()
    while time.time() - began < seconds:
        if process.poll() is not None:
            return time.time() - began
        time.sleep(0.002)
    if os.environ.get("QUIT_WAYS_STACKS"):  # where a process that did not end was
        subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex", "thread apply all bt 16"],
                       stdout=open(os.environ["QUIT_WAYS_STACKS"], "a"), stderr=subprocess.DEVNULL)
    process.kill()
    process.wait()
    return None


def logged(path, text):
    try:
        with open(path, errors="replace") as f:
            return text in f.read()
    except OSError:
        return False


def display_for(number):
    """The display a round numbered `number` runs on: with BENCH_DISPLAYS ("31-39") one of those in turn
    (a round ends its server before the next starts), else :number."""
    displays = os.environ.get("BENCH_DISPLAYS")
    if not displays:
        return number
    low, high = (int(n) for n in displays.split("-"))
    return low + number % (high - low + 1)


def desktop(number):
    """Xvfb on the display of round `number` with openbox managing it; answers both processes (the manager
    None when it did not come up) and the environment to reach them."""
    number = display_for(number)
    env = dict(os.environ, DISPLAY=":%d" % number)
    x = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0, 30)
    # A window mapped before the manager runs may wait for ever in SDL for its first map. Now and then
    # openbox ends at once (status 1, nothing said) on a server just up: it is started again.
    for _ in range(3):
        wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        managed = wait_for(lambda: wm.poll() is not None or b"window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True).stdout, 30)
        if wm.poll() is None:
            break
    managed = managed and wm.poll() is None
    if not managed or wm.poll() is not None:
        wm.kill()
        wm.wait()
        wm = None
    return x, wm, env


def window(build, rounds):
    ways = os.environ.get("QUIT_WAYS", "close,alt+F4,SIGINT,SIGTERM,SIGHUP,X server killed").split(",")
    results = {w: [] for w in ways}
    work = tempfile.mkdtemp(prefix="quit_window_")
    for r in range(rounds):
        trickle = r % 2 == 0
        served = os.path.join(work, "served-%d" % r)
        os.makedirs(served)
        server = serve(served, trickle)
        configuration(served, "http://127.0.0.1:%d/" % server.server_address[1])
        for way, _, number, x, env, documents, log, game_env in desktop_rounds(
                build, work, 140 + r * len(ways), [(w, r) for w in ways], lambda way, _: results[way].append(None),
                BRONDIX_APPCONFIG_URL="http://127.0.0.1:%d/" % server.server_address[1]):
            with open(log, "w") as out:
                game = subprocess.Popen([build + "/brondix"], env=game_env, stdout=out, stderr=subprocess.STDOUT)
            launched = wait_for(lambda: logged(log, "runs until it is closed"), 30)
            time.sleep(3)
            if not trickle:
                wait_for(lambda: sum(os.path.exists(os.path.join(documents, "downloads", "p%d.png" % i))
                                     for i in range(PICTURES)) == PICTURES, 20)
            arrived = sum(os.path.exists(os.path.join(documents, "downloads", "p%d.png" % i)) for i in range(PICTURES))
            acted = time.time()
            if way == "close":
                subprocess.run(["wmctrl", "-c", "Brondix"], env=env)
            elif way == "alt+F4":
                ids = subprocess.run(["xdotool", "search", "--name", "Brondix"], env=env,
                                     capture_output=True, text=True).stdout.split()
                if ids:
                    subprocess.run(["xdotool", "windowactivate", "--sync", ids[0], "key", "alt+F4"], env=env)
            elif way == "X server killed":
                x.kill()
            else:
                game.send_signal(getattr(signal, way))
            took = ended_within(game, 30)
            store = os.path.join(documents, "gamedata.plist")
            saved = os.path.exists(store) and os.path.getmtime(store) >= acted - 0.01
            marker = os.path.exists(os.path.join(documents, "running.dat"))
            with open(log, errors="replace") as f:
                text = f.read()
            results[way].append((took, game.returncode, marker, saved, launched, trickle, arrived,
                                 text.count("Got image") + text.count("Use cached feed image"),
                                 "cannot create a shared GL context" in text))
        server.shutdown()
    for way in ways:
        skipped = results[way].count(None)
        rows = [r for r in results[way] if r is not None]
        times = [t for t, *_ in rows if t is not None]
        print("%-15s ended within 1 s: %d of %d (slowest %s); exit statuses %s; crash marker left %d; session saved "
              "%d; not launched %d; no window manager came up %d; pictures in at the quit %s (trickling) and %s (arrived); pictures decoded %s; "
              "no loader context %d" %
              (way, sum(t is not None and t <= 1 for t, *_ in rows), len(rows),
               "%.2f s" % max(times) if times else "-", sorted(set(r[1] for r in rows)), sum(r[2] for r in rows),
               sum(r[3] for r in rows), sum(not r[4] for r in rows), skipped, sorted(set(r[6] for r in rows if r[5])),
               sorted(set(r[6] for r in rows if not r[5])), sorted(set(r[7] for r in rows)), sum(r[8] for r in rows)))
    shutil.rmtree(work, ignore_errors=True)


def desktop_rounds(build, work, number, rounds, missed, **more):
    """Each of `rounds` (way, round) on a desktop of its own, on the display numbers after `number`, with a
    documents folder of its own: yields the way, the round, the number, the X server, the desktop's
    environment, the folder, its log's path and the game's environment (`more` added), and ends the
    desktop once the caller is done with the round. `missed(way, round)` hears of a round whose window
    manager did not come up."""
    for way, r in rounds:
        number += 1
        x, wm, env = desktop(number)
        if wm is None:
            end_desktop(number, x, wm)
            missed(way, r)
            continue
        documents = os.path.join(work, "docs-%d" % number)
        os.makedirs(documents)
        game_env = dict(env, BRONDIX_DOCUMENTS=documents, ALSOFT_DRIVERS="null", BRONDIX_RESOURCES=build + "/Resources",
                        **more)
        yield way, r, number, x, env, documents, os.path.join(documents, "log.txt"), game_env
        end_desktop(number, x, wm)


def end_desktop(number, x, wm):
    """Ends the manager and the server, and forgets the server."""
    for p in (wm, x):
        if p is not None:
            p.kill()
            p.wait()
    forget_server(number, x)


def forget_server(number, x):
    """A server killed leaves its lock and socket behind; only ours are removed."""
    number = display_for(number)
    try:
        ours = int(open("/tmp/.X%d-lock" % number).read().strip()) == x.pid
    except (OSError, ValueError):
        ours = False
    if ours:
        for left in ("/tmp/.X%d-lock" % number, "/tmp/.X11-unix/X%d" % number):
            if os.path.exists(left):
                os.remove(left)


def reap(pid, seconds):
    """The wait status of `pid` (a child, or an orphan this process reaps) once it ends within `seconds`; else None."""
    end = time.time() + seconds
    while time.time() < end:
        try:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                return status
        except ChildProcessError:
            if not os.path.exists("/proc/%d" % pid):
                return None
        time.sleep(0.01)
    return None


class Terminal:
    """An interactive bash on a terminal of its own. Its prompts and echo are read and dropped, so it never
    waits on a full terminal; close() hangs the terminal up (the reader stops first: a descriptor a
    thread still reads is not let go)."""

    def __init__(self):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
        self.closing = threading.Event()
        self.reader = threading.Thread(target=self.drain, daemon=True)
        self.reader.start()

    def drain(self):
        while not self.closing.is_set():
            try:
                if select.select([self.master], [], [], 0.02)[0] and not os.read(self.master, 4096):
                    return
            except OSError:
                return

    def write(self, data):
        os.write(self.master, data)

    def close(self):
        self.closing.set()
        self.reader.join()
        os.close(self.master)


def game_script(work, number, build, game_env):
    """A script that writes its process id to a file, then becomes the game with `game_env` alone (as a
    shell started elsewhere runs it): the script's path and the file's."""
    script, pid_file = os.path.join(work, "game-%d.sh" % number), os.path.join(work, "pid-%d" % number)
    with open(script, "w") as f:
        f.write("echo $$ > %s\nexec env -i %s %s\n" % (shlex.quote(pid_file), " ".join(
            shlex.quote("%s=%s" % kv) for kv in game_env.items()), shlex.quote(build + "/brondix")))
    return script, pid_file


def scripted_pid(pid_file):
    """The game's process id, once its script has written it (within 5 s); else None."""
    wait_for(lambda: os.path.exists(pid_file) and open(pid_file).read().strip(), 5)
    try:
        return int(open(pid_file).read().strip())
    except (OSError, ValueError):
        return None


def kill_left(pid):
    """A game a round left running is killed and reaped."""
    if pid and os.path.exists("/proc/%d" % pid):
        os.kill(pid, signal.SIGKILL)
        reap(pid, 5)


def signals(build, rounds):
    ways = os.environ.get("QUIT_WAYS", "SIGTERM+SIGHUP,SIGHUP twice,terminal closed,Ctrl-C under timeout").split(",")
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER: a game whose shell ended is reaped here
    results = {w: [] for w in ways}
    work = tempfile.mkdtemp(prefix="quit_signals_")
    for way, _, number, x, env, documents, log, game_env in desktop_rounds(
            build, work, 300, [(w, r) for r in range(rounds) for w in ways], lambda way, _: results[way].append(None)):
        script, pid_file = game_script(work, number, build, game_env)
        status_file = os.path.join(work, "status-%d" % number)
        terminal = game = None
        if way in ("terminal closed", "Ctrl-C under timeout"):
            terminal = Terminal()
            time.sleep(0.3)
            command = "sh %s >%s 2>&1" % (shlex.quote(script), shlex.quote(log))
            if way == "Ctrl-C under timeout":
                command = "timeout 1000 %s; echo $? > %s" % (command, shlex.quote(status_file))
            terminal.write((command + "\n").encode())
        else:
            with open(log, "w") as out:
                game = subprocess.Popen(["sh", script], env=env, stdout=out, stderr=subprocess.STDOUT)
        launched = wait_for(lambda: logged(log, "runs until it is closed"), 30)
        pid = scripted_pid(pid_file)
        time.sleep(3)
        acted = time.time()
        if way == "SIGTERM+SIGHUP":
            game.send_signal(signal.SIGTERM)
            time.sleep(0.001)
            game.send_signal(signal.SIGHUP)
        elif way == "SIGHUP twice":
            game.send_signal(signal.SIGHUP)
            time.sleep(0.001)
            game.send_signal(signal.SIGHUP)
        elif way == "terminal closed":
            terminal.close()
        elif way == "Ctrl-C under timeout":
            terminal.write(b"\x03")
        status, took = None, None
        if game is not None:
            took = ended_within(game, 30)
            status = game.returncode if took is not None else None
        elif way == "terminal closed":
            reap(terminal.pid, 30)
            raw = reap(pid, 30) if pid else None
            took = time.time() - acted if raw is not None else None
            status = os.waitstatus_to_exitcode(raw) if raw is not None else None
        else:
            if wait_for(lambda: os.path.exists(status_file) and open(status_file).read().strip(), 30):
                took = time.time() - acted
                status = int(open(status_file).read().strip())
            terminal.close()
            reap(terminal.pid, 30)
        kill_left(pid)
        store = os.path.join(documents, "gamedata.plist")
        try:
            kept = plistlib.load(open(store, "rb"))
        except Exception:
            kept = {}
        saved = os.path.exists(store) and os.path.getmtime(store) >= acted - 0.01 and "StatisticsPlayTime" in kept
        marker = os.path.exists(os.path.join(documents, "running.dat"))
        results[way].append((took, status, marker, saved, launched))
    for way in ways:
        rows = [r for r in results[way] if r is not None]
        times = [t for t, *_ in rows if t is not None]
        print("%-22s ended within 30 s: %d of %d (slowest %s); exit statuses %s; crash marker left %d; session saved %d; "
              "not launched %d; no window manager came up %d" %
              (way, len(times), len(rows), "%.2f s" % max(times) if times else "-",
               sorted(set(str(r[1]) for r in rows)), sum(r[2] for r in rows), sum(r[3] for r in rows),
               sum(not r[4] for r in rows), results[way].count(None)))
    shutil.rmtree(work, ignore_errors=True)


def main_thread_waits_for_a_child(pid):
    try:
        with open("/proc/%d/task/%d/wchan" % (pid, pid)) as f:
            return f.read().strip() in ("do_wait", "kernel_wait4")
    except OSError:
        return False


STAND_IN = """#!%s
import os, sys, time
held = []
for fd in os.listdir("/proc/self/fd"):
    try:
        held.append("%%s -> %%s\\n" %% (fd, os.readlink("/proc/self/fd/" + fd)))
    except OSError:
        pass  # the listing's own
open(%r, "w").write("".join(held))
open(%r, "a").write("%%d %%s\\n" %% (os.getpid(), sys.argv[1]))
time.sleep(15)
"""


def opener(build, rounds):
    work = tempfile.mkdtemp(prefix="quit_opener_")
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    started, fds = os.path.join(work, "started"), os.path.join(work, "fds")
    stand_in = os.path.join(bin_dir, "xdg-open")
    # What the stand-in holds at its start is what it inherited (and the listing's own descriptor, left out).
    with open(stand_in, "w") as f:
        f.write(STAND_IN % (sys.executable, fds, started))
    os.chmod(stand_in, 0o755)
    # A configuration whose pictures the game fetches: libcurl holds connections at the press.
    served = os.path.join(work, "served")
    os.makedirs(served)
    server = serve(served, False)
    configuration(served, "http://127.0.0.1:%d/" % server.server_address[1])

    def inherited(pid=None):
        """The descriptors above 2 of the stand-in (at its start, or of its process `pid` now): their targets."""
        if pid is None:
            held = [l.split(" -> ") for l in open(fds).read().splitlines() if " -> " in l]
        else:
            held = []
            for fd in os.listdir("/proc/%d/fd" % pid) if os.path.exists("/proc/%d/fd" % pid) else []:
                try:
                    held.append((fd, os.readlink("/proc/%d/fd/%s" % (pid, fd))))
                except OSError:
                    pass
        return sorted(t for fd, t in held if int(fd) > 2 and not t.startswith("/proc/"))
    for _, r, number, x, env, documents, log, game_env in desktop_rounds(
            build, work, 400, [(None, r) for r in range(rounds)],
            lambda _, r: print("round %d: no window manager came up" % r),
            BRONDIX_MAKER_WEBSITE="https://www.example/maker", PATH=bin_dir + ":" + os.environ.get("PATH", ""),
            BRONDIX_APPCONFIG_URL="http://127.0.0.1:%d/" % server.server_address[1]):
        for f in (started, fds):
            if os.path.exists(f):
                os.remove(f)
        with open(log, "w") as out:
            game = subprocess.Popen([build + "/brondix"], env=game_env, stdout=out, stderr=subprocess.STDOUT)
        wait_for(lambda: logged(log, "runs until it is closed"), 30)
        time.sleep(4)  # the menu's buttons have slid in
        ids = subprocess.run(["xdotool", "search", "--name", "Brondix"], env=env, capture_output=True,
                             text=True).stdout.split()
        pressed = False
        # The "w" button, near the window's top right corner.
        for dy in (60, 50, 70, 40, 80):
            for dx in (50, 40, 60, 30, 70, 80):
                if pressed or not ids:
                    break
                geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[0]], env=env,
                                          capture_output=True, text=True).stdout
                width = int(dict(l.split("=") for l in geometry.split())["WIDTH"])
                subprocess.run(["xdotool", "mousemove", "--window", ids[0], str(width - dx), str(dy), "click", "1"],
                               env=env)
                pressed = wait_for(lambda: os.path.exists(started), 0.5)
        clicked = time.time()
        waits = 0
        samples = 0
        while time.time() - clicked < 2:
            samples += 1
            waits += main_thread_waits_for_a_child(game.pid)
            time.sleep(0.02)
        at_start = inherited() if pressed else []
        closed = time.time()
        subprocess.run(["wmctrl", "-c", "Brondix"], env=env)
        took = ended_within(game, 30)
        still = time.time() - os.path.getmtime(started) < 15 if pressed else None
        after = inherited(int(open(started).read().split()[0])) if pressed else []
        print("round %d: button pressed %s; main thread waiting for a child in %d of %d samples over 2 s; closed "
              "%s later, ended %s after the close (xdg-open still running then: %s); status %s; \"xdg-open\" lines %d; "
              "descriptors the stand-in inherited: %d %s, held after the game ended: %d sockets" %
              (r, pressed, waits, samples, "%.1f s" % (closed - clicked), "%.2f s" % took if took is not None else
               "NOT within 30 s", still, game.returncode, open(log, errors="replace").read().count("xdg-open"),
               len(at_start), sorted(set(t.split(":")[0] for t in at_start)),
               sum(t.startswith("socket:") for t in after)))
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def lookup(build, rounds):
    """Runs itself again inside the namespaces (the `lookup-inside` mode)."""
    subprocess.run(["unshare", "--net", "--mount", sys.executable, os.path.abspath(__file__), "lookup-inside", build,
                    str(rounds)], check=True)


def lookup_inside(build, rounds):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="quit_lookup_")
    resolv = os.path.join(work, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\n")
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # takes every question, answers none
    silent.bind(("127.0.0.1", 53))
    asked = []
    threading.Thread(target=lambda: [asked.append(silent.recv(512)) for _ in iter(int, 1)], daemon=True).start()
    for r in range(rounds):
        documents = os.path.join(work, "docs-%d" % r)
        os.makedirs(documents)
        env = dict(os.environ, BRONDIX_HEADLESS="1", ALSOFT_DRIVERS="null", BRONDIX_RESOURCES=build + "/Resources",
                   BRONDIX_DOCUMENTS=documents, BRONDIX_UNSEEN_FRAMES="skip",
                   BRONDIX_APPCONFIG_URL="http://config.brondix.test/")
        log = os.path.join(documents, "log.txt")
        questions = len(asked)
        with open(log, "w") as out:
            game = subprocess.Popen([build + "/brondix"], env=env, stdout=out, stderr=subprocess.STDOUT)
        wait_for(lambda: logged(log, "runs until SIGINT/SIGTERM"), 30)
        time.sleep(2)
        game.send_signal(signal.SIGTERM)
        took = ended_within(game, 30)
        print("round %d: %d question(s) to the name server during the run; ended %s after it, status %s" %
              (r, len(asked) - questions, "%.3f s" % took if took is not None else "NOT within 30 s",
               game.returncode))
    shutil.rmtree(work, ignore_errors=True)


def leader_state(pid):
    """The state letter of the process's main thread ("Z" once it has ended), or None once the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


@contextlib.contextmanager
def loop_mounted(prefix):
    """A work folder and, in it, a 64 MiB ext4 file system mounted from an image (a folder of its own that
    fsfreeze can freeze); both go after."""
    work = tempfile.mkdtemp(prefix=prefix)
    image, mount = os.path.join(work, "fs.img"), os.path.join(work, "mnt")
    os.makedirs(mount)
    subprocess.run(["truncate", "-s", "64M", image], check=True)
    subprocess.run(["mkfs.ext4", "-q", image], check=True)
    subprocess.run(["mount", "-o", "loop", image, mount], check=True)
    try:
        yield work, mount
    finally:
        subprocess.run(["umount", mount])
        shutil.rmtree(work, ignore_errors=True)


def frozen(build, rounds):
    with loop_mounted("quit_frozen_") as (work, mount):
        for r in range(rounds):
            documents = os.path.join(mount, "docs-%d" % r)
            os.makedirs(documents)
            log = os.path.join(work, "log-%d.txt" % r)
            env = dict(os.environ, BRONDIX_HEADLESS="1", ALSOFT_DRIVERS="null",
                       BRONDIX_RESOURCES=build + "/Resources", BRONDIX_DOCUMENTS=documents,
                       BRONDIX_UNSEEN_FRAMES="skip")
            # A session before, so that the store is there to keep.
            subprocess.run([build + "/brondix"], env=dict(env, BRONDIX_FRAMES="30"), capture_output=True)
            with open(log, "w") as out:
                game = subprocess.Popen([build + "/brondix"], env=env, stdout=out, stderr=subprocess.STDOUT)
            wait_for(lambda: logged(log, "runs until SIGINT/SIGTERM"), 30)
            time.sleep(2)
            subprocess.run(["fsfreeze", "-f", mount], check=True)
            second_signal = signal.SIGHUP if r % 2 else signal.SIGTERM
            try:
                game.send_signal(signal.SIGTERM)
                said = wait_for(lambda: logged(log, "waits for the disk"), 10)
                second = time.time()
                game.send_signal(second_signal)
                # A thread in the kernel's wait for the frozen file system cannot end, not even at
                # SIGKILL: the process is reaped at the thaw. Until then its main thread's end is its end.
                ended = wait_for(lambda: leader_state(game.pid) in ("Z", None), 30)
                took = time.time() - second
                left = []
                time.sleep(0.5)  # the others finish their exits
                for task in os.listdir("/proc/%d/task" % game.pid) if leader_state(game.pid) else []:
                    try:
                        status = dict(l.split(":\t", 1) for l in open("/proc/%d/task/%s/status" % (game.pid, task))
                                      if ":\t" in l)
                        if not status["State"].startswith("Z"):
                            left.append("%s (%s)" % (status["Name"].strip(), status["State"].strip()))
                    except (OSError, KeyError):
                        pass
                if not ended:
                    game.kill()
            finally:
                subprocess.run(["fsfreeze", "-u", mount], check=True)
            game.wait()
            store = os.path.join(documents, "gamedata.plist")
            try:
                whole = "absent, as before the quit" if not os.path.exists(store) else \
                    "whole" if isinstance(plistlib.load(open(store, "rb")), dict) else "NOT a dictionary"
            except Exception:
                whole = "DAMAGED"
            print("round %d: the wait for the disk said: %s; %s after the second signal, %s (threads left: "
                  "%s); %s at the thaw; the store %s" %
                  (r, said, "main thread ended %.3f s" % took if ended else "NOT ended within 30 s",
                   second_signal.name,
                   ", ".join(left) or "none",
                   "ended by signal %d" % -game.returncode if game.returncode < 0 else "status %d" % game.returncode,
                   whole))


def first_frame_drawn(env):
    """Whether the game's window shows a picture: more than one colour in its pixels (xwd's dump)."""
    ids = subprocess.run(["xdotool", "search", "--name", "^Brondix$"], env=env, capture_output=True,
                         text=True).stdout.split()
    for wid in ids:
        dump = subprocess.run(["xwd", "-silent", "-id", wid], env=env, capture_output=True).stdout
        if len(dump) < 100:
            continue
        header, colours = struct.unpack(">I", dump[0:4])[0], struct.unpack(">I", dump[76:80])[0]
        pixels = dump[header + 12 * colours:]
        step = 4
        if len(set(pixels[i:i + 3] for i in range(0, len(pixels) - 3, step * 97))) > 1:
            return True
    return False


def frozen_launch(build, rounds):
    number = int(os.environ.get("QUIT_WAYS_DISPLAY", "40"))
    with loop_mounted("quit_frozen_launch_") as (work, mount):
        for r in range(rounds):
            documents = os.path.join(mount, "docs-%d" % r)
            os.makedirs(documents)
            log = os.path.join(work, "log-%d.txt" % r)
            x, wm, env = desktop(number)
            game_env = dict(env, ALSOFT_DRIVERS="null", BRONDIX_RESOURCES=build + "/Resources",
                            BRONDIX_DOCUMENTS=documents)
            # A session before (killed, as a crash leaves the folder: store, lock and marker there).
            before = subprocess.Popen([build + "/brondix"], env=dict(game_env, BRONDIX_HEADLESS="1"),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: os.path.exists(os.path.join(documents, "gamedata.plist")), 30)
            time.sleep(1)
            before.kill()
            before.wait()
            subprocess.run(["sync"])
            subprocess.run(["fsfreeze", "-f", mount], check=True)
            try:
                began = time.time()
                with open(log, "w") as out:
                    game = subprocess.Popen([build + "/brondix"], env=game_env, stdout=out, stderr=subprocess.STDOUT)
                drawn = wait_for(lambda: first_frame_drawn(env), 30)
                took = time.time() - began
                state = leader_state(game.pid)
                wchan = open("/proc/%d/wchan" % game.pid).read() if state else ""
            finally:
                subprocess.run(["fsfreeze", "-u", mount], check=True)
            game.send_signal(signal.SIGTERM)
            ended_within(game, 30)
            end_desktop(number, x, wm)
            print("round %d: first frame %s; main thread %s (%s) then; exit %s; lines logged %d" %
                  (r, "drawn %.2f s after the start" % took if drawn else "NOT drawn within 30 s", state, wchan,
                   game.returncode, sum(1 for _ in open(log, errors="replace"))))


class WindowSpy:
    """The window manager's list of managed windows, watched from before the game starts: the time and id
    of the first window it manages (the game's window appearing)."""

    def __init__(self, env):
        self.appeared = None
        self.spy = subprocess.Popen(["xprop", "-spy", "-root", "_NET_CLIENT_LIST"], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.spy.stdout:
            ids = line.split("#", 1)[1].split(",") if "window id #" in line else []
            if self.appeared is None and ids and ids[0].strip():
                self.appeared = (time.time(), ids[0].strip())

    def close(self):
        self.spy.kill()
        self.spy.wait()


def store_state(documents, acted):
    """The store after a run: "saved" (written after `acted`), "whole" (an older dictionary), "absent" or
    "DAMAGED"."""
    store = os.path.join(documents, "gamedata.plist")
    if not os.path.exists(store):
        return "absent"
    try:
        if not isinstance(plistlib.load(open(store, "rb")), dict):
            return "DAMAGED"
    except Exception:
        return "DAMAGED"
    return "saved" if os.path.getmtime(store) >= acted - 0.01 else "whole"


def describe_status(code):
    if code is None:
        return "NOT ended"
    return "killed by %s" % signal.Signals(-code).name if code < 0 else "status %d" % code


def launch(build, rounds):
    ways = os.environ.get("QUIT_WAYS", "0 ms,100 ms,200 ms,300 ms,xkill").split(",")
    results = {w: [] for w in ways}
    work = tempfile.mkdtemp(prefix="quit_launch_")
    for way, _, number, x, env, documents, log, game_env in desktop_rounds(
            build, work, 500, [(w, r) for r in range(rounds) for w in ways], lambda way, _: results[way].append(None)):
        spy = WindowSpy(env)
        with open(log, "w") as out:
            game = subprocess.Popen([build + "/brondix"], env=game_env, stdout=out, stderr=subprocess.STDOUT)
        appeared = wait_for(lambda: spy.appeared is not None, 30)
        if appeared:
            at, wid = spy.appeared
            if way == "xkill":
                subprocess.run(["xkill", "-id", wid], env=env, capture_output=True)
            else:
                time.sleep(max(0.0, at + int(way.split()[0]) / 1000 - time.time()))
                x.kill()
        acted = time.time()
        took = ended_within(game, 30)
        spy.close()
        text = open(log, errors="replace").read()
        results[way].append((took, game.returncode if took is not None else None,
                             os.path.exists(os.path.join(documents, "running.dat")), store_state(documents, acted),
                             appeared, "runs until it is closed" in text))
    for way in ways:
        rows = [r for r in results[way] if r is not None]
        times = [r[0] for r in rows if r[0] is not None]
        print("%-8s %d rounds (no window manager %d, no window %d): statuses %s; ended within 1 s %d (slowest %s); "
              "crash marker left %d; store %s; loop reached %d" %
              (way, len(rows), results[way].count(None), sum(not r[4] for r in rows),
               sorted(describe_status(r[1]) for r in rows), sum(r[0] is not None and r[0] <= 1 for r in rows),
               "%.2f s" % max(times) if times else "-",
               sum(r[2] for r in rows), sorted(set(r[3] for r in rows)), sum(r[5] for r in rows)))
    shutil.rmtree(work, ignore_errors=True)


def nodisplay(build, rounds):
    ways = os.environ.get("QUIT_WAYS", "DISPLAY no server,WAYLAND_DISPLAY no compositor,X server killed at the start").split(",")
    work = tempfile.mkdtemp(prefix="quit_nodisplay_")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    number = 600
    for way in ways:
        rows = []
        for r in range(rounds):
            number += 1
            documents = os.path.join(work, "docs-%d" % number)  # not made: the game must not need it
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "BRONDIX_HEADLESS")}
            env.update(BRONDIX_DOCUMENTS=documents, ALSOFT_DRIVERS="null", BRONDIX_RESOURCES=build + "/Resources")
            x = wm = None
            if way == "DISPLAY no server":
                env["DISPLAY"] = ":199"
            elif way == "WAYLAND_DISPLAY no compositor":
                env.update(WAYLAND_DISPLAY="brondix-none", XDG_RUNTIME_DIR=runtime)
            else:
                x, wm, xenv = desktop(number)
                env["DISPLAY"] = xenv["DISPLAY"]
            began = time.time()
            game = subprocess.Popen([build + "/brondix"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if x is not None:
                time.sleep(0.02)
                x.kill()
            try:
                out, _ = game.communicate(timeout=30)
                took = time.time() - began
            except subprocess.TimeoutExpired:
                game.send_signal(signal.SIGTERM)
                out, _ = game.communicate()
                took = None
            lines = out.decode(errors="replace").splitlines()
            left = sorted(os.listdir(documents)) if os.path.isdir(documents) else None
            rows.append((took, game.returncode, lines, left))
            if x is not None:
                end_desktop(number, x, wm)
        times = [t for t, *_ in rows if t is not None]
        print("%s, %d rounds: ended within 5 s %d (slowest %s); statuses %s; lines %s; the documents folder %s" %
              (way, len(rows), sum(t is not None and t <= 5 for t, *_ in rows), "%.2f s" % max(times) if times else "-",
               sorted(describe_status(s) for _, s, _, _ in rows), sorted(set(len(l) for _, _, l, _ in rows)),
               sorted(set("not made" if left is None else ",".join(left) or "empty" for *_, left in rows))))
        for took, status, lines, left in rows[:1]:
            print("    first round's output: %s" % " | ".join(lines[:3]))
    shutil.rmtree(work, ignore_errors=True)


def stopped(build, rounds):
    ways = os.environ.get("QUIT_WAYS", "during a quit,at a start").split(",")
    work = tempfile.mkdtemp(prefix="quit_stopped_")
    for way, r, number, x, env, documents, log, game_env in desktop_rounds(
            build, work, 700, [(w, r) for w in ways for r in range(rounds)],
            lambda way, r: print("%s, round %d: no window manager came up" % (way, r))):
        # A session before, so that the store is there to keep.
        subprocess.run([build + "/brondix"], env=dict(game_env, BRONDIX_HEADLESS="1", BRONDIX_FRAMES="30"),
                       capture_output=True)
        if way == "at a start":
            x.send_signal(signal.SIGSTOP)
        with open(log, "w") as out:
            game = subprocess.Popen([build + "/brondix"], env=game_env, stdout=out, stderr=subprocess.STDOUT)
        if way == "during a quit":
            wait_for(lambda: logged(log, "runs until it is closed"), 30)
            time.sleep(3)
            x.send_signal(signal.SIGSTOP)
            time.sleep(0.5)
        else:
            time.sleep(2)
        acted = time.time()
        second_signal = signal.SIGINT if r % 2 else signal.SIGTERM
        game.send_signal(signal.SIGTERM)
        said = wait_for(lambda: game.poll() is not None or logged(log, "the display does not answer"), 10)
        said = said and logged(log, "the display does not answer")
        if game.poll() is not None:
            ended = "ended at the first signal (%.3f s after it)" % (time.time() - acted)
        else:
            game.send_signal(second_signal)
            took = ended_within(game, 10)
            ended = ("ended %.3f s after the second signal (%s)" % (took, second_signal.name) if took is not None
                     else "NOT ended within 10 s of the second signal (%s)" % second_signal.name)
        x.send_signal(signal.SIGCONT)
        print("%s, round %d: the display line said %s; %s, %s; crash marker left %s; the store %s" %
              (way, r, said, ended, describe_status(game.returncode),
               os.path.exists(os.path.join(documents, "running.dat")), store_state(documents, acted)))
    shutil.rmtree(work, ignore_errors=True)


def ignored(build, rounds):
    ways = os.environ.get("QUIT_WAYS", "nohup: terminal closed,script's background job: Ctrl-C").split(",")
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER: a game whose shell ended is reaped here
    work = tempfile.mkdtemp(prefix="quit_ignored_")
    for way, r, number, x, env, documents, log, game_env in desktop_rounds(
            build, work, 800, [(w, r) for w in ways for r in range(rounds)],
            lambda way, r: print("%s, round %d: no window manager came up" % (way, r))):
        script, pid_file = game_script(work, number, build, game_env)
        terminal = Terminal()
        time.sleep(0.3)
        if way.startswith("nohup"):
            command = "nohup sh %s >%s 2>&1" % (shlex.quote(script), shlex.quote(log))
        else:
            command = "sh -c %s" % shlex.quote("sh %s >%s 2>&1 & wait" % (shlex.quote(script), shlex.quote(log)))
        terminal.write((command + "\n").encode())
        launched = wait_for(lambda: logged(log, "runs until it is closed"), 30)
        pid = scripted_pid(pid_file)
        time.sleep(2)
        if way.startswith("nohup"):
            terminal.close()
        else:
            terminal.write(b"\x03")
        time.sleep(2)
        alive = pid is not None and leader_state(pid) not in (None, "Z")
        acted = time.time()
        status = None
        if alive:
            os.kill(pid, signal.SIGTERM)
            raw = reap(pid, 30)
            status = os.waitstatus_to_exitcode(raw) if raw is not None else None
        if not way.startswith("nohup"):
            terminal.close()
        reap(terminal.pid, 5)
        kill_left(pid)
        print("%s, round %d: launched %s; still running 2 s after %s: %s; then SIGTERM: %s, crash marker left %s, "
              "the store %s" % (way, r, launched, "the terminal's close" if way.startswith("nohup") else "Ctrl-C",
                                alive, describe_status(status) if alive else "-",
                                os.path.exists(os.path.join(documents, "running.dat")),
                                store_state(documents, acted)))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    modes = {"window": window, "signals": signals, "opener": opener, "lookup": lookup, "lookup-inside": lookup_inside,
             "frozen": frozen, "frozen-launch": frozen_launch, "launch": launch, "nodisplay": nodisplay,
             "stopped": stopped, "ignored": ignored}
    if len(sys.argv) == 4 and sys.argv[1] in modes:
        modes[sys.argv[1]](sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
