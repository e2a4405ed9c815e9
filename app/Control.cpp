#include "app/Control.h"

#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListViewHandler.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "base/DateTime.h"
#include "base/Decode.h"
#include "base/LinkRegister.h"

#include <QtCore/QDebug>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>

// The form's icons and the about box's picture, compiled into this library.
void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace {

QPointer<Control> gControl;

const char* const kListStyle =
    "QScrollBar:horizontal { height: 10px; background: #CCCCCC; }"
    "QScrollBar::handle:horizontal { background: #154360; border: 1px solid #7b7d7d; min-width: 0px; }"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }";
const char* const kCheckedStyle = "QToolButton:checked { background-color: rgb( 255, 219, 187);  }";

QIcon twoStateIcon(const QString& off, const QString& on = QString())
{
    QIcon icon;
    icon.addFile(off, QSize(), QIcon::Normal, QIcon::Off);
    if (!on.isEmpty())
        icon.addFile(on, QSize(), QIcon::Normal, QIcon::On);
    return icon;
}

QToolButton* toolButton(QWidget* parent, const char* key, const QIcon& icon, bool checkable)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(key));
    b->setFixedSize(40, 40);
    b->setIcon(icon);
    b->setIconSize(QSize(40, 40));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    return b;
}

QToolButton* statusButton(QWidget* parent, const char* key, const QIcon& icon, const char* text, bool checkable)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(key));
    b->setMinimumSize(70, 24);
    b->setMaximumHeight(32);
    b->setIcon(icon);
    // Icons of the clock's button's size: at 32 pixels the row would make the window wider
    // than the room beside the Amplifier and Test Pulse windows on a 1600 pixel wide screen.
    b->setIconSize(QSize(24, 24));
    b->setText(QString::fromLatin1(text));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCheckable(checkable);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLabel* statusLabel(QWidget* parent, const char* key, const char* text, int minWidth, bool bold)
{
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(key));
    l->setMinimumWidth(minWidth);
    l->setMaximumHeight(32);
    l->setFrameShape(QFrame::Box);
    l->setFrameShadow(QFrame::Plain);
    l->setAlignment(Qt::AlignCenter);
    l->setFocusPolicy(Qt::NoFocus);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

ListViewHandler* poolList(QWidget* parent, const char* key)
{
    auto* v = new ListViewHandler(parent);
    v->setObjectName(QString::fromLatin1(key));
    v->setFixedHeight(50);
    v->setViewMode(QListView::IconMode);
    v->setFlow(QListView::LeftToRight);
    v->setWrapping(false);
    v->setMovement(QListView::Static);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setDragDropMode(QAbstractItemView::NoDragDrop);
    v->setDragEnabled(false);
    v->setAcceptDrops(false);
    v->setDropIndicatorShown(false);
    v->setAutoScroll(true);
    return v;
}

const QList<QByteArray> kShownKeys = {
    "Control_Average",  "Control_App",       "Control_Comment",   "Control_Edit",     "Control_Halt",
    "Control_Help",     "Control_OnlEdit",   "Control_Operation", "Control_Wait",     "Control_ProtList",
    "Control_Protocol", "Control_SequList",  "Control_Setup",     "Control_Skip",     "Control_SolEdit",
    "Control_StimEdit", "Control_Store",     "Control_Stop",      "Control_TestPulse", "Control_Time",
    "Control_Timer",    "Control_TimerSet",  "Control_Tweak",     "Control_Wind"};
