/*
 * Lets the user pick or name an ini file of the settings folder and turns the choice into an
 * absolute path. refresh loads the names into the list model, and choose sets the dialog up for
 * loading or saving, runs it and reads the result; selectAtStart and saveAs call the two in that
 * order. While the dialog is open, list and name field follow each other: typing selects an equal
 * row through selectExisting, and a new current row fills the field and the description.
 */
#include "settings/ConfigChooser.h"

#include "settings/Settings.h"
#include "settings/Setup.h"
#include "settings/SetupAlerts.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStringListModel>

namespace {
// The list shows names without this ending. refresh removes it and absolutePath puts it back, so
// both have to use the same text.
const QLatin1String kIni(".ini");
} // namespace

ConfigChooser::ConfigChooser()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ConfigChooser"));
    setWindowTitle(QStringLiteral("Setup File Selection"));
    setModal(true);
    setSizeGripEnabled(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(443, 391);

    m_fileList = new QListView(this);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileList->setDropIndicatorShown(false);
    m_fileList->setDefaultDropAction(Qt::IgnoreAction);

    m_enterName = new QLineEdit(this);
    m_enterName->setObjectName(QStringLiteral("enterName"));
    m_enterName->setClearButtonEnabled(false);
    m_enterName->setPlaceholderText(QStringLiteral("Enter a settings file name"));

    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_description->setMaximumHeight(100);
    // Tab moves on to the next control instead of being typed into the description.
    m_description->setTabChangesFocus(true);
    m_description->setPlaceholderText(QStringLiteral("Enter settings description here..."));

    auto button = [this](const char* name, const char* text, int minWidth) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumWidth(minWidth);
        b->setAutoDefault(false);
        return b;
    };
    m_useDef = button("useDef", "Use Defaults", 110);
    m_cancel = button("cancel", "Cancel", 90);
    m_save = button("save", "Save", 90);
    m_save->setDefault(true);
    m_load = button("load", "Load", 90);
    m_load->setAutoDefault(true);
    m_load->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_fileList, 0, 1, 1, 5);
    grid->addWidget(m_enterName, 1, 1, 1, 5);
    grid->addWidget(m_description, 2, 1, 1, 5);
    grid->addWidget(m_useDef, 4, 1);
    grid->addWidget(m_cancel, 4, 2);
    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 3);
    grid->addWidget(m_save, 4, 4);
    grid->addWidget(m_load, 4, 5);
    setTabOrder(m_fileList, m_enterName);
    setTabOrder(m_enterName, m_description);

    m_model = new QStringListModel(this);
    m_fileList->setModel(m_model);
    // Fetched after setModel, because the view gets a new selection model with each model and the
    // connections below must be made to that one.
    m_selection = m_fileList->selectionModel();

    // Files that cannot be both read and written are left out of the list.
    m_dir.setNameFilters(QStringList{QStringLiteral("*") + kIni});
    m_dir.setFilter(QDir::Files | QDir::Readable | QDir::Writable | QDir::NoDotAndDotDot);
    m_dir.setSorting(QDir::Name | QDir::IgnoreCase);

    connect(m_save, &QPushButton::clicked, this, &ConfigChooser::saveClicked);
    // Enter in the name field takes the same way as the Save button, with the name check and the
    // overwrite question.
    connect(m_enterName, &QLineEdit::returnPressed, this, &ConfigChooser::saveClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Use Defaults ends like Cancel: choose returns false and the caller's path stays as it was.
    connect(m_useDef, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_load, &QPushButton::clicked, this, &QDialog::accept);
    // textEdited reports typing only, not setText, so the text that updateEdit writes does not
    // start another search.
    connect(m_enterName, &QLineEdit::textEdited, this, &ConfigChooser::selectExisting);
    connect(m_fileList, &QListView::doubleClicked, this, &ConfigChooser::react2xClicked);
    connect(m_selection, &QItemSelectionModel::currentChanged, this, &ConfigChooser::updateEdit);
    connect(m_selection, &QItemSelectionModel::currentChanged, this, &ConfigChooser::selectionChanged);
}

void ConfigChooser::refresh()
{
    // Set on each call, so a changed settings folder is followed.
    m_dir.setPath(Settings::folders().settingsFolder);
    QStringList names = m_dir.entryList();
    for (QString& n : names)
        if (n.endsWith(kIni))
            n.chop(kIni.size());
    m_model->setStringList(names);
}

