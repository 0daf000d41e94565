// Private state of the simulated firmware, shared by the files that implement
// it one concern each (pool, protocols, variables, HII, console, images).
#pragma once

#include <cstdarg>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/HostFirmware.h"

namespace host {

// GUID as a map key.
std::string GuidKey(const EFI_GUID &Guid);

struct HostFirmware::State {
  uint64_t InstanceId = 0;

  EFI_SYSTEM_TABLE SystemTable{};
  EFI_BOOT_SERVICES Boot{};
  EFI_RUNTIME_SERVICES Runtime{};

  std::vector<std::string> Errors;
  std::vector<std::string> Unsupported;
  void Error(const char *Format, ...) __attribute__((format(printf, 2, 3)));

  // ---- Pool ----
  struct Block {
    PoolBlock Info;
    std::unique_ptr<uint8_t[]> Memory;   // Info.Size bytes, then a guard band
    std::vector<uint8_t> AtFree;         // the bytes at FreePool time
  };
  std::vector<std::unique_ptr<Block>> Blocks;         // index = serial - 1
  std::map<const uint8_t *, Block *> BlockByAddress;  // start address -> block
  uint64_t Attempts = 0;
  uint64_t FailAtAttempt = 0;                         // 0: none
  AllocationRule FailRule;
  uint64_t Frees = 0;
  uint64_t NextSerial = 1;

  EFI_STATUS Allocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
  EFI_STATUS Free(VOID *Buffer);
  const Block *FindBlock(const void *Address) const;
  void CheckBlocks(std::vector<std::string> &Out) const;

  // ---- Protocol database ----
  struct Interface {
    EFI_GUID Guid;
    void *Pointer;
    uint64_t Sequence;                   // global installation order
  };
  struct Handle {
    uint64_t Id = 0;
    bool Alive = true;
    std::vector<std::unique_ptr<Interface>> Protocols;  // installation order
  };
  std::vector<std::unique_ptr<Handle>> Handles;        // creation order; never freed
  std::map<const void *, Handle *> HandleByAddress;
  uint64_t NextSequence = 1;
  std::map<std::string, uint64_t> LocateCounts;

  Handle *NewHandle();
  Handle *LiveHandle(EFI_HANDLE Value) const;          // null when unknown or gone
  Interface *Find(Handle *H, const EFI_GUID &Guid) const;
  EFI_STATUS Install(EFI_HANDLE *Handle, const EFI_GUID *Guid, VOID *Interface);
  EFI_STATUS Uninstall(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface);
  // Handles carrying Guid, ordered by the installation of that protocol.
  std::vector<Handle *> HandlesWith(const EFI_GUID &Guid) const;

  // ---- Images ----
  std::map<EFI_HANDLE, std::unique_ptr<EFI_LOADED_IMAGE_PROTOCOL>> LoadedImages;
  LoadImageHandler OnLoad;
  StartImageHandler OnStart;
  UnloadImageHandler OnUnload;
  std::vector<LoadImageCall> LoadCalls;
  std::vector<StartImageCall> StartCalls;

  // ---- Variables ----
  struct Variable {
    uint32_t Attributes;
    std::vector<uint8_t> Data;
  };
  using VariableKey = std::pair<std::u16string, std::string>;
  std::map<VariableKey, Variable> Variables;
  std::map<std::u16string, EFI_STATUS> FailReads, FailQueries, FailWrites;
  std::vector<SetVariableCall> SetCalls;

  // ---- HII ----
  struct PackageList {
    uint64_t Id = 0;
    std::vector<uint8_t> Bytes;
    EFI_HANDLE DriverHandle = nullptr;
    bool Alive = true;
  };
  std::vector<std::unique_ptr<PackageList>> PackageLists;  // registration order; never freed
  std::map<const void *, PackageList *> PackageListByAddress;
  EFI_HII_DATABASE_PROTOCOL HiiDatabase{};
  EFI_HII_STRING_PROTOCOL HiiString{};
  EFI_HANDLE HiiHandle = nullptr;
  bool HiiInstalled = false;
  EFI_STATUS NextNewPackageListStatus = EFI_SUCCESS;
  EFI_STATUS NextInstallMultipleStatus = EFI_SUCCESS;  // one-shot failure of InstallMultipleProtocolInterfaces
  PackageList *LivePackageList(EFI_HII_HANDLE Handle) const;
  EFI_STATUS AddPackageList(const uint8_t *Bytes, size_t Length, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);

  // ---- Console ----
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL ConOut{};
  SIMPLE_TEXT_OUTPUT_MODE ConOutMode{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL ConIn{};
  EFI_HANDLE ConOutHandle = nullptr;
  EFI_HANDLE ConInHandle = nullptr;
  std::u16string ConsoleText;
  uint64_t ClearScreens = 0;
  std::deque<EFI_INPUT_KEY> Keys;

  // ---- Miscellaneous ----
  uint64_t Stalled = 0;
  uint64_t ResetCount = 0;
  EFI_TPL Tpl = TPL_APPLICATION;
  uint64_t MonotonicCount = 0;
};

// Access to the live instance's state for the static service tables.
struct Services {
  using State = HostFirmware::State;
  static State &Live();  // aborts when no instance is live
  static State &Of(const HostFirmware &F) { return *F.S_; }
};
using FirmwareState = Services::State;

// Fill the service slots of each concern (unset slots stay on the
// EFI_UNSUPPORTED defaults).
void InstallPoolServices(EFI_BOOT_SERVICES &Boot);
void InstallProtocolServices(EFI_BOOT_SERVICES &Boot);
void InstallImageServices(EFI_BOOT_SERVICES &Boot);
void InstallVariableServices(EFI_RUNTIME_SERVICES &Runtime);
void InstallHii(FirmwareState &S);
void InstallConsole(FirmwareState &S);
// Puts the firmware's operations on the ledger of outside calls
// (OutsideCalls.h), once every table is filled.
void InterposeFirmwareCalls(FirmwareState &S);

// Length of a 0-terminated UTF-16 text, bounded (host strings are trusted
// only up to Max characters).
size_t BoundedLength(const CHAR16 *Text, size_t Max = 1 << 20);
// Size of a device path up to and including its end node, bounded; 0 when no
// end node is found within the bound or a node is shorter than its header.
size_t DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t Max = 1 << 16);

}  // namespace host
