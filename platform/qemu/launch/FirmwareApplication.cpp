// The firmware application of the demo and product images: the file
// (96D0626B-71D5-4001-AC71-E05B103BD45D) PasswordPromptDxe starts with F1 at
// a password prompt. It shows what it is, waits for a key and returns, and
// the prompt takes its next turn. A platform puts its help or its setup tool
// under this file name; the scenarios carry LaunchTestApp there instead.
//
// It runs inside the prompt, which the platform may call from a notification
// at TPL_CALLBACK, where WaitForEvent is refused: it polls the keyboard.
#include "uefi/Uefi.h"

namespace {

constexpr UINTN kPollMicroseconds = 10000;
constexpr UINTN kPollsBeforeReturn = 30000;  // about five minutes

const CHAR16 *const kScreen[] = {
    u"\r\n== Firmware application ==\r\n\r\n",
    u"This is the firmware application that PasswordPromptDxe starts when F1\r\n",
    u"is pressed at a password prompt: file 96D0626B-71D5-4001-AC71-E05B103BD45D\r\n",
    u"of the firmware's own volume. A platform puts its help or setup tool here.\r\n\r\n",
};

VOID Show(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, const CHAR16 *Text) {
  if (Out != nullptr && Out->OutputString != nullptr) (VOID) Out->OutputString(Out, Text);
}

// The load option the prompt hands over is one byte, not a string.
VOID ShowLoadOption(EFI_SYSTEM_TABLE *System, EFI_HANDLE ImageHandle) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(System->BootServices->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Interface)) ||
      Interface == nullptr) {
    return;
  }
  const auto *Image = static_cast<const EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  if (Image->LoadOptionsSize != 1 || Image->LoadOptions == nullptr) return;
  const UINT8 Option = *static_cast<const UINT8 *>(Image->LoadOptions);
  CHAR16 Line[] = u"Started with the load option \"?\".\r\n\r\n";
  Line[30] = Option >= 0x20 && Option < 0x7F ? Option : u'?';
  Show(System->ConOut, Line);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI FirmwareApplicationEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = SystemTable->ConOut;
  if (Out != nullptr && Out->ClearScreen != nullptr) (VOID) Out->ClearScreen(Out);
  for (const CHAR16 *Text : kScreen) Show(Out, Text);
  ShowLoadOption(SystemTable, ImageHandle);
  Show(Out, u"Press any key to return to the password prompt.\r\n");

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = SystemTable->ConIn;
  if (In == nullptr || In->ReadKeyStroke == nullptr) return EFI_SUCCESS;
  EFI_INPUT_KEY Key;
  for (UINTN Poll = 0; Poll < kPollsBeforeReturn; ++Poll) {
    if (In->ReadKeyStroke(In, &Key) != EFI_NOT_READY) break;
    (VOID) SystemTable->BootServices->Stall(kPollMicroseconds);
  }
  Show(Out, u"\r\n");
  return EFI_SUCCESS;
}
