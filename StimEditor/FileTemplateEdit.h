#pragma once
// "File Template Editor": makes the ".tpl" template of one channel from a source (a trace
// buffer, the data tree's trace, an existing template, an ASCII file, an Igor wave), cut,
// padded or resampled to a number of points, scaled and offset, drawn against the channel's
// stimulus duration, and saved beside the pool file.
#include <QtCore/QVector>
#include <QtWidgets/QDialog>

#include <random>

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

// A trace offered as a template source: its samples with their time base and colour.
struct TemplateSource {
    double xStart = 0;
    double xInterval = 0;   // seconds per sample
    int colour = 1;         // colour index counted from 1
    QVector<float> samples;
};

// Where the trace sources come from: the analysis module's trace buffers and the data tree's
// current trace, filled by their owners at start-up. Unset, or answering false, the entry is
// offered disabled.
namespace TemplateSources {
struct Procs {
    bool (*traceBuffer)(int index, TemplateSource& source) = nullptr;   // buffers 0..3
    bool (*currentTrace)(TemplateSource& source) = nullptr;             // loaded samples only
};
Procs& procs();
}  // namespace TemplateSources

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
    void seedRandom(quint32 seed) { m_random.seed(seed); }
    QString dataInfo() const;
    QString stimInfo() const;

public slots:
    void sourceTraceChanged(int index);
    void resetToSource();
    void typeChanged(int index);
    void sweepChanged(int sweep);
    void pointsChanged(int n);
    // Resamples instead of cutting or padding.
    void pointsChangedRand(int n);
    void resample(bool checked);
    void yScaleChanged();
    void dataToStim();
    void adjustSegments(bool checked);
    void saveTemplate();

protected:
    // Opens on the first source that has samples: an existing template, a buffer, the data
    // tree's trace; the import entries are chosen by the user only.
    void showEvent(QShowEvent* event) override;

public:
    // Double clicks in the drawing are swallowed: the drawing is no plot the user edits.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTemplate();
    QString intervalText(double seconds) const;
    // The data keep their own sample interval: a trace source whose interval differs from the
    // sequence's, while "Data to stimulus sample interval" is not checked.
    bool keepsOwnInterval() const;
    bool pointsStep(int n);

    Stim::SequenceRec* m_sequence;
    Stim::ChannelRec* m_channel;
    int m_stimPoints;
    QString m_poolFolder;
    QByteArray m_label;
    int m_channelNo;
    QVector<float> m_source, m_work, m_templ;
    double m_sourceInterval = 0;
    int m_sourceIndex = 0;
    std::mt19937 m_random;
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
    QCheckBox* m_adjustSampling;
    QPushButton* m_reset;
    QLabel* m_infoData;
    QLabel* m_infoStim;
    QLabel* m_templateExists;
    QPushButton* m_save;
    TemplatePreview* m_view;
};
