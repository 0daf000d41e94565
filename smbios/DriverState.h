// Driver-wide state of SmbiosMiscDxe. Everything here is reset at each
// image entry.
#pragma once

#include "contracts/MakerServices.h"
#include "contracts/MudVariable.h"
#include "uefi/Uefi.h"

// The machine's identity as written at the factory (the Brell_MUD
// contents), from the start of the entry work until every record
// has been added and released; null when the variable could not be read.
// The system record's preparation may rewrite its UUID.
extern MudRecord *gFactoryIdentity;

// The vendor name in UTF-16, looked up once before the records are prepared
// and freed after the last one is released; null when the driver's package
// list cannot be found. Every record that names the vendor takes it from here:
// each lookup exports every package list of the HII database.
extern CHAR16 *gVendorName;

// Located at start-up; null when the platform has none.
extern PlatformUtilityService *gPlatformUtility;
