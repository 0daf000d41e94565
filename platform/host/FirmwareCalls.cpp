// The firmware's own operations on the ledger of outside calls: the Boot and
// Runtime Services, the HII database and string operations and the console
// input a driver may call. Pool allocation stays off it (the allocation
// sweeps fail it by number), and so does FreePool, whose failure a driver
// cannot answer.
#include "platform/host/OutsideCalls.h"
#include "platform/host/State.h"

namespace host {

void InterposeFirmwareCalls(FirmwareState &S) {
  EFI_BOOT_SERVICES &B = S.Boot;
  Interpose<&EFI_BOOT_SERVICES::HandleProtocol>(B, "BootServices.HandleProtocol");
  Interpose<&EFI_BOOT_SERVICES::LocateProtocol>(B, "BootServices.LocateProtocol");
  Interpose<&EFI_BOOT_SERVICES::LocateHandleBuffer>(B, "BootServices.LocateHandleBuffer");
  Interpose<&EFI_BOOT_SERVICES::LocateHandle>(B, "BootServices.LocateHandle");
  Interpose<&EFI_BOOT_SERVICES::OpenProtocol>(B, "BootServices.OpenProtocol");
  Interpose<&EFI_BOOT_SERVICES::CloseProtocol>(B, "BootServices.CloseProtocol");
  Interpose<&EFI_BOOT_SERVICES::InstallProtocolInterface>(B, "BootServices.InstallProtocolInterface");
  Interpose<&EFI_BOOT_SERVICES::UninstallProtocolInterface>(B, "BootServices.UninstallProtocolInterface");
  Interpose<&EFI_BOOT_SERVICES::LoadImage>(B, "BootServices.LoadImage");
  Interpose<&EFI_BOOT_SERVICES::StartImage>(B, "BootServices.StartImage");
  Interpose<&EFI_BOOT_SERVICES::UnloadImage>(B, "BootServices.UnloadImage");
  Interpose<&EFI_BOOT_SERVICES::Stall>(B, "BootServices.Stall");
  // InstallMultipleProtocolInterfaces takes a variable argument list: it
  // asks the ledger itself (Protocols.cpp).

  EFI_RUNTIME_SERVICES &R = S.Runtime;
  Interpose<&EFI_RUNTIME_SERVICES::GetVariable>(R, "RuntimeServices.GetVariable");
  Interpose<&EFI_RUNTIME_SERVICES::SetVariable>(R, "RuntimeServices.SetVariable");
  Interpose<&EFI_RUNTIME_SERVICES::GetNextVariableName>(R, "RuntimeServices.GetNextVariableName");

  EFI_HII_DATABASE_PROTOCOL &D = S.HiiDatabase;
  Interpose<&EFI_HII_DATABASE_PROTOCOL::NewPackageList>(D, "HiiDatabase.NewPackageList");
  Interpose<&EFI_HII_DATABASE_PROTOCOL::RemovePackageList>(D, "HiiDatabase.RemovePackageList");
  Interpose<&EFI_HII_DATABASE_PROTOCOL::ListPackageLists>(D, "HiiDatabase.ListPackageLists");
  Interpose<&EFI_HII_DATABASE_PROTOCOL::ExportPackageLists>(D, "HiiDatabase.ExportPackageLists");
  Interpose<&EFI_HII_DATABASE_PROTOCOL::GetPackageListHandle>(D, "HiiDatabase.GetPackageListHandle");
  EFI_HII_STRING_PROTOCOL &T = S.HiiString;
  Interpose<&EFI_HII_STRING_PROTOCOL::GetString>(T, "HiiString.GetString");
  Interpose<&EFI_HII_STRING_PROTOCOL::GetLanguages>(T, "HiiString.GetLanguages");

  Interpose<&EFI_SIMPLE_TEXT_INPUT_PROTOCOL::ReadKeyStroke>(S.ConIn, "ConIn.ReadKeyStroke");
  Interpose<&EFI_SIMPLE_TEXT_INPUT_PROTOCOL::Reset>(S.ConIn, "ConIn.Reset");
}

}  // namespace host
