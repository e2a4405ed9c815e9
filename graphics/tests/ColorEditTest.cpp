// The colour-set editor: the chart cells, the immutable default set, naming, and the sets in
// the settings file (keys read back as text, and a mutation test of the reading).
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtTest/QTest>
#include <memory>

#include "app/ListBox.h"
#include "graphics/ColorEdit.h"
#include "graphics/TraceColor.h"
#include "graphics/Viewport.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"

namespace {

// The test dialog returns this unless a test sets another answer. It must differ from the current
// colour of a clicked cell, because picking the colour that is already there creates no set and
// changes nothing.
const QColor kChosen(10, 200, 30);

// Gives a test one editor inside a shown host widget, with a temporary settings file and a dialog
// that answers at once instead of opening. The colour table and the dialog hook are shared by the
// whole process, so the constructor sets them up and the destructor puts them back.
struct ColorEditEditorFixture {
    ColorEditEditorFixture()
    {
        // The table has to exist before the next line copies it. That copy is what later checks
        // compare against, even after clicks have changed the live table.
        TraceColor::create(1.0);
        defaults = TraceColor::table();
        previousDialog = ColorEdit::colorDialog();
        // The lambda holds this fixture's address, so it must not stay installed after the fixture
        // is gone; the destructor puts the former dialog back. It records what it was asked and
        // returns the prepared answer.
        ColorEdit::colorDialog() = [this](const QColor& initial, QWidget* parent, const QString& title) {
            ++dialogs;
            lastTitle = title;
            lastInitial = initial;
            // The dialog's parent has to be the fixture's own editor. A second editor from
            // makeEditor() would fail here if one of its cells opened the dialog.
            EXPECT_EQ(parent, editor);
            return answer;
        };
        // The path is set before makeEditor() runs, because makeEditor() passes it on to the
        // editor.
        file = dir.filePath(QStringLiteral("Settings.ini"));
        editor = makeEditor();
        host.show();
    }
    ~ColorEditEditorFixture()
    {
        // The editor goes first, while the colour table still exists. Deleting a child also takes
        // it out of host, so host does not delete it again when the members are destroyed.
        delete editor;
        ColorEdit::colorDialog() = previousDialog;
        TraceColor::destroy();
    }
    // Builds an editor as a child of host but does not store it, so a test can make a second one
    // on the same settings file. A caller may delete the result early, since Qt then removes it
    // from its parent.
    ColorEdit* makeEditor()
    {
        auto* e = new ColorEdit(&host);
        // The object name is part of the settings keys: together with the group below it gives
        // Configuration/Configuration_ColorEdit/currentSet and the like. A change here breaks the
        // paths spelled out in the tests.
        e->setObjectName(QStringLiteral("Configuration_ColorEdit"));
        e->setSettingsFile(file);
        e->setSettingsGroup(QStringLiteral("Configuration"));
        e->move(0, 0);
        return e;
    }
    ListBox* list() const { return editor->form->ColorEdit_SetList; }
    QStringList names() const
    {
        QStringList n;
        for (int i = 0; i < list()->count(); ++i)
            n << list()->itemText(i);
        return n;
    }
    // Finds a chart cell by the data stored on its rectangle: key 0 holds the index, key 1 the
    // group. The validity test is needed because a missing value would convert to 0 and look like
    // index 0. Returns null when the chart has no such cell.
    QGraphicsRectItem* cell(const QByteArray& group, int index) const
    {
        for (QGraphicsItem* it : editor->chart->items()) {
            auto* r = qgraphicsitem_cast<QGraphicsRectItem*>(it);
            if (r && r->data(0).isValid() && r->data(0).toInt() == index && r->data(1).toByteArray() == group)
                return r;
        }
        return nullptr;
    }
    // Clicks at a point given in scene coordinates. The event goes to the view's viewport, which
    // is the widget that receives the mouse, so the point is first mapped to viewport pixels.
    void click(const QPointF& scenePoint, Qt::MouseButton button = Qt::LeftButton)
    {
        Viewport* v = editor->form->colorsView;
        QTest::mouseClick(v->viewport(), button, Qt::NoModifier, v->mapFromScene(scenePoint));
    }
    // The assertion for a missing cell leaves only this helper, not the calling test; the failure
    // is recorded and the test carries on without a click.
    void clickCell(const QByteArray& group, int index)
    {
        QGraphicsRectItem* c = cell(group, index);
        ASSERT_NE(c, nullptr) << group.constData() << " " << index;
        click(c->sceneBoundingRect().center());
    }
    // Types a name as a user would. The key clicks neither press Return nor move the focus, so
    // editingFinished is emitted by hand. On a read-only line the typing has no effect and the
    // signal arrives with the old text.
    void rename(const QString& text)
    {
        QLineEdit* edit = list()->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        emit edit->editingFinished();
    }
    // Returns the raw file text, or an empty string when the file can't be opened.
    QString fileText() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    ColorEdit::ColorDialog previousDialog;
    QTemporaryDir dir;
    QString file;
    QWidget host;
    ColorEdit* editor;
    QList<QColor> defaults;
    // What the test dialog returns next. An invalid colour stands for a dialog the user dismissed.
    QColor answer = kChosen;
    int dialogs = 0;
    QString lastTitle;
    QColor lastInitial;
};

TEST(ColorEditTest, AFreshEditorHoldsTheDefaultSetWhichCannotBeRenamedOrDeleted)
{
    ColorEditEditorFixture f;
    EXPECT_EQ(f.names(), QStringList{QStringLiteral("Default Set")});
    ASSERT_EQ(f.editor->sets.size(), 1);
    EXPECT_EQ(f.editor->sets[0], f.defaults);
    EXPECT_EQ(f.editor->size(), QSize(570, 352));
    EXPECT_EQ(f.editor->form->colorsView->size(), QSize(570, 300));
    EXPECT_EQ(f.list()->width(), 175);
    EXPECT_EQ(f.list()->insertPolicy(), QComboBox::InsertAtCurrent);

    // refresh() comes before any cell is clicked, as the chart has to be drawn for cell() to find
    // something. It also sets the state of the delete button and of the name line.
    f.editor->refresh();
    EXPECT_FALSE(f.editor->form->ColorEdit_Delete->isEnabled());
    EXPECT_TRUE(f.list()->lineEdit()->isReadOnly());
    // A disabled button ignores click(), so it is enabled by force. This shows that the delete
    // handler itself refuses the default set and doesn't rely on the button's state.
    f.editor->form->ColorEdit_Delete->setEnabled(true);
    f.editor->form->ColorEdit_Delete->click();
    EXPECT_EQ(f.list()->count(), 1);
    f.rename(QStringLiteral("Mine"));
    EXPECT_EQ(f.list()->itemText(0), QStringLiteral("Default Set"));

    // A colour changed while the default set is current goes into a new set.
    f.clickCell("Traces", 2);
    EXPECT_EQ(f.dialogs, 1);
    EXPECT_EQ(f.lastTitle, QStringLiteral("Choose a Color"));
    // The dialog starts from the cell's present colour, here still the default of index 2.
    EXPECT_EQ(f.lastInitial, f.defaults[2]);
    EXPECT_EQ(TraceColor::colorOf(2), kChosen);
    EXPECT_EQ(f.names(), (QStringList{"Default Set", "Color Set 1"}));
    EXPECT_EQ(f.list()->currentRow(), 1);
    ASSERT_EQ(f.editor->sets.size(), 2);
    // The default set keeps its colours; the edit lands in a copy, which becomes row 1 and the
    // current set.
    EXPECT_EQ(f.editor->sets[0], f.defaults);
    EXPECT_EQ(f.editor->sets[1][2], kChosen);
    EXPECT_TRUE(f.editor->form->ColorEdit_Delete->isEnabled());
    EXPECT_FALSE(f.list()->lineEdit()->isReadOnly());

    // The same colour again, or a dismissed dialog, changes nothing.
    f.clickCell("Traces", 2);
    f.answer = QColor();
    f.clickCell("Traces", 3);
    EXPECT_EQ(f.editor->sets.size(), 2);
    EXPECT_EQ(TraceColor::colorOf(3), f.defaults[3]);
}

// Clicks one cell per case and compares the whole table, so a write to a wrong or an additional
// index shows up as well.
TEST(ColorEditTest, CellsMapToTableIndices)
{
    // Trace cells map straight to indices 0 to 31, the buffer cells follow from 32, so buffer cell
    // 3 gives 32 + 3 = 35. The background has a single cell, numbered -1, at index 62.
    const struct { const char* group; int cell; int index; } cases[] = {
        {"Traces", 0, 0}, {"Traces", 31, 31}, {"Trace Buffer", 0, 32}, {"Trace Buffer", 3, 35},
        {"Background", -1, 62},
    };
    for (const auto& c : cases) {
        // A new fixture for each case brings back the default table, so one case's colour doesn't
        // show up in the next.
        ColorEditEditorFixture f;
        f.editor->refresh();
        f.clickCell(c.group, c.cell);
        const QList<QColor> now = TraceColor::table();
        for (int i = 0; i < now.size(); ++i)
            EXPECT_EQ(now[i], i == c.index ? kChosen : f.defaults[i]) << c.group << " " << c.cell << " " << i;
        // The cell shows its new colour.
        EXPECT_EQ(f.cell(c.group, c.cell)->brush().color(), kChosen);
    }
    // These are one past the last trace cell, one past the last buffer cell, and a background
    // number other than -1. Each yields -1, meaning no table index.
    EXPECT_EQ(ColorEdit::tableIndex("Traces", 32), -1);
    EXPECT_EQ(ColorEdit::tableIndex("Trace Buffer", 4), -1);
    EXPECT_EQ(ColorEdit::tableIndex("Background", 0), -1);

    // The numbered trace cell 32 sits in row 3, column 7; cell texts carry their numbers.
    ColorEditEditorFixture f;
    f.editor->refresh();
    QGraphicsRectItem* last = f.cell("Traces", 31);
    QGraphicsRectItem* first = f.cell("Traces", 0);
    ASSERT_TRUE(last && first);
    // Key 2 holds the text shown in the cell, which counts from one: index 31 reads "32".
    EXPECT_EQ(last->data(2).toByteArray(), QByteArray("32"));
    EXPECT_GT(last->sceneBoundingRect().left(), first->sceneBoundingRect().right());
    EXPECT_GT(last->sceneBoundingRect().top(), first->sceneBoundingRect().bottom());

    // A right click, or a click beside the cells, opens nothing.
    f.click(last->sceneBoundingRect().center(), Qt::RightButton);
    // The point lies 30 units to the right of the background cell at the same height, which still
    // hits the view but none of the cells.
    f.click(QPointF(f.cell("Background", -1)->sceneBoundingRect().right() + 30,
                    f.cell("Background", -1)->sceneBoundingRect().center().y()));
    EXPECT_EQ(f.dialogs, 0);
}

TEST(ColorEditTest, SettingsKeysAreWrittenExactlyAndReadBack)
{
    ColorEditEditorFixture f;
    f.editor->refresh();
    // Duplicating first makes set 1 current. The click that follows then edits set 1 in place
    // instead of starting another set, which is why the file ends up with a size of 2.
    f.editor->form->ColorEdit_Duplicate->click();
    f.clickCell("Trace Buffer", 1);
    const int n = f.defaults.size();

    const QString text = f.fileText();
    QStringList keys;
    QString group;
    // The file is read as plain text, not through QSettings, so the exact spelling of the keys is
    // checked. In the INI format a slash in a key is written as a backslash.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('['))) {
            group = line;
            continue;
        }
        EXPECT_EQ(group, QStringLiteral("[Configuration]"));
        keys << line.section(QLatin1Char('='), 0, 0);
    }
    // With n colours there are 2 general keys and, for each of the two sets, a name, a colour
    // count and n colours: 2 + 2 * (2 + n) in all.
    QStringList expected = {"Configuration_ColorEdit\\currentSet", "Configuration_ColorEdit\\setName\\size"};
    for (int j = 0; j < 2; ++j) {
        expected << QStringLiteral("Configuration_ColorEdit\\setName\\%1").arg(j)
                 << QStringLiteral("Configuration_ColorEdit\\setName\\%1\\colorCount").arg(j);
        for (int c = 0; c < n; ++c)
            expected << QStringLiteral("Configuration_ColorEdit\\setName\\%1\\color\\%2").arg(j).arg(c);
    }
    // Both lists are sorted because the order of keys in the file doesn't matter. Comparing them
    // whole catches missing keys and extra ones.
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(text.contains(QStringLiteral("Configuration_ColorEdit\\currentSet=1\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Configuration_ColorEdit\\setName\\size=2\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Configuration_ColorEdit\\setName\\1\\colorCount=%1\n").arg(n)));

    // A second editor reads the sets back and applies the current one.
    TraceColor::replaceTable(f.defaults);
    // The table was just set back to the defaults, so the colour found at the end can only come
    // from this editor's reading. Being declared after the fixture, it is deleted before the
    // fixture's host.
    std::unique_ptr<ColorEdit> second(f.makeEditor());
    second->readSettings();
    ASSERT_EQ(second->sets.size(), 2);
    EXPECT_EQ(second->sets[0], f.defaults);
    // Buffer cell 1 is table index 32 + 1 = 33.
    EXPECT_EQ(second->sets[1][33], kChosen);
    EXPECT_EQ(second->form->ColorEdit_SetList->itemText(1), QStringLiteral("Color Set 1"));
    EXPECT_EQ(second->form->ColorEdit_SetList->currentRow(), 1);
    EXPECT_EQ(TraceColor::colorOf(33), kChosen);
}

