#pragma once
// "File Template Editor": makes the ".tpl" template of one channel from a source (an existing
// template, an ASCII file, an Igor wave), cut or padded to a number of points, scaled and
// offset, drawn against the channel's stimulus duration, and saved beside the pool file.
#include <QtCore/QVector>
#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TemplatePreview;

namespace Stim {
struct SequenceRec;
struct ChannelRec;
}

class FileTemplateEdit : public QDialog {
    Q_OBJECT
public:
    // poolFolder: the folder of the pool file, ending in "/".
    FileTemplateEdit(QWidget* parent, Stim::SequenceRec* sequence, Stim::ChannelRec* channel, int stimPoints,
                     const QString& poolFolder);

    bool adjustSegmentsChecked() const;
    int points() const { return m_points; }
    const QVector<float>& templ() const { return m_templ; }
    QString templateFileName() const;
    // Makes the given samples the source, as an import does.
    void setSourceSamples(const QVector<float>& samples);

public slots:
    void sourceTraceChanged(int index);
    void resetToSource();
    void typeChanged(int index);
    void sweepChanged(int sweep);
    void pointsChanged(int n);
    void yScaleChanged();
    void dataToStim();
    void adjustSegments(bool checked);
    void saveTemplate();

private:
    void updateTemplate();
    QString intervalText(double seconds) const;

    Stim::SequenceRec* m_sequence;
    Stim::ChannelRec* m_channel;
    int m_stimPoints;
    QString m_poolFolder;
    QByteArray m_label;
    int m_channelNo;
    QVector<float> m_source, m_work, m_templ;
    int m_points = 0;
    int m_type = 0;

    QComboBox* m_sourceList;
    QComboBox* m_typeList;
    QSpinBox* m_sweep;
    QLabel* m_sweepH;
    QSpinBox* m_pointsBox;
    QDoubleSpinBox* m_scaling;
    QDoubleSpinBox* m_offset;
    QPushButton* m_adjustToStim;
    QCheckBox* m_adjustSegs;
    QPushButton* m_reset;
    QLabel* m_infoData;
    QLabel* m_infoStim;
    QLabel* m_templateExists;
    QPushButton* m_save;
    TemplatePreview* m_view;
};
