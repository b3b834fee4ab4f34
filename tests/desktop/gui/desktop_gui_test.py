#!/usr/bin/env python3
"""The desktop program on a real (virtual) display against the demo service.

Run under xvfb-run (root window black: -br) inside dbus-run-session; the environment names the
program (VX_DESKTOP_PROGRAM), the demo service (VX_DEMO_SERVICE) and where screenshots go
(VX_ARTIFACTS). Every wait has a deadline; nothing sleeps a fixed time to let things happen.
"""
import base64
import os
import re
import select
import socket
import socketserver
import threading
import shutil
import signal
import ssl
import subprocess
import tempfile
import time
import unittest
import urllib.request

PROGRAM = os.environ.get("VX_DESKTOP_PROGRAM", "")
SERVICE = os.environ.get("VX_DEMO_SERVICE", "")
ARTIFACTS = os.environ.get("VX_ARTIFACTS", "artifacts/desktop")

TITLE = "vocarix communicator"
SCREEN = (1024, 768)
FRAME = (320, 240)
NO_CONNECTION_COLOUR = (244, 246, 251)  # --vx-page of NoConnection.html
MAIN_PAGE_COLOUR = (246, 247, 249)      # --background of the phone page, the service's main page
ROOT_COLOUR = (0, 0, 0)                 # Xvfb -br
SETTINGS_KEY = r"[HKEY_CURRENT_USER\Software\Ordane Communications\vocarix communicator\Properties]"

# Six missed polls of 2.5 s before the no-connection page, then a page load on a busy machine.
FIRST_PAGE_DEADLINE = 60
# A probe every 10 s after a failure, a poll, 4 s of recovery, then the page load.
RECOVERY_DEADLINE = 60


def wait_until(predicate, deadline, what):
    end = time.monotonic() + deadline
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise AssertionError("gave up after %d s waiting for %s" % (deadline, what))
        time.sleep(0.1)


def run(*command, env=None):
    return subprocess.run(command, capture_output=True, text=True, env=env).stdout


def scramble(text):
    """The settings file's scrambled form of a credential."""
    alphabet = "Kd3pQz7mRx2vNc4j"
    out = "Wt5rkkbnPu3dLq7yeGa2"
    for position, byte in enumerate(text.encode()):
        byte = (byte - 1) % 256 if position % 2 == 0 else (byte + 1) % 256
        out += alphabet[byte & 0x0F] + alphabet[byte >> 4]
    return out


class DemoService:
    def __init__(self, folder, probe, args=()):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.set_probe_file(probe)
        self.log = open(os.path.join(folder, "service.log"), "w")
        self.process = subprocess.Popen(["python3", SERVICE, "--dir", folder, *args], stdout=self.log, stderr=self.log)
        url_file = os.path.join(folder, "url")
        wait_until(lambda: os.path.exists(url_file), 30, "the demo service's url")
        with open(url_file) as source:
            self.url = source.read().strip()
        self.ca_file = os.path.join(folder, "ca.pem")

    def log_text(self):
        self.log.flush()
        with open(self.log.name) as source:
            return source.read()

    def set_probe_file(self, mode):
        with open(os.path.join(self.folder, "control"), "w") as control:
            control.write(mode)

    def set_probe(self, mode):
        """Through /control, as a test on another machine would."""
        os.unlink(os.path.join(self.folder, "control"))
        context = ssl.create_default_context(cafile=self.ca_file)
        with urllib.request.urlopen(self.url + "/control?probe=" + mode, context=context, timeout=10) as answer:
            assert answer.status == 200

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