const QList<QByteArray> kHiddenKeys = {"Control_Phot", "Control_Imag", "Control_Spec"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and form

Control::Control(ActionPool* program, PState* state) : CoreDialog(program), m_ui(new Form), m_state(state)
{
    InitIconResources();
    setObjectName(QStringLiteral("Control"));
    buildForm();
    setName("Control");
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // 760 pixels holds the status row at the usual dialog font; a larger system font would cut
    // the button texts (Stop, Halt, ...) short, so the row may grow up to the window's maximum.
    m_ui->statusGrp->setMinimumWidth(760);
    m_ui->comment->setMaxLength(80);
    m_ui->tweaks->hide();
    if (!gControl)
        gControl = this;
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    disconnectCoreEvents();
    adjustState();
}

Control::~Control() = default;

void Control::buildForm()
{
    Form& f = *m_ui;
    resize(1020, 253);
    setMaximumSize(1020, 500);
    setSizeGripEnabled(false);
    auto* main = new QGridLayout(this);
    main->setObjectName(QStringLiteral("mainLayout"));
    main->setHorizontalSpacing(2);
    main->setVerticalSpacing(4);
    main->setContentsMargins(4, 2, 0, 2);

    auto* bar = new QHBoxLayout;
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setSpacing(2);
    bar->setContentsMargins(4, 2, 4, 6);
    auto spacer = [bar](int w, int h, QSizePolicy::Policy p = QSizePolicy::Fixed) {
        bar->addItem(new QSpacerItem(w, h, p, QSizePolicy::Minimum));
    };
    auto icon2 = [](const char* base) {
        return twoStateIcon(QStringLiteral(":/%1.png").arg(QLatin1String(base)),
                            QStringLiteral(":/%1_down.png").arg(QLatin1String(base)));
    };
    f.app = toolButton(this, "Control_App", twoStateIcon(QStringLiteral(":/toolbutton_exit.png")), false);
    bar->addWidget(f.app);
    spacer(20, 20);
    f.wind = toolButton(this, "Control_Wind", icon2("toolbutton_win"), false);
    f.wind->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addWidget(f.wind);
    spacer(20, 20);
    f.testPulse = toolButton(this, "Control_TestPulse", icon2("toolbutton_test"), true);
    f.protocol = toolButton(this, "Control_Protocol", twoStateIcon(QStringLiteral(":/toolbutton_protocol.png")), true);
    f.stimEdit = toolButton(this, "Control_StimEdit", twoStateIcon(QStringLiteral(":/toolbutton_stimulus.png")), true);
    f.onlEdit = toolButton(this, "Control_OnlEdit", twoStateIcon(QStringLiteral(":/toolbutton_analysis.png")), true);
    f.solEdit = toolButton(this, "Control_SolEdit", twoStateIcon(QStringLiteral(":/toolbutton_solution.png")), true);
    for (QToolButton* b : {f.testPulse, f.protocol, f.stimEdit, f.onlEdit, f.solEdit})
        bar->addWidget(b);
    spacer(40, 20, QSizePolicy::Expanding);
    f.spec = toolButton(this, "Control_Spec", icon2("toolbutton_spec"), true);
    f.phot = toolButton(this, "Control_Phot", icon2("toolbutton_phot"), true);
    f.imag = toolButton(this, "Control_Imag", icon2("toolbutton_imag"), true);
    for (QToolButton* b : {f.spec, f.phot, f.imag})
        bar->addWidget(b);
    spacer(20, 20);
    f.setup = toolButton(this, "Control_Setup", icon2("toolbutton_config"), true);
    f.tweak = toolButton(this, "Control_Tweak", icon2("toolbutton_tweak"), true);
    f.help = toolButton(this, "Control_Help", twoStateIcon(QStringLiteral(":/toolbutton_help.png")), false);
    for (QToolButton* b : {f.setup, f.tweak, f.help})
        bar->addWidget(b);
    main->addLayout(bar, 0, 0);

    // Status row.
    f.statusGrp = new QGroupBox(this);
    f.statusGrp->setObjectName(QStringLiteral("StatusGrp"));
    f.statusGrp->setMaximumHeight(70);
    auto* status = new QHBoxLayout(f.statusGrp);
    status->setObjectName(QStringLiteral("statusLayout"));
    status->setSpacing(4);
    f.operation = statusLabel(f.statusGrp, "Control_Operation", "idle", 120, false);
    status->addWidget(f.operation);
    status->addItem(new QSpacerItem(8, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    f.time = statusLabel(f.statusGrp, "Control_Time", "11:59:55", 70, true);
    f.timer = statusLabel(f.statusGrp, "Control_Timer", "00:11:11", 70, false);
    // At least 70 pixels, and never so narrow that a larger system font cuts the clock short.
    for (QLabel* l : {f.time, f.timer})
        l->setMinimumWidth(std::max(70, l->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 10));
    status->addWidget(f.time);
    status->addWidget(f.timer);
    f.timerSet = new QToolButton(f.statusGrp);
    f.timerSet->setObjectName(QStringLiteral("Control_TimerSet"));
    f.timerSet->setMinimumSize(24, 24);
    // As wide as the font makes its icon and "Reset".
    f.timerSet->setMaximumHeight(32);
    f.timerSet->setIcon(QIcon(QStringLiteral(":/timer.png")));
    f.timerSet->setIconSize(QSize(24, 24));
    f.timerSet->setText(QStringLiteral("Reset"));
    f.timerSet->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    f.timerSet->setFocusPolicy(Qt::NoFocus);
    status->addWidget(f.timerSet);
    status->addItem(new QSpacerItem(4, 32, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.stop = statusButton(f.statusGrp, "Control_Stop", QIcon(QStringLiteral(":/stop.png")), "Stop", false);
    f.halt = statusButton(f.statusGrp, "Control_Halt", QIcon(QStringLiteral(":/player_stop.png")), "Halt", false);
    f.skip = statusButton(f.statusGrp, "Control_Skip", QIcon(QStringLiteral(":/player_next.png")), "Skip", false);
    f.wait = statusButton(f.statusGrp, "Control_Wait",
                          twoStateIcon(QStringLiteral(":/player_pause.png"), QStringLiteral(":/interrupt.png")),
                          "Pause", true);
    f.store = statusButton(f.statusGrp, "Control_Store",
                           twoStateIcon(QStringLiteral(":/recording_off.png"), QStringLiteral(":/recording_on.png")),
                           "Store", true);
    for (QToolButton* b : {f.stop, f.halt, f.skip, f.wait, f.store})
        status->addWidget(b);
    main->addWidget(f.statusGrp, 1, 0);

    // Series row.
    f.seriesGrp = new QGroupBox(this);
    f.seriesGrp->setObjectName(QStringLiteral("SeriesGrp"));
    f.seriesGrp->setMaximumHeight(70);
    auto* series = new QHBoxLayout(f.seriesGrp);
    series->setObjectName(QStringLiteral("seriesLayout"));
    auto* commentLabel = new QLabel(QStringLiteral("Comment"), f.seriesGrp);
    commentLabel->setObjectName(QStringLiteral("label"));
    commentLabel->setMinimumWidth(70);
    series->addWidget(commentLabel);
    f.comment = new QLineEdit(f.seriesGrp);
    f.comment->setObjectName(QStringLiteral("Control_Comment"));
    f.comment->setMinimumSize(440, 24);
    f.comment->setFixedHeight(24);
    f.comment->setPlaceholderText(QStringLiteral("stored with prev/next series"));
    f.comment->setClearButtonEnabled(true);
    series->addWidget(f.comment);
    auto* averageLabel = new QLabel(QStringLiteral("Average"), f.seriesGrp);
    averageLabel->setObjectName(QStringLiteral("AverageH"));
    averageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    series->addWidget(averageLabel);
    f.average = new DragBox(f.seriesGrp);
    f.average->setObjectName(QStringLiteral("Control_Average"));
    f.average->setMinimumSize(50, 25);
    f.average->setMaximumWidth(70);
    // Within 50 to 70 pixels; an ignored width would let the row run past the window's edge.
    f.average->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    series->addWidget(f.average);
    main->addWidget(f.seriesGrp, 2, 0);

    // Pool rows.
    auto poolRow = [this](const char* group, const char* labelName, const char* text, const char* tip,
                          const char* key, QGroupBox** box, ListViewHandler** list) {
        *box = new QGroupBox(this);
        (*box)->setObjectName(QString::fromLatin1(group));
        auto* row = new QHBoxLayout(*box);
        auto* l = new QLabel(QString::fromLatin1(text), *box);
        l->setObjectName(QString::fromLatin1(labelName));
        l->setToolTip(QString::fromLatin1(tip));
        l->setWordWrap(true);
        row->addWidget(l);
        *list = poolList(*box, key);
        row->addWidget(*list);
    };
    poolRow("SequGrp", "sequLabel", "Stimulus<br>Pool", "List of Available Sequences", "Control_SequList", &f.sequGrp,
            &f.sequList);
    f.sequGrp->setMinimumWidth(380);
    poolRow("ProtGrp", "protLabel", "Protocol<br>Pool", "List of Available Protocols", "Control_ProtList", &f.protGrp,
            &f.protList);
    f.protGrp->setMaximumHeight(70);
    main->addWidget(f.sequGrp, 3, 0);
    main->addWidget(f.protGrp, 4, 0);

    // Tweak panel.
    f.tweaks = new QTabWidget(this);
    f.tweaks->setObjectName(QStringLiteral("Tweaks"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ViewPage"));
    auto* grid = new QGridLayout(page);
    grid->setObjectName(QStringLiteral("grid"));
    auto toggleRow = [page, grid](int row, const char* name, const char* labelName, const char* text) {
        auto* t = new ToggleButton(page);
        t->setObjectName(QString::fromLatin1(name));
        t->setCheckable(true);
        t->setChecked(true);
        grid->addWidget(t, row, 0);
        auto* l = new QLabel(QString::fromLatin1(text), page);
        l->setObjectName(QString::fromLatin1(labelName));
        grid->addWidget(l, row, 1);
        return t;
    };
    f.showSeries = toggleRow(0, "showSeries", "serLbl", "Comment");
    f.showSequ = toggleRow(2, "showSequ", "sequLbl", "Stimulation Pool");
    f.showProt = toggleRow(3, "showProt", "protLbl", "Protocol Pool");
    auto* clear = new QCheckBox(QStringLiteral("Clear Series Comment (in Control Dialog)"), page);
    clear->setObjectName(QStringLiteral("Configuration_ClearComment"));
    grid->addWidget(clear, 4, 0, 1, 2);
    f.clearComment = clear;
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);
    f.tweaks->addTab(page, QStringLiteral("View"));
    main->addWidget(f.tweaks, 0, 2, 5, 1);
}

Control* Control::instance() { return gControl.data(); }
QG_LINK_SIGNALS("Control", []() -> QObject* { return Control::instance(); }, sigSetup);

void Control::setStoreTarget(const StoreTarget& target) { m_store = target; }

// ---------------------------------------------------------------------------------------------
// Settings and initialisation

void Control::readSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Control"));
        m_showTweaks = s.value(QStringLiteral("showTweaks"), false).toBool();
        m_ui->showSeries->setChecked(s.value(QStringLiteral("showSeries"), true).toBool());
        m_ui->showSequ->setChecked(s.value(QStringLiteral("showSequ"), true).toBool());
        m_ui->showProt->setChecked(s.value(QStringLiteral("showProt"), true).toBool());
        s.endGroup();
    }
    CoreDialog::readSettings();
}

void Control::writeSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Control"));
        s.setValue(QStringLiteral("showTweaks"), m_showTweaks);
        s.setValue(QStringLiteral("showSeries"), m_ui->showSeries->isChecked());
        s.setValue(QStringLiteral("showSequ"), m_ui->showSequ->isChecked());
        s.setValue(QStringLiteral("showProt"), m_ui->showProt->isChecked());
        s.endGroup();
        s.sync();
    }
    CoreDialog::writeSettings();
}

void Control::initGUI()
{
    Form& f = *m_ui;
    ActionPool* pool = program();
    setWindowTitle(QCoreApplication::applicationName());
    if (pool) {
        pool->setVisibleList(kShownKeys, true);
        pool->setMatchableList(kShownKeys, false);
        pool->setVisibleList(kHiddenKeys, false);
        const std::pair<QToolButton*, const char*> menus[] = {{f.app, "App"}, {f.wind, "Windows"}, {f.help, "Help"}};
        for (const auto& m : menus) {
            if (QMenu* menu = pool->menuOf(m.second)) {
                m.first->setMenu(menu);
                m.first->setPopupMode(QToolButton::InstantPopup);
            }
        }
    }
    const QString name = m_state ? QString::fromLatin1(m_state->name()) : QCoreApplication::applicationName();
    f.app->setToolTip(name + QStringLiteral(", ") + QString::fromLatin1(PState::shortVersion()) + QLatin1Char(' ') +
                      QString::fromLatin1(PState::buildText()));

    // Tweak panel and the rows it shows or hides.
    f.tweaks->setVisible(m_showTweaks);
    f.tweak->setChecked(m_showTweaks);
    connect(f.tweak, &QToolButton::toggled, this, &Control::toggleTweaks, Qt::UniqueConnection);
    const std::pair<ToggleButton*, QGroupBox*> rows[] = {
        {f.showSeries, f.seriesGrp}, {f.showSequ, f.sequGrp}, {f.showProt, f.protGrp}};
    for (const auto& r : rows) {
        r.second->setVisible(r.first->isChecked());
        connect(r.first, &ToggleButton::toggled, r.second, &QWidget::setVisible, Qt::UniqueConnection);
    }

    f.average->setNumberMode(DragBox::Integer);
    f.average->setRange(1, 1000000);
    f.average->setValue(1);

    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(200);
        connect(m_timer, &QTimer::timeout, this, &Control::syncTime);
        m_timer->start();
        m_timerStart = DateTime::Now();
    }

    if (pool) {
        pool->connectTrigger("Control_Setup", this, &Control::sigSetup);
        pool->connectTrigger("Control_TimerSet", this, &Control::resetTimer);
        pool->connectLegacySync("File_Read-Only", this, &Control::clearStore);
        pool->connectTrigger("GetFile_Read", this, &Control::clearStore);
        pool->connectTrigger("File_Close", this, &Control::clearStore);
        pool->connectToggle("Control_Store", this, &Control::setStore, f.store->isChecked());
        pool->connectToggle("Control_Store", this, &Control::assureStore, f.store->isChecked());
        pool->connectToggle("Control_Wait", this, &Control::setWait, f.wait->isChecked());
        if (m_state) {
            pool->connectTrigger("Control_Stop", m_state.data(), &PState::Stop);
            pool->connectTrigger("Control_Halt", m_state.data(), &PState::Halt);
            pool->connectTrigger("Control_Skip", m_state.data(), &PState::Skip);
        }
    }
    connect(f.timerSet, &QToolButton::released, this, &Control::resetTimer, Qt::UniqueConnection);
    connect(f.average, &DragBox::sigIValueChanged, this, &Control::setAverage, Qt::UniqueConnection);
    if (m_state) {
        connect(m_state.data(), &PState::sigExecuting, this, &Control::enableStore, Qt::UniqueConnection);
        connect(m_state.data(), &PState::sigExecuting, this, &Control::enableLists, Qt::UniqueConnection);
        connect(m_state.data(), &PState::sigStatChanged, this, &Control::focusWatch, Qt::UniqueConnection);
        connect(m_state.data(), &PState::sigStatChanged, this, &Control::adjustState, Qt::UniqueConnection);
        connect(m_state.data(), &PState::sigStatChanged, this, &Control::syncOperate, Qt::UniqueConnection);
    }
    if (m_store.object)
        connect(m_store.object.data(), SIGNAL(sigModify(bool)), this, SLOT(setStore(bool)), Qt::UniqueConnection);
    connect(this, &Control::sigSyncOp, this, &Control::syncOperate,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));

    f.statusGrp->setEnabled(true);
    if (!m_delegate)
        m_delegate = new ListViewDelegate(this);
    for (ListViewHandler* list : {f.sequList, f.protList}) {
        list->setItemDelegate(m_delegate);
        list->setStyleSheet(QString::fromLatin1(kListStyle));
    }
    f.operation->setStyleSheet(QStringLiteral("background-color: rgb(255, 219, 187)"));
    f.timer->setStyleSheet(QStringLiteral("background-color: rgb(159, 255, 155)"));
    f.wait->setStyleSheet(QString::fromLatin1(kCheckedStyle));
    f.store->setStyleSheet(QString::fromLatin1(kCheckedStyle));
    CoreDialog::initGUI();
}