// Writes a settings file by hand, the way the editor lays it out.
void writeSets(const QString& file, int current, const QStringList& names, const QList<QColor>& table)
{
    // QSettings writes its changes out at the latest when it is destroyed, so the file is complete
    // once the function returns. Keys that are already there and not set again here stay in the
    // file.
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Configuration/Configuration_ColorEdit"));
    s.setValue(QStringLiteral("currentSet"), current);
    s.setValue(QStringLiteral("setName/size"), names.size());
    for (int i = 0; i < names.size(); ++i) {
        // Names are stored as UTF-8 bytes, not as strings; the rename test reads them back the
        // same way.
        s.setValue(QStringLiteral("setName/%1").arg(i), names[i].toUtf8());
        s.setValue(QStringLiteral("setName/%1/colorCount").arg(i), table.size());
        for (int c = 0; c < table.size(); ++c)
            s.setValue(QStringLiteral("setName/%1/color/%2").arg(i).arg(c), table[c]);
    }
}

// Goes through a series of steps on one file; each step builds on the rows left by the one before.
TEST(ColorEditTest, NamingDuplicatesRenamesAndDeletes)
{
    ColorEditEditorFixture f;
    // The numbers 3 and 4 are chosen so that the next name reveals the rule. A name from the count
    // would be "Color Set 3", which is taken, and the lowest free number would be 1; the duplicate
    // gets 5, one above the highest.
    writeSets(f.file, 0, {"Default Set", "Color Set 3", "Color Set 4"}, f.defaults);
    f.editor->readSettings();
    ASSERT_EQ(f.names(), (QStringList{"Default Set", "Color Set 3", "Color Set 4"}));
    f.editor->form->ColorEdit_Duplicate->click();
    EXPECT_EQ(f.list()->itemText(3), QStringLiteral("Color Set 5"));
    EXPECT_EQ(f.list()->currentRow(), 3);
    EXPECT_EQ(f.editor->sets.size(), 4);

    // A rename to another set's name is refused: the names stay, and the list (as any
    // editable list does) selects the set of that name, which is then applied.
    const QStringList before = f.names();
    f.rename(QStringLiteral("Color Set 3"));
    EXPECT_EQ(f.names(), before);
    EXPECT_EQ(f.list()->currentRow(), 1);
    // A fresh name is taken and stored.
    f.list()->setIndex(3, true);
    // Selecting a row from code is not a user's choice, so the signal that follows such a choice
    // is emitted by hand.
    emit f.list()->activated(3);
    f.rename(QStringLiteral("Patch \u00b5"));
    EXPECT_EQ(f.list()->itemText(3), QStringLiteral("Patch \u00b5"));
    {
        // A separate QSettings in its own scope reads what was stored. The non-ASCII letter shows
        // that the name survives the conversion to UTF-8 and back.
        QSettings s(f.file, QSettings::IniFormat);
        EXPECT_EQ(QString::fromUtf8(s.value("Configuration/Configuration_ColorEdit/setName/3").toByteArray()),
                  QStringLiteral("Patch \u00b5"));
    }

    // Deleting set 2 applies the default set first and stores it as current.
    f.list()->setIndex(2, true);
    f.editor->form->ColorEdit_Delete->setEnabled(true);
    f.editor->form->ColorEdit_Delete->click();
    // The renamed set moves up from row 3 to row 2, so names and sets stay in step.
    EXPECT_EQ(f.names(), (QStringList{"Default Set", "Color Set 3", "Patch \u00b5"}));
    EXPECT_EQ(f.editor->sets.size(), 3);
    EXPECT_EQ(f.list()->currentRow(), 0);
    QSettings s(f.file, QSettings::IniFormat);
    EXPECT_EQ(s.value("Configuration/Configuration_ColorEdit/currentSet").toInt(), 0);
    EXPECT_EQ(s.value("Configuration/Configuration_ColorEdit/setName/size").toInt(), 3);
}

