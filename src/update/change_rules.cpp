#include "update/change_rules.h"

#include <array>

namespace talmera {

namespace {

/// AC flags are applied starting with the asterisk, stored last in acSelected.
constexpr std::array<std::size_t, AcFlagCount> AcApplyOrder = {13, 0, 1, 2,  3,  4,  5,
                                                               6,  7, 8, 9, 10, 11, 12};

/// One on/off setting: the choice that drives it, its element, and whether the element
/// present means choice 1 (on, or for the mailbox: open).
struct SwitchRule {
  SwitchChoice PendingChanges::*choice;
  BitSetField field;
  int element;
  bool presentMeansChoiceOne;
};

constexpr std::array<SwitchRule, 5> SwitchRules = {{
    {&PendingChanges::clearScreen, OptionFlagsField, ClearScreenElement, true},
    {&PendingChanges::fullScreenEditor, OptionFlagsField, FullScreenEditorElement, true},
    {&PendingChanges::hotKeys, AcFlagsField, HotKeysElement, true},
    {&PendingChanges::mailbox, AcFlagsField, MailboxClosedElement, false},
    {&PendingChanges::screenPause, AcFlagsField, ScreenPauseElement, true},
}};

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
    ApplyFlagMode(record, ArFlagsField, pending.arMode, FirstArFlagElement + static_cast<int>(i),
                  pending.arSelected[i] != 0);
  }
  for (const std::size_t i : AcApplyOrder) {
    ApplyFlagMode(record, AcFlagsField, pending.acMode, AcFlagElements[i],
                  pending.acSelected[i] != 0);
  }
  for (const SwitchRule& rule : SwitchRules) {
    const SwitchChoice choice = pending.*rule.choice;
    if (choice <= 0) continue;
    const bool choiceOne = choice == 1;
    SetElement(record, rule.field, rule.element, choiceOne == rule.presentMeansChoiceOne);
  }
}

}  // namespace talmera
