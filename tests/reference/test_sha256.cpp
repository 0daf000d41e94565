// SHA-256, HMAC and PBKDF2 against published vectors and an independent
// implementation's digests at the padding boundaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/qemu/reference/Sha256.h"

namespace {

std::string Hex(const uint8_t *Bytes, size_t Size) {
  std::string Text;
  char Pair[3];
  for (size_t I = 0; I < Size; ++I) {
    std::snprintf(Pair, sizeof(Pair), "%02x", Bytes[I]);
    Text += Pair;
  }
  return Text;
}

std::string DigestOf(const std::string &Message) {
  UINT8 Digest[kSha256DigestBytes];
  Sha256(Message.data(), Message.size(), Digest);
  return Hex(Digest, sizeof(Digest));
}

struct DigestCase {
  std::string Message;
  const char *Expected;
};

TEST(Sha256, PublishedVectorsAndPaddingBoundaries) {
  const DigestCase Cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // Around the 55/56-byte limit of one padded block and the block size.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const DigestCase &Case : Cases) EXPECT_EQ(DigestOf(Case.Message), Case.Expected) << Case.Message.size() << " bytes";
}

TEST(Sha256, PiecewiseUpdatesGiveTheOneShotDigest) {
  std::string Message;
  for (int I = 0; I < 300; ++I) Message += static_cast<char>('A' + I % 26);
  for (size_t Chunk : {1u, 3u, 63u, 64u, 65u, 200u}) {
    Sha256Context Context;
    Sha256Init(&Context);
    for (size_t At = 0; At < Message.size(); At += Chunk)
      Sha256Update(&Context, Message.data() + At, std::min(Chunk, Message.size() - At));
    UINT8 Digest[kSha256DigestBytes];
    Sha256Final(&Context, Digest);
    EXPECT_EQ(Hex(Digest, sizeof(Digest)), DigestOf(Message)) << "chunks of " << Chunk;
  }
}

TEST(HmacSha256, Rfc4231ShortAndLongKeys) {
  UINT8 Mac[kSha256DigestBytes];
  HmacSha256("Jefe", 4, "what do ya want for nothing?", 28, Mac);
  EXPECT_EQ(Hex(Mac, sizeof(Mac)), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

  std::vector<uint8_t> LongKey(131, 0xaa);
  const std::string Data = "Test Using Larger Than Block-Size Key - Hash Key First";
  HmacSha256(LongKey.data(), LongKey.size(), Data.data(), Data.size(), Mac);
  EXPECT_EQ(Hex(Mac, sizeof(Mac)), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

struct Pbkdf2Case {
  std::string Password;
  std::string Salt;
  UINT32 Iterations;
  size_t Length;
  const char *Expected;
};

TEST(Pbkdf2HmacSha256, PublishedVectors) {
  const Pbkdf2Case Cases[] = {
      {"password", "salt", 1, 32, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 2, 32, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {"password", "salt", 4096, 32, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      // Two output blocks, the second one cut.
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
  };
  for (const Pbkdf2Case &Case : Cases) {
    std::vector<uint8_t> Out(Case.Length);
    Pbkdf2HmacSha256(Case.Password.data(), Case.Password.size(), Case.Salt.data(), Case.Salt.size(), Case.Iterations,
                     Out.data(), Out.size());
    EXPECT_EQ(Hex(Out.data(), Out.size()), Case.Expected) << Case.Iterations << " iterations";
  }
}

TEST(Pbkdf2HmacSha256, Utf16PasswordAsTheStoreHashesIt) {
  // The store's own parameters: UTF-16LE bytes without terminator, 16-byte
  // salt, 4096 rounds (value from an independent implementation).
  const std::u16string Password = u"p\u00e4ssw\u00f6rd1";
  uint8_t Salt[16];
  for (int I = 0; I < 16; ++I) Salt[I] = static_cast<uint8_t>(I);
  UINT8 Out[32];
  Pbkdf2HmacSha256(Password.data(), Password.size() * 2, Salt, sizeof(Salt), 4096, Out, sizeof(Out));
  EXPECT_EQ(Hex(Out, sizeof(Out)), "3038350036b9550d21cba89319c4338be7b19ee151d73ef7f9c05c4f224536e1");
}

TEST(ConstantTimeEqual, TellsEveryDifferingPosition) {
  uint8_t A[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t B[8];
  std::copy(A, A + 8, B);
  EXPECT_TRUE(ConstantTimeEqual(A, B, 8));
  for (int I = 0; I < 8; ++I) {
    B[I] ^= 0x80;
    EXPECT_FALSE(ConstantTimeEqual(A, B, 8)) << I;
    B[I] ^= 0x80;
  }
}

}  // namespace
