#!/usr/bin/env python3
"""Runs a scenario: our drivers inside OVMF under QEMU, driven by the harness.

The runner builds nothing: the images come from the firmware flavour's build
(images/manifest.json of its build directory). Per scenario it assembles, in
a temporary directory, the firmware volume (platform/qemu/FirmwareVolume.txt:
every built image listed there, in that order), the 4 MiB flash image (our
region with the scenario text, the identity block and the volume, then
OVMF.fd) and a FAT directory with the harness as \\EFI\\BOOT\\BOOTX64.EFI. Then
it boots QEMU once per `boot` of the scenario, on the same flash image, so
variables persist from one boot to the next.

Scenario file (one directive per line, words split as in a shell, so text
with spaces is quoted; '#' starts a comment line):

  image builtin [smbios-platform=keep]
                              boot the built-in image instead (no harness):
                              OVMF with the layout's files in its own DXE
                              volume (tools/make_image.py), the flash our
                              region then that image; OVMF's SmbiosPlatformDxe
                              is left out unless kept. Boots end in the
                              firmware's own way (the Shell's `reset -s`,
                              a halt), and `run` lines are refused.
  variable <name> <vendor-guid> <hex>
                              a non-volatile variable written into the flash
                              image's variable store before the first boot
                              (as a factory programs maker variables)
  require <image>...          fail unless these images are part of the build
  exclude <image>...          leave these images out of the volume
  identity <hex>              the firmware identity block at 0xFFCD8000
  identity-file <path>        ... from a file (relative to the scenario)
  boot [timeout=<seconds>] [vga=none]
                              starts the next boot (implied before the first
                              directive below when absent)
  run <operation...>          a harness operation (platform/qemu/harness)
  platform <words...>         a line for the reference platform driver
  key <key> [after <text>]    press a key (QEMU monitor sendkey names: esc,
                              f1, ret, a, shift-a ...) once <text> is on screen
  type <text> [after <text>]  type on the serial console ("\\r" for Enter)
  wait <text>                 the inputs after it wait until <text> is on the
                              screen (after what the previous input waited for)
  expect <result> [k=v...]    a RESULT line <result> with these values, after
                              the line the previous expect matched
  reject <result> [k=v...]    no such RESULT line in this boot
  reject-text <text>          <text> never appears on the console in this boot
                              (a password, say)
  expect-screen <text>        <text> is on the screen (the console without
                              its RESULT and DUMP lines, lines joined by
                              "\\n"), after the text the previous
                              expect-screen matched
  expect-dump <tag> <hex>     the dump <tag> (DUMP lines) begins with these bytes
  screenshot <name> [after <text>]
                              with --screens-dir: save the graphics screen as
                              <name>.png there once <text> is on the console
                              (in order with the keys); ignored without it
  halt-after <text>           the boot ends in a halt after <text> (no output
                              for --halt-seconds); the runner stops QEMU
  expect-rest                 in that halt the processor rests: of 20 looks
                              at its registers through the monitor, one at
                              least finds it halted (HLT=1), where a
                              spinning loop never is
  exception                   the boot ends in a CPU exception

Every boot must power off (ResetSystem) after the harness reports
"harness phase=done failed=0", unless it is to halt or fault; "RESULT error"
lines, a CPU exception ("!!!! X64 Exception") and a time-out fail the boot.

Exit status: 0 passed, 1 a boot failed its checks, 2 the run could not be set
up (QEMU, OVMF or an image missing, bad scenario).
"""

import argparse
import json
import os
import re
import select
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import hashlib
import time
import urllib.parse
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_ffs  # noqa: E402
import make_flash  # noqa: E402
import make_fv  # noqa: E402
import make_image  # noqa: E402
import screen_png  # noqa: E402
import variable_store  # noqa: E402

HARNESS_IMAGE = "QemuHarness"
VOLUME_LAYOUT = os.path.join(HERE, "FirmwareVolume.txt")
VOLUME_NAME_GUID = "FC0C5C4E-2874-4B67-BB5B-A0DACDD12073"
EXCEPTION_TEXT = "!!!! X64 Exception"
ANSI_SEQUENCE = re.compile(r"\x1b(\[[0-9;?=]*[ -/]*[@-~]|[()][0-9A-Za-z]|[@-Z\\-_])")
DEFAULT_TIMEOUT = 60.0
POWER_OFF_GRACE = 10.0
# Built in, the reference platform needs randomness during the DXE phase
# (password salts, the system UUID), before the boot manager connects the
# virtio RNG device: a processor with RDRAND, as real machines have.
BUILTIN_CPU = "max"
SCREENSHOT_NAME = re.compile(r"^[a-z0-9][a-z0-9_-]*$")
SCREENDUMP_SECONDS = 20.0


