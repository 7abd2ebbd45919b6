#!/usr/bin/env python3
"""The Release game's saves when its documents folder goes or fails, measured from outside
(docs/PERFORMANCE.md, "The documents folder"). Run as root (a tmpfs mount); `sync` needs Xvfb,
openbox, xdotool and wmctrl, and a C compiler for the shim.

  store_folders.py removed BUILD ROUNDS
      Headless, real time. A first run (300 frames) saves the start count 1. The second run: its
      documents folder removed 2 s after the launch (rm -rf, as another program would), SIGTERM at
      4 s; the quit's save is the next save. Per round: the start count in gamedata.plist after it
      (2: saved), and the control (the folder left in place).
  store_folders.py noinode BUILD ROUNDS
      Headless, real time. The documents folder below a tmpfs whose inodes are all taken at the
      launch (nr_inodes); 3 s later the files holding them are removed, and SIGTERM at 5 s. Per round:
      whether the launch said why the folder was not made, and the start count the quit saved.
  store_folders.py sync BUILD ROUNDS
      In a window on Xvfb under openbox, with an LD_PRELOAD shim (folder_sync_shim.c) failing the
      folder's fsync after the first rename onto gamedata.plist with EIO. 3 s after the launch the
      window is minimized (the application resigns: a save), then restored, the box answered, and
      the window closed (the quit's save). Per round: what the box said, and whether the quit's
      save landed (gamedata.plist written after the close, the start count 2 after a first run).
  store_folders.py texts BUILD
      Headless, 200 frames, a documents folder of its own per case: a link to /dev/null, a link to a
      folder and a FIFO at "gamedata.plist"; the documents folder a plain file; a documents folder of
      4,073 bytes. Per case: the boxes the run gave.
  store_folders.py lock BUILD ROUNDS
      Headless, real time. A first game runs; 2 s after its launch the documents folder (rm -rf), or
      its ".brondix-lock" alone, is removed as another program would; 1 s later a second game is
      started on the folder (BRONDIX_FRAMES=30), and SIGTERM ends the first at 5 s. Per round and way:
      the second game's status (1: refused), and whether the first's quit saved (gamedata.plist
      written after the signal).
  store_folders.py refused BUILD ROUNDS
      Headless, real time: a quit's save no retry mends. The store removed, or rewritten by another
      program, 2 s after the launch, or a documents folder of 4,070 bytes (its store's temporary has
      no name the system takes); SIGTERM at 4 s. Per round and way: the quit's line, and whether the
      note for the next start ("unsaved.dat") was left and the next start told the player.
  The sync mode's desktops take display numbers from STORE_FOLDERS_DISPLAY on (default 170).
"""
import os, plistlib, shutil, signal, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))


