/*
 * Loads a waveform, fits its length, scaling and offset to a stimulus channel and saves it as that
 * channel's template file. Data passes through three arrays: m_source as loaded, m_work at the
 * chosen length and m_templ after scaling, which is what the preview shows and what is saved. Each
 * step starts from the array before it, so edits do not pile up. sourceTraceChanged() loads,
 * pointsChanged() sets the length and updateTemplate() does the rest; code that sets several
 * controls together blocks their signals and then calls the next step once.
 */
#include "StimEditor/FileTemplateEdit.h"

#include "StimEditor/TemplateFile.h"
#include "app/Alert.h"
#include "app/FileSelect.h"
#include "base/LinkRegister.h"
#include "base/NumberFormat.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

// Draws the template over its duration and a bar for the channel's stimulus duration.
class TemplatePreview : public QWidget {
public:
    explicit TemplatePreview(QWidget* parent) : QWidget(parent)
    {
        setMinimumSize(400, 300);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }
    QVector<float> data;
    double dataDuration = 0;
    double stimDuration = 0;
    QString barText;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The margins leave room for the labels drawn outside the grid: the value range on the
        // left and the time span below.
        const QRectF area = QRectF(rect()).adjusted(40, 10, -10, -25);
        p.setPen(QColor(220, 220, 220));
        for (int i = 0; i <= 10; ++i) {
            p.drawLine(QPointF(area.left() + area.width() * i / 10, area.top()),
                       QPointF(area.left() + area.width() * i / 10, area.bottom()));
            p.drawLine(QPointF(area.left(), area.top() + area.height() * i / 10),
                       QPointF(area.right(), area.top() + area.height() * i / 10));
        }
        if (data.isEmpty())
            return;
        float lo = 0, hi = 0;
        // The first finite sample starts the range; without the flag the initial 0 would be taken
        // in, and samples from 5 to 6 would be shown from 0. NaN and infinity are left out, as one
        // of them would spoil the scale.
        bool any = false;
        for (float v : data)
            if (std::isfinite(v)) {
                lo = any ? std::min(lo, v) : v;
                hi = any ? std::max(hi, v) : v;
                any = true;
            }
        // A flat trace has no range of its own and would make py() divide by zero. A constant 5
        // gets a margin of about 0.1, a constant 0 just the tiny fixed part.
        double margin = (hi - lo) * 0.02;
        if (margin == 0)
            margin = std::abs(lo) * 0.02 + 1e-12;
        const double y0 = lo - margin, y1 = hi + margin;
        // The longer duration gets 4% extra, of which px() puts 2% before time 0. With 2 s the
        // span is 2.08 s, and this padded span is the figure printed below the grid.
        const double span = std::max(dataDuration, stimDuration) * 1.04;
        auto px = [&](double t) { return area.left() + (t + span * 0.02) / span * area.width(); };
        auto py = [&](double y) { return area.bottom() - (y - y0) / (y1 - y0) * area.height(); };
        const QColor col(0, 0, 200);
        const double h = (y1 - y0) * 0.03;
        QColor fill = col;
        fill.setAlphaF(0.1);
        p.fillRect(QRectF(QPointF(px(0), py(hi - 1.5 * h)), QPointF(px(stimDuration), py(hi - 2.5 * h))), fill);
        p.setPen(Qt::darkGray);
        p.drawText(QPointF(px(0), py(hi - h) - 2), barText);
        QPainterPath path;
        const int n = data.size();
        for (int i = 0; i < n; ++i) {
            // Each sample sits at the start of its interval: four samples over 1 s lie at 0, 0.25,
            // 0.5 and 0.75 s, so the curve ends one interval before the duration.
            const QPointF pt(px(dataDuration * i / n), py(data[i]));
            i == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
        p.setPen(QPen(col, 1.2));
        p.drawPath(path);
        p.setPen(Qt::black);
        p.drawText(QPointF(area.left() - 36, area.top() + 10), QString::number(y1, 'g', 3));
        p.drawText(QPointF(area.left() - 36, area.bottom()), QString::number(y0, 'g', 3));
        p.drawText(QPointF(area.right() - 60, area.bottom() + 18), QStringLiteral("%1 s").arg(span, 0, 'g', 3));
    }
};

