#pragma once
// Stimulus template files (".tpl"): the samples of one channel as raw little-endian float32,
// kept in a folder named after the sequence beside the stimulus pool file. Naming, reading,
// writing and the imports of the file template editor.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <functional>

namespace TemplateFile {

// A sequence label may name a template folder only when it cannot leave the pool folder:
// no "/", "\", ":", "..", control characters, and not empty.
bool LabelUsable(const QByteArray& label);

// poolFolder ends in "/". sweep 0: the all-sweeps name P+S/S_C.tpl; sweep W > 0: P+S/S_W_C.tpl.
// Empty when the label is not usable or the path would not lie under the pool folder.
QString PathFor(const QString& poolFolder, const QByteArray& label, int channel, int sweep = 0);

// The whole floats of a template file (a trailing partial sample is ignored); empty when
// the file is missing, empty or unreadable.
QVector<float> Read(const QString& path);

// Writes the samples through a temporary file renamed into place, creating the folder; on
// failure the old file stays and error says why.
bool Write(const QString& path, const QVector<float>& samples, QString* error = nullptr);

// The source cut or padded to n samples. Padding repeats the last sample when the source has
// fewer than 51, else the mean of the 50 samples before the last one (non-finite skipped).
QVector<float> PadOrCut(const QVector<float>& source, int n);

// The source resampled to n samples. Shrinking averages blocks, after dropping d mod n
// randomly chosen samples; growing interpolates by a whole factor, then inserts n mod d
// midpoints at randomly chosen samples. `random` answers a non-negative number.
QVector<float> Resample(const QVector<float>& source, int n, const std::function<quint32()>& random);

// Numbers from an ASCII file, one a line (an SI prefix letter allowed), up to maxPoints; the
// first empty or non-numeric line ends the data. Empty when the first line is no number.
QVector<float> ReadAscii(const QString& path, int maxPoints);

// An Igor binary wave of 4-byte floats; on failure samples is empty and message holds the
// text to show.
bool ReadIgor(const QString& path, int maxPoints, QVector<float>& samples, QString& message);

}  // namespace TemplateFile