void Control::toggleTweaks(bool on)
{
    m_ui->tweaks->setVisible(on);
    m_showTweaks = on;
}

// ---------------------------------------------------------------------------------------------
// State display

void Control::adjustState()
{
    if (!m_state)
        return;
    const uint16_t s = m_state->status();
    Form& f = *m_ui;
    auto set = [&f](bool stop, bool halt, bool skip, bool pause) {
        f.stop->setEnabled(stop);
        f.halt->setEnabled(halt);
        f.skip->setEnabled(skip);
        f.wait->setEnabled(pause);
    };
    if (s == 0 || (s & PState::TestingBit))
        set(false, false, false, false);
    else if (m_state->activeUninterrupted())
        set(true, true, true, true);
    else if (s & PState::WaitBit) {
        qDebug("PState::Status::Wait");
        set(true, true, false, true);
    } else if (s & PState::SkipBit) {
        qDebug("PState::Status::Skip");
        set(true, true, false, true);
    } else if (s & PState::HaltBit) {
        qDebug("PState::Status::Halt");
        set(true, false, true, false);
    } else if (s & PState::StopBit) {
        qDebug("PState::Status::Stop");
        set(false, false, false, false);
    }
    const bool wait = (s & PState::WaitBit) != 0;
    if (ActionPool* pool = program(); pool && pool->actionOf("Control_Wait"))
        pool->syncCheck("Control_Wait", wait);
    else
        f.wait->setChecked(wait);
    setWait(wait);
}

