#pragma once
// Independent computations for the measurement tests: a small numpy script, fed numbers on
// its standard input, prints the numbers it computes. Tests skip when python3 or numpy is
// missing on the machine.
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace PyCheck {

// The first python3 that has numpy: the one on the path, else the system's own (a python
// manager's interpreter on the path may lack the system's packages). Empty when none has.
inline const QString& Interpreter()
{
    static const QString found = [] {
        for (const QString& python : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
            QProcess p;
            p.start(python, {"-c", "import numpy"});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return python;
        }
        return QString();
    }();
    return found;
}

inline bool Available() { return !Interpreter().isEmpty(); }

// Runs `script` with the numbers of `input` (blank-separated) on its standard input; the
// numbers it prints, or none when it failed.
inline std::vector<double> Run(const char* script, const std::vector<double>& input)
{
    QProcess p;
    p.start(Interpreter(), {"-c", QString::fromUtf8(script)});
    if (!p.waitForStarted(30000))
        return {};
    QByteArray text;
    for (double v : input)
        text += QByteArray::number(v, 'g', 17) + ' ';
    p.write(text);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return {};
    }
    std::vector<double> out;
    for (const QByteArray& w : p.readAllStandardOutput().simplified().split(' '))
        if (!w.isEmpty())
            out.push_back(w == "nan" ? std::numeric_limits<double>::quiet_NaN() : w.toDouble());
    return out;
}

}  // namespace PyCheck

#define QG_NEEDS_NUMPY()                                     \
    do {                                                     \
        if (!PyCheck::Available())                           \
            GTEST_SKIP() << "python3 with numpy not present"; \
    } while (0)
