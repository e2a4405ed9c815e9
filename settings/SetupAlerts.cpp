/*
 * Shows the settings layer's messages and yes/no questions through g_ok and g_yesNo when those
 * hold a function, and otherwise through Qt message boxes parented to the active window.
 */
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

void BoxOk(const QString& text)
{
    QMessageBox::information(QApplication::activeWindow(), QCoreApplication::applicationName(), text);
}

bool BoxYesNo(const QString& text, bool yesIsDefault)
{
    // Any result other than Yes counts as a no, including closing the box, whichever button was
    // the default.
    return QMessageBox::question(QApplication::activeWindow(), QCoreApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 yesIsDefault ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

void Ok(const QString& text)
{
    if (g_ok)
        g_ok(text);
    else
        BoxOk(text);
}

bool YesNo(const QString& text, bool yesIsDefault)
{
    return g_yesNo ? g_yesNo(text, yesIsDefault) : BoxYesNo(text, yesIsDefault);
}

} // namespace SetupAlerts
