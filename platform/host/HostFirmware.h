// The simulated firmware that host tests boot the drivers in. It behaves like
// real UEFI firmware wherever a driver can tell: a system table with Boot and
// Runtime Services, pool, a protocol database with handles, variables, and an
// HII database / HII string pair that really parse package lists.
//
// One instance lives per test (a second live instance is refused). The static
// service tables forward every call to the live instance. Everything a test
// needs to inspect or to break is reachable through this class.
//
// This is test code: it uses the host's standard library freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uefi/Uefi.h"

namespace host {

// One pool block, live or already freed. Freed blocks are never reused: their
// memory stays allocated, poisoned only where the driver did not write it, so
// a test can still search what was left in them.
struct PoolBlock {
  uint64_t Serial = 0;          // 1, 2, 3... in allocation order
  EFI_MEMORY_TYPE Type = EfiBootServicesData;
  uint8_t *Address = nullptr;
  size_t Size = 0;
  bool Freed = false;
  bool AllZeroAtFree = false;   // every byte was 0 when FreePool was called
};

// Decides whether an allocation fails: (size, 1-based allocation index).
using AllocationRule = std::function<bool(size_t Size, uint64_t Index)>;

class HostFirmware {
 public:
  HostFirmware();
  ~HostFirmware();
  HostFirmware(const HostFirmware &) = delete;
  HostFirmware &operator=(const HostFirmware &) = delete;

  // The live instance (aborts the test program if there is none).
  static HostFirmware &Current();

  EFI_SYSTEM_TABLE *SystemTable();
  EFI_BOOT_SERVICES *BootServices();
  EFI_RUNTIME_SERVICES *RuntimeServices();

  // Creates an image handle carrying a Loaded Image protocol (DeviceHandle
  // and FilePath as given) and calls Entry(handle, system table) as the
  // dispatcher would. Returns the entry's status; *ImageHandle gets the handle.
  EFI_STATUS StartImage(EFI_IMAGE_ENTRY_POINT Entry, EFI_HANDLE *ImageHandle = nullptr,
                        EFI_HANDLE DeviceHandle = nullptr, EFI_DEVICE_PATH_PROTOCOL *FilePath = nullptr);

  // ---- Pool ----------------------------------------------------------------
  uint64_t PoolMark() const;                       // serial of the last allocation so far
  std::vector<PoolBlock> LiveBlocks() const;       // every block not yet freed
  std::vector<PoolBlock> LiveBlocksSince(uint64_t Mark) const;  // allocated after Mark, still live
  std::vector<PoolBlock> AllBlocks() const;        // live and freed
  std::optional<PoolBlock> BlockAt(const void *Address) const;  // the block that starts at Address (latest)
  // The Nth allocation from now on fails (1 = the next one).
  void FailNthAllocation(uint64_t N);
  // Every allocation for which Rule answers true fails; an empty rule clears it.
  void FailAllocationsWhere(AllocationRule Rule);
  uint64_t AllocationCount() const;                // allocations attempted so far
  // True when the block that started at Address was freed with at least its
  // first Size bytes all zero.
  bool WasZeroedBeforeFree(const void *Address, size_t Size) const;
  // Blocks (live or freed) whose bytes contain Pattern. A block starting at
  // Exclude is left out (the caller's own buffer).
  std::vector<PoolBlock> FindPattern(const void *Pattern, size_t Length, const void *Exclude = nullptr) const;
  // Convenience: searches for Text as UTF-16 and as ASCII (low bytes).
  bool SecretSurvives(const std::u16string &Text, const void *Exclude = nullptr) const;
  // True in a build under AddressSanitizer: guard bands and freed blocks are
  // poisoned, so touching them is a sanitizer report instead of an entry in
  // Errors().
  static bool PoolPoisoned();

