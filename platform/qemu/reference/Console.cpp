// Console access shared by the dialog components: ConOut for what a person
// sees, ConIn for the keys.
#include "platform/qemu/reference/ReferencePlatform.h"
#include "support/Globals.h"

namespace {

constexpr UINTN kPollMicroseconds = 10000;
constexpr UINTN kPollsBeforeTimeout = 30000;  // about five minutes

}  // namespace

EFI_STATUS WaitForKey(EFI_INPUT_KEY *Key) {
  for (UINTN Poll = 0; Poll < kPollsBeforeTimeout; ++Poll) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
    if (Status != EFI_NOT_READY) return Status;
    gBS->Stall(kPollMicroseconds);
  }
  return EFI_TIMEOUT;
}

VOID ConsoleText(const CHAR16 *Text) {
  if (Text != nullptr && gST->ConOut != nullptr) gST->ConOut->OutputString(gST->ConOut, Text);
}

VOID ConsoleAscii(const CHAR8 *Text) {
  CHAR16 Chunk[65];
  UINTN Used = 0;
  for (UINTN I = 0; Text != nullptr && Text[I] != 0; ++I) {
    Chunk[Used++] = static_cast<UINT8>(Text[I]);
    if (Used == 64) {
      Chunk[Used] = 0;
      ConsoleText(Chunk);
      Used = 0;
    }
  }
  Chunk[Used] = 0;
  if (Used > 0) ConsoleText(Chunk);
}
