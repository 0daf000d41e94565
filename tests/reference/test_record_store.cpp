// The store's rules without firmware: records, the search patterns, salted
// hashing, logon tracking, the password policy and the persisted image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/qemu/reference/RecordStore.h"

namespace {

uint8_t gNextSaltByte;
EFI_STATUS CountingEntropy(VOID *Buffer, UINTN Size) {
  auto *Bytes = static_cast<uint8_t *>(Buffer);
  for (UINTN I = 0; I < Size; ++I) Bytes[I] = gNextSaltByte++;
  return EFI_SUCCESS;
}
EFI_STATUS FailingEntropy(VOID *, UINTN) { return EFI_DEVICE_ERROR; }

std::u16string Name(const PasswordRecord &R) { return R.Name; }

class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    StoreReset(S.get());
    Admin = Add(u"AdminPW", u"", kAccountClassBios, kAccessLevelAdministrator, u"admin1");
    PowerOn = Add(u"PowerOnPW", u"", kAccountClassBios, kAccessLevelUser, u"boot1");
    Pending = Add(u"PendingPowerOnPW", u"", kAccountClassBios, kAccessLevelUser, u"newboot");
    User = Add(u"op1", u"LAB", kAccountClassUser, kAccessLevelUser, u"op1pass", 7);
  }

  UINT64 Add(const char16_t *N, const char16_t *Q, UINT32 Class, UINT32 Level, const std::u16string &Password,
             UINT32 Index = 0, const UINT8 *Finger = nullptr) {
    UINT64 Handle = 0;
    EXPECT_EQ(StoreAddRecord(S.get(), N, Q, Class, Level, Index, Password.data(), Password.size(), Finger,
                             CountingEntropy, &Handle),
              EFI_SUCCESS);
    return Handle;
  }

  BOOLEAN Verify(UINT64 Handle, UINT32 Class, const std::u16string &Password, BOOLEAN AdminOnly = FALSE) {
    return StoreVerify(S.get(), Handle, Class, kCredentialPassword, Password.data(), Password.size() * 2, AdminOnly);
  }

  std::vector<PasswordRecord> Find(const char16_t *N, const char16_t *Q, EFI_STATUS *Status) {
    UINTN Size = 0, Count = 99;
    *Status = StoreFindRecords(S.get(), N, Q, &Size, nullptr, &Count);
    if (*Status != EFI_BUFFER_TOO_SMALL) return {};
    EXPECT_EQ(Size % sizeof(PasswordRecord), 0u);
    std::vector<PasswordRecord> Records(Size / sizeof(PasswordRecord));
    *Status = StoreFindRecords(S.get(), N, Q, &Size, Records.data(), &Count);
    Records.resize(Count);
    return Records;
  }

  std::unique_ptr<RecordStore> S = std::make_unique<RecordStore>();
  UINT64 Admin = 0, PowerOn = 0, Pending = 0, User = 0;
};

struct FindCase {
  const char16_t *Name;
  const char16_t *Qualifier;
  EFI_STATUS Status;
  std::vector<std::u16string> Names;
};

TEST_F(StoreTest, FindRecordsMatchesExactlyOrByWildcard) {
  const FindCase Cases[] = {
      {u"AdminPW", u"", EFI_SUCCESS, {u"AdminPW"}},
      // "*" matches any name: the pending record too (it is the driver's
      // business to keep it out of the power-on authentication).
      {u"*", u"", EFI_SUCCESS, {u"AdminPW", u"PowerOnPW", u"PendingPowerOnPW"}},
      {u"*", u"*", EFI_SUCCESS, {u"AdminPW", u"PowerOnPW", u"PendingPowerOnPW", u"op1"}},
      {u"*", u"LAB", EFI_SUCCESS, {u"op1"}},
      {u"PendingPowerOnPW", u"", EFI_SUCCESS, {u"PendingPowerOnPW"}},
      {u"adminpw", u"", EFI_NOT_FOUND, {}},
      {u"op1", u"", EFI_NOT_FOUND, {}},
  };
  for (const FindCase &Case : Cases) {
    EFI_STATUS Status;
    auto Records = Find(Case.Name, Case.Qualifier, &Status);
    EXPECT_EQ(Status, Case.Status) << std::string(Case.Name, Case.Name + 1);
    std::vector<std::u16string> Names;
    for (const auto &R : Records) Names.push_back(Name(R));
    EXPECT_EQ(Names, Case.Names);
  }
  EFI_STATUS Status;
  auto Users = Find(u"op1", u"LAB", &Status);
  ASSERT_EQ(Users.size(), 1u);
  EXPECT_EQ(Users[0].Handle, User);
  EXPECT_EQ(Users[0].UserIndex, 7u);
  EXPECT_EQ(Users[0].AccessLevel, kAccessLevelUser);
}

