// Grabs the trace properties window with its tables and an open context menu to a PNG for a
// person to look at (run under a real display server, e.g. Xvfb, to see real fonts and
// styles). Never compared with a stored picture.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableWidget>

#include "app/ActionPool.h"
#include "display/TrProperties.h"
#include "graphics/VectorItem.h"
#include "settings/Settings.h"

namespace {

TEST(Screenshot, TracePropertiesWithItsContextMenu)
{
    Settings::values().shownTraces = 8;
    ActionPool pool;
    TrProperties win(&pool);
    win.initGUI();
    TrProperties::setProp(2, ushort(TrProperties::kShowBit | (9 << 8) | (2 << 4)));
    TrProperties::setProp(4, ushort(TrProperties::kShowBit | TrProperties::kVectorBit | TrProperties::kCenterBit));
    TrProperties::setProp(33, ushort(TrProperties::kVectorBit | (5 << 8)));
    win.showFront();
    QTest::qWait(50);

    // The context menu of slot 3, as a right click on its trace opens it beside the table.
    VectorItem item(nullptr, VectorItem::Float, 0, 1, nullptr, 0);
    item.setSlot(2);
    QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
    event.setScreenPos(win.mapToGlobal(QPoint(420, 120)));
    QPixmap shot;
    QTimer::singleShot(100, [&] {
        QMenu* menu = win.traceMenu();
        const QPixmap body = win.grab();
        const QPixmap popup = menu->grab();
        const QPoint offset = menu->pos() - win.mapToGlobal(QPoint(0, 0));
        shot = QPixmap(qMax(body.width(), offset.x() + popup.width()),
                       qMax(body.height(), offset.y() + popup.height()));
        shot.fill(Qt::white);
        QPainter p(&shot);
        p.drawPixmap(0, 0, body);
        p.drawPixmap(offset, popup);
        menu->hide();
    });
    win.propChoose(&item, &event);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(win.traceTable()->rowCount(), 9);
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/trace-properties.png")));
}

}  // namespace
