"""A local SMTP server for the report mail tests.

Listens on 127.0.0.1 on an ephemeral port and prints "PORT <n>" once it accepts
connections. With --cert/--key it requires STARTTLS before anything else and accepts
AUTH only after it, for the one login and password given (the password is taken from
the environment variable named by --password-env, so it stays off the command line).
Without them it offers neither STARTTLS nor AUTH. Each accepted message is written to
--outdir as N.eml (the data as received) and N.env (MAIL FROM, then each RCPT TO, one
a line); the pair appears atomically. Ends on SIGTERM or SIGINT.
"""
import argparse
import asyncio
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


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
        os.rename(base + ".eml.tmp", base + ".eml")
        os.rename(base + ".env.tmp", base + ".env")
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
