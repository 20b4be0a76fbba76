"""A stand-in for the plugin on 127.0.0.1, for tests of orvanta-remote's
command line that need something to answer but not the player: every
command brings a status datagram back, and a script of datagrams can be
sent to the client. Python standard library only; bounded by its owner."""
import socket
import struct
import threading

import e2e_util as e2e


def status_datagram(title="Track", position_ms=0, length_ms=60000, count=3, index=0, idle=False,
                    titles=()):
    d = bytearray(e2e.DATAGRAM_BYTES)
    d[0] = e2e.KIND_STATUS
    d[e2e.MARK_BYTE_OFFSET] = e2e.CONTROL_MARK
    d[e2e.STATUS_FLAGS_OFFSET] = e2e.STATUS_IDLE_FLAG if idle else 0
    struct.pack_into("<iiiHH", d, e2e.STATUS_POSITION_OFFSET, position_ms, length_ms, count,
                     index & 0xFFFF, 0)
    p = e2e.STATUS_TITLE_OFFSET
    for text in (title,) + tuple(titles):
        raw = text.encode("latin-1")[:e2e.SHORT_TEXT_MAX]
        if p + 1 + len(raw) > e2e.TEXT_AREA_END:
            break
        d[p] = len(raw)
        d[p + 1:p + 1 + len(raw)] = raw
        p += 1 + len(raw)
    return bytes(d)


def audio_datagram(block, first):
    """Block number block (position block * 2048), silent codes."""
    d = bytearray(e2e.DATAGRAM_BYTES)
    struct.pack_into("<I", d, e2e.AUDIO_POSITION_OFFSET,
                     (block * e2e.BLOCK_SAMPLES) % e2e.AUDIO_POSITION_MODULUS)
    if first:
        d[e2e.MARK_BYTE_OFFSET] |= e2e.FIRST_CHANNEL_FLAG
    return bytes(d)


class FakePlugin:
    """Answers each command with status(); status() is a function of the
    number of commands so far. Sends the client a status every `every` s."""

    def __init__(self, status=None, every=0.2):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((e2e.LOOPBACK, 0))
        self.sock.settimeout(0.05)
        self.port = self.sock.getsockname()[1]
        self.status = status or (lambda n: status_datagram(title="Track %d" % n))
        self.every = every
        self.commands = 0
        self.peer = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        last = 0.0
        import time
        while not self._stop.is_set():
            try:
                _, peer = self.sock.recvfrom(256)
                self.peer = peer
                self.commands += 1
                self.sock.sendto(self.status(self.commands), peer)
            except socket.timeout:
                pass
            except OSError:
                return
            now = time.monotonic()
            if self.peer and self.every and now - last >= self.every:
                last = now
                try:
                    self.sock.sendto(self.status(self.commands), self.peer)
                except OSError:
                    pass

    def send(self, datagrams):
        for d in datagrams:
            self.sock.sendto(d, self.peer)

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        self.sock.close()
