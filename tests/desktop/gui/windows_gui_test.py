"""The desktop program's secondary windows, settings sheet, idle watch and ring beep under Xvfb,
against the demo service, kamailio and a second phone of ours (vxhost as bob), all on loopback in
a network namespace of the test's own. Windows are measured with xdotool, pixels with ImageMagick;
screenshots are kept as artefacts.

    VX_BUILD_DIR=build python3 windows_gui_test.py [-v] [Class.test]
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import desktop_rig  # noqa: E402
from desktop_rig import wait_until  # noqa: E402

BUILD = os.environ.get("VX_BUILD_DIR", "build")
ARTIFACTS = os.environ.get("VX_ARTIFACTS", os.path.join(BUILD, "artifacts", "desktop"))
BOB_REGISTERED = "wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 10"

CARD_SIZE = (260, 220)       # the phone page opens cards this size
TITLE_AREA = (200, 30, 10, 15)  # the card's title: width, height, x, y
MY_CARD_LINK = (167, 431)    # "My card" below the call button
CONTACTS_LINK = (98, 431)
BILLING_LINK = (230, 431)
SEARCH_SIZE = (300, 420)
SEARCH_RESULTS = (250, 40, 14, 170)  # the first name found
BILLING_ROWS = (300, 30, 14, 90)    # the first call listed
BILLING_SIZE = (420, 300)
SNAP = 15                    # an edge closer than this snaps
DOT = (19, 21)               # the registration dot in the page's bar
REGISTERED_COLOUR = (31, 138, 59)  # --accept
AWAY_COLOUR = (107, 79, 187)       # --away
# Away mode after this long without activity, in place of the ten minutes.
IDLE_MS = 8000
SHEET_TITLE = "Configuration"
SHEET_PAGES = ("logon", "general", "toolbar", "proxy")
BEEP_HZ = 400


def xdotool(*args):
    return desktop_rig.run("xdotool", *args)


def windows_named(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def goertzel_share(samples, rate, hz):
    """The share of the block's energy at `hz`."""
    n = len(samples)
    k = round(n * hz / rate)
    w = 2 * math.pi * k / n
    coefficient = 2 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coefficient * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    energy = sum(x * x for x in samples)
    return (2 * power / n) / energy if energy else 0.0


def beeps_in(path, hz):
    """Start times (s) of the loud stretches of a mono 16-bit WAV file, and for each the share of
    its energy at `hz` and at bob's and alice's tones."""
    with wave.open(path) as source:
        rate = source.getframerate()
        data = source.readframes(source.getnframes())
    samples = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data) - 1, 2)]
    block = rate // 20  # 50 ms, a whole number of periods of each tone
    found = []
    loud_before = False
    for start in range(0, len(samples) - 2 * block + 1, block):
        rms = math.sqrt(sum(x * x for x in samples[start:start + block]) / block)
        loud = rms > 1000
        if loud and not loud_before:
            # The block after the onset lies wholly inside a 200 ms beep.
            inside = samples[start + block:start + 2 * block]
            found.append((start / rate, goertzel_share(inside, rate, hz), goertzel_share(inside, rate, desktop_rig.BOB_HZ),
                          goertzel_share(inside, rate, desktop_rig.ALICE_HZ)))
        loud_before = loud
    return found


def has_dark_text(path, area):
    """Whether the area (width, height, x, y) of a screenshot holds a nearly black pixel."""
    darkest = desktop_rig.run("convert", path, "-crop", "%dx%d+%d+%d" % area, "-format", "%[fx:minima.intensity]",
                              "info:")
    return float(darkest or 1) < 0.25


def finished_frames(path):
    """Frames a finished WAV file's header counts; 0 while it is still being written."""
    try:
        with wave.open(path) as source:
            return source.getnframes()
    except (OSError, EOFError, wave.Error):
        return 0


