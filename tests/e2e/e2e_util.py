"""Shared pieces of the end-to-end tests: the Wine environment (entered
through tests/wine-env.sh, its one definition), hostsim as a child process
with its live event log, the wire layout and a reader of every datagram the
plugin sends, a client socket on 127.0.0.1 that collects them, and PASS/FAIL
reporting. Python standard library only.

Every wait here is bounded and returns as soon as its event is seen.
"""
import math
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WINE_ENV_SH = ROOT / "tests" / "wine-env.sh"
# The build trees come from the environment (tests/wine-env.sh sets them).
BUILD = Path(os.environ.get("ORV_BUILD_WIN32") or ROOT / "build" / "win32")
NATIVE = Path(os.environ.get("ORV_BUILD_NATIVE") or ROOT / "build" / "native")
DLL = BUILD / "Out_Orvanta.dll"
HOSTSIM = BUILD / "hostsim.exe"
LOOPBACK = "127.0.0.1"

# ---------------------------------------------------------------- the wire
# Named as in src/proto/wire.h (and the few of src/remote and the host ABI a
# client sees); test_wire_layout.py checks every one of these, and this
# reader, against the wire module itself.

REMOTE_PORT = 9883
BLOCK_SAMPLES = 2048
DATAGRAM_BYTES = 1032
COMMAND_BUFFER_BYTES = 128
TEXT_AREA_END = 1024
SHORT_TEXT_MAX = 255
MARK_BYTE_OFFSET = 3
CONTROL_MARK = 0x40
FIRST_CHANNEL_FLAG = 0x80
KIND_STATUS = 0
KIND_FOLDER = 1
AUDIO_POSITION_MODULUS = 1 << 30
AUDIO_POSITION_OFFSET = 0
AUDIO_HEADER_OFFSET = 4
AUDIO_CODES_OFFSET = 8
STATUS_FLAGS_OFFSET = 1
STATUS_POSITION_OFFSET = 4
STATUS_LENGTH_OFFSET = 8
STATUS_COUNT_OFFSET = 12
STATUS_INDEX_OFFSET = 16
STATUS_WINDOW_OFFSET = 18
STATUS_TITLE_OFFSET = 20
STATUS_IDLE_FLAG = 0x01
STATUS_MONO_FLAG = 0x02
FOLDER_COUNT_OFFSET = 4
FOLDER_STORED_START_OFFSET = 8
FOLDER_WINDOW_OFFSET = 12
FOLDER_LIST_OFFSET = 16
BROWSE_MARK = 0xFFFFFFFF
TRANSPORT_PREV = 1
TRANSPORT_PLAY = 2
TRANSPORT_PAUSE = 4
TRANSPORT_STOP = 8
TRANSPORT_NEXT = 16
BROWSE_ENTER = 1
BROWSE_PLAY = 2
BROWSE_OPERATION_SHIFT = 24
BROWSE_INDEX_MASK = 0x00FFFFFF
FIRST_CLIENT_PORT = 1024
COMMAND_BURST = 16
COMMAND_INTERVAL_MS = 20
REFRESH_INTERVAL_MS = 2000
REFRESH_HOST_BUDGET_MS = 200
BUTTON_PREV = 40044
BUTTON_PLAY = 40045
BUTTON_PAUSE = 40046
BUTTON_STOP = 40047
BUTTON_NEXT = 40048


def _short_text(data, p, end):
    """(text, offset after it), or None when it would run past end."""
    if p >= end:
        return None
    n = data[p]
    if p + 1 + n > end:
        return None
    return data[p + 1:p + 1 + n].decode("latin-1"), p + 1 + n


def _list_area(data, p):
    """The texts of a list area from p on. The area carries no count and its
    zero padding reads as empty texts: trailing empty texts are taken as
    padding."""
    texts = []
    while True:
        got = _short_text(data, p, TEXT_AREA_END)
        if got is None:
            break
        text, p = got
        texts.append(text)
    while texts and not texts[-1]:
        texts.pop()
    return texts


def kind_of(data):
    """"audio", "status", "folder", or "other" for anything else."""
    if len(data) != DATAGRAM_BYTES:
        return "other"
    mark = data[MARK_BYTE_OFFSET]
    if not mark & CONTROL_MARK:
        return "audio"
    if mark != CONTROL_MARK:
        return "other"
    return {KIND_STATUS: "status", KIND_FOLDER: "folder"}.get(data[0], "other")


