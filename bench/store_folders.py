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
      window is minimized (the application resigns: a save), then restored, the box (drawn in the
      game's scene, its line in the log) answered by Return, and the window closed (the quit's save).
      Per round: what the box said, and whether the quit's save landed (gamedata.plist written after
      the close; the start count counts the restore too).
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
  store_folders.py steps BUILD
      Headless, 200 frames, on a copy of a folder two starts left, with an LD_PRELOAD shim
      (save_steps_shim.c) on the saves' calls in the documents folder (create, write, chmod, fsync,
      close, rename, renameat2's no-replace, the folder's open and sync): SIGKILL before each call of
      a step (its first, second... call, as long as a run makes it), then a next start; and the
      step's first call failing with EIO, ENOSPC, EDQUOT, or EINTR once. Per step: the stores whole
      after the kill and read by the next start, the start count going on; per failure: the line
      with the system's reason (none for EINTR), the stores whole.
  store_folders.py fallback BUILD ROUNDS
      The same shim: renameat2's no-replace refused (EINVAL, ENOSYS) on every call, hard links kept
      or refused (EPERM), a fresh folder's first start and a second: the stores made, read and saved
      again, no failure said; then SIGKILL before each call of the fallback, and the next start.
  store_folders.py damaged BUILD
      Headless, 1,200 frames drawn, each kind of damage in place of gamedata.plist (bytes cut,
      wrong, too deep, too big, other formats, a folder, a FIFO, links), made 1.5 s before: the box,
      whether what it says is true (the bytes kept where it says), and the game's store saved afresh.
  store_folders.py quitsave BUILD ROUNDS
      The quit's save held 1.5 s at its store's fsync (the shim), headless (SIGTERM at 3 s) and in a
      window (closed at 3 s); meanwhile the store is removed, rewritten by another program, or its
      folder removed. Per way: in a window, whether the quit's box held and how soon Return ended it;
      the quit's line, the note for the next start, and whether the next start told the player.
  The sync and quitsave modes' desktops take display numbers from STORE_FOLDERS_DISPLAY on (default
  170).
"""
import errno, os, plistlib, shutil, signal, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quit_ways import desktop  # noqa: E402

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


def end_desktop(x, wm):
    """Ends the manager and the server; terminated, the server removes its lock and socket (a killed
    one leaves them, and its display may be refused to the next server)."""
    for p in (wm, x):
        if p is not None:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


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
        if wm is None:
            print("round %d: no window manager came up" % r)
            end_desktop(x, wm)
            continue
        try:
            with open(log, "w") as out:
                game = subprocess.Popen([build + "/brondix"],
                                        env=game_env(build, documents, DISPLAY=env["DISPLAY"], LD_PRELOAD=shim,
                                                     SHIM_NAME="gamedata.plist"),
                                        stdout=out, stderr=subprocess.STDOUT)
            if not wait_for(lambda: windows_named(env, "Brondix"), 30):
                print("round %d: no window within 30 s" % r)
                game.kill()
                game.wait()
                continue
            time.sleep(3)
            wid = windows_named(env, "Brondix")[0]
            subprocess.run(["xdotool", "windowminimize", "--sync", wid], env=env)
            # The box is drawn in the game's own scene, and its line says it came; restored, Return answers it.
            answered = wait_for(lambda: 'UIAlertView: "Progress not saved"' in open(log, errors="replace").read(), 10)
            subprocess.run(["wmctrl", "-a", "Brondix"], env=env)
            time.sleep(0.5)
            subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "Return"], env=env)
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
            end_desktop(x, wm)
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


STEPS = ("create", "write", "chmod", "fsync", "close", "rename", "noreplace", "open folder", "folder sync")


def shim_built(work):
    shim = os.path.join(work, "save_steps_shim.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, os.path.join(HERE, "save_steps_shim.c"), "-ldl"],
                   check=True)
    return shim


def shimmed(build, documents, shim, frames, **rule):
    """A headless start of `frames` frames with the shim's rule: its status and its lines."""
    run = subprocess.run([build + "/brondix"],
                         env=game_env(build, documents, BRONDIX_HEADLESS="1", BRONDIX_FRAMES=str(frames),
                                      LD_PRELOAD=shim, SHIM_FOLDER=documents, **rule),
                         capture_output=True, text=True, errors="replace", timeout=120)
    return run.returncode, run.stdout + run.stderr


def plists(documents):
    """The property lists in the folder, by name: their bytes, or None where one does not read whole."""
    found = {}
    for name in sorted(os.listdir(documents)) if os.path.isdir(documents) else []:
        path = os.path.join(documents, name)
        if name.endswith(".plist") and os.path.isfile(path):
            data = open(path, "rb").read()
            try:
                plistlib.loads(data)
                found[name] = data
            except Exception:
                found[name] = None
    return found


