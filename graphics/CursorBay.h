// The readout and control bar of a cursor pair: one row per cursor with its picture, letter,
// trace list, readout, a difference readout and a slider; a chain button links the two
// sliders. It knows nothing of cursors: the pair connects its signals and slots.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QFrame>

class ListBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

class CursorBay : public QFrame {
    Q_OBJECT
public:
    explicit CursorBay(QWidget* parent = nullptr);

    struct Form {
        QLabel* crsA;
        QLabel* labelA;
        ListBox* listA;
        QLineEdit* textA;
        QLineEdit* deltaX;
        QPushButton* link;
        QScrollBar* sliderA;
        QLabel* crsB;
        QLabel* labelB;
        ListBox* listB;
        QLineEdit* textB;
        QLineEdit* deltaY;
        QScrollBar* sliderB;
    };
    Form ui;
    int keptA = 100;
    int keptB = 900;
    QString info;

signals:
    void sigAChanged(int value);
    void sigBChanged(int value);
    void sigResetA();
    void sigResetB();
    void sigResetAll();
    void sigTraceA(int index);
    void sigTraceB(int index);
    void sigIdentA(const QString& text);
    void sigIdentB(const QString& text);
    void sigSendInfo(const QString& text);

public slots:
    void setTextA(const QString& s);
    void setTextB(const QString& s);
    void setDeltaX(const QString& s);
    void setDeltaY(const QString& s);
    void setValA(int v);
    void setValB(int v);
    void setRangeA(int a, int b);
    void setRangeB(int a, int b);
    void keepVal();
    void setTraceList(const QStringList& l);
    void setTraces(int i);
    void setTraceA(int i);
    void setTraceB(int i);
    void focusA();
    void focusB();
    void setTraceActive(bool on);
    void setTraceVisible(bool on);
    void setLinked(bool on);

private slots:
    void linkAB(bool on);
    void triggerA(int b);
    void triggerB(int a);
    void showCtxMenu(const QPoint& p);
    void ctxWriteNote();
    void ctxCopyToClip();

private:
    void buildForm();
    static void setRange(QScrollBar* s, int a, int b);
    QMetaObject::Connection m_linkA, m_linkB;
};
