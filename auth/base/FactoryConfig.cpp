#include "auth/base/FactoryConfig.h"

#include "contracts/FactoryConfigFlagsVariable.h"
#include "contracts/PcdTokens.h"
#include "support/PcdAccess.h"
#include "support/Pool.h"
#include "support/Variables.h"

BOOLEAN IsFactoryConfigActive() {
  PoolPtr<UINT8> Flags;
  UINTN Size = 0;
  UINT8 Flag = 0;
  // A variable too short to hold the flag byte leaves the flag clear.
  if (!EFI_ERROR(ReadVariableCopy(kFactoryConfigFlagsVariable.Name, kFactoryConfigFlagsVariable.Vendor, Flags.Slot(), &Size)) &&
      Size >= kFactoryConfigFlagsMinBytes)
    Flag = Flags[kFactoryConfigFlagOffset];
  Flags.Reset();
  if (Flag == 0) return FALSE;

  // Without the platform PCD interface the factory state cannot be confirmed;
  // FALSE keeps the normal prompt.
  PCD_PROTOCOL *Pcd = GetPlatformPcdInterface();
  if (Pcd == nullptr) return FALSE;
  return Pcd->GetBool(kPcdFactoryConfigActive) ? TRUE : FALSE;
}
