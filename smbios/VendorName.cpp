#include "smbios/VendorName.h"

#include "smbios/TextConversion.h"
#include "strings/SmbiosMiscStringIds.h"
#include "support/HiiStrings.h"
#include "support/Pool.h"
#include "support/Utf16.h"

CHAR16 *LookupVendorName() { return GetDriverString(SMBIOS_STR_VENDOR_NAME); }

CHAR8 *VendorNameToAscii(const CHAR16 *Name) {
  const UINTN Chars = Utf16LengthBounded(Name, kMaxStringChars);
  PoolPtr<CHAR8> Ascii(static_cast<CHAR8 *>(PoolAllocateZeroed(Chars + 1)));
  if (!Ascii) return nullptr;
  if (EFI_ERROR(Utf16ToAsciiChecked(Name, Ascii.Get(), Chars + 1))) return nullptr;
  return Ascii.Release();
}

CHAR8 *NewDefaultString() { return static_cast<CHAR8 *>(PoolAllocateCopy(sizeof(" "), " ")); }

CHAR8 *NewVendorString(const CHAR16 *Name) {
  // Without a name the slot stays absent: the record's string set ends
  // there, and the builder clears the numbers of the strings it lacks.
  if (Name == nullptr) return nullptr;
  CHAR8 *Ascii = VendorNameToAscii(Name);
  // A blank name, or one whose first character has no low byte, would be an
  // empty string in the middle of the set: the default takes its place.
  if (Ascii != nullptr && Ascii[0] == 0) {
    PoolFreeAndClear(&Ascii);
    return NewDefaultString();
  }
  return Ascii;
}
