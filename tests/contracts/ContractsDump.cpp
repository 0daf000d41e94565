// Prints the data contracts (contracts/*.h) as JSON, as the compiler sees
// them: PCD tokens, maker variables with their vendors and layouts, the
// identity block. The Python side's copy (tools/contracts.py) is compared
// with this output by test_python_contracts.py.
#include <cstdio>
#include <string>
#include <vector>

#include "contracts/AudioAlertVariable.h"
#include "contracts/BuildIdVariable.h"
#include "contracts/FactoryConfigFlagsVariable.h"
#include "contracts/FactoryConfigVariable.h"
#include "contracts/IdentityBlock.h"
#include "contracts/MudVariable.h"
#include "contracts/PcdTokens.h"
#include "contracts/PlatformLangVariable.h"
#include "contracts/TagsVariable.h"
#include "contracts/VendorGuids.h"

namespace {

std::string GuidText(const EFI_GUID &G) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", G.Data1, G.Data2, G.Data3,
                G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  return Text;
}

std::string Quoted(const std::string &Text) { return "\"" + Text + "\""; }

std::string Name(const CHAR16 *Name) {
  std::string Ascii;
  for (; *Name != 0; ++Name) Ascii += static_cast<char>(*Name);
  return Ascii;
}

struct Field {
  const char *Name;
  size_t Offset;
  size_t Size;
};

std::string Layout(size_t Size, const std::vector<Field> &Fields) {
  std::string Out = "{\"size\": " + std::to_string(Size) + ", \"fields\": {";
  for (size_t I = 0; I < Fields.size(); ++I) {
    if (I != 0) Out += ", ";
    Out += Quoted(Fields[I].Name) + ": [" + std::to_string(Fields[I].Offset) + ", " + std::to_string(Fields[I].Size) + "]";
  }
  return Out + "}}";
}

#define FIELD(Type, Member) Field{#Member, OFFSET_OF(Type, Member), sizeof(Type::Member)}

const char *KindName(PcdTokenKind Kind) {
  switch (Kind) {
    case kPcdKindBool: return "bool";
    case kPcdKind16: return "uint16";
    case kPcdKind32: return "uint32";
    case kPcdKindPtr: return "pointer";
  }
  return "?";
}

std::string Variable(const VariableId &Id, const std::string &LayoutJson) {
  return "{\"name\": " + Quoted(Name(Id.Name)) + ", \"vendor\": " + Quoted(GuidText(*Id.Vendor)) +
         (LayoutJson.empty() ? "" : ", \"layout\": " + LayoutJson) + "}";
}

}  // namespace

int main() {
  std::string Out = "{\n";
  Out += "  \"vendors\": {\"factory\": " + Quoted(GuidText(FactoryVariableGuid)) +
         ", \"settings\": " + Quoted(GuidText(SettingsVariableGuid)) + "},\n";
  Out += "  \"maker_variable_attributes\": " + std::to_string(kMakerVariableAttributes) + ",\n";

  Out += "  \"pcd_tokens\": {";
  for (UINTN I = 0; I < kPcdTokenContractCount; ++I) {
    const PcdTokenContract &T = kPcdTokenContracts[I];
    if (I != 0) Out += ", ";
    Out += "\n    " + Quoted(T.Name) + ": {\"space\": " + (T.Space ? Quoted(GuidText(*T.Space)) : "null") +
           ", \"token\": " + std::to_string(T.Token) + ", \"kind\": " + Quoted(KindName(T.Kind)) + "}";
  }
  Out += "\n  },\n";
  Out += "  \"pcd_version_text_bytes\": " + std::to_string(kPcdVersionTextBytes) + ",\n";

  Out += "  \"variables\": {\n";
  Out += "    \"mud\": " + Variable(kMudVariable, Layout(sizeof(MudRecord), {FIELD(MudRecord, SystemSerialNumber),
                                                                           FIELD(MudRecord, SkuNumber),
                                                                           FIELD(MudRecord, Family),
                                                                           FIELD(MudRecord, BaseboardSerialNumber),
                                                                           FIELD(MudRecord, ProductName),
                                                                           FIELD(MudRecord, SystemUuid)})) + ",\n";
  Out += "    \"tags\": " + Variable(kTagsVariable, Layout(sizeof(TagsRecord), {FIELD(TagsRecord, AssetTag),
                                                                             FIELD(TagsRecord, NotRead)})) + ",\n";
  Out += "    \"factory_config\": " + Variable(kFactoryConfigVariable, "") + ",\n";
  Out += "    \"build_id\": " + Variable(kBuildIdVariable, "") + ",\n";
  Out += "    \"audio_alert\": " + Variable(kAudioAlertVariable, Layout(sizeof(AudioAlertSetting), {FIELD(AudioAlertSetting, Enabled)})) + ",\n";
  Out += "    \"factory_config_flags\": " + Variable(kFactoryConfigFlagsVariable, Layout(sizeof(FactoryConfigFlags), {FIELD(FactoryConfigFlags, FactoryConfig)})) + ",\n";
  Out += "    \"platform_lang\": " + Variable(kPlatformLangVariable, "") + "\n";
  Out += "  },\n";
  Out += "  \"mud_uuid_unset\": " + std::to_string(kMudUuidUnset) + ",\n";
  Out += "  \"oem_tags\": {\"factory_config\": " + Quoted(Name(kFactoryConfigTag)) + ", \"build_id\": " + Quoted(Name(kBuildIdTag)) + "},\n";

  Out += "  \"identity_block\": {\"address\": " + std::to_string(kIdentityBlockAddress) +
         ", \"bytes_read\": " + std::to_string(kIdentityBlockBytesRead) + ", \"fields\": {";
  const std::vector<Field> Identity = {FIELD(IdentityFields, VersionPrefix), FIELD(IdentityFields, ReleaseYear),
                                       FIELD(IdentityFields, ReleaseMonth), FIELD(IdentityFields, ReleaseDay),
                                       {"Version0", OFFSET_OF(IdentityFields, Versions.Version0), 2},
                                       {"Version1", OFFSET_OF(IdentityFields, Versions.Version1), 2},
                                       {"Version2", OFFSET_OF(IdentityFields, Versions.Version2), 2},
                                       {"Version3", OFFSET_OF(IdentityFields, Versions.Version3), 2}};
  for (size_t I = 0; I < Identity.size(); ++I) {
    if (I != 0) Out += ", ";
    // Offsets from the block's start, as the firmware image places them.
    Out += Quoted(Identity[I].Name) + ": [" + std::to_string(kIdentityFieldsOffset + Identity[I].Offset) + ", " +
           std::to_string(Identity[I].Size) + "]";
  }
  Out += "}}\n}\n";
  std::fputs(Out.c_str(), stdout);
  return 0;
}
