// The glue between the core's dialog and menu records and the Actions: binding,
// the Qt menus built from the core's menu table, and the pass that carries the
// core's changes into widgets and windows on every tick.
#include "app/LegacyGlue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <cstring>

#include "app/ActionPool.h"
#include "app/CoreDialog.h"
#include "app/DragBox.h"
#include "app/DragEdit.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "base/DialogText.h"
#include "base/LegacyText.h"
#include "base/LinkRegister.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"

using ModDialog::DialogRecType;
using ModDialog::ItemRecType;
using MenuTable::MenuSlot;

namespace {

QPointer<LegacyGlue> g_glue;
LegacyGlue::GraphicsHooks g_graphics;

constexpr int kMenuKeyHigh = 79;

QByteArray fixedText(const char* text, int size) { return QByteArray(text, int(qstrnlen(text, uint(size)))); }

QByteArray dialogNameOf(const QByteArray& key) {
  const int u = key.indexOf('_');
  return u < 0 ? key : key.left(u);
}

bool hasCheckPart(const ItemRecType& item) {
  return item.ItemKind == ModDialog::kRadioButton || item.ItemKind == ModDialog::kCheckBox ||
         item.ItemKind == ModDialog::kMultiCheck;
}

bool hasButtonPart(const ItemRecType& item) {
  return item.ItemKind == ModDialog::kButton || item.ItemKind == ModDialog::kSwitch;
}

// Whether the control is shown as far as its own flag goes (a control of a
// closed window is not visible, but not hidden either).
bool controlShown(const Action& a) {
  if (a.widgetType() == Action::menu) return a.qAction() && a.qAction()->isVisible();
  const QWidget* w = a.firstWidget();
  return w && !w->isHidden();
}

// Whether the Action's first widget already shows the text; false for kinds
// whose text is no plain widget text.
bool showsText(const Action& a, const QString& text) {
  QWidget* w = a.firstWidget();
  if (!w) return false;
  switch (a.widgetType()) {
    case Action::label: case Action::framednumber:
      if (auto* l = qobject_cast<QLabel*>(w)) return l->text() == text;
      break;
    case Action::edittext:
      if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text() == text;
      break;
    case Action::button: case Action::switchButton: case Action::radiobutton: case Action::checkbox:
      if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text() == text;
      break;
    default:
      break;
  }
  return false;
}

// An item's value pointer may lie in a packed record at any address: read it by copy.
template <class T>
T valueAt(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void appendRaw(std::string& out, const T& v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A fixed-size text field up to its end or its first NUL, then a NUL as separator.
void appendText(std::string& out, const char* text, size_t size) {
  out.append(text, qstrnlen(text, uint(size)));
  out.push_back('\0');
}

// Everything of the item that the widget sync of the Action's widget type reads, as raw bytes:
// when these are equal to what was shown last, the sync would set what the widgets already
// show. False for the kinds that are always brought up to date (lists keep their own change
// marks, a viewport redraws its graphics window).
bool mirrorOf(const Action& a, const ItemRecType& item, std::string& out) {
  out.clear();
  appendRaw(out, a.widgetType());
  appendRaw(out, item.ItemKind);
  appendRaw(out, item.PointerKind);
  appendRaw(out, item.GuiScaler);
  const void* p = item.LRealPtr;
  switch (a.widgetType()) {
    case Action::list: case Action::viewport: case Action::menu: case Action::none:
      return false;
    case Action::expansion: case Action::tree: case Action::abstract:
      return true;
    case Action::multicheck:
      if (p) appendRaw(out, valueAt<uint16_t>(p));
      return true;
    case Action::drag: {
      switch (item.PointerKind) {
        case ModDialog::kLongReal: if (p) appendRaw(out, valueAt<double>(p)); break;
        case ModDialog::kReal: if (p) appendRaw(out, valueAt<float>(p)); break;
        case ModDialog::kInteger: if (p) appendRaw(out, valueAt<int32_t>(p)); break;
        case ModDialog::kShortInt: if (p) appendRaw(out, valueAt<int16_t>(p)); break;
        case ModDialog::kByte: if (p) appendRaw(out, valueAt<uint8_t>(p)); break;
        default: return false;  // reported by every sync
      }
      appendText(out, item.Unit, sizeof item.Unit);
      appendRaw(out, item.NumberMode);
      appendRaw(out, item.TotalLength);
      appendRaw(out, item.Digits);
      appendRaw(out, item.ZeroMode);
      appendRaw(out, item.v.drag.StepSize);
      appendRaw(out, item.v.drag.Minimum);
      appendRaw(out, item.v.drag.Maximum);
      appendRaw(out, bool(item.v.drag.Acceleration > 0));
      return true;
    }
    default:
      break;
  }
  // The check part, then the texts syncText may take.
  if (item.PointerKind == ModDialog::kBoolean && p) appendRaw(out, valueAt<uint8_t>(p));
  if (item.PointerKind == ModDialog::kLongReal && item.ItemKind == ModDialog::kSwitch && p)
    appendRaw(out, valueAt<double>(p));
  if (hasCheckPart(item)) appendRaw(out, item.v.check.Inverted);
  if (a.widgetType() == Action::edittext || item.PointerKind == ModDialog::kText) {
    if (const auto* t = static_cast<const char*>(p)) appendText(out, t, size_t(qMax(ModDialog::TextCapacity(item), 0)) + 1);
  } else if (hasButtonPart(item) && item.v.button.CaptionText) {
    appendText(out, item.v.button.CaptionText, 80);
  }
  appendText(out, item.Text, sizeof item.Text);
  return true;
}

}  // namespace

// ================================================================ LegacyBinding

void LegacyBinding::bind(Action& action) {
  const QByteArray key = action.key();
  DialogRecType* d = nullptr;
  ModDialog::EventRecType rec;
  RegistryLock::Guard lock;
  if (!DialogText::LookupKey(key.constData(), key.size(), 0, d, rec)) return;
  auto* b = new LegacyBinding;
  if (d && rec.item > 0 && d->Items && rec.item <= d->ItemCount) {
    b->m_dialog = d;
    b->m_items = d->Items;
    b->m_index = rec.item;
    b->m_item = d->Items[rec.item];
  } else if (rec.item == -2 && rec.value.integer > 0) {
    b->m_index = rec.value.integer;
    b->m_menuIndex = rec.menu;
    b->m_menu = MenuTable::Slot(rec.menu);
    if (b->m_menu) b->m_menuKey = fixedText(b->m_menu->keys[b->m_index], 80);
  }
  if (b->m_index <= 0 || (!b->m_item && !b->m_menu)) {
    delete b;
    return;
  }
  action.setLegacyItem(b);
  if (b->m_item && b->m_item->ItemKind == ModDialog::kDrag) {
    action.setNumberType(b->m_item->NumberMode + 1);
    action.setZeroType(b->m_item->ZeroMode);
  }
}

bool LegacyBinding::isDialogItem() const { return m_item && m_index > 0; }
bool LegacyBinding::isMenuItem() const { return m_menu && m_index > 0; }

// The record only while the dialog is still the open one the binding was made
// on; a closed dialog's item block is freed.
const ItemRecType* LegacyBinding::rec() const { return liveItem(); }

ItemRecType* LegacyBinding::liveItem() const {
  if (!isDialogItem() || !m_dialog || !m_dialog->IsOpen || m_dialog->Items != m_items ||
      m_index > m_dialog->ItemCount || m_items[m_index] != m_item)
    return nullptr;
  return m_item;
}

bool LegacyBinding::isValid() const {
  RegistryLock::Guard lock;
  return liveItem() != nullptr;
}

bool LegacyBinding::isMenuValid() const {
  if (!isMenuItem() || m_index > MenuTable::kMaxItems) return false;
  RegistryLock::Guard lock;
  return m_index <= m_menu->itemCount && fixedText(m_menu->keys[m_index], 80) == m_menuKey;
}

QByteArray LegacyBinding::menuItemKey() const {
  if (!isMenuItem()) return QByteArray();
  RegistryLock::Guard lock;
  return fixedText(m_menu->keys[m_index], 80);
}

#define QG_FIELD(expr, fallback)       \
  RegistryLock::Guard lock;            \
  const ItemRecType* r = rec();        \
  return r ? (expr) : (fallback)

int LegacyBinding::itemKind() const { QG_FIELD(int(r->ItemKind), 0); }
int LegacyBinding::pointerKind() const { QG_FIELD(int(r->PointerKind), -1); }
bool LegacyBinding::isInverted() const { QG_FIELD(hasCheckPart(*r) && r->v.check.Inverted, false); }
bool LegacyBinding::isMacroEnabled() const { QG_FIELD(r->MacroEnabled, false); }
void* LegacyBinding::valuePointer() const { QG_FIELD(r->LRealPtr, nullptr); }
double LegacyBinding::guiScaler() const { QG_FIELD(r->GuiScaler, 1.0); }
int LegacyBinding::numberMode() const { QG_FIELD(int(r->NumberMode), 0); }
int LegacyBinding::totalLength() const { QG_FIELD(int(r->TotalLength), 0); }
int LegacyBinding::digits() const { QG_FIELD(int(r->Digits), 0); }
QByteArray LegacyBinding::unit() const { QG_FIELD(fixedText(r->Unit, sizeof r->Unit), QByteArray()); }
GraphicsWindow* LegacyBinding::graphicsWindow() const {
  QG_FIELD(r->ItemKind == ModDialog::kViewport ? static_cast<GraphicsWindow*>(r->v.viewport.GraphWindow)
                                               : nullptr,
           nullptr);
}
#undef QG_FIELD

QByteArray LegacyBinding::menuEntryText() const {
  if (!isMenuValid()) return QByteArray();
  RegistryLock::Guard lock;
  return fixedText(m_menu->texts[m_index], 80);
}

void LegacyBinding::setMenuEntryText(const QByteArray& text) {
  if (isMenuValid()) MenuTable::SetItemText(m_menuIndex, m_index, text.left(kMenuKeyHigh).constData());
}

void LegacyBinding::syncWidgets(Action& a, bool force) {
  RegistryLock::Guard lock;
  ItemRecType* item = liveItem();
  if (!item) return;
  if (a.isEnabled() != item->Enabled) a.setEnabled(item->Enabled);
  if (controlShown(a) != item->Visible) a.setVisible(item->Visible);
  if (!force && !item->ItemChanged) return;
  // The core marks an item changed also when it set the value it had: such a control, whose
  // widgets nobody touched since it was last brought up to date, is left alone.
  std::string now;
  const bool mirrored = mirrorOf(a, *item, now);
  if (!force && mirrored && m_shownValid && m_shownWidget == a.firstWidget() && m_shownEpoch == a.widgetEpoch() &&
      now == m_shown) {
    emit a.sigItemSync();
    if (ItemRecType* still = liveItem()) LegacyGlue::ClearItemChanged(*still);
    return;
  }
  m_shownValid = false;
  bool complete = true;
  if (item->GuiScaler != 1.0 && item->GuiScaler != 0) a.setGuiFactor(item->GuiScaler);
  switch (a.widgetType()) {
    case Action::none:
      qDebug() << "WARNING: possibly unmapped FUNCTION: " << a.key();
      break;
    case Action::switchButton: case Action::radiobutton: case Action::checkbox:
      syncCheck(a, *item);
      syncText(a, *item);
      break;
    case Action::multicheck: syncMultiCheck(a, *item); break;
    case Action::drag: complete = syncDrag(a, *item); break;
    case Action::list:
      syncList(a, *item);
      syncText(a, *item);
      break;
    case Action::viewport: syncViewport(a, *item); break;
    case Action::expansion: case Action::tree: case Action::abstract: break;
    case Action::menu: return;
    default: syncText(a, *item); break;
  }
  if (mirrored && complete) {
    m_shown = std::move(now);
    m_shownWidget = a.firstWidget();
    m_shownEpoch = a.widgetEpoch();
    m_shownValid = true;
  }
  emit a.sigItemSync();
  if (ItemRecType* still = liveItem()) LegacyGlue::ClearItemChanged(*still);
}

void LegacyBinding::syncCheck(Action& a, ItemRecType& item) {
  if (!item.LRealPtr) return;
  bool on = false;
  if (item.PointerKind == ModDialog::kBoolean)
    on = valueAt<uint8_t>(item.LRealPtr) != 0;
  else if (item.PointerKind == ModDialog::kLongReal && item.ItemKind == ModDialog::kSwitch)
    on = valueAt<double>(item.LRealPtr) != 0;  // a switch that keeps its state as a number
  else
    return;
  if (item.ItemKind != ModDialog::kSwitch && hasCheckPart(item) && item.v.check.Inverted) on = !on;
  a.syncCheck(on);
}

void LegacyBinding::syncText(Action& a, ItemRecType& item) {
  QString text;
  if (a.widgetType() == Action::edittext || item.PointerKind == ModDialog::kText) {
    if (const auto* p = static_cast<const char*>(item.LRealPtr)) {
      const int cap = ModDialog::TextCapacity(item);
      text = LegacyTextToString(QByteArray(p, int(qstrnlen(p, uint(qMax(cap, 0) + 1)))));
    }
  } else if ((a.widgetType() == Action::button || a.widgetType() == Action::switchButton) && hasButtonPart(item) &&
             item.v.button.CaptionText) {
    text = LegacyTextToString(fixedText(item.v.button.CaptionText, 80));
    if (a.key().contains("DataPath") || a.key().contains("EquationsFile"))
      text = QString::fromLatin1(QDir::toNativeSeparators(text).toLatin1());
  }
  if (text.isEmpty()) text = LegacyTextToString(fixedText(item.Text, sizeof item.Text));
  text = text.simplified();
  // The widgets repaint at once on a new text: an unchanged one is left alone.
  if (showsText(a, text)) return;
  a.setText(text.toUtf8());
}

bool LegacyBinding::syncDrag(Action& a, ItemRecType& item) {
  double value = 0;
  const void* p = item.LRealPtr;
  switch (item.PointerKind) {
    case ModDialog::kLongReal: value = p ? valueAt<double>(p) : 0; break;
    case ModDialog::kReal: value = p ? double(valueAt<float>(p)) : 0; break;
    case ModDialog::kInteger: value = p ? double(valueAt<int32_t>(p)) : 0; break;
    case ModDialog::kShortInt: value = p ? double(valueAt<int16_t>(p)) : 0; break;
    case ModDialog::kByte: value = p ? double(valueAt<uint8_t>(p)) : 0; break;
    default:
      qCritical().noquote() << "PointerKind NOT SUPPORTED: " + QString::number(item.PointerKind) + " : " +
                                   QString::fromLatin1(fixedText(item.ItemName, sizeof item.ItemName));
      break;
  }
  // Every box of the item shows it: one item may have a field in more than one window.
  QList<DragBox*> boxes;
  for (const QPointer<QWidget>& w : a.widgets())
    if (auto* box = qobject_cast<DragBox*>(w.data())) boxes << box;
  if (boxes.isEmpty()) return false;
  const QString unit = LegacyTextToString(fixedText(item.Unit, sizeof item.Unit)).trimmed();
  const DragBox::ZeroType zero = item.ZeroMode == 0 ? DragBox::None : item.ZeroMode == 1 ? DragBox::Off : DragBox::Dashes;
  // New fields re-lay out the box and its window: only when they changed.
  const DragFields fields{unit, item.NumberMode, item.TotalLength, item.Digits, item.v.drag.StepSize,
                          item.v.drag.Minimum, item.v.drag.Maximum, item.GuiScaler, zero};
  QList<QPointer<QWidget>> now;
  for (DragBox* box : boxes) now << QPointer<QWidget>(box);
  const bool newFields = !(m_dragFields == fields) || now != m_dragBoxes;
  bool complete = true;
  for (DragBox* box : boxes) {
    // The box the user drags keeps what the drag gives it.
    if (box->dragEdit() && box->dragEdit()->isDragging()) {
      complete = false;
      continue;
    }
    const bool blocked = box->blockSignals(true);
    box->setAccelerated(item.v.drag.Acceleration > 0);
    if (newFields)
      box->setDragFields(unit, DragBox::NumberMode(item.NumberMode), item.TotalLength, item.Digits,
                         item.v.drag.StepSize, item.v.drag.Minimum, item.v.drag.Maximum, item.GuiScaler, zero);
    box->setValue(value);
    box->blockSignals(blocked);
  }
  if (!complete) return false;
  m_dragFields = fields;
  m_dragBoxes = now;
  return true;
}

void LegacyBinding::syncList(Action& a, ItemRecType& item) {
  const QList<QPointer<QWidget>> ws = a.widgets();
  auto* box = ws.isEmpty() ? nullptr : qobject_cast<ListBox*>(ws.first().data());
  if (!box) return;
  ModDialog::ListEntry* entries = item.v.list.MenuLinesPtr;
  const int count = entries ? qMin<int>(item.v.list.MaxSelection, item.v.list.MaxMenuLines) : 0;
  if (item.ListChanged) {
    if (box->count() > 0) box->clear();
    for (int e = 0; e < count; ++e) {
      const QString text = LegacyTextToString(fixedText(entries[e].text, sizeof entries[e].text));
      if (text.isEmpty()) continue;
      box->addItem(text);
      box->setItemEnabled(entries[e].enabled != 0, box->count() - 1);
    }
    item.ListChanged = false;
  }
  if (box->isPopupOpen()) return;
  for (int e = 0; e < count; ++e) {
    if (!entries[e].changed || entries[e].text[0] == '-') continue;
    box->setItemText(e, LegacyTextToString(fixedText(entries[e].text, sizeof entries[e].text)));
    box->setItemEnabled(entries[e].enabled != 0, e);
    entries[e].changed = 0;
  }
  if (item.LRealPtr) box->syncIndex(valueAt<uint8_t>(item.LRealPtr));
}

void LegacyBinding::syncMultiCheck(Action& a, ItemRecType& item) {
  if (!item.LRealPtr) return;
  const QList<QPointer<QWidget>> ws = a.widgets();
  if (auto* m = ws.isEmpty() ? nullptr : qobject_cast<MultiCheck*>(ws.first().data()))
    m->setValue(valueAt<uint16_t>(item.LRealPtr), false);
}

void LegacyBinding::syncViewport(Action& a, ItemRecType& item) {
  const LegacyGlue::GraphicsHooks& gh = LegacyGlue::graphicsHooks();
  if (m_dialog->IsOpen && !item.v.viewport.GraphWindow) {
    const QList<QPointer<QWidget>> ws = a.widgets();
    if (ws.isEmpty() || !ws.first()) {
      qDebug("missing widget in [%s]", a.key().constData());
      return;
    }
    GraphicsWindow* gw = a.graphicsWindow();
    if (!gw && gh.make) {
      gw = gh.make(ws.first());
      if (gw) a.bindGraphicsWindow(gw);
    }
    item.v.viewport.GraphWindow = gw;
  }
  auto* gw = static_cast<GraphicsWindow*>(item.v.viewport.GraphWindow);
  if (gw && gh.isShown && gh.update && gh.isShown(gw)) gh.update(gw);
}

void LegacyBinding::syncMenu(Action& a) {
  RegistryLock::Guard lock;
  if (!isMenuValid() || !m_menu->changed[m_index] || !controlShown(a)) return;
  a.setEnabled(MenuTable::ItemSelectable(m_menuIndex, m_index));
  if (QAction* qa = a.qAction()) {
    const bool checkable = m_menu->checkable[m_index] != 0;
    if (qa->isCheckable() != checkable) {
      a.setCheckable(checkable);  // relinks the item by its new checkability
      LegacyGlue::ReenableEvents(a);
    }
  }
  a.syncCheck(m_menu->checks[m_index] != 0);
  a.setText(LegacyTextToString(fixedText(m_menu->texts[m_index], 80)).toUtf8());
  emit a.sigItemSync();
  LegacyGlue::ClearMenuItemChanged(*m_menu, m_index);
}

// ================================================================ LegacyGlue

LegacyGlue::LegacyGlue(ActionPool* pool) : QObject(pool), m_pool(pool) {
  g_glue = this;
  LegacyItem::setMatcher(&LegacyBinding::bind);
}

LegacyGlue::~LegacyGlue() {
  qDeleteAll(m_dialogActions);
  for (const BuiltMenu& m : qAsConst(m_builtMenus)) delete m.menu.data();
}

LegacyGlue* LegacyGlue::instance() { return g_glue.data(); }
// Windows that show a core dialog refresh their own views when its copy into the widgets is done.
QG_LINK_SIGNALS("LegacyGlue", []() -> QObject* { return LegacyGlue::instance(); }, sigUpdateDlg);

void LegacyGlue::setGraphicsHooks(const GraphicsHooks& hooks) { g_graphics = hooks; }
const LegacyGlue::GraphicsHooks& LegacyGlue::graphicsHooks() { return g_graphics; }
QG_LINK_TABLE("LegacyGlue", &LegacyGlue::graphicsHooks(), make, isShown, update);

void LegacyGlue::ClearItemChanged(ItemRecType& item) {
  if (g_glue) item.ItemChanged = false;
}

void LegacyGlue::ClearMenuItemChanged(MenuSlot& menu, int item) {
  if (g_glue && item >= 0 && item <= MenuTable::kMaxItems) menu.changed[item] = 0;
}

void LegacyGlue::ReenableEvents(Action& action) {
  if (g_glue) g_glue->m_pool->reenableEvents(ActionPtr(&action));
}

void LegacyGlue::matchAll() {
  RegistryLock::Guard lock;
  const QMap<QByteArray, ActionPtr>& actions = m_pool->actions();
  for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
    Action* a = it.value();
    if (!a || a->widgetType() == Action::menu) continue;
    const QByteArray name = dialogNameOf(it.key());
    auto*& list = m_dialogActions[name];
    if (!list) list = new QList<QPointer<Action>>;
    a->match();
    if (!a->isMatched()) continue;
    list->append(a);
    m_pool->enableEvents(ActionPtr(a));
    auto* b = static_cast<LegacyBinding*>(a->legacyItem());
    if (b->isDialogItem()) {
      m_dialogs.insert(name, b->dialog());
      m_boundItems.insert(name, b->dialog()->Items);
    } else {
      qDebug() << "matched member without legacy dialog: " << it.key();
    }
  }
}

bool LegacyGlue::matchAdded(Action* a) {
  RegistryLock::Guard lock;
  if (!a || a->widgetType() == Action::menu) return false;
  if (a->isMatched()) return true;
  a->unmatch();  // an earlier match found no item
  a->match();
  if (!a->isMatched()) return false;
  const QByteArray name = dialogNameOf(a->key());
  auto*& list = m_dialogActions[name];
  if (!list) list = new QList<QPointer<Action>>;
  if (!list->contains(a)) list->append(a);
  auto* b = static_cast<LegacyBinding*>(a->legacyItem());
  if (b->isDialogItem() && !m_dialogs.value(name)) {
    m_dialogs.insert(name, b->dialog());
    m_boundItems.insert(name, b->dialog()->Items);
  }
  return true;
}

void LegacyGlue::bindDialog(const QByteArray& name) {
  const ActionList* windowList = m_pool->windowActions(name);
  if (m_dialogs.value(name) || !windowList) return;
  auto* list = new QList<QPointer<Action>>;
  for (const ActionPtr& a : *windowList) {
    if (!a) continue;
    a->match();
    if (!a->isMatched()) continue;
    m_pool->enableEvents(a);
    auto* b = static_cast<LegacyBinding*>(a->legacyItem());
    if (b->isDialogItem()) {
      m_dialogs.insert(name, b->dialog());
      m_boundItems.insert(name, b->dialog()->Items);
    }
    list->append(a);
  }
  delete m_dialogActions.value(name, nullptr);
  m_dialogActions.insert(name, list);
}

void LegacyGlue::unmatchDialog(const QByteArray& name) {
  // Only the Actions bound to core items: a window's own connections and its
  // core-event keys keep their routes.
  auto drop = [this](Action* a) {
    if (!a || !a->legacyItem()) return;
    a->unmatch();
    m_pool->disableEvents(ActionPtr(a));
  };
  if (const ActionList* windowList = m_pool->windowActions(name))
    for (const ActionPtr& a : *windowList) drop(a);
  if (const auto* bound = m_dialogActions.value(name, nullptr))
    for (const QPointer<Action>& a : *bound) drop(a);
  m_dialogs.remove(name);
  m_boundItems.remove(name);
  delete m_dialogActions.take(name);
}

void LegacyGlue::unmatchAll() {
  RegistryLock::Guard lock;
  for (const QByteArray& name : m_dialogs.keys()) unmatchDialog(name);
  for (const QPointer<Action>& a : qAsConst(m_menuItemActions)) {
    if (!a) continue;
    a->unmatch();
    m_pool->disableEvents(ActionPtr(a));
  }
}

bool LegacyGlue::stillBound(const QByteArray& name) const {
  const DialogRecType* d = m_dialogs.value(name);
  return d && d->IsOpen && d->Items == m_boundItems.value(name);
}

void LegacyGlue::applyWindowState(DialogRecType& d, QWidget* window) {
  if (!d.WindowChanged) return;
  if (d.IsOpen && d.Items && d.Items[0] && d.Items[0]->ItemChanged) {
    d.NewlyOpened = false;
    QCoreApplication::sendPostedEvents();
  }
  if (d.IsOpen && d.Shown) {
    if (!window->isVisible()) {
      if (auto* dlg = qobject_cast<CoreDialog*>(window))
        dlg->showFront();
      else
        window->showNormal();
    }
    if (window->isVisible()) {
      if (d.Active) {
        window->raise();
        window->activateWindow();
      } else {
        window->update();
      }
    }
  } else if (window->isVisible()) {
    window->close();
  }
  emit sigUpdateDlg(fixedText(d.Name, sizeof d.Name));
  d.WindowChanged = false;
}

void LegacyGlue::syncDialog(QWidget* window) {
  if (!window) return;
  const QByteArray name = m_pool->windows().key(window);
  if (name.isEmpty()) return;
  RegistryLock::Guard lock;
  DialogRecType* d = m_dialogs.value(name);
  if (d && (!stillBound(name) || d->NewlyOpened)) {
    // Closed, or closed and opened again: the item block the binding points
    // into is gone. A closed dialog still takes its window down first, also
    // when the core has prepared the record anew meanwhile, which clears the
    // window change its close left: after this pass nothing would close it.
    if (!d->IsOpen) {
      d->WindowChanged = true;
      applyWindowState(*d, window);
    }
    unmatchDialog(name);
    d = nullptr;
  }
  if (!d) {
    DialogRecType* open = nullptr;
    if (!ModDialog::FindOpen(name.constData(), name.size(), open)) return;
    bindDialog(name);
    // Remembered even when none of the window's Actions took an item, so that
    // the window this pass may show is taken down when the dialog closes.
    if (!m_dialogs.value(name)) {
      m_dialogs.insert(name, open);
      m_boundItems.insert(name, open->Items);
    }
    d = open;
    const ActionList* list = m_pool->windowActions(name);
    if (!list) return;
    for (const ActionPtr& a : *list)
      if (a) a->syncFromLegacy(false);
  }
  applyWindowState(*d, window);
}

void LegacyGlue::synchronize() {
  // The core holds the lock only around its record changes: a pass that finds
  // it busy comes again on the next tick.
  if (!RegistryLock::TryLock()) return;
  for (const QPointer<QWidget>& w : m_pool->legacyWindows()) syncDialog(w);
  for (const QByteArray& name : m_dialogs.keys()) {
    DialogRecType* d = m_dialogs.value(name);
    if (!stillBound(name)) {
      unmatchDialog(name);
      continue;
    }
    if (!d->Changed) continue;
    if (const auto* list = m_dialogActions.value(name, nullptr))
      for (const QPointer<Action>& a : *list)
        if (a) a->syncFromLegacy(false);
    d->Changed = false;
    emit sigUpdateDlg(name);
  }
  refreshMenus();
  for (const QPointer<Action>& a : qAsConst(m_menuItemActions))
    if (a) a->syncMenuFromLegacy();
  for (const SubmenuTitle& t : qAsConst(m_submenuTitles)) {
    MenuSlot* slot = MenuTable::Slot(t.slot);
    if (!t.action || !slot || !slot->changed[t.item]) continue;
    t.action->setText(LegacyTextToString(fixedText(slot->texts[t.item], 80)).simplified());
    // The core disables a submenu's title as it does any item ("Export" of an empty buffer):
    // a title left enabled would open entries the core refuses.
    t.action->setEnabled(MenuTable::ItemSelectable(t.slot, t.item));
    ClearMenuItemChanged(*slot, t.item);
  }
  RegistryLock::Unlock();
}

int LegacyGlue::buildMenus() {
  RegistryLock::Guard lock;
  int count = 0;
  QMap<int, QMenu*> made;
  QMap<QPair<int, int>, QAction*> placeholders;
  for (int s = MenuTable::kFirstMenuSlot; s <= MenuTable::kLastSlot; ++s) {
    MenuSlot* slot = MenuTable::Slot(s);
    const QByteArray key = fixedText(slot->keys[0], 80).replace(" ", "");
    if (key.isEmpty()) break;
    auto* menu = new QMenu;
    menu->setTitle(QString::fromLatin1(key));
    BuiltMenu built;
    built.menu = menu;
    built.key = key;
    built.slot = s;
    made.insert(s, menu);
    m_pool->registerMenu(key, menu);
    count += fillMenu(built, &placeholders);
    m_builtMenus << built;
    // A submenu takes the place of the placeholder its parent item left; the
    // placeholder itself is remembered, since items without an Action are
    // left out and positions in the parent shift.
    if (slot->parentMenu > 0) {
      QMenu* parent = made.value(slot->parentMenu, nullptr);
      QAction* placeholder = placeholders.take(qMakePair(int(slot->parentMenu), int(slot->parentItem)));
      if (parent && placeholder) {
        QAction* inserted = parent->insertMenu(placeholder, menu);
        inserted->setText(placeholder->text());
        inserted->setEnabled(MenuTable::ItemSelectable(slot->parentMenu, slot->parentItem));
        m_submenuTitles.append({int(slot->parentMenu), int(slot->parentItem), QPointer<QAction>(inserted)});
        parent->removeAction(placeholder);
        delete placeholder;
      }
    }
  }
  return count;
}

namespace {

// What the items of a Qt menu are built from: their number and, for each, its key (the text
// of an item without key, a separator) and the key of its submenu. The texts of items with a
// key are not part of it: the pass carries them into the built items.
void MenuShape(const MenuSlot& slot, std::string& shape) {
  shape.clear();
  const int items = qBound(0, slot.itemCount, MenuTable::kMaxItems);
  shape.push_back(char(items));
  for (int i = 1; i <= items; ++i) {
    const size_t key = qstrnlen(slot.keys[i], 80);
    if (key > 0)
      shape.append(slot.keys[i], key);
    else
      shape.append(slot.texts[i], qstrnlen(slot.texts[i], 80));
    shape.push_back('\n');
    if (const MenuSlot* sub = slot.submenus[i] > 0 ? MenuTable::Slot(slot.submenus[i]) : nullptr)
      shape.append(sub->keys[0], qstrnlen(sub->keys[0], 80));
    shape.push_back('\n');
  }
}

bool HoldsMenu(const MenuSlot& slot, const QByteArray& key) {
  return qstrnlen(slot.keys[0], 80) == uint(key.size()) && std::memcmp(slot.keys[0], key.constData(), size_t(key.size())) == 0;
}

}  // namespace

int LegacyGlue::fillMenu(BuiltMenu& built, QMap<QPair<int, int>, QAction*>* placeholders) {
  const int s = built.slot;
  MenuSlot* slot = MenuTable::Slot(s);
  QMenu* menu = built.menu;
  if (!slot || !menu) return 0;
  MenuShape(*slot, built.shape);
  const bool atStart = placeholders != nullptr;
  const QMap<QByteArray, ActionPtr>& actions = m_pool->actions();
  int count = 0;
  const int items = qBound(0, slot->itemCount, MenuTable::kMaxItems);
  for (int i = 1; i <= items; ++i) {
    const QString text = LegacyTextToString(fixedText(slot->texts[i], 80)).simplified();
    if (text == QLatin1String("-")) {
      menu->addSeparator();
    } else if (slot->submenus[i] != 0) {
      if (atStart) {
        placeholders->insert(qMakePair(s, i), menu->addAction(text));
        continue;
      }
      const MenuSlot* sub = MenuTable::Slot(slot->submenus[i]);
      QMenu* child = nullptr;
      for (const BuiltMenu& b : qAsConst(m_builtMenus))
        if (sub && b.menu && b.menu != menu && HoldsMenu(*sub, b.key)) child = b.menu;
      if (!child) {
        menu->addAction(text);
        continue;
      }
      QAction* title = menu->addMenu(child);
      title->setText(text);
      title->setEnabled(MenuTable::ItemSelectable(s, i));
      m_submenuTitles.append({s, i, QPointer<QAction>(title)});
    } else {
      const QByteArray itemKey = fixedText(slot->keys[i], 80);
      Action* a = actions.value(itemKey).data();
      if (!a) continue;
      auto* qa = new QAction(text, this);
      menu->addAction(qa);
      if (atStart) {
        if (a->bindMenu(itemKey, menu, qa)) {
          m_menuItemActions << a;
          ++count;
        }
        continue;
      }
      // Bound again to the new item: its route to the core, its binding to the record and the
      // link of its new QAction.
      m_pool->disableEvents(ActionPtr(a));
      a->unmatch();
      if (!a->bindMenu(itemKey, menu, qa)) {
        delete qa;
        continue;
      }
      if (a->isLinked())
        a->relink();
      else
        m_pool->linkAction(a);
      a->match();
      if (a->isMenuMatched()) m_pool->enableEvents(ActionPtr(a));
      if (!m_menuItemActions.contains(a)) m_menuItemActions << a;
      ++count;
    }
  }
  if (!atStart) {
    // The pass that follows brings enabling, check marks and texts of every item in.
    for (int i = 1; i <= items; ++i) slot->changed[i] = 1;
  }
  return count;
}

void LegacyGlue::refreshMenus() {
  if (m_builtMenus.isEmpty()) return;  // the menus are built at start-up
  static std::string shape;
  bool owned[MenuTable::kSlotCount] = {};
  bool stale = false;
  for (BuiltMenu& b : m_builtMenus) {
    const MenuSlot* slot = b.slot > 0 ? MenuTable::Slot(b.slot) : nullptr;
    if (!slot || !HoldsMenu(*slot, b.key)) {
      b.slot = 0;  // disposed: looked for below, it may be made again elsewhere
      continue;
    }
    owned[b.slot] = true;
    MenuShape(*slot, shape);
    if (shape != b.shape) b.stale = stale = true;
  }
  for (int s = MenuTable::kFirstMenuSlot; s <= MenuTable::kLastSlot; ++s) {
    const MenuSlot* slot = MenuTable::Slot(s);
    if (owned[s] || !slot || slot->keys[0][0] == 0) continue;
    const QByteArray key = fixedText(slot->keys[0], 80).replace(" ", "");
    BuiltMenu* found = nullptr;
    for (BuiltMenu& b : m_builtMenus)
      if (b.slot == 0 && b.key == key) found = &b;
    if (!found) {
      // A menu the core made after the start (the menus of another amplifier).
      BuiltMenu made;
      made.menu = new QMenu;
      made.menu->setTitle(QString::fromLatin1(key));
      made.key = key;
      m_pool->registerMenu(key, made.menu);
      m_builtMenus << made;
      found = &m_builtMenus.last();
    }
    found->slot = s;
    found->stale = stale = true;
    owned[s] = true;
  }
  if (!stale) return;
  for (BuiltMenu& b : m_builtMenus) {
    if (!b.stale || !b.menu) continue;
    b.stale = false;
    // The titles of its submenus go with its items.
    for (int k = m_submenuTitles.size() - 1; k >= 0; --k) {
      QAction* title = m_submenuTitles[k].action;
      if (!title || b.menu->actions().contains(title)) m_submenuTitles.removeAt(k);
    }
    b.menu->clear();
    fillMenu(b, nullptr);
  }
}

void LegacyGlue::trigCoreMenu(const QByteArray& key) {
  const QByteArray name = key.mid(key.lastIndexOf('_') + 1).left(kMenuKeyHigh);
  DialogRecType* d = nullptr;
  if (ModDialog::FindOpen(name.constData(), name.size(), d) && d)
    ModDialog::Raise(*d);
  else
    qDebug().noquote() << QString::fromLatin1(key) + " is not known in legacy code !!?";
}
