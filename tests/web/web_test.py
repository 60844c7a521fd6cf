"""The browser version end to end, in headless Chromium over the DevTools protocol.

Serves the site on 127.0.0.1, plays the whole production once and checks: every frame's hash
equals the desktop core's for the same sequence of frame calls (replayed through
ondrelle-replay), every order is reached in turn, the reveal gets a frame on every row of
order 0, orders start on the heard position, a key ends the show with the fade and the page
offers to play again, and a page whose packed data lacks a scene shows "Scene file not found!".
Prints the measures and "web: N passed, N failed".

Usage: web_test.py SITE_DIR NATIVE_BUILD_DIR OUT_DIR
"""
import asyncio
import functools
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, Page  # noqa: E402

SHOW_SECONDS = 150          # the whole production with room to spare
results = {"passed": 0, "failed": 0}


def check(condition, what):
    results["passed" if condition else "failed"] += 1
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    return condition


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run(command, cwd, timeout=120):
    return subprocess.run(command, cwd=cwd, check=True, timeout=timeout, capture_output=True, text=True).stdout


def site_without_scene(site, tool, scratch):
    """A copy of the site whose packed data lacks the dot scene."""
    broken = os.path.join(scratch, "no_scene")
    shutil.copytree(site, broken)
    loose = os.path.join(scratch, "loose")
    listing = run([tool, "list", os.path.join(site, "ondrel.dat")], scratch)
    names = [line.split()[-1] for line in listing.splitlines()[2:] if line.strip()]
    files = []
    for name in names:
        if name.lower() == "gfx\\dotlin0.3ds":
            continue
        path = os.path.join(loose, name.replace("\\", "/"))
        os.makedirs(os.path.dirname(path) or loose, exist_ok=True)
        run([tool, "extract", os.path.join(site, "ondrel.dat"), name, path], scratch)
        files.append(path)
    run([tool, "pack", os.path.join(broken, "ondrel.dat"), "--root", loose] + files, scratch)
    return broken


def order_starts(replay, site):
    starts = {}
    for line in run([replay, "--order-starts"], site).splitlines():
        words = line.split()   # order O starts at MS ms
        starts[int(words[1])] = float(words[4])
    return starts


async def whole_show(page, url, build, site, out):
    await page.navigate(url)
    if not check(await page.wait_for("window.ondrelle && ondrelle.phase === 'ready'", 60), "the page loads"):
        return
    card = await page.evaluate("document.getElementById('card-text').textContent")
    check("click or press a key to start" in card.lower(), f"the start card asks for a gesture ({card!r})")
    gesture = await page.evaluate("performance.now()")
    await page.press_key()
    await page.wait_for("ondrelle.order >= 3 && ondrelle.row >= 40", 60)
    await page.screenshot(os.path.join(out, "web_dots_4x3.png"))
    reached = await page.wait_for("ondrelle.order >= 10 && ondrelle.row >= 20", SHOW_SECONDS)
    check(bool(reached), "the show reaches its last order")
    check(await page.evaluate("ondrelle.phase") == "playing", "the last picture holds until a key")
    await page.press_key(key="a", code="KeyA", key_code=65)
    over = await page.wait_for("ondrelle.phase === 'over'", 10, step=0.02)
    check(bool(over), "a key ends the show")
    state = await page.evaluate("({calls: ondrelle.calls, hashes: ondrelle.hashes, build: ondrelle.build,"
                                " first: ondrelle.firstFrameAt, fade: ondrelle.fadeStartedAt,"
                                " ended: ondrelle.endedAt, status: ondrelle.status, messages: ondrelle.messages,"
                                " starts: ondrelle.orderStarts,"
                                " card: document.getElementById('card').hidden ? '' :"
                                " document.getElementById('card-text').textContent})")
    check(state["status"] == 0, f"the run ends with status 0 (messages: {state['messages']})")
    fade = state["ended"] - state["fade"]
    check(900 <= fade <= 3000, f"the music fades out before the run ends ({fade:.0f} ms)")
    check("play again" in state["card"].lower(), f"the page offers to play again ({state['card']!r})")

    calls, hashes = state["calls"], state["hashes"]
    sequence = os.path.join(out, "web_calls.txt")
    with open(sequence, "w") as f:
        f.writelines(f"{o} {r} {n}\n" for o, r, n in calls)
    replayed = [line.split()[-1] for line in run([build + "/ondrelle-replay", sequence], site, 300).splitlines()]
    same = sum(1 for a, b in zip(hashes, replayed) if a == b)
    with open(os.path.join(out, "web_hashes.txt"), "w") as f:
        f.writelines(f"{o} {r} {n} {h}\n" for (o, r, n), h in zip(calls, hashes))
    for i, (a, b) in enumerate(zip(hashes, replayed)):
        if a != b and i < len(calls):
            print(f"frame {i} at {calls[i][0]}:{calls[i][1]} now {calls[i][2]}: page {a}, desktop core {b}")
    check(len(calls) > 0 and same == len(calls) == len(replayed),
          f"{state['build']}: {same} of {len(calls)} frames equal the desktop core's for the same calls")

    orders = [o for o, _, _ in calls]
    check(orders == sorted(orders) and set(orders) >= set(range(11)), "orders 0 to 10 come in turn")
    rows0 = {r for o, r, _ in calls if o == 0}
    check(rows0 == set(range(64)), f"the reveal gets a frame on every row of order 0 ({len(rows0)} of 64)")

    # The page's clock starts when the music is handed to the audio output, and the position is
    # the one reaching the speaker: orders start later than the music's own time by the output's
    # latency, plus any time the output ran dry (a page starved of time falls behind its music).
    starts = order_starts(build + "/ondrelle-replay", site)
    offsets, starved = [], []
    for order in range(1, 11):
        first = next(n for o, _, n in calls if o == order)
        offsets.append(first - starts[order])
        starved.append(state["starts"][str(order)]["starvedMs"])
    latency = [x - s for x, s in zip(offsets, starved)]
    print(f"measure: order starts after the music's time of them, ms: {' '.join(f'{x:.1f}' for x in offsets)}")
    print(f"measure: of which the output ran dry, ms: {' '.join(f'{x:.1f}' for x in starved)}")
    check(all(-5 <= x <= 100 for x in latency), "orders start on the heard position, late by the output's latency "
          f"(median {statistics.median(latency):.1f} ms, from {min(latency):.1f} to {max(latency):.1f})")

    nows = [n for _, _, n in calls]
    periods = [b - a for a, b in zip(nows, nows[1:])]
    median = statistics.median(periods)
    dropped = sum(1 for p in periods if p > 1.5 * median)
    seconds = (nows[-1] - nows[0]) / 1000
    print(f"measure: {len(calls)} frames in {seconds:.1f} s, {len(calls) / seconds:.1f} per second, "
          f"median period {median} ms, {dropped} frame gaps over 1.5 periods")
    print(f"measure: gesture to first frame {state['first'] - gesture:.0f} ms (1500 of them the wait before the music)")