  // ---- Protocol database ---------------------------------------------------
  // Installs Interface (may be null) for Guid on Handle, or on a new handle
  // when Handle is null. Returns the handle.
  EFI_HANDLE InstallProtocol(const EFI_GUID &Guid, void *Interface, EFI_HANDLE Handle = nullptr);
  void UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid);
  // Makes the next InstallMultipleProtocolInterfaces call fail with Status,
  // installing nothing (one-shot).
  void FailNextInstallMultiple(EFI_STATUS Status);
  // The interface a LocateProtocol call would return, or null.
  void *FindProtocol(const EFI_GUID &Guid) const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Guid) const;
  // Interfaces on Handle, by GUID.
  std::vector<std::pair<EFI_GUID, void *>> ProtocolsOn(EFI_HANDLE Handle) const;
  // Number of LocateProtocol calls made for Guid so far.
  uint64_t LocateCount(const EFI_GUID &Guid) const;

  // ---- Variables -----------------------------------------------------------
  void PutVariable(const std::u16string &Name, const EFI_GUID &Guid, const std::vector<uint8_t> &Data,
                   uint32_t Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE);
  void PutVariableText(const std::u16string &Name, const EFI_GUID &Guid, const std::string &Ascii);  // no terminator added
  std::optional<std::vector<uint8_t>> Variable(const std::u16string &Name, const EFI_GUID &Guid) const;
  void DeleteVariable(const std::u16string &Name, const EFI_GUID &Guid);
  uint64_t SetVariableCount() const;               // SetVariable calls by drivers
  // Makes GetVariable for Name fail with Status on its real (second) call,
  // the size query still answering as usual; holds until EFI_SUCCESS clears it.
  void FailVariableRead(const std::u16string &Name, EFI_STATUS Status);
  void SetPlatformLang(const std::string &Code);   // "PlatformLang" under EFI_GLOBAL_VARIABLE, with terminator

  // ---- HII -----------------------------------------------------------------
  // The HII Database and HII String protocols are installed at construction;
  // RemoveHii() takes both away (for start-up failure tests).
  void RemoveHii();
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase();
  EFI_HII_STRING_PROTOCOL *HiiString();
  // Registers a package list directly (a neighbour in the database).
  EFI_HII_HANDLE AddPackageList(const std::vector<uint8_t> &PackageList);
  // Every registered package list, as the bytes NewPackageList was given.
  std::vector<std::pair<EFI_HII_HANDLE, std::vector<uint8_t>>> PackageLists() const;

  // ---- Console and miscellaneous ------------------------------------------
  EFI_HANDLE ConsoleOutHandle() const;             // the handle GOP may be installed on
  uint64_t StalledMicroseconds() const;            // sum of Stall calls

  // ---- Further inspection and scripting ------------------------------------
  // The live instance, or null when there is none (never aborts).
  static HostFirmware *Live();
  // 1, 2, 3... per constructed instance: lets doubles tell a later instance
  // at the same address from the one they were installed in.
  uint64_t InstanceId() const;

  // Misuse that real firmware would punish with a crash or corruption: FreePool
  // of an unknown pointer or a freed block, FreePool(null), a write past the
  // end of a block, a write into a freed block, a call through a table with a
  // wrong This. Fixtures assert this empty in TearDown.
  std::vector<std::string> Errors() const;
  void ClearErrors();
  // Lets a double (or a test helper) report misuse into the same list.
  void AddError(const std::string &Text);
  // Names of services called that the simulation does not implement (they
  // answered EFI_UNSUPPORTED), in call order.
  std::vector<std::string> UnsupportedCalls() const;

  // Serial of the block (live or freed) that starts at Address, or 0.
  uint64_t SerialOf(const void *Address) const;
  // The bytes of a block as they are now (for a freed block: as they were at
  // FreePool). Empty when no block starts at Address.
  std::vector<uint8_t> BlockBytes(const void *Address) const;
  uint64_t FreeCount() const;                      // successful FreePool calls

  // Lets GetVariable for Name fail with Status already on the size query
  // (the first call, with a too small buffer). EFI_SUCCESS clears it.
  void FailVariableSizeQuery(const std::u16string &Name, EFI_STATUS Status);
  // Makes the size query for Name answer Status, EFI_SUCCESS included (a
  // firmware out of contract), without touching the caller's size.
  void AnswerVariableSizeQuery(const std::u16string &Name, EFI_STATUS Status);
  // Makes SetVariable for Name fail with Status. EFI_SUCCESS clears it.
  void FailVariableWrite(const std::u16string &Name, EFI_STATUS Status);
  // One SetVariable call by a driver, as received.
  struct SetVariableCall {
    std::u16string Name;
    EFI_GUID Guid;
    uint32_t Attributes;
    std::vector<uint8_t> Data;
    EFI_STATUS Status;
  };
  std::vector<SetVariableCall> SetVariableCalls() const;

  // ---- Images --------------------------------------------------------------
  // Creates a handle with a Loaded Image protocol as LoadImage would: parent,
  // device handle and file path as given, system table set. The protocol
  // stays owned by the firmware.
  EFI_HANDLE CreateImageHandle(EFI_HANDLE Parent, EFI_HANDLE DeviceHandle, EFI_DEVICE_PATH_PROTOCOL *FilePath);
  // The Loaded Image protocol of an image handle made by the firmware, or null.
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage(EFI_HANDLE ImageHandle) const;

  // Boot Services LoadImage / StartImage as a driver calls them. Without a
  // handler LoadImage answers EFI_NOT_FOUND and StartImage EFI_INVALID_PARAMETER.
  using LoadImageHandler = std::function<EFI_STATUS(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                    VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle)>;
  using StartImageHandler = std::function<EFI_STATUS(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData)>;
  using UnloadImageHandler = std::function<EFI_STATUS(EFI_HANDLE ImageHandle)>;
  void OnLoadImage(LoadImageHandler Handler);
  void OnStartImage(StartImageHandler Handler);
  void OnUnloadImage(UnloadImageHandler Handler);  // default EFI_UNSUPPORTED
  // Every LoadImage call, with the device path copied as received (up to and
  // including its end node).
  struct LoadImageCall {
    BOOLEAN BootPolicy;
    EFI_HANDLE Parent;
    std::vector<uint8_t> DevicePath;
    bool DevicePathNull;
    std::vector<uint8_t> Source;
    EFI_STATUS Status;
  };
  std::vector<LoadImageCall> LoadImageCalls() const;
  // Every StartImage call: the image and what its Loaded Image protocol held
  // at that moment (the load options are copied).
  struct StartImageCall {
    EFI_HANDLE Image;
    std::vector<uint8_t> LoadOptions;
    uint32_t LoadOptionsSize;
    bool LoadOptionsNull;
    EFI_STATUS Status;
  };
  std::vector<StartImageCall> StartImageCalls() const;

  // ---- Console ---------------------------------------------------------------
  EFI_HANDLE ConsoleInHandle() const;
  std::u16string ConsoleText() const;              // everything ConOut printed since the last ClearScreen
  uint64_t ClearScreenCount() const;
  // Keys the ConIn ReadKeyStroke hands out, in order; EFI_NOT_READY when empty.
  void PushKey(EFI_INPUT_KEY Key);

  // ---- HII (further) -------------------------------------------------------
  // The bytes of a registered list, or nullopt for an unknown/removed handle.
  std::optional<std::vector<uint8_t>> PackageListBytes(EFI_HII_HANDLE Handle) const;
  // Makes the next NewPackageList call fail with Status (one-shot).
  void FailNextNewPackageList(EFI_STATUS Status);

  // ---- Miscellaneous -------------------------------------------------------
  // Runtime ResetSystem calls (the simulation returns from them).
  uint64_t ResetSystemCount() const;

 private:
  struct State;
  std::unique_ptr<State> S_;
  friend struct Services;
};

// Pool leak and secret checks in one place: records the pool mark at
// construction; Leaks() lists the blocks allocated since then that are live.
class PoolWatch {
 public:
  explicit PoolWatch(const HostFirmware &Firmware) : F_(Firmware), Mark_(Firmware.PoolMark()) {}
  std::vector<PoolBlock> Leaks() const { return F_.LiveBlocksSince(Mark_); }

 private:
  const HostFirmware &F_;
  uint64_t Mark_;
};

std::string GuidText(const EFI_GUID &Guid);
std::u16string U16(const std::string &Ascii);
std::string Narrow(const std::u16string &Text);

}  // namespace host
