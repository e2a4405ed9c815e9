/*
 * Keeps one process-wide colour list behind a mutex and answers index lookups and nearest-colour
 * searches from it. The object made by create fills the list and its destructor clears it; the
 * static methods work on the shared list directly. colorOf tests gAlive without the lock, then
 * takes the mutex to read the list. The mutex is not recursive, so a method must release it before
 * calling another that locks.
 */
#include "graphics/TraceColor.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <atomic>
#include <cfloat>
#include <cmath>

// The built-in lookup tables live in this static library's resources.
static void initResources() { Q_INIT_RESOURCE(TraceColors); }

namespace {

// The table and its lock outlive any one TraceColor object, so that a lookup racing with
// the object's end never meets a lock that is going away.
QMutex gMutex;
QList<QColor> gTable;
std::atomic<bool> gAlive{false};
QPointer<TraceColor> gObject;

// Past the end it appends, so a short table file leaves later entries at lower positions than
// asked; inside the table it pushes the rest back.
void insertAt(int at, const QColor& c)
{
    if (at >= gTable.size())
        gTable.append(c);
    else
        gTable.insert(at, c);
}

QColor entry(int i) { return i >= 0 && i < gTable.size() ? gTable.at(i) : QColor(); }

// Each channel c (0..1) becomes (c - 1) * f + 1, at most 1: the colour moved towards white.
QColor fadeTowardsWhite(const QColor& c, double f)
{
    // With f at 0.4, a channel at 0 rises to 0.6 and one at 1 stays; the alpha of c is not carried
    // over.
    auto mix = [f](double v) { return std::min(1.0, (v - 1) * f + 1); };
    return QColor::fromRgbF(mix(c.redF()), mix(c.greenF()), mix(c.blueF()), 1.0);
}

}  // namespace

TraceColor::TraceColor(double fade) : QObject(nullptr)
{
    qRegisterMetaType<TraceColor::Type>("TraceColor::Type");
    static const bool registered = (initResources(), true);
    (void)registered;
    QMutexLocker lock(&gMutex);
    gTable.clear();
    // loadTable takes no lock itself: gMutex is already held here, and locking it again would
    // deadlock.
    loadTable(QStringLiteral("TraceRGB_64.lut"), 0);
    insertAt(32, QColor(0x00, 0x80, 0x80));
    insertAt(33, QColor(0x80, 0x00, 0x80));
    insertAt(34, QColor(0x80, 0x80, 0x00));
    insertAt(35, QColor(0x80, 0x80, 0x80));
    loadTable(QStringLiteral("MarkersRGB_16.lut"), 36);
    for (int i = 0; i < 4; ++i)
        insertAt(52 + i, entry(i));
    const QColor darkCyan(0x00, 0x80, 0x80);
    insertAt(56, darkCyan);
    insertAt(57, entry(56).isValid() ? entry(56).lighter(150) : QColor());
    insertAt(58, entry(56));
    insertAt(59, entry(57));
    insertAt(60, QColor(0, 0, 0));
    insertAt(61, QColor(128, 128, 128));
    insertAt(62, QColor(254, 254, 254));
    static const char* const kBlues[] = {"#4B0082", "#191970", "#8A2BE2", "#0000CD",
                                         "#9932CC", "#4169E1", "#6A5ACD", "#1E90FF"};
    for (int i = 0; i < 8; ++i)
        insertAt(63 + i, QColor(kBlues[i]));
    insertAt(71, QColor(0, 0, 0));
    static const char* const kPlain[] = {"#FF0000", "#00FF00", "#0000FF", "#00FFFF",
                                         "#FF00FF", "#FFFF00", "#FFFFFF"};
    for (int i = 0; i < 7; ++i)
        insertAt(72 + i, QColor(kPlain[i]));
    const double a = std::fabs(fade);
    if (a > 0 && a < 1)
        for (QColor& c : gTable)
            if (c.isValid())
                c = fadeTowardsWhite(c, a);
    // Set last, so that lookups answer black until the table is complete.
    gAlive = true;
}

TraceColor::~TraceColor()
{
    QMutexLocker lock(&gMutex);
    // A lookup that passed the gAlive test just before waits for the lock, then finds an empty
    // table and answers an invalid colour.
    gAlive = false;
    gTable.clear();
}