namespace {

// These are the row numbers of m_sourceList, so they must match the order in which its entries are
// added. Buffers take rows 2 to 5, and a range test from Buffer1 to Selected covers the trace
// sources.
enum Source { NoData = 0, Existing = 1, Buffer1 = 2, Selected = 6, Ascii = 7, IgorWave = 8 };

void enableEntry(QComboBox* box, int index, bool on)
{
    if (auto* m = qobject_cast<QStandardItemModel*>(box->model()))
        if (QStandardItem* it = m->item(index))
            it->setEnabled(on);
}

}  // namespace

namespace TemplateSources {
Procs& procs()
{
    // A function-local static is built at its first use, so the address taken for the link table
    // is valid however early that happens.
    static Procs p;
    return p;
}
QG_LINK_TABLE("TemplateSources", &procs(), traceBuffer, currentTrace);
}  // namespace TemplateSources

namespace {

bool traceSource(int index, TemplateSource& source)
{
    const TemplateSources::Procs& p = TemplateSources::procs();
    // Either function may be unset, which counts as no trace, as does a result without samples.
    // Row 2 asks for buffer 0 and row 5 for buffer 3.
    bool ok = false;
    if (index >= Buffer1 && index < Selected)
        ok = p.traceBuffer && p.traceBuffer(index - Buffer1, source);
    else if (index == Selected)
        ok = p.currentTrace && p.currentTrace(source);
    return ok && !source.samples.isEmpty();
}

}  // namespace

