#include "graphics/ColorEdit.h"

#include <QtCore/QSettings>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsSimpleTextItem>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <cmath>

#include "app/ListBox.h"
#include "base/LegacyText.h"
#include "graphics/ShapeItems.h"
#include "graphics/TraceColor.h"
#include "graphics/Viewport.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"

namespace {

const char* const kDefaultSet = "Default Set";

bool sameValue(double a, double b) { return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); }

bool sameRect(const QRectF& a, const QRectF& b)
{
    return sameValue(a.left(), b.left()) && sameValue(a.top(), b.top()) && sameValue(a.width(), b.width()) &&
           sameValue(a.height(), b.height());
}

QToolButton* toolButton(QWidget* parent, const char* name, const char* icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMaximumSize(40, 25);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(16, 16));
    b->setText(QString());
    return b;
}

}  // namespace

// ---- form

void ColorEditForm::setupUi(QWidget* editor)
{
    editor->setFixedSize(570, 352);
    editor->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    editor->setWindowTitle(QStringLiteral("Trace Colors"));
    verticalLayout = new QVBoxLayout(editor);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout2 = new QHBoxLayout();
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout2"));
    horizontalLayout2->setSpacing(5);
    horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ColorEdit_SetList = new ListBox(editor);
    ColorEdit_SetList->setObjectName(QStringLiteral("ColorEdit_SetList"));
    ColorEdit_SetList->setFixedWidth(175);
    ColorEdit_SetList->setEditable(true);
    ColorEdit_SetList->setInsertPolicy(QComboBox::InsertAtCurrent);
    horizontalLayout2->addWidget(ColorEdit_SetList);
    ColorEdit_Duplicate = toolButton(editor, "ColorEdit_Duplicate", ":/Protocol_duplicate.png");
    horizontalLayout2->addWidget(ColorEdit_Duplicate);
    ColorEdit_Delete = toolButton(editor, "ColorEdit_Delete", ":/StimEditor/icons/Remove-icon.png");
    horizontalLayout2->addWidget(ColorEdit_Delete);
    horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout2);
    colorsView = new Viewport(editor, 0, false);
    colorsView->setObjectName(QStringLiteral("colorsView"));
    colorsView->setFixedSize(570, 300);
    colorsView->setLayoutDirection(Qt::LeftToRight);
    verticalLayout->addWidget(colorsView);
}

// ---- chart

myGraphicsWindow::myGraphicsWindow(Viewport* v, ColorEdit* e) : GraphicsWindow(v, 0), editor(e) {}

myGraphicsWindow::~myGraphicsWindow() = default;

