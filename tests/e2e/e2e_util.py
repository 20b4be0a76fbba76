"""The end-to-end tests' pieces under one name, as the tests import them
(import e2e_util as e2e): every public name of the harness modules, one per
concern:

  harness.wire      the datagrams' layout, their reader, the commands
  harness.report    PASS/FAIL lines and the exit status
  harness.wine      the Wine environment, its session, Windows programs
  harness.registry  the plugin's settings in the prefix's registry
  harness.hostsim   the simulated player and the sources it plays
  harness.client    a client on 127.0.0.1, the plugin's port
  harness.capture   raw packets, forged and captured
  harness.run       a test's main
  harness.wait      a bounded wait for an event seen by looking

New code may import the module it needs directly."""
from harness.capture import *  # noqa: F401,F403
from harness.client import *  # noqa: F401,F403
from harness.hostsim import *  # noqa: F401,F403
from harness.registry import *  # noqa: F401,F403
from harness.report import *  # noqa: F401,F403
from harness.run import *  # noqa: F401,F403
from harness.wine import *  # noqa: F401,F403
from harness.wait import *  # noqa: F401,F403
from harness.wire import *  # noqa: F401,F403