def transport_command(flags):
    """The 4-byte command of a button press (flags: TRANSPORT_* or'ed)."""
    return struct.pack("<I", flags)


def command_word(word):
    """Any 32-bit word as a 4-byte command."""
    return struct.pack("<I", word & 0xFFFFFFFF)


def browse_command(operation, index):
    return struct.pack("<II", BROWSE_MARK, (operation << BROWSE_OPERATION_SHIFT) | (index & BROWSE_INDEX_MASK))


class Datagram:
    """One datagram from the plugin, read as the wire module reads it.

    kind: see kind_of. Audio: position, first, predictor, step_index, codes.
    Status: flags, idle, mono, position_ms, length_ms, count, index, window,
    title, titles. Folder: count, stored_start, window, names.
    """

    def __init__(self, data, when):
        self.data = data
        self.when = when
        self.kind = kind_of(data)
        if self.kind == "audio":
            word = struct.unpack_from("<I", data, AUDIO_POSITION_OFFSET)[0]
            header = struct.unpack_from("<I", data, AUDIO_HEADER_OFFSET)[0]
            self.position = word % AUDIO_POSITION_MODULUS
            self.first = bool(data[MARK_BYTE_OFFSET] & FIRST_CHANNEL_FLAG)
            self.predictor = struct.unpack("<h", struct.pack("<H", header & 0xFFFF))[0]
            self.step_index = header >> 16
            self.codes = data[AUDIO_CODES_OFFSET:]
        elif self.kind == "status":
            self.flags = data[STATUS_FLAGS_OFFSET]
            self.idle = bool(self.flags & STATUS_IDLE_FLAG)
            self.mono = bool(self.flags & STATUS_MONO_FLAG)
            self.position_ms = struct.unpack_from("<i", data, STATUS_POSITION_OFFSET)[0]
            self.length_ms = struct.unpack_from("<i", data, STATUS_LENGTH_OFFSET)[0]
            self.count = struct.unpack_from("<i", data, STATUS_COUNT_OFFSET)[0]
            self.index = struct.unpack_from("<H", data, STATUS_INDEX_OFFSET)[0]
            self.window = struct.unpack_from("<H", data, STATUS_WINDOW_OFFSET)[0]
            got = _short_text(data, STATUS_TITLE_OFFSET, TEXT_AREA_END)
            if got is None:
                self.kind = "other"  # as the wire module: no status without its title
            else:
                self.title, after = got
                self.titles = _list_area(data, after)
        elif self.kind == "folder":
            self.count = struct.unpack_from("<i", data, FOLDER_COUNT_OFFSET)[0]
            self.stored_start = struct.unpack_from("<i", data, FOLDER_STORED_START_OFFSET)[0]
            self.window = struct.unpack_from("<i", data, FOLDER_WINDOW_OFFSET)[0]
            self.names = _list_area(data, FOLDER_LIST_OFFSET)

    def __repr__(self):
        return "<%s %d bytes>" % (self.kind, len(self.data))


# ---------------------------------------------------------------- forged packets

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


# ---------------------------------------------------------------- audio order

def consistent_pairs(audio):
    """None when the audio runs in left/right pairs with consecutive
    positions (a first datagram that is a right channel alone skipped, and a
    last half pair), else what is wrong."""
    if audio and not audio[0].first:
        audio = audio[1:]
    if len(audio) % 2:
        audio = audio[:-1]
    if not audio:
        return "no audio"
    position = audio[0].position
    for i in range(0, len(audio), 2):
        left, right = audio[i], audio[i + 1]
        if not left.first or right.first:
            return "datagrams %d, %d are not flagged then unflagged" % (i, i + 1)
        if left.position != position or right.position != position:
            return "positions %d/%d where %d was next" % (left.position, right.position, position)
        position = (position + BLOCK_SAMPLES) % AUDIO_POSITION_MODULUS
    return None


# ---------------------------------------------------------------- reporting

