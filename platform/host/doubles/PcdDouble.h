// The platform's PCD database behind both PCD protocols: the PI
// EFI_PCD_PROTOCOL (token space GUID + token number) and the platform
// PCD_PROTOCOL (its own token numbers, and the Ex operations by GUID). Both
// front one token store, as on a real platform. Neither protocol's operations
// receive an interface pointer, so one instance is live at a time.
//
// Tokens exist only when the test defines them, each with its type (its size
// for the integer and Boolean types, a maximum size for pointer tokens), as
// the platform's PCD declarations do. A Set of an undefined token answers
// EFI_NOT_FOUND, a Set of the wrong width EFI_INVALID_PARAMETER, a SetPtr over
// the maximum size EFI_INVALID_PARAMETER with the maximum in *SizeOfBuffer.
// A Get of an undefined token answers 0 (and is recorded as not found); a Get
// of the wrong width is reported as a firmware error, as the platform would
// assert. Callback registration and token enumeration are not simulated.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/doubles/DoubleSupport.h"

namespace host {

class PcdDouble : public SingleLive<PcdDouble> {
 public:
  enum class Kind { Bool, U8, U16, U32, U64, Ptr };
  // Which interface a call came through.
  enum class Via { Pi, Platform };
  struct Call {
    Via Through;
    std::string Operation;            // "GetBool", "Set16Ex", ...
    std::optional<EFI_GUID> Space;    // none: the platform's own token numbers
    UINTN Token;
    std::vector<uint8_t> Value;       // Sets: the value offered (little-endian / buffer)
    bool Found;                       // the token was defined
    EFI_STATUS Status;                // Sets: the answer
  };

  PcdDouble();
  ~PcdDouble();

  EFI_PCD_PROTOCOL *Pi() { return &Pi_; }
  PCD_PROTOCOL *Platform() { return &Platform_; }
  EFI_HANDLE InstallPi(HostFirmware &Firmware, EFI_HANDLE Handle = nullptr);
  EFI_HANDLE InstallPlatform(HostFirmware &Firmware, EFI_HANDLE Handle = nullptr);

  // Token definitions. Space null: the platform's own token numbers (the
  // plain PCD_PROTOCOL operations).
  void DefineBool(const EFI_GUID *Space, UINTN Token, bool Value);
  void Define8(const EFI_GUID *Space, UINTN Token, uint8_t Value);
  void Define16(const EFI_GUID *Space, UINTN Token, uint16_t Value);
  void Define32(const EFI_GUID *Space, UINTN Token, uint32_t Value);
  void Define64(const EFI_GUID *Space, UINTN Token, uint64_t Value);
  void DefinePtr(const EFI_GUID *Space, UINTN Token, const std::vector<uint8_t> &Value, size_t MaxSize);
  // Makes every Set of the token answer Status without storing (EFI_SUCCESS
  // clears it).
  void FailSet(const EFI_GUID *Space, UINTN Token, EFI_STATUS Status);

  // The token's value now: its bytes (integers little-endian), or nullopt
  // when undefined.
  std::optional<std::vector<uint8_t>> Value(const EFI_GUID *Space, UINTN Token) const;
  // An integer or Boolean token's value, or nullopt.
  std::optional<uint64_t> Integer(const EFI_GUID *Space, UINTN Token) const;
  std::vector<Call> Gets() const { return Gets_; }
  std::vector<Call> Sets() const { return Sets_; }
  // Get calls (of any width) made for the token.
  size_t GetCount(const EFI_GUID *Space, UINTN Token) const;
  std::vector<Call> SetsOf(const EFI_GUID *Space, UINTN Token) const;

  // ---- behind the static tables ----
  uint64_t GetInteger(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token, Kind Width);
  VOID *GetPointer(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token);
  UINTN GetSize(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token);
  EFI_STATUS SetInteger(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token, Kind Width, uint64_t Value);
  EFI_STATUS SetPointer(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token, UINTN *Size, const VOID *Buffer);

 private:
  struct Entry {
    Kind Type;
    size_t Size;                       // current size
    size_t MaxSize;                    // pointer tokens: capacity
    std::vector<uint8_t> Bytes;        // MaxSize bytes (stable for GetPtr)
    EFI_STATUS SetFailure = EFI_SUCCESS;
  };
  using Key = std::pair<std::string, UINTN>;
  static Key KeyOf(const EFI_GUID *Space, UINTN Token);
  void Define(const EFI_GUID *Space, UINTN Token, Kind Type, const void *Value, size_t Size, size_t MaxSize);
  Entry *Find(const EFI_GUID *Space, UINTN Number);
  Call Record(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token) const;

  EFI_PCD_PROTOCOL Pi_{};
  PCD_PROTOCOL Platform_{};
  std::map<Key, Entry> Tokens_;
  std::vector<Call> Gets_;
  std::vector<Call> Sets_;
  Installation PiInstalled_;
  Installation PlatformInstalled_;
};

}  // namespace host
