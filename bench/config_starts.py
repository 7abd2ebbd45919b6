#!/usr/bin/env python3
"""Starts of the Release game against a configuration served on 127.0.0.1 (docs/PERFORMANCE.md,
"Taking a remote configuration").

  config_starts.py cpu BUILD[,BUILD...] ROUNDS
      Each configuration shape at two starts in a documents folder of its own, for each build, ROUNDS
      rounds (builds and shapes alternating within a round). Prints the main thread's CPU seconds at
      each start (from /proc/<pid>/task/<pid>/schedstat, sampled until the process ends): the median,
      and the median of each round's difference from the plain configuration; and the lines the game
      logged about the other-titles list.
  config_starts.py pictures BUILD [FRAMES]
      A plain start, then two starts whose configurations each name 64 feeds of a 2048x1536 PNG
      (a gradient, a file of its own each), the first also a file of the player's, and a third
      start given the second's again: the peak memory (VmHWM) of each start, the pictures fetched
      and decoded, the feeds shown (the headless game leaves the menu after a while: a feed shows
      only if its picture is in by then), and what the documents folder holds after it.
  config_starts.py cutshort BUILD [FRAMES]
      Three starts naming one feed picture whose first transfer stops halfway (no length announced,
      the connection closed): the requests for it and whether it was shown, at each start.
  config_starts.py pastcap BUILD [FRAMES]
      Two starts naming one feed picture past the download cap (a 16-bit 2048x1536 PNG of noise,
      its length announced): the requests for it and the lines naming it.
  config_starts.py wire BUILD [FRAMES]
      A host answering with bodies of 1-byte chunks, each behind a 60 kB chunk extension, without
      end: first for the configuration, then for each of the 64 feed pictures a plain configuration
      names. Per start: the main thread's CPU seconds, the wall time, the requests, the most bytes the
      host sent on one request and in all, and the lines about the transfers' ends.

  config_starts.py logs BUILD
      Log bytes of a start (at 15 s) and after two minutes (the game run in real time, then ended
      with SIGTERM), each in a documents folder of its own, for configurations naming: 64 feeds
      whose pictures fail (404); the same with 64 other titles whose names and texts are refused
      (long, with a newline, with ESC); and those with 64 campaigns of 16 providers, each with a long
      name of its own, and a notification whose text holds newlines and ESC.
  config_starts.py reopen BUILD
      The game in a window on Xvfb under openbox (Xvfb, openbox, xdotool and x11-utils installed),
      its configuration naming 64 other titles whose previews answer 404, then the same with the
      previews there: the list opened 6 times in the first two minutes (a click on "More games", 5 s,
      a click on "Back"), and the window minimised and restored every 30 s, 10 times
      ("MinimumSecondsBetweenDownloads" 0: each restore fetches the configuration again). The log's
      bytes after the start, after each opening and at the end, the requests for previews and for the
      configuration, and the lines holding a control byte or beginning with a title's text.
  config_starts.py keptstarts BUILD[,BUILD...]
      The game in a window on a display of its own (as reopen), on retina-phone and retina-tablet, its
      documents folder apart and in the game's own folder (BRONDIX_RESOURCES at a copy of the resources
      beside it): four starts on that folder, each opening "More games" (a click) and leaving it
      (Escape) once (twice at the fourth): a first start; the same configuration; game 2's preview
      named anew and the news picture "promo.png" from a new address; a fourth title whose preview
      answers 404. What the server was asked for at each start, the "Downloaded image" lines, the
      pictures kept in "downloads", its mark, and which bytes "promo.png" holds.
  config_starts.py refused BUILD
      64 feeds whose pictures are no pictures the game reads: the log of two starts.
  config_starts.py drip BUILD [SECONDS]
      8 feeds, the first one's picture on a host that drips (1.2-2.5 kB/s, no length), against the
      same 8 without the drip; then 64 feeds, 8 of them on 8 dripping hosts; each run SECONDS (40)
      long. When each picture came in (its file's time), when a feed was first shown, and when the
      dripping host was asked, in seconds from the start.
  config_starts.py dripagain BUILD [SECONDS]
      One feed of 8 on a dripping host, the feeds rebuilt every minute, SECONDS (760) long: when
      that host is asked, and the lines about its picture.
  config_starts.py fulldisk BUILD
      The pictures' folder on a small tmpfs (mounted there, as root, after a first start made it)
      with room left for all but the last part of the one feed picture a configuration names: what
      the transfer said, and what the folder holds after.
  config_starts.py take BUILD[,BUILD...] ROUNDS
      A 1 MiB binary configuration whose 64 x 16 feed actions (link and touch address) all name one
      text: of 15 kB, of 2 kB (an address the game keeps), of 10 bytes; one start each in a documents
      folder of its own, ROUNDS rounds, under `perf record -F 1999 --call-graph dwarf`: the main
      thread's CPU in samples whose stack holds the configuration's taking (the service's take, its
      observers, the news feed's build), and the peak resident size (VmHWM).
  config_starts.py slowhosts BUILD [SECONDS]
      Pictures that drip (1.2-2.5 kB/s, no length) or stall (headers, then nothing) among good ones,
      each run SECONDS (40) long: 64 feeds, the first 16 on 16 dripping hosts; 60 feeds on one host,
      the first 4 of them dripping; 8 feeds on one host, the first 4 stalling. When the good pictures were on
      disk (their files' times) and a feed was first shown, from the configuration's taking, and when
      each slow picture was asked for.
  config_starts.py folders BUILD
      The player's things beside the downloads: a "downloads" folder of the player's (in the game's
      documents folder, and in a folder of the player's that BRONDIX_DOCUMENTS names), an earlier
      version's list in the documents folder (valid, empty, damaged) beside a player's
      "x.part123456", and a feed picture name of 250 bytes: what is touched, and the lines.

The shapes are written as python3's plistlib writes them: a plain configuration, an other-titles
list of 32,763 and of 2,000 entries, 2,641 feeds of 16 actions, an XML list of `<true/>`, an XML
dictionary, and one long text named at every title, feed and campaign (all within the 1 MiB cap).

The starts in a window (reopen, keptstarts) take an X display from :400 up, or with
BENCH_DISPLAYS=LOW-HIGH one of those that no server holds, as quit_ways.py does.
"""
import functools, http.server, os, plistlib, shutil, statistics, subprocess, sys, tempfile, threading, time

FRAMES = 3000  # headless frames run as fast as they can: enough for the configuration to arrive


