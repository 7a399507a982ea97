/*
 * Standard output goes through stdio, and the first errno of a failure stays in shared state, so
 * Print returns nothing. FinishOutput turns that state into the exit code. It closes stdout, so it
 * must run last, after each OutputBlock is flushed.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/subcommands.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

// The first failure of a write to standard output (its errno), and the file replaced.
int outputError = 0;
std::string replacedFile;

void NoteOutputError() {
  // EIO stands in when errno is still 0, since 0 here means no failure.
  if (outputError == 0) outputError = errno != 0 ? errno : EIO;
}

}  // namespace

void Print(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) NoteOutputError();
}

void OutputBlock::Flush() {
  if (text_.empty()) return;
  Print(text_);
  text_.clear();
}

void NoteFileReplaced(const std::string& name) { replacedFile = EscapedForMessage(name); }

int FinishOutput(int code) {
  errno = 0;
  if (std::fflush(stdout) != 0) NoteOutputError();
  // The stream's sticky error flag also catches earlier failed writes that bypassed Print.
  if (std::ferror(stdout) != 0) NoteOutputError();
  errno = 0;
  if (std::fclose(stdout) != 0) NoteOutputError();
  if (outputError == 0 || code != ExitDone) return code;
  const std::string done = replacedFile.empty() ? "" : replacedFile + " was replaced; ";
  std::fprintf(stderr, "talmera: %sstandard output: %s\n", done.c_str(),
               std::strerror(outputError));
  return ExitIoError;
}

}  // namespace talmera::cli
