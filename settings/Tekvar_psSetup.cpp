// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Tekvar_psSetup.h"

#include "qtplatform/Application.h"
#include "qtplatform/DecodeText.h"
#include "qtplatform/MessageBoxes.h"
#include "settings/LogFileList.h"
#include "settings/Registry.h"
#include "qtplatform/WindowLook.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace tekvar {

// Keeps the user's list of log files in step between the settings store, a combo box and the modal
// dialog that edits it. The dialog changes only its own list box: its callers run it, compare the
// result with mrOk and only then take Entries(), write them to the store and refill the combo.
// LoadLogFileList fills the combo from the store and turns to the dialog when that leaves it
// empty, while SetupRoundTrip starts from the rows the combo already has. SettleSelection then
// works out which row should be current after such an edit. Store texts are UTF-8, so they pass
// through DecodeText on the way in and ToStore on the way out.
TFSetup* FSetup = nullptr;

namespace {

const char kLogFilter[] = "LogFile|*.log|All|*.*";

// List box rows of a fixed height.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int height, QObject* parent)
        : QStyledItemDelegate(parent)
        , height_(height)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
    }

private:
    int height_;
};

QPushButton* MakeButton(QWidget* parent, const QString& caption, int top)
{
    auto* b = new QPushButton(caption, parent);
    b->setGeometry(224, top, 89, 25);
    b->setFont(ButtonFont(13, false));
    // A push button in a QDialog is auto-default unless told otherwise, and Enter in the edit box
    // would then press one. With this off, Enter reaches keyPressEvent, which decides for itself.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

std::optional<QString> AskWithFileDialog(QWidget* owner, const QString& fileName,
                                         const QStringList& nameFilters)
{
    KeepNoToolkitSettings();  // the dialog's history is kept nowhere
    QFileDialog dlg(owner);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::AnyFile);  // the file need not exist
    dlg.setNameFilters(nameFilters);
    if (!nameFilters.isEmpty())
        dlg.selectNameFilter(nameFilters.first());
    // A name already held opens the dialog in that file's folder with the file preselected; a
    // relative name is resolved against the current directory.
    if (!fileName.isEmpty()) {
        const QFileInfo info(fileName);
        dlg.setDirectory(info.absolutePath());
        dlg.selectFile(info.fileName());
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(dlg.selectedFiles().first()).absoluteFilePath();
}

} // namespace

// Reads label and pattern pairs split by bars: "LogFile|*.log|All|*.*" gives "LogFile (*.log)" and
// "All (*.*)", and a pattern "*.log;*.txt" becomes "(*.log *.txt)". A last label without a pattern
// is dropped, so an empty filter gives an empty list.
QStringList FilterToNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

TOpenDialog::TOpenDialog(QObject* owner)
    : QObject(owner)
{
}

// FileName is both the starting point and the result, and it changes only when a file was chosen.
// A chooser, when set, takes the place of the real file dialog and gets the same arguments.
bool TOpenDialog::Execute(QWidget* owner)
{
    const QStringList filters = FilterToNameFilters(Filter);
    const std::optional<QString> chosen =
        chooser ? chooser(owner, FileName, filters) : AskWithFileDialog(owner, FileName, filters);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

TFSetup::TFSetup(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    setFont(FormFont());
    FillWithButtonFace(this);
    setFixedSize(322, 137);
    move(246, 187);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, 8, 169, 21);
    Edit1->setMaxLength(INT_MAX);  // entries of any length

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 32, 201, 97);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setSortingEnabled(false);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new FixedRowDelegate(13, ListBox1));
    // A long path shows its start and its end; its hint holds all of it.
    ListBox1->setTextElideMode(Qt::ElideMiddle);
    // Hooked to the model so that rows from the Add button and rows filled in by SetupRoundTrip
    // both get their hint, with no work for the code that adds them.
    connect(ListBox1->model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int i = first; i <= last; ++i)
            if (QListWidgetItem* item = ListBox1->item(i))
                item->setToolTip(ShortenedText(item->text()));
    });

    Button1 = MakeButton(this, QStringLiteral("&Add"), 8);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = MakeButton(this, QStringLiteral("&Delete"), 40);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = MakeButton(this, QStringLiteral("&Ok"), 72);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button4 = MakeButton(this, QStringLiteral("&Cancel"), 104);
    Button4->setObjectName(QStringLiteral("Button4"));

    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->Filter = QString::fromLatin1(kLogFilter);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&..."));
    SpeedButton1->setGeometry(184, 8, 25, 21);
    SpeedButton1->setFont(ButtonFont(11, true));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);

    setTabOrder(Edit1, ListBox1);
    setTabOrder(ListBox1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Button4);

    connect(Button1, &QPushButton::clicked, this, &TFSetup::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFSetup::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFSetup::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFSetup::Button4Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFSetup::SpeedButton1Click);
}

QStringList TFSetup::Entries() const
{
    QStringList out;
    for (int i = 0; i < ListBox1->count(); ++i)
        out << ListBox1->item(i)->text();
    return out;
}