class SetupError(Exception):
    """The run cannot start: a tool, the firmware or an image is missing."""


class Result:
    """One RESULT line: its name and its key=value pairs (decoded)."""

    def __init__(self, name, values, line):
        self.name, self.values, self.line = name, values, line

    def matches(self, name, wanted):
        return self.name == name and all(self.values.get(k) == v for k, v in wanted.items())

    def __repr__(self):
        return self.line


class BootReport:
    """What one boot produced."""

    def __init__(self):
        self.console = ""     # the serial output, escape sequences removed
        self.results = []     # Result, in order
        self.dumps = {}       # tag -> bytes
        self.outcome = None   # poweroff | halt | exception | timeout | exit
        self.exit_code = None
        self.stderr = ""
        self.seconds = 0.0
        self.screens = []     # names of the screenshots saved
        self.rest_looks = None  # (looks that found the processor halted, looks) in a halt
        self.rest_cpu = None    # QEMU's share of a host core over the halt's measured window

    def find(self, name, **wanted):
        return [r for r in self.results if r.matches(name, wanted)]


# --- scenario -----------------------------------------------------------------

class Boot:
    def __init__(self, timeout):
        self.timeout = timeout
        self.vga = "std"       # QEMU display adapter; "none": a machine without one
        self.harness = []      # harness operation lines
        self.platform = []     # reference platform lines
        self.inputs = []       # (kind, value, after-text or None)
        self.expects = []      # (kind, result name, {key: value})
        self.dump_expects = [] # (tag, leading bytes)
        self.reject_texts = [] # console texts that must not appear
        self.screen_expects = [] # texts, in order
        self.halt_after = None
        self.expect_rest = False
        self.exception = False


class Scenario:
    def __init__(self):
        self.require, self.exclude = [], []
        self.identity = b""
        self.boots = []
        self.builtin = False              # boot the built-in image (no harness)
        self.keep_smbios_platform = False
        self.variables = []               # (name, vendor, data) stored before the first boot


def parse_pairs(words, where):
    pairs = {}
    for word in words:
        key, sep, value = word.partition("=")
        if not sep:
            raise SetupError("%s: expected key=value, got %r" % (where, word))
        pairs[key] = value
    return pairs


def split_after(words, where):
    """'<value> [after <text...>]' -> (value, text or None)."""
    if not words:
        raise SetupError("%s: missing value" % where)
    if len(words) > 1:
        if words[1] != "after" or len(words) < 3:
            raise SetupError("%s: expected '<value> after <text>'" % where)
        return words[0], " ".join(words[2:])
    return words[0], None


