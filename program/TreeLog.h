#pragma once
// Where the trees' messages go: the program's log, so that each line reaches the error pane and
// the notebook (kept until the notebook exists when a tree reports during the start).
#include <QtCore/QObject>
#include <QtCore/QString>

class TreeLog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void addError(const QString& text);
    void addCritical(const QString& text);
};
