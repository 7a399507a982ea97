// The change rules of a rewrite pass: what the pending changes do to one user record, as the
// rules read element by element, and compiled once per pass into masks over the flag bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "model/pending_changes.h"
#include "model/user_record.h"

namespace talmera {

/// Applies the seven rules in their fixed order: AR flags, AC flags, clear screen,
/// full-screen editor, hotkeys, mailbox, screen pause. A flag counts as selected when its
/// byte is not 0; a mode outside 1..3 and a choice of 0 or below change nothing. Only the
/// bits those rules name are written; every other byte of the record stays as it was.
void ApplyChangeRules(std::span<uint8_t, UserRecordSize> record, const PendingChanges& pending);

/// The rules of one set of pending changes as masks over the flag bytes: each byte becomes
/// (byte & keep) | set. Every rule sets or clears bits whatever the record holds, so the
/// masks give exactly what ApplyChangeRules gives.
struct CompiledChanges {
  std::array<uint8_t, FlagByteCount> keep{};
  std::array<uint8_t, FlagByteCount> set{};

  /// The record through the compiled rules: nine byte operations.
  void ApplyTo(std::span<uint8_t, UserRecordSize> record) const {
    for (std::size_t i = 0; i < FlagByteCount; ++i) {
      uint8_t& byte = record[FlagBytesOffset + i];
      byte = static_cast<uint8_t>((byte & keep[i]) | set[i]);
    }
  }
  /// Whether the rules change nothing at all.
  bool ChangesNothing() const;
};

CompiledChanges CompileChanges(const PendingChanges& pending);

}  // namespace talmera