// Adds the ending only where it is missing, so rig1 and rig1.ini give the same path.
QString ConfigChooser::absolutePath(QString name) const
{
    if (!name.endsWith(kIni))
        name += kIni;
    return QDir(Settings::folders().settingsFolder).absoluteFilePath(name);
}

bool ConfigChooser::selectAtStart(QString& path)
{
    refresh();
    const QStringList names = m_model->stringList();
    if (names.isEmpty())
        return false;
    if (names.size() == 1) {
        path = absolutePath(names.first());
        return true;
    }
    setWindowTitle(QStringLiteral("Settings file selection"));
    return choose(LoadMode, path);
}

bool ConfigChooser::saveAs(QString& path)
{
    setWindowTitle(QStringLiteral("Save settings as ..."));
    refresh();
    m_enterName->setFocus();
    return choose(SaveMode, path);
}

// The field keeps its text after the dialog closes, so this can be read once saveAs has returned.
QString ConfigChooser::description() const { return m_description->toPlainText(); }

// Trimming serves only the test for an empty name; spaces around a name are kept.
bool ConfigChooser::validName(const QString& name)
{
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool ConfigChooser::choose(int mode, QString& path)
{
    // Set before the dialog runs, because react2xClicked chooses its button by it.
    m_mode = mode;
    bool found = false;
    // Starts the save dialog on the current file: /data/rig1.ini loses its ending and then its
    // folders, and the row rig1 is looked up.
    if (mode == SaveMode && path.endsWith(kIni))
        found = selectExisting(path.left(path.size() - kIni.size()).section(QLatin1Char('/'), -1));
    // Otherwise the first row becomes current, which also fills the name field and the
    // description.
    if (!found && m_model->rowCount() > 0)
        m_selection->setCurrentIndex(m_model->index(0), QItemSelectionModel::ClearAndSelect);

    const bool save = mode == SaveMode;
    m_description->setEnabled(save);
    m_enterName->setVisible(save);
    m_save->setVisible(save);
    m_cancel->setVisible(save);
    m_load->setVisible(!save);
    m_useDef->setVisible(!save);

    // The width is fixed before centring, which uses it: on an area from 0 to 1919 the centre is
    // 959, and the window starts at 959 - 150 = 809.
    setFixedWidth(300);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    if (exec() != QDialog::Accepted)
        return false;
    QString name;
    if (save) {
        name = m_enterName->text();
        // saveClicked refuses such names; this guards other ways of accepting.
        if (!validName(name))
            return false;
    } else {
        const QModelIndex current = m_selection->currentIndex();
        // Without a current row, as with an empty list, there is nothing to load and path is left
        // alone.
        if (!current.isValid())
            return false;
        name = current.data().toString();
    }
    path = absolutePath(name);
    return true;
}

// The text lasts until a row becomes current, as selectionChanged then shows that file's
// description.
void ConfigChooser::setComment(const QString& text) { m_description->setPlainText(text); }

void ConfigChooser::saveClicked()
{
    const QString name = m_enterName->text();
    if (!validName(name)) {
        SetupAlerts::Ok(QStringLiteral("Please enter a settings file name without \"/\" or \"\\\"."));
        return;
    }
    // The lookup also selects the row found, and the question is asked only for a listed name.
    // Answering no leaves the dialog open.
    if (selectExisting(name) && !SetupAlerts::YesNo(QStringLiteral("Overwrite settings file ?"), true))
        return;
    accept();
}

bool ConfigChooser::selectExisting(const QString& text)
{
    // Only a whole, equal name matches: typing rig does not select rig1.
    const int row = m_model->stringList().indexOf(text);
    if (row >= 0) {
        m_selection->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
        return true;
    }
    m_selection->clearSelection();
    // Clearing the selection alone would leave the old row current, and typing its name again
    // would then not count as a change.
    m_selection->clearCurrentIndex();
    return false;
}

void ConfigChooser::updateEdit(const QModelIndex& current, const QModelIndex&)
{
    // When typing matches no row the current index becomes invalid; skipping it keeps the typed
    // text.
    if (current.isValid())
        m_enterName->setText(current.data().toString());
}

void ConfigChooser::react2xClicked(const QModelIndex&)
{
    // Pressing the button, not accepting directly, sends a double click in save mode through the
    // checks of saveClicked.
    if (m_mode == LoadMode)
        m_load->click();
    else
        m_save->click();
}

void ConfigChooser::selectionChanged(const QModelIndex& current, const QModelIndex&)
{
    // An invalid index leaves the description as it is, so a text already entered survives while a
    // new name is typed.
    if (current.isValid())
        m_description->setPlainText(Setup::readDescription(current.data().toString() + kIni));
}