void myGraphicsWindow::drawChart()
{
    clear();
    for (QGraphicsItem* it : m_chartItems)
        delete it;
    m_chartItems.clear();
    pressed = nullptr;
    QWidget* owner = editor ? (editor->parentWidget() ? editor->parentWidget() : editor->window()) : nullptr;
    if (owner)
        fillBackground(palette().color(owner->backgroundRole()));

    const worldRange& R = range;
    const double W = (R.xSpan - 0.1) * 0.125;
    const double H = (R.ySpan * 0.85 - 0.1) / 6;
    const QTransform toScene = worldToScene();
    QFont groupFont(QStringLiteral("Helvetica"), 12);
    QFont numberFont = plotFont;

    auto addText = [&](double x, double y, const QString& text, int colour, const QFont& f) {
        auto* t = new QGraphicsSimpleTextItem(text);
        t->setFont(f);
        t->setBrush(TraceColor::colorOf(colour));
        // The point is the text's baseline start.
        const QPointF at = toScene.map(QPointF(x, y));
        t->setPos(at.x(), at.y() - QFontMetricsF(f).ascent());
        addItem(t);
        m_chartItems << t;
    };

    for (int r = 0; r < 6; ++r) {
        for (int i = 0; i < 8; ++i) {
            QByteArray group;
            int cell;
            if (r < 4) {
                group = editor ? editor->tracesGroup : QByteArray("Traces");
                cell = 8 * r + i;
            } else if (r == 5 && i < 4) {
                group = editor ? editor->bufferGroup : QByteArray("Trace Buffer");
                cell = i;
            } else if (r == 5 && i == 5) {
                group = editor ? editor->backgroundGroup : QByteArray("Background");
                cell = -1;
            } else {
                continue;
            }
            const double x = R.xMin + (i + 1) / 90.0 + i * W;
            const double t = R.yMin + (r + 1) / 70.0 + r * H;
            const QRectF world(x, 1 - t - 2 * H, W, H);
            if (cell == 0 || cell == -1)
                addText(x, 1 - t - 0.85 * H, QString::fromLatin1(group), 71, groupFont);
            const QColor fill = TraceColor::colorOf(ColorEdit::tableIndex(group, cell));
            auto* box = new RectItem(this, world, fill, QBrush(fill, Qt::SolidPattern));
            box->setData(0, cell);
            box->setData(1, group);
            addItem(box);
            m_chartItems << box;
            setColorIndex(71);
            // Unfilled, in the current colour index.
            auto* frame = new RectItem(this, world, QColor(), QBrush());
            frame->setFlag(QGraphicsItem::ItemIsSelectable, true);
            addItem(frame);
            m_chartItems << frame;
            if (cell >= 0) {
                const QByteArray number = QByteArray::number(cell + 1);
                addText(x + 0.1 * W, 1 - t - 2 * H + 0.5 * H, QString::fromLatin1(number), 78, numberFont);
                box->setData(2, number);
            }
        }
    }
    update();
}

void myGraphicsWindow::setColorIndex(int i)
{
    colorIndex = i;
    pen.setColor(TraceColor::colorOf(i));
}

void myGraphicsWindow::contextMenuEvent(QGraphicsSceneContextMenuEvent*) {}

void myGraphicsWindow::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        return;
    const QTransform device = view ? view->transform() : QTransform();
    pressed = itemAt(event->scenePos(), device);
    QGraphicsScene::mousePressEvent(event);
    update();
}

void myGraphicsWindow::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        return;
    QGraphicsScene::mouseReleaseEvent(event);
    if (pressed) {
        QGraphicsItem* item = pressed;
        pressed = nullptr;
        pickColor(item);
        update();
    }
}

void myGraphicsWindow::pickColor(QGraphicsItem* p)
{
    if (!p || !m_chartItems.contains(p))
        return;
    RectItem* cell = nullptr;
    QList<QGraphicsItem*> candidates = collidingItems(p);
    candidates.prepend(p);
    for (QGraphicsItem* it : candidates) {
        auto* r = dynamic_cast<RectItem*>(it);
        if (r && r->data(0).isValid() && sameRect(r->sceneBoundingRect(), p->sceneBoundingRect())) {
            cell = r;
            break;
        }
    }
    if (!cell)
        return;
    const QColor initial = cell->brush().color();
    const QColor chosen = ColorEdit::colorDialog()(initial, editor, QStringLiteral("Choose a Color"));
    if (!chosen.isValid() || chosen == initial)
        return;
    const int index = ColorEdit::tableIndex(cell->data(1).toByteArray(), cell->data(0).toInt());
    if (index >= 0)
        TraceColor::setColor(index, chosen);
    cell->setPen(QPen(chosen));
    cell->setBrush(QBrush(chosen, Qt::SolidPattern));
    if (editor)
        editor->storeCurrentSet();
}

// ---- editor

ColorEdit::ColorDialog& ColorEdit::colorDialog()
{
    static ColorDialog dialog = [](const QColor& initial, QWidget* parent, const QString& title) {
        return QColorDialog::getColor(initial, parent, title);
    };
    return dialog;
}

int ColorEdit::tableIndex(const QByteArray& group, int cell)
{
    if (group == "Traces" && cell >= 0 && cell < 32)
        return cell;
    if (group == "Trace Buffer" && cell >= 0 && cell < 4)
        return 32 + cell;
    if (group == "Background" && cell == -1)
        return 62;
    return -1;
}

