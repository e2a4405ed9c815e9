#include "settings/Startup.h"

#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "settings/SetupDialog.h"

#include "app/ListBox.h"
#include "app/PState.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>

namespace {

QPointer<Startup> gStartup;

struct AmplifierRow {
    const char* text;
    uint8_t type;
    uint8_t family;
    uint8_t maxRacks;
    int interfaceRow;
    bool interfaceEnabled;
    bool virtualOffered;
};
const AmplifierRow kRows[] = {
    {"KORV 5 USB", 1, 0, 4, 0, false, true},
    {"KORV 5 USB 3.0", 2, 0, 4, 1, false, true},
    {"KORV 300 remote", 6, 2, 1, 0, true, false},
    {"KORV 300 local", 7, 2, 1, 0, true, false},
    {"Vesk 40", 0, 3, 1, 0, false, true},
    {"Telegraphing Amplifier", 8, 4, 1, 0, true, false},
};
constexpr int kRowCount = 6;

const char kInfo[] = "A 'virtual amplifier' mimics a physical hardware device. It can be used for recording "
                     "simulated data or for data analysis.";

bool OffersVirtual(int row) { return row >= 0 && row < kRowCount && kRows[row].virtualOffered; }

} // namespace

Startup::Hooks& Startup::hooks()
{
    static Hooks h;
    return h;
}
QG_LINK_TABLE("Startup", &Startup::hooks(), showLogo, hideLogo, initialize);

Startup* Startup::instance() { return gStartup.data(); }

QG_LINK_SIGNALS("Startup", []() -> QObject* { return Startup::instance(); }, sigStartup, sigTerminate);

Startup::Startup(ActionPool* program) : CoreDialog(program)
{
    buildForm();
    setName("Startup");
    setWindowTitle(QStringLiteral("Hardware Selection"));
    continueButton->setDefault(true);
    continueButton->setFocusPolicy(Qt::StrongFocus);
    continueButton->setFocus();
    continueButton->setShortcut(QKeySequence(Qt::Key_Return, Qt::Key_Enter));
    quitButton->setShortcut(QKeySequence(Qt::Key_A, Qt::Key_Q));
    disconnectCoreEvents();
    makeModal();
    // "Simulate Amplifier" makes it taller once shown: on a small screen it scrolls.
    setScrollsWhenTall(true);
    center();
    fillAmplifiers();
    virtualBox->setToolTip(QString::fromLatin1(kInfo));
    connect(virtualBox, &QCheckBox::toggled, this, &Startup::showVirtualHardware);
    connect(amplList, &QListWidget::currentRowChanged, this, &Startup::amplifierChanged);
    connect(rack1Box, &ListBox::sigIndexChanged, this, QOverload<int>::of(&Startup::getBoards));
    connect(rack2Box, &ListBox::sigIndexChanged, this, QOverload<int>::of(&Startup::getBoards));
    connect(quitButton, &QPushButton::released, this, &Startup::quit);
    connect(continueButton, &QPushButton::released, this, &Startup::save);
    connect(amplList, &QListWidget::itemDoubleClicked, this, &Startup::save);
    amplList->setCurrentRow(0);
    virtualInfo->hide();
    virtualFrame->hide();
    racks1 = 1;
    racks2 = 0;
    virtualHardware->hide();
    gStartup = this;
}

Startup::~Startup() = default;

