/*
 * Reads one fixed-size record, closes the file and only then derives the data paths; open failures
 * and thrown IoFailures both come back as an outcome status.
 */
#include "engine/host_config.h"

#include <array>

namespace talmera {

HostConfigOutcome ReadHostConfig(FileAccess access) {
  HostConfigOutcome outcome;
  RecordFile configFile;
  configFile.Bind(HostConfigName);
  if (!configFile.OpenExisting(HostConfigSize, access)) {
    outcome.status = HostConfigStatus::CannotOpen;
    outcome.failure.error = configFile.LastError();
    outcome.failure.file = configFile.HostPath();
    outcome.failure.reason = OpenFailureReason(outcome.failure.error);
    return outcome;
  }
  std::array<uint8_t, HostConfigSize> record{};
  try {
    configFile.ReadRecord(record, ReadHostConfigSite);
    // Inside the try as well, so a failed close leaves the paths underived although the record was
    // read.
    configFile.Close(CloseHostConfigSite);
  } catch (const IoFailure& failure) {
    outcome.status = HostConfigStatus::IoFailed;
    outcome.failure = failure;
    return outcome;
  }
  outcome.paths = DeriveDataPaths(record);
  return outcome;
}

}  // namespace talmera
