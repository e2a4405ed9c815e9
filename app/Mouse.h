#pragma once
// The application's cursor shape: arrow, cross, help, and the animated wait and
// watch cursors, pushed on the toolkit's stack of override cursors. Callable from
// any thread; the work runs on the GUI thread.
#include <QCursor>
#include <QObject>
#include <cstdint>

class QTimer;

class Mouse : public QObject {
    Q_OBJECT
public:
    enum Cursor : uint8_t { Arrow = 0, Cross = 2, Wait = 3, Watch = 4, Help = 15 };
    Q_ENUM(Cursor)

    static constexpr int kFrames = 8;
    static constexpr int kFrameMs = 900;

    ~Mouse() override;
    static void Create();
    static void Destroy();
    static Mouse* Instance();

    // Entries for the core and other callers; no-ops without the service.
    static void SetArrow();
    static void SetWait();
    static void SetWatch();
    static void PopLast();
    static void Reset();
    static void ToggleBusy();
    static int Current();

    int frameCount() const { return mFrameCount; }
    bool animating() const;

signals:
    void sigSet(Mouse::Cursor curs);
    void sigReset();
    void sigPopLast();
    void sigSetArrow();
    void sigSetWait();
    void sigSetWatch();
    void sigSetCross();
    void sigSetHelp();

public slots:
    void set(Mouse::Cursor curs = Arrow);
    void reset();
    void popLast();
    void clearStack();
    void setArrow();
    void setWait();
    void setWatch();
    void setCross();
    void setHelp();
    void waitCursor();
    void watchCursor();

private:
    Mouse();
    bool offGuiThread() const;
    void stopAnimation();
    void startAnimation();
    void pushPlain(Qt::CursorShape shape, uint8_t kind);
    void pushAnimated(uint8_t kind);
    void tick(const QCursor* frames);

    int mFrameCount = 0;
    uint8_t mPrevious = 0;
    uint8_t mCurrent = 0;
    QTimer* mTimer = nullptr;
    QCursor mWatch[kFrames];
    QCursor mWait[kFrames];
};
Q_DECLARE_METATYPE(Mouse::Cursor)
