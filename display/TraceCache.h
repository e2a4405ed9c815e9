// The oscilloscope's 36 display slots and the trace selector.
//
// TraceCache owns one VectorItem per display slot (0..35: 0..31 the traces of a sweep by
// their slot, 32..35 the four trace buffers), kept in the core's trace table beside each
// slot's samples. Its plain entries run on the core thread: a sweep's trace is copied and
// its path built on the GUI thread's time (HandData), while a growing trace is appended to on
// the calling thread (SetData) under the vector's own path mutex; new data and new ranges
// are announced to the GUI thread with queued signals. Changes that the GUI thread paints
// (range transform, style) travel to the GUI thread queued as well, and the core's later
// operations on a slot queue behind what waits there for it, so they keep their order.
//
// TraceList fills the selector "Oscilloscope_DispTrace" with the traces of the current
// series and the shown trace buffers, maps rows to slots and back, colours the selector's
// label with the selected trace's colour and tells the core which trace the Y controls apply
// to.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <atomic>

#include "graphics/WorldRange.h"
#include "trees/TreeNode.h"

class GraphicsWindow;
class ListBox;
class QLabel;
class VectorItem;

// One record of the core's trace table (slots 0..36; display slot k is record k + 1). The
// table's owner sets the buffer and trace; the oscilloscope's cache sets the vector.
struct TraceSlotRec {
    std::atomic<float*> buffer{nullptr};
    TreeNode trace = nullptr;
    std::atomic<VectorItem*> vector{nullptr};
    double offset = 0;
    double scale = 1;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

class TraceCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlots = 36;
    static constexpr int kRecords = 37;

    // Makes the 36 slot vectors on the scene (GUI thread) and becomes the one cache.
    explicit TraceCache(GraphicsWindow* scene);
    ~TraceCache() override;

    // The core's slot records, 0..36; until the trace table provides its own, a table of ours.
    static TraceSlotRec* SlotTable();
    static void SetSlotTable(TraceSlotRec* recordZero);
    static TraceCache* instance();
    // The scene of the one cache; null without one. Any thread.
    static GraphicsWindow* Scene();
    static VectorItem* Vector(int slot);  // display slot 0..35; null without one

    // Joins the entries below to the graphics window's slot relay.
    static void InstallRelay();
    // Core-thread entries, display slots 0..35; each does nothing while no cache exists.
    static void SetData(int slot, double x0, double span, const float* samples, int count);
    // A whole trace of a sweep: copied now, its path built on the GUI thread behind what is
    // queued there for the slot. The core neither builds nor waits, and may reuse its buffer.
    static void HandData(int slot, double x0, double span, const float* samples, int count);
    // Greys the slot's trace on the GUI thread behind its queued drawing; false when nothing
    // is queued for the slot or the window is not the cache's.
    static bool GreyQueued(GraphicsWindow* window, int slot);
    static void ClearSlot(int slot);
    static void ClearAll();
    static void SetRange(GraphicsWindow* window, int slot, double xMin, double xMax, double yMin, double yMax);
    static void SetStyle(int slot, uint8_t greyNext, int lineStyle, int markerShape);
    // Detaches the slot's vector from its samples and waits until no path build reads them:
    // the owner of a slot buffer calls it before it frees or reuses the buffer.
    static void ReleaseBuffer(int slot);

    // Greys the old traces of the slots marked by SetStyle, all in one wait for the GUI
    // thread; SetData runs it before the first new samples. Core thread.
    static void GreyPending();

    static void SetFrozen(bool on);
    static bool Frozen();

signals:
    void sigNewData(int slot);
    void sigNewRange(int slot, worldRange range);

private:
    QPointer<GraphicsWindow> m_scene;
};

class TraceList : public QObject {
    Q_OBJECT
public:
    struct Entry {
        TreeNode trace = nullptr;  // a trace of the sweep or a trace-buffer record
        int slot = -1;             // 0-based display slot
        int row = -1;
        QString label;
        QByteArray xUnit;
        QByteArray yUnit;
    };
    // What the list needs of the trace buffers until they exist.
    struct BufferProcs {
        bool (*isShown)(int code) = nullptr;       // codes 33..36
        TreeNode (*record)(int k) = nullptr;       // buffer 0..3
        QString (*name)(int k) = nullptr;
        QByteArray (*yUnit)(int k) = nullptr;
        QByteArray (*xUnit)(int k) = nullptr;
    };
    static BufferProcs& bufferProcs();

    TraceList(ListBox* selector, QLabel* label, QObject* parent = nullptr);
    ~TraceList() override;

    static int RowOfSlot(int slot);
    static int SlotOfRow(int row);
    // The least form of the trace table's "is this trace drawn": shown by its flags.
    static bool IsTraceShown(TreeNode trace);

    QList<Entry> entries() const;
    int selectedSlot() const { return m_selSlot; }
    int currentRow() const { return m_curRow; }
    TreeNode series() const { return m_series; }
    ListBox* selector() const { return m_box; }
    QLabel* label() const { return m_label; }

    // Steps 3 to 7 of an update: the entries from the first sweep's traces, then the buffers.
    void fill(const QList<Entry>& traces);

signals:
    void sigUpdScanBay(const QStringList& texts);
    void sigSelCursor(int row);
    void sigSelTrace(int row);
    void sigLegacyUpd(const QByteArray& text);

public slots:
    void force();
    void update(TreeNode node);
    void clear();
    void selectTrace(int slot);
    // The core event "Oscilloscope_DispTrace <row>": core thread only.
    void legacyUpd(const QByteArray& text);

private slots:
    void syncColor(int row);

private:
    ListBox* m_box;
    QLabel* m_label;
    TreeNode m_series = nullptr;
    int m_selSlot = 0;
    int m_curRow = 0;
};
