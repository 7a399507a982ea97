// Terminal key sequences -> PC key codes. The sequences are data (tables in keys.cpp); the
// decoder is a pure machine over bytes: bytes in, PcKeys out, with a "waiting for more bytes"
// state that the caller ends with Expire() when no byte came within EscapeWaitMs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "terminal/console.h"

namespace talmera {

/// How long a lone Esc (or an unfinished sequence) waits for the rest before it counts.
inline constexpr int EscapeWaitMs = 50;

/// A key that terminfo may describe under this capability name.
struct TerminfoKey {
  const char* capability;
  PcKey key;
};

/// Capability names (kf1, khome, kLFT5, ...) and the PC keys they stand for.
std::span<const TerminfoKey> TerminfoKeys();

class KeyDecoder {
 public:
  /// `utf8`: bytes of 0x80 and above are UTF-8 characters (shown as their code page 437
  /// byte); otherwise such a byte is a character with the meta bit, i.e. Alt and the character.
  explicit KeyDecoder(bool utf8 = true);

  /// Adds a sequence that starts with Esc (e.g. from terminfo); one already known keeps its
  /// meaning. Returns whether it was added.
  bool AddSequence(std::string_view bytes, PcKey key);

  /// Takes bytes from the terminal; every key they complete is queued.
  void Feed(std::string_view bytes);
  /// No further byte came within EscapeWaitMs: what is held is decided now (a lone Esc is
  /// the Esc key, an unfinished sequence is dropped).
  void Expire();
  /// Bytes are held that need more input or Expire().
  bool Waiting() const { return !pending_.empty() || discarding_; }

  bool HasKey() const { return !keys_.empty(); }
  /// The oldest queued key; {0, 0} when there is none.
  PcKey TakeKey();
  /// Forgets queued keys and held bytes.
  void Clear();

 private:
  void Process(bool expired);
  void Emit(PcKey key) { keys_.push_back(key); }
  void EmitSequence(std::string_view sequence);
  void EmitAlt(uint8_t ch);

  bool utf8_;
  std::map<std::string, PcKey, std::less<>> sequences_;
  std::string pending_;
  bool discarding_ = false;  // inside an over-long sequence
  std::deque<PcKey> keys_;
};

}  // namespace talmera
