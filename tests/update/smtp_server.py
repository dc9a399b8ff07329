"""A local SMTP server for the report mail tests.

Listens on 127.0.0.1 on an ephemeral port and prints "PORT <n>" once it accepts
connections. With --cert/--key it requires STARTTLS before anything else and accepts
AUTH only after it, for the one login and password given (the password is taken from
the environment variable named by --password-env, so it stays off the command line).
Without them it offers neither STARTTLS nor AUTH. Each accepted message is written to
--outdir as N.eml (the data as received), N.env (MAIL FROM, then each RCPT TO, one a
line), and what a mail program reads from it, decoded by Python's email package:
N.body (the body after its transfer encoding is undone, bytes as they are) and N.hdr
(UTF-8 lines "Name: value": the decoded Subject, the display name and address of From,
To and Cc as the older interface decodes them and, as "From-Display" and so on, as the
default policy's header objects give them, the content type, charset, transfer encoding, MIME version and the number of
defects the parser found). N.eml is renamed into place last. Ends on SIGTERM or SIGINT.
"""
import argparse
import asyncio
import os
import signal
import ssl
import sys
from email import message_from_bytes, policy
from email.header import decode_header, make_header
from email.utils import getaddresses

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def decode(content):
    """The decoded body and the N.hdr text of one message."""
    msg = message_from_bytes(content, policy=policy.default)
    lines = []
    defects = list(msg.defects)
    raw = message_from_bytes(content)  # the older interface: headers as sent
    for field in ("From", "To", "Cc"):
        # Blanks between adjacent encoded words are not part of the text (RFC 2047
        # 6.2); email.header drops them, the newer parser keeps them inside a phrase.
        pairs = getaddresses([raw[field]]) if raw[field] is not None else []
        name, address = pairs[0] if pairs else ("", "")
        lines.append("%s-Name: %s" % (field, str(make_header(decode_header(name)))))
        lines.append("%s-Address: %s" % (field, address))
    for field in ("From", "To", "Cc"):
        header = msg[field]
        addresses = header.addresses if header is not None else ()
        lines.append("%s-Display: %s" % (field, addresses[0].display_name if addresses else ""))
    for name in msg.keys():
        defects.extend(msg[name].defects)
    lines.append("Subject: %s" % (msg["Subject"] or ""))
    lines.append("Content-Type: %s" % msg.get_content_type())
    lines.append("Charset: %s" % (msg.get_content_charset() or ""))
    lines.append("Transfer-Encoding: %s" % (msg["Content-Transfer-Encoding"] or ""))
    lines.append("MIME-Version: %s" % (msg["MIME-Version"] or ""))
    lines.append("Defects: %d" % len(defects))
    return msg.get_payload(decode=True) or b"", "".join(l + "\n" for l in lines)


class Store:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, str(self.count))
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env.tmp", "w", encoding="utf-8") as f:
            f.write(envelope.mail_from + "\n")
            for rcpt in envelope.rcpt_tos:
                f.write(rcpt + "\n")
        try:
            body, header = decode(envelope.original_content)
        except Exception as e:  # the test then finds the reason in N.hdr
            body, header = b"", "Error: %r\n" % (e,)
        with open(base + ".body", "wb") as f:
            f.write(body)
        with open(base + ".hdr", "w", encoding="utf-8") as f:
            f.write(header)
        os.rename(base + ".env.tmp", base + ".env")
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--login", default="")
    parser.add_argument("--password-env", default="SMTP_TEST_PASSWORD")
    args = parser.parse_args()

    login = args.login.encode()
    password = os.environ.get(args.password_env, "").encode()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == login
              and auth_data.password == password)
        return AuthResult(success=ok, handled=False)

    kwargs = {}
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        kwargs = dict(tls_context=context, require_starttls=True, auth_required=True,
                      auth_require_tls=True, authenticator=authenticator)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    store = Store(args.outdir)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(store, loop=loop, hostname="test.invalid", **kwargs),
        host="127.0.0.1", port=0))
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, loop.stop)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()
        loop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
