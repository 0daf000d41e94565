// Console access shared by the dialog components: the text consoles (the
// serial terminal under QEMU) for the dialogs' text, ConIn for the keys. The
// graphics screen shows the drawn dialogs (DialogScreen.h), so the text goes
// to every text console except the graphics one; without a separate text
// console it goes to ConOut.
#include "platform/qemu/reference/ReferencePlatform.h"
#include "support/Globals.h"
#include "support/Pool.h"

namespace {

constexpr UINTN kPollMicroseconds = 10000;
constexpr UINTN kPollsBeforeTimeout = 30000;  // about five minutes
constexpr UINTN kMostTextConsoles = 4;

constexpr EFI_GUID kSimpleTextOutputGuid = {0x387477C2, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// The text consoles behind ConOut that are not drawn on a graphics screen;
// looked up on first output and kept for the firmware that was searched.
struct TextConsoles {
  const EFI_SYSTEM_TABLE          *Searched;
  UINTN                            Count;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Outputs[kMostTextConsoles];
} gTextConsoles;

VOID FindTextConsoles() {
  gTextConsoles.Searched = gST;
  gTextConsoles.Count = 0;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (gBS->LocateHandleBuffer == nullptr ||
      EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &kSimpleTextOutputGuid, nullptr, &Count, &Handles)) || Handles == nullptr) {
    return;
  }
  PoolPtr<EFI_HANDLE> Owned(Handles);
  for (UINTN I = 0; I < Count && gTextConsoles.Count < kMostTextConsoles; ++I) {
    // The console splitter's own handles carry ConOut and StdErr.
    if (Handles[I] == gST->ConsoleOutHandle || Handles[I] == gST->StandardErrorHandle) continue;
    VOID *Graphics = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[I], &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &Graphics)) && Graphics != nullptr) continue;
    VOID *Output = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &kSimpleTextOutputGuid, &Output)) || Output == nullptr) continue;
    gTextConsoles.Outputs[gTextConsoles.Count++] = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *>(Output);
  }
}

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
  if (Text == nullptr) return;
  if (gTextConsoles.Searched != gST) FindTextConsoles();
  if (gTextConsoles.Count == 0) {
    if (gST->ConOut != nullptr) gST->ConOut->OutputString(gST->ConOut, Text);
    return;
  }
  for (UINTN I = 0; I < gTextConsoles.Count; ++I) gTextConsoles.Outputs[I]->OutputString(gTextConsoles.Outputs[I], Text);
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
