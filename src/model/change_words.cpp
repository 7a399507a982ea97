/*
 * Puts one set of pending changes into words twice: as lines for a person to read, and as the
 * command-line options for the same changes. Both walk the shared flag and setting tables, but in
 * different orders: the lines follow the screen rows, the options follow the order in which the
 * rules apply.
 */
#include "model/change_words.h"

#include <algorithm>

#include "model/flag_lines.h"
#include "model/flags.h"

namespace talmera {

namespace {

void AddSentence(std::vector<std::string>& lines, FlagMode mode, bool ac) {
  const ModeSentence* sentence = ModeSentenceFor(mode);
  if (sentence == nullptr) return;
  lines.emplace_back(ac ? sentence->ac : sentence->ar);
  if (!sentence->secondLine.empty()) lines.emplace_back(sentence->secondLine);
}

/// The keys of the selected flags, in `order`.
template <std::size_t N, std::size_t M>
std::string SelectedKeys(const std::array<FlagEntry, N>& flags,
                         const std::array<uint8_t, N>& selected,
                         const std::array<std::size_t, M>& order) {
  std::string keys;
  for (const std::size_t i : order) {
    // A byte other than 0 counts as selected, the same test that ApplyChangeRules makes.
    if (selected[i] != 0) keys += flags[i].key;
  }
  return keys;
}

constexpr std::array<std::size_t, ArFlagCount> ArOrder = [] {
  std::array<std::size_t, ArFlagCount> order{};
  for (std::size_t i = 0; i < ArFlagCount; ++i) order[i] = i;
  return order;
}();

}  // namespace

std::string ShellQuoted(const std::string& word) {
  // An empty word must be quoted too, since a shell would drop it instead of passing an empty
  // argument.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+,-./:=_").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds an
  // escaped quote and opens it again: a'b becomes 'a'\''b'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> ChangeWordLines(const PendingChanges& pending) {
  std::vector<std::string> lines;
  lines.push_back(std::string(AcFlagLabel) + AcFlagLine(pending.acSelected));
  AddSentence(lines, pending.acMode, true);
  lines.push_back(std::string(ArFlagLabel) + ArFlagLine(pending.arSelected));
  AddSentence(lines, pending.arMode, false);
  std::vector<const OnOffSetting*> settings;
  settings.reserve(OnOffSettings.size());
  for (const OnOffSetting& setting : OnOffSettings) settings.push_back(&setting);
  // The table stands in the order the rules apply, so pointers to its entries are sorted by row
  // and the constant table stays as it is.
  std::sort(settings.begin(), settings.end(), [](const OnOffSetting* a, const OnOffSetting* b) {
    return a->confirmRow < b->confirmRow;
  });
  for (const OnOffSetting* setting : settings) {
    lines.push_back(std::string(setting->confirmLabel) +
                    SettingValueText(*setting, pending.*setting->choice));
  }
  return lines;
}

std::string ChangeOptions(const PendingChanges& pending) {
  std::vector<std::string> words;
  const auto flagOption = [&](std::string_view name, FlagMode mode, const std::string& keys) {
    // Mode 0 has no option word. Modes 1 to 3 give an option even with no flag selected, because
    // mode 3 with an empty selection still clears the whole group.
    if (mode < 1 || mode >= static_cast<FlagMode>(FlagModeOptionWords.size())) return;
    words.emplace_back(name);
    words.push_back(
        ShellQuoted(std::string(FlagModeOptionWords[static_cast<std::size_t>(mode)]) + ":" + keys));
  };
  flagOption("--ar", pending.arMode, SelectedKeys(ArFlags, pending.arSelected, ArOrder));
  flagOption("--ac", pending.acMode, SelectedKeys(AcFlags, pending.acSelected, AcDisplayOrder));
  for (const OnOffSetting& setting : OnOffSettings) {
    const SwitchChoice choice = pending.*setting.choice;
    if (choice != 1 && choice != 2) continue;
    words.push_back("--" + std::string(setting.optionName));
    // Choices count from 1 and valueWords from 0, so choice 1 takes word 0 and choice 2 takes word
    // 1.
    words.emplace_back(setting.valueWords[static_cast<std::size_t>(choice - 1)]);
  }
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace talmera
