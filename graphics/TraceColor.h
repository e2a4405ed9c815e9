// The program's one colour table: every trace, marker, line, text and background names its
// colour by an index into it. Read from the GUI and core threads alike.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QColor>

class TraceColor : public QObject {
    Q_OBJECT
public:
    enum Type { Trace = 0, Marker = 1 };
    Q_ENUM(Type)

    ~TraceColor() override;

    // Builds the table (releasing an earlier object); the program passes 1.0.
    static void create(double fade);
    // Releases the object; lookups answer black again.
    static void destroy();

    static QColor colorOf(int index);
    static QColor fadedColorOf(int index, double factor);
    static QColor greyColorOf(int index) { return fadedColorOf(index, 0.4); }
    static QColor fadeColor(QColor& c, double factor);
    static int nearestIndex(const QColor& c, bool markers);
    static void setColor(int index, const QColor& c);
    static QList<QColor> table();
    static void replaceTable(const QList<QColor>& list);
    static QColor inverse(QColor& out, const QColor& c);

    // Reads a lookup-table file into the table from position `at` onward: the file in the
    // current directory, else the built-in one. Returns the number of entries read.
    static int loadTable(const QString& name, int at);
    // Parses lookup-table text: one colour per line of more than three fields.
    static QList<QColor> parseLut(const QByteArray& text);

private:
    explicit TraceColor(double fade);
};
