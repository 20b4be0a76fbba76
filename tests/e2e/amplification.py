"""What one forged datagram makes the plugin send: the bytes of every UDP
datagram from the plugin's port to a port of 127.0.0.1, seen by a raw
capture, after one command forged from that port (a raw socket sends it as
it is). The port is open (a socket that reads and never answers) or
closed (nothing there: the kernel answers each datagram with an ICMP port
unreachable). For the test of the stream's end and the amplification
benchmark (bench/amplification.sh)."""
import socket
import time

import e2e_util as e2e

ADPCM_REQUEST = e2e.transport_command(0)               # what a handheld sends
LOSSLESS_REQUEST = e2e.browse_command(3, 1)            # the stream-form command, pcm


def Watch(port):
    """The datagrams from the plugin's port to port, with arrival times."""
    return e2e.PortCapture(e2e.REMOTE_PORT, port)


class Forger:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)

    def send(self, src_port, payload):
        self.sock.sendto(e2e.udp_packet(src_port, e2e.REMOTE_PORT, payload), (e2e.LOOPBACK, 0))

    def close(self):
        self.sock.close()


class Listener:
    """An open port: reads everything, answers nothing."""

    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        self.sock.bind((e2e.LOOPBACK, port))
        self.sock.settimeout(0.1)
        import threading
        self.running = True
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()

    def _drain(self):
        while self.running:
            try:
                self.sock.recv(65535)
            except socket.timeout:
                continue
            except OSError:
                break

    def close(self):
        self.running = False
        self.thread.join(2)
        self.sock.close()


def forge_and_watch(forger, port, request, open_port, seconds):
    """(watch, t0): request forged from 127.0.0.1:port, watched for seconds."""
    listener = Listener(port) if open_port else None
    watch = Watch(port)
    try:
        t0 = time.monotonic()
        forger.send(port, request)
        time.sleep(seconds)
        return watch, t0
    finally:
        watch.close()
        if listener:
            listener.close()


def summary(datagrams, request, seconds):
    sent = sum(len(d.data) for d in datagrams)
    kinds = {}
    for d in datagrams:
        kind = "pcm" if len(d.data) == e2e.PCM_DATAGRAM_BYTES else d.kind
        kinds[kind] = kinds.get(kind, 0) + 1
    return {"received": len(request), "sent": sent, "ratio": sent / len(request),
            "per_second": sent / seconds, "kinds": kinds}
