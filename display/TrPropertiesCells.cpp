/*
 * Builds the two table cells, each a centred control on a background drawn through the style. A
 * user's change leaves as sigAll with the cell's column code, while changes made by code stay
 * silent, so a receiver can set other cells without starting a new round of signals.
 */
#include "display/TrPropertiesCells.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QToolButton>

namespace {

QHBoxLayout* centredLayout(QWidget* w)
{
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Draws the widget background through the style, so that a style sheet colour shows.
void paintBackground(QWidget* w)
{
    QStyleOption opt;
    opt.initFrom(w);
    QPainter p(w);
    w->style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, w);
}

}  // namespace

Chekk::Chekk(int col, bool checked, QWidget* parent) : QWidget(parent), m_box(new QCheckBox(this)), m_col(col)
{
    centredLayout(this)->addWidget(m_box);
    setCheckedQuietly(checked);
    connect(m_box, &QCheckBox::toggled, this, &Chekk::notify);
}

bool Chekk::isChecked() const { return m_box->isChecked(); }

void Chekk::setCheckedQuietly(bool on)
{
    // Puts back the earlier blocking state, so a call made while the box is already blocked leaves
    // it blocked.
    const bool old = m_box->blockSignals(true);
    m_box->setChecked(on);
    m_box->blockSignals(old);
}

void Chekk::paintEvent(QPaintEvent*) { paintBackground(this); }

void Chekk::notify(bool checked) { emit sigAll(m_col, checked); }

Popup::Popup(int col, QMenu* menu, QWidget* parent)
    : QWidget(parent), m_button(new QToolButton(this)), m_menu(menu), m_col(col)
{
    m_button->setFixedWidth(155);
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setMenu(menu);
    centredLayout(this)->addWidget(m_button);
    const QList<QAction*> acts = menu->actions();
    for (QAction* a : acts) {
        if (a->isChecked()) {
            m_button->setText(a->text());
            break;
        }
    }
    connect(menu, &QMenu::triggered, this, &Popup::notify);
}

// QToolButton::setMenu does not take ownership, so the menu is deleted here.
Popup::~Popup() { delete m_menu; }

int Popup::value() const
{
    const QList<QAction*> acts = m_menu->actions();
    for (int i = 0; i < acts.size(); ++i)
        if (acts[i]->isChecked())
            return i;
    // With four entries and none checked this gives 4, an index choose() refuses.
    return acts.size();
}

// Sends no sigAll, since setChecked() does not emit the menu's triggered signal. Other entries are
// unchecked only if the actions form an exclusive group.
bool Popup::choose(int i)
{
    const QList<QAction*> acts = m_menu->actions();
    if (i < 0 || i >= acts.size())
        return false;
    m_button->setText(acts[i]->text());
    m_menu->setActiveAction(acts[i]);
    acts[i]->setChecked(true);
    return true;
}

void Popup::paintEvent(QPaintEvent*) { paintBackground(this); }

void Popup::notify(QAction* action)
{
    m_button->setText(action->text());
    // Qt updates a checkable action before emitting triggered, so value() already sees the new
    // choice.
    emit sigAll(m_col, value());
}
