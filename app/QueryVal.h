/*
 * Offers the same numeric query in forms for one to four rows, as static calls with an int result
 * and as slots with a bool result. Both take a caption, an address and a type for each row; the
 * static calls also take an integer beside each text. RowArgs has the shape of one such request,
 * while Row joins a target to its input widget and label. The addresses are untyped, so the
 * variables must outlive the open dialog.
 */
#pragma once
// Asks the user for one to four numbers in one small modal dialog; each number is
// bound to a variable of the caller by address and type and written on OK.
#include <QObject>
#include <QString>

class QDialog;
class QLabel;
class QDoubleSpinBox;

enum varType : int { VarShort = 0, VarLong = 1, VarFloat = 2, VarDouble = 3 };
Q_DECLARE_METATYPE(varType)

class QueryVal : public QObject {
    Q_OBJECT
public:
    ~QueryVal() override;
    static QueryVal* Create();
    static QueryVal* Instance();
    QDialog* dialog() const { return mDialog; }

    // Entries for the core: 1 after OK, 0 after Cancel.
    static int QueryOne(const char* title, int th, const char* c0, int h0, void* d0, varType t0);
    static int QueryTwo(const char* title, int th, const char* c0, int h0, void* d0, varType t0, const char* c1,
                        int h1, void* d1, varType t1);
    static int QueryThree(const char* title, int th, const char* c0, int h0, void* d0, varType t0, const char* c1,
                          int h1, void* d1, varType t1, const char* c2, int h2, void* d2, varType t2);
    static int QueryFour(const char* title, int th, const char* c0, int h0, void* d0, varType t0, const char* c1,
                         int h1, void* d1, varType t1, const char* c2, int h2, void* d2, varType t2,
                         const char* c3, int h3, void* d3, varType t3);

signals:
    void sigProcess(int rows, const QString& title);

public slots:
    bool one(const char* title, const char* capt0, void* data0, varType type0);
    bool two(const char* title, const char* capt0, void* data0, varType type0, const char* capt1, void* data1,
             varType type1);
    bool three(const char* title, const char* capt0, void* data0, varType type0, const char* capt1, void* data1,
               varType type1, const char* capt2, void* data2, varType type2);
    bool four(const char* title, const char* capt0, void* data0, varType type0, const char* capt1, void* data1,
              varType type1, const char* capt2, void* data2, varType type2, const char* capt3, void* data3,
              varType type3);

private:
    struct Row {
        varType type = VarShort;
        QDoubleSpinBox* input = nullptr;
        QLabel* caption = nullptr;
        // Not owned, and the compiler can't check it against type: a float's address tagged
        // VarDouble would make 4 bytes count as 8.
        void* target = nullptr;
        QString text;
    };
    // Holds borrowed pointers only, so the caption must stay valid while this is read; Row has a
    // QString of its own.
    struct RowArgs {
        const char* caption;
        void* target;
        varType type;
    };

    QueryVal();
    int query(const char* title, const RowArgs* rows, int n);
    int process(int rows, const QString& title);

    int mRows = 1;
    // Room for four rows, index 0 to 3, so a row count above 4 would run past the end.
    Row mRow[4];
    QString mTitle;
    QDialog* mDialog = nullptr;
    bool mBusy = false;
    int mAnswer = 0;
};
