#!/usr/bin/env python3
"""The Release game in a window, played as a player would by the keyboard alone or by a game
controller alone (docs/PERFORMANCE.md, "Keys and controller in a window").

  play_in_window.py BUILD keyboard|controller OUT [DEVICE]

Runs an X server of its own (Xvfb) with a small window manager (openbox) and, in it, the game of
BUILD on DEVICE (retina-phone): keys go to its window through xdotool; a controller is one of SDL's
virtual joysticks in the game's process (tools/probes/VirtualPadProbe.c, LD_PRELOAD), fed the same
moves. A configuration, the other titles' store pages and a news picture are served on 127.0.0.1.
Four starts, each in a documents folder of its own:

  match    a quick match with the second team moved two flags right and the opponent one left,
           the window's focus taken away mid-match (another window) and given back, the pause
           panel, the question to leave and leaving it;
  titles   the other titles: each row's GET IT in turn (the third pressed), then BACK;
  news     the news picture over the main menu: a move under it, closed by the way back, shown
           again, opened by the way that presses;
  season   a season at its last round (42, prepared in gamedata.plist): the round played (the
           shortest length) to its end, back to the table, then every key that could reach a
           43rd round.

Screenshots of the window go to OUT (<start>-<nn>-<what>.png), with what each start logged and
what the server was asked; the teams and the round stored are printed at the end of each start.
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


def png(width, height):
    """A picture of two halves, orange and blue."""
    import struct, zlib
    row = b"\0" + b"".join(bytes((230, 80, 40) if x < width // 2 else (40, 120, 220)) for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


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
        self.display = ":%d" % (70 + os.getpid() % 20)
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
        self.shots += 1
        path = os.path.join(self.out, "%s-%02d-%s.png" % (self.name, self.shots, what))
        subprocess.run(["import", "-window", self.window, path], env=self.desktop.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("  shot", os.path.basename(path))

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


def play(build, how, out, device):
    os.makedirs(out, exist_ok=True)
    desktop = Desktop()
    try:
        for name in ("match", "titles", "news", "season"):
            print(name)
            documents = tempfile.mkdtemp(prefix="brondix-window-")
            server = serve(news=name == "news")
            if name == "season":
                # The last round of a season, the player's team 5, the shortest length.
                points = {"int_%d" % (100 + t): 120 - 2 * t for t in range(22)}
                with open(os.path.join(documents, "gamedata.plist"), "wb") as f:
                    plistlib.dump(dict(points, int_1=5, int_2=42, int_3=0, int_4=0, int_5=0), f)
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
        for what in ("down", "down", "down", "up"):  # round the buttons shown: BACK, OPTIONS
            game.move(what)
            game.shoot("season-over-" + what)
        game.move("back", 2)  # to the main menu (marked on HELP & TRAINING), and to the season again
        game.moves("down", "down")
        game.move("press", 2)
        game.shoot("season-again")
        game.move("press", 2)  # the first focus, BACK
        game.shoot("season-again-pressed")
        print("  round stored (2):", stored(documents, 2))


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))  # the desktop and the game go with it
    if len(sys.argv) < 4 or sys.argv[2] not in ("keyboard", "controller"):
        sys.exit(__doc__)
    play(os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3]),
         sys.argv[4] if len(sys.argv) > 4 else "retina-phone")