void Control::syncOperate()
{
    if (QThread::currentThread() != thread()) {
        emit sigSyncOp();
        return;
    }
    if (!m_state)
        return;
    const uint16_t s = m_state->status();
    const char* text = (s & PState::WaitBit)                                               ? "pause"
                       : ((s & PState::AcquiringBit) && (s & PState::WaitingForTriggerBit)) ? "wait for trigger"
                       : (s & PState::AcquiringBit)                                         ? "acquiring"
                       : (s & PState::ExecutingBit)                                         ? "running protocol"
                       : (s & PState::RunningBit)                                           ? "running"
                       : (s & PState::RunningMacroBit)                                      ? "running macro"
                       : (s & PState::RecordingMacroBit)                                    ? "recording macro"
                       : (s & PState::TestingBit)                                           ? "test"
                                                                                            : "idle";
    if (ActionPool* pool = program(); pool && pool->actionOf("Control_Operation"))
        pool->setText("Control_Operation", text);
    else
        m_ui->operation->setText(QString::fromLatin1(text));
}

void Control::setWait(bool wait)
{
    if (wait) {
        m_ui->wait->setText(QStringLiteral("Resume"));
        if (m_state && !m_state->waiting())
            m_state->Wait();
    } else {
        m_ui->wait->setText(QStringLiteral("Pause"));
        if (m_state && m_state->waiting())
            m_state->resetCtrl(true);
    }
}

