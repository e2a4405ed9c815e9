#include "settings/SetupAlerts.h"

#include "base/LinkRegister.h"

#include <QApplication>
#include <QMessageBox>

namespace SetupAlerts {
namespace {
OkFn g_ok;
YesNoFn g_yesNo;
} // namespace

void SetOk(OkFn fn) { g_ok = std::move(fn); }
void SetYesNo(YesNoFn fn) { g_yesNo = std::move(fn); }
QG_LINK_ENTRIES("SetupAlerts", g_ok, g_yesNo);

void Ok(const QString& text)
{
    if (g_ok) {
        g_ok(text);
        return;
    }
    QMessageBox::information(QApplication::activeWindow(), QCoreApplication::applicationName(), text);
}

bool YesNo(const QString& text, bool yesIsDefault)
{
    if (g_yesNo)
        return g_yesNo(text, yesIsDefault);
    return QMessageBox::question(QApplication::activeWindow(), QCoreApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 yesIsDefault ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

} // namespace SetupAlerts
