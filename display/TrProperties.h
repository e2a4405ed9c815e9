// The "Trace Properties" window and the program-wide trace display flags it edits: one
// 16-bit word per display slot 1..32 and per trace buffer 1..4 (shown, connected line,
// centred, reference-series and trace-buffer subtraction, marker shape) and one scaling
// choice per trace buffer. The table exists without the window; the window edits it, keeps
// it in its settings group and tells the oscilloscope which traces changed.
//
// The core thread reads the table through the bridges while the GUI thread writes it: every
// entry is one atomic word or byte.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <cstdint>

#include "app/CoreDialog.h"
#include "graphics/GraphType.h"

class Chekk;
class Popup;
class QAction;
class QActionGroup;
class QEvent;
class QFrame;
class QGraphicsSceneContextMenuEvent;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class QWindow;
class VectorItem;

class TrProperties : public CoreDialog {
    Q_OBJECT
public:
    static constexpr int kEntries = 36;  // 32 display slots, then the 4 trace buffers
    static constexpr int kTraces = 32;
    static constexpr int kBuffers = 4;
    static constexpr int kApplyDelayMs = 700;
    // Bits of a word.
    static constexpr uint16_t kShowBit = 0x1;
    static constexpr uint16_t kVectorBit = 0x2;
    static constexpr uint16_t kCenterBit = 0x4;
    static constexpr uint16_t kRefCorrBit = 0x8;
    static constexpr int kMaxMarker = 27;
    static constexpr int kMaxBuffer = 4;
    static constexpr int kMaxScale = 32;

    explicit TrProperties(ActionPool* program);
    ~TrProperties() override;

    static TrProperties* instance();

    // The table, by entry 0..35; outside it false or 0, and setters change nothing.
    static bool show(int i);
    static bool vector(int i);
    static bool center(int i);
    static bool refCorr(int i);
    static GraphType::Marker marker(int i);
    static ushort prop(int i);
    static int buffIndex(int i);
    static int buffScale(int b);  // b = 0..3
    static void setShow(int i, bool on);
    static void setProp(int i, ushort word);
    // Back to the built-in table: entry 0 word 11, the others 3, own scaling for buffers.
    static void resetTable();
    // A word as it may be stored: marker above 27 and buffer above 4 become 0.
    static ushort sanitized(ushort word);

    // Core bridges: trace number 1..36; false or 0 outside it and without the window.
    static bool IsTraceShown(int trace);
    static bool IsTraceVector(int trace);
    static bool IsTraceCentered(int trace);
    static uint8_t TraceMarker(int trace);
    static void ShowWindow();

    int currentEntry() const { return m_current; }
    int shownTraces() const { return m_shownTraces; }
    QTableWidget* traceTable() const { return m_traceTable; }
    QTableWidget* bufferTable() const { return m_bufferTable; }
    QMenu* traceMenu() const { return m_traceMenu; }
    QMenu* bufferMenu() const { return m_bufferMenu; }
    QTimer* applyTimer() const { return m_timer; }
    QList<int> pending() const { return m_pending; }

    void showFront() override;
    void readSettings() override;
    void writeSettings() override;
    void initGUI() override;
    void opened(const QByteArray& dlgName) override;
    void closed(const QByteArray& dlgName) override;

signals:
    void sigShowup();
    void sigChanged();
    void sigStyle(uint entry, bool vectors, GraphType::Marker marker);

public slots:
    void showup();
    void propChoose(VectorItem* item, QGraphicsSceneContextMenuEvent* event);
    void switchCtx(int i);

private slots:
    void popupEvent(QEvent* event, QWindow* window);
    void applyChange();
    void evalShow(bool on);
    void evalVect(bool on);
    void evalCent(bool on);
    void evalRefC(bool on);
    void evalTMrk(QAction* a);
    void evalBufC(QAction* a);
    void evalScal(QAction* a);
    void allTraceChek(int col, bool checked);
    void allTraceMark(int col, int value);
    void allTraceRefC(int col, int value);
    void allBuffChek(int col, bool checked);
    void allBuffMark(int col, int value);
    void allBuffScale(int col, int value);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildForm();
    void buildTraceMenu();
    void buildBufferMenu();
    void buildTraceTable();
    void buildBufferTable();
    void setBit(uint16_t bit, bool on);
    void bringMenu(int i);
    void loadTraceRow(int row, ushort word);
    void loadBufferRow(int row, ushort word, int scale);
    ushort rowWord(QTableWidget* t, int row) const;
    Chekk* chekkAt(QTableWidget* t, int row, int col) const;
    Popup* popupAt(QTableWidget* t, int row, int col) const;
    void allChek(QTableWidget* t, int col, bool checked);
    void allMark(QTableWidget* t, int col, int value, bool scaleRule);

    int m_current = 0;
    int m_shownTraces = 0;
    QList<int> m_pending;
    QTimer* m_timer;
    QVBoxLayout* m_layout = nullptr;
    QTableWidget* m_traceTable = nullptr;
    QTableWidget* m_bufferTable = nullptr;
    QFrame* m_btnFrame = nullptr;
    QPushButton* m_done = nullptr;
    QMenu* m_traceMenu = nullptr;
    QMenu* m_traceMarker = nullptr;
    QMenu* m_traceBuff = nullptr;
    QMenu* m_bufferMenu = nullptr;
    QMenu* m_bufferMarker = nullptr;
    QMenu* m_bufferScale = nullptr;
    QAction* m_trActs[4] = {};
    QAction* m_bfActs[3] = {};
    QList<QPointer<QWindow>> m_popups;
    QColor m_traceColor;
    QColor m_bufferColor;
    QString m_traceSheet;
    QString m_bufferSheet;
};