// sequence must not be null and has to outlive the dialog: its sample interval is read again at
// each update. The controls get their first values before the connections are made, so no slot
// sees a half-built form; the slots are then called by hand at the end.
FileTemplateEdit::FileTemplateEdit(QWidget* parent, Stim::SequenceRec* sequence, Stim::ChannelRec* channel,
                                   int stimPoints, const QString& poolFolder)
    : QDialog(parent),
      m_sequence(sequence),
      m_channel(channel),
      m_stimPoints(stimPoints),
      m_poolFolder(poolFolder),
      m_label(Tree::nodeLabel(sequence)),
      m_channelNo(Tree::nodeIndex(channel))
{
    setObjectName(QStringLiteral("FileTemplateEdit"));
    setWindowTitle(tr("File Template Editor"));
    resize(624, 590);
    auto* top = new QVBoxLayout(this);
    top->setSpacing(0);
    top->setContentsMargins(2, 2, 2, 2);
    auto* controls = new QFrame(this);
    controls->setFrameShape(QFrame::StyledPanel);
    controls->setFrameShadow(QFrame::Raised);
    auto* grid = new QGridLayout(controls);
    auto label = [&](const QString& text, int row, int col) {
        auto* l = new QLabel(text, controls);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(l, row, col);
        return l;
    };
    label(tr("Source"), 0, 0);
    m_sourceList = new QComboBox(controls);
    m_sourceList->addItems({tr("No Data"), tr("Existing Template File"), tr("Buffer %1").arg(1), tr("Buffer %1").arg(2),
                            tr("Buffer %1").arg(3), tr("Buffer %1").arg(4), tr("Selected data Trace"),
                            tr("Import ASCII..."), tr("Import Igor...")});
    grid->addWidget(m_sourceList, 0, 1);
    label(tr("Type"), 1, 0);
    m_typeList = new QComboBox(controls);
    m_typeList->addItems({tr("For all Sweeps in channel %1").arg(m_channelNo), tr("For One Sweep")});
    grid->addWidget(m_typeList, 1, 1);
    m_sweepH = label(tr("Sweep"), 2, 0);
    m_sweep = new QSpinBox(controls);
    m_sweep->setRange(1, std::max(1, int(sequence->sweeps)));
    grid->addWidget(m_sweep, 2, 1);
    grid->setColumnMinimumWidth(2, 20);
    // The spacer column takes what is left, so that the adjust group shows its texts whole.
    grid->setColumnStretch(2, 1);
    label(tr("Points"), 0, 3);
    m_pointsBox = new QSpinBox(controls);
    m_pointsBox->setRange(0, std::max(2, int(Settings::values().maxStimPoints)));
    m_pointsBox->setFixedWidth(80);
    grid->addWidget(m_pointsBox, 0, 4);
    label(tr("Scaling"), 1, 3);
    m_scaling = new QDoubleSpinBox(controls);
    m_scaling->setRange(-1e18, 1e18);
    m_scaling->setDecimals(4);
    m_scaling->setSingleStep(0.01);
    m_scaling->setValue(1);
    m_scaling->setFixedWidth(80);
    grid->addWidget(m_scaling, 1, 4);
    label(tr("Offset"), 2, 3);
    m_offset = new QDoubleSpinBox(controls);
    m_offset->setRange(-10, 10);
    m_offset->setDecimals(4);
    m_offset->setSingleStep(0.01);
    m_offset->setFixedWidth(80);
    grid->addWidget(m_offset, 2, 4);
    auto* adjust = new QGroupBox(tr("Adjust ..."), controls);
    adjust->setMinimumWidth(200);
    auto* adjustLayout = new QVBoxLayout(adjust);
    m_adjustSampling = new QCheckBox(tr("Data to stimulus sample interval"), adjust);
    m_adjustSampling->setEnabled(false);
    m_adjustToStim = new QPushButton(tr("Data to stimulus points"), adjust);
    m_adjustSegs = new QCheckBox(tr("Segments length to data"), adjust);
    m_reset = new QPushButton(tr("Reset to source"), adjust);
    for (QWidget* w : {static_cast<QWidget*>(m_adjustSampling), static_cast<QWidget*>(m_adjustToStim),
                       static_cast<QWidget*>(m_adjustSegs), static_cast<QWidget*>(m_reset)}) {
        w->setMinimumWidth(170);
        adjustLayout->addWidget(w);
    }
    // Wide enough for its texts whole.
    adjust->setMinimumWidth(std::max(200, adjust->sizeHint().width()));
    grid->addWidget(adjust, 0, 5, 4, 1);
    auto* info = new QFrame(controls);
    info->setMaximumHeight(60);
    auto* infoLayout = new QVBoxLayout(info);
    m_infoData = new QLabel(info);
    m_infoStim = new QLabel(info);
    infoLayout->addWidget(m_infoData);
    infoLayout->addWidget(m_infoStim);
    grid->addWidget(info, 3, 0, 1, 5);
    top->addWidget(controls);
    m_view = new TemplatePreview(this);
    m_view->setObjectName(QStringLiteral("view"));
    top->addWidget(m_view, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    m_templateExists = new QLabel(tr("A template file already exists"), this);
    bottom->addWidget(m_templateExists);
    m_save = new QPushButton(tr("Save"), this);
    bottom->addWidget(m_save);
    top->addLayout(bottom);

    // Seeded from the time of day: the randomly placed points differ from run to run.
    const QTime now = QTime::currentTime();
    m_random.seed(now.isValid() ? quint32(now.msecsSinceStartOfDay()) : 0u);
    // Trace buffers and the data tree's trace are offered while they hold samples.
    for (int i = Buffer1; i <= Selected; ++i) {
        // The trace is fetched just to see whether it has samples and then dropped. This happens
        // once, here; Existing is the entry that is tested again later, in sweepChanged().
        TemplateSource probe;
        enableEntry(m_sourceList, i, traceSource(i, probe));
    }
    // An existing file selects its form: all sweeps, else the first sweep that has one.
    const QString all = TemplateFile::PathFor(m_poolFolder, m_label, m_channelNo);
    // -1 means no file, 0 the file for all sweeps, above 0 a sweep number. The file for all sweeps
    // wins; without it, files for sweeps 3 and 5 give 3. An empty path skips the search.
    int found = -1;
    if (!all.isEmpty() && QFileInfo::exists(all))
        found = 0;
    for (int w = 1; found < 0 && !all.isEmpty() && w <= sequence->sweeps; ++w)
        if (QFileInfo::exists(TemplateFile::PathFor(m_poolFolder, m_label, m_channelNo, w)))
            found = w;
    m_type = found > 0 ? 1 : 0;
    m_sweep->setValue(found > 0 ? found : 1);
    m_typeList->setCurrentIndex(m_type);

    // activated comes only from the user, and also when the same entry is picked again, so a file
    // import can be repeated. A setCurrentIndex() in code does not emit it, hence the direct calls
    // to sourceTraceChanged().
    connect(m_sourceList, QOverload<int>::of(&QComboBox::activated), this, &FileTemplateEdit::sourceTraceChanged);
    connect(m_typeList, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FileTemplateEdit::typeChanged);
    connect(m_sweep, QOverload<int>::of(&QSpinBox::valueChanged), this, &FileTemplateEdit::sweepChanged);
    connect(m_pointsBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &FileTemplateEdit::pointsChanged);
    connect(m_scaling, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &FileTemplateEdit::yScaleChanged);
    connect(m_offset, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &FileTemplateEdit::yScaleChanged);
    connect(m_adjustToStim, &QPushButton::clicked, this, &FileTemplateEdit::dataToStim);
    connect(m_adjustSegs, &QCheckBox::toggled, this, &FileTemplateEdit::adjustSegments);
    connect(m_adjustSampling, &QCheckBox::toggled, this, &FileTemplateEdit::resample);
    connect(m_reset, &QPushButton::clicked, this, &FileTemplateEdit::resetToSource);
    connect(m_save, &QPushButton::clicked, this, &FileTemplateEdit::saveTemplate);
    m_view->installEventFilter(this);
    // typeChanged() enables or greys out the Existing entry for the form found above. The call
    // after it, with the list still on No Data, disables the editing controls until samples are
    // loaded.
    typeChanged(m_type);
    sourceTraceChanged(m_sourceList->currentIndex());
    if (found >= 0) {
        m_sourceList->setCurrentIndex(Existing);
        sourceTraceChanged(Existing);
    }
}

void FileTemplateEdit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    int index = NoData;
    {
        const QSignalBlocker block(m_sourceList);
        auto* model = qobject_cast<QStandardItemModel*>(m_sourceList->model());
        for (int i = Existing; model && i < m_sourceList->count(); ++i)
            if (QStandardItem* it = model->item(i); it && it->isEnabled()) {
                index = i;
                break;
            }
        // The ASCII and Igor entries stay enabled, so the search ends there if nothing before them
        // is. Choosing one would open a file dialog as the window appears, so No Data is taken
        // instead.
        if (index >= Ascii)
            index = NoData;
        m_sourceList->setCurrentIndex(index);
    }
    sourceTraceChanged(index);
}

