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
  if (Name != nullptr) return VendorNameToAscii(Name);
  // Without a package list there is no name. Leaving string 1 absent would
  // end the record's string set before its first string while the template
  // still numbers strings 1..n: the record would name strings it does not
  // carry. A blank keeps the set whole.
  return NewDefaultString();
}
