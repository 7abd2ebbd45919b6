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
  quit_ways.py lookup BUILD ROUNDS
      Headless, in a network and mount namespace of its own whose name server (127.0.0.1:53) takes
      every question and never answers, the configuration named by a host name: SIGTERM 2 s after
      the launch, while the lookup runs. Per round, the time from the signal to the process's end.
  quit_ways.py frozen BUILD ROUNDS
      Headless, the documents folder (a session's store in it) on a loop-mounted ext4 file system
      that is frozen (fsfreeze) 2 s after the launch: SIGTERM, and once the game says it waits for the disk (or after 10 s) a
      second SIGTERM. Per round, the time from the second signal to the end of the process's main
      thread (a thread in the kernel's wait for a frozen file system ends at the thaw, not even
      SIGKILL ends it sooner), the threads left, how the process ended, and whether the store is whole
      after the thaw.
"""
import functools, http.server, os, plistlib, shutil, signal, socket, struct, subprocess, sys, tempfile, threading
import time, zlib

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


def desktop(number):
    """Xvfb on :number with openbox managing it; answers both processes (the manager None when it did not
    come up) and the environment to reach them."""
    env = dict(os.environ, DISPLAY=":%d" % number)
    x = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0, 30)
    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # A window mapped before the manager runs may wait for ever in SDL for its first map.
    managed = wait_for(lambda: b"window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                             capture_output=True).stdout, 30)
    if not managed or wm.poll() is not None:
        wm.kill()
        wm.wait()
        wm = None
    return x, wm, env


def window(build, rounds):
    ways = os.environ.get("QUIT_WAYS", "close,alt+F4,SIGINT,SIGTERM,SIGHUP,X server killed").split(",")
    results = {w: [] for w in ways}
    work = tempfile.mkdtemp(prefix="quit_window_")
    number = 140
    for r in range(rounds):
        trickle = r % 2 == 0
        served = os.path.join(work, "served-%d" % r)
        os.makedirs(served)
        server = serve(served, trickle)
        configuration(served, "http://127.0.0.1:%d/" % server.server_address[1])
        for way in ways:
            number += 1
            x, wm, env = desktop(number)
            if wm is None:
                results[way].append(None)
                x.kill()
                x.wait()
                continue
            documents = os.path.join(work, "docs-%d-%d" % (r, number))
            os.makedirs(documents)
            log = os.path.join(documents, "log.txt")
            game_env = dict(env, BRONDIX_DOCUMENTS=documents, ALSOFT_DRIVERS="null",
                            BRONDIX_RESOURCES=build + "/Resources",
                            BRONDIX_APPCONFIG_URL="http://127.0.0.1:%d/" % server.server_address[1])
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
            for p in (wm, x):
                p.kill()
                p.wait()
            # A server killed leaves its lock and socket behind; only ours are removed.
            try:
                ours = int(open("/tmp/.X%d-lock" % number).read().strip()) == x.pid
            except (OSError, ValueError):
                ours = False
            if ours:
                for left in ("/tmp/.X%d-lock" % number, "/tmp/.X11-unix/X%d" % number):
                    if os.path.exists(left):
                        os.remove(left)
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


def frozen(build, rounds):
    work = tempfile.mkdtemp(prefix="quit_frozen_")
    image, mount = os.path.join(work, "fs.img"), os.path.join(work, "mnt")
    os.makedirs(mount)
    subprocess.run(["truncate", "-s", "64M", image], check=True)
    subprocess.run(["mkfs.ext4", "-q", image], check=True)
    subprocess.run(["mount", "-o", "loop", image, mount], check=True)
    try:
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
            try:
                game.send_signal(signal.SIGTERM)
                said = wait_for(lambda: logged(log, "waits for the disk"), 10)
                second = time.time()
                game.send_signal(signal.SIGTERM)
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
            print("round %d: the wait for the disk said: %s; %s after the second SIGTERM (threads left: "
                  "%s); %s at the thaw; the store %s" %
                  (r, said, "main thread ended %.3f s" % took if ended else "NOT ended within 30 s",
                   ", ".join(left) or "none",
                   "ended by signal %d" % -game.returncode if game.returncode < 0 else "status %d" % game.returncode,
                   whole))
    finally:
        subprocess.run(["umount", mount])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    modes = {"window": window, "lookup": lookup, "lookup-inside": lookup_inside, "frozen": frozen}
    if len(sys.argv) == 4 and sys.argv[1] in modes:
        modes[sys.argv[1]](sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