def shapes():
    def feed(i, actions):
        return {"Name": "feed%d" % i, "Actions": [{"Link": "noop", "TouchArea": "{{%d,0},{960,640}}" % a,
                                                  "CloseOnClick": True} for a in range(actions)]}

    def newsfeed(feeds):
        return {"Configuration": {"Newsfeed": {"ShowDelayInSeconds": 60, "Feeds": feeds}}}

    def titles(n):
        return {"Nodes": [{"ID": "%06d" % i, "iTunesPath": "p"} for i in range(n)]}

    big = "n" * 90000
    binary, xml = plistlib.FMT_BINARY, plistlib.FMT_XML
    return {
        "plain": (xml, {"MinimumSecondsBetweenDownloads": 600, "Ads": {"ShowLocations": "MainMenu,Game"},
                        "Interstitial": newsfeed([feed(i, 3) for i in range(4)]),
                        "MoreGames": {"Nodes": [{"ID": "%06d" % i, "iTunesPath": "p", "enabled": True}
                                                for i in range(30)]}}),
        "titles32763": (binary, {"MoreGames": titles(32763)}),
        "titles2000": (binary, {"MoreGames": titles(2000)}),
        "feeds": (binary, {"Interstitial": newsfeed([feed(i, 16) for i in range(2641)])}),
        "xmltrue": (xml, {"Pad": [True] * 104000}),
        "xmldict": (xml, {"k%07d" % i: "" for i in range(26000)}),
        "sharedtext": (binary, {"Pad": b"p" * 900000,
                                "MoreGames": {"Nodes": [{"ID": big, "iTunesPath": big}] * 64},
                                "Interstitial": {"Campaigns": [{"Name": big, "Locations": big,
                                                                "Mediation": [{"Framework": "Heyzap"}]}] * 64,
                                                 "Configuration": {"Newsfeed": {"ShowDelayInSeconds": 60, "Feeds": [
                                                     {"Name": big, "Actions": [{"Link": "noop"}]}] * 64}}}}),
    }


