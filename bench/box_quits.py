#!/usr/bin/env python3
"""Quits with a box on screen, measured from outside (docs/PERFORMANCE.md, "Quitting with a box"). Run
as root (a tmpfs mount); needs Xvfb, openbox, wmctrl, xdotool, x11-utils and x11-apps (xwd).

  box_quits.py BUILD ROUNDS [SHOTS]
      The Release game in a window on Xvfb under openbox, each run its own documents folder, each
      way ROUNDS times:
      - "box up: close", "box up: alt+F4", "box up: SIGTERM": a box on screen (the note of an
        unsaved last session, left in the documents folder, is told at the start), then the window's
        close, Alt+F4 or SIGTERM. Whether it ended within 1 s, its status, the crash marker
        ("running.dat") removed, the session saved (the store written after the action).
      - "full disk: Try again": the documents folder a 2 MiB tmpfs, filled up once the game has
        run 3 s; the window's close; the quit's box ("Progress not saved"); space freed; Return
        (Try again, marked). Whether the box came, the game ended within 1 s of Return, saved.
      - "full disk: close", "full disk: SIGTERM": the same up to the quit's box, then the window's
        close or SIGTERM. Ended within 1 s, unsaved, and the log says so.
      - "display killed: full disk", "display killed: changed store": the X server killed with a
        box due (the quit's save fails on a full disk; or another program rewrote the store, whose
        "Progress not saved" box the quit raises). Status (a death by a signal shows as negative),
        whether the box was only a line, the note for the next start, the other program's store kept.
      - "path too long: Return", "store removed: Return", "store changed: Return": a save no retry
        mends (a documents folder of 4,070 bytes, whose store's temporary has no name the system
        takes; the store removed, or rewritten by another program, once the game has run 3 s), then
        the window's close (a headless run before leaves the store): the quit's box, held 1 s, then
        Return on its marked button. Whether the
        box held, whether it offered "Try again", ended within 1 s of Return, unsaved and said so.
      - "minimised: full disk": the window minimised (xdotool windowminimize), then the same full disk,
        then the window closed (wmctrl -c, as from a taskbar); once the quit's box is due, the window
        restored (wmctrl -a). The window's pixels 1 s later (xwd): how many are the box's face colour.
      - "minimised: Try again": the same, then space freed and Return (Try again, marked): ended
        within 1 s of Return, saved.
      - "second game": a game in the window, then a second one started on the same documents folder.
        The second's status, its lines, whether it showed any window of its own or started another
        process, and the first one still running.
      With SHOTS (a folder), a screenshot of the quit's box in the window of the first round (the full
      disk's Try again; the restored window of the minimised close), as XWD.
      The desktops take the display numbers from BOX_QUITS_DISPLAYS ("FIRST-LAST", default 241-299),
      in turn.
"""
import os, plistlib, shutil, signal, struct, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quit_ways import desktop, end_desktop, ended_within, logged, wait_for  # noqa: E402
from store_folders import long_path  # noqa: E402

NOTE = b"\xfe\xaf\xad\xde"
FACE = (28, 36, 64)  # the box's face (GameEngineAlertBox), nearly opaque


def xwd_pixels(data):
    """The (r, g, b) pixels of an XWD picture (ZPixmap, 24 or 32 bits a pixel), row by row."""
    fields = struct.unpack(">25I", data[:100])
    header_size, ncolors = fields[0], fields[19]
    width, height, byte_order, bpp, bytes_per_line = fields[4], fields[5], fields[7], fields[11], fields[12]
    masks = fields[14:17]
    at = header_size + 12 * ncolors
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    step = bpp // 8
    order = "little" if byte_order == 0 else "big"
    for y in range(height):
        row = data[at + y * bytes_per_line:at + y * bytes_per_line + width * step]
        for x in range(width):
            v = int.from_bytes(row[x * step:(x + 1) * step], order)
            yield tuple((v & m) >> sh for m, sh in zip(masks, shifts))


def face_pixels(env, wid, keep=None):
    """How many pixels of the window are the box's face colour (within 6 a channel); `keep` saves the XWD."""
    data = subprocess.run(["xwd", "-id", wid, "-silent"], env=env, capture_output=True).stdout
    if keep:
        open(keep, "wb").write(data)
    if len(data) < 100:
        return None
    return sum(all(abs(c - f) <= 6 for c, f in zip(p, FACE)) for p in xwd_pixels(data))