ColorEdit::ColorEdit(QWidget* parent) : QWidget(parent), form(new ColorEditForm)
{
    form->setupUi(this);
    chart = new myGraphicsWindow(form->colorsView, this);
    chart->completeLayout();
    form->colorsView->show();
    form->colorsView->setInteractive(true);

    ListBox* list = form->ColorEdit_SetList;
    connect(form->ColorEdit_Duplicate, &QToolButton::clicked, this, &ColorEdit::saveColorSet);
    connect(form->ColorEdit_Delete, &QToolButton::clicked, this, &ColorEdit::deleteColorSet);
    connect(list, qOverload<int>(&QComboBox::activated), this, &ColorEdit::loadColorSet);
    if (QLineEdit* edit = list->lineEdit()) {
        connect(edit, &QLineEdit::textEdited, this, &ColorEdit::setNameTextEdited);
        connect(edit, &QLineEdit::editingFinished, this, &ColorEdit::setNameEdited);
        connect(edit, &QLineEdit::returnPressed, list, &QWidget::clearFocus);
    }
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::InsertAtCurrent);

    sets.append(TraceColor::table());
    list->addItem(QString::fromLatin1(kDefaultSet));
}

ColorEdit::~ColorEdit()
{
    // The name field loses the focus while the widgets go, after this object has stopped
    // being an editor: nothing may reach the slots any more.
    ListBox* list = form->ColorEdit_SetList;
    if (QLineEdit* edit = list->lineEdit())
        disconnect(edit, nullptr, this, nullptr);
    disconnect(list, nullptr, this, nullptr);
    delete chart;
    chart = nullptr;
    delete form;
}

void ColorEdit::setNameTextEdited(const QString&) { nameEdited = true; }

void ColorEdit::setNameEdited()
{
    if (!nameEdited)
        return;
    nameEdited = false;
    ListBox* list = form->ColorEdit_SetList;
    const int a = list->currentRow();
    if (a <= 0)
        return;
    const QString text = list->currentText();
    for (int i = 0; i < list->count(); ++i)
        if (i != a && list->itemText(i) == text)
            return;
    list->setItemText(a, text);
    writeSettings();
}

void ColorEdit::loadColorSet(int a)
{
    const QList<QColor> set = (a >= 0 && a < sets.size()) ? sets.at(a) : QList<QColor>();
    TraceColor::replaceTable(set);
    chart->drawChart();
    updateControls();
    form->ColorEdit_SetList->clearFocus();
    if (settingsGroup.isEmpty())
        return;
    QSettings s(settingsFile, QSettings::IniFormat);
    s.beginGroup(settingsGroup);
    s.beginGroup(objectName());
    s.remove(QStringLiteral("currentSet"));
    s.setValue(QStringLiteral("currentSet"), form->ColorEdit_SetList->currentRow());
}

