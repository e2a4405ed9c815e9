/*
 * Builds the dialog's form and keeps the chosen kinds and channel numbers in fields that follow
 * the lists. A change in a list runs a save slot, and for the two kind lists also a slot that
 * shows the matching channel list; setting a list from code reaches the same slots only if the
 * index changes. outputSelection() and inputSelection() read the fields, not the widgets. Cancel
 * does not put the fields back, so a caller has to look at the dialog's result first. Some output
 * choices are also passed on to the editor through notify().
 */
#include "StimEditor/ChannelSelect.h"

#include "StimEditor/StimEdit.h"
#include "app/ListBox.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

ListBox* listBox(QWidget* parent, const char* name)
{
    auto* l = new ListBox(parent);
    l->setObjectName(QLatin1String(name));
    l->setMinimumWidth(120);
    return l;
}

void fill(ListBox* list, const char* pattern, int count)
{
    for (int i = 0; i < count; ++i)
        list->addItem(QString::fromLatin1(pattern).arg(i));
}

void selectIndexQuietly(ListBox* list, int index)
{
    // Puts back the earlier blocked state instead of plainly unblocking, so the helper also works
    // inside a stretch that is already blocked.
    const bool was = list->blockSignals(true);
    list->QComboBox::setCurrentIndex(index);
    list->blockSignals(was);
}

}  // namespace

ChannelSelect::ChannelSelect(StimEdit* editor, bool photoDigital, bool photoAnalog, int photoFilterDac)
    : QDialog(editor), photoDigital(photoDigital), photoAnalog(photoAnalog),
      photoFilterDac(photoFilterDac), editor(editor)
{
    setObjectName(QStringLiteral("ChannelSelect"));
    setWindowTitle(QStringLiteral("Select Input and Output"));
    resize(569, 216);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    outGroup = new QGroupBox(QStringLiteral(" Out "), this);
    outGroup->setObjectName(QStringLiteral("outGroup"));
    inGroup = new QGroupBox(QStringLiteral(" In "), this);
    inGroup->setObjectName(QStringLiteral("inGroup"));
    auto* outGrid = new QGridLayout(outGroup);
    outGrid->setContentsMargins(6, 6, 6, 6);
    auto* inGrid = new QGridLayout(inGroup);
    inGrid->setContentsMargins(6, 6, 6, 6);
    outChanType = listBox(outGroup, "outChanType");
    DacChannel = listBox(outGroup, "DacChannel");
    DigOutChannel = listBox(outGroup, "DigOutChannel");
    outGrid->addWidget(outChanType, 0, 0);
    // Both output channel lists share one grid cell; outModeChanged() shows one and hides the
    // other. The three input lists below share a cell in the same way.
    outGrid->addWidget(DacChannel, 0, 1);
    outGrid->addWidget(DigOutChannel, 0, 1);
    inChanType = listBox(inGroup, "inChanType");
    AdcChannel = listBox(inGroup, "AdcChannel");
    DigInChannel = listBox(inGroup, "DigInChannel");
    virtInChannel = listBox(inGroup, "virtInChannel");
    inGrid->addWidget(inChanType, 0, 0);
    inGrid->addWidget(AdcChannel, 0, 1);
    inGrid->addWidget(DigInChannel, 0, 1);
    inGrid->addWidget(virtInChannel, 0, 1);
    row->addWidget(outGroup);
    row->addWidget(inGroup);
    top->addLayout(row);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMinimumHeight(32);
    frame->setLineWidth(0);
    auto* buttons = new QHBoxLayout(frame);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    cancelBtn = new QPushButton(QStringLiteral("Cancel"), frame);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    okBtn = new QPushButton(QStringLiteral("OK"), frame);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    cancelBtn->setMinimumWidth(80);
    okBtn->setMinimumWidth(80);
    okBtn->setDefault(true);
    buttons->addWidget(cancelBtn);
    buttons->addWidget(okBtn);
    top->addWidget(frame);
    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);

    // The position in a kind list is the kind number that the switch, the selection methods and
    // the disable methods test for, so reordering the entries would change their meaning.
    outChanType->addItems({QStringLiteral("No Stimulus"), QStringLiteral("Analog Output"),
                           QStringLiteral("Digital WORD"), QStringLiteral("DigOut")});
    inChanType->addItems({QStringLiteral("No Input"), QStringLiteral("Analog Input"), QStringLiteral("Digital WORD"),
                          QStringLiteral("DigIn"), QStringLiteral("Virtual Trace")});
    fill(DacChannel, "DA-%1", 4);
    fill(AdcChannel, "AD-%1", 8);
    fill(DigOutChannel, "DigOut-%1", 16);
    fill(DigInChannel, "DigIn-%1", 16);
    virtInChannel->addItem(QStringLiteral("Virtual Trace"));
    for (ListBox* l : {outChanType, inChanType, DacChannel, AdcChannel, DigOutChannel, DigInChannel, virtInChannel})
        selectIndexQuietly(l, 0);

    using Sig = void (QComboBox::*)(int);
    const Sig changed = &QComboBox::currentIndexChanged;
    // Connected only after the lists are filled, so that filling them runs no slot. The pointer
    // type above picks the int overload of currentIndexChanged.
    connect(outChanType, changed, this, &ChannelSelect::outModeChanged);
    connect(outChanType, changed, this, &ChannelSelect::saveOutMode);
    connect(inChanType, changed, this, &ChannelSelect::inModeChanged);
    connect(inChanType, changed, this, &ChannelSelect::saveInMode);
    connect(DacChannel, changed, this, &ChannelSelect::saveDac);
    connect(AdcChannel, changed, this, &ChannelSelect::saveAdc);
    connect(DigOutChannel, changed, this, &ChannelSelect::saveDigOut);
    connect(DigInChannel, changed, this, &ChannelSelect::saveDigIn);
    connect(virtInChannel, changed, this, &ChannelSelect::saveVirtIn);

    // Output index 0 is already current, so setOutMode(0) emits nothing and outModeChanged(0) has
    // to be called directly. Input moves from 0 to 1 and does emit; calling inModeChanged(1) again
    // only repeats the same settings.
    setOutMode(0);
    outModeChanged(0);
    setInMode(1);
    inModeChanged(1);
}

