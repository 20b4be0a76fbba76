"""A client of the plugin on 127.0.0.1 that keeps every datagram it gets,
and the plugin's fixed port."""
import socket
import threading
import time

from harness.wire import LOOPBACK, REMOTE_PORT, Datagram, command_word


class Client:
    """A client on 127.0.0.1: sends commands to the plugin and keeps every datagram."""

    def __init__(self, port=REMOTE_PORT):
        self.target = (LOOPBACK, port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.sock.bind((LOOPBACK, 0))
        self.port = self.sock.getsockname()[1]
        self.sock.settimeout(0.1)
        self.received = []
        self.commands = []  # monotonic times of the commands sent
        self.cond = threading.Condition()
        self.running = True
        self.thread = threading.Thread(target=self._receive, daemon=True)
        self.thread.start()

    def _receive(self):
        while self.running:
            try:
                data, _ = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                break
            d = Datagram(data, time.monotonic())
            with self.cond:
                self.received.append(d)
                self.cond.notify_all()

    def send_command(self, word=0):
        """A 4-byte command: word is a transport word (TRANSPORT_* flags)."""
        self.send(command_word(word))

    def send(self, data):
        self.commands.append(time.monotonic())
        self.sock.sendto(data, self.target)

    def wait_for(self, match, timeout):
        """First datagram that match(d) accepts, received before the bound, or None."""
        deadline = time.monotonic() + timeout
        with self.cond:
            index = 0
            while True:
                while index < len(self.received):
                    if match(self.received[index]):
                        return self.received[index]
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def snapshot(self):
        with self.cond:
            return list(self.received)

    def close(self):
        self.running = False
        self.thread.join(2)
        self.sock.close()


def listening_client(report, what="the client on 127.0.0.1 gets audio"):
    """A client that has asked for the stream and gets audio, or None (checked)."""
    client = Client()
    client.send_command(0)
    if report.check(client.wait_for(lambda d: d.kind == "audio", 5), what):
        return client
    client.close()
    return None


def udp_port_free(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("0.0.0.0", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def wait_port_free(port, timeout):
    """The plugin binds a fixed port: wait (bounded) while another program holds it."""
    deadline = time.monotonic() + timeout
    while True:
        if udp_port_free(port):
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.2)