class RecordingProxy:
    """A web proxy on loopback that asks for Basic credentials and tunnels what it is asked to."""

    def __init__(self):
        proxy = self
        self.credentials = []  # every Proxy-Authorization value seen
        self.lock = threading.Lock()

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                # A client may ask again on the same connection once it has been challenged.
                while True:
                    request = self.read_request()
                    if request is None:
                        return
                    method, target, authorization = request
                    if authorization:
                        with proxy.lock:
                            proxy.credentials.append(authorization)
                    if method == "CONNECT" and authorization:
                        break
                    self.connection.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                            b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
                self.tunnel(target)

            def read_request(self):
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = self.connection.recv(4096)
                    if not chunk or len(head) > 16384:
                        return None
                    head += chunk
                lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
                method, target = lines[0].split(" ")[:2]
                headers = dict(line.split(": ", 1) for line in lines[1:] if ": " in line)
                return method, target, headers.get("Proxy-Authorization")

            def tunnel(self, target):
                host, port = target.rsplit(":", 1)
                with socket.create_connection((host, int(port)), timeout=10) as upstream:
                    self.connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    sockets = [self.connection, upstream]
                    while True:
                        readable, _, _ = select.select(sockets, [], [], 30)
                        if not readable:
                            return
                        for source in readable:
                            data = source.recv(65536)
                            if not data:
                                return
                            (upstream if source is self.connection else self.connection).sendall(data)

        class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
            daemon_threads = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def seen(self):
        with self.lock:
            return list(self.credentials)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Desktop:
    """The program's environment: its settings, runtime and data folders of its own."""

    def __init__(self, folder, service, extra_env=None):
        self.folder = folder
        self.registry = os.path.join(folder, "registry")
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(os.environ)
        self.env.update({
            "VOCARIX_SERVICE_URL": service.url,
            "VOCARIX_CA_FILE": service.ca_file,
            "VX_REGISTRY_DIR": self.registry,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CACHE_HOME": os.path.join(folder, "cache"),
            "XDG_DATA_HOME": os.path.join(folder, "data"),
            "NO_AT_BRIDGE": "1",
        })
        self.env.update(extra_env or {})
        self.processes = []

    def start(self, name="program", args=(), env=None):
        log = open(os.path.join(self.folder, name + ".log"), "w")
        process = subprocess.Popen([PROGRAM, *args], env=env or self.env, stdout=log, stderr=log,
                                   stdin=subprocess.DEVNULL)
        process.log_file = log
        self.processes.append(process)
        return process

    def settings(self):
        try:
            with open(os.path.join(self.registry, "HKEY_CURRENT_USER.reg")) as source:
                return source.read()
        except FileNotFoundError:
            return ""

    def write_settings(self, values):
        os.makedirs(self.registry, mode=0o700, exist_ok=True)
        lines = ["REGEDIT4", "", SETTINGS_KEY] + ['"%s"="%s"' % item for item in values.items()]
        with open(os.path.join(self.registry, "HKEY_CURRENT_USER.reg"), "w") as out:
            out.write("\n".join(lines) + "\n")
        os.chmod(os.path.join(self.registry, "HKEY_CURRENT_USER.reg"), 0o600)

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.log_file.close()


def visible_window():
    ids = run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE).split()
    return ids[0] if ids else None


def geometry(window):
    values = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", window).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True, capture_output=True)
    return path


def pixel(path, x, y):
    text = run("convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:")
    numbers = re.findall(r"[\d.]+", text)
    if "%" in text:
        return tuple(round(float(n) * 255 / 100) for n in numbers[:3])
    return tuple(int(float(n)) for n in numbers[:3])


def stacking():
    """Top-level windows from the top down, as xwininfo lists them."""
    return re.findall(r"^\s+(0x[0-9a-f]+)", run("xwininfo", "-root", "-children"), re.M)


