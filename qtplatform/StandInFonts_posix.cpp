// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-ins on a Debian system: outline faces from its font packages,
// each as wide as the face it stands for or narrower, so that every text that
// fits in the design fits here too.
#include "qtplatform/StandInFonts.h"

namespace tekvar {

const std::vector<StandInFace>& StandInFaces()
{
    static const std::vector<StandInFace> faces = {
        {"MS Sans Serif", "DejaVu Sans Condensed", "fonts-dejavu-extra",
         "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", QFont::SansSerif},
        {"Palatino Linotype", "P052", "fonts-urw-base35",
         "/usr/share/fonts/opentype/urw-base35/P052-Roman.otf",
         "/usr/share/fonts/opentype/urw-base35/P052-Bold.otf", QFont::Serif},
        {"Courier", "Nimbus Mono PS", "fonts-urw-base35",
         "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf",
         "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Bold.otf", QFont::TypeWriter},
    };
    return faces;
}

} // namespace tekvar
