#!/usr/bin/env python3
"""Two players with the plugin on one network.

Two hostsim players, each with the real DLL under Wine, in two network
namespaces joined by a veth pair (10.77.0.1 here, 10.77.0.2 there; each
namespace has a Wine prefix and a wineserver of its own, since a
wineserver's sockets live in the namespace it runs in). Each streams to a
client on its own 127.0.0.1. From the second player's address and port
9883 two datagrams are forged to the first player's port 9883: first one of
the plugins' own size (an audio datagram gone astray), then a 4-byte
command, which makes the first plugin take the second for its client until
its own client speaks again. It requires:
  - the second player never sends anything to the first: it takes none of
    the first's datagrams for a command;
  - no exchange sustains itself: once the first client has spoken again,
    nothing more goes between the two plugins;
  - the second player's client keeps a consistent stream without a gap,
    and the first player's client too, apart from the time it was displaced
    by the forged command;
  - nothing is pressed in either host, and both quit cleanly.
Skips (exit 77), saying why, where the namespace cannot be made.
"""
import json
import os
import socket
import struct
import subprocess
import sys
import time
from types import SimpleNamespace
from pathlib import Path

import e2e_util as e2e
import netns

HERE = "10.77.0.1"
THERE = "10.77.0.2"
RUN_S = 10.0
MISDIRECT_AT = 3.0
FORGE_AT = 5.0
RETAKE_AFTER = 1.5  # seconds after the forged command the first client speaks again
ETH_P_ALL = 3


def link_capture(link):
    """Every UDP datagram on this end of the veth pair: (time, source,
    source port, destination, destination port, length)."""
    def keep(frame, when):
        if len(frame) < 42 or frame[12:14] != b"\x08\x00" or frame[23] != socket.IPPROTO_UDP:
            return None
        ihl = (frame[14] & 0x0F) * 4
        sport, dport, length = struct.unpack_from("!HHH", frame, 14 + ihl)
        return (when, socket.inet_ntoa(frame[26:30]), sport, socket.inet_ntoa(frame[30:34]),
                dport, length - 8)
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    sock.bind((link, 0))
    return e2e.PacketCapture(sock, keep)


def peer_prefix():
    """A prefix for the second namespace beside the slot's own, copied from
    the same template (tests/wine-env.sh wine_prefix_copy)."""
    mine = Path(os.environ["WINEPREFIX"])
    copy = mine.parent / (mine.name + "-peer")
    subprocess.run(["bash", "-c", '. "$1" && wine_prefix_copy "$2"', "copy",
                    str(e2e.WINE_ENV_SH), str(copy)], check=True, timeout=300)
    return copy


def audio_gaps(audio, start, end):
    times = [d.when for d in audio if start <= d.when <= end]
    return max([b - a for a, b in zip(times, times[1:])] or [0])


def two_players_stream(s):
    """A player here and one in the other namespace, each with the real DLL,
    open a stream."""
    args = lambda log, name: e2e.tone_player_args(s.tmp, log, [name + " one", name + " two"])
    s.hosts.append(e2e.Hostsim(args(s.logs[0], "Here"), s.tmp + "/here.out"))
    s.hosts.append(e2e.Hostsim(args(s.logs[1], "There"), s.tmp + "/there.out",
                               launcher=s.peer.command(s.there)))
    for log, host, name in zip(s.logs, s.hosts, ("here", "there")):
        if not e2e.stream_opened(s.report, log, host, "the player %s opened a stream" % name):
            return False
    return True


def the_client_here_listens(s):
    """The link captured from here on; the client here gets audio."""
    s.capture = link_capture(netns.LINK)
    s.client = e2e.listening_client(s.report, "the client here gets audio")
    return s.client is not None