ChannelSelect::~ChannelSelect() = default;

void ChannelSelect::setOutMode(int kind)
{
    outMode = uint8_t(kind);
    outChanType->QComboBox::setCurrentIndex(kind);
}

void ChannelSelect::setInMode(int kind)
{
    inMode = uint8_t(kind);
    inChanType->QComboBox::setCurrentIndex(kind);
}

void ChannelSelect::setDacNames(const QStringList& names)
{
    if (names.isEmpty())
        return;
    // Without the block, clear() would emit index -1, and saveDac() would overwrite dac and notify
    // the editor. The old number is kept if it still fits: dac 5 with four names becomes 3.
    const bool was = DacChannel->blockSignals(true);
    DacChannel->clear();
    DacChannel->addItems(names);
    DacChannel->QComboBox::setCurrentIndex(qBound(0, dac, names.size() - 1));
    dac = DacChannel->currentIndex();
    DacChannel->blockSignals(was);
}

void ChannelSelect::setAdcNames(const QStringList& names)
{
    if (names.isEmpty())
        return;
    const bool was = AdcChannel->blockSignals(true);
    AdcChannel->clear();
    AdcChannel->addItems(names);
    AdcChannel->QComboBox::setCurrentIndex(qBound(0, adc, names.size() - 1));
    adc = AdcChannel->currentIndex();
    AdcChannel->blockSignals(was);
}

void ChannelSelect::setVirtualModel(ListBox* list)
{
    if (!list || !list->model())
        return;
    const bool was = virtInChannel->blockSignals(true);
    // The clear has to come before setModel(): afterwards it would remove rows from the given
    // list's model. That model is shared, not copied, so both lists show the same entries.
    virtInChannel->clear();
    virtInChannel->setModel(list->model());
    virtInChannel->QComboBox::setCurrentIndex(0);
    virtIn = 0;
    virtInChannel->blockSignals(was);
}