class Report:
    """Prints one PASS or FAIL line per check; finish() gives the exit code."""

    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, ok, what, detail=""):
        line = ("PASS: " if ok else "FAIL: ") + what
        if detail:
            line += " (" + detail + ")"
        print(line, flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return bool(ok)

    def note(self, text):
        print("  " + text, flush=True)

    def finish(self):
        print("%d checks passed, %d failed" % (self.passed, self.failed), flush=True)
        return 1 if self.failed or not self.passed else 0


# Exit status of a test that could not run here (tests/e2e/run.sh counts it
# neither passed nor failed, and says so).
SKIPPED = 77


def end_on_sigterm():
    """A time bound's SIGTERM ends the test through its finally blocks, so
    hostsim is stopped and the temporary files go with it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


# ---------------------------------------------------------------- Wine

def winpath(path):
    """Windows path of a Unix path under Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def enter_wine_environment():
    """Makes sure this script runs in the environment tests/wine-env.sh
    defines (Wine's variables, the build trees, a private network namespace
    where the machine allows it). Started by tests/e2e/run.sh it is there
    already; started alone, it runs again through `tests/wine-env.sh --run`,
    which takes the same process. Answers whether the network is private.
    """
    if os.environ.get("ORV_WINE_ENV") != "1":
        sys.stdout.flush()
        argv = ["bash", str(WINE_ENV_SH), "--run", sys.executable,
                os.path.abspath(sys.argv[0])] + sys.argv[1:]
        os.execvp("bash", argv)
    return bool(os.environ.get("ORV_WINE_NETNS"))


def _wine_env_call(function, timeout):
    """Runs one function of tests/wine-env.sh in this environment."""
    if os.environ.get("ORV_WINE_ENV") != "1":
        raise RuntimeError("not in the Wine environment: call enter_wine_environment() first")
    script = '. "$1" && ' + function
    return subprocess.run(["bash", "-c", script, "wine-env", str(WINE_ENV_SH)],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout, check=False)


class WineSession:
    """Starts and warms the prefix's wineserver (wine_start); stops that one
    server at the end (wine_stop)."""

    def __enter__(self):
        _wine_env_call("wine_start", 400)
        return self

    def __exit__(self, *exc):
        _wine_env_call("wine_stop", 60)
        return False


# ---------------------------------------------------------------- audio

# Our own encoder and decoder, run over a WAV: what the plugin must send.
BLOCKS_TOOL = NATIVE / "client/orvanta-blocks"


def make_source(path, seconds, sweep):
    """A stereo test signal: a sweep on the left, noise on the right."""
    subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", str(path),
                    "synth", str(seconds), "sine", sweep, "brownnoise", "vol", "0.6"],
                   check=True)


def expected_blocks(source, tmp, name):
    """[(left datagram, right datagram)] by block index, and the WAV of those
    blocks decoded, both from our own encoder and decoder."""
    out, decoded = os.path.join(tmp, name + ".bin"), os.path.join(tmp, name + ".dec.wav")
    subprocess.run([str(BLOCKS_TOOL), str(source), out, decoded], check=True,
                   stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        raw = f.read()
    size = DATAGRAM_BYTES
    pairs = [(raw[i:i + size], raw[i + size:i + 2 * size]) for i in range(0, len(raw), 2 * size)]
    return pairs, decoded


def write_tone_wav(path, seconds, rate=44100, left_hz=440.0, right_hz=660.0, amplitude=8000):
    """16-bit stereo PCM: a different sine on each channel."""
    frames = int(seconds * rate)
    data = bytearray(frames * 4)
    wl = 2.0 * math.pi * left_hz / rate
    wr = 2.0 * math.pi * right_hz / rate
    for i in range(frames):
        struct.pack_into("<hh", data, i * 4, int(amplitude * math.sin(wl * i)),
                         int(amplitude * math.sin(wr * i)))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))


# ---------------------------------------------------------------- hostsim

class Event:
    """One log line: ms, name, key=value fields, free text, and when the test read it."""

    def __init__(self, line, seen):
        self.line = line
        self.seen = seen
        parts = line.split(" ")
        self.ms = int(parts[0]) if parts and parts[0].lstrip("-").isdigit() else -1
        self.name = parts[1] if len(parts) > 1 else ""
        self.fields = {}
        rest = parts[2:]
        i = 0
        while i < len(rest) and "=" in rest[i]:
            key, _, value = rest[i].partition("=")
            self.fields[key] = value
            i += 1
        self.text = " ".join(rest[i:])

    def int(self, key, default=None):
        try:
            return int(self.fields[key])
        except (KeyError, ValueError):
            return default

    def __repr__(self):
        return self.line


