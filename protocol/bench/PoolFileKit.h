#pragma once
// The protocol pool file the protocol benchmarks load: `lines` step lines in protocols of
// `perProtocol` lines, a cycle of loops, conditions, waits, a comment with a non-ASCII
// character and a disabled step; `eighth` is the eighth line of each cycle. With `sameName`
// every protocol bears that name (the reader then makes the names unique), else "P" and its
// number.
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

inline void WritePoolFile(const QString& path, int lines, int perProtocol, const QByteArray& eighth,
                          const QByteArray& sameName = QByteArray())
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QByteArray out = "PROTOCOL-FILE 1000\n\n";
    int written = 0;
    for (int p = 0; written < lines; ++p) {
        out += "PROTOCOL  \"" + (sameName.isEmpty() ? "P" + QByteArray::number(p) : sameName) + "\"\n";
        for (int i = 0; i < perProtocol && written < lines; ++i, ++written) {
            switch (i % 10) {
            case 0: out += "REPEAT: 5 x 1.0s\n"; break;
            case 1: out += "Beep\n"; break;
            case 2: out += "END_REPEAT\n"; break;
            case 3: out += "IF: AD-0 > 0.5\n"; break;
            case 4: out += "Wait: abs 0.5s\n"; break;
            case 5: out += "ELSE\n"; break;
            case 6: out += ";comment with 5 \xc2\xb5M\n"; break;
            case 7: out += "END_IF\n"; break;
            case 8: out += eighth + '\n'; break;
            default: out += "#ClearKey\n"; break;
            }
        }
        out += '\n';
    }
    f.write(out);
}