void Startup::buildForm()
{
    setObjectName(QStringLiteral("Startup"));
    resize(444, 403);
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Raised);
    frame->setLineWidth(2);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);

    title = new QLabel(QStringLiteral("Select Amplifier to use:"), frame);
    title->setObjectName(QStringLiteral("Title"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));

    listFrame = new QFrame(frame);
    listFrame->setObjectName(QStringLiteral("ListFrame"));
    auto* lists = new QHBoxLayout(listFrame);
    lists->setSpacing(12);
    amplList = new QListWidget(listFrame);
    amplList->setObjectName(QStringLiteral("amplList"));
    addaList = new QListWidget(listFrame);
    addaList->setObjectName(QStringLiteral("addaList"));
    for (QListWidget* l : {amplList, addaList}) {
        l->setMinimumWidth(150);
        l->setMaximumSize(200, 120);
        l->setEditTriggers(QAbstractItemView::NoEditTriggers);
        l->setAlternatingRowColors(false);
        lists->addWidget(l);
    }
    amplList->setFrameShape(QFrame::StyledPanel);
    addaList->setDropIndicatorShown(false);
    column->addWidget(listFrame);

    virtualBox = new QCheckBox(QStringLiteral("Simulate Amplifier"), frame);
    virtualBox->setObjectName(QStringLiteral("Virtual"));
    virtualBox->setFixedWidth(300);
    virtualBox->setFocusPolicy(Qt::NoFocus);
    column->addWidget(virtualBox);

    virtualFrame = new QFrame(frame);
    virtualFrame->setObjectName(QStringLiteral("virtualFrame"));
    virtualFrame->setFixedWidth(412);
    virtualFrame->setMinimumHeight(150);
    virtualFrame->setFrameShape(QFrame::StyledPanel);
    virtualFrame->setFrameShadow(QFrame::Sunken);
    auto* side = new QHBoxLayout(virtualFrame);
    side->setSpacing(16);
    side->setContentsMargins(6, 6, 6, 6);
    virtualInfo = new QLabel(QString::fromLatin1(kInfo), virtualFrame);
    virtualInfo->setObjectName(QStringLiteral("virtualInfo"));
    virtualInfo->setTextFormat(Qt::PlainText);
    virtualInfo->setWordWrap(true);
    virtualInfo->setMaximumWidth(220);
    side->addWidget(virtualInfo);
    virtualHardware = new QGroupBox(QStringLiteral(" Virtual Amplifier "), virtualFrame);
    virtualHardware->setObjectName(QStringLiteral("virtualHardware"));
    virtualHardware->setFixedWidth(220);
    auto* form = new QFormLayout(virtualHardware);
    form->setSpacing(6);
    korvVersion = new QListWidget(virtualHardware);
    korvVersion->setObjectName(QStringLiteral("korvVersion"));
    korvVersion->setSelectionMode(QAbstractItemView::SingleSelection);
    form->setWidget(0, QFormLayout::SpanningRole, korvVersion);
    rack1Label = new QLabel(QStringLiteral("1. Rack"), virtualHardware);
    rack1Label->setObjectName(QStringLiteral("rack1Label"));
    rack1Box = new ListBox(virtualHardware);
    rack1Box->setObjectName(QStringLiteral("rack1Box"));
    form->addRow(rack1Label, rack1Box);
    rack2Label = new QLabel(QStringLiteral("2. Rack"), virtualHardware);
    rack2Label->setObjectName(QStringLiteral("rack2Label"));
    rack2Box = new ListBox(virtualHardware);
    rack2Box->setObjectName(QStringLiteral("rack2Box"));
    form->addRow(rack2Label, rack2Box);
    side->addWidget(virtualHardware);
    column->addWidget(virtualFrame);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("buttonsLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    quitButton = new QPushButton(QStringLiteral("Quit"), frame);
    quitButton->setObjectName(QStringLiteral("Quit"));
    continueButton = new QPushButton(QStringLiteral("Continue"), frame);
    continueButton->setObjectName(QStringLiteral("Continue"));
    buttons->addWidget(quitButton);
    buttons->addWidget(continueButton);
    column->addLayout(buttons);

    setTabOrder(continueButton, amplList);
    setTabOrder(amplList, addaList);
    setTabOrder(addaList, rack2Box);
    setTabOrder(rack2Box, quitButton);
    setTabOrder(quitButton, rack1Box);
}

void Startup::fillAmplifiers()
{
    amplList->blockSignals(true);
    amplList->clear();
    for (const AmplifierRow& r : kRows)
        amplList->addItem(QString::fromLatin1(r.text));
    amplList->setCurrentRow(-1);
    amplList->blockSignals(false);
}

void Startup::fillVersions(int row)
{
    korvVersion->clear();
    static const char kLetters[] = "TRNHSOJIFE";
    if (row == 0) {
        for (int v = 0; v < 4; ++v)
            korvVersion->addItem(QStringLiteral("KORV 5 USB Version %1").arg(QLatin1Char(kLetters[v])));
    } else if (row == 1) {
        korvVersion->addItem(QStringLiteral("KORV 5 USB 3.0 Version %1").arg(QLatin1Char('X')));
    } else if (row == 4) {
        korvVersion->addItem(QStringLiteral("Vesk Version %1").arg(QLatin1Char('A')));
    }
}