def wait_for(test, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return True
        time.sleep(0.05)
    return False


def start_count(documents):
    try:
        with open(os.path.join(documents, "gamedata.plist"), "rb") as f:
            return plistlib.load(f).get("StatisticsGameStartCount")
    except (OSError, plistlib.InvalidFileException, ValueError):
        return None


def game_env(build, documents, **more):
    env = dict(os.environ, BRONDIX_RESOURCES=build + "/Resources", BRONDIX_DOCUMENTS=documents,
               ALSOFT_DRIVERS="null", BRONDIX_UNSEEN_FRAMES="skip")
    env.update(more)
    return env


def long_path(base, length):
    """A path `length` bytes long below `base`: folders of at most 200 bytes, none of one."""
    path, left = base, length - len(base)
    while left > 0:
        part = min(200, left - 1)
        if left - (part + 1) == 1:
            part -= 1
        path += "/" + "d" * part
        left -= part + 1
    return path


def first_run(build, documents):
    subprocess.run([build + "/brondix"], env=game_env(build, documents, BRONDIX_HEADLESS="1", BRONDIX_FRAMES="300"),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return start_count(documents)


def headless(build, documents, log, at, signal_at):
    """The game headless in real time; `at` (seconds, action) run while it plays; SIGTERM at `signal_at`."""
    with open(log, "w") as out:
        game = subprocess.Popen([build + "/brondix"], env=game_env(build, documents, BRONDIX_HEADLESS="1"),
                                stdout=out, stderr=subprocess.STDOUT)
    began = time.time()
    for when, action in at:
        time.sleep(max(0, began + when - time.time()))
        action()
    time.sleep(max(0, began + signal_at - time.time()))
    game.send_signal(signal.SIGTERM)
    game.wait(timeout=60)
    with open(log, errors="replace") as f:
        return game.returncode, f.read()


def boxes(text):
    return [line[line.index("UIAlertView:"):] for line in text.splitlines() if "UIAlertView:" in line]


def removed(build, rounds):
    work = tempfile.mkdtemp(prefix="store_removed_")
    for r in range(rounds):
        for control in (False, True):
            documents = os.path.join(work, "docs-%d-%d" % (r, control), "Documents")
            before = first_run(build, documents)
            at = [] if control else [(2, lambda: shutil.rmtree(documents))]
            status, text = headless(build, documents, os.path.join(work, "log-%d-%d" % (r, control)), at, 4)
            print("%s round %d: count %s -> %s, exit %d, failed writes %d, boxes %s" %
                  ("control" if control else "removed", r, before, start_count(documents), status,
                   text.count("Unable to write"), boxes(text)))
    shutil.rmtree(work, ignore_errors=True)


def noinode(build, rounds):
    work = tempfile.mkdtemp(prefix="store_noinode_")
    for r in range(rounds):
        mount = os.path.join(work, "mnt-%d" % r)
        os.makedirs(mount)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,nr_inodes=16", "tmpfs", mount], check=True)
        try:
            fillers = []
            while True:  # every inode taken
                path = os.path.join(mount, "filler-%d" % len(fillers))
                try:
                    open(path, "w").close()
                except OSError:
                    break
                fillers.append(path)
            documents = os.path.join(mount, "brondix", "Documents")

            def free():
                for path in fillers:
                    os.remove(path)
            status, text = headless(build, documents, os.path.join(work, "log-%d" % r), [(3, free)], 5)
            said = [line for line in text.splitlines() if "documents folder" in line]
            print("round %d: launch said %s; exit %d; start count saved at the quit %s; failed writes %d; boxes %s" %
                  (r, said, status, start_count(documents), text.count("Unable to write"), boxes(text)))
        finally:
            subprocess.run(["umount", mount])
    shutil.rmtree(work, ignore_errors=True)


def desktop(number):
    env = dict(os.environ, DISPLAY=":%d" % number)
    x = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0, 30)
    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: b"window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                    capture_output=True).stdout, 30)
    return x, wm, env


def windows_named(env, name):
    """The ids of the managed windows titled `name` (a message box carries only the window manager's title)."""
    listed = subprocess.run(["wmctrl", "-l"], env=env, capture_output=True, text=True).stdout.splitlines()
    return [str(int(line.split()[0], 16)) for line in listed if line.split(None, 3)[3:] == [name]]


def sync(build, rounds):
    work = tempfile.mkdtemp(prefix="store_sync_")
    shim = os.path.join(work, "folder_sync_shim.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, os.path.join(HERE, "folder_sync_shim.c"), "-ldl"],
                   check=True)
    for r in range(rounds):
        documents = os.path.join(work, "docs-%d" % r, "Documents")
        before = first_run(build, documents)
        x, wm, env = desktop(int(os.environ.get("STORE_FOLDERS_DISPLAY", "170")) + r)
        log = os.path.join(work, "log-%d" % r)
        try:
            with open(log, "w") as out:
                game = subprocess.Popen([build + "/brondix"],
                                        env=game_env(build, documents, DISPLAY=env["DISPLAY"], LD_PRELOAD=shim,
                                                     SHIM_NAME="gamedata.plist"),
                                        stdout=out, stderr=subprocess.STDOUT)
            wait_for(lambda: windows_named(env, "Brondix"), 30)
            time.sleep(3)
            ids = windows_named(env, "Brondix")
            subprocess.run(["xdotool", "windowminimize", "--sync", ids[0]], env=env)
            answered = wait_for(lambda: windows_named(env, "Progress not saved"), 10)
            subprocess.run(["wmctrl", "-a", "Brondix"], env=env)
            for box in windows_named(env, "Progress not saved"):
                subprocess.run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], env=env)
            time.sleep(1)
            closed = time.time()
            subprocess.run(["wmctrl", "-c", "Brondix"], env=env)
            game.wait(timeout=60)
            store = os.path.join(documents, "gamedata.plist")
            landed = os.path.exists(store) and os.path.getmtime(store) >= closed - 0.01
            with open(log, errors="replace") as f:
                text = f.read()
            print("round %d: box shown %s, said %s; shim %s; quit's save landed %s, count %s -> %s, exit %d" %
                  (r, answered, boxes(text), [l for l in text.splitlines() if l.startswith("shim:")], landed, before,
                   start_count(documents), game.returncode))
        finally:
            for p in (wm, x):
                p.kill()
                p.wait()
    shutil.rmtree(work, ignore_errors=True)


