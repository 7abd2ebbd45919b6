#!/usr/bin/env python3
"""The Release game in a window, played as a player would by the keyboard alone or by a game
controller alone (docs/PERFORMANCE.md, "Keys and controller in a window").

  play_in_window.py BUILD keyboard|controller OUT [DEVICE [START,...]]

Runs an X server of its own (Xvfb) with a small window manager (openbox) and, in it, the game of
BUILD on DEVICE (retina-phone): keys go to its window through xdotool; a controller is one of SDL's
virtual joysticks in the game's process (tools/probes/VirtualPadProbe.c, LD_PRELOAD), fed the same
moves. A configuration, the other titles' store pages and a news picture are served on 127.0.0.1.
The starts below (all, or those named), each in a documents folder of its own:

  match    a quick match with the second team moved two flags right and the opponent one left,
           the window's focus taken away mid-match (another window) and given back, the pause
           panel, the question to leave and leaving it;
  titles   the other titles: each row's GET IT in turn (the third pressed), then BACK, round to
           the first row (the header whole) and back to BACK, pressed;
  news     the news picture over the main menu: a move under it, closed by the way back, shown
           again, opened by the way that presses;
  season   a season at its last round (42, prepared in gamedata.plist): the round played (the
           shortest length) to its end, back to the table, then every key that could reach a
           43rd round.
  table    a season's table in round 20, opened at its first row: Up from NEXT, Down five times,
           then a mouse drag past where the keys stopped (the pixels it changes are counted: none
           when the keys showed what the drag shows, the last row), Up five times (the first row
           back: the pixels against the table as the keys reached it), Down on to NEXT.
  strip    the other titles: 36 mouse clicks in the strip under the list, across the GET IT column
           (left of BACK), 12 at each of three scroll positions where the touch band of a row
           clipped away lies under the strip (the third, fourth and fifth row's, the list dragged
           there by the mouse and held before the release, so it does not coast); the presses are
           counted in the game's log (none when a click there presses nothing).

Screenshots of the window go to OUT (<start>-<nn>-<what>.png, read with xwd), with what each start
logged and what the server was asked; the teams and the round stored are printed at the end of
each start. PLAY_IN_WINDOW_DISPLAY names the X display to run on (":51"; else one by the pid).
"""
import http.server, os, plistlib, shutil, subprocess, sys, tempfile, threading, time

MOVES = {  # a move: the keyboard's key, the controller's action(s)
    "up": ("Up", ["press up"]),
    "down": ("Down", ["press down"]),
    "left": ("Left", ["press left"]),
    "right": ("Right", ["press right"]),
    "stick-down": ("Down", ["axis lefty 30000", "axis lefty 0"]),
    "stick-right": ("Right", ["axis leftx 30000", "axis leftx 0"]),
    "press": ("Return", ["press a"]),
    "back": ("Escape", ["press b"]),
    "pause": ("Escape", ["press start"]),
}


def png_of(width, height, rows):
    """A PNG of RGB rows (bytes, width * 3 each)."""
    import struct, zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows))) + chunk(b"IEND", b""))


