"""The phone page in the real desktop program, under Xvfb, against the demo service, kamailio and a
second phone of ours (vxhost as bob), all on loopback in a network namespace of the test's own.
The page is driven by clicks and keys; what it shows is read through the clipboard; what reached
the far side is read from bob's events and from the offers kamailio relays.

    VX_BUILD_DIR=build python3 phone_gui_test.py [-v] [Class.test]
"""
import http.server
import importlib.util
import json
import os
import re
import shutil
import socketserver
import ssl
import sys
import tempfile
import threading
import unittest
import urllib.parse

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import desktop_rig  # noqa: E402
from desktop_rig import wait_until  # noqa: E402

BUILD = os.environ.get("VX_BUILD_DIR", "build")
ARTIFACTS = os.environ.get("VX_ARTIFACTS", os.path.join(BUILD, "artifacts", "desktop"))
KEYS = {"1": (60, 146), "2": (160, 146), "3": (260, 146), "4": (60, 207), "5": (160, 207), "6": (260, 207),
        "7": (60, 268), "8": (160, 268), "9": (260, 268), "*": (60, 329), "0": (160, 329), "#": (260, 329)}
# In a call to a number: no separate address line.
DIALLED_HOLD_BUTTON = (160, 286)
BOB_REGISTERED = "wait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 10"


