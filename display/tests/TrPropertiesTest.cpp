// The trace display flags: defaults, bridges, change reports, the context menu's delayed
// apply, closing the window, the "For All" rows and the settings group.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableWidget>

#include "cmake/QtTestWait.h"
#include "app/ActionPool.h"
#include "display/TrProperties.h"
#include "display/TrPropertiesCells.h"
#include "graphics/VectorItem.h"
#include "settings/Settings.h"

namespace {

QString gTrPropertiesSettingsFile;
QString settingsFileOf() { return gTrPropertiesSettingsFile; }

class TrPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        gTrPropertiesSettingsFile = dir.filePath(QStringLiteral("test.ini"));
        CoreDialog::setSettingsFileOf(&settingsFileOf);
        Settings::values().shownTraces = 4;
        win.reset(new TrProperties(&pool));
    }
    void TearDown() override
    {
        win.reset();
        CoreDialog::setSettingsFileOf(nullptr);
    }
    QSettings stored() const { return QSettings(gTrPropertiesSettingsFile, QSettings::IniFormat); }

    QTemporaryDir dir;
    ActionPool pool;
    std::unique_ptr<TrProperties> win;
};

QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* in = entry(a->menu(), text))
                return in;
    }
    return nullptr;
}

TEST_F(TrPropertiesTest, DefaultsAndBridges)
{
    // Every entry with show and vectors, none with a subtraction the user did not choose.
    for (int i = 0; i < TrProperties::kEntries; ++i)
        EXPECT_EQ(TrProperties::prop(i), 3) << i;
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(TrProperties::buffScale(b), 0);
    EXPECT_FALSE(TrProperties::refCorr(0));
    EXPECT_FALSE(TrProperties::refCorr(1));

    // Trace numbers count from 1; 0 and 37 are no trace.
    EXPECT_TRUE(TrProperties::IsTraceShown(1));
    EXPECT_TRUE(TrProperties::IsTraceShown(36));
    EXPECT_FALSE(TrProperties::IsTraceShown(0));
    EXPECT_FALSE(TrProperties::IsTraceShown(37));
    EXPECT_FALSE(TrProperties::IsTraceVector(37));
    EXPECT_EQ(TrProperties::TraceMarker(0), 0);
    TrProperties::setProp(0, ushort(TrProperties::kVectorBit | (5 << 8) | TrProperties::kCenterBit));
    EXPECT_FALSE(TrProperties::IsTraceShown(1));
    EXPECT_TRUE(TrProperties::IsTraceCentered(1));
    EXPECT_EQ(TrProperties::TraceMarker(1), 5);

    // Out of range: nothing is read or written.
    TrProperties::setProp(36, 0);
    TrProperties::setShow(-1, false);
    EXPECT_EQ(TrProperties::prop(36), 0);
    EXPECT_EQ(TrProperties::buffIndex(99), 0);
    EXPECT_EQ(TrProperties::buffScale(4), 0);
}

