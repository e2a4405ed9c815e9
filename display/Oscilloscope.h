// The oscilloscope window: the plot of the 36 display slots with its cursors (bounds, caliper,
// scanner), freeze and wipe, the trace selector and the core dialog's Y, X and page controls,
// the per-trace division labels and the rubber-band zoom that becomes new display settings
// of the core. The core owns the controls' values; this window builds the form, wires the
// controls that are not the core's and does the display arithmetic. GUI thread only.
#pragma once

#include <QtCore/QPointer>
#include <functional>

#include "app/CoreDialog.h"
#include "graphics/GraphType.h"
#include "graphics/GridItem.h"
#include "graphics/WorldRange.h"
#include "trees/TreeNode.h"

class Action;
class CursorBay;
class GraphicsWindow;
class GraphLayer;
class HairCross;
class QGraphicsSceneContextMenuEvent;
class Scanner;
class Caliper;
class TraceCache;
class TraceList;
class VectorItem;
class XBounds;
struct OscilloscopeForm;

class Oscilloscope : public CoreDialog {
    Q_OBJECT
public:
    explicit Oscilloscope(ActionPool* program);
    ~Oscilloscope() override;

    // The system beep of refused requests; tests count it.
    static std::function<void()> beep;

    bool canPrint() override { return true; }
    void print() override;
    bool canCopy() override { return true; }
    void copy() override;

    OscilloscopeForm* form() const { return ui; }
    GraphicsWindow* graphicsWindow() const;
    TraceCache* cache() const { return m_cache; }
    TraceList* traceList() const { return m_traceList; }
    GraphLayer* labelLayer() const { return m_labels; }
    int gridStyle() const { return m_gridStyle; }
    bool showYZero() const { return m_showYZero; }
    // The window shows at least one trace: its vector list or map is not empty.
    bool hasTraces() const;

signals:
    void sigSyncFree(bool on);
    void sigSyncScan(bool on);
    void sigSyncAnaCrs();
    void sigShowExpansions(bool on);
    void sigNewProp(int slot);
    void sigProp(VectorItem* v, QGraphicsSceneContextMenuEvent* event);
    void sigCrsBounds();
    // A bound cursor moved by the user: its new fraction of the span the analysis gave it.
    void sigLBoundMoved(double fraction);
    void sigRBoundMoved(double fraction);

public slots:
    void setPersistency(bool on);
    void selectTrace(int index);
    void enableTrace(bool on);
    void selectCursor(int row);
    void syncScanner(int slot);
    void resetPage();
    void resetZoom();
    void updateTrace(uint slot, bool lines, GraphType::Marker marker);
    void syncBounds(TreeNode node);
    void updateTarget(TreeNode node);
    void updateScanner();
    void updateBounds();
    void setupCursors(double leftBound, double rightBound, double offset, double segmLen, bool canAdjust);
    void readSettings() override;
    void writeSettings() override;
    void initGUI() override;
    // Division labels of every row of the trace list, measured on the given row's vector.
    void renderLabel(int row);
    void updateLabel(GridItem::GridStyle style);
    void updateLabel() { updateLabel(GridItem::GridStyle(5)); }
    void updateGrid(int slot, worldRange range);
    void refreshLabel(bool on);
    void refreshLabel() { refreshLabel(true); }
    void rubberZoom(bool zoomed);

private slots:
    bool setupBounds();
    void showBounds(bool on);
    void showBounds() { showBounds(true); }
    void hideBounds();
    void editorBounds(bool on);
    void syncAnaBounds();
    void showScanner(bool on);
    void hideCursors();
    void showMeasure(bool on);
    void updateLBound(double x);
    void updateRBound(double x);
    void clearOsci();
    void clearTrList();
    void syncOverlay();
    void setSilent(bool silent);
    void freeze(bool on);
    void updateScanBay(const QStringList& names);
    void acquireStarted(bool started);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void bindKeys(ActionPool* ap);
    void makeCursors(ActionPool* ap);
    bool scannerChecked() const;
    bool cursorsChecked() const;
    void refreshScanner();

    OscilloscopeForm* ui;
    QPointer<GraphicsWindow> m_window;
    GraphicsWindow* m_ownScene = nullptr;
    const bool* m_overlaySweeps = nullptr;
    QPointer<Scanner> m_scanner;
    HairCross* m_hairCross = nullptr;
    QPointer<CursorBay> m_scanBay;
    QPointer<Caliper> m_caliper;
    QPointer<CursorBay> m_calipBay;
    QPointer<Action> m_lBoundAction;
    QPointer<Action> m_rBoundAction;
    QPointer<XBounds> m_left;
    QPointer<XBounds> m_right;
    ActionPool* m_pool = nullptr;
    TraceCache* m_cache = nullptr;
    TraceList* m_traceList = nullptr;
    GraphLayer* m_labels = nullptr;
    GridItem* m_grid = nullptr;
    int m_gridStyle = 3;
    bool m_showYZero = true;
    QMetaObject::Connection m_firstData;
};
