"""The wire format: the datagrams' layout named as in src/proto/wire.h (and
the few names of src/remote and the host ABI a client sees), a reader of
every datagram the plugin sends, and the commands a client sends.
test_wire_layout.py checks every name here, and the reader, against the wire
module itself."""
import struct


LOOPBACK = "127.0.0.1"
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
KIND_PCM = 2  # the lossless form, to a client that asked for it
PCM_DATAGRAM_BYTES = 4104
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
    """"audio", "status", "folder", "pcm", or "other" for anything else."""
    if (len(data) == PCM_DATAGRAM_BYTES and data[0] == KIND_PCM and
            data[MARK_BYTE_OFFSET] == CONTROL_MARK):
        return "pcm"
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
