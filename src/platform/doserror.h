// The DOS error codes every file operation returns and the run-time error
// line reports ("Runtime error 005 at ..."): the codes the board's own
// programs give for the same faults, whatever the host said.
#pragma once

namespace kavel {

enum DosError : int {
  kDosOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kWriteFault = 29,
  kReadFault = 30,
  kDiskReadError = 100,   // fewer bytes than a record
  kDiskWriteError = 101,  // disk full, file too large, short write
};

}  // namespace kavel