class PhonePage(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vx-phone-gui-")
        self.rig = desktop_rig.Rig(BUILD, self.work)
        self.rig.start_kamailio()
        self.rig.start_service()

    def tearDown(self):
        self.rig.stop()
        logs = os.path.join(ARTIFACTS, "logs", "PhonePage." + self._testMethodName)
        shutil.rmtree(logs, ignore_errors=True)
        self.rig.keep_logs(logs)
        shutil.rmtree(self.work, ignore_errors=True)

    def start_alice(self):
        self.rig.seed_alice()
        self.rig.start_program()
        window = self.rig.window()
        text = self.rig.wait_for_page(window, r"registered").string
        self.assertIn("Alice Example", text)
        return window

    def keep(self, window, name, seen):
        os.makedirs(ARTIFACTS, exist_ok=True)
        return self.rig.screenshot_showing(window, os.path.join(ARTIFACTS, name), seen)

    def bob_calls_alice(self, display_name):
        bob = self.rig.bob(["call Initialize 32", BOB_REGISTERED], display_name=display_name, interactive=True)
        self.rig.wait_for_bob("REGISTRATIONSTATE_REGISTERED")
        window = self.start_alice()
        self.rig.tell(bob, "call Call 0 sip:alice@demo.test 0 1")
        return bob, window

    def offers_after(self, start):
        """The media directions of the re-INVITEs kamailio relayed after position `start` of its log."""
        log = self.rig.log("kamailio")[start:]
        return re.findall(r"a=(sendonly|sendrecv|recvonly|inactive)", "".join(re.findall(r"offers \[(.*?)\]", log, re.S)))

    def hold_and_resume(self, window, button):
        """Hold offers the far side sendonly, resume sendrecv, each in a re-INVITE kamailio relays."""
        start = len(self.rig.log("kamailio"))
        self.rig.click(window, *button)
        wait_until(lambda: self.offers_after(start), 20, "a re-INVITE relayed after the hold")
        self.assertEqual(self.offers_after(start), ["sendonly"])
        self.rig.wait_for_page(window, r"On hold")
        start = len(self.rig.log("kamailio"))
        self.rig.click(window, *button)
        wait_until(lambda: self.offers_after(start), 20, "a re-INVITE relayed after the resume")
        self.assertEqual(self.offers_after(start), ["sendrecv"])
        self.rig.wait_for_page(window, r"Connected")

    def test_a_call_dialled_on_the_keypad_connects_holds_resumes_and_alice_hears_the_far_tone(self):
        # bob's number spells his name on the keypad.
        self.rig.bob(["call Initialize 32", BOB_REGISTERED,
                      "wait OnCallStateChanged dwCallState=CALLSTATE_CONNECTED 60",
                      "wait OnCallStateChanged dwCallState=CALLSTATE_DISCONNECTED 60", "call Drop 0 0 @null",
                      "call Uninitialize"], auto_answer=200, user="262")
        self.rig.wait_for_bob("REGISTRATIONSTATE_REGISTERED")
        window = self.start_alice()
        self.keep(window, "phone-idle.png", desktop_rig.CALL_BUTTON_SEEN)
        for key in "262":
            self.rig.click(window, *KEYS[key])
        self.rig.click(window, *desktop_rig.CALL_BUTTON)
        self.rig.wait_for_bob("CALLSTATE_CONNECTED")
        self.assertRegex(self.rig.log("bob"), r"OnCalledId\(LineNo=0, szName=[^,]*, szAddress=sip:262@demo.test")
        text = self.rig.wait_for_page(window, r"Connected").string
        self.assertIn("262", text)
        self.keep(window, "phone-connected.png", desktop_rig.HANGUP_BUTTON_SEEN)
        self.hold_and_resume(window, DIALLED_HOLD_BUTTON)
        resumed = self.rig.recorded_seconds(self.rig.alice_heard)
        wait_until(lambda: self.rig.recorded_seconds(self.rig.alice_heard) >= resumed + 3, 30,
                   "three seconds of recording after the resume")
        self.rig.click(window, *desktop_rig.HANGUP_BUTTON)
        self.rig.wait_for_bob("CALLSTATE_DISCONNECTED")
        self.rig.stop_program()
        heard, report = self.rig.check_tone(self.rig.alice_heard, desktop_rig.BOB_HZ, desktop_rig.ALICE_HZ)
        self.assertTrue(heard, report)

    def test_an_incoming_call_shows_the_caller_and_is_answered_by_a_click(self):
        bob, window = self.bob_calls_alice("Bob Smith")
        text = self.rig.wait_for_page(window, r"Incoming call").string
        self.assertIn("\nBob Smith\n", text)
        self.assertIn("sip:bob@demo.test", text)
        self.keep(window, "phone-ringing.png", desktop_rig.ANSWER_BUTTON_SEEN)
        self.rig.click(window, *desktop_rig.ANSWER_BUTTON)
        self.rig.wait_for_bob("CALLSTATE_CONNECTED")
        self.rig.wait_for_page(window, r"Connected")

    def test_a_callers_name_with_markup_characters_shows_exactly_as_sent(self):
        name = "Bob <b>&amp; \"x\" 'y' &"
        bob, window = self.bob_calls_alice(name)
        text = self.rig.wait_for_page(window, r"Incoming call").string
        self.assertIn("\n" + name + "\n", text)


# The top page calls the bridge and holds three frames: one from another port (another origin, which
# the view does not even load), a sandboxed one (an origin of its own) and one from its own origin.
# Each frame that loads posts a call to the program's handler itself with a guessed secret (a call
# that got through would be answered) and tries its parent's bridge; every result is reported back.
ORIGIN_TOP_PAGE = """<!doctype html><meta charset="utf-8"><title>origin test</title>
<iframe src="%(other)s/frame.html?who=other"></iframe>
<iframe src="/Communicator/frame.html?who=same"></iframe>
<iframe sandbox="allow-scripts" src="/Communicator/frame.html?who=sandboxed"></iframe>
<script>
const report = (what, value) => fetch('/report?' + new URLSearchParams({what, value: String(value)}));
window.vxExternal.call('<invoke name="whichBrowser" returntype="xml"><arguments></arguments></invoke>')
  .then((reply) => report('top', reply));
</script>"""
ORIGIN_FRAME_PAGE = """<!doctype html><meta charset="utf-8"><title>frame</title>
<script>
const who = new URLSearchParams(location.search).get('who');
const report = (what, value) => fetch('/report?' + new URLSearchParams({what: who + '-' + what, value: String(value)}));
const ask = '<invoke name="whichBrowser" returntype="xml"><arguments></arguments></invoke>';
report('own', typeof window.vxExternal);
try {
  window.webkit.messageHandlers.vxBridge.postMessage({secret: '0123456789abcdef0123456789abcdef', xml: ask})
    .then((reply) => report('post', JSON.stringify(reply)), (error) => report('post', 'rejected'));
} catch (error) {
  report('post', 'no handler');
}
try {
  report('parent', typeof parent.vxExternal);
} catch (error) {
  report('parent', 'blocked');
}
</script>"""


def load_demo_service():
    spec = importlib.util.spec_from_file_location("demo_service", os.path.join(SOURCE, "demo/service/server.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class OriginService:
    """Two HTTPS listeners with one certificate: the service's origin and another port."""

    def __init__(self, folder):
        os.makedirs(folder, mode=0o700)
        load_demo_service().make_certificates(folder, "127.0.0.1")
        self.reports = {}
        self.requests = []  # (port, path) of every request
        self.lock = threading.Lock()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        self.ca_file = os.path.join(folder, "ca.pem")
        self.servers = [self.listen(context) for _ in range(2)]
        self.url, self.other_url = ["https://127.0.0.1:%d" % server.server_address[1] for server in self.servers]

    def listen(self, context):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                with service.lock:
                    service.requests.append((self.server.server_address[1], url.path))
                if url.path == "/report":
                    query = urllib.parse.parse_qs(url.query)
                    with service.lock:
                        service.reports[query["what"][0]] = query.get("value", [""])[0]
                    body = b""
                elif url.path == "/Communicator/communicator.mxml.swf":
                    body = (ORIGIN_TOP_PAGE % {"other": service.other_url}).encode()
                elif url.path.endswith("/frame.html"):
                    body = ORIGIN_FRAME_PAGE.encode()
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        server = Server(("127.0.0.1", 0), Handler)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server

    def report_set(self):
        with self.lock:
            return dict(self.reports)

    def stop(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


class BridgeOrigin(unittest.TestCase):
    EXPECTED = ("top", "sandboxed-own", "sandboxed-post", "sandboxed-parent", "same-own", "same-post", "same-parent")

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vx-origin-gui-")
        self.rig = desktop_rig.Rig(BUILD, self.work)
        self.service = OriginService(os.path.join(self.work, "service"))
        self.rig.service_url = self.service.url
        self.rig.ca_file = self.service.ca_file
        self.rig.port = 9  # no SIP server is needed: the page never enables the phone

    def tearDown(self):
        self.rig.stop()
        self.service.stop()
        logs = os.path.join(ARTIFACTS, "logs", "BridgeOrigin." + self._testMethodName)
        shutil.rmtree(logs, ignore_errors=True)
        self.rig.keep_logs(logs)
        shutil.rmtree(self.work, ignore_errors=True)

    def test_only_the_top_frame_of_the_services_origin_reaches_the_bridge(self):
        self.rig.seed_alice(auto_logon=False)
        program = self.rig.start_program()
        reports = wait_until(lambda: (lambda r: r if all(k in r for k in self.EXPECTED) else None)(
            self.service.report_set()), 60, "every frame's report")
        self.assertIn("vocarix desktop", reports["top"])
        for frame in ("sandboxed", "same"):
            self.assertEqual(reports[frame + "-own"], "undefined", frame)
            self.assertEqual(reports[frame + "-post"], json.dumps(""), frame)
        self.assertEqual(reports["sandboxed-parent"], "blocked")
        wait_until(lambda: self.rig.log("program").count("refused a page call from a frame of") >= 2, 10,
                   "both refusals in the program's log")
        other_port = self.service.servers[1].server_address[1]
        self.assertEqual([path for port, path in self.service.requests if port == other_port], [],
                         "a page of another origin is not loaded into the view, not even in a frame")
        self.assertIsNone(program.poll())


if __name__ == "__main__":
    unittest.main()
