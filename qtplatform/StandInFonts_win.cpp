// SPDX-License-Identifier: GPL-3.0-or-later
// On Windows the design's faces are the system's own: no stand-ins.
#include "qtplatform/StandInFonts.h"

namespace tekvar {

const std::vector<StandInFace>& StandInFaces()
{
    static const std::vector<StandInFace> none;
    return none;
}

} // namespace tekvar
