"""The machine the runner boots, assembled from the build's images: the
image manifest, the volume layout (FirmwareVolume.txt), our firmware volume,
the built-in OVMF image (cached per content) and the variables stored in a
flash image."""

import hashlib
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_ffs  # noqa: E402
import make_flash  # noqa: E402
import make_fv  # noqa: E402
import make_image  # noqa: E402
import variable_store  # noqa: E402
from scenario_file import SetupError  # noqa: E402

HARNESS_IMAGE = "QemuHarness"
VOLUME_LAYOUT = os.path.join(HERE, "FirmwareVolume.txt")
VOLUME_NAME_GUID = "FC0C5C4E-2874-4B67-BB5B-A0DACDD12073"
# The layout names the product's images; a test machine carries, in the
# same place and under the same file GUID, the image that adds the test
# instrumentation (report lines on COM1).
INSTRUMENTED_IMAGES = {"ReferencePlatformDxe": "ReferencePlatformTestDxe"}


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


def layout_files(manifest, exclude=(), layout=None, product=False):
    """(image name, file GUID, FFS file bytes) of every built image of the
    layout, minus `exclude`, in the layout's order; of the images the layout
    gives one file GUID, the first; the instrumented images in their
    products' place unless `product`."""
    taken = set()
    for name, guid, kind, depex in layout or load_layout():
        if name in exclude or name not in manifest or guid.upper() in taken:
            continue  # a volume holds one file of a name: the first one
        taken.add(guid.upper())
        built = name if product else INSTRUMENTED_IMAGES.get(name, name)
        with open(image_path(manifest, built), "rb") as handle:
            image = handle.read()
        yield name, guid, make_fv.image_file(kind, guid, image, depex, ui=name)


def build_volume(manifest, exclude=(), layout=None, product=False):
    """The volume of every built image of the layout, minus `exclude`.
    Returns (volume bytes, {file GUID: image name})."""
    files, names = builtin_files(manifest, exclude, layout, product)
    return make_fv.build_volume([data for _, data in files], name=VOLUME_NAME_GUID), names


def builtin_files(manifest, exclude=(), layout=None, product=False):
    """The FFS files of every built image of the layout, minus `exclude`,
    for our volume or OVMF's DXE volume (the product's images with
    `product`, else the instrumented ones).
    Returns ([(name, FFS bytes)], {file GUID: name})."""
    files = list(layout_files(manifest, exclude, layout, product))
    names = {guid.upper(): name for name, guid, _ in files}
    return [(name, data) for name, _, data in files], names


def builtin_image(manifest, cache_dir, ovmf=make_flash.DEFAULT_OVMF, exclude=(), keep_smbios_platform=False,
                  product=False, secure_boot=False):
    """The path of the built-in OVMF image (tools/make_image.py) for these
    images, built once per content: images change only with the build, and
    recompressing the DXE volume takes seconds. With `product`, the image a
    user gets (no test instrumentation); with `secure_boot`, the code image
    of the split Secure Boot firmware. Returns (path, names)."""
    files, names = builtin_files(manifest, exclude, product=product)
    with open(make_image.DEFAULT_SECURE_BOOT_CODE if secure_boot else ovmf, "rb") as handle:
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
            build = make_image.build_code_image if secure_boot else make_image.build_image
            image, _ = build(firmware, files, keep_smbios_platform)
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
