#!/usr/bin/env python3
"""The player as an Icecast source: hostsim plays a tune (440 Hz left,
660 Hz right) through the real DLL under Wine, orvanta-remote web is the
plugin's client, Debian's icecast2 runs with a configuration of the test's
own on a loopback port of its own (its log and pid file in the test's
folder), and `orvanta-remote icecast URL --bridge ...` feeds a mount. It
requires:
  - a listener (ffmpeg reading the mount) decodes the tune: 440 Hz on the
    left, 660 Hz on the right;
  - status-json.xsl shows the mount with the player's title, and the next
    entry's title after next is pressed in the player;
  - the password (given in the environment) is in none of the source's
    output;
  - icecast2 killed and started again mid-stream: the source feeds the
    mount again within 5 s of the server's return, and a listener decodes
    the tune again;
  - the player paused for twice the server's source timeout: the mount
    stays, the source does not connect again, a listener decodes silence,
    and after play the tune.
Skipped, saying why, where icecast2 is missing or cannot start.
"""
import json
import os
import signal
import subprocess
import time
from types import SimpleNamespace
import urllib.request

import e2e_util as e2e
import engines_util as eng

# A title outside ASCII: the mount shows it as the player has it.
TITLES = ["Ice Tune", "Second Ice Café"]
MOUNT = "/orvanta.mp3"
PASSWORD = "hush-7f3c9a"
SOURCE_TIMEOUT = 3  # s: the server drops a source that sends nothing this long


def write_conf(tmp, port):
    logs = os.path.join(tmp, "icecast")
    os.makedirs(logs, exist_ok=True)
    owner = ""
    if os.getuid() == 0:
        # icecast2 refuses to run as root: it changes to nobody, who must
        # reach its log folder.
        os.chmod(tmp, 0o755)
        os.chmod(logs, 0o777)
        owner = "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
    conf = """<icecast>
  <location>test</location><admin>test@localhost</admin>
  <limits><clients>20</clients><sources>2</sources><source-timeout>%(timeout)d</source-timeout>
    <burst-size>0</burst-size></limits>
  <authentication><source-password>%(pw)s</source-password>
    <admin-user>admin</admin-user><admin-password>admin-%(pw)s</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%(port)d</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>1</fileserve>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>%(logs)s</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
    <pidfile>%(logs)s/icecast.pid</pidfile></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>
    <loglevel>3</loglevel></logging>
  <security><chroot>0</chroot>%(owner)s</security>
</icecast>
""" % {"pw": PASSWORD, "port": port, "logs": logs, "owner": owner,
       "timeout": SOURCE_TIMEOUT}
    path = os.path.join(tmp, "icecast.xml")
    with open(path, "w") as f:
        f.write(conf)
    os.chmod(path, 0o644)
    return path


def mount_status(port):
    """The mount's entry of status-json.xsl, or None."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/status-json.xsl" % port, timeout=2) as r:
            doc = json.loads(r.read().decode("utf-8", "replace"))
    except (OSError, ValueError):
        return None
    sources = doc.get("icestats", {}).get("source", [])
    if isinstance(sources, dict):
        sources = [sources]
    for s in sources:
        if str(s.get("listenurl", "")).endswith(MOUNT):
            return s
    return None


def wait_mount(port, match, timeout):
    deadline = time.monotonic() + timeout
    s = None
    while time.monotonic() < deadline:
        s = mount_status(port)
        if s is not None and match(s):
            return s, True
        time.sleep(0.1)
    return s, False


def listen(port, seconds):
    """What ffmpeg decodes of the mount in seconds: s16le stereo bytes."""
    p = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-t", str(seconds), "-i",
                        "http://127.0.0.1:%d%s" % (port, MOUNT), "-f", "s16le", "-ar", "44100",
                        "-ac", "2", "-"], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=seconds + 20)
    return p.stdout


def check_tune(report, pcm, what):
    second = eng.RATE * eng.FRAME_BYTES
    if not report.check(len(pcm) >= 2 * second, what + ": the listener decodes audio",
                        "%d bytes" % len(pcm)):
        return
    left, right = eng.channels(pcm[second // 2:second // 2 + second])
    ok, detail = eng.tone_dominates(left, 440, (660, 880, 300))
    report.check(ok, what + ": the left channel is the 440 Hz tone", detail)
    ok, detail = eng.tone_dominates(right, 660, (440, 880, 300))
    report.check(ok, what + ": the right channel is the 660 Hz tone", detail)


def start_icecast(tmp, conf, port, name):
    server = eng.Child(["icecast2", "-c", conf], os.path.join(tmp, name + ".log"))
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and server.running():
        try:
            urllib.request.urlopen("http://127.0.0.1:%d/status-json.xsl" % port, timeout=1).close()
            return server
        except OSError:
            time.sleep(0.05)
    return server if server.running() and mount_status(port) is not None else None


def the_source_feeds_the_mount(s):
    """orvanta-remote icecast feeds the mount through the bridge: the
    player's title on the mount, the tune in a listener."""
    report = s.report
    env = dict(os.environ, ORVANTA_ICECAST_PASSWORD=PASSWORD)
    s.source = eng.Child([eng.REMOTE, "icecast", "http://127.0.0.1:%d%s" % (s.port, MOUNT),
                          "--bridge", s.url], os.path.join(s.tmp, "source.log"), env=env)
    report.check(s.source.wait_line(r"feeding the mount", 15), "the source feeds the mount")
    st, ok = wait_mount(s.port, lambda st: st.get("title") == TITLES[0], 10)
    report.check(ok, "status-json.xsl shows the player's title", json.dumps(st)[:300])
    check_tune(report, listen(s.port, 4), "first")
    return True