def parse_scenario(text, base_dir=".", default_timeout=DEFAULT_TIMEOUT):
    scenario = Scenario()
    current = None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        where = "line %d" % number
        try:
            words = shlex.split(line)
        except ValueError as error:
            raise SetupError("%s: %s" % (where, error))
        directive, args = words[0], words[1:]
        if directive in ("image", "variable"):
            if current is not None:
                raise SetupError("%s: %s belongs before the first boot" % (where, directive))
            if directive == "image":
                if not args or args[0] != "builtin":
                    raise SetupError("%s: image takes 'builtin'" % where)
                options = parse_pairs(args[1:], where)
                keep = options.pop("smbios-platform", "drop")
                if options or keep not in ("keep", "drop"):
                    raise SetupError("%s: image builtin takes smbios-platform=keep|drop" % where)
                scenario.builtin, scenario.keep_smbios_platform = True, keep == "keep"
            else:
                if len(args) < 3:
                    raise SetupError("%s: variable <name> <vendor-guid> <hex>" % where)
                try:
                    scenario.variables.append((args[0], str(uuid.UUID(args[1])), bytes.fromhex("".join(args[2:]))))
                except ValueError:
                    raise SetupError("%s: variable takes a GUID and hex digits" % where)
            continue
        if directive in ("require", "exclude", "identity", "identity-file"):
            if current is not None:
                raise SetupError("%s: %s belongs before the first boot" % (where, directive))
            if directive == "require":
                scenario.require += args
            elif directive == "exclude":
                scenario.exclude += args
            elif directive == "identity":
                try:
                    scenario.identity = bytes.fromhex("".join(args))
                except ValueError:
                    raise SetupError("%s: identity takes hex digits" % where)
            else:
                path = os.path.join(base_dir, " ".join(args))
                try:
                    with open(path, "rb") as handle:
                        scenario.identity = handle.read()
                except OSError as error:
                    raise SetupError("%s: identity file %s: %s" % (where, path, error.strerror))
            continue
        if directive == "boot":
            options = parse_pairs(args, where)
            current = Boot(float(options.pop("timeout", default_timeout)))
            current.vga = options.pop("vga", "std")
            if current.vga not in ("std", "none"):
                raise SetupError("%s: vga takes std or none" % where)
            if options:
                raise SetupError("%s: unknown boot options %s" % (where, ", ".join(options)))
            scenario.boots.append(current)
            continue
        if current is None:
            current = Boot(default_timeout)
            scenario.boots.append(current)
        if directive == "run":
            if not args:
                raise SetupError("%s: run needs an operation" % where)
            current.harness.append(line.split(None, 1)[1])
        elif directive == "platform":
            current.platform.append(line)
        elif directive == "key":
            current.inputs.append(("key",) + split_after(args, where))
        elif directive == "type":
            value, after = split_after(args, where)
            current.inputs.append(("type", value.encode("latin-1").decode("unicode_escape"), after))
        elif directive == "wait":
            if not args:
                raise SetupError("%s: wait needs a text" % where)
            current.inputs.append(("wait", None, " ".join(args)))
        elif directive == "screenshot":
            value, after = split_after(args, where)
            if not SCREENSHOT_NAME.match(value):
                raise SetupError("%s: screenshot names are lower-case letters, digits, '-' and '_'" % where)
            current.inputs.append(("screenshot", value, after))
        elif directive in ("expect", "reject"):
            if not args:
                raise SetupError("%s: %s needs a result name" % (where, directive))
            current.expects.append((directive, args[0], parse_pairs(args[1:], where)))
        elif directive == "expect-screen":
            if not args:
                raise SetupError("%s: expect-screen needs a text" % where)
            current.screen_expects.append(" ".join(args).encode("latin-1").decode("unicode_escape"))
        elif directive == "reject-text":
            if not args:
                raise SetupError("%s: reject-text needs a text" % where)
            current.reject_texts.append(" ".join(args))
        elif directive == "expect-dump":
            if len(args) < 2:
                raise SetupError("%s: expect-dump <tag> <hex>" % where)
            try:
                current.dump_expects.append((args[0], bytes.fromhex("".join(args[1:]))))
            except ValueError:
                raise SetupError("%s: expect-dump takes hex digits" % where)
        elif directive == "halt-after":
            current.halt_after = " ".join(args)
        elif directive == "expect-rest":
            current.expect_rest = True
        elif directive == "exception":
            current.exception = True
        else:
            raise SetupError("%s: unknown directive %r" % (where, directive))
    if not scenario.boots:
        raise SetupError("scenario has no boot")
    if any(boot.expect_rest and not boot.halt_after for boot in scenario.boots):
        raise SetupError("expect-rest belongs to a boot that ends in halt-after")
    if scenario.builtin and any(boot.harness for boot in scenario.boots):
        raise SetupError("a built-in image boots no harness: drop the run lines")
    return scenario


# --- images and volume -----------------------------------------------------------

def load_manifest(firmware_dir):
    path = os.path.join(firmware_dir, "images", "manifest.json")
    try:
        with open(path) as handle:
            images = json.load(handle)["images"]
    except OSError:
        raise SetupError("no image manifest at %s: build the firmware flavour first "
                         "(the host build's `firmware` target)" % path)
    except (ValueError, KeyError) as error:
        raise SetupError("image manifest %s is unreadable: %s" % (path, error))
    return {name: entry["path"] for name, entry in images.items()}


