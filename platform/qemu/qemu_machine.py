"""One boot under QEMU: the process with its serial console and monitor,
the keys and text typed when their cue is on the console, screenshots, and
the end of the boot (power-off, halt, CPU exception or time-out)."""

import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import screen_png  # noqa: E402
from boot_report import EXCEPTION_TEXT, BootReport, parse_output  # noqa: E402
from scenario_file import SetupError  # noqa: E402

ANSI_SEQUENCE = re.compile(r"\x1b(\[[0-9;?=]*[ -/]*[@-~]|[()][0-9A-Za-z]|[@-Z\\-_])")
POWER_OFF_GRACE = 10.0
# Built in, the reference platform needs randomness during the DXE phase
# (password salts, the system UUID), before the boot manager connects the
# virtio RNG device: a processor with RDRAND, as real machines have.
BUILTIN_CPU = "max"
SCREENDUMP_SECONDS = 20.0
HOTKEY_INTERVAL = 0.5
# The boot manager's wait for a hot key in boots that press one.
HOTKEY_WAIT_MS = 3000


def secure_boot_flash(code, device1):
    """QEMU options for the split Secure Boot firmware: q35 with SMM, flash
    that only SMM may write (so the variable store and its keys are out of
    reach of everything else), the code read-only as device 0 and our region
    with the variable store as device 1 (tools/make_flash.py)."""
    return ["-machine", "smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on",
            "-global", "ICH9-LPC.disable_s3=1",
            "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=%s" % code,
            "-drive", "if=pflash,format=raw,unit=1,file=%s" % device1]


class Machine:
    """One QEMU process: serial console on stdio, monitor on a socket."""

    def __init__(self, qemu, flash, fat_dir, accel, cpu=None, vga="std", code=None, command=None,
                 hotkey_wait_ms=None):
        """flash: the one flash image, or with `code` (a split firmware) the
        second device (our region and the variable store). command: a whole
        QEMU command line of the caller's (its serial console on stdio)
        instead of ours; the monitor is added to it. hotkey_wait_ms: how long
        the boot manager waits for a hot key before the first boot option
        (without it OVMF does not wait, and on a loaded machine a key sent
        every half second can miss the moment it looks)."""
        # Socket paths are limited to about 100 bytes: keep it short.
        self.socket_dir = tempfile.mkdtemp(prefix="qemu-mon-")
        self.monitor_path = os.path.join(self.socket_dir, "monitor")
        monitor = ["-monitor", "unix:%s,server=on,wait=off" % self.monitor_path]
        command = list(command) + monitor if command else [
            qemu, "-nodefaults", "-machine", "q35,smbios-entry-point-type=64", "-accel", accel,
            "-m", "256", "-device", "virtio-rng-pci", "-display", "none", "-vga", vga, "-net", "none", "-no-reboot",
            "-serial", "stdio",
            "-monitor", "unix:%s,server=on,wait=off" % self.monitor_path,
        ] + (secure_boot_flash(code, flash) if code else ["-drive", "if=pflash,format=raw,file=%s" % flash]) + [
            "-drive", "format=raw,file=fat:rw:%s" % fat_dir,
        ] + (["-cpu", cpu] if cpu else []) + (
            ["-boot", "menu=on,splash-time=%d" % hotkey_wait_ms] if hotkey_wait_ms else [])
        self.monitor = None
        try:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
        except OSError as error:
            shutil.rmtree(self.socket_dir, ignore_errors=True)
            raise SetupError("cannot start %s: %s" % (qemu, error.strerror))

    def connect_monitor(self):
        deadline = time.monotonic() + 10
        while self.monitor is None:
            try:
                connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                connection.connect(self.monitor_path)
                connection.setblocking(False)
                self.monitor = connection
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise SetupError("cannot reach the QEMU monitor at %s" % self.monitor_path)
                time.sleep(0.05)

    def send_key(self, key):
        self.connect_monitor()
        self.monitor.sendall(("sendkey %s\n" % key).encode())

    def monitor_command(self, command, seconds=10.0):
        """The monitor's answer to one command (the text up to its next
        prompt)."""
        self.connect_monitor()
        self.drain_monitor()
        self.monitor.sendall((command + "\n").encode())
        answer, deadline = b"", time.monotonic() + seconds
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.monitor], [], [], 0.1)
            if readable:
                try:
                    chunk = self.monitor.recv(65536)
                except BlockingIOError:
                    continue
                if not chunk:
                    break
                answer += chunk
                if answer.rstrip().endswith(b"(qemu)") and command.encode() in answer:
                    break
        return answer.decode("latin-1")

    def processor_halted(self):
        """Whether the processor sits in a halt at this moment."""
        return re.search(r"\bHLT=1\b", self.monitor_command("info registers")) is not None

    def cpu_seconds(self):
        """Host processor time QEMU has used so far (user and system)."""
        with open("/proc/%d/stat" % self.process.pid) as handle:
            fields = handle.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def screendump(self, png_path):
        """Saves the graphics console as a PNG file. The monitor writes a
        PPM file first; it is complete once it holds the size its header
        announces."""
        self.connect_monitor()
        ppm_path = os.path.join(self.socket_dir, "screen.ppm")
        if os.path.exists(ppm_path):
            os.remove(ppm_path)
        self.monitor.sendall(("screendump %s\n" % ppm_path).encode())
        deadline = time.monotonic() + SCREENDUMP_SECONDS
        while True:
            try:
                with open(ppm_path, "rb") as handle:
                    data = handle.read()
                png = screen_png.ppm_to_png(data)
                break
            except (OSError, screen_png.IncompleteImage):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise SetupError("QEMU wrote no screen dump for %s" % png_path)
                time.sleep(0.05)
        with open(png_path, "wb") as handle:
            handle.write(png)

    def type_text(self, text):
        try:
            self.process.stdin.write(text.encode("latin-1"))
            self.process.stdin.flush()
        except BrokenPipeError:
            pass  # QEMU has gone; the boot's outcome says why

    def drain_monitor(self):
        if self.monitor is not None:
            try:
                while self.monitor.recv(4096):
                    pass
            except (BlockingIOError, OSError):
                pass

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        if self.monitor is not None:
            self.monitor.close()
        shutil.rmtree(self.socket_dir, ignore_errors=True)


