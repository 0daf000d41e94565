#!/usr/bin/env python3
"""The README's main command as a person uses it, in tmux: tools/run-demo.sh
runs in a tmux pane (so its input is a terminal), and the keys are pressed
by tmux's key names, as tmux sends them to the program: a wrong character
and BSpace, Home and End (nothing at a password prompt), F4 (the keyboard layout changes), F1 (our firmware application,
then back on a key), F7 (the password change) and Escape out of it, then
the demo password, which reaches the Shell; `reset -s` ends the demo. The
screen is read with `capture-pane`.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "platform", "qemu"))
import builtin_demo  # noqa: E402
import script_options  # noqa: E402

FIRMWARE_DIR = None
STEP_SECONDS = 90


class Pane:
    """A tmux server of our own (its own socket) with one pane running a
    command."""

    def __init__(self, command, work):
        self.socket = os.path.join(work, "tmux.sock")
        env = dict(os.environ, TERM="xterm")
        subprocess.run(["tmux", "-S", self.socket, "new-session", "-d", "-s", "demo", "-x", "110", "-y", "45", command],
                       check=True, env=env)
        self.seen = ""

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), check=True, capture_output=True,
                              text=True, errors="replace").stdout

    def screen(self):
        """What the pane shows now, with its history."""
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", "demo")

    def press(self, *keys):
        self.tmux("send-keys", "-t", "demo", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "demo", "-l", text)

    def wait_for(self, text, after=None, seconds=STEP_SECONDS):
        """Waits until `text` is on the pane (below `after` when given);
        returns the pane's text."""
        deadline = time.monotonic() + seconds
        while True:
            screen = self.screen()
            self.seen = screen
            tail = screen if after is None or after not in screen else screen[screen.rindex(after):]
            if text in tail:
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("%r never showed in the pane; it shows:\n%s" % (text, screen[-3000:]))
            time.sleep(0.2)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
class DemoInTmuxTest(unittest.TestCase):
    def test_keys_by_their_tmux_names_reach_the_shell(self):
        work = tempfile.mkdtemp(prefix="demo-tmux-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        build = os.path.dirname(os.path.abspath(FIRMWARE_DIR))
        command = "env BUILD_DIR=%s JOBS=2 %s; echo DEMO-EXIT=$?; sleep 600" % (
            build, os.path.join(ROOT, "tools", "run-demo.sh"))
        pane = Pane(command, work)
        self.addCleanup(pane.close)

        screen = pane.wait_for("run-demo: ")
        first = [line for line in screen.splitlines() if line.strip()][0]
        self.assertEqual(first, "run-demo: on this terminal (the input is a terminal): you type at the power-on prompt here")
        pane.wait_for("power-on password: %s" % builtin_demo.DEMO_PASSWORD, seconds=280)
        pane.wait_for("press Enter to start the machine", seconds=120)
        pane.press("Enter")
        pane.wait_for("[hot keys: F1 F7]", seconds=120)
        pane.wait_for("Password: ")

        # A wrong character, erased: the layout change redraws the prompt
        # with one asterisk per character still in the entry.
        pane.type("x")
        pane.wait_for("Password: *")
        pane.press("BSpace")
        # Home and End as tmux sends them (ESC [ 1 ~, ESC [ 4 ~) do nothing
        # at a password prompt: no Escape, no characters.
        pane.press("Home")
        pane.press("End")
        pane.press("F4")
        screen = pane.wait_for("[Keyboard Layout: German] (F4: next layout)")
        prompt = screen[screen.rindex("[Keyboard Layout: German]"):].splitlines()[1]
        self.assertEqual(prompt.rstrip(), "Password:", "the Backspace erased nothing, or Home or End typed")
        self.assertEqual(screen.count("== POST Power-On Password =="), 1, "a key left the prompt")

        # F1: the firmware application's screen, then the prompt again.
        pane.press("F1")
        pane.wait_for("Press any key to return to the password prompt.")
        screen = pane.wait_for("== Firmware application ==")
        self.assertIn("that PasswordPromptDxe starts when F1", screen)
        pane.type("q")
        pane.wait_for("[hot keys: F1 F7]", after="Press any key to return")

        # F7: the password change asks for the current password; Escape
        # leaves it for the prompt.
        pane.press("F7")
        pane.wait_for("Enter current Power-on Password", after="Press any key to return")
        pane.press("Escape")
        pane.wait_for("[hot keys: F1 F7]", after="Enter current Power-on Password")

        pane.type(builtin_demo.DEMO_PASSWORD)
        pane.press("Enter")
        pane.wait_for("Shell> ", seconds=120)
        screen = self.pane_text(pane)
        self.assertNotIn("Enter Password Again", screen, "an entry was rejected")
        self.assertNotIn(builtin_demo.DEMO_PASSWORD, screen.split("power-on password:", 1)[1].split("\n", 1)[1])
        pane.type("reset -s")
        pane.press("Enter")
        screen = pane.wait_for("DEMO-EXIT=", seconds=60)
        self.assertIn("DEMO-EXIT=0", screen)
        self.assertNotIn("RESULT ", screen)

    @staticmethod
    def pane_text(pane):
        return pane.screen()


if __name__ == "__main__":
    (FIRMWARE_DIR,) = script_options.take("--firmware-dir")
    unittest.main()
