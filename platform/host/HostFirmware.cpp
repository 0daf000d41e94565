// Construction of the simulated firmware: the per-instance system table and
// service tables, the one-live-instance rule, the miscellaneous services and
// the small text helpers of the test API.
#include "platform/host/State.h"

#include "platform/host/OutsideCalls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Service slots are plain function pointers with no context argument, so this pointer is how they
// find their machine. The constructor sets it and the destructor clears it; it owns nothing.
HostFirmware *gLive = nullptr;
// Goes up and is never reset, so a later instance built at the same address still gets a different
// id.
uint64_t gInstances = 0;

// A slot the simulation does not implement: it answers EFI_UNSUPPORTED and is
// noted, so a test that wonders why a driver failed can see what it called.
#define UNSUPPORTED_SLOT(Table, Slot)                         \
  (Table).Slot = [](auto...) -> EFI_STATUS {                  \
    Services::Live().Unsupported.push_back(#Slot);            \
    return EFI_UNSUPPORTED;                                   \
  }

// The macro's lambda returns EFI_STATUS, so slots with another return type, such as RaiseTPL or
// CopyMem, are filled in FillMiscellaneous instead.
void FillUnsupportedBoot(EFI_BOOT_SERVICES &B) {
  UNSUPPORTED_SLOT(B, AllocatePages);
  UNSUPPORTED_SLOT(B, FreePages);
  UNSUPPORTED_SLOT(B, GetMemoryMap);
  UNSUPPORTED_SLOT(B, AllocatePool);
  UNSUPPORTED_SLOT(B, FreePool);
  UNSUPPORTED_SLOT(B, CreateEvent);
  UNSUPPORTED_SLOT(B, SetTimer);
  UNSUPPORTED_SLOT(B, WaitForEvent);
  UNSUPPORTED_SLOT(B, SignalEvent);
  UNSUPPORTED_SLOT(B, CloseEvent);
  UNSUPPORTED_SLOT(B, CheckEvent);
  UNSUPPORTED_SLOT(B, InstallProtocolInterface);
  UNSUPPORTED_SLOT(B, ReinstallProtocolInterface);
  UNSUPPORTED_SLOT(B, UninstallProtocolInterface);
  UNSUPPORTED_SLOT(B, HandleProtocol);
  UNSUPPORTED_SLOT(B, RegisterProtocolNotify);
  UNSUPPORTED_SLOT(B, LocateHandle);
  UNSUPPORTED_SLOT(B, LocateDevicePath);
  UNSUPPORTED_SLOT(B, InstallConfigurationTable);
  UNSUPPORTED_SLOT(B, LoadImage);
  UNSUPPORTED_SLOT(B, StartImage);
  UNSUPPORTED_SLOT(B, Exit);
  UNSUPPORTED_SLOT(B, UnloadImage);
  UNSUPPORTED_SLOT(B, ExitBootServices);
  UNSUPPORTED_SLOT(B, SetWatchdogTimer);
  UNSUPPORTED_SLOT(B, ConnectController);
  UNSUPPORTED_SLOT(B, DisconnectController);
  UNSUPPORTED_SLOT(B, OpenProtocol);
  UNSUPPORTED_SLOT(B, CloseProtocol);
  UNSUPPORTED_SLOT(B, OpenProtocolInformation);
  UNSUPPORTED_SLOT(B, ProtocolsPerHandle);
  UNSUPPORTED_SLOT(B, LocateHandleBuffer);
  UNSUPPORTED_SLOT(B, LocateProtocol);
  UNSUPPORTED_SLOT(B, CalculateCrc32);
  UNSUPPORTED_SLOT(B, CreateEventEx);
}

void FillUnsupportedRuntime(EFI_RUNTIME_SERVICES &R) {
  UNSUPPORTED_SLOT(R, GetTime);
  UNSUPPORTED_SLOT(R, SetTime);
  UNSUPPORTED_SLOT(R, GetWakeupTime);
  UNSUPPORTED_SLOT(R, SetWakeupTime);
  UNSUPPORTED_SLOT(R, SetVirtualAddressMap);
  UNSUPPORTED_SLOT(R, ConvertPointer);
  UNSUPPORTED_SLOT(R, GetVariable);
  UNSUPPORTED_SLOT(R, GetNextVariableName);
  UNSUPPORTED_SLOT(R, SetVariable);
  UNSUPPORTED_SLOT(R, GetNextHighMonotonicCount);
  UNSUPPORTED_SLOT(R, UpdateCapsule);
  UNSUPPORTED_SLOT(R, QueryCapsuleCapabilities);
  UNSUPPORTED_SLOT(R, QueryVariableInfo);
}

#undef UNSUPPORTED_SLOT

// Services with no state worth simulating beyond a counter.
void FillMiscellaneous(EFI_BOOT_SERVICES &B, EFI_RUNTIME_SERVICES &R) {
  // A wrong order is recorded but still carried out: at level 8, a raise to 4 adds an error,
  // returns 8 and leaves the level at 4. Raising to the current level is accepted.
  B.RaiseTPL = [](EFI_TPL NewTpl) -> EFI_TPL {
    auto &S = Services::Live();
    EFI_TPL Old = S.Tpl;
    if (NewTpl < Old) S.Error("RaiseTPL(%llu) below the current level %llu", (unsigned long long)NewTpl, (unsigned long long)Old);
    S.Tpl = NewTpl;
    return Old;
  };
  B.RestoreTPL = [](EFI_TPL OldTpl) {
    auto &S = Services::Live();
    if (OldTpl > S.Tpl) S.Error("RestoreTPL(%llu) above the current level %llu", (unsigned long long)OldTpl, (unsigned long long)S.Tpl);
    S.Tpl = OldTpl;
  };
  // Only adds up the time and returns at once, so a driver's long waits cost a test nothing.
  B.Stall = [](UINTN Microseconds) -> EFI_STATUS {
    Services::Live().Stalled += Microseconds;
    return EFI_SUCCESS;
  };
  B.GetNextMonotonicCount = [](UINT64 *Count) -> EFI_STATUS {
    if (Count == nullptr) return EFI_INVALID_PARAMETER;
    *Count = ++Services::Live().MonotonicCount;
    return EFI_SUCCESS;
  };
  // CopyMem must cope with overlapping buffers, hence memmove. A zero length is skipped because
  // memmove may not be given null pointers even then.
  B.CopyMem = [](VOID *Destination, VOID *Source, UINTN Length) {
    if (Length != 0) std::memmove(Destination, Source, Length);
  };
  B.SetMem = [](VOID *Buffer, UINTN Size, UINT8 Value) {
    if (Size != 0) std::memset(Buffer, Value, Size);
  };
  R.ResetSystem = [](EFI_RESET_TYPE, EFI_STATUS, UINTN, VOID *) { ++Services::Live().ResetCount; };
}

// The revision keeps the major number in the upper 16 bits and the minor in the lower: 2 and 70
// give 0x00020046, which is UEFI 2.7.
template <class Table> void FillHeader(Table &T, UINT64 Signature) {
  T.Hdr.Signature = Signature;
  T.Hdr.Revision = (2u << 16) | 70u;
  T.Hdr.HeaderSize = sizeof(Table);
}

}  // namespace

