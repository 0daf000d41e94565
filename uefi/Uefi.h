// Everything of our UEFI definitions in one include.
#pragma once

#include "UefiBase.h"
#include "UefiSystemTable.h"
#include "protocols/DevicePath.h"
#include "protocols/GraphicsOutput.h"
#include "protocols/HiiDatabase.h"
#include "protocols/HiiString.h"
#include "protocols/LoadedImage.h"
#include "protocols/Pcd.h"
#include "protocols/Smbios.h"
