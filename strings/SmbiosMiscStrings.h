// SmbiosMiscDxe's localized texts: the string package array that the driver
// registers under its caller-id GUID, and the names of its two string ids.
// Both are generated at build time from SmbiosMiscDxe.strings.
#pragma once

#include "uefi/UefiBase.h"
#include "strings/SmbiosMiscStringIds.h"

// A 32-bit total length counting itself (equal to SmbiosMiscStringsSize),
// then 14 HII string packages back to back, en-US first, each holding the
// language's name (id 1) and the vendor name (id 2). Read-only; handed to
// RegisterPackageList as one package blob.
extern "C" alignas(4) const UINT8 SmbiosMiscStrings[];
extern "C" const UINT32 SmbiosMiscStringsSize;
