// BuildId: a UTF-16 text of any length (the data up to its first 0 character
// or its end), the second OEM string of SmbiosMiscDxe as "BUILDID#<text>;".
// Missing, it counts as the empty text.
#pragma once

#include "contracts/VendorGuids.h"

inline constexpr VariableId kBuildIdVariable = {u"BuildId", &FactoryVariableGuid};
inline constexpr CHAR16 kBuildIdTag[] = u"BUILDID#";
