// SPDX-License-Identifier: GPL-3.0-or-later
// The lister's output is bytes on Windows too: without this the C runtime
// turns every LF written to stdout or stderr into CR LF, and the listing of
// a log would differ from the one of the same log elsewhere.
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

struct BinaryStdio {
    BinaryStdio()
    {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
} g_binaryStdio;

} // namespace
