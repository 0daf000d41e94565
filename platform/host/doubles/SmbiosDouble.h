// The PI SMBIOS protocol over a real table. Add copies the record with its
// string set and assigns a unique handle for SMBIOS_HANDLE_PI_RESERVED
// requests; GetNext walks the table in add order with an optional type
// filter; Remove and UpdateString work on the stored copies. The table is
// open for inspection, and records of other producers can be put in
// directly.
//
// Answers follow the PI SMBIOS protocol: a requested handle already in use is
// refused with EFI_ALREADY_STARTED; handle 0 and the reserved handles from
// 0xFF00 up (0xFFFE aside, which asks for assignment) are refused with
// EFI_INVALID_PARAMETER; a malformed record (Length below 4, no string-set
// end within 64 KiB) is refused with EFI_INVALID_PARAMETER.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/HostFirmware.h"
#include "platform/host/doubles/DoubleSupport.h"

namespace host {

class SmbiosDouble {
 public:
  // One stored record: the formatted area followed by its string set (two
  // zero bytes when it has no strings). The header's Handle holds the handle
  // assigned.
  struct Record {
    EFI_SMBIOS_HANDLE Handle = 0;
    EFI_HANDLE Producer = nullptr;
    std::vector<uint8_t> Bytes;

    uint8_t Type() const { return Bytes[0]; }
    uint8_t Length() const { return Bytes[1]; }
    std::vector<uint8_t> Formatted() const { return {Bytes.begin(), Bytes.begin() + Length()}; }
    std::vector<std::string> Strings() const;
    // String number N (1-based) as the record refers to it; "" for 0 or a
    // number beyond the set.
    std::string String(size_t Number) const;
  };
  // One Add call as received.
  struct AddCall {
    EFI_HANDLE Producer;
    EFI_SMBIOS_HANDLE Requested;
    EFI_SMBIOS_HANDLE Assigned;      // what *SmbiosHandle held on return
    std::vector<uint8_t> Bytes;      // the record with its string set (empty if unreadable)
    EFI_STATUS Status;
  };

  explicit SmbiosDouble(uint8_t MajorVersion = 3, uint8_t MinorVersion = 0);
  ~SmbiosDouble();
  SmbiosDouble(const SmbiosDouble &) = delete;
  SmbiosDouble &operator=(const SmbiosDouble &) = delete;

  EFI_SMBIOS_PROTOCOL *Protocol() { return &Table_.Protocol; }
  // Installs the protocol on a new handle and returns it.
  EFI_HANDLE Install(HostFirmware &Firmware);

  // The table now, in add order.
  std::vector<Record> Records() const;
  std::vector<Record> RecordsOfType(uint8_t Type) const;
  // The stored record of Handle, or null. The pointer is what GetNext hands out.
  const Record *Find(EFI_SMBIOS_HANDLE Handle) const;
  std::vector<AddCall> AddCalls() const { return Adds_; }
  uint64_t GetNextCount() const { return GetNexts_; }

  // Puts a record (formatted area and string set) into the table as another
  // producer would, bypassing Add's scripting. Returns the handle (assigned
  // when Handle is SMBIOS_HANDLE_PI_RESERVED).
  EFI_SMBIOS_HANDLE Put(const std::vector<uint8_t> &Bytes, EFI_HANDLE Producer = nullptr,
                        EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED);
  // Builds record bytes: header (Type, 4 + size of Body, Handle 0), Body,
  // then the strings (each 0-terminated) and the final zero.
  static std::vector<uint8_t> Build(uint8_t Type, const std::vector<uint8_t> &Body, const std::vector<std::string> &Strings = {});

  // Add of a record for which Rule answers an error status fails with it and
  // stores nothing; an empty rule clears it.
  void FailAddWhere(std::function<EFI_STATUS(const EFI_SMBIOS_TABLE_HEADER &Record)> Rule) { AddRule_ = std::move(Rule); }
  // Every GetNext answers Status; EFI_SUCCESS clears it.
  void FailGetNext(EFI_STATUS Status) { GetNextFailure_ = Status; }

 private:
  struct Table {
    EFI_SMBIOS_PROTOCOL Protocol;
    SmbiosDouble *Owner;
  };
  static SmbiosDouble *OwnerOf(const EFI_SMBIOS_PROTOCOL *This, const char *Operation);
  static EFI_STATUS EFIAPI Add(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle, EFI_SMBIOS_HANDLE *SmbiosHandle,
                               EFI_SMBIOS_TABLE_HEADER *Record);
  static EFI_STATUS EFIAPI UpdateString(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, UINTN *StringNumber,
                                        CHAR8 *String);
  static EFI_STATUS EFIAPI Remove(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle);
  static EFI_STATUS EFIAPI GetNext(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TYPE *Type,
                                   EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle);
  EFI_STATUS Store(const uint8_t *Bytes, size_t Size, EFI_HANDLE Producer, EFI_SMBIOS_HANDLE *Handle);
  EFI_SMBIOS_HANDLE UnusedHandle() const;
  size_t IndexOf(EFI_SMBIOS_HANDLE Handle) const;  // Entries_.size() when absent

  Table Table_{};
  // Each record in its own allocation: the addresses GetNext hands out stay
  // valid while the record is in the table.
  std::vector<std::unique_ptr<Record>> Entries_;
  std::vector<AddCall> Adds_;
  std::function<EFI_STATUS(const EFI_SMBIOS_TABLE_HEADER &)> AddRule_;
  EFI_STATUS GetNextFailure_ = EFI_SUCCESS;
  uint64_t GetNexts_ = 0;
  Installation Installed_;
};

}  // namespace host
