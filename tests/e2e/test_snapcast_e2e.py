#!/usr/bin/env python3
"""The player as a Snapcast stream: hostsim plays a tune (440 Hz left,
660 Hz right) through the real DLL under Wine, orvanta-remote web is the
plugin's client, and Debian's snapserver runs contrib/snapserver.conf on
loopback ports of the test's own (its source `listen --bridge ... --raw -`,
its controlscript contrib/orvanta-snapcast-control). It requires:
  - two snapclients writing what they play to files both get the tune (its
    frequencies on each channel), the same audio in both once aligned;
  - Server.GetStatus shows the stream "Winamp" playing, with the player's
    title, and the controller's properties (canSeek false);
  - Stream.Control next, sent to snapserver, presses next in the player
    (hostsim's log), and the title shown becomes the next entry's;
  - a pause in the player turns the stream idle, and its properties paused;
  - Stream.Control pause, play and previous press pause, pause again (a
    paused track plays on, not from its start) and prev in the player;
  - the source, ended, is started again by snapserver.
Skipped, saying why, where snapserver or snapclient is missing or cannot
start.
"""
import json
import os
import re
import signal
import socket
import subprocess
import time
from types import SimpleNamespace

import e2e_util as e2e
import engines_util as eng

ROOT = e2e.ROOT
CONF = ROOT / "contrib" / "snapserver.conf"
CONTROL = ROOT / "contrib" / "orvanta-snapcast-control"
TITLES = ["Snap Tune", "Second Tune"]


def write_conf(tmp, bridge_url, ports):
    """contrib/snapserver.conf with the test's own ports, paths and bridge."""
    text = CONF.read_text()
    text = text.replace("/usr/local/bin/orvanta-remote", str(eng.REMOTE))
    text = text.replace("/usr/local/share/orvanta/orvanta-snapcast-control", str(CONTROL))
    text = text.replace("http://127.0.0.1:8093/", bridge_url)
    text = text.replace("bind_to_address = 0.0.0.0", "bind_to_address = 127.0.0.1")
    text = re.sub(r"^\[http\]\nenabled = true", "[http]\nenabled = false", text, flags=re.M)
    text = text.replace("port = 1780", "port = %d" % ports["http"])
    text = text.replace("port = 1705", "port = %d" % ports["tcp"])
    text = text.replace("port = 1704", "port = %d" % ports["stream"])
    text = text.replace("[server]\n", "[server]\ndatadir = %s\n" % tmp)
    text = text.replace("[logging]\n", "[logging]\nsink = stderr\n")
    path = os.path.join(tmp, "snapserver.conf")
    with open(path, "w") as f:
        f.write(text)
    return path


class Rpc:
    """snapserver's JSON-RPC over TCP, one request a line."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buffer = b""
        self.next_id = 1

    def call(self, method, params=None, timeout=5):
        rid = self.next_id
        self.next_id += 1
        request = {"id": rid, "jsonrpc": "2.0", "method": method}
        if params is not None:
            request["params"] = params
        self.sock.sendall((json.dumps(request) + "\r\n").encode())
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                try:
                    m = json.loads(line)
                except ValueError:
                    continue
                if isinstance(m, dict) and m.get("id") == rid:
                    return m
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            self.buffer += chunk
        return None

    def stream(self, name="Winamp"):
        r = self.call("Server.GetStatus")
        for s in ((r or {}).get("result", {}).get("server", {}).get("streams", [])):
            if s.get("id") == name:
                return s
        return None

    def close(self):
        self.sock.close()


def wait_stream(rpc, match, timeout):
    deadline = time.monotonic() + timeout
    s = None
    while time.monotonic() < deadline:
        s = rpc.stream()
        if s and match(s):
            return s, True
        time.sleep(0.25)
    return s, False


def wait_played(bridge_url, title, ms, timeout):
    """Whether the bridge's status.json shows title playing past ms in bounds."""
    def played():
        status = eng.bridge_status(bridge_url).get("status") or {}
        return status.get("title") == title and status.get("playing") and \
            status.get("positionMs", 0) >= ms
    return bool(e2e.wait_until(played, timeout, 0.1))


