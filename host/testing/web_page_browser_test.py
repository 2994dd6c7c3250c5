#!/usr/bin/env python3
"""The web page in a real browser: Debian's chromium, headless, driven through its
DevTools protocol over a pipe (--remote-debugging-pipe: JSON messages ended by a NUL byte
on descriptors 3 and 4), with nothing but Python's standard library.

    web_page_browser_test.py POLLHOST [--screenshots DIR]

It starts pollhost on the simulated instruments with --http on a free loopback port
(ready when it says where it listens), one chromium for every check, and stops both by
their process ids. Every wait polls the page for what it expects, within a bound.

The checks: every channel's value is shown, in its unit where the table gives one; a value that changes in the simulator (the
ramp) changes on the page within two cycles; the failing channel shows its failure and its meaning;
the plot canvas is drawn and a screenshot is not one colour; in a narrow window the
page needs no sideways scrolling; the stored-run page (pollhost serve over a --db file)
plots a run and offers its CSV. With --screenshots, the live page and the stored run's
plot are saved there as web-live.png and web-stored-run.png.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


class Pollhost:
    """pollhost with its web server; the port it said it listens on."""

    def __init__(self, arguments):
        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.port = None
        for line in self.process.stderr:
            found = re.search(r"web page at http://127\.0\.0\.1:(\d+)/", line)
            if found:
                self.port = int(found.group(1))
                break
        if self.port is None:
            raise SystemExit("pollhost did not say where it listens")

    def stop(self):
        self.process.terminate()  # by its own id
        self.process.wait(timeout=60)


class Browser:
    """One headless chromium, one page (a target) at a time."""

    def __init__(self, chromium, profile):
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()

        def descriptors():
            # The browser reads commands from 3 and writes answers to 4; moved out of
            # the way first, so that neither overwrites the other.
            low_read, low_write = os.dup(commands_read), os.dup(answers_write)
            os.dup2(low_read, 3)
            os.dup2(low_write, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu",
             "--disable-dev-shm-usage", "--no-first-run", "--no-default-browser-check",
             "--remote-debugging-pipe", "--user-data-dir=" + profile,
             "--hide-scrollbars", "--window-size=1280,900", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=descriptors, pass_fds=(3, 4))
        os.close(commands_read)
        os.close(answers_write)
        self.next_id = 0
        self.buffer = b""
        self.session = None

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.answers, 1 << 20)
                if not chunk:
                    raise SystemExit("chromium went away")
                self.buffer += chunk
            text, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(text)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise SystemExit(method + ": " + json.dumps(answer["error"]))
                return answer["result"]

    def open(self, url, width=1280, height=900):
        if self.session:
            self.call("Target.closeTarget", {"targetId": self.target}, session=False)
        self.target = self.call("Target.createTarget", {"url": "about:blank"},
                                session=False)["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": self.target, "flatten": True},
                                 session=False)["sessionId"]
        self.size(width, height)
        self.call("Page.enable")
        self.call("Page.navigate", {"url": url})

    def size(self, width, height):
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise SystemExit("the page failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, condition, seconds=20):
        """Whether `condition` (a JavaScript expression) came true within `seconds`,
        looked at every 50 ms in the page itself."""
        return self.evaluate(
            "new Promise((done) => { const until = Date.now() + %d;"
            " (function look() { let now = false; try { now = !!(%s); } catch (e) {}"
            " if (now) done(true); else if (Date.now() > until) done(false);"
            " else setTimeout(look, 50); })(); })" % (seconds * 1000, condition))

    def screenshot(self):
        return base64.b64decode(self.call("Page.captureScreenshot", {"format": "png"})["data"])

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)


def png_is_one_colour(png):
    """Whether the image's pixel rows hold hardly any distinct bytes (a blank page)."""
    data = b""
    at = 8
    while at < len(png):
        length = int.from_bytes(png[at:at + 4], "big")
        kind = png[at + 4:at + 8]
        if kind == b"IDAT":
            data += png[at + 8:at + 8 + length]
        at += 12 + length
    return len(set(zlib.decompress(data))) < 16


# How many pixels of a plot's canvas are drawn (not transparent).
CANVAS_INK = """(() => {
  const canvas = document.querySelector('%s canvas');
  if (!canvas) return 0;
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let ink = 0;
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) ink++;
  return ink;
})()"""


# The demo's channels, two of them in engineering units.
LIVE_TABLE = """port,key,device,code,channel,write,value,name,scale,offset,unit
1,1,1,500,1005,0,,1号表 斜坡 (字节),,,
1,2,1,500,2006,0,,1号表 波形 (有符号字),,,
1,3,1,500,4010,0,,1号表 温度 (浮点),,,°C
1,4,2,500,2007,0,,2号表 负波形,,,
1,5,2,500,4012,0,,2号表 浮点,,,
1,6,3,500,2006,0,,3号表 常数,0.01,0,bar
1,7,1,300,2020,1,321,1号表 参数2020 写入321后读回,,,
1,8,1,300,4030,0,,1号表 参数4030,,,
1,9,2,500,1050,0,,2号表 不存在的通道,,,
"""


