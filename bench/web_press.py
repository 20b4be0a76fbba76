"""How soon a press from a page shows on the pages (run by
bench/web_listeners.py): a WebSocket of the bridge's own page presses
pause PRESSES times, each once the last one showed, and times each from the
press to the first state pushed that shows its effect (paused, then
playing again). Reported: the median and the range."""
import json
import statistics
import time

import web_util as web

PRESSES = 20


def press_latency(port, presses=PRESSES):
    """(median, best, worst) in seconds, or None (said) when a press did not
    show within 5 s."""
    base = "http://127.0.0.1:%d" % port
    ws = web.RawWebSocket("127.0.0.1", port, "/ws", {"Host": "127.0.0.1:%d" % port, "Origin": base})
    if ws.status != 101:
        print("bench web: the WebSocket was refused (%s)" % ws.status)
        return None
    try:
        state = None
        times = []
        for i in range(presses + 1):
            want = None if i == 0 else ("paused" if state == "playing" else "playing")
            if want:
                pressed = time.monotonic()
                ws.send_text(json.dumps({"press": "pause"}))
            deadline = time.monotonic() + 5
            while True:
                message = ws.read_message(max(0.01, deadline - time.monotonic()))
                if message is None:
                    print("bench web: press %d did not show %s within 5 s" % (i, want))
                    return None
                opcode, payload = message
                if opcode != 1:
                    continue
                m = json.loads(payload)
                shown = m.get("type") == "state" and (m.get("status") or {}).get("state")
                if not shown:
                    continue
                if want is None and shown in ("playing", "paused"):
                    state = shown
                    break
                if want and shown == want:
                    times.append(time.monotonic() - pressed)
                    state = shown
                    break
        return statistics.median(times), min(times), max(times)
    finally:
        ws.close()