TEST_F(StoreTest, FindRecordsSizing) {
  UINTN Size = 0, Count = 5;
  EXPECT_EQ(StoreFindRecords(S.get(), u"nobody", u"", &Size, nullptr, &Count), EFI_NOT_FOUND);
  EXPECT_EQ(Count, 0u);
  // Two pending records do not fit the one record a caller offers.
  Add(u"PendingPowerOnPW", u"", kAccountClassBios, kAccessLevelUser, u"other1");
  PasswordRecord One{};
  Size = sizeof(One);
  EXPECT_EQ(StoreFindRecords(S.get(), u"PendingPowerOnPW", u"", &Size, &One, &Count), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(PasswordRecord));
  EXPECT_EQ(StoreFindRecords(S.get(), nullptr, u"", &Size, &One, &Count), EFI_INVALID_PARAMETER);
}

TEST_F(StoreTest, KeepsSaltedDigestsOnly) {
  UINT64 Twin = Add(u"op2", u"LAB", kAccountClassUser, kAccessLevelUser, u"op1pass");
  const StoredRecord *A = StoreFindHandle(S.get(), User);
  const StoredRecord *B = StoreFindHandle(S.get(), Twin);
  EXPECT_NE(std::memcmp(A->Salt, B->Salt, sizeof(A->Salt)), 0);
  EXPECT_NE(std::memcmp(A->Digest, B->Digest, sizeof(A->Digest)), 0) << "same password, different salt";
  EXPECT_EQ(A->Iterations, kStoreHashIterations);
  // Neither the UTF-16 nor the ASCII form of any password is in the image.
  const auto *Image = reinterpret_cast<const uint8_t *>(&S->Header);
  std::vector<uint8_t> Bytes(Image, Image + StoreImageSize(S.get()));
  for (const std::u16string &Password : std::initializer_list<std::u16string>{u"admin1", u"boot1", u"newboot", u"op1pass"}) {
    std::vector<uint8_t> Wide(reinterpret_cast<const uint8_t *>(Password.data()),
                              reinterpret_cast<const uint8_t *>(Password.data()) + Password.size() * 2);
    std::string Narrow(Password.begin(), Password.end());
    EXPECT_EQ(std::search(Bytes.begin(), Bytes.end(), Wide.begin(), Wide.end()), Bytes.end());
    EXPECT_EQ(std::search(Bytes.begin(), Bytes.end(), Narrow.begin(), Narrow.end()), Bytes.end());
  }
}

TEST_F(StoreTest, VerifyChecksPasswordClassAndLevel) {
  EXPECT_TRUE(Verify(Admin, kAccountClassBios, u"admin1"));
  EXPECT_TRUE(Verify(Admin, kAccountClassBios, u"admin1", TRUE));
  EXPECT_FALSE(Verify(Admin, kAccountClassBios, u"admin"));
  EXPECT_FALSE(Verify(Admin, kAccountClassBios, u"admin12"));
  EXPECT_FALSE(Verify(Admin, kAccountClassUser, u"admin1")) << "wrong account class";
  EXPECT_FALSE(Verify(PowerOn, kAccountClassBios, u"boot1", TRUE)) << "not an administrator";
  EXPECT_TRUE(Verify(User, kAccountClassUser, u"op1pass"));
  EXPECT_FALSE(Verify(9999, kAccountClassBios, u"admin1"));
  const std::u16string Text = u"admin1";
  EXPECT_FALSE(StoreVerify(S.get(), Admin, kAccountClassBios, kCredentialPassword, Text.data(), 11, FALSE))
      << "odd byte count";
}

