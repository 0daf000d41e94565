#include "auth/base/GraphicsMode.h"

#include "support/Globals.h"
#include "support/Pool.h"

static constexpr UINT32 kWidth = 1024;
static constexpr UINT32 kHeight = 768;

VOID SelectGraphicsMode1024x768() {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &Interface))) return;
  auto *Gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
  if (Gop == nullptr || Gop->Mode == nullptr) return;

  for (UINT32 ModeNumber = 0; ModeNumber < Gop->Mode->MaxMode; ++ModeNumber) {
    UINTN InfoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    // A failed query hands back nothing of ours to free.
    if (EFI_ERROR(Gop->QueryMode(Gop, ModeNumber, &InfoSize, &Info)) || Info == nullptr) continue;
    PoolPtr<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> Owned(Info);
    if (Info->HorizontalResolution == kWidth && Info->VerticalResolution == kHeight) {
      (VOID)Gop->SetMode(Gop, ModeNumber);
      return;
    }
  }
}