async def play_again(page, build, site, out):
    """The second run of the page draws what a fresh start would: start-up after cleanup starts
    from nothing."""
    await page.press_key()
    if not check(bool(await page.wait_for("ondrelle.calls.length > 0 && ondrelle.order >= 1 && ondrelle.row >= 16", 40)), "the show plays again"):
        return
    await page.press_key(key="a", code="KeyA", key_code=65)
    await page.wait_for("ondrelle.phase === 'over'", 10, step=0.02)
    state = await page.evaluate("({calls: ondrelle.calls, hashes: ondrelle.hashes})")
    sequence = os.path.join(out, "web_calls_again.txt")
    with open(sequence, "w") as f:
        f.writelines(f"{o} {r} {n}\n" for o, r, n in state["calls"])
    replayed = [line.split()[-1] for line in run([build + "/ondrelle-replay", sequence], site, 300).splitlines()]
    same = sum(1 for a, b in zip(state["hashes"], replayed) if a == b)
    check(same == len(replayed) == len(state["hashes"]) > 0,
          f"the second run's {len(replayed)} frames equal a fresh start's for the same calls ({same} equal)")


async def missing_scene(page, url):
    await page.navigate(url)
    if not check(await page.wait_for("window.ondrelle && ondrelle.phase === 'ready'", 60), "the broken page loads"):
        return
    await page.press_key()
    shown = await page.wait_for("ondrelle.phase === 'over' && document.getElementById('messages').textContent", 30)
    check(bool(shown) and "Scene file not found!" in shown, f"a missing scene shows its message ({shown!r})")
    status = await page.evaluate("ondrelle.status")
    check(status == 1, f"and ends the run with status 1 ({status})")


async def main():
    site, build, out = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(out, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="ondrelle_web_")
    server = serve(scratch)
    shutil.copytree(site, os.path.join(scratch, "site"))
    site_without_scene(site, build + "/ondrelle-tool", scratch)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    browser = Browser()
    try:
        page = await Page.open(browser)
        await whole_show(page, base + "/site/index.html", build, site, out)
        await play_again(page, build, site, out)
        await missing_scene(page, base + "/no_scene/index.html?build=plain")
        await page.close()
    finally:
        browser.close()
        server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"web: {results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