TEST_F(StoreTest, LogonFollowsTheLastSuccessfulVerification) {
  UINTN Size = sizeof(PasswordRecord);
  PasswordRecord Logon{};
  EXPECT_EQ(StoreGetCurrentLogon(S.get(), &Size, &Logon), EFI_NOT_FOUND);
  EXPECT_FALSE(Verify(Admin, kAccountClassBios, u"wrong", TRUE));
  EXPECT_EQ(StoreGetCurrentLogon(S.get(), &Size, &Logon), EFI_NOT_FOUND) << "a failure logs nobody on";

  ASSERT_TRUE(Verify(User, kAccountClassUser, u"op1pass"));
  ASSERT_EQ(StoreGetCurrentLogon(S.get(), &Size, &Logon), EFI_SUCCESS);
  EXPECT_EQ(Logon.Handle, User);
  EXPECT_EQ(Logon.AccessLevel, kAccessLevelUser);

  ASSERT_TRUE(Verify(Admin, kAccountClassBios, u"admin1", TRUE));
  ASSERT_EQ(StoreGetCurrentLogon(S.get(), &Size, &Logon), EFI_SUCCESS);
  EXPECT_EQ(Logon.Handle, Admin);
  EXPECT_EQ(Logon.AccessLevel, kAccessLevelAdministrator);
  EXPECT_EQ(Name(Logon), u"AdminPW");

  UINTN Small = 10;
  EXPECT_EQ(StoreGetCurrentLogon(S.get(), &Small, &Logon), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small, sizeof(PasswordRecord));

  EXPECT_EQ(StoreEndCurrentLogon(S.get()), EFI_SUCCESS);
  EXPECT_EQ(StoreGetCurrentLogon(S.get(), &Size, &Logon), EFI_NOT_FOUND);
  EXPECT_EQ(StoreEndCurrentLogon(S.get()), EFI_NOT_STARTED);
}

struct ChangeCase {
  const char16_t *Current;
  const char16_t *New;
  EFI_STATUS Status;
};

