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
      (ImageMagick's, a file of its own each), the first also a file of the player's, and a third
      start given the second's again: the peak memory (VmHWM) of each start, the pictures fetched
      and decoded, the feeds shown (the headless game leaves the menu after a while: a feed shows
      only if its picture is in by then), and what the documents folder holds after it.
  config_starts.py cutshort BUILD [FRAMES]
      Three starts naming one feed picture whose first transfer stops halfway (no length announced,
      the connection closed): the requests for it and whether it was shown, at each start.
  config_starts.py pastcap BUILD [FRAMES]
      Two starts naming one feed picture past the download cap (a 16-bit 2048x1536 PNG of noise
      from ImageMagick, its length announced): the requests for it and the lines naming it.
  config_starts.py wire BUILD [FRAMES]
      A host answering with bodies of 1-byte chunks, each behind a 60 kB chunk extension, without
      end: first for the configuration, then for each of the 64 feed pictures a plain configuration
      names. Per start: the main thread's CPU seconds, the wall time, the requests, the most bytes the
      host sent on one request and in all, and the lines about the transfers' ends.

The shapes are written as python3's plistlib writes them: a plain configuration, an other-titles
list of 32,763 and of 2,000 entries, 2,641 feeds of 16 actions, an XML list of `<true/>`, an XML
dictionary, and one long text named at every title, feed and campaign (all within the 1 MiB cap).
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


def write_config(served, value):
    with open(os.path.join(served, "appconfig_v1.0.plist"), "wb") as f:
        f.write(plistlib.dumps(value))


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
    subprocess.run(["convert", "-size", "2048x1536", "gradient:red-blue", "-depth", "8", picture], check=True)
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
        held = os.listdir(documents)
        size = sum(os.path.getsize(os.path.join(documents, n)) for n in held)
        with open(os.path.join(documents, "mine.png"), "rb") as f:
            kept = f.read() == mine
        print("start %d: peak memory %.0f MB; pictures fetched %d, decoded %d; feeds shown %d; documents %.1f MB; "
              "pictures of the first start %d, of the second %d; the player's file %s; lines refusing a download %d" %
              (s, peak[-1], sum(r.endswith(".png") for r in server.requests),
               sum("Got image" in l or "Use cached feed image" in l for l in lines),
               sum("Found feed" in l for l in lines), size / 1e6, sum(n.startswith("s1_") for n in held),
               sum(n.startswith("s2_") for n in held), "kept" if kept else "WRITTEN OVER",
               sum("not downloaded" in l for l in lines)))
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


def cutshort(build, frames):
    work, served, documents = scratch("cutshort")
    subprocess.run(["convert", "-size", "2048x1536", "plasma:", "-depth", "8", os.path.join(served, "promo.png")],
                   check=True)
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
    subprocess.run(["convert", "-size", "2048x1536", "xc:gray", "+noise", "Random", "-depth", "16", "PNG48:" + big],
                   check=True)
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
        print("  start %d: main CPU %.2f s, %.1f s wall; %d picture request(s), host sent at most %.2f MB on one, "
              "%.1f MB in all; %d transfer line(s), the game read at most %.2f MB of one; walk over: %s" %
              (s, seconds, time.time() - began, sum(r.endswith(".png") for r in server.requests),
               max(server.sent or [0]) / 1e6, sum(server.sent) / 1e6, len(failed), max(read or [0]) / 1e6,
               any("No feeds left to download" in l for l in lines)))
        for l in failed[:2]:
            print("    " + l)
        del server.requests[:], server.sent[:]
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "cpu":
        cpu(sys.argv[2].split(","), int(sys.argv[3]))
    elif len(sys.argv) >= 3 and sys.argv[1] in ("pictures", "cutshort", "pastcap", "wire"):
        globals()[sys.argv[1]](sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 12000)
    else:
        sys.exit(__doc__)
