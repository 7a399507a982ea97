// The change rules of a rewrite pass: what the pending changes do to one user record.
#pragma once

#include <span>

#include "control/pending_changes.h"
#include "hostdata/user_record.h"

namespace talmera {

/// Applies the seven rules in their fixed order: AR flags, AC flags, clear screen,
/// full-screen editor, hotkeys, mailbox, screen pause. A flag counts as selected when its
/// byte is not 0; a mode outside 1..3 and a choice of 0 or below change nothing. Only the
/// bits those rules name are written; every other byte of the record stays as it was.
void ApplyChangeRules(std::span<uint8_t, UserRecordSize> record, const PendingChanges& pending);

}  // namespace talmera
