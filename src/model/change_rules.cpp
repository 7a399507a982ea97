#include "model/change_rules.h"

#include "model/flags.h"
#include "model/settings.h"

namespace talmera {

namespace {

void SetElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element,
                bool present) {
  if (present) {
    IncludeElement(record, field, element);
  } else {
    ExcludeElement(record, field, element);
  }
}

/// Mode 1 gives the selected flags, 2 removes them, 3 gives them and removes the others.
void ApplyFlagMode(std::span<uint8_t, UserRecordSize> record, BitSetField field, FlagMode mode,
                   int element, bool selected) {
  switch (mode) {
    case 1:
      if (selected) IncludeElement(record, field, element);
      break;
    case 2:
      if (selected) ExcludeElement(record, field, element);
      break;
    case 3:
      SetElement(record, field, element, selected);
      break;
    default:
      break;
  }
}

}  // namespace

void ApplyChangeRules(std::span<uint8_t, UserRecordSize> record, const PendingChanges& pending) {
  for (std::size_t i = 0; i < ArFlagCount; ++i) {
    ApplyFlagMode(record, ArFlagsField, pending.arMode, ArFlags[i].element,
                  pending.arSelected[i] != 0);
  }
  for (const std::size_t i : AcApplyOrder) {
    ApplyFlagMode(record, AcFlagsField, pending.acMode, AcFlags[i].element,
                  pending.acSelected[i] != 0);
  }
  for (const OnOffSetting& setting : OnOffSettings) {
    const SwitchChoice choice = pending.*setting.choice;
    if (choice <= 0) continue;
    const bool choiceOne = choice == 1;
    SetElement(record, setting.field, setting.element, choiceOne == setting.presentMeansChoiceOne);
  }
}

bool CompiledChanges::ChangesNothing() const {
  for (std::size_t i = 0; i < FlagByteCount; ++i) {
    if (keep[i] != 0xFF || set[i] != 0) return false;
  }
  return true;
}

CompiledChanges CompileChanges(const PendingChanges& pending) {
  // A bit that a rule sets reads 1 from a record of zeros; one it clears reads 0 from a
  // record of ones; one no rule names keeps the value it had in both.
  UserRecord zeros{};
  UserRecord ones{};
  ones.fill(0xFF);
  ApplyChangeRules(zeros, pending);
  ApplyChangeRules(ones, pending);
  CompiledChanges compiled;
  for (std::size_t i = 0; i < FlagByteCount; ++i) {
    compiled.set[i] = zeros[FlagBytesOffset + i];
    compiled.keep[i] = ones[FlagBytesOffset + i];
  }
  return compiled;
}

}  // namespace talmera
