#pragma once
// The two questions the settings layer asks the user. They go through
// replaceable functions so that the program can route them through its alert
// service and tests can answer them.
#include <QString>
#include <functional>

namespace SetupAlerts {

using OkFn = std::function<void(const QString& text)>;
using YesNoFn = std::function<bool(const QString& text, bool yesIsDefault)>;

// Empty functions restore the plain message boxes.
void SetOk(OkFn fn);
void SetYesNo(YesNoFn fn);

void Ok(const QString& text);
bool YesNo(const QString& text, bool yesIsDefault);

// The plain message boxes, titled with the application's name.
void BoxOk(const QString& text);
bool BoxYesNo(const QString& text, bool yesIsDefault);

} // namespace SetupAlerts