def keep_artifact(path, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    shutil.copyfile(path, os.path.join(ARTIFACTS, name))


class DesktopCase(unittest.TestCase):
    probe = "200"

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vx-desktop-gui-")
        self.service = DemoService(os.path.join(self.folder, "service"), self.probe, self.service_args())
        self.desktop = Desktop(self.folder, self.service, self.extra_env())

    def extra_env(self):
        return {}

    def service_args(self):
        return ()

    def tearDown(self):
        self.desktop.stop()
        self.service.stop()
        # The program's and the service's output stay beside the screenshots for a failure's reader.
        logs = os.path.join(ARTIFACTS, "logs", self.id().rsplit(".", 2)[-2] + "." + self._testMethodName)
        shutil.rmtree(logs, ignore_errors=True)
        os.makedirs(logs)
        for name in os.listdir(self.folder):
            if name.endswith(".log"):
                shutil.copy(os.path.join(self.folder, name), logs)
        shutil.copy(os.path.join(self.service.folder, "service.log"), logs)
        shutil.rmtree(self.folder, ignore_errors=True)

    def wait_for_window(self, deadline=FIRST_PAGE_DEADLINE):
        return wait_until(visible_window, deadline, "the window to show")

    def wait_for_page_colour(self, window, colour, deadline):
        shot = os.path.join(self.folder, "shot.png")

        def page_shown():
            x, y, width, height = geometry(window)
            screenshot(shot)
            return pixel(shot, x + width // 2, y + height // 2) == colour
        wait_until(page_shown, deadline, "the page coloured %s" % (colour,))
        return shot


class Window(DesktopCase):
    probe = "drop"

    def test_no_connection_page_then_the_services_page(self):
        program = self.desktop.start()
        window = self.wait_for_window()
        x, y, width, height = geometry(window)
        self.assertEqual((width, height), FRAME)
        self.assertEqual((x, y), ((SCREEN[0] - FRAME[0]) // 2, (SCREEN[1] - FRAME[1]) // 2), "centred")
        shot = self.wait_for_page_colour(window, NO_CONNECTION_COLOUR, 30)
        keep_artifact(shot, "no-connection.png")
        self.assertEqual(pixel(shot, x, y), ROOT_COLOUR, "the corner is cut away")
        self.assertEqual(pixel(shot, x + width - 1, y + height - 1), ROOT_COLOUR, "the corner is cut away")
        self.assertNotEqual(pixel(shot, x + 7, y + 7), ROOT_COLOUR, "inside the rounding is the window")

        self.service.set_probe("200")
        shot = self.wait_for_page_colour(window, MAIN_PAGE_COLOUR, RECOVERY_DEADLINE)
        keep_artifact(shot, "main-page.png")
        self.assertIsNone(program.poll())

    def test_a_second_start_brings_the_first_forward_and_ends(self):
        self.service.set_probe_file("200")
        first = self.desktop.start("first")
        window = self.wait_for_window()
        x, y, _, _ = geometry(window)
        cover = subprocess.Popen(["xmessage", "-geometry", "400x300+%d+%d" % (x - 40, y - 30), "covering"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            ours = int(window)
            covering = wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--class", "xmessage").split(),
                                  20, "the covering window")[0]

            def above(upper, lower):
                ids = [int(i, 16) for i in stacking()]
                return upper in ids and lower in ids and ids.index(upper) < ids.index(lower)
            wait_until(lambda: above(int(covering), ours), 20, "the covering window above ours")

            started = time.monotonic()
            second = self.desktop.start("second")
            code = second.wait(5)
            elapsed = time.monotonic() - started
            self.assertEqual(code, 0)
            self.assertLess(elapsed, 1.0, "the second start ends within a second")
            wait_until(lambda: above(ours, int(covering)), 10, "our window brought to the front")
            self.assertIsNone(first.poll(), "the first copy keeps running")
        finally:
            cover.kill()
            cover.wait()

    def test_the_session_ending_ends_the_program_with_its_settings_written(self):
        self.service.set_probe_file("200")
        # Under a locale with a decimal comma, which GTK applies at start, the settings read the same.
        locales = os.path.join(self.folder, "locales")
        built = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                               capture_output=True).returncode == 0
        if built:
            self.desktop.env.update({"LOCPATH": locales, "LC_ALL": "de_DE.UTF-8"})
        # SIGTERM, and SIGHUP as at the end of the session.
        for number, name in ((signal.SIGTERM, "sigterm"), (signal.SIGHUP, "sighup")):
            with self.subTest(signal=name):
                if os.path.exists(self.desktop.registry):
                    os.remove(os.path.join(self.desktop.registry, "HKEY_CURRENT_USER.reg"))
                program = self.desktop.start(name)
                self.wait_for_window()
                self.assertNotIn("WindowPosX", self.desktop.settings())
                program.send_signal(number)
                self.assertEqual(program.wait(5), 0)
                settings = self.desktop.settings()
                self.assertIn('"WindowPosX"=dword:%08x' % ((SCREEN[0] - FRAME[0]) // 2), settings)
                self.assertIn('"WindowPosY"=dword:%08x' % ((SCREEN[1] - FRAME[1]) // 2), settings)
        registry = os.stat(self.desktop.registry)
        self.assertEqual(registry.st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(os.path.join(self.desktop.registry, "HKEY_CURRENT_USER.reg")).st_mode & 0o777, 0o600)

    def test_sigterm_ends_the_program_while_a_probe_hangs(self):
        self.service.set_probe_file("delay")  # the service takes 30 s to answer
        program = self.desktop.start()
        self.wait_for_window()

        def probes_asked():
            with open(os.path.join(self.service.folder, "service.log")) as log:
                return log.read().count("probe asked")
        asked = probes_asked()
        wait_until(lambda: probes_asked() > asked, 30, "a probe under way")
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(5), 0)
        self.assertIn("WindowPosX", self.desktop.settings())


class Credentials(DesktopCase):
    """A password found scrambled in the settings goes to the keyring where one answers."""
    PASSWORD = "pa ss-word"

    def start_with_stored_password(self):
        self.desktop.write_settings({"Key": scramble(self.PASSWORD), "Name": scramble("alice")})
        program = self.desktop.start()
        self.wait_for_window()
        return program

    def end(self, program):
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(5), 0)
        settings = self.desktop.settings()
        self.assertNotIn(self.PASSWORD, settings)
        self.assertIn(scramble("alice"), settings, "the user name stays, scrambled")
        return settings

    def test_with_a_keyring_the_password_leaves_the_file(self):
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=self.desktop.env, text=True)
        try:
            keyring.stdin.write("\n")  # a fresh login keyring with an empty password, unlocked
            keyring.stdin.close()
            wait_until(lambda: "true" in run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                              "--object-path", "/org/freedesktop/DBus", "--method",
                                              "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"),
                       20, "the keyring on the session bus")
            program = self.start_with_stored_password()
            settings = self.end(program)
            self.assertNotIn('"Key"', settings)
            found = run("gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                        "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SearchItems",
                        "{'setting': 'Key'}")
            self.assertIn("/org/freedesktop/secrets/collection/login/", found, "the keyring holds it")
        finally:
            keyring.kill()
            keyring.wait()

    def test_without_a_keyring_the_password_stays_only_scrambled(self):
        bus_folder = os.path.join(self.folder, "bus")
        os.makedirs(bus_folder)
        # A session bus of its own that can start no service: no keyring answers on it.
        config = os.path.join(bus_folder, "bus.conf")
        with open(config, "w") as out:
            out.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                      '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                      '<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>'
                      '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                      '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % bus_folder)
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            self.desktop.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            program = self.start_with_stored_password()
            settings = self.end(program)
            self.assertIn('"Key"="%s"' % scramble(self.PASSWORD), settings)
        finally:
            bus.kill()
            bus.wait()


class Proxy(DesktopCase):
    def probes_answered(self):
        with open(os.path.join(self.service.folder, "service.log")) as log:
            return log.read().count("GET /Communicator/communicator.mxml.swf")

    def test_a_refused_proxy_login_is_told_once(self):
        self.service.set_probe_file("407")
        program = self.desktop.start()
        wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--name", "^Error$").split(), 30,
                   "the proxy refusal box")
        # Two more refused probes (10 s apart) bring no second box.
        seen = self.probes_answered()
        wait_until(lambda: self.probes_answered() >= seen + 2, 40, "two more probes")
        boxes = run("xdotool", "search", "--onlyvisible", "--name", "^Error$").split()
        self.assertEqual(len(boxes), 1)
        self.assertIsNone(program.poll())

    def test_stored_proxy_credentials_go_to_the_proxy(self):
        proxy = RecordingProxy()
        try:
            for name in ("no_proxy", "NO_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
                self.desktop.env.pop(name, None)
            self.desktop.env["https_proxy"] = proxy.url
            self.desktop.write_settings({"ProxyUsername": scramble("proxy user"),
                                         "ProxyPassword": scramble("proxy:pass")})
            with open(os.path.join(self.desktop.registry, "HKEY_CURRENT_USER.reg"), "a") as out:
                out.write('"UseProxyCredentials"=dword:00000001\n')
            self.desktop.start()
            expected = "Basic " + base64.b64encode(b"proxy user:proxy:pass").decode()
            wait_until(lambda: expected in proxy.seen(), 30, "the stored credentials at the proxy")
            window = self.wait_for_window()
            self.wait_for_page_colour(window, MAIN_PAGE_COLOUR, 30)
        finally:
            proxy.stop()


def dialogs_seen(path):
    """The recorded dialogs, one list of fields per line."""
    try:
        with open(path) as source:
            return [line.rstrip("\n").split("\t") for line in source]
    except FileNotFoundError:
        return []


class Updater(DesktopCase):
    """The service offers 2.0.3; the dialogs are recorded and answered "Yes", then "Install"."""
    # The check follows the first page load; download, check and start on a busy machine.
    INSTALL_DEADLINE = 30

    def service_args(self):
        return ("--latest", "2.0.3")

    def extra_env(self):
        self.marker = os.path.join(self.folder, "installed")
        self.record = os.path.join(self.folder, "dialogs")
        self.temporary = os.path.join(self.folder, "tmp")
        os.makedirs(self.temporary)
        return {"VX_DIALOG_RECORD": self.record, "VX_UPDATE_MARKER": self.marker, "TMPDIR": self.temporary}

    def update_file(self, name):
        return os.path.join(self.service.folder, "update", name)

    def kinds(self):
        return [fields[0] for fields in dialogs_seen(self.record)]

    def expect_refused(self):
        """The failure box shows, nothing ran and no file is left behind."""
        self.service.set_probe_file("200")
        program = self.desktop.start()
        wait_until(lambda: "error" in self.kinds(), self.INSTALL_DEADLINE, "the failure box")
        boxes = [fields for fields in dialogs_seen(self.record) if fields[0] == "error"]
        self.assertEqual(boxes, [["error", "Error", "Couldn't download the new communicator"]])
        self.assertNotIn("complete", self.kinds(), "Install never offered")
        wait_until(lambda: not os.listdir(self.temporary), 10, "the download's folder to go")
        self.assertFalse(os.path.exists(self.marker), "the installer never ran")
        self.assertIsNone(program.poll(), "the program keeps running")

    def test_a_signed_installer_is_downloaded_and_run(self):
        self.service.set_probe_file("200")
        started = time.monotonic()
        program = self.desktop.start()
        wait_until(lambda: os.path.exists(self.marker), self.INSTALL_DEADLINE, "the installer's marker")
        self.assertLess(time.monotonic() - started, self.INSTALL_DEADLINE)
        with open(self.marker) as source:
            ran = source.read()
        self.assertIn("2.0.3 demo installer ran from %s/vocarixupdate-" % self.temporary, ran)
        seen = dialogs_seen(self.record)
        self.assertEqual(seen[0], ["question", "Vocarix communicator update",
                                   "New version 2.0.3 is available\\npress yes to download", "Yes", "No"])
        self.assertEqual(self.kinds()[1:], ["progress-open", "progress", "complete", "progress-close"])
        size = os.path.getsize(self.update_file("setup"))
        self.assertEqual(seen[2], ["progress", "100", "0kB of 0 kB complete"], "%d bytes" % size)
        self.assertIsNone(program.poll(), "the program keeps running")

    def test_an_installer_without_a_size_shows_bytes_only(self):
        with open(os.path.join(self.service.folder, "update-mode"), "w") as mode:
            mode.write("nosize")
        self.service.set_probe_file("200")
        self.desktop.start()
        wait_until(lambda: os.path.exists(self.marker), self.INSTALL_DEADLINE, "the installer's marker")
        progress = [fields for fields in dialogs_seen(self.record) if fields[0] == "progress"]
        self.assertEqual(progress, [["progress", "0", "0kB kB complete"]])

    def test_a_tampered_installer_never_runs(self):
        with open(self.update_file("setup"), "a") as installer:
            installer.write("echo tampered > /dev/null\n")
        self.expect_refused()

    def test_an_installer_over_plain_http_is_refused(self):
        with open(os.path.join(self.service.folder, "update-mode"), "w") as mode:
            mode.write("plain")
        self.expect_refused()
        self.assertNotIn("(plain)", self.service.log_text(), "nothing was fetched in the clear")


def windows_named(title):
    return run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title).split()


def press(window, key):
    """Without a window manager, the focus is given by hand before the key goes."""
    run("xdotool", "windowfocus", "--sync", window)
    run("xdotool", "key", "--clearmodifiers", key)


class UpdaterOnScreen(DesktopCase):
    """The real question and progress dialogs, answered from the keyboard."""

    def service_args(self):
        return ("--latest", "2.0.3")

    def extra_env(self):
        self.marker = os.path.join(self.folder, "installed")
        return {"VX_UPDATE_MARKER": self.marker}

    def test_yes_then_install_from_the_keyboard(self):
        self.service.set_probe_file("200")
        self.desktop.start()
        question = wait_until(lambda: windows_named("Vocarix communicator update"), 30, "the question")[0]
        shot = os.path.join(self.folder, "shot.png")
        keep_artifact(screenshot(shot), "update-question.png")
        press(question, "Return")
        progress = wait_until(lambda: [w for w in windows_named("vocarix communicator update") if w != question],
                              30, "the progress dialog")[0]

        def installed():
            if not os.path.exists(self.marker) and progress in windows_named("vocarix communicator update"):
                screenshot(shot)
                press(progress, "Return")  # does nothing until Install is enabled
            return os.path.exists(self.marker)
        wait_until(installed, 30, "the installer's marker")
        keep_artifact(shot, "update-progress.png")


class Crash(DesktopCase):
    """A fatal signal leaves a private dump, a fresh process asks about it, the program ends 255."""
    EXIT_DEADLINE = 30

    def extra_env(self):
        self.state = os.path.join(self.folder, "state")
        self.record = os.path.join(self.folder, "dialogs")
        return {"XDG_STATE_HOME": self.state, "VX_DIALOG_RECORD": self.record}

    def dump_path(self, program):
        return os.path.join(self.state, "vocarix-communicator", "vocarix communicator 2.0.2-%d.dmp" % program.pid)

    def crash(self):
        self.service.set_probe_file("200")
        program = self.desktop.start()
        self.wait_for_window()
        program.send_signal(signal.SIGSEGV)
        self.assertEqual(program.wait(self.EXIT_DEADLINE), 255)
        return program

    def test_kill_segv_leaves_a_private_dump_with_a_backtrace(self):
        program = self.crash()
        dump = self.dump_path(program)
        self.assertEqual(os.stat(dump).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(os.path.dirname(dump)).st_mode & 0o777, 0o700)
        with open(dump) as source:
            text = source.read()
        self.assertIn("signal 11 (SIGSEGV)", text)
        frames = text.split("backtrace:\n", 1)[1].split("maps:\n", 1)[0].splitlines()
        self.assertGreater(len(frames), 2, text[:2000])
        self.assertTrue(any("vocarix-communicator" in frame for frame in frames), text[:2000])
        seen = dialogs_seen(self.record)
        self.assertEqual(seen[0][:2], ["crash-question", "vocarix communicator 2.0.2"])
        self.assertIn("would you like to save a dump?", seen[0][2])
        self.assertEqual(seen[1][:2], ["crash-message", "vocarix communicator 2.0.2"])
        self.assertTrue(seen[1][2].startswith("Dump saved to '%s'." % dump), seen[1][2])

    def test_no_deletes_the_dump_without_a_further_box(self):
        self.desktop.env["VX_DIALOG_ANSWER"] = "no"
        program = self.crash()
        self.assertFalse(os.path.exists(self.dump_path(program)))
        self.assertEqual([fields[0] for fields in dialogs_seen(self.record)], ["crash-question"])

    def test_the_question_and_the_answer_on_screen(self):
        del self.desktop.env["VX_DIALOG_RECORD"]
        self.service.set_probe_file("200")
        program = self.desktop.start()
        self.wait_for_window()
        program.send_signal(signal.SIGSEGV)
        shot = os.path.join(self.folder, "shot.png")
        question = wait_until(lambda: windows_named("vocarix communicator 2.0.2"), 30, "the question")[0]
        keep_artifact(screenshot(shot), "crash-question.png")
        press(question, "Return")
        saved = wait_until(lambda: [w for w in windows_named("vocarix communicator 2.0.2") if w != question], 30,
                           "the dump's place")[0]
        keep_artifact(screenshot(shot), "crash-saved.png")
        self.assertIsNone(program.poll(), "the crashed copy waits for the report")
        press(saved, "Return")
        self.assertEqual(program.wait(self.EXIT_DEADLINE), 255)
        self.assertTrue(os.path.exists(self.dump_path(program)))

    def test_without_a_display_the_question_goes_to_stderr(self):
        folder = os.path.join(self.state, "vocarix-communicator")
        os.makedirs(folder, mode=0o700)
        dump = os.path.join(folder, "vocarix communicator 2.0.2-1.dmp")
        with open(dump, "w") as out:
            out.write("signal 11 (SIGSEGV)\n")
        env = {k: v for k, v in self.desktop.env.items() if k not in ("DISPLAY", "VX_DIALOG_RECORD", "WAYLAND_DISPLAY")}
        reporter = self.desktop.start("reporter", ("--crash-report", dump, "11", "saved:0"), env)
        self.assertEqual(reporter.wait(30), 0)
        with open(reporter.log_file.name) as source:
            said = source.read()
        self.assertIn("vocarix communicator 2.0.2: Critical error occured, would you like to save a dump?", said)
        self.assertIn("Dump saved to '%s'." % dump, said)
        self.assertTrue(os.path.exists(dump), "with no one to answer, the dump is kept")


if __name__ == "__main__":
    for tool in ("xdotool", "import", "convert", "xwininfo", "xmessage", "gdbus"):
        if not shutil.which(tool):
            raise SystemExit("missing " + tool)
    unittest.main()
