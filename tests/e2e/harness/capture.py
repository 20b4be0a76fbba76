"""Packets as a raw socket sees them: forged IPv4/UDP packets (a source
address or port of the test's choosing) and a capture of what arrives."""
import socket
import struct
import threading
import time

from harness.wire import LOOPBACK, Datagram


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def udp_packet(src_port, dst_port, payload, source=LOOPBACK, destination=None):
    """An IPv4 packet with a UDP datagram from source to destination (by
    default source too), for a raw socket that sends it as it is."""
    ip = socket.inet_aton(source)
    dst = socket.inet_aton(destination or source)
    length = 8 + len(payload)
    pseudo = ip + dst + struct.pack("!BBH", 0, socket.IPPROTO_UDP, length)
    header = struct.pack("!HHHH", src_port, dst_port, length, 0)
    udp_sum = checksum(pseudo + header + payload) or 0xFFFF
    udp = struct.pack("!HHHH", src_port, dst_port, length, udp_sum) + payload
    head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + length, 0x4F56, 0, 64,
                       socket.IPPROTO_UDP, 0, ip, dst)
    head = head[:10] + struct.pack("!H", checksum(head)) + head[12:]
    return head + udp


class PacketCapture:
    """A raw socket read on a thread of its own: of every packet it
    receives, what keep(packet, time) answers is held, unless None."""

    def __init__(self, sock, keep):
        self.sock = sock
        self.sock.settimeout(0.1)
        self.keep = keep
        self.seen = []
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            try:
                packet = self.sock.recv(65535)
            except socket.timeout:
                continue
            except OSError:
                break
            kept = self.keep(packet, time.monotonic())
            if kept is not None:
                with self.lock:
                    self.seen.append(kept)

    def snapshot(self):
        with self.lock:
            return list(self.seen)

    def close(self):
        self.running = False
        self.thread.join(2)
        self.sock.close()


class PortCapture:
    """The UDP datagrams from src_port to dst_port that this namespace's
    interfaces carry, as Datagrams with their arrival times (a raw socket,
    so a datagram to a port nobody listens on is seen too)."""

    def __init__(self, src_port, dst_port):
        self.src_port, self.dst_port = src_port, dst_port
        sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_UDP)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        self.capture = PacketCapture(sock, self._keep)

    def _keep(self, packet, when):
        ihl = (packet[0] & 0x0F) * 4
        if len(packet) < ihl + 8:
            return None
        sport, dport = struct.unpack_from("!HH", packet, ihl)
        if sport == self.src_port and dport == self.dst_port:
            return Datagram(packet[ihl + 8:], when)
        return None

    def since(self, t0, t1=None):
        return [d for d in self.capture.snapshot()
                if d.when >= t0 and (t1 is None or d.when < t1)]

    def close(self):
        self.capture.close()
