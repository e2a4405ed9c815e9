#pragma once
// The one place where the program asks the user for a file to open, a name to
// save to or a folder, from any thread.
#include <QObject>
#include <QString>

class FileSelect : public QObject {
    Q_OBJECT
public:
    enum Flag : quint16 { OpenFile = 1, SaveFile = 2, Folder = 4, SetWorkingDir = 8 };

    ~FileSelect() override;
    static void Create();
    static void Destroy();
    static FileSelect* Instance();

    static bool selectFile(QString& path, const QString& filter, quint16 flags, const QString& caption);
    static QString result();
    // For the core: buffer holds the start location and receives the chosen path (Latin-1).
    static bool SelectFile(char* buffer, int bound, const char* filter, int filterHigh, quint16 flags,
                           const char* caption);

signals:
    void sigSelect(QString& path, const QString& filter, quint16 flags, const QString& caption);

public slots:
    bool select(QString& path, const QString& filter, quint16 flags, const QString& caption);

private:
    FileSelect();
};