void TraceColor::create(double fade)
{
    // The old object must go first: its destructor clears the shared table and would wipe the new
    // entries.
    destroy();
    gObject = new TraceColor(fade);
}

void TraceColor::destroy() { delete gObject.data(); }

int TraceColor::loadTable(const QString& name, int at)
{
    QFile file(name);
    if (!file.exists())
        file.setFileName(QStringLiteral(":/") + name);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QColor> colors = parseLut(file.readAll());
    for (const QColor& c : colors)
        insertAt(at++, c);
    return colors.size();
}

QList<QColor> TraceColor::parseLut(const QByteArray& text)
{
    QList<QColor> colors;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromLatin1(raw).simplified();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // The first field is not used: "5 300 x 10" gives red 255, green 0 and blue 10.
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() <= 3)
            continue;
        // A field that is no number counts 0; values are kept within 0..255.
        auto channel = [&](int i) { return qBound(0, fields.at(i).toInt(), 255); };
        colors << QColor(channel(1), channel(2), channel(3), 255);
    }
    return colors;
}

QColor TraceColor::colorOf(int index)
{
    if (!gAlive)
        return QColor(Qt::black);
    if (static_cast<unsigned>(index) > 511)
        qCritical("Illegal color index in TraceColor!");
    if (index < 256) {
        QMutexLocker lock(&gMutex);
        const int n = gTable.size();
        if (n == 0)
            return QColor();
        // A negative remainder makes entry return an invalid colour.
        return entry(index % n);
    }
    int n;
    {
        QMutexLocker lock(&gMutex);
        n = gTable.size();
    }
    if (n == 0)
        return QColor();
    // Indices from 256 name faded entries: 261 is entry 5 at 0.4 in a table of more than five. The
    // lock is released above because fadedColorOf takes it.
    return fadedColorOf((index - 256) % n, 0.4);
}

QColor TraceColor::fadedColorOf(int index, double factor)
{
    const double f = std::fabs(factor);
    if (f == 0 || f > 1)
        return QColor();
    // Keeps the index below 256, where colorOf does not call back into this function.
    if (index >= 256)
        index %= 256;
    int n;
    {
        QMutexLocker lock(&gMutex);
        n = gTable.size();
    }
    if (index >= n)
        return QColor();
    const QColor c = colorOf(index);
    return c.isValid() ? fadeTowardsWhite(c, f) : c;
}

// Changes c in place as well as returning it. A factor of 0 leaves c alone, where fadedColorOf
// answers an invalid colour.
QColor TraceColor::fadeColor(QColor& c, double factor)
{
    const double f = std::fabs(factor);
    if (f >= 1 || f == 0)
        return c;
    c = fadeTowardsWhite(c, f);
    return c;
}

int TraceColor::nearestIndex(const QColor& c, bool markers)
{
    if (!gAlive)
        return 0;
    if (!c.isValid())
        return 71;
    const int first = markers ? 36 : 0;
    const int last = markers ? 51 : 35;
    int best = first;
    double bestDistance = DBL_MAX;
    for (int i = first; i <= last; ++i) {
        const QColor e = colorOf(i);
        const double dr = c.red() - e.red(), dg = c.green() - e.green(), db = c.blue() - e.blue();
        const double d = std::sqrt(dr * dr + dg * dg + db * db);
        // Strictly less, so the lowest index wins among equal distances.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void TraceColor::setColor(int index, const QColor& c)
{
    QMutexLocker lock(&gMutex);
    const int n = gTable.size();
    if (n == 0)
        return;
    // With 79 entries, index 80 changes entry 1; a negative remainder changes nothing.
    const int i = index % n;
    if (i >= 0)
        gTable[i] = c;
}

QList<QColor> TraceColor::table()
{
    QMutexLocker lock(&gMutex);
    return gTable;
}

// A list of another length is ignored, which keeps the number of entries that lookups wrap by.
void TraceColor::replaceTable(const QList<QColor>& list)
{
    QMutexLocker lock(&gMutex);
    if (list.size() != gTable.size() || &list == &gTable)
        return;
    gTable = list;
}

// For opaque colours this is the complement: (255, 128, 0) becomes (0, 127, 255). The result is
// built before out is assigned, so out and c may be the same object.
QColor TraceColor::inverse(QColor& out, const QColor& c)
{
    out = QColor(c.alpha() - c.red(), c.alpha() - c.green(), c.alpha() - c.blue(), 255);
    return out;
}