void Control::focusWatch()
{
    if (!m_state)
        return;
    if (m_state->idle() || m_state->activeUninterrupted()) {
        if (m_savedFocus)
            m_savedFocus->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* focus = focusWidget();
    if (focus && focus != this && isAncestorOf(focus)) {
        m_savedFocus = focus;
        focus->clearFocus();
    }
    setFocus(Qt::ActiveWindowFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Store

void Control::setStore(bool on)
{
    ActionPool* pool = program();
    const QByteArray tip = pool ? pool->toolTip("Control_Store") : QByteArray();
    if (m_state && !m_state->operationPossible(QString::fromUtf8(tip))) {
        // Refused: the button must not claim that data are stored, and no new file follows.
        m_storeRefused = true;
        const bool shown = m_store.canStore ? m_store.canStore() : !on;
        if (pool && pool->actionOf("Control_Store"))
            pool->syncCheck("Control_Store", shown);
        else {
            const QSignalBlocker block(m_ui->store);
            m_ui->store->setChecked(shown);
        }
        return;
    }
    m_storeRefused = false;
    if (!m_store.canStore || !m_store.setStore)
        return;
    const bool can = m_store.canStore();
    if (on && !can)
        m_store.setStore(true);
    else if (!on && can)
        m_store.setStore(false);
    if (pool && pool->actionOf("Control_Store"))
        pool->syncCheck("Control_Store", on);
    else {
        const QSignalBlocker block(m_ui->store);
        m_ui->store->setChecked(on);
    }
}

void Control::assureStore(bool on)
{
    if (m_storeRefused) {
        m_storeRefused = false;
        return;
    }
    if (on && m_store.canStore && !m_store.canStore())
        if (ActionPool* pool = program())
            pool->trigger("File_New");
}

void Control::syncStore() { setStore(true); }
void Control::clearStore() { setStore(false); }

void Control::enableStore(bool executing)
{
    if (ActionPool* pool = program(); pool && pool->actionOf("Control_Store"))
        pool->setEnabled("Control_Store", !executing);
    else
        m_ui->store->setEnabled(!executing);
}

void Control::enableLists(bool executing)
{
    m_ui->sequList->setEnabled(!executing);
    m_ui->protList->setEnabled(!executing);
}

// ---------------------------------------------------------------------------------------------
// Average, lists, clock

void Control::setAverage(int value) { m_average = value; }

void Control::syncSequence(const QModelIndex& current, const QModelIndex&)
{
    if (m_ui->sequList->currentIndex() != current)
        m_ui->sequList->setCurrentIndex(current);
}

void Control::syncProtocol(const QModelIndex& current, const QModelIndex&)
{
    if (m_ui->protList->currentIndex() != current)
        m_ui->protList->setCurrentIndex(current);
}

void Control::resetTimer()
{
    const QByteArray zero = Decode::duration(0, false, false, false, false);
    if (ActionPool* pool = program(); pool && pool->actionOf("Control_Timer"))
        pool->setText("Control_Timer", zero);
    else
        m_ui->timer->setText(QString::fromLatin1(zero));
    m_timerStart = DateTime::Now();
}

void Control::syncTime()
{
    const double t = DateTime::Now();
    // The clock shows the local time of day, not the hours since the core's time origin.
    const QByteArray clock = Decode::duration(DateTime::TimeOfDay(t), false, false, false, false);
    const QByteArray watch = Decode::duration(t - m_timerStart.load(), false, false, false, false);
    ActionPool* pool = program();
    if (pool && pool->actionOf("Control_Time")) {
        pool->setText("Control_Time", clock);
        pool->setText("Control_Timer", watch);
    } else {
        m_ui->time->setText(QString::fromLatin1(clock));
        m_ui->timer->setText(QString::fromLatin1(watch));
    }
}

// ---------------------------------------------------------------------------------------------
// Operation stack

void Control::push(const QByteArray& text)
{
    m_operations.push_back(text);
    if (m_state)
        m_state->setRunning(true);
    if (ActionPool* pool = program(); pool && pool->actionOf("Control_Operation"))
        pool->setText("Control_Operation", text);
    else if (QThread::currentThread() == thread())
        m_ui->operation->setText(QString::fromLatin1(text));
}

void Control::pop()
{
    if (!m_operations.empty()) {
        m_operations.pop_back();
        if (!m_operations.empty()) {
            const QByteArray& text = m_operations.back();
            if (ActionPool* pool = program(); pool && pool->actionOf("Control_Operation"))
                pool->setText("Control_Operation", text);
            else if (QThread::currentThread() == thread())
                m_ui->operation->setText(QString::fromLatin1(text));
            return;
        }
    }
    if (m_state)
        m_state->setRunning(false);
}

void Control::startOperate(const QByteArray& text) { push(text); }
void Control::exitOperate() { pop(); }

int32_t Control::GetAverage()
{
    Control* c = gControl.data();
    return c ? c->m_average.load() : 1;
}

void Control::PushOperation(const char* text)
{
    if (Control* c = gControl.data())
        c->push(QByteArray(text ? text : ""));
}

void Control::PopOperation()
{
    if (Control* c = gControl.data())
        c->pop();
}

double Control::GetTimerStart()
{
    Control* c = gControl.data();
    return c ? c->m_timerStart.load() : 0.0;
}

void Control::SetWaitingForTrigger(bool on)
{
    if (Control* c = gControl.data(); c && c->m_state)
        c->m_state->setWaitingForTrigger(on);
}

bool Control::WaitingForTrigger()
{
    Control* c = gControl.data();
    return c && c->m_state && c->m_state->waitingForTrigger();
}
