// SPDX-License-Identifier: GPL-3.0-or-later
// The faces the windows are designed in ("MS Sans Serif", "Palatino
// Linotype", "Courier") and the outline faces drawn in their place where the
// system lacks them. The stand-ins are registered from their package files
// at start, so the program chooses them whatever the machine's font
// configuration would prefer. The platform sides live in
// StandInFonts_posix.cpp (Debian's packaged faces) and StandInFonts_win.cpp
// (none: the system has the design's own faces).
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <vector>

namespace tekvar {

struct StandInFace {
    const char* designFamily;  // the family the design names
    const char* family;        // the family drawn in its place
    const char* package;       // the package that installs its files
    const char* regularFile;   // the files, regular and bold
    const char* boldFile;
    QFont::StyleHint hint;     // what to ask for when the files are missing
};

// This platform's stand-ins (empty where the design's faces are the system's).
const std::vector<StandInFace>& StandInFaces();

// Adds every stand-in's files to the application's fonts, once per run; later
// calls answer what the first found. Needs the application object. Answers
// one line for each stand-in that could not be registered, naming its
// family, the missing file and the package to install; empty when all are
// registered.
QStringList RegisterStandInFonts();

// The stand-in registered for `designFamily`, or nullptr (none on this
// platform, or its files missing).
const StandInFace* RegisteredStandIn(const QString& designFamily);

// The family a window asks for when the design names `designFamily`: its
// registered stand-in's, else the design's own name, which the font
// configuration then resolves as it likes.
QString DrawnFamily(const QString& designFamily);

// A font of the design, `pixels` high, bold or regular, in the face that
// stands in for `designFamily`.
QFont DesignFont(const QString& designFamily, int pixels, bool bold);

// A resolved family name without the foundry that the font database appends
// when two foundries share a family ("P052 [UKWN]" -> "P052").
QString WithoutFoundry(const QString& family);

} // namespace tekvar
