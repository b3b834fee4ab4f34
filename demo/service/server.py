#!/usr/bin/env python3
"""The demo service of vocarix communicator: its pages over HTTPS, a reachability probe whose
answer tests switch, and the updater's signed version document and installer.

    python3 demo/service/server.py --dir DIR [--host 127.0.0.1] [--port 0] [--latest 2.0.2]
    python3 demo/service/server.py --sign FILE [--key KEY]        # writes FILE.sig
    python3 demo/service/server.py --public-key [--key KEY]       # the key in the build's form

On start it makes a certificate authority and a server certificate with openssl in DIR, listens
on a free loopback port (unless --port names one), and then writes DIR/ca.pem and DIR/url (the
base URL). The main page (the probe resource's path) is the phone page of phone/, whose files
lie beside it; POST api/login there takes {user, password} and answers the demo account's
{name, uri, user, password}, or 401. The secondary windows' pages (billing, contact card, search) are
served under the paths the program loads them from. The probe resource answers as DIR/control says, or as the last GET /control?probe=MODE
set: 200 (the default), 404, 407, drop (the connection closes unanswered) or delay (the answer
comes after --delay seconds).

The updater's files are served from DIR/update: version.xml naming --latest as the newest
version (the program's own 2.0.2 by default, so nothing is offered), the demo installer "setup"
(a shell script that only leaves a marker file), and a detached Ed25519 signature "<name>.sig"
of each, made with the demo key in keys/ at start. A test may replace any of them. When
DIR/update-mode says "plain", the installer's address redirects to a plain-HTTP copy of it on a
second port; "nosize" sends the installer without its length. Standard library and openssl only.
"""
import argparse
import http.server
import json
import os
import signal
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

PROBE_PATH = "/Communicator/communicator.mxml.swf"
PHONE_FOLDER = "/Communicator/"
LOGIN_PATH = PHONE_FOLDER + "api/login"
# The demo's accounts, as kamailio's registrar (tests/peers/kamailio/registrar.cfg) accepts them.
ACCOUNTS = {
    "alice": {"name": "Alice Example", "password": "demo"},
    "bob": {"name": "Bob Smith", "password": "demo"},
}
ACCOUNT_DOMAIN = "demo.test"
MAX_LOGIN_BYTES = 4096
CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
                 ".js": "text/javascript; charset=utf-8", ".svg": "image/svg+xml"}
UPDATE_FILES = ("version.xml", "version.xml.sig", "setup", "setup.sig")
# The secondary windows' pages under the paths the program loads them from.
SECONDARY_PAGES = {PHONE_FOLDER + "billing.mxml.swf": "billing.html",
                   PHONE_FOLDER + "contactcard.mxml.swf": "card.html",
                   PHONE_FOLDER + "search.mxml.swf": "search.html"}
MODES = ("200", "404", "407", "drop", "delay")
HERE = os.path.dirname(os.path.abspath(__file__))
# A demo key: its private half is public, see keys/README.md.
DEMO_KEY = os.path.join(HERE, "keys", "update-demo.key")


def run_openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(folder, host):
    """A fresh CA and a server certificate for `host` (an address and localhost) signed by it."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run_openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "7",
                "-subj", "/CN=Vocarix demo service CA",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    run_openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + host, cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:%s,DNS:localhost\n" % host)
    run_openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "server.pem", "-days", "7", "-extfile", "server.ext", cwd=folder)
    for name in ("ca.key", "server.key"):
        os.chmod(os.path.join(folder, name), 0o600)


def sign(path, key):
    """Writes path.sig: the raw 64-byte Ed25519 signature of the file."""
    subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", path, "-out", path + ".sig"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def public_key_hex(key):
    """The raw public key, in the hexadecimal form the program's build reads."""
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    return der[-32:].hex()


def publish_update(folder, latest, key):
    """DIR/update: the version document and the demo installer, both signed."""
    update = os.path.join(folder, "update")
    os.makedirs(update, exist_ok=True)
    for source, name, mode in (("version.xml", "version.xml", 0o644), ("setup.sh", "setup", 0o644)):
        with open(os.path.join(HERE, "update", source)) as template:
            text = template.read().replace("LATEST", latest)
        with open(os.path.join(update, name), "w") as out:
            out.write(text)
        os.chmod(os.path.join(update, name), mode)
        sign(os.path.join(update, name), key)


def write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w") as out:
        out.write(text)
    os.replace(temporary, path)


class Service:
    def __init__(self, folder, delay):
        self.folder = folder
        self.delay = delay
        self.mode = "200"
        self.lock = threading.Lock()
        self.plain_url = ""

    def probe_mode(self):
        try:
            with open(os.path.join(self.folder, "control")) as control:
                mode = control.read().strip()
            if mode in MODES:
                return mode
        except OSError:
            pass
        with self.lock:
            return self.mode

    def set_mode(self, mode):
        with self.lock:
            self.mode = mode

    def update_mode(self):
        try:
            with open(os.path.join(self.folder, "update-mode")) as control:
                return control.read().strip()
        except OSError:
            return ""

    def update_file(self, name):
        with open(os.path.join(self.folder, "update", name), "rb") as source:
            return source.read()


def page(name):
    """A file of the phone page's folder."""
    with open(os.path.join(HERE, "phone", name), "rb") as source:
        return source.read()