def live_page(browser, pollhost, scratch, screenshots):
    table = os.path.join(scratch, "live.csv")
    with open(table, "w", encoding="utf-8") as out:
        out.write(LIVE_TABLE)
    web = Pollhost([pollhost, "--channels", table, "--cycles", "0", "--interval", "300",
                    "--http", "127.0.0.1:0"])
    try:
        browser.open("http://127.0.0.1:%d/" % web.port)
        rows = "document.querySelectorAll('#channels tbody tr')"
        shown = browser.wait_for(
            "%s.length === 9 && [...%s].filter((r) => r.dataset.channel !== '1:9')"
            ".every((r) => r.querySelector('.value').textContent !== '')" % (rows, rows))
        check(shown, "every channel's value is shown")
        check(browser.evaluate(
            "[...document.querySelectorAll('tr[data-channel=\"1:6\"] td')].map((td) =>"
            " td.textContent).join('|')").startswith("1|6|3号表 常数|12.34|bar|"),
            "a channel in engineering units shows its value in them, with its unit")

        # The ramp changes every cycle: on the page within two of the port's cycles.
        cycles = ("Number((document.querySelector('#ports .port').textContent"
                  ".match(/(\\d+) cycles/) || [0, -1])[1])")
        ramp = "document.querySelector('tr[data-channel=\"1:1\"] .value').textContent"
        before = browser.evaluate("[%s, %s]" % (ramp, cycles))
        changed = browser.wait_for("%s !== %s" % (ramp, json.dumps(before[0])), seconds=10)
        after = browser.evaluate(cycles)
        check(changed and after - before[1] <= 2,
              "a changing value shows within two cycles (%s at cycle %d, changed by cycle %d)"
              % (before[0], before[1], after))

        failing = browser.wait_for(
            "document.querySelector('tr[data-channel=\"1:9\"]').classList.contains('failing')"
            " && document.querySelector('tr[data-channel=\"1:9\"] .failure').textContent"
            ".includes('2号表 不存在的通道')")
        check(failing, "the failing channel shows its failure")
        check(browser.evaluate(
            "document.querySelector('tr[data-channel=\"1:9\"] .meaning').textContent")
            == "the value reply holds nothing for this channel",
            "the failure's English meaning is shown beside it")

        drawn = browser.wait_for(CANVAS_INK % '.plot[data-channel="1:2"]' + " > 200")
        check(drawn, "the plot canvas is drawn")
        # A few more values on the plots before the picture.
        browser.wait_for("Number(document.body.dataset.version) > %d"
                         % (browser.evaluate("Number(document.body.dataset.version)") + 60),
                         seconds=30)
        picture = browser.screenshot()
        check(not png_is_one_colour(picture), "the live page's screenshot is not blank")
        if screenshots:
            with open(os.path.join(screenshots, "web-live.png"), "wb") as out:
                out.write(picture)

        browser.size(390, 800)
        fits = browser.wait_for("document.documentElement.scrollWidth <= window.innerWidth"
                                " && [...document.querySelectorAll('.plot canvas')]"
                                ".every((c) => c.getBoundingClientRect().right <= 390)")
        check(fits, "in a narrow window (390 px) nothing sticks out sideways")
        check(browser.evaluate("document.querySelector('#connection').textContent") == "live",
              "the page says it is live")
    finally:
        web.stop()


def stored_run_page(browser, pollhost, scratch, screenshots):
    database = os.path.join(scratch, "stored.db")
    subprocess.run([pollhost, "--cycles", "60", "--interval", "20", "--db", database],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True, timeout=120)
    web = Pollhost([pollhost, "serve", "--db", database, "--http", "127.0.0.1:0"])
    try:
        browser.open("http://127.0.0.1:%d/" % web.port, 1100, 900)
        plotted = browser.wait_for("Number(document.body.dataset.plotted) >= 4")
        check(plotted, "the stored-run page plots the run's first four channels")
        check(browser.evaluate(CANVAS_INK % '.plot[data-channel="1:2"]') > 200,
              "the stored run's plot canvas is drawn")
        check(browser.evaluate("Number(document.querySelector('.plot[data-channel=\"1:1\"]')"
                               ".dataset.points)") == 60,
              "all sixty values of the ramp are plotted (fewer than the plot can show)")
        check(re.search(r"/api/runs/1/csv\?channels=1%3A1%2C1%3A2%2C1%3A3%2C1%3A4&from=",
                        browser.evaluate("document.querySelector('#csv').href") or ""),
              "the CSV link names the run, the chosen channels and the range")
        check(browser.evaluate("document.querySelector('#message').textContent") == "",
              "the stored-run page reports no problem")
        picture = browser.screenshot()
        check(not png_is_one_colour(picture), "the stored run's screenshot is not blank")
        if screenshots:
            with open(os.path.join(screenshots, "web-stored-run.png"), "wb") as out:
                out.write(picture)
    finally:
        web.stop()


def main():
    arguments = sys.argv[1:]
    screenshots = None
    if "--screenshots" in arguments:
        at = arguments.index("--screenshots")
        screenshots = arguments[at + 1]
        del arguments[at:at + 2]
    pollhost = arguments[0]
    chromium = shutil.which("chromium") or "/usr/bin/chromium"
    scratch = tempfile.mkdtemp(prefix="asciidrv-web-")
    browser = Browser(chromium, os.path.join(scratch, "profile"))
    try:
        live_page(browser, pollhost, scratch, screenshots)
        stored_run_page(browser, pollhost, scratch, screenshots)
    finally:
        browser.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
