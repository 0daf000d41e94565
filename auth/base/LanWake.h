// Whether this boot was started by a LAN wake-up.
#pragma once

#include "uefi/Uefi.h"

// TRUE when the SMBIOS System Information (type 1) record gives the Wake-up
// Type 05h (LAN Remote). The record is looked up once (through the SMBIOS
// protocol located at start-up) and its address kept; the byte itself is read
// from the table at every call. No SMBIOS protocol or no type 1 record:
// FALSE, and the lookup is tried again next time. A record too short to carry
// the Wake-up Type (Length below 25): FALSE; that record stays the one kept.
BOOLEAN IsLanRemoteWake();