def phone_file(name):
    """A file of the phone page's folder by its plain name, or None."""
    if not name or "/" in name or name.startswith(".") or os.path.splitext(name)[1] not in CONTENT_TYPES:
        return None
    try:
        return page(name)
    except OSError:
        return None


def login_answer(body):
    """The account for a {user, password} request, or None."""
    try:
        request = json.loads(body)
    except ValueError:
        return None
    if not isinstance(request, dict):
        return None
    user, password = request.get("user"), request.get("password")
    account = ACCOUNTS.get(user) if isinstance(user, str) else None
    if account is None or password != account["password"]:
        return None
    return {"name": account["name"], "uri": "sip:%s@%s" % (user, ACCOUNT_DOMAIN), "user": user,
            "password": password}


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "VocarixDemo/1.0"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("demo service: %s\n" % (fmt % args))

    def answer(self, status, body=b"", content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if status == 407:
            self.send_header("Proxy-Authenticate", 'Basic realm="vocarix demo"')
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, path):
        """The service's root leads to its main page."""
        self.send_response(302)
        self.send_header("Location", path)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/control":
            mode = urllib.parse.parse_qs(url.query).get("probe", [""])[0]
            if mode not in MODES:
                self.answer(400, b"probe must be one of " + ", ".join(MODES).encode() + b"\n")
                return
            self.server.service.set_mode(mode)
            self.answer(200, ("probe %s\n" % mode).encode())
        elif url.path == PROBE_PATH:
            self.probe()
        elif url.path.startswith("/update/") and url.path[len("/update/"):] in UPDATE_FILES:
            self.update(url.path[len("/update/"):])
        elif url.path in ("/", "/index.html"):
            self.redirect(PROBE_PATH)
        elif url.path in SECONDARY_PAGES:
            self.answer(200, page(SECONDARY_PAGES[url.path]), "text/html; charset=utf-8")
        elif url.path.startswith(PHONE_FOLDER) and phone_file(url.path[len(PHONE_FOLDER):]) is not None:
            name = url.path[len(PHONE_FOLDER):]
            self.answer(200, phone_file(name), CONTENT_TYPES[os.path.splitext(name)[1]])
        else:
            self.answer(404, b"not found\n")

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if url.path != LOGIN_PATH:
            self.answer(404, b"not found\n")
            return
        if length < 0 or length > MAX_LOGIN_BYTES:
            self.close_connection = True
            self.answer(413, b"too large\n")
            return
        account = login_answer(self.rfile.read(length))
        if account is None:
            self.answer(401, b'{"error": "wrong user or password"}', "application/json")
            return
        self.answer(200, json.dumps(account).encode(), "application/json")
    def update(self, name):
        service = self.server.service
        mode = service.update_mode()
        if name == "setup" and mode == "plain":
            self.send_response(302)
            self.send_header("Location", "%s/update/setup" % service.plain_url)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        try:
            body = service.update_file(name)
        except OSError:
            self.answer(404, b"not found\n")
            return
        if name == "setup" and mode == "nosize":
            # No length: the body ends when the connection closes.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True
            return
        self.answer(200, body, "application/octet-stream")

    def probe(self):
        mode = self.server.service.probe_mode()
        sys.stderr.write("demo service: probe asked, answering %s\n" % mode)
        if mode == "drop":
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if mode == "delay":
            time.sleep(self.server.service.delay)
        status = 200 if mode == "delay" else int(mode)
        if status == 200:
            self.answer(200, page("index.html"), "text/html; charset=utf-8")
        else:
            self.answer(status, ("probe answers %d\n" % status).encode())


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class PlainHandler(http.server.BaseHTTPRequestHandler):
    """The updater's files in the clear, which the program must never fetch."""
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("demo service (plain): %s\n" % (fmt % args))

    def do_GET(self):
        name = self.path[len("/update/"):] if self.path.startswith("/update/") else ""
        try:
            body = self.server.service.update_file(name) if name in UPDATE_FILES else None
        except OSError:
            body = None
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        self.wfile.write(body or b"")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", help="folder for the certificates, url, control and update files")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0: a free port the kernel gives")
    parser.add_argument("--delay", type=float, default=30.0, help="seconds the delay mode waits")
    parser.add_argument("--latest", default="2.0.2", help="the newest version the version document names")
    parser.add_argument("--key", default=DEMO_KEY, help="the Ed25519 key that signs the update files")
    parser.add_argument("--sign", metavar="FILE", help="only write FILE.sig and end")
    parser.add_argument("--public-key", action="store_true", help="only print the key's public half and end")
    options = parser.parse_args()
    if options.sign:
        sign(options.sign, options.key)
        return
    if options.public_key:
        print(public_key_hex(options.key))
        return
    if not options.dir:
        parser.error("--dir is required")
    folder = os.path.abspath(options.dir)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    make_certificates(folder, options.host)
    publish_update(folder, options.latest, options.key)

    server = Server((options.host, options.port), Handler)
    server.service = Service(folder, options.delay)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    plain = Server((options.host, 0), PlainHandler)
    plain.service = server.service
    server.service.plain_url = "http://%s:%d" % (options.host, plain.server_address[1])
    threading.Thread(target=plain.serve_forever, name="plain", daemon=True).start()
    port = server.server_address[1]
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    write_atomically(os.path.join(folder, "url"), "https://%s:%d\n" % (options.host, port))
    sys.stderr.write("demo service: https://%s:%d (probe %s)\n" % (options.host, port, server.service.probe_mode()))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()


if __name__ == "__main__":
    main()