def steps(build, rounds):
    """Kills before every call of a save, each call failing (see the head)."""
    work = tempfile.mkdtemp(prefix="store_steps_")
    shim = shim_built(work)
    template = os.path.join(work, "template", "Documents")
    first_run(build, template)
    first_run(build, template)
    run = [0]

    def fresh():
        run[0] += 1
        documents = os.path.join(work, "run-%d" % run[0], "Documents")
        shutil.copytree(template, documents)
        return documents

    for step in STEPS:
        rows = []
        for nth in range(1, 9):
            documents = fresh()
            before = plists(documents)
            count = start_count(documents)
            status, text = shimmed(build, documents, shim, 200, SHIM_STEP=step, SHIM_NTH=str(nth), SHIM_DO="kill")
            if "shim: killed" not in text:
                break
            after = plists(documents)
            whole = all(after.get(name) is not None for name in before)
            nxt_status, nxt = shimmed(build, documents, shim, 30)
            rows.append((status == -9, whole, nxt_status == 0 and "Progress not loaded" not in nxt,
                         (start_count(documents) or 0) - (count or 0)))
        print("kill before %-12s %d kills (by SIGKILL %d): every store whole after %d; the next start reads them %d; "
              "start counts after it +%s" % (step, len(rows), sum(r[0] for r in rows), sum(r[1] for r in rows),
                                              sum(r[2] for r in rows), sorted(set(r[3] for r in rows))))
    for step in STEPS:
        for name in ("EIO", "ENOSPC", "EDQUOT", "EINTR"):
            number = getattr(errno, name)
            documents = fresh()
            before = plists(documents)
            status, text = shimmed(build, documents, shim, 200, SHIM_STEP=step, SHIM_DO=str(number))
            hit = "shim: %s 1 failed" % step in text
            told = [l for l in text.splitlines() if "could not write" in l and os.strerror(number) in l]
            whole = all(plists(documents).get(n) is not None for n in before)
            unsaid = not any("could not write" in l or "Unable to" in l for l in text.splitlines())
            print("%-12s %-6s: hit %s; exit %d; %s; every store whole %s" %
                  (step, name, hit, status,
                   ("no failure said, saved %s" % unsaid) if number == errno.EINTR else
                   "told with the reason %d (%s)" % (len(told), told[0].split("(", 1)[-1].rstrip(")") if told else "-"),
                   whole))
    shutil.rmtree(work, ignore_errors=True)


def fallback(build, rounds):
    """A file system without renameat2's no-replace (see the head)."""
    work = tempfile.mkdtemp(prefix="store_fallback_")
    shim = shim_built(work)
    n = 0
    for r in range(rounds):
        for name, number in (("EINVAL", errno.EINVAL), ("ENOSYS", errno.ENOSYS)):
            for links in (True, False):
                n += 1
                documents = os.path.join(work, "run-%d" % n, "Documents")
                rule = dict(SHIM_ALWAYS="noreplace", SHIM_ALWAYS_ERRNO=str(number))
                if not links:
                    rule.update(SHIM_STEP="link", SHIM_DO=str(errno.EPERM), SHIM_TIMES="1000")
                status, text = shimmed(build, documents, shim, 200, **rule)
                made = plists(documents)
                again_status, again = shimmed(build, documents, shim, 200, **rule)
                print("round %d, renameat2 %s, hard links %s: exit %d, %d; stores made %s, read and saved again %s; "
                      "failures said %d" %
                      (r, name, "kept" if links else "refused", status, again_status,
                       sorted(k for k, v in made.items() if v is not None), start_count(documents) == 2,
                       sum("could not write" in l for l in (text + again).splitlines())))
    for step in ("create", "write", "fsync", "close", "link", "folder sync"):
        kills = whole = 0
        for nth in range(1, 4):
            n += 1
            documents = os.path.join(work, "run-%d" % n, "Documents")
            status, text = shimmed(build, documents, shim, 200, SHIM_ALWAYS="noreplace",
                                   SHIM_ALWAYS_ERRNO=str(errno.EINVAL), SHIM_STEP=step, SHIM_NTH=str(nth),
                                   SHIM_DO="kill")
            if "shim: killed" not in text:
                break
            kills += 1
            nxt_status, nxt = shimmed(build, documents, shim, 30, SHIM_ALWAYS="noreplace",
                                      SHIM_ALWAYS_ERRNO=str(errno.EINVAL))
            whole += nxt_status == 0 and all(v is not None for v in plists(documents).values())
        print("fallback, kill before %-12s %d kills: the next start whole %d" % (step, kills, whole))
    shutil.rmtree(work, ignore_errors=True)


