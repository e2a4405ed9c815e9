#pragma once
// Helpers shared by the Action's source files; not for other modules.
#include <QtCore/QMetaObject>

#include <atomic>

#include "app/Action.h"
#include "base/LegacyText.h"

namespace ActionDetail {
inline bool isButtonType(Action::WidgetType wt) {
  return wt == Action::switchButton || wt == Action::radiobutton || wt == Action::checkbox;
}
QWidget* viewOf(GraphicsWindow* window);
}  // namespace ActionDetail

template <class F>
bool Action::handedOver(F f) {
  if (onGuiThread()) return false;
  // The Action is the context: if it is gone when the call comes up, nothing runs.
  QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
  return true;
}

template <class W>
QList<W*> Action::bound() const {
  QList<W*> list;
  for (const QPointer<QWidget>& w : m_widgets)
    if (W* x = qobject_cast<W*>(w.data())) list << x;
  return list;
}

template <class W>
W* Action::firstBound() const {
  return m_widgets.isEmpty() ? nullptr : qobject_cast<W*>(m_widgets.first().data());
}