def write_png(path, width, height, kind="gradient"):
    """A PNG: "gradient" (8-bit RGB, red at the top to blue at the bottom), "plasma" (8-bit RGB, colours
    varying everywhere, so it compresses little) or "noise16" (16-bit RGB noise)."""
    import random, struct, zlib
    rng = random.Random(7)
    depth = 16 if kind == "noise16" else 8
    rows = []
    for y in range(height):
        if kind == "gradient":
            red = 255 - 255 * y // max(1, height - 1)
            row = bytes((red, 0, 255 - red)) * width
        elif kind == "plasma":
            row = bytes(((x * 7 + y * 3 + rng.randrange(32)) & 255) for x in range(width * 3))
        else:
            row = rng.randbytes(width * 6)
        rows.append(b"\0" + row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def serve(folder, cut=(), extensions=()):
    """Serves `folder`; the first request for each path in `cut` gets half the body, no length, then the close;
    a path in `extensions` (or every path, for "*") gets 1-byte chunks behind 60 kB extensions until the client goes."""
    requests, lock = [], threading.Lock()
    sent = []  # bytes sent on each request answered with extensions

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            with lock:
                first = self.path not in requests
                requests.append(self.path)
            if self.path in extensions or "*" in extensions:
                self.protocol_version = "HTTP/1.1"
                self.close_connection = True
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.send_header("Connection", "close")
                self.end_headers()
                chunk = b"1;" + b"e" * 60000 + b"\r\nx\r\n"
                count = 0
                try:
                    while True:
                        self.wfile.write(chunk)
                        count += len(chunk)
                except OSError:
                    pass
                with lock:
                    sent.append(count)
                return
            if first and self.path in cut:
                body = open(os.path.join(folder, self.path.lstrip("/")), "rb").read()
                self.close_connection = True
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.end_headers()
                self.wfile.write(body[:len(body) // 2])
                return
            super().do_GET()

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, address):
            pass  # the game closing a transfer it refuses

    server = Server(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    server.requests = requests
    server.sent = sent
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start(build, server, documents, frames, peak=None):
    """One start; answers the main thread's CPU seconds and the lines logged (and the peak memory in `peak`)."""
    os.makedirs(documents, exist_ok=True)
    env = dict(os.environ, BRONDIX_HEADLESS="1", ALSOFT_DRIVERS="null", BRONDIX_RESOURCES=build + "/Resources",
               BRONDIX_DOCUMENTS=documents, BRONDIX_FRAMES=str(frames), BRONDIX_UNSEEN_FRAMES="skip",
               BRONDIX_APPCONFIG_URL="http://127.0.0.1:%d/" % server.server_address[1])
    env.pop("BRONDIX_SCREENSHOT", None)
    with tempfile.TemporaryFile("w+", errors="replace") as log:
        p = subprocess.Popen([build + "/brondix"], env=env, stdout=log, stderr=subprocess.STDOUT)
        stat, cpu = "/proc/%d/task/%d/schedstat" % (p.pid, p.pid), 0
        status, hwm = "/proc/%d/status" % p.pid, 0
        while p.poll() is None:
            try:
                cpu = int(open(stat).read().split()[0])
                if peak is not None:
                    hwm = max([hwm] + [int(l.split()[1]) for l in open(status) if l.startswith("VmHWM:")])
            except (OSError, ValueError, IndexError):
                pass
            time.sleep(0.002)
        if peak is not None:
            peak.append(hwm / 1024.0)
        log.seek(0)
        return cpu / 1e9, log.read().splitlines()


def cpu(builds, rounds):
    work = tempfile.mkdtemp(prefix="config_starts_")
    served = {}
    for name, (fmt, value) in shapes().items():
        folder = os.path.join(work, "served-" + name)
        os.makedirs(folder)
        with open(os.path.join(folder, "appconfig_v1.0.plist"), "wb") as f:
            f.write(plistlib.dumps(value, fmt=fmt))
        served[name] = folder
    results = {}
    for r in range(rounds):
        for b, build in enumerate(builds):
            for name, folder in served.items():
                server = serve(folder)
                documents = os.path.join(work, "docs-%d-%s-%d" % (b, name, r))
                for s in (1, 2):
                    seconds, lines = start(build, server, documents, FRAMES)
                    taken = any("GameEngineAppConfig: Downloaded app configuration" in l for l in lines)
                    listed = sum("GameEngineMoreGames" in l for l in lines)
                    results[b, name, s, r] = (seconds, taken, listed)
                server.shutdown()
    for b, build in enumerate(builds):
        print(build)
        for name in served:
            for s in (1, 2):
                rows = [results[b, name, s, r] for r in range(rounds)]
                over = [rows[r][0] - results[b, "plain", s, r][0] for r in range(rounds)]
                print("  %-12s start %d: main CPU %.3f s, over plain %+.3f s (%+.3f..%+.3f), taken %d of %d, "
                      "list lines %s" % (name, s, statistics.median(r[0] for r in rows), statistics.median(over),
                                         min(over), max(over), sum(r[1] for r in rows), rounds,
                                         sorted(set(r[2] for r in rows))))
    shutil.rmtree(work, ignore_errors=True)


def newsfeed_config(feeds):
    """A configuration whose news feed, chosen for every place, shows a feed a second."""
    return {"Ads": {"TemporarlyDisable": "banner"},
            "Interstitial": {"Campaigns": [{"Name": "news", "Locations": "All", "Mediation": [{"Framework": "Newsfeed"}]}],
                             "Configuration": {"Newsfeed": {"ShowDelayInSeconds": 1, "Feeds": feeds}}}}


def feed_of(url, name, file_name=None):
    return {"Name": name, "Image": url + name, "ImageFileName": file_name or name,
            "Actions": [{"Link": "noop", "TouchArea": "{{0,0},{960,640}}", "CloseOnClick": True}]}


def write_config(served, value, fmt=plistlib.FMT_XML):
    with open(os.path.join(served, "appconfig_v1.0.plist"), "wb") as f:
        f.write(plistlib.dumps(value, fmt=fmt))


def shown(lines, name):
    return sum(("Found feed" in l or "Show forced feed" in l) and "(%s)" % name in l for l in lines)


def scratch(what):
    """A folder of its own for a run: the host's files and the game's documents folder in it."""
    work = tempfile.mkdtemp(prefix="config_%s_" % what)
    served, documents = os.path.join(work, "served"), os.path.join(work, "docs")
    os.makedirs(served)
    return work, served, documents


def pictures(build, frames):
    work, served, documents = scratch("pictures")
    os.makedirs(documents)
    picture = os.path.join(work, "picture.png")
    write_png(picture, 2048, 1536, "gradient")
    mine = b"the player's own picture"
    with open(os.path.join(documents, "mine.png"), "wb") as f:
        f.write(mine)
    server = serve(served)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    write_config(served, newsfeed_config([]))
    peak = []
    start(build, server, os.path.join(work, "plain-docs"), frames, peak)
    print("plain start: peak memory %.0f MB" % peak[-1])
    for s in (1, 2, 3):
        if s < 3:  # the third start is given the second's configuration again
            names = ["s%d_%02d.png" % (s, i) for i in range(64)]
            for name in names:
                shutil.copyfile(picture, os.path.join(served, name))
            feeds = [feed_of(url, n) for n in names]
            if s == 1:  # the player's file, named by the first configuration
                feeds = [feed_of(url, "s1_00.png", "mine.png")] + feeds[1:]
            write_config(served, newsfeed_config(feeds))
        del server.requests[:]
        seconds, lines = start(build, server, documents, frames, peak)
        # The documents folder and the pictures' folder in it (the lines that name each picture are
        # held to the configuration's budget, so what was kept is read from the folder).
        held = []
        for root, _, files in os.walk(documents):
            held += [os.path.join(root, n) for n in files]
        size = sum(os.path.getsize(n) for n in held)
        names = [os.path.basename(n) for n in held]
        with open(os.path.join(documents, "mine.png"), "rb") as f:
            kept = f.read() == mine
        print("start %d: peak memory %.0f MB; pictures fetched %d; feeds shown %d; documents %.1f MB; "
              "pictures of the first start %d, of the second %d; the player's file %s; lines refusing a download %d" %
              (s, peak[-1], sum(r.endswith(".png") for r in server.requests),
               sum("Found feed" in l for l in lines), size / 1e6, sum(n.startswith("s1_") for n in names),
               sum(n.startswith("s2_") for n in names), "kept" if kept else "WRITTEN OVER",
               sum("not downloaded" in l for l in lines)))
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def cutshort(build, frames):
    work, served, documents = scratch("cutshort")
    write_png(os.path.join(served, "promo.png"), 2048, 1536, "plasma")
    server = serve(served, cut=("/promo.png",))
    write_config(served, newsfeed_config([feed_of("http://127.0.0.1:%d/" % server.server_address[1], "promo.png")]))
    for s in (1, 2, 3):
        before = server.requests.count("/promo.png")
        seconds, lines = start(build, server, documents, frames)
        print("start %d: promo.png asked for %d time(s); on disk %s; shown %d time(s); lines: %s" %
              (s, server.requests.count("/promo.png") - before, os.path.exists(os.path.join(documents, "promo.png")),
               shown(lines, "promo.png"), [l for l in lines if "promo.png" in l and "Found feed" not in l][:4]))
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def pastcap(build, frames):
    work, served, documents = scratch("pastcap")
    big = os.path.join(served, "big16.png")
    write_png(big, 2048, 1536, "noise16")
    server = serve(served)
    write_config(served, newsfeed_config([feed_of("http://127.0.0.1:%d/" % server.server_address[1], "big16.png")]))
    print("big16.png: %d bytes" % os.path.getsize(big))
    for s in (1, 2):
        before = server.requests.count("/big16.png")
        seconds, lines = start(build, server, documents, frames)
        named = [l for l in lines if "big16.png" in l]
        print("start %d: asked for %d time(s); %d line(s) naming it:" % (s, server.requests.count("/big16.png") - before,
                                                                      len(named)))
        for l in named:
            print("    " + l)
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def wire(build, frames):
    work, served, documents = scratch("wire")
    print("the configuration answered with extensions:")
    server = serve(served, extensions=("*",))
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    for s in (1, 2):
        began = time.time()
        seconds, lines = start(build, server, documents + "-config", frames)
        print("  start %d: main CPU %.2f s, %.1f s wall; %d request(s), host sent at most %.2f MB on one, %.2f MB in all"
              % (s, seconds, time.time() - began, len(server.requests), max(server.sent or [0]) / 1e6,
                 sum(server.sent) / 1e6))
        for l in lines:
            if "GameEngineDownloader" in l or "configuration result" in l:
                print("    " + l)
        del server.requests[:], server.sent[:]
    server.shutdown()
    print("64 feed pictures answered with extensions:")
    server = serve(served, extensions=tuple("/p%02d.png" % i for i in range(64)))
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    write_config(served, newsfeed_config([feed_of(url, "p%02d.png" % i) for i in range(64)]))
    for s in (1, 2):
        began = time.time()
        seconds, lines = start(build, server, documents, frames)
        failed = [l for l in lines if "GameEngineDownloader" in l]
        read = [int(l.split("(")[-1].split()[0]) for l in failed if l.endswith(" read)")]
        print("  start %d: main CPU %.2f s, %.1f s wall; %d picture request(s), %d of them ended by the game, host "
              "sent at most %.2f MB on one, %.1f MB in all; %d transfer line(s), the game read at most %.2f MB of one" %
              (s, seconds, time.time() - began, sum(r.endswith(".png") for r in server.requests), len(server.sent),
               max(server.sent or [0]) / 1e6, sum(server.sent) / 1e6, len(failed), max(read or [0]) / 1e6))
        for l in failed[:2]:
            print("    " + l)
        del server.requests[:], server.sent[:]
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def run(build, port, documents, seconds, marks=()):
    """The game in real time against 127.0.0.1:`port`, ended with SIGTERM after `seconds`: every line with
    when it came (seconds from the start), the log bytes at each of `marks` seconds, and the peak memory."""
    import signal
    os.makedirs(documents, exist_ok=True)
    env = dict(os.environ, BRONDIX_HEADLESS="1", ALSOFT_DRIVERS="null", BRONDIX_RESOURCES=build + "/Resources",
               BRONDIX_DOCUMENTS=documents, BRONDIX_UNSEEN_FRAMES="skip",
               BRONDIX_APPCONFIG_URL="http://127.0.0.1:%d/" % port)
    for k in ("BRONDIX_SCREENSHOT", "BRONDIX_FRAMES"):
        env.pop(k, None)
    if os.environ.get("CONFIG_STARTS_DISPLAY"):
        # In a window on that X display, at the display's pace: headless frames run as fast as they
        # can, and the menu gives way to a demonstration after 1,800 of them (about 2 s).
        env["DISPLAY"] = os.environ["CONFIG_STARTS_DISPLAY"]
        for k in ("BRONDIX_HEADLESS", "BRONDIX_UNSEEN_FRAMES"):
            env.pop(k, None)
    began = time.time()
    p = subprocess.Popen(["nice", "-n", "10", build + "/brondix"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    lines, lock = [], threading.Lock()

    def read():
        for raw in p.stdout:
            with lock:
                lines.append((time.time() - began, raw.decode("utf-8", "replace").rstrip("\n"), len(raw)))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    at, hwm = {}, 0
    while time.time() - began < seconds and p.poll() is None:
        for m in marks:
            if m not in at and time.time() - began >= m:
                with lock:
                    at[m] = sum(n for _, _, n in lines)
        try:
            hwm = max([hwm] + [int(l.split()[1]) for l in open("/proc/%d/status" % p.pid) if l.startswith("VmHWM:")])
        except (OSError, ValueError, IndexError):
            pass
        time.sleep(0.05)
    p.send_signal(signal.SIGTERM)
    p.wait()
    reader.join(5)
    with lock:
        return list(lines), at, hwm / 1024.0


class Recorded(http.server.SimpleHTTPRequestHandler):
    """Notes each path asked and when on its server, logs nothing, and answers by `answer`."""
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.requests.append(self.path)
        self.server.times.append(time.time())
        self.answer()


class Drip(Recorded):
    """Answers every path with a body that never ends, 200 bytes every 0.1-0.16 s, and no length."""

    def answer(self):
        drip_png(self)


def png_headers(handler):
    handler.send_response(200)
    handler.send_header("Content-Type", "image/png")
    handler.end_headers()


def drip_png(handler):
    """A PNG's headers and signature, and then 200 bytes every 0.08-0.16 s until the client goes."""
    png_headers(handler)
    try:
        handler.wfile.write(b"\x89PNG\r\n\x1a\n")
        i = 0
        while True:
            handler.wfile.write(b"d" * 200)
            handler.wfile.flush()
            time.sleep(0.08 + 0.08 * (i % 2))
            i += 1
    except OSError:
        pass


class Slow(Recorded):
    """Serves its folder, but a path in `server.drips` drips as Drip does, and one in `server.stalls`
    sends its headers and then nothing until the client goes."""

    def answer(self):
        if self.path not in self.server.drips and self.path not in self.server.stalls:
            return http.server.SimpleHTTPRequestHandler.do_GET(self)
        if self.path not in self.server.stalls:
            return drip_png(self)
        png_headers(self)
        try:
            self.wfile.flush()
            while self.connection.recv(1):
                pass
        except OSError:
            pass


def slow_server(folder, drips=(), stalls=()):
    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, address):
            pass

    server = Server(("127.0.0.1", 0), functools.partial(Slow, directory=folder))
    server.requests, server.times, server.drips, server.stalls = [], [], set(drips), set(stalls)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def slowhosts(build, seconds=40):
    work, served, documents = scratch("slowhosts")
    write_png(os.path.join(served, "p.png"), 960, 640, "gradient")
    for i in range(64):
        shutil.copyfile(os.path.join(served, "p.png"), os.path.join(served, "p%02d.png" % i))
    plain = serve(served)

    def report(name, good, slow_names, hosts, lines, documents, began):
        # From when the configuration was taken.
        taken = [t for t, l, _ in lines if "GameEngineAppConfig: Downloaded app configuration" in l]
        if taken:
            began += taken[0]
            lines = [(t - taken[0], l, n) for t, l, n in lines]
        got = {}
        for f in good:
            try:
                got[f] = os.path.getmtime(os.path.join(documents, "downloads", f)) - began
            except OSError:
                pass
        shown = [t for t, l, _ in lines if "Found feed" in l]
        came = sorted(got.values())
        print("%-34s good pictures on disk: %d of %d, the last at %s; a feed first shown at %s" % (
            name, len(came), len(good), "%.1f s" % came[-1] if came else "-", "%.1f s" % shown[0] if shown else "-"))
        if len(came) >= 2:
            print("    on disk by 15 s: %d of %d; median %.1f s" % (sum(t <= 15 for t in came), len(good),
                                                                    statistics.median(came)))
        asked = {}
        for h in hosts:
            for p, t in zip(h.requests, h.times):
                if p.lstrip("/") in slow_names:
                    asked.setdefault(p.lstrip("/"), []).append(round(t - began))
        print("    slow pictures asked at (s): %s" % sorted(asked.values())[:4])
        for l in [l for _, l, _ in lines if "not downloaded" in l or "too slow" in l][:3]:
            print("    " + l[:160])

    # 64 feeds, the first 16 each on a dripping host of its own.
    names = ["p%02d.png" % i for i in range(64)]
    dripping = set(names[:16])
    drips, feeds = [], []
    for f in names:
        if f in dripping:
            drips.append(slow_server(served, drips=("/" + f,)))
            feeds.append(feed_of("http://127.0.0.1:%d/" % drips[-1].server_address[1], f))
        else:
            feeds.append(feed_of("http://127.0.0.1:%d/" % plain.server_address[1], f))
    write_config(served, newsfeed_config(feeds))
    docs = os.path.join(work, "docs-16drips")
    began = time.time()
    lines, _, _ = run(build, plain.server_address[1], docs, seconds)
    report("64 feeds, 16 dripping hosts", [f for f in names if f not in dripping], dripping, drips, lines, docs, began)
    for d in drips:
        d.shutdown()

    # One host of 60 pictures, 4 of them dripping; and one of 8, 4 of them stalling.
    for name, count, kind in (("one host's 60, 4 dripping", 60, "drips"), ("one host's 8, 4 stalling", 8, "stalls")):
        these = names[:count]
        slow_names = set(these[:4])  # first: they take the host's slots
        host = slow_server(served, **{kind: ["/" + f for f in slow_names]})
        url = "http://127.0.0.1:%d/" % host.server_address[1]
        write_config(served, newsfeed_config([feed_of(url, f) for f in these]))
        docs = os.path.join(work, "docs-" + kind)
        began = time.time()
        lines, _, _ = run(build, plain.server_address[1], docs, seconds)
        report(name, [f for f in these if f not in slow_names], slow_names, [host], lines, docs, began)
        host.shutdown()
    plain.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def take(builds, rounds):
    """The main thread's CPU under the configuration's taking, and the peak memory, per text length."""
    work = tempfile.mkdtemp(prefix="config_take_")
    shapes = {}
    for name, text in (("15 kB text", "http://127.0.0.1/" + "a" * 15000), ("2 kB address", "http://127.0.0.1/" + "a" * 2000),
                       ("10-byte text", "http://a/")):
        feeds = [{"Name": "feed%d" % f, "Actions": [{"Link": text, "TouchURL": text, "TouchArea": "{{%d,0},{96,64}}" % a}
                                                      for a in range(16)]} for f in range(64)]
        value = {"Interstitial": {"Configuration": {"Newsfeed": {"ShowDelayInSeconds": 60, "Feeds": feeds}}}}
        body = plistlib.dumps(value, fmt=plistlib.FMT_BINARY)
        # Up to the download cap: the binary reader charges a shared text as its copies, within 32
        # times the body.
        value["Pad"] = b"p" * (1040000 - len(body))
        folder = os.path.join(work, "served-%d" % len(shapes))
        os.makedirs(folder)
        with open(os.path.join(folder, "appconfig_v1.0.plist"), "wb") as f:
            f.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
        shapes[name] = folder
    marks = ("GameEngineAppConfig::take", "GameEngineAppConfig::notifyObservers", "createFeeds",
             "checkAndDownloadNews", "appConfigurationChanged")
    results = {}
    for r in range(rounds):
        for b, build in enumerate(builds):
            for name, folder in shapes.items():
                server = serve(folder)
                documents = os.path.join(work, "docs-%d-%d-%s" % (r, b, name.replace(" ", "")))
                data = os.path.join(work, "perf.data")
                os.makedirs(documents)
                env = dict(os.environ, BRONDIX_HEADLESS="1", ALSOFT_DRIVERS="null",
                           BRONDIX_RESOURCES=build + "/Resources", BRONDIX_DOCUMENTS=documents,
                           BRONDIX_FRAMES=str(FRAMES), BRONDIX_UNSEEN_FRAMES="skip",
                           BRONDIX_APPCONFIG_URL="http://127.0.0.1:%d/" % server.server_address[1])
                log = tempfile.TemporaryFile("w+", errors="replace")
                p = subprocess.Popen(["perf", "record", "-q", "-F", "1999", "--call-graph", "dwarf,32768", "-o", data,
                                      "--", build + "/brondix"], env=env, stdout=log, stderr=subprocess.STDOUT)
                hwm, child = 0, None
                while p.poll() is None:
                    try:
                        if child is None:
                            kids = open("/proc/%d/task/%d/children" % (p.pid, p.pid)).read().split()
                            child = int(kids[0]) if kids else None
                        if child:
                            hwm = max([hwm] + [int(l.split()[1]) for l in open("/proc/%d/status" % child)
                                               if l.startswith("VmHWM:")])
                    except (OSError, ValueError, IndexError):
                        pass
                    time.sleep(0.002)
                script = subprocess.run(["perf", "script", "-i", data, "-F", "pid,tid,ip,sym"],
                                        capture_output=True, text=True, errors="replace").stdout
                samples = 0
                for block in script.split("\n\n"):
                    head = block.strip().split("\n", 1)[0].split()
                    if not head or "/" not in head[0]:
                        continue
                    pid, tid = head[0].split("/")
                    if pid == tid and any(m in block for m in marks):
                        samples += 1
                log.seek(0)
                taken = "GameEngineAppConfig: Downloaded app configuration" in log.read()
                log.close()
                results[b, name, r] = (samples / 1999.0, hwm / 1024.0, taken)
                server.shutdown()
                shutil.rmtree(documents, ignore_errors=True)
                os.unlink(data)
    for b, build in enumerate(builds):
        print(build)
        for name in shapes:
            rows = [results[b, name, r] for r in range(rounds)]
            print("  %-14s main thread under the taking: %s ms; peak %s MB; taken %d of %d" % (
                name, " / ".join("%.0f" % (x[0] * 1000) for x in rows), " / ".join("%.0f" % x[1] for x in rows),
                sum(x[2] for x in rows), rounds))
    shutil.rmtree(work, ignore_errors=True)


def drip_server():
    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, address):
            pass

    server = Server(("127.0.0.1", 0), Drip)
    server.requests, server.times = [], []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# Text that would make a line read otherwise: it turns the rest of the line around (U+202E, the
# isolates), breaks it for a reader splitting at U+2028/U+2029, closes its own quotes, or passes a
# literal backslash and "n" off as an escape.
TURNING = "\u202e\u2066\u2067\u2068\u2069\u200e\u200f\u061c\ufeff"
BREAKING = "\u2028GameEngineAppConfig: Downloaded app configuration\u2029"
CLOSING = "' -> 'evil\" -> \"evil x\\ny"


def closes(line):
    """Whether a text closes the quotes the line frames it in (the notification's are double)."""
    q = '"' if line.startswith("UIApplication: local notification") else "'"
    raw, escaped = "%s -> %sevil" % (q, q), "\\%s -> \\%sevil" % (q, q)
    return raw in line.replace(escaped, "")


def misread(lines):
    """Lines that hold a raw format or separator character, the lines a reader splitting at every line
    separator finds beyond them, quotes a text closed, and literal backslashes passed off as escapes."""
    formats = set(TURNING + "\u2028\u2029")
    return {"format characters": sum(any(c in formats for c in l) for _, l, _ in lines),
            "more lines when split": sum(len(l.splitlines()) - 1 for _, l, _ in lines),
            "quotes closed": sum(closes(l) for _, l, _ in lines),
            "backslashes unescaped": sum("x\\ny" in l and "x\\\\ny" not in l for _, l, _ in lines)}


def logs(build, seconds=130):
    big = "n" * 1000  # past what a line quotes; the whole configuration within its 1 MiB

    def feeds(url):
        return [{"Name": "%02d %s%s %s" % (i, TURNING, CLOSING, big), "Image": url + "missing%02d.png" % i,
                 "ImageFileName": "f%02d.png" % i,
                 "Actions": [{"Link": "noop", "TouchArea": "{{0,0},{960,640}}", "CloseOnClick": True}]}
                for i in range(64)]

    def titles():
        return [{"ID": "%02d %s%s %s" % (i, TURNING, CLOSING, big), "iTunesPath": "%02d\n%s %s" % (i, BREAKING, big),
                 "enabled": True, "imageSD": "x\x1b[2J%02d.png" % i, "imageHD": "h" * 246 + ".png",
                 "trailerPath": "%02d %s" % (i, big), "header": "%02d\x1b]2;title\x07 %s" % (i, big)} for i in range(64)]

    def campaigns():
        return [{"Name": "%02d %s" % (i, big), "Locations": "All",
                 "Mediation": [{"Framework": "%02d %d %s" % (i, p, big[:200])} for p in range(16)]} for i in range(64)]

    work, served, documents = scratch("logs")
    server = serve(served)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    cases = [
        ("64 failing feeds", lambda: newsfeed_config(feeds(url))),
        ("and 64 bad other titles", lambda: dict(newsfeed_config(feeds(url)), MoreGames={"Nodes": titles()})),
        ("and 64 campaigns, a notification", lambda: dict(
            newsfeed_config(feeds(url)), MoreGames={"Nodes": titles()},
            Interstitial=dict(newsfeed_config(feeds(url))["Interstitial"],
                              Campaigns=campaigns() + newsfeed_config([])["Interstitial"]["Campaigns"]),
            Notification={"Days": 1, "Hour": 10, "Min": 0,
                          "AlertBody": "Come back\nGameEngineAppConfig: Downloaded app configuration\x1b[2J" + CLOSING +
                                       BREAKING + big})),
    ]
    for name, config in cases:
        write_config(served, config(), plistlib.FMT_BINARY)  # XML carries no ESC
        lines, at, hwm = run(build, server.server_address[1], os.path.join(work, "docs-" + name), seconds, marks=(15,))
        total = sum(n for _, _, n in lines)
        late = [l for t, l, _ in lines if t > 15]
        controls = sum(any(ord(c) < 32 and c != "\t" for c in l) for _, l, _ in lines)
        print("%-34s log at 15 s %6.1f kB, at %d s %6.1f kB (%d lines after 15 s); lines with control bytes %d; "
              "longest line %d B" % (name, at.get(15, 0) / 1e3, seconds, total / 1e3, len(late), controls,
                                     max(n for _, _, n in lines)))
        print("    " + "; ".join("%s %d" % kv for kv in misread(lines).items()))
        for l in late[:5]:
            print("    after 15 s: " + l[:150])
        tops = {}
        for _, l, n in lines:
            tops[l[:34]] = tops.get(l[:34], 0) + n
        print("    most: " + "; ".join("%s %.1f kB" % (k.strip(), v / 1e3)
                                       for k, v in sorted(tops.items(), key=lambda x: -x[1])[:4]))
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def free_display():
    """A round number whose display (BENCH_DISPLAYS maps it, as quit_ways does) no X server holds, nor
    its lock."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import quit_ways
    for n in range(400, 500):
        shown = quit_ways.display_for(n)
        if not os.path.exists("/tmp/.X%d-lock" % shown) and not os.path.exists("/tmp/.X11-unix/X%d" % shown):
            return n
    raise RuntimeError("no free display")


def windowed(build, port, documents, actions, extra_env=None):
    """The game in a window on a display of its own, against 127.0.0.1:`port`; `actions(window, env, lines)`
    drives it. Answers every line with when it came (seconds from the start) and its length."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import quit_ways
    for attempt in range(3):
        number = free_display()
        x, wm, env = quit_ways.desktop(number)
        if wm is not None:
            break
        x.kill()
        x.wait()
        shown = quit_ways.display_for(number)
        for left in ("/tmp/.X%d-lock" % shown, "/tmp/.X11-unix/X%d" % shown):
            if os.path.exists(left):
                os.remove(left)
    lines, lock = [], threading.Lock()
    game = None
    try:
        if wm is None:
            raise RuntimeError("no window manager came up")
        os.makedirs(documents, exist_ok=True)
        game_env = dict(env, BRONDIX_DOCUMENTS=documents, ALSOFT_DRIVERS="null", BRONDIX_RESOURCES=build + "/Resources",
                        BRONDIX_APPCONFIG_URL="http://127.0.0.1:%d/" % port)
        game_env.update(extra_env or {})
        began = time.time()
        game = subprocess.Popen([build + "/brondix"], env=game_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

        def read():
            for raw in game.stdout:
                with lock:
                    lines.append((time.time() - began, raw.decode("utf-8", "replace").rstrip("\n"), len(raw)))

        threading.Thread(target=read, daemon=True).start()
        window = None
        while window is None and time.time() - began < 30:
            ids = subprocess.run(["xdotool", "search", "--name", "Brondix"], env=env, capture_output=True,
                                 text=True).stdout.split()
            window = ids[0] if ids else None
            time.sleep(0.2)

        def snapshot():
            with lock:
                return list(lines)

        actions(window, env, snapshot)
    finally:
        if game:
            game.terminate()
            game.wait()
        for p in (wm, x):
            if p:
                p.kill()
                p.wait()
        shown = quit_ways.display_for(number)
        for left in ("/tmp/.X%d-lock" % shown, "/tmp/.X11-unix/X%d" % shown):
            if os.path.exists(left):
                os.remove(left)
    return lines


def reopen(build, fetches=10):
    """The other titles' list opened again and again, and the configuration fetched again at every
    restore of the window: what the log holds, and what was asked for."""
    work, served, _ = scratch("reopen")
    server = serve(served)
    port = server.server_address[1]
    titles = [{"ID": "t%02d" % i, "iTunesPath": "http://127.0.0.1:%d/app/%d" % (port, i), "enabled": True,
               "imageSD": "shot%02d.png" % i, "imageHD": "shot%02d.png" % i, "header": "Title %d" % i,
               "description": "A title of the maker's, number %d" % i} for i in range(64)]
    write_config(served, {"MinimumSecondsBetweenDownloads": 0, "MoreGames": {"Nodes": titles}})
    # The list's "More games" and "Back" buttons, in the window's pixels (960 x 640).
    more, back = (850, 580), (895, 597)
    for case in ("previews answer 404", "previews there"):
        if case == "previews there":
            write_png(os.path.join(served, "shot.png"), 240, 160, "gradient")
            for i in range(64):
                shutil.copyfile(os.path.join(served, "shot.png"), os.path.join(served, "shot%02d.png" % i))
        del server.requests[:]
        marks = []

        def drive(window, env, lines):
            def click(point):
                subprocess.run(["xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1"],
                               env=env)

            def logged():
                return sum(n for _, _, n in lines())

            wait_for = lambda f, s: any(f() or time.sleep(0.2) for _ in range(int(s / 0.2)))
            wait_for(lambda: any("Downloaded app configuration" in l for _, l, _ in lines()), 30)
            time.sleep(3)
            marks.append(("the start", logged()))
            began = time.time()
            events = sorted([(20 * i, "open") for i in range(6)] + [(8 + 30 * i, "restore") for i in range(fetches)])
            for at, what in events:
                time.sleep(max(0, began + at - time.time()))
                if what == "open":
                    click(more)
                    time.sleep(5)
                    click(back)
                    time.sleep(0.5)
                    marks.append(("opening %d" % (sum(m[0].startswith("opening") for m in marks) + 1), logged()))
                else:
                    subprocess.run(["xdotool", "windowminimize", "--sync", window], env=env)
                    time.sleep(1)
                    subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env, stderr=subprocess.DEVNULL)
            time.sleep(5)
            marks.append(("the end (%.0f s)" % (time.time() - began), logged()))

        lines = windowed(build, port, os.path.join(work, "docs-" + case.replace(" ", "-")), drive,
                         {"BRONDIX_MOREGAMES_IMAGE_HOST": "127.0.0.1:%d" % port})
        total = sum(n for _, _, n in lines)
        controls = sum(any(ord(c) < 32 and c != "\t" for c in l) for _, l, _ in lines)
        injected = sum(l.startswith(("Title ", "A title")) for _, l, _ in lines)
        print("%s: log %s; %.1f kB in all; preview requests %d; configuration requests %d; lines with control bytes "
              "%d, beginning with a title's text %d" % (
                  case, ", ".join("%s %.1f kB" % (m, n / 1e3) for m, n in marks), total / 1e3,
                  sum(r.endswith(".png") for r in server.requests), server.requests.count("/appconfig_v1.0.plist"),
                  controls, injected))
        tops = {}
        for _, l, n in lines:
            tops[l[:40]] = tops.get(l[:40], 0) + n
        print("    most: " + "; ".join("%s %.1f kB" % (k.strip(), v / 1e3)
                                       for k, v in sorted(tops.items(), key=lambda x: -x[1])[:4]))
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def keptstarts(builds):
    """Four starts on one documents folder, on retina-phone and retina-tablet, the folder apart and in
    the game's own folder (beside a copy of its resources), each start opening the other titles."""
    # The "More games" button, in the window's pixels (960 x 640 on the phone, 1024 x 768 on the tablet).
    more = {"retina-phone": (850, 580), "retina-tablet": (913, 624)}

    def titles(url, names):
        return [{"ID": "g%d" % i, "iTunesPath": url + "app/%d" % i, "enabled": True, "imageSD": "game%d.png" % i,
                 "imageHD": hd, "header": "Game %d" % i} for i, hd in enumerate(names, 1)]

    def config(url, promo, names):
        c = newsfeed_config([feed_of(url, promo, "promo.png")])
        c["Interstitial"]["Configuration"]["Newsfeed"]["ShowDelayInSeconds"] = 0  # fetched, never over the menu
        c["MoreGames"] = {"Nodes": titles(url, names)}
        return c

    for build in builds:
        print(build)
        for device in ("retina-phone", "retina-tablet"):
            for place in ("apart", "in the game's folder"):
                work, served, documents = scratch("kept")
                os.makedirs(os.path.join(served, "v2"))
                for i, name in enumerate(["promo.png", "v2/promo.png", "game1.png", "game2.png", "game3.png",
                                          "game1-hd.png", "game2-hd.png", "game3-hd.png", "game2b-hd.png"]):
                    write_png(os.path.join(served, name), 240 + i, 160, "gradient")
                server = serve(served)
                port = server.server_address[1]
                url = "http://127.0.0.1:%d/" % port
                extra = {"BRONDIX_DEVICE": device, "BRONDIX_MOREGAMES_IMAGE_HOST": "127.0.0.1:%d" % port}
                if place != "apart":
                    game = os.path.join(work, "game")
                    shutil.copytree(build + "/Resources", game)
                    documents, extra["BRONDIX_RESOURCES"] = os.path.join(game, "Documents"), game
                three = ["game1-hd.png", "game2-hd.png", "game3-hd.png"]
                moved = ["game1-hd.png", "game2b-hd.png", "game3-hd.png"]
                starts = [("first start", config(url, "promo.png", three), 1),
                          ("same configuration", config(url, "promo.png", three), 1),
                          ("game 2's preview and the news picture from new addresses", config(url, "v2/promo.png", moved), 1),
                          ("and a fourth title whose preview fails (404), the list opened twice",
                           config(url, "v2/promo.png", moved + ["game4-hd.png"]), 2)]
                print("  %s, documents %s" % (device, place))
                for name, value, opens in starts:
                    write_config(served, value)
                    del server.requests[:]

                    def drive(window, env, lines):
                        for _ in range(150):
                            if any("Downloaded app configuration" in l for _, l, _ in lines()):
                                break
                            time.sleep(0.2)
                        time.sleep(2)  # the menu's buttons slide in
                        for _ in range(opens):
                            subprocess.run(["xdotool", "mousemove", "--window", window, str(more[device][0]),
                                            str(more[device][1]), "click", "1"], env=env)
                            time.sleep(4)
                            subprocess.run(["xdotool", "key", "--window", window, "Escape"], env=env)
                            time.sleep(1)

                    lines = windowed(build, port, documents, drive, extra)
                    folder = os.path.join(documents, "downloads")
                    held = sorted(n for n in os.listdir(folder) if not n.startswith(".") and n.endswith(".png"))
                    mark = open(os.path.join(folder, ".brondix-downloads")).read().startswith("Brondix keeps")
                    promo = open(os.path.join(folder, "promo.png"), "rb").read()
                    print("    %s: asked for %s; 'Downloaded image' lines %d; kept %s; mark %s; promo.png %s" % (
                        name, ", ".join(r.lstrip("/") for r in server.requests),
                        sum("Downloaded image" in l for _, l, _ in lines), ", ".join(held), "there" if mark else "MISSING",
                        "v2" if promo == open(os.path.join(served, "v2/promo.png"), "rb").read() else "v1"))
                server.shutdown()
                shutil.rmtree(work, ignore_errors=True)


def drip(build, seconds=40):
    work, served, documents = scratch("drip")
    write_png(os.path.join(served, "p.png"), 960, 640, "gradient")
    for i in range(64):
        shutil.copyfile(os.path.join(served, "p.png"), os.path.join(served, "p%02d.png" % i))
    server = serve(served)
    url = "http://127.0.0.1:%d/" % server.server_address[1]

    def report(name, feeds, dripping, lines, documents, began):
        # When each picture was in place: its file's time (the lines may be held to their budget).
        got = {}
        for f in feeds:
            try:
                got[f] = os.path.getmtime(os.path.join(documents, "downloads", f)) - began
            except OSError:
                pass
        shown = {}
        for t, l, _ in lines:
            for f in feeds:
                if f not in shown and "Found feed" in l and "(%s)" % f in l:
                    shown[f] = t
        others = [f for f in feeds if f not in dripping]
        came = sorted(got.get(f, float("inf")) for f in others)
        print("%-30s pictures in: %d of %d, the last at %.1f s; feeds shown: %d of %d, the first at %.1f s" %
              (name, sum(t != float("inf") for t in came), len(others), max(t for t in came if t != float("inf"))
               if any(t != float("inf") for t in came) else float("nan"), len([f for f in others if f in shown]),
               len(others), min(shown.values()) if shown else float("nan")))

    names8 = ["p%02d.png" % i for i in range(8)]
    drips = [drip_server() for _ in range(8)]
    for name, dripping in (("8 feeds, no drip", set()), ("8 feeds, 1 dripping host", {"p00.png"})):
        feeds = [feed_of(("http://127.0.0.1:%d/" % drips[0].server_address[1]) if f in dripping else url, f)
                 for f in names8]
        write_config(served, newsfeed_config(feeds))
        documents = os.path.join(work, "docs-" + name)
        began = time.time()
        del drips[0].times[:]
        lines, _, _ = run(build, server.server_address[1], documents, seconds)
        report(name, names8, dripping, lines, documents, began)
        if dripping:
            print("    the dripping host asked at: %s s" % ", ".join("%.0f" % (t - began) for t in drips[0].times))
    names64 = ["p%02d.png" % i for i in range(64)]
    dripping = set(names64[i * 8] for i in range(8))
    feeds, d = [], 0
    for f in names64:
        if f in dripping:
            feeds.append(feed_of("http://127.0.0.1:%d/" % drips[d].server_address[1], f))
            d += 1
        else:
            feeds.append(feed_of(url, f))
    write_config(served, newsfeed_config(feeds))
    documents = os.path.join(work, "docs-64")
    began = time.time()
    lines, _, _ = run(build, server.server_address[1], documents, seconds)
    report("64 feeds, 8 dripping hosts", names64, dripping, lines, documents, began)
    print("    requests to the dripping hosts: %d" % sum(len(x.requests) for x in drips))
    for x in drips:
        x.shutdown()
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def refused(build, seconds=30):
    """64 feeds whose pictures the game does not read (GIF bytes): the log of two starts."""
    work, served, documents = scratch("refused")
    for i in range(64):
        open(os.path.join(served, "p%02d.png" % i), "wb").write(b"GIF89a" + bytes([i]) * 200)
    server = serve(served)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    write_config(served, newsfeed_config([feed_of(url, "p%02d.png" % i) for i in range(64)]))
    for s in (1, 2):
        lines, at, _ = run(build, server.server_address[1], documents, seconds, marks=(15,))
        tops = {}
        for _, l, n in lines:
            tops[l[:40]] = tops.get(l[:40], 0) + n
        print("start %d: log %.1f kB at 15 s, %.1f kB at %d s; most: %s" % (
            s, at.get(15, 0) / 1e3, sum(n for _, _, n in lines) / 1e3, seconds,
            "; ".join("%s %.1f kB" % (k, v / 1e3) for k, v in sorted(tops.items(), key=lambda x: -x[1])[:3])))
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def dripagain(build, seconds=760):
    """One feed of 8 on a dripping host, the feeds rebuilt every minute: when that host is asked."""
    work, served, documents = scratch("dripagain")
    for i in range(8):
        write_png(os.path.join(served, "p%02d.png" % i), 96, 64, "gradient")
    server = serve(served)
    drip = drip_server()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    config = newsfeed_config([feed_of("http://127.0.0.1:%d/" % drip.server_address[1] if i == 0 else url,
                                      "p%02d.png" % i) for i in range(8)])
    config["Interstitial"]["Configuration"]["Newsfeed"]["UpdateEverySeconds"] = 60
    write_config(served, config)
    began = time.time()
    lines, _, _ = run(build, server.server_address[1], documents, seconds)
    print("the dripping host asked at %s s; its picture's lines: %s" % (
        ", ".join("%.0f" % (t - began) for t in drip.times),
        ["%.0f s: %s" % (t, l[:150]) for t, l, _ in lines if "p00.png" in l and "Found feed" not in l][2:6]))
    drip.shutdown()
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def fulldisk(build, seconds=25):
    work, served, documents = scratch("fulldisk")
    os.makedirs(documents)
    # Four pages and a part of one: the transfer's last write is the one the disk refuses (a writer
    # that buffers it finds out only when it closes the file).
    write_png(os.path.join(served, "promo.png"), 100, 60, "plasma")
    size = os.path.getsize(os.path.join(served, "promo.png"))
    server = serve(served)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    write_config(served, newsfeed_config([]))
    run(build, server.server_address[1], documents, 8)  # the stores and the pictures' folder made
    # The pictures' folder alone on the small disk, with what the game put there.
    folder = os.path.join(documents, "downloads")
    held = {n: open(os.path.join(folder, n), "rb").read() for n in os.listdir(folder)}
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder], check=True)
    try:
        for n, b in held.items():
            open(os.path.join(folder, n), "wb").write(b)
        st = os.statvfs(folder)
        # Held locked meanwhile, as a transfer holds its file: a start removes no such file.
        import fcntl
        filler = open(os.path.join(folder, "..filler"), "wb")
        fcntl.flock(filler, fcntl.LOCK_EX)
        filler.write(b"f" * (st.f_bavail * st.f_frsize - size // 4096 * 4096))
        filler.flush()
        write_config(served, newsfeed_config([feed_of(url, "promo.png")]))
        lines, _, _ = run(build, server.server_address[1], documents, seconds)
        filler.close()
        print("picture %d B; room left for its first %d B" % (size, size // 4096 * 4096))
        for _, l, _ in lines:
            if "promo.png" in l and "Found feed" not in l and "Analytics" not in l:
                print("    " + l[:200])
        print("    shown: %d time(s); the pictures' folder holds: %s" % (
            shown(lines, "promo.png"), ", ".join("%s (%d B)" % (n, os.path.getsize(os.path.join(folder, n)))
                                                for n in sorted(os.listdir(folder)) if n != "..filler")))
    finally:
        subprocess.run(["umount", folder])
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


def folders(build, seconds=12):
    def tree(path):
        out = {}
        for root, dirs, files in os.walk(path):
            for n in files + dirs:
                full = os.path.join(root, n)
                rel = os.path.relpath(full, path)
                out[rel] = open(full, "rb").read() if os.path.isfile(full) and not os.path.islink(full) else "<%s>" % (
                    "link" if os.path.islink(full) else "folder")
        return out

    work, served, _ = scratch("folders")
    shutil.copyfile("/dev/null", os.path.join(served, "x"))
    write_png(os.path.join(served, "a.png"), 64, 48, "plasma")
    server = serve(served)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    write_config(served, newsfeed_config([feed_of(url, "a.png"), feed_of(url, "a.png", "mine.png")]))

    def players_downloads(documents):
        os.makedirs(os.path.join(documents, "downloads"))
        for n, b in (("a.png", b"the player's a"), ("mine.png", b"the player's"), ("notes.txt", b"notes")):
            open(os.path.join(documents, "downloads", n), "wb").write(b)

    for name in ("a downloads folder of the player's", "BRONDIX_DOCUMENTS at a folder of the player's"):
        documents = os.path.join(work, name.replace(" ", "_").replace("'", ""))
        os.makedirs(documents)
        players_downloads(documents)
        if name.startswith("BRONDIX"):
            open(os.path.join(documents, "report.odt"), "wb").write(b"the player's own")
        before = tree(documents)
        lines, _, _ = run(build, server.server_address[1], documents, seconds)
        after = tree(documents)
        touched = sorted(k for k in before if after.get(k) != before[k])
        print("%s: its files touched: %s; lines: %s" % (name, touched or "none",
                                                       [l for _, l, _ in lines if "downloads" in l][:2]))
    for name, listing in (("valid", None), ("valid, naming none", plistlib.dumps({"Pictures": []})), ("empty", b""),
                          ("damaged", b"<plist><dict><key>Pictures</key>")):
        documents = os.path.join(work, "earlier-" + name)
        os.makedirs(documents)
        open(os.path.join(documents, "x.part123456"), "wb").write(b"the player's")
        open(os.path.join(documents, "y.png.partAb12Z9"), "wb").write(b"the player's")
        path = os.path.join(documents, "downloadedpictures.plist")
        if listing is None:
            open(os.path.join(documents, "old.png"), "wb").write(b"an earlier version's picture")
            st = os.stat(os.path.join(documents, "old.png"))
            listing = plistlib.dumps({"Pictures": [{"Name": "old.png", "Size": st.st_size, "Device": st.st_dev,
                                                    "Inode": st.st_ino, "Modified": int(st.st_mtime_ns // 10**9),
                                                    "ModifiedNanoseconds": st.st_mtime_ns % 10**9}]})
        open(path, "wb").write(listing)
        lines, _, _ = run(build, server.server_address[1], documents, seconds)
        kept = [n for n in ("x.part123456", "y.png.partAb12Z9", "old.png", "downloadedpictures.plist")
                if os.path.exists(os.path.join(documents, n))]
        print("an earlier list, %s: still there: %s; lines: %s" % (name, kept, [l for _, l, _ in lines
                                                                                if "earlier" in l][:2]))
    documents = os.path.join(work, "long-name")
    long = "n" * 246 + ".png"
    shutil.copyfile(os.path.join(served, "a.png"), os.path.join(served, long))
    write_config(served, newsfeed_config([feed_of(url, long)]))
    lines, _, _ = run(build, server.server_address[1], documents, 75)
    named = [l for _, l, _ in lines if "nnnnnnnnnn" in l and "Found feed" not in l]
    print("a 250-byte picture name: asked for %d time(s) in 75 s; %d line(s) naming it, e.g. %s" %
          (server.requests.count("/" + long), len(named), [l[:90] + "..." + l[-70:] for l in named[:2]]))
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "cpu":
        cpu(sys.argv[2].split(","), int(sys.argv[3]))
    elif len(sys.argv) >= 3 and sys.argv[1] in ("pictures", "cutshort", "pastcap", "wire"):
        globals()[sys.argv[1]](sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 12000)
    elif len(sys.argv) >= 3 and sys.argv[1] == "keptstarts":
        keptstarts(sys.argv[2].split(","))
    elif len(sys.argv) >= 4 and sys.argv[1] == "take":
        take(sys.argv[2].split(","), int(sys.argv[3]))
    elif len(sys.argv) >= 3 and sys.argv[1] in ("logs", "refused", "drip", "dripagain", "fulldisk", "folders",
                                                "reopen", "slowhosts"):
        globals()[sys.argv[1]](*([sys.argv[2]] + [int(a) for a in sys.argv[3:4]]))
    else:
        sys.exit(__doc__)
