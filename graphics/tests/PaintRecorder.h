// A paint device that records what a painter draws: texts with their positions, lines and
// paths with their pen colours, all mapped to device coordinates.
#pragma once

#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainterPath>
#include <QtGui/QTextItem>
#include <memory>

// Lets a test read back what was drawn and where. A QPainter opened on the device draws through
// its engine, which remembers the latest transform and pen from the state updates and applies them
// to each text, line and path as it arrives. The engine only appends to its lists, so output from
// several painters on one device adds up in drawing order within each kind. Pixmaps are dropped.
struct RecordedText {
    QString text;
    QPointF at;
    QColor color;
};

struct RecordedLine {
    QLineF line;
    QColor color;
};

class RecordingEngine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating some of them, which would change the
    // calls that arrive here.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& s) override
    {
        // An update carries only what changed, so a part not marked dirty keeps its earlier value.
        if (s.state() & QPaintEngine::DirtyTransform)
            m_transform = s.transform();
        if (s.state() & QPaintEngine::DirtyPen)
            m_pen = s.pen();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        texts.push_back({item.text(), m_transform.map(p), m_pen.color()});
    }
    void drawLines(const QLineF* lines, int n) override
    {
        for (int i = 0; i < n; ++i)
            this->lines.push_back({m_transform.map(lines[i]), m_pen.color()});
    }
    void drawPath(const QPainterPath& path) override
    {
        paths.push_back({m_transform.map(path), m_pen.color()});
    }

    struct RecordedPath {
        QPainterPath path;
        QColor color;
    };
    std::vector<RecordedText> texts;
    std::vector<RecordedLine> lines;
    std::vector<RecordedPath> paths;

private:
    QTransform m_transform;
    QPen m_pen;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int w, int h) : m_w(w), m_h(h) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    RecordingEngine& engine() { return m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_w;
        case PdmHeight: return m_h;
        // Pixels at 96 dpi in millimetres: 960 pixels are 10 inches, or 254 mm. Multiplying first
        // keeps the integer division from losing small sizes.
        case PdmWidthMM: return m_w * 254 / 960;
        case PdmHeightMM: return m_h * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int m_w, m_h;
    // Mutable because paintEngine() is const but must return a pointer through which the engine
    // can change.
    mutable RecordingEngine m_engine;
};
