/*
 * Copies text and bytes a driver lends, so that records outlast the call.
 */
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

std::optional<std::u16string> CopyText(const CHAR16 *Text) {
  if (Text == nullptr) return std::nullopt;
  // Counts at most 65536 units; longer text is cut there.
  size_t N = 0;
  while (N < (1u << 16) && Text[N] != 0) ++N;
  return std::u16string(Text, N);
}

std::vector<uint8_t> CopyBytes(const void *Data, size_t Size) {
  if (Data == nullptr) return {};
  const uint8_t *P = static_cast<const uint8_t *>(Data);
  return std::vector<uint8_t>(P, P + Size);
}

std::u16string TextOfBytes(const std::vector<uint8_t> &Bytes) {
  std::u16string Out;
  // Low byte first: 41 00 gives 0x0041. An odd last byte is dropped.
  for (size_t I = 0; I + 1 < Bytes.size(); I += 2) Out.push_back(static_cast<char16_t>(Bytes[I] | (Bytes[I + 1] << 8)));
  return Out;
}

}  // namespace host
