"""The main window of the real desktop program under Xvfb (1280 x 800): docked at the right edge it
slides away when the pointer leaves and back when the pointer touches the edge; floating it is
rounded; an incoming call from a second phone of ours (vxhost as bob, through kamailio) brings the
slid-out window back. The tray and the balloons are recorded (VX_SHELL_RECORD), since no tray host
or notification server runs here.

    VX_BUILD_DIR=build python3 frame_gui_test.py [-v] [Class.test]
"""
import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import desktop_rig  # noqa: E402
from desktop_rig import wait_until  # noqa: E402

BUILD = os.environ.get("VX_BUILD_DIR", "build")
ARTIFACTS = os.environ.get("VX_ARTIFACTS", os.path.join(BUILD, "artifacts", "desktop"))
SCREEN = (1280, 800)
DOCKED_RIGHT = (960, 0, 320, 800)
ROOT_COLOUR = (0, 0, 0)  # Xvfb -br
# Leaving is noticed within 100 ms, auto-hide looks every 500 ms and the slide takes 200 ms; the
# deadline leaves room for a busy machine but not for a window that never goes.
SLIDE_DEADLINE = 10
BOB_REGISTERED = "wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 10"


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def visible_windows():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % desktop_rig.TITLE],
                           capture_output=True, text=True)
    return found.stdout.split()


def pointer_to(x, y):
    run("xdotool", "mousemove", str(x), str(y))