def image_path(manifest, name):
    if name not in manifest:
        raise SetupError("image %s is not part of this build (no add_efi_image target)" % name)
    path = manifest[name]
    if not os.path.isfile(path):
        raise SetupError("image %s is missing at %s: build the firmware flavour" % (name, path))
    return path


def load_layout(path=VOLUME_LAYOUT):
    try:
        return make_ffs.load_layout(path)
    except make_ffs.LayoutError as error:
        raise SetupError(str(error))


def layout_files(manifest, exclude=(), layout=None):
    """(image name, file GUID, FFS file bytes) of every built image of the
    layout, minus `exclude`, in the layout's order; of the images the layout
    gives one file GUID, the first."""
    taken = set()
    for name, guid, kind, depex in layout or load_layout():
        if name in exclude or name not in manifest or guid.upper() in taken:
            continue  # a volume holds one file of a name: the first one
        taken.add(guid.upper())
        with open(image_path(manifest, name), "rb") as handle:
            image = handle.read()
        yield name, guid, make_fv.image_file(kind, guid, image, depex, ui=name)


def build_volume(manifest, exclude=(), layout=None):
    """The volume of every built image of the layout, minus `exclude`.
    Returns (volume bytes, {file GUID: image name})."""
    files, names = builtin_files(manifest, exclude, layout)
    return make_fv.build_volume([data for _, data in files], name=VOLUME_NAME_GUID), names


def builtin_files(manifest, exclude=(), layout=None):
    """The FFS files of every built image of the layout, minus `exclude`,
    for our volume or OVMF's DXE volume.
    Returns ([(name, FFS bytes)], {file GUID: name})."""
    files = list(layout_files(manifest, exclude, layout))
    names = {guid.upper(): name for name, guid, _ in files}
    return [(name, data) for name, _, data in files], names


def builtin_image(manifest, cache_dir, ovmf=make_flash.DEFAULT_OVMF, exclude=(), keep_smbios_platform=False):
    """The path of the built-in OVMF image (tools/make_image.py) for these
    images, built once per content: images change only with the build, and
    recompressing the DXE volume takes seconds. Returns (path, names)."""
    files, names = builtin_files(manifest, exclude)
    with open(ovmf, "rb") as handle:
        firmware = handle.read()
    digest = hashlib.sha256(firmware)
    digest.update(b"keep" if keep_smbios_platform else b"drop")
    for name, data in files:
        digest.update(name.encode() + b"\0" + hashlib.sha256(data).digest())
    os.makedirs(cache_dir, exist_ok=True)
    path = os.path.join(cache_dir, "ovmf-builtin-%s.fd" % digest.hexdigest()[:16])
    if os.path.exists(path):
        os.utime(path)  # recently used: the pruning keeps it
    else:
        try:
            image, _ = make_image.build_image(firmware, files, keep_smbios_platform)
        except make_image.ImageError as error:
            raise SetupError("built-in image: %s" % error)
        scratch = "%s.%d.tmp" % (path, os.getpid())
        with open(scratch, "wb") as handle:
            handle.write(image)
        os.replace(scratch, path)  # parallel runs may race: each writes whole files
        prune_cache(cache_dir, keep=path)
    return path, names


def prune_cache(cache_dir, keep, count=6):
    """Keeps the `count` newest built-in images (earlier builds' go)."""
    images = sorted((os.path.join(cache_dir, name) for name in os.listdir(cache_dir) if name.endswith(".fd")),
                    key=lambda path: os.path.getmtime(path), reverse=True)
    for path in images[count:]:
        if path != keep:
            try:
                os.remove(path)
            except OSError:
                pass  # another run may have removed it


# --- QEMU ------------------------------------------------------------------------

def parse_output(report, text, names):
    for raw in text.splitlines():
        line = raw.strip("\r\n\0 ")
        if line.startswith("RESULT "):
            words = line.split()
            values = {}
            for word in words[2:]:
                key, _, value = word.partition("=")
                values[key] = urllib.parse.unquote(value, errors="replace")
            if "file" in values and values["file"].upper() in names:
                values["name"] = names[values["file"].upper()]
            report.results.append(Result(words[1] if len(words) > 1 else "", values, line))
        elif line.startswith("DUMP "):
            words = line.split()
            if len(words) == 4:
                tag, offset, data = words[1], int(words[2], 16), bytes.fromhex(words[3])
                blob = report.dumps.setdefault(tag, bytearray())
                blob[len(blob):offset] = b"\0" * max(0, offset - len(blob))
                blob[offset:offset + len(data)] = data
    report.dumps = {tag: bytes(blob) for tag, blob in report.dumps.items()}


