"""The scenario file of the QEMU runner (run_scenario.py describes its
directives): parsed into a Scenario of Boots, each with its platform lines,
harness operations, inputs and expectations."""

import os
import re
import shlex
import uuid

DEFAULT_TIMEOUT = 60.0
SCREENSHOT_NAME = re.compile(r"^[a-z0-9][a-z0-9_-]*$")


class SetupError(Exception):
    """The run cannot start: a tool, the firmware or an image is missing."""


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
        self.product = False              # the product's images: no report line may reach the console
        self.secure_boot = False          # the split Secure Boot firmware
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
                words = args[1:]
                scenario.product = "product" in words
                options = parse_pairs([word for word in words if word != "product"], where)
                keep = options.pop("smbios-platform", "drop")
                firmware = options.pop("firmware", "plain")
                if options or keep not in ("keep", "drop") or firmware not in ("plain", "secure-boot"):
                    raise SetupError("%s: image builtin takes [product] [smbios-platform=keep|drop] "
                                     "[firmware=plain|secure-boot]" % where)
                scenario.builtin, scenario.keep_smbios_platform = True, keep == "keep"
                scenario.secure_boot = firmware == "secure-boot"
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
        elif directive == "hotkey":
            if len(args) < 3 or args[1] != "until":
                raise SetupError("%s: expected 'hotkey <key> until <text>'" % where)
            current.inputs.append(("hotkey", args[0], " ".join(args[2:])))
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
    if scenario.product and any(boot.expects or boot.dump_expects for boot in scenario.boots):
        raise SetupError("the product image reports nothing: expect the screen, not result or dump lines")
    return scenario
