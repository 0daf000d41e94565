// FactoryConfig: a UTF-16 text of any length (the data up to its first 0
// character or its end), the first OEM string of SmbiosMiscDxe as
// "FBYTE#<text>;". Missing, it counts as the empty text.
#pragma once

#include "contracts/VendorGuids.h"

inline constexpr VariableId kFactoryConfigVariable = {u"FactoryConfig", &FactoryVariableGuid};
inline constexpr CHAR16 kFactoryConfigTag[] = u"FBYTE#";