def the_forged_command_displaces(s):
    """The client in the other namespace listens to its player and forges
    the two datagrams; the forged command displaces the client here, which
    speaks again a while after."""
    report, capture, client = s.report, s.capture, s.client
    s.marks = [len(log.events) for log in s.logs]
    there_client = subprocess.Popen(
        s.peer.command([sys.executable, str(Path(__file__).with_name("netns_player.py")),
                        THERE, HERE, str(RUN_S), str(MISDIRECT_AT), str(FORGE_AT)]),
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    s.t_launch = time.monotonic()
    # The forged command displaces the client here: the plugin here sends
    # to the other namespace. The client here speaks again a while after.
    def displaced():
        packets = capture.snapshot()
        forged = [p[0] for p in packets if p[1] == THERE and p[3] == HERE]
        return len(forged) >= 2 and any(p[0] > forged[-1] for p in packets
                                        if p[1] == HERE and p[3] == THERE)
    report.check(e2e.wait_until(displaced, FORGE_AT + 10),
                 "the forged command displaced the client here")
    time.sleep(RETAKE_AFTER)  # how long it stays displaced, part of the scenario
    client.send_command(0)
    s.t_retake = client.commands[-1]
    out, err = there_client.communicate(timeout=RUN_S + 30)
    t_done = time.monotonic()
    client.wait_for(lambda d: d.kind == "audio" and d.when >= t_done + 0.5, 5)
    try:
        s.seen_there = json.loads(out.strip().splitlines()[-1])
    except (ValueError, IndexError):
        report.check(False, "the client in the other namespace ran", err.strip()[-300:])
        return False
    s.packets = capture.snapshot()
    s.t_end = time.monotonic()
    return True


def what_went_between_the_players(s):
    """Only the two forged datagrams came from the other player; this one
    sent there only while displaced, and nothing before the forged command."""
    report, packets = s.report, s.packets
    forged = [p for p in packets if p[1] == THERE and p[3] == HERE]
    report.check(len(forged) == 2 and all(p[2] == p[4] == e2e.REMOTE_PORT for p in forged),
                 "the two forged datagrams reached this player, and nothing else came "
                 "from the other", "%d datagrams from %s" % (len(forged), THERE))
    s.t_forge = t_forge = forged[-1][0] if forged else s.t_launch + FORGE_AT
    to_there = [p for p in packets if p[1] == HERE and p[3] == THERE]
    after = [p for p in to_there if p[0] > s.t_retake + 0.3]
    report.check(not after, "no exchange sustains itself",
                 "%d datagrams to %s while displaced, %d after the client spoke again"
                 % (len(to_there), THERE, len(after)))
    before_forge = [p for p in to_there if p[0] < t_forge]
    report.check(not before_forge, "the astray datagram of the plugins' own size was no command",
                 "%d datagrams to %s before the forged command" % (len(before_forge), THERE))
    return True


def both_clients_keep_their_streams(s):
    """The other player's client keeps its stream; the client here keeps
    its own through the astray datagram, and has it back once it spoke
    again."""
    report, seen_there, t_launch, t_forge = s.report, s.seen_there, s.t_launch, s.t_forge
    expected = (RUN_S - 1.0) * 44100 / e2e.BLOCK_SAMPLES * 2 * 0.8
    report.check(seen_there["problem"] is None and seen_there["other"] == 0
                 and seen_there["audio"] >= expected and seen_there["longest_gap_ms"] < 500,
                 "the other player's client kept its stream",
                 "%s; %d audio datagrams, longest gap %d ms"
                 % (seen_there["problem"] or "consistent", seen_there["audio"],
                    seen_there["longest_gap_ms"]))
    audio = [d for d in s.client.snapshot() if d.kind == "audio"]
    undisturbed = [d for d in audio if t_launch <= d.when < t_forge]
    problem = e2e.consistent_pairs(undisturbed)
    gap = audio_gaps(audio, t_launch, t_forge)
    report.check(problem is None and gap < 0.5,
                 "the client here kept its stream through the astray datagram",
                 problem or "longest gap %d ms" % (gap * 1000))
    back = [d for d in audio if d.when > s.t_retake + 0.3]
    problem = e2e.consistent_pairs(back) if len(back) > 20 else "%d audio datagrams" % len(back)
    report.check(problem is None, "and has it back once it spoke again", problem or
                 "%d audio datagrams in %.1f s" % (len(back), s.t_end - s.t_retake))
    return True


def nothing_pressed(s):
    """Nothing was pressed in either player."""
    for log, mark, name in zip(s.logs, s.marks, ("here", "there")):
        log.poll()
        pressed = [e.line for e in log.events[mark:] if e.name == "command"]
        s.report.check(not pressed, "nothing pressed in the player %s" % name,
                       "; ".join(pressed[:3]))
    return True


# In this order: each begins where the one before left the players and the
# clients; one that cannot go on ends the run.
SCENARIOS = (two_players_stream, the_client_here_listens, the_forged_command_displaces,
             what_went_between_the_players, both_clients_keep_their_streams, nothing_pressed)


def run(report, tmp, peer, prefix):
    there = ["env", "WINEPREFIX=%s" % prefix]
    # The second namespace's wineserver, warmed with its output away from any
    # pipe, by removing the plugin's settings key of that prefix: what an
    # earlier run left in the copy cannot change this one's result.
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(peer.command(there + ["wine", "reg", "delete", e2e.SETTINGS_KEY, "/f"]),
                   timeout=120, **quiet)
    left = subprocess.run(peer.command(there + ["wine", "reg", "query", e2e.SETTINGS_KEY]),
                          timeout=60, **quiet).returncode == 0
    if not report.check(not left, "the second player's prefix has no settings of the plugin"):
        return
    logs = [e2e.EventLog(tmp + "/hostsim-here.log"), e2e.EventLog(tmp + "/hostsim-there.log")]
    s = SimpleNamespace(report=report, tmp=tmp, peer=peer, there=there, logs=logs, hosts=[],
                        client=None, capture=None)
    try:
        if not e2e.run_scenarios(SCENARIOS, s):
            return
    finally:
        if s.capture:
            s.capture.close()
        if s.client:
            s.client.close()
        codes = [e2e.hostsim_quit_code(host) for host in s.hosts]
        subprocess.run(peer.command(there + ["wineserver", "-k"]), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    report.check(len(codes) == 2 and codes == [0, 0], "both players quit cleanly",
                 "exit codes %s" % codes)


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    return netns.run_with_peer(HERE, THERE,
                               lambda peer: e2e.run_in_wine("e2e-two-", run, peer, peer_prefix()))


if __name__ == "__main__":
    sys.exit(main())