TEST(ColorEditTest, ReadingStopsAtTheFirstMissingOrUnreadableKey)
{
    ColorEditEditorFixture f;
    // Only index 0 differs from the defaults, so the colour at index 0 tells whether a set from
    // the file was applied.
    QList<QColor> red = f.defaults;
    red[0] = Qt::red;
    writeSets(f.file, 1, {"Default Set", "Red"}, red);
    {
        QSettings s(f.file, QSettings::IniFormat);
        // Removing a key in QSettings also removes the keys below it, so the count and colours of
        // set 1 go too, while the stored size still says 2.
        s.remove(QStringLiteral("Configuration/Configuration_ColorEdit/setName/1"));
    }
    f.editor->readSettings();
    EXPECT_EQ(f.names(), QStringList{QStringLiteral("Default Set")});
    EXPECT_EQ(f.editor->sets.size(), 1);
    EXPECT_EQ(TraceColor::colorOf(0), f.defaults[0]);

    // An unreadable colour in set 1: set 0 is read, nothing is made current.
    writeSets(f.file, 1, {"Default Set", "Red"}, red);
    {
        QSettings s(f.file, QSettings::IniFormat);
        s.setValue(QStringLiteral("Configuration/Configuration_ColorEdit/setName/1/color/5"), "no colour");
    }
    f.editor->readSettings();
    // A set's name enters the list before its colours are read, so after a bad colour there can be
    // more names than sets: two names but one set here.
    EXPECT_EQ(f.names(), (QStringList{"Default Set", "Red"}));
    EXPECT_EQ(f.editor->sets.size(), 1);
    // Set 0 in the file is red as well, yet the table keeps its default, since a reading that was
    // cut short applies nothing.
    EXPECT_EQ(TraceColor::colorOf(0), f.defaults[0]);

    // Without a settings group nothing is read.
    writeSets(f.file, 1, {"Default Set", "Red"}, red);
    // With an empty group the reading leaves the sets of the previous attempt in place, hence
    // still one. The file itself is whole again: writeSets() has overwritten the bad colour, and
    // the full reading below finds both sets.
    f.editor->setSettingsGroup(QString());
    f.editor->readSettings();
    EXPECT_EQ(f.editor->sets.size(), 1);
    f.editor->setSettingsGroup(QStringLiteral("Configuration"));
    f.editor->readSettings();
    EXPECT_EQ(f.editor->sets.size(), 2);
    EXPECT_EQ(TraceColor::colorOf(0), QColor(Qt::red));
}

