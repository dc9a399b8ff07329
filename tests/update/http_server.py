#!/usr/bin/python3
# Test update server. By hand: put the lists and images under DIR/DVM/ (for example
# DIR/DVM/KARVO/version.txt), run `/usr/bin/python3 tests/update/http_server.py --root DIR`,
# which prints its port, and start the application with VOKA_UPDATE_HOST=127.0.0.1:PORT.
# Faults: --status PATH=404, --stall PATH=SECONDS, --cut PATH=BYTES, --drop PATH=BYTES,
# --at PATH=BYTES, --hold PATH, --trickle PATH=SECONDS, --unsized PATH, --delay PATH=SECONDS
# (see --help); the control file also takes a raw status line, several lengths, a
# Location header and a body of the test's own.
"""Serves a directory on 127.0.0.1 (port 0: the system picks one) with plain HTTP/1.0.

The first line on standard output is the port. Every request path is logged, one a line,
to the --log file (or to standard output after the port line). Standard library only.

Faults of a path, given on the command line or in the --control file (a JSON object of
paths, each an object of faults, read at every request and over the command line's):
  "status": CODE   answer with this status and a short page instead of the file
  "cut": BYTES     announce the whole file but send only BYTES of its body, then close
  "drop": BYTES    send only the first BYTES of the whole reply (status line and headers
                   included), then close: 0 closes before the reply, 20 inside the header
  "stall": SECS    send nothing for SECS seconds, then close; the stall begins after the
                   first "at" bytes of the reply (default 0), or with "cut" after the
                   header and the cut body
  "at": BYTES      where a stall begins
  "trickle": SECS  send the reply one byte at a time, SECS seconds apart
  "unsized": true  send no Content-Length: the body ends where the connection closes
  "lengths": [N, M] send these Content-Length headers, in this order, in place of the
                   true one
  "status_line": TEXT  send TEXT (without its line end) as the status line
  "location": URL  add a Location header
  "body": TEXT     send TEXT as the body in place of the file or the status page
  "hold": true     before any byte of the reply, wait while the path's faults hold it
                   (at most 120 s); then answer with the faults in force at that moment.
                   A test lifts the hold by rewriting the control file.
"""

import argparse
import http.server
import json
import os
import posixpath
import sys
import threading
import time
import urllib.parse


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--root", required=True, help="directory to serve (holds DVM/...)")
    p.add_argument("--log", help="file to which request paths are appended")
    p.add_argument("--port-file", help="file into which the port is written once listening")
    p.add_argument("--control", help="JSON file of faults per path, read at every request")
    p.add_argument("--status", action="append", default=[], metavar="PATH=CODE",
                   help="answer PATH with this status and no file")
    p.add_argument("--stall", action="append", default=[], metavar="PATH[=SECONDS]",
                   help="read the request of PATH, then send nothing for SECONDS (30)")
    p.add_argument("--cut", action="append", default=[], metavar="PATH=BYTES",
                   help="announce the whole file for PATH but send only BYTES of it")
    p.add_argument("--delay", action="append", default=[], metavar="PATH=SECONDS",
                   help="read the request of PATH, wait SECONDS, then answer it as usual")
    p.add_argument("--drop", action="append", default=[], metavar="PATH=BYTES",
                   help="send only BYTES of the whole reply to PATH, then close (0: no byte)")
    p.add_argument("--at", action="append", default=[], metavar="PATH=BYTES",
                   help="a stall of PATH begins after BYTES of the reply (default 0)")
    p.add_argument("--hold", action="append", default=[], metavar="PATH",
                   help="hold the reply to PATH until the control file lifts the hold")
    p.add_argument("--trickle", action="append", default=[], metavar="PATH=SECONDS",
                   help="send the reply to PATH one byte at a time, SECONDS apart")
    p.add_argument("--unsized", action="append", default=[], metavar="PATH",
                   help="send the reply to PATH without a Content-Length")
    return p.parse_args(argv)


def split_rule(text, need_value):
    path, sep, value = text.partition("=")
    if need_value and not sep:
        raise SystemExit("expected PATH=VALUE: " + text)
    return path, value


