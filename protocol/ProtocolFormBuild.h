#pragma once
// Small builders shared by the files that make the protocol editor form.
#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QWidget>

namespace ProtocolFormBuild {

constexpr int kMax = 16777215;  // Qt's largest widget size

template <class W>
W* Make(QWidget* parent, const char* name) {
  W* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

inline void Policy(QWidget* w, QSizePolicy::Policy h, QSizePolicy::Policy v) {
  QSizePolicy p(h, v);
  p.setHorizontalStretch(0);
  p.setVerticalStretch(0);
  p.setHeightForWidth(w->sizePolicy().hasHeightForWidth());
  w->setSizePolicy(p);
}

inline void FixedWidth(QWidget* w, int width) {
  w->setMinimumSize(width, 0);
  w->setMaximumSize(width, kMax);
}

inline QString Tr(const char* text) {
  return QCoreApplication::translate("Protocol", text, nullptr);
}

}  // namespace ProtocolFormBuild
