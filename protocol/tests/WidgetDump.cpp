#include "WidgetDump.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMetaEnum>
#include <QtGui/QIcon>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QKeySequenceEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

namespace WidgetDump {
namespace {

template <class E>
QString enumText(E value) {
  const char* key = QMetaEnum::fromType<E>().valueToKey(int(value));
  return key ? QString::fromLatin1(key) : QString::number(int(value));
}

QString policyText(QSizePolicy::Policy p) { return enumText(p); }

QJsonArray size(const QSize& s) { return QJsonArray{s.width(), s.height()}; }

QJsonArray flagsText(Qt::ItemFlags f) {
  QJsonArray a;
  if (f & Qt::ItemIsSelectable) a.append(QStringLiteral("selectable"));
  if (f & Qt::ItemIsEditable) a.append(QStringLiteral("editable"));
  if (f & Qt::ItemIsDragEnabled) a.append(QStringLiteral("drag"));
  if (f & Qt::ItemIsDropEnabled) a.append(QStringLiteral("drop"));
  if (f & Qt::ItemIsUserCheckable) a.append(QStringLiteral("userCheckable"));
  if (f & Qt::ItemIsEnabled) a.append(QStringLiteral("enabled"));
  return a;
}

QJsonObject treeItem(const QTreeWidgetItem* item) {
  QJsonObject o;
  o[QStringLiteral("text")] = item->text(0);
  o[QStringLiteral("flags")] = flagsText(item->flags());
  o[QStringLiteral("bold")] = item->font(0).bold();
  o[QStringLiteral("hidden")] = item->isHidden();
  QJsonArray children;
  for (int i = 0; i < item->childCount(); ++i) children.append(treeItem(item->child(i)));
  if (item->childCount()) o[QStringLiteral("children")] = children;
  return o;
}

void putIfText(QJsonObject& o, const char* key, const QString& text) {
  if (!text.isEmpty()) o[QLatin1String(key)] = text;
}

QJsonObject widgetFacts(QWidget* w) {
  QJsonObject o;
  o[QStringLiteral("class")] = QString::fromLatin1(w->metaObject()->className());
  o[QStringLiteral("parent")] = w->parent() ? w->parent()->objectName() : QString();
  o[QStringLiteral("enabled")] = w->isEnabled();
  o[QStringLiteral("visible")] = !w->isHidden();
  o[QStringLiteral("minSize")] = size(w->minimumSize());
  o[QStringLiteral("maxSize")] = size(w->maximumSize());
  o[QStringLiteral("sizePolicy")] = QJsonArray{policyText(w->sizePolicy().horizontalPolicy()),
                                               policyText(w->sizePolicy().verticalPolicy())};
  o[QStringLiteral("focusPolicy")] = enumText(w->focusPolicy());
  if (w->font().bold()) o[QStringLiteral("bold")] = true;
  putIfText(o, "toolTip", w->toolTip());
  putIfText(o, "whatsThis", w->whatsThis());
  if (w->isWindow()) {
    o[QStringLiteral("title")] = w->windowTitle();
    o[QStringLiteral("size")] = size(w->size());
    o[QStringLiteral("contextMenuPolicy")] =
        enumText(w->contextMenuPolicy());
  }
  if (auto* f = qobject_cast<QFrame*>(w)) {
    o[QStringLiteral("frameShape")] = enumText(f->frameShape());
    o[QStringLiteral("frameShadow")] = enumText(f->frameShadow());
  }
  if (auto* l = qobject_cast<QLabel*>(w)) {
    o[QStringLiteral("text")] = l->text();
    o[QStringLiteral("alignment")] = int(l->alignment());
    o[QStringLiteral("indent")] = l->indent();
    o[QStringLiteral("hasPixmap")] = !l->pixmap(Qt::ReturnByValue).isNull();
    o[QStringLiteral("wordWrap")] = l->wordWrap();
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    o[QStringLiteral("text")] = b->text();
    o[QStringLiteral("checkable")] = b->isCheckable();
    o[QStringLiteral("checked")] = b->isChecked();
    o[QStringLiteral("hasIcon")] = !b->icon().isNull();
    // An on picture exists only when its file could be read.
    o[QStringLiteral("iconOn")] = !b->icon().availableSizes(QIcon::Normal, QIcon::On).isEmpty();
    o[QStringLiteral("iconSize")] = size(b->iconSize());
    o[QStringLiteral("autoExclusive")] = b->autoExclusive();
  }
  if (auto* p = qobject_cast<QPushButton*>(w)) {
    o[QStringLiteral("autoDefault")] = p->autoDefault();
    o[QStringLiteral("default")] = p->isDefault();
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) o[QStringLiteral("title")] = g->title();
  if (auto* t = qobject_cast<QTextEdit*>(w)) {
    o[QStringLiteral("readOnly")] = t->isReadOnly();
    o[QStringLiteral("textInteraction")] = int(t->textInteractionFlags());
    o[QStringLiteral("acceptDrops")] = t->acceptDrops();
    o[QStringLiteral("text")] = t->toPlainText();
  }
  if (auto* m = qobject_cast<MultiCheck*>(w)) {
    o[QStringLiteral("bitCount")] = m->bitCount();
    o[QStringLiteral("value")] = int(m->value());
  }
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    o[QStringLiteral("text")] = e->text();
    o[QStringLiteral("placeholder")] = e->placeholderText();
    o[QStringLiteral("maxLength")] = e->maxLength();
    o[QStringLiteral("clearButton")] = e->isClearButtonEnabled();
    o[QStringLiteral("inputMask")] = e->inputMask();
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    QJsonArray items, enabled, separators;
    auto* m = qobject_cast<QStandardItemModel*>(c->model());
    for (int i = 0; i < c->count(); ++i) {
      items.append(c->itemText(i));
      const QStandardItem* it = m ? m->item(i) : nullptr;
      // An item the user can pick is both enabled and selectable.
      enabled.append(it ? it->isEnabled() && it->isSelectable() : true);
      if (c->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator"))
        separators.append(i);
    }
    o[QStringLiteral("items")] = items;
    o[QStringLiteral("itemsEnabled")] = enabled;
    o[QStringLiteral("separators")] = separators;
    o[QStringLiteral("currentIndex")] = c->currentIndex();
    o[QStringLiteral("maxCount")] = c->maxCount();
    o[QStringLiteral("editable")] = c->isEditable();
    o[QStringLiteral("sizeAdjustPolicy")] =
        enumText(c->sizeAdjustPolicy());
    o[QStringLiteral("layoutDirection")] =
        enumText(c->layoutDirection());
  }
  if (auto* d = qobject_cast<DragBox*>(w)) {
    o[QStringLiteral("min")] = d->minimum();
    o[QStringLiteral("max")] = d->maximum();
    o[QStringLiteral("step")] = d->stepSize();
    o[QStringLiteral("suffix")] = d->suffix();
    o[QStringLiteral("digits")] = d->myDigits();
    o[QStringLiteral("numberMode")] = int(d->numberMode());
    o[QStringLiteral("buttons")] =
        enumText(d->buttonSymbols());
  }
  if (auto* s = qobject_cast<QSpinBox*>(w)) {
    o[QStringLiteral("min")] = s->minimum();
    o[QStringLiteral("max")] = s->maximum();
    o[QStringLiteral("value")] = s->value();
    o[QStringLiteral("suffix")] = s->suffix();
    o[QStringLiteral("prefix")] = s->prefix();
  }
  if (auto* k = qobject_cast<QKeySequenceEdit*>(w))
    o[QStringLiteral("keySequence")] = k->keySequence().toString(QKeySequence::PortableText);
  if (auto* t = qobject_cast<QTabWidget*>(w)) {
    QJsonArray tabs;
    for (int i = 0; i < t->count(); ++i) tabs.append(t->tabText(i));
    o[QStringLiteral("tabs")] = tabs;
    o[QStringLiteral("currentIndex")] = t->currentIndex();
  }
  if (auto* s = qobject_cast<QStackedWidget*>(w)) {
    QJsonArray pages;
    for (int i = 0; i < s->count(); ++i) pages.append(s->widget(i)->objectName());
    o[QStringLiteral("pages")] = pages;
    o[QStringLiteral("currentIndex")] = s->currentIndex();
  }
  if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
    o[QStringLiteral("editTriggers")] = int(v->editTriggers());
    o[QStringLiteral("dragEnabled")] = v->dragEnabled();
    o[QStringLiteral("acceptDrops")] = v->acceptDrops();
    o[QStringLiteral("dragDropMode")] =
        enumText(v->dragDropMode());
    o[QStringLiteral("defaultDropAction")] =
        enumText(v->defaultDropAction());
    o[QStringLiteral("alternatingRowColors")] = v->alternatingRowColors();
    o[QStringLiteral("selectionMode")] =
        enumText(v->selectionMode());
    o[QStringLiteral("contextMenuPolicy")] =
        enumText(v->contextMenuPolicy());
  }
  if (auto* tv = qobject_cast<QTreeView*>(w)) {
    o[QStringLiteral("headerHidden")] = tv->header()->isHidden();
    o[QStringLiteral("rootDecorated")] = tv->rootIsDecorated();
    o[QStringLiteral("animated")] = tv->isAnimated();
    o[QStringLiteral("sortingEnabled")] = tv->isSortingEnabled();
  }
  if (auto* tw = qobject_cast<QTreeWidget*>(w)) {
    QTreeWidgetItem* h = tw->headerItem();
    o[QStringLiteral("header")] = h->text(0);
    o[QStringLiteral("headerToolTip")] = h->toolTip(0);
    o[QStringLiteral("headerWhatsThis")] = h->whatsThis(0);
    QJsonArray items;
    for (int i = 0; i < tw->topLevelItemCount(); ++i) items.append(treeItem(tw->topLevelItem(i)));
    o[QStringLiteral("items")] = items;
  }
  return o;
}

QJsonObject layoutFacts(QLayout* l) {
  QJsonObject o;
  o[QStringLiteral("class")] = QString::fromLatin1(l->metaObject()->className());
  o[QStringLiteral("parent")] = l->parent() ? l->parent()->objectName() : QString();
  int left, top, right, bottom;
  l->getContentsMargins(&left, &top, &right, &bottom);
  o[QStringLiteral("margins")] = QJsonArray{left, top, right, bottom};
  o[QStringLiteral("sizeConstraint")] =
      enumText(l->sizeConstraint());
  o[QStringLiteral("count")] = l->count();
  if (auto* g = qobject_cast<QGridLayout*>(l)) {
    o[QStringLiteral("horizontalSpacing")] = g->horizontalSpacing();
    o[QStringLiteral("verticalSpacing")] = g->verticalSpacing();
    QJsonArray stretch;
    for (int c = 0; c < g->columnCount(); ++c) stretch.append(g->columnStretch(c));
    o[QStringLiteral("columnStretch")] = stretch;
  } else {
    o[QStringLiteral("spacing")] = l->spacing();
  }
  if (auto* f = qobject_cast<QFormLayout*>(l)) o[QStringLiteral("rowCount")] = f->rowCount();
  return o;
}

// Where each item of the layout sits: grid cell, form row and role, or box index.
void placeItems(QLayout* l, QJsonObject& objects) {
  static const char* const roles[] = {"label", "field", "spanning"};
  for (int i = 0; i < l->count(); ++i) {
    QLayoutItem* item = l->itemAt(i);
    QObject* o = item->widget() ? static_cast<QObject*>(item->widget()) : item->layout();
    const QString name = o ? o->objectName() : QString();
    if (name.isEmpty() || !objects.contains(name)) continue;
    QJsonObject facts = objects[name].toObject();
    facts[QStringLiteral("layout")] = l->objectName();
    if (auto* g = qobject_cast<QGridLayout*>(l)) {
      int r, c, rs, cs;
      g->getItemPosition(i, &r, &c, &rs, &cs);
      facts[QStringLiteral("cell")] = QJsonArray{r, c, rs, cs};
    } else if (auto* f = qobject_cast<QFormLayout*>(l)) {
      int r;
      QFormLayout::ItemRole role;
      f->getItemPosition(i, &r, &role);
      facts[QStringLiteral("formRow")] = r;
      facts[QStringLiteral("formRole")] = QLatin1String(roles[role]);
    } else {
      facts[QStringLiteral("index")] = i;
    }
    objects[name] = facts;
  }
}

QString show(const QJsonValue& v) {
  if (v.isString()) return QLatin1Char('"') + v.toString() + QLatin1Char('"');
  if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
  if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.isDouble()) return QString::number(v.toDouble(), 'g', 17);
  if (v.isUndefined()) return QStringLiteral("(missing)");
  return QStringLiteral("null");
}

}  // namespace