class Machine:
    """One QEMU process: serial console on stdio, monitor on a socket."""

    def __init__(self, qemu, flash, fat_dir, accel, cpu=None, vga="std", command=None):
        """command: a whole QEMU command line of the caller's (its serial
        console on stdio) instead of ours; the monitor is added to it."""
        # Socket paths are limited to about 100 bytes: keep it short.
        self.socket_dir = tempfile.mkdtemp(prefix="qemu-mon-")
        self.monitor_path = os.path.join(self.socket_dir, "monitor")
        monitor = ["-monitor", "unix:%s,server=on,wait=off" % self.monitor_path]
        command = list(command) + monitor if command else [
            qemu, "-nodefaults", "-machine", "q35,smbios-entry-point-type=64", "-accel", accel,
            "-m", "256", "-device", "virtio-rng-pci", "-display", "none", "-vga", vga, "-net", "none", "-no-reboot",
            "-serial", "stdio",
            "-monitor", "unix:%s,server=on,wait=off" % self.monitor_path,
            "-drive", "if=pflash,format=raw,file=%s" % flash,
            "-drive", "format=raw,file=fat:rw:%s" % fat_dir,
        ] + (["-cpu", cpu] if cpu else [])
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
                 cpu=None, rest_seconds=0.0, command=None):
    """Boots once and returns a BootReport; never runs past boot.timeout.
    rest_seconds: in a halt, measure QEMU's processor time that long.
    command: the caller's own QEMU command line (see Machine)."""
    report = BootReport()
    started = time.monotonic()
    machine = Machine(qemu, flash, fat_dir, accel, cpu, boot.vga, command)
    console, errors = ConsoleText(), bytearray()
    pending = list(boot.inputs)
    search_from = 0
    last_output = started
    halt_seen = exception_seen = done_seen = None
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


# --- checks ----------------------------------------------------------------------

def check_boot(boot, report, harness=True, screens=False):
    """Problems of one boot, as text lines (empty when it passed). Without
    the harness a boot powers off in the firmware's own way (the Shell's
    `reset -s`, the operating system). With `screens`, every screenshot of
    the boot must have been saved."""
    problems = []
    if screens:
        for kind, value, after in boot.inputs:
            if kind == "screenshot" and value not in report.screens:
                problems.append("screenshot %s not taken (%r never on the console)" % (value, after))
    wanted = "halt" if boot.halt_after else "exception" if boot.exception else "poweroff"
    if report.outcome != wanted:
        detail = {
            "timeout": "timed out after %.0f s" % report.seconds,
            "exception": "CPU exception (%s)" % EXCEPTION_TEXT,
            "halt": "halted (no output after %r)" % boot.halt_after,
            "exit": "QEMU exited with status %s" % report.exit_code,
            "poweroff": "powered off",
        }[report.outcome]
        problems.append("expected the boot to end in %s, but it %s" % (wanted, detail))
    if boot.expect_rest and report.outcome == "halt" and report.rest_looks is not None and report.rest_looks[0] == 0:
        problems.append("the halted processor never rests: none of %d looks found it halted (HLT=1)" % report.rest_looks[1])
    if harness and wanted == "poweroff" and not report.find("harness", phase="done", failed="0"):
        done = report.find("harness", phase="done")
        problems.append("harness did not finish cleanly" + (": %s" % done[-1] if done else ""))
    for result in report.find("error"):
        problems.append("harness error: %s" % result)
    position = 0
    for kind, name, pairs in boot.expects:
        if kind == "reject":
            for result in report.results:
                if result.matches(name, pairs):
                    problems.append("unexpected result: %s" % result)
            continue
        for index in range(position, len(report.results)):
            if report.results[index].matches(name, pairs):
                position = index + 1
                break
        else:
            text = " ".join([name] + ["%s=%s" % item for item in pairs.items()])
            seen = [r.line for r in report.results if r.name == name]
            problems.append("missing result: %s%s" % (text, "; seen: " + " | ".join(seen) if seen else ""))
    screen, position = screen_text(report.console), 0
    for text in boot.screen_expects:
        found = screen.find(text, position)
        if found < 0:
            problems.append("missing screen text %r%s" % (text, " (after the previous screen text)" if position else ""))
        else:
            position = found + len(text)
    for text in boot.reject_texts:
        if text in report.console:
            problems.append("the console shows %r" % text)
    for tag, leading in boot.dump_expects:
        blob = report.dumps.get(tag)
        if blob is None:
            problems.append("missing dump %s (dumps: %s)" % (tag, ", ".join(sorted(report.dumps)) or "none"))
        elif not blob.startswith(leading):
            problems.append("dump %s begins %s, expected %s" % (tag, blob[:len(leading)].hex(), leading.hex()))
    return problems


