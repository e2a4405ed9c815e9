// Template files: their names beside the pool, raw little-endian float32 content, padding and
// cutting, the ASCII and Igor imports.
#include "StimEditor/TemplateFile.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <cstring>

namespace {

// The test's own reader of the stored layout: 4-byte little-endian IEEE floats, nothing else.
QVector<float> readLittleEndianFloats(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    QVector<float> out;
    for (int i = 0; i + 4 <= b.size(); i += 4) {
        uint32_t bits = 0;
        for (int k = 3; k >= 0; --k)
            bits = bits << 8 | uint8_t(b[i + k]);
        float v;
        std::memcpy(&v, &bits, 4);
        out << v;
    }
    return out;
}

// A version 2 header (little-endian) of a double wave, its checksum word making the 16-bit
// words add up to 0.
QByteArray doubleWaveHeader()
{
    QByteArray h(126, '\0');
    h[0] = 2;
    h[16] = 0x04;  // number type: 8-byte real
    h[16 + 42] = 4;  // points
    int16_t sum = 0;
    for (int i = 0; i < h.size(); i += 2)
        sum = int16_t(sum + int16_t(uint8_t(h[i]) | uint8_t(h[i + 1]) << 8));
    const int16_t check = int16_t(-sum);
    h[14] = char(check & 0xff);
    h[15] = char((check >> 8) & 0xff);
    return h;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(TemplateFileTest, NamesLieInTheSequenceFolderBesideThePool)
{
    EXPECT_EQ(TemplateFile::PathFor("data/", "IV", 2, 3), QStringLiteral("data/IV/IV_3_2.tpl"));
    EXPECT_EQ(TemplateFile::PathFor("data/", "IV", 2), QStringLiteral("data/IV/IV_2.tpl"));
    // Labels from a shared pool file must not steer the path out of the pool folder.
    for (const char* bad : {"../x", "a/b", "a\\b", "c:x", "..", "", "a\tb"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(TemplateFile::LabelUsable(bad));
        EXPECT_TRUE(TemplateFile::PathFor("data/", bad, 1).isEmpty());
    }
    EXPECT_TRUE(TemplateFile::LabelUsable("IV 2.5 mV"));
}

TEST(TemplateFileTest, WriteStoresRawLittleEndianFloatsAndReadKeepsWholeSamples)
{
    QTemporaryDir dir;
    const QString path = TemplateFile::PathFor(dir.path() + "/", "Step", 1);
    const QVector<float> samples{1.5f, -2.25f, 1e-3f, 0.0f};
    QString error;
    ASSERT_TRUE(TemplateFile::Write(path, samples, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 16);
    EXPECT_EQ(readLittleEndianFloats(path), samples);
    EXPECT_EQ(TemplateFile::Read(path), samples);

    // A 10-byte file holds two whole samples.
    writeBytes(path, QByteArray(10, '\0'));
    EXPECT_EQ(TemplateFile::Read(path).size(), 2);
    EXPECT_TRUE(TemplateFile::Read(dir.path() + "/missing.tpl").isEmpty());
}

TEST(TemplateFileTest, FailedWriteIsReportedAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString path = TemplateFile::PathFor(dir.path() + "/", "Step", 1);
    // A folder where the file should go: the write cannot be completed.
    ASSERT_TRUE(QDir().mkpath(path));
    QString error;
    EXPECT_FALSE(TemplateFile::Write(path, {9, 9, 9, 9}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList());
}

TEST(TemplateFileTest, PaddingRepeatsTheLastSampleOrTheMeanBeforeIt)
{
    QVector<float> short40(40);
    for (int i = 0; i < 40; ++i)
        short40[i] = float(i);
    const QVector<float> padded = TemplateFile::PadOrCut(short40, 100);
    ASSERT_EQ(padded.size(), 100);
    EXPECT_EQ(padded[39], 39.0f);
    EXPECT_EQ(padded[40], 39.0f);
    EXPECT_EQ(padded[99], 39.0f);

    QVector<float> long200(200);
    for (int i = 0; i < 200; ++i)
        long200[i] = float(i);
    long200[199] = 1e6f;  // the last sample is not part of the mean
    const QVector<float> padded300 = TemplateFile::PadOrCut(long200, 300);
    ASSERT_EQ(padded300.size(), 300);
    const float mean = (149.0f + 198.0f) / 2;  // samples 149..198
    EXPECT_FLOAT_EQ(padded300[200], mean);
    EXPECT_FLOAT_EQ(padded300[299], mean);

    EXPECT_EQ(TemplateFile::PadOrCut(long200, 10), long200.mid(0, 10));
}

TEST(TemplateFileTest, AsciiImportStopsAtTheFirstNonNumber)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.txt";
    writeBytes(path, "1.5\n-2\n3m\nend\n7\n");
    EXPECT_EQ(TemplateFile::ReadAscii(path, 100), (QVector<float>{1.5f, -2.0f, 0.003f}));
    EXPECT_EQ(TemplateFile::ReadAscii(path, 2).size(), 2);
    writeBytes(path, "time\n1\n2\n");
    EXPECT_TRUE(TemplateFile::ReadAscii(path, 100).isEmpty());
}

TEST(TemplateFileTest, IgorFailuresGiveTheirMessages)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/w.ibw";
    // Version 5 header with wrong version number, and a truncated file.
    const struct {
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {QByteArray("\x09\x00", 2) + QByteArray(400, '\0'), "This IGOR-wave has an unknown data format"},
        {QByteArray("\x05\x00", 2), "Error reading IGOR-wave"},
        {doubleWaveHeader() + QByteArray(64, '\0'), "This IGOR-wave is not of type 4-byte real (float)"},
    };
    for (const auto& c : cases) {
        writeBytes(path, c.bytes);
        QVector<float> samples;
        QString message;
        EXPECT_FALSE(TemplateFile::ReadIgor(path, 100, samples, message));
        EXPECT_EQ(message, QString::fromLatin1(c.message));
        EXPECT_TRUE(samples.isEmpty());
    }
    QVector<float> samples;
    QString message;
    EXPECT_FALSE(TemplateFile::ReadIgor(dir.path() + "/none.ibw", 100, samples, message));
    EXPECT_EQ(message, QStringLiteral("Error reading IGOR-wave"));
    // The reader refuses a request it cannot serve (-4) before reading anything.
    writeBytes(path, doubleWaveHeader() + QByteArray(64, '\0'));
    EXPECT_FALSE(TemplateFile::ReadIgor(path, -1, samples, message));
    EXPECT_EQ(message, QStringLiteral("Parameter error reading IGOR-wave"));
    EXPECT_TRUE(samples.isEmpty());
}

// Resampling: block means when shrinking, interpolation by a whole factor when growing, and
// the remainder dropped or inserted at randomly chosen samples.
TEST(TemplateFileTest, ResampleAveragesStretchesAndPlacesTheRemainder)
{
    quint32 next = 0;
    const auto counter = [&next] { return next++; };
    QVector<float> ramp(1000);
    for (int i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i);

    // 1000 -> 100: means of 10.
    const QVector<float> shrunk = TemplateFile::Resample(ramp, 100, counter);
    ASSERT_EQ(shrunk.size(), 100);
    EXPECT_FLOAT_EQ(shrunk[0], 4.5f);
    EXPECT_FLOAT_EQ(shrunk[99], 994.5f);

    // 7 -> 3: one sample (index 0, the first draw) dropped, then means of 2.
    next = 0;
    const QVector<float> seven = TemplateFile::Resample(ramp.mid(0, 7), 3, counter);
    EXPECT_EQ(seven, (QVector<float>{1.5f, 3.5f, 5.5f}));

    // 10 -> 25: stretched by 2 to 20 samples (the first half a step before sample 0), then 5
    // midpoints; the counter draws 0, 1, 2, 3, 4.
    next = 0;
    QVector<float> ten = ramp.mid(0, 10);
    for (float& v : ten)
        v *= 2;   // 0, 2, 4, ...
    const QVector<float> grown = TemplateFile::Resample(ten, 25, counter);
    ASSERT_EQ(grown.size(), 25);
    EXPECT_EQ(grown.mid(0, 10), (QVector<float>{-1, -0.5f, 0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f}));
    EXPECT_EQ(grown.mid(10), (QVector<float>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));

    // A repeated draw is drawn again; growing by a whole factor needs no draw.
    const quint32 draws[] = {4, 4, 4, 1};
    int d = 0;
    const QVector<float> repeated = TemplateFile::Resample(ramp.mid(0, 6), 4, [&] { return draws[d++]; });
    EXPECT_EQ(d, 4);
    EXPECT_EQ(repeated, (QVector<float>{0, 2, 3, 5}));
    EXPECT_EQ(TemplateFile::Resample(ramp.mid(0, 4), 8, [] { ADD_FAILURE(); return 0u; }).size(), 8);
}

}  // namespace

#include "StimEditor/FileTemplateEdit.h"
#include "settings/Settings.h"
#include "trees/StimTree.h"

#include <QtCore/QStandardPaths>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QApplication>
#include <QtGui/QMouseEvent>
#include <QtCore/QFile>
#include <QtCore/QDir>

#include <cmath>
#include <memory>

namespace {

struct EditorFixture {
    std::unique_ptr<StimTree> tree{new StimTree("Stim")};
    TreeNode seq = nullptr;
    TreeNode ch = nullptr;
    explicit EditorFixture(const QByteArray& label)
    {
        TreeNode root = tree->newNode(nullptr);
        seq = tree->newNode(root);
        tree->initSequence(seq, label);
        Stim::seqRec(seq)->sampleInterval = 1e-4;
        Stim::seqRec(seq)->sweeps = 3;
        ch = tree->newChannel(seq);
        tree->newChannel(seq);
        ch = Tree::childNode(seq, 2);
    }
};

TEST(FileTemplateEditTest, SavesTheScaledTemplateBesideThePoolAndShowsIt)
{
    QTemporaryDir dir;
    Settings::values().maxStimPoints = 100000;
    EditorFixture fx("IV");
    FileTemplateEdit dialog(nullptr, Stim::seqRec(fx.seq), Stim::chanRec(fx.ch), 400, dir.path() + "/");
    dialog.show();
    QVector<float> source(300);
    for (int i = 0; i < source.size(); ++i)
        source[i] = float(0.05 * std::sin(i / 20.0) - 0.07);
    dialog.setSourceSamples(source);
    dialog.dataToStim();  // 400 points: padded with the mean before the last sample
    EXPECT_EQ(dialog.points(), 400);
    const QString png = QDir::tempPath() + "/FileTemplateEdit.png";
    EXPECT_TRUE(dialog.grab().save(png));

    dialog.saveTemplate();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QString path = dir.path() + "/IV/IV_2.tpl";
    EXPECT_EQ(readLittleEndianFloats(path), dialog.templ());
}

TEST(FileTemplateEditTest, LabelThatLeavesThePoolFolderIsRefusedAndTheDialogStaysOpen)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("pool");
    EditorFixture fx("../x");
    FileTemplateEdit dialog(nullptr, Stim::seqRec(fx.seq), Stim::chanRec(fx.ch), 10, dir.path() + "/pool/");
    dialog.setSourceSamples({1, 2, 3});
    EXPECT_TRUE(dialog.templateFileName().isEmpty());
    dialog.saveTemplate();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/x"));
    EXPECT_TRUE(QDir(dir.path() + "/pool").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace

namespace {

// A trace buffer as the template source: offered while it holds samples, keeping its own
// interval until "Data to stimulus sample interval" is checked.
TEST(FileTemplateEditTest, TraceBufferSourceKeepsItsIntervalUntilAdjusted)
{
    QTemporaryDir dir;
    Settings::values().maxStimPoints = 100000;
    static QVector<float> buffer;
    buffer.resize(500);
    for (int i = 0; i < buffer.size(); ++i)
        buffer[i] = float(0.02 * std::sin(i / 30.0) - 0.06 + (i > 250 ? 0.03 : 0.0));
    TemplateSources::procs().traceBuffer = [](int index, TemplateSource& s) {
        if (index != 1)
            return false;
        s.samples = buffer;
        s.xInterval = 2e-4;
        s.colour = 3;
        return true;
    };
    EditorFixture fx("IV");
    FileTemplateEdit dialog(nullptr, Stim::seqRec(fx.seq), Stim::chanRec(fx.ch), 800, dir.path() + "/");
    auto* list = dialog.findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    auto* model = qobject_cast<QStandardItemModel*>(list->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(2)->isEnabled());
    EXPECT_TRUE(model->item(3)->isEnabled());
    EXPECT_FALSE(model->item(6)->isEnabled());

    list->setCurrentIndex(3);
    emit list->activated(3);
    EXPECT_EQ(dialog.points(), 500);
    EXPECT_EQ(dialog.templ(), buffer);
    EXPECT_EQ(dialog.dataInfo().toStdString(), std::string("Data has 500 points with a sample interval of 200 µs"));
    QCheckBox* adjust = nullptr;
    for (QCheckBox* b : dialog.findChildren<QCheckBox*>())
        if (b->text() == QStringLiteral("Data to stimulus sample interval"))
            adjust = b;
    ASSERT_NE(adjust, nullptr);
    EXPECT_TRUE(adjust->isEnabled());
    adjust->setChecked(true);
    EXPECT_EQ(dialog.dataInfo().toStdString(), std::string("Data has 500 points with a sample interval of 100 µs"));

    dialog.seedRandom(7);
    dialog.pointsChangedRand(1000);
    EXPECT_EQ(dialog.points(), 1000);
    EXPECT_EQ(dialog.templ().size(), 1000);
    dialog.show();
    EXPECT_TRUE(dialog.grab().save(QDir::tempPath() + "/FileTemplateEditBuffer.png"));
    TemplateSources::procs() = TemplateSources::Procs();
}

}  // namespace

namespace {

// Shown, the editor takes the first source that has samples; with only the imports left it
// shows "No Data". A double click in the drawing goes no further than the editor.
TEST(FileTemplateEditTest, OpensOnTheFirstSourceWithSamplesAndSwallowsDoubleClicks)
{
    QTemporaryDir dir;
    Settings::values().maxStimPoints = 100000;
    static const QVector<float> buffer{1, 2, 3, 4, 5};
    static const QVector<float> trace{9, 8, 7};
    struct Case {
        const char* what;
        int buffer;         // the one filled trace buffer, 0..3; -1 none
        bool tree;          // the data tree has a trace with samples
        bool templateFile;  // the channel has its template file
        const char* opensOn;
        int points;
    } cases[] = {{"nothing", -1, false, false, "No Data", 0},
                 {"buffer 3", 2, false, false, "Buffer 3", 5},
                 {"the tree's trace", -1, true, false, "Selected data Trace", 3},
                 {"buffer and trace", 0, true, false, "Buffer 1", 5},
                 {"template file", 1, true, true, "Existing Template File", 2}};
    static int filled = -1;
    static bool inTree = false;
    TemplateSources::procs().traceBuffer = [](int index, TemplateSource& s) {
        if (index != filled)
            return false;
        s.samples = buffer;
        s.xInterval = 1e-4;
        return true;
    };
    TemplateSources::procs().currentTrace = [](TemplateSource& s) {
        if (inTree)
            s.samples = trace;
        s.xInterval = 1e-4;
        return inTree;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorFixture fx("IV");
        const QString tpl = dir.path() + "/IV/IV_2.tpl";
        QFile::remove(tpl);
        if (c.templateFile) {
            QDir().mkpath(dir.path() + "/IV");
            QFile f(tpl);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            const float two[2] = {0.5f, -0.5f};
            f.write(reinterpret_cast<const char*>(two), sizeof two);
        }
        filled = c.buffer;
        inTree = c.tree;
        FileTemplateEdit dialog(nullptr, Stim::seqRec(fx.seq), Stim::chanRec(fx.ch), 10, dir.path() + "/");
        auto* list = dialog.findChild<QComboBox*>();
        ASSERT_NE(list, nullptr);
        // Another source chosen before the editor is shown: showing chooses again.
        list->setCurrentIndex(0);
        dialog.sourceTraceChanged(0);
        dialog.show();
        EXPECT_EQ(list->currentText(), c.opensOn);
        EXPECT_EQ(dialog.points(), c.points);

        QWidget* view = dialog.findChild<QWidget*>("view");
        ASSERT_NE(view, nullptr);
        // Swallowed, the event keeps the accept it was sent with; handled by the widgets,
        // it would come back ignored.
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &click);
        EXPECT_TRUE(click.isAccepted()) << "the double click reached the drawing";
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        EXPECT_FALSE(press.isAccepted()) << "a plain press is the drawing's own";
        dialog.hide();
    }
    TemplateSources::procs() = TemplateSources::Procs();
}

}  // namespace