bool FileTemplateEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::MouseButtonDblClick)
        return true;
    return QDialog::eventFilter(watched, event);
}

// The tick changes just the preview and the texts in this class; no segment of the sequence is
// altered here.
bool FileTemplateEdit::adjustSegmentsChecked() const { return m_adjustSegs->isChecked(); }

QString FileTemplateEdit::templateFileName() const
{
    // Sweep numbers start at 1, so 0 asks for the file for all sweeps. The result is empty if the
    // sequence label cannot name a folder.
    return TemplateFile::PathFor(m_poolFolder, m_label, m_channelNo, m_type == 1 ? m_sweep->value() : 0);
}

void FileTemplateEdit::setSourceSamples(const QVector<float>& samples)
{
    m_source = samples;
    const bool has = !m_source.isEmpty();
    for (QWidget* w : {static_cast<QWidget*>(m_pointsBox), static_cast<QWidget*>(m_scaling),
                       static_cast<QWidget*>(m_offset), static_cast<QWidget*>(m_adjustToStim),
                       static_cast<QWidget*>(m_adjustSegs), static_cast<QWidget*>(m_save)})
        w->setEnabled(has);
    // Blocked so that the setValue() calls do not each rebuild the template from a mix of old and
    // new values; the single pointsChanged() at the end does it, even if the point count is the
    // same as before.
    const QSignalBlocker b1(m_pointsBox), b2(m_scaling), b3(m_offset);
    if (!has) {
        m_work.clear();
        m_templ.clear();
        m_points = 0;
        m_pointsBox->setValue(0);
        m_infoData->clear();
        m_infoStim->clear();
        m_view->data.clear();
        m_view->update();
        return;
    }
    m_pointsBox->setValue(m_source.size());
    m_scaling->setValue(1);
    m_offset->setValue(0);
    pointsChanged(m_source.size());
}