class EventLog:
    """Reads hostsim's log while it is being written."""

    def __init__(self, path):
        self.path = Path(path)
        self.offset = 0
        self.partial = b""
        self.events = []

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                chunk = f.read()
        except FileNotFoundError:
            return
        self.offset += len(chunk)
        data = self.partial + chunk
        lines = data.split(b"\n")
        self.partial = lines.pop()
        now = time.monotonic()
        for raw in lines:
            self.events.append(Event(raw.decode("latin-1").rstrip("\r"), now))

    def wait_for(self, match, timeout, start=0, alive=None):
        """First event from index start on that match(event) accepts, or None.

        alive: optional callable; the wait ends early when it answers False.
        """
        deadline = time.monotonic() + timeout
        index = start
        while True:
            self.poll()
            while index < len(self.events):
                if match(self.events[index]):
                    return self.events[index]
                index += 1
            if time.monotonic() >= deadline or (alive is not None and not alive()):
                self.poll()
                for e in self.events[index:]:
                    if match(e):
                        return e
                return None
            time.sleep(0.01)

    def named(self, name):
        self.poll()
        return [e for e in self.events if e.name == name]


class Hostsim:
    """hostsim.exe under Wine, fed actions on its standard input."""

    def __init__(self, args, output_path, launcher=()):
        """launcher: a command line that runs wine (as in another network
        namespace, with another prefix)."""
        self.output = open(output_path, "wb")
        if os.environ.get("ORV_WINE_ENV") != "1":
            raise RuntimeError("not in the Wine environment: call enter_wine_environment() first")
        self.proc = subprocess.Popen(list(launcher) + ["wine", str(HOSTSIM)] + list(args),
                                     stdin=subprocess.PIPE, stdout=self.output,
                                     stderr=subprocess.STDOUT)

    def running(self):
        return self.proc.poll() is None

    def send(self, line):
        try:
            self.proc.stdin.write(line.encode("latin-1") + b"\n")
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            return False

    def wait(self, timeout):
        """Exit code, or None if still running after timeout seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Ends hostsim if it is still running (closing its input asks it to quit)."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        if self.wait(5) is None:
            self.proc.kill()
            self.wait(10)
        self.output.close()


def quit_hostsim(report, host, log=None):
    """Asks hostsim to quit, ends it if it does not, and checks its clean
    exit: exit code 0 and, given its event log, the exit logged."""
    code = hostsim_quit_code(host)
    report.check(code == 0 and (log is None or
                                log.wait_for(lambda e: e.name == "exit" and e.int("code") == 0, 5)),
                 "hostsim quit cleanly", "exit code %s" % code)


def test_main(run, needed=None, prefix="orvanta-e2e-"):
    """A test's main: the Wine environment, the programs it needs, and
    run(report, tmp) in a temporary folder of its own and a Wine session
    (E2E_KEEP=DIR keeps the folder's logs and files there). Answers the exit
    code."""
    end_on_sigterm()
    enter_wine_environment()
    return run_in_wine(prefix, run, needed=needed)


def play_playlist(report, tmp, playlist, *options):
    """hostsim hosting the real DLL, playing the playlist file, its event
    log and output in tmp, once UDP port 9883 is free: (log, host) once it
    has run Init, or None (a failed check) when the port stays taken or Init
    never comes."""
    if not report.check(wait_port_free(REMOTE_PORT, 60), "UDP port %d is free" % REMOTE_PORT):
        return None
    log = EventLog(os.path.join(tmp, "host.log"))
    host = Hostsim(["--plugin", winpath(DLL), "--playlist", winpath(playlist),
                    "--log", winpath(log.path)] + list(options),
                   os.path.join(tmp, "hostsim.out"))
    if not report.check(log.wait_for(lambda e: e.name == "init", 60, alive=host.running),
                        "hostsim ran Init"):
        host.stop()
        return None
    return log, host


def hostsim_playing(tmp, playlist, seconds):
    """(log, host): hostsim with the real DLL, playing the playlist file,
    actions on its standard input, quitting after seconds, its log in tmp."""
    log = EventLog(os.path.join(tmp, "host.log"))
    host = Hostsim(["--plugin", winpath(DLL), "--playlist", winpath(playlist),
                    "--log", winpath(log.path), "--stdin", "--seconds", str(seconds)],
                   os.path.join(tmp, "hostsim.out"))
    return log, host


# ---------------------------------------------------------------- client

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
                data, _ = self.sock.recvfrom(4096)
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


def tone_player_args(tmp, log, titles, extra=()):
    """hostsim's arguments for a player of a looping 3 s tone (written into
    tmp) with one 3 s entry per title, actions on its standard input, the
    event log to log, and a bound of 120 s on its life."""
    wav = os.path.join(tmp, "tone.wav")
    if not os.path.exists(wav):
        write_tone_wav(wav, 3.0)
    args = ["--plugin", winpath(DLL), "--wav", winpath(wav), "--loop"]
    for title in titles:
        args += ["--entry", "3:" + title]
    return args + list(extra) + ["--log", winpath(log.path), "--stdin", "--seconds", "120"]


def stream_opened(report, log, host, what="hostsim opened a stream"):
    """Checks (bounded) that hostsim's decode thread opened the output."""
    return report.check(log.wait_for(lambda e: e.name == "open" and e.int("result", -1) >= 0,
                                     60, alive=host.running), what)


