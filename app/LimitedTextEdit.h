#pragma once
#include <QTextEdit>

// A text edit that keeps at most `limit` characters.
class LimitedTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit LimitedTextEdit(QWidget* parent = nullptr);
    int limit = 1024;

public slots:
    void checkTextLength();
};
