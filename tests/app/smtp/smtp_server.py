#!/usr/bin/python3
"""SMTP server on 127.0.0.1 for the crash-report e-mail tests.

    /usr/bin/python3 smtp_server.py --out DIR --user U --password P \
        [--cert CERT --key KEY] [--lifetime SECONDS]

With --cert and --key the server offers STARTTLS, requires it before any
other command, and accepts AUTH only inside TLS; without them it is a plain
server that offers AUTH in the clear (a client that must not send its
credentials there is tested against it). It binds a free port, prints
"PORT <n>", and ends when its standard input closes or after --lifetime.

Each message becomes DIR/message-<n>.json: envelope, whether TLS and AUTH
were used, headers, the decoded text and HTML parts, parser defects and the
raw message. Each AUTH attempt appends "<mechanism> <login> <ok|refused>
<tls|plain>" to DIR/auth.log (never the password).
"""

import argparse
import email
import email.policy
import json
import logging
import os
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


class FreePortController(Controller):
    """Controller on a port chosen by the system (port 0), known before start."""

    def __init__(self, handler, **kwargs):
        super().__init__(handler, hostname="127.0.0.1", **kwargs)
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(8)
        self.port = self._socket.getsockname()[1]

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self._socket)


class Recorder:
    def __init__(self, out):
        self.out = out
        self.count = 0
        self.lock = threading.Lock()

    def write(self, name, text):
        path = os.path.join(self.out, name)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".tmp", path)

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None,
            "auth_user": session.auth_data.login.decode() if session.authenticated else None,
            "headers": {k: str(v) for k, v in message.items()},
            "defects": [repr(d) for part in message.walk() for d in part.defects],
            "text": None,
            "html": None,
            "raw": raw.decode("utf-8", "replace"),
        }
        for part in message.walk():
            if part.get_content_type() == "text/plain":
                record["text"] = part.get_content()
            elif part.get_content_type() == "text/html":
                record["html"] = part.get_content()
        with self.lock:
            self.count += 1
            name = "message-%d.json" % self.count
        self.write(name, json.dumps(record, indent=1))
        return "250 OK"


def authenticator(user, password, out):
    def check(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
        with open(os.path.join(out, "auth.log"), "a", encoding="utf-8") as f:
            f.write("%s %s %s %s\n" % (mechanism, login, "ok" if ok else "refused",
                                       "tls" if session.ssl is not None else "plain"))
        return AuthResult(success=ok, auth_data=auth_data)
    return check


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    # aiosmtpd warns about its own deprecated fields on every AUTH.
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    options = {"authenticator": authenticator(args.user, args.password, args.out)}
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        options.update(tls_context=context, require_starttls=True, auth_require_tls=True)
    else:
        options.update(auth_require_tls=False)
    controller = FreePortController(Recorder(args.out), **options)
    controller.start()
    print("PORT %d" % controller.port, flush=True)

    closed = threading.Event()

    def wait_for_stdin():
        sys.stdin.read()
        closed.set()

    threading.Thread(target=wait_for_stdin, daemon=True).start()
    closed.wait(args.lifetime)
    controller.stop()


if __name__ == "__main__":
    main()