class Windows(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vx-windows-gui-")
        self.rig = desktop_rig.Rig(BUILD, self.work)
        self.rig.start_kamailio()
        self.rig.start_service()

    def tearDown(self):
        self.rig.stop()
        logs = os.path.join(ARTIFACTS, "logs", "Windows." + self._testMethodName)
        shutil.rmtree(logs, ignore_errors=True)
        self.rig.keep_logs(logs)
        shutil.rmtree(self.work, ignore_errors=True)

    def artefact(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        return os.path.join(ARTIFACTS, name)

    def start_alice(self, **env):
        self.rig.seed_alice()
        self.rig.start_program(**env)
        window = self.rig.window()
        self.rig.wait_for_page(window, r"registered")
        return window

    def settings(self):
        with open(os.path.join(self.rig.registry, "HKEY_CURRENT_USER.reg")) as source:
            return source.read()

    def test_a_card_opens_beside_the_main_frame_and_snaps_flush_to_it_when_dragged_near(self):
        window = self.start_alice()
        self.rig.screenshot(window, self.artefact("phone-with-links.png"))
        self.rig.click(window, *MY_CARD_LINK)
        card = wait_until(lambda: windows_named("alice"), 30, "alice's card window")
        fx, fy, fw, fh = self.rig.geometry(window)
        wait_until(lambda: self.rig.geometry(card)[2:] == CARD_SIZE, 20, "the card at its size")
        x, y, w, h = self.rig.geometry(card)
        # Its page has drawn the card's name (dark text in the title) and listens for presses.
        wait_until(lambda: has_dark_text(self.rig.screenshot(card, self.rig.path("card.png")), TITLE_AREA), 30,
                   "the card's page to be drawn")
        # The work area has room on the frame's left, so the card opens there, flush, at its top.
        self.assertEqual((x + w, y), (fx, fy))
        # Kept: a root screenshot of the frame with its card (the frame runs off the screen's bottom).
        left, top = min(x, fx), min(y, fy)
        shot = self.artefact("card-beside-frame.png")
        desktop_rig.run("import", "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (fx + fw - left, min(fh, 768 - top), left, top), "+repage", shot)
        # A press on the card's name (no control there) starts a drag; the pointer first moves
        # straight down until the card follows, so its x stays at the press's.
        px, py = x + 40, y + 40
        xdotool("mousemove", str(px), str(py), "mousedown", "1")
        try:
            step = [0]

            def follows():
                step[0] += 1
                xdotool("mousemove", str(px), str(py + 10 * step[0]))
                return self.rig.geometry(card)[1] != y or None
            wait_until(follows, 20, "the card to follow the pointer")
            cases = (("60 px away stays", 60, x - 60), ("15 px away stays", 15, x - 15),
                     ("14 px away snaps flush", 14, x), ("10 px away snaps flush", 10, x))
            for what, gap, expected in cases:
                xdotool("mousemove", str(px - gap), str(py + 10 * step[0]))
                wait_until(lambda: self.rig.geometry(card)[0] == expected, 10,
                           "%s: card x %d (it is %d)" % (what, expected, self.rig.geometry(card)[0]))
        finally:
            xdotool("mouseup", "1")
        self.assertEqual(self.rig.geometry(card)[0] + w, fx)

    def open_from_page(self, window, link, title, size, artefact, content):
        self.rig.click(window, *link)
        opened = wait_until(lambda: windows_named(title), 30, "the %s window" % title)
        wait_until(lambda: self.rig.geometry(opened)[2:] == size, 20, "the %s window at its size" % title)
        path = self.artefact(artefact)
        # Drawn once its title and what its script fills in show.
        wait_until(lambda: has_dark_text(self.rig.screenshot(opened, path), TITLE_AREA) and has_dark_text(path, content),
                   30, "the %s page to be drawn" % title)
        return opened

    def test_search_and_billing_open_beside_the_frame_and_close_when_their_page_says_so(self):
        window = self.start_alice()
        fx, fy, fw, _ = self.rig.geometry(window)
        search = self.open_from_page(window, CONTACTS_LINK, "vmSearch", SEARCH_SIZE, "search-window.png", SEARCH_RESULTS)
        billing = self.open_from_page(window, BILLING_LINK, "vmBilling", BILLING_SIZE, "billing-window.png", BILLING_ROWS)
        # Room on the left for the search window; none for the wider billing, which goes right and
        # is kept inside the screen so its own Close can be reached.
        self.assertEqual(self.rig.geometry(search)[:2], (fx - SEARCH_SIZE[0], fy))
        screen_width = int(xdotool("getdisplaygeometry").split()[0])
        self.assertEqual(self.rig.geometry(billing)[:2], (min(fx + fw, screen_width - BILLING_SIZE[0]), fy))
        # The page's own Close button (after the search field, which has the focus) closes it. The
        # pointer goes there too: without a window manager the keys go to the window under it.
        xdotool("mousemove", "--window", search, "5", "5")
        xdotool("windowfocus", "--sync", search)
        xdotool("key", "--window", search, "Tab", "Return")
        wait_until(lambda: not windows_named("vmSearch"), 20, "the search window to close")
        # The billing window stays. Looked for with a deadline like every other check: once, on a busy
        # machine, it was not found at the very moment the search window had gone.
        wait_until(lambda: windows_named("vmBilling"), 10, "the billing window, still open")

    def test_relative_pointer_motion_ends_away_mode_in_the_page(self):
        window = self.start_alice(VX_IDLE_TIMEOUT_MS=str(IDLE_MS))
        dot = lambda: self.rig.pixel(self.rig.screenshot(window, self.rig.path("dot.png")), DOT)  # noqa: E731
        # The clicks that read the page were activity; without more the page goes away. From here on
        # the test reads only pixels, so no pointer event but its own relative motion reaches the watch.
        wait_until(lambda: dot() == AWAY_COLOUR, IDLE_MS / 1000 + 30, "the page in away mode")
        shutil.copy(self.rig.path("dot.png"), self.artefact("phone-away.png"))

        # Activity is reported at most once a minute, so motion may need that long to count.
        def moved_and_back():
            xdotool("mousemove_relative", "--", "1", "0")
            return dot() == REGISTERED_COLOUR
        wait_until(moved_and_back, 90, "relative motion to end away mode")

    def test_an_incoming_call_rings_with_a_400_hz_beep_every_two_seconds(self):
        beeps = self.rig.path("beeps.wav")
        bob = self.rig.bob(["call Initialize 32", BOB_REGISTERED], interactive=True)
        self.rig.wait_for_bob("REGISTRATIONSTATE_REGISTERED")
        window = self.start_alice(VX_BEEPER_OUTPUT=beeps)
        self.rig.tell(bob, "call Call 0 sip:alice@demo.test 0 1")
        self.rig.wait_for_page(window, r"Incoming call")
        wait_until(lambda: self.rig.recorded_seconds(beeps) >= 5, 30, "five seconds of ringing")
        self.rig.click(window, *desktop_rig.ANSWER_BUTTON)
        self.rig.wait_for_bob("CALLSTATE_CONNECTED")
        # The answer stops the ring, which finishes the file.
        wait_until(lambda: finished_frames(beeps) > 0, 20, "the beeps' file to be finished")
        found = beeps_in(beeps, BEEP_HZ)
        self.assertGreaterEqual(len(found), 2, found)
        for start, share, bob_share, alice_share in found:
            self.assertGreater(share, 0.8, found)
            self.assertLess(max(bob_share, alice_share), 0.05, found)
        gaps = [b[0] - a[0] for a, b in zip(found, found[1:])]
        for gap in gaps:
            self.assertAlmostEqual(gap, 2.0, delta=0.5, msg=found)

    def test_each_page_of_the_settings_sheet_and_ok_on_an_untouched_sheet_changes_nothing(self):
        self.rig.seed_alice()
        self.rig.start_program(VX_OPEN_SETTINGS="0")
        sheet = wait_until(lambda: windows_named(SHEET_TITLE), 60, "the settings sheet")
        previous = None
        for index, page in enumerate(SHEET_PAGES):
            if index:
                xdotool("windowfocus", "--sync", sheet)
                xdotool("key", "--window", sheet, "ctrl+Page_Down")
            path = self.artefact("settings-%s.png" % page)
            # Each page looks different from the one before it, and is kept once its boxes have
            # finished their animations: three screenshots in a row alike.
            shots = []

            def settled():
                # Without a window manager the main frame, shown once its page is ready, can come
                # up over the sheet; a user's window manager keeps a modal sheet above it.
                xdotool("windowraise", sheet)
                self.rig.screenshot(sheet, path)
                shots.append(digest(path))
                return shots[-1] != previous and shots[-3:] == [shots[-1]] * 3
            wait_until(settled, 20, "the sheet's %s page" % page)
            previous = digest(path)
        xdotool("windowfocus", "--sync", sheet)
        xdotool("key", "--window", sheet, "Return")
        wait_until(lambda: not windows_named(SHEET_TITLE), 20, "the sheet to close")
        # OK wrote every page back as it showed it: the behaviours' own defaults, auto-hide included.
        stored = dict(re.findall(r'"(\w+)"=dword:(\w+)', self.settings()))
        expected = {"AutoHideWindow": 1, "ShowWindow": 1, "WindowEffects": 1, "Minimized": 0, "ShowBubbles": 0,
                    "ToolbarMode": 0, "UseProxyCredentials": 0, "AutoLogon": 1, "UnhideDelay": 1, "HideDelay": 1}
        self.assertEqual({name: int(stored.get(name, "-1"), 16) for name in expected}, expected)


def digest(path):
    with open(path, "rb") as source:
        return hash(source.read())


if __name__ == "__main__":
    unittest.main()
