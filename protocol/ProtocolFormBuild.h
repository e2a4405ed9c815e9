#pragma once
// Small builders shared by the files that make the protocol editor form.
#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QWidget>

#include <initializer_list>

#include "app/ListBox.h"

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

// The widget's font in bold (weight 75).
inline QFont Bold(const QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  f.setWeight(75);
  return f;
}

inline QString Tr(const char* text) {
  return QCoreApplication::translate("Protocol", text, nullptr);
}

// A layout on the parent, or a free one that its owner adds to another layout.
template <class L>
L* NamedLayout(QWidget* parent, const char* name) {
  L* l = parent ? new L(parent) : new L();
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

// A page is made without a parent; stackedWidget adopts it.
inline QWidget* NewPage(const char* name) {
  auto* page = new QWidget();
  page->setObjectName(QString::fromLatin1(name));
  return page;
}

// The spacer that closes a page and keeps its rows at the top.
inline QSpacerItem* BottomSpacer() {
  return new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

inline QSpacerItem* RowSpacer(int width, QSizePolicy::Policy h = QSizePolicy::Expanding) {
  return new QSpacerItem(width, 20, h, QSizePolicy::Minimum);
}

// List boxes get their items empty here and their texts in the translation pass.
inline void EmptyItems(ListBox* box, int count) {
  for (int i = 0; i < count; ++i) box->addItem(QString());
}

inline void SetTexts(ListBox* box, std::initializer_list<const char*> texts, int first = 0) {
  int i = first;
  for (const char* t : texts) box->setItemText(i++, Tr(t));
}

// Numbered texts such as "Wipe Graph 1" ... "Wipe Graph 12", from the given index on.
inline void SetNumberedTexts(ListBox* box, const char* pattern, int from, int to, int first) {
  for (int n = from; n <= to; ++n) box->setItemText(first + n - from, Tr(pattern).arg(n));
}

}  // namespace ProtocolFormBuild
