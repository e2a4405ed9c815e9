#pragma once
// The modal dialog "Select Input and Output": what a stimulus channel drives and what it
// records, with the outputs that other channels of the sequence already use disabled.
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

class ListBox;
class QGroupBox;
class QFrame;
class QPushButton;
class StimEdit;

class ChannelSelect : public QDialog {
    Q_OBJECT
public:
    ChannelSelect(StimEdit* editor, bool photoDigital, bool photoAnalog, int photoFilterDac);
    ~ChannelSelect() override;

    void setOutMode(int kind);
    void setInMode(int kind);
    void setDacNames(const QStringList& names);
    void setAdcNames(const QStringList& names);
    void setVirtualModel(ListBox* list);
    void disableUsedChannels(int kind, const QList<int>& numbers);
    void disableOutMode(int kind);
    void outputSelection(int& kind, int& channel) const;
    void inputSelection(int& kind, int& channel) const;

    // The form.
    QGroupBox *outGroup, *inGroup;
    ListBox *outChanType, *DacChannel, *DigOutChannel;
    ListBox *inChanType, *AdcChannel, *DigInChannel, *virtInChannel;
    QFrame* frame;
    QPushButton *cancelBtn, *okBtn;

    uint8_t outMode = 0, inMode = 1;
    int32_t dac = 0, adc = 0, digOut = 0, digIn = 0, virtIn = 0;
    bool photoDigital, photoAnalog;
    int32_t photoFilterDac;

public slots:
    void outModeChanged(int index);
    void inModeChanged(int index);
    void saveOutMode(int index);
    void saveInMode(int index);
    void saveDac(int index);
    void saveAdc(int index);
    void saveDigOut(int index);
    void saveDigIn(int index);
    void saveVirtIn(int index);

private:
    void notify(bool on);
    StimEdit* editor;
};