def damaged(build, _rounds=1):
    """Damaged stores at the start (see the head)."""
    work = tempfile.mkdtemp(prefix="store_damaged_")
    xml = b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" ' \
          b'"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n'
    good = plistlib.dumps({"StatisticsGameStartCount": 4, "name": "player"})
    binary = plistlib.dumps({"StatisticsGameStartCount": 4}, fmt=plistlib.FMT_BINARY)
    kinds = {
        "empty": b"", "one byte": b"<", "NUL bytes": b"\0" * 4096, "random bytes": os.urandom(1024),
        "cut in half": good[:len(good) // 2], "cut before its end tag": good[:-9],
        "a tag never closed": xml + b"<dict><key>a</key><string>b</dict></plist>\n",
        "an array at the root": xml + b"<array><integer>1</integer></array></plist>\n",
        "a string at the root": xml + b"<string>x</string></plist>\n",
        "two roots": xml + b"<dict/><dict/></plist>\n",
        "a key without a value": xml + b"<dict><key>a</key></dict></plist>\n",
        "an unknown tag": xml + b"<dict><key>a</key><blob>1</blob></dict></plist>\n",
        "an integer that is no number": xml + b"<dict><key>a</key><integer>one</integer></dict></plist>\n",
        "a date that is no date": xml + b"<dict><key>a</key><date>yesterday</date></dict></plist>\n",
        "data that is no base64": xml + b"<dict><key>a</key><data>!!!</data></dict></plist>\n",
        "deep nesting": xml + b"<array>" * 100000 + b"</array>" * 100000 + b"</plist>\n",
        "an entity bomb": b'<?xml version="1.0"?><!DOCTYPE p [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;'
                          b'&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><plist><dict><key>k</key>'
                          b'<string>&c;&c;&c;</string></dict></plist>',
        "an outside entity": b'<?xml version="1.0"?><!DOCTYPE p [<!ENTITY e SYSTEM "file:///etc/passwd">]><plist><dict>'
                             b'<key>k</key><string>&e;</string></dict></plist>',
        "UTF-16 text": good.decode().encode("utf-16"), "bad UTF-8": good.replace(b"player", b"pl\xff\xfeyer"),
        "binary header only": b"bplist00", "binary cut": binary[:-12],
        "binary offsets lying": binary[:-32] + b"\xff" * 32,
        "a text file": b"my notes\n", "a picture": b"\x89PNG\r\n\x1a\n" + b"\0" * 64,
        "over the size limit": xml + b"<dict><key>a</key><string>" + b"x" * (64 << 20) + b"</string></dict></plist>\n",
    }
    specials = {
        "a folder": lambda p: os.makedirs(p), "a FIFO": lambda p: os.mkfifo(p),
        "a link to nothing": lambda p: os.symlink(os.path.join(os.path.dirname(p), "gone"), p),
        "a link to /dev/null": lambda p: os.symlink("/dev/null", p),
        "a link to a folder": lambda p: (os.makedirs(p + "-elsewhere"), os.symlink(p + "-elsewhere", p)),
        "a link to a damaged file": lambda p: (open(p + "-target", "wb").write(b"\0" * 10),
                                               os.symlink(p + "-target", p)),
    }
    cases = []
    for n, kind in enumerate(list(kinds) + list(specials)):
        documents = os.path.join(work, "case-%d" % n, "Documents")
        os.makedirs(documents)
        store = os.path.join(documents, "gamedata.plist")
        if kind in kinds:
            open(store, "wb").write(kinds[kind])
        else:
            specials[kind](store)
        cases.append((kind, documents, store))
    time.sleep(1.5)  # bytes changed within the last second may be another program's write under way
    for kind, documents, store in cases:
        bytes_before = open(os.path.realpath(store), "rb").read() if os.path.isfile(os.path.realpath(store)) else None
        began = time.time()
        run = subprocess.run([build + "/brondix"],
                             env=game_env(build, documents, BRONDIX_HEADLESS="1", BRONDIX_FRAMES="1200",
                                          BRONDIX_UNSEEN_FRAMES=""),
                             capture_output=True, text=True, errors="replace", timeout=120)
        took = time.time() - began
        said = boxes(run.stdout + run.stderr)
        kept_as = [m.split(" is kept as ", 1)[1].rsplit(".", 1)[0] if " is kept as " in m else None for m in said]
        true = True
        for place in [k for k in kept_as if k]:
            true &= os.path.lexists(place) and (bytes_before is None or not os.path.isfile(place) or
                                                open(place, "rb").read() == bytes_before)
        for m in said:
            if "kept as it was" in m or "left as it was" in m:
                true &= bytes_before is None or open(os.path.realpath(store), "rb").read() == bytes_before
        try:
            fresh = "StatisticsGameStartCount" in plistlib.load(open(store, "rb"))
        except Exception:
            fresh = False
        print("%-32s exit %d in %.1f s; boxes %d%s; true %s; a store saved afresh %s" %
              (kind, run.returncode, took, len(said), " (%s)" % said[0][:110] if said else "", true, fresh))
        if not said:
            print("    its lines: %s" % [l[:200] for l in (run.stdout + run.stderr).splitlines()
                                          if "GameEngineStorage" in l or "platform:" in l])
    shutil.rmtree(work, ignore_errors=True)


def quitsave(build, rounds):
    """Another program at the store while the quit's save writes it (see the head)."""
    work = tempfile.mkdtemp(prefix="store_quitsave_")
    shim = shim_built(work)
    ways = {"store removed": lambda d: os.remove(os.path.join(d, "gamedata.plist")),
            "store changed": lambda d: plistlib.dump({"another": "program"},
                                                     open(os.path.join(d, "gamedata.plist"), "wb")),
            "folder removed": lambda d: shutil.rmtree(d)}
    n = 0
    for r in range(rounds):
        for windowed in (False, True):
            for way, act in ways.items():
                n += 1
                documents = os.path.join(work, "run-%d" % n, "Documents")
                first_run(build, documents)
                log = os.path.join(work, "log-%d" % n)
                x = wm = None
                more = dict(LD_PRELOAD=shim, SHIM_FOLDER=documents, SHIM_MATCH="gamedata.plist", SHIM_STEP="fsync",
                            SHIM_DO="pause:1500")
                if windowed:
                    x, wm, env = desktop(int(os.environ.get("STORE_FOLDERS_DISPLAY", "170")) + n % 5)
                    if wm is None:
                        print("in a window, %s, round %d: no window manager came up" % (way, r))
                        end_desktop(x, wm)
                        continue
                    more["DISPLAY"] = env["DISPLAY"]
                else:
                    more["BRONDIX_HEADLESS"] = "1"
                with open(log, "w") as out:
                    game = subprocess.Popen([build + "/brondix"], env=game_env(build, documents, **more), stdout=out,
                                            stderr=subprocess.STDOUT)
                read = lambda: open(log, errors="replace").read()
                row = {}
                try:
                    wait_for(lambda: "brondix: " in read(), 30)
                    time.sleep(3)
                    if windowed:
                        subprocess.run(["wmctrl", "-c", "Brondix"], env=env)
                    else:
                        game.send_signal(signal.SIGTERM)
                    row["paused"] = wait_for(lambda: "shim: paused" in read(), 10)
                    act(documents)
                    if windowed:
                        time.sleep(2)
                        row["held"] = game.poll() is None and "the quit's save failed" in read()
                        answered = time.time()
                        wid = subprocess.run(["xdotool", "search", "--name", "Brondix"], env=env, capture_output=True,
                                             text=True).stdout.split()
                        if wid:
                            subprocess.run(["xdotool", "windowactivate", "--sync", wid[0], "key", "Return"], env=env)
                        row["took"] = wait_for(lambda: game.poll() is not None, 30) and time.time() - answered
                    wait_for(lambda: game.poll() is not None, 60)
                finally:
                    if game.poll() is None:
                        game.kill()
                        game.wait()
                        print("    (still running 60 s after the quit: killed)")
                    end_desktop(x, wm)
                text = read()
                try:
                    kept = plistlib.load(open(os.path.join(documents, "gamedata.plist"), "rb")) == {"another": "program"}
                except Exception:
                    kept = False
                line = [l[l.rindex(")"):] if ")" in l else l for l in text.splitlines() if "quit without saving" in l]
                note = os.path.exists(os.path.join(documents, "unsaved.dat"))
                nxt = subprocess.run([build + "/brondix"],
                                     env=game_env(build, documents, BRONDIX_HEADLESS="1", BRONDIX_FRAMES="30"),
                                     capture_output=True, text=True, errors="replace")
                print("%s, %s, round %d: paused %s;%s exit %d; quit's line %s; note left %s; the next start told %s"
                      "%s" %
                      ("in a window" if windowed else "headless", way, r, row.get("paused"),
                       " box held %s, ended %s s after Return;" % (row.get("held"), "%.2f" % row["took"]
                                                                     if row.get("took") else None) if windowed else "",
                       game.returncode, line, note,
                       "progress of your last session could not be saved" in nxt.stdout + nxt.stderr,
                       "; the other program's store kept %s" % kept if way == "store changed" else ""))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    mode, build = sys.argv[1], os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    {"removed": removed, "noinode": noinode, "sync": sync, "texts": texts, "lock": lock,
     "refused": refused, "steps": steps, "fallback": fallback, "damaged": damaged,
     "quitsave": quitsave}[mode](build, rounds)
