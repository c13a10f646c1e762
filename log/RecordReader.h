// SPDX-License-Identifier: GPL-3.0-or-later
// Reading one record by the index, for the viewer.
#pragma once

#include "log/FileStream.h"
#include "log/RecordIndex.h"

#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

// The text a viewer shows for record k: its bytes up to the first NUL. Empty
// when k is not a record of `offsets`.
std::string ReadRecordText(FileStream& file, const RecordOffsetList& offsets, size_t k);

// What the viewer shows of record k, read in pieces so that no more than it
// shows is ever held: the bytes up to the first NUL, at most kShownBytes of
// them, a line longer than kShownLine cut after kShownLine bytes (`cuts`
// holds the positions in `bytes` where an ellipsis belongs), and in
// `notShown` the record's size less the bytes shown when anything was left
// out (else 0). Throws EReadError.
struct ShownRecordText {
    std::string bytes;
    std::vector<size_t> cuts;
    int64_t notShown = 0;
};
constexpr size_t kShownBytes = size_t(1) << 20;
constexpr size_t kShownLine = size_t(1) << 16;
ShownRecordText ReadShownRecordText(FileStream& file, const RecordOffsetList& offsets, size_t k);

} // namespace tekvar