void FileTemplateEdit::sourceTraceChanged(int index)
{
    m_reset->setEnabled(false);
    QVector<float> samples;
    const int maxPoints = std::max(2, int(Settings::values().maxStimPoints));
    m_sourceIndex = index;
    m_sourceInterval = 0;
    if (index >= Buffer1 && index <= Selected) {
        TemplateSource trace;
        if (traceSource(index, trace)) {
            samples = trace.samples;
            m_sourceInterval = trace.xInterval;
        }
    } else if (index == Existing) {
        samples = TemplateFile::Read(templateFileName());
    } else if (index == Ascii) {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("Open ASCII file"), m_poolFolder, tr("ASCII file (*.*)"));
        if (!path.isEmpty())
            samples = TemplateFile::ReadAscii(path, maxPoints);
    } else if (index == IgorWave) {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("Open Igor file"), m_poolFolder, tr("Igor wave (*.ibw)"));
        QString message;
        if (!path.isEmpty() && !TemplateFile::ReadIgor(path, maxPoints, samples, message))
            if (Alert* a = Alert::Instance())
                a->ok(message);
    }
    // A cancelled file dialog, a read that gives nothing and an empty trace all end here: the list
    // goes back to No Data and the samples loaded before are cleared.
    if (samples.isEmpty()) {
        const QSignalBlocker block(m_sourceList);
        m_sourceList->setCurrentIndex(NoData);
        m_sourceIndex = NoData;
    }
    // Only a trace brings its own sample interval, so the choice is open just for one that differs
    // from the stimulus interval. This has to be set before setSourceSamples(), whose update asks
    // keepsOwnInterval().
    m_adjustSampling->setEnabled(!samples.isEmpty() && m_sourceIndex >= Buffer1 && m_sourceIndex <= Selected &&
                                 m_sourceInterval != m_sequence->sampleInterval);
    setSourceSamples(samples);
}

bool FileTemplateEdit::keepsOwnInterval() const
{
    // A disabled box counts as no own interval whatever its tick, so the stimulus interval applies
    // to samples read from files.
    return m_adjustSampling->isEnabled() && !m_adjustSampling->isChecked();
}

// No samples are recalculated; the tick chooses which interval the shown duration uses. 1000
// points taken at 50 µs last 0.05 s unticked, and 0.1 s ticked with a stimulus interval of 100 µs.
void FileTemplateEdit::resample(bool) { updateTemplate(); }

void FileTemplateEdit::resetToSource()
{
    {
        const QSignalBlocker b1(m_pointsBox), b2(m_scaling), b3(m_offset);
        m_scaling->setValue(1);
        m_offset->setValue(0);
        m_pointsBox->setValue(m_source.size());
        const QSignalBlocker b4(m_adjustSampling);
        if (m_adjustSampling->isEnabled())
            m_adjustSampling->setChecked(false);
    }
    pointsChanged(m_source.size());
}

void FileTemplateEdit::typeChanged(int index)
{
    // Set before sweepChanged() runs, because templateFileName() reads it to choose between the
    // two file forms.
    m_type = index;
    m_sweep->setVisible(index == 1);
    m_sweepH->setVisible(index == 1);
    sweepChanged(m_sweep->value());
}

void FileTemplateEdit::sweepChanged(int sweep)
{
    const QString name = templateFileName();
    const bool exists = !name.isEmpty() && QFileInfo::exists(name) && QFileInfo(name).size() > 0;
    enableEntry(m_sourceList, Existing, exists);
    // With Existing selected, a change of sweep or type loads the file that now applies; if there
    // is none, the source falls back to No Data.
    if (m_sourceList->currentIndex() == Existing)
        sourceTraceChanged(exists ? Existing : NoData);
    QString text = tr("A template file already exists for channel %1").arg(m_channelNo);
    if (m_type == 1)
        text += tr(" / sweep %1").arg(sweep);
    m_templateExists->setText(text);
    m_templateExists->setVisible(exists);
    m_save->setText(exists ? tr("Overwrite") : tr("Save"));
}

// The common first steps of a change of points; false when there is no source.
bool FileTemplateEdit::pointsStep(int n)
{
    // At the stimulus length there is nothing to adjust, so the tick is removed. It is done
    // silently, since adjustSegments() would otherwise redraw from m_work at its old length. With
    // 2000 stimulus points, a source and no tick, 1500 leaves both adjust controls open and 2000
    // greys both out.
    if (n == m_stimPoints) {
        const QSignalBlocker block(m_adjustSegs);
        m_adjustSegs->setChecked(false);
    }
    m_adjustSegs->setEnabled(n != m_stimPoints && !m_source.isEmpty());
    m_adjustToStim->setEnabled(n != m_stimPoints && !m_adjustSegs->isChecked() && !m_source.isEmpty());
    if (m_source.isEmpty())
        return false;
    m_points = n;
    return true;
}

void FileTemplateEdit::pointsChanged(int n)
{
    if (!pointsStep(n))
        return;
    // Starts from m_source, not from the last m_work, so going from 1000 points to 500 and back to
    // 1000 brings the cut samples back.
    m_work = TemplateFile::PadOrCut(m_source, n);
    updateTemplate();
}