def game_window(env):
    ids = subprocess.run(["xdotool", "search", "--name", "Brondix"], env=env, capture_output=True,
                         text=True).stdout.split()
    return ids[0] if ids else None


def fill(folder):
    """Fills the file system of `folder` to the last byte; answers the filler's path."""
    filler = os.path.join(folder, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while os.write(fd, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass
    os.close(fd)
    return filler


def one(build, way, number, work, shots, run):
    x, wm, env = desktop(number)
    if wm is None:
        end_desktop(number, x, wm)
        return None
    documents = os.path.join(work, "docs-%d" % run)
    if way.startswith("path too long"):
        documents = long_path(os.path.join(work, "long-%d" % run), 4070)
    os.makedirs(documents)
    mounted = way.startswith("full disk") or way in ("display killed: full disk", "minimised: full disk",
                                                     "minimised: Try again")
    if mounted:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", documents], check=True)
    if way.startswith("box up"):
        with open(os.path.join(documents, "unsaved.dat"), "wb") as f:
            f.write(NOTE)
    log = os.path.join(work, "log-%d.txt" % run)
    game_env = dict(env, BRONDIX_DOCUMENTS=documents, ALSOFT_DRIVERS="null", BRONDIX_RESOURCES=build + "/Resources")
    if way.startswith("store"):  # a session before, so that the store is there
        subprocess.run([build + "/brondix"], env=dict(game_env, BRONDIX_HEADLESS="1", BRONDIX_FRAMES="30"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(log, "w") as out:
        game = subprocess.Popen([build + "/brondix"], env=game_env, stdout=out, stderr=subprocess.STDOUT)
    row = {"launched": wait_for(lambda: logged(log, "runs until it is closed"), 30)}
    time.sleep(3)
    store = os.path.join(documents, "gamedata.plist")
    if way.startswith("box up"):
        row["box"] = logged(log, 'UIAlertView: "Progress not saved" "The progress of your last session')
    if way in ("display killed: changed store", "store changed: Return"):
        with open(store, "wb") as f:  # another program's bytes
            plistlib.dump({"another": "program"}, f)
    if way == "store removed: Return":
        os.remove(store)
    # Minimised first: the save as the window goes away lands, and the quit's is the one that fails.
    filler = fill(documents) if mounted and not way.startswith("minimised") else None
    acted = time.time()
    if way in ("box up: close", "full disk: Try again", "full disk: close", "full disk: SIGTERM") or \
            way.endswith(": Return"):
        subprocess.run(["wmctrl", "-c", "Brondix"], env=env)
    elif way == "box up: alt+F4":
        wid = game_window(env)
        if wid:
            subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"], env=env)
    elif way == "box up: SIGTERM":
        game.send_signal(signal.SIGTERM)
    elif way.startswith("display killed"):
        x.kill()
    elif way.startswith("minimised"):
        wid = game_window(env)
        if wid:
            subprocess.run(["xdotool", "windowminimize", "--sync", wid], env=env)
            time.sleep(1)
            filler = fill(documents)
            acted = time.time()
            subprocess.run(["wmctrl", "-c", "Brondix"], env=env)
            row["box"] = wait_for(lambda: logged(log, "the quit's save failed"), 10)
            time.sleep(0.5)
            subprocess.run(["wmctrl", "-a", "Brondix"], env=env)
            time.sleep(1)
            row["face pixels"] = face_pixels(env, wid, os.path.join(shots, "quit-box-restored.xwd") if shots else None)
            row["held"] = game.poll() is None
            acted = time.time()
            if way == "minimised: Try again":
                os.remove(filler)
                subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "Return"], env=env)
            else:
                game.send_signal(signal.SIGTERM)
    elif way == "second game":
        before = set(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env,
                                    capture_output=True, text=True).stdout.split())
        second = subprocess.Popen([build + "/brondix"], env=game_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True)
        wait_for(lambda: second.poll() is not None, 3)
        after = set(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env, capture_output=True,
                                   text=True).stdout.split())
        try:
            said, _ = second.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            second.kill()
            said, _ = second.communicate()
        row["second status"] = second.returncode
        row["second lines"] = said.count("\n")
        row["second window"] = bool(after - before)
        row["first running"] = game.poll() is None
        acted = time.time()
        game.send_signal(signal.SIGTERM)
    if way.endswith(": Return"):
        row["box"] = wait_for(lambda: logged(log, "the quit's save failed"), 10)
        time.sleep(1)
        row["held"] = game.poll() is None
        row["try again"] = logged(log, "asked to try again")
        acted = time.time()
        wid = game_window(env)
        if wid:
            subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "Return"], env=env)
    if way.startswith("full disk"):
        row["box"] = wait_for(lambda: logged(log, "the quit's save failed"), 10)
        time.sleep(1)
        row["held"] = game.poll() is None
        if shots and way == "full disk: Try again":
            subprocess.run(["xwd", "-root", "-silent", "-out", os.path.join(shots, "quit-box.xwd")], env=env)
        if way == "full disk: Try again":
            os.remove(filler)
            acted = time.time()
            wid = game_window(env)
            if wid:
                subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "Return"], env=env)
        elif way == "full disk: close":
            acted = time.time()
            subprocess.run(["wmctrl", "-c", "Brondix"], env=env)
        else:
            acted = time.time()
            game.send_signal(signal.SIGTERM)
    row["took"] = ended_within(game, 30)
    row["status"] = game.returncode
    with open(log, errors="replace") as f:
        text = f.read()
    row["marker"] = os.path.exists(os.path.join(documents, "running.dat"))
    row["saved"] = os.path.exists(store) and os.path.getmtime(store) >= acted - 0.01
    row["said unsaved"] = "GameEngineAppDelegate: quit without saving" in text
    row["note"] = os.path.exists(os.path.join(documents, "unsaved.dat"))
    row["box only a line"] = "UIAlertView: not shown, the display went away" in text
    if way == "display killed: changed store":
        try:
            row["kept"] = plistlib.load(open(store, "rb")) == {"another": "program"}
        except Exception:
            row["kept"] = False
        row["saved"] = False  # its time is the other program's write
    if row["status"] not in (0, None) or not row["launched"]:
        shutil.copy(log, os.path.join(work, "..", "box_quits-failed-%d.txt" % run))
    end_desktop(number, x, wm)
    if mounted:
        subprocess.run(["umount", documents])
    return row