def screen_text(console):
    """The console as a person sees it: without the report lines."""
    return "\n".join(line for line in console.splitlines()
                     if not line.strip("\r\0 ").startswith(("RESULT ", "DUMP ")))


def tail(text, lines=40):
    return "\n".join(text.rstrip().splitlines()[-lines:])


# --- run -------------------------------------------------------------------------

class Runner:
    def __init__(self, firmware_dir, qemu="qemu-system-x86_64", ovmf=make_flash.DEFAULT_OVMF,
                 accel="tcg", halt_seconds=3.0, show=False, work_dir=None, screens_dir=None, rest_seconds=0.0):
        self.qemu = shutil.which(qemu)
        if self.qemu is None:
            raise SetupError("QEMU (%s) not found: apt-get install qemu-system-x86" % qemu)
        make_flash.read_ovmf(ovmf)  # a clear error now rather than at boot
        self.ovmf = ovmf
        self.manifest = load_manifest(firmware_dir)
        self.accel, self.halt_seconds, self.show, self.work_dir = accel, halt_seconds, show, work_dir
        self.screens_dir, self.rest_seconds = screens_dir, rest_seconds
        if screens_dir is not None:
            os.makedirs(screens_dir, exist_ok=True)
        # Built-in images, one per content of the build's images.
        self.cache_dir = os.path.join(firmware_dir, "builtin-images")

    def run(self, scenario, fat_files=None, flash_image=None, command=None):
        """Runs every boot; returns [(boot, report, problems)]. Stops after
        the first failed boot (later boots build on its state).
        fat_files: {path in the FAT drive: bytes} put on the drive besides
        (or, for a built-in image, instead of) the harness.
        flash_image: a whole flash image built elsewhere (tools/make_platform.py)
        to boot, a copy of it, as it is: no region or variables are written,
        so the scenario has no platform, variable or identity lines.
        command(flash path, FAT folder): the QEMU command line to boot it
        with, instead of ours."""
        if flash_image is not None:
            scenario.builtin = True
            if scenario.variables or scenario.identity or any(boot.platform for boot in scenario.boots):
                raise SetupError("a flash image of its own takes no platform, variable or identity lines")
        for name in scenario.require + ([] if scenario.builtin else [HARNESS_IMAGE]):
            image_path(self.manifest, name)
        work = self.work_dir or tempfile.mkdtemp(prefix="qemu-scenario-")
        os.makedirs(work, exist_ok=True)
        try:
            fat = os.path.join(work, "fat")
            os.makedirs(fat, exist_ok=True)
            if flash_image is not None:
                firmware, volume = None, b""
                names = {guid.upper(): name for name, guid, _, _ in load_layout()}
            elif scenario.builtin:
                firmware, names = builtin_image(self.manifest, self.cache_dir, self.ovmf, scenario.exclude,
                                                scenario.keep_smbios_platform)
                volume = b""
            else:
                firmware = self.ovmf
                volume, names = build_volume(self.manifest, scenario.exclude)
                os.makedirs(os.path.join(fat, "EFI", "BOOT"), exist_ok=True)
                shutil.copyfile(image_path(self.manifest, HARNESS_IMAGE), os.path.join(fat, "EFI", "BOOT", "BOOTX64.EFI"))
                with open(os.path.join(work, "volume.fv"), "wb") as handle:
                    handle.write(volume)
            for relative, data in (fat_files or {}).items():
                target = os.path.join(fat, *relative.replace("\\", "/").strip("/").split("/"))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as handle:
                    handle.write(data)
            flash = os.path.join(work, "flash.img")
            outcomes = []
            for index, boot in enumerate(scenario.boots):
                if flash_image is not None:
                    if index == 0:
                        shutil.copyfile(flash_image, flash)
                else:
                    text = "\n".join(boot.platform + boot.harness) + "\n"
                    region = make_flash.build_region(text.encode("ascii"), scenario.identity, volume)
                    make_flash.write_flash(flash, region, firmware, update=index > 0)
                    if index == 0 and scenario.variables:
                        store_variables(flash, scenario.variables)
                report = boot_machine(self.qemu, flash, fat, boot, names, self.accel,
                                      self.halt_seconds, self.show, self.screens_dir,
                                      BUILTIN_CPU if scenario.builtin else None, self.rest_seconds,
                                      command(flash, fat) if command else None)
                with open(os.path.join(work, "console-%d.txt" % (index + 1)), "w") as handle:
                    handle.write(report.console)
                problems = check_boot(boot, report, harness=not scenario.builtin,
                                      screens=self.screens_dir is not None)
                outcomes.append((boot, report, problems))
                if problems:
                    break
            return outcomes
        finally:
            if self.work_dir is None:
                shutil.rmtree(work, ignore_errors=True)