void ColorEdit::saveColorSet()
{
    ListBox* list = form->ColorEdit_SetList;
    int n = list->count();
    QString name = QStringLiteral("Color Set %1").arg(n);
    while (list->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        name = QStringLiteral("Color Set %1").arg(++n);
    list->addItem(name);
    list->setCurrentIndex(list->count() - 1);
    sets.append(TraceColor::table());
    writeSettings();
    updateControls();
}

void ColorEdit::deleteColorSet()
{
    ListBox* list = form->ColorEdit_SetList;
    const int a = list->currentRow();
    if (a <= 0)
        return;
    list->setCurrentIndex(0);
    emit list->activated(0);
    list->removeItem(a);
    if (a < sets.size())
        sets.removeAt(a);
    writeSettings();
    updateControls();
}

void ColorEdit::updateControls()
{
    const bool editable = form->ColorEdit_SetList->currentRow() != 0;
    form->ColorEdit_Delete->setEnabled(editable);
    if (QLineEdit* edit = form->ColorEdit_SetList->lineEdit())
        edit->setReadOnly(!editable);
}

void ColorEdit::storeCurrentSet()
{
    const int a = form->ColorEdit_SetList->currentRow();
    if (a == 0) {
        saveColorSet();
        return;
    }
    if (a < 0)
        return;
    while (sets.size() <= a)
        sets.append(QList<QColor>());
    sets[a] = TraceColor::table();
    writeSettings();
}

void ColorEdit::readSettings()
{
    if (settingsGroup.isEmpty())
        return;
    QSettings s(settingsFile, QSettings::IniFormat);
    s.beginGroup(settingsGroup);
    s.beginGroup(objectName());
    bool ok = false;
    const int current = s.value(QStringLiteral("currentSet")).toInt(&ok);
    if (!ok)
        return;
    const int size = s.value(QStringLiteral("setName/size")).toInt(&ok);
    if (!ok)
        return;

    ListBox* list = form->ColorEdit_SetList;
    list->clear();
    for (int i = 0; i < size; ++i) {
        const QVariant name = s.value(QStringLiteral("setName/%1").arg(i));
        if (!name.isValid())
            return;
        list->addItem(QString::fromUtf8(name.toByteArray()));
    }

    sets.clear();
    for (int j = 0; j < size; ++j) {
        const int count = s.value(QStringLiteral("setName/%1/colorCount").arg(j)).toInt(&ok);
        if (!ok)
            return;
        QList<QColor> set;
        for (int c = 0; c < count; ++c) {
            const QVariant v = s.value(QStringLiteral("setName/%1/color/%2").arg(j).arg(c));
            if (!v.isValid() || !v.canConvert<QColor>())
                return;
            const QColor colour = v.value<QColor>();
            if (!colour.isValid())
                return;
            set.append(colour);
        }
        sets.append(set);
    }
    if (current < 0 || current >= list->count())
        return;
    list->setIndex(current, true);
    emit list->activated(current);
}

void ColorEdit::writeSettings()
{
    if (settingsGroup.isEmpty())
        return;
    QSettings s(settingsFile, QSettings::IniFormat);
    s.beginGroup(settingsGroup);
    s.beginGroup(objectName());
    s.remove(QString());
    ListBox* list = form->ColorEdit_SetList;
    s.setValue(QStringLiteral("currentSet"), list->currentRow());
    s.setValue(QStringLiteral("setName/size"), list->count());
    for (int i = 0; i < list->count(); ++i)
        s.setValue(QStringLiteral("setName/%1").arg(i), StringToLegacyText(list->itemText(i)));
    for (int j = 0; j < sets.size(); ++j) {
        const QList<QColor>& set = sets.at(j);
        s.setValue(QStringLiteral("setName/%1/colorCount").arg(j), set.size());
        for (int c = 0; c < set.size(); ++c)
            s.setValue(QStringLiteral("setName/%1/color/%2").arg(j).arg(c), set.at(c));
    }
}

void ColorEdit::refresh()
{
    form->colorsView->setInteractive(true);
    updateControls();
    chart->drawChart();
    form->colorsView->setDragMode(QGraphicsView::NoDrag);
    form->colorsView->setCursor(Qt::ArrowCursor);
}

// ---- the Configuration window's colour page

void ColorEdit::installInConfiguration()
{
    ConfigurationForm::colorEditFactory() = [](QWidget* parent) -> QWidget* { return new ColorEdit(parent); };
    Configuration::ColorEditHooks& hooks = Configuration::colorEditHooks();
    hooks.setSettings = [](QWidget* editor, const QString& file, const QByteArray& group) {
        if (auto* e = qobject_cast<ColorEdit*>(editor)) {
            e->setSettingsFile(file);
            e->setSettingsGroup(QString::fromLatin1(group));
        }
    };
    hooks.readSettings = [](QWidget* editor) {
        if (auto* e = qobject_cast<ColorEdit*>(editor))
            e->readSettings();
    };
    hooks.writeSettings = [](QWidget* editor) {
        if (auto* e = qobject_cast<ColorEdit*>(editor))
            e->writeSettings();
    };
    hooks.activate = [](QWidget* editor) {
        if (auto* e = qobject_cast<ColorEdit*>(editor))
            e->refresh();
    };
}