def command_line_faults(args):
    faults = {}
    for item in args.status:
        path, value = split_rule(item, True)
        faults.setdefault(path, {})["status"] = int(value)
    for item in args.stall:
        path, value = split_rule(item, False)
        faults.setdefault(path, {})["stall"] = float(value) if value else 30.0
    for item in args.cut:
        path, value = split_rule(item, True)
        faults.setdefault(path, {})["cut"] = int(value)
    for item in args.delay:
        path, value = split_rule(item, True)
        faults.setdefault(path, {})["delay"] = float(value)
    for item in args.drop:
        path, value = split_rule(item, True)
        faults.setdefault(path, {})["drop"] = int(value)
    for item in args.at:
        path, value = split_rule(item, True)
        faults.setdefault(path, {})["at"] = int(value)
    for item in args.hold:
        faults.setdefault(item, {})["hold"] = True
    for item in args.trickle:
        path, value = split_rule(item, True)
        faults.setdefault(path, {})["trickle"] = float(value)
    for item in args.unsized:
        faults.setdefault(item, {})["unsized"] = True
    return faults


HOLD_LIMIT_SECONDS = 120.0


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, args):
        super().__init__(("127.0.0.1", 0), Handler)
        self.root = os.path.realpath(args.root)
        self.control = args.control
        self.fixed_faults = command_line_faults(args)
        self.log_lock = threading.Lock()
        self.log_file = open(args.log, "a", encoding="utf-8") if args.log else sys.stdout

    def faults_for(self, path):
        faults = dict(self.fixed_faults.get(path, {}))
        if self.control and os.path.exists(self.control):
            try:
                with open(self.control, encoding="utf-8") as f:
                    faults.update(json.load(f).get(path, {}))
            except (OSError, ValueError):
                pass
        return faults

    def log_path(self, path):
        with self.log_lock:
            self.log_file.write(path + "\n")
            self.log_file.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "TestUpdateServer/1"
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):  # the path log is ours; no access log on stderr
        pass

    def local_file(self, path):
        parts = [p for p in posixpath.normpath(urllib.parse.unquote(path)).split("/") if p]
        if any(p in (".", "..") for p in parts):
            return None
        full = os.path.realpath(os.path.join(self.server.root, *parts))
        if full != self.server.root and not full.startswith(self.server.root + os.sep):
            return None
        return full if os.path.isfile(full) else None

    def reply_bytes(self, path, faults):
        """The whole reply to `path`: status line, headers and body, as one byte string."""
        status, body = 200, None
        if "status" in faults:
            status = int(faults["status"])
        if "body" in faults:
            body = str(faults["body"]).encode("latin-1")
        elif "status" not in faults:
            local = self.local_file(path)
            if local is None:
                status = 404
            else:
                with open(local, "rb") as f:
                    body = f.read()
        if body is None:
            reason = self.responses.get(status, ("Error",))[0]
            body = ("<html><body>%d %s</body></html>\n" % (status, reason)).encode("ascii")
            content_type = "text/html"
        else:
            content_type = "application/octet-stream"
        reason = self.responses.get(status, ("",))[0]
        status_line = faults.get("status_line", "HTTP/1.0 %d %s" % (status, reason))
        if faults.get("unsized"):
            lengths = []
        else:
            lengths = [int(n) for n in faults.get("lengths", [len(body)])]
        head = (status_line + "\r\n"
                + "Server: %s\r\n" % self.server_version
                + "Date: %s\r\n" % self.date_time_string()
                + "Content-Type: %s\r\n" % content_type
                + "".join("Content-Length: %d\r\n" % n for n in lengths)
                + ("Location: %s\r\n" % faults["location"] if "location" in faults else "")
                + "\r\n").encode("latin-1")
        if "cut" in faults:
            body = body[: max(0, int(faults["cut"]))]
        return head + body

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        self.server.log_path(path)
        faults = self.server.faults_for(path)
        end = time.monotonic() + HOLD_LIMIT_SECONDS
        while faults.get("hold") and time.monotonic() < end:
            time.sleep(0.05)
            faults = self.server.faults_for(path)
        if "delay" in faults:
            time.sleep(float(faults["delay"]))
        self.close_connection = True
        reply = self.reply_bytes(path, faults)
        try:
            if "drop" in faults:
                self.wfile.write(reply[: max(0, int(faults["drop"]))])
            elif "stall" in faults:
                self.wfile.write(reply if "cut" in faults else reply[: max(0, int(faults.get("at", 0)))])
                self.wfile.flush()
                time.sleep(float(faults["stall"]))
            elif "trickle" in faults:
                for i in range(len(reply)):
                    self.wfile.write(reply[i : i + 1])
                    self.wfile.flush()
                    time.sleep(float(faults["trickle"]))
            else:
                self.wfile.write(reply)
            self.wfile.flush()
        except OSError:  # the client went away first
            pass


def main(argv):
    args = parse_args(argv)
    server = Server(args)
    port = server.server_address[1]
    print(port, flush=True)
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main(sys.argv[1:])
