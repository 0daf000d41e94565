"""What a boot produced and whether it passed: the RESULT and DUMP lines
parsed from the serial console, and the checks of a boot against its
scenario."""

import urllib.parse

EXCEPTION_TEXT = "!!!! X64 Exception"
# How the test instrumentation's lines begin: report lines, dumps and the
# lock-out component's marker.
INSTRUMENTATION_PREFIXES = ("RESULT ", "DUMP ", "LOCKOUT ")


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


def check_boot(boot, report, harness=True, screens=False, product=False):
    """Problems of one boot, as text lines (empty when it passed). Without
    the harness a boot powers off in the firmware's own way (the Shell's
    `reset -s`, the operating system). With `screens`, every screenshot of
    the boot must have been saved. A `product` boot's console must carry
    nothing of the test instrumentation."""
    problems = []
    if product:
        for line in report.console.splitlines():
            if line.strip("\r\0 ").startswith(INSTRUMENTATION_PREFIXES):
                problems.append("the product image's console shows a report line: %r" % line.strip())
                break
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