TEST_F(StoreTest, ChangePasswordPolicy) {
  const ChangeCase Cases[] = {
      {u"wrong", u"abcd", EFI_ACCESS_DENIED},
      {u"boot1", u"abc", EFI_SECURITY_VIOLATION},                                 // too short
      {u"boot1", u"123456789012345678901234567890123", EFI_SECURITY_VIOLATION},  // 33 characters
      {u"boot1", u"12345678901234567890123456789012", EFI_SUCCESS},              // 32 are fine
  };
  for (const ChangeCase &Case : Cases) {
    EXPECT_EQ(StoreChangePassword(S.get(), PowerOn, kAccountClassBios, Case.Current, Case.New, CountingEntropy),
              Case.Status);
  }
  EXPECT_TRUE(Verify(PowerOn, kAccountClassBios, u"12345678901234567890123456789012"));
  EXPECT_FALSE(Verify(PowerOn, kAccountClassBios, u"boot1"));
  EXPECT_EQ(StoreChangePassword(S.get(), PowerOn, kAccountClassUser, u"x", u"abcd", CountingEntropy),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(StoreChangePassword(S.get(), 4242, kAccountClassBios, u"x", u"abcd", CountingEntropy), EFI_NOT_FOUND);
  EXPECT_EQ(StoreChangePassword(S.get(), Admin, kAccountClassBios, u"admin1", u"abcd", FailingEntropy),
            EFI_DEVICE_ERROR);
  EXPECT_TRUE(Verify(Admin, kAccountClassBios, u"admin1")) << "a failed change keeps the old password";
}

TEST_F(StoreTest, EmptyNewPasswordRemovesTheRecordAndItsLogon) {
  ASSERT_TRUE(Verify(PowerOn, kAccountClassBios, u"boot1"));
  EXPECT_EQ(StoreChangePassword(S.get(), PowerOn, kAccountClassBios, u"boot1", u"", CountingEntropy), EFI_SUCCESS);
  EFI_STATUS Status;
  EXPECT_TRUE(Find(u"PowerOnPW", u"", &Status).empty());
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  UINTN Size = sizeof(PasswordRecord);
  PasswordRecord Logon{};
  EXPECT_EQ(StoreGetCurrentLogon(S.get(), &Size, &Logon), EFI_NOT_FOUND);
  EXPECT_TRUE(Verify(User, kAccountClassUser, u"op1pass")) << "the records after it are intact";
}

TEST_F(StoreTest, RenamingThePendingRecordMakesItThePowerOnPassword) {
  EXPECT_EQ(StoreSetRecordName(S.get(), Pending, u"PowerOnPW"), EFI_SUCCESS);
  EFI_STATUS Status;
  auto Records = Find(u"PowerOnPW", u"", &Status);
  ASSERT_EQ(Records.size(), 1u) << "the old power-on record is replaced";
  EXPECT_EQ(Records[0].Handle, Pending);
  EXPECT_TRUE(Verify(Pending, kAccountClassBios, u"newboot"));
  EXPECT_TRUE(Find(u"PendingPowerOnPW", u"", &Status).empty());

  EXPECT_EQ(StoreSetRecordName(S.get(), User, u"123456789012345678901"), EFI_INVALID_PARAMETER) << "21 characters";
  EXPECT_EQ(StoreSetRecordName(S.get(), 4242, u"x"), EFI_NOT_FOUND);
  EXPECT_EQ(StoreDeleteRecord(S.get(), User), EFI_SUCCESS);
  EXPECT_EQ(StoreDeleteRecord(S.get(), User), EFI_NOT_FOUND);
}

TEST_F(StoreTest, CredentialKindsIdsAndFingerprints) {
  UINT8 Finger[kFingerprintTemplateBytes];
  SimulatedFingerprintTemplate("left-index", Finger);
  UINT64 Swiper = Add(u"op2", u"LAB", kAccountClassUser, kAccessLevelUser, u"op2pass", 2, Finger);

  UINT8 Id[16];
  UINTN Size = 16, Count = 1;
  ASSERT_EQ(StoreGetRecordId(S.get(), Swiper, &Size, Id, &Count), EFI_SUCCESS);
  UINTN Small = 8;
  EXPECT_EQ(StoreGetRecordId(S.get(), Swiper, &Small, Id, &Count), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small, 16u);

  UINTN KindsSize = 0;
  EXPECT_EQ(StoreListCredentialKinds(S.get(), Swiper, Id, &KindsSize, nullptr, &Count), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(KindsSize, 2 * sizeof(UINT32));
  UINT32 Kinds[2] = {9, 9};
  ASSERT_EQ(StoreListCredentialKinds(S.get(), Swiper, Id, &KindsSize, Kinds, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 2u);
  EXPECT_EQ(Kinds[0], kCredentialPassword);
  EXPECT_EQ(Kinds[1], kCredentialFingerprint);
  UINT8 OtherId[16];
  Size = 16;
  ASSERT_EQ(StoreGetRecordId(S.get(), User, &Size, OtherId, &Count), EFI_SUCCESS);
  EXPECT_NE(std::memcmp(Id, OtherId, 16), 0);
  KindsSize = sizeof(Kinds);
  EXPECT_EQ(StoreListCredentialKinds(S.get(), Swiper, OtherId, &KindsSize, Kinds, &Count), EFI_INVALID_PARAMETER);
  KindsSize = 0;
  EXPECT_EQ(StoreListCredentialKinds(S.get(), User, OtherId, &KindsSize, nullptr, &Count), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Count, 1u) << "password only";

  // Candidates: a stranger's finger, then the enrolled one.
  std::vector<UINT8> Candidates(2 * kFingerprintCandidateBytes, 0);
  SimulatedFingerprintTemplate("stranger", Candidates.data());
  std::memcpy(Candidates.data() + kFingerprintCandidateBytes, Finger, sizeof(Finger));
  UINT64 Found = 0;
  ASSERT_EQ(StoreIdentifyRecord(S.get(), kAccountClassUser, kCredentialFingerprint, Candidates.data(),
                                Candidates.size(), &Found),
            EFI_SUCCESS);
  EXPECT_EQ(Found, Swiper);
  EXPECT_EQ(StoreIdentifyRecord(S.get(), kAccountClassUser, kCredentialFingerprint, Candidates.data(),
                                kFingerprintCandidateBytes, &Found),
            EFI_NOT_FOUND);
  EXPECT_EQ(StoreIdentifyRecord(S.get(), kAccountClassBios, kCredentialFingerprint, Candidates.data(),
                                Candidates.size(), &Found),
            EFI_UNSUPPORTED);

  EXPECT_TRUE(StoreVerify(S.get(), Swiper, kAccountClassUser, kCredentialFingerprint, Finger, sizeof(Finger), FALSE));
  EXPECT_FALSE(StoreVerify(S.get(), Swiper, kAccountClassUser, kCredentialFingerprint, Candidates.data(), 32, FALSE));
  EXPECT_FALSE(StoreVerify(S.get(), User, kAccountClassUser, kCredentialFingerprint, Finger, sizeof(Finger), FALSE))
      << "no fingerprint enrolled";
}

TEST_F(StoreTest, ImageRoundTripAndDamage) {
  const auto *Image = reinterpret_cast<const uint8_t *>(&S->Header);
  std::vector<uint8_t> Bytes(Image, Image + StoreImageSize(S.get()));
  auto Loaded = std::make_unique<RecordStore>();
  ASSERT_EQ(StoreLoadImage(Loaded.get(), Bytes.data(), Bytes.size()), EFI_SUCCESS);
  EXPECT_EQ(Loaded->Header.Count, 4u);
  EXPECT_TRUE(StoreVerify(Loaded.get(), User, kAccountClassUser, kCredentialPassword, u"op1pass", 14, FALSE));
  UINT64 Next = 0;
  ASSERT_EQ(StoreAddRecord(Loaded.get(), u"op3", u"", kAccountClassUser, kAccessLevelUser, 0, u"pass", 4, nullptr,
                           CountingEntropy, &Next),
            EFI_SUCCESS);
  EXPECT_EQ(Next, User + 1) << "handles are not reused";

  std::vector<uint8_t> Short(Bytes.begin(), Bytes.end() - 1);
  EXPECT_EQ(StoreLoadImage(Loaded.get(), Short.data(), Short.size()), EFI_COMPROMISED_DATA);
  EXPECT_EQ(Loaded->Header.Count, 0u) << "a damaged image leaves an empty store";
  std::vector<uint8_t> BadMagic = Bytes;
  BadMagic[0] ^= 1;
  EXPECT_EQ(StoreLoadImage(Loaded.get(), BadMagic.data(), BadMagic.size()), EFI_COMPROMISED_DATA);
}

TEST(StoreLimits, FullTableAndBadNames) {
  auto S = std::make_unique<RecordStore>();
  StoreReset(S.get());
  UINT64 Handle;
  EXPECT_EQ(StoreAddRecord(S.get(), u"", u"", kAccountClassUser, 1, 0, u"pass", 4, nullptr, CountingEntropy, &Handle),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(StoreAddRecord(S.get(), u"123456789012345678901", u"", kAccountClassUser, 1, 0, u"pass", 4, nullptr,
                           CountingEntropy, &Handle),
            EFI_INVALID_PARAMETER);
  for (UINTN I = 0; I < kStoreMaxRecords; ++I) {
    std::u16string N = u"user" + std::u16string(1, static_cast<char16_t>(u'a' + I));
    ASSERT_EQ(StoreAddRecord(S.get(), N.c_str(), u"", kAccountClassUser, 1, 0, u"pass", 4, nullptr, CountingEntropy,
                             &Handle),
              EFI_SUCCESS);
  }
  EXPECT_EQ(StoreAddRecord(S.get(), u"late", u"", kAccountClassUser, 1, 0, u"pass", 4, nullptr, CountingEntropy, &Handle),
            EFI_OUT_OF_RESOURCES);
}

}  // namespace