class MainFrame(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vx-frame-gui-")
        self.rig = desktop_rig.Rig(BUILD, self.work)
        self.rig.start_kamailio()
        self.rig.start_service()
        self.shell = self.rig.path("shell.txt")
        pointer_to(SCREEN[0] // 2, SCREEN[1] // 2)

    def tearDown(self):
        self.rig.stop()
        logs = os.path.join(ARTIFACTS, "logs", "MainFrame." + self._testMethodName)
        shutil.rmtree(logs, ignore_errors=True)
        self.rig.keep_logs(logs)
        if os.path.exists(self.shell):
            shutil.copy(self.shell, logs)
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, settings):
        self.rig.seed_alice(settings=dict({"ShowBubbles": 1}, **settings))
        self.rig.start_program(VX_SHELL_RECORD=self.shell)
        return self.rig.window()

    def shell_lines(self):
        try:
            with open(self.shell) as source:
                return [line.rstrip("\n").split("\t") for line in source]
        except FileNotFoundError:
            return []

    def keep(self, window, name, seen):
        os.makedirs(ARTIFACTS, exist_ok=True)
        return self.rig.screenshot_showing(window, os.path.join(ARTIFACTS, name), seen)

    def wait_docked_right(self, window, deadline, what):
        seen = [None]

        def docked():
            seen[0] = self.rig.geometry(window) if window in visible_windows() else "hidden"
            return seen[0] == DOCKED_RIGHT
        try:
            wait_until(docked, deadline, what)
        except desktop_rig.Timeout as timeout:
            raise AssertionError("%s; the window is at %s, the pointer at %s"
                                 % (timeout, seen[0], run("xdotool", "getmouselocation").strip())) from None

    def start_docked_right(self):
        # The pointer rests where the column comes, so it stays until the test moves the pointer away.
        pointer_to(1100, 400)
        window = self.start({"ToolbarMode": 1, "ToolbarSide": 2})
        self.rig.wait_for_page(window, r"registered")
        self.wait_docked_right(window, 10, "the window docked at the right")
        return window

    def slide_out(self, window):
        pointer_to(400, 400)
        began = time.monotonic()
        wait_until(lambda: window not in visible_windows(), SLIDE_DEADLINE, "the window to slide out")
        return time.monotonic() - began

    def test_docked_right_it_slides_out_when_the_pointer_leaves_and_back_at_the_edge(self):
        window = self.start_docked_right()
        self.assertEqual(self.rig.geometry(window), DOCKED_RIGHT)
        pointer_to(1100, 400)
        self.keep(window, "frame-docked.png", ((90, 388), (31, 138, 59)))
        took = self.slide_out(window)
        print("slid out %.2f s after the pointer left" % took, file=sys.stderr)
        # Anywhere short of the edge column it stays out.
        pointer_to(SCREEN[0] - 2, 400)
        pointer_to(SCREEN[0] - 1, 400)
        self.wait_docked_right(window, SLIDE_DEADLINE, "the window to slide back in")
        self.assertEqual(self.rig.geometry(window), DOCKED_RIGHT)

    def test_floating_its_corner_shows_the_root_window(self):
        window = self.start({"ToolbarMode": 0})
        self.rig.wait_for_page(window, r"registered")
        x, y, width, height = self.rig.geometry(window)
        self.assertEqual(width, 320)
        shot = self.rig.path("floating-screen.png")
        run("import", "-window", "root", shot)
        self.assertEqual(self.rig.pixel(shot, (x, y)), ROOT_COLOUR, "the top-left corner is cut away")
        self.assertEqual(self.rig.pixel(shot, (x + width - 1, y + height - 1)), ROOT_COLOUR,
                         "the bottom-right corner is cut away")
        self.assertNotEqual(self.rig.pixel(shot, (x + 8, y + 8)), ROOT_COLOUR, "inside the rounding is the window")
        self.keep(window, "frame-floating.png", ((90, 388), (31, 138, 59)))

    def stored_settings(self):
        with open(os.path.join(self.rig.registry, "HKEY_CURRENT_USER.reg")) as source:
            return source.read()

    def test_dragged_by_its_bar_the_floating_window_snaps_and_its_place_is_written_at_once(self):
        window = self.start({"ToolbarMode": 0, "WindowPosX": 480, "WindowPosY": 140})
        self.rig.wait_for_page(window, r"registered")
        x, y, width, height = self.rig.geometry(window)
        self.assertEqual((x, y), (480, 140))
        run("xdotool", "mousemove", "--window", window, "200", "20", "mousedown", "1")
        # The drag starts once the program has the press, which on a busy machine can come after
        # the pointer moved: the pointer rocks by a pixel until the window follows, so the drag's
        # offset is at most a pixel off, well inside the snap.
        rocking = itertools.cycle((681, 680))
        wait_until(lambda: pointer_to(next(rocking), 160) or self.rig.geometry(window)[0] != 480, 10,
                   "the drag to start")
        # 470 px left and 20 px up: 10 px from the screen's left edge, which it snaps to.
        for step in range(1, 11):
            pointer_to(680 - 47 * step, 160 - 2 * step)
        try:
            wait_until(lambda: self.rig.geometry(window)[:2] == (0, 120), 10, "the window to follow and snap")
        except desktop_rig.Timeout:
            self.fail("the window did not follow and snap: it is at %s, the pointer at %s"
                      % (self.rig.geometry(window), run("xdotool", "getmouselocation").strip()))
        run("xdotool", "mouseup", "1")
        # Written when the drag ends, while the program still runs.
        wait_until(lambda: '"WindowPosX"=dword:00000000' in self.stored_settings(), 10, "the place to be written")
        self.assertIn('"WindowPosY"=dword:00000078', self.stored_settings())
        self.assertIsNone(self.rig.program.poll())

    def test_an_incoming_call_brings_the_slid_out_window_back_with_a_login_balloon_before(self):
        bob = self.rig.bob(["call Initialize 32", BOB_REGISTERED], interactive=True)
        self.rig.wait_for_bob("REGISTRATIONSTATE_REGISTERED")
        window = self.start_docked_right()
        wait_until(lambda: ["balloon", "Info", "Login successful", "information"] in self.shell_lines(), 10,
                   "the login balloon")
        tray = [line for line in self.shell_lines() if line[0] == "tray"]
        self.assertEqual(tray[0][:4], ["tray", "add", "159", desktop_rig.TITLE])
        self.assertTrue(tray[0][4].startswith("Open|"), "Open comes first in the menu")
        self.assertIn(["tray", "icon", "161"], tray)
        self.slide_out(window)
        self.rig.tell(bob, "call Call 0 sip:alice@demo.test 0 1")
        self.wait_docked_right(window, 30, "the offered call to bring the window back")
        text = self.rig.wait_for_page(window, r"Incoming call").string
        self.assertIn("Bob Smith", text)
        self.keep(window, "frame-incoming.png", desktop_rig.ANSWER_BUTTON_SEEN)


if __name__ == "__main__":
    for tool in ("xdotool", "import", "convert", "xclip", "kamailio"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            raise SystemExit("missing " + tool)
    unittest.main()