// Text beyond 511 characters is cut off; vsnprintf still terminates what fits.
void FirmwareState::Error(const char *Format, ...) {
  char Text[512];
  va_list Args;
  va_start(Args, Format);
  std::vsnprintf(Text, sizeof(Text), Format, Args);
  va_end(Args);
  Errors.emplace_back(Text);
}

Services::State &Services::Live() {
  if (gLive == nullptr) {
    std::fprintf(stderr, "host firmware: a firmware service was called with no HostFirmware alive\n");
    std::abort();
  }
  return *gLive->S_;
}

// gLive is set before the services are installed, so anything they run that asks for Live() finds
// this instance.
HostFirmware::HostFirmware() : S_(std::make_unique<State>()) {
  if (gLive != nullptr) {
    std::fprintf(stderr, "host firmware: a second HostFirmware was created while one is alive\n");
    std::abort();
  }
  gLive = this;
  State &S = *S_;
  S.InstanceId = ++gInstances;

  FillHeader(S.Boot, EFI_BOOT_SERVICES_SIGNATURE);
  FillHeader(S.Runtime, EFI_RUNTIME_SERVICES_SIGNATURE);
  FillHeader(S.SystemTable, EFI_SYSTEM_TABLE_SIGNATURE);
  // The EFI_UNSUPPORTED fillers must run before the Install functions, which replace the slots
  // they simulate. Run later, the fillers would overwrite working services.
  FillUnsupportedBoot(S.Boot);
  FillUnsupportedRuntime(S.Runtime);
  FillMiscellaneous(S.Boot, S.Runtime);
  InstallPoolServices(S.Boot);
  InstallProtocolServices(S.Boot);
  InstallImageServices(S.Boot);
  InstallVariableServices(S.Runtime);

  // Static, because the system table keeps only the pointer, and a writable array, because
  // FirmwareVendor points to non-const text. All instances share it.
  static CHAR16 Vendor[] = u"Host Firmware";
  S.SystemTable.FirmwareVendor = Vendor;
  S.SystemTable.FirmwareRevision = 0x00010000;
  S.SystemTable.BootServices = &S.Boot;
  S.SystemTable.RuntimeServices = &S.Runtime;
  InstallConsole(S);
  InstallHii(S);
  // Comes after every Install call because it works on the functions already in the tables,
  // including those of the console and HII.
  InterposeFirmwareCalls(S);
  // A new machine starts a new count; no fault planned for an earlier one
  // reaches it.
  OutsideCalls::Ledger().Reset();
}

