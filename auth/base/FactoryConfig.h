// The maker's factory-configuration state.
#pragma once

#include "uefi/Uefi.h"

// TRUE when both the flag byte of the FactoryConfigFlags variable is set and
// the platform's PCD token 298 answers TRUE. The PCD is read only when the
// flag is set. Anything missing (the variable, a flag byte within it, the
// platform PCD interface) answers FALSE: the ordinary prompt with its layout
// selector stays.
BOOLEAN IsFactoryConfigActive();
