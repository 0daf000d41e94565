#include "auth/base/FactoryConfig.h"

#include "support/PcdAccess.h"
#include "support/Pool.h"
#include "support/Variables.h"
#include "support/VendorGuids.h"

static constexpr UINTN kFactoryFlagOffset = 19;
static constexpr UINTN kFactoryConfigToken = 298;

BOOLEAN IsFactoryConfigActive() {
  PoolPtr<UINT8> Flags;
  UINTN Size = 0;
  UINT8 Flag = 0;
  // A variable too short to hold the flag byte leaves the flag clear.
  if (!EFI_ERROR(ReadVariableCopy(u"FactoryConfigFlags", &FactoryVariableGuid, Flags.Slot(), &Size)) && Size > kFactoryFlagOffset)
    Flag = Flags[kFactoryFlagOffset];
  Flags.Reset();
  if (Flag == 0) return FALSE;

  // Without the platform PCD interface the factory state cannot be confirmed;
  // FALSE keeps the normal prompt.
  PCD_PROTOCOL *Pcd = GetPlatformPcdInterface();
  if (Pcd == nullptr) return FALSE;
  return Pcd->GetBool(kFactoryConfigToken) ? TRUE : FALSE;
}
