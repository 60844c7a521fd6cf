"""A small DevTools-protocol client for the browser tests: starts headless Chromium on a page
of a local server, evaluates JavaScript in it, sends keys and takes screenshots."""
import asyncio
import base64
import json
import os
import re
import shutil
import subprocess
import tempfile
import urllib.request

import websockets


def find_chromium():
    for name in (os.environ.get("CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    raise SystemExit("web test: chromium is not on PATH (set CHROMIUM)")


class Browser:
    """Headless Chromium with a fresh profile, ended for certain on close()."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="ondrelle_chromium_")
        arguments = [find_chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--autoplay-policy=no-user-gesture-required", "--mute-audio",
                     "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                     "--user-data-dir=" + self.profile, "--window-size=1280,960", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")   # Chromium refuses to start as root without it
        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        self.port = None
        for line in self.process.stderr:
            found = re.search(r"DevTools listening on ws://127\.0\.0\.1:(\d+)/", line)
            if found:
                self.port = int(found.group(1))
                break
        if not self.port:
            self.close()
            raise SystemExit("web test: chromium did not open its DevTools port")

    def page_socket(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10) as reply:
            targets = json.load(reply)
        pages = [t for t in targets if t.get("type") == "page"]
        return pages[0]["webSocketDebuggerUrl"]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """One page's DevTools session."""

    def __init__(self, socket):
        self.socket = socket
        self.next_id = 0

    @classmethod
    async def open(cls, browser):
        socket = await websockets.connect(browser.page_socket(), max_size=64 * 1024 * 1024)
        return cls(socket)

    async def send(self, method, **params):
        self.next_id += 1
        ident = self.next_id
        await self.socket.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            message = json.loads(await self.socket.recv())
            if message.get("id") == ident:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    async def evaluate(self, expression):
        result = await self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    async def navigate(self, url):
        await self.send("Page.enable")
        await self.send("Page.navigate", url=url)

    async def wait_for(self, expression, seconds, step=0.1):
        """Polls expression until it is truthy; returns its value, or None at the deadline."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + seconds
        while loop.time() < deadline:
            value = await self.evaluate(expression)
            if value:
                return value
            await asyncio.sleep(step)
        return None

    async def press_key(self, key="Enter", code="Enter", key_code=13):
        for kind in ("keyDown", "keyUp"):
            await self.send("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                            windowsVirtualKeyCode=key_code)

    async def screenshot(self, path):
        shot = await self.send("Page.captureScreenshot", format="png")
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))

    async def close(self):
        await self.socket.close()
