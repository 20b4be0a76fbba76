"""A bounded wait for an event the test can only look at."""
import time


def wait_until(seen, timeout, step=0.05):
    """Asks seen() every step seconds until it answers true or timeout
    seconds have passed: its last answer."""
    deadline = time.monotonic() + timeout
    while True:
        answer = seen()
        if answer or time.monotonic() >= deadline:
            return answer
        time.sleep(step)