def next_in_the_player(s):
    """next pressed in the player: the mount's title becomes the next
    entry's."""
    report, log = s.report, s.log
    mark = len(log.events)
    s.host.send("next")
    report.check(log.wait_for(lambda e: e.name == "action" and e.line.endswith(" next"), 5,
                              start=mark), "hostsim pressed next")
    st, ok = wait_mount(s.port, lambda st: st.get("title") == TITLES[1], 10)
    report.check(ok, "a new track: the mount's title is the next entry's", json.dumps(st)[:300])
    return True


def icecast_killed_and_started_again(s):
    """icecast2 killed mid-stream and started again: the source feeds the
    mount again within 5 s of the server's return, a listener decodes the
    tune again, and the source, still running, said the server went away."""
    report, source = s.report, s.source
    s.server.stop(signal.SIGKILL)
    source.wait_line(r"went away|cannot reach", 5)  # the source has seen it gone
    restarted = time.monotonic()
    s.server = start_icecast(s.tmp, s.conf, s.port, "icecast-2")
    if report.check(s.server is not None, "icecast2 starts again"):
        st, ok = wait_mount(s.port, lambda st: True, 5 - (time.monotonic() - restarted))
        report.check(ok, "the source feeds the mount again within 5 s of the server's return",
                     "%.1f s" % (time.monotonic() - restarted))
        check_tune(report, listen(s.port, 3), "after the restart")
    report.check(source.running() and any("went away" in l or "cannot reach" in l for l in source.all),
                 "the source is still running, and said the server went away")
    return True


def mount_stays_through_a_pause(s):
    """The player paused for twice the server's source timeout: the source
    keeps the mount with silence, then the tune again after play."""
    report, log, source = s.report, s.log, s.source
    if s.server is None:
        return False
    mark = len(log.events)
    feeding = sum(1 for l in source.all if "feeding the mount" in l)
    s.host.send("pause")
    report.check(log.wait_for(lambda e: e.name == "action" and e.line.endswith(" pause"), 5,
                              start=mark), "hostsim paused")
    # The mount is looked at throughout twice the time the server gives a
    # source that sends nothing.
    deadline = time.monotonic() + 2 * SOURCE_TIMEOUT + 1
    missing = 0
    while time.monotonic() < deadline:
        missing += mount_status(s.port) is None
        time.sleep(0.2)
    again = sum(1 for l in source.all if "feeding the mount" in l) - feeding
    report.check(missing == 0 and again == 0,
                 "paused for %d s: the mount stays, the source never connects again" %
                 (2 * SOURCE_TIMEOUT + 1), "%d looks without the mount, %d connects" % (missing, again))
    pcm = listen(s.port, 2)
    left, right = eng.channels(pcm)
    loudest = max([abs(v) for v in left + right] or [0])
    report.check(len(pcm) >= eng.RATE * eng.FRAME_BYTES and loudest < 100,
                 "while paused a listener decodes silence",
                 "%d bytes, loudest sample %d" % (len(pcm), loudest))
    s.host.send("play")
    check_tune(report, listen(s.port, 3), "after the pause")
    return True


# In this order: each begins where the one before left the player, the
# bridge and icecast2; one that cannot go on ends the run.
SCENARIOS = (eng.the_player_and_bridge_serve, the_source_feeds_the_mount, next_in_the_player,
             icecast_killed_and_started_again, mount_stays_through_a_pause)


def run(report, tmp):
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60), "UDP port 9883 is free"):
        return
    port = eng.free_tcp_port()
    conf = write_conf(tmp, port)
    server = start_icecast(tmp, conf, port, "icecast-1")
    if server is None:
        raise eng.Skip("icecast2 cannot start here")
    log, host, bridge, url = eng.tone_player_and_bridge(tmp, TITLES, 300, 250)
    s = SimpleNamespace(report=report, tmp=tmp, log=log, host=host, bridge=bridge, url=url,
                        port=port, conf=conf, server=server, source=None)
    try:
        e2e.run_scenarios(SCENARIOS, s)
    finally:
        code = s.source.stop() if s.source else None
        if s.source:
            text = open(os.path.join(tmp, "source.log")).read()
            report.check(code == 0 and PASSWORD not in text and "icecast:" in text,
                         "the source ends cleanly and its output never holds the password",
                         "exit %s" % code)
        if s.server:
            s.server.stop(signal.SIGTERM)
        bridge.stop()
        e2e.quit_hostsim(report, host, log)


def main():
    return eng.engine_test_main(("icecast2", "ffmpeg"), "orvanta-icecast-", run)


if __name__ == "__main__":
    raise SystemExit(main())