void FileTemplateEdit::pointsChangedRand(int n)
{
    if (!pointsStep(n))
        return;
    m_work = TemplateFile::Resample(m_source, n, [this] { return quint32(m_random()); });
    updateTemplate();
}

QString FileTemplateEdit::dataInfo() const { return m_infoData->text(); }
QString FileTemplateEdit::stimInfo() const { return m_infoStim->text(); }

void FileTemplateEdit::yScaleChanged()
{
    updateTemplate();
    // A new scaling also resets the offset step to a twentieth of the template's range, so -1 to 1
    // gives 0.1. A flat template gives 0 and keeps the old step. Changes of the offset itself come
    // here too and leave the step alone.
    if (sender() == m_scaling && !m_templ.isEmpty()) {
        const auto mm = std::minmax_element(m_templ.begin(), m_templ.end());
        const double step = (*mm.second - *mm.first) / 20;
        if (step > 0)
            m_offset->setSingleStep(step);
    }
}

// Goes through the spin box, whose valueChanged runs pointsChanged(); the box's range still limits
// the count.
void FileTemplateEdit::dataToStim() { m_pointsBox->setValue(m_stimPoints); }

void FileTemplateEdit::adjustSegments(bool checked)
{
    // Data to stimulus and segments to data are opposite ways to make the lengths equal, so
    // ticking the segments box closes the button.
    m_adjustToStim->setEnabled(!checked && m_points != m_stimPoints);
    updateTemplate();
}

QString FileTemplateEdit::intervalText(double seconds) const
{
    char text[64] = {};
    AppendEngineering(text, sizeof text - 1, seconds, 6);
    QString t = QString::fromLatin1(text).trimmed();
    // A number without a prefix needs a space before the unit: "5" becomes "5 s", while "5 m"
    // becomes "5 ms".
    if (!t.isEmpty() && (t.back().isDigit() || t.back() == QLatin1Char('.')))
        t += QLatin1Char(' ');
    return t + QLatin1Char('s');
}

void FileTemplateEdit::updateTemplate()
{
    if (m_work.isEmpty())
        return;
    const double scale = m_scaling->value(), offset = m_offset->value();
    m_templ.resize(m_work.size());
    // Calculated from m_work each time, so with offset 0 a change of scaling from 2 to 3 gives
    // three times m_work, not six times.
    for (int i = 0; i < m_work.size(); ++i)
        m_templ[i] = float(m_work[i] * scale + offset);
    m_reset->setEnabled(scale != 1 || offset != 0 || m_source.size() != m_points);
    const double T = m_sequence->sampleInterval;
    const bool adjust = m_adjustSegs->isChecked();
    m_view->data = m_templ;
    const bool own = keepsOwnInterval();
    // With 1500 data points, 2000 stimulus points and 0.1 ms for both intervals, the trace lasts
    // 0.15 s and the bar 0.2 s; ticking the segments box shortens the bar to 0.15 s.
    m_view->dataDuration = m_points * (own ? m_sourceInterval : T);
    m_view->stimDuration = (adjust ? m_points : m_stimPoints) * T;
    m_view->barText = tr("Stimulus channel %1 duration").arg(m_channelNo);
    m_view->update();
    m_infoStim->setText(tr("Stimulus channel %1").arg(m_channelNo) +
                        (adjust ? tr(" will have %1 points with a sample interval of ").arg(m_points)
                                : tr(" has %1 points with a sample interval of ").arg(m_stimPoints)) +
                        intervalText(T));
    m_infoData->setText(tr("Data has %1 points with a sample interval of ").arg(m_points) +
                        intervalText(own ? m_sourceInterval : T));
}

void FileTemplateEdit::saveTemplate()
{
    const QString name = templateFileName();
    if (name.isEmpty()) {
        if (Alert* a = Alert::Instance())
            a->ok(tr("The sequence name \"%1\" cannot name a template folder.").arg(QString::fromLatin1(m_label)));
        return;
    }
    // The write gets m_templ alone, with scaling and offset already applied; the source's own
    // interval is not passed on.
    QString error;
    // A short or failed write must not be reported as saved: the dialog stays open.
    if (!TemplateFile::Write(name, m_templ, &error)) {
        if (Alert* a = Alert::Instance())
            a->ok(error);
        return;
    }
    accept();
}
