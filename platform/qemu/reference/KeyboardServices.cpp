// KeyboardService and LayoutListService: three layouts (US English, German,
// French), one of them active. The dialogs type through the active layout,
// so a layout picked in a dialog changes what the keys produce until the
// next prepare/restore call puts the system layout back.
#include "contracts/KeyboardService.h"
#include "contracts/LayoutListService.h"
#include "platform/qemu/reference/Layouts.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "support/Pool.h"

namespace {

// Index into kReferenceLayouts, shared by the four KeyboardService handlers and
// ActiveKeyboardLayout. Each handler's report reads the table through it, on failure too, so it
// must stay below kLayoutCount.
UINTN gActiveLayout;

BOOLEAN Fails(UINT32 Failure) { return (gReferenceConfig.Faults.KeyboardFailures & Failure) != 0 ? TRUE : FALSE; }

// Puts out its report on every path; on an error the caller's Layout stays unwritten, yet the
// report still names the active layout.
EFI_STATUS EFIAPI GetLayout(EFI_GUID *Layout) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Layout == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Fails(kFailGetLayout)) {
    Status = EFI_DEVICE_ERROR;
  } else {
    *Layout = kReferenceLayouts[gActiveLayout].Id;
  }
  RefReport("KeyboardService.GetLayout").Text("active", kReferenceLayouts[gActiveLayout].ShortName).Status("status", Status).Send();
  return Status;
}

EFI_STATUS EFIAPI SetLayout(EFI_GUID *Layout) {
  EFI_STATUS Status = EFI_SUCCESS;
  // A null Layout must not be dereferenced for the lookup, so kLayoutCount stands in and the null
  // check below decides the status. A configured failure likewise wins over an unknown identifier.
  UINTN Index = Layout == nullptr ? kLayoutCount : LayoutIndexOf(*Layout);
  if (Layout == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Fails(kFailSetLayout)) {
    Status = EFI_DEVICE_ERROR;
  } else if (Index == kLayoutCount) {
    Status = EFI_NOT_FOUND;
  } else {
    gActiveLayout = Index;
  }
  RefReport Line("KeyboardService.SetLayout");
  if (Layout != nullptr) Line.Guid("layout", *Layout);
  Line.Text("active", kReferenceLayouts[gActiveLayout].ShortName).Status("status", Status).Send();
  return Status;
}

// UserIndex reaches only the report: whichever user is passed, the system layout becomes active. A
// configured failure leaves the layout picked before.
EFI_STATUS EFIAPI ApplyUserLayout(UINT32 UserIndex) {
  EFI_STATUS Status = Fails(kFailApplyUserLayout) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  if (!EFI_ERROR(Status)) gActiveLayout = gReferenceConfig.SystemLayout;
  RefReport("KeyboardService.ApplyUserLayout")
      .Unsigned("user", UserIndex)
      .Text("active", kReferenceLayouts[gActiveLayout].ShortName)
      .Status("status", Status)
      .Send();
  return Status;
}

EFI_STATUS EFIAPI ApplySystemLayout() {
  EFI_STATUS Status = Fails(kFailApplySystemLayout) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  if (!EFI_ERROR(Status)) gActiveLayout = gReferenceConfig.SystemLayout;
  RefReport("KeyboardService.ApplySystemLayout")
      .Text("active", kReferenceLayouts[gActiveLayout].ShortName)
      .Status("status", Status)
      .Send();
  return Status;
}

KeyboardService gKeyboardService = {GetLayout, SetLayout, ApplyUserLayout, ApplySystemLayout};

// Shared body of both list calls, using the usual two-call sizing. With N = 3 and *Count = 2,
// *Count becomes 3, the status is EFI_BUFFER_TOO_SMALL and Buffer stays untouched. With N = 0 even
// a null Buffer succeeds and *Count becomes 0.
EFI_STATUS List(const CHAR8 *Name, const UINTN *Indices, UINTN N, BOOLEAN Failing, LayoutEntry *Buffer,
                UINTN *Count) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Count == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Failing) {
    Status = EFI_DEVICE_ERROR;
  } else if (N > 0 && (Buffer == nullptr || *Count < N)) {
    *Count = N;
    Status = EFI_BUFFER_TOO_SMALL;
  } else {
    UINTN Filled = 0;
    for (; Filled < N; ++Filled) {
      const ReferenceLayout &Layout = kReferenceLayouts[Indices[Filled]];
      UINTN Chars = 0;
      while (Layout.Name[Chars] != 0) ++Chars;
      // Each name is a pool copy with its terminator, "German" taking (6 + 1) * 2 = 14 bytes, so
      // the caller can free it without touching the constant table.
      CHAR16 *Copy = static_cast<CHAR16 *>(PoolAllocateCopy((Chars + 1) * sizeof(CHAR16), Layout.Name));
      if (Copy == nullptr) break;
      Buffer[Filled].Id = Layout.Id;
      Buffer[Filled].Name = Copy;
    }
    // Filled stops short of N only when a copy failed; *Count then keeps the caller's value.
    if (Filled < N) {
      // Hand out all or nothing: the caller owns the names only on success.
      for (UINTN I = 0; I < Filled; ++I) PoolFreeAndClear(&Buffer[I].Name);
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      *Count = N;
    }
  }
  RefReport Line(Name);
  Line.Boolean("buffer", Buffer != nullptr ? TRUE : FALSE).Status("status", Status);
  if (Count != nullptr) Line.Unsigned("count", *Count);
  Line.Send();
  return Status;
}

EFI_STATUS EFIAPI ListUserLayouts(LayoutEntry *Buffer, UINTN *Count) {
  return List("LayoutListService.ListUserLayouts", gReferenceConfig.UserLayouts, gReferenceConfig.UserLayoutCount,
              gReferenceConfig.Faults.FailUserLayouts, Buffer, Count);
}

EFI_STATUS EFIAPI ListLayouts(LayoutEntry *Buffer, UINTN *Count) {
  return List("LayoutListService.ListLayouts", gReferenceConfig.AllLayouts, gReferenceConfig.AllLayoutCount,
              gReferenceConfig.Faults.FailAllLayouts, Buffer, Count);
}

// The table is positional: the six null slots keep the two list functions at the places their
// callers expect.
LayoutListService gLayoutListService = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        ListUserLayouts, ListLayouts};

}  // namespace

UINTN ActiveKeyboardLayout() { return gActiveLayout; }

EFI_STATUS InstallKeyboardServices(BOOLEAN Keyboard, BOOLEAN LayoutList) {
  // An ActiveLayout outside the table falls back to index 0, US English. This runs even when
  // neither protocol is requested.
  gActiveLayout = gReferenceConfig.ActiveLayout < kLayoutCount ? gReferenceConfig.ActiveLayout : 0;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Keyboard) {
    // A null handle makes the firmware create a new one, so the two protocols end up on separate
    // handles.
    EFI_HANDLE Handle = nullptr;
    Status = gBS->InstallProtocolInterface(&Handle, &KeyboardServiceGuid, EFI_NATIVE_INTERFACE, &gKeyboardService);
    if (EFI_ERROR(Status)) return Status;
  }
  if (LayoutList) {
    EFI_HANDLE Handle = nullptr;
    Status = gBS->InstallProtocolInterface(&Handle, &LayoutListServiceGuid, EFI_NATIVE_INTERFACE, &gLayoutListService);
  }
  return Status;
}