void Startup::fillRacks(int count, bool tripleSelectable)
{
    static const char* const kFirst[] = {"Single", "Double", "Triple", "Quadro"};
    static const char* const kSecond[] = {"not used", "Single", "Double", "Triple", "Quadro"};
    rack1Box->blockSignals(true);
    rack2Box->blockSignals(true);
    rack1Box->clear();
    rack2Box->clear();
    for (int i = 0; i < count && i < 4; ++i)
        rack1Box->addItem(QString::fromLatin1(kFirst[i]));
    for (int i = 0; i < count + 1 && i < 5; ++i)
        rack2Box->addItem(QString::fromLatin1(kSecond[i]));
    if (count > 2) {
        rack1Box->setItemEnabled(tripleSelectable, 2);
        rack2Box->setItemEnabled(tripleSelectable, 3);
    }
    rack1Box->blockSignals(false);
    rack2Box->blockSignals(false);
}

QByteArray Startup::versionLetter(int v) const
{
    const int row = amplList->currentRow();
    static const char kLetters[] = "TRNHSOJIFE";
    // The KORV 300 rows have no version list; their letter tells them from the KORV 3 and
    // must not depend on it.
    if (row == 2 || row == 3)
        return "C";
    if (v < 0)
        return "0";
    switch (row) {
    case 0: return v <= 3 ? QByteArray(1, kLetters[v]) : QByteArray("0");
    case 4: return v == 0 ? "A" : "0";
    default: return "0";
    }
}

void Startup::amplifierChanged(int index)
{
    addaList->clear();
    addaList->addItem(QStringLiteral("PLIX 2"));
    addaList->addItem(QStringLiteral("PLIX 3"));
    addaList->setCurrentRow(0);
    if (index >= 0 && index < kRowCount) {
        const AmplifierRow& r = kRows[index];
        addaList->setCurrentRow(r.interfaceRow);
        addaList->setEnabled(r.interfaceEnabled);
        amplType = r.type;
        amplKind = r.family;
        maxRacks = r.maxRacks;
    } else {
        addaList->setEnabled(false);
    }
    fillVersions(index);
    fillRacks(maxRacks, index == 0);
    if (virtualBox->isChecked())
        virtualHardware->setVisible(OffersVirtual(index));
    rack1Box->setEnabled(maxRacks > 1);
    const bool second = index == 0;
    if (!second)
        rack2Box->setCurrentIndex(0);
    rack2Label->setVisible(second);
    rack2Box->setVisible(second);
}

void Startup::getBoards(int) { getBoards(); }

void Startup::getBoards()
{
    racks1 = int16_t(rack1Box->currentIndex() + 1);
    racks2 = int16_t(rack2Box->currentIndex());
}

void Startup::showVirtualHardware(bool show)
{
    virtualInfo->setVisible(show);
    virtualFrame->setVisible(show);
    if (show) {
        getBoards();
    } else {
        racks1 = 1;
        racks2 = 0;
    }
    virtualHardware->setVisible(show && OffersVirtual(amplList->currentRow()));
}

void Startup::save()
{
    static const char kRealLetters[] = {'T', '0', 'C', 'C', 'A', '0'};
    QByteArray letter;
    if (virtualBox->isChecked()) {
        PState::SetVirtualHardware(true);
        letter = versionLetter(korvVersion->currentRow());
    } else {
        PState::SetVirtualHardware(false);
        const int row = amplList->currentRow();
        letter = QByteArray(1, row >= 0 && row < kRowCount ? kRealLetters[row] : '0');
    }
    Settings::Values& v = Settings::values();
    Setup::setAmplVersion(letter.at(0));
    v.adBoard = uint8_t(qMax(addaList->currentRow(), 0) + 3);
    Setup::setActiveAmpl(amplType);
    Setup::setOldAmpl(Setup::kNoAmplifier);
    Setup::setAmplBoards(int16_t(racks1 + racks2));
    Setup::setAmplBoards2(racks2);
    PState::SetAmplKind(amplKind);
    close();
    SetupDialog::ResetChannelDescriptions(true);
    SetupDialog::ResetParameterSources(false);
    SetupDialog::CopyChannelDescriptions();
    const QListWidgetItem* current = amplList->currentItem();
    if (hooks().showLogo)
        hooks().showLogo(QStringLiteral("Initializing ") + (current ? current->text() : QString()));
    if (hooks().initialize && hooks().initialize())
        emit sigStartup();
    else
        emit sigTerminate();
    deleteLater();
}

void Startup::quit()
{
    emit sigTerminate();
    close();
}

void Startup::Show()
{
    if (!gStartup)
        return;
    if (hooks().hideLogo)
        hooks().hideLogo();
    gStartup->showFront();
}