TEST(ColorEditTest, MutatedSettingsFilesNeverCrashTheReading)
{
    ColorEditEditorFixture f;
    QList<QColor> other = f.defaults;
    other[1] = Qt::blue;
    writeSets(f.file, 1, {"Default Set", "Blue", "Third"}, other);
    QFile in(f.file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    in.close();
    // Covers an empty value, text that is no number, a huge count, a negative one, broken typed
    // values, and 2147483648, which is one more than a 32-bit int can hold.
    const QStringList values = {QString(), "garbled@#", "999999999", "-7", "@Variant(\\0\\0\\0\\x43\\x1)",
                                "@ByteArray(", "2147483648"};
    // The fixed seed gives the same mutations on every run, so a failing round can be repeated.
    QRandomGenerator rng(3501);
    const int tableSize = f.defaults.size();
    for (int round = 0; round < 240; ++round) {
        QStringList mutated = lines;
        // The header keys most rounds, a random line otherwise; then one or two more lines.
        const int edits = 1 + rng.bounded(2);
        for (int e = 0; e < edits; ++e) {
            const int at = (round % 3 == 0) ? 1 + rng.bounded(std::min(8, int(mutated.size()) - 1))
                                            : rng.bounded(int(mutated.size()));
            const QString key = mutated[at].section(QLatin1Char('='), 0, 0);
            // The range is one larger than the list of values, and the extra number deletes the
            // line. With seven values that is one pick in eight.
            const int pick = rng.bounded(int(values.size()) + 1);
            if (pick == int(values.size()))
                mutated.removeAt(at);  // the key goes missing
            else if (mutated[at].contains(QLatin1Char('=')))
                mutated[at] = key + QLatin1Char('=') + values[pick];
        }
        QFile out(f.file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(mutated.join(QLatin1Char('\n')).toUtf8());
        // The file is closed before the reading so that all bytes are on disk. The same editor
        // serves all rounds, so it also has to cope with whatever the previous round left behind.
        out.close();
        f.editor->readSettings();
        // The table never takes a set of the wrong size; the list and sets stay usable.
        EXPECT_EQ(TraceColor::table().size(), tableSize);
        EXPECT_GE(f.list()->count(), 0);
        // The file never describes more than three sets. Even a stored size of 999999999 can't
        // give more, because reading ends at the first missing key.
        EXPECT_LE(f.editor->sets.size(), 3);
        f.editor->refresh();
    }
}

}  // namespace

namespace {

TEST(ColorEditTest, TheConfigurationWindowHostsTheEditorOnItsColourPage)
{
    TraceColor::create(1.0);
    QTemporaryDir dir;
    // The settings path, the editor factory and the hooks are shared by the whole process; they
    // are saved here and put back at the end for the tests that follow.
    const QString saved = Settings::folders().settingsFile;
    Settings::folders().settingsFile = dir.filePath(QStringLiteral("Settings.ini"));
    const ConfigurationForm::ColorEditFactory factory = ConfigurationForm::colorEditFactory();
    const Configuration::ColorEditHooks hooks = Configuration::colorEditHooks();
    // This has to come before the window is built, because the window's constructor creates the
    // colour page's editor through the installed factory.
    ColorEdit::installInConfiguration();
    {
        Configuration window(nullptr, nullptr);
        auto* editor = window.findChild<ColorEdit*>(QStringLiteral("Configuration_ColorEdit"));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->parentWidget()->objectName(), QStringLiteral("Configuration_PaneColorEdit"));
        EXPECT_EQ(editor->settingsGroup, QStringLiteral("Configuration"));
        EXPECT_EQ(editor->settingsFile, Settings::folders().settingsFile);

        // Selecting the colour page refreshes the editor: the chart is drawn.
        QTabWidget* tabs = window.form()->tabWidget;
        tabs->setCurrentWidget(window.form()->Configuration_PaneColorEdit);
        EXPECT_FALSE(editor->form->ColorEdit_Delete->isEnabled());
        int cells = 0;
        for (QGraphicsItem* it : editor->chart->items())
            cells += it->data(0).isValid() ? 1 : 0;
        // 32 trace cells, 4 buffer cells and the background. Only cells carry a value under key 0,
        // so other chart items are not counted.
        EXPECT_EQ(cells, 32 + 4 + 1);

        // The window's settings writing stores the sets, and its reading applies them.
        editor->form->ColorEdit_Duplicate->click();
        window.writeSettings();
        QSettings s(Settings::folders().settingsFile, QSettings::IniFormat);
        EXPECT_EQ(s.value(QStringLiteral("Configuration/Configuration_ColorEdit/setName/size")).toInt(), 2);
        // The colour is changed in the stored set directly, past the dialog, so the live table
        // doesn't follow. It turns green only when the window reads the settings and applies the
        // current set.
        editor->sets[1][0] = Qt::green;
        editor->writeSettings();
        window.readSettings();
        EXPECT_EQ(TraceColor::colorOf(0), QColor(Qt::green));
    }
    // The window has been destroyed at the end of the inner block, so nothing is using the
    // factory, the hooks or the table when they are replaced.
    ConfigurationForm::colorEditFactory() = factory;
    Configuration::colorEditHooks() = hooks;
    Settings::folders().settingsFile = saved;
    TraceColor::destroy();
}

}  // namespace
