"""A second network namespace joined to the test's own by a veth pair, for
the tests that need another host on a network: a foreign sender, a second
player. Made only inside the private namespace of the test's slot
(tests/slot.sh; never on the machine's own network), and only as root;
otherwise Peer.make() answers why not, and the test skips saying so.

The peer namespace lives as long as a sleeping process of its own; it and
its end of the pair go when that process is ended.
"""
import os
import subprocess
import time

LINK = "orv-veth0"
PEER_LINK = "orv-veth1"


def _ip(*args, ns_pid=None):
    cmd = ["ip"] + list(args)
    if ns_pid is not None:
        cmd = ["nsenter", "-t", str(ns_pid), "-n"] + cmd
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=10)


class Peer:
    """The other end: a namespace with PEER_LINK at peer_address/24, this one
    with LINK at address/24."""

    def __init__(self, address, peer_address):
        self.address = address
        self.peer_address = peer_address
        self.holder = None

    def make(self):
        """None when made, else why it cannot be made here."""
        if not os.environ.get("ORV_WINE_NETNS"):
            return "not in a private network namespace of the suite's own"
        if os.geteuid() != 0:
            return "veth pairs need root inside the private namespace"
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "900"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        time.sleep(0.2)  # the namespace exists once unshare has run sleep
        steps = [
            (None, ("link", "add", LINK, "type", "veth", "peer", "name", PEER_LINK)),
            (None, ("link", "set", PEER_LINK, "netns", str(self.holder.pid))),
            (None, ("addr", "add", self.address + "/24", "dev", LINK)),
            (None, ("link", "set", LINK, "up")),
            (self.holder.pid, ("link", "set", "lo", "up")),
            (self.holder.pid, ("addr", "add", self.peer_address + "/24", "dev", PEER_LINK)),
            (self.holder.pid, ("link", "set", PEER_LINK, "up")),
        ]
        for ns, args in steps:
            r = _ip(*args, ns_pid=ns)
            if r.returncode != 0:
                self.close()
                return "ip %s: %s" % (" ".join(args), r.stderr.strip())
        # Both ends up and reachable (duplicate-address detection is IPv6 only).
        return None

    def command(self, args):
        """args as a command line that runs in the peer namespace."""
        return ["nsenter", "-t", str(self.holder.pid), "-n"] + list(args)

    def run(self, args, timeout, **kw):
        return subprocess.run(self.command(args), stdin=subprocess.DEVNULL, timeout=timeout,
                              capture_output=True, text=True, **kw)

    def close(self):
        _ip("link", "del", LINK)
        if self.holder:
            self.holder.kill()
            self.holder.wait(5)
            self.holder = None


def run_with_peer(address, peer_address, body):
    """body(peer) with a peer namespace made, closed afterwards; the
    skipping exit code, saying why, when it cannot be made."""
    peer = Peer(address, peer_address)
    why = peer.make()
    if why:
        print("SKIPPED: no second network namespace here: %s" % why, flush=True)
        return 77
    try:
        return body(peer)
    finally:
        peer.close()
