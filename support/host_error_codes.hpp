#pragma once
// How each host layer turns the error number of a failed call into the code
// that the tools report. One function per host (in its platform file), so
// that tests can give it every number the host may return.

#include "support/platform.hpp"

// The kinds of call whose failures are told apart: an I/O error is a read
// fault on a read and a write fault where bytes go to the medium; a full
// medium is a short write wherever bytes go to it or a new file is made, and
// also on an open, which may have to copy the file first (to the upper
// layer of an overlay).
enum class HostCall { open, read, write, seek, reserve, flush, close, create };

// The tools' code for the host's error number after a failed call of that
// kind; 0 where the failure means nothing to the tools: a kind of file that
// cannot be flushed.
int tool_error_code(HostCall call, long host_error);