void TFSetup::Button1Click()
{
    if (!Edit1->text().isEmpty()) {
        ListBox1->addItem(Edit1->text());
        Edit1->clear();
    }
    // Focus returns to the edit box even when nothing was added, so the next path can be typed at
    // once.
    Edit1->setFocus();
}

void TFSetup::Button2Click()
{
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting a QListWidgetItem also takes it out of its list. The selection is cleared
    // afterwards because the view may move it to a neighbour, and a second click would then delete
    // that row too.
    delete selected.first();
    ListBox1->clearSelection();
}

void TFSetup::Button3Click()
{
    done(mrOk);
}

void TFSetup::Button4Click()
{
    // Closing a visible QDialog calls reject(), so this button and the title bar's close button
    // both end in mrCancel.
    close();
}

void TFSetup::SpeedButton1Click()
{
    // A cancelled file dialog leaves the edit box as it was.
    if (OpenDialog1->Execute(this))
        Edit1->setText(OpenDialog1->FileName);
}

void TFSetup::reject()
{
    done(mrCancel);
}

void TFSetup::keyPressEvent(QKeyEvent* e)
{
    // Enter on the number pad arrives with the keypad modifier set; without masking it, that key
    // would miss the branch below.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (e->key()) {
        // Swallowed here, since QDialog would otherwise close the dialog on Escape.
        case Qt::Key_Escape:
            e->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter presses the focused button only; with the focus in the edit box or the list it
            // does nothing.
            if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled())
                b->click();
            e->accept();
            return;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(e);
}

// The store's form of the dialog's entries.
std::vector<std::string> ToStore(const QStringList& entries)
{
    std::vector<std::string> out;
    out.reserve(size_t(entries.size()));
    for (const QString& e : entries)
        out.push_back(e.toStdString());  // UTF-8
    return out;
}

// Entries are appended to whatever the combo holds. On any exception the entries read so far stay
// in it, no row is current and the exception goes on to the caller. If the dialog is cancelled,
// the combo stays empty with index -1.
void LoadLogFileList(QComboBox* combo, QWidget* owner)
{
    try {
        const auto dlg = std::make_unique<TFSetup>(owner);
        TRegistry reg;
        reg.OpenKey(kSettingsKey, true);
        // Declared outside the inner try so that its handler can still reach what was read.
        QStringList read;
        try {
            ReadLogFileList(reg, [&](const std::string& text) { read << DecodeText(text); });
        } catch (...) {
            combo->addItems(read);  // the entries before the failing value
            throw;
        }
        combo->addItems(read);
        if (combo->count() == 0) {
            ShowMessageBox(QStringLiteral("Please set Your log file(s)"), QStringLiteral("Tekvar"),
                           MessageIcon::None);
            if (dlg->exec() == mrOk) {
                const QStringList entries = dlg->Entries();
                // One change: the list comes out whole even when another
                // copy writes one at the same time.
                WriteLogFileList(reg, ToStore(entries), true);
                // Reached only once the write has returned, so a failed write leaves the combo as
                // it was.
                combo->clear();
                combo->addItems(entries);
            }
        }
    } catch (...) {
        combo->setCurrentIndex(-1);
        throw;
    }
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

bool SetupRoundTrip(TFSetup& dlg, QComboBox* combo)
{
    // The caller owns the dialog and may pass it again, so rows left from an earlier, cancelled
    // round must go first.
    dlg.ListBox1->clear();
    for (int i = 0; i < combo->count(); ++i)
        dlg.ListBox1->addItem(combo->itemText(i));
    if (dlg.exec() != mrOk)
        return false;
    const QStringList entries = dlg.Entries();
    {
        TRegistry reg;
        reg.OpenKey(kSettingsKey, false);
        WriteLogFileList(reg, ToStore(entries), true);  // raises with the drop-down untouched
    }
    // Rebuilding loses the current row; SettleSelection can find it again from the path and index
    // noted beforehand.
    combo->clear();
    combo->addItems(entries);
    return true;
}

// The old row wins if it still holds the shown path, which matters with duplicates: for a.log,
// b.log, a.log with row 2 shown, a search alone would give 0, but 2 is kept. Otherwise the first
// exact, case-sensitive match is taken.
SettledSelection SettleSelection(const QComboBox* combo, const QString& shownPath, int shownIndex)
{
    SettledSelection s;
    if (!shownPath.isEmpty()) {
        if (shownIndex >= 0 && shownIndex < combo->count() && combo->itemText(shownIndex) == shownPath)
            s.index = shownIndex;
        else
            s.index = combo->findText(shownPath, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (s.index >= 0)
            return s;
    }
    // The shown path is gone or there was none, so the first row is taken, or -1 in an empty list.
    // Reload is asked for if there is a row to show or an old path to drop; an empty list with
    // nothing shown needs none.
    s.index = combo->count() > 0 ? 0 : -1;
    s.reload = s.index >= 0 || !shownPath.isEmpty();
    return s;
}

void RouteStoreNoticesToMessageBox()
{
    SetStoreNotifier([](const std::string& message) {
        ShowMessageBox(DecodeText(message), QStringLiteral("Tekvar"), MessageIcon::Warning);
    });
}

} // namespace tekvar
