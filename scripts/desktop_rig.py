"""The desktop program with real peers on loopback, for the desktop demo and the GUI tests: a
kamailio registrar, a second phone of ours (vxhost as bob), the demo service, and the program
logged in as alice with files for its microphone and speakers. Everything runs on 127.0.0.0/8 on
ports the kernel gives, and everything started here is stopped by stop().

The page is driven as a user drives it, with xdotool on the window; its text is read through the
clipboard (select all, copy, xclip), so what is checked is what the page shows.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
TITLE = "vocarix communicator"
ADDRESS = "127.0.0.20"
BOB_ADDRESS = "127.0.0.22"
PASSWORD = "demo"
ALICE_HZ = 1000
BOB_HZ = 440
TONE_SECONDS = 30
# Two spots of the page's top bar with no control on them, in every view.
NEUTRAL_SPOTS = ((250, 12), (215, 36))
# Where the phone page's controls lie in the 320 px wide window.
NUMBER_FIELD = (130, 85)
CALL_BUTTON = (160, 388)
HANGUP_BUTTON = (160, 384)
ANSWER_BUTTON = (85, 308)
# Spots inside those buttons beside their labels, and the buttons' colours (--accept, --decline):
# a screenshot shows the view once these are painted.
CALL_BUTTON_SEEN = ((90, 388), (31, 138, 59))
ANSWER_BUTTON_SEEN = ((35, 308), (31, 138, 59))
HANGUP_BUTTON_SEEN = ((40, 384), (196, 48, 43))
SETTINGS_KEY = r"[HKEY_CURRENT_USER\Software\Ordane Communications\vocarix communicator\Properties]"


class Timeout(AssertionError):
    pass


def wait_until(predicate, deadline, what):
    """Polls `predicate` until it returns a true value or `deadline` seconds have passed."""
    end = time.monotonic() + deadline
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Timeout("timed out after %d s waiting for %s" % (deadline, what))
        time.sleep(0.1)


def run(*command, env=None):
    return subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout


def free_udp_port(address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


def scramble(text):
    """The settings file's scrambled form of a credential."""
    alphabet = "Kd3pQz7mRx2vNc4j"
    out = "Wt5rkkbnPu3dLq7yeGa2"
    for position, byte in enumerate(text.encode()):
        byte = (byte - 1) % 256 if position % 2 == 0 else (byte + 1) % 256
        out += alphabet[byte & 0x0F] + alphabet[byte >> 4]
    return out


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Rig:
    def __init__(self, build, work):
        self.build = os.path.abspath(build)
        self.work = work
        self.processes = []
        self.logs = []
        self.kamailio = None
        self.port = None
        self.program = None
        self.registry = os.path.join(work, "registry")
        self.alice_heard = os.path.join(work, "alice-heard.wav")
        os.makedirs(self.registry, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, VX_REGISTRY_DIR=self.registry, NO_AT_BRIDGE="1")
        run(self.tool("vxregsvr"), os.path.join(self.build, "control/VXSipAx/libVXSipAx.so"), env=self.env)
        for name, hz in (("alice", ALICE_HZ), ("bob", BOB_HZ)):
            run(self.tool("vxtone"), "write", self.path(name + ".wav"), str(hz), str(TONE_SECONDS))

    def tool(self, name):
        return os.path.join(self.build, "tools", name, name)

    def path(self, name):
        return os.path.join(self.work, name)

    def spawn(self, name, command, env=None, new_session=False, stdin=None):
        log = open(self.path(name + ".log"), "w")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=env or self.env,
                                   start_new_session=new_session, stdin=stdin, text=True)
        process.name = name
        self.processes.append(process)
        self.logs.append(log)
        return process

    def log(self, name):
        try:
            with open(self.path(name + ".log"), errors="replace") as source:
                return source.read()
        except FileNotFoundError:
            return ""

    # --- The peers ----------------------------------------------------------------------------

    def start_kamailio(self):
        self.port = free_udp_port(ADDRESS)
        self.kamailio = self.spawn("kamailio", [
            "kamailio", "-f", os.path.join(SOURCE, "tests/peers/kamailio/registrar.cfg"), "-DD", "-E",
            "-Y", self.work, "-w", self.work, "-m", "32", "-M", "4",
            "-A", "LISTEN=udp:%s:%d" % (ADDRESS, self.port), "-A", 'PASSWORD="%s"' % PASSWORD, "-A", "LOG_SDP"],
            new_session=True)
        wait_until(lambda: "Listening on" in self.log("kamailio") or self.kamailio.poll() is not None, 30,
                   "kamailio to listen")
        if self.kamailio.poll() is not None:
            raise AssertionError("kamailio ended:\n" + self.log("kamailio"))

    def service_host(self):
        return "%s:%d" % (ADDRESS, self.port)

    def bob(self, commands, auto_answer=None, display_name="Bob Smith", name="bob", user="bob", interactive=False):
        """bob's vxhost with `commands` (-e lines), playing bob's tone and recording what he hears.
        Interactive, it then takes further commands written to its stdin (see tell())."""
        command = [self.tool("vxhost"), "--service-host", self.service_host(),
                   "--set", "Network.AdapterAddress=" + BOB_ADDRESS, "--audio", "file",
                   "--play", self.path("bob.wav"), "--record", self.path("bob-heard.wav"),
                   "--set", "SIP.UserAgentName=" + display_name, "--set", "SIP.UserAgentURI=sip:%s@demo.test" % user,
                   "--set", "SIP.RegistrationUser=" + user, "--set", "SIP.RegistrationPassword=" + PASSWORD]
        if auto_answer is not None:
            command += ["--auto-answer", str(auto_answer)]
        if not interactive:
            for line in commands:
                command += ["-e", line]
            return self.spawn(name, command)
        process = self.spawn(name, command + ["--script", "-"], stdin=subprocess.PIPE)
        for line in commands:
            self.tell(process, line)
        return process

    def tell(self, process, line):
        process.stdin.write(line + "\n")
        process.stdin.flush()

    def wait_for_bob(self, text, deadline=30, name="bob"):
        wait_until(lambda: text in self.log(name), deadline, "bob's log to show " + text)

    def start_service(self):
        folder = self.path("service")
        os.makedirs(folder, exist_ok=True)
        self.service = self.spawn("service", ["python3", os.path.join(SOURCE, "demo/service/server.py"), "--dir", folder])
        url_file = os.path.join(folder, "url")
        wait_until(lambda: os.path.exists(url_file), 30, "the demo service's url")
        with open(url_file) as source:
            self.service_url = source.read().strip()
        self.ca_file = os.path.join(folder, "ca.pem")

    # --- The program as alice ------------------------------------------------------------------

    def seed_alice(self, auto_logon=True, settings=None):
        """alice's account, with further numeric `settings` (name: value) of the program."""
        lines = ["REGEDIT4", "", SETTINGS_KEY, '"Name"="%s"' % scramble("alice"), '"Key"="%s"' % scramble(PASSWORD),
                 '"AutoLogon"=dword:%08x' % (1 if auto_logon else 0)]
        lines += ['"%s"=dword:%08x' % (name, value) for name, value in (settings or {}).items()]
        settings = os.path.join(self.registry, "HKEY_CURRENT_USER.reg")
        # The control's registration is kept; the program's settings are added to it.
        existing = ""
        if os.path.exists(settings):
            with open(settings) as source:
                existing = source.read()
        with open(settings, "w") as out:
            out.write(existing.rstrip("\n") + "\n\n" + "\n".join(lines[2:]) + "\n" if existing else "\n".join(lines) + "\n")
        os.chmod(settings, 0o600)
        media = self.path("alice-media.xml")
        with open(media, "w") as out:
            out.write("<VXSSip><Backend>file</Backend><InputFile>%s</InputFile><OutputFile>%s</OutputFile></VXSSip>\n"
                      % (xml_escape(self.path("alice.wav")), xml_escape(self.alice_heard)))

    def start_program(self, **extra_env):
        runtime = self.path("runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(self.env, VOCARIX_SERVICE_URL=self.service_url, VOCARIX_CA_FILE=self.ca_file,
                   XDG_RUNTIME_DIR=runtime, XDG_CACHE_HOME=self.path("cache"), XDG_DATA_HOME=self.path("data"),
                   VX_MEDIA_CONFIG=self.path("alice-media.xml"), VX_SERVICE_HOST=self.service_host(), **extra_env)
        self.program = self.spawn("program", [os.path.join(self.build, "desktop/gtk/vocarix-communicator")], env=env)
        return self.program

    def stop_program(self, deadline=20):
        """SIGTERM, as the session's end sends it: the phone is stopped and the recording closed."""
        if self.program is None or self.program.poll() is not None:
            return
        self.program.send_signal(signal.SIGTERM)
        try:
            self.program.wait(deadline)
        except subprocess.TimeoutExpired:
            self.program.kill()
            self.program.wait()

    # --- The window ----------------------------------------------------------------------------

    def window(self, deadline=60):
        def visible():
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                                 capture_output=True, text=True).stdout.split()
            return ids[0] if ids else None
        return wait_until(visible, deadline, "the program's window")

    def geometry(self, window):
        values = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", window).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, window, x, y):
        run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")

    def type(self, text):
        run("xdotool", "type", "--delay", "20", text)

    def key(self, *names):
        run("xdotool", "key", *names)

    def type_into(self, window, spot, text, deadline=30):
        """Clicks a field and types `text` until the field holds it: on a busy machine a key typed
        before the click has given the field its focus is lost."""
        def holds_text():
            self.click(window, *spot)
            self.key("ctrl+a", "BackSpace")
            self.type(text)
            self.key("ctrl+a", "ctrl+c")
            held = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                                  timeout=10).stdout
            return held == text
        wait_until(holds_text, deadline, "the field to hold %r" % text)

    def page_text(self, window):
        """The page's visible text: a click on a spot with no control, select all, copy."""
        self.click(window, *NEUTRAL_SPOTS[0])
        self.key("ctrl+a", "ctrl+c")
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
        # A click elsewhere (not a double click) leaves nothing selected on the screen.
        self.click(window, *NEUTRAL_SPOTS[1])
        return done.stdout if done.returncode == 0 else ""

    def wait_for_page(self, window, pattern, deadline=30):
        seen = [""]

        def shows():
            seen[0] = self.page_text(window)
            return re.search(pattern, seen[0])
        try:
            return wait_until(shows, deadline, "the page to show %r" % pattern)
        except Timeout as timeout:
            raise Timeout("%s; it shows:\n%s" % (timeout, seen[0])) from None

    def screenshot(self, window, path):
        x, y, width, height = self.geometry(window)
        run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", path)
        return path

    def pixel(self, path, spot):
        text = run("convert", path, "-format", "%%[pixel:p{%d,%d}]" % spot, "info:")
        numbers = re.findall(r"[\d.]+", text)
        if "%" in text:
            return tuple(round(float(n) * 255 / 100) for n in numbers[:3])
        return tuple(int(float(n)) for n in numbers[:3])

    def screenshot_showing(self, window, path, seen, deadline=20):
        """A screenshot once the view has painted what the page shows: `seen` is (spot, colour)."""
        spot, colour = seen
        return wait_until(lambda: self.pixel(self.screenshot(window, path), spot) == colour and path, deadline,
                          "the window to paint %s at %s" % (colour, spot))

    def recorded_seconds(self, recording):
        """Seconds of sound in a WAV file still being written (its header's byte rate, its size)."""
        try:
            with open(recording, "rb") as source:
                header = source.read(44)
            size = os.path.getsize(recording)
        except OSError:
            return 0.0
        if len(header) < 44:
            return 0.0
        byte_rate = int.from_bytes(header[28:32], "little")
        return (size - 44) / byte_rate if byte_rate else 0.0

    def check_tone(self, recording, hz, other_hz):
        done = subprocess.run([self.tool("vxtone"), "check", recording, str(hz), str(other_hz)],
                              capture_output=True, text=True)
        return done.returncode == 0, (done.stdout + done.stderr).strip()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                if process is self.kamailio:
                    # kamailio runs its workers in its own process group.
                    os.killpg(process.pid, signal.SIGTERM)
                else:
                    process.terminate()
        for process in self.processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for process in self.processes:
            if process.stdin:
                process.stdin.close()
        for log in self.logs:
            log.close()

    def keep_logs(self, folder):
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(self.work):
            if name.endswith(".log"):
                shutil.copy(os.path.join(self.work, name), folder)