QJsonObject dump(QWidget* window) {
  QJsonObject objects;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
      objects[w->objectName()] = widgetFacts(w);
  const QList<QLayout*> layouts = window->findChildren<QLayout*>();
  for (QLayout* l : layouts)
    if (!l->objectName().isEmpty()) objects[l->objectName()] = layoutFacts(l);
  for (QLayout* l : layouts) placeItems(l, objects);

  QJsonObject stacks;
  for (QStackedWidget* s : window->findChildren<QStackedWidget*>())
    stacks[s->objectName()] = objects[s->objectName()].toObject()[QStringLiteral("pages")];

  QJsonObject all;
  all[QStringLiteral("window")] = widgetFacts(window);
  all[QStringLiteral("objects")] = objects;
  all[QStringLiteral("stack")] = stacks;
  return all;
}

QStringList compare(const QJsonValue& expected, const QJsonValue& actual, const QString& path) {
  QStringList out;
  if (expected.isObject()) {
    if (!actual.isObject()) return {path + QStringLiteral(": expected an object, got ") + show(actual)};
    const QJsonObject e = expected.toObject(), a = actual.toObject();
    for (auto it = e.begin(); it != e.end(); ++it) {
      const QString sub = path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key();
      if (!a.contains(it.key())) {
        out << sub + QStringLiteral(": missing");
        continue;
      }
      out << compare(it.value(), a.value(it.key()), sub);
    }
    return out;
  }
  if (expected.isArray()) {
    const QJsonArray e = expected.toArray();
    const QJsonArray a = actual.toArray();
    if (!actual.isArray() || a.size() != e.size())
      return {path + QStringLiteral(": expected ") + show(expected) + QStringLiteral(", got ") + show(actual)};
    for (int i = 0; i < e.size(); ++i)
      out << compare(e.at(i), a.at(i), path + QStringLiteral("[%1]").arg(i));
    return out;
  }
  const bool equal = expected.isDouble() && actual.isDouble()
                         ? qFuzzyCompare(1.0 + expected.toDouble(), 1.0 + actual.toDouble())
                         : expected == actual;
  if (!equal) out << path + QStringLiteral(": expected ") + show(expected) + QStringLiteral(", got ") + show(actual);
  return out;
}

QJsonObject loadJson(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot open ") + path;
    return {};
  }
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
  if (error && pe.error != QJsonParseError::NoError)
    *error = path + QStringLiteral(": ") + pe.errorString() + QStringLiteral(" at ") + QString::number(pe.offset);
  return doc.object();
}

}  // namespace WidgetDump
