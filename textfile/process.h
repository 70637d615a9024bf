// Setting up a process that opens and writes files.
#pragma once

namespace velloran {

// Makes the process fit to open and write files; call once at its start,
// before any file is opened. Descriptors 0, 1 and 2 that are closed are
// opened on /dev/null (against their use, as the GNU tools do it: standard
// input for writing, the others for reading), so that no file opened later
// takes a standard stream's number and receives what is meant for it.
// SIGXFSZ is ignored, so that a write past the file-size limit fails with
// EFBIG and is reported instead of ending the program. False when /dev/null
// cannot be opened.
bool PrepareProcessForFiles();

}  // namespace velloran