void ChannelSelect::disableUsedChannels(int kind, const QList<int>& numbers)
{
    ListBox* list = kind == 1 ? DacChannel : kind == 3 ? DigOutChannel : nullptr;
    if (!list)
        return;
    int32_t& current = kind == 1 ? dac : digOut;
    for (int n : numbers)
        list->setItemEnabled(false, n);
    if (!numbers.contains(current))
        return;
    // The chosen channel is itself in use, so the first enabled one replaces it: with dac 0 and
    // only 0 and 1 of four disabled, dac becomes 2. The field is written too, in case the list
    // emits nothing. When no channel is left, the whole kind is disabled.
    const int first = list->firstEnabledFrom(0);
    if (first >= 0) {
        list->QComboBox::setCurrentIndex(first);
        current = first;
    } else {
        disableOutMode(kind);
    }
}

void ChannelSelect::disableOutMode(int kind)
{
    outChanType->setItemEnabled(false, kind);
    if (kind != outMode)
        return;
    // Falls back to the lowest enabled kind, which is "No Stimulus" unless that was disabled too.
    // With none enabled, the mode stays as it was.
    const int first = outChanType->firstEnabledFrom(0);
    if (first >= 0)
        setOutMode(first);
}

void ChannelSelect::outputSelection(int& kind, int& channel) const
{
    kind = outMode;
    // "No Stimulus" and "Digital WORD" have no channel number and report 0, so 0 means the first
    // channel only for kinds 1 and 3.
    channel = kind == 1 ? dac : kind == 3 ? digOut : 0;
}

void ChannelSelect::inputSelection(int& kind, int& channel) const
{
    kind = inMode;
    channel = kind == 1 ? adc : kind == 3 ? digIn : kind == 4 ? virtIn : 0;
}

void ChannelSelect::notify(bool on)
{
    if (editor)
        editor->enablePhotoInputs(on, true);
}

void ChannelSelect::outModeChanged(int index)
{
    // Kinds 0 and 2 show a list but grey it out, so the shared cell keeps its place filled. An
    // index outside 0 to 3, such as -1 for no entry, changes nothing.
    switch (index) {
    case 0:
        DacChannel->show();
        DacChannel->setEnabled(false);
        DigOutChannel->hide();
        break;
    case 1:
        DacChannel->show();
        DacChannel->setEnabled(true);
        DigOutChannel->hide();
        notify(photoAnalog && dac == photoFilterDac);
        break;
    case 2:
        DacChannel->hide();
        DigOutChannel->show();
        DigOutChannel->setEnabled(false);
        notify(photoDigital);
        break;
    case 3:
        DacChannel->hide();
        DigOutChannel->show();
        DigOutChannel->setEnabled(true);
        break;
    default: break;
    }
}

void ChannelSelect::inModeChanged(int index)
{
    // -1 has to be turned away here, since the test index <= 1 below would accept it and show the
    // analog list.
    if (index < 0 || index > 4)
        return;
    AdcChannel->setVisible(index <= 1);
    AdcChannel->setEnabled(index == 1);
    DigInChannel->setVisible(index == 2 || index == 3);
    DigInChannel->setEnabled(index == 3);
    virtInChannel->setVisible(index == 4);
}

void ChannelSelect::saveOutMode(int index) { outMode = uint8_t(index); }
void ChannelSelect::saveInMode(int index) { inMode = uint8_t(index); }
void ChannelSelect::saveDac(int index)
{
    dac = index;
    notify(index == photoFilterDac);
}
void ChannelSelect::saveAdc(int index) { adc = index; }
void ChannelSelect::saveDigOut(int index) { digOut = index; }
void ChannelSelect::saveDigIn(int index) { digIn = index; }
void ChannelSelect::saveVirtIn(int index) { virtIn = index; }