// S_ is destroyed after this body, so gLive is already null while the state is torn down.
HostFirmware::~HostFirmware() {
  if (gLive == this) gLive = nullptr;
}

HostFirmware &HostFirmware::Current() {
  if (gLive == nullptr) {
    std::fprintf(stderr, "host firmware: HostFirmware::Current() with no instance alive\n");
    std::abort();
  }
  return *gLive;
}

HostFirmware *HostFirmware::Live() { return gLive; }
uint64_t HostFirmware::InstanceId() const { return S_->InstanceId; }

EFI_SYSTEM_TABLE *HostFirmware::SystemTable() { return &S_->SystemTable; }
EFI_BOOT_SERVICES *HostFirmware::BootServices() { return &S_->Boot; }
EFI_RUNTIME_SERVICES *HostFirmware::RuntimeServices() { return &S_->Runtime; }

// CheckBlocks gets the copy, so what it adds there does not enter the stored list that
// ClearErrors() empties.
std::vector<std::string> HostFirmware::Errors() const {
  std::vector<std::string> Out = S_->Errors;
  S_->CheckBlocks(Out);
  return Out;
}

void HostFirmware::ClearErrors() { S_->Errors.clear(); }
void HostFirmware::AddError(const std::string &Text) { S_->Errors.push_back(Text); }
std::vector<std::string> HostFirmware::UnsupportedCalls() const { return S_->Unsupported; }
uint64_t HostFirmware::StalledMicroseconds() const { return S_->Stalled; }
uint64_t HostFirmware::ResetSystemCount() const { return S_->ResetCount; }

// Calls Entry directly, not through the Boot Services StartImage slot. The handle is handed out
// before Entry runs, so the caller has it even when the entry fails.
EFI_STATUS HostFirmware::StartImage(EFI_IMAGE_ENTRY_POINT Entry, EFI_HANDLE *ImageHandle, EFI_HANDLE DeviceHandle,
                                    EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  EFI_HANDLE Image = CreateImageHandle(nullptr, DeviceHandle, FilePath);
  if (ImageHandle != nullptr) *ImageHandle = Image;
  return Entry(Image, &S_->SystemTable);
}

// ---- Helpers -----------------------------------------------------------------

std::string GuidKey(const EFI_GUID &Guid) { return std::string(reinterpret_cast<const char *>(&Guid), sizeof(Guid)); }

// The text takes 32 hex digits and 4 dashes, 36 characters plus the terminator, which fits in 40.
std::string GuidText(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2, Guid.Data3,
                Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6],
                Guid.Data4[7]);
  return Text;
}

// Reading as unsigned char keeps byte 0xE9 at U+00E9; a signed char would widen to 0xFFE9.
std::u16string U16(const std::string &Ascii) {
  std::u16string Out;
  Out.reserve(Ascii.size());
  for (unsigned char C : Ascii) Out.push_back(static_cast<char16_t>(C));
  return Out;
}

// Lossy: each code unit from 0x80 up becomes one '?', so a surrogate pair gives two and the length
// stays the same.
std::string Narrow(const std::u16string &Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char16_t C : Text) Out.push_back(C < 0x80 ? static_cast<char>(C) : '?');
  return Out;
}

// Max counts CHAR16 units, not bytes, and is tested before each read. A result equal to Max means
// no terminator was found within it.
size_t BoundedLength(const CHAR16 *Text, size_t Max) {
  size_t N = 0;
  while (N < Max && Text[N] != 0) ++N;
  return N;
}

// Returns the size including the end node, or 0 if none is found. A 12-byte node and a 4-byte end
// node give 16; with Max 15 the second header does not fit and the answer is 0.
size_t DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t Max) {
  const uint8_t *P = reinterpret_cast<const uint8_t *>(Path);
  size_t Offset = 0;
  while (Offset + 4 <= Max) {
    size_t Length = P[Offset + 2] | (P[Offset + 3] << 8);
    // A node is at least its 4-byte header. A length of 0 would otherwise leave Offset in place
    // and loop forever.
    if (Length < 4) return 0;
    // The subtype matters: a node that ends just one instance of a multi-instance path has the
    // same type, and the walk must continue past it.
    if (P[Offset] == END_DEVICE_PATH_TYPE && P[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) return Offset + Length;
    Offset += Length;
  }
  return 0;
}

}  // namespace host