def png(width, height):
    """A picture of two halves, orange and blue."""
    row = b"".join(bytes((230, 80, 40) if x < width // 2 else (40, 120, 220)) for x in range(width))
    return png_of(width, height, [row] * height)


def grab(window, env):
    """The window's pixels as RGB rows, through xwd (a 24-bit TrueColor ZPixmap of 32-bit pixels)."""
    import struct
    data = subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True).stdout
    if len(data) < 100:
        return None
    head = struct.unpack(">25I", data[:100])
    size, width, height, order, bpp, line, ncolors = head[0], head[4], head[5], head[7], head[11], head[12], head[19]
    if bpp != 32:
        return None
    start = size + 12 * ncolors
    rows = []
    for y in range(height):
        raw = data[start + y * line:start + y * line + 4 * width]
        # LSB first: blue, green, red, pad.
        b, g, r = (raw[0::4], raw[1::4], raw[2::4]) if order == 0 else (raw[3::4], raw[2::4], raw[1::4])
        px = bytearray(3 * width)
        px[0::3], px[1::3], px[2::3] = r, g, b
        rows.append(bytes(px))
    return width, height, rows


def differing(a, b):
    """How many pixels differ between two grabs (all of them when the sizes differ)."""
    if not a or not b or a[:2] != b[:2]:
        return -1
    count = 0
    for ra, rb in zip(a[2], b[2]):
        if ra != rb:
            count += sum(1 for i in range(0, len(ra), 3) if ra[i:i + 3] != rb[i:i + 3])
    return count


class Server:
    """Serves `files` (path -> bytes; anything else is a store page) and notes every path asked for."""

    def __init__(self):
        self.asked, self.files = [], {}
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.asked.append(self.path)
                body = outer.files.get(self.path, b"store page")
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Desktop:
    """An X server and a window manager of their own."""

    def __init__(self):
        self.display = os.environ.get("PLAY_IN_WINDOW_DISPLAY") or ":%d" % (70 + os.getpid() % 20)
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)
        self.env = dict(os.environ, DISPLAY=self.display)
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)

    def close(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            p.wait()


class Game:
    def __init__(self, build, device, desktop, documents, server, how, out, name):
        self.desktop, self.how, self.out, self.name, self.shots = desktop, how, out, name, 0
        self.device = device
        self.pad = os.path.join(documents, "pad.txt")
        open(self.pad, "w").close()
        env = dict(desktop.env, BRONDIX_RESOURCES=build + "/Resources", BRONDIX_DOCUMENTS=documents,
                   BRONDIX_DEVICE=device, ALSOFT_DRIVERS="null", BRONDIX_APPCONFIG_URL=server.url())
        for k in ("BRONDIX_HEADLESS", "BRONDIX_SCREENSHOT", "BRONDIX_FRAMES", "BRONDIX_UNSEEN_FRAMES"):
            env.pop(k, None)
        if how == "controller":
            env.update(LD_PRELOAD=build + "/libvirtual_pad_probe.so", VIRTUAL_PAD=self.pad)
        self.log = open(os.path.join(out, name + "-log.txt"), "w")
        self.process = subprocess.Popen([build + "/brondix"], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None
        for _ in range(100):
            found = subprocess.run(["xdotool", "search", "--name", "Brondix"], env=desktop.env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                self.window = found[0]
                break
            time.sleep(0.2)
        if how == "controller":
            self.pad_says("attach")
        self.focus()

    def pad_says(self, line):
        with open(self.pad, "a") as f:
            f.write(line + "\n")

    def focus(self):
        subprocess.run(["xdotool", "windowactivate", "--sync", self.window], env=self.desktop.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def move(self, what, settle=0.35):
        key, pad = MOVES[what]
        if self.how == "keyboard":
            subprocess.run(["xdotool", "key", "--window", self.window, key], env=self.desktop.env)
        else:
            for line in pad:
                self.pad_says(line)
                time.sleep(0.15)
        time.sleep(settle)

    def moves(self, *whats, settle=0.35):
        for what in whats:
            self.move(what, settle)

    def shoot(self, what):
        """A screenshot to OUT; answers the pixels (None when the window could not be read)."""
        self.shots += 1
        path = os.path.join(self.out, "%s-%02d-%s.png" % (self.name, self.shots, what))
        pixels = grab(self.window, self.desktop.env)
        if pixels:
            with open(path, "wb") as f:
                f.write(png_of(*pixels))
        print("  shot", os.path.basename(path))
        return pixels

    def size(self):
        """The window's width and height in pixels."""
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window], env=self.desktop.env,
                             capture_output=True, text=True).stdout
        geometry = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(geometry["WIDTH"]), int(geometry["HEIGHT"])

    def mouse(self, *actions):
        """xdotool's mouse actions in the window: ("move", x, y), ("down",), ("up",), ("click",),
        ("wheel", steps); positions in window pixels."""
        for action in actions:
            if action[0] == "move":
                cmd = ["mousemove", "--window", self.window, str(int(action[1])), str(int(action[2]))]
            elif action[0] == "wheel":
                cmd = ["click", "--repeat", str(abs(action[1])), "--delay", "60", "5" if action[1] > 0 else "4"]
            else:
                cmd = {"down": ["mousedown", "1"], "up": ["mouseup", "1"], "click": ["click", "1"]}[action[0]]
            subprocess.run(["xdotool"] + cmd, env=self.desktop.env)
            time.sleep(0.08)

    def away_and_back(self):
        """Another window takes the focus a while, then the game's gets it back."""
        other = subprocess.Popen(["xlogo"], env=self.desktop.env)
        time.sleep(3)
        self.shoot("away")
        other.terminate()
        other.wait()
        self.focus()
        time.sleep(2)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


def stored(documents, *keys):
    try:
        with open(os.path.join(documents, "gamedata.plist"), "rb") as f:
            data = plistlib.load(f)
    except (OSError, plistlib.InvalidFileException):
        return {}
    return {k: data.get("int_%d" % k) for k in keys}


def config(server, news):
    titles = [{"ID": "title%d" % i, "iTunesPath": server.url("store/%d" % i), "enabled": True,
               "imageSD": "MenuStart_Logo.png", "imageHD": "MenuStart_Logo.png",
               "header": "Title %d" % i, "description": "Another game of the maker"} for i in range(5)]
    value = {"MoreGames": {"Nodes": titles}, "Ads": {"TemporarlyDisable": "banner"}}
    if news:
        value["Interstitial"] = {
            "Campaigns": [{"Name": "news", "Locations": "Menu", "Mediation": [{"Framework": "Newsfeed"}]}],
            "Configuration": {"Newsfeed": {"ShowDelayInSeconds": 4, "Feeds": [{
                "Name": "promo", "Image": server.url("promo.png"), "ImageFileName": "promo.png",
                "Actions": [{"Link": "noop", "TouchArea": "{{880,560},{80,80}}", "CloseOnClick": True},
                            {"Link": server.url("promo-store"), "TouchArea": "{{0,0},{880,640}}",
                             "CloseOnClick": True}]}]}}}
    return value


def serve(news):
    server = Server()
    server.files = {"/appconfig_v1.0.plist": plistlib.dumps(config(server, news)), "/promo.png": png(480, 320)}
    return server


STARTS = ("match", "titles", "news", "season", "table", "strip")


def play(build, how, out, device, starts=STARTS):
    os.makedirs(out, exist_ok=True)
    desktop = Desktop()
    try:
        for name in starts:
            print(name)
            documents = tempfile.mkdtemp(prefix="brondix-window-")
            server = serve(news=name == "news")
            if name in ("season", "table"):
                # The last round of a season, the player's team 5, the shortest length; or round 20
                # with the player's team first.
                points = {"int_%d" % (100 + t): 120 - 2 * t for t in range(22)}
                team, round = (5, 42) if name == "season" else (0, 20)
                with open(os.path.join(documents, "gamedata.plist"), "wb") as f:
                    plistlib.dump(dict(points, int_1=team, int_2=round, int_3=0, int_4=0, int_5=0), f)
            game = Game(build, device, desktop, documents, server, how, out, name)
            try:
                steps(game, name, how, server, documents, out)
            finally:
                game.close()
                server.close()
                shutil.rmtree(documents, ignore_errors=True)
    finally:
        desktop.close()


def steps(game, name, how, server, documents, out):
    """The moves of one start."""
    time.sleep(7)  # the intro, the menu's buttons slid in
    game.shoot("menu")
    # A keyboard's first key only shows the mark (on HELP & TRAINING), which a controller's
    # connection shows already.
    first = ["down"] if how == "keyboard" else []
    if name == "match":
        game.moves(*first, "stick-down")  # QUICK GAME
        game.shoot("quick-game-marked")
        game.move("press", 1.5)
        game.moves("right", "stick-right")  # your team: two flags right
        game.shoot("team-chosen")
        game.move("press")  # on to the opponent's strip
        game.move("left")
        game.shoot("opponent-chosen")
        game.moves("press", "press", settle=1.5)  # on to NEXT, pressed: the options
        game.shoot("options")
        game.move("press", 1.5)  # NEXT: the shirts
        game.shoot("shirts")
        game.move("press", 8)  # START: loading, then the match
        game.shoot("match")
        game.away_and_back()
        game.shoot("back-paused")
        game.move("pause")  # resumes
        time.sleep(2)
        game.move("pause")
        game.shoot("paused-resume-focused")
        game.move("up")
        game.move("press")
        game.shoot("leave-question")
        game.move("press", 2)
        game.shoot("left-to-team-choice")
        print("  stored teams (11, 12):", stored(documents, 11, 12))
    elif name == "titles":
        game.move("up")  # back from nothing (or from the first), the last button: MORE GAMES
        game.shoot("more-games-marked")
        game.move("press", 2)
        game.shoot("other-titles")
        for i in range(2):
            game.move("down")
            game.shoot("get-it-%d" % (i + 2))
        game.move("press", 2)
        print("  store pages asked:", [p for p in server.asked if p.startswith("/store/")])
        for i in range(3):  # the last two rows, then BACK
            game.move("down")
        game.shoot("back-focused")
        game.move("down")  # round to the first row: the list at its head, the header whole
        game.shoot("first-after-wrap")
        game.move("up")
        game.move("press", 1.5)
        game.shoot("main-menu-again")
    elif name == "news":
        for _ in range(40):
            if "/promo.png" in server.asked:
                break
            time.sleep(0.5)
        time.sleep(6)
        game.shoot("news")
        game.moves("down", "down")
        game.shoot("news-after-moves")
        game.move("back", 1)
        game.shoot("news-closed")
        time.sleep(6)  # shown again after its interval
        game.shoot("news-again")
        game.move("press", 2)
        game.shoot("news-opened")
        print("  promo link asked:", server.asked.count("/promo-store"))
    elif name == "season":
        game.moves(*first, "down", "down")  # QUICK GAME, SEASON
        game.move("press", 2)
        game.shoot("season-table-round-42")
        game.move("press", 1.5)  # NEXT: the shirts
        game.move("press", 8)  # START
        game.shoot("last-round")
        for _ in range(120):  # the round's end, its statistics
            time.sleep(5)
            if stored(documents, 2).get(2) == 43:
                break
        time.sleep(5)
        game.shoot("full-time")
        game.move("press", 2)  # MENU, the focus at full time
        game.shoot("season-over")
        for what in ("down", "down", "down", "up"):  # round what shows: BACK, OPTIONS, the table
            game.move(what)
            game.shoot("season-over-" + what)
        game.move("back", 2)  # to the main menu (marked on HELP & TRAINING), and to the season again
        game.moves("down", "down")
        game.move("press", 2)
        game.shoot("season-again")
        game.move("press", 2)  # the first focus, BACK
        game.shoot("season-again-pressed")
        print("  round stored (2):", stored(documents, 2))
    elif name == "table":
        game.moves(*first, "down", "down")  # QUICK GAME, SEASON
        game.move("press", 2)
        game.shoot("table")  # NEXT marked
        game.move("up")  # round to the table
        focused = game.shoot("table-focused")
        for _ in range(5):
            game.move("down")
        keys = game.shoot("table-down-5")
        # A drag on the table as far as it goes: it changes nothing when the keys showed the end.
        width, height = game.size()
        game.mouse(("move", width * 0.2, height * 0.6), ("down",), ("move", width * 0.2, height * 0.4),
                   ("move", width * 0.2, height * 0.15), ("up",))
        time.sleep(0.5)
        dragged = game.shoot("table-dragged-past")
        print("  table: a drag past the keys' end changed", differing(keys, dragged), "pixels")
        for _ in range(5):
            game.move("up")
        top = game.shoot("table-up-5")
        print("  table: after Up five times,", differing(focused, top), "pixels differ from the table opened")
        for _ in range(6):
            game.move("down")
        game.shoot("table-down-6")
    elif name == "strip":
        game.move("up")  # MORE GAMES, the last button
        game.move("press", 2)
        width, height = game.size()
        tablet = game.device in ("tablet", "retina-tablet")
        points_w, points_h = (1024, 768) if tablet else (568 if game.device == "tall-phone" else 480, 320)
        px = width / points_w  # window pixels a window point
        sf = 2 if tablet else 1  # the list's scale; a touch point is sf window points on a tablet
        click_y = 6 * sf  # window points over the bottom edge: under the list
        scrolled = 0
        for row in (2, 3, 4):
            # The row's touch band (its preview's centre, 45 sf either side) centred on the clicks.
            offset = click_y - (points_h - 90 * sf - 140 * sf * row)
            x, y = points_w * 0.3 * px, points_h * 0.7 * px
            game.mouse(("move", x, y), ("down",))
            for step in range(1, 11):
                game.mouse(("move", x, y - (offset - scrolled) * sf * px * step / 10))
            time.sleep(0.6)  # held still: no flick at the release
            game.mouse(("up",))
            scrolled = offset
            time.sleep(0.5)
            game.shoot("titles-row-%d-under-the-list" % (row + 1))
            for i in range(12):
                game.mouse(("move", points_w * (0.02 + 0.58 * i / 11) * px, (points_h - click_y) * px), ("click",))
                time.sleep(0.3)
        time.sleep(2)
        game.close()  # the log is whole once the game has ended
        pressed = open(os.path.join(game.out, game.name + "-log.txt")).read().count("linkTo")
        asked = len([p for p in server.asked if p.startswith("/store/")])
        print("  strip: 36 clicks under the list pressed", pressed, "row(s);", asked, "store page(s) asked")


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))  # the desktop and the game go with it
    if len(sys.argv) < 4 or sys.argv[2] not in ("keyboard", "controller"):
        sys.exit(__doc__)
    play(os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3]),
         sys.argv[4] if len(sys.argv) > 4 else "retina-phone",
         tuple(sys.argv[5].split(",")) if len(sys.argv) > 5 else STARTS)