def port_open(port, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def sources_of(pid):
    """Pids of the listen processes below pid (snapserver's source)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmd = f.read().split(b"\0")
        except (OSError, ValueError, IndexError):
            continue
        if ppid == pid and b"--raw" in cmd:
            found.append(int(entry))
    return found


def file_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def snapserver_and_two_clients(s):
    """snapserver runs contrib/snapserver.conf on ports of the test's own
    (skipped where it cannot start), two snapclients play into files."""
    tmp = s.tmp
    ports = {k: eng.free_tcp_port() for k in ("http", "tcp", "stream")}
    conf = write_conf(tmp, s.url, ports)
    env = dict(os.environ, ORVANTA_REMOTE=str(eng.REMOTE), ORVANTA_BRIDGE=s.url)
    s.server = eng.Child(["snapserver", "-c", conf], os.path.join(tmp, "snapserver.log"),
                         env=env)
    if not port_open(ports["tcp"], 15):
        s.report.note("snapserver did not start: " + " | ".join(s.server.all[-5:]))
        raise eng.Skip("snapserver cannot start here")
    s.rpc = Rpc(ports["tcp"])
    for name in ("c1", "c2"):
        out = os.path.join(tmp, name + ".pcm")
        s.clients.append((out, eng.Child(
            ["snapclient", "-h", "127.0.0.1", "-p", str(ports["stream"]), "--hostID", name,
             "--player", "file:filename=" + out, "--logsink", "stderr"],
            os.path.join(tmp, name + ".log"))))
    return True


def the_stream_plays_the_title(s):
    """Server.GetStatus: the stream Winamp plays the player's title, with the
    controller's properties."""
    report = s.report
    st, ok = wait_stream(s.rpc, lambda st: st.get("status") == "playing" and
                         st.get("properties", {}).get("metadata", {}).get("title") == TITLES[0],
                         20)
    report.check(ok, "Server.GetStatus: the stream Winamp plays the player's title",
                 json.dumps(st)[:400])
    props = (st or {}).get("properties", {})
    report.check(props.get("canSeek") is False and props.get("canGoNext") is True and
                 props.get("playbackStatus") == "playing",
                 "the controller's properties", json.dumps(props)[:300])
    return True


def both_clients_play_the_tune(s):
    """Eight seconds of what both clients play: each the tune, on its
    channels; both the same audio once aligned."""
    report = s.report
    second = eng.RATE * eng.FRAME_BYTES
    # The clients write what they play as they play it: eight seconds more
    # from here, within a bound.
    grown = [file_size(out) + 8 * second for out, _ in s.clients]
    e2e.wait_until(lambda: all(file_size(out) >= size
                               for (out, _), size in zip(s.clients, grown)), 20)
    pcm = [file_bytes(out) for out, _ in s.clients]
    for (out, _), data in zip(s.clients, pcm):
        name = os.path.basename(out)
        if not report.check(len(data) >= 4 * second, "%s: the client wrote audio" % name,
                            "%d bytes" % len(data)):
            continue
        tail = data[len(data) - 2 * second:len(data) - second]
        left, right = eng.channels(tail)
        ok, detail = eng.tone_dominates(left, 440, (660, 880, 300))
        report.check(ok, "%s: the left channel is the 440 Hz tone" % name, detail)
        ok, detail = eng.tone_dominates(right, 660, (440, 880, 300))
        report.check(ok, "%s: the right channel is the 660 Hz tone" % name, detail)
    if len(pcm[0]) >= 4 * second and len(pcm[1]) >= 4 * second:
        # A quarter second from the middle of one, found in the other.
        mid = (len(pcm[1]) // 2) // eng.FRAME_BYTES * eng.FRAME_BYTES
        piece = pcm[1][mid:mid + second // 4]
        at = pcm[0].find(piece)
        report.check(at >= 0 and at % eng.FRAME_BYTES == 0,
                     "both clients play the same audio once aligned",
                     "found at byte %d of %d" % (at, len(pcm[0])))
    return True


def stream_control_next(s):
    """Stream.Control next, sent to snapserver, presses next in the player;
    the stream's title becomes the next entry's."""
    report, log = s.report, s.log
    mark = len(log.events)
    r = s.rpc.call("Stream.Control", {"id": "Winamp", "command": "next"})
    report.check(r is not None and "error" not in r and
                 log.wait_for(lambda e: e.name == "command" and e.int("id") == e2e.BUTTON_NEXT,
                              5, start=mark),
                 "Stream.Control next presses next in the player", json.dumps(r))
    st, ok = wait_stream(s.rpc, lambda st: st.get("properties", {}).get("metadata", {})
                         .get("title") == TITLES[1], 10)
    report.check(ok, "the stream's title becomes the next entry's", json.dumps(st)[:300])
    return True


def a_pause_turns_the_stream_idle(s):
    """A pause in the player turns the stream idle, its properties paused;
    playing on, the stream plays again."""
    report, log, host = s.report, s.log, s.host
    # Paused at position 0 a player reads as stopped: pause once the
    # next track has played a little, as the bridge's status tells.
    report.check(wait_played(s.url, TITLES[1], 500, 10), "the next track plays")
    mark = len(log.events)
    host.send("pause")
    report.check(log.wait_for(lambda e: e.name == "pause" and e.int("value") == 1, 5,
                              start=mark), "hostsim paused")
    st, ok = wait_stream(s.rpc, lambda st: st.get("status") == "idle" and
                         st.get("properties", {}).get("playbackStatus") == "paused", 15)
    report.check(ok, "a pause in the player turns the stream idle", json.dumps(st)[:300])
    host.send("pause")
    st, ok = wait_stream(s.rpc, lambda st: st.get("status") == "playing", 15)
    report.check(ok, "playing on, the stream plays again")
    return True


def stream_control_pause_play_previous(s):
    """Stream.Control pause, then play, then previous, sent to snapserver:
    the player pauses, plays on from where it was (its pause button again,
    not a restart) and goes back to the first entry."""
    report, log = s.report, s.log

    def control(command, button, what):
        mark = len(log.events)
        r = s.rpc.call("Stream.Control", {"id": "Winamp", "command": command})
        return report.check(
            r is not None and "error" not in r and
            log.wait_for(lambda e: e.name == "command" and e.int("id") == button, 5, start=mark),
            what, json.dumps(r))

    def properties(match):
        return wait_stream(s.rpc, lambda st: match(st.get("properties", {})), 15)

    control("pause", e2e.BUTTON_PAUSE, "Stream.Control pause presses pause in the player")
    st, ok = properties(lambda p: p.get("playbackStatus") == "paused")
    report.check(ok, "the stream's properties say paused", json.dumps(st)[:300])
    control("play", e2e.BUTTON_PAUSE, "Stream.Control play of a paused track presses pause again")
    st, ok = properties(lambda p: p.get("playbackStatus") == "playing")
    report.check(ok, "the stream's properties say playing", json.dumps(st)[:300])
    control("previous", e2e.BUTTON_PREV, "Stream.Control previous presses prev in the player")
    st, ok = properties(lambda p: p.get("metadata", {}).get("title") == TITLES[0])
    report.check(ok, "the stream's title becomes the first entry's", json.dumps(st)[:300])
    return True


def the_source_starts_again(s):
    """The source, ended, is started again by snapserver, and the stream
    plays again."""
    report, server = s.report, s.server
    before = sources_of(server.proc.pid)
    if report.check(len(before) == 1, "snapserver runs one source", str(before)):
        os.kill(before[0], signal.SIGTERM)
        after = e2e.wait_until(lambda: [p for p in sources_of(server.proc.pid)
                                        if p != before[0]], 20, 0.2)
        report.check(after, "the source, ended, is started again by snapserver")
        st, ok = wait_stream(s.rpc, lambda st: st.get("status") == "playing", 20)
        report.check(ok, "and the stream plays again")
    return True


# In this order: each begins where the one before left the player, the
# bridge and snapserver; one that cannot go on ends the run.
SCENARIOS = (eng.the_player_and_bridge_serve, snapserver_and_two_clients,
             the_stream_plays_the_title, both_clients_play_the_tune, stream_control_next,
             a_pause_turns_the_stream_idle, stream_control_pause_play_previous,
             the_source_starts_again)


def run(report, tmp):
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60), "UDP port 9883 is free"):
        return
    log, host, bridge, url = eng.tone_player_and_bridge(tmp, TITLES, 300, 250)
    s = SimpleNamespace(report=report, tmp=tmp, log=log, host=host, bridge=bridge, url=url,
                        server=None, clients=[], rpc=None)
    try:
        e2e.run_scenarios(SCENARIOS, s)
    finally:
        if s.rpc:
            s.rpc.close()
        for _, c in s.clients:
            c.stop(signal.SIGTERM)
        if s.server:
            s.server.stop(signal.SIGTERM)
        bridge.stop()
        e2e.quit_hostsim(report, host, log)


def main():
    return eng.engine_test_main(("snapserver", "snapclient"), "orvanta-snapcast-", run)


if __name__ == "__main__":
    raise SystemExit(main())