def listening_client(report, what="the client on 127.0.0.1 gets audio"):
    """A client that has asked for the stream and gets audio, or None (checked)."""
    client = Client()
    client.send_command(0)
    if report.check(client.wait_for(lambda d: d.kind == "audio", 5), what):
        return client
    client.close()
    return None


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


def hostsim_quit_code(host):
    """Asks hostsim to quit, ends it if it does not: its exit code, None when ended."""
    host.send("quit")
    code = host.wait(20)
    host.stop()
    return code


def run_in_wine(prefix, run, *args, needed=None):
    """The body of a test's main, in the Wine environment already entered:
    run(report, tmp, *args) once the programs it needs (default: the DLL and
    hostsim) are there, in a temporary folder and a Wine session; E2E_KEEP=DIR
    keeps the folder's logs and files there. Answers the exit code."""
    report = Report()
    missing = [str(p) for p in (needed or (DLL, HOSTSIM)) if not p.exists()]
    if missing:
        report.check(False, "built programs present", ", ".join(missing))
        return report.finish()
    keep = os.environ.get("E2E_KEEP")
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        try:
            with WineSession():
                run(report, tmp, *args)
        finally:
            if keep:
                subprocess.run(["cp", "-r", tmp + "/.", keep], check=False)
    return report.finish()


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


# --- the plugin's settings in the prefix's registry, through Wine's reg ---

SETTINGS_KEY = "HKCU\\Software\\Quillfen\\Orvanta"


def wine(args, timeout=60):
    """Runs a Windows program of the prefix, its output captured as text."""
    return subprocess.run(["wine"] + args, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, errors="replace", timeout=timeout)


def settings_value(name):
    """The REG_SZ value name of the settings key as reg query shows it, or None."""
    r = wine(["reg", "query", SETTINGS_KEY, "/v", name])
    if r.returncode != 0:
        return None
    # Blanks only: an empty value must not take the next line for its text.
    m = re.search(r"^[ \t]*%s[ \t]+REG_SZ[ \t]*(.*?)\r?$" % re.escape(name), r.stdout, re.M)
    return m.group(1) if m else None


def settings_key_exists():
    return wine(["reg", "query", SETTINGS_KEY]).returncode == 0


def keeping_setting(name, run):
    """run(report, tmp) such that the settings key and its REG_SZ value name
    are afterwards as they were: the next test of this prefix finds them so."""
    def kept(report, tmp):
        had_key = settings_key_exists()
        old = settings_value(name)
        try:
            run(report, tmp)
        finally:
            if not had_key:
                wine(["reg", "delete", SETTINGS_KEY, "/f"])
            elif old is None:
                wine(["reg", "delete", SETTINGS_KEY, "/v", name, "/f"])
            else:
                wine(["reg", "add", SETTINGS_KEY, "/v", name, "/t", "REG_SZ", "/d", old, "/f"])
    return kept
