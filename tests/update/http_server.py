#!/usr/bin/python3
# Test update server. By hand: put the lists and images under DIR/DVM/ (for example
# DIR/DVM/KARVO/version.txt), run `/usr/bin/python3 tests/update/http_server.py --root DIR`,
# which prints its port, and start the application with VOKA_UPDATE_HOST=127.0.0.1:PORT.
# Faults: --status PATH=404, --stall PATH=SECONDS, --cut PATH=BYTES, --delay PATH=SECONDS
# (see --help).
"""Serves a directory on 127.0.0.1 (port 0: the system picks one) with plain HTTP/1.0.

The first line on standard output is the port. Every request path is logged, one a line,
to the --log file (or to standard output after the port line). Standard library only.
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
    return faults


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

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        self.server.log_path(path)
        faults = self.server.faults_for(path)
        if "delay" in faults:
            time.sleep(float(faults["delay"]))
        if "stall" in faults:
            time.sleep(float(faults["stall"]))
            self.close_connection = True
            return
        if "status" in faults:
            self.send_error(int(faults["status"]))
            return
        local = self.local_file(path)
        if local is None:
            self.send_error(404)
            return
        with open(local, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if "cut" in faults:
            body = body[: max(0, int(faults["cut"]))]
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True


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
