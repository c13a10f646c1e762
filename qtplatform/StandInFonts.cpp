// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtplatform/StandInFonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

namespace tekvar {

namespace {

struct Registration {
    bool done = false;
    QStringList missing;
    // Points into the static table of StandInFaces(), which is const, so the pointers stay valid.
    std::vector<const StandInFace*> registered;
};

Registration& State()
{
    static Registration state;
    return state;
}

// Adds one file; true when the database now has the stand-in's family from it.
bool AddFile(const char* path, const char* family)
{
    if (!QFile::exists(QString::fromLocal8Bit(path)))
        return false;
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(path));
    // The id is -1 when Qt cannot load the file; a file that loads under another family name
    // counts as lacking too.
    return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(family));
}

const StandInFace* FindStandIn(const QString& designFamily)
{
    for (const StandInFace* face : State().registered)
        if (designFamily.compare(QLatin1String(face->designFamily), Qt::CaseInsensitive) == 0)
            return face;
    return nullptr;
}

QFont::StyleHint HintFor(const QString& designFamily)
{
    // Searches the full table, not just the registered faces, so the hint still steers the
    // system's choice when files are missing.
    for (const StandInFace& face : StandInFaces())
        if (designFamily.compare(QLatin1String(face.designFamily), Qt::CaseInsensitive) == 0)
            return face.hint;
    return QFont::AnyStyle;
}

} // namespace

QStringList RegisterStandInFonts()
{
    Registration& state = State();
    // Before the application object exists nothing is marked done, so an early call answers an
    // empty list and a later one still registers.
    if (state.done || !qGuiApp)
        return state.missing;
    state.done = true;
    for (const StandInFace& face : StandInFaces()) {
        const char* lacking = nullptr;
        // Both files are tried even if the first fails, but only the first failure is named; one
        // lacking file keeps the face from being registered.
        for (const char* file : {face.regularFile, face.boldFile})
            if (!AddFile(file, face.family) && !lacking)
                lacking = file;
        if (lacking) {
            state.missing << QStringLiteral("\"%1\" is drawn in a face the system chooses: %2 is missing (%3; install the package %4)")
                                 .arg(QLatin1String(face.designFamily), QLatin1String(face.family),
                                      QLatin1String(lacking), QLatin1String(face.package));
        } else {
            state.registered.push_back(&face);
        }
    }
    return state.missing;
}

const StandInFace* RegisteredStandIn(const QString& designFamily)
{
    RegisterStandInFonts();
    return FindStandIn(designFamily);
}

QString DrawnFamily(const QString& designFamily)
{
    const StandInFace* face = RegisteredStandIn(designFamily);
    return face ? QLatin1String(face->family) : designFamily;
}

QFont DesignFont(const QString& designFamily, int pixels, bool bold)
{
    QFont font(DrawnFamily(designFamily));
    font.setStyleHint(HintFor(designFamily));
    if (font.styleHint() == QFont::TypeWriter)
        font.setFixedPitch(true);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString WithoutFoundry(const QString& family)
{
    const qsizetype open = family.lastIndexOf(QLatin1String(" ["));
    // "P052 [UKWN]" has its last " [" at 4, leaving "P052"; at 0 the name would become empty, so
    // it stays whole.
    if (open > 0 && family.endsWith(QLatin1Char(']')))
        return family.left(open);
    return family;
}

} // namespace tekvar
