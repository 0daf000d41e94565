#include "smbios/RecordTemplates.h"

#include "support/Memory.h"

namespace {

// PCI, PC Card, flash upgradeable, shadowing, boot from CD, selectable boot,
// EDD, Int 5h print screen, Int 9h 8042 keyboard, Int 14h serial, Int 17h
// printer.
constexpr UINT64 kBiosCharacteristics = 0x3C099980;
// ACPI, USB legacy.
constexpr UINT8 kBiosExtension1 = 0x03;
// BIOS Boot Specification, network boot on a function key, targeted content
// distribution, UEFI.
constexpr UINT8 kBiosExtension2 = 0x0F;

constexpr UINT8 kWakeUpPowerSwitch = 0x06;
constexpr UINT8 kHostingBoard = 0x01;
constexpr UINT8 kBoardMotherboard = 0x0A;
constexpr UINT8 kEnclosureOther = 0x01;
constexpr UINT8 kStateSafe = 0x03;
constexpr UINT8 kSecurityNone = 0x03;
constexpr UINT8 kAbbreviatedFormat = 0x01;


constexpr BiosInformationRecord kBiosInformationBytes = {
    {0, sizeof(BiosInformationRecord), 0},
    1, 2, 0xF000, 3,
    0x00,
    kBiosCharacteristics, kBiosExtension1, kBiosExtension2,
    0xFF, 0xFF,
    0xFF, 0xFF,  // no embedded controller firmware version
    0x0000,
};

constexpr SystemInformationRecord kSystemInformationBytes = {
    {1, sizeof(SystemInformationRecord), 0},
    1, 2, 3, 4,
    {},
    kWakeUpPowerSwitch,
    5, 6,
};

constexpr BaseboardInformationRecord kBaseboardInformationBytes = {
    {2, sizeof(BaseboardInformationRecord), 0},
    1, 2, 3, 4, 5,
    kHostingBoard,
    6,
    0x0000,
    kBoardMotherboard,
    0,
    {0, 0},
};

constexpr SystemEnclosureRecord kSystemEnclosureBytes = {
    {3, sizeof(SystemEnclosureRecord), 0},
    1, kEnclosureOther, 2, 3, 4,
    kStateSafe, kStateSafe, kStateSafe, kSecurityNone,
    {0, 0, 0, 0},
    0, 0, 0, 0,
    0,  // no SKU number string
    {0, 0},
};

constexpr OemStringsRecord kOemStringsBytes = {
    {11, sizeof(OemStringsRecord), 0},
    4,
};

constexpr BiosLanguageRecord kBiosLanguageBytes = {
    {13, sizeof(BiosLanguageRecord), 0},
    kLanguageCount,
    kAbbreviatedFormat,
    {},
    1,  // "enUS" until the current language is known
};

}  // namespace

// Copies of constexpr values, so that they are constant-initialised (no
// start-up code runs in a firmware image).
const BiosInformationRecord      kBiosInformationTemplate = kBiosInformationBytes;
const SystemInformationRecord    kSystemInformationTemplate = kSystemInformationBytes;
const BaseboardInformationRecord kBaseboardInformationTemplate = kBaseboardInformationBytes;
const SystemEnclosureRecord      kSystemEnclosureTemplate = kSystemEnclosureBytes;
const OemStringsRecord           kOemStringsTemplate = kOemStringsBytes;
const BiosLanguageRecord         kBiosLanguageTemplate = kBiosLanguageBytes;

// Zero at load: every image entry fills them from the templates above before
// anything reads them, so the image need not carry the bytes twice.
BiosInformationRecord      gBiosInformationTemplate;
SystemInformationRecord    gSystemInformationTemplate;
BaseboardInformationRecord gBaseboardInformationTemplate;
SystemEnclosureRecord      gSystemEnclosureTemplate;
OemStringsRecord           gOemStringsTemplate;
BiosLanguageRecord         gBiosLanguageTemplate;

VOID ResetRecordTemplates() {
  CopyBuffer(&gBiosInformationTemplate, &kBiosInformationTemplate, sizeof(kBiosInformationTemplate));
  CopyBuffer(&gSystemInformationTemplate, &kSystemInformationTemplate, sizeof(kSystemInformationTemplate));
  CopyBuffer(&gBaseboardInformationTemplate, &kBaseboardInformationTemplate, sizeof(kBaseboardInformationTemplate));
  CopyBuffer(&gSystemEnclosureTemplate, &kSystemEnclosureTemplate, sizeof(kSystemEnclosureTemplate));
  CopyBuffer(&gOemStringsTemplate, &kOemStringsTemplate, sizeof(kOemStringsTemplate));
  CopyBuffer(&gBiosLanguageTemplate, &kBiosLanguageTemplate, sizeof(kBiosLanguageTemplate));
}
