// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Tekvar_ps2.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "qtplatform/Application.h"
#include "settings/LogFileList.h"
#include "settings/Registry.h"
#include "qtplatform/StandInFonts.h"
#include "qtplatform/WindowLook.h"

TForm1* Form1 = nullptr;

namespace {

// The record's text: "Courier" at 11 pixels in its stand-in; without one,
// the system's fixed-pitch font at that size unless a Courier resolves.
QFont MemoFont()
{
    QFont font = tekvar::DesignFont(QStringLiteral("Courier"), 11, false);
    if (tekvar::RegisteredStandIn(QStringLiteral("Courier"))
        || QFontInfo(font).family().startsWith(QLatin1String("Courier"), Qt::CaseInsensitive))
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(11);
    if (!QFontInfo(fixed).fixedPitch()) {
        // A platform without a fixed-font setting answers its ordinary font:
        // then the first fixed-pitch family installed.
        for (const QString& family : QFontDatabase::families()) {
            if (QFontDatabase::isFixedPitch(family)) {
                fixed.setFamily(family);
                break;
            }
        }
    }
    return fixed;
}

bool OnSomeScreen(const QRect& outer)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return true;  // nothing to judge by
    for (const QScreen* screen : screens) {
        if (screen->geometry().intersects(outer))
            return true;
    }
    return false;
}

// The screen that shows the largest part of `outer`, or nullptr for none.
const QScreen* ScreenShowingMost(const QRect& outer)
{
    const QScreen* best = nullptr;
    long long most = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = screen->geometry().intersected(outer);
        const long long area = (long long)shown.width() * shown.height();
        if (area > most) {
            most = area;
            best = screen;
        }
    }
    return best;
}

} // namespace

