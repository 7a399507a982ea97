// The terminal key decoder over random bytes. Input: a flag byte (bit 0: not a UTF-8 locale;
// bits 1-3: a chunk size), then bursts, each a length byte and that many bytes; every burst is
// fed and then the Esc wait runs out. However the bytes of a burst arrive (whole, one by one,
// in chunks), the keys are the same; after the wait nothing is held; a burst gives at most
// one key per byte; a key without a character carries a scan code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "terminal/keys.h"

namespace {

using talmera::KeyDecoder;
using talmera::PcKey;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "key decoder property broken: %s\n", what);
  std::abort();
}

std::vector<PcKey> Drain(KeyDecoder& decoder) {
  std::vector<PcKey> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

bool Same(const std::vector<PcKey>& a, const std::vector<PcKey>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].ch != b[i].ch || a[i].scan != b[i].scan) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) == 0;
  const std::size_t chunk = ((data[0] >> 1) & 7) + 2;
  KeyDecoder whole(utf8), bytewise(utf8), chunked(utf8);

  std::size_t at = 1;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    const std::string_view burst(reinterpret_cast<const char*>(data + at + 1), length);
    at += 1 + length;

    whole.Feed(burst);
    for (char byte : burst) bytewise.Feed(std::string_view(&byte, 1));
    for (std::size_t i = 0; i < burst.size(); i += chunk) chunked.Feed(burst.substr(i, chunk));
    whole.Expire();
    bytewise.Expire();
    chunked.Expire();
    Require(!whole.Waiting() && !bytewise.Waiting() && !chunked.Waiting(),
            "nothing is held once the wait has run out");

    const std::vector<PcKey> keys = Drain(whole);
    Require(Same(keys, Drain(bytewise)), "bytes one at a time give the same keys");
    Require(Same(keys, Drain(chunked)), "bytes in chunks give the same keys");
    Require(keys.size() <= burst.size(), "at most one key per byte");
    for (const PcKey& key : keys) {
      Require(key.ch != 0 || key.scan != 0, "a key without a character has a scan code");
      Require(key.ch == 0 || key.scan == 0, "a character key carries no scan code");
    }
  }
  return 0;
}
