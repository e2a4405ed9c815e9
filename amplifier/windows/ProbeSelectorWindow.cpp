#include "amplifier/windows/ProbeSelectorWindow.h"

#include "amplifier/control/ProbeTemplate.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/LegacyGlue.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

constexpr char kName[] = "ProbeSelector";
constexpr int kLine = 24;

QByteArray Key(const char* name)
{
    char key[96];
    ProbeTemplate::ItemKey(name, key, int32_t(sizeof key));
    return QByteArray(key);
}

QByteArray ProbeKey(const char* prefix, int a, int j)
{
    char name[32];
    ProbeTemplate::ProbeItemName(prefix, a, j, name, int32_t(sizeof name));
    return Key(name);
}

QByteArray NumberedKey(const char* prefix, int n) { return Key((QByteArray(prefix) + QByteArray::number(n)).constData()); }

template <class W>
W* Make(QWidget* parent, const QByteArray& key)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(key));
    return w;
}

QLabel* Caption(QWidget* parent, const QByteArray& key)
{
    auto* l = Make<QLabel>(parent, key);
    l->setMinimumHeight(kLine);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

QCheckBox* Box(QWidget* parent, const QByteArray& key)
{
    auto* c = Make<QCheckBox>(parent, key);
    // As wide as its box and text: a click beside it would miss the box.
    c->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    c->setMinimumHeight(kLine);
    c->setFocusPolicy(Qt::NoFocus);
    return c;
}

QPushButton* Button(QWidget* parent, const QByteArray& key, bool checkable)
{
    auto* b = Make<QPushButton>(parent, key);
    b->setCheckable(checkable);
    b->setMinimumHeight(kLine);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

DragBox* Field(QWidget* parent, const QByteArray& key, int minWidth)
{
    auto* d = Make<DragBox>(parent, key);
    d->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    d->setMinimumWidth(minWidth);
    d->setFocusPolicy(Qt::ClickFocus);
    return d;
}

// A cell of the grids: its controls side by side.
QWidget* Cell(QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    return cell;
}

void Put(QWidget* cell, QWidget* control) { static_cast<QHBoxLayout*>(cell->layout())->addWidget(control); }

// The amplifiers and positions of the open dialog, from its items: an amplifier has the switch
// of its first probe, a position the switch of the first amplifier's probe there.
struct Counts {
    int amplifiers = 0;
    int positions = 0;
};

Counts DialogCounts()
{
    Counts c;
    RegistryLock::Guard lock;
    ModDialog::DialogRecType* d = nullptr;
    if (!ModDialog::FindOpen(kName, int32_t(sizeof kName - 1), d) || !d || !d->Items)
        return c;
    const auto defined = [d](int32_t item) {
        return item >= 1 && item <= d->ItemCount && d->Items[item] && d->Items[item]->ItemName[0] != 0;
    };
    while (c.amplifiers < ProbeTemplate::kMaxAmplifiers && defined(ProbeTemplate::SetProbeItem(c.amplifiers, 1)))
        ++c.amplifiers;
    while (c.amplifiers > 0 && c.positions < ProbeTemplate::kMaxPositions &&
           defined(ProbeTemplate::SetProbeItem(0, c.positions + 1)))
        ++c.positions;
    return c;
}

}  // namespace

ProbeSelectorWindow::ProbeSelectorWindow(ActionPool* program) : CoreDialog(program)
{
    setObjectName(QString::fromLatin1(kName));
    setName(kName);
    setWindowTitle(QStringLiteral("Probe Selectors"));
    // Sixteen positions of eight amplifiers need more room than a small screen has.
    setScrollsWhenTall(true);
    auto* main = new QVBoxLayout(this);
    main->setObjectName(QStringLiteral("mainLayout"));
    main->setContentsMargins(6, 6, 6, 6);
    main->setSpacing(8);

    m_probes = new QGridLayout;
    m_probes->setObjectName(QStringLiteral("probeGrid"));
    m_probes->setHorizontalSpacing(8);
    m_probes->setVerticalSpacing(4);
    main->addLayout(m_probes);

    const QByteArray fixed[] = {"ActiveColumnH", "ActiveColumn", "ColumnNext", "AllActive",  "AllDeactivate",
                                "ForAllTextH",   "ForAllText",   "ForAllDoIt", "TargetParamH", "TargetParam"};
    for (const QByteArray& name : fixed)
        useKey(Key(name.constData()));

    auto* position = new QHBoxLayout;
    position->setObjectName(QStringLiteral("positionRow"));
    position->setSpacing(6);
    position->addWidget(Caption(this, Key("ActiveColumnH")));
    position->addWidget(Field(this, Key("ActiveColumn"), 60));
    position->addWidget(Button(this, Key("ColumnNext"), false));
    position->addSpacing(12);
    position->addWidget(Button(this, Key("AllActive"), false));
    position->addWidget(Button(this, Key("AllDeactivate"), false));
    position->addStretch(1);
    main->addLayout(position);

    auto* forAll = new QHBoxLayout;
    forAll->setObjectName(QStringLiteral("forAllRow"));
    forAll->setSpacing(6);
    forAll->addWidget(Caption(this, Key("ForAllTextH")));
    auto* text = Make<QLineEdit>(this, Key("ForAllText"));
    text->setMaxLength(80);
    text->setMinimumWidth(160);
    text->setFocusPolicy(Qt::StrongFocus);
    forAll->addWidget(text, 1);
    forAll->addWidget(Button(this, Key("ForAllDoIt"), false));
    main->addLayout(forAll);

    auto* target = new QHBoxLayout;
    target->setObjectName(QStringLiteral("targetRow"));
    target->setSpacing(6);
    target->addWidget(Caption(this, Key("TargetParamH")));
    target->addWidget(Field(this, Key("TargetParam"), 50));
    target->addStretch(1);
    main->addLayout(target);

    m_params = new QGridLayout;
    m_params->setObjectName(QStringLiteral("paramGrid"));
    m_params->setHorizontalSpacing(8);
    m_params->setVerticalSpacing(4);
    main->addLayout(m_params);
}

void ProbeSelectorWindow::initGUI()
{
    if (ActionPool* pool = program())
        if (LegacyGlue* glue = pool->legacyGlue())
            connect(glue, &LegacyGlue::sigUpdateDlg, this, &ProbeSelectorWindow::dialogUpdated, Qt::UniqueConnection);
    CoreDialog::initGUI();
}

// The controls are in place before the window takes its size and place on the screen.
void ProbeSelectorWindow::showFront()
{
    followDialog();
    CoreDialog::showFront();
}

void ProbeSelectorWindow::dialogUpdated(const QByteArray& name)
{
    // A window not shown yet builds its controls when it is: a dialog set up again meanwhile
    // then gives them their keys.
    if (name == kName && isVisible())
        followDialog();
}

void ProbeSelectorWindow::useKey(const QByteArray& key)
{
    ActionPool* pool = program();
    if (pool && !pool->actionOf(key))
        pool->registerAction(key, QByteArray());
}

void ProbeSelectorWindow::bindAdded(QWidget* cell)
{
    m_cells << cell;
    if (ActionPool* pool = program())
        pool->bindAddedControls(this, cell);
}

void ProbeSelectorWindow::followDialog()
{
    const Counts c = DialogCounts();
    if (c.amplifiers == 0)
        return;
    const int amplifiers = std::max(m_amplifiers, c.amplifiers), positions = std::max(m_positions, c.positions);
    for (int a = 0; a < amplifiers; ++a)
        for (int j = 1; j <= positions; ++j)
            if (a >= m_amplifiers || j > m_positions)
                addProbe(a, j, c.amplifiers);
    for (int a = m_amplifiers; a < amplifiers; ++a)
        addAmplifier(a);
    for (int j = m_positions + 1; j <= positions; ++j)
        addPosition(j);
    m_amplifiers = amplifiers;
    m_positions = positions;
    // With one amplifier the heading of its row is the label "KORV ", kept under the key of the
    // first amplifier's box: a caption then, not a box to click.
    if (m_amplifiers > 0)
        headFirstRow(c.amplifiers);
    hideUnbound();
}

// The row heading of amplifier a.
void ProbeSelectorWindow::addAmplifier(int a)
{
    const QByteArray key = NumberedKey("Korv", a + 1);
    useKey(key);
    QWidget* cell = Cell(this);
    cell->setObjectName(QStringLiteral("korvCell%1").arg(a + 1));
    // The first row's heading is made by headFirstRow, as the number of amplifiers wants it.
    if (a > 0)
        Put(cell, Box(cell, key));
    m_probes->addWidget(cell, a, 0);
    bindAdded(cell);
}

// The first amplifier's heading: its box among several amplifiers, the caption "KORV " alone.
void ProbeSelectorWindow::headFirstRow(int amplifiers)
{
    auto* cell = findChild<QWidget*>(QStringLiteral("korvCell1"));
    if (!cell)
        return;
    const QString key = QString::fromLatin1(NumberedKey("Korv", 1));
    QWidget* now = cell->findChild<QWidget*>(key, Qt::FindDirectChildrenOnly);
    const bool caption = amplifiers < 2;
    if (now && (qobject_cast<QLabel*>(now) != nullptr) == caption)
        return;
    delete now;
    Put(cell, caption ? static_cast<QWidget*>(Caption(cell, key.toLatin1())) : Box(cell, key.toLatin1()));
    if (ActionPool* pool = program())
        pool->bindAddedControls(this, cell);
}

// The row under the probes: a position's activity box and its switch for every amplifier.
void ProbeSelectorWindow::addPosition(int j)
{
    const QByteArray act = NumberedKey("ActColumn", j), set = NumberedKey("SetColumn", j);
    useKey(act);
    useKey(set);
    QWidget* cell = Cell(this);
    Put(cell, Box(cell, act));
    Put(cell, Button(cell, set, true));
    m_probes->addWidget(cell, ProbeTemplate::kMaxAmplifiers, j);
    bindAdded(cell);
}

// Probe (a, j): its activity box and switch in the amplifier's row, and its value of the
// target parameter at the same place of the parameter grid.
void ProbeSelectorWindow::addProbe(int a, int j, int amplifiers)
{
    const QByteArray act = ProbeKey("ActProbe", a, j), set = ProbeKey("SetProbe", a, j);
    useKey(act);
    useKey(set);
    QWidget* cell = Cell(this);
    Put(cell, Box(cell, act));
    Put(cell, Button(cell, set, true));
    m_probes->addWidget(cell, a, j);
    bindAdded(cell);

    // The parameter items are numbered by probe, through all amplifiers of a position before
    // the next position.
    const int k = (j - 1) * amplifiers + a + 1;
    const QByteArray head = NumberedKey("ParamH", k), value = NumberedKey("Param", k);
    useKey(head);
    useKey(value);
    QWidget* param = Cell(this);
    auto* caption = Caption(param, head);
    caption->setMinimumWidth(24);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Put(param, caption);
    Put(param, Field(param, value, 80));
    m_params->addWidget(param, a, j);
    bindAdded(param);
}

// A control whose key names no item of the open dialog is not shown; the core shows and hides
// the others. A cell goes with its controls.
void ProbeSelectorWindow::hideUnbound()
{
    ActionPool* pool = program();
    if (!pool)
        return;
    const auto bound = [pool](QWidget* w) {
        const ActionPtr a = pool->actionOf(w->objectName().toLatin1());
        return a && a->isMatched();
    };
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively)) {
        if (!w->objectName().startsWith(QLatin1String(kName) + QLatin1Char('_')))
            continue;
        if (!bound(w))
            w->hide();
    }
    for (QWidget* cell : qAsConst(m_cells)) {
        bool any = false;
        for (QWidget* w : cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            any = any || bound(w);
        cell->setVisible(any);
    }
}