def texts(build, _rounds=1):
    work = tempfile.mkdtemp(prefix="store_texts_")

    def in_folder(make):
        def set_up(base):
            documents = os.path.join(base, "Documents")
            os.makedirs(documents)
            make(base, os.path.join(documents, "gamedata.plist"))
            return documents
        return set_up

    def a_file(base):
        open(os.path.join(base, "Documents"), "w").write("the player's notes")
        return os.path.join(base, "Documents")

    def too_long(base):
        path = long_path(base, 4073)
        os.makedirs(path)
        return path

    cases = [("a link to /dev/null", in_folder(lambda base, store: os.symlink("/dev/null", store))),
             ("a link to a folder", in_folder(lambda base, store: (os.makedirs(base + "/elsewhere"),
                                                                   os.symlink(base + "/elsewhere", store)))),
             ("a FIFO", in_folder(lambda base, store: os.mkfifo(store))),
             ("the documents folder a file", a_file),
             ("a documents folder of 4,073 bytes", too_long)]
    for n, (what, set_up) in enumerate(cases):
        base = os.path.join(work, "case%d" % n)
        os.makedirs(base)
        documents = set_up(base)
        run = subprocess.run([build + "/brondix"],
                             env=game_env(build, documents, BRONDIX_HEADLESS="1", BRONDIX_FRAMES="200"),
                             capture_output=True, text=True, errors="replace")
        print("%s: %s" % (what, boxes(run.stdout + run.stderr)))
    shutil.rmtree(work, ignore_errors=True)


def lock(build, rounds):
    work = tempfile.mkdtemp(prefix="store_lock_")
    for r in range(rounds):
        for way in ("folder", "lock file"):
            documents = os.path.join(work, "docs-%d-%s" % (r, way.replace(" ", "-")), "Documents")
            before = first_run(build, documents)
            second = {}

            def remove():
                if way == "folder":
                    shutil.rmtree(documents)
                else:
                    os.remove(os.path.join(documents, ".brondix-lock"))

            def start_second():
                run = subprocess.run([build + "/brondix"],
                                     env=game_env(build, documents, BRONDIX_HEADLESS="1", BRONDIX_FRAMES="30"),
                                     capture_output=True, text=True, errors="replace", timeout=120)
                second["status"], second["said"] = run.returncode, (run.stdout + run.stderr).strip().splitlines()
                second["signalled"] = time.time()

            status, text = headless(build, documents, os.path.join(work, "log-%d-%s" % (r, way)),
                                    [(2, remove), (3, start_second)], 5)
            store = os.path.join(documents, "gamedata.plist")
            saved = os.path.exists(store) and os.path.getmtime(store) >= second["signalled"]
            print("%s removed, round %d: second game's status %d (%d lines: %s); first's quit saved %s, count %s -> %s, "
                  "exit %d; lines: taken again %d, not saving %d, quit without saving %d" %
                  (way, r, second["status"], len(second["said"]), second["said"][:1], saved, before,
                   start_count(documents), status, text.count("is taken again"), text.count("not saving"),
                   text.count("quit without saving")))
    shutil.rmtree(work, ignore_errors=True)


def refused(build, rounds):
    work = tempfile.mkdtemp(prefix="store_refused_")

    for r in range(rounds):
        for way in ("store removed", "store changed", "path too long"):
            base = os.path.join(work, "case-%d-%s" % (r, way.replace(" ", "-")))
            documents = long_path(base, 4070) if way == "path too long" else os.path.join(base, "Documents")
            first_run(build, documents)
            store = os.path.join(documents, "gamedata.plist")
            at = []
            if way == "store removed":
                at = [(2, lambda: os.remove(store))]
            elif way == "store changed":
                at = [(2, lambda: plistlib.dump({"another": "program"}, open(store, "wb")))]
            status, text = headless(build, documents, os.path.join(work, "log-%d-%s" % (r, way)), at, 4)
            # The line's end: what it says of the next start (its middle names the path and the reason).
            lines = ["quit without saving ...%s" % l[l.rindex(")"):] for l in text.splitlines()
                     if "quit without saving" in l]
            note = os.path.exists(os.path.join(documents, "unsaved.dat"))
            nxt = subprocess.run([build + "/brondix"],
                                 env=game_env(build, documents, BRONDIX_HEADLESS="1", BRONDIX_FRAMES="30"),
                                 capture_output=True, text=True, errors="replace")
            print("%s, round %d: exit %d; quit's line %s; note left %s; the next start told %s" %
                  (way, r, status, lines, note, "progress of your last session could not be saved" in nxt.stdout + nxt.stderr))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    mode, build = sys.argv[1], os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    {"removed": removed, "noinode": noinode, "sync": sync, "texts": texts, "lock": lock,
     "refused": refused}[mode](build, rounds)
