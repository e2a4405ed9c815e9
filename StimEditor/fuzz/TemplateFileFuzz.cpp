// Stimulus template files and what the file template editor imports into them: the raw
// float template itself, an ASCII column and an Igor binary wave of floats. Whatever is read
// is then fitted to a sweep as the editor fits it, cut, padded and resampled.
#include "cmake/FuzzFile.h"
#include "StimEditor/TemplateFile.h"

#include <QtCore/QString>
#include <QtCore/QVector>

#include <cstdint>

namespace {

void Fit(const QVector<float>& samples)
{
    quint32 seed = 1;
    const auto random = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int n : {1, 7, samples.size(), samples.size() + 3, 2 * samples.size() + 1}) {
        if (n < 1)
            continue;
        if (TemplateFile::PadOrCut(samples, n).size() != n)
            __builtin_trap();
        if (!samples.isEmpty() && TemplateFile::Resample(samples, n, random).size() != n)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QString::fromStdString(FuzzFile(data, size, "template.tpl"));
    Fit(TemplateFile::Read(path));
    const int maxPoints = 1 + int(size % 977);
    const QVector<float> ascii = TemplateFile::ReadAscii(path, maxPoints);
    if (ascii.size() > maxPoints)
        __builtin_trap();
    Fit(ascii);
    QVector<float> igor;
    QString message;
    if (TemplateFile::ReadIgor(path, maxPoints, igor, message) && igor.size() > maxPoints)
        __builtin_trap();
    Fit(igor);
    return 0;
}
