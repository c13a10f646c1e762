// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of the faces the windows draw in: a font asked for in a design face
// must resolve to the stand-in the program registered for it, whatever faces
// the machine has besides. A missing stand-in fails with the package to
// install.
#pragma once

#include "qtplatform/StandInFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>

#include <gtest/gtest.h>

namespace tekvar::testing {

// Success when `font` resolves (QFontInfo) to the registered stand-in of
// `designFamily`, in the weight `font` asks for.
inline ::testing::AssertionResult DrawnInStandIn(const QFont& font, const char* designFamily)
{
    RegisterStandInFonts();
    const StandInFace* face = RegisteredStandIn(QString::fromLatin1(designFamily));
    if (!face) {
        for (const StandInFace& f : StandInFaces())
            if (QString::fromLatin1(f.designFamily) == QLatin1String(designFamily))
                return ::testing::AssertionFailure()
                       << "the stand-in for \"" << designFamily << "\", " << f.family
                       << ", is not registered: install the package " << f.package << " (" << f.regularFile
                       << ", " << f.boldFile << ")";
#ifdef _WIN32
        // Windows has the design's faces (or its own substitutes for them):
        // the font must ask for the design face itself.
        if (font.family() == QLatin1String(designFamily))
            return ::testing::AssertionSuccess() << designFamily << " itself";
        // A window may pick a face of its own where the system lacks the
        // design face altogether.
        if (!QFontDatabase::families().contains(QString::fromLatin1(designFamily)))
            return ::testing::AssertionSuccess() << designFamily << " missing here, " << qPrintable(font.family());
        return ::testing::AssertionFailure() << "asks for " << qPrintable(font.family()) << ", not " << designFamily;
#else
        return ::testing::AssertionFailure() << "no stand-in for \"" << designFamily << "\" on this platform";
#endif
    }
    const QFontInfo info(font);
    const QString resolved = WithoutFoundry(info.family());
    if (resolved != QLatin1String(face->family))
        return ::testing::AssertionFailure() << "\"" << designFamily << "\" resolves to " << qPrintable(info.family())
                                             << ", not to its stand-in " << face->family;
    if (info.bold() != font.bold())
        return ::testing::AssertionFailure() << face->family << " resolves " << (info.bold() ? "bold" : "regular")
                                             << " where " << (font.bold() ? "bold" : "regular") << " is asked for";
    return ::testing::AssertionSuccess() << face->family;
}

} // namespace tekvar::testing