TForm1::TForm1(QWidget* owner)
    : QDialog(owner)
{
    Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Log"));
    // Sizeable, with the window menu and the minimise, maximise and close boxes.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    setFont(tekvar::FormFont());
    tekvar::FillWithButtonFace(this);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    Button1 = new QPushButton(QStringLiteral("CLOSE"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(tekvar::ButtonFont());
    // Neither the default nor a cancel button: Enter presses it only while it
    // has the focus, and Escape does nothing.
    Button1->setDefault(false);
    Button1->setGeometry(0, 232, 489, kButtonHeight);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFont(MemoFont());
    QPalette memo = Memo1->palette();
    memo.setColor(QPalette::Base, memo.color(QPalette::Button));
    memo.setColor(QPalette::Text, memo.color(QPalette::WindowText));
    Memo1->setPalette(memo);
    Memo1->setGeometry(0, 0, 489, 229);

    setTabOrder(Button1, Memo1);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    SetOuterBounds(kDesignedBounds);
    FormResize();
    tekvar::RunReported([this] { FormCreate(); });
}

QRect TForm1::OuterBounds() const
{
    return frameGeometry();
}

void SetWindowOuterBounds(QWidget& window, const QRect& outer, QSize& pending)
{
    const QSize frame = window.frameGeometry().size() - window.size();
    window.move(outer.topLeft());
    window.resize(outer.size() - frame);
    // Until the window is first shown its frame is unknown (nothing here):
    // the outer size is made good once it is.
    if (frame.isNull() && !window.testAttribute(Qt::WA_WState_Created))
        pending = outer.size();
}

void MakeWindowOuterSizeGood(QWidget& window, QSize& pending)
{
    // A window manager tells the frame with the first show or a moment after
    // it; the window is then moved into place, which brings us here again.
    if (!pending.isValid() || !window.isVisible())
        return;
    const QSize frame = window.frameGeometry().size() - window.size();
    if (frame.isNull())
        return;
    const QSize client = pending - frame;
    pending = QSize();
    window.resize(client);
}

void TForm1::SetOuterBounds(const QRect& outer)
{
    SetWindowOuterBounds(*this, outer, pendingOuterSize_);
}

void TForm1::Button1Click()
{
    close();
}

void TForm1::FormResize()
{
    const int w = width();
    const int h = height();
    Button1->setGeometry(0, h - kButtonHeight, w, kButtonHeight);
    Memo1->setGeometry(0, 0, w, h - kButtonHeight - 2);
}

void TForm1::FormCreate()
{
    QRect wanted = OuterBounds();
    struct Restore {
        TForm1* form;
        const QRect& wanted;
        ~Restore() { form->KeepUsable(wanted); }
    } restore{this, wanted};

    tekvar::TRegistry reg;
    reg.OpenKey(tekvar::kSettingsKey, false);
    // Each stored value replaces one edge or one extent, in this order; a value
    // that cannot be read ends the restore there, the earlier ones applied.
    // Values far beyond any screen are brought within +-QWIDGETSIZE_MAX first,
    // which changes nothing for the screen test but keeps the sums in range.
    const auto read = [&reg](const char* name, int low, int& into) {
        if (!reg.ValueExists(name))
            return false;
        into = std::clamp<int>(reg.ReadInteger(name), low, QWIDGETSIZE_MAX);
        return true;
    };
    int v = 0;
    if (read("left", -QWIDGETSIZE_MAX, v)) {
        wanted.moveLeft(v);
        SetOuterBounds(wanted);
    }
    if (read("top", -QWIDGETSIZE_MAX, v)) {
        wanted.moveTop(v);
        SetOuterBounds(wanted);
    }
    if (read("width", 0, v)) {
        wanted.setWidth(v);
        SetOuterBounds(wanted);
    }
    if (read("height", 0, v)) {
        wanted.setHeight(v);
        SetOuterBounds(wanted);
    }
}

void TForm1::KeepUsable(const QRect& wanted)
{
    const QRect usable = UsableBounds(wanted, QSize(kMinimumWidth, kMinimumHeight), kDesignedBounds);
    if (usable != wanted || usable == kDesignedBounds)
        SetOuterBounds(usable);
}

QRect TForm1::UsableBounds(const QRect& wanted, const QSize& minimum, const QRect& fallback)
{
    if (wanted.width() < minimum.width() || wanted.height() < minimum.height() || !OnSomeScreen(wanted))
        return fallback;
    if (const QScreen* screen = ScreenShowingMost(wanted))
        return FitToArea(wanted, screen->availableGeometry());
    return wanted;
}

QRect TForm1::FitToArea(const QRect& outer, const QRect& area)
{
    if (area.isEmpty())
        return outer;
    QRect r = outer;
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    // The title bar's middle line within the area...
    const int middle = kTitleBarHeight / 2;
    if (r.top() + middle < area.top())
        r.moveTop(area.top() - middle);
    else if (r.top() + middle > area.bottom())
        r.moveTop(area.bottom() - middle);
    // ...and at least kTitleGrip of its width.
    const int grip = std::min(kTitleGrip, r.width());
    if (r.right() < area.left() + grip - 1)
        r.moveLeft(area.left() + grip - r.width());
    else if (r.left() > area.right() - grip + 1)
        r.moveLeft(area.right() - grip + 1);
    return r;
}

void TForm1::FormClose()
{
    const QRect outer = OuterBounds();
    tekvar::TRegistry reg;
    reg.OpenKey(tekvar::kSettingsKey, false);
    // One change, so that two viewers closing at once never mix their values.
    tekvar::WriteViewerGeometry(reg, outer.left(), outer.top(), outer.width(), outer.height());
}

void TForm1::done(int result)
{
    if (isVisible())
        tekvar::RunReported([this] { FormClose(); });
    pendingOuterSize_ = QSize();
    QDialog::done(result);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
    MakeOuterSizeGood();
}

void TForm1::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormResize();
    MakeOuterSizeGood();
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    MakeOuterSizeGood();
}

void TForm1::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        pendingOuterSize_ = QSize();  // maximised or minimised by the user
}

void TForm1::MakeOuterSizeGood()
{
    MakeWindowOuterSizeGood(*this, pendingOuterSize_);
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();  // Escape leaves the viewer open
        return;
    }
    QDialog::keyPressEvent(event);
}