def store_variables(flash, variables):
    """Writes the scenario's variables into the store of a flash image."""
    with open(flash, "r+b") as handle:
        image = bytearray(handle.read())
        try:
            variable_store.add_variables(image, make_flash.REGION_SIZE, variables)
        except variable_store.StoreError as error:
            raise SetupError("variables: %s" % error)
        handle.seek(0)
        handle.write(image)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenario", help="scenario file")
    parser.add_argument("--firmware-dir", required=True,
                        help="build directory of the firmware flavour (holds images/manifest.json)")
    parser.add_argument("--qemu", default="qemu-system-x86_64")
    parser.add_argument("--ovmf", default=make_flash.DEFAULT_OVMF)
    parser.add_argument("--accel", default=os.environ.get("QEMU_ACCEL", "tcg"),
                        help="QEMU accelerator (default tcg, or $QEMU_ACCEL)")
    parser.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, help="seconds per boot")
    parser.add_argument("--halt-seconds", type=float, default=3.0,
                        help="silence after the halt text that counts as a halt")
    parser.add_argument("--work-dir", help="keep the assembled machine and console logs here")
    parser.add_argument("--show", action="store_true", help="echo the serial console while booting")
    parser.add_argument("--screens-dir", help="save the scenario's screenshots here (PNG files)")
    parser.add_argument("--rest-seconds", type=float, default=0.0,
                        help="in a halt, measure QEMU's host processor time for this long and print it")
    args = parser.parse_args(argv)
    try:
        with open(args.scenario) as handle:
            scenario = parse_scenario(handle.read(), os.path.dirname(os.path.abspath(args.scenario)), args.timeout)
        runner = Runner(args.firmware_dir, args.qemu, args.ovmf, args.accel, args.halt_seconds,
                        args.show, args.work_dir, args.screens_dir, args.rest_seconds)
        outcomes = runner.run(scenario)
    except (SetupError, make_flash.FlashError, ValueError, OSError) as error:
        print("run_scenario: %s" % error, file=sys.stderr)
        return 2
    failed = False
    for index, (boot, report, problems) in enumerate(outcomes, 1):
        state = "FAILED" if problems else "passed"
        print("boot %d: %s (%s, %.1f s, %d results)" % (index, state, report.outcome, report.seconds, len(report.results)))
        if report.rest_cpu is not None:
            print("  in the halt QEMU used %.1f %% of a host core over %.0f s" % (100 * report.rest_cpu, args.rest_seconds))
        if report.rest_looks is not None:
            print("  the processor was halted at %d of %d looks" % report.rest_looks)
        for result in report.results:
            print("  " + result.line)
        for problem in problems:
            print("  problem: " + problem)
        if problems:
            failed = True
            print("  --- last console lines ---")
            print("  " + tail(report.console).replace("\n", "\n  "))
            if report.stderr.strip():
                print("  --- QEMU stderr ---\n  " + tail(report.stderr, 10).replace("\n", "\n  "))
    if not failed and len(outcomes) < len(scenario.boots):
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