def main(build, rounds, shots=None):
    ways = os.environ.get("BOX_QUITS", "box up: close,box up: alt+F4,box up: SIGTERM,full disk: Try again,"
                          "full disk: close,full disk: SIGTERM,display killed: full disk,"
                          "display killed: changed store,path too long: Return,store removed: Return,"
                          "store changed: Return,minimised: full disk,minimised: Try again,second game").split(",")
    first, last = (int(n) for n in os.environ.get("BOX_QUITS_DISPLAYS", "241-299").split("-"))
    # quit_ways' desktops map their numbers into BENCH_DISPLAYS: these are ours as they stand.
    os.environ.pop("BENCH_DISPLAYS", None)
    work = tempfile.mkdtemp(prefix="box_quits_")
    if shots:
        os.makedirs(shots, exist_ok=True)
    run = 0
    for way in ways:
        rows = []
        for r in range(rounds):
            number = first + run % (last - first + 1)
            run += 1
            rows.append(one(build, way, number, work, shots if r == 0 else None, run))
        done = [r for r in rows if r is not None]
        times = [r["took"] for r in done if r["took"] is not None]
        count = lambda key: sum(bool(r.get(key)) for r in done)
        print("%-30s %d runs (no window manager %d): ended within 1 s %d (slowest %s); statuses %s; box shown %s; "
              "held until answered %s; Try again offered %s; marker left %d; saved %d; log says unsaved %d; note for "
              "the next start %d; box only a line %d%s" %
              (way, len(done), len(rows) - len(done), sum(t <= 1 for t in times),
               "%.2f s" % max(times) if times else "-", sorted(set(r["status"] for r in done)),
               count("box") if any("box" in r for r in done) else "-",
               count("held") if any("held" in r for r in done) else "-",
               count("try again") if any("try again" in r for r in done) else "-", count("marker"), count("saved"),
               count("said unsaved"), count("note"), count("box only a line"),
               "; the other program's store kept %d" % count("kept") if any("kept" in r for r in done) else ""))
        if any("face pixels" in r for r in done):
            print("    box face pixels in the restored window: %s" % [r.get("face pixels") for r in done])
        if any("second status" in r for r in done):
            print("    the second game: statuses %s; lines %s; a window of its own %d; the first still running %d" %
                  (sorted(r["second status"] for r in done), sorted(set(r["second lines"] for r in done)),
                   count("second window"), count("first running")))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) in (3, 4):
        main(sys.argv[1], int(sys.argv[2]), sys.argv[3] if len(sys.argv) == 4 else None)
    else:
        sys.exit(__doc__)