class ConsoleText:
    """The serial output as text without terminal escape sequences, built
    incrementally (a sequence split across reads is completed first)."""

    def __init__(self):
        self.text = ""
        self._pending = ""

    def add(self, chunk):
        """Appends a chunk; returns the index from which text is new."""
        start = len(self.text)
        data = self._pending + chunk.decode("latin-1")
        cut = len(data)
        escape = data.rfind("\x1b")
        if escape >= 0 and len(data) - escape < 32 and not ANSI_SEQUENCE.match(data, escape):
            cut = escape
        self.text += ANSI_SEQUENCE.sub("", data[:cut])
        self._pending = data[cut:]
        return start

    def seen_since(self, needle, start):
        return self.text.find(needle, max(0, start - len(needle))) >= 0


REST_LOOKS = 20


def measure_rest(machine, report, boot, seconds):
    """In a halt: looks at the processor REST_LOOKS times (expect-rest), and
    with `seconds` measures QEMU's host processor time over that window."""
    if seconds:
        before, started = machine.cpu_seconds(), time.monotonic()
        time.sleep(seconds)
        report.rest_cpu = (machine.cpu_seconds() - before) / (time.monotonic() - started)
    if boot.expect_rest:
        halted = 0
        for _ in range(REST_LOOKS):
            halted += 1 if machine.processor_halted() else 0
            time.sleep(0.05)
        report.rest_looks = (halted, REST_LOOKS)


def boot_machine(qemu, flash, fat_dir, boot, names, accel="tcg", halt_seconds=3.0, show=False, screens_dir=None,
                 cpu=None, rest_seconds=0.0, code=None, command=None):
    """Boots once and returns a BootReport; never runs past boot.timeout.
    rest_seconds: in a halt, measure QEMU's processor time that long.
    code: the code image of a split firmware (flash is then its device 1).
    command: the caller's own QEMU command line (see Machine)."""
    report = BootReport()
    started = time.monotonic()
    hotkey_wait = HOTKEY_WAIT_MS if any(kind == "hotkey" for kind, _, _ in boot.inputs) else None
    machine = Machine(qemu, flash, fat_dir, accel, cpu, boot.vga, code, command, hotkey_wait)
    console, errors = ConsoleText(), bytearray()
    pending = list(boot.inputs)
    search_from = 0
    last_output = started
    halt_seen = exception_seen = done_seen = None
    hotkey_sent = 0.0
    try:
        streams = [machine.process.stdout, machine.process.stderr]
        while True:
            now = time.monotonic()
            readable, _, _ = select.select(streams, [], [], 0.1)
            for stream in readable:
                chunk = os.read(stream.fileno(), 65536)
                if not chunk:
                    streams.remove(stream)
                elif stream is machine.process.stderr:
                    errors += chunk
                else:
                    last_output = now
                    if show:
                        sys.stdout.write(chunk.decode("latin-1"))
                        sys.stdout.flush()
                    new_from = console.add(chunk)
                    if exception_seen is None and console.seen_since(EXCEPTION_TEXT, new_from):
                        exception_seen = now
                    if halt_seen is None and boot.halt_after and console.seen_since(boot.halt_after, new_from):
                        halt_seen = now
                    if done_seen is None and console.seen_since("RESULT harness phase=done", new_from):
                        done_seen = now
            machine.drain_monitor()

            while pending:
                kind, value, after = pending[0]
                if kind == "hotkey":
                    found = console.text.find(after, search_from)
                    if found >= 0:
                        search_from = found + len(after)
                        pending.pop(0)
                        continue
                    if now - hotkey_sent >= HOTKEY_INTERVAL:
                        machine.send_key(value)
                        hotkey_sent = now
                    break
                if after is not None:
                    found = console.text.find(after, search_from)
                    if found < 0:
                        break
                    search_from = found + len(after)
                if kind == "wait":
                    pass
                elif kind == "key":
                    machine.send_key(value)
                elif kind == "screenshot":
                    if screens_dir is not None:
                        machine.screendump(os.path.join(screens_dir, value + ".png"))
                        report.screens.append(value)
                else:
                    machine.type_text(value)
                pending.pop(0)

            if machine.process.poll() is not None and not streams:
                report.outcome = "poweroff" if machine.process.returncode == 0 else "exit"
                report.exit_code = machine.process.returncode
                break
            if exception_seen is not None and now - exception_seen > 1.0:
                report.outcome = "exception"
                break
            if halt_seen is not None and now - max(last_output, halt_seen) > halt_seconds:
                report.outcome = "halt"
                measure_rest(machine, report, boot, rest_seconds)
                break
            if done_seen is not None and now - done_seen > POWER_OFF_GRACE:
                report.outcome = "timeout"
                break
            if now - started > boot.timeout:
                report.outcome = "timeout"
                break
    finally:
        machine.stop()
    report.seconds = time.monotonic() - started
    report.console = console.text
    report.stderr = errors.decode("latin-1", "replace")
    parse_output(report, report.console, names)
    return report
