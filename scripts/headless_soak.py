#!/usr/bin/env python3
"""Starts of the Release game headless, left running a while, counted for the ways they end.

  headless_soak.py BUILD [--starts N] [--jobs J] [--seconds S] [--feeds F] [--widen US] [--keep DIR]

BUILD is a Release build folder (its brondix, Resources and libheld_mutex_probe.so). N starts (default
20), J at a time (default 4), each in a documents folder of its own, each ended by SIGTERM after S
seconds (default 60) and killed 10 s later if still there. With --feeds F the game is given a
configuration served on 127.0.0.1 whose news feed names F plain 480x320 PNG pictures, shown one a
second. Every start runs under the held-mutex probe (tools/probes), which counts the mutexes
destroyed while held; --widen US also holds each rasteriser signal open for US microseconds and
takes the heap's caches away (GLIBC_TUNABLES), so that a fence freed under its signaller shows at
once. Prints one line per start and a summary; exits 1 when a start aborted, did not end cleanly,
or destroyed a held mutex. --keep DIR keeps the log of every such start there.
"""
import argparse, functools, http.server, os, plistlib, shutil, signal, struct, subprocess, sys, tempfile, threading
import time, zlib
from concurrent.futures import ThreadPoolExecutor


def png(width, height, seed):
    """A plain picture: bands of colour, a different one for each seed."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(((x // 16 + seed * 37) % 256, (y // 8 + seed * 11) % 256, 96))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


def serve_feeds(folder, feeds):
    for i in range(feeds):
        with open(os.path.join(folder, "news%02d.png" % i), "wb") as f:
            f.write(png(480, 320, i))

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, address):
            pass  # a transfer the game ends at its quit

    server = Server(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    feed = lambda name: {"Name": name, "Image": url + name, "ImageFileName": name,
                         "Actions": [{"Link": "noop", "TouchArea": "{{0,0},{960,640}}", "CloseOnClick": True}]}
    config = {"Ads": {"TemporarlyDisable": "banner"},
              "Interstitial": {"Campaigns": [{"Name": "news", "Locations": "All",
                                              "Mediation": [{"Framework": "Newsfeed"}]}],
                               "Configuration": {"Newsfeed": {"ShowDelayInSeconds": 1,
                                                              "Feeds": [feed("news%02d.png" % i) for i in range(feeds)]}}}}
    with open(os.path.join(folder, "appconfig_v1.0.plist"), "wb") as f:
        f.write(plistlib.dumps(config))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return url


def one_start(index, args, work, url):
    documents = os.path.join(work, "documents%03d" % index)
    os.makedirs(documents)
    env = dict(os.environ, BRONDIX_HEADLESS="1", ALSOFT_DRIVERS="null", BRONDIX_DOCUMENTS=documents,
               BRONDIX_RESOURCES=os.path.join(args.build, "Resources"),
               LD_PRELOAD=os.path.join(args.build, "libheld_mutex_probe.so"))
    for name in ("BRONDIX_FRAMES", "BRONDIX_SCREENSHOT", "BRONDIX_UNSEEN_FRAMES"):
        env.pop(name, None)
    if url:
        env["BRONDIX_APPCONFIG_URL"] = url
    if args.widen:
        env["HELD_MUTEX_PROBE_WIDEN_US"] = str(args.widen)
        env["GLIBC_TUNABLES"] = "glibc.malloc.tcache_count=0:glibc.malloc.mxfast=0"
    log_path = os.path.join(work, "start%03d.log" % index)
    with open(log_path, "w+b") as log:
        began = time.monotonic()
        p = subprocess.Popen([os.path.join(args.build, "brondix")], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            p.wait(args.seconds)
            ended_by = "itself"
        except subprocess.TimeoutExpired:
            p.send_signal(signal.SIGTERM)
            ended_by = "SIGTERM"
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                ended_by = "SIGKILL"
        seconds = time.monotonic() - began
        log.seek(0)
        text = log.read().decode("utf-8", "replace")
    held = text.count("held-mutex-probe: a mutex was destroyed while held")
    code = p.returncode
    if code < 0:
        verdict = "died of %s" % signal.Signals(-code).name
    elif ended_by == "SIGKILL":
        verdict = "hung at its quit (killed)"
    elif code != 0:
        verdict = "exit %d" % code
    else:
        verdict = "clean"
    bad = verdict != "clean" or held > 0
    if bad and args.keep:
        shutil.copy(log_path, os.path.join(args.keep, "start%03d.log" % index))
    os.remove(log_path)
    shutil.rmtree(documents, ignore_errors=True)
    return index, verdict, held, seconds, bad


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--feeds", type=int, default=0)
    parser.add_argument("--widen", type=int, default=0)
    parser.add_argument("--keep")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    for needed in ("brondix", "Resources", "libheld_mutex_probe.so"):
        if not os.path.exists(os.path.join(args.build, needed)):
            sys.exit("headless_soak: %s has no %s" % (args.build, needed))
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    work = tempfile.mkdtemp(prefix="headless-soak-")
    try:
        url = None
        if args.feeds:
            served = os.path.join(work, "served")
            os.makedirs(served)
            url = serve_feeds(served, args.feeds)
        results = []
        with ThreadPoolExecutor(args.jobs) as pool:
            for index, verdict, held, seconds, bad in pool.map(lambda i: one_start(i, args, work, url),
                                                                range(args.starts)):
                print("start %3d: %-26s %d held mutex destroyed, %.1f s" % (index, verdict, held, seconds), flush=True)
                results.append((verdict, held, bad))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    died = sum(v.startswith("died") for v, _, _ in results)
    unclean = sum(v != "clean" and not v.startswith("died") for v, _, _ in results)
    held = sum(h for _, h, _ in results)
    print("%d starts of %.0f s%s%s: %d died, %d ended otherwise than cleanly, %d held mutexes destroyed" %
          (len(results), args.seconds, ", %d feeds" % args.feeds if args.feeds else "",
           ", signals held %d us" % args.widen if args.widen else "", died, unclean, held))
    return 1 if any(bad for _, _, bad in results) else 0


if __name__ == "__main__":
    sys.exit(main())