TEST_F(TrPropertiesTest, OnlyRealChangesAreReported)
{
    QSignalSpy changed(win.get(), &TrProperties::sigChanged);
    TrProperties::setProp(5, 3);
    TrProperties::setShow(5, true);
    EXPECT_EQ(changed.count(), 0);
    TrProperties::setShow(5, false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(TrProperties::prop(5), 2);
    TrProperties::setProp(5, 3);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(TrPropertiesTest, ContextMenuAppliesAfterTheDelayAndWritesTheSettings)
{
    win->initGUI();
    QSignalSpy style(win.get(), &TrProperties::sigStyle);
    VectorItem item(nullptr, VectorItem::Float, 0, 1, nullptr, 0);
    item.setSlot(2);  // slot 3
    QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
    QElapsedTimer closedAt;
    QTimer::singleShot(0, [&] {
        QAction* a = entry(win->traceMenu(), QStringLiteral("Trace Buf 2"));
        ASSERT_NE(a, nullptr);
        a->trigger();
        closedAt.start();
        win->traceMenu()->hide();
    });
    win->propChoose(&item, &event);
    EXPECT_EQ(win->currentEntry(), 2);
    EXPECT_EQ(TrProperties::buffIndex(2), 2);
    EXPECT_EQ(style.count(), 0);  // not before the delay
    QG_TRY_VERIFY(style.count() == 1, 20000);
    EXPECT_GE(closedAt.elapsed(), 600);
    EXPECT_EQ(style.at(0).at(0).toUInt(), 2u);
    EXPECT_TRUE(style.at(0).at(1).toBool());
    QG_TRY_VERIFY(stored().value(QStringLiteral("TrProperties/drawFlags/3/flag")).toUInt() == 35u, 20000);

    // Its "Scale with" entries exist only for shown traces.
    VectorItem buffer(nullptr, VectorItem::Float, 0, 1, nullptr, 0);
    buffer.setSlot(33);
    QTimer::singleShot(0, [&] { win->bufferMenu()->hide(); });
    win->propChoose(&buffer, &event);
    EXPECT_TRUE(entry(win->bufferMenu(), QStringLiteral("Trace 4"))->isEnabled());
    EXPECT_FALSE(entry(win->bufferMenu(), QStringLiteral("Trace 5"))->isEnabled());

    // A slot above 35 only moves the current entry.
    VectorItem other(nullptr, VectorItem::Float, 0, 1, nullptr, 0);
    other.setSlot(40);
    win->propChoose(&other, &event);
    EXPECT_EQ(win->currentEntry(), 40);
}

TEST_F(TrPropertiesTest, ClosingKeepsEntriesWithoutARowAndForAllWaitsForTheClose)
{
    win->initGUI();
    ASSERT_EQ(win->traceTable()->rowCount(), 5);
    TrProperties::setProp(10, ushort(TrProperties::kShowBit | (7 << 8)));
    TrProperties::setProp(20, 0);
    for (int b = 32; b < 36; ++b)
        TrProperties::setProp(b, TrProperties::kVectorBit);
    win->showFront();

    // Row 1 (entry 0) loses "Show"; the buffer table's For All switches "Show" on everywhere.
    qobject_cast<Chekk*>(win->traceTable()->cellWidget(1, 1))->box()->setChecked(false);
    qobject_cast<Chekk*>(win->bufferTable()->cellWidget(0, 1))->box()->setChecked(true);
    for (int r = 1; r <= 4; ++r)
        EXPECT_TRUE(qobject_cast<Chekk*>(win->bufferTable()->cellWidget(r, 1))->isChecked()) << r;
    EXPECT_FALSE(TrProperties::show(32));  // the table changes only when the window closes
    // For All on the marker column picks the entry in every row.
    qobject_cast<Popup*>(win->traceTable()->cellWidget(0, 4))->menu()->actions().at(3)->trigger();
    EXPECT_EQ(qobject_cast<Popup*>(win->traceTable()->cellWidget(2, 4))->value(), 3);

    win->close();
    EXPECT_FALSE(TrProperties::show(0));
    EXPECT_EQ(TrProperties::marker(1), GraphType::Marker(3));
    EXPECT_EQ(TrProperties::prop(10), TrProperties::kShowBit | (7 << 8));
    EXPECT_EQ(TrProperties::prop(20), 0);
    EXPECT_EQ(TrProperties::prop(31), 3);
    for (int b = 32; b < 36; ++b)
        EXPECT_TRUE(TrProperties::show(b)) << b;
    EXPECT_TRUE(win->pending().contains(0));
    EXPECT_FALSE(win->pending().contains(10));
}

// Opening the window and closing it untouched turns nothing on: every entry keeps its flags
// and nothing waits to be applied.
TEST_F(TrPropertiesTest, OpeningAndClosingUntouchedChangesNoFlag)
{
    win->initGUI();
    win->showFront();
    ASSERT_TRUE(win->isVisible());
    win->close();
    for (int i = 0; i < TrProperties::kEntries; ++i)
        EXPECT_EQ(TrProperties::prop(i), 3) << i;
    EXPECT_FALSE(TrProperties::refCorr(0));
    EXPECT_TRUE(win->pending().isEmpty());
}

// The program's quit closes every window, shown or not: a window never shown has tables that
// do not hold the flags, and its close keeps them.
TEST_F(TrPropertiesTest, ClosingAWindowNeverShownKeepsTheFlags)
{
    win->initGUI();
    TrProperties::setProp(3, TrProperties::kCenterBit);
    win->close();
    EXPECT_EQ(TrProperties::prop(0), 3);
    EXPECT_EQ(TrProperties::prop(3), TrProperties::kCenterBit);
    EXPECT_TRUE(win->pending().isEmpty());
}

TEST_F(TrPropertiesTest, SettingsRoundTripAndOutOfRangeValuesAreRefused)
{
    {
        QSettings s(gTrPropertiesSettingsFile, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("TrProperties"));
        s.setValue(QStringLiteral("tBufFlag0"), 7);
        s.setValue(QStringLiteral("tBufFlag1"), 33);   // no such trace
        s.setValue(QStringLiteral("tBufFlag2"), 255);
        s.beginWriteArray(QStringLiteral("drawFlags"), 40);  // longer than the table
        const uint words[5] = {0x0A01, 0x1C03, 0x0073, 0x0043, 0x1B07};
        for (int i = 0; i < 40; ++i) {
            s.setArrayIndex(i);
            s.setValue(QStringLiteral("flag"), i < 5 ? words[i] : 1u);
        }
        s.endArray();
        s.endGroup();
    }
    win->readSettings();
    EXPECT_EQ(TrProperties::buffScale(0), 7);
    EXPECT_EQ(TrProperties::buffScale(1), 0);
    EXPECT_EQ(TrProperties::buffScale(2), 0);
    EXPECT_EQ(TrProperties::prop(0), 0x0A01);
    EXPECT_EQ(TrProperties::prop(1), 0x0003);  // marker 28 is none
    EXPECT_EQ(TrProperties::prop(2), 0x0003);  // buffer 7 is none
    EXPECT_EQ(TrProperties::buffIndex(3), 4);
    EXPECT_EQ(TrProperties::marker(4), GraphType::Marker(27));
    EXPECT_EQ(TrProperties::prop(35), 1);

    TrProperties::setProp(6, 0x0517);
    win->writeSettings();
    EXPECT_EQ(stored().value(QStringLiteral("TrProperties/drawFlags/size")).toInt(), 36);
    TrProperties::resetTable();
    win->readSettings();
    EXPECT_EQ(TrProperties::prop(6), 0x0517);
    EXPECT_EQ(TrProperties::prop(0), 0x0A01);
    EXPECT_EQ(TrProperties::buffScale(0), 7);
}

}  // namespace
