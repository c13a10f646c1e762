// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtplatform/DecodeText.h"

#include "log/TextDecode.h"

#include <QByteArrayView>

namespace tekvar {

// Judges the text as a whole, so a single invalid byte has every byte read as Windows-1251.
QString DecodeText(std::string_view bytes)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (view.isValidUtf8())
        return QString::fromUtf8(view);
    QString out;
    // One UTF-16 unit per byte, so the loop fills the string without growing it.
    out.resize(view.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < view.size(); ++i)
        d[i] = QChar(Windows1251Char(static_cast<unsigned char>(view[i])));
    return out;
}

} // namespace tekvar
